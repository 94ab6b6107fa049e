#!/usr/bin/env bash
# The worked example of docs/warm-start.md: its two blocks (diffs of the example's control file)
# applied with patch make the first part (1 to 5 January 1990, the states written at its end)
# and the second (6 to 10 January, started warm from them); the run through is the first
# part's file ending on 10 January. On 1 and on 3 processes: the second part's statistics
# files and routed discharge hold the lines of the run through from 6 January on, every grid
# and storage content file written at the end equals that of the run through byte for byte
# (extremes and sums over a run, .max .min .sum .mit, are of its own days),
# the warm start warns of no state left cold, and every file it reads that the run through
# does not stands in the chapter's table.
# Usage: warm_start_example_test.sh <kelvo> <mpiexec> <examples/cucharas> <docs/warm-start.md>
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../app/small_catchment.sh"
source "$here/../app/warm_start_table.sh"
kelvo=$(realpath "$1") mpiexec=$2 examples=$(realpath "$3") chapter=$(realpath "$4")
group=warm_start_example
case_folder warm_start_example

# block <part>: the diff of the chapter after the line "<!-- warm start example: <part> -->".
block() {
  awk -v mark="<!-- warm start example: $1 -->" '$0 == mark { found = 1; next }
    found && /^```diff$/ { inside = 1; next } inside && /^```$/ { exit } inside { print }' "$chapter"
}
block "first part" >first.diff && block "second part" >second.diff
[[ -s first.diff && -s second.diff ]] || { fail "the chapter has no blocks of the first and second part"; exit 1; }

for processes in 1 3; do
  cd "$work" && mkdir "$processes" && cd "$processes" || exit 1
  cp -r "$examples" parts && rm -rf parts/output && mkdir parts/output || exit 1
  (cd parts && patch -s -o first.ctl cucharas.ctl <"$work/first.diff" && patch -s -o second.ctl first.ctl <"$work/second.diff") ||
    { fail "on $processes: the chapter's blocks do not apply to the example's control file"; continue; }
  # The rows of the processes alike in every run (no speed test to share them by).
  echo 1 >parts/MpiSpeedFactor.dat
  cp -r parts through && sed 's/^5       end day/10      end day/' parts/first.ctl >through/through.ctl || exit 1
  for run in parts/first parts/second through/through; do
    (cd "${run%/*}" && run_kelvo "$processes" "${run#*/}.ctl" >"${run#*/}.console" 2>&1 </dev/null &&
      cp Kelvo_Diag_0.xml "${run#*/}.diag") ||
      { fail "on $processes: ${run#*/} ended $? ($(tail -2 "$run.console"))"; continue 2; }
  done
  compared=0
  for file in parts/output/*; do
    name=${file#parts/output/}
    [[ -e through/output/$name ]] || { fail "on $processes: the run through wrote no $name"; continue; }
    if [[ $name == *.txt ]] && { [[ $name == routed_discharge.txt ]] || sed -n 2p "$file" | grep -q '_submodel:'; }; then
      diff <(awk 'NR > 3' "$file") <(awk 'NR > 3 && $3 >= 6' "through/output/$name") >/dev/null ||
        fail "on $processes: $name of the second part differs from the run through after 5 January"
    elif [[ $name == *.max || $name == *.min || $name == *.sum || $name == *.mit ]]; then
      continue  # extremes and sums over the run, of its own days
    elif [[ $name != *.txt || $name == cucharas_storage.txt_* ]]; then
      cmp -s "$file" "through/output/$name" || fail "on $processes: $name at the end of the second part differs from the run through"
    else continue; fi
    compared=$((compared + 1))
  done
  grep -q 'WARNING: warm start' parts/second.diag && fail "on $processes: the warm start warns: $(grep -o 'WARNING: warm start[^"]*' parts/second.diag | head -2)"
  unlisted=$(undocumented_reads "$chapter" parts/second.diag through/through.diag)
  [[ -z $unlisted ]] || fail "on $processes: the warm start reads files the chapter's table lacks: $unlisted"
  [[ -s parts/output/soil_theta.asc && -s parts/output/cucharas_storage.txt_0 ]] ||
    fail "on $processes: the parts wrote no soil_theta.asc or storage content file"
  echo "on $processes processes: $compared outputs of the second part compared with the run through"
done
[[ $failures -eq 0 ]] && echo "the chapter's warm start equals the run through"
exit $((failures > 0))
