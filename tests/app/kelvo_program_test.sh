#!/usr/bin/env bash
# Runs the kelvo program as a user does, under mpirun, and checks its exit status and its
# diagnostics file. Usage: kelvo_program_test.sh <kelvo> <mpiexec> <examples folder> <case>
set -uo pipefail
kelvo=$1 mpiexec=$2 examples=$3 case=$4
export OMPI_MCA_rmaps_base_oversubscribe=1
# Waiting processes and threads give way: the tests run more of them than the machine has cores.
export OMPI_MCA_mpi_yield_when_idle=1 OMP_WAIT_POLICY=passive
# A failing run ends by rank 0's MPI_Abort once its log is closed: mpirun kills the other
# processes at once rather than a second after its SIGTERM (but in the case of the signals).
export OMPI_MCA_odls_base_sigkill_timeout=0
if [[ $(id -u) -eq 0 ]]; then export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1; fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/examples" && cp -r "$examples" "$work/examples/"
cd "$work" || exit 1
# The example writes its land-use grids every day; here they are written at the end of the run
# (daily writes of the whole period would take minutes), but in the case that compares them.
# The runs write into the folder they run in, where the cases look for the files.
sed -i -e 's/^4       write code: every day/3       write code: every day/' \
  -e 's|^[$]set [$]outputs = .*|$set $outputs = ./|' examples/cucharas/cucharas.ctl
# Ten days of the station period, for the cases that need a run but not all of it.
ten_days() {
  sed -i -e 's/^1994    end year/1990    end year/' -e 's/^12      end month/1       end month/' \
    -e 's/^31      end day/10      end day/' "$1"
}
failures=0

fail() { echo "FAILED ($case): $*"; failures=$((failures + 1)); }

# Two tracers in the example: chloride held as amounts, and the evaporating, decaying O18,
# entering with the soil's input at 2.5 and 1.5; their statistics and stacks are written.
add_tracers() {
  tracer_line() {  # tracer_line <name> <kinds> <soilini> <gwini>
    echo "$1 $2 min_conc = 0 max_conc = 1000 mg/l soilini = $3 gwini = $4 statcode = 2001 gridcode = 3 path = ./ statext = txt gridext = asc"
  }
  awk -v chl="$(tracer_line Chl 'non_radioactive non_evaporating' 2 5)" \
      -v o18="$(tracer_line O18 'radioactive half_time = 10 d evaporating' 1 3)" '
    /^\[substance_transport\]/ { print; getline; print "2       tracers"; print chl; print o18; next }
    /land-use parameters and phenology/ { sub(/^12 /, "14 "); print
      print "conc1.asc concflux_tracer_1_input 0 2.5\n0       write code\n0       filled with the value above"
      print "conc2.asc concflux_tracer_2_input 0 1.5\n0       write code\n0       filled with the value above"; next }
    { print }' "$example" >tracers.ctl && mv tracers.ctl "$example"
  grep -q '^2       tracers' "$example" || fail "the tracers were not set"
}

# kelvo <processes> <arguments...>: runs the program in the current folder, status in $status,
# launched as the README says (each process's threads may use every core: no WARNING).
kelvo() {
  local processes=$1; shift
  "$mpiexec" --bind-to none -np "$processes" "$kelvo" "$@" >console.txt 2>&1 </dev/null
  status=$?
  no_sanitizer_report
}

# A sanitizer build of kelvo reports nothing on the console of the last run.
no_sanitizer_report() {
  if grep -qE 'AddressSanitizer|LeakSanitizer|runtime error:' console.txt; then fail "sanitizer report"; fi
}

expect_status() { [[ $status -eq $1 ]] || fail "exit status $status, expected $1"; }

# The descriptions of the diagnostics file's lines of the given level, one per line.
lines() { sed -n "s/^\t<line level=\"$2\" description= \"\(.*\)\"\/>$/\1/p" "$1"; }

# expect_in_order <file> <level> <text>...: each text begins a line of that level, in order.
expect_in_order() {
  local file=$1 level=$2; shift 2
  local from=1 text number
  for text in "$@"; do
    number=$(lines "$file" "$level" | tail -n "+$from" | grep -n -F -m1 -- "$text" | cut -d: -f1)
    if [[ -z $number ]]; then fail "\"$text\" (level $level) missing or out of order in $file"; return; fi
    from=$((from + number))
  done
}

well_formed() { xmllint --noout "$1" 2>/dev/null || fail "$1 is not well-formed XML"; }

# first_step <folder> <control file>: the run of the control file's first step alone, in a
# folder of its own beside the current one: its storage content files hold the stores that the
# catchment balance of the whole run starts from.
first_step() {
  local folder=$1 ctl=$2
  mkdir "$folder" && cp -r examples "$folder/"
  awk '/^\[model_time\]/ { section = 1; n = 0; print; next }
       section && n < 8 { ++n; if (n <= 4) start[n] = $1; else sub(/^[^ \t]+/, start[n - 4]) }
       /^\[/ { section = 0 } { print }' "$ctl" >"$folder/$ctl"
  (cd "$folder" && kelvo 1 "$ctl" && [[ $status -eq 0 ]]) || fail "the first step of $ctl failed"
}

# catchment_balance <start folder> <run folder> <options>: the whole catchment's water balance
# of the run closes to 0.1 % of its precipitation (tests/app/catchment_balance.sh).
catchment_balance() {
  local start=$1 run=$2; shift 2
  bash "$(dirname "${BASH_SOURCE[0]}")/catchment_balance.sh" "$@" "$start" "$run" >"$run/balance.txt" 2>&1 ||
    fail "the water balance of $run does not close"
  cat "$run/balance.txt"
}
# irrigation_from_rivers <control file> <"month day mm">...: six days of July 1990 in which the
# cells of subbasins 6 (a tributary) and 1 (at the outlet) are irrigated from their rivers on
# the days given (a fixed schedule, origin surface water).
irrigation_from_rivers() {
  local ctl=$1; shift
  sed -i -e 's/^1       start month/7       start month/' -e 's/^1994    end year/1990    end year/' \
    -e 's/^12      end month/7       end month/' -e 's/^31      end day/6       end day/' \
    -e 's/^4       further grids/5       further grids/' "$ctl"
  awk 'NR <= 6 { print; if (tolower($1) == "nodata_value") nodata = $2; next }
       { line = ""; for (i = 1; i <= NF; ++i) line = line (i > 1 ? " " : "") ($i == nodata ? nodata : $i == 6 || $i == 1 ? 1 : 0); print line }' \
    examples/cucharas/cucharas_zones100.asc >examples/cucharas/irrigation_codes.asc
  awk -v days="$#" -v schedule="$(printf '%s\n' "$@")" '/^cucharas_soil100.asc soil_types/ { print; print "irrigation_codes.asc irrigation_codes fillcode = 0"; next }
       /^\[irrigation\]/ { print; getline
         print "1       switched on\n1440    minutes per step\nirrigation_gw_zones.txt 2001\nirrigation_sw_zones.txt 2001"
         printf "\n[irrigation_table]\n1\n1 river 1 2 20 3.45 %d\n%s", days, schedule; next }
       { print }' "$ctl" >irrigation.ctl && mv irrigation.ctl "$ctl"
  grep -q '^1 river 1 2' "$ctl" || fail "the control file was not prepared"
}
# The terms of the example's statistics: precipitation; evapotranspiration (its total holds the
# evaporation of snow and interception); the routed discharge at the outlet; snow and soil water
# (the whole profile) per step; the flow-time zones and linear storages of the storage content
# files and the channels of its routing section, described by the control file.
example_terms=(-p precipitation_zones.txt -o etr_zones.txt -q routed_discharge.txt -s snow_storage_zones.txt
  -s soil_sb2_zones.txt -c cucharas_storage.txt -r examples/cucharas/cucharas.ctl)

# layered_snow_sections <control file>: heat transfer, the snow model and the layered snow on.
layered_snow_sections() {
  local ctl=$1 snow i
  local lines=(1 2 1 0 0.1 0.05 1 2 0.5 0.01 0.5 2 0.5 0.9 snow_rain.asc 0 "rain.stat 0" snow_snow.asc 0
    "snow.stat 0" snow_days.asc 0 "days.stat 0" snow_age.asc 0 "age.stat 0" "albedo.stat 0" snow_outflow.asc 0
    "outflow.stat 0" snow_melt.asc 0 "melt.stat 0" snow_solid.asc 0 snow_liquid.asc 0 "total.stat 0"
    snow_total.asc 0 0)
  snow="[snow_model]\n1       switched on\n1440    time interval in minutes\n"
  for i in "${lines[@]}"; do snow+="$i\n"; done
  snow+="[ice_firn]\n0\n"
  awk -v snow="$snow" '/^\[snow_model\]/ { printf "%s", snow; skip = 3 } skip > 0 { skip--; next } { print }' \
    "$ctl" >"$ctl.new" && mv "$ctl.new" "$ctl"
  layered_snow_appendix "$ctl"
}

# layered_snow_appendix <control file> [write code of the soil temperatures, 0 by default]: heat
# transfer and five snow layers of 0.1 m on the soil.
layered_snow_appendix() {
  local ctl=$1 stack
  {
    printf '[heat_transfer]\n1 on\n11 method\n0\n0\n12\n-0.007\n800\n1500\n0.58\n1e-10\n0.5562\n2.33\n4187\n'
    printf '1940\n2090\n334000\n1000\n1.22\n0.5\n60\n86400\n1\n1\ntemper.txt\nthaw.stat 0\ntemper.stack\n%s\nthaw.asc\n0\n' "${2:-0}"
    printf '[LayeredSnowModel]\n1 switch\n1 method\n500\n600\n-1.5 offset\n0.2\n0.1\n0\n0\n'
    for stack in swes swel tsnow thsnow hhsnow hgsnow qsnow dsnow rhosnow; do printf '%s.stack\n3\n' "$stack"; done
    printf 'upper.asc\n3\n'
    printf '[LayeredSnowProperties]\n1 type\n1 snow { method = MultipleHorizons; layers = 5; ksat = 1e-4; '
    printf 'theta_sat = 0.9; theta_res = 0.02; alpha = 5; Par_n = 2; thickness = 0.1; DryDensity = 300; }\n'
  } >>"$ctl"
}

# river_exchange_sections <control file>: the groundwater model below the soil on one aquifer
# layer, the exchange between the soil and the channels in both directions, and the grids that
# make_river_grids.sh writes into examples/cucharas/river/ listed among the standard grids.
river_exchange_sections() {
  local ctl=$1 grids="" name gw
  for name in river_links river_depth river_width kolmation aquifer_thickness_1 gw_k_x_1 gw_k_y_1 \
    gw_storage_coeff_1 gw_boundary_fix_h_1 gw_boundary_fix_q_1; do
    grids+="river/$name.asc $name fillcode = 0\n"
  done
  gw="[groundwater_flow]\n1       switched on\n1440    time interval in minutes\n1       over-relaxation\n"
  gw+="50\n1e-7\n1.0\n1.3\n0       heads from the soil's initial groundwater level\n1       layer\n0 0\n"
  gw+="gw_control.txt\nheads1.asc\n0\nflowx1.asc\n0\nflowy1.asc\n0\nbalance1.asc\n0\n"
  awk -v grids="$grids" -v gw="$gw" '
    /^4       further grids/ { print "14      further grids"; next }
    /^cucharas_soil100.asc soil_types/ { print; printf "%s", grids; next }
    /surface water interaction: none/ { print "2       surface water interaction: exfiltration and infiltration"; next }
    /^soil_gw(in|ex)_zones.txt 0 / { sub(/ 0 /, " 2001 ") }
    /^\[groundwater_flow\]/ { printf "%s", gw; skip = 3 } skip > 0 { skip--; next }
    { print }' "$ctl" >"$ctl.new" && mv "$ctl.new" "$ctl"
}

source "$(dirname "${BASH_SOURCE[0]}")/glacier_fixture.sh"

# glacier_balance <folder> <control file>: a run of the glacier fixture on one process in the
# folder, its first step alone in <folder>_first, and the whole catchment's water balance
# between them: the snowfall and the rain of the snow model, the melt of the glacier ice and the
# soil water that the yearly updates give back from under shrunk glacier shares (less what they
# take under grown ones) come in; the evapotranspiration (with the sublimation of both snow
# packs) and the runoff, glacier runoff included, go out; the stores are the snow of the cells'
# part without glacier, the firn and the snow of the glaciers' part (depths over that part,
# weighted with the cells' glacier share), the soil water and the storage content files with the
# glacier storages. No statistics file holds the snow of the glaciers' part: its change comes
# from the grids written at both ends.
doubles() { od -A n -t f8 -v -w8 "$1" | tail -n +13 | awk '{ print $1 }'; }
glacier_balance() {
  local run=$1 ctl=$2 first=$1_first change
  mkdir "$run" && cp -r examples "$run/"
  (cd "$run" && kelvo 1 "$ctl" && [[ $status -eq 0 ]]) || fail "the run of $ctl failed"
  # Every meteorological series gives every cell a value (a station value beyond the nodata
  # bound of its section would leave the cells without one).
  ! grep -q "cells got no value" "$run/Kelvo_Diag_0.xml" || fail "cells of $ctl got no meteorological value"
  first_step "$first" "$ctl"
  glacier_part_snow() {  # <folder>: mean over the catchment of that snow times the glacier share
    paste <(doubles "$1/glacier_snow_total.asc") <(doubles "$1/glacierized_end.asc") <(doubles "$1/snow_total.asc") |
      awk '$3 != -9999 { n++; g = $2 > 1 ? 1 : $2 > 0 ? $2 : 0; if ($1 != -9999) s += $1 * g } END { printf "%.6f", s / n }'
  }
  change=$(awk -v a="$(glacier_part_snow "$first")" -v b="$(glacier_part_snow "$run")" 'BEGIN { printf "%.6f", b - a }')
  catchment_balance "$first" "$run" -p snow_snowfall_zones.txt -p snow_rain_zones.txt -i glacier_ice_zones.txt \
    -i soil_sb2_zones_immo.txt -o etr_zones.txt -o soil_qg_zones.txt -s glacier_snow_without_zones.txt \
    -s glacier_firn_zones_we.txt -s soil_sb2_zones.txt -e "glacier_part_snow=$change" -c cucharas_storage.txt \
    -g 10,20,5:glacier_total_zones.txt
}

example=examples/cucharas/cucharas.ctl
source "$(dirname "${BASH_SOURCE[0]}")/failing_fixtures.sh"

case $case in
no_arguments)
  kelvo 2
  expect_status 2
  expect_in_order Kelvo_Diag_0.xml 0 ";usage: kelvovz[o]&lt;32|64&gt;|dadadeva64 &lt;1-st cntrl-file&gt;"
  expect_in_order Kelvo_Diag_0.xml 3 ";-dumpmode: if soil moisture"
  expect_in_order Kelvo_Diag_0.xml 0 "Exception 2 caught at top level!" "Program aborted with exit code 2"
  well_formed Kelvo_Diag_0.xml
  ;;
