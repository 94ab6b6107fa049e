#!/usr/bin/env bash
# Writes made-up glacier grids for trying the glacier model (docs/module-examples.md), from
# the elevation model and the subbasin grid; nodata outside the catchment. The Cucharas has no
# glaciers: by default these lie on its highest summits (about 1 % of the catchment).
#   ice_firn.asc          static glaciers (glacier methods 1 and 2): firn (2) from FIRN m up,
#                         ice (1) from ICE m, no glacier (0) below
#   GlacierizedCells.asc  dynamic glaciers (methods 11 to 13): the glacierized share of a cell,
#                         1 from FIRN m up, 0.5 from ICE m, 0 below
#   GlacierCodes.asc      dynamic glaciers: the code of a cell's glacier, here its subbasin's
#                         code (one glacier per subbasin), -9999 where there is none
# Usage: make_glacier_grid.sh [-i ICE] [-f FIRN] <output folder> [<elevation grid> <subbasin grid>]
#   (e.g. examples/cucharas/synthetic); ICE 3800 and FIRN 3950 m and the example's grids by
#   default; the grids written have the elevation grid's header.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
usage="usage: make_glacier_grid.sh [-i ICE] [-f FIRN] <output folder> [<elevation grid> <subbasin grid>]"
ice=3800 firn=3950
while getopts i:f: option; do
  case $option in
    i) ice=$OPTARG ;;
    f) firn=$OPTARG ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[[ $# -eq 1 || $# -eq 3 ]] || { echo "$usage" >&2; exit 2; }
folder=$1 dem=${2:-$here/cucharas_dem100.asc} zones=${3:-$here/cucharas_zones100.asc}
mkdir -p "$folder"
# glacier_grid <kind> writes one of the grids: ice_firn, share or code.
glacier_grid() {
  awk -v kind="$1" -v ice="$ice" -v firn="$firn" '
    FNR == 1 { ++file; row = 0 }
    $1 ~ /^[A-Za-z_]+$/ { if (tolower($1) == "nodata_value") nodata[file] = $2; if (file == 2) print; next }
    file == 1 { for (i = 1; i <= NF; ++i) zone[row, i] = ($i == nodata[1] ? "" : $i); ++row; next }
    {
      $1 = $1
      for (i = 1; i <= NF; ++i) {
        if ($i == nodata[2]) continue
        h = $i + 0
        if (kind == "ice_firn") $i = h >= firn ? 2 : h >= ice ? 1 : 0
        else if (kind == "share") $i = h >= firn ? 1 : h >= ice ? 0.5 : 0
        else $i = h >= ice && zone[row, i] != "" ? zone[row, i] : -9999
      }
      ++row; print
    }' "$zones" "$dem"
}
glacier_grid ice_firn >"$folder/ice_firn.asc"
glacier_grid share >"$folder/GlacierizedCells.asc"
glacier_grid code >"$folder/GlacierCodes.asc"
