#!/usr/bin/env bash
# Runs the kelvo program as a user does, under mpirun, and checks its exit status and its
# diagnostics file. Usage: kelvo_program_test.sh <kelvo> <mpiexec> <examples folder> <case>
set -uo pipefail
kelvo=$1 mpiexec=$2 examples=$3 case=$4
export OMPI_MCA_rmaps_base_oversubscribe=1
# Waiting processes and threads give way: the tests run more of them than the machine has cores.
export OMPI_MCA_mpi_yield_when_idle=1 OMP_WAIT_POLICY=passive
if [[ $(id -u) -eq 0 ]]; then export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1; fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/examples" && cp -r "$examples" "$work/examples/"
cd "$work" || exit 1
# The example writes its land-use grids every day; here they are written at the end of the run
# (daily writes of the whole period would take minutes), but in the case that compares them.
sed -i 's/^4       write code: every day/3       write code: every day/' examples/cucharas/cucharas.ctl
# Ten days of the station period, for the cases that need a run but not all of it.
ten_days() {
  sed -i -e 's/^1994    end year/1990    end year/' -e 's/^12      end month/1       end month/' \
    -e 's/^31      end day/10      end day/' "$1"
}
failures=0

fail() { echo "FAILED ($case): $*"; failures=$((failures + 1)); }