only_options)
  kelvo 2 -diagfile:options.xml -dumpmode
  expect_status 0
  expect_in_order options_0.xml 4 "exitcode 0" "o.k.;;the end."
  lines options_0.xml 4 | grep "end of initialization" >/dev/null && fail "a run was made"
  [[ -e Kelvo_Diag_0.xml ]] && fail "the default diagnostics file was written"
  ;;
example)
  # The first year of the station period: the soil model makes every year cost about a minute.
  sed -i 's/^1994    end year/1990    end year/' "$example"
  kelvo 2 "$example"
  expect_status 0
  expect_in_order Kelvo_Diag_0.xml 4 "end of initialization reached..." \
    "reached end of simulation sucessfully" "o.k.;" "deleting modules..." "exitcode 0" "o.k.;;the end."
  expect_in_order Kelvo_Diag_0.xml 3 "Kelvo finished at "
  [[ -s "$example.\$\$\$" ]] || fail "no preprocessed copy $example.\$\$\$"
  grep -q '\$inputs' "$example.\$\$\$" && fail "a symbol is left in the preprocessed copy"
  [[ -e Kelvo_Diag_1.xml ]] && fail "process 1 wrote a diagnostics file"
  well_formed Kelvo_Diag_0.xml
  # The log dates every record of the year, from the first to the last.
  [[ $(grep -c 'description= " *temperature [0-9]*\.[0-9]*\.[0-9]* 24\. h' Kelvo_Diag_0.xml) -eq 365 ]] ||
    fail "the log does not show the 365 daily records"
  expect_in_order Kelvo_Diag_0.xml 4 "         temperature 1.1.1990 24. h" \
    "       precipitation 31.12.1990 24. h" "reached end of simulation sucessfully"
  # The soil model ran to the end: its runoff has a line per day and its model-end lines.
  [[ $(grep -c '^1990' soil_qg_zones.txt) -eq 365 ]] || fail "soil_qg_zones.txt does not have 365 daily lines"
  grep -q "mean soil water content for all cells at model-end: " modell_0.log || fail "no model-end soil water line"
  [[ -s cucharas_storage.txt_0 ]] || fail "no storage section of the soil model"
  # The snow cover of the year closes its balance, snowfall + rain - outflow - snow evaporation
  # = storage change, on every day and for the year, in every subbasin and the catchment, to
  # half a unit of the last decimal of each value of the statistics files; snow fell, melted
  # and evaporated.
  bash examples/cucharas/snow_balance.sh . >balance.txt || fail "the snow balance does not close: $(cat balance.txt)"
  awk '$1 == 1990 { exit !($2 > 10 && $5 > 1 && $6 > 1) }' balance.txt ||
    fail "no snowfall, melt or snow evaporation in the year: $(cat balance.txt)"
  # A day whose storage is 0.01 mm off is found.
  awk -F'\t' -v OFS='\t' '$1 == 1990 && $2 == 3 && $3 == 1 { $NF = sprintf("%.3f", $NF + 0.01) } { print }' \
    snow_storage_zones.txt >storage.tmp && mkdir -p off && cp snow_*_zones.txt snowev_zones.txt off/ &&
    mv storage.tmp off/snow_storage_zones.txt
  bash examples/cucharas/snow_balance.sh off >/dev/null && fail "a snow storage 0.01 mm off passed the balance"
  # The whole catchment's water balance of the year closes; soil water 1 % of the year's
  # precipitation off at the end is found.
  first_step first "$example"
  catchment_balance first . "${example_terms[@]}"
  mkdir -p soil_off/examples/cucharas && cp ./*_zones.txt ./cucharas_storage.txt_* routed_discharge.txt soil_off/ &&
    cp "$example" soil_off/examples/cucharas/ &&
    awk -F'\t' -v OFS='\t' -v p="$(awk -F'\t' '$1 == 1990 { p += $NF } END { print p / 100 }' precipitation_zones.txt)" '
      $1 == 1990 && $2 == 12 && $3 == 31 { $NF = sprintf("%.5f", $NF + p) } { print }' soil_sb2_zones.txt >soil_off/soil_sb2_zones.txt
  bash "$(dirname "${BASH_SOURCE[0]}")/catchment_balance.sh" "${example_terms[@]}" first soil_off >/dev/null 2>&1
  [[ $? -eq 1 ]] || fail "soil water 1 % of the precipitation off passed the catchment balance"
  ;;
two_control_files)
  ten_days "$example"
  sed 's/^1994    end year/1990    end year/' "$example" >examples/cucharas/second.ctl
  kelvo 2 "$example" examples/cucharas/second.ctl
  expect_status 0
  expect_in_order Kelvo_Diag_0.xml 4 "compiling symbols in control file $example" \
    "deleting modules..." "compiling symbols in control file examples/cucharas/second.ctl" \
    "deleting modules..." "exitcode 0"
  [[ -s examples/cucharas/second.ctl.\$\$\$ ]] || fail "the second run made no preprocessed copy"
  ;;
missing_control_file)
  ten_days "$example"
  kelvo 2 "$example" examples/cucharas/missing.ctl
  expect_status 28
  expect_in_order Kelvo_Diag_0.xml 4 "deleting modules..."
  expect_in_order Kelvo_Diag_0.xml 0 "error opening examples/cucharas/missing.ctl" \
    "exceptions in ModellApplication::init() caught!" "Exception 28 caught at top level!" \
    "Program aborted with exit code 28"
  well_formed Kelvo_Diag_0.xml
  ;;
bad_dump_maximum)
  kelvo 2 "$example" -dumpmode:abc
  expect_status $((1061 % 256))  # the shell sees the code modulo 256
  expect_in_order Kelvo_Diag_0.xml 0 \
    "Error in argument list: invalid number of max dumpfiles given in argument -dumpmode:abc" \
    "exceptions in ModellApplication::init() caught!" "Exception 1061 caught at top level!" \
    "Program aborted with exit code 1061"
  ;;
diagnostics_level)
  ten_days "$example"
  kelvo 2 "$example" -diaglevel:info -dumpmode:4
  expect_status 0
  expect_in_order Kelvo_Diag_0.xml 3 "max dumpfiles given in argument -dumpmode:4 read as 4"
  [[ -n $(lines Kelvo_Diag_0.xml 4) ]] && fail "level 4 lines reached a file of level 3"
  ;;
same_output_on_any_processes_and_threads)
  # Every file the run writes (the tracers' too) is the same on one, two and three processes and with one or four
  # threads, but for the owner map "MPIRegions_0" and, in the diagnostics file, the time
  # stamps, the build stamps, the process count of the banner, the lines of the domain
  # decomposition, those of the gathering of stacks on several processes and the WARNINGs of
  # threads bound to fewer cores (three processes of four threads on a machine of two cores).
  # The first year of the station period: enough for every kind of output period; with tracers.
  add_tracers
  sed -e 's/^1994    end year/1990    end year/' "$example" >examples/cucharas/first_year.ctl
  for layout in 1:1 2:2 3:4; do
    processes=${layout%:*} threads=${layout#*:}
    mkdir "run$processes" && cp -r examples "run$processes/"
    (cd "run$processes" && OMP_NUM_THREADS=$threads kelvo "$processes" examples/cucharas/first_year.ctl &&
      [[ $status -eq 0 ]]) || fail "run on $processes processes with $threads threads failed"
  done
  normalise() { grep -v -e 'Kelvo start at' -e 'Kelvo finished at' -e 'compiled at' \
    -e 'here is instance' -e 'MPI wtime' -e 'MPI performance weight' -e 'MPI num cells' \
    -e 'MPI regular cells' -e 'MPI river cells' -e 'synchronising stack' -e 'OpenMP threads of MPI process' "$1"; }
  for other in run2 run3; do
    diff -r -x 'Kelvo_Diag_*.xml' -x console.txt -x 'MPIRegions_*' -x 'cucharas_storage.txt_*' run1 "$other" ||
      fail "the output files of $other differ"
    # Process 0's storage content file too, in full precision: the sums over the processes that
    # feed it (the soil's runoff and its tracers) are made in raster order (the other processes'
    # files hold zeros of the flow-time zones).
    cmp run1/cucharas_storage.txt_0 "$other/cucharas_storage.txt_0" || fail "the storage content file of $other differs"
    diff <(normalise run1/Kelvo_Diag_0.xml) <(normalise "$other/Kelvo_Diag_0.xml") ||
      fail "the diagnostics of $other differ"
  done
  # The interpolated temperature and precipitation have their monthly means and sums and their
  # extremes of the run.
  for month in 01 02 03 04 05 06 07 08 09 10 11 12; do
    for file in temperature_1990$month.mit precipitation_1990$month.sum; do
      [[ -s run1/$file ]] || fail "no period file $file"
    done
  done
  for file in temperature temperature.min temperature.max precipitation precipitation.min precipitation.max; do
    [[ -s run1/$file ]] || fail "no file $file"
  done
  # The log dates every record of the year, from the first to the last.
  [[ $(grep -c 'description= " *temperature [0-9]*\.[0-9]*\.[0-9]* 24\. h' run1/Kelvo_Diag_0.xml) -eq 365 ]] ||
    fail "the log does not show the 365 daily records"
  expect_in_order run1/Kelvo_Diag_0.xml 4 "         temperature 1.1.1990 24. h" \
    "       precipitation 31.12.1990 24. h" "reached end of simulation sucessfully"
  ;;
landuse_grids_on_any_processes_and_threads)
  # The land-use parameter and phenology grids of every day of three weeks, written under dated
  # names, are the same on one and three processes and with one or four threads.
  sed -e 's/^1994    end year/1990    end year/' -e 's/^12      end month/1       end month/' \
    -e 's/^31      end day/21      end day/' -e 's/^3       write code: every day/5       write code: every day/' \
    "$example" >examples/cucharas/three_weeks.ctl
  for layout in 1:1 3:1 1:4; do
    processes=${layout%:*} threads=${layout#*:}
    mkdir "run$processes-$threads" && cp -r examples "run$processes-$threads/"
    (cd "run$processes-$threads" && OMP_NUM_THREADS=$threads kelvo "$processes" examples/cucharas/three_weeks.ctl &&
      [[ $status -eq 0 ]]) || fail "run on $processes processes with $threads threads failed"
  done
  for grid in albedo root_depth1 leaf_area_index1 vegetation_coverage_degree1 SurfaceCanopyResistance1 \
    RoughnessLength1 Pheno_start1 SumOfForcingUnits1 SumOfChillingUnits1 FStar_ForcingThreshold1; do
    days=$(cd run1-1 && ls | grep -c "^${grid}_")
    [[ $days -eq 21 ]] || fail "$days daily files of $grid, expected 21"
  done
  for other in run3-1 run1-4; do
    # The soil model's storage sections are compared in same_output_on_any_processes_and_threads.
    diff -r -q -x 'Kelvo_Diag_*.xml' -x console.txt -x 'MPIRegions_*' -x examples -x 'cucharas_storage.txt_*' \
      run1-1 "$other" ||
      fail "the output files of $other differ"
  done
  ;;
landuse_of_multiple_start_times)
  # A land use of multiple start times on the interpolated temperature runs to its end.
  sed -e 's/^1994    end year/1990    end year/' -e 's/^12      end month/1       end month/' \
    -e 's/^31      end day/20      end day/' -e '/^3 aspen method/,/^}/c\
3 aspen method = DynamicPhenology_3 {\
  RootDist = 1; TReduWet = 0.95; HReduDry = 3.45;\
  JulDays = 1, 120, 150, 280, 366;\
  DP1_t1_dorm = 60; DP1_T_Bf = 5; JDReset_TStart = 1; maxStartJDforDP1 = 170;\
  ForcingThreshold = -1 100 200 -1 -1;\
  Albedo = 0.15 0.15 0.18 0.18 0.15; rsc = 120 120 70 90 120; LAI = 0.5 0.5 4 3 0.5;\
  Z0 = 0.8 0.8 1.2 1.2 0.8; VCF = 0.5 0.5 0.9 0.85 0.5; RootDepth = 1 1 1 1 1;\
  AltDep = 0.01 0.01 0.01 0.01 0.01;\
}' "$example" >examples/cucharas/method5.ctl
  grep -q 'DynamicPhenology_3' examples/cucharas/method5.ctl || fail "the method was not replaced"
  kelvo 2 examples/cucharas/method5.ctl
  expect_status 0
  expect_in_order Kelvo_Diag_0.xml 4 "         temperature 1.1.1990 24. h" "       precipitation 20.1.1990 24. h" \
    "reached end of simulation sucessfully"
  [[ -s MultipleStartTimes1_End ]] || fail "the start times were not written at the end"
  ;;
spinup_repeats_the_station_period)
  # Three days of the station files, run twice: the inputs go back to their start record.
  sed -e 's/^1994    end year/1990    end year/' -e 's/^12      end month/1       end month/' \
    -e 's/^31      end day/3       end day/' "$example" >examples/cucharas/spinup.ctl
  printf '\n[SpinUp]\n1 switch\n0 no pre-SpinUp\n2 repetitions\n1 grid\nelevation 500 none\n' \
    >>examples/cucharas/spinup.ctl
  kelvo 2 examples/cucharas/spinup.ctl
  expect_status 0
  expect_in_order Kelvo_Diag_0.xml 4 "         temperature 1.1.1990 24. h" "       precipitation 3.1.1990 24. h"
  expect_in_order Kelvo_Diag_0.xml 3 "SpinUp reached end of defined time range for run #1"
  expect_in_order Kelvo_Diag_0.xml 4 "         temperature 3.1.1990 24. h" "         temperature 1.1.1990 24. h" \
    "         temperature 3.1.1990 24. h" "reached end of simulation sucessfully"
  [[ $(lines Kelvo_Diag_0.xml 4 | grep -c '^ *temperature [0-9]') -eq 6 ]] || fail "not two periods of three days"
  ;;
failing_control_files)
  # Every process meets the failure: rank 0 ends the job with the code once its log is closed.
  for name in "${failing_cases[@]}"; do
    IFS=$'\t' read -r control code text < <(make_failing_fixture "$name" examples/cucharas)
    rm -f Kelvo_Diag_0.xml
    kelvo 2 "$control"
    expect_status "$code"
    expect_in_order Kelvo_Diag_0.xml 0 "$text" "exceptions in ModellApplication::init() caught!" \
      "Exception $code caught at top level!" "Program aborted with exit code $code"
    well_formed Kelvo_Diag_0.xml
    [[ -e Kelvo_Diag_1.xml ]] && fail "$name: process 1 wrote a diagnostics file"
  done
  ;;
failure_on_process_1_only)
  # Process 1 runs in a folder of its own whose preprocessed control file lacks a section that
  # the one of process 0 has: it fails alone, and process 0 learns of it at the end of the phase.
  IFS=$'\t' read -r control code text < <(make_failing_fixture missing_section examples/cucharas)
  mkdir -p own/examples/cucharas
  # Every process reads the station files itself.
  ln -s "$work/examples/cucharas/meteo" own/examples/cucharas/meteo
  kelvo 1 "$control" # writes the preprocessed copy of the failing control file
  cp "$control.\$\$\$" "own/$example.\$\$\$"
  rm -f Kelvo_Diag_0.xml
  "$mpiexec" -np 1 "$kelvo" "$example" : -np 1 --wdir own "$kelvo" "$example" >console.txt 2>&1 </dev/null
  status=$?
  no_sanitizer_report
  expect_status 17
  expect_in_order Kelvo_Diag_0.xml 0 "process 1 failed with error code 17; its own entries are in Kelvo_Diag_1.xml" \
    "exceptions in ModellApplication::init() caught!" "Exception 17 caught at top level!"
  well_formed Kelvo_Diag_0.xml
  expect_in_order own/Kelvo_Diag_1.xml 0 "$text" "exceptions in ModellApplication::init() caught!" \
    "Exception 17 caught at top level!" "Program aborted with exit code 17"
  well_formed own/Kelvo_Diag_1.xml
  grep -qF "(mpi-rank  1) error in control file, [substance_transport]" console.txt ||
    fail "process 1 did not give its entry on its console"
  ;;
signals_end_the_run_with_the_statistics_of_its_steps)
  # A run on three processes is signalled once its first statistics lines are written. SIGTERM
  # to the processes (as a batch system sends it) and SIGINT to a process other than 0 (a
  # Ctrl-C whose menu has no console to answer it) end it after its current step with a
  # WARNING, status 99, a well-formed log and statistics of every step run. SIGTERM or SIGINT to
  # mpirun, which passes SIGTERM on and kills the processes a second later, end it with a
  # non-zero status and a well-formed log, and the statistics keep at least every month
  # completed before the last step logged. SIGKILL to mpirun and the processes leaves
  # statistics of every day up to the end of a month. The snow model without soil and routing
  # makes a month pass in about a second. A signal also ends the SpinUp repetitions that remain.
  export OMPI_MCA_odls_base_sigkill_timeout=1
  awk '/^\[(unsatzon_model|routing_model)\]/ { print; getline; print "0       switched off"; next } { print }' \
    "$example" >fast.ctl && mv fast.ctl "$example"
  printf '\n[SpinUp]\n1 switch\n0 no pre-SpinUp\n2 repetitions\n1 grid\nelevation 500 none\n' >>"$example"
  # daily_lines <statistics file> [<last step>]: "<lines> <1 when the last ends a month> <days
  # from 1 January 1990 to the end of the month before that of the last step>", when the lines
  # are the consecutive days from 1 January 1990 on; fails otherwise.
  daily_lines() {
    awk -F'\t' -v step="${2:-1.1.1990}" '
      function days(y, m, d) { if (m <= 2) { y--; m += 12 }
        return 365 * y + int(y / 4) - int(y / 100) + int(y / 400) + int((153 * (m - 3) + 2) / 5) + d }
      $1 !~ /^[0-9]+$/ || NF < 5 { next }
      { y = $1; m = $2 + 0; d = $3 + 0; n = days(y, m, d)
        if (count++ == 0 ? n != days(1990, 1, 1) : n != last + 1) bad = 1
        last = n }
      END { if (bad || count == 0) exit 1
            split(step, s, "."); completed = days(s[3], s[2], 1) - days(1990, 1, 1)
            printf "%d %d %d\n", count, days(m == 12 ? y + 1 : y, m == 12 ? 1 : m + 1, 1) == last + 1, completed }' "$1"
  }
  statistics="temperature_zones.txt precipitation_zones.txt etr_zones.txt snow_storage_zones.txt"
  # rank_pid <rank>: the process of that rank among mpirun's children.
  rank_pid() {
    local child
    for child in $(pgrep -P "$pid"); do
      tr '\0' '\n' <"/proc/$child/environ" 2>/dev/null | grep -x "OMPI_COMM_WORLD_RANK=$1" >/dev/null && echo "$child"
    done
  }
  # <signal>:<receiver>
  for target in TERM:processes INT:process TERM:mpirun INT:mpirun KILL:all; do
    signal=${target%%:*} folder=${target/:/-}
    mkdir "$folder" && cp -r examples "$folder/" && cd "$folder" || exit 1
    "$mpiexec" --bind-to none -np 3 "$kelvo" "$example" >console.txt 2>&1 </dev/null &
    pid=$!
    i=0
    while kill -0 $pid 2>/dev/null && ((i++ < 1200)) && ! grep -q '^1990' temperature_zones.txt 2>/dev/null; do
      sleep 0.05
    done
    case $target in
    *:mpirun) kill -"$signal" $pid ;;
    *:processes) kill -"$signal" $(pgrep -P $pid) ;;
    *:process)
      # A Ctrl-C that comes while a file is written is lost (SIGINT is ignored then): pressed
      # again every half second, as a user would, until the run ends.
      kill -"$signal" "$(rank_pid 1)"
      (for _ in $(seq 40); do
        sleep 0.5 && kill -0 $pid 2>/dev/null || exit 0
        kill -"$signal" "$(rank_pid 1)" 2>/dev/null
      done) &
      ;;
    *:all) kill -"$signal" $pid $(pgrep -P $pid) ;;
    esac
    wait $pid
    status=$?
    no_sanitizer_report
    [[ $status -ne 0 ]] || fail "$target: exit status 0"
    ended=0
    if [[ $signal != KILL ]]; then
      well_formed Kelvo_Diag_0.xml
      if lines Kelvo_Diag_0.xml 4 | grep -x "exitcode 99" >/dev/null; then
        ended=1
        expect_in_order Kelvo_Diag_0.xml 2 "the run was asked to end by a signal"
        expect_in_order Kelvo_Diag_0.xml 4 "exitcode 99" "o.k.;;the end."
      elif [[ $target != *:mpirun ]]; then
        fail "$target: the run did not end by itself"
      fi
    fi
    steps=$(lines Kelvo_Diag_0.xml 4 | grep -c '^ *temperature [0-9]*\.[0-9]*\.[0-9]* 24\. h')
    step=$(lines Kelvo_Diag_0.xml 4 | sed -n 's/^ *temperature \([0-9.]*\) 24\. h.*/\1/p' | tail -n 1)
    [[ $steps -lt 365 ]] || fail "$target: the run went on for $steps steps"
    for file in $statistics; do
      read -r count month_end completed < <(daily_lines "$file" "$step") || { fail "$target: $file lacks days"; continue; }
      [[ $count -ge 31 ]] || fail "$target: $file has $count days, not all of January"
      if [[ $ended -eq 1 ]]; then
        [[ $count -eq $steps ]] || fail "$target: $file has $count days, the log $steps steps"
      else
        # Killed: the completed months, up to the one before the last step logged; or every
        # step logged, when mpirun killed the processes after their statistics were written
        # out at the end of the run and before its log was complete.
        [[ ($month_end -eq 1 && ($signal == KILL || $count -ge $completed)) || $count -eq $steps ]] ||
          fail "$target: $file has $count days, not the months completed before $step"
      fi
    done
    cd .. || exit 1
  done
  # SIGTERM while process 0 waits for the other program's semaphore file, which never comes: to
  # a run on one process started without mpirun (as a batch system signals it) and to the three
  # processes of a run. The wait ends, and the run after that step, as for a signal above.
  for processes in 1 3; do
    mkdir "waiting-$processes" && cp -r examples "waiting-$processes/" && cd "waiting-$processes" || exit 1
    printf '\n[ExternalCoupling]\n1\nexternal.sem\n100\nI\n1440\n0\n0\n0\nkelvo.sem\nCommand=Continue;\n' >>"$example"
    if [[ $processes -eq 1 ]]; then
      OMPI_MCA_ess_singleton_isolated=1 "$kelvo" "$example" >console.txt 2>&1 </dev/null &
      pid=$! first=$!
    else
      "$mpiexec" --bind-to none -np 3 "$kelvo" "$example" >console.txt 2>&1 </dev/null &
      pid=$! first=
    fi
    # Process 0 waits once it is found asleep between its looks for the file three times in a row.
    asleep=0 i=0
    while ((asleep < 3 && i++ < 1200)) && kill -0 $pid 2>/dev/null; do
      [[ -n $first ]] || first=$(rank_pid 0)
      if [[ -n $first && $(cat "/proc/$first/wchan" 2>/dev/null) == hrtimer_nanosleep ]]; then
        asleep=$((asleep + 1))
      else
        asleep=0
      fi
      sleep 0.1
    done
    if [[ $processes -eq 1 ]]; then kill -TERM $pid; else kill -TERM $(pgrep -P $pid); fi
    # A run that still waits a minute later is killed (and fails below).
    i=0
    while kill -0 $pid 2>/dev/null && ((i++ < 600)); do sleep 0.1; done
    kill -0 $pid 2>/dev/null && kill -KILL $pid $(pgrep -P $pid)
    wait $pid
    status=$?
    no_sanitizer_report
    [[ $status -ne 0 ]] || fail "waiting on $processes: exit status 0"
    well_formed Kelvo_Diag_0.xml
    expect_in_order Kelvo_Diag_0.xml 2 "the run was asked to end by a signal"
    expect_in_order Kelvo_Diag_0.xml 4 "exitcode 99" "o.k.;;the end."
    [[ $(grep -c '^1990' temperature_zones.txt) -eq 1 ]] ||
      fail "waiting on $processes: temperature_zones.txt does not hold the one step run"
    cd .. || exit 1
  done
  ;;
