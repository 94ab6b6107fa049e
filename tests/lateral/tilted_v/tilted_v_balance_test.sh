#!/usr/bin/env bash
# The tilted V as a whole model run (make_tilted_v.sh) for the surface-routing methods given:
# the rain equals what the soil took in, the runoff of the surface routing and the surface
# water left at the end, to 0.1 % of the rain, and most of the rain has left.
# Usage: tilted_v_balance_test.sh <kelvo> <mpiexec> <method>...
set -uo pipefail
kelvo=$1 mpiexec=$2; shift 2
here=$(cd "$(dirname "$0")" && pwd)
export OMPI_MCA_rmaps_base_oversubscribe=1 OMPI_MCA_mpi_yield_when_idle=1 OMP_WAIT_POLICY=passive OMP_NUM_THREADS=1
if [[ $(id -u) -eq 0 ]]; then export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1; fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
for method in "$@"; do
  folder=$work/method_$method
  bash "$here/make_tilted_v.sh" "$folder" "$method" 10 600
  if ! (cd "$work" && "$mpiexec" -np 1 "$kelvo" "$folder/tilted_v.ctl" >"$folder/console.txt" 2>&1); then
    echo "FAILED: method $method: kelvo ended with an error"; tail -20 "$folder/console.txt"; failures=$((failures + 1)); continue
  fi
  # Hourly sums of the subbasin column (5th) of a statistics file.
  total() { awk -F'\t' '$1 ~ /^[0-9]+$/ { s += $5 } END { printf "%.6f", s }' "$folder/$1"; }
  rain=$(total precipitation_zones.txt) taken=$(total soil_infilt_zones.txt) runoff=$(total sr_qg.txt)
  left=$(awk 'NR > 6 { for (i = 1; i <= NF; ++i) if ($i != -9999) { s += $i; n++ } } END { printf "%.6f", s / n }' \
    "$folder/SurfStorSiltingUp.asc")
  echo "method $method: rain $rain mm = taken in by the soil $taken + runoff $runoff + left on the surface $left"
  awk -v p="$rain" -v i="$taken" -v q="$runoff" -v s="$left" -v m="$method" 'BEGIN {
    d = p - i - q - s; if (d < 0) d = -d
    if (p < 32.39 || d > 0.001 * p) { printf "FAILED: method %s: %.6f mm of %.6f mm unaccounted for\n", m, p - i - q - s, p; exit 1 }
    if (q < 0.9 * p) { printf "FAILED: method %s: only %.3f mm of %.3f mm left as runoff\n", m, q, p; exit 1 }
  }' || failures=$((failures + 1))
done
exit $((failures > 0))
