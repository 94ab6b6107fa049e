#!/usr/bin/env bash
# The small catchment of the program tests that run many short cases, sourced by them: their
# common set-up (case_folder, fail), the example on a raster of every 8th row and column of its
# grids (800 m cells, 29 x 33), and the helpers that change a case's copy of its control file
# ($example; $reference names docs/module-examples.md).

small_catchment_folder=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# case_folder <name>: what a runner of many short cases sets up once: MPI and OpenMP settings
# that let waiting processes give way on a shared machine, a work folder <name>.XXXXXX in the
# current folder, made the current folder and removed at exit unless KEEP is set, and the
# count of failures that fail adds to.
case_folder() {
  export OMPI_MCA_rmaps_base_oversubscribe=1 OMPI_MCA_mpi_yield_when_idle=1 OMP_WAIT_POLICY=passive OMP_NUM_THREADS=1
  # The transports of one machine: probing the others costs each start about half a second.
  export OMPI_MCA_btl=self,vader OMPI_MCA_pml=ob1
  # A run that fails ends by rank 0's MPI_Abort once its log is closed: mpirun kills the other
  # processes at once rather than a second after its SIGTERM, which they take as a request to
  # end after their step.
  export OMPI_MCA_odls_base_sigkill_timeout=0
  if [[ $(id -u) -eq 0 ]]; then export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1; fi
  work=$(mktemp -d "$PWD/$1.XXXXXX")
  [[ -n ${KEEP:-} ]] || trap 'rm -rf "$work"' EXIT
  cd "$work" || exit 1
  failures=0
}
fail() { echo "FAILED ($group): $*"; failures=$((failures + 1)); }