station_data_ending_early_end_the_run_with_a_warning)
  # Ten days asked for of station files that hold four: the run ends after the fourth day as
  # the data end, with status 0, statistics of the four days and a WARNING that names the last
  # date read and the requested end. Files that end with the requested end give no WARNING.
  ten_days "$example"
  for days in 4 10; do
    mkdir "days$days" && cp -r examples "days$days/" && cd "days$days" || exit 1
    for file in examples/cucharas/meteo/temperature_daily.txt examples/cucharas/meteo/precipitation_daily.txt; do
      awk -v days=$days '/^[0-9]/ && ++n > days { exit } { print }' "$file" >station.tmp && mv station.tmp "$file"
    done
    kelvo 2 "$example"
    expect_status 0
    well_formed Kelvo_Diag_0.xml
    [[ $(grep -c '^1990' precipitation_zones.txt) -eq $days ]] || fail "$days days of data: not $days statistics lines"
    expect_in_order Kelvo_Diag_0.xml 4 "       precipitation $days.1.1990 24. h" "reached end of simulation sucessfully"
    warnings=$(lines Kelvo_Diag_0.xml 2 | grep -c 'before the requested end')
    if [[ $days -eq 4 ]]; then
      [[ $warnings -ge 1 ]] || fail "no WARNING of the early end of the data"
      expect_in_order Kelvo_Diag_0.xml 2 \
        "the data of temperature in examples/cucharas/meteo/temperature_daily.txt end with the record of 4.1.1990 24 h, before the requested end 10.1.1990 24 h"
    else
      [[ $warnings -eq 0 ]] || fail "a WARNING of an early end for data that reach the requested end"
    fi
    cd .. || exit 1
  done
  ;;
