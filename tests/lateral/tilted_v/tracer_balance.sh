#!/usr/bin/env bash
# The chloride balance of a tilted V run (make_tilted_v.sh) from its cold start, in mm times
# concentration over the catchment:
#   rain x input concentration = runoff x its concentration + stored at the end
# where the runoff and its concentration are the hourly statistics of the surface routing's Qg
# (sr_qg.txt, chlSurfa.txt) and the stores those at the end of the run: the surface water
# (SurfStorSiltingUp.asc) at its concentration (chlSurfa.asc), the soil's amounts of every level
# (the stack chlunsat.asc) and the direct-flow linear storage of the surface routing (storage
# content file of process 0). The soil and the surface start without chloride.
# Usage: tracer_balance.sh [-t FRACTION] <run folder>
#   -t FRACTION   tolerance, a share of the chloride that came in (default 1e-5)
# Prints the terms and the residual; exits 1 when the residual exceeds the tolerance, 2 on
# missing files.
set -euo pipefail
tolerance=1e-5
while getopts "t:" option; do
  case $option in
  t) tolerance=$OPTARG ;;
  *) sed -n '/^# Usage/,/^# missing/p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
run=${1:?usage: tracer_balance.sh [-t FRACTION] FOLDER}
for f in tilted_v.ctl precipitation_zones.txt sr_qg.txt chlSurfa.txt SurfStorSiltingUp.asc chlSurfa.asc chlunsat.asc \
  tilted_v_storage.txt_0; do
  [[ -s $run/$f ]] || { echo "tracer_balance.sh: no $run/$f" >&2; exit 2; }
done
input=$(awk '$2 == "concflux_tracer_1_input" { print $4 }' "$run/tilted_v.ctl")
[[ -n $input ]] || { echo "tracer_balance.sh: no input concentration in $run/tilted_v.ctl" >&2; exit 2; }

awk -v input="$input" -v tolerance="$tolerance" -v run="$run" '
  function fail(text) { print "tracer_balance.sh: " text > "/dev/stderr"; exit 2 }
  # The catchment column of the hourly lines of a statistics file into values[name, 1..n].
  function statistics(name, file,  line, f, n) {
    file = run "/" name
    while ((getline line < file) > 0) { f = split(line, field, "\t"); if (field[1] ~ /^[0-9]+$/) values[name, ++n] = field[f] }
    close(file)
    return n
  }
  # The cells of an ASCII grid (after its six header lines) into cell[name, 1..n], nodata kept.
  function grid(name, file,  line, f, i, n, k) {
    file = run "/" name
    while ((getline line < file) > 0)
      if (++k > 6) { f = split(line, field, /[ \t]+/); for (i = 1; i <= f; ++i) if (field[i] != "") cell[name, ++n] = field[i] }
    close(file)
    return n
  }
  BEGIN {
    hours = statistics("precipitation_zones.txt")
    if (statistics("sr_qg.txt") != hours || statistics("chlSurfa.txt") != hours || hours < 1)
      fail("the statistics files do not hold the same hours")
    for (h = 1; h <= hours; ++h) {
      in_ += values["precipitation_zones.txt", h] * input
      out += values["sr_qg.txt", h] * values["chlSurfa.txt", h]
    }
    # The surface water at its concentration, mean over the catchment cells.
    cells = grid("SurfStorSiltingUp.asc")
    if (grid("chlSurfa.asc") != cells) fail("the surface grids differ in size")
    for (i = 1; i <= cells; ++i)
      if (cell["SurfStorSiltingUp.asc", i] != -9999) { surface += cell["SurfStorSiltingUp.asc", i] * cell["chlSurfa.asc", i]; ++valid }
    if (!valid) fail("no catchment cell in SurfStorSiltingUp.asc")
    surface /= valid
    # The soil stack: a header of twelve lines (numlevels n last), then n + 1 levels per cell.
    file = run "/chlunsat.asc"
    while ((getline line < file) > 0) {
      split(line, field, "\t")
      if (++k <= 12) { if (field[1] == "numlevels") levels = field[2] + 1; continue }
      if (line != -9999) { soil += line; ++amounts }
    }
    close(file)
    if (!levels || amounts != valid * levels) fail("the soil stack does not hold " levels " levels of " valid " cells")
    soil /= valid
    # The linear storage of the direct flow: outflow Q at concentration C holds Q C a / (1 - a),
    # a = exp(-step / k), k its storage constant.
    file = run "/tilted_v_storage.txt_0"
    while ((getline line < file) > 0) {
      if (line ~ /^\[/) { section = line; continue }
      if (section == "[unsatzon_model]" && line ~ /\(kelsqd in min\)/) k_ = line + 0
      if (section == "[SurfaceRoutingModel]" && line ~ /\(QDd\[0\]\[1\]\)/) q = line + 0
      if (section == "[SurfaceRoutingModel]" && line ~ /\(QDd\[1\]\[1\]\)/) c = line + 0
    }
    close(file)
    if (!(k_ > 0)) fail("no storage constant of the direct flow")
    a = exp(-60 / k_); storage = q * c * a / (1 - a)
    residual = in_ - out - surface - soil - storage
    printf "Chloride balance of the catchment over %d hours, mm x concentration\n", hours
    printf "  in     rain x %-22s %12.6f\n", input, in_
    printf "  out    runoff of surface routing %12.6f\n", out
    printf "  stored surface water            %12.6f\n", surface
    printf "  stored soil                     %12.6f\n", soil
    printf "  stored direct-flow storage      %12.6f\n", storage
    printf "residual %.7f, %.2e of the chloride in (tolerance %.0e)\n", residual, residual / in_, tolerance
    exit (residual < 0 ? -residual : residual) > tolerance * in_
  }'
