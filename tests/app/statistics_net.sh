#!/usr/bin/env bash
# The statistics net: every zonal statistic of a run that has a grid of the same quantity equals
# the zone mean of that grid, step by step, in every zone column and the catchment column.
# The pairs (statistic, grid, weight) come from the control file; a pair is checked when its
# statistic is written every step for every zone (code 2001) and its grid in double precision
# every step (write code 2, WriteDoubleGrids = 1, as the strict balance wants them). With
# glaciers the glacier statistics are means of the glacier part's values times its share w
# (the rest of the cell counting 0), the soil's and the evapotranspiration's of the rest (1 - w):
#   glacier_ice_zones (line 21 of [ice_firn])   ice melt grid (line 19) times w
#   glacier_firn_zones (line 18)                (firn melt (line 16) + c snow melt on the
#                                               glacier part) times w, c = 1 where firn lies
#   glacier_snow_melt_zones (line 23)           (1 - c) snow melt on the glacier part times w
# the snow melt on the glacier part being the outflow of the glacier part's own pack (line 45,
# dynamic glaciers) or that of the cell's pack (snow outflow grid, static glaciers), c the firn
# stack's level 0 above 0 (dynamic glaciers; static ones have no firn stack: c = 0).
#   glacier_firn_zones_we (line 30)             level 0 of the firn stack (line 28) times w,
#                                               both at the end of the step (after a yearly
#                                               update), a cell without firn counting 0
#   glacier_balance_zones (line 35)             the mass balance grid (line 31) times w; over
#   glacier_balance_part_zones (line 36)        the glacier part: its mean weighted by w, cells
#                                               without glacier not counted. Both are taken
#                                               before the yearly update, the grid written after
#                                               it: in the step of the update (the day and month
#                                               of line 26, hour 24) the statistic is the grid of
#                                               the step before plus the step's snowfall and rain
#                                               less the glacier part's snow melt (line 45), firn
#                                               melt, ice melt and snow evaporation (line 51),
#                                               its balance before the update, with slides (snow
#                                               methods 6 to 9, 12, 14) plus the slides' deposition
#                                               and mobile mass less their input mass (lines 56, 53,
#                                               50 of [snow_model]) (not checked in a first step)
# Tracers (lines of [substance_transport], statcode and gridcode): the concentration statistic
# of the snow model and of interception, "<path><name><module>.<statext>" (the first three
# letters of the tracer's name in lower case, the first five of the module's section), is the
# zone mean of the grid of the same name with gridext (the snow model's over the cells without
# glacier), for an evaporating tracer weighted by the water that holds it: the snow total grid
# (line 41 of [snow_model]), the interception storage (line 10 of [interception_model]); that
# of each aquifer layer m of the groundwater model ("<name>grou<m>") the zone mean of the layer's grid
# ("<name><m>grou"; with glaciers over the cells not wholly under glacier, which hold no aquifer).
# The statistics print six significant digits.
# The soil's statistics of SB1, root depth, groundwater depth and ponding (without soil
# sub-steps: with them the statistic is the mean of the sub-steps), recharge, infiltration
# excess, macropore infiltration and the river exchange of the groundwater model are the zone
# means of their grids (times 1 - w with glaciers), and so are those of interception
# (throughfall, evaporation, storage); the surface storage of surface routing (line 21, the grid
# SurfStorSiltingUp; without sub-steps, as the soil's stores) is the zone mean of its grid.
# Usage: statistics_net.sh -l <control file>          the grids it reads, "<section> <line>" of
#                                                     the file name, then its statistics,
#                                                     "statistic <section> <line>"
#        statistics_net.sh <control file> <run folder> [<text folder>]
#                                                     the text folder: the run folder's dated
#                                                     binary grids already as text there
#                                                     (dated_grids_as_text.pl), not converted
#                                                     again
# Prints a line per pair checked ("<statistic> = <grid>: <steps> steps, <zones> zones, largest
# difference <d> (bound <b>)") and "statistics net: <n> statistics checked, <m> differ"; exits 1
# when one differs by more than the rounding of its printed value, 2 on missing files.
set -euo pipefail
list=0
[[ ${1:-} == -l ]] && { list=1; shift; }
control=$1 run=${2:-.} text=${3:-}
[[ -s $run/$control ]] || { echo "statistics_net.sh: no $run/$control" >&2; exit 2; }

