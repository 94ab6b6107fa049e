#!/usr/bin/env bash
# The water balance of a whole catchment over a run, from its statistics files and the storage
# content files at both ends:
#   precipitation + inflows = outflows + change of the stores
# where inflows are the water brought from outside (irrigation from outside the catchment, melt
# taken from the glacier ice, river water infiltrating from the channels), outflows the
# evapotranspiration (with snow and interception evaporation) and the runoff of the subbasins
# into the channels, and the stores those written per step as
# statistics (snow, interception, soil water, surface water, groundwater) and those of the
# storage content file: the flow-time zones and the two linear storages of direct flow and
# interflow of every subbasin ([unsatzon_model], or [SurfaceRoutingModel] when surface routing
# runs, the soil model then passing its runoff through) and the three linear
# storages of the glacier runoff ([snow_model]). With the routing descriptions (-r) the channels
# are stores too ([routing_model]) and the outflow is the routed discharge at the outlet (-q).
# With -x the balance is that of a tracer, in mm times concentration: its fluxes are the water
# fluxes times their concentrations (FILE*W), its stores the grids and stacks of its amounts
# written at the end of the run and the tracer in the linear storages.
#
# Usage: catchment_balance.sh [options] <start folder> <run folder>
#   -p FILE        precipitation per step (statistics file of the catchment, mm); given more
#                  than once (snowfall and rain), the precipitation is their sum
#   -i FILE        a further inflow per step (mm)
#   -o FILE        an outflow per step (mm)
#                  -p, -i and -o take FILE*W too: each step's value times W, a number or the
#                  value of the same step in the statistics file W (a concentration); with -x
#                  a file W multiplies subbasin by subbasin, the products weighted by the
#                  shares of the subbasins
#   -s FILE        a store at the end of each step (mm)
#   -G GRID        with -z: a store given by an ASCII grid written at the end of the run, the
#                  mean of its cells that are not nodata; GRID*GRID2 multiplies cell by cell
#   -S STACK       with -z: a store given by a text stack written at the end of the run (twelve
#                  header lines, numlevels last, then the levels of each cell one a line), the
#                  sum of the levels of a cell, mean over the cells
#   -c NAME        the storage content files NAME_<process>
#   -e NAME=MM     the change of a store that no statistics file holds, found by the caller
#   -g K1,K2,K3:FILE  glacier storages: the storage constants of ice, firn and snow (steps) and
#                  the statistics of the glacier runoff per subbasin, whose ratio to the stored
#                  outflows gives the glacier share of a subbasin; K1,K2,K3:shares=FILE: FILE
#                  (a statistics file per subbasin) gives those shares themselves, at the start
#                  (first line) and the end (last line)
#   -r CONTROL     the control file of the run (in the run folder): its routing descriptions give
#                  the channels (kh, kv, AE; those of inflows ZL after the tributaries, their
#                  water over their own AE) whose water the [routing_model] section of the
#                  storage content files holds, in their translation registers, their main-channel
#                  and flood-plain storages and the reservoirs, and the area of the catchment (A of
#                  the routing subbasin that drains into none); with the zone grid of [zone_grid]
#                  (in the folder the program reads its inputs from, see -n), the areas are
#                  those of its cells, to which the routing adjusts A
#                  (a channel holds its water over the cells upstream of its end)
#   -L             with -r: the reservoirs are lakes (the lake model), whose water their cells
#                  hold as ponding: no store of the routing
#   -q FILE        the routed discharge per step (m3/s, one column per subbasin) whose column of the
#                  catchment's outlet leaves the catchment (needs -r)
#   -t FRACTION    tolerance, a share of the precipitation (default 0.001)
#   -z             balance from the start of the run: the fluxes are summed from the first line
#                  on, the stores start with their content before the first step (-b, else
#                  empty); a start folder "-" is a cold start: no storage content files at start
#   -b FILE=MM     with -z: the content of the store FILE (-s, -G, -S) before the first step, mm
#   -x T           the balance of tracer T (its index in the storage content files): the linear
#                  storages of each subbasin hold their outflow times the concentration stored
#                  for that subbasin; flow-time zones, channels
#                  and glacier storages with water are not counted and end the script
#   -m CONTROL     strict: the balance of every step from the first on, of a cold start
#                  (start folder "-"), from the grids of the run alone; no other option. The
#                  script reads the control file CONTROL (in the run folder), finds every module
#                  switched on and the grids of its fluxes and stores, and refuses (exit 2) a
#                  module whose stores it does not know and a grid not written in double
#                  precision every step (write code 2, WriteAsciiGrids = 0, WriteDoubleGrids = 1:
#                  a dated binary file per grid and step; or write code 1 with WriteNetcdfGrids = 1
#                  and WriteDoubleGrids = 1: one netCDF file <grid>.nc per grid, a record per step,
#                  as scripts/water_balance -w sets them). A line "terms" per step gives its rain
#                  and snowfall, other inflows, evapotranspiration, outflows and store change.
#                  The balance is that of the cells: precipitation (the rain and snowfall of the
#                  snow model when it runs) = evapotranspiration + the runoff the soil model hands
#                  to the subbasins (QD, QI, base flow, drainage) + the change of snow,
#                  interception, ponding and soil water. With the groundwater model the base
#                  flow is the water its lateral flow takes from a cell (m/s, taken by the soil in
#                  the next step; with soil sub-steps the mean of the step, taken in the step but
#                  for that of the last sub-step, which the cells owe until the next step: the
#                  fall of the first layer from its old heads to its heads times the storage
#                  coefficient gw_storage_coeff_1 of [standard_grids], written every step), and
#                  the river exchange adds the river infiltration (in) and the exfiltration into
#                  the rivers (out). With static glaciers (a glacier share g
#                  of a cell in the grid ice_firn) the soil and its evapotranspiration count
#                  with 1 - g, the snow evaporation and the outflow of the snow pack into the
#                  glacier runoff with g; with dynamic glaciers (the share g in the grid
#                  GlacierizedCells) the snow pack of the rest counts with 1 - g, and the pack of
#                  the glacier part, its outflow into the glacier runoff and its evaporation
#                  with g, as do the firn (level 0 of the firn stack, written every step) and
#                  its melt. The yearly update (the last step of the evaluation day) turns the
#                  oldest firn layer into ice (out) and may change g: then the weights of a
#                  step are the shares written at the end of the step before (GlacierizedCells
#                  written every step under an outname in the run folder), the stores count
#                  with those at its end, and the soil under a share the glacier gave up joins
#                  the soil (under a share it took, leaves it). A share grid re-read by the run
#                  (periodicity) changes g at the start of a step: the weights of such a step are
#                  the shares at its end, and the soil given is that of the step before. The firn before the first
#                  step is not written: there its change is its melt (an update in the first
#                  step is refused). The layered snow of the soil holds the water of the snow store. With
#                  surface routing the direct flow is the water it hands to the rivers, and the
#                  surface water is a store: "SurfStorSiltingUp" of [variable_grids] or of
#                  [standard_grids] (there written every step by its writecode key), not read
#                  from a file (read code 0), its default value the content before the first
#                  step. The soil water before the first step is the full-precision
#                  model-start line of modell_0.log (else the six-decimal line, whose decimals
#                  in m are its rounding; with glaciers the lines of the cells without glacier).
#                  The tolerance of a step is 1e-9 of the precipitation of the run plus the
#                  rounding of the printed values the step uses. Lines "moving <flux> <mm> mm,
#                  <share> of the precipitation" give each flux summed over the run (named
#                  rain, snowfall, snowoutflow, snowmelt (the outflow of the snow cover less the
#                  rain), evapotranspiration, directflow, interflow, baseflow, lateral (what
#                  the groundwater model's lateral flow takes from the cells it drains),
#                  drainage, riverinfiltration, exfiltration, irrigation, icemelt, firnmelt,
#                  glaciersnowmelt, glacierevaporation, firnintoice, soilgiven (the soil water
#                  glacier share changes move, either way); of the routing, from the end of
#                  its first step: runoff, discharge, withdrawal, inflow, lakeexchange, and
#                  owed: the irrigation water the rivers still owe at the end of the run).
#                  With discharge routing the start folder may be a run of the first step alone
#                  (its storage content files; "-" skips the routing's balance): the routing then
#                  balances from the end of the first step to the end of the run, its stores being
#                  written only at the end of a run: the runoff the cells hand to the subbasins (QD,
#                  QI, base flow, drainage; with surface routing what it hands to the rivers) = the
#                  routed discharge at the outlet (-q, its rounding in the bound) + the abstractions
#                  leaving the model (their output files) + the change of the storage content files
#                  (-c: flow-time zones, linear storages, channels with main channel and flood
#                  plain, reservoirs, water owed to the rivers, water pumped for irrigation and owed
#                  by the base flow; -r with the areas of the zone grid) + the irrigation the cells
#                  receive from the rivers, reservoirs and the base flow (their irrigation grid);
#                  with the groundwater model the subbasins receive the exfiltration into the
#                  rivers in place of the base flow and the rivers give the infiltration. With
#                  glaciers the subbasins receive the glacier runoff too, the outflow of three
#                  linear storages (ice, firn, snow; constants in steps on lines 10 to 12 of
#                  [ice_firn]) fed by the ice melt (its grid, line 19, written every step), the
#                  firn melt and the outflow of the snow pack of the glacier part (static: that of
#                  the cell; dynamic: its own pack), each times the glacier share of the step;
#                  their stores are the outflows of [snow_model] in the storage content files, a
#                  depth over the glacier part of a subbasin (the mean share of its cells in the
#                  zone grid at the end of the first and of the last step) times q / (1 - q), q =
#                  exp(-1 / constant). The channels of inflows (ZL) are stores like the others;
#                  the water of inflows from outside the catchment (ZL constant, ZL extern: the
#                  value of the step in its file, one at or below -9998 counting 0) comes in.
#                  With the lake model (and its grid lake_codes) the reservoirs are lakes whose
#                  water lies as ponding in their cells: the routing sums it at the start of its
#                  step and places the volume of the end of the step (V[m3] of the lake's file,
#                  six significant digits, their rounding in the bound) over the cells again; the
#                  difference leaves the routing and enters the cells, counted in their next step
#                  (in the first, the volumes V0 of the descriptions); lakes whose water the run
#                  takes from the grids (readgrids) are refused.
#   -n LOG         the per-process log modell_0.log of the run (default with -m: the one in
#                  the run folder), which the program writes into the folder it runs in:
#                  relative names of InitialStateDirectory, the folder the program reads the
#                  zone grid and the other input grids from, count from the folder of LOG
#                  (without -n and -m from the control file's folder; without
#                  InitialStateDirectory the inputs are in that folder)
#   -l             with -m and the run folder alone: list the grids the strict balance reads,
#                  "<section> <line>" of the file name (its write code on the next line, or for
#                  [standard_grids] its writecode key on the same line), and end; a run the
#                  strict balance refuses for its modules is refused here too, with the same
#                  lines (exit 2); grids not yet written in double precision are not refused
#   -T TEXT        with -m: the dated binary grids of the run folder already converted to text in
#                  the folder TEXT (dated_grids_as_text.pl), as a caller that checks the run
#                  otherwise too does once for all its checks; without it they are converted here
# The statistics files are those of the run folder: kind 2 (every zone, then the catchment
# mean), one line per step. Without -z the balance runs from the end of the run's first step to
# its end: the stores at the start are the first line of each store file and the storage
# content files of the start folder, which a run of the first step alone wrote; the fluxes are
# summed from the second line on. With -z the storage content files of the start folder are
# those the run started from. A storage content file of every process is read; the subbasin
# weights come from the header of the precipitation file.
# Prints every term in mm over the catchment and the residual
#   precipitation + inflows - outflows - change of the stores
# in mm and as a share of the precipitation, with the bound that the decimals of the files
# allow. Exits 1 when the residual exceeds the tolerance, 2 on missing or mismatched files.
set -euo pipefail
usage() { sed -n '/^# Usage/,/^# Exits/p' "$0" >&2; exit 2; }
precipitations=() changes=() inflows=() outflows=() stores=() grids=() stacks=() storage="" glacier=""
tolerance=0.001 control="" discharge="" from_start=0 before=() tracer=0 strict="" list=0 lakes=0 log_file="" grid_text=""
while getopts "p:i:o:s:G:S:c:e:g:r:q:t:zb:x:m:n:lLT:" option; do
  case $option in
  p) precipitations+=("$OPTARG") ;;
  e) changes+=("$OPTARG") ;;
  i) inflows+=("$OPTARG") ;;
  o) outflows+=("$OPTARG") ;;
  s) stores+=("$OPTARG") ;;
  G) grids+=("$OPTARG") ;;
  S) stacks+=("$OPTARG") ;;
  x) tracer=$OPTARG ;;
  m) strict=$OPTARG ;;
  n) log_file=$OPTARG ;;
  T) grid_text=$OPTARG ;;
  l) list=1 ;;
  L) lakes=1 ;;
  c) storage=$OPTARG ;;
  g) glacier=$OPTARG ;;
  r) control=$OPTARG ;;
  q) discharge=$OPTARG ;;
  t) tolerance=$OPTARG ;;
  z) from_start=1 ;;
  b) before+=("$OPTARG") ;;
  *) usage ;;
  esac
