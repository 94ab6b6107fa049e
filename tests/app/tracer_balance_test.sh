#!/usr/bin/env bash
# The chloride of the tracer fragment (docs/module-examples.md) is neither lost nor made: over
# January to March of the small catchment (small_catchment.sh: snow, the soil's linear storages
# filling with interflow), without and with surface routing by head
# iteration (method 6), on one and on three processes, the rain times its concentration equals
# the tracer of the runoff (each subbasin's water times its concentration) and the tracer
# gained by the snow, the surface water, the soil and the linear storages (catchment_balance.sh
# -x 1), within the rounding of the printed files that the script reports.
# The soil starts at one concentration above and below the groundwater table (chloride_outputs
# and chloride_balance of small_catchment.sh).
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
    if ((routing)); then
      bash examples/cucharas/make_river_grids.sh examples/cucharas/river >/dev/null &&
        fragment surface_routing "[standard_grids]" "[SurfaceRoutingModel]" &&
        nth "[SurfaceRoutingModel]" 3 "$routing       method" || fail "$name: the preparation failed"
    fi
    chloride_outputs "$soil"
    echo 1 >MpiSpeedFactor.dat
    if ! run_kelvo "$processes" "$example" >console.txt 2>&1 </dev/null; then
      fail "$name: kelvo ended with an error: $(grep -h -o 'FATAL: [^"]*' Kelvo_Diag_0.xml | head -1)"
      cd .. && continue
    fi
    # The residual within the rounding of the files (the script's own tolerance is a share of
    # the tracer in); the runoff has carried tracer, and without surface routing the soil's
    # linear storages hold some.
    chloride_balance "$name" "$soil" || failures=$((failures + 1))
    cd .. || exit 1
  done
done
[[ $failures -eq 0 ]]
