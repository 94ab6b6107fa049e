#!/usr/bin/env bash
# The tilted V as a whole model run (make_tilted_v.sh) for the surface-routing methods given,
# each as <method>[:<soil sub-steps per hour>], run on 1 and on 3 processes: the two runs write
# the same files byte for byte; the whole catchment's water balance closes from the cold start
# (tests/app/catchment_balance.sh -z: the rain equals the runoff of the surface routing and the
# surface water and soil water gained, to 0.1 % of the rain); most of the rain has left; and
# the chloride the rain brings leaves or is stored (catchment_balance.sh -x: the rain times its
# concentration equals the runoff times its concentration and the chloride gained by the surface
# water, the soil and the direct-flow storage, to 1e-5 of the chloride in). A third run on one
# process writes every grid of its water in double precision every hour: its rain equals, hour
# by hour, the water the surface routing hands to the river and the change of every store
# (surface water, soil water from the full-precision start line of the log) within 1e-9 of the
# rain (catchment_balance.sh -m).
# Usage: tilted_v_balance_test.sh <kelvo> <mpiexec> <method>...
set -uo pipefail
kelvo=$1 mpiexec=$2; shift 2
here=$(cd "$(dirname "$0")" && pwd)
balance=$here/../../app/catchment_balance.sh
source "$here/../../app/small_catchment.sh"  # double_grids
export OMPI_MCA_rmaps_base_oversubscribe=1 OMPI_MCA_mpi_yield_when_idle=1 OMP_WAIT_POLICY=passive OMP_NUM_THREADS=1
if [[ $(id -u) -eq 0 ]]; then export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1; fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
# run_v <folder> <processes>: runs the V of the folder.
run_v() {
  (cd "$1" && "$mpiexec" -np "$2" "$kelvo" "$1/tilted_v.ctl" >"$1/console.txt" 2>&1) && return
  fail "$run on $2 processes: kelvo ended with an error"; tail -20 "$1/console.txt"; return 1
}
# make_v <folder>: the V of the run's method and sub-steps in the folder.
make_v() {
  bash "$here/make_tilted_v.sh" "$1" "$method" 10 600
  sed -i "s/^1       sub-steps per time step/$substeps       sub-steps per time step/" "$1/tilted_v.ctl"
}
for run in "$@"; do
  IFS=: read -r method substeps <<<"$run"
  substeps=${substeps:-1}
  strict=$work/strict_${method}_${substeps}
  make_v "$strict"
  (cd "$strict" && example=tilted_v.ctl double_grids) || fail "$run: the grids of the strict balance were not set"
  if run_v "$strict" 1; then
    bash "$balance" -m tilted_v.ctl - "$strict" >"$strict/balance.txt" 2>&1 || { cat "$strict/balance.txt"; fail "$run: the strict water balance does not close"; }
    echo "method $method, $substeps soil sub-steps per hour, strict: $(tail -1 "$strict/balance.txt")"
  fi
  folder=$work/run_${method}_${substeps}
  make_v "$folder"
  # The soil water written at the end of the run.
  sed -i '/^soil_sb2.asc  grid/{n;s/^0 /3 /}' "$folder/tilted_v.ctl"
  # One process, the files it wrote set aside, then three processes in the same folder (the
  # files name their folder).
  inputs=$(ls "$folder")
  run_v "$folder" 1 || continue
  mkdir "$folder/one"
  for f in "$folder"/*; do grep -qxF "${f##*/}" <<<"$inputs" || [[ $f == "$folder/one" ]] || mv "$f" "$folder/one/"; done
  run_v "$folder" 3 || continue
  for f in "$folder"/one/*; do
    case ${f##*/} in console.txt | *.log | *.xml | MPIRegions_* | tilted_v_storage.txt_*) continue ;; esac
    cmp -s "$f" "$folder/${f##*/}" || fail "$run: ${f##*/} differs between 1 and 3 processes"
  done
  echo "method $method, $substeps soil sub-steps per hour:"
  # The soil water before the first step, from the log of the run (m, six decimals).
  soil=$(awk '/mean soil water content for all cells at model-start/ { printf "%.3f", 1000 * $(NF - 1) }' "$folder/modell_0.log")
  [[ -n $soil ]] || fail "$run: no soil water at the start in modell_0.log"
  # With one soil sub-step the statistics of the surface water and the soil water hold the
  # stores at the end of each hour; with several they hold their mean over the hour's
  # sub-steps, and the stores at the end come from the grids written at the end of the run.
  stores=(-s soil_sb2_zones.txt -b "soil_sb2_zones.txt=$soil" -s sr_storage.txt)
  if ((substeps > 1)); then stores=(-G SurfStorSiltingUp.asc -G soil_sb2.asc -b "soil_sb2.asc=$soil"); fi
  bash "$balance" -z -p precipitation_zones.txt -o etr_zones.txt -o sr_qg.txt "${stores[@]}" -c tilted_v_storage.txt \
    - "$folder" || fail "$run: the water balance does not close"
  awk -F'\t' '$1 ~ /^[0-9]+$/ { s += $NF } END { print s }' "$folder/precipitation_zones.txt" >"$folder/rain"
  awk -F'\t' -v rain="$(cat "$folder/rain")" -v run="$run" '$1 ~ /^[0-9]+$/ { q += $NF }
    END { if (rain < 32.39 || q < 0.9 * rain) { printf "FAILED: %s: %.3f mm of %.3f mm rain left as runoff\n", run, q, rain; exit 1 } }' \
    "$folder/sr_qg.txt" || failures=$((failures + 1))
  input=$(awk '$2 == "concflux_tracer_1_input" { print $4 }' "$folder/tilted_v.ctl")
  [[ -n $input ]] || fail "$run: no chloride concentration of the rain in tilted_v.ctl"
  bash "$balance" -z -x 1 -t 1e-5 -p "precipitation_zones.txt*$input" -o "sr_qg.txt*chlSurfa.txt" \
    -G "SurfStorSiltingUp.asc*chlSurfa.asc" -S chlunsat.asc -c tilted_v_storage.txt - "$folder" ||
    fail "$run: the chloride balance does not close"
done
exit $((failures > 0))
