#!/usr/bin/env bash
# The tilted V as a whole model run (make_tilted_v.sh) for the surface-routing methods given,
# each as <method>[:<soil sub-steps per hour>[:<processes>]]: the whole catchment's water
# balance closes (tests/app/catchment_balance.sh: the rain equals the runoff of the surface
# routing, the change of the surface water, of the soil water and of the storages of the
# storage content files, to 0.1 % of the rain), and most of the rain has left.
# Usage: tilted_v_balance_test.sh <kelvo> <mpiexec> <method>...
set -uo pipefail
kelvo=$1 mpiexec=$2; shift 2
here=$(cd "$(dirname "$0")" && pwd)
balance=$here/../../app/catchment_balance.sh
export OMPI_MCA_rmaps_base_oversubscribe=1 OMPI_MCA_mpi_yield_when_idle=1 OMP_WAIT_POLICY=passive OMP_NUM_THREADS=1
if [[ $(id -u) -eq 0 ]]; then export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1; fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
# make <folder> <method> <sub-steps> [last hour]: the V's control file, ending at the last hour,
# with the soil water written at the end of the run.
make() {
  bash "$here/make_tilted_v.sh" "$1" "$2" 10 600
  sed -i -e "s/^1       sub-steps per time step/$3       sub-steps per time step/" \
    -e "s/^8       end hour/${4:-8}       end hour/" -e '/^soil_sb2.asc  grid/{n;s/^0 /3 /}' "$1/tilted_v.ctl"
}
# Mean of the cells of a grid written at the end of a run (mm).
mean() { awk 'NR > 6 { for (i = 1; i <= NF; ++i) if ($i != -9999) { s += $i; n++ } } END { printf "%.6f", s / n }' "$1"; }
for run in "$@"; do
  IFS=: read -r method substeps processes <<<"$run"
  substeps=${substeps:-1} processes=${processes:-1}
  folder=$work/run_${method}_${substeps}_${processes}
  make "$folder" "$method" "$substeps"
  make "$folder/first" "$method" "$substeps" 1  # the stores at the end of the first hour
  for f in "$folder" "$folder/first"; do
    if ! (cd "$f" && "$mpiexec" -np "$processes" "$kelvo" "$f/tilted_v.ctl" >"$f/console.txt" 2>&1); then
      echo "FAILED: $run: kelvo ended with an error"; tail -20 "$f/console.txt"; failures=$((failures + 1)); continue 2
    fi
  done
  echo "method $method, $substeps soil sub-steps per hour, $processes processes:"
  # With one soil sub-step the statistics of the surface water and the soil water hold the
  # stores at the end of each hour; with several they hold their mean over the hour's
  # sub-steps, and the stores at both ends come from the grids written at the end of the runs.
  stores=(-s soil_sb2_zones.txt -s sr_storage.txt)
  if ((substeps > 1)); then
    stores=()
    for grid in SurfStorSiltingUp soil_sb2; do
      stores+=(-e "$grid=$(awk -v a="$(mean "$folder/first/$grid.asc")" -v b="$(mean "$folder/$grid.asc")" 'BEGIN { printf "%.6f", b - a }')")
    done
  fi
  bash "$balance" -p precipitation_zones.txt -o etr_zones.txt -o sr_qg.txt "${stores[@]}" -c tilted_v_storage.txt \
    "$folder/first" "$folder" || failures=$((failures + 1))
  awk -F'\t' '$1 ~ /^[0-9]+$/ { s += $NF } END { print s }' "$folder/precipitation_zones.txt" >"$folder/rain"
  awk -F'\t' -v rain="$(cat "$folder/rain")" -v run="$run" '$1 ~ /^[0-9]+$/ { q += $NF }
    END { if (rain < 32.39 || q < 0.9 * rain) { printf "FAILED: %s: %.3f mm of %.3f mm rain left as runoff\n", run, q, rain; exit 1 } }' \
    "$folder/sr_qg.txt" || failures=$((failures + 1))
done
exit $((failures > 0))
