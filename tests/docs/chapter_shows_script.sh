#!/usr/bin/env bash
# Sourced by the tests of the recipes in docs/ that quote a script line by line.
# chapter_shows_script <chapter> <script> <first line>: prints the first line of the script,
# from the line that starts with <first line> on, that the chapter's indented blocks do not
# show after the lines before it (blank and comment lines aside); nothing when it shows all.
chapter_shows_script() {
  awk -v first="$3" 'FILENAME == ARGV[1] { if (sub(/^    /, "")) code[++n] = $0; next }
    index($0, first) == 1 { started = 1 }
    !started || /^[[:space:]]*(#|$)/ { next }
    { while (++at <= n && code[at] != $0) ; if (at > n) { print "line " FNR ": " $0; exit } }' "$1" "$2"
}