# The pairs: "<name> <statistic section> <line> <grid section> <line> <weight> [<more>]", weight
# "-" (none), "rest" or "glacier"; more: "firn" (plus c times the glacier part's snow melt),
# "snow" ((1 - c) times the glacier part's snow melt in place of a grid).
pairs=$(awk '
  /^\[/ { section = $1; if (section in seen) section = ""; seen[section] = 1; k = 0; next }
  section != "" { ++k; line[section, k] = $1; whole[section, k] = $0; sections_[section] = k }
  function on(s) { return (s, 1) in line && line[s, 1] + 0 != 0 }
  section == "[standard_grids]" && ($2 == "ice_firn" || $2 == "GlacierizedCells") { glacier = 1 }
  # The surface storage of surface routing: its grid line among the standard grids (keys) or
  # the variable grids (write code on the next line).
  (section == "[standard_grids]" || section == "[variable_grids]") && $2 == "SurfStorSiltingUp" { surface = section " " k }
  function pair(name, ss, sl, gs, gl, weight, more) { print name, ss, sl, gs, gl, weight, more }
  END {
    dynamic = glacier && line["[ice_firn]", 1] + 0 > 10
    soil = glacier ? "rest" : "-"
    if (on("[snow_model]")) {
      pair("rain", "[snow_model]", 19, "[snow_model]", 17, "-")
      pair("snowfall", "[snow_model]", 22, "[snow_model]", 20, "-")
      pair("snow_outflow", "[snow_model]", 32, "[snow_model]", 30, "-")
      pair("snow_melt", "[snow_model]", 35, "[snow_model]", 33, "-")
    }
    if (on("[evapotranspiration]")) {
      # With glaciers the glacier part evaporates from its snow: the snow evaporation (static
      # glaciers) or the evaporation of the glacier pack (line 51 of [ice_firn], dynamic).
      if (glacier) pair("real_evapotranspiration", "[evapotranspiration]", 12, "[evapotranspiration]", 10, "rest",
                        "plus " (dynamic ? "[ice_firn] 51" : "[evapotranspiration] 19"))
      else pair("real_evapotranspiration", "[evapotranspiration]", 12, "[evapotranspiration]", 10, "-")
      pair("snow_evaporation", "[evapotranspiration]", 21, "[evapotranspiration]", 19, "-")
    }
    # The soil statistics of direct flow, interflow and base flow hold the outflow of the
    # flow-time zones and linear storages of the subbasins, no mean of the cells: not paired.
    if (on("[unsatzon_model]")) {
      # With soil sub-steps the statistic of a store is the mean of the sub-steps, the grid the
      # content at the end of the step.
      substeps = (("[soil_surface_groundwater_substeps]", 1) in line) ? line["[soil_surface_groundwater_substeps]", 1] + 0 : 1
      u = "[unsatzon_model]"
      if (substeps <= 1) {
        pair("soil_water", u, 14, u, 28, soil)
        pair("relative_soil_moisture", u, 13, u, 26, soil)
        pair("root_depth", u, 15, u, 30, soil)
        pair("groundwater_depth", u, 11, u, 40, soil)
        if (line[u, 5] + 0 == 1) pair("ponding", u, 17, u, 64, soil)
      }
      if (line[u, 6] + 0 == 1) pair("drainage", u, 10, u, 48, soil)
      pair("recharge", u, 12, u, 44, soil)
      pair("infiltration_excess", u, 16, u, 52, soil)
      pair("macropore_infiltration", u, 24, u, 70, soil)
      # The river exchange of the groundwater model (surface water interaction 1: exfiltration,
      # 2: both ways).
      if (on("[groundwater_flow]") && line[u, 4] + 0 >= 1) pair("exfiltration", u, 23, u, 62, soil)
      if (on("[groundwater_flow]") && line[u, 4] + 0 >= 2) pair("river_infiltration", u, 22, u, 60, soil)
    }
    if (on("[SurfaceRoutingModel]") && surface != "" && (("[SurfaceRoutingModel]", 21) in line) && substeps <= 1) {
      split(surface, g_, " ")
      pair("surface_storage", "[SurfaceRoutingModel]", 21, g_[1], g_[2], "-")
    }
    # Irrigation: the water taken from the groundwater (line 3) and from the rivers (line 4)
    # together is what the cells receive, the irrigation grid of the soil model.
    if (on("[irrigation]") && on("[unsatzon_model]")) pair("irrigation", "[irrigation]", 3, "[unsatzon_model]", 72, "-", "sum [irrigation] 4")
    # Interception writes its total (layer 0) and that of each vegetation layer (the layers of the
    # entries of [multilayer_landuse], else one) under names with "_Layer_<k>" before the
    # extension.
    vegetation = 1
    for (k = 2; k <= sections_["[multilayer_landuse]"]; ++k)
      if (match(whole["[multilayer_landuse]", k], /Landuse_Layers *=[^;]*/)) {
        vegetation = split(substr(whole["[multilayer_landuse]", k], RSTART, RLENGTH), pieces_, ","); break
      }
    if (on("[interception_model]"))
      for (k = 0; k <= vegetation; ++k) {
        suffix = k ? "_layer_" k : ""; more = k ? "layer " k : ""
        pair("throughfall" suffix, "[interception_model]", 6, "[interception_model]", 4, soil, more)
        pair("interception_evaporation" suffix, "[interception_model]", 9, "[interception_model]", 7, soil, more)
        pair("interception_storage" suffix, "[interception_model]", 12, "[interception_model]", 10, soil, more)
      }
    if (glacier) {
      melt = dynamic ? "[ice_firn] 45" : "[snow_model] 30"
      pair("glacier_ice_melt", "[ice_firn]", 21, "[ice_firn]", 19, "glacier")
      pair("glacier_firn_melt", "[ice_firn]", 18, "[ice_firn]", 16, "glacier", "firn " melt (dynamic ? " [ice_firn] 28" : ""))
      split(melt, m, " ")
      # Static glaciers name this statistic after line 22 (see below).
      pair("glacier_snow_melt", "[ice_firn]", dynamic ? 23 : 22, m[1], m[2], "glacier", "snow " melt (dynamic ? " [ice_firn] 28" : ""))
      # The firn water equivalent: level 0 of the firn stack (the sum of its layers).
      if (dynamic) pair("firn_water_equivalent", "[ice_firn]", 30, "[ice_firn]", 28, "glacier", "level")
      # The mass balance (grid line 31) over the subbasin and over its glacier part.
      # With slides the snow they bring less the snow they take counts too.
      if (dynamic) {
        method_ = line["[snow_model]", 3] + 0
        slides = method_ == 6 || method_ == 7 || method_ == 8 || method_ == 9 || method_ == 12 || method_ == 14
        pair("glacier_mass_balance", "[ice_firn]", 35, "[ice_firn]", 31, "glacier", "balance" (slides ? " slides" : ""))
        pair("glacier_mass_balance_of_the_glacier_part", "[ice_firn]", 36, "[ice_firn]", 31, "glacierpart", "balance" (slides ? " slides" : ""))
      }
    }
    # Tracers (lines 2.. of [substance_transport]): the concentration statistic of the snow
    # model (the cells without glacier) and of interception against their concentration grids,
    # an evaporating tracer weighted by the snow water (line 41 of [snow_model]) or the
    # interception storage (line 10 of [interception_model]).
    t = "[substance_transport]"
    for (k = 2; k <= line[t, 1] + 1 && (t, k) in line; ++k) {
      evaporating = (" " whole[t, k] " ") ~ / evaporating /
      if (on("[snow_model]"))
        pair("tracer_" (k - 1) "_snow", t, k, t, k, glacier ? "noglacier" : "-", "tracer snow_model " (evaporating ? "[snow_model] 41" : "- -"))
      if (on("[interception_model]"))
        pair("tracer_" (k - 1) "_interception", t, k, t, k, "-", "tracer interception_model " (evaporating ? "[interception_model] 10" : "- -"))
      if (on("[groundwater_flow]"))
        for (layer_ = 1; layer_ <= line["[groundwater_flow]", 9] + 0; ++layer_)
          pair("tracer_" (k - 1) "_groundwater_layer_" layer_, t, k, t, k, glacier ? "aquifer" : "-", "tracer groundwater_flow - - " layer_)
    }
  }' "$run/$control")
if ((list)); then
  # (a standard grid, its write code a key, is not listed)
  # (a tracer's line, with its statistics and grid codes, is listed as "tracer <section> <line>")
  awk '$7 == "tracer" { if ($9 != "-") print $9, $10; next }
    $4 != "[standard_grids]" { print $4, $5 } $8 != "" && $7 != "sum" && $7 != "layer" { print $8, $9 } $10 != "" { print $10, $11 }
    $7 == "balance" { print "[snow_model] 17"; print "[snow_model] 20"; print "[ice_firn] 16"; print "[ice_firn] 19"
                      print "[ice_firn] 45"; print "[ice_firn] 51" }
    $7 == "balance" && $8 == "slides" { print "[snow_model] 50"; print "[snow_model] 53"; print "[snow_model] 56" }' <<<"$pairs" | sort -u
  awk '$7 == "tracer" { print "tracer", $2, $3; next } { print "statistic", $2, $3 } $7 == "sum" { print "statistic", $8, $9 }' <<<"$pairs"
  exit
fi

# The dated binary grids as text, read by the awk below (unless the caller gave them).
if [[ -z $text ]]; then
  text=$(mktemp -d)
  trap 'rm -rf "$text"' EXIT
  perl "$(dirname "${BASH_SOURCE[0]}")/dated_grids_as_text.pl" "$run" "$text"
fi
awk -v pairs="$pairs" -v run="$run" -v grid_text="$text" '
  function abs(x) { return x < 0 ? -x : x }
  function fail(text) { print "statistics_net.sh: " text > "/dev/stderr"; exit 2 }
  function base(name) { sub(/\.[^.\/]*$/, "", name); return name }
  /^\[/ { section = $1; if (section in seen) section = ""; seen[section] = 1; k = 0; next }
  section != "" { ++k; line[section, k] = $1; rest[section, k] = $0 }
  /^Write(Ascii|Double)Grids *=/ { split($0, kv, "="); key = kv[1]; gsub(/ /, "", key); flag[key] = kv[2] + 0 }
  section == "[standard_grids]" && ($2 == "ice_firn" || $2 == "GlacierizedCells") { share_line = $0 }
  section == "[zone_grid]" && k == 1 { zone_file = $1 }
  # The values of a binary double grid (twelve header values first) into v[1..n], or a stack
  # (level 0 of every cell when levels is set), from its text (dated_grids_as_text.pl).
  function read_grid(file, v, levels,  values, x, n, h, L) {
    values = grid_text "/" substr(file, length(run) + 2)
    n = 0; h = 0
    while ((getline x < values) > 0) {
      if (++h <= 12) { header[h] = x + 0; continue }
      if (levels) { L = header[12] + 1; if ((h - 13) % L == 0) v[++n] = x + 0 } else v[++n] = x + 0
    }
    close(values)
    if (h < 12) fail("no binary grid " file)
    grid_nodata = header[6]
    return n
  }
  # The ASCII grid of the zones (or of the glacier shares) next to the control file.
  function read_ascii(file, v,  x, f, c, i, n, k, nodata_) {
    n = 0; k = 0
    while ((getline x < file) > 0) {
      c = split(x, f, /[ \t]+/)
      if (++k <= 6) { if (tolower(f[1]) == "nodata_value") nodata_ = f[2] + 0; continue }
      for (i = 1; i <= c; ++i) if (f[i] != "") { v[++n] = f[i] + 0; if (f[i] + 0 == nodata_) v[n] = "nodata" }
    }
    close(file)
    if (k < 6) fail("no grid " file)
    return n
  }
  # Half a unit of the last decimal of a printed value; of one printed with six significant
  # digits (%.6g, the tracer statistics) half a unit of the sixth.
  function half(v,  d) { d = index(v, ".") ? length(v) - index(v, ".") : 0; return 0.5 * 10 ^ -d }
  function half_g(v,  x) { x = abs(v + 0); return x > 0 ? 0.5 * 10 ^ (int(log(x) / log(10) + (x < 1 ? -1 : 0) + 1e-9) - 5) : 0 }
  function layer_name(name, k,  dot) {
    dot = match(name, /\.[^.\/]*$/)
    return dot ? substr(name, 1, dot - 1) "_Layer_" k substr(name, dot) : name "_Layer_" k
  }
  # A key of a tracer line ("<key> = <value>").
  function tracer_key(text, k,  w, c, i) { c = split(text, w, " "); for (i = 1; i < c - 1; ++i) if (w[i] == k && w[i + 1] == "=") return w[i + 2]; return "" }
  END {
    if (flag["WriteAsciiGrids"] != 0 || flag["WriteDoubleGrids"] != 1) fail("the grids are not written in double precision")
    if (zone_file == "" || zone_file ~ /[$]/) fail("no zone grid in [zone_grid]")
    folder = FILENAME; sub(/[^\/]*$/, "", folder)  # the folder of the control file
    cells = read_ascii(folder zone_file, zone)
    # The glacier shares: those written at the end of every step (dynamic glaciers, outname),
    # else the grid read (static glaciers).
    if (share_line != "") {
      split(share_line, w_, " "); share_file = w_[1]; share_out = ""
      for (i = 3; i <= length(w_) - 2; ++i) if (w_[i + 1] == "=" && w_[i] == "outname") share_out = w_[i + 2]
      if (share_line ~ /readcode *= *0/) fail("glacier shares given by a constant are not checked")
      read_ascii(folder share_file, share0)
      # The yearly update of dynamic glaciers (the day and month of line 26 of [ice_firn]).
      split(rest["[ice_firn]", 26], u_, " "); update_day = u_[1] + 0; update_month = u_[2] + 0
    }
    n = split(pairs, p, "\n"); checked = 0; differ = 0
    for (q = 1; q <= n; ++q) {
      split(p[q], f, " ")
      name = f[1]; stat_entry = rest[f[2], f[3]]; grid_file = line[f[4], f[5]]; grid_write = line[f[4], f[5] + 1]
      # A standard grid: written under its outname by its writecode key.
      if (f[4] == "[standard_grids]") {
        split(rest[f[4], f[5]], k_, " "); grid_write = 0
        for (i = 3; i <= length(k_) - 2; ++i) if (k_[i + 1] == "=") {
          if (k_[i] == "writecode") grid_write = k_[i + 2] + 0
          if (k_[i] == "outname") grid_file = k_[i + 2]
        }
      }
      split(stat_entry, s_, " "); stat_file = s_[1]; code = s_[2] + 0
      # The files of a vegetation layer: "_Layer_<k>" before the extension of the file name.
      if (f[7] == "layer") { stat_file = layer_name(stat_file, f[8]); grid_file = layer_name(grid_file, f[8]) }
      # The files of a tracer: "<path><first 3 letters of its name in lower case><first 5 of the
      # module name>.<ext>".
      # The files of the groundwater model for aquifer layer m: "<path><tracer>grou<m>.<statext>",
      # the grid "<path><tracer><m>grou.<gridext>".
      aquifer_layer = f[7] == "tracer" ? f[11] : ""
      if (f[7] == "tracer") {
        split(stat_entry, t_, " "); tracer_ = tracer_key(stat_entry, "path") tolower(substr(t_[1], 1, 3))
        tracer_file = tracer_ substr(f[8], 1, 5)
        stat_file = tracer_file "." substr(tracer_key(stat_entry, "statext"), 1, 3); code = tracer_key(stat_entry, "statcode") + 0
        grid_file = tracer_file "." tracer_key(stat_entry, "gridext"); grid_write = tracer_key(stat_entry, "gridcode") + 0
        if (f[8] == "groundwater_flow") {
          stat_file = tracer_ "grou" aquifer_layer "." substr(tracer_key(stat_entry, "statext"), 1, 3)
          grid_file = tracer_ aquifer_layer "grou." tracer_key(stat_entry, "gridext")
        }
      }
      # Static glaciers name the statistic of snow melt on the glacier part after line 22 of
      # [ice_firn]: its name with "_qsgl_" before the last ".", its code.
      if (name == "glacier_snow_melt" && f[3] == 22) {
        dot = match(stat_file, /\.[^.]*$/)
        stat_file = dot ? substr(stat_file, 1, dot - 1) "_qsgl_" substr(stat_file, dot) : ""
      }
      if (code != 2001 || grid_write % 10 != 2) continue
      extra = f[7] == "plus" || f[7] == "firn" || f[7] == "snow" || (f[7] == "tracer" && f[9] != "-")
      if (f[7] == "tracer") { f[8] = f[9]; f[9] = f[10]; f[10] = "" }
      # The mass balance: the day and month of the yearly update (line 26 of [ice_firn]); the
      # balance terms of the step (the grids the -l list names): snowfall, rain, the glacier
      # part: its snow melt, firn melt, ice melt, its snow evaporation, and with slides their
      # deposition, mobile mass and input mass.
      if (f[7] == "balance") {
        terms_ = "[snow_model] 20 [snow_model] 17 [ice_firn] 45 [ice_firn] 16 [ice_firn] 19 [ice_firn] 51"
        if (f[8] == "slides") terms_ = terms_ " [snow_model] 56 [snow_model] 53 [snow_model] 50"
        term_count = split(terms_, b_, " ") / 2; missing_term = 0
        for (j = 1; j <= term_count; ++j) {
          term_file[j] = line[b_[2 * j - 1], b_[2 * j]]
          if (line[b_[2 * j - 1], b_[2 * j] + 1] % 10 != 2) missing_term = 1
        }
        if (missing_term) continue
        delete previous_grid; update_steps = 0; unchecked = ""
      }
      # A second statistic added to the first, written every step as well.
      second = ""
      if (f[7] == "sum") { split(rest[f[8], f[9]], s2_, " "); if (s2_[2] + 0 != 2001) continue; second = run "/" s2_[1] }
      if (extra) { extra_file = line[f[8], f[9]]; if (line[f[8], f[9] + 1] % 10 != 2) continue }
      if (f[10] != "") { firn_file = line[f[10], f[11]]; if (line[f[10], f[11] + 1] % 10 != 2) continue } else firn_file = ""
      if (f[6] != "-" && share_line == "") continue
      if (!((getline x < (run "/" stat_file)) > 0)) fail("no statistics file " run "/" stat_file)
      close(run "/" stat_file)
      # The statistics lines: the zone codes of the header, then a line per step.
      columns = 0; steps = 0; largest = 0; excess = -1; bound_at = 0; worst = ""; tracer_pair = f[7] == "tracer"
      while ((getline x < (run "/" stat_file)) > 0) {
        c = split(x, v, "\t")
        if (second != "") {
          if ((getline y < second) <= 0) fail("the statistics file " second " ends before " stat_file)
          c2 = split(y, v2, "\t")
        }
        if (v[1] == "YY") { for (i = 5; i <= c; ++i) { code_ = v[i]; gsub(/"/, "", code_); column[i] = code_ }; columns = c; continue }
        if (v[1] !~ /^[0-9]+$/) continue
        if (second != "") {
          if (c2 != c || v2[1] != v[1] || v2[2] != v[2] || v2[3] != v[3]) fail(second " does not follow " stat_file " line by line")
          for (i = 5; i <= c; ++i) { bound2[i] = half(v2[i]); v[i] += v2[i] }
        }
        ++steps
        date = sprintf("%04d%02d%02d.%03d", v[1], v[2], v[3], v[4])
        # The grid of the step (and the other grids of the quantity), mean per zone.
        # A stack (its dated name the first four letters of its name): level 0.
        if (f[7] == "level") n_ = read_grid(run "/" substr(base(grid_file), 1, 4) "_" date, g, 1)
        else n_ = read_grid(run "/" base(grid_file) "_" date, g)
        if (n_ != cells) fail(grid_file " of " date " does not hold the cells of the zone grid")
        if (extra) read_grid(run "/" base(extra_file) "_" date, e)
        if (firn_file != "") read_grid(run "/" substr(base(firn_file), 1, 4) "_" date, fw, 1)
        # The mass balance statistic is taken before the yearly update at the end of its step,
        # the grid written after it: in that step the statistic is the grid of the step before
        # plus the snowfall and rain of the step less the snow melt of the glacier part, firn melt, ice
        # melt and snow evaporation, with slides plus what they brought less what they took. Not
        # checked in a first step.
        updating = f[7] == "balance" && v[2] + 0 == update_month && v[3] + 0 == update_day && v[4] + 0 == 24
        if (updating) {
          ++update_steps
          if (steps == 1) { unchecked = unchecked " " date; for (i = 1; i <= cells; ++i) previous_grid[i] = g[i]; previous = date; continue }
          for (j = 1; j <= term_count; ++j) { read_grid(run "/" base(term_file[j]) "_" date, term_); for (i = 1; i <= cells; ++i) term[j, i] = term_[i] }
        }
        # The statistics take the shares of the step: those written at its end but in the step
        # of a yearly update, which changes them at its end (a share grid re-read by the run
        # changes them at the start of a step); the evapotranspiration, whose module ends its
        # step after that update, and the firn, whose statistic the snow model completes after
        # it, those after it.
        update_of_step = v[2] + 0 == update_month && v[3] + 0 == update_day && v[4] + 0 == 24
        if (share_out != "" && steps > 1) read_grid(run "/" base(share_out) "_" previous, sh)
        if (share_out != "") read_grid(run "/" base(share_out) "_" date, sh_end)
        previous = date
        delete sum; delete count; all = 0; all_count = 0
        for (i = 1; i <= cells; ++i) {
          if (zone[i] == "nodata") continue
          # The firn stack holds nodata where no glacier lies, which its statistic counts 0.
          if (g[i] == grid_nodata && (f[7] == "level" || f[7] == "balance")) g[i] = 0
          if (g[i] == grid_nodata) continue
          w = 1; cw = 1
          if (f[6] != "-") {
            w = share_out == "" ? share0[i] : f[7] == "plus" || f[7] == "level" || !update_of_step ? sh_end[i] : steps > 1 ? sh[i] : share0[i]
            if (w == "nodata" || w < 0) w = 0
            if (w > 1) w = 1
          }
          w_rest = w
          if (f[6] == "rest") w = 1 - w
          # The snow tracer counts the cells without glacier; the mass balance of the glacier
          # part weighs the cells by their share, those without glacier not counted.
          if (f[6] == "noglacier") { if (w > 0) continue; w = 1 }
          # The tracers of the aquifer count the cells with an aquifer: those not wholly under glacier.
          if (f[6] == "aquifer") { if (w >= 1) continue; w = 1 }
          if (f[6] == "glacierpart") { if (!(w > 0)) continue; cw = w }
          value = g[i]
          if (updating) {
            value = previous_grid[i] + term[1, i] + term[2, i] - term[3, i] - term[4, i] - term[5, i] - term[6, i]
            if (term_count > 6) value += term[7, i] + term[8, i] - term[9, i]
          }
          # An evaporating tracer: weighted by the water that holds it.
          if (tracer_pair && extra) { w = e[i] == grid_nodata ? 0 : e[i]; cw = w }
          cfirn = firn_file != "" && fw[i] != grid_nodata && fw[i] > 0
          if (f[7] == "plus") value = w * g[i] + w_rest * e[i]
          if (f[7] == "firn") value += cfirn * e[i]
          if (f[7] == "snow") value = (1 - cfirn) * e[i]
          if (f[7] == "plus") w = 1
          sum[zone[i]] += value * w; count[zone[i]] += cw; all += value * w; all_count += cw
        }
        if (f[7] == "balance") { for (i = 1; i <= cells; ++i) previous_grid[i] = g[i] }
        for (i = 5; i <= columns; ++i) {
          if (column[i] == "tot_average" || column[i] == "catchment" || i == columns) mean = all_count ? all / all_count : -9999
          else mean = count[column[i] + 0] ? sum[column[i] + 0] / count[column[i] + 0] : -9999
          d = abs(v[i] - mean); b = (second != "" ? 2 * bound2[i] : tracer_pair ? half_g(v[i]) : half(v[i])) + 1e-9 * abs(mean)
          if (d > largest) largest = d
          if (d - b > excess) { excess = d - b; bound_at = b; worst = date " column " column[i] ": statistic " v[i] ", grid " mean }
        }
      }
      close(run "/" stat_file)
      if (second != "") close(second)
      ++checked
      printf "%s (%s) = zone mean of %s: %d steps, %d columns, largest difference %.3e%s%s\n", stat_file, name, grid_file, steps, columns - 4, largest,
        (f[7] == "balance" ? ", " update_steps " of a yearly update" (unchecked != "" ? " (not checked:" unchecked ")" : "") : ""),
        (excess > 0 ? " DIFFERS at " worst " (bound " bound_at ")" : "")
      if (excess > 0) ++differ
    }
    printf "statistics net: %d statistics checked, %d differ\n", checked, differ
    exit differ > 0
  }' "$run/$control"