snow_model_on_any_processes_and_warm_start)
  # The example with the degree-day snow model, daily, over January and February 1990 (a
  # constant night temperature stands in for the missing grid): the snow grids and statistics
  # are the same on 1 and 3 processes and 1 and 4 threads, and a February started warm from
  # the snow grids written at the end of January (binary doubles) ends with the grids of the
  # whole run.
  sed -i -e 's/^WriteAsciiGrids = 1/WriteAsciiGrids = 0\nWriteDoubleGrids = 1/' "$example"
  snow_on() {  # snow_on <control file> <read code of the snow grids>
    sed -i -e 's/^12      land-use parameters and phenology/13      land-use parameters and phenology/' \
      -e 's/^albedo.asc albedo 0 0.2$/tnight.asc temperature_night 0 -6\n0       write code: not written\n0       filled with the value above\nalbedo.asc albedo 0 0.2/' "$1"
    awk -v readgrid="$2" '
      /^\[snow_model\]/ { skip = 1; print; while ((getline line < "snow_section.txt") > 0) print line;
                          print readgrid "       read code of the snow grids"; print ""; next }
      /^\[/ { skip = 0 } !skip' "$1" >"$1.new" && mv "$1.new" "$1"
  }
  period() {  # period <control file> <first day> <first month> <last day> <last month>
    sed -i -e "s/^1       start day/$2       start day/" -e "s/^1       start month/$3       start month/" \
      -e 's/^1994    end year/1990    end year/' -e "s/^12      end month/$5       end month/" \
      -e "s/^31      end day/$4      end day/" "$1"
  }
  cat >snow_section.txt <<'SECTION'
1       switched on
1440    time interval in minutes
1       method: degree day
1       transzone [K]
0.5     T0R [degC]
0       T0 [degC]
0.1     CWH
0.05    CRFR
3       C0 [mm/(degC day)]
2       C1
0.5     C2
0.01    z0 [m]
0.5     RMFMIN
2       RMFMAX
0.5     ALBsnow_min
0.9     ALBsnow_max
snow_rain.asc rain grid
0       write code
snow_rain_zones.txt 2001
snow_snowfall.asc snow grid
0       write code
snow_snowfall_zones.txt 2001
snow_days.asc snow days grid
1       write code
snow_days_zones.txt 2001
snow_age.asc snow age grid
1       write code
snow_age_zones.txt 2001
snow_albedo_zones.txt 2001
snow_outflow.asc outflow grid
0       write code
snow_outflow_zones.txt 2001
snow_melt.asc melt grid
0       write code
snow_melt_zones.txt 2001
snow_solid.asc solid snow grid
1       write code
snow_liquid.asc liquid snow grid
1       write code
snow_storage_zones.txt 2001
snow_total.asc total snow grid
1       write code
SECTION
  cp "$example" examples/cucharas/snow.ctl && snow_on examples/cucharas/snow.ctl 0 && period examples/cucharas/snow.ctl 1 1 28 2
  grep -q '^1       method: degree day' examples/cucharas/snow.ctl || fail "the snow section was not set"
  for layout in 1:1 3:1 1:4; do
    processes=${layout%:*} threads=${layout#*:}
    mkdir "run$processes-$threads" && cp -r examples "run$processes-$threads/"
    (cd "run$processes-$threads" && OMP_NUM_THREADS=$threads kelvo "$processes" examples/cucharas/snow.ctl &&
      [[ $status -eq 0 ]]) || fail "run on $processes processes with $threads threads failed"
  done
  [[ $(awk -F'\t' '$1 == 1990' run1-1/snow_storage_zones.txt | wc -l) -eq 59 ]] || fail "no 59 daily snow lines"
  awk -F'\t' '$1 == 1990 && $NF > 1 { found = 1 } END { exit !found }' run1-1/snow_storage_zones.txt ||
    fail "no snow lay in the catchment"
  for other in run3-1 run1-4; do
    for file in snow_solid.asc snow_liquid.asc snow_total.asc snow_days.asc snow_age.asc snow_storage_zones.txt \
      snow_snowfall_zones.txt snow_rain_zones.txt snow_outflow_zones.txt snow_melt_zones.txt; do
      [[ -s run1-1/$file ]] || fail "no $file"
      cmp -s "run1-1/$file" "$other/$file" || fail "$file of $other differs"
    done
  done
  # January, then February started from the snow grids January wrote.
  mkdir warm && cp -r examples warm/
  cp "$example" warm/examples/cucharas/january.ctl && snow_on warm/examples/cucharas/january.ctl 0 &&
    period warm/examples/cucharas/january.ctl 1 1 31 1
  cp "$example" warm/examples/cucharas/february.ctl && snow_on warm/examples/cucharas/february.ctl 1 &&
    period warm/examples/cucharas/february.ctl 1 2 28 2
  (cd warm && kelvo 2 examples/cucharas/january.ctl && [[ $status -eq 0 ]]) || fail "January failed"
  for file in snow_solid.asc snow_liquid.asc snow_total.asc snow_days.asc snow_age.asc; do
    [[ -s warm/$file ]] && cp "warm/$file" warm/examples/cucharas/ || fail "January wrote no $file"
  done
  (cd warm && kelvo 2 examples/cucharas/february.ctl && [[ $status -eq 0 ]]) || fail "the warm start failed"
  for file in snow_solid.asc snow_liquid.asc snow_total.asc snow_days.asc snow_age.asc; do
    cmp -s "run1-1/$file" "warm/$file" || fail "$file at the end of the warm start differs"
  done
  diff <(awk -F'\t' '$2 == 2' run1-1/snow_storage_zones.txt) <(awk -F'\t' '$2 == 2' warm/snow_storage_zones.txt) ||
    fail "the snow storage of February differs after the warm start"
  ;;
glaciers_with_slides_on_any_processes_and_split_run)
  # Two years of the snow energy balance with slides and the deposition index (method 7) and
  # dynamic glaciers whose snow follows the same method (13), daily, on a window of 30 x 40 cells
  # around the highest terrain, made by make_glacier_fixture.sh with its station series of
  # temperature, radiation, wind and humidity: the grids written at the end are the same byte
  # for byte on 1 and 3 processes and 1 and 4 threads, the statistics equal to rounding; the
  # glaciers change at the yearly update and the slides move snow; the run split at the turn of
  # the year by the state grids and the storage file ends with the grids of the whole run.
  glacier_fixture
  fraction=glacier_fraction.asc codes=glacier_codes.asc
  glacier_control examples/cucharas/whole.ctl 7 0 1990 1991 $fraction $codes
  glacier_control examples/cucharas/no_slides.ctl 11 0 1990 1991 $fraction $codes
  glacier_control examples/cucharas/first_year.ctl 7 0 1990 1990 $fraction $codes
  glacier_control examples/cucharas/second_year.ctl 7 1 1991 1991 glacierized_end.asc glacier_codes_end.asc
  grep -q '^7 method' examples/cucharas/whole.ctl && grep -q '^1       storage read code' examples/cucharas/second_year.ctl ||
    fail "the control files were not prepared"
  # run <folder> <processes> <threads> <control file>: a run in a folder of its own. Every
  # folder has the same speed figure for every process: the rows are split evenly, and not by
  # the speed each process measures, which a loaded machine makes differ from run to run.
  split_evenly() { echo 1 >"$1/MpiSpeedFactor.dat"; }
  run() {
    mkdir -p "$1" && cp -r examples "$1/" && split_evenly "$1"
    (cd "$1" && OMP_NUM_THREADS=$3 kelvo "$2" "examples/cucharas/$4" && [[ $status -eq 0 ]]) ||
      fail "$4 on $2 processes with $3 threads failed"
  }
  for layout in 1:1 3:1 1:4 3:4; do run "run${layout/:/-}" "${layout%:*}" "${layout#*:}" whole.ctl; done
  # The state grids written at the end (all other files of the runs are compared too).
  grids="snow_solid.asc snow_liquid.asc snow_total.asc snow_days.asc snow_age.asc snow_temperature.asc
    snow_surface_temperature.asc glacier_firn.stack glacier_balance.asc glacier_old_balance.asc glacier_snow_solid.asc
    glacier_snow_liquid.asc glacier_snow_total.asc glacier_surface_temperature.asc glacier_snow_temperature.asc
    glacierized_end.asc glacier_codes_end.asc albedo.asc soil_theta.asc soil_hhyd.asc soil_gwstand.asc"
  for file in $grids; do [[ -s run1-1/$file ]] || fail "no $file"; done
  # equal_to_rounding <file> <file>: the same lines, numbers equal to a unit of their last decimal.
  equal_to_rounding() {
    paste -d '\n' "$1" "$2" | awk -F'\t' '
      NR % 2 == 1 { n = split($0, a, "\t"); next }
      { if (split($0, b, "\t") != n) bad = 1
        for (i = 1; i <= n; ++i) {
          if (a[i] !~ /^ *-?[0-9.]+$/) { if (a[i] != b[i]) bad = 1; continue }
          unit = index(a[i], ".") ? 10 ^ -(length(a[i]) - index(a[i], ".")) : 1
          d = a[i] - b[i]; if (d < 0) d = -d; if (d > 1.01 * unit) bad = 1
        } }
      END { exit bad || NR == 0 }'
  }
  for other in run3-1 run1-4 run3-4; do
    diff -r -q -x 'Kelvo_Diag_*.xml' -x console.txt -x 'MPIRegions_*' -x examples -x 'cucharas_storage.txt_*' \
      -x '*zones*.txt' "run1-1" "$other" || fail "the grids of $other differ"
    for file in run1-1/*zones*.txt; do
      equal_to_rounding "$file" "$other/${file#run1-1/}" || fail "${file#run1-1/} of $other differs beyond rounding"
    done
  done
  # The snow lies into the second summer, the glaciers melt and pass their water on.
  awk -F'\t' '$1 == 1991 && $2 == 9 && $3 == 29 { exit !($NF > 100) }' run1-1/snow_storage_zones.txt ||
    fail "no snow at the end of the second summer"
  awk -F'\t' '$1 == 1991 { sum += $NF } END { exit !(sum > 0) }' run1-1/glacier_total_zones.txt ||
    fail "no glacier runoff"
  # The glaciers changed at the yearly updates: cells were taken in and new glaciers got codes
  # beyond those of the fixture. (With each temperature melting over its own part of the day the
  # two years give up no glacier cell.)
  cells() { awk 'NR > 6 { for (i = 1; i <= NF; ++i) print $i }' "$1"; }
  paste <(cells examples/cucharas/$fraction) <(doubles run1-1/glacierized_end.asc) \
    <(cells examples/cucharas/$codes) <(doubles run1-1/glacier_codes_end.asc) | awk '
      $1 <= 0 && $2 > 0 { ++gained } $1 > 0 && $2 <= 0 { ++lost } $4 > 3 { new = 1 }
      END { printf "glacier cells gained %d, lost %d\n", gained, lost; exit !(gained > 0 && new) }' ||
    fail "the glaciers did not change"
  # A glacier lies on the rows of two processes.
  paste <(cells examples/cucharas/$codes) <(doubles run3-1/MPIRegions_0) | awk '
    $1 > 0 { if (($1) in rank && rank[$1] != $2) shared = 1; rank[$1] = $2 } END { exit !shared }' ||
    fail "no glacier lies on the rows of two processes"
  # Slides moved snow: some of it settled, and the run without slides (method 11, the same
  # energy balance and deposition index) ends with other snow.
  awk -F'\t' '$1 == 1990 { sum += $NF } END { exit !(sum > 0) }' run1-1/snow_deposition_zones.txt ||
    fail "no snow was deposited by slides"
  run no_slides 1 1 no_slides.ctl
  cmp -s run1-1/snow_total.asc no_slides/snow_total.asc && fail "the run without slides ends with the same snow"
  # The two years split by the state grids and the storage files (the soil's of every process,
  # the snow's with the glacier table on process 0) end with the grids of the whole run.
  for processes in 1 3; do
    first=first$processes second=second$processes
    run $first $processes 1 first_year.ctl
    mkdir $second && cp -r $first/examples $second/ && split_evenly $second
    for file in $grids soil_hgeo.asc soil_gwtheta.asc soil_gwlevel.asc soil_deltagw.asc; do
      [[ -s $first/$file ]] && cp "$first/$file" $second/examples/cucharas/ || fail "the first year wrote no $file"
    done
    cp $first/cucharas_storage.txt_* $second/examples/cucharas/
    grep -q '^\[glacier_table\]' $first/cucharas_storage.txt_0 || fail "no glacier table in the storage file"
    (cd $second && kelvo $processes examples/cucharas/second_year.ctl && [[ $status -eq 0 ]]) ||
      fail "the second year on $processes processes failed"
    for file in $grids; do
      cmp -s "run1-1/$file" "$second/$file" || fail "$file at the end of the split run differs on $processes processes"
    done
  done
  # One process starts alike from the files of three (process 0's storage file holds what it
  # needs); three processes cannot start from the files of one, which has no files for processes
  # 1 and 2.
  mkdir second3-1 && cp -r second3/examples second3-1/ && split_evenly second3-1
  (cd second3-1 && kelvo 1 examples/cucharas/second_year.ctl && [[ $status -eq 0 ]]) ||
    fail "the second year on 1 process from the files of 3 failed"
  for file in $grids; do
    cmp -s "run1-1/$file" "second3-1/$file" || fail "$file at the end differs when 1 process starts from 3"
  done
  ;;
surface_routing_balance_of_methods_and_sub_steps)
  # Six days of July 1990 with ten times the precipitation on a soil of k_sat 1e-8 m/s: the
  # infiltration excess runs off over the raster by surface routing to the channels that
  # make_river_grids.sh derives. For each case <method>:<soil sub-steps> the whole catchment's
  # water balance closes from the cold start (catchment_balance.sh -z): the runoff of surface
  # routing leaves it; the snow, the soil water and the surface water gained, and the linear
  # storages of the storage content files, are stores. The soil water and the surface water at
  # the end come from the grids written at the end of the run (with several sub-steps their
  # statistics hold means over the sub-steps), the soil water at the start from the log. The
  # balance closes to 1e-4 of the precipitation (the files' rounding allows about 4e-5): the
  # interflow of every sub-step reaches the subbasins' interflow storages, all of it, where
  # (n-1)/n of it, 8e-4 of the precipitation, had gone missing with n sub-steps.
  grep -q '^24 24 24 24 24 24 24  storage constant of the direct flow (h)$' "$example" ||
    fail "the example's storage constant of the direct flow is no longer 24 h in every subbasin"
  bash examples/cucharas/make_river_grids.sh examples/cucharas/river >/dev/null || fail "make_river_grids.sh failed"
  # Surface routing tells land from river cells by nodata in the river grids (0 would make every
  # cell a cell of the river grids, which the head iteration leaves alone).
  for grid in river_depth river_width; do
    awk 'NR <= 6 { print; if (tolower($1) == "nodata_value") nodata = $2; next }
         { for (i = 1; i <= NF; ++i) if ($i == 0) $i = nodata; print }' \
      "examples/cucharas/river/$grid.asc" >grid.tmp && mv grid.tmp "examples/cucharas/river/$grid.asc"
  done
  sed -i -e 's/^1       start month/7       start month/' -e 's/^1994    end year/1990    end year/' \
    -e 's/^12      end month/7       end month/' -e 's/^31      end day/6       end day/' -e 's/ksat = 1e-5;/ksat = 1e-8;/' \
    -e 's/^4       further grids/7       further grids/' -e 's/^soil_infex_zones.txt 0 /soil_infex_zones.txt 2001 /' \
    -e '/^soil_sb2.asc  grid/{n;s/^0 /3 /}' "$example"
  awk '/^precipitation_zones.txt / { sub(/^1.0     scaling factor/, "10.0    scaling factor", previous) }
       NR > 1 { print previous } { previous = $0 } END { print previous }' "$example" >section.tmp && mv section.tmp "$example"
  # The surface water starts empty and is written at the end of the run.
  awk '/^cucharas_soil100.asc soil_types/ { print
         for (i = 1; i <= 3; ++i) { split("river_links river_depth river_width", g, " "); print "river/" g[i] ".asc " g[i] " fillcode = 0" }
         next }
       /^\[variable_grids\]/ { print; getline; n = $1 + 1; sub(/^[0-9]+/, n); print
         print "SurfStorSiltingUp.asc SurfStorSiltingUp 0 0\n3       write code: at the end of the run\n0       filled with the value above"; next }
       /^\[SurfaceRoutingModel\]/ { print; skip = 3
         n = split("1 1440 METHOD sr_qd_zones.txt@2001 sr_qi_zones.txt@2001 sr_qb_zones.txt@2001 sr_qg_zones.txt@2001 " \
           "sr_velocity.stack 0 sr_fluxes.stack 0 0.0001 50 0.0001 50 10 600 0.01 1 0 sr_storage_zones.txt@2001", line, " ")
         for (i = 1; i <= n; ++i) { gsub(/@/, " ", line[i]); print line[i] } print ""; next }
       skip > 0 { skip--; next } { print }' "$example" >section.tmp && mv section.tmp "$example"
  grep -q '^10.0    scaling factor' "$example" && grep -q '^sr_storage_zones.txt 2001' "$example" &&
    grep -q '^SurfStorSiltingUp.asc SurfStorSiltingUp' "$example" && grep -A1 '^soil_sb2.asc  grid' "$example" | grep -q '^3 ' ||
    fail "the control file was not prepared"
  for run in 6:1 6:4 1:4; do
    IFS=: read -r method substeps <<<"$run"
    folder=method_${method}_sub_steps_$substeps
    mkdir "$folder" && cp -r examples "$folder/"
    sed -i -e "s/^METHOD$/$method/" -e "/^\[soil_surface_groundwater_substeps\]/{n;s/^1 /$substeps /}" "$folder/$example"
    grep -A1 '^\[soil_surface_groundwater_substeps\]' "$folder/$example" | grep -q "^$substeps " || fail "$run: no sub-steps set"
    cd "$folder" && kelvo 2 "$example"
    cd .. && expect_status 0
    awk -F'\t' '$1 == 1990 { sum += $NF } END { exit !(sum > 1) }' "$folder/soil_infex_zones.txt" ||
      fail "$run: no infiltration excess for surface routing"
    soil=$(awk '/mean soil water content for all cells at model-start/ { printf "%.6f", 1000 * $(NF - 1) }' "$folder/modell_0.log")
    [[ -n $soil ]] || fail "$run: no soil water at the start in modell_0.log"
    echo "surface routing method $method, $substeps soil sub-steps:"
    catchment_balance - "$folder" -z -t 1e-4 -p precipitation_zones.txt -o etr_zones.txt -o sr_qg_zones.txt \
      -s snow_storage_zones.txt -G soil_sb2.asc -b "soil_sb2.asc=$soil" -G SurfStorSiltingUp.asc -c cucharas_storage.txt
    # The soil's direct flow (soil_qd_zones.txt) with surface routing, as docs/files.md tells it:
    # the surface water the surface routing starts each soil sub-step with, summed over the
    # sub-steps. Over the catchment (last column) it is, every step, the water that reached the
    # river cells (the input of the surface routing's direct-flow storage: from its outflow,
    # sr_qd_zones.txt, and the storage constant of 24 h, b = exp(-1)) plus the sub-step count
    # times the step's surface storage (sr_storage_zones.txt, the mean of the sub-steps); within
    # the files' rounding (half a unit of the 5th decimal of both outflows and of soil_qd, the
    # surface storage's of the 6th times the sub-steps): 2e-5 mm.
    paste <(awk 'NR > 3 { print $NF }' "$folder/soil_qd_zones.txt") <(awk 'NR > 3 { print $NF }' "$folder/sr_storage_zones.txt") \
      <(awk 'NR > 3 { print $NF }' "$folder/sr_qd_zones.txt") |
      awk -v n="$substeps" 'BEGIN { b = exp(-1) }
        { routed = ($3 - b * previous) / (1 - b); previous = $3; d = $1 - (n * $2 + routed)
          if (d > 2e-5 || d < -2e-5) { print "step " NR ": " $1 " mm, not " n " x " $2 " + " routed; exit 1 } }
        END { if (NR != 6) { print NR " steps"; exit 1 } }' ||
      fail "$run: soil_qd_zones.txt is not the water reaching the rivers plus the sub-steps' surface storage"
  done
  ;;
irrigation_from_a_river_balance)
  # Six days of July 1990 in which the cells of subbasins 6 (a tributary) and 1 (at the outlet)
  # are irrigated with 20 mm a day on three days from their rivers (a fixed schedule, origin
  # surface water), more than the rivers carry: the water taken from the channels reaches the
  # soil, so the whole catchment's balance, with the channels counted and the routed discharge
  # at the outlet leaving it, closes with no irrigation term.
  irrigation_from_rivers "$example" "7 2 20.0" "7 3 20.0" "7 4 20.0"
  kelvo 2 "$example"
  expect_status 0
  awk -F'\t' '$1 == 1990 { sum += $NF } END { exit !(sum > 0.5) }' irrigation_sw_zones.txt ||
    fail "no irrigation from the river"
  first_step first "$example"
  catchment_balance first . "${example_terms[@]}"
  ;;
irrigation_owed_to_the_rivers_balance)
  # As irrigation_from_a_river_balance, with 400 mm a day on the last three days: the rivers
  # cannot give in a step what was allowed from the step before, and at the end of the run
  # they still owe water to the cells (the storage content file); the balance counts it as
  # water taken from the channels and closes, on 1 and 3 processes alike.
  irrigation_from_rivers "$example" "7 4 400" "7 5 400" "7 6 400"
  for processes in 1 3; do
    mkdir "run$processes" && cp -r examples "run$processes/" && cd "run$processes" || exit 1
    kelvo "$processes" "$example"
    expect_status 0
    awk '/irrigation water owed/ { found = 1; next } found && NF == 0 { exit }
         found { for (i = 1; i <= NF; ++i) if ($i > 0) owed = 1 } END { exit !owed }' cucharas_storage.txt_0 ||
      fail "$processes processes: the rivers owe nothing at the end"
    first_step first "$example"
    catchment_balance first . "${example_terms[@]}"
    cd .. || exit 1
  done
  cmp run1/routed_discharge.txt run3/routed_discharge.txt || fail "1 and 3 processes route differently"
  cmp run1/cucharas_storage.txt_0 run3/cucharas_storage.txt_0 || fail "1 and 3 processes store differently"
  ;;
glacier_catchment_balance)
  # The whole catchment's water balance of the two years of the glacier fixture (see
  # glaciers_with_slides_on_any_processes_and_split_run and glacier_balance) on one process,
  # with the degree-day snow and glacier methods with radiation (2 and 12). The glacier shares
  # change at both yearly updates.
  glacier_fixture
  glacier_control examples/cucharas/whole.ctl 2 0 1990 1991 glacier_fraction.asc glacier_codes.asc
  sed -i 's/^13 Glacier-Method/12 Glacier-Method/' examples/cucharas/whole.ctl
  grep -q '^12 Glacier-Method' examples/cucharas/whole.ctl || fail "the glacier method was not set"
  glacier_balance run examples/cucharas/whole.ctl
  cells() { awk 'NR > 6 { for (i = 1; i <= NF; ++i) print $i }' "$1"; }
  paste <(cells examples/cucharas/glacier_fraction.asc) <(doubles run/glacierized_end.asc) |
    awk '$1 != $2 { changed = 1 } END { exit !changed }' || fail "no glacier share changed"
  awk -F'\t' '/^199/ && $NF != 0 { moved = 1 } END { exit !moved }' run/soil_sb2_zones_immo.txt ||
    fail "the updates moved no soil water"
  ;;
glacier_catchment_balance_of_the_snow_energy_balance)
  # The whole catchment's water balance of the glacier fixture from 1 January to 29 September
  # 1990, the day before the yearly glacier update (see glacier_balance), with the snow energy
  # balance (methods 5 and 6, and 7 with slides and the deposition index, the fixture's own) on
  # both packs of the glacier cells (Glacier-Method 13): the snow sublimates, condenses and
  # refreezes, the firn and the ice melt.
  glacier_fixture
  for method in 5 6 7; do
    ctl=examples/cucharas/method$method.ctl
    glacier_control $ctl $method 0 1990 1990 glacier_fraction.asc glacier_codes.asc
    sed -i -e 's/^31      end day/29      end day/' -e 's/^12      end month/9       end month/' $ctl
    grep -q "^$method method" $ctl && grep -q '^9       end month' $ctl || fail "$ctl was not prepared"
    glacier_balance method$method $ctl
  done
  ;;
static_glacier_catchment_balance)
  # The whole catchment's water balance of the glacier fixture from 1 January to 30 June 1990
  # with static glaciers (Glacier-Methods 1 and 2): the grid ice_firn holds firn (2) from
  # 3850 m, ice (1) from 3750 m, and a glacier share of 0.5 without ice or firn melt on the
  # first cell without glacier of every column from the window's row 15 on. The rain and the snow melt of the
  # glacier part leave it through the glacier runoff; the melt of the ice and the firn comes
  # from outside; the snow of the whole cells is a store.
  glacier_fixture
  awk 'NR <= 6 { print; next }
       { for (i = 1; i <= NF; ++i) if ($i == 0.9) $i = 2; else if ($i == 0.6) $i = 1; else if ($i == 0 && !half[i]++ && NR > 20) $i = 0.5
         print }' examples/cucharas/glacier_fraction.asc >examples/cucharas/ice_firn.asc
  for method in 1 2; do
    ctl=examples/cucharas/static$method.ctl
    glacier_control $ctl 2 0 1990 1990 ice_firn.asc glacier_codes.asc
    sed -i -e 's/^31      end day/30      end day/' -e 's/^12      end month/6       end month/' \
      -e 's/ GlacierizedCells / ice_firn /' -e "s/^13 Glacier-Method/$method Glacier-Method/" $ctl
    grep -q "^$method Glacier-Method" $ctl && grep -q '^ice_firn.asc ice_firn ' $ctl || fail "$ctl was not prepared"
    mkdir static$method && cp -r examples static$method/
    (cd static$method && kelvo 1 $ctl && [[ $status -eq 0 ]]) || fail "the run of $ctl failed"
    awk -F'\t' '/^1990/ && $NF > 0 { melt = 1 } END { exit !melt }' static$method/glacier_total_zones.txt ||
      fail "no glacier runoff with Glacier-Method $method"
    first_step static${method}_first $ctl
    catchment_balance static${method}_first static$method -p snow_snowfall_zones.txt -p snow_rain_zones.txt \
      -i glacier_ice_zones.txt -i glacier_firn_zones.txt -o etr_zones.txt -o soil_qg_zones.txt \
      -s snow_storage_zones.txt -s soil_sb2_zones.txt -c cucharas_storage.txt -g 10,20,5:glacier_total_zones.txt
  done
  ;;
soil_warm_start_equals_continuous_run)
  # Ten days written to the state grids (binary doubles) and the storage section, then ten
  # days more started warm from them, give the soil runoff of a continuous 20-day run, on one,
  # two and three processes; so do the runoff concentrations of two tracers (one held as
  # amounts, one evaporating and decaying) with their stacks. The snow model is off: the soil
  # alone is started warm.
  sed -i -e 's/^WriteAsciiGrids = 1/WriteAsciiGrids = 0\nWriteDoubleGrids = 1/' \
    -e 's/^1       switched on: degree-day snow cover.*/0       switched off/' "$example"
  add_tracers
  awk '/^soil_(theta|hhyd|hgeo|gwstand|gwtheta|gwlevel|deltagw)\.asc / { print; getline
         sub(/^0       write code/, "3       write code") } { print }' "$example" >state.ctl && mv state.ctl "$example"
  days() {  # days <first day> <last day> <file>
    sed -e 's/^1994    end year/1990    end year/' -e 's/^12      end month/1       end month/' \
      -e "s/^31      end day/$2      end day/" -e "s/^1       start day/$1       start day/" "$example" >"$3"
  }
  days 1 20 examples/cucharas/continuous.ctl
  days 1 10 examples/cucharas/first.ctl
  days 11 20 examples/cucharas/warm.ctl
  sed -i 's/^0       storage read code: cold start/1       storage read code: warm start/' examples/cucharas/warm.ctl
  grep -q '^1       storage read code' examples/cucharas/warm.ctl || fail "the warm start was not set"
  second_half() { awk -F'\t' '$1 == 1990 && $2 == 1 && $3 >= 11' "$1"; }
  for processes in 1 2 3; do
    continuous=continuous$processes warm=warm$processes
    for run in $continuous $warm; do mkdir "$run" && cp -r examples "$run/"; done
    (cd $continuous && kelvo $processes examples/cucharas/continuous.ctl && [[ $status -eq 0 ]]) ||
      fail "the continuous run on $processes processes failed"
    (cd $warm && kelvo $processes examples/cucharas/first.ctl && [[ $status -eq 0 ]]) ||
      fail "the first ten days on $processes processes failed"
    storage=$(cd $warm && ls cucharas_storage.txt_*)
    # Process 0's file: the routing section first, the soil section appended after it.
    sections=$(grep '^\[' $warm/cucharas_storage.txt_0 | tr '\n' ' ')
    [[ $sections == "[routing_model] [unsatzon_model] " ]] ||
      fail "the sections of process 0's storage file on $processes processes: $sections"
    [[ $(wc -w <<<"$storage") -eq $processes ]] || fail "not one storage file per process: $storage"
    for file in soil_theta.asc soil_hhyd.asc soil_hgeo.asc soil_gwstand.asc soil_gwtheta.asc soil_gwlevel.asc \
      soil_deltagw.asc chlunsat.asc o18unsat.asc $storage; do
      [[ -s $warm/$file ]] && cp "$warm/$file" $warm/examples/cucharas/ || fail "the first ten days wrote no $file"
    done
    rm -f $warm/soil_*_zones.txt $warm/*unsat.txt
    (cd $warm && kelvo $processes examples/cucharas/warm.ctl && [[ $status -eq 0 ]]) ||
      fail "the warm start on $processes processes failed"
    for file in soil_qd_zones.txt soil_qi_zones.txt soil_qb_zones.txt soil_qg_zones.txt soil_sb2_zones.txt \
      chlunsat.txt o18unsat.txt; do
      [[ -n $(second_half "$warm/$file") ]] || fail "$file of the warm start has no lines of days 11 to 20"
      diff <(second_half "$continuous/$file") <(second_half "$warm/$file") ||
        fail "$file differs after the warm start on $processes processes"
    done
    for file in soil_theta.asc soil_hhyd.asc soil_gwstand.asc chlunsat.asc o18unsat.asc; do
      cmp -s "$continuous/$file" "$warm/$file" || fail "the state $file at the end differs on $processes processes"
    done
    # The soil section of every process's storage file.
    for file in $storage; do
      soil_section() { sed -n '/^\[unsatzon_model\]/,$p' "$1"; }
      [[ -n $(soil_section "$warm/$file") ]] || fail "$file has no soil section"
      diff <(soil_section "$continuous/$file") <(soil_section "$warm/$file") ||
        fail "the soil section of $file at the end differs on $processes processes"
    done
  done
  ;;
soil_water_balance_of_a_year)
  # The water balance of the soil model over 2.1. to 31.12.1990, from the files of the run: per
  # subbasin, with the weights of a RelCellArea grid and four flow-time zones,
  #   precipitation - evapotranspiration - change of soil water = direct flow + interflow + base flow
  # from the cells' sums over the run and the soil water of the state at both ends (binary
  # doubles), to 1e-9 of the precipitation; and
  #   direct flow + interflow + base flow = sum of Qg x area + change of the water on its way
  # (flow-time zones 2 and beyond and the two linear storages, from the storage sections of
  # both ends), to the rounding of the 6 decimals of soil_qg_zones.txt.
  # A first run of one day writes the state that the year starts warm from. The snow model is
  # off: the soil takes the precipitation as it falls.
  zones=examples/cucharas/cucharas_zones100.asc
  awk 'NR <= 6 { print; if (tolower($1) == "nodata_value") nodata = $2; next }
       { line = ""; for (i = 1; i <= NF; ++i) line = line (i > 1 ? " " : "") \
           ($i == nodata ? nodata : ((NR - 6) * 7 + i * 3) % 4 * 86400 + 3600); print line }' $zones \
    >examples/cucharas/flow_times.asc
  awk 'NR <= 6 { print; if (tolower($1) == "nodata_value") nodata = $2; next }
       { line = ""; for (i = 1; i <= NF; ++i) line = line (i > 1 ? " " : "") \
           ($i == nodata ? nodata : 0.6 + ((NR - 6) * 5 + i * 11) % 5 * 0.1); print line }' $zones \
    >examples/cucharas/relcellarea.asc
  sed -i -e 's/^WriteAsciiGrids = 1/WriteAsciiGrids = 0\nWriteDoubleGrids = 1/' \
    -e 's/^1       switched on: degree-day snow cover.*/0       switched off/' \
    -e 's/^4       further grids/6       further grids\nflow_times.asc flow_times fillcode = 0\nrelcellarea.asc RelCellArea fillcode = 0/' \
    -e 's/^1       switched on: gauge undercatch/0       switched off: gauge undercatch/' \
    -e 's/^333     write code: at the end of the run, monthly sums/10      write code: the sum of the run/' "$example"
  # Sums over the run (write code 10) of the evapotranspiration and the cells' runoff; the state
  # at the end (3) and the base flow both ways (13).
  awk '/^etr\.asc real transpiration/ || /^soil_q[di]\.asc / { print; getline; sub(/^0 /, "10 ") }
       /^soil_(theta|hhyd|hgeo|gwstand|gwtheta|gwlevel)\.asc / { print; getline; sub(/^0 /, "3 ") }
       /^soil_deltagw\.asc / { print; getline; sub(/^0 /, "13 ") } { print }' "$example" >balance.ctl &&
    mv balance.ctl "$example"
  sed -e 's/^1994    end year/1990    end year/' -e 's/^12      end month/1       end month/' \
    -e 's/^31      end day/1       end day/' "$example" >examples/cucharas/day.ctl
  sed -e 's/^1994    end year/1990    end year/' -e 's/^1       start day/2       start day/' \
    -e 's/^0       storage read code: cold start/1       storage read code: warm start/' "$example" \
    >examples/cucharas/year.ctl
  grep -q '^10      write code: the sum of the run' examples/cucharas/year.ctl &&
    grep -q '^1       storage read code' examples/cucharas/year.ctl || fail "the control file was not prepared"
  mkdir day && cp -r examples day/
  (cd day && kelvo 2 examples/cucharas/day.ctl && [[ $status -eq 0 ]]) || fail "the first day failed"
  for file in day/soil_*.asc day/cucharas_storage.txt_*; do cp "$file" examples/cucharas/; done
  kelvo 2 examples/cucharas/year.ctl
  expect_status 0
  for file in precipitation.sum etr.sum soil_qd.sum soil_qi.sum soil_deltagw.sum soil_theta.asc; do
    [[ -s $file ]] || fail "the year wrote no $file"
  done
  # One double per line of a binary grid or stack, the 12 values of its header skipped.
  doubles() { od -A n -t f8 -v -w8 "$1" | tail -n +13; }
  cells() { awk 'NR > 6 { for (i = 1; i <= NF; ++i) print $i }' "$1"; }
  cell_water() {  # soil water (mm) of each cell of a stack of levels 0..4, layers of 0.5 m
    doubles "$1" | awk '{ level = (NR - 1) % 5 } level == 0 { w = 0; next } { w += $1 }
                        level == 4 { printf "%.17g\n", $1 == -9999 ? -9999 : 500 * w }'
  }
  # subbasin, weight, precipitation, evapotranspiration, direct flow, interflow, base flow, soil
  # water at the start and at the end of every cell in the catchment.
  paste <(cells $zones) <(cells examples/cucharas/relcellarea.asc) <(doubles precipitation.sum) \
    <(doubles etr.sum) <(doubles soil_qd.sum) <(doubles soil_qi.sum) <(doubles soil_deltagw.sum) \
    <(cell_water day/soil_theta.asc) <(cell_water soil_theta.asc) | awk '$1 != -9999' >cells.txt
  [[ $(wc -l <cells.txt) -eq 23675 ]] || fail "not the 23675 cells of the catchment in cells.txt"
  # Water on its way in the storage sections of all processes: subbasin, zones 2.. of direct flow
  # and interflow (mm x weight), outflows of the two storages (process 0).
  on_its_way() {
    awk '/^[0-9]+ \(0=runoff/ { water = $1 == 0; next } !water { next }
         /^[0-9]+ [0-9]+ \(zone/ { s = $1; k = 0; next }
         /zoneFZT_QD/ { if (++k > 1) zones[s] += $2; next } /zoneFZT_QI/ { if (k > 1) zones[s] += $2; next }
         /^[-0-9.e+]+ \(QDd\[0\]/ { if (FILENAME ~ /_0$/) qd[s] = $1; next }
         /^[-0-9.e+]+ \(QIi\[0\]/ { if (FILENAME ~ /_0$/) qi[s] = $1; next }
         END { for (s = 1; s <= 7; ++s) printf "%d %.17g %.17g %.17g\n", s, zones[s], qd[s], qi[s] }' "$@"
  }
  on_its_way day/cucharas_storage.txt_* >start.txt
  on_its_way cucharas_storage.txt_* >end.txt
  awk -F'\t' '$1 == 1990' soil_qg_zones.txt >qg.txt
  [[ $(wc -l <qg.txt) -eq 364 ]] || fail "soil_qg_zones.txt does not have the 364 days"
  awk -v a="$(awk 'BEGIN { printf "%.17g", exp(-1) }')" -v b="$(awk 'BEGIN { printf "%.17g", exp(-0.1) }')" '
    FILENAME == "cells.txt" { s = $1; A = $2; W[s] += A; P[s] += A * $3
      left[s] += A * ($3 - $4 - ($9 - $8)); runoff[s] += A * ($5 + $6 + $7); next }
    FILENAME == "start.txt" { start[$1] = $2 + W[$1] * ($3 * a / (1 - a) + $4 * b / (1 - b)); next }
    FILENAME == "end.txt" { end_[$1] = $2 + W[$1] * ($3 * a / (1 - a) + $4 * b / (1 - b)); next }
    FILENAME == "qg.txt" { for (s = 1; s <= 7; ++s) { Qg[s] += $(4 + s); ++days[s] } }
    END {
      for (s = 1; s <= 7; ++s) {
        soil = left[s] - runoff[s]; subbasin = runoff[s] - (W[s] * Qg[s] + end_[s] - start[s])
        rounding = days[s] * 0.5e-6 * W[s]
        printf "subbasin %d: P %.6f mm, soil residual %.3g, runoff %.6f mm, subbasin residual %.3g (rounding %.3g)\n",
          s, P[s] / W[s], soil / P[s], runoff[s] / W[s], subbasin / P[s], rounding / P[s]
        if (!(P[s] > 0 && runoff[s] > 0) || soil > 1e-9 * P[s] || -soil > 1e-9 * P[s]) bad = 1
        if (subbasin > rounding + 1e-9 * P[s] || -subbasin > rounding + 1e-9 * P[s]) bad = 1
      }
      exit bad
    }' cells.txt start.txt end.txt qg.txt || fail "the water balance does not close"
  ;;
routed_discharge_on_any_processes_and_threads)
  # The first quarter of the station period, routed: the routed discharge of every subbasin is
  # the same on one and three processes and with one and four threads, and a headwater
  # subbasin (3) passes on the runoff the soil model gave it.
  # The descriptions are those the derivation script makes from the terrain for daily steps.
  diff <(bash examples/cucharas/make_routing.sh -t 1440) <(sed -n '/^\[routing_model\]/,/^end$/{/^TG \|^end$/p}' "$example") ||
    fail "the routing descriptions of the example are not those of make_routing.sh"
  # The routed discharge in mm per day, as the soil model's runoff (the example gives m3/s).
  sed -e 's/^1994    end year/1990    end year/' -e 's/^12      end month/3       end month/' \
    -e 's/^1       discharge unit of \[routing_model\]: 1 m3\/s/0       discharge unit: mm/' "$example" \
    >examples/cucharas/quarter.ctl
  grep -q '^0       discharge unit: mm' examples/cucharas/quarter.ctl || fail "the discharge unit was not set to mm"
  for layout in 1:1 3:1 1:4; do
    processes=${layout%:*} threads=${layout#*:}
    mkdir "run$processes-$threads" && cp -r examples "run$processes-$threads/"
    (cd "run$processes-$threads" && OMP_NUM_THREADS=$threads kelvo "$processes" examples/cucharas/quarter.ctl &&
      [[ $status -eq 0 ]]) || fail "run on $processes processes with $threads threads failed"
  done
  [[ $(grep -c '^1990' run1-1/routed_discharge.txt) -eq 90 ]] || fail "routed_discharge.txt does not have 90 daily lines"
  for other in run3-1 run1-4; do
    cmp run1-1/routed_discharge.txt "$other/routed_discharge.txt" || fail "the routed discharge of $other differs"
  done
  # Columns 5..11 hold subbasins 1..7; the routed file has 5 decimals, the runoff file 6.
  paste <(grep '^1990' run1-1/routed_discharge.txt) <(grep '^1990' run1-1/soil_qg_zones.txt) | awk -F'\t' '
    { d = $7 - $(NF - 5); if (d < 0) d = -d; if (d > 0.0000051) bad = 1; if ($5 > 0) flowing = 1 }
    END { exit bad || !flowing }' || fail "headwater 3 does not pass on its runoff, or the outlet is dry"
  # Routing runs on process 0: its failure there ends a run of three processes with its code.
  awk 'NR == FNR { if (/^TG 1 /) outlet = $0; next } /^TG 1 / { next } /^TG 2 / { print outlet } { print }' \
    examples/cucharas/quarter.ctl examples/cucharas/quarter.ctl >examples/cucharas/upstream_first.ctl
  kelvo 3 examples/cucharas/upstream_first.ctl
  expect_status 41
  expect_in_order Kelvo_Diag_0.xml 0 "routing description 2 (TG 1) takes the routed outflow of subbasin 2, whose description 3" \
    "exceptions in ModellApplication::init() caught!" "Exception 41 caught at top level!" \
    "Program aborted with exit code 41"
  well_formed Kelvo_Diag_0.xml
  ;;
routed_discharge_with_river_exchange)
  # January 1990 with the groundwater model and the river exchange on the channels that
  # make_river_grids.sh derives from the terrain: on three processes a river link lies on the
  # rows of two processes, the routed discharge is the same on one and three processes and
  # with one and four threads, and water passes between the channels and the aquifer.
  bash examples/cucharas/make_river_grids.sh examples/cucharas/river || fail "make_river_grids.sh failed"
  sed -i -e 's/^1994    end year/1990    end year/' -e 's/^12      end month/1       end month/' "$example"
  river_exchange_sections "$example"
  for layout in 1:1 3:1 1:4; do
    processes=${layout%:*} threads=${layout#*:}
    mkdir "run$processes-$threads" && cp -r examples "run$processes-$threads/"
    (cd "run$processes-$threads" && OMP_NUM_THREADS=$threads kelvo "$processes" "$example" &&
      [[ $status -eq 0 ]]) || fail "run on $processes processes with $threads threads failed"
  done
  [[ $(grep -c '^1990' run1-1/routed_discharge.txt) -eq 31 ]] || fail "routed_discharge.txt does not have 31 daily lines"
  for other in run3-1 run1-4; do
    cmp run1-1/routed_discharge.txt "$other/routed_discharge.txt" || fail "the routed discharge of $other differs"
  done
  # The cells are dealt in row-major order from the highest process down, each process taking
  # its quota of cells off the channels; channel cells go to the process whose run they lie in.
  # Some link has cells in the runs of two processes.
  grep -o 'MPI num cells: [0-9]* for instance: [0-9]*' run3-1/Kelvo_Diag_0.xml | awk '{ print $4, $7 }' >quotas.txt
  [[ $(wc -l <quotas.txt) -eq 3 ]] || fail "the diagnostics file of three processes does not give three quotas"
  awk 'FILENAME == ARGV[1] { quota[$2] = $1; a = $2 > a ? $2 : a; next }
       FILENAME == ARGV[2] { if (FNR > 6) for (c = 1; c <= NF; ++c) link[FNR, c] = $c; next }
       FNR > 6 { for (c = 1; c <= NF; ++c) {
         if ($c == -9999) continue
         if (link[FNR, c] > 0) { key = link[FNR, c] SUBSEP a; if (!(key in seen)) { seen[key] = 1; runs[link[FNR, c]]++ } }
         else --quota[a]
         if (quota[a] == 0 && a > 0) --a } }
       END { for (l in runs) if (runs[l] > 1) shared = 1; exit !shared }' \
    quotas.txt examples/cucharas/river/river_links.asc examples/cucharas/cucharas_zones100.asc ||
    fail "no river link lies in the runs of two processes"
  # Both ways: infiltration from the channels and exfiltration into them, over subbasins and days.
  for stat in gwin gwex; do
    awk '/^1990/ { for (i = 5; i <= NF; ++i) if ($i != -9999) sum += ($i < 0 ? -$i : $i) } END { exit !(sum > 0) }' \
      run1-1/soil_${stat}_zones.txt || fail "soil_${stat}_zones.txt holds no exchange"
  done
  # With the groundwater model a subbasin's base flow is its exfiltration into the rivers, day by
  # day (the base flow is printed to 6 decimals, the exfiltration to 7).
  paste run1-1/soil_qb_zones.txt run1-1/soil_gwex_zones.txt |
    awk -F'\t' '/^1990/ { n = NF / 2; lines++
                          for (i = 5; i <= n; ++i) { d = $i - $(i + n); if (d > 1e-6 || d < -1e-6) bad++ } }
                 END { exit !(lines == 31 && bad == 0) }' ||
    fail "the base flow of soil_qb_zones.txt is not the exfiltration of soil_gwex_zones.txt"
  # The whole catchment's water balance closes on one and three processes: the water that
  # infiltrates from the channels and the exfiltration into them stay inside it.
  first_step first "$example"
  for run in run1-1 run3-1; do catchment_balance first "$run" "${example_terms[@]}"; done
  ;;
catchment_balance_of_the_five_years)
  # The example over its whole station period closes its whole catchment's water balance.
  kelvo 2 "$example"
  expect_status 0
  first_step first "$example"
  catchment_balance first . "${example_terms[@]}"
  ;;
cells_without_station_in_reach_keep_their_value)
  # Three days with a maximum distance of 35 km for the temperature, whose first record has a
  # value at every station: on the later days some cells have no valid station within reach.
  # They keep their value of the last step with one WARNING per step giving their count,
  # which is recomputed here from the station files (cell coordinates are the cells'
  # lower-left corners); no grid holds the lower limit -60 degC or the missing-value marker
  # -1000 in their place, and no cell of the catchment the nodata value.
  sed -i -e 's/^1994    end year/1990    end year/' -e 's/^12      end month/1       end month/' \
    -e 's/^31      end day/3       end day/' -e 's/^373     write code/3       write code/' \
    -e 's/^333     write code/3       write code/' "$example"
  idw_temperature "$example"
  awk '/^\[temperature\]/ { v = "t" } /^\[precipitation\]/ { v = "p" }
       /^100000  maximum distance/ && v == "t" { $1 = 35000 } { print }' "$example" >m.ctl &&
    mv m.ctl "$example"
  sed -i '6s/-9999.0/-5.000/g' examples/cucharas/meteo/temperature_daily.txt
  expected=$(awk -v days=3 '
    FNR == 1 { ++f }
    f == 1 && FNR <= 6 { h[tolower($1)] = $2; next }
    f == 1 { ++r; for (c = 1; c <= NF; ++c) if ($c + 0 != h["nodata_value"]) {
               ++n; x[n] = h["xllcorner"] + (c - 1) * h["cellsize"]; y[n] = h["yllcorner"] + (h["nrows"] - r) * h["cellsize"] } next }
    FNR == 3 { for (i = 5; i <= NF; ++i) sx[f, i] = $i }
    FNR == 4 { for (i = 5; i <= NF; ++i) sy[f, i] = $i }
    FNR >= 6 && FNR < 6 + days { d = FNR - 5; last[f] = NF; for (i = 5; i <= NF; ++i) v[f, d, i] = $i }
    END {
      M[2] = 35000; M[3] = 100000; name[2] = "temperature"; name[3] = "precipitation"
      for (d = 1; d <= days; ++d) for (f = 2; f <= 3; ++f) {
        out = 0
        for (k = 1; k <= n; ++k) {
          reach = 0
          for (i = 5; i <= last[f] && !reach; ++i)
            if (v[f, d, i] >= -999 && (sx[f, i] - x[k]) ^ 2 + (sy[f, i] - y[k]) ^ 2 <= M[f] ^ 2) reach = 1
          if (!reach) ++out
        }
        if (out > 0) print name[f] ": " out
      }
    }' examples/cucharas/cucharas_zones100.asc examples/cucharas/meteo/temperature_daily.txt \
      examples/cucharas/meteo/precipitation_daily.txt)
  [[ $(grep -c '^temperature' <<<"$expected") -eq 2 && $(grep -c '^precipitation' <<<"$expected") -eq 0 ]] ||
    fail "the fixture does not leave cells without a station on the later days only: $expected"
  for processes in 1 2; do
    rm -f Kelvo_Diag_0.xml temperature precipitation
    kelvo "$processes" "$example"
    expect_status 0
    warned=$(lines Kelvo_Diag_0.xml 2 | sed -n 's/^\([a-z]*: [0-9]*\) cells got no value (no station within the maximum distance) and keep their value of the last step$/\1/p')
    [[ $warned == "$expected" ]] || fail "warnings on $processes processes: $warned, expected: $expected"
    # Only the cells outside the catchment hold the nodata value; no grid holds -60 or -1000.
    awk 'NR > 6 { for (i = 1; i <= NF; ++i) if ($i == -9999) nd++ } END { exit !(nd == 35989) }' \
      temperature || fail "the temperature grid holds nodata in a cell of the catchment"
    for grid in temperature precipitation *.asc; do
      awk 'NR > 6 { for (i = 1; i <= NF; ++i) if ($i == -60 || $i == -1000) bad++ } END { exit bad > 0 }' "$grid" ||
        fail "$grid holds -60 or -1000 on $processes processes"
    done
  done
  ;;
layered_snow_run)
  # A day of January with the snow model, the soil heat transfer and the snow layers on
  # the soil columns: the run ends normally and its snow stacks hold the snow of the cells.
  sed -i -e 's/^1994    end year/1990    end year/' -e 's/^12      end month/1       end month/' \
    -e 's/^31      end day/1       end day/' "$example"
  layered_snow_sections "$example"
  kelvo 2 "$example"
  expect_status 0
  expect_in_order Kelvo_Diag_0.xml 4 "end of initialization reached..." "      unsatzon_model 1.1.1990 24. h" \
    "reached end of simulation sucessfully" "exitcode 0"
  # Ice on some levels of some cells, none below 0; the top index of a cell with snow is a level.
  awk 'NR > 12 { for (i = 1; i <= NF; ++i) if ($i > 0) n++; else if ($i < 0 && $i != -9999) bad++ }
       END { exit !(n > 0 && bad == 0) }' swes.stack || fail "swes.stack holds no snow or negative ice"
  awk 'NR > 6 { for (i = 1; i <= NF; ++i) if ($i != -9999 && ($i < 1 || $i > 6)) bad++ } END { exit bad > 0 }' \
    upper.asc || fail "upper.asc holds a level outside 1..6"
  ;;
