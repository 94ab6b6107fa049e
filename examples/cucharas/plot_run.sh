#!/usr/bin/env bash
# Pictures of a run with gnuplot (Debian gnuplot-nox; docs/plotting.md shows every line): the
# routed discharge of one subbasin, against the observed discharge when a file of it is given,
# and one grid of the run (a state such as the snow cover, or any other ESRI ASCII grid).
# Usage: plot_run.sh <routed discharge file> <subbasin> <grid> <picture folder> [<observed file> <column>]
#   writes <picture folder>/discharge.png and <picture folder>/<name of the grid>.png; the
#   observed file and its value column are those of lines 5 and 7 of [routing_model].
set -euo pipefail
[[ $# -eq 4 || $# -eq 6 ]] || { sed -n 's/^# Usage: //p' "$0" >&2; exit 2; }
routed=$1 subbasin=$2 grid=$3 pictures=$4 observed=${5:-} column=${6:-}
mkdir -p "$pictures"
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT

# 1. The subbasin's column of the routed discharge (the header names the columns "1", "2" ...;
#    the efficiency table after the dashes is left out), one line per step: date, hour, value;
#    its unit from the caption.
awk -v s="\"$subbasin\"" 'NR == 1 { for (i = 5; i <= NF; ++i) if ($i == s) c = i; if (!c) exit 1; next }
  NR > 3 && /^-/ { exit }
  NR > 3 { printf "%04d-%02d-%02d %02d %s\n", $1, $2, $3, $4, $c }' "$routed" >"$data/simulated" ||
  { echo "plot_run.sh: $routed has no column of subbasin $subbasin" >&2; exit 2; }
unit=$(sed -n '2s/.*\[ *\([^]]*[^] ]\) *\].*/\1/p' "$routed")
# The observed column likewise, from the first line that begins with a digit; values of 0 or
# below are missing (NaN: a gap in the line).
if [[ -n $observed ]]; then
  awk -v c="$column" '/^[0-9]/ { v = $(4 + c); printf "%04d-%02d-%02d %02d %s\n", $1, $2, $3, $4, (v > 0 ? v : "NaN") }' \
    "$observed" >"$data/observed"
fi

# 2. The grid without its header, nodata as NaN (not drawn), and where its cells lie.
awk -v data="$data/grid" '$1 ~ /^[A-Za-z_]+$/ { h[tolower($1)] = $2; next }
  { for (i = 1; i <= NF; ++i) if ($i == h["nodata_value"]) $i = "NaN"; print > data }
  END { print h["xllcorner"], h["yllcorner"], h["cellsize"], h["nrows"] }' "$grid" >"$data/geometry"
read -r xll yll cellsize nrows <"$data/geometry"
name=$(basename "${grid%.*}")

# 3. gnuplot: the hydrograph, and the grid as an image of square cells in its coordinates.
gnuplot <<EOF
set terminal pngcairo size 900,420 font ",10" noenhanced
set output "$pictures/discharge.png"
set title "Routed discharge of subbasin $subbasin"
set xdata time
set timefmt "%Y-%m-%d %H"
set format x "%d.%m.%Y"
set xtics rotate by -30
set ylabel "$unit"
set grid
set key top left
set rmargin 6
plot "$data/simulated" using 1:3 with lines lw 1.5 lc rgb "#1f77b4" title "simulated" \
  $([[ -n $observed ]] && echo ", \"$data/observed\" using 1:3 with lines lw 1.5 lc rgb \"#d62728\" title \"observed\"")
unset xdata
set output "$pictures/$name.png"
set terminal pngcairo size 600,640 font ",10" noenhanced
set title "$name"
set size ratio -1
set format x "%.0f"
set format y "%.0f"
set xlabel "x, m"
set ylabel "y, m"
set palette rgbformulae 33,13,10
unset grid
plot "$data/grid" matrix using ($xll + (\$1 + 0.5) * $cellsize):($yll + ($nrows - \$2 - 0.5) * $cellsize):3 with image notitle
EOF
echo "plot_run.sh: $pictures/discharge.png, $pictures/$name.png"
