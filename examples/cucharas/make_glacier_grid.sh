#!/usr/bin/env bash
# Writes made-up glacier grids for trying the glacier model on the example
# (docs/module-examples.md), from the elevation model and the subbasin grid; nodata outside the
# catchment. The Cucharas has no glaciers: these lie on its highest summits (about 1 % of the
# catchment).
#   ice_firn.asc          static glaciers (glacier methods 1 and 2): firn (2) from 3950 m up,
#                         ice (1) from 3800 m, no glacier (0) below
#   GlacierizedCells.asc  dynamic glaciers (methods 11 to 13): the glacierized share of a cell,
#                         1 from 3950 m up, 0.5 from 3800 m, 0 below
#   GlacierCodes.asc      dynamic glaciers: the code of a cell's glacier, here its subbasin's
#                         code (one glacier per subbasin), -9999 where there is none
# Usage: make_glacier_grid.sh <output folder> (e.g. examples/cucharas/synthetic)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$1"
# glacier_grid <kind> writes one of the grids: ice_firn, share or code.
glacier_grid() {
  awk -v kind="$1" '
    FNR == 1 { ++file; row = 0 }
    $1 ~ /^[A-Za-z_]+$/ { if (tolower($1) == "nodata_value") nodata[file] = $2; if (file == 2) print; next }
    file == 1 { for (i = 1; i <= NF; ++i) zone[row, i] = ($i == nodata[1] ? "" : $i); ++row; next }
    {
      $1 = $1
      for (i = 1; i <= NF; ++i) {
        if ($i == nodata[2]) continue
        h = $i + 0
        if (kind == "ice_firn") $i = h >= 3950 ? 2 : h >= 3800 ? 1 : 0
        else if (kind == "share") $i = h >= 3950 ? 1 : h >= 3800 ? 0.5 : 0
        else $i = h >= 3800 && zone[row, i] != "" ? zone[row, i] : -9999
      }
      ++row; print
    }' "$here/cucharas_zones100.asc" "$here/cucharas_dem100.asc"
}
glacier_grid ice_firn >"$1/ice_firn.asc"
glacier_grid share >"$1/GlacierizedCells.asc"
glacier_grid code >"$1/GlacierCodes.asc"
