#!/usr/bin/env bash
# Runs the kelvo program as a user does, under mpirun, and checks its exit status and its
# diagnostics file. Usage: kelvo_program_test.sh <kelvo> <mpiexec> <examples folder> <case>
set -uo pipefail
kelvo=$1 mpiexec=$2 examples=$3 case=$4
export OMPI_MCA_rmaps_base_oversubscribe=1
if [[ $(id -u) -eq 0 ]]; then export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1; fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/examples" && cp -r "$examples" "$work/examples/"
cd "$work" || exit 1
failures=0

fail() { echo "FAILED ($case): $*"; failures=$((failures + 1)); }

# kelvo <processes> <arguments...>: runs the program in the current folder, status in $status.
kelvo() {
  local processes=$1; shift
  "$mpiexec" -np "$processes" "$kelvo" "$@" >console.txt 2>&1 </dev/null
  status=$?
  no_sanitizer_report
}

# A sanitizer build of kelvo reports nothing on the console of the last run.
no_sanitizer_report() {
  if grep -qE 'AddressSanitizer|LeakSanitizer|runtime error:' console.txt; then fail "sanitizer report"; fi
}

expect_status() { [[ $status -eq $1 ]] || fail "exit status $status, expected $1"; }

# The descriptions of the diagnostics file's lines of the given level, one per line.
lines() { sed -n "s/^\t<line level=\"$2\" description= \"\(.*\)\"\/>$/\1/p" "$1"; }

# expect_in_order <file> <level> <text>...: each text begins a line of that level, in order.
expect_in_order() {
  local file=$1 level=$2; shift 2
  local from=1 text number
  for text in "$@"; do
    number=$(lines "$file" "$level" | tail -n "+$from" | grep -n -F -m1 -- "$text" | cut -d: -f1)
    if [[ -z $number ]]; then fail "\"$text\" (level $level) missing or out of order in $file"; return; fi
    from=$((from + number))
  done
}

well_formed() { xmllint --noout "$1" 2>/dev/null || fail "$1 is not well-formed XML"; }

example=examples/cucharas/cucharas.ctl
source "$(dirname "${BASH_SOURCE[0]}")/failing_fixtures.sh"

case $case in
no_arguments)
  kelvo 2
  expect_status 2
  expect_in_order Kelvo_Diag_0.xml 0 ";usage: kelvovz[o]&lt;32|64&gt;|dadadeva64 &lt;1-st cntrl-file&gt;"
  expect_in_order Kelvo_Diag_0.xml 3 ";-dumpmode: if soil moisture"
  expect_in_order Kelvo_Diag_0.xml 0 "Exception 2 caught at top level!" "Program aborted with exit code 2"
  well_formed Kelvo_Diag_0.xml
  ;;
only_options)
  kelvo 2 -diagfile:options.xml -dumpmode
  expect_status 0
  expect_in_order options_0.xml 4 "exitcode 0" "o.k.;;the end."
  lines options_0.xml 4 | grep -q "end of initialization" && fail "a run was made"
  [[ -e Kelvo_Diag_0.xml ]] && fail "the default diagnostics file was written"
  ;;
example)
  kelvo 2 "$example"
  expect_status 0
  expect_in_order Kelvo_Diag_0.xml 4 "end of initialization reached..." \
    "reached end of simulation sucessfully" "o.k.;" "deleting modules..." "exitcode 0" "o.k.;;the end."
  expect_in_order Kelvo_Diag_0.xml 3 "Kelvo finished at "
  [[ -s "$example.\$\$\$" ]] || fail "no preprocessed copy $example.\$\$\$"
  grep -q '\$inputs' "$example.\$\$\$" && fail "a symbol is left in the preprocessed copy"
  [[ -e Kelvo_Diag_1.xml ]] && fail "process 1 wrote a diagnostics file"
  well_formed Kelvo_Diag_0.xml
  ;;
two_control_files)
  sed 's/^2020    end year/2019    end year/' "$example" >examples/cucharas/second.ctl
  kelvo 2 "$example" examples/cucharas/second.ctl
  expect_status 0
  expect_in_order Kelvo_Diag_0.xml 4 "compiling symbols in control file $example" \
    "deleting modules..." "compiling symbols in control file examples/cucharas/second.ctl" \
    "deleting modules..." "exitcode 0"
  [[ -s examples/cucharas/second.ctl.\$\$\$ ]] || fail "the second run made no preprocessed copy"
  ;;
