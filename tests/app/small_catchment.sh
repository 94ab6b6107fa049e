# The small catchment of the program tests that run many inputs, and the helpers that change
# it. Sourced in a work folder with $examples (the example catchment's folder), $reference
# (docs/module-examples.md) and $mpiexec, $kelvo set and a function fail defined: makes ./fixture,
# the example on a raster of every 8th row and column of its grids (800 m cells, 29 x 33), over
# one day, so that every run ends within a second. The helpers work in a case's folder, on its
# copy of the fixture (examples/cucharas), and name the case by $name and $processes.
example=examples/cucharas/cucharas.ctl
zones=examples/cucharas/cucharas_zones100.asc dem=examples/cucharas/cucharas_dem100.asc
meteo=examples/cucharas/meteo

# The small catchment, made once: every 8th row and column of the example's grids, the top edge
# kept; one day; the land-use grids written at the end of the run.
mkdir fixture && cp -r "$examples" fixture/ || exit 1
for grid in fixture/cucharas/*100.asc; do
  awk -v k=8 'NR <= 6 { h[tolower($1)] = $2; next }
    NR == 7 { rows = int((h["nrows"] + k - 1) / k); size = h["cellsize"] * k
      printf "ncols %d\nnrows %d\nxllcorner %s\n", int((h["ncols"] + k - 1) / k), rows, h["xllcorner"]
      printf "yllcorner %.6f\ncellsize %s\nNODATA_value %s\n", h["yllcorner"] + h["nrows"] * h["cellsize"] - rows * size, size, h["nodata_value"] }
    (NR - 7) % k == 0 { line = ""; for (c = 1; c <= NF; c += k) line = line " " $c; print line }' "$grid" >grid.tmp &&
    mv grid.tmp "$grid"
done
sed -i -e 's/^1994    end year/1990    end year/' -e 's/^12      end month/1       end month/' \
  -e 's/^31      end day/1       end day/' -e 's/^4       write code: every day/3       write code/' \
  -e 's|^[$]set [$]outputs = .*|$set $outputs = ./|' fixture/cucharas/cucharas.ctl

lines() { sed -n "s/^\t<line level=\"$2\" description= \"\(.*\)\"\/>$/\1/p" "$1"; }

# Helpers of the preparations; each works on the case's copy of the fixture.
set_line() { sed -i "s|^$2.*|$3|" "$1"; }        # <file> <line start> <new line>
after() { sed -i "/^\\$2/{n;s|^.*|$3|}" "$1"; }  # <file> <header> <new line>: the line after a header
nth() {                                          # <section header> <n> <new line>: line n after the header
  awk -v s="$1" -v n="$2" -v t="$3" '$1 == s { k = 0; inside = 1; print; next }
    inside && ++k == n { print t; inside = 0; next } { print }' "$example" >section.tmp && mv section.tmp "$example"
}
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
switch_off() {  # <section header>: the module of the section switched off
  awk -v s="$1" '$1 == s { print; getline; print "0       switched off"; next } { print }' "$example" \
    >section.tmp && mv section.tmp "$example"
}
station_days() {  # <days>: the station files end after that many records
  local file
  for file in $meteo/temperature_daily.txt $meteo/precipitation_daily.txt; do
    awk -v days="$1" '/^[0-9]/ && ++n > days { exit } { print }' "$file" >station.tmp && mv station.tmp "$file"
  done
}
days() { set_line "$example" '1       end day' "$1       end day"; }  # <n>: the run covers n days
# fragment <name> [<section header>...]: the sections of a fragment of docs/module-examples.md
# (only those named, when any are) in place of the example's.
fragment() {
  local name=$1; shift
  awk -v name="$name" -v only="$*" 'BEGIN { n = split(only, list, " "); for (i = 1; i <= n; ++i) wanted[list[i]] = 1 }
    $0 == "```kelvo " name { inside = 1; next } inside && /^```/ { exit }
    inside && /^\[/ { take = n == 0 || ($1 in wanted); started = 1 }
    inside && (take || (!started && /^#/)) { print }' "$reference" >fragment.ctl
  sed -n 's/^# in the example: //p' fragment.ctl | while IFS= read -r change; do
    awk -v old="${change%% => *}" -v new="${change#* => }" 'index($0, old) == 1 { print new; next } { print }' \
      "$example" >changed.ctl && mv changed.ctl "$example"
  done
  awk 'FNR == NR { if (/^\[/) section = $1; if (section != "") { body[section] = body[section] $0 "\n"; if (/^\[/) order[++n] = section }; next }
       /^\[/ { skip = ($1 in body); if (skip) { printf "%s", body[$1]; used[$1] = 1 } }
       !skip { print }
       END { for (i = 1; i <= n; i++) if (!used[order[i]]) printf "%s", body[order[i]] }' fragment.ctl "$example" \
    >run.ctl && mv run.ctl "$example"
}
surface_grids() {  # the grids of surface routing and silting-up among the standard grids: no river
  awk 'NR <= 6 { print; next } { for (i = 1; i <= NF; ++i) if ($i != -9999) $i = 0; print }' $zones \
    >examples/cucharas/river_links.asc
  awk '/^4       further grids/ { print "9       further grids"; next } { print }
    /^cucharas_soil100.asc soil_types/ { print "river_links.asc river_links fillcode = 0"
      n = split("SurfStorSiltingUp 5 river_depth 0 river_width 0 kolmation 0", g, " ")
      for (i = 1; i < n; i += 2) print g[i] ".asc " g[i] " fillcode = 0 readcode = 0 defaultValue = " g[i + 1] }' \
    "$example" >grids.ctl && mv grids.ctl "$example"
}
channel='(kh = 1, kv = 1, Bh = 5, Bv = 50, Th = 1, Mh = 30, Mv = 20, I = 0.01, L = 1000, AE = 10)'
head="1 1000 50 2\nq.txt 2001\nnone.txt\n0\n0\n"
with_inflow() {  # <first data row>: subbasin 2 takes the inflow of a file
  printf 'inflow file\nYY MM DD HH Q\n%s\n1990 1 2 24 5\n1990 1 3 24 5\n' "$1" >inflow.txt
  routing_section "${head}TG 2 (A = 100, AF = 1) OL 1 $channel ZL 1 = extern inflow.txt 1 5 $channel\nend\n"
}
with_abstraction() {  # <abstraction after "AL 1 = ">: subbasin 2 gives water away
  printf 'abstraction file\nYY MM DD HH Q\n1990 1 1 24 x\n' >take.txt
  routing_section "${head}TG 2 (A = 100, AF = 1) OL 1 $channel AL 1 = $1\nend\n"
}
random_bytes() {
  RANDOM=17
  for ((i = 0; i < 4096; ++i)); do printf "\\x$(printf %02x $((RANDOM % 256)))"; done >"$example"
}
# warm_start [<label>]: a first run of the case's layout writes the state grids and the storage
# content files, and the case starts from them (storage read code 1); with a label, the first
# value labelled so in the storage content files becomes NaN.
warm_start() {
  awk '/^soil_(theta|hhyd|hgeo|gwstand|gwtheta|gwlevel|deltagw)\.asc / { print; getline; $1 = 3 } { print }' \
    "$example" >state.ctl && mv state.ctl "$example"
  first_run "$example"
  local file
  for file in cucharas_storage.txt_*; do
    awk -v label="${1:-}" 'label != "" && index($0, label) && !done { $1 = "nan"; done = 1 } { print }' "$file" \
      >"examples/cucharas/$file"
  done
  [[ -z ${1:-} ]] || grep -q -F -- "nan $1" examples/cucharas/cucharas_storage.txt_* || fail "$name on $processes: no value $1"
  starts_warm
  set_line "$example" '0       storage read code' '1       storage read code'
}
first_run() {  # <control file>: the run that writes the states
  echo 1 >MpiSpeedFactor.dat
  "$mpiexec" --bind-to none -np "$processes" "$kelvo" "$1" >first_run.txt 2>&1 </dev/null ||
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
snow_warm_start() {  # the snow model's state grids written by the first run and read by the case
  awk '/^snow_(days|age)\.asc / { print; getline; $1 = 3 } { print }' "$example" >state.ctl && mv state.ctl "$example"
  warm_start && set_line "$example" '0       read code of the snow grids' '1       read code of the snow grids'
}
# glacier_warm_start <value>: a day of dynamic glaciers on the glacier fixture writes the storage
# content files, the case starts from them; <value> takes the place of the area of the first
# glacier of the glacier table.
glacier_warm_start() {
  glacier_fixture "$examples"
  glacier_control examples/cucharas/first_day.ctl 7 0 1990 1990 glacier_fraction.asc glacier_codes.asc
  glacier_control examples/cucharas/warm.ctl 7 1 1990 1990 glacierized_end.asc glacier_codes_end.asc
  first_run examples/cucharas/first_day.ctl
  mv examples/cucharas/warm.ctl "$example"
  awk -v value="$1" '/^\[glacier_table\]/ { table = 1 } table && /glacier code, subbasin/ && !done { $3 = value; done = 1 }
    { print } END { exit !done }' cucharas_storage.txt_0 >examples/cucharas/cucharas_storage.txt_0 ||
    fail "$name on $processes: no glacier table"
  for ((k = 1; k < processes; ++k)); do mv "cucharas_storage.txt_$k" examples/cucharas/; done
  starts_warm
}

source "$(dirname "${BASH_SOURCE[0]}")/glacier_fixture.sh"

# first_word <section header> <n> <value>: the first word of line n after the header becomes
# value, the rest of the line (its comment, further values) stays.
first_word() {
  awk -v s="$1" -v n="$2" -v t="$3" '$1 == s { k = 0; inside = 1; print; next }
    inside && ++k == n { sub(/^[ \t]*[^ \t]+/, t); print; inside = 0; next } { print }' "$example" \
    >section.tmp && mv section.tmp "$example"
}
