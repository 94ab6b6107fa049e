#!/usr/bin/env bash
# The check of the grid-identifier table on a small source tree and document: it passes when
# both agree, fails naming the identifier when the code registers or looks up one that the
# table lacks (a literal, an alternative of a conditional, a name put together at run time,
# a call of the base's OptionalGrid), and fails naming the row when the table names an
# identifier that the code no longer has. Commented calls and the file-name argument of a
# registration do not count.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src/soil" "$work/src/lateral/groundwater"
cat >"$work/src/soil/unsatzon.cpp" <<'CPP'
void unsatzonmodellklasse::Construct()
{
    RegisterGrid(index, "soil_file.asc", grid, nullptr, 0, "soil_moisture", writeCode, first, last);
    albedo = gridMemory[RequireOneOf3Grids("throughfall0", "precipitation", "precipitation")].grid;
    radiation = RequiredGrid(net ? "net_radiation" : "global_radiation");
    // FindGrid("commented_grid", false);
}
CPP
cat >"$work/src/lateral/groundwater/gwflow.cpp" <<'CPP'
void gwflowclass::FindGrids()
{
    for (int i = 1; i <= L; ++i) kx[i] = gridMemory[RequireGrid(("gw_k_x_" + std::to_string(i)).c_str())].grid;
    const char* names[] = {"table_grid"};
}
CPP
cat >"$work/architecture.md" <<'MD'
# Architecture
## Folders
| `not_a_grid` | a table of another section |
## The grid memory's identifiers
| identifier | registered (written) by | read by | unit |
|---|---|---|---|
| `soil_moisture` | soil | - | m3/m3 |
| `throughfall0`, `precipitation` | interception; interpolator | soil | mm per step |
| `net_radiation`, `global_radiation` | interpolator | soil | Wh/m2 per step |
| `gw_k_x_<i>` | settings | groundwater | m/s |
| `table_grid` | settings | groundwater | - |
| `<identifier of a [standard_grids] line>` | settings | any | as its file |
## How the table is checked
| `text_after_the_table` | not checked |
MD
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
check() { bash "$here/architecture_check.sh" "$work/src" "$work/architecture.md" >"$work/out.txt" 2>&1; }
add_line() { sed -i "s|^}\$|    $2\n}|" "$work/src/$1"; }

check || fail "the agreeing table was refused: $(cat "$work/out.txt")"
grep -qx 'grid identifiers complete: 6 of the code, 8 in the table' "$work/out.txt" ||
  fail "not 6 and 8 identifiers: $(cat "$work/out.txt")"

# Identifiers added to the code without a row: each is named with its file.
add_line soil/unsatzon.cpp 'ponding = FindGrid("ponding_grid", false);'
add_line soil/unsatzon.cpp 'extra = OptionalGrid(method == 2 ? "first_choice" : "second_choice");'
add_line lateral/groundwater/gwflow.cpp 'RegisterGrid(k, files.flow.c_str(), flow, nullptr, 0, ("gw_flow_" + n).c_str(), 0, a, b);'
check && fail "identifiers missing from the table passed"
for expected in 'ponding_grid (soil/unsatzon.cpp)' 'first_choice (soil/unsatzon.cpp)' \
  'second_choice (soil/unsatzon.cpp)' 'gw_flow_<> (lateral/groundwater/gwflow.cpp)'; do
  grep -qxF "not in the table of architecture.md: $expected" "$work/out.txt" ||
    fail "\"$expected\" was not named: $(cat "$work/out.txt")"
done
[[ $(grep -c '^not in the table' "$work/out.txt") -eq 4 ]] || fail "not 4 missing rows: $(cat "$work/out.txt")"
printf '| `ponding_grid`, `first_choice`, `second_choice` | soil | - | mm |\n| `gw_flow_<i>` | groundwater | - | m/s |\n' |
  sed -i '/^| `table_grid`/r /dev/stdin' "$work/architecture.md"
check || fail "the completed table was refused: $(cat "$work/out.txt")"

# Rows whose identifiers the code no longer has: a literal and a pattern.
sed -i 's/"table_grid"/"other_grid"/; s/"gw_flow_"/"gw_flux_"/' "$work/src/lateral/groundwater/gwflow.cpp"
check && fail "rows the code no longer has passed"
grep -qx 'not in the code: table_grid' "$work/out.txt" || fail "the literal row was not named: $(cat "$work/out.txt")"
grep -qx 'not in the code: gw_flow_<>' "$work/out.txt" || fail "the pattern row was not named: $(cat "$work/out.txt")"
grep -q 'gw_flux_<>' "$work/out.txt" || fail "the renamed pattern was not named: $(cat "$work/out.txt")"
exit $((failures > 0))
