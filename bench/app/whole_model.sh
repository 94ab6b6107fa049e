#!/usr/bin/env bash
# The whole-model benchmark: the Cucharas example (examples/cucharas/) over 60 daily steps with
# a soil of 15 layers in three horizons (whole_model.ctl here), on its 100 m grids and on a
# copy of them refined 2x2 (50 m cells, four times the cells).
#
# For each grid it reports the wall time per cell and step (the run of 60 steps less a run of
# one step, so that set-up and the end of the run do not count), the speed-up on 1, 2, 4, 8
# threads of one process and on 1, 2, 4 processes of one thread, and with "--shares" the share
# of each module in a serial run (perf samples with call graphs; needs perf).
# "--ceiling" also runs n copies of the serial 60-step run at once for every core count n of
# the configurations and reports the sum of their speeds relative to the fastest serial run
# alone: the most n cores of this machine give this work (virtual cores that share a physical
# core, memory bandwidth or other work give less than n), the bound of any speed-up on n.
# "--configurations" lists the runs as processes x threads instead, combined ones too
# ("1x1 1x8 4x1 2x4"); the speed-up is that over the first of them. Each run is repeated
# ("--repeat", 3 by default) and the fastest taken: on a shared or virtual machine single
# runs of the same program differ by a third and more.
# The processes get equal shares of the cells (MpiSpeedFactor.dat in each run folder), so that
# every run splits the cells alike. "--speed-test" lets the program decompose by its speed
# test instead (the fastest of short passes: on a shared machine its shares still differ by
# a few per cent between runs, and the run waits for the largest). "--sleeping-waits"
# makes waiting OpenMP threads and MPI processes sleep rather than spin (OMP_WAIT_POLICY=passive,
# OMPI_MCA_mpi_yield_when_idle=1): on cores that other work shares, spinning threads take the
# time slices of the threads they wait for, at every one of the about 30 parallel loops of a step.
#
#   whole_model.sh [--kelvo PROGRAM] [--grids "100 50"] [--threads "1 2 4 8"]
#                  [--processes "1 2 4"] [--configurations "1x1 2x4 ..."] [--repeat N]
#                  [--shares] [--ceiling] [--speed-test] [--sleeping-waits] [--work FOLDER]
#
# The program defaults to build-bench/app/kelvo (scripts/bench builds it). Processes run with
# "--bind-to none" so that the threads of each process may use every core. Times taken on a
# machine that runs other work are not comparable with each other: say so with the figures.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
kelvo=$root/build-bench/app/kelvo
grids="100 50"
threads="1 2 4 8"
processes="1 2 4"
configurations=""
repeat=3
shares=0
ceiling=0
speed_test=0
work=$root/build-bench/whole_model
while (($#)); do
  case $1 in
    --kelvo) kelvo=$(realpath "$2"); shift 2 ;;
    --grids) grids=$2; shift 2 ;;
    --threads) threads=$2; shift 2 ;;
    --processes) processes=$2; shift 2 ;;
    --configurations) configurations=$2; shift 2 ;;
    --repeat) repeat=$2; shift 2 ;;
    --shares) shares=1; shift ;;
    --ceiling) ceiling=1; shift ;;
    --speed-test) speed_test=1; shift ;;
    --sleeping-waits) export OMP_WAIT_POLICY=passive OMPI_MCA_mpi_yield_when_idle=1; shift ;;
    --work) work=$2; shift 2 ;;
    *) echo "whole_model.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
[[ $repeat =~ ^[1-9][0-9]*$ ]] || { echo "whole_model.sh: --repeat takes a positive count" >&2; exit 2; }
[[ -x "$kelvo" ]] || { echo "whole_model.sh: no program $kelvo (run scripts/bench first)" >&2; exit 2; }
if [[ -z $configurations ]]; then
  for nt in $threads; do configurations+=" 1x$nt"; done
  for np in $processes; do [[ $np == 1 ]] || configurations+=" ${np}x1"; done
fi
for configuration in $configurations; do
  [[ $configuration =~ ^[1-9][0-9]*x[1-9][0-9]*$ ]] ||
    { echo "whole_model.sh: configuration $configuration is not <processes>x<threads>" >&2; exit 2; }
done
if [[ $(id -u) -eq 0 ]]; then
  export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
fi
mkdir -p "$work"
work=$(cd "$work" && pwd)
example=$root/examples/cucharas

# Input folder of a grid size: the example's meteorological files and its four grids, on 50 m
# cells each 100 m cell repeated 2x2.
inputs_for() {
  local size=$1 folder=$work/inputs$1
  mkdir -p "$folder"
  ln -sfn "$example/meteo" "$folder/meteo"
  local grid
  for grid in cucharas_dem100.asc cucharas_zones100.asc cucharas_landuse100.asc cucharas_soil100.asc; do
    if [[ $size == 100 ]]; then
      ln -sf "$example/$grid" "$folder/$grid"
    else
      awk 'NR <= 6 {
             if ($1 == "ncols" || $1 == "nrows") $2 = 2 * $2;
             if ($1 == "cellsize") $2 = $2 / 2;
             print; next
           }
           { line = ""; for (i = 1; i <= NF; ++i) line = line $i " " $i " "; print line; print line }' \
        "$example/$grid" > "$folder/$grid"
    fi
  done
  printf '%s' "$folder"
}

