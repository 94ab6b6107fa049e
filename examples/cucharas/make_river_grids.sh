#!/usr/bin/env bash
# Writes the grids of the river exchange into a folder: the channels that make_routing.sh
# derives from the terrain, and a plausible one-layer aquifer below the catchment.
# Usage: make_river_grids.sh [-a THIN,THICK] [-k K] [-s S] [-c C] FOLDER
#                            [<elevation grid> <subbasin grid> [<flow-direction grid>]]
# Without grids it takes the example's; the grids are those of make_routing.sh, and the
# grids written have the subbasin grid's header. The options set the aquifer and the bed
# (defaults in brackets below).
#
# Channel cells (the drainage paths between the subbasin outlets and the catchment outlet
# itself; in a catchment of one subbasin its main stream down to the outlet; see
# make_routing.sh):
#   river_links  code of the subbasin whose channel runs through the cell (the wider one where
#                two channels share cells), 0 elsewhere;
#   river_depth  the channel's depth Th (m), river_width its width Bh (m), 0 elsewhere;
#   kolmation    -c: [1e-6] 1/s under a channel (a sandy gravel bed), 0 elsewhere.
# Aquifer (catchment cells; nodata outside):
#   aquifer_thickness_1  -a: valley fill thinning upwards: [30] m at the lowest cell, [5] m at
#                        the highest, linear in the elevation;
#   gw_k_x_1, gw_k_y_1   -k: [5e-5] m/s (weathered rock and coarse colluvium);
#   gw_storage_coeff_1   -s: [0.15];
#   gw_boundary_fix_h_1, gw_boundary_fix_q_1  nodata: no fixed heads or fluxes.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
usage="usage: make_river_grids.sh [-a THIN,THICK] [-k K] [-s S] [-c C] FOLDER [<elevation grid> <subbasin grid> [<flow-direction grid>]]"
thin=5 thick=30 k=5e-5 storage=0.15 bed=1e-6
while getopts a:k:s:c: option; do
  case $option in
    a) IFS=, read -r thin thick <<<"$OPTARG" ;;
    k) k=$OPTARG ;;
    s) storage=$OPTARG ;;
    c) bed=$OPTARG ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[[ $# -eq 1 || $# -eq 3 || $# -eq 4 ]] || { echo "$usage" >&2; exit 2; }
folder=$1; shift
if [[ $# -eq 0 ]]; then set -- "$here/cucharas_dem100.asc" "$here/cucharas_zones100.asc"; fi
mkdir -p "$folder"
bash "$here/make_routing.sh" channels "$@" >"$folder/channel_cells.txt"
awk -v folder="$folder" -v thin="$thin" -v thick="$thick" -v k="$k" -v storage="$storage" -v bed="$bed" '
function write(name, value) { print value > (folder "/" name ".asc") }
# Where two channels share cells below their confluence, the wider one runs there.
FILENAME == ARGV[1] {
  if (!(($1, $2) in code) || $4 + 0 > width[$1, $2] + 0) { code[$1, $2] = $3; width[$1, $2] = $4; depth[$1, $2] = $5 }
  next
}
FNR <= 6 { header[FNR] = $0; if (tolower($1) == "nodata_value") nodata = $2; next }
FILENAME == ARGV[2] { for (c = 1; c <= NF; ++c) dem[FNR - 7, c - 1] = $c; ncols = NF; nrows = FNR - 6; next }
{
  for (c = 1; c <= NF; ++c) {
    r = FNR - 7
    if ($c == nodata || dem[r, c - 1] == nodata) continue
    inside[r, c - 1] = 1; z = dem[r, c - 1] + 0
    if (!seen || z < low) low = z
    if (!seen || z > high) high = z
    seen = 1
  }
}
END {
  split("river_links river_depth river_width kolmation aquifer_thickness_1 gw_k_x_1 gw_k_y_1 gw_storage_coeff_1 gw_boundary_fix_h_1 gw_boundary_fix_q_1", names, " ")
  for (n = 1; n <= 10; ++n) for (h = 1; h <= 6; ++h) write(names[n], header[h])
  for (r = 0; r < nrows; ++r) {
    for (n = 1; n <= 10; ++n) row[n] = ""
    for (c = 0; c < ncols; ++c) {
      if (!((r, c) in inside)) {
        for (n = 1; n <= 10; ++n) value[n] = nodata
      } else {
        river = (r, c) in code
        value[1] = river ? code[r, c] : 0
        value[2] = river ? depth[r, c] : 0
        value[3] = river ? width[r, c] : 0
        value[4] = river ? bed : 0
        value[5] = sprintf("%.2f", thin + (thick - thin) * (high - dem[r, c]) / (high - low))
        value[6] = value[7] = k
        value[8] = storage
        value[9] = value[10] = nodata
      }
      for (n = 1; n <= 10; ++n) row[n] = row[n] (c ? " " : "") value[n]
    }
    for (n = 1; n <= 10; ++n) write(names[n], row[n])
  }
}' "$folder/channel_cells.txt" "$1" "$2"
rm "$folder/channel_cells.txt"
