#!/usr/bin/env bash
# Checks the units, defaults and line order that the control-file reference gives against the
# readers. Usage: reference_values.sh <source root> <control-file.md>
# - A key row ("| `key` | meaning, unit | default |") whose default is a number: a call of a
#   reader with a default (DefaultReaders) that names the key and ends with a literal number
#   ("key", ..., 0.3) must end with that number.
# - A key row whose meaning ends with a unit (", m/s"): a declaration of the key's member with a
#   unit comment ("std::vector<double> ksat;  // m/s") must name that unit.
# - The named lines of a section ("| 7 | `CWH` | ..."): the reader that names them all reads
#   them in the order of their numbers.
# Prints what differs and exits 1 then; the ranges are checked by running the program
# (documented_ranges_test.sh).
set -euo pipefail
root=$1 docs=$2
folders=(app setup meteo evaporation soil routing snow lateral framework)
code=$(cd "$root" && find "${folders[@]}" \( -name "*.cpp" -o -name "*.h" \) 2>/dev/null | sort | xargs cat)
status=0 checked=0
number() { [[ $1 =~ ^-?[0-9]+(\.[0-9]+)?(e-?[0-9]+)?$ ]]; }
DefaultReaders='RealOrDefault|withDefault|OptionalReal|OptionalInteger|OptionalList'
unitPattern='^[A-Za-z0-9/()%^ ]+$'
unitWord='^(m|mm|h|s|K|degC|%|days|[A-Za-z0-9^]+/[A-Za-z0-9()^ ]+)$'
same() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a + 0 == b + 0) }'; }

# Key rows of the tables headed "key | meaning... | default".
keyrows=$(awk -F'|' '/^\| key \|/ { keyed = ($NF == "" ? $(NF - 1) : $NF) ~ /default/; next }
  !/^\|/ { keyed = 0 } keyed && /^\| `[^`]+` \|/ { print }' "$docs")
while IFS='|' read -r _ key meaning rest; do
  [[ -z $key ]] && continue
  key=$(sed -E 's/^ *`(.*)` *$/\1/' <<<"$key")
  default=$(awk -F'|' '{ gsub(/^ +| +$/, "", $(NF - 1)); print $(NF - 1) }' <<<"|$rest|")
  if number "$default"; then
    calls=$(grep -oE "\b($DefaultReaders)\([^;{}]*\"$key\"[^;{}]*" <<<"$code" |
      grep -oE ", *-?[0-9]+(\.[0-9]+)?(e-?[0-9]+)?\)+$" | tr -d '(), ' | sort -u || true)
    if [[ -n $calls ]]; then
      checked=$((checked + 1))
      found=0
      while read -r value; do same "$value" "$default" && found=1; done <<<"$calls"
      [[ $found -eq 1 ]] || { echo "default differs: $key (docs $default, readers $(tr '\n' ' ' <<<"$calls"))"; status=1; }
    fi
  fi
  unit=$(sed -E 's/^.*, ([^,]+) *$/\1/; s/ +$//' <<<"$meaning")
  if [[ $meaning == *,* && $unit =~ $unitPattern && $unit != *" "*" "* ]]; then
    comment=$(grep -E "^\s*[A-Za-z_:<>, ]+\b$key\b( = [^;]*)?;\s*//" <<<"$code" | sed -E 's|.*//\s*||' | head -1 || true)
    # Only a comment that gives a unit: one of its comma-separated parts is one.
    units=$(tr ',' '\n' <<<"$comment" | sed -E 's/^ +| +$//g' | grep -E "$unitWord" || true)
    if [[ -n $units ]]; then
      checked=$((checked + 1))
      grep -qxF -- "$unit" <<<"$units" || { echo "unit differs: $key (docs $unit, reader: // $comment)"; status=1; }
    fi
  fi
done <<<"$keyrows"

# Named lines: the order in which their reader names them.
while IFS= read -r section; do
  names=$(awk -F'|' -v s="$section" 'index($0, "### `" s "`") == 1 { inside = 1; next } /^### / { inside = 0 }
    inside && /^\| # \|/ { named = $3 ~ /name/ }
    inside && named && /^\| [0-9]/ && $3 ~ /`/ { n = split($3, w, /`/); for (i = 2; i <= n; i += 2) print w[i] }' "$docs")
  [[ $(wc -l <<<"$names") -ge 3 ]] || continue
  reader=$(cd "$root" && grep -lF "\"$(head -1 <<<"$names")" $(find "${folders[@]}" -name "*.cpp" | sort) |
    while read -r f; do all=1; while read -r n; do grep -qF "\"$n" "$f" || all=0; done <<<"$names"; [[ $all == 1 ]] && echo "$f"; done | head -1 || true)
  [[ -n $reader ]] || continue
  checked=$((checked + 1))
  last=0 previous=""
  while read -r n; do
    at=$(grep -nF "\"$n" "$root/$reader" | head -1 | cut -d: -f1)
    if [[ $at -lt $last ]]; then echo "order differs: $section: $n is read before $previous ($reader)"; status=1; fi
    last=$at previous=$n
  done <<<"$names"
done < <(grep -oE '^### `\[[A-Za-z_]+\]`' "$docs" | sed -E 's/^### `(.*)`/\1/')
[[ $status -eq 0 ]] && echo "units, defaults and line order agree: $checked checked"
exit $status