# Control file of a run of the given days (60 or 1) in the run's folder.
control_file() {
  local inputs=$1 days=$2 folder=$3
  local day=1 month=3
  if [[ $days == 1 ]]; then day=1; month=1; fi
  mkdir -p "$folder"
  sed -E -e "s|^([$]set [$]inputs = ).*$|\1$inputs/|" \
    -e "s|^1( +end day)|$day\1|" -e "s|^3( +end month)|$month\1|" \
    "$here/whole_model.ctl" > "$folder/whole_model.ctl"
  if ((speed_test)); then rm -f "$folder/MpiSpeedFactor.dat"; else echo 1 > "$folder/MpiSpeedFactor.dat"; fi
}

cells_of() {
  awk 'NR == 6 { nodata = $2 } NR > 6 { for (i = 1; i <= NF; ++i) if ($i != nodata) ++n } END { print n }' "$1"
}

# Wall time [s] of a run: the fastest of the repeated runs.
run_seconds() {
  local folder=$1 np=$2 nt=$3
  local i start end seconds fastest=""
  for ((i = 0; i < repeat; ++i)); do
    start=$(date +%s.%N)
    (cd "$folder" && OMP_NUM_THREADS=$nt mpirun --oversubscribe --bind-to none -np "$np" "$kelvo" whole_model.ctl \
      > run.out 2>&1) || { echo "whole_model.sh: the run in $folder failed (see run.out)" >&2; exit 1; }
    end=$(date +%s.%N)
    seconds=$(echo "$end - $start" | bc -l)
    if [[ -z $fastest ]] || (($(echo "$seconds < $fastest" | bc -l))); then fastest=$seconds; fi
  done
  echo "$fastest"
}

echo "whole-model benchmark: $kelvo"
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
echo "shares of the processes: $( ((speed_test)) && echo "by the program's speed test" || echo equal);" \
  "waiting threads: OMP_WAIT_POLICY=${OMP_WAIT_POLICY:-(unset)}," \
  "waiting processes: OMPI_MCA_mpi_yield_when_idle=${OMPI_MCA_mpi_yield_when_idle:-(unset)}"
for size in $grids; do
  inputs=$(inputs_for "$size")
  cells=$(cells_of "$inputs/cucharas_zones100.asc")
  echo
  echo "grid of ${size} m cells: $cells cells, 59 steps timed (60-step run less 1-step run, fastest of $repeat)"
  printf '%-22s %12s %12s %16s %9s\n' configuration "60 steps s" "1 step s" "us/cell-step" speed-up
  serial=""
  for configuration in $configurations; do
    np=${configuration%x*}
    nt=${configuration#*x}
    long=$work/run${size}_${configuration}_60
    short=$work/run${size}_${configuration}_1
    control_file "$inputs" 60 "$long"
    control_file "$inputs" 1 "$short"
    t60=$(run_seconds "$long" "$np" "$nt")
    t1=$(run_seconds "$short" "$np" "$nt")
    us=$(echo "($t60 - $t1) * 1000000 / ($cells * 59)" | bc -l)
    [[ -n $serial ]] || serial=$us
    speedup=$(echo "$serial / $us" | bc -l)
    printf '%-22s %12.2f %12.2f %16.3f %9.2f\n' "$np process(es) x $nt thread(s)" "$t60" "$t1" "$us" "$speedup"
  done
  if ((ceiling)); then
    echo
    echo "machine ceiling: n serial 60-step runs at once, sum of their speeds relative to the fastest alone"
    control_file "$inputs" 60 "$work/ceiling${size}_1"
    alone=$(run_seconds "$work/ceiling${size}_1" 1 1)
    printf '%-22s %9s  %s\n' cores ceiling "seconds of the runs (alone: $(printf '%.2f' "$alone"))"
    for n in $(for configuration in $configurations; do
                 echo $((${configuration%x*} * ${configuration#*x}))
               done | sort -nu); do
      ((n > 1)) || continue
      for ((k = 1; k <= n; ++k)); do control_file "$inputs" 60 "$work/ceiling${size}_$k"; done
      best=""
      for ((i = 0; i < repeat; ++i)); do
        seconds=$(for ((k = 1; k <= n; ++k)); do
                    (repeat=1 run_seconds "$work/ceiling${size}_$k" 1 1) &
                  done; wait)
        sum=$(echo "$seconds" | awk -v alone="$alone" '{ s += alone / $1 } END { printf "%.3f", s }')
        if [[ -z $best ]] || (($(echo "$sum > $best" | bc -l))); then
          best=$sum
          times=$(echo "$seconds" | sort -n | awk '{ printf "%s%.2f", (NR > 1 ? " " : ""), $1 }')
        fi
      done
      printf '%-22s %9.2f  %s\n' "$n" "$best" "$times"
    done
  fi
  if ((shares)); then
    folder=$work/shares$size
    control_file "$inputs" 60 "$folder"
    (cd "$folder" && OMP_NUM_THREADS=1 perf record -q -o perf.data -F 199 --call-graph dwarf,16384 -- \
      "$kelvo" whole_model.ctl > run.out 2>&1)
    echo
    echo "share of each part of the time loop in a serial run (perf samples, inclusive):"
    (cd "$folder" && perf report -i perf.data --children --stdio --sort symbol -g none 2>/dev/null |
      awk -f "$here/whole_model_shares.awk")
  fi
done
