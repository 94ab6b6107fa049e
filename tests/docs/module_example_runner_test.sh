#!/usr/bin/env bash
# The runner of the module examples (module_example_test.sh) on a small reference, with a
# stand-in for the program that keeps the control file it is given and reports a normal end:
# a fragment "# based on:" another takes the other's sections and "# in the example:" lines
# with its own sections in their place, "# in the run:" changes the merged control file, the
# other's checks are not taken over; a missing base fragment and a line that "# in the run:"
# cannot find fail naming them.
# Usage: module_example_runner_test.sh <examples/cucharas>
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
example=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# The stand-ins: "mpiexec -np 1 <program> <control file>" runs the program; the program keeps
# its control file next to this test's files and writes a diagnostics file of a normal end.
cat >"$work/mpiexec" <<'SH'
#!/usr/bin/env bash
shift 2; exec "$@"
SH
cat >"$work/kelvo" <<SH
#!/usr/bin/env bash
cp "\$1" "$work/seen.ctl"
echo '<line level="3" description= "reached end of simulation sucessfully"/>' >Kelvo_Diag_0.xml
SH
chmod +x "$work/mpiexec" "$work/kelvo"

cat >"$work/examples.md" <<'MD'
```kelvo base
# in the example: 1       method: degree day => 2       method: changed by the base
# writes: file_that_no_run_writes.txt
[model_time]
24      start hour
[extra_section]
1       line of the base
2       second line of the base
```

```kelvo derived
# based on: base
# in the run: 1       line of the base => 7       line changed in the run
[extra_section]
1       line of the base, in the derived fragment
```

```kelvo orphan
# based on: nowhere
```

```kelvo wrong_change
# based on: base
# in the run: no such line => 1
```
MD
run() { # <fragment>: the runner's output in out.txt, its status returned
  rm -f "$work/seen.ctl"
  bash "$here/module_example_test.sh" "$work/kelvo" "$work/mpiexec" "$example" "$work/examples.md" "$1" \
    >"$work/out.txt" 2>&1
}

run base && fail "the base fragment passed although it names a file that the run does not write"
grep -qF 'did not write file_that_no_run_writes.txt' "$work/out.txt" ||
  fail "the base fragment's check is not named: $(cat "$work/out.txt")"

run derived || fail "the derived fragment failed: $(cat "$work/out.txt")"
if [[ -f $work/seen.ctl ]]; then
  section=$(awk '$1 == "[extra_section]" { inside = 1; next } /^\[/ { inside = 0 } inside' "$work/seen.ctl")
  [[ $section == '7       line changed in the run' ]] ||
    fail "the derived fragment's section is not the one of the run: $section"
  grep -qx '2       method: changed by the base' "$work/seen.ctl" ||
    fail "the base's change of the example is not in the run"
  [[ $(grep -c '^24      start hour' "$work/seen.ctl") -eq 1 ]] ||
    fail "the base's [model_time] is not in the run once"
else
  fail "the program was not run for the derived fragment"
fi

for case in 'orphan => no fragment "nowhere"' 'wrong_change => no line "no such line" in the control file of the run'; do
  name=${case%% => *} expected=${case#* => }
  run "$name" && fail "$name passed"
  grep -qF -- "$expected" "$work/out.txt" || fail "$name: \"$expected\" not in: $(cat "$work/out.txt")"
done
[[ $failures -eq 0 ]] && echo "module example runner: based-on fragments, changes in the run and their faults as expected"
exit $((failures > 0))