# kelvo <processes> <arguments...>: runs the program in the current folder, status in $status.
kelvo() {
  local processes=$1; shift
  "$mpiexec" -np "$processes" "$kelvo" "$@" >console.txt 2>&1 </dev/null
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
  lines options_0.xml 4 | grep -q "end of initialization" && fail "a run was made"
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
  # Every file the run writes is the same on one, two and three processes and with one or four
  # threads, but for the owner map "MPIRegions_0" and, in the diagnostics file, the time
  # stamps, the build stamps, the process count of the banner, the lines of the domain
  # decomposition and those of the gathering of stacks on several processes.
  # The first year of the station period: enough for every kind of output period.
  sed -e 's/^1994    end year/1990    end year/' "$example" >examples/cucharas/first_year.ctl
  for layout in 1:1 2:2 3:4; do
    processes=${layout%:*} threads=${layout#*:}
    mkdir "run$processes" && cp -r examples "run$processes/"
    (cd "run$processes" && OMP_NUM_THREADS=$threads kelvo "$processes" examples/cucharas/first_year.ctl &&
      [[ $status -eq 0 ]]) || fail "run on $processes processes with $threads threads failed"
  done
  normalise() { grep -v -e 'Kelvo start at' -e 'Kelvo finished at' -e 'compiled at' \
    -e 'here is instance' -e 'MPI wtime' -e 'MPI performance weight' -e 'MPI num cells' \
    -e 'MPI regular cells' -e 'MPI river cells' -e 'synchronising stack' "$1"; }
  for other in run2 run3; do
    diff -r -x 'Kelvo_Diag_*.xml' -x console.txt -x 'MPIRegions_*' -x 'cucharas_storage.txt_*' run1 "$other" ||
      fail "the output files of $other differ"
    # The soil model's storage section holds sums over the processes at full precision: equal to
    # rounding, in process 0's file (the others hold zeros of the flow-time zones).
    paste -d '\n' run1/cucharas_storage.txt_0 "$other/cucharas_storage.txt_0" | awk '
      NR % 2 == 1 { split($0, a, " "); next }
      { n = split($0, b, " ")
        for (i = 1; i <= n; ++i) {
          if (b[i] !~ /^-?[0-9.]+(e[-+]?[0-9]+)?$/) { if (a[i] != b[i]) bad = 1; continue }
          d = a[i] - b[i]; if (d < 0) d = -d; s = a[i] < 0 ? -a[i] : a[i]
          if (d > 1e-12 * s) bad = 1
        } }
      END { exit bad }' || fail "the storage section of $other differs beyond rounding"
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
malformed_inputs)
  # Each input ends with its status and a well-formed diagnostics file, in a folder of its own:
  # <name> <expected status> <text of a FATAL (0) or WARNING (2) line, or empty> <preparation>.
  zones=examples/cucharas/cucharas_zones100.asc dem=examples/cucharas/cucharas_dem100.asc
  # Ten days of the station period: the inputs act at the start-up and in the first steps.
  sed -i -e 's/^1994    end year/1990    end year/' -e 's/^12      end month/1       end month/' \
    -e 's/^31      end day/10      end day/' "$example"
  set_line() { sed -i "s|^$2.*|$3|" "$1"; }                        # <file> <line start> <new line>
  after() { sed -i "/^\\$2/{n;s|^.*|$3|}" "$1"; }                  # the line after a header
  oversized() { set_line $zones ncols "ncols 50000" && set_line $zones nrows "nrows 50000"; }
  not_finite() {  # four cells of the catchment in row 130 of the elevation model
    awk 'NR == 136 { n = split("NaN nan 1e400 -inf", v, " "); k = 0
           for (i = 1; i <= NF && k < n; ++i) if ($i != "-9999.0") $i = v[++k] } { print }' \
      $dem >dem.tmp && mv dem.tmp $dem
  }
  routing_section() {  # <lines after the interval line>: routing switched on
    awk -v body="$1" '/^\[routing_model\]/ { print; print "1"; print "1440"; printf "%s", body; skip = 1; next }
      skip && /^1440/ { skip = 0; next } skip { next } { print }' "$example" >section.tmp && mv section.tmp "$example"
  }
  soil_off() {  # the soil model switched off
    awk '/^\[unsatzon_model\]/ { print; getline; print "0       switched off"; next } { print }' "$example" \
      >section.tmp && mv section.tmp "$example"
  }
  channel='(kh = 1, kv = 1, Bh = 5, Bv = 50, Th = 1, Mh = 30, Mv = 20, I = 0.01, L = 1000, AE = 10)'
  random_bytes() {
    RANDOM=17
    for ((i = 0; i < 4096; ++i)); do printf "\\x$(printf %02x $((RANDOM % 256)))"; done >"$example"
  }
  while IFS='|' read -r name expected level text preparation; do
    mkdir "$name" && cp -r examples "$name/" && cd "$name" || exit 1
    # Three days of the station period: the cases that run, run briefly.
    sed -i -e 's/^1994    end year/1990    end year/' -e 's/^12      end month/1       end month/' \
      -e 's/^31      end day/3       end day/' "$example"
    eval "$preparation"
    SECONDS=0
    timeout 120 "$mpiexec" -np 2 "$kelvo" "$example" >console.txt 2>&1 </dev/null
    status=$?
    [[ $status -eq $expected ]] || fail "$name: exit status $status, expected $expected"
    ((SECONDS < 60)) || fail "$name: took $SECONDS s"
    [[ -z $text ]] || lines Kelvo_Diag_0.xml "$level" | grep -q -F -- "$text" ||
      fail "$name: no line of level $level with \"$text\""
    well_formed Kelvo_Diag_0.xml
    cd .. || exit 1
  done <<'CASES'