permafrost_limits_the_infiltration_to_the_reduced_conductivity)
  # A permafrost thaw depth of 0 (a thaw coefficient of 0 keeps it there) freezes every soil
  # layer: the soil takes at most the reduced k_sat of 2e-9 m/s through its surface, 0.1728 mm
  # in a daily step, on every cell of every rainy day of July 1990; the rest runs off.
  sed -i -e 's/^1       start month/7       start month/' -e 's/^1994    end year/1990    end year/' \
    -e 's/^12      end month/7       end month/' -e 's/^31      end day/20      end day/' \
    -e 's/^soil_infilt_zones.txt 0 /soil_infilt_zones.txt 2001 /' "$example"
  awk '/land-use parameters and phenology/ { sub(/^12 /, "14 "); print
         print "ThawCoeffPermaFrost.asc ThawCoeffPermaFrost 0 0\n0       write code\n0       filled with the value above"
         print "PermafrostThawDepth.asc PermafrostThawDepth 0 0\n0       write code\n0       filled with the value above"
         next } { print }' "$example" >permafrost.ctl && mv permafrost.ctl "$example"
  printf '%s\n' '[permafrost]' '1       method' '10      Min_Snow_Age_Refreeze' '5       Max_SWE_SnowFree' \
    'thaw_zones.txt 0' '2e-9    reduced k_sat (in m/s)' >>"$example"
  grep -q '^14      land-use' "$example" || fail "the permafrost grids were not added"
  kelvo 2 "$example"
  expect_status 0
  [[ -s soil_infilt_zones.txt ]] || fail "no statistics of the total infiltration"
  # Zone means of the 7 subbasins per day: never above the limit, and at it on rainy days.
  awk -F'\t' '$1 == 1990 { for (i = 5; i <= 11; ++i) { if ($i > largest) largest = $i; ++n } }
    END { printf "%d %.9g\n", n, largest }' soil_infilt_zones.txt >largest.txt
  read -r values largest <largest.txt
  [[ $values -eq 140 ]] || fail "not the 20 days of 7 subbasins in soil_infilt_zones.txt: $values"
  awk -v x="$largest" 'BEGIN { exit !(x > 0.1728 - 1e-5 && x < 0.1728 + 1e-5) }' ||
    fail "the largest daily infiltration of a subbasin is $largest mm, not the 0.1728 mm of the reduced k_sat"
  ;;
