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
# trimmed <text>: the text without its leading and trailing blanks, in $trimmed (no subshell).
trimmed() { trimmed=${1#"${1%%[! ]*}"}; trimmed=${trimmed%"${trimmed##*[! ]}"}; }

# Searched once for all keys: the calls of the readers with a default (from the reader's name to
# the end of its statement), and the commented declarations ("<type> <member>[ = ...];  // ..."),
# the member and what its comment says, the first of each member.
mapfile -t calls_of_readers < <(grep -oE "\b($DefaultReaders)\([^;{}]*" <<<"$code")
declare -A comment_of=()
while IFS=$'\t' read -r member comment; do
  [[ -n ${comment_of[$member]+set} ]] || comment_of[$member]=$comment
done < <(grep -E "^\s*[A-Za-z_:<>, ]+\b[A-Za-z_][A-Za-z0-9_]*( = [^;]*)?;\s*//" <<<"$code" |
  sed -nE 's|^\s*[A-Za-z_:<>, ]+\b([A-Za-z_][A-Za-z0-9_]*)( = [^;]*)?;.*//\s*(.*)$|\1\t\3|p')

# Key rows of the tables headed "key | meaning... | default".
keyrows=$(awk -F'|' '/^\| key \|/ { keyed = ($NF == "" ? $(NF - 1) : $NF) ~ /default/; next }
  !/^\|/ { keyed = 0 } keyed && /^\| `[^`]+` \|/ { print }' "$docs")
while IFS='|' read -r _ key meaning rest; do
  [[ -z $key ]] && continue
  trimmed "$key"; key=${trimmed#\`}; key=${key%\`}
  IFS='|' read -ra cells <<<"$rest"
  trimmed "${cells[${#cells[@]} - 1]:-}"; default=$trimmed
  if number "$default"; then
    values=$(for call in "${calls_of_readers[@]}"; do
        if [[ $call == *"\"$key\""* && $call =~ ,\ *(-?[0-9]+(\.[0-9]+)?(e-?[0-9]+)?)\)+$ ]]; then echo "${BASH_REMATCH[1]}"; fi
      done | sort -u)
    if [[ -n $values ]]; then
      checked=$((checked + 1))
      found=0
      while read -r value; do same "$value" "$default" && found=1; done <<<"$values"
      [[ $found -eq 1 ]] || { echo "default differs: $key (docs $default, readers $(tr '\n' ' ' <<<"$values"))"; status=1; }
    fi
  fi
  trimmed "${meaning##*, }"; unit=$trimmed
  if [[ $meaning == *,* && $unit =~ $unitPattern && $unit != *" "*" "* ]]; then
    comment=${comment_of[$key]:-}
    # Only a comment that gives a unit: one of its comma-separated parts is one.
    units=()
    IFS=',' read -ra parts <<<"$comment"
    for part in "${parts[@]}"; do trimmed "$part"; [[ $trimmed =~ $unitWord ]] && units+=("$trimmed"); done
    if [[ ${#units[@]} -gt 0 ]]; then
      checked=$((checked + 1))
      known=0
      for part in "${units[@]}"; do [[ $part == "$unit" ]] && known=1; done
      [[ $known -eq 1 ]] || { echo "unit differs: $key (docs $unit, reader: // $comment)"; status=1; }
    fi
  fi
done <<<"$keyrows"

# Named lines: the order in which their reader names them. The reader is the first source (in
# the order of their paths) that names them all; a name's place is the first line naming it.
mapfile -t sources < <(cd "$root" && find "${folders[@]}" -name "*.cpp" | sort)
while IFS= read -r section; do
  names=$(awk -F'|' -v s="$section" 'index($0, "### `" s "`") == 1 { inside = 1; next } /^### / { inside = 0 }
    inside && /^\| # \|/ { named = $3 ~ /name/ }
    inside && named && /^\| [0-9]/ && $3 ~ /`/ { n = split($3, w, /`/); for (i = 2; i <= n; i += 2) print w[i] }' "$docs")
  [[ $(wc -l <<<"$names") -ge 3 ]] || continue
  # "<reader> <line of each name>", or nothing.
  found=$(cd "$root" && grep -lF "\"${names%%$'\n'*}" "${sources[@]}" | xargs -r awk -v names="$names" '
    function complete(  i) { for (i = 1; i <= n; ++i) if (!(i in at)) return 0
      printf "%s", file; for (i = 1; i <= n; ++i) printf " %d", at[i]; print ""; return 1 }
    BEGIN { n = split(names, name, "\n") }
    FNR == 1 { if (file != "" && complete()) { done = 1; exit } file = FILENAME; split("", at) }
    { for (i = 1; i <= n; ++i) if (!(i in at) && index($0, "\"" name[i])) at[i] = FNR }
    END { if (!done && file != "") complete() }' || true)
  [[ -n $found ]] || continue
  read -r reader lines <<<"$found"
  read -ra at <<<"$lines"
  checked=$((checked + 1))
  last=0 previous="" k=0
  while read -r n; do
    if [[ ${at[k]} -lt $last ]]; then echo "order differs: $section: $n is read before $previous ($reader)"; status=1; fi
    last=${at[k]} previous=$n k=$((k + 1))
  done <<<"$names"
done < <(grep -oE '^### `\[[A-Za-z_]+\]`' "$docs" | sed -E 's/^### `(.*)`/\1/')
[[ $status -eq 0 ]] && echo "units, defaults and line order agree: $checked checked"
exit $status
