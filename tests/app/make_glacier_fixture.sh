#!/usr/bin/env bash
# Makes the glacier fixture of the program tests from the Cucharas example: a window of 30 x 40
# cells around the highest terrain of the catchment, cut from its elevation model, with what the
# data lack for a snow energy balance with slides and dynamic glaciers.
# Usage: make_glacier_fixture.sh <examples/cucharas folder> <output folder>
#
# Grids (ESRI ASCII, the window's header; nodata outside the catchment):
#   glacier_dem.asc        the elevation model of the window
#   glacier_zones.asc      subbasin 1 west of window column 21, subbasin 2 from it on
#   glacier_landuse.asc    land use 1 (grassland), glacier_soil.asc soil type 1
#   glacier_fraction.asc   glacier share: 0.9 from 3850 m, 0.6 from 3750 m, else 0
#   glacier_codes.asc      glaciers 1 (window columns 1..20, subbasin 1), 2 (21..29) and 3 (30..40) on those
#                          cells, nodata elsewhere
#   slidefraction1..4.asc  share of the moving snow going north, west, east and south: the drop
#                          to that neighbour over the sum of the drops to the lower ones (0 to
#                          higher neighbours and outside the catchment; all 0 in a pit)
#   deposition_index.asc   snowfall correction: 0 at 3000 m and below, rising by 0.25 per 100 m
# Station files (the format of the example's meteo/ files, the example's 11 stations):
#   glacier_temperature_daily.txt the example's temperatures less 6 K, for the window's height
#   glacier_temperature_night_daily.txt  less 12 K, the night temperature of the daily steps
#   glacier_global_radiation_daily.txt: daily sum of global radiation, Wh/m2:
#                          4800 + 2800 sin(2 pi (d - 80) / 365) on day of year d
#   glacier_wind_speed_daily.txt: m/s: 4 + 2 cos(2 pi (d - 30) / 365)
#   glacier_air_humidity_daily.txt: relative humidity as a fraction: 0.55 + 0.15 sin(2 pi (d - 170) / 365)
set -euo pipefail
source=$1 out=$2
mkdir -p "$out"
first_row=140 first_col=140 rows=30 cols=40  # rows and columns of the example raster, from 1

# window <grid>: the window of an example grid, with its own header.
window() {
  awk -v r0=$first_row -v c0=$first_col -v rows=$rows -v cols=$cols '
    NR <= 6 { key = tolower($1); value[key] = $2; next }
    NR == 7 {
      printf "ncols %d\nnrows %d\n", cols, rows
      printf "xllcorner %.1f\n", value["xllcorner"] + (c0 - 1) * value["cellsize"]
      printf "yllcorner %.1f\n", value["yllcorner"] + (value["nrows"] - (r0 - 1) - rows) * value["cellsize"]
      printf "cellsize %g\nNODATA_value -9999\n", value["cellsize"]
    }
    NR - 6 >= r0 && NR - 6 < r0 + rows {
      line = ""
      for (c = c0; c < c0 + cols; ++c) line = line (c > c0 ? " " : "") ($c + 0 == value["nodata_value"] ? -9999 : $c)
      print line
    }' "$1"
}
window "$source/cucharas_dem100.asc" >"$out/glacier_dem.asc"

# cells <expression>: a grid of the window whose catchment cells take the awk expression of the
# elevation z, the window row r and column c (from 1) and the elevations e[r, c].
cells() {
  awk -v rows=$rows -v cols=$cols "
    NR <= 6 { print; next }
    { r = NR - 6; for (c = 1; c <= NF; ++c) e[r, c] = \$c }
    END {
      for (r = 1; r <= rows; ++r) {
        line = \"\"
        for (c = 1; c <= cols; ++c) { z = e[r, c]; line = line (c > 1 ? \" \" : \"\") (z == -9999 ? -9999 : $1) }
        print line
      }
    }" "$out/glacier_dem.asc"
}
cells '(c <= 20 ? 1 : 2)' >"$out/glacier_zones.asc"
cells 1 >"$out/glacier_landuse.asc"
cells 1 >"$out/glacier_soil.asc"
cells '(z >= 3850 ? 0.9 : z >= 3750 ? 0.6 : 0)' >"$out/glacier_fraction.asc"
cells '(z >= 3750 ? (c <= 20 ? 1 : c <= 29 ? 2 : 3) : -9999)' >"$out/glacier_codes.asc"
cells '(z > 3000 ? (z - 3000) * 0.0025 : 0)' >"$out/deposition_index.asc"
# The drops to the north, west, east and south neighbours, shares of their sum.
shares() {
  awk -v rows=$rows -v cols=$cols -v k="$1" '
    function drop(z, r, c) { return (r < 1 || r > rows || c < 1 || c > cols || e[r, c] == -9999 || e[r, c] >= z) ? 0 : z - e[r, c] }
    NR <= 6 { print; next }
    { r = NR - 6; for (c = 1; c <= NF; ++c) e[r, c] = $c }
    END {
      for (r = 1; r <= rows; ++r) {
        line = ""
        for (c = 1; c <= cols; ++c) {
          z = e[r, c]
          if (z == -9999) value = -9999
          else {
            d[1] = drop(z, r - 1, c); d[2] = drop(z, r, c - 1); d[3] = drop(z, r, c + 1); d[4] = drop(z, r + 1, c)
            sum = d[1] + d[2] + d[3] + d[4]
            value = sum > 0 ? sprintf("%.6f", d[k] / sum) : 0
          }
          line = line (c > 1 ? " " : "") value
        }
        print line
      }
    }' "$out/glacier_dem.asc"
}
for k in 1 2 3 4; do shares $k >"$out/slidefraction$k.asc"; done

# Station files: the example's header of five lines, then one line a day of its period.
stations=$source/meteo/temperature_daily.txt
temperatures() {  # temperatures <title> <offset in K>
  awk -F'\t' -v title="$1" -v offset="$2" 'NR == 1 { print title; next } NR <= 5 { print; next }
    { for (i = 5; i <= NF; ++i) if ($i != "-9999.0") $i = sprintf("%.3f", $i + offset); print }' OFS='\t' "$stations"
}
temperatures "air temperature in degC, the example stations less 6 K" -6 >"$out/glacier_temperature_daily.txt"
temperatures "night temperature in degC, the example stations less 12 K" -12 >"$out/glacier_temperature_night_daily.txt"
series() {  # series <title> <awk expression of the day of year d>
  awk -F'\t' -v title="$1" '
    function doy(y, m, d,   n, k) {
      split("31 28 31 30 31 30 31 31 30 31 30 31", days, " ")
      if (y % 4 == 0 && (y % 100 != 0 || y % 400 == 0)) days[2] = 29
      n = d; for (k = 1; k < m; ++k) n += days[k]; return n
    }
    NR == 1 { print title; next } NR <= 5 { print; next }
    { d = doy($1, $2, $3); pi = atan2(0, -1); v = sprintf("%.3f", '"$2"')
      for (i = 5; i <= NF; ++i) $i = v; print }' OFS='\t' "$stations"
}
series "global radiation, daily sum in Wh/m2 (synthetic)" '4800 + 2800 * sin(2 * pi * (d - 80) / 365)' \
  >"$out/glacier_global_radiation_daily.txt"
series "wind speed in m/s (synthetic)" '4 + 2 * cos(2 * pi * (d - 30) / 365)' >"$out/glacier_wind_speed_daily.txt"
series "relative air humidity, fraction (synthetic)" '0.55 + 0.15 * sin(2 * pi * (d - 170) / 365)' \
  >"$out/glacier_air_humidity_daily.txt"
