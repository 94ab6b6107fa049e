#!/usr/bin/env bash
# The plotting recipe of docs/plotting.md: plot_run.sh, which the chapter quotes line by line,
# draws the routed discharge of a short run of the small catchment (5 days) against an observed
# file of the form of docs/files.md (with a missing value), and the run's snow grid, as PNG
# files; a subbasin that is no column of the file is refused.
# Usage: plotting_test.sh <kelvo> <examples/cucharas> <docs/plotting.md>
set -uo pipefail
source "$(dirname "$0")/../app/small_catchment.sh"
source "$(dirname "$0")/chapter_shows_script.sh"
kelvo=$1 scripts=$(realpath "$2") chapter=$(realpath "$3")
group=plotting
case_folder plotting

missing=$(chapter_shows_script "$chapter" "$scripts/plot_run.sh" 'set -euo pipefail')
[[ -z $missing ]] || fail "docs/plotting.md does not show, after the lines before it, plot_run.sh's $missing"

small_catchment "$scripts" inputs 5 || exit 1
(cd inputs/cucharas && run_kelvo 1 cucharas.ctl >console.txt 2>&1 </dev/null) ||
  { fail "the run ended $? ($(tail -3 inputs/cucharas/console.txt))"; exit 1; }
run=inputs/cucharas
{ printf 'observed discharge, m3/s\nYY MM DD HH  gauge\n'
  awk 'NR > 3 && /^[0-9]/ { print $1, $2, $3, $4, (NR == 6 ? -9999 : $5 * 1.1) }' "$run/routed_discharge.txt"; } >observed.txt
bash "$scripts/plot_run.sh" "$run/routed_discharge.txt" 1 "$run/snow_total.asc" pictures observed.txt 1 >plot.txt 2>&1 ||
  fail "plot_run.sh failed: $(cat plot.txt)"
for picture in discharge snow_total; do
  [[ $(head -c 8 "pictures/$picture.png" 2>/dev/null | od -An -tx1 | tr -d ' \n') == 89504e470d0a1a0a &&
     $(stat -c %s "pictures/$picture.png") -gt 2000 ]] || fail "pictures/$picture.png is no PNG picture"
done
if bash "$scripts/plot_run.sh" "$run/routed_discharge.txt" 9 "$run/snow_total.asc" other >plot.txt 2>&1; then
  fail "subbasin 9, no column of routed_discharge.txt, was accepted"
elif ! grep -q "has no column of subbasin 9" plot.txt; then
  fail "subbasin 9: the message does not name it: $(cat plot.txt)"
fi
[[ $failures -eq 0 ]] && echo "plot_run.sh: discharge against observed and the snow grid drawn"
exit $((failures > 0))
