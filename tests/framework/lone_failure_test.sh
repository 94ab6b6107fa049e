#!/usr/bin/env bash
# Runs lone_failure_program on two processes: process 1 must end the job with its code, and
# its console lines and its own diagnostics file must give its FATAL entries.
# Usage: lone_failure_test.sh <lone_failure_program> <mpiexec>
set -uo pipefail
program=$1 mpiexec=$2
export OMPI_MCA_rmaps_base_oversubscribe=1
if [[ $(id -u) -eq 0 ]]; then export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1; fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

"$mpiexec" -np 2 "$program" >console.txt 2>&1 </dev/null
status=$?
[[ $status -eq 61 ]] || fail "exit status $status, expected 61"
grep -qxF "(mpi-rank  1) rows 5 to 8 of process 1 unreadable" console.txt || fail "no console line of process 1"
grep -qxF "(mpi-rank  1) Exception 61 caught at top level!" console.txt || fail "no top-level line of process 1"
grep -qE 'AddressSanitizer|LeakSanitizer|runtime error:' console.txt && fail "sanitizer report"
xmllint --noout Kelvo_Diag_1.xml 2>/dev/null || fail "Kelvo_Diag_1.xml missing or not well-formed"
grep -qF '<line level="0" description= "rows 5 to 8 of process 1 unreadable"/>' Kelvo_Diag_1.xml ||
  fail "Kelvo_Diag_1.xml lacks the FATAL entry"
if ((failures > 0)); then
  echo "--- console:"; cat console.txt
  exit 1
fi
echo "passed"