landuse_stress_follows_the_soil_root_zone)
  # The aspen's degree days count from 1 January above -30 degC (no start within the run), with
  # a stress factor of 50 from a suction of 0.1 m on: the soil's root zone, drier than that once
  # the soil has run, raises the sum of every aspen cell above that of the run without the factor.
  # (At the start the root-zone grid holds 0: a stress read from it alone would add nothing.)
  ten_days "$example"
  sed -i -e 's/DP4_t1_dorm = 60;/DP4_t1_dorm = 1;/' -e 's/DP4_T1 = 5;/DP4_T1 = -30;/' \
    -e 's/DP4_Par_a = 250;/DP4_Par_a = 100000;/' "$example"
  for factor in 0 50; do
    mkdir "stress$factor" && cp -r examples "stress$factor/"
    awk -v factor=$factor '/^3 aspen/ { aspen = 1 } /^}/ { aspen = 0 }
      aspen && /HReduDry = 3.45;/ { sub(/HReduDry = 3.45;/, "HReduDry = 0.1; StressFactorDynPhen = " factor ";") }
      { print }' "$example" >"stress$factor/$example"
    grep -q "StressFactorDynPhen = $factor;" "stress$factor/$example" || fail "the stress factor was not set"
    (cd "stress$factor" && kelvo 2 "$example" && [[ $status -eq 0 ]]) || fail "the run with factor $factor failed"
  done
  cells() { awk 'NR > 6 { for (i = 1; i <= NF; ++i) print $i }' "$1"; }
  paste <(cells examples/cucharas/cucharas_landuse100.asc) <(cells stress0/SumOfForcingUnits1.asc) \
    <(cells stress50/SumOfForcingUnits1.asc) | awk '
      $1 == 3 { ++aspen; if ($3 > $2 && $2 > 0) ++raised }
      $1 != 3 && $2 != $3 { ++other }
      END { printf "%d %d %d\n", aspen, raised, other }' >counts.txt
  read -r aspen raised other <counts.txt
  ((aspen > 0)) || fail "no aspen cells"
  [[ $raised -eq $aspen ]] || fail "the stress factor raised the forcing of $raised of $aspen aspen cells"
  [[ $other -eq 0 ]] || fail "the stress factor changed $other cells of other land uses"
  ;;
