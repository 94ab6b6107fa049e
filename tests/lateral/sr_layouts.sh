#!/usr/bin/env bash
# Runs the surface-routing layout program on one and three processes with one and four
# threads, and on three processes that share a row: the cell values must be identical byte
# for byte (method 6's river cells hand on
# water in shares of sums over processes and are left out), Qg equal to 1e-12.
# Arguments: the program and mpiexec.
set -euo pipefail
program=$1
mpiexec=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
run() {  # processes threads directory [split]
  mkdir -p "$work/$3"
  env ${4:+KELVO_SR_SPLIT=1} OMP_NUM_THREADS=$2 OMP_WAIT_POLICY=passive KELVO_SR_OUTPUT="$work/$3" \
    "$mpiexec" --oversubscribe -np "$1" "$program" >"$work/$3.log" 2>&1 || { cat "$work/$3.log"; exit 1; }
  for method in 2 6; do cat "$work/$3/cells/${method}_"* | sort >"$work/$3.$method"; done
}
run 1 1 np1_t1
run 1 4 np1_t4
run 3 1 np3_t1
run 3 4 np3_t4
run 3 1 np3_split_t1 split
run 3 4 np3_split_t4 split
status=0
for other in np1_t4 np3_t1 np3_t4 np3_split_t1 np3_split_t4; do
  for method in 2 6; do
    cmp "$work/np1_t1.$method" "$work/$other.$method" || status=1
    paste "$work/np1_t1/qg/$method" "$work/$other/qg/$method" | awk -v name="$other $method" '
      { d = $2 - $4; if (d < 0) d = -d; s = $2 < 0 ? -$2 : $2;
        if (d > 1e-12 * s) { print name ": Qg of step " $1 " differs: " $2 " " $4; bad = 1 } }
      END { exit bad }' || status=1
  done
done
lines=$(wc -l <"$work/np1_t1.2")
echo "compared $lines cells per method and layout"
[[ $lines -eq 504 ]] || status=1
exit $status
