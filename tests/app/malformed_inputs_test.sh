#!/usr/bin/env bash
# Runs one group of the malformed-input table (malformed_inputs.cases) on one and on three
# processes, the rows and each row's two runs side by side (side_by_side): each input ends with
# its exit status, its FATAL (level 0) or WARNING (level 2) entry and a well-formed diagnostics
# file, in a folder of its own.
# Usage: malformed_inputs_test.sh <kelvo> <mpiexec> <examples/cucharas> <module-examples.md> <group>
#
# The inputs are mutations of a small catchment: the example on a raster of every 8th row and
# column of its grids (800 m cells, 29 x 33), over one day, without the speed test of the
# processes, so that every run ends within a second. Lines of the table: <group>|<name>|<status>|<level>|<text>|<preparation>; the
# preparation is evaluated in the case's folder with the helpers of input_helpers.sh.
set -uo pipefail
kelvo=$1 mpiexec=$2 examples=$3 reference=$4 group=$5
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/small_catchment.sh"
source "$here/input_helpers.sh"
case_folder malformed_inputs

# The small catchment, made once, over one day.
small_catchment "$examples" fixture 1 || exit 1

# The exit codes of the table of docs/running.md (rows "| 35-43 |", "| 71, 72 |"), as the shell
# sees them (modulo 256): a refusal ends with a code the user can look up.
documented=" $(sed -n '/^## Exit codes/,/^## [^E]/p' "$(dirname "$reference")/running.md" |
  awk -F'|' '/^\| [0-9]/ { n = split($2, w, /[ ,]+/)
    for (i = 1; i <= n; ++i) if (split(w[i], r, "-") == 2) { for (c = r[1]; c <= r[2]; ++c) printf "%d ", c % 256 }
                             else if (w[i] != "") printf "%d ", w[i] % 256 }') "

cases=$(grep "^$group|${ONLY:-}" "$here/malformed_inputs.cases")
[[ -n $cases ]] || { echo "FAILED: no case of group $group"; exit 1; }
# malformed_run <processes>: the case ($name, $expected, $level, $text, $preparation) on that
# many processes, in the folder <name>-<processes> (case_run).
malformed_run() {
  local processes=$1
  case_run "$processes"
  echo "$name on $processes: status $status, $run_seconds s"
  grep -qE 'AddressSanitizer|LeakSanitizer|runtime error:' console.txt && fail "$name on $processes: sanitizer report"
  [[ $status -eq $expected ]] || fail "$name on $processes: exit status $status, expected $expected"
  [[ $documented == *" $expected "* ]] || fail "$name: exit status $expected is no code of docs/running.md"
  # The pipes read to their end (no grep -q): with pipefail a writer cut off early fails them.
  [[ -z $text ]] || lines Kelvo_Diag_0.xml "$level" | grep -F -- "$text" >/dev/null ||
    fail "$name on $processes: no line of level $level with \"$text\""
  xmllint --noout Kelvo_Diag_0.xml 2>/dev/null || fail "$name on $processes: Kelvo_Diag_0.xml is not well-formed XML"
  finite_outputs
  check
  cd .. || exit 1
}
# malformed_row <line of the table>: the case on 1 and on 3 processes side by side.
malformed_row() {
  IFS='|' read -r _ name expected level text preparation <<<"$1"
  side_by_side malformed_run 2 $'1\n3'
}
side_by_side malformed_row "$(row_cores)" "$cases"
[[ $failures -eq 0 ]]
