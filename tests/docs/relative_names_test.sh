#!/usr/bin/env bash
# A control file written as docs/control-file.md suggests, every file named from the symbol
# $inputs (= $ControlFileDirectory) and InitialStateDirectory = $inputs, runs the same from its
# own folder and from a folder two levels away, on 1 and 3 processes: the grid names, which are
# read from InitialStateDirectory, do not get that folder twice, and the grids made from them
# (cell areas, slope) go to the output folder, where every file is named by the control file or
# by docs/files.md; so do a module's state grid and the storage content files named from $inputs. A grid that cannot be opened is named with the section that named it and
# the folders it was looked for in, and the abort that follows prints nothing about a signal to
# end the run. The files the program writes into the folder it runs in, and with netCDF grids
# their netCDF names, are named by the control file or by docs/files.md too.
# Usage: relative_names_test.sh <kelvo> <mpiexec> <examples/cucharas>
set -uo pipefail
kelvo=$1 mpiexec=$2
source "$(dirname "$0")/../app/small_catchment.sh"
group=relative_names
case_folder relative_names

small_catchment "$3" inputs 2 || exit 1
control=inputs/cucharas/cucharas.ctl
find inputs/cucharas/output -mindepth 1 -delete
sed -i -e 's|^[$]set [$]outputs = .*|$set $outputs = $ControlFileDirectory//output/|' \
  -e 's|^cucharas_\([a-z]*\)100.asc|$inputs//cucharas_\1100.asc|' \
  -e 's|^snow_solid.asc |$inputs//snow_solid.asc |' -e 's|^cucharas_storage.txt |$inputs//cucharas_storage.txt |' "$control"
grep -q '^[$]inputs//cucharas_landuse100.asc landuse' "$control" && grep -q '^[$]inputs//cucharas_zones100.asc$' "$control" &&
  grep -q '^[$]inputs//snow_solid.asc ' "$control" && grep -q '^[$]inputs//cucharas_storage.txt ' "$control" ||
  { fail "the grid lines were not given the symbol \$inputs"; exit 1; }
mkdir -p far/away

# run <folder> <processes> <control file>: the run in the folder; its outputs are moved to
# <folder>.<processes>.
run() {
  (cd "$1" && run_kelvo "$2" "$3" >console.txt 2>&1 </dev/null)
  local status=$?
  [[ $status -eq 0 ]] || { fail "the run in $1 on $2 processes ended with status $status"; tail -5 "$1/Kelvo_Diag_0.xml"; }
  mkdir "$1.$2" && find inputs/cucharas/output -mindepth 1 -maxdepth 1 -exec mv {} "$1.$2/" \;
}

for processes in 1 3; do
  run inputs/cucharas "$processes" cucharas.ctl
  run far/away "$processes" ../../inputs/cucharas/cucharas.ctl
  for file in routed_discharge.txt soil_qg_zones.txt 'cucharas_zones100.$rca' 'cucharas_dem100.$sl' \
    snow_solid.asc cucharas_storage.txt_0; do
    [[ -s inputs/cucharas.$processes/$file ]] || fail "$processes processes: no $file in the output folder"
  done
  # The statistics headers name the control file as the command line gave it.
  diff -r -x MPIRegions_0 -I 'cucharas.ctl' "inputs/cucharas.$processes" "far/away.$processes" >/dev/null ||
    fail "$processes processes: the runs from the control file's folder and from far/away wrote different outputs"
done

# Every file the run writes is named by the control file (with the process number, the
# ".min"/".max" of its write code or a vegetation layer added) or by docs/files.md: those of the
# output folder, those of the folder the program ran in (far/away), and with WriteNetcdfGrids = 1
# the netCDF files, "<file>.nc" of such a name (docs/files.md naming that form).
files_md=$(cd "$(dirname "$0")/../../docs" && pwd)/files.md
undocumented() { # <file>...: a line for each file named neither by the control file nor by docs/files.md
  local file name documented
  for file in "$@"; do
    name=$(basename "$file")
    if [[ $name == *.nc ]]; then
      grep -qF -- '`<file>.nc`' "$files_md" || { echo "$name (no netCDF name <file>.nc in docs/files.md)"; continue; }
      name=${name%.nc}
    fi
    name=$(sed -E 's/_[0-9]+$//; s/\.(min|max)$//; s/_Layer_[0-9]+//' <<<"$name")
    grep -qF -- "$name" "$control" && continue
    documented=$(sed -E 's/^cucharas_zones100/<zones>/; s/^cucharas_dem100/<dem>/; s/^MultipleStartTimes[0-9]+/MultipleStartTimes<k>/
      s/^wq_table\.[0-9]+$/wq_table.<index>/; s/^wq_tabZL\.[0-9]+$/wq_tabZL.<n>/; s/^W_V_Table_[0-9]+\.dat$/W_V_Table_<nn>.dat/' <<<"$name")
    [[ $documented == MPIRegions ]] && documented=MPIRegions_0
    grep -qF -- "\`$documented\`" "$files_md" || echo "$(basename "$file")"
  done
}
while IFS= read -r file; do
  fail "$file is written but named neither by the control file nor by docs/files.md"
done < <(undocumented inputs/cucharas.3/* $(find far/away -maxdepth 1 -type f ! -name console.txt))
[[ -e far/away/modell_0.log && -n $(find far/away -maxdepth 1 -name 'wq_table.*') ]] ||
  fail "the run in far/away left no log or water-level/discharge table in the folder it ran in"
sed -i 's/^WriteAsciiGrids = 1$/&\nWriteNetcdfGrids = 1/' "$control"
mkdir -p far/netcdf
run far/netcdf 1 ../../inputs/cucharas/cucharas.ctl
[[ -n $(find far/netcdf.1 -name '*.nc') ]] || fail "the netCDF run wrote no netCDF file"
while IFS= read -r file; do
  fail "netCDF: $file is written but named neither by the control file nor by docs/files.md"
done < <(undocumented far/netcdf.1/*)
sed -i '/^WriteNetcdfGrids = 1$/d' "$control"

# A grid that is missing: code 21 after the usual entry, naming the grid's section and folders.
mv inputs/cucharas/cucharas_landuse100.asc inputs/cucharas/landuse.moved
(cd far/away && run_kelvo 3 ../../inputs/cucharas/cucharas.ctl >console.txt 2>&1 </dev/null)
status=$?
[[ $status -eq 21 ]] || fail "a missing grid ended the run with status $status, not 21"
# The job ends at start: no notice of a run that ends after its step.
grep -q 'signal to end the run' far/away/console.txt && fail "the abort at start printed the notice of a signal"
grep -qF 'still error opening ../../inputs/cucharas/cucharas_landuse100.asc - no retry.' far/away/Kelvo_Diag_0.xml ||
  fail "the entry of the missing grid does not name the file it tried"
# The diagnostics file writes the quotes as &quot;.
grep -qF "the grid landuse of [standard_grids], given as &quot;cucharas_landuse100.asc&quot;, looked for in InitialStateDirectory &quot;../../inputs/cucharas/&quot; of the folder the program runs in ($PWD/far/away)" \
  far/away/Kelvo_Diag_0.xml || fail "the entry of the missing grid does not name its section and folders"
[[ $failures -eq 0 ]]
