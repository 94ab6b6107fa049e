#!/usr/bin/env bash
# The reference check on a small source tree and reference: it passes when both agree, fails
# naming the key when a reader gets a key that the reference lacks, and fails naming the entry
# when the reference documents a key or section that no reader looks up. The developer's map
# architecture.md is no part of the reference.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src/setup" "$work/src/app" "$work/docs"
cat >"$work/src/setup/reader.cpp" <<'CPP'
void Read(ModelSettings& settings, const std::string& text)
{
    settings.FindSection("[alpha]", true);  // FindSection("[commented]")
    ReadScalarKey(text, "beta", beta);
    if (keys.Has("gamma")) keys.Read("gamma", gamma);
}
CPP
cat >"$work/src/app/model_init.cpp" <<'CPP'
    snow = Factory().MakeSnow(errorCode, common, "delta_model");
CPP
cat >"$work/docs/reference.md" <<'MD'
### `[alpha]`
| key | meaning |
|---|---|
| `beta` | a value |
| `gamma` | another |
### `[delta_model]`
MD
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
check() { bash "$here/reference_check.sh" "$work/src" "$work/docs" >"$work/out.txt" 2>&1; }

check || fail "the agreeing reference was refused: $(cat "$work/out.txt")"
grep -q '^reference complete: 4 names' "$work/out.txt" || fail "not 4 names: $(cat "$work/out.txt")"

# A key added to a reader without documentation.
sed -i 's|^}$|    epsilon = OptionalReal(text, "epsilon", 0.0);\n}|' "$work/src/setup/reader.cpp"
check && fail "an undocumented key passed"
grep -qx 'not documented: epsilon' "$work/out.txt" || fail "the new key was not named: $(cat "$work/out.txt")"
echo '| `epsilon` | a third |' >>"$work/docs/reference.md"
check || fail "the documented key was refused: $(cat "$work/out.txt")"

# A section and a key documented that no reader looks up; the commented call does not count.
printf '### `[commented]`\n| `zeta` | gone |\n' >>"$work/docs/reference.md"
check && fail "documented names unknown to the readers passed"
grep -qx 'unknown to the readers: \[commented\]' "$work/out.txt" || fail "the section was not named"
grep -qx 'unknown to the readers: zeta' "$work/out.txt" || fail "the key was not named"

# The rows of the developer's map name folders and grids, no keys.
sed -i '/^### `\[commented\]`/,$d' "$work/docs/reference.md"
printf '| `framework/` | the base classes |\n| `zeta` | a grid |\n' >"$work/docs/architecture.md"
check || fail "the rows of architecture.md were taken for keys: $(cat "$work/out.txt")"
exit $((failures > 0))
