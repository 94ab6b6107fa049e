#!/usr/bin/env bash
# Runs the correction layout program on one process with one and four threads and on three
# processes with one and four threads, and requires every grid and statistics file to be
# identical byte for byte. Arguments: the program and mpiexec.
set -euo pipefail
program=$1
mpiexec=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
run() {  # processes threads directory
  mkdir -p "$work/$3"
  OMP_NUM_THREADS=$2 KELVO_METEO_OUTPUT="$work/$3" \
    "$mpiexec" --oversubscribe -np "$1" "$program" >"$work/$3.log" 2>&1 || { cat "$work/$3.log"; exit 1; }
}
run 1 1 np1_t1
run 1 4 np1_t4
run 3 1 np3_t1
run 3 4 np3_t4
status=0
for other in np1_t4 np3_t1 np3_t4; do
  diff -r -q -x 'diag_*' "$work/np1_t1" "$work/$other" || status=1
done
count=$(find "$work/np1_t1" -name '*_5' -o -name '*_10' -o -name '*.sta' | wc -l)
echo "compared $count files per layout"
[[ $count -eq 12 ]] || status=1
exit $status