every_run_writes_the_same_bytes)
  # The processes split the rows by their measured speed, so every run on two processes may
  # split them anew; the runoff of the subbasins is summed in raster order all the same. Ten
  # days on one process and three times on two processes of eight threads: every file but the
  # owner map and the diagnostics is the same to the byte, the storage content file included.
  ten_days "$example"
  for run in one two1 two2 two3; do
    processes=2 threads=8
    [[ $run == one ]] && processes=1 threads=1
    mkdir "$run" && cp -r examples "$run/"
    (cd "$run" && OMP_NUM_THREADS=$threads kelvo "$processes" "$example" && [[ $status -eq 0 ]]) ||
      fail "run $run failed"
  done
  for run in two1 two2 two3; do
    diff -r -x 'Kelvo_Diag_*.xml' -x console.txt -x 'MPIRegions_*' -x cucharas_storage.txt_1 one "$run" >/dev/null ||
      fail "the files of run $run differ from those of one process"
  done
  ;;
interception_capacity_is_the_landuse_capacity_times_the_leaf_area_index)
  # Three days with the interception bucket (method 1, 0.3 mm per unit of LAI) and an
  # IntercepCap of 0.2 mm per unit of LAI for the conifer forest (land use 2): the grid
  # "interception_capacity", listed as a variable grid, holds at the end 0.2 x LAI on every
  # conifer cell and 0.3 x LAI on the grassland and aspen cells, the LAI taken from the
  # leaf_area_index1 grid of the same step; no cell stores more than its capacity; the grid is
  # the same on one and two processes.
  sed -i -e 's/^1994    end year/1990    end year/' -e 's/^12      end month/1       end month/' \
    -e 's/^31      end day/3       end day/' "$example"
  interception=$(printf '%s\n' '1       switched on' '1440    time interval in minutes' '1       method: bucket' \
    'throughfall.asc' '0' 'throughfall_zones.txt 0' 'interception_evaporation.asc' '0' \
    'interception_evaporation_zones.txt 0' 'interception_storage.asc' '3' 'interception_storage_zones.txt 0' \
    '0.3     maximum water layer thickness, mm per unit of LAI' '0       cold start')
  awk -v body="$interception" '
    /^\[interception_model\]/ { print; print body; skip = 2; next } skip > 0 { skip--; next }
    /^2 conifer_forest / { print; print "  IntercepCap = 0.2;"; next }
    /^12      land-use parameters and phenology/ { sub(/^12 /, "13 "); print
      print "interception_capacity.asc interception_capacity 0 -1\n3       write code: at the end\n0       filled"; next }
    { print }' "$example" >capacity.ctl && mv capacity.ctl "$example"
  grep -q '^  IntercepCap = 0.2;' "$example" && grep -q '^13      land-use' "$example" || fail "the control file was not prepared"
  for processes in 1 2; do
    mkdir "run$processes" && cp -r examples "run$processes/"
    (cd "run$processes" && kelvo "$processes" "$example" && [[ $status -eq 0 ]]) ||
      fail "the run on $processes processes failed"
  done
  cells() { awk 'NR > 6 { for (i = 1; i <= NF; ++i) print $i }' "$1"; }
  # land use, LAI, capacity, storage of every cell; counts of cells checked per land use.
  paste <(cells examples/cucharas/cucharas_landuse100.asc) <(cells run1/leaf_area_index1.asc) \
    <(cells run1/interception_capacity.asc) <(cells run1/interception_storage.asc) | awk '
      $1 == -9999 { if ($3 != -9999) bad++; next }
      { expected = ($1 == 2 ? 0.2 : 0.3) * $2; d = $3 - expected; if (d < 0) d = -d
        if (!($2 > 0) || d > 1e-5 * expected + 1e-6 || $4 > $3 + 1e-6) { bad++; if (bad < 5) print "cell " NR ": " $0 }
        n[$1]++ }
      END { printf "%d %d %d %d\n", n[1], n[2], n[3], bad }' >capacity.txt
  read -r grass conifer aspen bad < <(tail -n 1 capacity.txt)
  [[ $grass -eq 4590 && $conifer -eq 7243 && $aspen -eq 11842 ]] ||
    fail "cells checked per land use: $grass $conifer $aspen, expected 4590 7243 11842"
  [[ $bad -eq 0 ]] || fail "$bad cells differ from the capacity of their land use: $(head -n 4 capacity.txt)"
  cmp -s run1/interception_capacity.asc run2/interception_capacity.asc || fail "the capacity grid differs on two processes"
  ;;
