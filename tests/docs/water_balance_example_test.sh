#!/usr/bin/env bash
# The water-balance tool (scripts/water_balance) on the worked example of docs/files.md: the
# small catchment over four days of July 1990 (rain on thawed ground), its grids set by
# "water_balance -w", run on one and on three processes. Its table and verdict equal the
# example's (the residuals, rounding noise, left out), and an error planted in the outputs (10 mm
# more evapotranspiration in one cell of the third step) ends in "NOT CLOSED" from step 3 on,
# exit 1; a run without the grids it reads is "NOT CHECKED", exit 2. A run whose inputs lie in
# another folder than its control file, run in a third, checked from a fourth, is found whole
# (the log in the folder the program ran in, the zone grid in InitialStateDirectory, "-w"
# winning over a later key line of the control file): the same table, and with a start folder
# the routing balanced on the zone grid too. Hourly steps whose length the control file gives as a
# symbol are dated as the program dates them.
# Usage: water_balance_test.sh <kelvo> <mpiexec> <examples/cucharas> <docs/files.md>
set -uo pipefail
kelvo=$1 mpiexec=$2 examples=$3 reference=$4 group=water_balance
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
tool=$here/../../scripts/water_balance
source "$here/../app/small_catchment.sh"
case_folder water_balance
small_catchment "$examples" fixture 4 || exit 1

# The example's output without its residuals: the table's terms, the sums and the verdict.
terms() {
  awk '$1 ~ /^[0-9]+$/ && NF >= 9 { print $1, $2, $3, $4, $5, $6, $7; next }
    $1 == "sum" || $1 == "step" || /^Water balance|^verdict/ { print }' "$1"
}
awk '/^<!-- water balance example -->$/ { inside = 1; next } inside && /^```$/ { if (++fences == 2) exit; next }
  inside && fences == 1 && !/^\$ / { print }' "$reference" >expected.txt
[[ -s expected.txt ]] || { fail "no worked example of the water balance in $reference"; exit 1; }
terms expected.txt >expected_terms.txt

for processes in 1 3; do
  mkdir "run-$processes" && cp -r fixture/cucharas "run-$processes/" && cd "run-$processes/cucharas" || exit 1
  example=cucharas.ctl
  nth "[model_time]" 2 "10      start day" && nth "[model_time]" 3 "7       start month" &&
    nth "[model_time]" 6 "13      end day" && nth "[model_time]" 7 "7       end month" || fail "the period of $processes"
  "$tool" -w cucharas.ctl >/dev/null || fail "water_balance -w failed"
  echo 1 >MpiSpeedFactor.dat
  run_kelvo "$processes" cucharas.ctl >console.txt 2>&1 </dev/null || fail "the run on $processes processes failed"
  "$tool" cucharas.ctl >balance.txt 2>&1
  status=$?
  [[ $status -eq 0 ]] || fail "on $processes processes: exit $status, not 0: $(tail -2 balance.txt)"
  terms balance.txt >terms.txt
  cmp -s terms.txt ../../expected_terms.txt ||
    fail "on $processes processes the table differs from the worked example: $(diff terms.txt ../../expected_terms.txt | head -6)"
  cd ../.. || exit 1
done

# Inputs apart: the grids and station files in apart/inputs, the control file in apart/run
# naming them by InitialStateDirectory = ../inputs/ (relative to the folder the program runs
# in), its outputs in apart/run/output, and a key line "WriteNetcdfGrids = 0" after the others
# that "-w" must override. The program runs in apart/run (its log stays there), over the four
# days and over the first day alone (apart/first, the start folder of the routing balance); the
# tool runs from the test's folder.
mkdir -p apart/run/output apart/first/output && cp -r fixture/cucharas apart/inputs && rm apart/inputs/cucharas.ctl || exit 1
sed -e 's|^[$]set [$]inputs = .*|$set $inputs = ../inputs/|' -e 's|^[$]set [$]outputs = .*|$set $outputs = output/|' \
  -e 's|^DefaultOutputDirectory = .*|&\nWriteNetcdfGrids = 0|' fixture/cucharas/cucharas.ctl >apart/run/catchment.ctl
(
  cd apart/run && example=catchment.ctl &&
    nth "[model_time]" 2 "10      start day" && nth "[model_time]" 3 "7       start month" &&
    nth "[model_time]" 6 "13      end day" && nth "[model_time]" 7 "7       end month"
) || fail "the period of the run apart"
"$tool" -w apart/run/catchment.ctl >/dev/null || fail "water_balance -w on the run apart failed"
sed 's/^13      end day/10      end day/' apart/run/catchment.ctl >apart/first/catchment.ctl
for run in run first; do
  (cd "apart/$run" && echo 1 >MpiSpeedFactor.dat && run_kelvo 1 catchment.ctl >console.txt 2>&1 </dev/null) ||
    fail "the run apart ($run) failed: $(tail -2 "apart/$run/console.txt")"