missing_control_file)
  kelvo 2 "$example" examples/cucharas/missing.ctl
  expect_status 28
  expect_in_order Kelvo_Diag_0.xml 4 "deleting modules..."
  expect_in_order Kelvo_Diag_0.xml 0 "error opening examples/cucharas/missing.ctl" \
    "exceptions in ModellApplication::init() caught!" "Exception 28 caught at top level!" \
    "Program aborted with exit code 28"
  well_formed Kelvo_Diag_0.xml
  ;;
bad_dump_maximum)
  kelvo 2 "$example" -dumpmode:abc
  expect_status $((1061 % 256))  # the shell sees the code modulo 256
  expect_in_order Kelvo_Diag_0.xml 0 \
    "Error in argument list: invalid number of max dumpfiles given in argument -dumpmode:abc" \
    "exceptions in ModellApplication::init() caught!" "Exception 1061 caught at top level!" \
    "Program aborted with exit code 1061"
  ;;
diagnostics_level)
  kelvo 2 "$example" -diaglevel:info -dumpmode:4
  expect_status 0
  expect_in_order Kelvo_Diag_0.xml 3 "max dumpfiles given in argument -dumpmode:4 read as 4"
  [[ -n $(lines Kelvo_Diag_0.xml 4) ]] && fail "level 4 lines reached a file of level 3"
  ;;
same_output_on_one_and_two_processes)
  # Every file the run writes is the same on one and on two processes, but for the owner map
  # "MPIRegions_0" and, in the diagnostics file, the time stamps, the build stamps, the
  # process count of the banner and the lines of the domain decomposition.
  for processes in 1 2; do
    mkdir "run$processes" && cp -r examples "run$processes/"
    (cd "run$processes" && kelvo "$processes" "$example" && [[ $status -eq 0 ]]) ||
      fail "run on $processes processes failed"
  done
  diff -r -x 'Kelvo_Diag_*.xml' -x console.txt -x 'MPIRegions_*' run1 run2 || fail "the output files differ"
  normalise() { grep -v -e 'Kelvo start at' -e 'Kelvo finished at' -e 'compiled at' \
    -e 'here is instance' -e 'MPI wtime' -e 'MPI performance weight' -e 'MPI num cells' \
    -e 'MPI regular cells' -e 'MPI river cells' "$1"; }
  diff <(normalise run1/Kelvo_Diag_0.xml) <(normalise run2/Kelvo_Diag_0.xml) ||
    fail "the diagnostics differ"
  ;;
failing_control_files)
  # Every process meets the failure: rank 0 ends the job with the code once its log is closed.
  for name in "${failing_cases[@]}"; do
    IFS=$'\t' read -r control code text < <(make_failing_fixture "$name" examples/cucharas)
    rm -f Kelvo_Diag_0.xml
    kelvo 2 "$control"
    expect_status "$code"
    expect_in_order Kelvo_Diag_0.xml 0 "$text" "exceptions in ModellApplication::init() caught!" \
      "Exception $code caught at top level!" "Program aborted with exit code $code"
    well_formed Kelvo_Diag_0.xml
    [[ -e Kelvo_Diag_1.xml ]] && fail "$name: process 1 wrote a diagnostics file"
  done
  ;;
failure_on_process_1_only)
  # Process 1 runs in a folder of its own whose preprocessed control file lacks a section that
  # the one of process 0 has: it fails alone, and process 0 learns of it at the end of the phase.
  IFS=$'\t' read -r control code text < <(make_failing_fixture missing_section examples/cucharas)
  mkdir -p own/examples/cucharas
  kelvo 1 "$control" # writes the preprocessed copy of the failing control file
  cp "$control.\$\$\$" "own/$example.\$\$\$"
  rm -f Kelvo_Diag_0.xml
  "$mpiexec" -np 1 "$kelvo" "$example" : -np 1 --wdir own "$kelvo" "$example" >console.txt 2>&1 </dev/null
  status=$?
  no_sanitizer_report
  expect_status 17
  expect_in_order Kelvo_Diag_0.xml 0 "process 1 failed with error code 17; its own entries are in Kelvo_Diag_1.xml" \
    "exceptions in ModellApplication::init() caught!" "Exception 17 caught at top level!"
  well_formed Kelvo_Diag_0.xml
  expect_in_order own/Kelvo_Diag_1.xml 0 "$text" "exceptions in ModellApplication::init() caught!" \
    "Exception 17 caught at top level!" "Program aborted with exit code 17"
  well_formed own/Kelvo_Diag_1.xml
  grep -qF "(mpi-rank  1) error in control file, [substance_transport]" console.txt ||
    fail "process 1 did not give its entry on its console"
  ;;
*)
  fail "unknown case"
  ;;
esac

if ((failures > 0)); then
  echo "--- console of the last run:"; cat console.txt 2>/dev/null
  exit 1
fi
echo "passed: $case"