snow_dump_rows_of_a_glaciated_run_with_a_lake)
  # The glacier fixture with the snow energy balance (method 11), dynamic glaciers (13), heat
  # transfer, five snow layers and a lake (code 7, ponding on) on the first cell of glacier
  # share 0.9: a week of February writes the states; their snow layers at that cell are made
  # inconsistent (50 mm of ice in layer 1 over empty layers 2 to 5) and 1 March starts warm
  # from them. With -dumpmode the snow model writes the cell's dump file, the same on one and
  # two processes, holding after the precipitation the glacier share of the fixture (row 9),
  # the glacier part's snow and temperatures that the day's grids end with (row 10, no slides),
  # the firn levels of the firn stack (row 12, no yearly update) and the lake code with the
  # ponded water the week left (row 13), then the wind and the date. With -dumpmode
  # -closeAfterDump the snow model ends the run with its FATAL entry and exit status 199.
  glacier_fixture
  dates() {  # dates <control file> <first day> <first month> <last day> <last month>
    sed -i -e "s/^1       start day/$2       start day/" -e "s/^1       start month/$3       start month/" \
      -e "s/^12      end month/$5       end month/" -e "s/^31      end day/$4      end day/" "$1"
  }
  glacier_control examples/cucharas/week.ctl 11 0 1990 1990 glacier_fraction.asc glacier_codes.asc
  glacier_control examples/cucharas/day.ctl 11 1 1990 1990 glacierized_end.asc glacier_codes_end.asc
  dates examples/cucharas/week.ctl 22 2 28 2
  dates examples/cucharas/day.ctl 1 3 1 3
  for ctl in examples/cucharas/week.ctl examples/cucharas/day.ctl; do
    layered_snow_appendix $ctl 3
    sed -i -e 's/^11      further grids/13      further grids/' \
      -e 's/^deposition_index.asc deposition_index fillcode = 0$/&\nlake_codes.asc lake_codes fillcode = 0\nmax_ponding.asc max_ponding_storage fillcode = 0/' \
      -e 's/^0       ponding: off/1       ponding: on/' -e '/^soil_pond.asc /{n;s/^0 /3 /}' $ctl
    printf '\n[lake_model]\n1       lakes on\n1       initialisation: grids unchanged\n0.08    albedo of open water\n0.001   z0 of open water\n' >>$ctl
  done
  grep -q '^13      further grids' examples/cucharas/day.ctl && grep -q '^1       ponding: on' examples/cucharas/day.ctl ||
    fail "the control files were not prepared"
  read -r r c < <(awk 'NR > 6 && !found { for (i = 1; i <= NF; ++i) if ($i == 0.9) { print NR - 6, i; found = 1; exit } }' \
    examples/cucharas/glacier_fraction.asc)
  ncols=$(awk 'tolower($1) == "ncols" { print $2 }' examples/cucharas/glacier_dem.asc)
  awk -v r="$r" -v c="$c" 'NR <= 6 { print; next } { for (i = 1; i <= NF; ++i) if ($i != -9999) $i = (NR - 6 == r && i == c) ? 7 : -1; print }' \
    examples/cucharas/glacier_dem.asc >examples/cucharas/lake_codes.asc
  awk 'NR <= 6 { print; next } { for (i = 1; i <= NF; ++i) if ($i != -9999) $i = 50; print }' \
    examples/cucharas/glacier_dem.asc >examples/cucharas/max_ponding.asc
  kelvo 2 examples/cucharas/week.ctl
  expect_status 0
  for file in *.asc *.stack cucharas_storage.txt_*; do cp "$file" examples/cucharas/; done
  # The binary double stacks and grids: 12 header values, then the cells row by row, a stack's
  # cell with its levels 0..5.
  put() {  # put <file> <index of the value> <values as 8-byte little-endian escapes>
    printf "$3" | dd of="$1" bs=8 seek="$2" conv=notrunc status=none
  }
  cell=$(((r - 1) * ncols + c - 1)) fifty='\x00\x00\x00\x00\x00\x00\x49\x40' one='\x00\x00\x00\x00\x00\x00\xf0\x3f'
  zero='\x00\x00\x00\x00\x00\x00\x00\x00'
  put examples/cucharas/swes.stack $((12 + 6 * cell)) "$fifty$fifty$zero$zero$zero$zero"
  put examples/cucharas/swel.stack $((12 + 6 * cell)) "$zero$zero$zero$zero$zero$zero"
  put examples/cucharas/upper.asc $((12 + cell)) "$one"
  doubles() { od -A n -t f8 -v -w8 "$1" | awk '{ print $1 }'; }  # every double of a file, one a line
  ascii() { awk -v r="$r" -v c="$c" 'NR - 6 == r { print $c }' "$1"; }  # the cell's value in an ASCII grid
  at() { doubles "$1" | sed -n "$((13 + $2))p"; }  # at <binary file> <value index after the header>
  name="swes(1)_dump_row_${r}_col_${c}_1990030124.dmp"
  for processes in 1 2; do
    mkdir "dump$processes" && cp -r examples "dump$processes/" && cd "dump$processes" || exit 1
    kelvo $processes examples/cucharas/day.ctl -dumpmode
    expect_status 0
    dumps=()  # the snow model's dump files (the soil model's name their sub-step)
    for file in MPI_*_dump_row_*.dmp; do [[ ! -e $file || $file == *_substep_* ]] || dumps+=("$file"); done
    [[ ${#dumps[@]} -eq 1 && ${dumps[0]} == MPI_[01]_$name ]] || fail "snow dumps on $processes processes: ${dumps[*]}"
    cp "${dumps[0]}" ../dump$processes.dmp
    cd .. || exit 1
  done
  cmp -s dump1.dmp dump2.dmp || fail "the dump file differs on two processes"
  # Every dump file, the soil model's too, is the same byte for byte whatever the threads and
  # processes: on one process with 1 and with 4 threads, with the default threads and on two
  # processes (whose files name their process).
  for threads in 1 4; do
    mkdir "threads$threads" && cp -r examples "threads$threads/" && cd "threads$threads" || exit 1
    OMP_NUM_THREADS=$threads kelvo 1 examples/cucharas/day.ctl -dumpmode
    expect_status 0
    grep -q "There are $threads OpenMP threads total" console.txt || fail "the run was not on $threads threads"
    cd .. || exit 1
  done
  dump_names() { (cd "$1" && for file in MPI_*_dump_row_*.dmp*; do echo "${file#MPI_[0-9]_}"; done | sort); }
  # Whether the soil model writes a dump here depends on values near the edge of its range (one
  # clean run wrote none): the runs start from one state, so they must write the same files,
  # whichever there are.
  for run in threads4 dump1 dump2; do
    [[ $(dump_names $run) == "$(dump_names threads1)" ]] || fail "other dump files in $run than on one thread"
    for file in threads1/MPI_0_*_dump_row_*.dmp*; do
      other=("$run"/MPI_[01]_"${file#threads1/MPI_0_}")
      cmp -s "$file" "${other[0]}" || fail "${file#threads1/} differs in $run from the run on one thread"
    done
  done
  # 4 stacks of levels 0..5, the top index, 6 values, 1 land-use layer, elevation and
  # precipitation, the glacier share, 6 values of the glacier part, 6 of the energy balance,
  # firn levels 0..3, lake code and ponded water, wind: 54 doubles, then 4 integers.
  [[ $(stat -c %s dump1.dmp) -eq $((8 * 54 + 16)) ]] || fail "the dump file has $(stat -c %s dump1.dmp) bytes, not 448"
  mapfile -t v < <(od -A n -t f8 -v -w8 -N 432 dump1.dmp | awk '{ print $1 }')
  same() {  # same <value> <expected> <what>
    awk -v a="$1" -v b="$2" 'BEGIN { exit !(a == b) }' || fail "$3: $1 in the dump file, expected $2"
  }
  for level in 2 3 4 5; do same "${v[$level]}" 0 "ice of layer $level"; done
  same "${v[32]}" "$(ascii examples/cucharas/glacier_dem.asc)" "elevation (row 8)"
  same "${v[34]}" "$(ascii examples/cucharas/glacier_fraction.asc)" "glacier share (row 9)"
  same "${v[35]}" "$(at dump1/glacier_snow_solid.asc $cell)" "ice of the glacier part (row 10)"
  same "${v[36]}" "$(at dump1/glacier_snow_liquid.asc $cell)" "liquid water of the glacier part (row 10)"
  same "${v[38]}" "$(at dump1/glacier_snow_temperature.asc $cell)" "snow temperature of the glacier part (row 10)"
  same "${v[39]}" "$(at dump1/glacier_surface_temperature.asc $cell)" "surface temperature of the glacier part (row 10)"
  for level in 0 1 2 3; do
    same "${v[$((47 + level))]}" "$(at dump1/glacier_firn.stack $((4 * cell + level)))" "firn level $level (row 12)"
  done
  same "${v[51]}" 7 "lake code (row 13)"
  same "${v[52]}" "$(at soil_pond.asc $cell)" "ponded water (row 13)"
  awk -v i="${v[1]}" -v s="${v[35]}" -v f="${v[47]}" -v p="${v[52]}" -v u="${v[53]}" \
    'BEGIN { exit !(i > 0 && s > 0 && f > 0 && p > 0 && u > 0) }' ||
    fail "no ice in layer 1, glacier snow, firn, ponded water or wind: ${v[1]} ${v[35]} ${v[47]} ${v[52]} ${v[53]}"
  [[ $(od -A n -t d4 -j 432 dump1.dmp | xargs) == "24 1 3 1990" ]] || fail "the date of the dump file: $(od -A n -t d4 -j 432 dump1.dmp)"
  for processes in 1 2; do
    mkdir "close$processes" && cp -r examples "close$processes/" && cd "close$processes" || exit 1
    kelvo $processes examples/cucharas/day.ctl -dumpmode -closeAfterDump
    expect_status 199
    expect_in_order Kelvo_Diag_0.xml 0 "Snowm odel: command line option -closeAfterDump active!" \
      "Exception 199 caught at top level!" "Program aborted with exit code 199"
    well_formed Kelvo_Diag_0.xml
    [[ -s $(echo MPI_*_$name) ]] || fail "no dump file before the end on $processes processes"
    cd .. || exit 1
  done
  ;;
soil_close_after_dump)
  # Heat transfer with a lower boundary of 50 degC and 0.05 K more per metre of altitude (the
  # bounds of both; over 150 degC at the catchment's 2000 m and more): the first step's profile
  # is far above 70 degC at depth, a dump event in the first cell of every process.
  ten_days "$example"
  printf '%s\n' '[heat_transfer]' '1 on' '1 explicit' 0 0 50 0.05 800 1500 0.58 1e-10 0.5562 2.33 4187 1940 \
    2090 334000 1000 1.22 0.5 3600 21600 1 1 temper.txt 'thaw.stat 0' temper.stack 0 thaw.asc 0 >>"$example"
  for processes in 1 2; do
    rm -f Kelvo_Diag_0.xml MPI_*_dump_*
    kelvo "$processes" "$example" -dumpmode -closeAfterDump
    expect_status 199
    expect_in_order Kelvo_Diag_0.xml 0 "command line option -closeAfterDump active!" \
      "Exception 199 caught at top level!" "Program aborted with exit code 199"
    well_formed Kelvo_Diag_0.xml
    # One dump, of the first event, per process.
    for ((rank = 0; rank < processes; ++rank)); do
      dumps=(MPI_${rank}_*dump_*)
      [[ ${#dumps[@]} -eq 2 ]] || fail "process $rank wrote ${#dumps[@]} dump files on $processes processes"
      [[ ${dumps[0]} == MPI_${rank}_heat\(*\)_dump_row_*_substep_1_1990010124.dmp && -s ${dumps[0]} ]] ||
        fail "no heat dump of process $rank on $processes processes: ${dumps[0]}"
      grep -q '^     temper_sl ' "${dumps[0]}_asc" || fail "no temperatures in ${dumps[0]}_asc"
    done
    grep -q terminate console.txt && fail "terminate on $processes processes"
  done
  ;;
threads_bound_to_fewer_cores_are_warned)
  # mpirun --bind-to core puts each process on one core: with two threads each, the program logs
  # a WARNING naming each process; launched without binding, as the README says, it logs none.
  # One day of the example.
  sed -i -e 's/^1994    end year/1990    end year/' -e 's/^12      end month/1       end month/' \
    -e 's/^31      end day/1       end day/' "$example"
  # Where mpirun cannot bind each process to one core (a machine or container that refuses the
  # binding), the program has nothing to warn of: the case is skipped (ctest shows it).
  cores=$(env -u OMP_NUM_THREADS "$mpiexec" --bind-to core -np 2 nproc 2>/dev/null | sort -u | tr '\n' ' ')
  if [[ $cores != "1 " ]]; then
    echo "SKIPPED ($case): mpirun --bind-to core leaves its processes $cores cores, not 1"
    exit 77
  fi
  bound='OpenMP threads of MPI process'
  for binding in core none; do
    mkdir "$binding" && cp -r examples "$binding/" && cd "$binding" || exit 1
    OMP_NUM_THREADS=2 "$mpiexec" --bind-to "$binding" -np 2 "$kelvo" "$example" >console.txt 2>&1 </dev/null
    status=$?
    no_sanitizer_report
    expect_status 0
    if [[ $binding == core ]]; then
      for process in 0 1; do
        lines Kelvo_Diag_0.xml 2 | grep -F "the 2 $bound $process are bound to 1 core:" >/dev/null ||
          fail "no WARNING of the 2 threads of process $process bound to 1 core"
      done
    else
      grep -q -F "$bound" Kelvo_Diag_0.xml && fail "a binding WARNING without binding"
    fi
    cd .. || exit 1
  done
  ;;
*)
  fail "unknown case"
  ;;
esac

if ((failures > 0)); then
  echo "--- console of the last run:"; cat console.txt 2>/dev/null
  exit 1
fi
echo "passed: $case"
