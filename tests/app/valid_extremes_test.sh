#!/usr/bin/env bash
# Runs one group of the table of valid extremes (valid_extremes.cases) on one and on three
# processes, the rows and each row's two runs side by side (side_by_side): inputs that are
# unusual but valid run to their end (status 0, no FATAL or ERROR entry, no value that is not
# finite in any output). A case marked "same" (an encoding or a layout of the same input)
# writes the same outputs as the unchanged small catchment on as many processes; a case marked
# "bounds" (another climate or catchment) writes statistics within physical bounds:
# temperatures -90 to 60 degC, elevations -500 to 9000 m, water fluxes and storages not below 0
# (nodata -9999 aside). Every case writes on three processes what it writes on one.
# Usage: valid_extremes_test.sh <kelvo> <mpiexec> <examples/cucharas> <module-examples.md> <group>
#
# Lines of the table: <group>|<name>|<same or bounds>|<preparation>; the preparation is
# evaluated in the case's folder with the helpers of input_helpers.sh and
# small_catchment.sh, and may define check, run after the run.
set -uo pipefail
kelvo=$1 mpiexec=$2 examples=$3 reference=$4 group=$5
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/small_catchment.sh"
source "$here/input_helpers.sh"
case_folder valid_extremes

# The small catchment, made once, over two days.
small_catchment "$examples" fixture 2 || exit 1

# The outputs a case compares: the statistics files without their caption (line 2, which
# names the input files) and the grids.
outputs() { ls ./*_zones.txt routed_discharge.txt ./*.asc 2>/dev/null | sort; }
# differing <folder> <files...>: the files whose content as compared differs from that of the
# file of the same name in folder (a file that cannot be read counts as empty), one awk for all.
differing() {
  local other=$1
  shift
  awk -v other="$other" '
    function shown(file,    text, record, n, first, second) {
      text = ""; n = 0
      while ((getline record <file) > 0) text = text (n++ ? RS : "") record
      close(file)
      first = file ~ /\.txt$/ ? index(text, "\n") : 0
      if (first) {
        second = index(substr(text, first + 1), "\n")
        text = substr(text, 1, first) (second ? substr(text, first + second + 1) : "")
      }
      return text
    }
    BEGIN { RS = "\001\002\003\004"
      for (i = 1; i < ARGC; ++i) if (shown(ARGV[i]) != shown(other "/" ARGV[i])) print ARGV[i]
      exit }' "$@"
}
# same_outputs <folder> <what>: the case wrote the outputs of folder, file for file.
same_outputs() {
  local mine file
  mine=$(outputs)
  [[ $mine == "$(cd "$1" && outputs)" ]] || fail "$name on $processes: other output files than $2"
  [[ -n $mine ]] || return 0
  while IFS= read -r file; do
    fail "$name on $processes: $file differs from $2"
  done < <(differing "$1" $mine)
}
# same_as_unchanged_form <command>: the case's files as prepared so far are kept in the folder
# before, then the command changes the form of some of them (not what they say); check runs the
# kept files there and requires the case's outputs to be that run's.
same_as_unchanged_form() {
  mkdir before && cp -r $(ls -A | grep -vx before) before/ && eval "$1" ||
    fail "$name on $processes: the change of form failed"
  check() {
    cp MpiSpeedFactor.dat before/ && (cd before && run_kelvo "$processes" "$example" >console.txt 2>&1 </dev/null) ||
      fail "$name on $processes: the run of the unchanged form failed"
    same_outputs before "the run of the unchanged form"
  }
}
# warned <text>: the run's WARNING entries hold "warm start: <text>"; not_warned: of no state.
warned() {
  lines Kelvo_Diag_0.xml 2 | grep -qxF "warm start: $1" ||
    fail "$name on $processes: no WARNING \"$1\" ($(lines Kelvo_Diag_0.xml 2 | grep -c 'warm start') of the warm start)"
}
not_warned() {
  ! lines Kelvo_Diag_0.xml 2 | grep -q '^warm start' ||
    fail "$name on $processes: $(lines Kelvo_Diag_0.xml 2 | grep '^warm start' | head -1)"
}
# within_bounds: every statistics value of the run lies within the physical bounds of its file
# (a file that cannot be read fails it too).
within_bounds() {
  local files=() file unread=0
  for file in ./*_zones.txt routed_discharge.txt; do
    [[ -r $file ]] || { unread=1; break; }
    files+=("$file")
  done
  ((${#files[@]} == 0)) ||
    awk 'FNR == 1 { low = 0; high = 1e9 }
      FILENAME ~ /temperature/ { low = -90; high = 60 } FILENAME ~ /elevation/ { low = -500; high = 9000 }
      FNR > 3 && $1 ~ /^[0-9]+$/ { for (i = 5; i <= NF; ++i) if ($i != -9999 && ($i < low || $i > high)) {
        printf "%s, line %d: %s outside %s..%s\n", FILENAME, FNR, $i, low, high; bad = 1; exit } }
      END { exit bad }' "${files[@]}" || return 1
  ((unread == 0))
}

# The unchanged small catchment on each number of processes: what the "same" cases write.
unchanged_run() {  # <processes>
  case_run "$1"
  [[ $status -eq 0 ]] || fail "the unchanged catchment on $1 failed"
}
name=unchanged preparation= side_by_side unchanged_run 2 $'1\n3'

cases=$(grep "^$group|${ONLY:-}" "$here/valid_extremes.cases")
[[ -n $cases ]] || { echo "FAILED: no case of group $group"; exit 1; }
# extreme_run <processes>: the case ($name, $expected, $preparation) on that many processes, in
# the folder <name>-<processes> (case_run).
extreme_run() {
  local processes=$1
  case_run "$processes"
  echo "$status" >"../$name-$processes.status"
  echo "$name on $processes: status $status"
  if [[ $status -ne 0 ]]; then
    fail "$name on $processes: exit status $status: $(lines Kelvo_Diag_0.xml 0 | head -1)"
  else
    lines Kelvo_Diag_0.xml 1 | grep . >/dev/null && fail "$name on $processes: an ERROR entry"
    finite_outputs
    if [[ $expected == same ]]; then
      cmp -s <(lines Kelvo_Diag_0.xml 2) <(lines "../unchanged-$processes/Kelvo_Diag_0.xml" 2) ||
        fail "$name on $processes: other WARNING entries than the unchanged run"
      same_outputs "../unchanged-$processes" "the unchanged run"
    else
      within_bounds || fail "$name on $processes: a statistic outside its physical bounds"
    fi
    check
  fi
  cd .. || exit 1
}
# extreme_row <line of the table>: the case on 1 and on 3 processes side by side; a run on 3
# that ends well writes what the run on 1 writes.
extreme_row() {
  IFS='|' read -r _ name expected preparation <<<"$1"
  side_by_side extreme_run 2 $'1\n3'
  local ended=
  read -r ended 2>/dev/null <"$name-3.status"
  [[ $ended == 0 ]] || return 0
  local processes=3
  cd "$name-3" || exit 1
  same_outputs "../$name-1" "the run on 1 process"
  cd .. || exit 1
}
side_by_side extreme_row "$(row_cores)" "$cases"
[[ $failures -eq 0 ]]