done
[[ -s apart/run/modell_0.log && ! -e apart/run/output/modell_0.log ]] || fail "the run apart: its log is not in the folder it ran in alone"
"$tool" apart/run/catchment.ctl >apart.txt 2>&1
status=$?
[[ $status -eq 0 ]] || fail "inputs apart: exit $status, not 0: $(tail -3 apart.txt)"
cmp -s <(terms apart.txt | grep -v '^Water balance') <(grep -v '^Water balance' expected_terms.txt) ||
  fail "inputs apart: the table differs from the worked example: $(diff <(terms apart.txt) expected_terms.txt | head -6)"
"$tool" apart/run/catchment.ctl apart/first/output >apart_routing.txt 2>&1
status=$?
[[ $status -eq 0 ]] && grep -q '^routing residual' apart_routing.txt && ! grep -q EXCEEDED apart_routing.txt &&
  grep -q '^verdict: CLOSED' apart_routing.txt || fail "inputs apart with a start folder: exit $status, $(tail -3 apart_routing.txt)"

# Dates of hourly steps: station records at hours 0 to 23 (the precipitation spread over the
# hours), the step length a symbol ($step = 60) in every module: the date column runs through
# the 48 hours of 10 and 11 July, midnight hour 0 of the next day, as the program dates them.
mkdir hourly && cp -r fixture/cucharas hourly/ && cd hourly/cucharas || exit 1
for file in meteo/precipitation_daily.txt meteo/temperature_daily.txt; do
  awk -F '\t' -v OFS='\t' -v share=$([[ $file == *precipitation* ]] && echo 24 || echo 1) '$1 !~ /^[0-9]+$/ { print; next }
    { for (h = 0; h < 24; ++h) { line = $1 OFS $2 OFS $3 OFS h
        for (i = 5; i <= NF; ++i) line = line OFS ($i + 0 > -9998 ? sprintf("%.4f", $i / share) : $i); print line } }' "$file" >hourly.txt &&
    mv hourly.txt "$file"
done
example=cucharas.ctl
sed -i -e '0,/^[$]set/s//$set $step = 60\n$set/' -e 's/^1440 /$step /' cucharas.ctl
nth "[model_time]" 1 "0       start hour" && nth "[model_time]" 2 "10      start day" && nth "[model_time]" 3 "7       start month" &&
  nth "[model_time]" 5 "23      end hour" && nth "[model_time]" 6 "11      end day" && nth "[model_time]" 7 "7       end month" ||
  fail "the period of the hourly run"
"$tool" -w cucharas.ctl >/dev/null || fail "water_balance -w on the hourly run failed"
echo 1 >MpiSpeedFactor.dat
run_kelvo 1 cucharas.ctl >console.txt 2>&1 </dev/null || fail "the hourly run failed: $(tail -2 console.txt)"
"$tool" cucharas.ctl >balance.txt 2>&1 || fail "the hourly run: exit $?, $(tail -2 balance.txt)"
dates=$(awk '$1 ~ /^[0-9]+$/ && NF >= 9 { printf "%s ", $2 }' balance.txt)
expected=$(awk 'BEGIN { for (d = 10; d <= 11; ++d) for (h = 0; h < 24; ++h) printf "199007%02d.%03d ", d, h }')
[[ $dates == "$expected" ]] || fail "the hourly run is dated $dates, not $expected"
cd ../.. || exit 1

# The planted error: 10 mm more evapotranspiration in the first catchment cell of step 3.
cd run-1/cucharas || exit 1
ncdump -p 9,17 -v etr etr.asc.nc >etr.cdl && awk '
  /^[ \t]*x = [0-9]+ ;/ { columns = $3 } /^[ \t]*y = [0-9]+ ;/ { rows = $3 }
  /^ etr =/ { values = 1; print; next }
  values && !done { n = split($0, f, ","); line = ""
    for (i = 1; i <= n; ++i) { v = f[i]
      if (v ~ /[0-9]/ && ++k > 2 * rows * columns && !done && v + 0 > -9998) { v = sprintf(" %.17g", v + 10) (v ~ /;/ ? " ;" : ""); done = 1 }
      line = line (i > 1 ? "," : "") v }
    print line; next }
  { print }' etr.cdl >planted.cdl && ncgen -k nc4 -o etr.asc.nc planted.cdl || fail "planting the error failed"
"$tool" cucharas.ctl >planted.txt 2>&1
status=$?
grep -q '^verdict: NOT CLOSED: .* the first step 3 ' planted.txt && [[ $status -eq 1 ]] ||
  fail "the planted error: exit $status, $(grep -h '^verdict' planted.txt)"
# Without the grids (a run that wrote none of them) the check cannot be made.
rm -f ./*.nc
"$tool" cucharas.ctl >missing.txt 2>&1
status=$?
grep -q '^water balance of .*: NOT CHECKED' missing.txt && [[ $status -eq 2 ]] ||
  fail "without grids: exit $status, $(head -2 missing.txt)"
cd ../.. || exit 1
[[ $failures -eq 0 ]] && echo "water balance: the worked example on 1 and 3 processes, a planted error found"
