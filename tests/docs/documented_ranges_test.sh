#!/usr/bin/env bash
# Every range or set of values that docs/control-file.md gives for a numbered line of a section or
# a key of a table (reference_ranges.sh) is what the reader enforces: on the small catchment of
# tests/app/small_catchment.sh, the nearest values outside it end the run with a FATAL entry
# naming the section, the row's name (when the row has one) and "is out of range for"; the bounds
# themselves (for an excluded bound the nearest value inside) are refused by no range check. A
# range widened in the docs only fails at its new bound, a check removed at the values outside.
# Rows whose line the small catchment does not read (another method, a section it lacks) are
# listed as not tried. A key is tried in the first block of its table that holds it (each of its
# values set); a key that no block holds is written into the first block, one value per sample
# day for the keys of a list; the keys of DynamicPhenology_2 in the block of the dynamic
# phenology, turned into that method. The values of a scenario are tried on the twelve months of
# one scenario point of [temperature].
# Usage: documented_ranges_test.sh <kelvo> <examples/cucharas> <module-examples.md>
#        <control-file.md> [<parallel runs>]
set -uo pipefail
kelvo=$(realpath "$1") examples=$(realpath "$2") reference=$(realpath "$3") docs=$(realpath "$4")
parallel=${5:-2}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
rows=$(bash "$here/reference_ranges.sh" "$docs") || exit 1
source "$here/../app/small_catchment.sh"
case_folder documented_ranges
fail() { echo "FAILED: $*" >>result.txt; }  # a case's failures, in its result
small_catchment "$examples" fixture 1 || exit 1

