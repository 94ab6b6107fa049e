#!/usr/bin/env bash
# The water balance of the snow cover of a run of the example, from its statistics files:
#   snow_snowfall_zones.txt  snowfall of the day (mm)              p_snow
#   snow_rain_zones.txt      rain of the day (mm)                  p_rain
#   snow_outflow_zones.txt   water leaving the snow cover (mm)     effective outflow
#   snow_melt_zones.txt      the part of it on days with melt (mm) melt only
#   snowev_zones.txt         snow evaporation of the day (mm), taken by the evapotranspiration
#                            module from the solid snow before the snow cover is computed
#   snow_storage_zones.txt   solid + liquid snow at the end of the day (mm)
# Every line holds the means over the cells of each subbasin and of the catchment (last
# column). All rain passes the snow cover: on bare ground it leaves it in the same day.
#
# Usage: snow_balance.sh [folder of the files, default examples/cucharas/output]
# Prints per year and for the whole run, over the catchment: snowfall, rain, outflow (melt
# outflow), snow evaporation, storage at the start and at the end, and the residual
#   storage change - (snowfall + rain - outflow - snow evaporation),
# with the bound that the decimals of the files allow. The run must start without snow
# (read code 0 of the snow grids), as the example does. Exits 1 when the balance of a day
# or a year, in any subbasin or the catchment, is off by more than that rounding bound, and
# 2 when a file is missing or the files do not hold the same days.
set -euo pipefail
folder=${1:-$(cd "$(dirname "$0")" && pwd)/output}
files=(snow_snowfall_zones.txt snow_rain_zones.txt snow_outflow_zones.txt snow_melt_zones.txt snowev_zones.txt
  snow_storage_zones.txt)
for file in "${files[@]}"; do
  [[ -s $folder/$file ]] || { echo "snow_balance.sh: no $folder/$file" >&2; exit 2; }
done
cd "$folder"
awk -F'\t' '
  # Half a unit of the last decimal of a value as written.
  function half(v,  d) { d = index(v, ".") ? length(v) - index(v, ".") : 0; return 0.5 * 10 ^ -d }
  function abs(x) { return x < 0 ? -x : x }
  FNR == 1 { ++f; if (f == 1) for (i = 5; i <= NF; ++i) { name[i - 4] = $i; gsub(/"/, "", name[i - 4]) } }
  $1 !~ /^[0-9]+$/ { next }
  {
    n[f]++; key = sprintf("%d-%02d-%02d %02dh", $1, $2, $3, $4)
    if (f == 1) { date[n[f]] = key; year[n[f]] = $1; columns = NF - 4 }
    else if (date[n[f]] != key || NF - 4 != columns) bad_files = 1
    for (i = 1; i <= columns; ++i) { v[f, n[f], i] = $(i + 4); h[f, n[f], i] = half($(i + 4)) }
  }
  END {
    if (bad_files || f != 6 || n[1] == 0) { print "snow_balance.sh: the files do not hold the same days" > "/dev/stderr"; exit 2 }
    for (k = 2; k <= 6; ++k) if (n[k] != n[1]) { print "snow_balance.sh: the files do not hold the same days" > "/dev/stderr"; exit 2 }
    days = n[1]
    worst = 0; failed = 0
    for (i = 1; i <= columns; ++i) {
      before = 0; before_h = 0
      for (d = 1; d <= days; ++d) {
        y = year[d]
        inflow = v[1, d, i] + v[2, d, i]; outflow = v[3, d, i] + v[5, d, i]
        residual = v[6, d, i] - before - (inflow - outflow)
        bound = h[1, d, i] + h[2, d, i] + h[3, d, i] + h[5, d, i] + h[6, d, i] + before_h + 1e-9
        if (abs(residual) > bound) failed = 1
        if (abs(residual) / bound > worst) { worst = abs(residual) / bound; worst_text = sprintf("%.6f mm on %s in %s (bound %.6f)", residual, date[d], i == columns ? "the catchment" : "subbasin " name[i], bound) }
        # Yearly sums of every column, the catchment (last column) printed.
        if (!((y, i) in start)) { start[y, i] = before; start_h[y, i] = before_h; years[i] = years[i] " " y }
        for (k = 1; k <= 5; ++k) { sum[y, i, k] += v[k, d, i]; sum_h[y, i, k] += h[k, d, i] }
        end_[y, i] = v[6, d, i]; end_h[y, i] = h[6, d, i]
        before = v[6, d, i]; before_h = h[6, d, i]
      }
      # The whole run as one more "year".
      start["all", i] = 0; start_h["all", i] = 0; end_["all", i] = before; end_h["all", i] = before_h
      nyears = split(substr(years[i], 2), list, " ")
      for (j = 1; j <= nyears; ++j) {
        y = list[j]
        for (k = 1; k <= 5; ++k) { sum["all", i, k] += sum[y, i, k]; sum_h["all", i, k] += sum_h[y, i, k] }
      }
      list[nyears + 1] = "all"
      for (j = 1; j <= nyears + 1; ++j) {
        y = list[j]
        change = end_[y, i] - start[y, i]
        residual = change - (sum[y, i, 1] + sum[y, i, 2] - sum[y, i, 3] - sum[y, i, 5])
        bound = sum_h[y, i, 1] + sum_h[y, i, 2] + sum_h[y, i, 3] + sum_h[y, i, 5] + end_h[y, i] + start_h[y, i] + 1e-9
        if (abs(residual) > bound) failed = 1
        if (i == columns)
          line[j] = sprintf("%-5s %9.3f %9.3f %9.3f %9.3f %9.3f %9.3f %9.3f %9.3f %9.4f %9.4f", y, sum[y, i, 1],
            sum[y, i, 2], sum[y, i, 3], sum[y, i, 4], sum[y, i, 5], start[y, i], end_[y, i], change, residual, bound)
      }
    }
    print "Snow balance of the catchment, mm (means over its cells)"
    printf "%-5s %9s %9s %9s %9s %9s %9s %9s %9s %9s %9s\n", "year", "snowfall", "rain", "outflow", "(melt)",
      "snow_evap", "start", "end", "change", "residual", "rounding"
    for (j = 1; j <= nyears + 1; ++j) print line[j]
    print "largest daily residual against its rounding bound: " worst_text
    if (failed) print "the snow balance does NOT close to rounding"
    else print "the snow balance closes to rounding on every day and year, in every subbasin and the catchment"
    exit failed
  }' "${files[@]}"
