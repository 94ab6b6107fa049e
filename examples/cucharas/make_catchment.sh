#!/usr/bin/env bash
# A new catchment from an elevation model (docs/new-catchment.md walks through it): cuts the
# catchment above an outlet, splits it into subbasins, writes its grids, routing descriptions
# and a control file made from the example's, ready to run.
# Usage: make_catchment.sh <elevation model> <EPSG code> <outlet x> <outlet y> <subbasin km2> <folder>
#   elevation model  any raster GDAL reads, in metres, on square cells of a projected
#                    coordinate system (the EPSG code; x and y of the outlet in it);
#   subbasin km2     the least area that starts a stream: each stream reach gets its subbasin;
#   folder           gets dem.asc (the elevation model with its depressions filled), zones.asc,
#                    flow_directions.asc, landuse.asc, soil.asc, routing.txt and catchment.ctl
#                    (outputs into its output/).
# Needs GRASS GIS (Debian grass-core) and GDAL (gdal-bin).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[[ $# -eq 6 ]] || { sed -n 's/^# Usage: //p' "$0" >&2; exit 2; }
dem=$(realpath "$1") epsg=$2 x=$3 y=$4 km2=$5 folder=$6
mkdir -p "$folder/output"
folder=$(realpath "$folder")

# 1. GRASS GIS, one command at a time in a throw-away location of the elevation model's
#    coordinate system: r.fill.dir fills the depressions (each pit raised to the level at which
#    its water spills over), and the filled surface is the elevation model of everything that
#    follows and of the model, whose surface routing moves water downhill only; r.watershed
#    gives every cell its drainage direction (one of eight, -s) and splits the land into basins,
#    one per stream reach of at least <subbasin km2>; r.water.outlet cuts the catchment above
#    the outlet, moved first to the cell of largest accumulation within 5 cells so that it lies
#    on the stream.
location=$(mktemp -d)/catchment
trap 'rm -rf "$(dirname "$location")"' EXIT
grass -c "EPSG:$epsg" "$location" -e
gis() { grass "$location/PERMANENT" --exec "$@"; }
gis r.in.gdal -o input="$dem" output=unfilled
gis g.region raster=unfilled
gis r.fill.dir input=unfilled output=dem direction=fill_directions
cell=$(gis g.region -g | sed -n 's/^nsres=//p')
gis r.watershed -s elevation=dem threshold="$(awk -v a="$km2" -v c="$cell" 'BEGIN { print int(a * 1e6 / (c * c) + 0.5) }')" \
  drainage=direction accumulation=accumulation basin=basins
gis g.region n="$y" s="$y" e="$x" w="$x" grow=5 align=dem
read -r x y < <(gis r.stats -gn input=accumulation |
  awk '{ a = $3 < 0 ? -$3 : $3; if (a > best) { best = a; x = $1; y = $2 } } END { print x, y }')
gis g.region raster=dem
gis r.water.outlet input=direction output=catchment coordinates="$x,$y"
gis g.region zoom=catchment
# Subbasins: the basins within the catchment, numbered 1, 2, ... (r.clump, in raster order);
# directions as ESRI D8 codes (1 east, 2 south-east, 4 south ... 128 north-east) from those of
# GRASS (8 east, 7 south-east, 6 south ... 1 north-east); land use by the example's elevation
# bands (make_landuse.sh), soil type 1 everywhere.
gis r.mapcalc "reaches = if(catchment, basins, null())"
gis r.clump -d input=reaches output=zones
gis r.mapcalc "flow_directions = if(catchment, int(exp(2, 8 - abs(direction))), null())"
gis r.mapcalc "landuse = if(catchment, if(dem < 2500, 1, if(dem < 3100, 3, 2)), null())"
gis r.mapcalc "soil = if(catchment, 1, null())"
gis r.mapcalc "dem_catchment = if(catchment, dem, null())"
for grid in zones flow_directions landuse soil; do
  gis r.out.gdal -c input=$grid output="$folder/$grid.tif" format=GTiff type=Int32 nodata=-9999
done
gis r.out.gdal -c input=dem_catchment output="$folder/dem.tif" format=GTiff type=Float32 nodata=-9999