done
shift $((OPTIND - 1))
missing() { echo "catchment_balance.sh: no $1" >&2; exit 2; }
# input_folder <control file>: the folder the program read its inputs from, InitialStateDirectory
# (the last one given; of the resolved copy <control file>.$$$ when the program wrote one)
# relative to the folder the program ran in, that of the log (-n) or else of the control file;
# the control file's folder when the key names a symbol left unresolved (links followed).
input_folder() {
  local control source ran folder
  control=$(readlink -f "$1") source=$control
  if [[ -n $log_file ]]; then ran=$(dirname "$log_file"); else ran=$(dirname "$control"); fi
  [[ -s $control.\$\$\$ ]] && source=$control.\$\$\$
  folder=$(awk '/^[ \t]*InitialStateDirectory *=/ { v = $0; sub(/^[^=]*= */, "", v); split(v, w, /[ \t\r]+/); folder = w[1] }
    END { print folder }' "$source")
  if [[ $folder == *'$'* ]]; then folder=$(dirname "$control")
  elif [[ -z $folder ]]; then folder=$ran
  elif [[ $folder != /* ]]; then folder=$ran/$folder; fi
  echo "${folder%/}"
}

# Strict mode (-m): the terms of the modules switched on in the control file, lines
# "<kind> <section> <line> <grid name> <write code> [<content before the first step, mm>]"
# (kind in, out or store), or "refuse <text>".
strict_terms() {
  awk '
    /^\[/ { section = $1; if (section in seen) section = ""; seen[section] = 1; k = 0; next }
    section != "" { ++k; line[section, k] = $1; whole[section, k] = $0 }
    /^Write(Ascii|Double|Netcdf)Grids *=/ { split($0, kv, "="); key = kv[1]; gsub(/ /, "", key); flag[key] = kv[2] + 0 }
    section == "[standard_grids]" && ($2 == "ice_firn" || $2 == "GlacierizedCells") { glacier = 1; share = share_of($0) }
    # The shares of dynamic glaciers change at the yearly update: the grid GlacierizedCells as
    # written (keys outname and writecode) holds them at the end of every step.
    section == "[standard_grids]" && $2 == "GlacierizedCells" {
      share_line = k; share_output = $1; share_write = 0
      for (i = 3; i <= NF - 2; ++i) if ($(i + 1) == "=") {
        if ($i == "writecode") share_write = $(i + 2) + 0
        if ($i == "outname") share_output = $(i + 2)
      }
    }
    # The glacier share of a cell from the line of the grid among the standard grids: its file
    # in the input folder, or the constant of readcode = 0.
    function share_of(entry,  constant, word) {
      if (entry ~ /readcode *= *0/) {
        if (!match(entry, /defaultValue *= *[-+0-9.eE]+/)) return "missing"
        constant = substr(entry, RSTART, RLENGTH); sub(/^[^=]*= */, "", constant)
        return "constant:" constant
      }
      split(entry, word, " ")
      if (word[1] ~ /[$]/) return "missing"
      return word[1] ~ /^\// ? word[1] : inputs "/" word[1]
    }
    # The surface water of surface routing: its grid line of [variable_grids] (read code and
    # default value after the identifier, the write code on the next line) or of
    # [standard_grids] (keys).
    section == "[variable_grids]" && $2 == "SurfStorSiltingUp" {
      surface_section = section; surface_line = k; surface_file = $1; surface_read = $3 + 0; surface_default = $4
    }
    section == "[standard_grids]" && $2 == "SurfStorSiltingUp" {
      surface_section = section; surface_line = k; surface_file = $1; surface_read = 1; surface_write = 0
      for (i = 3; i <= NF - 2; ++i) if ($(i + 1) == "=") {
        if ($i == "readcode") surface_read = $(i + 2) + 0
        if ($i == "writecode") surface_write = $(i + 2) + 0
        if ($i == "defaultValue") surface_default = $(i + 2)
        if ($i == "outname") surface_file = $(i + 2)
      }
    }
    # The storage coefficient of the first aquifer layer among the standard grids, which the soil
    # sets every sub-step: written (keys outname and writecode) it gives the water the last
    # sub-step of the groundwater model left for the soil to take in the next step.
    section == "[standard_grids]" && $2 == "gw_storage_coeff_1" {
      storage_line = k; storage_output = $1; storage_write = 0
      for (i = 3; i <= NF - 2; ++i) if ($(i + 1) == "=") {
        if ($i == "writecode") storage_write = $(i + 2) + 0
        if ($i == "outname") storage_output = $(i + 2)
      }
    }
    # The lake cells: the grid lake_codes among the standard grids, in the input folder.
    section == "[standard_grids]" && $2 == "lake_codes" { lake_grid = share_of($0) }
    function on(s) { return (s, 1) in line && line[s, 1] + 0 != 0 }
    # A term: "<kind> <section> <line> <grid> <write code> <factor> <lag> <weight> [<start>]"; the grid of
    # the step before when lag is 1 (nothing in the first step), its cells times the factor and
    # times the cells of the weight grid (- for none); a store holds <start> before the first step (0 if not given).
    # With glaciers the soil runs on the part of a cell without glacier: its grids and the
    # evapotranspiration, depths over that part, count with its share. A weight counts with the
    # share of the step (the share before the step; "end:" the share at its end, for the stores
    # of dynamic glaciers, whose yearly update changes the shares at the end of a step).
    function soil_share(s) { return glacier && (s == "[unsatzon_model]" || s == "[evapotranspiration]") ? "rest:" share : "-" }
    function term(kind, s, k,  w) {
      w = soil_share(s); if (dynamic && kind == "store" && w != "-") w = "end:" w
      print kind, s, k, line[s, k], line[s, k + 1], 1, 0, w
    }
    function lagged(kind, s, k, factor) { print kind, s, k, line[s, k], line[s, k + 1], factor, 1, soil_share(s) }
    function weighted(kind, s, k, weight) { print kind, s, k, line[s, k], line[s, k + 1], 1, 0, weight }
    function refuse(text) { print "refuse", text; refused = 1 }
    # Discharge routing: its balance over the run (strict_routing_balance) takes the runoff the
    # cells hand to the subbasins; water that reaches the rivers or leaves them outside the
    # cell balance keeps the routing out of it.
    function routing_terms(  k) {
      print "routing"
      # Glaciers: the runoff of the subbasins carries the glacier runoff too, the outflow of three
      # linear storages per subbasin (ice, firn, snow; their constants in steps on lines 10 to
      # 12 of [ice_firn], their outflows in [snow_model] of the storage content files) fed by
      # the melt of ice and firn and the outflow of the snow pack of the glacier parts, each
      # times the glacier share of the step ("river_in": into the routing only; the ice melt and,
      # of static glaciers, the firn melt come from outside the balance of the cells).
      if (glacier) {
        print "routing glacier", line["[ice_firn]", 10] + 0 "," line["[ice_firn]", 11] + 0 "," line["[ice_firn]", 12] + 0
        print "river_in", "[ice_firn]", 19, line["[ice_firn]", 19], line["[ice_firn]", 20], 1, 0, share
        print "river_in", "[ice_firn]", 16, line["[ice_firn]", 16], line["[ice_firn]", 17], 1, 0, share
        if (dynamic) print "river_in", "[ice_firn]", 45, line["[ice_firn]", 45], line["[ice_firn]", 46], 1, 0, share
        else print "river_in", "[snow_model]", 30, line["[snow_model]", 30], line["[snow_model]", 31], 1, 0, share
      }
      # With the groundwater model the subbasins receive the exfiltration into the rivers, not
      # the base flow grid (the lateral flow), and the rivers give the infiltration.
      if (on("[groundwater_flow]")) print "routing groundwater"
      # Irrigation: routing gives the cells what their irrigation grid receives (a flux out of
      # the routing, "river_out"), from the rivers and reservoirs or pumped from the base flow of
      # the subbasins (what it cannot give yet is owed, a store of the storage content files).
      if (on("[irrigation]")) print "river_out", "[unsatzon_model]", 72, line["[unsatzon_model]", 72], line["[unsatzon_model]", 73], 1, 0, "-"
    }
    # Irrigation: the water it brings to the cells (from the rivers and reservoirs, or pumped
    # from the groundwater, with the groundwater model too) is an inflow of the cells, where it
    # is taken from lies outside their balance. It is added to the
    # precipitation after the precipitation grid was written; the snow model, running after
    # irrigation, holds it in its rain and snowfall. Without the snow model taking the water
    # first, the cells receive it as an inflow of its own: the irrigation grid of the soil model.
    function irrigation_terms(before_snow) {
      if (!on("[snow_model]") || before_snow) term("in", "[unsatzon_model]", 72)
    }
    # Groundwater with soil sub-steps: the base flow of the step (its grid m/s times the seconds
    # of a step times 1000) leaves the cells, but the soil gives that of the last sub-step only
    # in the next step: until then the cells owe it, a store counted negative (line "transit":
    # the first layer lowered from its start head, the old heads of layer 1 as the soil left
    # them, to its head, times the storage coefficient, mm; line "storage": the written storage
    # coefficients).
    function groundwater_substep_terms(s,  g, h) {
      if (glacier) refuse("the groundwater model with soil sub-steps and glaciers: the base flow of the glacier parts is not known")
      if (!storage_line) refuse("the groundwater model with soil sub-steps without the grid gw_storage_coeff_1 in [standard_grids]")
      g = "[groundwater_flow]"
      h = whole[g, 12] ~ /^[ \t]*[01]([ \t]|$)/ ? 13 : 12
      print "out", s, 58, line[s, 58], line[s, 59], 60 * 1000 * line[s, 2], 0, soil_share(s)
      print "transit", g, h, line[g, h], line[g, h + 1], -1000, 0, "-"
      print "storage [standard_grids]", storage_line, storage_output, storage_write
    }
    # Surface routing: the direct-flow grid of the soil holds the water it hands to the rivers (an
    # outflow already), its surface water is a store whose cold start is its default value.
    function surface_routing_terms(  r) {
      r = "[SurfaceRoutingModel]"
      if (line[r, 20] + 0 != 0) { refuse("a warm start of " r " (read code " line[r, 20] ")"); return }
      if (!surface_line) { refuse("surface routing without the grid SurfStorSiltingUp in [standard_grids] or [variable_grids]"); return }
      if (surface_read != 0 || surface_default == "")
        { refuse("the surface water SurfStorSiltingUp is read from a file: its content before the first step is not known"); return }
      if (surface_section == "[variable_grids]") surface_write = line[surface_section, surface_line + 1]
      print "store", surface_section, surface_line, surface_file, surface_write, 1, 0, "-", surface_default
    }
    END {
      # Layered snow ([LayeredSnowModel]) needs no term of its own: its solid and liquid stacks
      # hold the water of the snow store of the snow model. Nor does silting-up without surface
      # routing ([SiltingUpModel]): its surface storage is emptied every step, and its direct
      # runoff passes into the direct flow of the soil.
      dynamic = glacier && line["[ice_firn]", 1] + 0 > 10
      if (glacier && share == "missing") refuse("the glacier share grid of [standard_grids] is not a file of the input folder or a constant")
      if (!on("[unsatzon_model]")) refuse("without the soil model ([unsatzon_model]) no grid holds the runoff of the cells")
      # The lake model (with the grid lake_codes, else it is off): the reservoirs of the routing
      # are lakes whose water lies as ponding in their cells (those whose lake code is the
      # reservoir number). The routing sums that water at the start of its step and places
      # the lake volume of the end of the step (its files, V[m3]) over the cells again: the
      # difference enters the cells after their step, counted in the next one (in the first, the
      # volumes V0 of the routing descriptions, which the cells take at the start).
      if (on("[lake_model]") && lake_grid != "" && on("[routing_model]")) {
        if (lake_grid == "missing" || lake_grid ~ /^constant:/) refuse("the lake model with the grid lake_codes given by a constant or a symbol")
        if (line["[lake_model]", 5] + 0 != 0) refuse("the lake model taking the lakes from the grids (readgrids in [lake_model]): their water before the first step is not known")
        print "lake", lake_grid
      }
      if (refused) exit
      s = "[unsatzon_model]"
      if (line[s, 88] + 0 >= 1 && line[s, 88] + 0 <= 3) refuse("a warm start of " s " (storage read code " line[s, 88] ")")
      # The water input: the precipitation, or the rain and snowfall of the snow model when the
      # snow model takes it first (interception below 11 takes the outflow of the snow cover).
      before_snow = on("[interception_model]") && line["[interception_model]", 3] + 0 >= 11
      if (on("[snow_model]") && !before_snow) { term("in", "[snow_model]", 17); term("in", "[snow_model]", 20) }
      else term("in", "[precipitation]", 4)
      if (on("[snow_model]") && !dynamic) term("store", "[snow_model]", 41)
      # The water leaving the snow cover, outside the balance: reported among the moving fluxes.
      if (on("[snow_model]")) print "show", "[snow_model]", 30, line["[snow_model]", 30], line["[snow_model]", 31], 1, 0, "-"
      term("out", "[evapotranspiration]", 10)
      if (on("[interception_model]")) term("store", "[interception_model]", 10)
      if (on("[routing_model]")) routing_terms()
      if (on("[irrigation]")) irrigation_terms(before_snow)
      term("store", s, 28); term("out", s, 54); term("out", s, 56)
      if (!on("[groundwater_flow]")) term("out", s, 58)
      # Groundwater ([groundwater_flow]): the first aquifer layer starts every step from the
      # groundwater table of the soil, so the soil holds its water. What the lateral flow moves
      # between cells is the grid "baseflow" (the base flow grid of the soil), which the
      # groundwater model writes in m/s after the soil has run: the soil takes it in the next
      # step, as mm its value times the seconds of a step times 1000. The river exchange (surface
      # water interaction 1 or 2, only with the groundwater model) brings river water into the
      # soil (GWIN) and drains groundwater into the rivers (GWEX), mm per step.
      # With soil sub-steps the base-flow grid holds the mean rate of the sub-steps of the step, the
      # water the lateral flow moved in the step: the soil takes it in the step but for that of the last
      # sub-step, which it takes in the next step (groundwater_substep_terms).
      if (on("[groundwater_flow]")) {
        if ((("[soil_surface_groundwater_substeps]", 1) in line) && line["[soil_surface_groundwater_substeps]", 1] + 0 > 1)
          groundwater_substep_terms(s)
        else lagged("out", s, 58, 60 * 1000 * line[s, 2])
        if (line[s, 4] + 0 >= 2) term("in", s, 60)
        if (line[s, 4] + 0 >= 1) term("out", s, 62)
      }
      # Static glaciers ([ice_firn] methods 1 and 2, the glacier share of a cell in the grid
      # ice_firn): the snow pack of a cell lies on its glacier part too, and its outflow there
      # (the outflow grid times the share) feeds the glacier runoff, whose linear storages are
      # outside this balance, as is the melt of ice and firn. The soil runs on the rest of the
      # cell: its content before the first step is the model-start line of the cells without
      # glacier.
      if (glacier && !dynamic) {
        weighted("out", "[snow_model]", 30, share)
        weighted("out", "[evapotranspiration]", 19, share)
      }
      # Dynamic glaciers ([ice_firn] methods 11 to 13, the share in the grid GlacierizedCells):
      # the glacier part has a snow pack of its own (store, depth over that part), whose outflow
      # feeds the glacier runoff and whose evaporation leaves; the pack of the rest of the cell
      # counts with the share of the rest. The firn of the glacier part (level 0 of the firn
      # stack, the sum of its layers) is a store too, whose melt leaves into the glacier runoff.
      # The yearly update, at the end of the step of the evaluation date (day, month), turns the
      # glacier snow into the youngest firn layer and the oldest layer into ice, which leaves this
      # balance (its melt goes to the glacier runoff unseen by the cells). Where it changes a
      # share, the snow and firn of the cell keep their water and the soil column keeps its
      # depth: the soil under a grown glacier share leaves the soil (immobilised, its water
      # counted out), that under a shrunk one joins it (counted in); the written grid
      # GlacierizedCells gives the shares at the end of every step.
      if (dynamic) {
        if (!share_line) refuse("dynamic glaciers without the grid GlacierizedCells in [standard_grids]")
        print "share [standard_grids]", share_line, share_output, share_write
        weighted("store", "[snow_model]", 41, "end:rest:" share)
        weighted("store", "[ice_firn]", 43, "end:" share)
        weighted("out", "[ice_firn]", 45, share)
        weighted("out", "[ice_firn]", 51, share)
        print "firn [ice_firn]", 28, line["[ice_firn]", 28], line["[ice_firn]", 29], 1, 0, "end:" share
        weighted("out", "[ice_firn]", 16, share)
        split(whole["[ice_firn]", 26], date_, " ")
        print "update", date_[1] + 0, date_[2] + 0, line["[snow_model]", 2] + 0
        print "given", s, 28, line[s, 28], line[s, 29], 1, 0, "given:" share
      }
      if (glacier) print "soil start unglacierized"
      if (line[s, 5] + 0 == 1) term("store", s, 64)
      if (line[s, 6] + 0 == 1) term("out", s, 48)
      if (on("[SurfaceRoutingModel]")) surface_routing_terms()
      if (!listing && ((flag["WriteAsciiGrids"] != 0 && flag["WriteNetcdfGrids"] != 1) || flag["WriteDoubleGrids"] != 1))
        refuse("the grids are not written in double precision: [output_interval] needs WriteAsciiGrids = 0 and WriteDoubleGrids = 1 (or WriteNetcdfGrids = 1 and WriteDoubleGrids = 1)")
      # The form of the grids (netCDF files of all steps or dated binary files) and the steps:
      # the start of [model_time] (hour, day, month, year) and the time interval of the soil.
      if (flag["WriteNetcdfGrids"] == 1) print "format netcdf"
      # The values of the dates as the program took them: of the resolved copy <control
      # file>.$$$ when the program wrote one, so that a symbol ($step) gives its value.
      if (resolved != "") {
        section = ""
        while ((getline entry < resolved) > 0) {
          split(entry, word, " ")
          if (entry ~ /^\[/) { section = word[1]; k = 0; continue }
          if ((section == "[model_time]" && ++k <= 4) || (section == s && ++k == 2)) line[section, k] = word[1]
        }
        close(resolved)
      }
      t = "[model_time]"; print "time", line[t, 1] + 0, line[t, 2] + 0, line[t, 3] + 0, line[t, 4] + 0, line[s, 2] + 0
    }' listing="${2:-0}" inputs="$(input_folder "$1")" resolved="$([[ -s $1.\$\$\$ ]] && echo "$1.\$\$\$")" "$1"
}
# routing_zone_grid <control file>: the zone grid of [zone_grid], in the input folder (input_folder)
# unless its path is absolute; nothing when it names a symbol or is not there.
routing_zone_grid() {
  local name
  name=$(awk '$1 == "[zone_grid]" { getline; print $1; exit }' "$1")
  [[ -n $name && $name != *'$'* ]] || return 0
  [[ $name == /* ]] || name=$(input_folder "$1")/$name
  [[ ! -s $name ]] || echo "$name"
}
# routing_entries <control file> <regex>: every text of the routing descriptions (lines "TG ...")
# that the regex matches, one a line, in their order.
routing_entries() {
  awk -v pattern="$2" '$1 == "[routing_model]" { inside = 1; next } /^\[/ { inside = 0 }
    inside && /^TG [0-9]/ { rest = $0
      while (match(rest, pattern)) { print substr(rest, RSTART, RLENGTH); rest = substr(rest, RSTART + RLENGTH) } }' "$1"
}
# strict_routing_balance <control> <run folder> <runoff file> <start folder>:
# the strict balance of the discharge routing from the end of the first step to the end of the
# run: the runoff the cells handed to the subbasins (per step in <runoff file>, after its first
# line "precipitation <mm>") + the inflows from outside the catchment (ZL constant and extern,
# their files) = the routed discharge at the outlet + the abstractions leaving the
# model (their output files) + the change of the routing's stores (the storage content files:
# flow-time zones and linear storages of the subbasins, channels with main channel and flood
# plain, reservoirs, water owed to the rivers), which a run writes only at its end: those of
# the start folder, a run of the first step alone, are the stores after the first step. The
# channels start with the initial base flow routed, in no output, so the first step itself is
# not balanced. The balance runs through the -c, -r and -q readers, on the areas of the zone
# grid; its bound is 1e-9 of the precipitation plus the rounding of the printed discharge and
# abstractions.
strict_routing_balance() {
  local control=$1 run=$2 river=$3 start=$4 folder storage discharge zones area step n file terms=() output
  if [[ $start == - ]]; then
    echo "routing balance not done: the channels hold the initial base flow routed at the cold start, which no output gives: a start folder (a run of the first step alone) is needed"
    return 0
  fi
  # The storage content files (line 89 of [unsatzon_model]), the routed discharge (line 4 of
  # [routing_model]) and the step of the routing (its line 2), from one reading of the control file.
  IFS='|' read -r storage discharge step < <(awk '$1 == "[unsatzon_model]" && !u { u = NR } $1 == "[routing_model]" && !r { r = NR }
    { first[NR] = $1 } END { print (u ? first[u + 89] : "") "|" (r ? first[r + 4] : "") "|" (r ? first[r + 2] + 0 : "") }' "$run/$control")
  zones=$(routing_zone_grid "$run/$control")
  [[ -n $zones ]] || missing "zone grid of [zone_grid] in $(input_folder "$run/$control") (InitialStateDirectory)"
  [[ -s $run/$discharge ]] || missing "$run/$discharge"
  [[ -s $run/${storage}_0 ]] || missing "$run/${storage}_0"
  folder=$(mktemp -d)
  # The links of the balance's folder, "<file> <link>" pairs made in one process.
  local links=("$run/$control" "$folder/routing.ctl" "$run/$discharge" "$folder/discharge.txt")
  mkdir "$folder/start"
  for ((n = 0; ; ++n)); do
    [[ -s $run/${storage}_$n ]] || break
    links+=("$run/${storage}_$n" "$folder/storage_$n")
    [[ -s $start/${storage}_$n ]] || missing "$start/${storage}_$n"
    links+=("$start/${storage}_$n" "$folder/start/storage_$n")
  done
  perl -MCwd=abs_path -e 'while (my ($file, $link) = splice(@ARGV, 0, 2)) { symlink(abs_path($file), $link) or die "$link: $!\n" }' "${links[@]}"
  # The start folder holds the first step of this run: its discharge is the run's first line.
  awk 'FNR == 1 { ++file } /^[0-9]/ { if (file == 1) { if (!n++) first = $0 } else { run = $0; exit } }
    END { exit !(n == 1 && first == run) }' "$start/$discharge" "$run/$discharge" ||
    { echo "catchment_balance.sh: $start/$discharge is not the first step of $run/$discharge" >&2; rm -rf "$folder"; return 2; }
  # The runoff into the routing as a statistics file of the catchment: the dates of the routed
  # discharge, the shares of the subbasins from the zone grid, the values in full precision.
  local unit
  read -r area unit < <(awk -v river="$river" -v out="$folder/runoff.txt" -v step="$step" '
    NR <= 6 { if (tolower($1) == "cellsize") size = $2; if (tolower($1) == "nodata_value") nodata = $2; next }
    { for (i = 1; i <= NF; ++i) if ($i + 0 != nodata) { ++cells[$i + 0]; ++all } }
    END {
      printf "YY\tMM\tDD\tHH" >out; for (c in cells) printf "\t\"%s\"", c >out; printf "\tcatchment\n" >out
      printf "--\t--\t--\t--" >out; for (c in cells) printf "\t%.17g", cells[c] / all >out; printf "\t1\n" >out
      while ((getline line < river) > 0) {
        split(line, f, " "); if (f[1] == "precipitation") continue
        printf "%d\t%2d\t%2d\t%2d", substr(f[1], 1, 4), substr(f[1], 5, 2), substr(f[1], 7, 2), substr(f[1], 10) >out
        for (c in cells) printf "\t-" >out; printf "\t%.17e\n", f[2] >out
      }
      # The area (km2), and the unit of m3/s over a step in mm over the catchment.
      area = all * size * size / 1e6
      printf "%.17g %.17g\n", area, 0.06 * step / sprintf("%.17g", area)
    }' "$zones")
  terms=(-p runoff.txt)
  # The abstractions leaving the model (extern, extern_with_rule, from_file) write their m3/s per
  # step: mm over the catchment in full precision, their rounding (six significant digits) kept.
  local abstraction_round=0 k=0
  while IFS= read -r file; do
    [[ -n $file ]] || continue
    [[ -s $run/$file ]] || missing "$run/$file"
    k=$((k + 1))
    abstraction_round=$(awk -v unit="$unit" -v out="$folder/abstraction_$k.txt" -v before="$abstraction_round" '
      BEGIN { printf "YY\tMM\tDD\tHH\tcatchment\n--\t--\t--\t--\t1\n" >out }
      $1 ~ /^[0-9]+$/ && NF >= 5 { printf "%s\t%s\t%s\t%s\t%.17e\n", $1, $2, $3, $4, $5 * unit >out; if (++rows > 1) r += 5e-6 * ($5 < 0 ? -$5 : $5) * unit }
      END { printf "%.17g", before + r }' FS='\t' "$run/$file")
    terms+=(-o "abstraction_$k.txt")
  done < <(routing_entries "$run/$control" 'AL [0-9]+ *= *((extern|extern_with_rule) +[^ )]+|from_file[^=]*=[^=]*=[^=]*= *[^ )]+)' |
    awk '{ n = split($0, w, "[ =]+"); print w[n] }')
  # Inflows from outside the catchment (ZL constant, ZL extern): the m3/s of each step as the
  # routing takes them (a file's value at or below -9998 counts 0), in mm over the catchment.
  local modus operand row column
  while read -r k modus operand row column; do
    [[ -n $modus ]] || continue
    [[ $modus == constant || -s $run/$operand ]] || missing "$run/$operand"
    awk -v modus="$modus" -v constant="$operand" -v column="$column" -v unit="$unit" \
      -v out="$folder/inflow_$k.txt" -v inflow="$run/$operand" '
      function key(y, m, d, h) { y += 0; if (y < 1000) y += 1900; return y " " m + 0 " " d + 0 " " h + 0 }
      BEGIN {
        printf "YY\tMM\tDD\tHH\tcatchment\n--\t--\t--\t--\t1\n" >out
        if (modus == "extern")
          while ((getline line < inflow) > 0) {
            n = split(line, f, " ")
            if (n < column || f[1] !~ /^[0-9]+$/ || f[2] !~ /^[0-9]+$/ || f[3] !~ /^[0-9]+$/ || f[4] !~ /^[0-9]+$/) continue
            value[key(f[1], f[2], f[3], f[4])] = f[column] + 0 <= -9998 ? 0 : f[column] + 0
          }
      }
      $1 ~ /^[0-9]+$/ {
        q = constant + 0
        if (modus == "extern") {
          if (!(key($1, $2, $3, $4) in value)) { print "catchment_balance.sh: no line of " $1 "-" $2 "-" $3 " " $4 " h in " inflow > "/dev/stderr"; exit 2 }
          q = value[key($1, $2, $3, $4)]
        }
        printf "%s\t%s\t%s\t%s\t%.17e\n", $1, $2, $3, $4, q * unit >out
      }' FS='\t' "$run/$discharge" || { rm -rf "$folder"; return 2; }
    terms+=(-i "inflow_$k.txt")
  done < <(routing_entries "$run/$control" 'ZL [0-9]+ *= *(constant +[^ (]+|extern +[^ ]+ +[0-9]+ +[0-9]+)' |
    sed -E 's/^ZL ([0-9]+) *= */\1 /')
  # Lakes: the water the routing placed in the lake cells (the reservoirs are lakes, their water
  # a store of the cells) leaves it; the rounding of the lake volumes it comes from counts.
  if [[ -s $river.lake ]]; then
    abstraction_round=$(awk -v before="$abstraction_round" '$1 == "round" { printf "%.17g", before + $2 }' "$river.lake")
    awk -v out="$folder/lake_exchange.txt" 'BEGIN { printf "YY\tMM\tDD\tHH\tcatchment\n--\t--\t--\t--\t1\n" >out }
      $1 != "round" { printf "%d\t%2d\t%2d\t%2d\t%.17e\n", substr($1, 1, 4), substr($1, 5, 2), substr($1, 7, 2), substr($1, 10), $2 >out }' "$river.lake"
    terms+=(-o lake_exchange.txt -L)
  fi
  # Glaciers: the glacier share of each subbasin at the end of the first and of the last step, the
  # mean of the shares of its cells in the zone grid, as a statistics file of two lines (-g).
  if [[ -s $river.glacier ]]; then
    awk -v glacier="$river.glacier" -v out="$folder/glacier_shares.txt" '
      NR <= 6 { if (tolower($1) == "nodata_value") nodata = $2; next }
      { for (i = 1; i <= NF; ++i) zone[++n] = $i }
      END {
        while ((getline line < glacier) > 0) {
          k = split(line, f, " ")
          if (f[1] != "start" && f[1] != "end") continue
          if (k - 1 != n) { print "catchment_balance.sh: " k - 1 " glacier shares, " n " cells in the zone grid" > "/dev/stderr"; exit 2 }
          for (i = 1; i <= n; ++i) if (zone[i] + 0 != nodata) { sum[f[1], zone[i] + 0] += f[i + 1]; cells[zone[i] + 0] += f[1] == "start" }
        }
        printf "YY\tMM\tDD\tHH" >out; for (c in cells) printf "\t\"%s\"", c >out; printf "\tcatchment\n" >out
        for (e = 1; e <= 2; ++e) {
          end_ = e == 1 ? "start" : "end"
          printf "0\t0\t0\t%d", e >out; for (c in cells) printf "\t%.17g", sum[end_, c] / cells[c] >out; printf "\t-\n" >out
        }
      }' "$zones" || { rm -rf "$folder"; return 2; }
    terms+=(-g "$(sed -n 's/^constants //p' "$river.glacier"):shares=glacier_shares.txt")
  fi
  local code=0
  output=$(bash "${BASH_SOURCE[0]}" "${terms[@]}" ${log_file:+-n "$log_file"} -c storage -r routing.ctl -q discharge.txt -t 1 "$folder/start" "$folder" 2>&1) || code=$?
  rm -rf "$folder"
  sed 's/^/  routing: /' <<<"$output"
  ((code <= 1)) || return 2
  # The routing's moving fluxes from the end of the first step on, as the cells' are named.
  # The precipitation of the cells (the line "precipitation <mm>" of the runoff file).
  local line precipitation=""
  while IFS= read -r line || [[ -n $line ]]; do [[ $line != "precipitation "* ]] || append precipitation "${line#precipitation }"; done <"$river"
  awk -v p="$precipitation" '
    $1 == "in" || $1 == "out" {
      name = $2 ~ /^abstraction_/ ? "withdrawal" : $2 ~ /^inflow_/ ? "inflow" : $2 == "lake_exchange" ? "lakeexchange" : \
        $2 == "discharge" ? "discharge" : $2 == "runoff" ? "runoff" : ""
      if (name == "") next
      if (!(name in sum)) order[++n] = name
      sum[name] += $NF < 0 ? -$NF : $NF
    }
    # The irrigation water the rivers still owe at the end of the run.
    /owed to the rivers/ { owed = $NF; sub(/\)$/, "", owed); if (!("owed" in sum)) order[++n] = "owed"; sum["owed"] = owed + 0 }
    END { for (k = 1; k <= n; ++k) printf "moving %s %.6e mm, %.6e of the precipitation\n", order[k], sum[order[k]], sum[order[k]] / p }' <<<"$output"
  awk -v p="$precipitation" -v extra="$abstraction_round" '
    function abs(x) { return x < 0 ? -x : x }
    /full precision: residual/ { r = $4; bound = $NF + extra + 1e-9 * p; found = 1 }
    END {
      if (!found) exit 2
      printf "routing residual %+.3e mm, %+.3e of the precipitation (from the end of the first step; bound %.3e)%s\n", r, r / p, bound, (abs(r) > bound ? " EXCEEDED" : "")
      exit abs(r) > bound
    }' <<<"$output"
}
# The terms of the control file CONTROL of the run folder RUN (strict_terms), ending the script
# (exit 2, a line per reason) when the strict balance refuses the run: -m and -l alike, but for
# the grids' precision, which the list (listing 1) serves to set.
strict_terms_or_refuse() {
  local control=$1 run=$2 listing=${3:-0} terms refusal line
  [[ -s $run/$control ]] || missing "$run/$control"
  terms=$(strict_terms "$run/$control" "$listing")
  refusal=""
  while IFS= read -r line; do [[ $line != "refuse "* ]] || append refusal "${line#refuse }"; done <<<"$terms"
  if [[ -n $refusal ]]; then
    while IFS= read -r line; do echo "catchment_balance.sh: strict balance refused: $line" >&2; done <<<"$refusal"
    exit 2
  fi
  echo "$terms"
}
# append <variable> <line>: the line added to the lines the variable holds.
append() { if [[ -n ${!1} ]]; then printf -v "$1" '%s\n%s' "${!1}" "$2"; else printf -v "$1" '%s' "$2"; fi; }
strict_balance() {
  local control=$1 run=$2 start=$3 terms status=0 river=""
  terms=$(strict_terms_or_refuse "$control" "$run") || exit
  local log=$log_file
  [[ -s $log ]] || missing "$log"
  # The lines of the terms, sorted by their first words for the awk below, in the shell itself:
  # each value as the lines of its kind (several joined by newlines), a flag as their count.
  local line term_lines="" lake_grid="" share_grid="" update="" storage_grid="" time_="" glacier_constants=""
  local netcdf=0 routing_on=0 groundwater=0 soil_start="all cells" lake=0
  while IFS= read -r line; do
    case $line in
    in\ *|out\ *|store\ *|river_in\ *|river_out\ *|firn\ *|given\ *|transit\ *|show\ *) append term_lines "$line" ;;
    "lake "*) append lake_grid "${line#lake }"; lake=1 ;;
    "share "*) append share_grid "${line#share }" ;;
    "update "*) append update "${line#update }" ;;
    "storage "*) append storage_grid "${line#storage }" ;;
    "time "*) append time_ "${line#time }" ;;
    "routing glacier "*) append glacier_constants "${line#routing glacier }" ;;
    "format netcdf") netcdf=$((netcdf + 1)) ;;
    routing) routing_on=$((routing_on + 1)) ;;
    "routing groundwater") groundwater=$((groundwater + 1)) ;;
    "soil start unglacierized") soil_start="unglacierized or only partly unglacierized cells" ;;
    esac
  done <<<"$terms"
  ((routing_on == 0)) || river=$(mktemp)
  # The lakes: "<number> <file> <V0>" of every reservoir (SP) of the routing descriptions.
  local lakes=""
  if ((lake)); then
    lakes=$(routing_entries "$run/$control" 'SP [0-9]+ +file *= *[^ ]+ +V0 *= *[-+0-9.eE]+' |
      sed -E 's/^SP +([0-9]+) +file *= *([^ ]+) +V0 *= */\1 \2 /')
    [[ -n $lakes ]] || { echo "catchment_balance.sh: the lake model without a reservoir (SP) in the routing descriptions" >&2; exit 2; }
  fi
  # The dated binary grids as text, read by the awk below: those the caller converted (-T), else
  # converted here into a folder removed after the balance.
  local text=$grid_text
  [[ -n $text ]] || { text=$(mktemp -d) && perl "$(dirname "${BASH_SOURCE[0]}")/dated_grids_as_text.pl" "$run" "$text"; } || exit 2
  awk -v grid_text="$text" -v river_file="$river" -v lake_grid="$lake_grid" -v lakes="$lakes" -v terms="$term_lines" -v run="$run" -v log_="$log" \
    -v share_grid="$share_grid" -v update="$update" -v storage_grid="$storage_grid" -v time_="$time_" -v netcdf="$netcdf" \
    -v soil_start="$soil_start" -v routing_on="$routing_on" -v groundwater="$groundwater" -v glacier_constants="$glacier_constants" '
    function abs(x) { return x < 0 ? -x : x }
    function fail(text) { print "catchment_balance.sh: " text > "/dev/stderr"; exit 2 }
    # The grids of the run come in one of two forms: a dated binary file <stem>_<date> per step
    # (write code 2, WriteNetcdfGrids = 0), or the records of one netCDF file <name>.nc per grid
    # (write code 1, WriteNetcdfGrids = 1), read by ncdump in one pass as the steps go on. A
    # netCDF record holds the cells column by column with the northernmost row first, and the
    # cells keep that order (cell_index). A grid holds a record a step, a stack its levels.
    function series_open(name,  file, command, x, f, k) {
      file = run "/" name ".nc"
      if ((getline x < file) < 0) fail("no netCDF grid " file " (write code 1 with WriteNetcdfGrids = 1)")
      close(file)
      command = "ncdump -h \"" file "\" 2>/dev/null"
      while ((command | getline x) > 0) {
        gsub(/^[ \t]+/, "", x); k = split(x, f, /[ ;()]+/)
        if (f[1] == "x" && f[2] == "=") series_columns[name] = f[3] + 0
        if (f[1] == "y" && f[2] == "=") series_rows[name] = f[3] + 0
        if (f[1] == "t" && f[2] == "=") series_records[name] = (f[3] == "UNLIMITED" ? f[5] : f[3]) + 0
        if (f[1] ~ /:missing_value$/ && f[2] == "=") series_nodata[name] = f[3] + 0
      }
      close(command)
      if (!series_columns[name] || !series_rows[name]) fail(file " is no netCDF grid of Kelvo (dimensions t, x, y)")
      # The variable: the base name cut before its first "." and then before its first "_".
      x = name; sub(/^.*\//, "", x); sub(/\..*$/, "", x); sub(/_.*$/, "", x)
      series_command[name] = "ncdump -l 1000000 -p 9,17 -v " x " \"" file "\" 2>/dev/null"
      series_next[name] = 1; series_data[name] = 0
      if (!(name in series_nodata)) series_nodata[name] = -9999
    }
    # The records a step of the file holds: those of the file over the steps of the run.
    function series_per_step(name) {
      if (!(name in series_command)) series_open(name)
      if (series_records[name] % steps != 0 || series_records[name] < steps)
        fail(run "/" name ".nc holds " series_records[name] " records, not a whole number per step of " steps " steps")
      return series_records[name] / steps
    }
    # Record k (1, 2, ...) of the netCDF file of grid name into value[1..n], in the order of the
    # file (column by column); returns n. ncdump prints a column a line; the records are read
    # forward and kept as text, those more than keep records behind k forgotten.
    function series_record(name, k, value, keep,  command, x, c, n, at, text, part) {
      if (!(name in series_command)) series_open(name)
      n = series_rows[name] * series_columns[name]
      if (k > series_records[name]) fail(run "/" name ".nc holds no record " k)
      command = series_command[name]
      while (series_next[name] <= k) {
        at = series_next[name]; text = ""; c = 0
        while (c < n) {
          if ((command | getline x) <= 0) fail(run "/" name ".nc ends within record " at)
          if (!series_data[name]) { if (x ~ /^[ \t]*data:/) series_data[name] = 1; continue }
          sub(/^[^=]*=/, "", x); gsub(/^[ ,;]+|[ ,;]+$/, "", x)
          if (x == "") continue
          c += split(x, part, /[ ,;]+/); text = text (text == "" ? "" : " ") x
        }
        if (c != n) fail(run "/" name ".nc: a line of ncdump crosses record " at)
        series_text[name, at] = text
        if ((name, at - keep - 1) in series_text) delete series_text[name, at - keep - 1]
        ++series_next[name]
      }
      if (!((name, k) in series_text)) fail(run "/" name ".nc: record " k " read already and forgotten")
      split(series_text[name, k], value, /[ ,;]+/)
      grid_nodata = series_nodata[name]
      return n
    }
    # The cells of the grids are numbered row by row from the north (binary grids), or column by
    # column (netCDF): cell m of a row-by-row grid of rows x columns cells is cell_index(m) of
    # the grids read.
    function cell_index(m, rows, columns) {
      return netcdf ? ((m - 1) % columns) * rows + int((m - 1) / columns) + 1 : m
    }
    # Grid name of step s into value[1..n]; returns n, its nodata in grid_nodata.
    function grid_at(name, s, value,  per) {
      if (!netcdf) return read_grid(run "/" base(name) "_" date[s], value)
      per = series_per_step(name)
      return series_record(name, (s - 1) * per + 1, value, 2 * per)
    }
    # The text of a dated binary grid of the run folder (dated_grids_as_text.pl): one value a line.
    function text_of(file) { return grid_text "/" substr(file, length(run) + 2) }
    # The cells of a binary double grid: value[1..n] after the twelve header values, nodata into
    # grid_nodata; checks the size against the header.
    function read_grid(file, value,  values, x, n, h) {
      values = text_of(file)
      n = 0; h = 0
      while ((getline x < values) > 0) { if (++h <= 12) header[h] = x + 0; else value[++n] = x }
      close(values)
      if (h < 12) fail("no binary grid " file)
      if (n != header[1] * header[2]) fail(file " is no grid of double values (" n " values, " header[1] " x " header[2] " cells)")
      grid_nodata = header[6]
      return n
    }
    # The cells of a share 0..1 of a cell: an ASCII grid of the size of the binary grids (nodata:
    # 0) or "constant:<value>", clamped to 0..1.
    function read_weight(name,  x, k, n, i, f, nodata_, c, rows, columns) {
      if (name in weights_read) return
      weights_read[name] = 1
      if (name ~ /^constant:/) { c = substr(name, 10) + 0; weight_constant[name] = c < 0 ? 0 : c > 1 ? 1 : c; return }
      n = 0; k = 0
      while ((getline x < name) > 0) {
        if (++k <= 6) { split(x, f, /[ \t]+/); if (tolower(f[1]) == "nodata_value") nodata_ = f[2] + 0
          if (tolower(f[1]) == "nrows") rows = f[2] + 0; if (tolower(f[1]) == "ncols") columns = f[2] + 0; continue }
        c = split(x, f, /[ \t]+/)
        for (i = 1; i <= c; ++i) if (f[i] != "") { x = f[i] + 0; weight_cell[name, cell_index(++n, rows, columns)] = x == nodata_ || x < 0 ? 0 : x > 1 ? 1 : x }
      }
      close(name)
      if (k < 6) fail("no weight grid " name)
      weight_count[name] = n
    }
    # The shares at the end of step s (0: before the first step, the grid read by the run): with
    # dynamic glaciers the written grid of the step, clamped to 0..1 (nodata: 0).
    function load_shares(s,  v, n, i, x) {
      if (s == 0 || share_grid == "" || (s in shares_loaded)) return
      shares_loaded[s] = 1
      n = grid_at(share_file, s, v)
      if (n != weight_count[static_share] && !(static_share in weight_constant)) fail(share_file " of step " s " holds " n " cells, " static_share " " weight_count[static_share])
      for (i = 1; i <= n; ++i) { x = v[i] + 0; share_cell[s, i] = x == grid_nodata || x < 0 ? 0 : x > 1 ? 1 : x }
    }
    function share_at(s, i) {
      if (s == 0 || share_grid == "") return (static_share in weight_constant) ? weight_constant[static_share] : weight_cell[static_share, i]
      return share_cell[s, i]
    }
    # The weight of cell i in step s: "-" none; the share during the step (that at its end, but
    # in the step of the yearly update, which changes the shares at its end: that at the end of
    # the step before; a share grid re-read by the run changes them at the start of a step),
    # "end:" at its end, "rest:" the rest of the cell, "given:" the share the step gave up (at
    # the end of the step before less at its end).
    function cell_weight(weight, s, i,  g) {
      if (weight == "-") return 1
      if (weight ~ /^given:/) return share_at(s - 1, i) - share_at(s, i)
      if (sub(/^end:/, "", weight) || !update_step(s)) g = share_at(s, i); else g = share_at(s - 1, i)
      return weight ~ /^rest:/ ? 1 - g : g
    }
    function share_of_weight(weight) { sub(/^(end:|given:)/, "", weight); sub(/^rest:/, "", weight); return weight }
    # The mean of a grid over the catchment cells (those of the first precipitation grid), its
    # cells times a weight of step s (- for none); the mean of its positive cells into
    # grid_positive (what a lateral flow takes from the cells it drains).
    function grid_mean(file, k, weight_, s,  v, n, i, sum, nodata_, x, positive) {
      if (weight_ != "-") { load_shares(s - 1); load_shares(s) }
      n = grid_at(file, k, v); nodata_ = grid_nodata
      if (cells == 0) { for (i = 1; i <= n; ++i) if (v[i] + 0 != nodata_) mask[i] = 1; cells = length(mask); count = n }
      if (n != count) fail(file " holds " n " cells, the other grids " count)
      if (cells == 0) fail("no catchment cell in " file)
      sum = 0
      if (weight_ != "-" && !(static_share in weight_constant) && weight_count[static_share] != n) fail(static_share " holds " weight_count[static_share] " cells, " file " " n)
      for (i in mask) {
        if (v[i] + 0 == nodata_) fail("nodata at a catchment cell of " file)
        x = v[i] * cell_weight(weight_, s, i); sum += x
        if (x > 0) positive += x
      }
      grid_positive = positive / cells
      return sum / cells
    }
    # A binary double stack (twelve header values, the last the highest level L, then the levels
    # 0..L of every cell): level[i, l] of the catchment cells; returns L.
    function read_stack(file, level,  values, x, h, n, L, i) {
      values = text_of(file)
      h = 0; n = 0
      while ((getline x < values) > 0) { if (++h <= 12) header[h] = x + 0; else { level[int(n / (L + 1)) + 1, n % (L + 1)] = x + 0; ++n } if (h == 12) L = header[12] }
      close(values)
      if (h < 12) fail("no binary stack " file)
      if (n != header[1] * header[2] * (L + 1) || n != count * (L + 1)) fail(file " is no stack of double values of the cells of the grids")
      if (L < 1) fail("strict balance refused: the firn stack " file " has no layers")
      stack_nodata = header[6]
      return L
    }
    # Stack name of step s into level[i, l] of the catchment cells; returns its highest level L.
    # A dated stack is named after the first four letters of its name.
    function stack_at(name, s, level,  per, l, v, n, i) {
      if (!netcdf) return read_stack(run "/" substr(base(name), 1, 4) "_" date[s], level)
      per = series_per_step(name)
      if (per < 2) fail("strict balance refused: the firn stack " name ".nc has no layers")
      for (l = 0; l < per; ++l) {
        n = series_record(name, (s - 1) * per + l + 1, v, 2 * per)
        if (n != count) fail(name ".nc is no stack of the cells of the grids")
        for (i = 1; i <= n; ++i) level[i, l] = v[i] + 0
      }
      stack_nodata = grid_nodata
      return per - 1
    }
    # The old heads of a heads grid: "_old" before its extension.
    function old_heads(name,  dot) {
      dot = match(name, /\.[^.\/]*$/)
      return dot ? substr(name, 1, dot - 1) "_old" substr(name, dot) : name "_old"
    }
    # The firn of the glacier parts at the end of step s, mm over the catchment: level 0 of the
    # stack (nodata and below 0: none) times the share at the end of the step.
    function firn_mean(stack, s, weight_,  level, i, sum, x) {
      load_shares(s)
      stack_at(stack, s, level)
      for (i in mask) { x = level[i, 0]; if (x != stack_nodata && x > 0) sum += x * cell_weight(weight_, s, i) }
      return sum / cells
    }
    # The firn that the yearly update at the end of step s turned into ice, mm over the catchment:
    # the oldest layer of each glacier cell once the firn melt of the step (melt grid, taken
    # from the youngest layer on) has left the layers of the step before.
    function firn_into_ice(stack, melt, s, weight_,  level, v, L, i, k, left, x, sum) {
      load_shares(s - 1)
      L = stack_at(stack, s - 1, level)
      grid_at(melt, s, v)
      for (i in mask) {
        left = v[i] + 0 > 0 ? v[i] + 0 : 0
        for (k = 1; k <= L; ++k) {
          x = level[i, k] == stack_nodata ? 0 : level[i, k]
          if (x >= left) { x -= left; left = 0 } else { left -= x; x = 0 }
        }
        sum += x * cell_weight(weight_, s, i)
      }
      return sum / cells
    }
    # Whether the yearly glacier update ran at the end of step s: the last step of the evaluation
    # day (a daily step; else the last of that date in the run, or an hour that ends the day).
    function update_step(s,  hour) {
      if (update_day == "" || substr(date[s], 7, 2) + 0 != update_day || substr(date[s], 5, 2) + 0 != update_month) return 0
      if (update_interval >= 1440) return 1
      if (s < steps) return substr(date[s + 1], 1, 8) != substr(date[s], 1, 8)
      hour = substr(date[s], 10) + 0
      return hour + update_interval / 60 >= 24
    }
    function base(name) { sub(/\.[^.\/]*$/, "", name); return name }
    # The days of a month in the Gregorian calendar.
    function days_of(m, y) { return m == 2 ? (y % 4 == 0 && (y % 100 != 0 || y % 400 == 0) ? 29 : 28) : m == 4 || m == 6 || m == 9 || m == 11 ? 30 : 31 }
    # The name of the flux a term moves, as the rows of the balance matrix name it ("" for a
    # store): summed over the steps, mm over the catchment; a lateral flow (a grid in m/s, the
    # base flow of the groundwater model) by what it takes from the cells it drains.
    function flux_name(i,  w) {
      w = where[i]
      if (kind[i] == "store" || kind[i] == "transit") return ""
      if (w == "[precipitation] line 4") return "precipitation"
      if (w == "[snow_model] line 17") return "rain"
      if (w == "[snow_model] line 20") return "snowfall"
      if (w == "[snow_model] line 30") return kind[i] == "show" ? "snowoutflow" : "glaciersnowmelt"
      if (w == "[evapotranspiration] line 10") return "evapotranspiration"
      if (w == "[evapotranspiration] line 19") return "glacierevaporation"
      if (w == "[unsatzon_model] line 48") return "drainage"
      if (w == "[unsatzon_model] line 54") return "directflow"
      if (w == "[unsatzon_model] line 56") return "interflow"
      if (w == "[unsatzon_model] line 58") return factor[i] != 1 ? "lateral" : "baseflow"
      if (w == "[unsatzon_model] line 60") return "riverinfiltration"
      if (w == "[unsatzon_model] line 62") return "exfiltration"
      if (w == "[unsatzon_model] line 72") return "irrigation"
      if (w == "[ice_firn] line 16") return "firnmelt"
      if (w == "[ice_firn] line 19") return "icemelt"
      if (w == "[ice_firn] line 45") return "glaciersnowmelt"
      if (w == "[ice_firn] line 51") return "glacierevaporation"
      if (kind[i] == "given") return "soilgiven"
      return ""
    }
    # The rounding of a value printed with six significant digits.
    function rounding(v,  a, e, f) {
      a = abs(v + 0); if (a == 0) return 0
      e = log(a) / log(10); f = int(e); if (f > e) --f
      return 0.5 * 10 ^ (f - 5)
    }
    # The lakes: the cells of each (its number in the ASCII grid lake_grid), mm over a cell of
    # one m3, the volumes V0 at the start and those at the end of every step (V[m3] of its file
    # in the run folder, six significant digits), summed over the lakes by date.
    function read_lakes(  k, x, f, c, i, n, size, e, w, number, file, key, column, lake_cells_, lake_count, rows, columns) {
      n = 0; k = 0
      while ((getline x < lake_grid) > 0) {
        c = split(x, f, /[ \t]+/)
        if (++k <= 6) { if (tolower(f[1]) == "cellsize") size = f[2] + 0
          if (tolower(f[1]) == "nrows") rows = f[2] + 0; if (tolower(f[1]) == "ncols") columns = f[2] + 0; continue }
        for (i = 1; i <= c; ++i) if (f[i] != "") lake_code[cell_index(++n, rows, columns)] = f[i] + 0
      }
      close(lake_grid)
      if (k < 6 || !(size > 0)) fail("no lake grid " lake_grid)
      if (n != count) fail(lake_grid " holds " n " cells, the other grids " count)
      lake_mm = 1000 / (size * size)
      lake_count = split(lakes, e, "\n")
      for (k = 1; k <= lake_count; ++k) {
        split(e[k], w, " "); number = w[1] + 0; file = run "/" w[2]; lake_start += w[3] * lake_mm
        column = 0
        while ((getline x < file) > 0) {
          c = split(x, f, "\t")
          if (f[1] == "YY") for (i = 1; i <= c; ++i) if (f[i] == "V[m3]") column = i
          if (!column || c < column || f[1] !~ /^[0-9]+$/) continue
          key = sprintf("%04d%02d%02d.%03d", f[1], f[2], f[3], f[4])
          lake_volume[key] += f[column] * lake_mm; lake_round[key] += rounding(f[column]) * lake_mm; ++lake_rows[key]
        }
        close(file)
        if (!column) fail("no column V[m3] in the lake file " file)
        lake_cells_ = 0
        for (i = 1; i <= n; ++i) if (lake_code[i] == number) {
          if (!(i in mask)) fail("a cell of lake " number " in " lake_grid " lies outside the catchment")
          is_lake[i] = 1; ++lake_cells_
        }
        if (!lake_cells_) fail("no cell of lake " number " in " lake_grid)
      }
      for (k = 1; k <= steps; ++k) if (lake_rows[date[k]] != lake_count) fail("the lake files hold no line of " date[k] " (" lake_rows[date[k]] " of " lake_count ")")
      for (k = 1; k <= n_terms; ++k) if (kind[k] == "store" && where[k] == "[unsatzon_model] line 64") pond_term = k
      if (!pond_term) fail("the lake model without the ponding grid of [unsatzon_model]")
    }
    # The water of the lakes in their cells at the end of the step of the cells, mm over a cell:
    # the ponding storage times the share of the cell it lies on (beside a glacier), as its term.
    function lake_cells_water(s,  v, i, sum, w) {
      w = weight[pond_term]
      if (w != "-") { load_shares(s - 1); load_shares(s) }
      grid_at(grid[pond_term], s, v)
      for (i in is_lake) if (v[i] + 0 != grid_nodata) sum += v[i] * cell_weight(w, s, i)
      return sum
    }
    # The water the soil gives the groundwater model after step s, mm over the catchment: (old
    # head - head) of the first layer times the storage coefficient, times factor.
    function transit_mean(heads_file, s, factor_,  h, o, c, n, i, sum) {
      n = grid_at(heads_file, s, h)
      if (grid_at(old_heads(heads_file), s, o) != n || grid_at(storage_file, s, c) != n)
        fail("the heads, old heads and storage coefficients of step " s " differ in size")
      sum = 0
      for (i in mask) sum += (o[i] - h[i]) * c[i] * factor_
      return sum / cells
    }
    BEGIN {
      n = n_terms = split(terms, t, "\n")
      for (i = 1; i <= n; ++i) {
        split(t[i], f, " "); kind[i] = f[1]; where[i] = f[2] " line " f[3]; grid[i] = f[4]
        factor[i] = f[6]; lag[i] = f[7]; weight[i] = f[8]; start[i] = f[9] + 0
        if (weight[i] != "-") { static_share = share_of_weight(weight[i]); read_weight(static_share) }
        if (where[i] == "[ice_firn] line 16" && kind[i] == "out") firn_melt = i
        if (f[5] % 10 != 2 - netcdf) fail("strict balance refused: the grid " grid[i] " (" where[i] ") is not written every step: write code " (2 - netcdf) " on the next line")
        if (grid[i] ~ /\//) fail("strict balance refused: the grid " grid[i] " (" where[i] ") is written outside the run folder")
      }
      # The steps: the dated files of the first precipitation grid, or the records of its
      # netCDF file dated from the start of the run on by the time interval.
      steps = 0
      if (netcdf) {
        series_open(grid[1]); steps = series_records[grid[1]]
        if (steps < 1) fail(run "/" grid[1] ".nc holds no record")
        # Hours run from 1 to 24, or from 0 to 23 when the run starts at hour 0.
        split(time_, f, " "); hour = f[1]; day = f[2]; month = f[3]; year = f[4]; last_hour = f[1] == 0 ? 23 : 24
        for (s = 1; s <= steps; ++s) {
          if (s > 1) hour += f[5] / 60
          while (hour > last_hour) {
            hour -= 24
            if (++day > days_of(month, year)) { day = 1; if (++month > 12) { month = 1; ++year } }
          }
          date[s] = sprintf("%04d%02d%02d.%03d", year, month, day, hour)
        }
      } else {
        command = "cd \"" run "\" && ls -1 -- \"" base(grid[1]) "\"_*.??? 2>/dev/null | sort"
        while ((command | getline x) > 0) if (x ~ /_[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]\.[0-9][0-9][0-9]$/) { date[++steps] = substr(x, length(x) - 11) }
        close(command)
        if (steps < 1) fail("no dated grid " base(grid[1]) "_YYYYMMDD.HHH in " run)
      }
      # The written shares of dynamic glaciers and the date of their yearly update.
      if (share_grid != "") {
        split(share_grid, f, " "); share_file = f[3]
        if (f[4] % 10 != 2 - netcdf) fail("strict balance refused: the shares " f[3] " (" f[1] " line " f[2] ") are not written every step: writecode = " (2 - netcdf))
        if (share_file ~ /\//) fail("strict balance refused: the shares " f[3] " (" f[1] " line " f[2] ") are written outside the run folder: outname = <a file name>")
      }
      if (storage_grid != "") {
        split(storage_grid, f, " "); storage_file = f[3]
        if (f[4] % 10 != 2 - netcdf) fail("strict balance refused: the storage coefficients " f[3] " (" f[1] " line " f[2] ") are not written every step: writecode = " (2 - netcdf))
        if (storage_file ~ /\//) fail("strict balance refused: the storage coefficients " f[3] " (" f[1] " line " f[2] ") are written outside the run folder: outname = <a file name>")
      }
      if (update != "") { split(update, f, " "); update_day = f[1]; update_month = f[2]; update_interval = f[3] }
      # The soil water before the first step: the model-start line in m of water.
      # The full-precision line (seventeen significant digits: no rounding) when there is one.
      while ((getline x < log_) > 0) {
        if (index(x, "mean soil water content for " soil_start " at model-start: ") == 1 && !exact) { split(x, w, ": "); start_soil = w[2]; found = 1 }
        if (index(x, "mean soil water content (full precision) for " soil_start " at model-start: ") == 1) { split(x, w, ": "); start_soil = w[2]; found = exact = 1 }
      }
      close(log_)
      if (!found) fail("no model-start soil water line in " log_)
      split(start_soil, w, " "); start_soil = w[1]
      decimals = index(start_soil, ".") ? length(start_soil) - index(start_soil, ".") : 0
      for (i = 1; i <= n; ++i) if (kind[i] == "store") before[i] = where[i] ~ /^\[unsatzon_model\] line 28$/ ? 1000 * start_soil : start[i]
      start_round = exact ? 0 : 1000 * 0.5 * 10 ^ -decimals
      total_p = 0
      for (s = 1; s <= steps; ++s) {
        p[s] = 0; r[s] = 0; rain_[s] = 0; inflow_[s] = 0; et_[s] = 0; outflow_[s] = 0; stores_[s] = 0
        for (i = 1; i <= n; ++i) {
          if (lag[i] && s == 1) continue
          # The firn: its content before the first step is not written; in the first step it only
          # melts (the update refused there), so its change there is its melt, left out with it.
          if (kind[i] == "firn") {
            if (!firn_melt) fail("no firn melt grid")
            if (update_step(s) && s == 1) fail("strict balance refused: the yearly glacier update in the first step, before which the firn is not written")
            v = firn_mean(grid[i], s, weight[i])
            if (s > 1) { r[s] -= v - before[i]; stores_[s] += v - before[i] }
            before[i] = v
            if (update_step(s)) { ice[s] = firn_into_ice(grid[i], grid[firn_melt], s, share_of_weight(weight[i])); r[s] -= ice[s]; outflow_[s] += ice[s] }
            continue
          }
          if (kind[i] == "transit") { v = transit_mean(grid[i], s, factor[i]); r[s] -= v - before[i]; stores_[s] += v - before[i]; before[i] = v; continue }
          if (i == firn_melt && s == 1) continue
          # The soil water under a share that changed at the start of the step (a re-read share
          # grid) is that of the end of the step before, which the first step has not written.
          if (kind[i] == "given" && !update_step(s)) {
            if (s == 1 && grid_mean(grid[i], 1, weight[i], 1) != 0) fail("strict balance refused: the glacier shares changed in the first step, before which the soil water of the cells is not written")
            v = s == 1 ? 0 : grid_mean(grid[i], s - 1, weight[i], s) * factor[i]
          } else v = grid_mean(grid[i], s - lag[i], weight[i], s) * factor[i]
          moved[i] += factor[i] != 1 ? grid_positive * factor[i] : kind[i] == "given" ? abs(v) : v
          if (kind[i] == "show") continue
          # The terms of the step by kind: the precipitation (rain and snowfall), further
          # inflows, the evapotranspiration, the outflows and the change of the stores.
          if (kind[i] == "in") { p[s] += v; r[s] += v; if (flux_name(i) ~ /^(precipitation|rain|snowfall)$/) rain_[s] += v; else inflow_[s] += v }
          else if (kind[i] == "given") { r[s] += v; inflow_[s] += v }
          else if (kind[i] == "out") { r[s] -= v; if (flux_name(i) ~ /evapo/) et_[s] += v; else outflow_[s] += v }
          else if (kind[i] == "river_out") river_in[s] -= v
          else if (kind[i] == "river_in") river_in[s] += v
          else { r[s] -= v - before[i]; stores_[s] += v - before[i]; before[i] = v }
          # What the soil hands to the subbasins: direct flow, interflow, drainage, base flow
          # (with the groundwater model the exfiltration less the infiltration from the rivers).
          if (kind[i] == "out" && !lag[i] && where[i] ~ /^\[unsatzon_model\] line (48|54|56)$/) river_in[s] += v
          if (kind[i] == "out" && !lag[i] && where[i] == "[unsatzon_model] line " (groundwater ? 62 : 58)) river_in[s] += v
          if (kind[i] == "in" && groundwater && where[i] == "[unsatzon_model] line 60") river_in[s] -= v
        }
        # The lakes: what the routing of the step before placed in their cells beyond what it
        # took from them (in the first step the volumes V0) comes in; what it places in this
        # step leaves the routing (written for its balance below).
        if (lakes != "") {
          if (s == 1) read_lakes()
          exchange[s] = (lake_volume[date[s]] - lake_cells_water(s)) / cells
          r[s] += s == 1 ? lake_start / cells : exchange[s - 1]
          inflow_[s] += s == 1 ? lake_start / cells : exchange[s - 1]
          lake_bound[s] = s == 1 ? 0 : lake_round[date[s - 1]] / cells
        }
        total_p += p[s]
      }
      if (!(total_p > 0)) { print "no precipitation"; exit 1 }
      if (river_file != "") {
        printf "precipitation %.17g\n", total_p >river_file
        for (s = 1; s <= steps; ++s) printf "%s %.17g\n", date[s], river_in[s] >river_file
        close(river_file)
        # The lakes: the water the routing placed in their cells in every step, and the rounding
        # of the volumes it uses after the first step.
        if (lakes != "") {
          x = 0; for (s = 2; s <= steps; ++s) x += lake_round[date[s]] / cells
          printf "round %.17g\n", x >(river_file ".lake")
          for (s = 1; s <= steps; ++s) printf "%s %.17g\n", date[s], exchange[s] >(river_file ".lake")
          close(river_file ".lake")
        }
        # With glaciers: the storage constants of the glacier runoff and the glacier share of
        # every cell of the grids (clamped to 0..1, nodata 0) at the end of the first and of the
        # last step, which make the glacier shares of the subbasins at both ends of the balance of
        # the routing.
        if (glacier_constants != "") {
          load_shares(1); load_shares(steps)
          printf "constants %s\n", glacier_constants >(river_file ".glacier")
          # (row by row, as the zone grid)
          rows = netcdf ? series_rows[grid[1]] : 0; columns = netcdf ? series_columns[grid[1]] : 0
          printf "start" >(river_file ".glacier"); for (i = 1; i <= count; ++i) printf " %.17g", share_at(1, cell_index(i, rows, columns)) >(river_file ".glacier"); printf "\n" >(river_file ".glacier")
          printf "end" >(river_file ".glacier"); for (i = 1; i <= count; ++i) printf " %.17g", share_at(steps, cell_index(i, rows, columns)) >(river_file ".glacier"); printf "\n" >(river_file ".glacier")
          close(river_file ".glacier")
        }
      }
      printf "Strict water balance of the cells of %s, %d steps, %d cells, precipitation %.9f mm\n", run, steps, cells, total_p
      printf "  terms:"; for (i = 1; i <= n; ++i) printf " %s %s (%s)%s%s%s;", kind[i], base(grid[i]), where[i], factor[i] != 1 ? " times " factor[i] : "", lag[i] ? " of the step before" : "", weight[i] != "-" ? " times the share of " weight[i] : ""; printf "\n"
      if (routing_on) print "  the runoff of the cells leaves this balance into the routing, balanced below"
      if (lakes != "") printf "  the lakes: %.9f mm at the start; the water the routing places in their cells (%s) counts in the step after\n", lake_start / cells, base(grid[pond_term])
      for (s = 1; s <= steps; ++s) if (s in ice) printf "  the yearly glacier update at the end of step %d turned %.9f mm of firn into ice\n", s, ice[s]
      worst = 0; later = 0; failed = 0
      for (s = 1; s <= steps; ++s) {
        bound = 1e-9 * total_p + (s == 1 ? start_round : 0) + lake_bound[s]
        printf "  step %3d %s precipitation %12.9f residual %+.3e mm (%+.3e of P; bound %.3e)%s\n", s, date[s], p[s], r[s], r[s] / total_p, bound, (abs(r[s]) > bound ? " EXCEEDED" : "")
        printf "  terms %3d %s rain and snowfall %.9f inflows %.9f evapotranspiration %.9f outflows %.9f stores %+.9f mm\n", s, date[s], rain_[s], inflow_[s], et_[s], outflow_[s], stores_[s]
        if (abs(r[s]) > bound) failed = 1
        if (abs(r[s]) >= abs(worst)) { worst = r[s]; worst_step = s }
        if (s > 1 && abs(r[s]) >= abs(later)) later = r[s]
      }
      printf "worst residual %+.3e mm, %+.3e of the precipitation (step %d); after the first step %+.3e mm, %+.3e\n",
        worst, worst / total_p, worst_step, later, later / total_p
      for (i = 1; i <= n; ++i) if ((name_ = flux_name(i)) != "") { if (!(name_ in moving)) order_[++named] = name_; moving[name_] += moved[i] }
      # The melt of the snow cover: what left it beyond the rain it received; the firn the
      # yearly update turned into ice.
      if (("snowoutflow" in moving) && ("rain" in moving)) { order_[++named] = "snowmelt"; moving["snowmelt"] = moving["snowoutflow"] - moving["rain"] }
      for (s = 1; s <= steps; ++s) if (s in ice) { if (!("firnintoice" in moving)) order_[++named] = "firnintoice"; moving["firnintoice"] += ice[s] }
      for (k = 1; k <= named; ++k) printf "moving %s %.6e mm, %.6e of the precipitation\n", order_[k], moving[order_[k]], moving[order_[k]] / total_p
      exit failed
    }' || status=$?
  [[ -n $grid_text ]] || rm -rf "$text"
  if [[ -n $river ]]; then
    if ((status != 2)); then
      strict_routing_balance "$control" "$run" "$river" "$start" ||
        { local routing_status=$?; ((routing_status <= status)) || status=$routing_status; }
    fi
    rm -f "$river" "$river.glacier" "$river.lake"
  fi
  return $status
}
if [[ -n $strict ]]; then
  options=3; [[ -z $log_file ]] || options=$((options + 2)); [[ -z $grid_text ]] || options=$((options + 2))
  # Without -n the program ran in the run folder: its log and the base of relative folders.
  [[ -n $log_file ]] || log_file=${!#}/modell_0.log
  if ((list)); then
    [[ $# -eq 1 && $OPTIND -eq $((options + 1)) ]] || usage
    terms=$(strict_terms_or_refuse "$strict" "$1" 1) || exit
    awk '$1 ~ /^(in|out|store|river_in|river_out|firn|share|transit|storage|show)$/ { print $2, $3 }' <<<"$terms"
    exit
  fi
  [[ $# -eq 2 && $OPTIND -eq $options && ($1 == - || -d $1) ]] || usage
  strict_balance "$strict" "$2" "$1"
  exit
fi
[[ $# -eq 2 && ${#precipitations[@]} -gt 0 ]] || usage
((from_start || ${#before[@]} + ${#grids[@]} + ${#stacks[@]} == 0)) || usage
[[ $tracer =~ ^[0-9]+$ ]] || usage
[[ $tracer == 0 || -z $control ]] || usage
[[ $1 != - || $from_start == 1 ]] || usage
start=$1 run=$2

number='^-?[0-9.]+([eE][-+]?[0-9]+)?$'
# term_name <variable> <term>: the name of a term into the variable: its file names without their
# extensions (a weight as it is), joined by "*".
term_name() {
  local a=${2%%\**} b=${2#*\*}
  if [[ $2 != *\** ]]; then printf -v "$1" '%s' "${a%%.*}"
  elif [[ $b =~ $number ]]; then printf -v "$1" '%s' "${a%%.*}*$b"
  else printf -v "$1" '%s' "${a%%.*}*${b%%.*}"; fi
}
# flux <variable> <term>: a flux term FILE or FILE*W as "<file> <weight>" into the variable, the
# weight a number or a file of the run folder.
flux() { local f=${2%%\**} w=1; [[ $2 == *\** ]] && w=${2#*\*}; [[ $w =~ $number ]] || w=$run/$w; printf -v "$1" '%s' "$run/$f $w"; }
# The terms as lines "<kind> <name> <file, or the change in mm> [<weight or second file>]" for
# the awk program, made by the shell itself.
collect_terms() {
  local f c b name_ flux_ lines=""
  for f in "${precipitations[@]}"; do term_name name_ "$f"; flux flux_ "$f"; lines+="precipitation $name_ $flux_"$'\n'; done
  for f in "${inflows[@]}"; do term_name name_ "$f"; flux flux_ "$f"; lines+="in $name_ $flux_"$'\n'; done
  for f in "${outflows[@]}"; do term_name name_ "$f"; flux flux_ "$f"; lines+="out $name_ $flux_"$'\n'; done
  for f in "${stores[@]}"; do term_name name_ "$f"; lines+="store $name_ $run/$f"$'\n'; done
  for f in "${grids[@]}"; do
    term_name name_ "$f"
    if [[ $f == *\** ]]; then lines+="grid $name_ $run/${f%%\**} $run/${f#*\*}"$'\n'; else lines+="grid $name_ $run/$f"$'\n'; fi
  done
  for f in "${stacks[@]}"; do term_name name_ "$f"; lines+="stack $name_ $run/$f"$'\n'; done
  for c in "${changes[@]}"; do lines+="change ${c%%=*} ${c#*=}"$'\n'; done
  for b in "${before[@]}"; do f=${b%%=*}; term_name name_ "$f"; lines+="before $name_ ${b#*=} $f"$'\n'; done
  terms=${lines%$'\n'}
}
collect_terms
while read -r kind name source file; do
  if [[ $kind != change && $kind != before ]]; then
    [[ -s $source ]] || missing "$source"
    [[ -z $file || $file =~ $number || -s $file ]] || missing "$file"
  elif ! [[ $source =~ $number ]]; then
    echo "catchment_balance.sh: -${kind:0:1} ${file:-$name}=$source is no number" >&2; exit 2
  elif [[ $kind == before ]] && ! printf '%s\n' "${stores[@]}" "${grids[@]}" "${stacks[@]}" | grep -qxF -- "$file"; then
    echo "catchment_balance.sh: -b $file names no store (-s, -G, -S)" >&2; exit 2
  fi
done <<<"$terms"
glacier_runoff="" glacier_shares=0
if [[ -n $glacier ]]; then
  glacier_runoff=${glacier#*:}
  [[ $glacier_runoff != shares=* ]] || { glacier_shares=1; glacier_runoff=${glacier_runoff#shares=}; }
  glacier_runoff=$run/$glacier_runoff
  [[ -s $glacier_runoff ]] || missing "$glacier_runoff"
fi
storage_files() {  # the storage content files of a folder, process 0 first
  local folder=$1 n=0
  [[ -n $storage ]] || return 0
  while [[ -s $folder/${storage}_$n ]]; do echo "$folder/${storage}_$n"; n=$((n + 1)); done
  ((n > 0)) || missing "$folder/${storage}_0"
}
start_files="" end_files=$(storage_files "$run")
[[ $start == - ]] || start_files=$(storage_files "$start")
# The routing descriptions: lines "TG <code> (A = ..., AF = ...) OL <code> (kh = ..., ...) ...",
# the routing's step (minutes) and its zone grid.
routing="" routing_step="" zone_grid=""
if [[ -n $control ]]; then
  [[ -s $run/$control ]] || missing "$run/$control"
  routing=$(awk '/^\[routing_model\]/ { section = 1; next } /^\[/ { section = 0 } section && /^TG [0-9]/' "$run/$control")
  [[ -n $routing ]] || { echo "catchment_balance.sh: no routing descriptions in $run/$control" >&2; exit 2; }
  routing_step=$(awk '/^\[routing_model\]/ { getline; getline; print $1 + 0; exit }' "$run/$control")
  zone_grid=$(routing_zone_grid "$run/$control")
fi
if [[ -n $discharge ]]; then
  [[ -n $control ]] || usage
  [[ -s $run/$discharge ]] || missing "$run/$discharge"
fi

awk -v terms="$terms" -v start_files="$start_files" -v end_files="$end_files" -v glacier="${glacier%%:*}" \
  -v glacier_file="$glacier_runoff" -v glacier_shares="$glacier_shares" -v tolerance="$tolerance" -v routing="$routing" \
  -v routing_step="$routing_step" -v zone_grid="$zone_grid" -v lakes="$lakes" \
  -v discharge_file="${discharge:+$run/$discharge}" -v from_start="$from_start" -v tracer="$tracer" -v number="$number" '
  function abs(x) { return x < 0 ? -x : x }
  # Half a unit of the last decimal of a value as written.
  function half(v,  d) { d = index(v, ".") ? length(v) - index(v, ".") : 0; return 0.5 * 10 ^ -d }
  function fail(text) { print "catchment_balance.sh: " text > "/dev/stderr"; exit 2 }
  # Minutes from 1.1.1 of a date of the statistics files (Gregorian calendar).
  function minutes(y, m, d, h,  days) {
    if (m < 3) { y -= 1; m += 12 }
    days = 365 * y + int(y / 4) - int(y / 100) + int(y / 400) + int((153 * (m - 3) + 2) / 5) + d
    return (days * 24 + h) * 60
  }
  # read_statistics(file): the catchment values (the last column) into value[file, line], their
  # rounding into round_[file, line]; returns the number of lines. The first file gives the dates
  # that every other file must hold and the shares of the subbasins in the catchment (share[code]).
  function read_statistics(file,  line, n, f, i, key, codes) {
    n = 0
    while ((getline line < file) > 0) {
      f = split(line, field, "\t")
      if (field[1] == "YY") { for (i = 5; i < f; ++i) { codes[i] = field[i]; gsub(/"/, "", codes[i]) } continue }
      if (field[1] == "--") { if (dates == 0) for (i = 5; i < f; ++i) share[codes[i]] = field[i]; continue }
      if (field[1] !~ /^[0-9]+$/) continue
      key = field[1] "-" field[2] "-" field[3] " " field[4]
      ++n
      if (dates == 0) date[n] = key
      else if (date[n] != key) fail(file " does not hold the dates of the other files")
      if (dates == 0 && n <= 2) at[n] = minutes(field[1] + 0, field[2] + 0, field[3] + 0, field[4] + 0)
      value[file, n] = field[f]; round_[file, n] = half(field[f])
      if (tracer) for (i = 5; i < f; ++i) { zone_value[file, n, i] = field[i]; zone_code[file, i] = codes[i] }
    }
    if (tracer) last_column[file] = f - 1
    close(file)
    if (dates == 0) { dates = n; step = at[2] - at[1] }
    else if (n != dates) fail(file " holds " n " lines, the other files " dates)
    return n
  }
  # A parameter "key = value" of a routing description unit.
  function parameter(text, key) {
    if (!match(text, "[ (]" key " = [-+0-9.eE]+")) fail("no " key " in the routing description " text)
    return substr(text, RSTART + length(key) + 4, RLENGTH - length(key) - 4) + 0
  }
  # The channels of the routing descriptions: per routing subbasin tg and channel l (in the order
  # of the description) the storage factors exp(-1/kh), exp(-1/kv) and the area AE (km2); the
  # outlet, the routing subbasin that is no channel of another, and its area.
  # The storage factors exp(-1/kh), exp(-1/kv) and the area AE of channel l of routing subbasin
  # tg from its description unit.
  function channel(tg, l, unit,  k) {
    k = parameter(unit, "kh"); fh[tg, l] = k > 0 ? exp(-1 / k) : 0
    k = parameter(unit, "kv"); fv[tg, l] = k > 0 ? exp(-1 / k) : 0
    ae[tg, l] = parameter(unit, "AE")
  }
  function read_routing(  count, line, i, rest, unit, kind, code, l, tg, tributary) {
    count = split(routing, line, "\n")
    for (i = 1; i <= count; ++i) {
      rest = line[i]; tg = ""; l = 0
      while (match(rest, /[A-Z]+ [0-9]+ \([^)]*\)/)) {
        unit = substr(rest, RSTART, RLENGTH); rest = substr(rest, RSTART + RLENGTH)
        split(unit, word, " "); kind = word[1]; code = word[2]
        if (kind == "TG") { tg = code; area[tg] = parameter(unit, "A"); continue }
        if (kind != "OL") fail("channels of kind " kind " are not counted")
        ++l; tributary[code] = 1; channel_code[tg, l] = code
        channel(tg, l, unit)
      }
      # Inflows (ZL) follow the tributaries in the storage content files; their water is held over
      # their own AE, which the zone grid does not change.
      rest = line[i]
      while (match(rest, /ZL [0-9]+ *= *[a-z_]+[^(]*\([^)]*\)/)) {
        unit = substr(rest, RSTART, RLENGTH); rest = substr(rest, RSTART + RLENGTH)
        ++l; inflow[tg, l] = 1
        channel(tg, l, unit)
      }
    }
    for (tg in area) if (!(tg in tributary)) { if (outlet != "") fail("two outlets, " outlet " and " tg); outlet = tg }
    if (outlet == "") fail("no outlet among the routing subbasins")
    if (zone_grid != "") zone_areas()
    catchment_area = area[outlet]
  }
  # The routing adjusts the area of a routing subbasin to its cells in the zone grid and those
  # of its tributaries, and holds the water of a channel over the area upstream of its end: both
  # from the zone grid, in place of the described A and AE.
  function zone_areas(  k, line, f, i, size, nodata, cells, tg) {
    while ((getline line < zone_grid) > 0) {
      f = split(line, field, " ")
      if (++k <= 6) { if (tolower(field[1]) == "cellsize") size = field[2] + 0; if (tolower(field[1]) == "nodata_value") nodata = field[2] + 0; continue }
      for (i = 1; i <= f; ++i) if (field[i] + 0 != nodata) ++cells[field[i] + 0]
    }
    close(zone_grid)
    if (!(size > 0)) fail("no cell size in the zone grid " zone_grid)
    for (tg in area) area[tg] = upstream_cells(tg, cells) * size * size / 1e6
    for (k in ae) if (!(k in inflow)) ae[k] = upstream_cells(channel_code[k], cells) * size * size / 1e6
  }
  function upstream_cells(code, cells,  l, sum) {
    sum = cells[code + 0]
    for (l = 1; (code, l) in channel_code; ++l) sum += upstream_cells(channel_code[code, l], cells)
    return sum
  }
  # The water of the channel group just read (mm times km2): in each sub-channel the register
  # positions after the outflow positions of the step (one per sub-interval) up to its end
  # position, and its main-channel and flood-plain storages, O f / (1 - f) per sub-interval
  # storage of outflow O. Values are rates in mm per step over AE: a sub-interval holds 1/nsub.
  function close_group(  o, x, K, register, stored) {
    if (!group) return 0
    group = 0
    if (subchannels < 1 || intervals < 1) fail("a channel of routing subbasin " tg " without sub-channels")
    if ((values - intervals) % subchannels) fail("the register of channel " l " of " tg " does not split into its sub-channels")
    K = (values - intervals) / subchannels
    register = 0; stored = 0
    for (o = 1; o <= subchannels; ++o) {
      for (x = (o - 1) * K + intervals + 1; x <= ends[o]; ++x) register += reg[x]
      stored += main_sum[o] * (fh[tg, l] < 1 ? fh[tg, l] / (1 - fh[tg, l]) : 0)
      stored += flood_sum[o] * (fv[tg, l] < 1 ? fv[tg, l] / (1 - fv[tg, l]) : 0)
    }
    if (!((tg, l) in ae)) fail("no description of channel " l " of routing subbasin " tg)
    return (register + stored) / intervals * ae[tg, l]
  }
  # The sum of the numbers before the label of a sub-channel line; intervals their count.
  function sum_before_label(line,  count, i, sum, number) {
    count = split(substr(line, 1, index(line, "(") - 1), number, " ")
    for (i = 1; i <= count; ++i) sum += number[i]
    intervals = count
    return sum
  }
  # The number of the sub-channel that a label names.
  function subchannel(line) {
    if (!match(line, /subchannel [0-9]+/)) fail("no sub-channel in " line)
    return substr(line, RSTART + 11, RLENGTH - 11) + 0
  }
  # The water of a storage content file set on its way in the subbasins, mm over the catchment:
  # flow-time zones 2.. and the linear storages of the soil model and of surface routing, the
  # glacier storages of the snow model. A subbasin s counts with its share of the catchment.
  function on_its_way(files, at,  count, list, i, file, line, section, water, carried, s, tracer_subbasin, k, f, total, w, ice, a, b, cd, ci, channels, number, o, collecting, n_) {
    count = split(files, list, "\n"); total = 0; channels = 0; group = 0; owing = 0; owed_count = 0; base_owing = 0; base_owed_count = 0
    delete owed; delete base_owed; delete zone_water; delete qd; delete qi; delete cqd; delete cqi; delete cells; delete gl
    for (i = 1; i <= count; ++i) {
      file = list[i]; section = ""
      while ((getline line < file) > 0) {
        if (line ~ /^\[/) { if (section == "[routing_model]") channels += close_group(); section = line; continue }
        if (section == "[routing_model]") {
          if (routing == "") continue
          if (line ~ /\(routing subbasin with tributaries/) { channels += close_group(); tg = line + 0; l = 0; continue }
          if (line ~ /\(tracer\/flow index and (tributary subbasin|external inflow)\)/) {
            collecting = line ~ /^0 /
            if (collecting) {
              channels += close_group(); group = 1; ++l; values = 0; subchannels = 0
              delete reg; delete ends; delete main_sum; delete flood_sum
            }
            continue
          }
          if (collecting && index(line, "(") == 0) { n_ = split(line, number, " "); for (k = 1; k <= n_; ++k) reg[++values] = number[k]; continue }
          collecting = 0
          if (line ~ /\]\.Qmain\[subchannel/) { main_sum[subchannel(line)] = sum_before_label(line); continue }
          if (line ~ /\]\.Qflood\[subchannel/) { flood_sum[subchannel(line)] = sum_before_label(line); continue }
          if (line ~ /\]\.endIndex\[subchannel/) { o = subchannel(line); ends[o] = line + 0; if (o > subchannels) subchannels = o; continue }
          if (line ~ /\(number of reservoirs\)/) { channels += close_group(); continue }
          # Lakes hold their water in the ponding of their cells, outside the routing.
          if (line ~ /\(reservoir [0-9]+\)/) { if (!lakes) channels += (line + 0) / 1000; continue }
          # Irrigation water owed to the rivers: taken from the channels ahead of their flow.
          if (line ~ /\(irrigation water owed to the rivers/) { owing = 1; owed_count = 0; continue }
          if (owing && index(line, "(") == 0) { n_ = split(line, number, " "); for (k = 1; k <= n_; ++k) owed[++owed_count] = number[k]; continue }
          owing = 0
          continue
        }
        # Water pumped for irrigation beyond the base flow, owed by the next base flow of the subbasins.
        if (section == "[unsatzon_model]" && line ~ /\(water pumped for irrigation owed by the base flow/) { base_owing = 1; base_owed_count = 0; continue }
        if (base_owing && section == "[unsatzon_model]" && index(line, "(") == 0) { n_ = split(line, number, " "); for (k = 1; k <= n_; ++k) base_owed[++base_owed_count] = number[k]; continue }
        base_owing = 0
        f = split(line, field, /[ \t(]+/)
        if (section == "[unsatzon_model]" && line ~ /\(kelsqd in min\)/) for (k = 1; k <= nsub; ++k) kd[k] = field[k]
        if (section == "[unsatzon_model]" && line ~ /\(kelsqi in min\)/) for (k = 1; k <= nsub; ++k) ki[k] = field[k]
        if (section == "[unsatzon_model]" && line ~ /\(number of subasins\)/) nsub = field[1]
        if (section == "[unsatzon_model]" && line ~ /\(code\)/) for (k = 1; k <= nsub; ++k) code[k] = field[k]
        if (section == "[unsatzon_model]" || section == "[SurfaceRoutingModel]") {
          if (line ~ /\(0=runoff/) { water = field[1] == 0; carried = tracer > 0 && field[1] == tracer; continue }
          # The tracer value of a storage outflow, its subbasin from its label "(QDd[t][s])".
          if (carried && line ~ /\((QDd|QIi)\[[0-9]+\]\[[0-9]+\]\)/ && i == 1) {
            match(line, /\]\[[0-9]+\]\)/); tracer_subbasin = substr(line, RSTART + 2, RLENGTH - 4) + 0
            if (line ~ /QDd/) cqd[section, tracer_subbasin] = field[1]; else cqi[section, tracer_subbasin] = field[1]
            continue
          }
          if (!water) continue
          if (line ~ /\(zone [0-9]+ and maxzeit\)/) { s = field[1]; k = 0; continue }
          if (line ~ /zoneFZT_QD/) { if (++k > 1) zone_water[section, s] += field[2]; else if (i == 1) cells[section, s] = field[5]; continue }
          if (line ~ /zoneFZT_QI/) { if (k > 1) zone_water[section, s] += field[2]; continue }
          if (line ~ /\(QDd\[0\]/ && i == 1) { qd[section, s] = field[1]; continue }
          if (line ~ /\(QIi\[0\]/ && i == 1) { qi[section, s] = field[1]; continue }
        }
        if (section == "[snow_model]" && i == 1 && line ~ /\(TG code and Q(ice|firn|snow)_slr value\)/) {
          k = line ~ /Qice/ ? 1 : line ~ /Qfirn/ ? 2 : 3; gl[field[1], k] = field[2]
        }
      }
      if (section == "[routing_model]") channels += close_group()
      close(file)
    }
    if (routing != "") { channel_water[at] = channels / catchment_area; total += channel_water[at] }
    owed_water[at] = 0
    for (s = 1; s <= owed_count; ++s) owed_water[at] += share[code[s]] * owed[s]
    total -= owed_water[at]
    for (s = 1; s <= base_owed_count; ++s) total -= share[code[s]] * base_owed[s]
    for (s = 1; s <= nsub; ++s) {
      w = share[code[s]]
      if (w == "") fail("no share of the catchment for subbasin " code[s])
      if ((("[unsatzon_model]", s) in qd) == 0) fail("no [unsatzon_model] storages of subbasin " s)
      for (section in sections) {
        if (!((sections[section], s) in qd)) continue
        # With surface routing the soil model passes its runoff through its storages: their
        # outflow is that of the step, none is held.
        if (section == 1 && (("[SurfaceRoutingModel]", s) in qd)) continue
        a = exp(-step / kd[s]); b = exp(-step / ki[s])
        # A tracer: the outflows carry it at their concentrations.
        cd = tracer ? cqd[sections[section], s] : 1; ci = tracer ? cqi[sections[section], s] : 1
        total += w * (qd[sections[section], s] * cd * a / (1 - a) + qi[sections[section], s] * ci * b / (1 - b))
        if (tracer && zone_water[sections[section], s] != 0) fail("water in the flow-time zones of subbasin " s ": its tracer is not counted")
        if (cells[sections[section], s] > 0) total += w * zone_water[sections[section], s] / cells[sections[section], s]
      }
      # Glacier storages: depths over the glacier share of the subbasin, the share given
      # (shares=) or found from the glacier runoff of the step (the stored outflows times the
      # share).
      ice = gl[s, 1] + gl[s, 2] + gl[s, 3]
      if (ice > 0 && tracer) fail("glacier storages: their tracer is not counted")
      if (ice > 0) {
        if (glacier_file == "") fail("glacier storages in the storage content files, but no -g option")
        a = glacier_shares ? glacier_runoff[at, code[s]] : glacier_runoff[at, code[s]] / ice
        for (k = 1; k <= 3; ++k) total += w * a * gl[s, k] * exp(-1 / kg[k]) / (1 - exp(-1 / kg[k]))
      }
    }
    return total
  }
  # The glacier runoff of each subbasin in the first and the last step, for the glacier shares
  # at both ends (or, with shares=, those shares themselves).
  function read_glacier_runoff(file,  line, f, i, l, c) {
    while ((getline line < file) > 0) {
      f = split(line, field, "\t")
      if (field[1] == "YY") for (i = 5; i < f; ++i) { c[i] = field[i]; gsub(/"/, "", c[i]) }
      if (field[1] !~ /^[0-9]+$/) continue
      if (++l == 1) for (i = 5; i < f; ++i) glacier_runoff["start", c[i]] = field[i]
      for (i = 5; i < f; ++i) glacier_runoff["end", c[i]] = field[i]
    }
    close(file)
  }
  # The routed discharge of the outlet (m3/s) summed from the second line on, mm over the
  # catchment; its rounding is added to the bound.
  function read_discharge(file,  line, f, i, c, column, n, sum, r, unit) {
    while ((getline line < file) > 0) {
      f = split(line, field, "\t")
      if (field[1] == "YY") { for (i = 5; i <= f; ++i) { c = field[i]; gsub(/"/, "", c); if (c == outlet) column = i } continue }
      if (field[1] !~ /^[0-9]+$/) continue
      if (!column) fail("no column of the outlet " outlet " in " file)
      if (date[++n] != field[1] "-" field[2] "-" field[3] " " field[4]) fail(file " does not hold the dates of the other files")
      if (n >= 2 - from_start) { sum += field[column]; r += half(field[column]) }
    }
    close(file)
    if (n != dates) fail(file " holds " n " lines, the other files " dates)
    unit = 0.06 * step / catchment_area  # m3/s over a step in mm over the catchment
    bound += r * unit
    return sum * unit
  }
  # Half a unit of the last digit of a value of a statistics file: a value without a decimal
  # point or with an exponent was written with six significant digits (%.6g, the tracer
  # statistics), any other with its decimals.
  function printed_half(v,  e) {
    if (index(v, ".") && v !~ /[eE]/) return half(v)
    if (v + 0 == 0) return 0
    e = log(abs(v)) / log(10); e = e < 0 && e != int(e) ? int(e) - 1 : int(e)
    return 0.5 * 10 ^ (e - 5)
  }
  # A tracer flux FILE*W: the water of each subbasin times its concentration, step by step,
  # weighted by the shares of the subbasins (the catchment means of the two files would weight the
  # concentrations by area, not by water); the rounding into product_round.
  function subbasin_products(file, weight,  l, i, s, v, w, sum) {
    if (last_column[file] != last_column[weight]) fail(file " and " weight " do not hold the same subbasins")
    sum = 0; product_round = 0
    for (i = 5; i <= last_column[file]; ++i) {
      if (zone_code[file, i] != zone_code[weight, i]) fail(file " and " weight " do not hold the same subbasins")
      s = share[zone_code[file, i]]
      if (s == "") fail("no share of the catchment for subbasin " zone_code[file, i])
      for (l = 2 - from_start; l <= lines; ++l) {
        v = zone_value[file, l, i]; w = zone_value[weight, l, i]
        sum += s * v * w; product_round += s * (printed_half(v) * abs(w) + abs(v) * printed_half(w))
      }
    }
    return sum
  }
  # Half a unit of the last digit of a value of a grid or stack, written with six significant
  # digits, at most.
  function half_g(v) { return 5e-6 * abs(v) }
  # The mean over the cells of an ASCII grid that are not nodata, cell by cell times a second
  # grid of the same cells when given; the rounding of the values into grid_round.
  function grid_mean(file, second,  line, f, i, n, k, value, other, nodata, sum, r, cells) {
    n = 0
    while ((getline line < file) > 0) {
      f = split(line, field, /[ \t]+/)
      if (++k <= 6) { if (tolower(field[1]) == "nodata_value") nodata = field[2] + 0; continue }
      for (i = 1; i <= f; ++i) if (field[i] != "") value[++n] = field[i]
    }
    close(file)
    cells = n; k = 0; n = 0
    if (second != "") {
      while ((getline line < second) > 0) {
        f = split(line, field, /[ \t]+/)
        if (++k <= 6) continue
        for (i = 1; i <= f; ++i) if (field[i] != "") other[++n] = field[i]
      }
      close(second)
      if (n != cells) fail(second " holds " n " cells, " file " " cells)
    }
    n = 0; sum = 0; r = 0
    for (i = 1; i <= cells; ++i) {
      if (value[i] + 0 == nodata) continue
      ++n
      if (second == "") { sum += value[i]; r += half_g(value[i]); continue }
      sum += value[i] * other[i]; r += 2 * half_g(value[i] * other[i])
    }
    if (!n) fail("no cell in " file)
    grid_round = r / n
    return sum / n
  }
  # The mean over the cells of the sum of the levels of each cell in a text stack.
  function stack_mean(file,  line, k, levels, amounts, sum, r) {
    while ((getline line < file) > 0) {
      split(line, field, "\t")
      if (++k <= 12) { if (field[1] == "numlevels") levels = field[2] + 1; continue }
      if (line + 0 != -9999) { sum += line; r += half_g(line); ++amounts }
    }
    close(file)
    if (!levels || !amounts || amounts % levels) fail(file " does not hold " levels " levels of every cell")
    grid_round = r * levels / amounts
    return sum * levels / amounts
  }
  BEGIN {
    sections[1] = "[unsatzon_model]"; sections[2] = "[SurfaceRoutingModel]"
    n = split(terms, term, "\n")
    for (t = 1; t <= n; ++t) {
      split(term[t], part, " "); kind[t] = part[1]; name[t] = part[2]; file[t] = part[3]; weight[t] = part[4]
      if (kind[t] == "before") content[name[t]] = part[3]
      else if (kind[t] == "grid" || kind[t] == "stack") { if (!from_start) fail("-G and -S need -z") }
      else if (kind[t] != "change") lines = read_statistics(file[t])
      if (kind[t] ~ /^(precipitation|in|out)$/ && weight[t] !~ number) read_statistics(weight[t])
    }
    # A run of one step takes its step from the routing.
    if (lines == 1 && from_start && routing_step > 0) step = routing_step
    else if (lines < 2) fail("fewer than two steps in the run")
    split(glacier, kg, ",")
    if (glacier_file != "") read_glacier_runoff(glacier_file)
    precipitation = 0; residual = 0; bound = 0
    for (t = 1; t <= n; ++t) {
      sum = 0; r = 0
      if (kind[t] == "before") continue
      if (kind[t] == "grid" || kind[t] == "stack") {
        sum = kind[t] == "grid" ? grid_mean(file[t], weight[t]) : stack_mean(file[t])
        r = grid_round
        if (name[t] in content) { sum -= content[name[t]]; r += half(content[name[t]]) }
        kind[t] = "store"
      }
      else if (kind[t] == "store" && from_start) {
        before_ = (name[t] in content) ? content[name[t]] : 0
        sum = value[file[t], lines] - before_; r = round_[file[t], lines] + ((name[t] in content) ? half(before_) : 0)
      }
      else if (kind[t] == "store") { sum = value[file[t], lines] - value[file[t], 1]; r = round_[file[t], lines] + round_[file[t], 1] }
      else if (kind[t] == "change") sum = file[t]
      else if (weight[t] == 1) for (l = 2 - from_start; l <= lines; ++l) { sum += value[file[t], l]; r += round_[file[t], l] }
      else if (weight[t] ~ number)
        for (l = 2 - from_start; l <= lines; ++l) { sum += value[file[t], l] * weight[t]; r += round_[file[t], l] * abs(weight[t]) }
      else if (tracer) { sum = subbasin_products(file[t], weight[t]); r = product_round }
      else
        for (l = 2 - from_start; l <= lines; ++l) {
          sum += value[file[t], l] * value[weight[t], l]
          r += round_[file[t], l] * abs(value[weight[t], l]) + abs(value[file[t], l]) * round_[weight[t], l]
        }
      amount[t] = sum; bound += r
      if (kind[t] == "in" || kind[t] == "precipitation") residual += sum
      else residual -= sum
      if (kind[t] == "precipitation") precipitation += sum
    }
    if (routing != "") read_routing()
    if (discharge_file != "") { outflow = read_discharge(discharge_file); residual -= outflow }
    stored = 0; first = 0
    if (end_files != "") {
      if (start_files != "") first = on_its_way(start_files, "start")
      last_ = on_its_way(end_files, "end"); stored = last_ - first
      residual -= stored
    }
    what = tracer ? "Balance of tracer " tracer : "Water balance"
    unit_ = tracer ? "mm x concentration" : "mm"
    if (from_start) printf "%s of the catchment from the start of the run to %s (%d steps of %d min), %s\n", what, date[lines], lines, step, unit_
    else printf "%s of the catchment from %s to %s (%d steps of %d min), %s\n", what, date[1], date[lines], lines - 1, step, unit_
    for (t = 1; t <= n; ++t)
      if (kind[t] == "before") printf "  %-6s %-28s %12.4f\n", "before", name[t], content[name[t]]
      else printf "  %-6s %-28s %12.4f\n", kind[t] == "store" ? "change" : kind[t] == "precipitation" ? "in" : kind[t], name[t], amount[t]
    if (discharge_file != "") printf "  out    %-28s %12.4f\n", "discharge at outlet " outlet, outflow
    if (end_files != "") printf "  change %-28s %12.4f (%.4f to %.4f)\n", "storage content files", stored, first, last_
    if (end_files != "" && routing != "")
      printf "         %-28s %12.4f (%.4f to %.4f)\n", "of which channels", channel_water["end"] - channel_water["start"],
        channel_water["start"], channel_water["end"]
    if (owed_water["start"] + owed_water["end"] > 0)
      printf "         %-28s %12.4f (%.6e to %.6e)\n", "owed to the rivers", owed_water["end"] - owed_water["start"],
        owed_water["start"], owed_water["end"]
    share_ = precipitation > 0 ? residual / precipitation : 0
    printf "  full precision: residual %.17g %s, rounding of the files %.17g\n", residual, unit_, bound
    printf "residual %.4f %s, %.4f %% of the precipitation (rounding of the files %.4f, tolerance %.4f)\n",
      residual, unit_, 100 * share_, bound, tolerance * precipitation
    if (!(precipitation > 0)) { print "no precipitation"; exit 1 }
    exit abs(residual) > tolerance * precipitation
  }'
