#!/usr/bin/env bash
# Writes the grid `ice_firn` of static glaciers (glacier methods 1 and 2) for trying the glacier
# model on the example (docs/module-examples.md), made from the elevation model: firn (2) from
# 3950 m up, ice (1) from 3800 m, no glacier (0) below; nodata outside the catchment. The
# Cucharas has no glaciers: these are made up on its highest summits (about 1 % of the
# catchment).
# Usage: make_glacier_grid.sh <output folder> (e.g. examples/cucharas/synthetic)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$1"
awk 'NR <= 6 { print; if (tolower($1) == "nodata_value") nodata = $2; next }
     { for (i = 1; i <= NF; ++i) $i = ($i == nodata ? nodata : $i >= 3950 ? 2 : $i >= 3800 ? 1 : 0); print }' \
  "$here/cucharas_dem100.asc" >"$1/ice_firn.asc"
