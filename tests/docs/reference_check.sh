#!/usr/bin/env bash
# Checks the control-file reference against the readers. Usage:
#   reference_check.sh <source root> <docs folder>
# Every section and key that a reader looks up (reference_names.sh) must stand in the Markdown
# files of the docs folder in backticks (`[section]`, `key`); every section heading
# ("### `[name]`") and every key row of a table ("| `key` | ...") of the docs must name a section
# or key that a reader looks up; units, defaults and line order as reference_values.sh checks them
# (when the docs folder has control-file.md). The developer's map architecture.md is no part of the
# reference: its tables name folders and grids. Prints what is missing or unknown and exits 1
# then.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$1 docs=$2
names=$(bash "$here/reference_names.sh" "$root")
reference=()
for file in "$docs"/*.md; do
  [[ $(basename "$file") == architecture.md ]] || reference+=("$file")
done
# The reference in one file, which every name's search reads.
text=$(mktemp)
trap 'rm -f "$text"' EXIT
cat "${reference[@]}" >"$text"
status=0
while IFS= read -r name; do
  [[ -z $name ]] && continue
  if ! grep -qF -- "\`$name\`" "$text"; then
    echo "not documented: $name"
    status=1
  fi
done <<<"$names"
# Documented sections (headings) and keys (first column of a table row) must be known.
documented=$( (grep -ohE '^#+ `\[[A-Za-z_][A-Za-z0-9_]*\]`' "${reference[@]}" | sed -E 's/^#+ `(.*)`/\1/'
               grep -ohE '^\| `[^`]+` \|' "${reference[@]}" | sed -E 's/^\| `(.*)` \|/\1/') | sort -u)
while IFS= read -r name; do
  [[ -z $name ]] && continue
  if ! grep -qxF -- "$name" <<<"$names"; then
    echo "unknown to the readers: $name"
    status=1
  fi
done <<<"$documented"
# Units, defaults and the order of named lines of the control-file reference.
[[ ! -e $docs/control-file.md ]] || bash "$here/reference_values.sh" "$root" "$docs/control-file.md" || status=1
[[ $status -eq 0 ]] && echo "reference complete: $(wc -l <<<"$names") names"
exit $status
