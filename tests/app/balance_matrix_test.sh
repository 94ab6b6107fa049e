#!/usr/bin/env bash
# Runs one group of the balance matrix (balance_matrix.cases) on one and on three processes, the
# rows side by side on the cores the runner may use (side_by_side, row_cores), each row's two
# runs at the same time too, the lines of each row printed together in the table's order: each
# configuration runs four days of the small catchment (small_catchment.sh) with the grids of its
# water written in double precision every step, and its water balance closes on every step
# (catchment_balance.sh, strict mode -m: the stores and fluxes found from the control file); its
# statistics that have a grid of the same quantity equal the zone means of their grids
# (statistics_net.sh, the statistics written every step).
# Usage: balance_matrix_test.sh <kelvo> <mpiexec> <examples/cucharas> <module-examples.md> <group>
# Lines of the table: <group>|<name>|moves=<flux>:<share>,...|<preparation>; the preparation is
# evaluated in the case's folder with the helpers of small_catchment.sh and those below. The
# fluxes are those the balance names ("moving" lines of catchment_balance.sh: rain, snowmelt,
# directflow, interflow, lateral, irrigation, withdrawal, ...), each summed over the run; a row
# fails when one of them moves less than its share of the precipitation, so the processes it is
# there for carry water. Rows of the group "refused" have no moves field. Prints a line per case
# and process count: "<name> on <processes>: worst residual <mm> mm, <share> of the
# precipitation" and one of its moving fluxes, and fails when three processes print other lines,
# statistics files or process 0's storage content file than one. A row whose preparation calls
# chloride balances that tracer too, and one that calls surface_chloride_at_most bounds its
# surface concentration in every step. The times, to find the slow rows in a log: "<name> on
# <processes>: wall time <s> s, its longest run of kelvo <s> s (limit <s> s)" and "<name>: wall
# time <s> s for the row".
set -uo pipefail
kelvo=$1 mpiexec=$2 examples=$3 reference=$4 group=$5
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/small_catchment.sh"
source "$here/warm_start_table.sh"
chapter=$(dirname "$reference")/warm-start.md
case_folder balance_matrix
small_catchment "$examples" fixture 4 || exit 1

