#!/usr/bin/env bash
# The radiation correction on the Cucharas terrain (method 2, four sub-intervals, a day of
# hourly steps, a stand-in temperature) writes byte-identical grids on 1 and 3 processes and
# with 1 and 4 threads. Usage: radiation_cucharas_test.sh <run program> <mpiexec> <example folder>
set -uo pipefail
run=$1 mpiexec=$2 example=$3
export OMPI_MCA_rmaps_base_oversubscribe=1
# Waiting processes and threads give way: the machine may run more of them than it has cores.
export OMPI_MCA_mpi_yield_when_idle=1 OMP_WAIT_POLICY=passive
if [[ $(id -u) -eq 0 ]]; then export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1; fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

section='[radiation_correction]
1       active
60      minutes
2       method: shading and temperature
corr_temperature.asc
2
1.0     scaling
radiation_correction.asc
2
shadow.asc
2
1       every step
4       sub-intervals'

# configuration <name> <processes> <threads>: a run in its own folder.
configuration() {
  local name=$1 processes=$2 threads=$3 dir=$work/$1
  mkdir -p "$dir/out"
  # Equal speed figures: the decomposition does not measure the processes.
  echo 1 >"$dir/MpiSpeedFactor.dat"
  awk -v inputs="$example/" -v outputs="$dir/out/" -v section="$section" '
    /^\$set \$inputs/ { print "$set $inputs = " inputs; next }
    /^\$set \$outputs/ { print "$set $outputs = " outputs; next }
    /^\[radiation_correction\]/ { print section; skip = 1; next }
    skip && /^\[/ { skip = 0 }
    !skip { print }' "$example/cucharas.ctl" >"$dir/run.ctl"
  (cd "$dir" && OMP_NUM_THREADS=$threads "$mpiexec" -np "$processes" "$run" "$dir/run.ctl" >console.txt 2>&1 </dev/null)
  local status=$?
  [[ $status -eq 0 ]] || { fail "$name: exit status $status"; cat "$dir/console.txt"; }
}

configuration reference 1 1
configuration three_processes 3 1
configuration four_threads 1 4
configuration three_processes_four_threads 3 4

reference=$work/reference/out
for stem in radiation_correction shadow corr_temperature Ieff_max; do
  count=$(ls "$reference" | grep -c "^$stem")
  # 24 steps; the shadow grid after each of its four sub-intervals.
  expected=24; [[ $stem == shadow ]] && expected=96
  [[ $count -eq $expected ]] || fail "$count files of $stem, expected $expected"
done
grep -q "^1 " <(cat "$reference"/shadow* | awk 'NR > 6 { for (i = 1; i <= NF; ++i) if ($i == 1) { print "1 "; exit } }') ||
  fail "no cell of the terrain lies in shadow at any time of the day"
for name in three_processes four_threads three_processes_four_threads; do
  for file in "$reference"/{radiation_correction,shadow,corr_temperature,Ieff_max}*; do
    cmp -s "$file" "$work/$name/out/$(basename "$file")" || fail "$name: $(basename "$file") differs from one process"
  done
done
[[ $failures -eq 0 ]] && echo "radiation grids identical on every process and thread count"
exit $((failures > 0))