# The module examples that bring a section into the small catchment, and what a row needs besides
# (preparation <section> <row name>).
preparation() {
  [[ $1 == '[landuse_table]' && $2 == DP2_* ]] &&
    echo "sed -i 's/^\\(3 aspen method = \\)DynamicPhenology_4 {/\\1DynamicPhenology_2 { DP2_t0_dorm = 274; DP2_t1_dorm = 1; DP2_T_Bf = 5; DP2_T_Bc = 2; DP2_Par_a = 100; DP2_Par_b = -0.01; DP2_Offset_1 = -3.4; DP2_Offset_2 = 12;/' \"\$example\" && "
  case $1 in
    '[radiation_correction]') echo "fragment radiation_correction" ;;
    '[interception_model]') echo "fragment interception" ;;
    '[heat_transfer]' | '[LayeredSnowModel]') echo "fragment layered_snow" ;;
    '[groundwater_flow]') echo "fragment groundwater" ;;
    '[substance_transport]') echo "fragment tracers" ;;
    '[irrigation]') echo "fragment irrigation" ;;
    # With the line of the method, which the docs count.
    '[SiltingUpModel]') echo "surface_grids && fragment surface_routing '$1' && sed -i 's/^sdisp.txt 0/1\\nsdisp.txt 0/' \"\$example\"" ;;
    '[SurfaceRoutingModel]') echo "surface_grids && fragment surface_routing '$1'" ;;
    # Coupled every step; the other program's semaphore file is there at the one step.
    # One scenario point, its monthly values on line 21 (SzenMeth 0: factors, 3: percentages).
    '[temperature]')
      case $2 in
        'scenario factor') echo "nth '[temperature]' 18 '1\\n0\\n1\\n0 0$(printf ' 1.0%.0s' {1..12})'" ;;
        'scenario percentage') echo "nth '[temperature]' 18 '1\\n3\\n1\\n0 0$(printf ' 0.0%.0s' {1..12})'" ;;
        *) echo true ;;
      esac ;;
    '[ExternalCoupling]') echo "printf '\n[ExternalCoupling]\n1\nexternal.sem\n100\nI\n1440\n0\n0\n0\nkelvo.sem\nCommand=Continue;\n' >>\"\$example\" && echo ready >external.sem" ;;
    *) echo true ;;
  esac
}
# The first word of line n after a section header of the case's control file (empty without); for
# a line "key:<key>" the first value of the key in the section's blocks, "none" when none holds
# it (empty without the section).
word_of_line() {
  if [[ $2 == 'key:scenario '* ]]; then
    awk -v s="$1" '$1 == s { k = 0; inside = 1; next } inside && ++k == 21 { print $3; exit }' "$example"
    return
  fi
  if [[ $2 == key:* ]]; then
    block_key "$1" "${2#key:}" value
    return
  fi
  awk -v s="$1" -v n="$2" '$1 == s { k = 0; inside = 1; next }
    inside && ++k == n { if ($0 !~ /^\[/) print $1; exit }' "$example"
}
# block_key <section> <key> value: prints the first value of key in the first block of the
# section that holds it ("none" when none does). block_key <section> <key> set <value> <list>: every
# value of the key there becomes value; without the key, "key = value;" opens the first block
# (the value once per sample day of the block with list 1).
block_key() {
  if [[ $3 == value ]]; then
    key_in_block "$@"
  else
    key_in_block "$@" >key.ctl && mv key.ctl "$example"
  fi
}
key_in_block() {
  # The key as a pattern (F* holds a "*"), through the environment, where awk keeps backslashes.
  key_pattern=$(sed 's/[][\\.*^$+?(){}|]/\\&/g' <<<"$2") awk -v s="$1" -v key="$2" -v mode="$3" -v v="${4:-}" -v list="${5:-0}" '
    function holds(text) { return match(text, "(^|[{; \t])" ENVIRON["key_pattern"] "[ \t]*=") }
    { line[NR] = $0 }
    $1 == s { inside = 1; next }
    inside && /^\[/ { inside = 0 }
    inside && start == 0 && /[{]/ { start = NR }
    inside && found == 0 && holds($0) { found = NR }
    END {
      if (mode == "value") {
        if (!found) { if (start) print "none"; exit }
        text = line[found]; holds(text); text = substr(text, RSTART + RLENGTH)
        sub(/;.*/, "", text); split(text, w, /[ \t,]+/); print (w[1] == "" ? w[2] : w[1]); exit
      }
      for (i = 1; i <= NR; ++i) {
        if (found && i == found) {
          text = line[i]; holds(text); head = substr(text, 1, RSTART + RLENGTH - 1); rest = substr(text, RSTART + RLENGTH)
          end = index(rest, ";"); values = end ? substr(rest, 1, end - 1) : rest; tail = end ? substr(rest, end) : ""
          gsub(/[-+]?[0-9][0-9.eE+-]*|[-+]?\.[0-9][0-9eE+-]*/, v, values)
          print head values tail; continue
        }
        if (!found && i == start) {
          n = 1
          if (list) for (j = start; j <= NR && line[j] !~ /}/; ++j)
            if (match(line[j], /JulDays[ \t]*=[^;]*/)) { n = split(substr(line[j], RSTART, RLENGTH), d, /,/) }
          values = v; for (k = 2; k <= n; ++k) values = values " " v
          text = line[i]; sub(/[{]/, "{ " key " = " values ";", text); print text; continue
        }
        print line[i]
      }
    }' "$example"
}
# The nearest values outside and the values inside at the bounds of a row, as
# "outside <value>" and "inside <value>" lines.
values_of_row() {
  local kind=$1 low=$2 high=$3 values=$4 whole=$5
  local step=0.001
  [[ $whole == 1 ]] && step=1
  case $kind in
    range) echo "outside $(bc -l <<<"$low - $step")"; echo "inside $low"; echo "inside $high"
           echo "outside $(bc -l <<<"$high + $step")" ;;
    aboveupto) echo "outside $low"; echo "inside $(bc -l <<<"$low + $step")"; echo "inside $high"
               echo "outside $(bc -l <<<"$high + $step")" ;;
    above) echo "outside $low"; echo "inside $(bc -l <<<"$low + $step")" ;;
    atleast) echo "outside $(bc -l <<<"$low - $step")"; echo "inside $low" ;;
    atmost) echo "inside $high"; echo "outside $(bc -l <<<"$high + $step")" ;;
    set) local v first=${values%% *} last=${values##* } gap
         for v in $values; do echo "inside $v"; done
         echo "outside $((first - 1))"; echo "outside $((last + 1))"
         for ((gap = first + 1; gap < last; ++gap)); do
           [[ " $values " == *" $gap "* ]] || { echo "outside $gap"; break; }
         done ;;
  esac | sed -E 's/^(\w+ )(-?)\./\1\20./; s/(\.[0-9]*[1-9])0+$/\1/; s/\.0*$//'
}

