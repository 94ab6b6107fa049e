#!/usr/bin/env bash
# Derives the example's land-use grid from its elevation model by elevation bands:
#   below 2500 m        1  grassland
#   2500 m to 3100 m    3  aspen (deciduous forest with dynamic phenology)
#   3100 m and above    2  conifer forest
# Cells without elevation stay nodata. Usage: make_landuse.sh (in any folder); it writes
# cucharas_landuse100.asc beside this script.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
awk 'NR <= 6 { print; if (tolower($1) == "nodata_value") nodata = $2; next }
     {
       line = ""
       for (i = 1; i <= NF; ++i) {
         z = $i + 0
         code = z == nodata ? nodata : z < 2500 ? 1 : z < 3100 ? 3 : 2
         line = line (i > 1 ? " " : "") code
       }
       print line
     }' "$here/cucharas_dem100.asc" >"$here/cucharas_landuse100.asc"
