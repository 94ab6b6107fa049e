#!/usr/bin/env bash
# The table of docs/warm-start.md (the rows after the line "<!-- warm start table -->"), sourced
# by the tests of warm starts: what a warm start reads, as the chapter tells a user.
# Columns: | `[section]` | method | grids and files (names in backticks) | written by | read when |

# documented_states <chapter> <section>[=<method>]...: the file names of the rows of those
# sections whose method is "every method", and of the row of each <method> named, one a line
# (names with "<" or brackets, such as the storage content file, left out).
documented_states() {
  local chapter=$1; shift
  awk -v wanted="$(printf '%s\n' "$@")" '
    BEGIN { n = split(wanted, w, "\n"); for (i = 1; i <= n; ++i) { split(w[i], f, "="); section[f[1]] = 1; if (f[2] != "") method[f[1], f[2]] = 1 } }
    $0 == "<!-- warm start table -->" { inside = 1; next }
    inside && !/^\|/ && seen { exit }
    inside && /^\|/ { seen = 1; split($0, c, "|"); s = c[2]; m = c[3]; files = c[4]
      gsub(/^ *`|` *$/, "", s); gsub(/^ +| +$/, "", m)
      if (!(s in section) || (m != "every method" && !((s, m) in method))) next
      while (match(files, /`[^`]+`/)) { name = substr(files, RSTART + 1, RLENGTH - 2); files = substr(files, RSTART + RLENGTH)
        if (name ~ /\./ && name !~ /[<\[]/) print name } }' "$chapter"
}
# every_documented_state <chapter>: the file names of every row, one a line.
every_documented_state() {
  awk '$0 == "<!-- warm start table -->" { inside = 1; next } inside && !/^\|/ && seen { exit }
    inside && /^\|/ { seen = 1; split($0, c, "|"); files = c[4]
      while (match(files, /`[^`]+`/)) { name = substr(files, RSTART + 1, RLENGTH - 2); files = substr(files, RSTART + RLENGTH)
        if (name ~ /\./ && name !~ /[<\[]/) print name } }' "$1"
}
# files_read <diagnostics file>: the names (without their folder) of the grids and stacks the
# run's entries "reading <file> for <module>..." name, one a line, sorted.
files_read() {
  sed -n 's/.*description= "reading \(.*\) for [^ ]*\.\.\.".*/\1/p' "$1" | sed 's|.*/||' | sort -u
}
# undocumented_reads <chapter> <warm diagnostics> <cold diagnostics>: the files the warm start
# read that the run through (a cold start) did not, and that no row of the chapter names.
undocumented_reads() {
  comm -23 <(comm -23 <(files_read "$2") <(files_read "$3")) <(every_documented_state "$1" | sort -u)
}