# module <fragment> [<section header>...]: a fragment of docs/module-examples.md with the
# commands of its "run first" lines.
module() {
  local command
  while IFS= read -r command; do eval "$command" >/dev/null || fail "$name: $command failed"; done < <(
    awk -v name="$1" '$0 == "```kelvo " name { inside = 1; next } inside && /^```/ { exit }
      inside { if (sub(/^# run first: /, "")) print }' "$reference")
  fragment "$@"
}
# also <fragment> [<section header>...]: a second module's fragment in a case that already has
# the [standard_grids] of another one (module): that fragment's sections but [standard_grids]
# (or those named), and of its standard grids those the case lacks, added to the case's.
also() {
  local name=$1 grids; shift
  [[ $# -gt 0 ]] || set -- $(awk -v name="$name" '$0 == "```kelvo " name { inside = 1; next } inside && /^```/ { exit }
    inside && /^\[/ && $1 != "[standard_grids]" { print $1 }' "$reference")
  grids=$(awk -v name="$name" '$0 == "```kelvo " name { inside = 1; next } inside && /^```/ { exit }
    inside && /^\[/ { take = $1 == "[standard_grids]"; k = 0; next } take && ++k > 1 { print }' "$reference")
  module "$name" "${@:-[none]}" || return 1
  awk -v grids="$grids" '$1 == "[standard_grids]" { inside = 1; print; getline; count = $0; next }
    inside && /^\[/ { n = split(grids, g, "\n"); for (i = 1; i <= n; ++i) { split(g[i], w, " "); if (!(w[1] in have)) { body = body g[i] "\n"; ++added } }
      c = count; sub(/^[0-9]+/, "", c); printf "%d%s\n%s", count + added, c, body; inside = 0 }
    inside { body = body $0 "\n"; have[$1] = 1; next } { print }' "$example" >also.ctl && mv also.ctl "$example"
}
# constant_grid <identifier> <value>: a standard grid of that identifier filled with the value.
constant_grid() {
  awk -v grid="$1.asc $1 fillcode = 0 readcode = 0 defaultValue = $2" '$1 == "[standard_grids]" { print; getline
      sub(/^[0-9]+/, $1 + 1) } { print } /^cucharas_soil100.asc soil_types/ { print grid }' "$example" >grid.ctl &&
    mv grid.ctl "$example"
}
# mends <flux>...: the fluxes on which the mends a row guards act; each must be among the row's
# moves= fluxes, so that the row keeps moving the water those mends act on.
mends() {
  local flux
  for flux; do
    [[ ,${moves#moves=}, == *,"$flux":* ]] || { fail "$name: mends $flux, which moves= does not name"; return 1; }
  done
}
# four_days: the run ends three days after its start (a fragment may bring its own period), in
# the next month when the start lies in the last days of one.
four_days() {
  awk '$1 == "[model_time]" { inside = 1; k = 0; print; next }
    inside && ++k <= 8 { v[k] = $1; rest[k] = $0; sub(/^[^ \t]+/, "", rest[k]); if (k < 8) next
      split("31 28 31 30 31 30 31 31 30 31 30 31", length_, " ")
      day = v[2] + 3; month = v[3] + 0; year = v[4] + 0
      if (day > length_[month]) { day -= length_[month]; if (++month > 12) { month = 1; ++year } }
      for (i = 1; i <= 4; ++i) print v[i] rest[i]
      print 24 rest[5]; print day rest[6]; print month rest[7]; print year rest[8]; inside = 0; next }
    { print }' "$example" >period.ctl && mv period.ctl "$example"
}
# net_outputs: the statistics the statistics net checks written every step for every zone
# (2001), their grids in double precision every step (statistics_net.sh -l); a tracer's line
# gets statcode 2001 and gridcode 2.
net_outputs() {
  local lines
  lines=$(bash "$here/statistics_net.sh" -l "$example") || return 1
  awk -v lines="$lines" 'BEGIN { n = split(lines, l, "\n"); for (i = 1; i <= n; ++i) { split(l[i], f, " ")
      if (f[1] == "statistic") statistic[f[2], f[3]] = 1; else if (f[1] == "tracer") tracer[f[2], f[3]] = 1; else grid[f[1], f[2] + 1] = 1 } }
    /^\[/ { section = $1; k = 0; print; next } { ++k }
    (section, k) in statistic && NF >= 2 { sub(/^[^ \t]+[ \t]+[0-9]+/, $1 " 2001") }
    (section, k) in tracer { sub(/statcode *= *[0-9]+/, "statcode = 2001"); sub(/gridcode *= *[0-9]+/, "gridcode = 2") }
    (section, k) in grid { sub(/^[0-9]+/, "2") }
    { print }' "$example" >net.ctl && mv net.ctl "$example"
}
# period <day> <month>: the run starts on that day of 1990 (and ends three days later).
period() { nth "[model_time]" 2 "$1       start day" && nth "[model_time]" 3 "$2       start month"; }
# forcing <precipitation|temperature> <awk expression of the station value x>: the values of the
# case's copy of that station file changed (missing values kept), e.g. a storm: forcing
# precipitation 'x * 20'; a warm spell: forcing temperature 'x + 8'.
forcing() {
  local file=$meteo/$1_daily.txt
  awk -F '\t' -v OFS='\t' '$1 ~ /^[0-9]+$/ { for (i = 5; i <= NF; ++i) if ($i + 0 > -9998) { x = $i + 0; $i = sprintf("%.3f", '"$2"') } } { print }' \
    "$file" >forcing.txt && mv forcing.txt "$file"
}
# moving <moves field> <balance output>: "<flux> <mm> mm (<share> of P)" of each flux the row
# names, then a line "FAILED <flux> ..." for each one missing or moving less than its share.
moving() {
  awk -v moves="${1#moves=}" '
    $1 == "moving" { mm[$2] = $3; share[$2] = $5 }
    END {
      n = split(moves, m, ",")
      for (k = 1; k <= n; ++k) {
        split(m[k], f, ":")
        if (!(f[1] in mm)) { bad = bad "FAILED " f[1] ": the balance names no such flux\n"; continue }
        line = line sprintf("%s%s %+.4e mm (%.3e of P)", k > 1 ? ", " : "", f[1], mm[f[1]], share[f[1]])
        if (!(share[f[1]] + 0 >= f[2] + 0)) bad = bad sprintf("FAILED %s moves %.3e of P, less than %s\n", f[1], share[f[1]], f[2])
      }
      printf "%s\n%s", line, bad
    }' "$2"
}
# snow_energy_balance <method>: the snow model by the energy balance (methods 5 to 14), with the
# lines those methods read after the read code of the snow grids.
snow_energy_balance() {
  local lines="snow_temperature.asc\n0\nsnow_temperature_zones.txt 0\nsnow_surface_temperature.asc\n0\n"
  lines+="snow_surface_temperature_zones.txt 0\nslide_input.asc\n0\nslide_input_zones.txt 0\nslide_mobile.asc\n0\n"
  lines+="slide_mobile_zones.txt 0\nslide_deposition.asc\n0\nslide_deposition_zones.txt 0\n55\n1\n30\n0.01\n1\n1\n1\n"
  nth "[snow_model]" 3 "$1       method: energy balance" &&
    awk -v lines="$lines" '$1 == "[snow_model]" { inside = 1; k = 0; print; next }
      inside && ++k == 43 { print; printf "%s", lines; inside = 0; next } { print }' "$example" >snow.ctl &&
    mv snow.ctl "$example"
}
# slide_grids: the grids of the slide methods (6, 7, 8, 9, 12, 14) as constants, a slope of 35
# degrees everywhere and equal shares to the four neighbours.
slide_grids() {
  awk '$1 == "[standard_grids]" { print; getline; sub(/^[0-9]+/, $1 + 5); print; next } { print }
    /^cucharas_soil100.asc soil_types/ { print "slope_angle.asc slope_angle fillcode = 0 readcode = 0 defaultValue = 35"
      for (k = 1; k <= 4; ++k) print "slidefraction" k ".asc slidefraction" k " fillcode = 0 readcode = 0 defaultValue = 0.25" }' \
    "$example" >slides.ctl && mv slides.ctl "$example"
}
# dynamic_glaciers <method>: the glaciers of the glacier fragment as dynamic glaciers (methods 11
# to 13): their shares a quarter of the grid ice_firn (0.25 ice, 0.5 firn), written as
# glacierized_cells.asc, one glacier per subbasin (coded as the subbasin), and the lines of
# [ice_firn] those methods read.
dynamic_glaciers() {
  local dir=examples/cucharas/synthetic
  module glaciers &&
    awk 'NR <= 6 { print; next } { for (i = 1; i <= NF; ++i) if ($i > 0) $i = $i / 4; print }' \
      $dir/ice_firn.asc >$dir/glacierized.asc &&
    awk 'FNR == NR { if (FNR > 6) for (i = 1; i <= NF; ++i) zone[FNR, i] = $i; next }
      FNR <= 6 { print; next } { for (i = 1; i <= NF; ++i) $i = $i > 0 ? zone[FNR, i] : -9999; print }' \
      $zones $dir/ice_firn.asc >$dir/glacier_codes.asc &&
    sed -i -e 's|^synthetic/ice_firn.asc ice_firn fillcode = 0$|synthetic/glacierized.asc GlacierizedCells fillcode = 0 outname = glacierized_cells.asc\nsynthetic/glacier_codes.asc GlacierCodes fillcode = 0|' \
      -e 's/^5       further grids/6       further grids/' "$example" &&
    awk -v method="$1" '$1 == "[ice_firn]" { print
        n = split(method " 6 5 3.5 2 0.00005 0.0001 0.00003 0.00006 24 120 240 0 0 0", v, " ")
        for (i = 1; i <= n; ++i) print v[i]
        print "glacier_firn_melt.asc\n0\nglacier_firn_zones.txt 2001\nglacier_ice_melt.asc\n0\nglacier_ice_zones.txt 2001"
        print "glacier_melt_zones.txt 2001\nglacier_snow_melt_zones.txt 2001\n0       read code of the glacier grids: cold start"
        print "3 3800 0.5\n30 9\n28.5 1.36 5 1"
        print "glacier_firn_stack.asc\n3\nglacier_firn_zones_we.txt 2001\nglacier_mass_balance.asc\n3\nglacier_mass_balance_old.asc\n3"
        print "glacier_balance_zones.txt 2001\nglacier_balance_part_zones.txt 2001\n1\nglacier_snow_without_zones.txt 2001"
        print "glacier_snow_solid.asc\n0\nglacier_snow_liquid.asc\n0\nglacier_snow_total.asc\n0\nglacier_snow_melt.asc\n0"
        print "glacier_surface_temperature.asc\n0\nglacier_snow_temperature.asc\n0\nglacier_snow_evaporation.asc\n0\n1000 0.25"
        skip = 1; next }
      skip && /^\[/ { skip = 0 } !skip' "$example" >ice.ctl && mv ice.ctl "$example"
}
# irrigation <origin> <mm a day> [<subbasin>]: the irrigation fragment with a fixed schedule on
# the second to fourth day of January (origin 1 groundwater, 2 rivers and reservoirs), on every
# cell or on the cells of one subbasin only.
irrigation() {
  module irrigation &&
    set_line "$example" '1 meadow 2 1' "1 field 1 $1 8 3 3\n1 2 $2\n1 3 $2\n1 4 $2" || return 1
  [[ $# -lt 3 ]] && return 0
  awk -v s="$3" 'NR <= 6 { print; if (tolower($1) == "nodata_value") nodata = $2; next }
    { line = ""; for (i = 1; i <= NF; ++i) line = line " " ($i == nodata ? nodata : $i == s ? 1 : 0); print line }' \
    examples/cucharas/cucharas_zones100.asc >examples/cucharas/irrigation_codes.asc &&
    set_line "$example" 'irrigation_codes.asc irrigation_codes' 'irrigation_codes.asc irrigation_codes fillcode = 0'
}
# irrigation_from_both <mm a day>: irrigation as above, the cells of odd zones from the
# groundwater (type 1), those of even zones from the rivers (type 2).
irrigation_from_both() {
  irrigation 1 "$1" && after "$example" "[irrigation_table]" 2 &&
    set_line "$example" "1 4 $1" "1 4 $1\n2 pasture 1 2 8 3 3\n1 2 $1\n1 3 $1\n1 4 $1" &&
    awk 'NR <= 6 { print; if (tolower($1) == "nodata_value") nodata = $2; next }
      { line = ""; for (i = 1; i <= NF; ++i) line = line " " ($i == nodata ? nodata : $i % 2 ? 1 : 2); print line }' \
      $zones >examples/cucharas/irrigation_codes.asc &&
    set_line "$example" 'irrigation_codes.asc irrigation_codes' 'irrigation_codes.asc irrigation_codes fillcode = 0'
}
# groundwater_model: the groundwater model of its fragment running below the soil of the case,
# its six grids (constants as in the fragment) added to the case's [standard_grids].
groundwater_model() {
  module groundwater "[groundwater_flow]" &&
    awk '$1 == "[standard_grids]" { print; getline; sub(/^[0-9]+/, $1 + 6); print; next } { print }
      /^cucharas_soil100.asc soil_types/ { n = split("aquifer_thickness_1 20 gw_k_x_1 1e-4 gw_k_y_1 1e-4 " \
          "gw_storage_coeff_1 0.15 gw_boundary_fix_h_1 -9999 gw_boundary_fix_q_1 -9999", g, " ")
        for (i = 1; i < n; i += 2) print g[i] ".asc " g[i] " fillcode = 0 readcode = 0 defaultValue = " g[i + 1] }' \
      "$example" >gw.ctl && mv gw.ctl "$example"
}
# second_aquifer_layer <leakage coefficient>: the groundwater model (already in the case) with a
# second aquifer layer of 20 m below the first (the constants of the first), joined to it by
# that leakage coefficient (gw_kolmation_1), its heads written at the end of the run.
second_aquifer_layer() {
  awk -v leakage="$1" '$1 == "[standard_grids]" { print; getline; sub(/^[0-9]+/, $1 + 7); print; next }
    $1 == "[groundwater_flow]" { inside = 1; k = 0 } inside && ++k == 10 { sub(/^1 /, "2 ") }
    { print }
    /^gw_boundary_fix_q_1.asc gw_boundary_fix_q_1 / { n = split("aquifer_thickness_2 20 gw_k_x_2 1e-4 gw_k_y_2 1e-4 " \
        "gw_storage_coeff_2 0.15 gw_boundary_fix_h_2 -9999 gw_boundary_fix_q_2 -9999 gw_kolmation_1 " leakage, g, " ")
      for (i = 1; i < n; i += 2) print g[i] ".asc " g[i] " fillcode = 0 readcode = 0 defaultValue = " g[i + 1] }
    inside && /^[0-9]+ +write code/ && ++codes == 4 { print "heads2.asc\n3\nflowx2.asc\n0\nflowy2.asc\n0\nbalance2.asc\n0"; inside = 0 }' \
    "$example" >gw.ctl && mv gw.ctl "$example"
}
# irrigation_with_groundwater_model <origin> <mm a day>: irrigation as above on every cell, with
# the groundwater model running below the soil.
irrigation_with_groundwater_model() { irrigation "$1" "$2" && groundwater_model; }
# fixed_head_at_the_lowest_cell <m>: the first aquifer layer of the groundwater fragment held
# at a fixed head m metres below the surface of the lowest catchment cell, which drains the
# aquifer out of the catchment.
fixed_head_at_the_lowest_cell() {
  awk -v depth="$1" 'FNR == NR { if (FNR > 6) for (i = 1; i <= NF; ++i) zone[FNR, i] = $i; else if (tolower($1) == "nodata_value") nodata = $2; next }
    FNR <= 6 { header[FNR] = $0; next }
    { for (i = 1; i <= NF; ++i) { h[FNR, i] = $i; if (zone[FNR, i] != nodata && (low == "" || $i < low)) { low = $i; at = FNR SUBSEP i } } rows = FNR; cols = NF }
    END { for (k = 1; k <= 6; ++k) print header[k]
      for (r = 7; r <= rows; ++r) { line = ""; for (i = 1; i <= cols; ++i) line = line (i > 1 ? " " : "") (r SUBSEP i == at ? h[r, i] - depth : nodata); print line } }' \
    $zones $dem >examples/cucharas/gw_fixed_head.asc &&
    set_line "$example" 'gw_boundary_fix_h_1.asc gw_boundary_fix_h_1 ' 'gw_fixed_head.asc gw_boundary_fix_h_1 fillcode = 0'
}

# lake <m3> [<m> [<subbasin> <row> <column>]]: the lake model with lake 4 on four cells of
# subbasin 4 (rows 12 and 13, columns 14 and 15; or that subbasin's lake on the four cells from
# that row and column on, lake_cells), the reservoir added to its routing description holding
# that volume at the start and releasing 5 m3/s at 1e7 m3; its top lies 2 m (or the height
# given) above its highest cell (elevation + maximum ponding, in m); the other cells pond up to
# 50 mm.
lake() {
  lake_cells "${3:-4}" "${4:-12}" "${5:-14}" "${2:-2}" &&
    awk -v subbasin="${3:-4}" -v volume="$1" '$1 == "TG" && $2 == subbasin && $3 == "(A" { $0 = $0 " SP " subbasin " file = lake_" subbasin ".txt V0 = " volume " C0 = 0" }
      { print }' "$example" >lake.ctl && mv lake.ctl "$example" &&
    printf '\n[abstraction_rule_reservoir_%d]\n2\n0 0\n1e7 5\n' "${3:-4}" >>"$example" &&
    lake_model_section
}
# lake_cells <subbasin> <row> <column> [<m>]: the four cells of rows <row>, <row> + 1 and
# columns <column>, <column> + 1 (each in that subbasin) carry the number of the subbasin in the
# grid lake_codes, their top 2 m (or the height given) above the highest of them; a case's first
# lake cells bring that grid, the grid of the maximum ponding (50 mm on the other cells) and
# ponding on, a later call adds its cells to them. With the lake model on every reservoir (SP) is
# a lake: a routing description's own reservoir of that number (a fragment's) lies in these cells.
lake_cells() {
  local dir=examples/cucharas first=1
  [[ ! -e $dir/lake_codes.asc ]] || first=0
  awk -v subbasin="$1" -v row="$2" -v column="$3" -v above="${4:-2}" -v pond=$dir/max_ponding.asc -v codes=$dir/lake_codes.asc -v first=$first '
    BEGIN { if (!first) { while ((getline x < pond) > 0) if (++p > 6) { n = split(x, f, " "); for (i = 1; i <= n; ++i) old_pond[p - 6, i] = f[i] }
        while ((getline x < codes) > 0) if (++q > 6) { n = split(x, f, " "); for (i = 1; i <= n; ++i) old_code[q - 6, i] = f[i] } } }
    FNR == NR { if (FNR > 6) for (i = 1; i <= NF; ++i) zone[FNR - 6, i] = $i; next }
    FNR <= 6 { header[FNR] = $0; next }
    { rows = FNR - 6; cols = NF; for (i = 1; i <= NF; ++i) z[rows, i] = $i }
    END {
      for (r = row; r <= row + 1; ++r) for (c = column; c <= column + 1; ++c) {
        if (zone[r, c] != subbasin) { print "lake: cell " r " " c " lies in zone " zone[r, c] > "/dev/stderr"; exit 1 }
        if (!first && old_code[r, c] != -1) { print "lake: cell " r " " c " lies in lake " old_code[r, c] > "/dev/stderr"; exit 1 }
        if (z[r, c] + above > top) top = z[r, c] + above }
      for (k = 1; k <= 6; ++k) { print header[k] >pond; print header[k] >codes }
      for (r = 1; r <= rows; ++r) {
        p = l = ""
        for (c = 1; c <= cols; ++c) {
          inside = r >= row && r <= row + 1 && c >= column && c <= column + 1
          p = p (c > 1 ? " " : "") (z[r, c] == -9999 ? -9999 : inside ? sprintf("%.6f", top - z[r, c]) : first ? 0.05 : old_pond[r, c])
          l = l (c > 1 ? " " : "") (z[r, c] == -9999 ? -9999 : inside ? subbasin : first ? -1 : old_code[r, c])
        }
        print p >pond; print l >codes
      } }' $zones $dem || return 1
  ((first)) || return 0
  awk '$1 == "[standard_grids]" { print; getline; sub(/^[0-9]+/, $1 + 2); print; next }
    /^0       ponding: off/ { print "1       ponding: on"; next }
    { print }
    /^cucharas_soil100.asc soil_types/ { print "lake_codes.asc lake_codes fillcode = 0"; print "max_ponding.asc max_ponding_storage fillcode = 0" }' \
    "$example" >lake.ctl && mv lake.ctl "$example"
}
# lake_model_section: the section [lake_model] (lakes on, the grids unchanged, the states not
# read), once in a case.
lake_model_section() {
  grep -q '^\[lake_model\]' "$example" ||
    printf '\n[lake_model]\n1       lakes on\n1       initialisation: grids unchanged\n0.08    albedo of open water\n0.001   z0 of open water\n0       states not read\n' >>"$example"
}
# ponding <m>: the soil's ponding on, every cell holding up to that depth (m) as a pond.
ponding() {
  awk -v depth="$1" '/^[0-9]+ +further grids/ { sub(/^[0-9]+/, $1 + 1) }
    /^0       ponding: off/ { print "1       ponding: on"; next } { print }
    /^cucharas_soil100.asc soil_types/ { print "max_ponding.asc max_ponding_storage fillcode = 0 readcode = 0 defaultValue = " depth }' \
    "$example" >pond.ctl && mv pond.ctl "$example"
}
# chloride <concentration>: the row balances the chloride of the tracer fragment too (tracer 1,
# from that concentration in the soil; chloride_outputs and chloride_balance of
# small_catchment.sh), in a second run of the case with its grids in ASCII.
chloride() { chloride_soil=$1 && chloride_outputs "$1"; }
# first_days <k>: the run ends on its k-th day (in the next month when the start lies in the
# last days of one).
first_days() {
  awk -v k="$1" '$1 == "[model_time]" { inside = 1; n = 0; print; next }
    inside && ++n == 2 { day = $1 } inside && n == 3 { month = $1 + 0 }
    inside && n == 6 { split("31 28 31 30 31 30 31 31 30 31 30 31", length_, " ")
      day += k - 1; if (day > length_[month]) { day -= length_[month]; month = month % 12 + 1 }
      sub(/^[0-9]+/, day) }
    inside && n == 7 { sub(/^[0-9]+/, month); inside = 0 } { print }' "$example" \
    >days.ctl && mv days.ctl "$example"
}
# two_vegetation_layers: the land-use codes of the example as entries of two vegetation layers
# (grassland under conifers, conifers over aspen, aspen over grassland), the per-layer variable
# grids (those named with 1) for layer 2 too.
two_vegetation_layers() {
  printf '\n[multilayer_landuse]\n3\n1 grassland_under_conifers { Landuse_Layers = 2, 1; }\n' >>"$example" &&
    printf '2 conifers_over_aspen { Landuse_Layers = 2, 3; }\n3 aspen_over_grassland { Landuse_Layers = 3, 1; }\n' >>"$example" &&
    awk '$1 == "[variable_grids]" { inside = 1; print; getline; count = $1 + 0; rest = $0; sub(/^[0-9]+/, "", rest); next }
      inside && /^\[/ { inside = 0; printf "%d%s\n%s", count + extra, rest, body; printf "%s", added }
      inside { body = body $0 "\n"
        if (NF >= 4 && $2 ~ /1$/) { layer = $0; gsub(/1\.asc /, "2.asc ", layer); sub(/1 /, "2 ", layer); take = 2; ++extra; added = added layer "\n"; next }
        if (take) { --take; added = added $0 "\n" }
        next }
      { print }' "$example" >layers.ctl && mv layers.ctl "$example"
}
# finer_raster <k>: the case on the example's grids at every k-th row and column (the fixture's
# every 8th), first in a preparation.
finer_raster() { rm -rf examples && small_catchment "$examples" finer 4 "$1" && mv finer examples; }
# land_routing: the river grids of the surface-routing fragment nodata outside the channels, so
# that the head iteration (method 6) routes the surface water over the land.
land_routing() {
  local grid
  for grid in river_depth river_width; do
    awk 'NR <= 6 { print; if (tolower($1) == "nodata_value") nodata = $2; next }
      { for (i = 1; i <= NF; ++i) if ($i == 0) $i = nodata; print }' examples/cucharas/river/$grid.asc >grid.tmp &&
      mv grid.tmp examples/cucharas/river/$grid.asc || return 1
  done
}
# no_evaporation: the factors of HAMON 0, so that no water evaporates and no tracer is left
# behind more concentrated than the water that brought it.
no_evaporation() {
  awk '$1 == "[evapotranspiration]" { inside = 1; k = 0 } inside && ++k == 5 { $0 = "0 0 0 0 0 0 0 0 0 0 0 0"; inside = 0 }
    { print }' "$example" >et.ctl && mv et.ctl "$example"
}
# surface_chloride_at_most <mg/l>: the chloride run (chloride) writes the surface concentration
# grid every step, and no cell of it may exceed that bound in any step.
surface_chloride_at_most() {
  surface_bound=$1 && sed -i 's/^\(Chl non_radioactive .*\)gridcode = 3/\1gridcode = 2/' "$example"
}
# surface_chloride_check <run folder>: "surface chloride at most <highest> mg/l (bound <b>)" over
# every dated surface concentration grid of the run; fails above the bound (by more than a
# millionth of it: the grids print six digits).
surface_chloride_check() {
  local grids=("$1"/chlSurfa_1990????.???)
  [[ -e ${grids[0]} ]] || { echo "no dated surface concentration grid chlSurfa_<date> in $1"; return 1; }
  awk -v bound="$surface_bound" 'FNR <= 6 { if (tolower($1) == "nodata_value") nodata = $2; next }
    { for (i = 1; i <= NF; ++i) if ($i != nodata && (highest == "" || $i + 0 > highest + 0)) { highest = $i; at = FILENAME } }
    END { sub(/.*_/, "", at); printf "surface chloride at most %s mg/l (%s; bound %s)\n", highest, at, bound
      exit !(highest + 0 <= bound * (1 + 1e-6)) }' "${grids[@]}"
}
# time_limit <s>: the runs of a row that needs longer than a fifth of the 120 s of run_kelvo on
# two loaded cores end after that many seconds (kept in the case's examples folder, which every
# run of the row copies).
time_limit() { echo "$1" >examples/time_limit; }
# append <variable> <line>: the line added to the lines the variable holds.
append() { if [[ -n ${!1} ]]; then printf -v "$1" '%s\n%s' "${!1}" "$2"; else printf -v "$1" '%s' "$2"; fi; }
# run <processes>: the case in the current folder; its exit status. Core dumps are on: a process
# that crashes leaves a core there for crashed. Its wall time in microseconds is added as a line
# to the file run_times names (a row's runs also run in subshells), when it names one.
run() {
  echo 1 >MpiSpeedFactor.dat
  local run_limit="" began=${EPOCHREALTIME//[!0-9]/} status
  [[ ! -e examples/time_limit ]] || read -r run_limit <examples/time_limit
  (ulimit -c unlimited 2>/dev/null; run_kelvo "$1" "$example" >console.txt 2>&1 </dev/null)
  status=$?
  [[ -z ${run_times:-} ]] || echo $((${EPOCHREALTIME//[!0-9]/} - began)) >>"$run_times"
  return $status
}
# seconds <microseconds>: the time in seconds with one decimal.
seconds() { printf '%d.%d' $(($1 / 1000000)) $(($1 % 1000000 / 100000)); }
# times_taken <label> <start in microseconds>: "<label>: wall time <s> s" since the start, and
# the longest run of kelvo (of the times in the file run_times) with the limit of a run.
times_taken() {
  local took=$((${EPOCHREALTIME//[!0-9]/} - $2)) longest=0 time_ limit=120
  [[ ! -e examples/time_limit ]] || read -r limit <examples/time_limit
  if [[ -s $run_times ]]; then while read -r time_; do ((time_ <= longest)) || longest=$time_; done <"$run_times"; fi
  echo "$1: wall time $(seconds $took) s, its longest run of kelvo $(seconds $longest) s (limit $limit s)"
}
# crashed: the innermost frames of the backtrace of each core in the current folder (none where
# the system does not write cores there), for the line of a failed run.
crashed() {
  local core
  for core in core*; do
    [[ -f $core ]] && echo " backtrace of $core: $(gdb -batch -ex bt "$kelvo" "$core" 2>/dev/null | grep '^#' | head -8 | tr '\n' ' ')"
  done
}
# The routing's stores reach an output only at the end of a run, and its channels start with the
# initial base flow routed: with routing on, a run of the first day alone gives the start of its
# balance, and the rows of the group "routing" check it after every step by runs of 2 and 3 days
# (the model being deterministic, their ends are the states of the four-day run after those steps).
routing_on() { awk '$1 == "[routing_model]" { getline; on = $1 + 0; exit } END { exit !on }' "$example"; }
routing_steps() {  # <processes>: the runs of 1.. days in days-1..; fails on a failed run
  local k last=1
  [[ $group == routing ]] && last=3
  for ((k = 1; k <= last; ++k)); do
    mkdir "days-$k" && cp -r examples "days-$k/" && (cd "days-$k" && first_days "$k" && run "$1") || {
      local status=$?
      fail "$name on $1: the run of $k days failed (exit status $status)$(cd "days-$k" 2>/dev/null && crashed)"
      return 1
    }
  done
}
# warm_grids <file>...: grids and stacks a row's warm start carries besides the soil's states:
# the first part's <file>.asc, or <file> when it names its extension (a stack: swes.stack),
# its state at the end, is read by the second part: a standard grid of that file (with
# readcode 0) read from it, a module's state or tracer file by the warm start of the module.
warm_grids() { warm_files="$*"; }
# surface_routing_storm <method>: surface routing by that method (without silting-up and the
# snow model) on a soil of low conductivity under a July storm, its velocity stack named
# velocity.stack as in docs/warm-start.md.
surface_routing_storm() {
  switch_off "[snow_model]" && module surface_routing "[standard_grids]" "[SurfaceRoutingModel]" &&
    nth "[SurfaceRoutingModel]" 3 "$1       method" && nth "[SurfaceRoutingModel]" 8 "velocity.stack  velocity stack" &&
    sed -i 's/ksat = 1e-5;/ksat = 1e-7;/' "$example" && period 10 7 && forcing precipitation 'x * 12'
}
# warm_start_as_documented <section>[=<method>]...: the grids and stacks a warm start carries
# are those the table of docs/warm-start.md gives for these sections (documented_states of
# warm_start_table.sh), as a user reads them there.
warm_start_as_documented() {
  local states
  states=$(documented_states "$chapter" "$@") && [[ -n $states ]] || { echo "docs/warm-start.md names no states of $*"; return 1; }
  warm_files=$(sed 's/\.asc$//' <<<"$states" | tr '\n' ' ')
}
# warm_start_equals_whole_run: the case's first two days, the soil's states written at their end
# (its state grids, those of warm_grids and the storage content files), then its last two days
# started warm from them (every module's read code of a cold start set to a warm start): every
# grid, statistics line and routed discharge of those days equals that of the whole run in the
# current folder, so the balance over both parts is the balance over the whole run. Prints a
# line for each that differs.
warm_start_equals_whole_run() {
  local start file last state=(soil_theta soil_hhyd soil_hgeo soil_gwstand soil_gwtheta soil_gwlevel soil_deltagw)
  local carried=(${warm_files:-})
  start=$(awk '$1 == "[model_time]" { getline; getline; print $1 + 0; exit }' "$example")
  mkdir first second && cp -r examples first/ && cp -r examples second/ || return 1
  # The first part ends on its second day, its state grids written at the end (or every step).
  awk -v last=$((start + 1)) -v grids=" ${state[*]} ${carried[*]} " '$1 == "[model_time]" { inside = 1; k = 0; print; next }
      inside && ++k == 6 { sub(/^[0-9]+/, last); inside = 0 }
      { print } $1 != "" && (index(grids, " " substr($1, 1, length($1) - 4) " ") && $1 ~ /.\.asc$/ || index(grids, " " $1 " ")) {
        getline; if ($1 != 2) sub(/^[0-9]+/, 3); print }' \
    "$example" >"first/$example" || return 1
  (cd first && run "$processes") || { echo "the first two days failed"; return; }
  local month
  month=$(awk '$1 == "[model_time]" { getline; getline; getline; print $1; exit }' "$example")
  last=$(printf '1990%02d%02d.024' "$month" $((start + 1)))
  ! compgen -G "first/*_$(printf '1990%02d%02d.024' "$month" $((start + 2)))" >/dev/null ||
    { echo "the first part ran past its second day"; return; }
  for file in "${state[@]}" "${carried[@]}"; do
    [[ $file == *.* ]] || file+=.asc
    if [[ -s first/${file%.asc}_$last ]]; then cp "first/${file%.asc}_$last" "second/examples/cucharas/$file"
    else cp "first/$file" second/examples/cucharas/ || { echo "the first two days wrote no $file"; return; }; fi
  done
  cp first/cucharas_storage.txt_* second/examples/cucharas/ || { echo "the first two days wrote no storage content file"; return; }
  awk -v first=$((start + 2)) -v carried=" ${carried[*]} " '$1 == "[model_time]" { inside = 1; k = 0; print; next }
      inside && ++k == 2 { sub(/^[0-9]+/, first); inside = 0 }
      /^0 +(storage )?read code[^:]*: cold start/ { sub(/^0/, "1"); sub(/cold start.*/, "warm start") }
      /^0 +heads from the soil/ { $0 = "1       heads read from their files" }
      $1 ~ /.\.asc$/ && index(carried, " " substr($1, 1, length($1) - 4) " ") && / readcode = 0/ { sub(/ readcode = 0 defaultValue = [^ ]+/, " readcode = 1") }
      { print }' "$example" >"second/$example" || return 1
  (cd second && run "$processes") || { echo "the warm start failed"; return; }
  local unlisted
  unlisted=$(undocumented_reads "$chapter" second/Kelvo_Diag_0.xml Kelvo_Diag_0.xml)
  [[ -z $unlisted ]] || echo "the warm start reads files the table of docs/warm-start.md lacks:" $unlisted
  # The dated grids, and every statistics file (its second line the caption "..._submodel:...").
  # A dated grid equals that of the run through byte for byte; a statistics file's lines after
  # its three header lines equal those of the run through from the first day of the warm start
  # on (its third column, the day, at least that day). One process compares them all.
  perl -e 'my $first = shift;
    sub content { open(my $in, "<:raw", $_[0]) or return undef; local $/; my $bytes = <$in>; close($in); return $bytes // "" }
    sub records { my $bytes = $_[0]; return () unless defined $bytes && length $bytes; $bytes =~ s/\n\z//; return split(/\n/, $bytes, -1) }
    my $number = qr/^[ \t]*[-+]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][-+]?[0-9]+)?[ \t]*$/;
    for my $file (@ARGV) {
      next unless -e $file;
      (my $whole = $file) =~ s{^second/}{};
      my $warm = content($file);
      if ($file =~ /\.024$/) {
        my $other = content($whole);
        print "$whole of the warm start differs\n" unless defined $other && $other eq $warm;
        next;
      }
      my @lines = records($warm);
      next unless $file =~ m{/routed_discharge\.txt$} || (@lines > 1 && index($lines[1], "_submodel:") >= 0);
      my @through = records(content($whole));
      my @later = grep { my $day = (split(" ", $_))[2] // ""; $day =~ $number ? $day >= $first : $day ge $first } @through[3 .. $#through];
      my @from = @lines[3 .. $#lines];
      print "$whole of the warm start differs\n" unless @from == @later && join("\n", @from) eq join("\n", @later);
    }' $((start + 2)) second/*_1990????.024 second/*.txt
}
# exercised: the rows of the group "routing" use the stores they are there for (in the
# storage content file and the element files of the run in the current folder).
exercised() {
  local storage=cucharas_storage.txt_0
  case $name in
  warm_start*) warm_start_equals_whole_run ;;
  reservoirs_and_abstractions)
    awk '/\(reservoir 1\)/ && $1 > 0 { found = 1 } END { exit !found }' $storage || echo "the reservoir holds no water"
    awk -F '\t' '$1 ~ /^[0-9]+$/ && $11 > 0 { found = 1 } END { exit !found }' reservoir_4.txt || echo "the reservoir releases nothing" ;;
  reservoir_draw_to_another_subbasin)
    awk -F '\t' '$1 ~ /^[0-9]+$/ && $29 > 0 { drawn = 1 } $1 ~ /^[0-9]+$/ && $7 < 1e5 { empty = 1 } END { exit !(drawn && empty) }' reservoir_4.txt ||
      echo "the rule does not draw the reservoir empty" ;;
  abstraction_above_the_flow)
    awk -F '\t' '$1 ~ /^[0-9]+$/ && $5 > 0 { ++n } END { exit n < 3 }' abstraction_1.txt || echo "the abstraction takes nothing"
    awk -F '\t' '$1 ~ /^[0-9]+$/ && $6 != 0 { found = 1 } END { exit found }' routed_discharge.txt || echo "subbasin 2 keeps flow" ;;
  glacier_share_reread_last_glacier_gone)
    awk '/^3\t.*_slr value/ && $2 + 0 > 0 { found = 1 } END { exit !found }' days-1/$storage ||
      echo "subbasin 3's glacier storages hold no water after the first day"
    awk '/^3\t.*_slr value/ && $2 + 0 != 0 { found = 1 } END { exit found }' $storage || echo "subbasin 3's glacier storages keep water" ;;
  flood_plains)
    awk '/Qflood/ { n = split(substr($0, 1, index($0, "(") - 1), v, " "); for (i = 1; i <= n; ++i) if (v[i] > 0) found = 1 }
      END { exit !found }' $storage ||
      echo "no flood plain holds water" ;;
  esac
}

cases=$(grep "^$group|${ONLY:-}" "$here/balance_matrix.cases")
[[ -n $cases ]] || { echo "FAILED: no case of group $group"; exit 1; }
# The group "refused": configurations the strict balance refuses (exit 2), not run; the list of
# its grids (-l) refuses each of them too, with the same lines.
if [[ $group == refused ]]; then
  while IFS='|' read -r _ name preparation; do
    [[ $preparation != moves=* ]] || { fail "$name: a refused row names no moving fluxes"; continue; }
    mkdir "$name" && cp -r fixture "$name/examples" && cd "$name" || exit 1
    # The grids in double precision, which -m would refuse apart.
    eval "$preparation" && awk '/^WriteAsciiGrids *=/ { print "WriteAsciiGrids = 0"; print "WriteDoubleGrids = 1"; next }
      !/^WriteDoubleGrids *=/' "$example" >double.ctl && mv double.ctl "$example" || fail "$name: the preparation failed"
    bash "$here/catchment_balance.sh" -m "$example" - . >strict.txt 2>&1
    strict=$?
    bash "$here/catchment_balance.sh" -l -m "$example" . >list.txt 2>&1
    listed=$?
    if [[ $strict -ne 2 || $listed -ne 2 ]] || ! grep -q "strict balance refused" strict.txt || ! cmp -s strict.txt list.txt; then
      fail "$name: -m exit $strict, -l exit $listed: $(cat strict.txt list.txt)"
    else
      echo "$name: refused by -m and -l: $(head -1 strict.txt)"
    fi
    cd .. || exit 1
  done <<<"$cases"
  [[ $failures -eq 0 ]]
  exit
fi
# matrix_run <processes>: the row ($name, $moves) prepared in the folder <name> on that many
# processes, in a copy of it, <name>-<processes>.
matrix_run() {
  local processes=$1 routed=0 line worst routing_lines kept net_last began=${EPOCHREALTIME//[!0-9]/}
  cp -r "$name" "$name-$processes" && cd "$name-$processes" || exit 1
  local run_times=$PWD/run_times.txt
  run "$processes"
  status=$?
  start=-
  routing_on && routed=1
  if [[ $status -ne 0 ]]; then
    fail "$name on $processes: exit status $status: $(grep -h -o '<line level="0" description= "[^"]*' Kelvo_Diag_0.xml | head -1 | sed 's/.*description= "//')$(crashed)"
  elif ((routed)) && ! routing_steps "$processes"; then
    :
  else
    ((routed)) && start=days-1
    # The run's dated binary grids as text once, for the balance and the statistics net both.
    local grid_text=../$name-$processes.grids
    perl "$here/dated_grids_as_text.pl" . "$grid_text" || fail "$name on $processes: its grids could not be read as text"
    bash "$here/catchment_balance.sh" -m "$example" -T "$grid_text" "$start" . >balance.txt 2>&1
    status=$?
    # The lines of the balance this runner prints and keeps, read by the shell itself.
    worst="" routing_lines=() kept=()
    while IFS= read -r line || [[ -n $line ]]; do
      case $line in
      "worst residual"*) append worst "$line"; kept+=("$line") ;;
      routing*) routing_lines+=("$name on $processes: $line"); kept+=("$line") ;;
      "  routing:   full precision"* | moving*) kept+=("$line") ;;
      esac
    done <balance.txt
    [[ $status -eq 2 ]] || echo "$name on $processes: $worst"
    [[ $status -eq 2 || ${#routing_lines[@]} -eq 0 ]] || printf '%s\n' "${routing_lines[@]}"
    [[ $status -eq 0 ]] || { cat balance.txt; fail "$name on $processes: the water balance does not close (status $status)"; }
    moved=$(moving "$moves" balance.txt)
    echo "$name on $processes: moves ${moved%%$'\n'*}"
    while IFS= read -r line; do [[ $line != FAILED* ]] || fail "$name on $processes: ${line#FAILED }"; done <<<"$moved"
    bash "$here/statistics_net.sh" "$example" . "$grid_text" >net.txt 2>&1 || { cat net.txt; fail "$name on $processes: a statistic differs from its grid"; }
    rm -rf "$grid_text"
    net_last=""
    while IFS= read -r line || [[ -n $line ]]; do net_last=$line; done <net.txt
    echo "$name on $processes: $net_last"
    { [[ ${#kept[@]} -eq 0 ]] || printf '%s\n' "${kept[@]}"; cat net.txt; } >lines.txt
    unused=$(exercised) && [[ -z $unused ]] || fail "$name on $processes: $unused"
    if [[ -n $chloride_soil ]]; then
      mkdir chloride && mv chloride-examples chloride/examples &&
        (cd chloride && run "$processes" && chloride_balance chloride "$chloride_soil") >chloride.txt
      status=$?
      sed "s/^/$name on $processes: /" chloride.txt
      cat chloride.txt >>lines.txt
      [[ $status -eq 0 ]] || fail "$name on $processes: the chloride balance does not close"
      if [[ -n $surface_bound ]]; then
        highest=$(surface_chloride_check chloride)
        status=$?
        echo "$name on $processes: $highest"
        echo "$highest" >>lines.txt
        [[ $status -eq 0 ]] || fail "$name on $processes: the surface chloride exceeds its bound"
      fi
    fi
    for folder in days-[2-9]; do
      [[ -d $folder ]] || continue
      (cd "$folder" && bash "$here/catchment_balance.sh" -m "$example" ../days-1 . >balance.txt 2>&1)
      status=$?
      worst=""
      while IFS= read -r line || [[ -n $line ]]; do [[ $line != "routing residual"* ]] || append worst "$line"; done <"$folder/balance.txt"
      echo "$name on $processes, $folder: $worst"
      [[ $status -eq 0 ]] || { cat "$folder/balance.txt"; fail "$name on $processes: the water balance of $folder does not close (status $status)"; }
    done
  fi
  times_taken "$name on $processes" "$began"
  cd .. || exit 1
}
# matrix_row <line of the table>: the row prepared once (in the folder <name>, its settings
# in chloride_soil, surface_bound and warm_files), run on 1 and on 3 processes side by side, then
# the same lines, statistics files and storage content file on both.
matrix_row() {
  local began=${EPOCHREALTIME//[!0-9]/}
  IFS='|' read -r _ name moves preparation <<<"$1"
  [[ $moves =~ ^moves=[a-z]+:[0-9.e-]+(,[a-z]+:[0-9.e-]+)*$ ]] || { fail "$name: no moves=<flux>:<share>,... field"; return; }
  mkdir "$name" && cp -r fixture "$name/examples" && cd "$name" || exit 1
  chloride_soil= surface_bound= warm_files=
  eval "$preparation" && four_days && { [[ -z $chloride_soil ]] || cp -r examples chloride-examples; } && net_outputs &&
    double_grids || { fail "$name: the preparation failed"; return; }
  cd .. || exit 1
  side_by_side matrix_run 2 $'1\n3'
  [[ ! -s $name-1/lines.txt ]] || cmp -s "$name-1/lines.txt" "$name-3/lines.txt" ||
    fail "$name: the balance on 3 processes differs from that on 1: $(diff "$name-1/lines.txt" "$name-3/lines.txt" | head -4)"
  # The statistics files (their second line the caption "<title>_submodel:<module>", the
  # tracers' too) print the same digits on 1 and 3 processes; process 0's storage content file
  # holds the states of the whole catchment (routing, the flow-travel-time zones and linear
  # storages of soil and surface routing): the same digits too. One process compares them all.
  local file
  while IFS= read -r file; do
    [[ -z $file ]] || fail "$name: $file on 3 processes differs from that on 1"
  done < <(perl -e 'my $other = shift; my $storage = 0;
    for my $file (@ARGV) {
      if ($file eq "--") { $storage = 1; next }
      next unless -e $file;
      local $/;
      open(my $in, "<:raw", $file) or next;
      my $bytes = <$in>;
      close($in);
      my @lines = split(/\n/, $bytes, 3);
      next unless $storage || (@lines > 1 && index($lines[1], "_submodel:") >= 0);
      (my $base = $file) =~ s{.*/}{};
      my $same = open(my $second, "<:raw", "$other/$base");
      $same &&= do { my $b = <$second>; close($second); defined $b && $b eq $bytes };
      print "$base\n" unless $same;
    }' "$name-3" "$name-1"/*.txt -- "$name-1"/*_storage.txt_0)
  echo "$name: wall time $(seconds $((${EPOCHREALTIME//[!0-9]/} - began))) s for the row"
}
side_by_side matrix_row "$(row_cores)" "$cases"
[[ $failures -eq 0 ]]
