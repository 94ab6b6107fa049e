#!/usr/bin/env bash
# Helpers of the preparations of the input tables run on the small catchment (malformed_inputs.cases,
# valid_extremes.cases), sourced after small_catchment.sh: each works on the case's copy of the
# fixture in the current folder; $name and $processes name the case for its messages.

soil_key() { sed -i "/^\[soil_table\]/,/^}/s/ $1 = [^;]*;/ $1 = $2;/" "$example"; }  # <key> <value>
oversized() { set_line $zones ncols "ncols 50000" && set_line $zones nrows "nrows 50000"; }
dem_cells() {  # <values...>: the first cells of the catchment in row 17 of the elevation model
  awk -v values="$*" 'NR == 23 { n = split(values, v, " "); k = 0
         for (i = 1; i <= NF && k < n; ++i) if ($i != "-9999.0") $i = v[++k] } { print }' \
    $dem >dem.tmp && mv dem.tmp $dem
}
routing_section() {  # <lines after the interval line>: the example's routing section replaced
  awk -v body="$1" '/^\[routing_model\]/ { print; print "1"; print "1440"; printf "%s", body; skip = 1; next }
    skip && /^end$/ { skip = 0; next } skip { next } { print }' "$example" >section.tmp && mv section.tmp "$example"
}
station_days() {  # <days>: the station files end after that many records
  local file
  for file in $meteo/temperature_daily.txt $meteo/precipitation_daily.txt; do
    awk -v days="$1" '/^[0-9]/ && ++n > days { exit } { print }' "$file" >station.tmp && mv station.tmp "$file"
  done
}
days() { set_line "$example" '1       end day' "$1       end day"; }  # <n>: the run covers n days
# single_subbasin: every cell of the catchment in subbasin 1, the only subbasin the soil
# model's lists and the routing describe.
single_subbasin() {
  awk 'NR <= 6 { print; next } { for (i = 1; i <= NF; ++i) if ($i != -9999) $i = 1; print }' $zones >zones.tmp &&
    mv zones.tmp $zones
  awk '/subbasin codes$/ { inside = 1 } inside { $0 = $1 " " substr($0, index($0, "  ") + 2) }
    /surface runoff fraction/ { inside = 0 } { print }' "$example" >lists.tmp && mv lists.tmp "$example"
  routing_section "1 5000 50 24\nrouted_discharge.txt 2001\nnone\n0\n0\nTG 1 (A = 236.75, AF = 1)\nend\n"
}
only_cells() {  # <n>: the catchment keeps its first n cells in raster order
  awk -v n="$1" 'NR <= 6 { print; next } { for (i = 1; i <= NF; ++i) if ($i != -9999 && ++k > n) $i = -9999; print }' \
    $zones >zones.tmp && mv zones.tmp $zones
}
rows_only() {  # <first> <last>: every grid of the catchment cut to those rows
  local grid
  for grid in examples/cucharas/*100.asc; do
    awk -v f="$1" -v l="$2" 'NR <= 6 { line[NR] = $0; h[tolower($1)] = $2; next }
      NR == 7 { print line[1]; print "nrows " l - f + 1; print line[3]
        printf "yllcorner %.6f\n", h["yllcorner"] + (h["nrows"] - l) * h["cellsize"]; print line[5]; print line[6] }
      NR - 6 >= f && NR - 6 <= l { print }' "$grid" >grid.tmp && mv grid.tmp "$grid"
  done
}
columns_only() {  # <first> <last>: every grid of the catchment cut to those columns
  local grid
  for grid in examples/cucharas/*100.asc; do
    awk -v f="$1" -v l="$2" 'NR <= 6 { line[NR] = $0; h[tolower($1)] = $2; next }
      NR == 7 { print "ncols " l - f + 1; print line[2]
        printf "xllcorner %.6f\n", h["xllcorner"] + (f - 1) * h["cellsize"]; print line[4]; print line[5]; print line[6] }
      { s = ""; for (i = f; i <= l; ++i) s = s " " $i; print s }' "$grid" >grid.tmp && mv grid.tmp "$grid" || return 1
  done
}
# Station files: values <file> <expression of v>: every value within the nodata bound of every
# record becomes the expression; field <file> <line> <column> <value>: one field replaced.
values() {
  awk -v OFS='\t' "NR > 5 { for (i = 5; i <= NF; ++i) if (\$i + 0 >= -999) { v = \$i; \$i = $2 } } { print }" "$1" \
    >station.tmp && mv station.tmp "$1"
}
field() { awk -v OFS='\t' -v l="$2" -v c="$3" -v t="$4" 'NR == l { $c = t } { print }' "$1" >station.tmp && mv station.tmp "$1"; }
ends_after() {  # <file> <records>: one station file ends after that many records
  awk -v days="$2" '/^[0-9]/ && ++n > days { exit } { print }' "$1" >station.tmp && mv station.tmp "$1"
}
half_days() {  # every module and every station record at 12 hours: each daily record at 12 h and 24 h
  local file
  for file in $meteo/temperature_daily.txt $meteo/precipitation_daily.txt; do
    awk -v OFS='\t' 'NR > 5 { $4 = 12; print; $4 = 24 } { print }' "$file" >station.tmp && mv station.tmp "$file"
  done
  sed -i 's/^1440 /720  /' "$example"
}
# extra_variable <name> <value>: one more variable of [meteo_names], interpolated like the
# precipitation from a copy of its station file whose valid values are all <value>.
extra_variable() {
  cp $meteo/precipitation_daily.txt "$meteo/${1}_daily.txt" && values "$meteo/${1}_daily.txt" "$2"
  awk -v name="$1" '/^\[meteo_data_count\]/ { print; getline; $1 += 1; print; next }
    /^\[meteo_names\]/ { print; print name; next }
    /^\[precipitation\]/ { copy = 1 } copy { block = block $0 "\n" } copy && /^$/ { copy = 0 } { print }
    END { gsub(/precipitation/, name, block); printf "\n%s", block }' \
    "$example" >variable.ctl && mv variable.ctl "$example"
}
# catchment_grid <file> <value> [<other value>]: a grid over the zone grid's catchment cells
# holding value, the first catchment cell of row 17 the other value.
catchment_grid() {
  awk -v v="$2" -v w="${3:-$2}" 'NR <= 6 { print; next }
    { for (i = 1; i <= NF; ++i) if ($i != -9999) { $i = (NR == 23 && !done) ? w : v; if (NR == 23) done = 1 } print }' \
    $zones >"examples/cucharas/$1"
}
channel='(kh = 1, kv = 1, Bh = 5, Bv = 50, Th = 1, Mh = 30, Mv = 20, I = 0.01, L = 1000, AE = 10)'
head="1 1000 50 2\nq.txt 2001\nnone.txt\n0\n0\n"
# Descriptions of their own for subbasins 3 to 7, which the cases' descriptions leave out: a run
# refuses subbasins that no description routes.
others="TG 3 (A = 20, AF = 1)\nTG 4 (A = 20, AF = 1)\nTG 5 (A = 20, AF = 1)\nTG 6 (A = 20, AF = 1)\nTG 7 (A = 20, AF = 1)\n"
with_inflow() {  # <first data row>: subbasin 2 takes the inflow of a file
  printf 'inflow file\nYY MM DD HH Q\n%s\n1990 1 2 24 5\n1990 1 3 24 5\n' "$1" >inflow.txt
  routing_section "${head}TG 2 (A = 100, AF = 1) OL 1 $channel ZL 1 = extern inflow.txt 1 5 $channel\n${others}end\n"
}
with_abstraction() {  # <abstraction after "AL 1 = ">: subbasin 2 gives water away
  printf 'abstraction file\nYY MM DD HH Q\n1990 1 1 24 x\n' >take.txt
  routing_section "${head}TG 2 (A = 100, AF = 1) OL 1 $channel AL 1 = $1\n${others}end\n"
}
# with_observed <descriptor lines>: observed discharge in obs.txt, one value column, days 1 to 15
# of 1990; the column descriptors of [routing_model] (count, then code and column per line).
with_observed() {
  { printf 'observed discharge, m3/s\nYY MM DD HH Q\n'
    for ((d = 1; d <= 15; ++d)); do printf '1990 1 %d 24 %d.%d\n' $d $((1 + d % 4)) $((d * 7 % 10)); done; } >obs.txt
  nth '[routing_model]' 5 'obs.txt' && nth '[routing_model]' 6 "$1"
}
random_bytes() {
  # printf -v, not a command substitution: a subshell draws from a RANDOM of its own seed
  # (the bytes differed from run to run), and 4096 of them took minutes on a busy machine.
  local byte
  RANDOM=17
  for ((i = 0; i < 4096; ++i)); do printf -v byte %02x $((RANDOM % 256)) && printf "\\x$byte"; done >"$example"
}
# warm_start [<label> [<value>]]: a first run of the case's layout writes the state grids and
# the storage content files, and the case starts from them (storage read code 1); with a label,
# the first value labelled so in the storage content files becomes NaN (or the value).
warm_start() {
  awk '/^soil_(theta|hhyd|hgeo|gwstand|gwtheta|gwlevel|deltagw)\.asc / { print; getline; $1 = 3 } { print }' \
    "$example" >state.ctl && mv state.ctl "$example"
  first_run "$example"
  local file
  for file in cucharas_storage.txt_*; do
    awk -v label="${1:-}" -v value="${2:-nan}" 'label != "" && index($0, label) && !done { $1 = value; done = 1 }
      { print }' "$file" >"examples/cucharas/$file"
  done
  [[ -z ${1:-} ]] || grep -q -F -- "${2:-nan} $1" examples/cucharas/cucharas_storage.txt_* ||
    fail "$name on $processes: no value $1"
  starts_warm
  set_line "$example" '0       storage read code' '1       storage read code'
}
first_run() {  # <control file>: the run that writes the states
  echo 1 >MpiSpeedFactor.dat
  run_kelvo "$processes" "$1" >first_run.txt 2>&1 </dev/null ||
    fail "$name on $processes: the run that writes the states failed"
}
starts_warm() {  # the grids and stacks of the first run become the inputs of the case
  mv ./*.asc examples/cucharas/ && { ! ls ./*.stack >/dev/null 2>&1 || mv ./*.stack examples/cucharas/; } &&
    rm -f ./*.txt ./*.txt_* Kelvo_Diag_0.xml
}
# state_value <file> <value>: the last value other than nodata in an ASCII grid or stack of the
# first run becomes <value>.
state_value() {
  local file=examples/cucharas/$1
  awk -v value="$2" '{ line[NR] = $0 } NR == 1 { header = tolower($1) ~ /^stack/ ? 12 : 6 }
    END { for (r = NR; r > header && !done; --r) { n = split(line[r], t, " ")
            for (i = n; i >= 1 && !done; --i) if (t[i] + 0 != -9999) { t[i] = value; done = 1 }
            if (done) { s = t[1]; for (i = 2; i <= n; ++i) s = s " " t[i]; line[r] = s } }
          for (r = 1; r <= NR; ++r) print line[r]
          exit !done }' "$file" >state.tmp && mv state.tmp "$file" || fail "$name on $processes: no value in $1"
}
# every_value <file> <value>: every value other than nodata in an ASCII grid or stack of the
# first run becomes <value>.
every_value() {
  local file=examples/cucharas/$1
  awk -v value="$2" 'NR == 1 { header = tolower($1) ~ /^stack/ ? 12 : 6 }
    NR > header { for (i = 1; i <= NF; ++i) if ($i + 0 != -9999) $i = value } { print }' "$file" >state.tmp &&
    mv state.tmp "$file" || fail "$name on $processes: no file $1"
}
snow_warm_start() {  # the snow model's state grids written by the first run and read by the case
  awk '/^snow_(days|age)\.asc / { print; getline; $1 = 3 } { print }' "$example" >state.ctl && mv state.ctl "$example"
  warm_start && set_line "$example" '0       read code of the snow grids' '1       read code of the snow grids'
}
# glacier_warm_start <value> [<firn levels>]: a day of dynamic glaciers on the glacier fixture
# writes the storage content files, the case starts from them; <value> (when not empty) takes
# the place of the area of the first glacier of the glacier table; <firn levels> (when given)
# the firn levels of the case's [ice_firn] (the stored stack has 3). The states are ASCII grids,
# which state_value can change.
glacier_warm_start() {
  glacier_fixture "$examples"
  glacier_control examples/cucharas/first_day.ctl 7 0 1990 1990 glacier_fraction.asc glacier_codes.asc
  glacier_control examples/cucharas/warm.ctl 7 1 1990 1990 glacierized_end.asc glacier_codes_end.asc
  sed -i 's/^WriteAsciiGrids = 0/WriteAsciiGrids = 1/' examples/cucharas/first_day.ctl examples/cucharas/warm.ctl
  first_run examples/cucharas/first_day.ctl
  mv examples/cucharas/warm.ctl "$example"
  [[ -z ${2:-} ]] || set_line "$example" '3 3800 0.5' "$2 3800 0.5"
  awk -v value="$1" '/^\[glacier_table\]/ { table = 1 } table && /glacier code, subbasin/ && !done { if (value != "") $3 = value; done = 1 }
    { print } END { exit !done }' cucharas_storage.txt_0 >examples/cucharas/cucharas_storage.txt_0 ||
    fail "$name on $processes: no glacier table"
  for ((k = 1; k < processes; ++k)); do mv "cucharas_storage.txt_$k" examples/cucharas/; done
  starts_warm
}

source "$here/glacier_fixture.sh"


# period <start hour> <day> <month> <year> <end hour> <day> <month> <year>: the eight lines of
# [model_time], their comments kept.
period() {
  local values=("$@") k
  for ((k = 0; k < 8; ++k)); do first_word '[model_time]' $((k + 1)) "${values[k]}" || return 1; done
}
# station_dates <year> <month> <day> [leap]: the records of both station files dated one a day
# from that day on by the Gregorian calendar (with leap: as if every February had 29 days).
station_dates() {
  local file
  for file in $meteo/temperature_daily.txt $meteo/precipitation_daily.txt; do
    awk -v OFS='\t' -v y="$1" -v m="$2" -v d="$3" -v leap="${4:-}" '
      function days(m, y) {
        if (m == 2) return leap != "" || (y % 4 == 0 && (y % 100 != 0 || y % 400 == 0)) ? 29 : 28
        return m == 4 || m == 6 || m == 9 || m == 11 ? 30 : 31 }
      NR > 5 { $1 = y; $2 = m; $3 = d; if (++d > days(m, y)) { d = 1; if (++m > 12) { m = 1; ++y } } } { print }' \
      "$file" >station.tmp && mv station.tmp "$file" || return 1
  done
}
# hourly_records: every record of both station files given at each hour of its day (the same
# values), every module's interval one hour.
hourly_records() {
  local file
  for file in $meteo/temperature_daily.txt $meteo/precipitation_daily.txt; do
    awk -v OFS='\t' 'NR > 5 { for (h = 1; h <= 24; ++h) { $4 = h; print } next } { print }' "$file" >station.tmp &&
      mv station.tmp "$file" || return 1
  done
  sed -i 's/^1440 /60   /' "$example"
}
# scaled_coordinates <factor> <x shift> <y shift>: every grid's corner and cell size, every
# station's coordinates and the maximum distances of the interpolations times factor, the
# corners and stations then moved by the shifts (m).
scaled_coordinates() {
  local grid file
  for grid in examples/cucharas/*100.asc; do
    awk -v f="$1" -v dx="$2" -v dy="$3" '
      NR <= 6 && tolower($1) == "xllcorner" { $2 = sprintf("%.6f", $2 * f + dx) }
      NR <= 6 && tolower($1) == "yllcorner" { $2 = sprintf("%.6f", $2 * f + dy) }
      NR <= 6 && tolower($1) == "cellsize" { $2 = sprintf("%.6f", $2 * f) } { print }' "$grid" >grid.tmp &&
      mv grid.tmp "$grid" || return 1
  done
  for file in $meteo/temperature_daily.txt $meteo/precipitation_daily.txt; do
    awk -v OFS='\t' -v f="$1" -v dx="$2" -v dy="$3" '
      NR == 3 || NR == 4 { for (i = 5; i <= NF; ++i) $i = sprintf("%.4f", $i * f + (NR == 3 ? dx : dy)) } { print }' \
      "$file" >station.tmp && mv station.tmp "$file" || return 1
  done
  nth '[temperature]' 11 "$(awk -v f="$1" 'BEGIN { print 100000 * f }')" &&
    nth '[precipitation]' 11 "$(awk -v f="$1" 'BEGIN { print 100000 * f }')"
}
# station_at_cell <file> <station>: the station placed at the centre of the first catchment cell
# of row 17 (the cell dem_cells changes first).
station_at_cell() {
  local place
  place=$(awk 'NR <= 6 { h[tolower($1)] = $2; next } NR == 23 { for (i = 1; i <= NF; ++i) if ($i != -9999) {
      printf "%.4f %.4f", h["xllcorner"] + (i - 0.5) * h["cellsize"], h["yllcorner"] + (h["nrows"] - 16.5) * h["cellsize"]; exit } }' $zones)
  field "$1" 3 $((4 + $2)) "${place% *}" && field "$1" 4 $((4 + $2)) "${place#* }"
}
