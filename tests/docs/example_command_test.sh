#!/usr/bin/env bash
# The command of the example's README, "mpirun -np 2 build/app/kelvo examples/cucharas/cucharas.ctl",
# run from the project's folder and the same run started from an empty folder elsewhere: both
# runs write their results into examples/cucharas/output/, the same values, and leave nothing
# in the folder they run in but what the program writes there whatever the control file says:
# the diagnostics file, the per-process log and the routing's water-level/discharge tables.
# Usage: example_command_test.sh <kelvo> <mpiexec> <examples/cucharas>
set -uo pipefail
kelvo=$1 mpiexec=$2 example=$3
export OMPI_MCA_rmaps_base_oversubscribe=1 OMPI_MCA_mpi_yield_when_idle=1 OMP_WAIT_POLICY=passive
if [[ $(id -u) -eq 0 ]]; then export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1; fi
work=$(mktemp -d)
[[ -n ${KEEP:-} ]] || trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

command='mpirun -np 2 build/app/kelvo examples/cucharas/cucharas.ctl'
grep -qF "    $command" "$example/README.md" || fail "the README does not show \"$command\""

# A project folder of the program and the example, its output folder empty; three days.
project=$work/project
mkdir -p "$project/build/app" "$project/examples" && ln -s "$kelvo" "$project/build/app/kelvo" &&
  cp -r "$example" "$project/examples/" || exit 1
output=$project/examples/cucharas/output
find "$output" -mindepth 1 ! -name README.md -delete
sed -i -e 's/^1994    end year/1990    end year/' -e 's/^12      end month/1       end month/' \
  -e 's/^31      end day/3       end day/' -e 's/^4       write code: every day/3       write code/' \
  "$project/examples/cucharas/cucharas.ctl"

# run <folder> <program> <control file>: the run in the folder, which must hold nothing but what
# the program writes there by itself afterwards; the results are moved to <folder>.results.
run() {
  local folder=$1
  mkdir -p "$folder" && (cd "$folder" && "$mpiexec" -np 2 "$2" "$3" >"$work/console.txt" 2>&1 </dev/null)
  local status=$?
  [[ $status -eq 0 ]] || { fail "the run in $folder ended with status $status"; tail -20 "$work/console.txt"; }
  grep -q 'reached end of simulation sucessfully' "$folder/Kelvo_Diag_0.xml" ||
    fail "no diagnostics file of a complete run in $folder"
  local left
  left=$(cd "$folder" && find . -mindepth 1 -maxdepth 1 ! -name Kelvo_Diag_0.xml ! -name 'modell_*.log' \
    ! -name 'wq_tab*' ! -name build ! -name examples | sort | tr '\n' ' ')
  [[ -z $left ]] || fail "the run wrote into the folder it ran in ($folder): $left"
  for file in routed_discharge.txt soil_qg_zones.txt temperature_zones.txt snow_storage_zones.txt \
    cucharas_storage.txt_0 cucharas_storage.txt_1 temperature snow_total.asc; do
    [[ -s $output/$file ]] || fail "the run in $folder did not write $file into the example's output folder"
  done
  [[ $(grep -c '^1990' "$output/routed_discharge.txt") -eq 3 ]] ||
    fail "routed_discharge.txt of the run in $folder does not hold the three days"
  mkdir "$folder.results" && find "$output" -mindepth 1 ! -name README.md -exec mv {} "$folder.results/" \;
}

run "$project" build/app/kelvo examples/cucharas/cucharas.ctl
run "$work/elsewhere" "$project/build/app/kelvo" "$project/examples/cucharas/cucharas.ctl"
# The same values: the decomposition follows the measured speed of the processes, and the
# statistics headers name the control file's path.
diff -r -x MPIRegions_0 -I 'examples/cucharas/' "$project.results" "$work/elsewhere.results" >/dev/null ||
  fail "the runs from the two folders wrote different results"
[[ $failures -eq 0 ]]
