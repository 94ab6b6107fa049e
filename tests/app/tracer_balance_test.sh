#!/usr/bin/env bash
# The chloride of the tracer fragment (docs/module-examples.md) is neither lost nor made: over
# January to March of the small catchment (small_catchment.sh: snow, the soil's linear storages
# filling with interflow), without and with surface routing by head
# iteration (method 6), on one and on three processes, the rain times its concentration equals
# the tracer of the runoff (each subbasin's water times its concentration) and the tracer
# gained by the snow, the surface water, the soil and the linear storages (catchment_balance.sh
# -x 1), within the rounding of the printed files that the script reports.
# The soil starts at one concentration above and below the groundwater table, so that its
# tracer at the start is that concentration times the full-precision soil water of the log.
# Usage: tracer_balance_test.sh <kelvo> <mpiexec> <examples/cucharas> <module-examples.md>
set -uo pipefail
kelvo=$1 mpiexec=$2 examples=$3 reference=$4
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/small_catchment.sh"
group=tracer_balance
case_folder tracer_balance
small_catchment "$examples" fixture 31 || exit 1
# January to March: the snow melts and the linear storages fill with interflow.
sed -i 's/^1       end month/3       end month/' fixture/cucharas/cucharas.ctl
soil=2  # the chloride concentration of the soil water at the start

for routing in 0 6; do
  for processes in 1 3; do
    name="surface routing $routing on $processes"
    mkdir "run-$routing-$processes" && cp -r fixture "run-$routing-$processes/examples" && cd "run-$routing-$processes" || exit 1
    fragment tracers
    set_line "$example" "Chl non_radioactive" \
      "Chl non_radioactive non_evaporating min_conc = 0 max_conc = 1000 mg/l soilini = $soil gwini = $soil statcode = 2001 gridcode = 3 path = ./ statext = txt gridext = asc"
    input=$(awk '$2 == "concflux_tracer_1_input" { print $4 }' "$example")
    terms=(-o "soil_qg_zones.txt*chlunsat.txt")
    if ((routing)); then
      bash examples/cucharas/make_river_grids.sh examples/cucharas/river >/dev/null &&
        fragment surface_routing "[standard_grids]" "[SurfaceRoutingModel]" &&
        nth "[SurfaceRoutingModel]" 3 "$routing       method" || fail "$name: the preparation failed"
      # The runoff the surface routing hands to the rivers, and its surface water at the end.
      sed -i -e 's/^qgsr.txt 0 /qgsr.txt 2001 /' \
        -e 's/^\(SurfStorSiltingUp.asc SurfStorSiltingUp .*\)$/\1 writecode = 3/' "$example"
      terms=(-o "qgsr.txt*chlSurfa.txt" -G "SurfStorSiltingUp.asc*chlSurfa.asc")
    fi
    echo 1 >MpiSpeedFactor.dat
    if ! run_kelvo "$processes" "$example" >console.txt 2>&1 </dev/null; then
      fail "$name: kelvo ended with an error: $(grep -h -o 'FATAL: [^"]*' Kelvo_Diag_0.xml | head -1)"
      cd .. && continue
    fi
    # The soil's chloride at the start: its concentration times its water (m in the log).
    start=$(awk -v c="$soil" '/full precision\) for all cells at model-start/ { printf "%.12f", c * 1000 * $(NF - 1) }' modell_0.log)
    bash "$here/catchment_balance.sh" -z -x 1 -p "precipitation_zones.txt*$input" "${terms[@]}" -S chlunsat.asc \
      -b "chlunsat.asc=$start" -G chlsnow_.asc -c cucharas_storage.txt - . >balance.txt 2>&1
    status=$?
    # The residual within the rounding of the files (the script's own tolerance is a share of
    # the tracer in); the runoff has carried tracer, and without surface routing the soil's
    # linear storages hold some.
    awk -v name="$name" -v status="$status" -v routing="$routing" '
      /^residual/ { residual = $2; rounding = $(NF - 2); sub(/,$/, "", rounding) }
      /^  out / { out = $NF } /storage content files/ { stored = $5 }
      END {
        printf "%s: %s\n", name, line
        if (status == 2 || residual == "") { print "FAILED: " name ": no balance"; exit 1 }
        if ((residual < 0 ? -residual : residual) > rounding) { printf "FAILED: %s: residual %s above the rounding %s\n", name, residual, rounding; exit 1 }
        if (!(out > 1) || (!routing && !(stored > 1))) { printf "FAILED: %s: too little runoff (%s) or storage (%s) to show a balance\n", name, out, stored; exit 1 }
      }
      { line = $0 }' balance.txt || { cat balance.txt; failures=$((failures + 1)); }
    cd .. || exit 1
  done
done
[[ $failures -eq 0 ]]
