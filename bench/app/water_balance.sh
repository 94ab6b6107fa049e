#!/usr/bin/env bash
# The water-balance check benchmark: scripts/water_balance on a three-year daily run (1990-1992,
# 1096 steps) of the Cucharas example on every fifth row and column of its grids (500 m cells,
# about 950 catchment cells), the grids it reads written by the run as netCDF every step
# (water_balance -w). Reports the cells, steps, the size of the grids the check reads and the
# wall time of the run and of the check, whose verdict must be CLOSED.
#
#   water_balance.sh [--kelvo PROGRAM] [--processes N] [--work FOLDER]
#
# The program defaults to build-bench/app/kelvo (scripts/bench builds it), the processes to 2.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
kelvo=$root/build-bench/app/kelvo
processes=2
work=$root/build-bench/water_balance
while (($#)); do
  case $1 in
    --kelvo) kelvo=$(realpath "$2"); shift 2 ;;
    --processes) processes=$2; shift 2 ;;
    --work) work=$(realpath -m "$2"); shift 2 ;;
    *) echo "water_balance.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
if [[ $(id -u) -eq 0 ]]; then export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1; fi
export OMP_NUM_THREADS=1
rm -rf "$work" && mkdir -p "$work" && cp -r "$root/examples/cucharas" "$work/" && rm -rf "$work/cucharas/output"
run=$work/cucharas
# Every fifth row and column, the top edge kept.
source "$root/tests/app/small_catchment.sh"
(cd "$work" && coarse_raster "$run" 5)
sed -i -e 's/^1994    end year/1992    end year/' -e 's/^4       write code: every day/3       write code/' \
  -e 's|^[$]set [$]outputs = .*|$set $outputs = ./|' "$run/cucharas.ctl"
"$root/scripts/water_balance" -w "$run/cucharas.ctl" >/dev/null
cd "$run"
echo 1 >MpiSpeedFactor.dat
started=$(date +%s.%N)
mpirun --oversubscribe --bind-to none -np "$processes" "$kelvo" cucharas.ctl >console.txt 2>&1 </dev/null ||
  { echo "water_balance.sh: the run failed" >&2; tail -5 console.txt >&2; exit 1; }
ran=$(date +%s.%N)
"$root/scripts/water_balance" cucharas.ctl >check.txt || true
checked=$(date +%s.%N)
files=$(bash "$root/tests/app/catchment_balance.sh" -l -m cucharas.ctl . | wc -l)
awk -v run="$started $ran $checked" -v files="$files" -v bytes="$(du -cb ./*.nc | tail -1 | cut -f1)" '
  /^Water balance of the cells/ { steps = $8; cells = $10 }
  /^verdict/ { verdict = $0 }
  END {
    split(run, t, " ")
    printf "water balance check: %d steps, %d cells, %d grids as netCDF (all netCDF files of the run: %.1f MB)\n", steps, cells, files, bytes / 1e6
    printf "  run %.1f s, check %.1f s; %s\n", t[2] - t[1], t[3] - t[2], verdict
    exit verdict !~ /CLOSED: every step/
  }' check.txt
