#!/usr/bin/env bash
# The base-flow grid of a run with the groundwater model (the soil's grid, which the groundwater
# model sets every sub-step) written every step into one netCDF file: the small catchment over
# four days of a July storm (the matrix row "groundwater"), with one and with four soil
# sub-steps. The file holds one record a step, the first step's among them, each equal to the
# dated binary grid of the same step of the same run, and the same records on one and on three
# processes. The water-balance tool (scripts/water_balance) checks each netCDF run: CLOSED, with
# the table of the dated binary grids.
# Usage: base_flow_netcdf_test.sh <kelvo> <mpiexec> <examples/cucharas> <module-examples.md>
set -uo pipefail
kelvo=$1 mpiexec=$2 examples=$3 reference=$4 group=base_flow_netcdf
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
tool=$here/../../scripts/water_balance
source "$here/small_catchment.sh"
case_folder base_flow_netcdf
small_catchment "$examples" fixture 4 || exit 1
steps=4 stem=soil_deltagw

# storm: the station precipitation twelve times as high (missing values kept).
storm() {
  awk -F '\t' -v OFS='\t' '$1 ~ /^[0-9]+$/ { for (i = 5; i <= NF; ++i) if ($i + 0 > -9998) $i = sprintf("%.3f", 12 * $i) } { print }' \
    meteo/precipitation_daily.txt >storm.txt && mv storm.txt meteo/precipitation_daily.txt
}
# The values of every record of the base flow's netCDF file, a record a line.
netcdf_records() {
  ncdump -l 1000000 -p 9,17 -v soil "$stem.asc.nc" | awk '/^data:/ { data = 1; next } data && /^ soil =/ { values = 1; sub(/^ soil =/, "") }
    values { gsub(/[;}]/, ""); n = split($0, f, /[ ,]+/); for (i = 1; i <= n; ++i) if (f[i] != "") v[++k] = f[i] }
    END { per = k / records; for (r = 0; r < records; ++r) { line = ""; for (i = 1; i <= per; ++i) line = line " " v[r * per + i]; print substr(line, 2) } }' \
    records="$(ncdump -h "$stem.asc.nc" | awk '$1 == "t" && $2 == "=" { gsub(/[^0-9]/, "", $6); print $6 }')"
}
# The dated binary grid of a date as a netCDF record: the cells column by column, the
# northernmost row first.
binary_record() {
  od -A n -t f8 -v -w8 "$1" | awk '{ v[++k] = $1 } END { columns = v[1]; rows = v[2]; line = ""
    for (j = 1; j <= columns; ++j) for (i = 1; i <= rows; ++i) line = line " " v[12 + (i - 1) * columns + j]; print substr(line, 2) }'
}

for substeps in 1 4; do
  for form in netcdf-1 netcdf-3 binary-1; do
    folder=$substeps-$form processes=${form#*-}
    mkdir "$folder" && cp -r fixture/cucharas "$folder/" && cd "$folder/cucharas" || exit 1
    example=cucharas.ctl
    fragment groundwater && nth "[model_time]" 2 "10      start day" && nth "[model_time]" 3 "7       start month" &&
      nth "[model_time]" 6 "13      end day" && nth "[model_time]" 7 "7       end month" &&
      after "$example" "[soil_surface_groundwater_substeps]" "$substeps       sub-steps per time step" &&
      storm || fail "$folder: the preparation failed"
    if [[ $form == netcdf-* ]]; then
      "$tool" -w "$example" >/dev/null || fail "$folder: water_balance -w failed"
    else
      double_grids || fail "$folder: the dated binary grids"
    fi
    echo 1 >MpiSpeedFactor.dat
    run_kelvo "$processes" "$example" >console.txt 2>&1 </dev/null || fail "$folder: the run failed"
    "$tool" "$example" >balance.txt 2>&1
    status=$?
    [[ $status -eq 0 ]] || fail "$folder: the water balance exits $status: $(tail -3 balance.txt)"
    echo "$folder: $(grep '^verdict' balance.txt)"
    cd ../.. || exit 1
  done
  records=$(cd "$substeps-netcdf-1/cucharas" && netcdf_records) || fail "$substeps sub-steps: reading the netCDF file"
  count=$(grep -c . <<<"$records")
  [[ $count -eq $steps ]] || fail "$substeps sub-steps: $stem.asc.nc holds $count records, not one for each of $steps steps"
  k=0
  for day in 10 11 12 13; do
    k=$((k + 1))
    binary=$(binary_record "$substeps-binary-1/cucharas/${stem}_199007$day.024") || fail "reading the binary grid of day $day"
    awk -v a="$(sed -n "${k}p" <<<"$records")" -v b="$binary" 'BEGIN { n = split(a, x, " "); m = split(b, y, " ")
        if (n != m || n == 0) exit 1; for (i = 1; i <= n; ++i) if (x[i] + 0 != y[i] + 0) exit 1 }' ||
      fail "$substeps sub-steps: record $k of $stem.asc.nc differs from ${stem}_199007$day.024"
  done
  [[ -z $(ls "$substeps-binary-1/cucharas/" | grep "^${stem}_.*_[0-9][0-9][0-9]$") ]] ||
    fail "$substeps sub-steps: a second binary grid of a step (${stem}_<date>_001)"
  [[ $records == "$(cd "$substeps-netcdf-3/cucharas" && netcdf_records)" ]] ||
    fail "$substeps sub-steps: the records differ between 1 and 3 processes"
  # The balance's table from netCDF equals that of the dated binary grids (residuals aside).
  for form in netcdf-1 netcdf-3; do
    cmp -s <(awk '$1 ~ /^[0-9]+$/ && NF >= 9 { print $1, $2, $3, $4, $5, $6, $7 } $1 == "sum"' "$substeps-$form/cucharas/balance.txt") \
      <(awk '$1 ~ /^[0-9]+$/ && NF >= 9 { print $1, $2, $3, $4, $5, $6, $7 } $1 == "sum"' "$substeps-binary-1/cucharas/balance.txt") ||
      fail "$substeps sub-steps: the balance of $form differs from that of the dated binary grids"
  done
done
[[ $failures -eq 0 ]] && echo "base flow in netCDF: one record a step as the binary grids, 1 and 3 processes alike, with and without sub-steps"
