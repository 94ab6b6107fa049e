#!/usr/bin/env bash
# Prints the values that docs/control-file.md allows on the numbered lines of its sections and for
# the keys of its tables, one row a line: <section>|<line>|<name>|<kind>|<low>|<high>|<values>|<whole>|<list>
# Usage: reference_ranges.sh <control-file.md>
#
# Read are the rows of the tables of numbered lines ("| 7 | ... |", "| 15, 16 | ... |": one row
# per line, each with its name of the name column "`a`, `b`" when it names one per line) under a section heading ("### `[name]`"; the rows of "`[<variable name>]`" count
# for `[temperature]`), in the column headed "unit" or "values"
# (not "methods"). What that cell allows, once its notes in parentheses and after ";" are left
# out:
#   a..b, "a to b"          kind range: low..high, both included
#   "above a, at most b"     kind aboveupto: low excluded, high included
#   "above a", "> a"         kind above
#   "at least a", ">= a", "a or more"   kind atleast
#   "0 off, 1 on", "1, 2, 3" kind set: the values listed
#   "at most b"              kind atmost
# The key rows of [landuse_table], [soil_table] and [multilayer_landuse] ("| `key` | meaning |
# default |") give their range in parentheses in the meaning, in one of the forms above as one of
# the parts between ";" (the text after a ":" of a part is a note): their <line> is "key:<key>";
# <list> is 1 for the keys that hold one value per sample day. Days of the year are whole.
# The key rows of [unsatzon_tuning], [groundwater_tuning], [irrigation_table] and of the scenario
# values of the meteorological variables ("| `key` | meaning | unit, values | default |", the
# section named by a heading or by a paragraph "`[section]` (...):") give it in the values column
# after the unit.
# A cell that lets other values pass ("other values", "other integers", "else on") allows no
# range (noted anywhere in the row). <name> is the backticked name of the row's name column or the first backticked word of
# its meaning, else empty; <whole> is 1 for sets, switches, methods, codes and counts.
set -euo pipefail
awk -F'|' '
  function trim(s) { gsub(/^[ \t]+|[ \t]+$/, "", s); return s }
  # The range of a text, into kind, low, high, values ("" when it gives none).
  function range_of(cell,    b, n, parts, i, w, ok) {
    kind = ""; low = high = values = ""
    if (match(cell, /-?[0-9.]+\.\.-?[0-9.]+/)) {
      split(substr(cell, RSTART, RLENGTH), b, /\.\./); kind = "range"; low = b[1]; high = b[2]
    } else if (match(cell, /^-?[0-9.e-]+ to -?[0-9.e-]+$/)) {
      split(cell, b, / to /); kind = "range"; low = b[1]; high = b[2]
    } else if (match(cell, /above -?[0-9.]+, at most -?[0-9.]+/)) {
      split(substr(cell, RSTART, RLENGTH), b, /above |, at most /); kind = "aboveupto"; low = b[2]; high = b[3]
    } else if (match(cell, /(above|>) -?[0-9.]+/)) {
      split(substr(cell, RSTART, RLENGTH), b, / /); kind = "above"; low = b[2]
    } else if (match(cell, /(at least|>=) -?[0-9.]+/)) {
      n = split(substr(cell, RSTART, RLENGTH), b, / /); kind = "atleast"; low = b[n]
    } else if (match(cell, /^-?[0-9.]+ or more/)) {
      split(cell, b, / /); kind = "atleast"; low = b[1]
    } else if (match(cell, /at most -?[0-9.]+/)) {
      split(substr(cell, RSTART, RLENGTH), b, / /); kind = "atmost"; high = b[3]
    } else {
      n = split(cell, parts, /, */); ok = n >= 2
      for (i = 1; i <= n && ok; ++i) {
        split(trim(parts[i]), w, / /); if (!number(w[1])) ok = 0; else values = values (i > 1 ? " " : "") w[1]
      }
      if (ok) kind = "set"
    }
    if (kind != "" && ((low != "" && !number(low)) || (high != "" && !number(high)))) kind = ""
  }
  # Key rows of the tables of keys: the range in the parentheses of the meaning.
  (section == "[landuse_table]" || section == "[soil_table]" || section == "[multilayer_landuse]") && /^\| `[^`]+` \|/ {
    key = trim($2); gsub(/`/, "", key); meaning = $3; kind = ""
    rest = meaning
    while (kind == "" && match(rest, /\([^()]*\)/)) {
      inner = substr(rest, RSTART + 1, RLENGTH - 2); rest = substr(rest, RSTART + RLENGTH)
      n = split(inner, pieces, /;/)
      for (i = 1; i <= n && kind == ""; ++i) {
        piece = trim(pieces[i]); sub(/:.*/, "", piece)
        if (match(piece, /^at most -?[0-9.]+/)) { split(piece, b, / /); kind = "atmost"; low = ""; high = b[3]; values = "" }
        else range_of(piece)
      }
    }
    if (kind != "" && kind != "set") {
      whole = key ~ /JulDays|dorm|JD|t_xs1/
      print section "|key:" key "|" key "|" kind "|" low "|" high "|" values "|" whole "|" (meaning ~ /per sample day/)
    }
    next
  }
  # Key rows of the tuning sections and of the irrigation table ("| `key` | meaning | unit, values
  # | default |"): the range in the column of the values; their <line> is "key:<key>".
  (section == "[unsatzon_tuning]" || section == "[groundwater_tuning]" || section == "[irrigation_table]" ||
   section == "[temperature]") && /^\| `[^`]+` \|/ {
    key = trim($2); gsub(/`/, "", key); cell = trim($4)
    gsub(/\([^)]*\)/, "", cell); sub(/;.*/, "", cell); sub(/^[^,]*, /, "", cell); range_of(trim(cell))
    if (kind != "" && kind != "set") print section "|key:" key "|" key "|" kind "|" low "|" high "|" values "|0|0"
    next
  }
  # A paragraph naming the section of the table that follows: "`[groundwater_tuning]` (...):".
  /^`\[[A-Za-z_0-9]+\]` \(.*\):$/ { match($0, /`\[[A-Za-z_0-9]+\]`/); section = substr($0, RSTART + 1, RLENGTH - 2); next }
  function number(s) { return s ~ /^-?[0-9]+(\.[0-9]+)?(e-?[0-9]+)?$/ }
  # The sections of the meteorological variables are tried on that of the temperature.
  /^#+ `\[<variable name>\]`/ { section = "[temperature]"; column = 0; next }
  /^#+ `\[/ { match($0, /`\[[A-Za-z_0-9]+\]`/); section = substr($0, RSTART + 1, RLENGTH - 2); column = 0; next }
  /^#/ { section = ""; next }
  !/^\|/ { column = 0; next }
  section == "" { next }
  # A table head: the columns of the values and of the names.
  column == 0 && $2 ~ /^ *# *$/ {
    column = -1; namecol = 0
    for (i = 3; i < NF; ++i) {
      h = trim($i)
      if (h ~ /unit|values/ && h !~ /methods/ && column < 0) column = i
      if (h == "name") namecol = i
    }
    next
  }
  column <= 0 { next }
  /^\|---/ { next }
  {
    first = trim($2)
    if (first !~ /^[0-9]+(, [0-9]+)*$/) next
    cell = trim($column)
    if ($0 ~ /other values|other integers|else on/) next
    gsub(/\([^)]*\)/, "", cell); sub(/;.*/, "", cell); cell = trim(cell)
    meaning = namecol ? $(namecol + 1) : $3
    name = ""
    if (namecol && match($namecol, /`[^`]+`/)) name = substr($namecol, RSTART + 1, RLENGTH - 2)
    else if (match($3, /^ *`[^`]+`/)) { name = trim(substr($3, RSTART, RLENGTH)); gsub(/`/, "", name) }
    range_of(cell)
    if (kind == "") next
    whole = kind == "set" || (meaning name ~ /switch|method|code|[Nn]umber|count|iterations|steps/ && low !~ /\./ && high !~ /\./)
    n = split(first, lines, /, /)
    for (i = 1; i <= n; ++i) {
      rowname = name
      # A row of n lines names each: `a`, `b`, ...
      if (n >= 2 && namecol && split(trim($namecol), nm, /`, `/) == n) { rowname = nm[i]; gsub(/`/, "", rowname) }
      print section "|" lines[i] "|" rowname "|" kind "|" low "|" high "|" values "|" whole "|0"
    }
  }
' "$1"
