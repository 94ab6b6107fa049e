#!/usr/bin/env bash
# The recipe of docs/new-catchment.md on an elevation model of another cell size than the
# example's: the example's resampled by gdalwarp to 150 m, with a margin of 5 cells filled
# around it (it is cut at the divide, and r.watershed finds no streams in cells that drain from
# the edge of the data). make_catchment.sh, which the chapter quotes line by line, makes a
# catchment the program runs: zone grid and elevation model of 150 m cells, subbasins routed
# from the headwaters to the outlet, and a run of January 1990 on 2 processes that ends 0 with
# discharge at the outlet every day. make_river_grids.sh and make_glacier_grid.sh take its
# grids and thresholds.
# Usage: new_catchment_test.sh <kelvo> <mpiexec> <examples/cucharas> <docs/new-catchment.md>
set -uo pipefail
source "$(dirname "$0")/../app/small_catchment.sh"
source "$(dirname "$0")/chapter_shows_script.sh"
kelvo=$1 mpiexec=$2 scripts=$(realpath "$3") chapter=$(realpath "$4")
water_balance=$(realpath "$(dirname "$0")/../../scripts/water_balance")
group=new_catchment
case_folder new_catchment

# outlet_is_channel <river folder> <catchment folder>: the one cell whose direction leads out of
# the catchment has river depth and width above 0; a failure otherwise.
outlet_is_channel() {
  local outlets row column depth width
  read -r outlets row column depth width < <(awk 'FNR == 1 { ++f } FNR <= 6 { if (tolower($1) == "nodata_value") nodata[f] = $2; next }
    f == 1 { for (c = 1; c <= NF; ++c) if ($c != nodata[1]) d[FNR - 6, c] = $c; next }
    f == 2 { for (c = 1; c <= NF; ++c) { depth[FNR - 6, c] = $c } next }
    { for (c = 1; c <= NF; ++c) width[FNR - 6, c] = $c }
    END {
      split("1 2 4 8 16 32 64 128", code); split("0 1 1 1 0 -1 -1 -1", dr); split("1 1 0 -1 -1 -1 0 1", dc)
      for (k in d) { split(k, p, SUBSEP); for (i = 1; i <= 8; ++i)
        if (d[k] == code[i] && !((p[1] + dr[i], p[2] + dc[i]) in d)) { ++outlets; cell = p[1] " " p[2] " " depth[k] " " width[k] } }
      print outlets + 0, cell
    }' "$2/flow_directions.asc" "$1/river_depth.asc" "$1/river_width.asc")
  [[ $outlets -eq 1 ]] && awk -v d="$depth" -v w="$width" 'BEGIN { exit !(d > 0 && w > 0) }' ||
    fail "$2: the catchment outlet (row $row, column $column of $outlets) is no channel cell: river_depth $depth, river_width $width"
}

# The chapter shows every command of the script, in its order, in its indented blocks.
missing=$(chapter_shows_script "$chapter" "$scripts/make_catchment.sh" location=)
[[ -z $missing ]] || fail "docs/new-catchment.md does not show, after the lines before it, make_catchment.sh's $missing"

gdalwarp -q -tr 150 150 -r average "$scripts/cucharas_dem100.asc" dem150.tif &&
  gdal_fillnodata.py -q -md 5 dem150.tif dem.tif && gdal_translate -q -of AAIGrid dem.tif dem.asc ||
  { fail "gdalwarp, gdal_fillnodata or gdal_translate failed"; exit 1; }
# Cells 15 m deeper every 20 rows and columns: pits, the hollows of a measured model, where the
# slope is gentler.
awk 'NR <= 6 { print; if (tolower($1) == "nodata_value") nodata = $2; next }
  { r = NR - 6; if (r % 20 == 10) for (c = 10; c <= NF; c += 20) if ($c != nodata) $c -= 15; print }' \
  dem.asc >pitted.asc
bash "$scripts/make_catchment.sh" pitted.asc 32613 499750 4152350 20 mine >made.txt 2>&1 ||
  { fail "make_catchment.sh failed: $(tail -5 made.txt)"; exit 1; }

# The elevation model handed to the model is the filled one: each pit within the catchment (a
# cell below its eight neighbours in pitted.asc) is no lower than the lowest of them (0.05 m of
# rounding), and every cell of dem.asc but the lowest has a lower neighbour in the catchment (no
# pit and no flat, on which the surface routing's methods 1 and 2 would keep the water).
read -r pits raised minima < <(awk 'FNR == 1 { ++f } FNR <= 6 { h[f, tolower($1)] = $2; next }
  f == 1 { for (c = 1; c <= NF; ++c) z[FNR - 6, c] = $c; next }
  { for (c = 1; c <= NF; ++c) m[FNR - 6, c] = $c }
  END {
    L = h[1, "cellsize"]; nodata = h[2, "nodata_value"]
    for (r = 10; r <= h[1, "nrows"]; r += 20) for (c = 10; c <= h[1, "ncols"]; c += 20) {
      rr = h[2, "nrows"] - (h[1, "yllcorner"] + (h[1, "nrows"] - r + 0.5) * L - h[2, "yllcorner"]) / L + 0.5
      cc = (h[1, "xllcorner"] + (c - 0.5) * L - h[2, "xllcorner"]) / L + 0.5
      rr = int(rr + 0.5); cc = int(cc + 0.5)
      if (!((rr, cc) in m) || m[rr, cc] == nodata) continue
      rim = ""
      for (i = -1; i <= 1; ++i) for (j = -1; j <= 1; ++j) if (i || j) if (rim == "" || z[r + i, c + j] < rim) rim = z[r + i, c + j]
      if (z[r, c] >= rim) continue  # on a steep slope 15 m make no pit
      ++pits; if (m[rr, cc] >= rim - 0.05) ++raised
    }
    lowest = ""
    for (k in m) if (m[k] != nodata && (lowest == "" || m[k] < m[lowest])) lowest = k
    for (k in m) {
      if (m[k] == nodata || k == lowest) continue
      split(k, p, SUBSEP); below = 1
      for (i = -1; i <= 1; ++i) for (j = -1; j <= 1; ++j)
        if ((i || j) && (p[1] + i, p[2] + j) in m && m[p[1] + i, p[2] + j] != nodata && m[p[1] + i, p[2] + j] < m[k]) below = 0
      minima += below
    }
    print pits + 0, raised + 0, minima + 0
  }' pitted.asc mine/dem.asc)
[[ $pits -ge 5 && $raised -eq $pits && $minima -eq 0 ]] ||
  fail "dem.asc: of $pits pits within the catchment $raised filled, and $minima cells without a lower neighbour"

# Geometry: both grids of 150 m cells, the same cells in the catchment; three subbasins or more.
read -r cells zones_count < <(awk 'FNR == 1 { ++f } $1 ~ /^[A-Za-z_]+$/ { h[f, tolower($1)] = $2; next }
  { ++row[f]; for (c = 1; c <= NF; ++c) if ($c != h[f, "nodata_value"]) { v[f, row[f], c] = $c; if (f == 2) z[$c] } }
  END {
    for (k in h) { split(k, p, SUBSEP); if (p[2] != "nodata_value" && h[1, p[2]] != h[2, p[2]]) { print "header", p[2]; exit } }
    if (h[1, "cellsize"] != 150) { print "cellsize", h[1, "cellsize"]; exit }
    for (k in v) { split(k, p, SUBSEP); if (!((3 - p[1], p[2], p[3]) in v)) { print "cell", p[2], p[3]; exit } else if (p[1] == 2) ++n }
    print n, length(z)
  }' mine/dem.asc mine/zones.asc)
[[ $cells =~ ^[0-9]+$ && $zones_count -ge 3 ]] ||
  fail "dem.asc and zones.asc: not one geometry of 150 m cells with three subbasins or more ($cells $zones_count)"
[[ $(tail -1 mine/routing.txt) == end ]] && outlet=$(awk '$1 == "TG" { s = $2 } END { print s }' mine/routing.txt) &&
  [[ -n $outlet ]] || fail "routing.txt: no descriptions ended by end: $(cat mine/routing.txt)"
area=$(awk -v s="$outlet" '$1 == "TG" && $2 == s { sub(/.*A = /, ""); print $0 + 0 }' mine/routing.txt)
awk -v a="$area" -v n="$cells" 'BEGIN { exit !(a - n * 0.0225 < 0.01 && n * 0.0225 - a < 0.01) }' ||
  fail "the outlet $outlet drains $area km2, not the $cells cells of 0.0225 km2"

# A month on 2 processes.
sed -i -e 's/^1994    end year/1990    end year/' -e 's/^12      end month/1       end month/' \
  -e 's/^4       write code: every day/3       write code/' mine/catchment.ctl
run_kelvo 2 mine/catchment.ctl >console.txt 2>&1 </dev/null || fail "the run ended $? ($(tail -3 console.txt))"
awk -v s="$outlet" 'NR == 1 { for (i = 1; i <= NF; ++i) if ($i == "\"" s "\"") column = i; next }
  NR > 3 && column && $column > 0 { ++days } END { exit days != 31 }' mine/output/routed_discharge.txt ||
  fail "routed_discharge.txt: no discharge above 0 at the outlet $outlet on each of the 31 days"

# The river grids along the channels of these grids, with another aquifer; glaciers above
# other elevations.
bash "$scripts/make_river_grids.sh" -a 2,10 -k 1e-4 rivers mine/dem.asc mine/zones.asc mine/flow_directions.asc ||
  fail "make_river_grids.sh failed on the new grids"
links=$(awk 'NR > 6 { for (i = 1; i <= NF; ++i) if ($i > 0) l[$i] } END { for (s in l) printf "%s ", s }' rivers/river_links.asc)
for s in $links; do grep -q " OL $s (" mine/routing.txt || fail "river_links holds $s, no channel of routing.txt"; done
[[ -n $links ]] || fail "river_links has no channel cell"
# The catchment outlet, the one cell whose direction leads out of the catchment, is a channel
# cell: the surface water that reaches it leaves there, as everywhere else by a channel.
outlet_is_channel rivers mine
range=$(awk 'NR > 6 { for (i = 1; i <= NF; ++i) if ($i != -9999) { if (lo == "" || $i < lo) lo = $i; if ($i > hi) hi = $i } }
  END { print lo, hi }' rivers/aquifer_thickness_1.asc)
[[ $range == "2.00 10.00" ]] || fail "aquifer_thickness_1 ranges over $range m, not 2.00 10.00 of -a 2,10"
awk 'NR > 6 { for (i = 1; i <= NF; ++i) if ($i != -9999) { ++n; if ($i != "1e-4") exit 1 } } END { exit !n }' rivers/gw_k_x_1.asc ||
  fail "gw_k_x_1 is not 1e-4 of -k in every catchment cell"
bash "$scripts/make_glacier_grid.sh" -i 3500 -f 3700 glaciers mine/dem.asc mine/zones.asc ||
  fail "make_glacier_grid.sh failed on the new grids"
counts=$(awk 'FNR == 1 { ++f } FNR <= 6 { next }
  f == 1 { for (i = 1; i <= NF; ++i) { high += $i >= 3700; middle += $i >= 3500 && $i < 3700 } }
  f == 2 { for (i = 1; i <= NF; ++i) { firn += $i == 2; ice += $i == 1 } }
  END { print (high == firn && middle == ice && firn > 0 && ice > 0) ? "ok" : firn " " ice " of " high " " middle }' \
  mine/dem.asc glaciers/ice_firn.asc)
[[ $counts == ok ]] || fail "ice_firn: firn and ice cells $counts cells from 3700 m and from 3500 m"

# A catchment of one subbasin (a stream-start area above half the catchment's: one stream
# reach) gets its main stream as its channel, from the divide down to the outlet, and runs sound
# with surface routing (flow-path method 1 of docs/module-examples.md): no closed depression
# keeps the water, the strict water balance closes on every step of four days of a July storm,
# and the outlet has discharge every day.
bash "$scripts/make_catchment.sh" pitted.asc 32613 499750 4152350 200 lone >lone.txt 2>&1 ||
  { fail "make_catchment.sh of one subbasin failed: $(tail -5 lone.txt)"; exit 1; }
[[ $(awk 'NR > 6 { for (i = 1; i <= NF; ++i) if ($i != -9999) z[$i] } END { print length(z) }' lone/zones.asc) -eq 1 ]] &&
  lone_code=$(awk '$1 == "TG" { print $2 }' lone/routing.txt) && [[ $(grep -c . lone/routing.txt) -eq 2 && -n $lone_code ]] ||
  fail "one subbasin: not one subbasin routed alone: $(cat lone/routing.txt)"
bash "$scripts/make_river_grids.sh" lone/river lone/dem.asc lone/zones.asc lone/flow_directions.asc ||
  fail "make_river_grids.sh failed on one subbasin"
outlet_is_channel lone/river lone
# The channel is one drainage path: every channel cell but the outlet drains into a channel cell,
# and the cells above its head have no channel.
stream=$(awk 'FNR == 1 { ++f } FNR <= 6 { next }
  f == 1 { for (c = 1; c <= NF; ++c) if ($c != -9999) d[FNR - 6, c] = $c; next }
  { for (c = 1; c <= NF; ++c) if ($c > 0) channel[FNR - 6, c] }
  END {
    split("1 2 4 8 16 32 64 128", code); split("0 1 1 1 0 -1 -1 -1", dr); split("1 1 0 -1 -1 -1 0 1", dc)
    for (k in channel) { ++n; split(k, p, SUBSEP); for (i = 1; i <= 8; ++i) if (d[k] == code[i]) to = (p[1] + dr[i]) SUBSEP (p[2] + dc[i])
      if (!(to in d)) ++outlets; else if (!(to in channel)) ++broken; else ++fed[to] }
    for (k in channel) if (!(k in fed)) ++heads
    print n + 0, outlets + 0, broken + 0, heads + 0
  }' lone/flow_directions.asc lone/river/river_depth.asc)
read -r stream_cells stream_outlets stream_breaks stream_heads <<<"$stream"
[[ $stream_cells -ge 10 && $stream_outlets -eq 1 && $stream_breaks -eq 0 && $stream_heads -eq 1 ]] ||
  fail "one subbasin: the channel is not one path to the outlet ($stream_cells cells, $stream_outlets at the outlet, $stream_breaks draining off it, $stream_heads heads)"
# The fragment's grids named as make_catchment.sh names them, as docs/new-catchment.md says.
sed 's/cucharas_\(dem\|landuse\|zones\|soil\)100\.asc/\1.asc/' "$(dirname "$chapter")/module-examples.md" >module-examples.md
example=lone/catchment.ctl reference=module-examples.md
fragment surface_routing "[standard_grids]" "[SurfaceRoutingModel]"
nth "[model_time]" 2 "10      start day" && nth "[model_time]" 3 "7       start month" && nth "[model_time]" 6 "13      end day" &&
  nth "[model_time]" 7 "7       end month" && nth "[model_time]" 8 "1990    end year" || fail "one subbasin: the period"
mkdir lone/meteo && for file in precipitation temperature; do
  awk -F '\t' -v OFS='\t' -v storm=$([[ $file == precipitation ]] && echo 12 || echo 1) '$1 ~ /^[0-9]+$/ {
    for (i = 5; i <= NF; ++i) if ($i + 0 > -9998) $i = sprintf("%.3f", $i * storm) } { print }' \
    "$scripts/meteo/${file}_daily.txt" >"lone/meteo/${file}_daily.txt"
done
sed -i "s|$scripts/meteo/|$PWD/lone/meteo/|" lone/catchment.ctl
bash "$water_balance" -w lone/catchment.ctl >/dev/null || fail "water_balance -w on one subbasin failed"
(cd lone && run_kelvo 2 catchment.ctl >console.txt 2>&1 </dev/null) || fail "one subbasin: the run ended $? ($(tail -3 lone/console.txt))"
grep -h "closed depression" lone/console.txt && fail "one subbasin: the surface routing keeps water in closed depressions"
(cd lone && bash "$water_balance" catchment.ctl >balance.txt 2>&1) ||
  fail "one subbasin: the water balance: $(grep -h '^verdict\|NOT CHECKED' -A2 lone/balance.txt)"
awk -v s="$lone_code" 'NR == 1 { for (i = 1; i <= NF; ++i) if ($i == "\"" s "\"") column = i; next }
  NR > 3 && column && $column > 0 { ++days } END { exit days != 4 }' lone/output/routed_discharge.txt ||
  fail "one subbasin: routed_discharge.txt: no discharge above 0 at the outlet $lone_code on each of the 4 days"

[[ $failures -eq 0 ]] && echo "new catchment: $zones_count subbasins, $cells cells of 150 m, outlet $outlet with discharge every day; one subbasin with its main stream, $stream_cells cells"
exit $((failures > 0))