oversized_zone_header|22|0|is too short for the grid of its header (ncols 50000, nrows 50000)|oversized
values_not_finite|0|2|cucharas_dem100.asc: 4 values are not finite numbers (NaN or infinity) and are taken as nodata|not_finite
standard_grid_count|17|0|[standard_grids]: 4294967297 is out of range|after "$example" '[standard_grids]' 4294967297
soil_type_count|17|0|[soil_table]: 4294967297 is out of range|after "$example" '[soil_table]' 4294967297
radius_warning|17|0|[output_interval]: 4294967297 is out of range for the radius warning switch|set_line "$example" '0       radius' 4294967297
standard_grid_fillcode|17|0|[standard_grids]: 4294967297 is out of range for the fillcode of standard grid 1|set_line "$example" 'cucharas_dem100.asc elevation' 'cucharas_dem100.asc elevation 4294967297'
variable_grid_fillcode|17|0|[variable_grids]: 4294967297 is out of range for the fillcode of variable grid 1|after "$example" '[variable_grids]' '1\nstorage.asc storage 4294967297 0\n0\n0'
latin1_file_name|21|0|error opening examples/cucharas/Gewässer.asc|after "$example" '[zone_grid]' $'Gew\xe4sser.asc'
random_control_file|17|||random_bytes
routing_without_soil|43|0|No valid discharges for discharge routing!|soil_off && routing_section "1 1000 50 2\nq.txt 2001\nnone.txt\n0\n0\nTG 2 (A = 100, AF = 1) OL 1 $channel\nend\n"
routing_table_range|17|0|values for min/max specific discharge and/or discharge and time interval splitting|routing_section "1 1000\n"
routing_back_into_itself|41|0|code of tributary 1 (2) is equal to subbasin code!|routing_section "1 1000 50 2\nq.txt 2001\nnone.txt\n0\n0\nTG 2 (A = 100, AF = 1) OL 2 $channel\nend\n"
routing_inflow_modus|42|0|pumped&quot; is not supported for inflow 1|routing_section "1 1000 50 2\nq.txt 2001\nnone.txt\n0\n0\nTG 2 (A = 100, AF = 1) ZL 1 = pumped $channel\nend\n"
zone_grid_in_this_folder|0|||cp $zones examples/cucharas/zones && after "$example" '[zone_grid]' ./zones
CASES
  # Values that are not finite reach no output file; "./zones" names the region grids after
  # "zones", not after an empty stem.
  grep -l -w -i -E 'nan|-?inf' values_not_finite/*.* | grep -v -e Kelvo_Diag -e console.txt && fail "NaN or inf in an output file"
  [[ -e zone_grid_in_this_folder/zones.\$w1 ]] || fail "no zones.\$w1"
  ls -a zone_grid_in_this_folder | grep -q '^\.\$' && fail "a hidden region grid was written"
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
soil_warm_start_equals_continuous_run)
  # Ten days written to the state grids (binary doubles) and the storage section, then ten
  # days more started warm from them, give the soil runoff of a continuous 20-day run.
  sed -i -e 's/^WriteAsciiGrids = 1/WriteAsciiGrids = 0\nWriteDoubleGrids = 1/' "$example"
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
  for run in continuous warm; do mkdir "$run" && cp -r examples "$run/"; done
  (cd continuous && kelvo 2 examples/cucharas/continuous.ctl && [[ $status -eq 0 ]]) || fail "the continuous run failed"
  (cd warm && kelvo 2 examples/cucharas/first.ctl && [[ $status -eq 0 ]]) || fail "the first ten days failed"
  for file in soil_theta.asc soil_hhyd.asc soil_hgeo.asc soil_gwstand.asc soil_gwtheta.asc soil_gwlevel.asc \
    soil_deltagw.asc cucharas_storage.txt_0 cucharas_storage.txt_1; do
    [[ -s warm/$file ]] && cp "warm/$file" warm/examples/cucharas/ || fail "the first ten days wrote no $file"
  done
  rm -f warm/soil_*_zones.txt
  (cd warm && kelvo 2 examples/cucharas/warm.ctl && [[ $status -eq 0 ]]) || fail "the warm start failed"
  for file in soil_qd_zones.txt soil_qi_zones.txt soil_qb_zones.txt soil_qg_zones.txt soil_sb2_zones.txt; do
    second_half() { awk -F'\t' '$1 == 1990 && $2 == 1 && $3 >= 11' "$1"; }
    [[ -n $(second_half "warm/$file") ]] || fail "$file of the warm start has no lines of days 11 to 20"
    diff <(second_half "continuous/$file") <(second_half "warm/$file") || fail "$file differs after the warm start"
  done
  for file in soil_theta.asc soil_hhyd.asc soil_gwstand.asc cucharas_storage.txt_0; do
    cmp -s "continuous/$file" "warm/$file" || fail "the state $file at the end differs"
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