# One case: the row's line gets value; the run is checked against what the docs allow.
# The folder of the row's preparation (prepared_control) is copied when that preparation went
# well (its line was found to hold a number); otherwise the case prepares its own copy of the
# fixture. A case starts few processes: on a small machine starting them is most of its time.
run_case() {
  local folder=$1 section=$2 line=$3 rowname=$4 expect=$5 value=$6 list=$7 probe=$8
  name=$folder processes=1
  if [[ ! -e $probe/result.txt ]]; then
    cp -r "$probe" "$folder" && cd "$folder" || return
  else
    mkdir "$folder" && cp -r fixture "$folder/examples" && cd "$folder" || return
    eval "$(preparation "$section" "$rowname")"
    local word
    word=$(word_of_line "$section" "$line")
    if ! [[ $word =~ ^-?[0-9.]+(e-?[0-9]+)?$ || ($line == key:* && $word == none) ]]; then
      echo "not tried: $section line $line (no number there in the small catchment)" >result.txt
      return
    fi
  fi
  if [[ $line == 'key:scenario '* ]]; then
    nth "$section" 21 "0 0$(printf " $value%.0s" {1..12})"
  elif [[ $line == key:* ]]; then
    block_key "$section" "${line#key:}" set "$value" "$list"
  else
    first_word "$section" "$line" "$value"
  fi
  echo 1 >MpiSpeedFactor.dat
  # One process.
  run_kelvo 1 "$example" >console.txt 2>&1 </dev/null
  local status=$? refusals
  # The entries that refuse the value: they name it as a word, with the words of a refusal. A
  # refusal of the order of a pair names the other value in its allowed text: "(>= key (v))".
  refusals=$(awk -v value="$value" '
    function word(c) { return c ~ /[A-Za-z0-9_]/ }
    function names(text,   from, at, start) {  # value as a whole word of text, as grep -w -F finds it
      for (from = 0; (at = index(substr(text, from + 1), value)) > 0; from = start) {
        start = from + at
        if (!word(substr(text, start - 1, start > 1)) && !word(substr(text, start + length(value), 1))) return 1
      }
      return 0
    }
    /^\t<line level="0" description= ".*"\/>$/ {
      text = $0; sub(/^\t<line level="0" description= "/, "", text); sub(/"\/>$/, "", text)
      if (names(text) && text ~ /out of range|invalid|not valid|not supported|must|allowed|has to|should be/ &&
          text !~ /\((&gt;|&lt;)=? [A-Za-z_][A-Za-z0-9_ ]* \(/) print text
    }' Kelvo_Diag_0.xml)
  local what="$section line $line${rowname:+ ($rowname)} = $value"
  if [[ $expect == outside ]]; then
    [[ $status -ne 0 && -n $refusals ]] ||
      fail "$what was not refused (exit $status): $(lines Kelvo_Diag_0.xml 0 | head -1)"
    [[ -z $rowname || $refusals == *"$rowname"* ]] || fail "$what: the refusal does not name $rowname: $refusals"
  else
    [[ -z $refusals ]] || fail "$what, inside the documented range, was refused: $refusals"
  fi
  [[ -e result.txt ]] || echo "ok: $what ($expect, exit $status)" >result.txt
}

# The control file of each preparation, made once.
declare -A prepared=()
prepared_control() {
  local probe="probe_${#prepared[@]}"
  mkdir "$probe" && cp -r fixture "$probe/examples" && cd "$probe" || exit 1
  name=$probe processes=1
  eval "$1"
  echo "$PWD/$example"
}

count=0 rowsTried=() failures=0 running=()
while IFS='|' read -r section line rowname kind low high values whole list; do
  [[ -z $section ]] && continue
  preparing=$(preparation "$section" "$rowname")
  [[ -n ${prepared[$preparing]:-} ]] || prepared[$preparing]=$(prepared_control "$preparing")
  word=$(example=${prepared[$preparing]} word_of_line "$section" "$line")
  if ! [[ $word =~ ^-?[0-9.]+(e-?[0-9]+)?$ || ($line == key:* && $word == none) ]]; then
    echo "not tried: $section line $line${rowname:+ ($rowname)}: the small catchment has no number there"
    continue
  fi
  # Whole numbers also where the small catchment writes one and the bounds are whole.
  [[ $word =~ ^-?[0-9]+$ && $low$high != *.* ]] && whole=1
  rowsTried+=("$section line $line")
  while read -r expect value; do
    count=$((count + 1))
    while ((${#running[@]} >= parallel)); do
      ended=
      wait -n -p ended "${running[@]}"
      [[ -n $ended ]] || running=()
      for pid in "${!running[@]}"; do [[ ${running[pid]} != "$ended" ]] || unset "running[pid]"; done
    done
    (run_case "case_$count" "$section" "$line" "$rowname" "$expect" "$value" "$list" \
      "${prepared[$preparing]%/$example}") &
    running+=($!)
  done < <(values_of_row "$kind" "$low" "$high" "$values" "$whole")
done <<<"$rows"
wait
cat case_*/result.txt
failures=$(grep -l '^FAILED' case_*/result.txt | wc -l)
echo "${#rowsTried[@]} documented rows tried with $count runs; $failures failed"
[[ ${#rowsTried[@]} -gt 0 && $failures -eq 0 ]]