# row_cores: the cores a runner's rows may use side by side: those this process may use (nproc
# honours taskset, and OMP_NUM_THREADS too, which is left out of it here), at most
# KELVO_TEST_CORES (the processors ctest holds for the test) when set.
row_cores() {
  local cores
  cores=$(env -u OMP_NUM_THREADS nproc)
  [[ -n ${KELVO_TEST_CORES:-} && $KELVO_TEST_CORES -lt $cores ]] && cores=$KELVO_TEST_CORES
  echo "$cores"
}
# side_by_side <function> <at once> <lines>: calls the function with each of the lines (a
# table's rows, or the process counts of one row), each in a subshell of its own in the
# background, at most that many at a time, and counts a line that fails as a failure. Each
# line's output goes to a file of its own and is printed whole, in the order of the lines, once
# it and those before it have ended, so that the lines of runs at the same time do not mix. A
# subshell that ends before its function's end (exit) gets a failure line naming its row (the
# second field of a table's row) or "<name> on <processes>".
side_by_side() {
  local function=$1 at_once=$2 lines=() next=0 printed=0 running=0 pid label status outputs side_output
  local -A line_of=()
  mapfile -t lines <<<"$3"
  outputs=$(mktemp -d "$PWD/outputs.XXXXXX") || exit 1
  while ((printed < ${#lines[@]})); do
    while ((next < ${#lines[@]} && running < at_once)); do
      (failures=0; "$function" "${lines[next]}"; echo ended >"$outputs/$next.ended"; ((failures == 0))) \
        >"$outputs/$next.out" 2>&1 </dev/null &
      line_of[$!]=$next
      ((++next, ++running))
    done
    wait -n -p pid
    status=$?
    ((--running))
    echo "$status" >"$outputs/${line_of[$pid]}.status"
    while [[ -e $outputs/$printed.status ]]; do
      # Read by the shell, not by cat: a process less per line.
      mapfile -d '' side_output <"$outputs/$printed.out" && printf '%s' "${side_output[@]}"
      if [[ $(<"$outputs/$printed.status") -ne 0 ]]; then
        if [[ -e $outputs/$printed.ended ]]; then failures=$((failures + 1))
        else
          if [[ ${lines[printed]} == *'|'* ]]; then IFS='|' read -r _ label _ <<<"${lines[printed]}"
          else label="$name on ${lines[printed]}"; fi
          fail "$label: its script ended early (status $(<"$outputs/$printed.status"))"
        fi
      fi
      ((++printed))
    done
  done
  rm -rf "$outputs"
}

# run_kelvo <processes> <arguments>...: the program ($kelvo) on that many processes; a run that
# hangs ends after 120 s (or $run_limit s) with exit status 124. One process starts without $mpiexec, as a
# singleton that starts no runtime daemon: a second less per run. Such singletons share one
# session folder of Open MPI, in which MPI-IO keeps a file named after each file it opens: runs
# side by side that write files of one name took each other's, and the first to end removed
# them all (exit 26 "error opening", or exit 1 without a word). Each gets a folder of its own.
run_kelvo() {
  local processes=$1; shift
  if [[ $processes -eq 1 ]]; then
    local session status
    session=$(mktemp -d "${TMPDIR:-/tmp}/kelvo-mpi.XXXXXX") || return 1
    OMPI_MCA_orte_tmpdir_base=$session OMPI_MCA_ess_singleton_isolated=1 timeout "${run_limit:-120}" "$kelvo" "$@"
    status=$?
    rm -rf "$session"
    return $status
  else
    timeout "${run_limit:-120}" "$mpiexec" --bind-to none -np "$processes" "$kelvo" "$@"
  fi
}

# case_run <processes>: a case of a table ($name, $preparation) on that many processes, in a
# folder <name>-<processes> of its own with a copy of the small catchment made in fixture, left
# as the current folder. The preparation is evaluated there with check doing nothing (a
# preparation may define it, for the runner to call after the run) and speed_figure 1, which
# every process reads from MpiSpeedFactor.dat (a preparation may set another text): no speed
# test before the split of the rows. The run's exit status is left in status (124: a run that
# hung), its duration in run_seconds.
case_run() {
  local processes=$1 start
  mkdir "$name-$processes" && cp -r fixture "$name-$processes/examples" && cd "$name-$processes" || exit 1
  check() { :; }
  speed_figure=1
  eval "$preparation"
  echo "$speed_figure" >MpiSpeedFactor.dat
  # The clock of the shell itself, in microseconds: no process started per run to time it.
  start=${EPOCHREALTIME//[!0-9]/}
  run_kelvo "$processes" "$example" >console.txt 2>&1 </dev/null
  status=$?
  start=$((${EPOCHREALTIME//[!0-9]/} - start))
  printf -v run_seconds '%d.%06d' $((start / 1000000)) $((start % 1000000))
}
# finite_outputs: no output file the run of case_run wrote (its diagnostics and console aside)
# holds a value that is not finite; a failure of the case ($name on $processes) otherwise.
finite_outputs() {
  # The shell picks the files (no find): a process started costs more than the check of a short run.
  local file written=()
  [[ -e MpiSpeedFactor.dat ]] || return 0
  for file in ./* ./.*; do
    [[ -f $file && ! -L $file && $file -nt MpiSpeedFactor.dat && $file != ./Kelvo_Diag_0.xml && $file != ./console.txt ]] &&
      written+=("$file")
  done
  ((${#written[@]} == 0)) || ! grep -q -w -i -E 'nan|-?inf' -- "${written[@]}" ||
    fail "$name on $processes: NaN or inf in an output file"
}

# small_catchment <examples/cucharas> <folder> <days> [<k>]: the example in <folder>/cucharas on
# the coarse raster (every 8th row and column, or every k-th), the top edge kept, over the first
# <days> days of January 1990 (at most 31); the land-use grids written at the end of the run,
# every output into the run's folder.
small_catchment() {
  mkdir "$2" && cp -r "$1" "$2/" && coarse_raster "$2/cucharas" "${4:-8}" || return 1
  sed -i -e 's/^1994    end year/1990    end year/' -e 's/^12      end month/1       end month/' \
    -e "s/^31      end day/$3       end day/" -e 's/^4       write code: every day/3       write code/' \
    -e 's|^[$]set [$]outputs = .*|$set $outputs = ./|' "$2/cucharas/cucharas.ctl"
}
# coarse_raster <cucharas folder> <k>: the example's grids there on every k-th row and column.
coarse_raster() {
  local grid
  for grid in "$1"/*100.asc; do
    awk -v k="$2" 'NR <= 6 { h[tolower($1)] = $2; next }
      NR == 7 { rows = int((h["nrows"] + k - 1) / k); size = h["cellsize"] * k
        printf "ncols %d\nnrows %d\nxllcorner %s\n", int((h["ncols"] + k - 1) / k), rows, h["xllcorner"]
        printf "yllcorner %.6f\ncellsize %s\nNODATA_value %s\n", h["yllcorner"] + h["nrows"] * h["cellsize"] - rows * size, size, h["nodata_value"] }
      (NR - 7) % k == 0 { line = ""; for (c = 1; c <= NF; c += k) line = line " " $c; print line }' "$grid" >grid.tmp &&
      mv grid.tmp "$grid" || return 1
  done
}

# The case's copy of the small catchment, in the case's folder.
example=examples/cucharas/cucharas.ctl
zones=examples/cucharas/cucharas_zones100.asc dem=examples/cucharas/cucharas_dem100.asc
meteo=examples/cucharas/meteo

# lines <diagnostics file> <level>: the descriptions of the entries of that level.
lines() { sed -n "s/^\t<line level=\"$2\" description= \"\(.*\)\"\/>$/\1/p" "$1"; }

set_line() { sed -i "s|^$2.*|$3|" "$1"; }        # <file> <line start> <new line>
after() { sed -i "/^\\$2/{n;s|^.*|$3|}" "$1"; }  # <file> <header> <new line>: the line after a header
nth() {                                          # <section header> <n> <new line>: line n after the header
  awk -v s="$1" -v n="$2" -v t="$3" '$1 == s { k = 0; inside = 1; print; next }
    inside && ++k == n { print t; inside = 0; next } { print }' "$example" >section.tmp && mv section.tmp "$example"
}
switch_off() {  # <section header>: the module of the section switched off
  awk -v s="$1" '$1 == s { print; getline; print "0       switched off"; next } { print }' "$example" \
    >section.tmp && mv section.tmp "$example"
}
# fragment <name> [<section header>...]: the sections of a fragment of docs/module-examples.md
# (only those named, when any are) in place of the example's.
fragment() {
  local name=$1; shift
  awk -v name="$name" -v only="$*" 'BEGIN { n = split(only, list, " "); for (i = 1; i <= n; ++i) wanted[list[i]] = 1 }
    $0 == "```kelvo " name { inside = 1; next } inside && /^```/ { exit }
    inside && /^\[/ { take = n == 0 || ($1 in wanted); started = 1 }
    inside && (take || (!started && /^#/)) { print }' "$reference" >fragment.ctl
  sed -n 's/^# in the example: //p' fragment.ctl | while IFS= read -r change; do
    awk -v old="${change%% => *}" -v new="${change#* => }" 'index($0, old) == 1 { print new; next } { print }' \
      "$example" >changed.ctl && mv changed.ctl "$example"
  done
  awk 'FNR == NR { if (/^\[/) section = $1; if (section != "") { body[section] = body[section] $0 "\n"; if (/^\[/) order[++n] = section }; next }
       /^\[/ { skip = ($1 in body); if (skip) { printf "%s", body[$1]; used[$1] = 1 } }
       !skip { print }
       END { for (i = 1; i <= n; i++) if (!used[order[i]]) printf "%s", body[order[i]] }' fragment.ctl "$example" \
    >run.ctl && mv run.ctl "$example"
}
surface_grids() {  # the grids of surface routing and silting-up among the standard grids: no river
  awk 'NR <= 6 { print; next } { for (i = 1; i <= NF; ++i) if ($i != -9999) $i = 0; print }' $zones \
    >examples/cucharas/river_links.asc
  awk '/^4       further grids/ { print "9       further grids"; next } { print }
    /^cucharas_soil100.asc soil_types/ { print "river_links.asc river_links fillcode = 0"
      n = split("SurfStorSiltingUp 5 river_depth 0 river_width 0 kolmation 0", g, " ")
      for (i = 1; i < n; i += 2) print g[i] ".asc " g[i] " fillcode = 0 readcode = 0 defaultValue = " g[i + 1] }' \
    "$example" >grids.ctl && mv grids.ctl "$example"
}
# first_word <section header> <n> <value>: the first word of line n after the header becomes
# value, the rest of the line (its comment, further values) stays.
first_word() {
  awk -v s="$1" -v n="$2" -v t="$3" '$1 == s { k = 0; inside = 1; print; next }
    inside && ++k == n { sub(/^[ \t]*[^ \t]+/, t); print; inside = 0; next } { print }' "$example" \
    >section.tmp && mv section.tmp "$example"
}
# double_grids: every grid the strict balance (catchment_balance.sh -m) reads from the run in the
# current folder written in double precision every step (a grid of [standard_grids] by its
# writecode key).
double_grids() {
  local lines
  lines=$(bash "$small_catchment_folder/catchment_balance.sh" -l -m "$example" .) || return 1
  awk -v lines="$lines" 'BEGIN { n = split(lines, l, "\n"); for (i = 1; i <= n; ++i) { split(l[i], f, " ")
      if (f[1] == "[standard_grids]") keyed[f[1], f[2]] = 1; else want[f[1], f[2] + 1] = 1 } }
    /^\[/ { section = $1; k = 0; print; next } { ++k }
    (section, k) in want { sub(/^[0-9]+/, "2") }
    (section, k) in keyed { gsub(/ writecode *= *[0-9]+/, ""); $0 = $0 " writecode = 2" }
    /^WriteAsciiGrids *=/ { print "WriteAsciiGrids = 0"; print "WriteDoubleGrids = 1"; next }
    /^WriteDoubleGrids *=/ { next }
    { print }' "$example" >double.ctl && mv double.ctl "$example"
}
# chloride_outputs <concentration>: tracer 1 of the case (the chloride of the tracer fragment)
# held as amounts from that concentration in the whole soil, and the outputs its balance
# (chloride_balance) reads: with surface routing its runoff statistics and its surface water at
# the end of the run.
chloride_outputs() {
  set_line "$example" "Chl non_radioactive" \
    "Chl non_radioactive non_evaporating min_conc = 0 max_conc = 1000 mg/l soilini = $1 gwini = $1 statcode = 2001 gridcode = 3 path = ./ statext = txt gridext = asc"
  sed -i -e 's/^qgsr.txt 0 /qgsr.txt 2001 /' \
    -e 's/^\(SurfStorSiltingUp.asc SurfStorSiltingUp .*\)$/\1 writecode = 3/' "$example"
}
# chloride_balance <name> <concentration>: the balance of tracer 1 of the run in the current
# folder (prepared by chloride_outputs with that concentration) from its cold start: the rain
# times its concentration equals the tracer of the runoff (each subbasin's water times its
# concentration) and the tracer gained by the snow, the surface water, the soil (every level of
# its stack, the surface level 0 too) and the linear storages (catchment_balance.sh -x 1),
# within the rounding of the printed files. Prints "<name>: <the balance's last line>"; fails
# (status 1, with the balance) when the residual is above that rounding, or when the runoff
# carried too little tracer (and, without surface routing, the linear storages held too
# little) to show a balance. The soil's tracer at the start is the concentration times the
# full-precision soil water of the log.
chloride_balance() {
  local name=$1 soil=$2 input start routing status
  input=$(awk '$2 == "concflux_tracer_1_input" { print $4 }' "$example")
  routing=$(awk '$1 == "[SurfaceRoutingModel]" { getline; print $1 + 0; exit }' "$example")
  local terms=(-o "soil_qg_zones.txt*chlunsat.txt")
  [[ ${routing:-0} -ne 0 ]] && terms=(-o "qgsr.txt*chlSurfa.txt" -G "SurfStorSiltingUp.asc*chlSurfa.asc")
  start=$(awk -v c="$soil" '/full precision\) for all cells at model-start/ { printf "%.12f", c * 1000 * $(NF - 1) }' modell_0.log)
  bash "$small_catchment_folder/catchment_balance.sh" -z -x 1 -p "precipitation_zones.txt*$input" "${terms[@]}" \
    -S chlunsat.asc -b "chlunsat.asc=$start" -G chlsnow_.asc -c cucharas_storage.txt - . >tracer_balance.txt 2>&1
  status=$?
  awk -v name="$name" -v status="$status" -v routing="${routing:-0}" '
    /^residual/ { residual = $2; rounding = $(NF - 2); sub(/,$/, "", rounding) }
    /^  out / { out = $NF } /storage content files/ { stored = $5 }
    END {
      printf "%s: %s\n", name, line
      if (status == 2 || residual == "") { print "FAILED: " name ": no tracer balance"; exit 1 }
      if ((residual < 0 ? -residual : residual) > rounding) { printf "FAILED: %s: tracer residual %s above the rounding %s\n", name, residual, rounding; exit 1 }
      if (!(out > 1) || (!routing && !(stored > 1))) { printf "FAILED: %s: too little tracer runoff (%s) or storage (%s) to show a balance\n", name, out, stored; exit 1 }
    }
    { line = $0 }' tracer_balance.txt || { cat tracer_balance.txt; return 1; }
}
