#!/usr/bin/env bash
# Runs one group of the balance matrix (balance_matrix.cases) on one and on three processes: each
# configuration runs four days of the small catchment (small_catchment.sh) with the grids of its
# water written in double precision every step, and its water balance closes on every step
# (catchment_balance.sh, strict mode -m: the stores and fluxes found from the control file).
# Usage: balance_matrix_test.sh <kelvo> <mpiexec> <examples/cucharas> <module-examples.md> <group>
# Lines of the table: <group>|<name>|<preparation>; the preparation is evaluated in the case's
# folder with the helpers of small_catchment.sh and those below. Prints a line per case and
# process count: "<name> on <processes>: worst residual <mm> mm, <share> of the precipitation".
set -uo pipefail
kelvo=$1 mpiexec=$2 examples=$3 reference=$4 group=$5
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/small_catchment.sh"
case_folder balance_matrix
small_catchment "$examples" fixture 4 || exit 1

# module <fragment> [<section header>...]: a fragment of docs/module-examples.md with the
# commands of its "run first" lines.
module() {
  local command
  while IFS= read -r command; do eval "$command" >/dev/null || fail "$name: $command failed"; done < <(
    awk -v name="$1" '$0 == "```kelvo " name { inside = 1; next } inside && /^```/ { exit }
      inside { if (sub(/^# run first: /, "")) print }' "$reference")
  fragment "$@"
}
# four_days: the run ends three days after its start (a fragment may bring its own period).
four_days() {
  awk '$1 == "[model_time]" { inside = 1; k = 0; print; next }
    inside && ++k <= 8 { v[k] = $1; rest[k] = $0; sub(/^[^ \t]+/, "", rest[k]); if (k < 8) next
      for (i = 1; i <= 4; ++i) print v[i] rest[i]
      print 24 rest[5]; print v[2] + 3 rest[6]; print v[3] rest[7]; print v[4] rest[8]; inside = 0; next }
    { print }' "$example" >period.ctl && mv period.ctl "$example"
}
# snow_energy_balance <method>: the snow model by the energy balance (methods 5 to 14), with the
# lines those methods read after the read code of the snow grids.
snow_energy_balance() {
  local lines="snow_temperature.asc\n0\nsnow_temperature_zones.txt 0\nsnow_surface_temperature.asc\n0\n"
  lines+="snow_surface_temperature_zones.txt 0\nslide_input.asc\n0\nslide_input_zones.txt 0\nslide_mobile.asc\n0\n"
  lines+="slide_mobile_zones.txt 0\nslide_deposition.asc\n0\nslide_deposition_zones.txt 0\n55\n1\n30\n0.01\n1\n1\n1\n"
  nth "[snow_model]" 3 "$1       method: energy balance" &&
    awk -v lines="$lines" '$1 == "[snow_model]" { inside = 1; k = 0; print; next }
      inside && ++k == 43 { print; printf "%s", lines; inside = 0; next } { print }' "$example" >snow.ctl &&
    mv snow.ctl "$example"
}
cases=$(grep "^$group|${ONLY:-}" "$here/balance_matrix.cases")
[[ -n $cases ]] || { echo "FAILED: no case of group $group"; exit 1; }
while IFS='|' read -r _ name preparation; do
  for processes in 1 3; do
    mkdir "$name-$processes" && cp -r fixture "$name-$processes/examples" && cd "$name-$processes" || exit 1
    eval "$preparation" && four_days && double_grids || fail "$name on $processes: the preparation failed"
    echo 1 >MpiSpeedFactor.dat
    timeout 120 "$mpiexec" --bind-to none -np "$processes" "$kelvo" "$example" >console.txt 2>&1 </dev/null
    status=$?
    if [[ $status -ne 0 ]]; then
      fail "$name on $processes: exit status $status: $(grep -h -o 'FATAL: [^"]*' Kelvo_Diag_0.xml | head -1)"
    else
      bash "$here/catchment_balance.sh" -m "$example" - . >balance.txt 2>&1
      status=$?
      [[ $status -eq 2 ]] || echo "$name on $processes: $(tail -1 balance.txt)"
      [[ $status -eq 0 ]] || { cat balance.txt; fail "$name on $processes: the water balance does not close (status $status)"; }
    fi
    cd .. || exit 1
  done
done <<<"$cases"
[[ $failures -eq 0 ]]
