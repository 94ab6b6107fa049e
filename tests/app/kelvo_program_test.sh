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
  sed 's/^1994    end year/1990    end year/' "$example" >examples/cucharas/second.ctl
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
same_output_on_any_processes_and_threads)
  # Every file the run writes is the same on one, two and three processes and with one or four
  # threads, but for the owner map "MPIRegions_0" and, in the diagnostics file, the time
  # stamps, the build stamps, the process count of the banner and the lines of the domain
  # decomposition.
  for layout in 1:1 2:2 3:4; do
    processes=${layout%:*} threads=${layout#*:}
    mkdir "run$processes" && cp -r examples "run$processes/"
    (cd "run$processes" && OMP_NUM_THREADS=$threads kelvo "$processes" "$example" && [[ $status -eq 0 ]]) ||
      fail "run on $processes processes with $threads threads failed"
  done
  normalise() { grep -v -e 'Kelvo start at' -e 'Kelvo finished at' -e 'compiled at' \
    -e 'here is instance' -e 'MPI wtime' -e 'MPI performance weight' -e 'MPI num cells' \
    -e 'MPI regular cells' -e 'MPI river cells' "$1"; }
  for other in run2 run3; do
    diff -r -x 'Kelvo_Diag_*.xml' -x console.txt -x 'MPIRegions_*' run1 "$other" || fail "the output files of $other differ"
    diff <(normalise run1/Kelvo_Diag_0.xml) <(normalise "$other/Kelvo_Diag_0.xml") ||
      fail "the diagnostics of $other differ"
  done
  # The log dates every record of the station files, from the first to the last.
  [[ $(grep -c 'description= " *temperature [0-9]*\.[0-9]*\.[0-9]* 24\. h' run1/Kelvo_Diag_0.xml) -eq 1826 ]] ||
    fail "the log does not show the 1826 daily records"
  expect_in_order run1/Kelvo_Diag_0.xml 4 "         temperature 1.1.1990 24. h" \
    "       precipitation 31.12.1994 24. h" "reached end of simulation sucessfully"
  ;;
spinup_repeats_the_station_period)
  # Three days of the station files, run twice: the inputs go back to their start record.
  sed -e 's/^1994    end year/1990    end year/' -e 's/^12      end month/1       end month/' \
    -e 's/^31      end day/3       end day/' "$example" >examples/cucharas/spinup.ctl
  printf '\n[SpinUp]\n1 switch\n0 no pre-SpinUp\n2 repetitions\n1 grid\nelevation 500 none\n' \
    >>examples/cucharas/spinup.ctl
  kelvo 2 examples/cucharas/spinup.ctl
  expect_status 0
  expect_in_order Kelvo_Diag_0.xml 4 "         temperature 1.1.1990 24. h" "       precipitation 3.1.1990 24. h"
  expect_in_order Kelvo_Diag_0.xml 3 "SpinUp reached end of defined time range for run #1"
  expect_in_order Kelvo_Diag_0.xml 4 "         temperature 3.1.1990 24. h" "         temperature 1.1.1990 24. h" \
    "         temperature 3.1.1990 24. h" "reached end of simulation sucessfully"
  [[ $(lines Kelvo_Diag_0.xml 4 | grep -c '^ *temperature [0-9]') -eq 6 ]] || fail "not two periods of three days"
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