# 2. GDAL: the grids as ESRI ASCII grids, elevation to 0.1 m. Then a fall on every flat: each
#    cell at least 1 cm above the cell it drains to (raised where it is not, from the outlet up),
#    so that water finds a lower cell everywhere; the elevation model to 0.01 m.
for grid in zones flow_directions landuse soil; do
  gdal_translate -q -of AAIGrid "$folder/$grid.tif" "$folder/$grid.asc"
done
gdal_translate -q -of AAIGrid -co DECIMAL_PRECISION=1 "$folder/dem.tif" "$folder/filled.asc"
awk 'FNR <= 6 { if (tolower($1) == "nodata_value") nodata = $2; if (FNR != NR) header = header $0 "\n"; next }
  FNR == NR { for (c = 1; c <= NF; ++c) direction[FNR - 6, c] = $c; next }
  { rows = FNR - 6; columns = NF; for (c = 1; c <= NF; ++c) if ($c != nodata) z[rows, c] = int($c * 100 + ($c < 0 ? -0.5 : 0.5)) }
  END {
    split("1 2 4 8 16 32 64 128", code); split("0 1 1 1 0 -1 -1 -1", dr); split("1 1 0 -1 -1 -1 0 1", dc)
    for (k in z) { split(k, p, SUBSEP); for (i = 1; i <= 8; ++i) if (direction[k] == code[i] && (p[1] + dr[i], p[2] + dc[i]) in z) to[k] = (p[1] + dr[i]) SUBSEP (p[2] + dc[i]) }
    do { raised = 0; for (k in to) if (z[k] <= z[to[k]]) { z[k] = z[to[k]] + 1; raised = 1 } } while (raised)
    printf "%s", header
    for (r = 1; r <= rows; ++r) for (c = 1; c <= columns; ++c) printf "%s%s", (r, c) in z ? sprintf("%.2f", z[r, c] / 100) : nodata, c < columns ? " " : "\n"
  }' "$folder/flow_directions.asc" "$folder/filled.asc" >"$folder/dem.asc"
rm -f "$folder"/*.tif "$folder"/*.aux.xml "$folder"/*.prj "$folder/filled.asc"

# 3. Routing descriptions along the drainage directions of GRASS (docs/routing.md), their
#    storage constants for the step length and discharge range of the control file of step 4
#    (lines 2 and 3 of the example's [routing_model]).
read -r minutes range < <(awk '$1 == "[routing_model]" { getline; getline; m = $1; getline
  print m, $1 "," $2 "," $3; exit }' "$here/cucharas.ctl")
bash "$here/make_routing.sh" -t "$minutes" -q "$range" "$folder/dem.asc" "$folder/zones.asc" "$folder/flow_directions.asc" \
  >"$folder/routing.txt"

# 4. The control file: the example's, with these grids, its station files, one set of soil-model
#    values for subbasins 1 to n and the routing descriptions of step 3.
zones=$(awk 'NR > 6 { for (i = 1; i <= NF; ++i) if ($i > n) n = $i } END { print n }' "$folder/zones.asc")
awk -v zones="$zones" -v routing="$folder/routing.txt" -v meteo="$here/meteo/" '
  /^\[/ { section = $1 }
  NR == 1 { print "# A catchment made by make_catchment.sh from the example'"'"'s control file."; next }
  { gsub(/cucharas_zones100/, "zones"); gsub(/cucharas_dem100/, "dem")
    gsub(/cucharas_landuse100/, "landuse"); gsub(/cucharas_soil100/, "soil"); gsub(/cucharas_storage/, "catchment_storage")
    gsub(/\$inputs\/\/meteo\//, meteo) }
  section == "[unsatzon_model]" && /subbasin codes$/ { print "1 " zones "  subbasin codes"; values = 6; next }
  values > 0 { --values; print $1, $1 substr($0, index($0, "  ")); next }
  section == "[routing_model]" && /^TG / { next }
  section == "[routing_model]" && $1 == "end" { while ((getline line < routing) > 0) print line; next }
  { print }' "$here/cucharas.ctl" >"$folder/catchment.ctl"
echo "make_catchment.sh: $zones subbasins, $(grep -c . "$folder/routing.txt") routing lines, control file $folder/catchment.ctl"
