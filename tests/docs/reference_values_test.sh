#!/usr/bin/env bash
# The check of documented defaults, units and line order (reference_values.sh):
# 1. on a small source tree and reference: the agreeing pair passes; each changed default,
#    unit or line order of a table of cases fails, naming the key or line;
# 2. on a copy of docs/control-file.md against the real readers: one default and one unit
#    changed, the check fails naming both.
# Usage: reference_values_test.sh <source root>
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# The checker reads the folders of the model's sources: all exist, most empty.
for folder in app setup/tables meteo evaporation soil routing snow lateral framework; do mkdir -p "$work/src/$folder"; done
cat >"$work/src/setup/tables/table.cpp" <<'CPP'
void Table::Read(const std::string& text)
{
    alpha = RealOrDefault(text, "alpha", 0.5);
    gamma = OptionalInteger(text, "gamma", 3);
}
CPP
cat >"$work/src/setup/tables/table.h" <<'CPP'
struct Table {
    double alpha;
    int gamma;
    std::vector<double> beta;   // m/s
};
CPP
cat >"$work/src/app/section.cpp" <<'CPP'
void Section::Read(FILE* file)
{
    first = ReadDouble(file, "first value");
    second = ReadDouble(file, "second value");
    third = ReadDouble(file, "third value");
}
CPP
cat >"$work/reference.md" <<'MD'
# Control file

### `[table]`

| key | meaning, unit | default |
|---|---|---|
| `alpha` | a factor | 0.5 |
| `gamma` | a count | 3 |
| `beta` | conductivity, m/s | required |

### `[section]`

| # | name | meaning |
|---|---|---|
| 1 | `first` | one |
| 2 | `second` | two |
| 3 | `third` | three |
MD
check() { bash "$here/reference_values.sh" "$1" "$2" >"$work/out.txt" 2>&1; }

check "$work/src" "$work/reference.md" || fail "the agreeing reference was refused: $(cat "$work/out.txt")"
grep -qx 'units, defaults and line order agree: 4 checked' "$work/out.txt" ||
  fail "not 4 items checked (2 defaults, 1 unit, 1 order): $(cat "$work/out.txt")"

# name => sed expression applied to the reference => expected line of the check
while IFS= read -r case; do
  name=${case%% => *} rest=${case#* => }
  change=${rest%% => *} expected=${rest#* => }
  sed -e "$change" "$work/reference.md" >"$work/changed.md"
  cmp -s "$work/changed.md" "$work/reference.md" && { fail "$name: the change left the reference as it was"; continue; }
  if check "$work/src" "$work/changed.md"; then
    fail "$name: passed"
  elif ! grep -qF -- "$expected" "$work/out.txt"; then
    fail "$name: \"$expected\" not in: $(cat "$work/out.txt")"
  fi
done <<'CASES'
changed real default => s/^| `alpha` | a factor | 0.5 |/| `alpha` | a factor | 0.25 |/ => default differs: alpha (docs 0.25, readers 0.5
changed integer default => s/^| `gamma` | a count | 3 |/| `gamma` | a count | 4 |/ => default differs: gamma (docs 4, readers 3
changed unit => s/conductivity, m\/s/conductivity, mm\/h/ => unit differs: beta (docs mm/h, reader: // m/s)
lines in another order => s/^| 2 | `second`/| 2 | `THIRD`/; s/^| 3 | `third`/| 3 | `second`/; s/`THIRD`/`third`/ => order differs: [section]: second is read before third (app/section.cpp)
CASES

# The real reference with the default of k_extinct and the unit of ksat changed.
sed -e 's/^| `k_extinct` | \(.*\) | 0.3 |$/| `k_extinct` | \1 | 0.35 |/' \
    -e 's/^\(| `ksat` | [^|]*\), m\/s |/\1, mm\/h |/' \
    "$root/docs/control-file.md" >"$work/control-file.md"
[[ $(diff "$root/docs/control-file.md" "$work/control-file.md" | grep -c '^>') -eq 2 ]] ||
  fail "the rows of k_extinct (default 0.3) and ksat (m/s) are not in docs/control-file.md as this test expects"
if check "$root" "$work/control-file.md"; then
  fail "the copy with a changed default and unit passed"
else
  grep -qF 'default differs: k_extinct (docs 0.35, readers 0.3' "$work/out.txt" ||
    fail "the changed default of k_extinct is not named: $(cat "$work/out.txt")"
  grep -qF 'unit differs: ksat (docs mm/h' "$work/out.txt" ||
    fail "the changed unit of ksat is not named: $(cat "$work/out.txt")"
fi
[[ $failures -eq 0 ]] && echo "reference_values.sh finds changed defaults, units and line order"
exit $((failures > 0))
