#!/usr/bin/env bash
# The check of the grid-identifier table on a small source tree and document: it passes when
# both agree, fails naming the identifier when the code registers or looks up one that the
# table lacks (a literal, an alternative of a conditional, a name put together at run time,
# a call of the base's OptionalGrid), and fails naming the row when the table names an
# identifier that the code no longer has. Commented calls and the file-name argument of a
# registration do not count. The table of folders: a folder with sources but no row, a row
# without sources, and a chief source or class that is not there are named.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src/soil" "$work/src/lateral/groundwater"
cat >"$work/src/soil/soil_module.cpp" <<'CPP'
void SoilModule::Construct()
{
    RegisterGrid(index, "soil_file.asc", grid, nullptr, 0, "soil_moisture", writeCode, first, last);
    albedo = gridMemory[RequireOneOf3Grids("throughfall0", "precipitation", "precipitation")].grid;
    radiation = RequiredGrid(net ? "net_radiation" : "global_radiation");
    // FindGrid("commented_grid", false);
}
CPP
cat >"$work/src/lateral/groundwater/groundwater_module.cpp" <<'CPP'
void GroundwaterModule::FindGrids()
{
    for (int i = 1; i <= L; ++i) kx[i] = gridMemory[RequireGrid(("gw_k_x_" + std::to_string(i)).c_str())].grid;
    const char* names[] = {"table_grid"};
}
CPP
echo 'class GroundwaterModule : public SubModel {};' >"$work/src/lateral/groundwater/groundwater_module.h"
cat >"$work/architecture.md" <<'MD'
# Architecture
## Folders
| folder | what it holds | chief source |
|---|---|---|
| `soil/` | the soil | `soil_module.cpp` |
| `lateral/groundwater/` | groundwater | `groundwater_module.h/.cpp` (class `GroundwaterModule`) |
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
grep -qx 'folders complete: 2 in the table' "$work/out.txt" || fail "not 2 folders: $(cat "$work/out.txt")"

# The table of folders against the tree: each fault named, the grid identifiers unaffected.
cp "$work/architecture.md" "$work/agreeing.md"
mkdir -p "$work/src/snow/glacier" && echo 'int g;' >"$work/src/snow/glacier/glacier_cell.cpp"
printf '| `routing/` | routing | `routing_module.h/.cpp` |\n' >>"$work/folder_row"
sed -i -e '/^| `soil\/`/r '"$work/folder_row" \
  -e 's/`groundwater_module.h\/.cpp` (class `GroundwaterModule`)/`gwflow.h\/.cpp` (class `gwflowclass`)/' \
  "$work/architecture.md"
check && fail "a table of folders that disagrees with the tree passed"
for expected in 'folder not in the table of architecture.md: snow/glacier/' \
  'folder of architecture.md without sources: routing/' \
  'chief source of architecture.md not in lateral/groundwater/: gwflow.h' \
  'chief source of architecture.md not in lateral/groundwater/: gwflow.cpp' \
  'class of architecture.md not declared in lateral/groundwater/: gwflowclass'; do
  grep -qxF "$expected" "$work/out.txt" || fail "\"$expected\" was not named: $(cat "$work/out.txt")"
done
grep -qx 'grid identifiers complete: 6 of the code, 8 in the table' "$work/out.txt" ||
  fail "the folder faults touched the grid identifiers: $(cat "$work/out.txt")"
rm -r "$work/src/snow" && cp "$work/agreeing.md" "$work/architecture.md"
check || fail "the restored table was refused: $(cat "$work/out.txt")"

# Identifiers added to the code without a row: each is named with its file.
add_line soil/soil_module.cpp 'ponding = FindGrid("ponding_grid", false);'
add_line soil/soil_module.cpp 'extra = OptionalGrid(method == 2 ? "first_choice" : "second_choice");'
add_line lateral/groundwater/groundwater_module.cpp 'RegisterGrid(k, files.flow.c_str(), flow, nullptr, 0, ("gw_flow_" + n).c_str(), 0, a, b);'
check && fail "identifiers missing from the table passed"
for expected in 'ponding_grid (soil/soil_module.cpp)' 'first_choice (soil/soil_module.cpp)' \
  'second_choice (soil/soil_module.cpp)' 'gw_flow_<> (lateral/groundwater/groundwater_module.cpp)'; do
  grep -qxF "not in the table of architecture.md: $expected" "$work/out.txt" ||
    fail "\"$expected\" was not named: $(cat "$work/out.txt")"
done
[[ $(grep -c '^not in the table' "$work/out.txt") -eq 4 ]] || fail "not 4 missing rows: $(cat "$work/out.txt")"
printf '| `ponding_grid`, `first_choice`, `second_choice` | soil | - | mm |\n| `gw_flow_<i>` | groundwater | - | m/s |\n' |
  sed -i '/^| `table_grid`/r /dev/stdin' "$work/architecture.md"
check || fail "the completed table was refused: $(cat "$work/out.txt")"

# Rows whose identifiers the code no longer has: a literal and a pattern.
sed -i 's/"table_grid"/"other_grid"/; s/"gw_flow_"/"gw_flux_"/' "$work/src/lateral/groundwater/groundwater_module.cpp"
check && fail "rows the code no longer has passed"
grep -qx 'not in the code: table_grid' "$work/out.txt" || fail "the literal row was not named: $(cat "$work/out.txt")"
grep -qx 'not in the code: gw_flow_<>' "$work/out.txt" || fail "the pattern row was not named: $(cat "$work/out.txt")"
grep -q 'gw_flux_<>' "$work/out.txt" || fail "the renamed pattern was not named: $(cat "$work/out.txt")"
exit $((failures > 0))
