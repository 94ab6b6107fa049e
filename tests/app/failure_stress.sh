#!/usr/bin/env bash
# Stress test of the failure path, run by hand (it takes minutes): every failing control file
# of failing_fixtures.sh runs <runs> times on 2 and on 3 processes, <parallel> runs at once.
# Every run must end with the case's exit status, its Kelvo_Diag_0.xml must be well-formed
# and hold the FATAL entry naming the cause, and its console must hold no sanitizer report
# (for a sanitizer build of kelvo).
#   tests/app/failure_stress.sh [kelvo] [runs] [parallel]
# kelvo defaults to build/app/kelvo, runs to 50, parallel to 8. Prints one line of counts per
# case and process count; exits with 1 when any run failed a check.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
kelvo=$(realpath "${1:-$root/build/app/kelvo}")
runs=${2:-50}
parallel=${3:-8}
export OMPI_MCA_rmaps_base_oversubscribe=1
# One thread per process keeps the shared machine usable; the runs still load every core.
export OMP_NUM_THREADS=${OMP_NUM_THREADS:-1}
if [[ $(id -u) -eq 0 ]]; then export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1; fi
source "$root/tests/app/failing_fixtures.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/template/examples"
cp -r "$root/examples/cucharas" "$work/template/examples/"
for case in "${failing_cases[@]}"; do
  make_failing_fixture "$case" "$work/template/examples/cucharas" >"$work/$case.expect"
done

# one_run <case> <processes> <number>: runs the case in a folder of its own and prints
# "<case> <processes> ok" or "<case> <processes> FAILED <reasons>".
one_run() {
  local case=$1 processes=$2 number=$3
  local dir=$work/runs/$case.$processes.$number control status text reasons=()
  IFS=$'\t' read -r control status text <"$work/$case.expect"
  mkdir -p "$dir" && cp -r "$work/template/examples" "$dir/"
  (cd "$dir" && mpirun -np "$processes" "$kelvo" "$control" >console.txt 2>&1 </dev/null)
  local actual=$?
  [[ $actual -eq $status ]] || reasons+=("status $actual")
  if [[ ! -e $dir/Kelvo_Diag_0.xml ]]; then
    reasons+=("no Kelvo_Diag_0.xml")
  else
    xmllint --noout "$dir/Kelvo_Diag_0.xml" 2>/dev/null || reasons+=("not well-formed")
    grep -F '<line level="0" description= "' "$dir/Kelvo_Diag_0.xml" | grep -F -- "$text" >/dev/null ||
      reasons+=("no FATAL entry of the cause")
  fi
  grep -qE 'AddressSanitizer|LeakSanitizer|runtime error:' "$dir/console.txt" && reasons+=("sanitizer report")
  if ((${#reasons[@]} == 0)); then
    echo "$case $processes ok"
    rm -rf "$dir"
  else
    echo "$case $processes FAILED ${reasons[*]} ($dir)"
  fi
}
export -f one_run
export work kelvo

for processes in 2 3; do
  for case in "${failing_cases[@]}"; do
    for ((i = 1; i <= runs; i++)); do echo "$case $processes $i"; done
  done
done | xargs -P "$parallel" -L 1 bash -c 'one_run "$@"' _ >"$work/results.txt"

failed=0
for processes in 2 3; do
  for case in "${failing_cases[@]}"; do
    ok=$(grep -c "^$case $processes ok$" "$work/results.txt")
    bad=$(grep -c "^$case $processes FAILED" "$work/results.txt")
    printf '%-18s %d processes: %3d of %d runs passed\n' "$case" "$processes" "$ok" $((ok + bad))
    failed=$((failed + bad))
  done
done
grep FAILED "$work/results.txt" | head -20
if ((failed > 0)); then
  trap - EXIT
  echo "$failed runs failed; their folders are kept under $work"
  exit 1
fi
echo "all runs passed"
