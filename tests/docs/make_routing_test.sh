#!/usr/bin/env bash
# make_routing.sh on grids of other cell sizes than the example's 100 m:
# 1. the example's grids resampled to 200 m (every second row and column): every subbasin is
#    routed once, the areas are the cell counts times 0.04 km2 (counted here from the grids),
#    the descriptions come from the headwaters down, and the outlet is the subbasin of the
#    lowest edge cell;
# 2. a flat catchment of 250 m cells with a flow-direction grid: the tree, lengths (a diagonal
#    step is 250 sqrt(2) m) and areas follow the directions, not the flat elevation model;
# 3. the storage constants kh and kv of every channel follow the rule of docs/routing.md on
#    1-hour and 1-day steps, on the example and on a flat catchment of 5 km cells whose long,
#    slow channels the routing divides into sub-channels even on daily steps: kh is the travel
#    time with the main channel full over the number of sub-channels and the step, kv four
#    times that; both worked out here from the printed channel values (the travel times of the
#    table solved for the common water level by bisection);
# 4. a flow-direction grid with a loop or two outlets, grids of different geometry, and a
#    missing or malformed step length or discharge range are refused with a message naming the
#    fault.
# Usage: make_routing_test.sh <examples/cucharas>
set -uo pipefail
example=$1
script=$example/make_routing.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# Every second row and column from the first, cell size doubled.
resample() {
  awk 'tolower($1) == "ncols" { print $1, int(($2 + 1) / 2); next }
       tolower($1) == "nrows" { print $1, int(($2 + 1) / 2); next }
       tolower($1) == "cellsize" { print $1, 2 * $2; next }
       $1 ~ /^[A-Za-z_]+$/ { print; next }
       { if (row++ % 2) next; line = ""; for (i = 1; i <= NF; i += 2) line = line (i > 1 ? " " : "") $i; print line }' "$1"
}
resample "$example/cucharas_dem100.asc" >"$work/dem200.asc"
resample "$example/cucharas_zones100.asc" >"$work/zones200.asc"
bash "$script" -t 1440 "$work/dem200.asc" "$work/zones200.asc" >"$work/routing200.txt" 2>"$work/err.txt" ||
  fail "make_routing.sh on 200 m grids failed: $(cat "$work/err.txt")"

# Cells of each subbasin (elevation and zone both valid) and the subbasin of the lowest cell
# with a neighbour outside the catchment, from the resampled grids.
awk 'FNR == 1 { ++f; r = 0 } $1 ~ /^[A-Za-z_]+$/ { if (tolower($1) == "nodata_value") nd[f] = $2; next }
     { for (c = 1; c <= NF; ++c) if ($c != nd[f]) v[f, r, c] = $c; ++r; nr = r; nc = NF }
     END {
       for (r = 0; r < nr; ++r) for (c = 1; c <= nc; ++c) if (((1, r, c) in v) && ((2, r, c) in v)) {
         cells[v[2, r, c]]++
         edge = 0
         for (i = -1; i <= 1; ++i) for (j = -1; j <= 1; ++j)
           if (!((1, r + i, c + j) in v) || !((2, r + i, c + j) in v)) edge = 1
         if (edge && (low == "" || v[1, r, c] + 0 < low)) { low = v[1, r, c] + 0; outletZone = v[2, r, c] }
       }
       for (z in cells) print "cells", z, cells[z]
       print "outlet", outletZone
     }' "$work/dem200.asc" "$work/zones200.asc" >"$work/geometry.txt"

# Checks the descriptions against the geometry: areas in km2 of cells of cellArea km2.
check_tree() { # <descriptions> <geometry> <cell area, km2>
  awk -v cellArea="$3" '
    FNR == NR { if ($1 == "cells") { cells[$2] = $3; total += $3 } else outletZone = $2; next }
    $1 == "end" { ended = 1; next }
    $1 == "TG" {
      d = $2; if (d in tg) print "subbasin " d " has two descriptions"
      tg[d] = ++lines; A = $0; sub(/^TG [0-9]+ \(A = /, "", A); A += 0
      expect = cells[d] * cellArea
      n = split($0, parts, / OL /)
      for (i = 2; i <= n; ++i) {
        split(parts[i], w, /[ (),=]+/); s = w[1]
        AE = parts[i]; sub(/.*AE = /, "", AE); AE += 0
        if (s in ol) print "subbasin " s " is routed twice"
        ol[s] = d
        if (s in tg) { if (area[s] - AE > 0.006 || AE - area[s] > 0.006) print "AE of " s " is " AE ", its A " area[s] }
        else if (cells[s] * cellArea - AE > 0.006 || AE - cells[s] * cellArea > 0.006)
          print "AE of " s " is " AE ", not " cells[s] " cells = " cells[s] * cellArea " km2"
        expect += AE
      }
      area[d] = A; last = d
      if (A - expect > 0.01 || expect - A > 0.01) print "A of " d " is " A ", not its cells and tributaries " expect
      next
    }
    { print "unexpected line: " $0 }
    END {
      if (!ended) print "no end line"
      for (z in cells) if (z != last && !(z in ol)) print "subbasin " z " is not routed"
      for (s in ol) if ((s in tg) && tg[s] > tg[ol[s]]) print "subbasin " s " is described after " ol[s] " below it"
      if (last != outletZone) print "the outlet is " last ", not " outletZone " of the lowest edge cell"
      if (area[last] - total * cellArea > 0.01 || total * cellArea - area[last] > 0.01)
        print "the outlet drains " area[last] " km2, the catchment has " total * cellArea
    }' "$2" "$1"
}
problems=$(check_tree "$work/routing200.txt" "$work/geometry.txt" 0.04)
[[ -z $problems ]] || fail "200 m descriptions: $problems"
[[ $(grep -c '^TG ' "$work/routing200.txt") -ge 2 ]] || fail "200 m grids gave fewer than two routing subbasins: $(cat "$work/routing200.txt")"
# A flat catchment of 3 rows and 9 columns of 250 m cells, subbasins 3, 2, 1 from west to
# east. The river runs east along row 2 to column 5, steps down to row 3 diagonally, and leaves
# the catchment east of row 3, column 9; the other cells drain into it.
grid() { # <file> then rows of values
  local file=$1; shift
  { printf 'ncols 9\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 250\nNODATA_value -9999\n'
    printf '%s\n' "$@"; } >"$work/$file"
}
grid flat_dem.asc '100 100 100 100 100 100 100 100 100' '100 100 100 100 100 100 100 100 100' \
  '100 100 100 100 100 100 100 100 100'
grid flat_zones.asc '3 3 3 2 2 2 1 1 1' '3 3 3 2 2 2 1 1 1' '3 3 3 2 2 2 1 1 1'
directions=('2 2 2 2 4 4 4 4 4' '1 1 1 1 2 4 4 4 4' '128 128 128 128 64 1 1 1 1')
grid flat_dir.asc "${directions[@]}"
bash "$script" -t 1440 "$work/flat_dem.asc" "$work/flat_zones.asc" "$work/flat_dir.asc" >"$work/flat.txt" 2>"$work/err.txt" ||
  fail "make_routing.sh with flow directions failed: $(cat "$work/err.txt")"
printf 'cells 1 9\ncells 2 9\ncells 3 9\noutlet 1\n' >"$work/flat_geometry.txt"
problems=$(check_tree "$work/flat.txt" "$work/flat_geometry.txt" 0.0625)
[[ -z $problems ]] || fail "flat catchment: $problems"
# Expected lengths: 3 to 2 two straight steps and one diagonal, 2 to 1 three straight steps.
awk -v l3="$(awk 'BEGIN { printf "%.0f", 250 * (2 + sqrt(2)) }')" '
  $1 == "TG" { n = split($0, p, / OL /); for (i = 2; i <= n; ++i) { L = p[i]; sub(/.*L = /, "", L); len[$2 "<" (p[i] + 0)] = L + 0 } }
  END { if (len["2<3"] != l3 || len["1<2"] != 750) { print "lengths 3 to 2: " len["2<3"] " (not " l3 "), 2 to 1: " len["1<2"] " (not 750)"; exit 1 } }' \
  "$work/flat.txt" || fail "flat catchment: $(cat "$work/flat.txt")"
grep -q 'I = 0.0010,' "$work/flat.txt" || fail "flat catchment: slope not the least slope 0.001: $(cat "$work/flat.txt")"

# The storage constants of every channel of a set of descriptions made for steps of <minutes>,
# worked out from the printed Bh, Bv, Th, Mh, Mv, I, L and AE: the travel time with the main
# channel full, t = L / (Mh R^(2/3) I^(1/2)), R = Bh Th / (Bh + 2 Th); the sub-channels J from
# the travel times at the lowest and the highest discharge of the table (qmin and qmax times
# AE), at most one step apart within a sub-channel. A travel time at discharge Q: the common
# level d where Mh Bh d R(Bh, d)^(2/3) I^(1/2) + Mv Bv (d - Th) R(Bv, d - Th)^(2/3) I^(1/2)
# = Q (the second term only above Th), by bisection; the velocity the discharge-weighted mean
# of both parts. The routing finds its velocities to 0.005 m/s, so a spread within 3 % of a
# whole number of steps admits either count. Prints the channels that break the rule.
check_constants() { # <descriptions> <minutes> <qmin> <qmax>
  awk -v hours="$(awk -v m="$2" 'BEGIN { print m / 60 }')" -v qmin="$3" -v qmax="$4" '
    function radius(B, d) { return B * d / (B + 2 * d) }
    function discharge(d) {
      return Mh * Bh * d * radius(Bh, d) ^ (2 / 3) * sqrt(I) + (d > Th ? Mv * Bv * (d - Th) * radius(Bv, d - Th) ^ (2 / 3) * sqrt(I) : 0)
    }
    function travel(Q,    low, high, d, i, Qm, Qf) {
      low = 0; high = 1; while (discharge(high) < Q) high *= 2
      for (i = 0; i < 200; ++i) { d = (low + high) / 2; if (discharge(d) < Q) low = d; else high = d }
      Qm = Mh * Bh * d * radius(Bh, d) ^ (2 / 3) * sqrt(I); Qf = discharge(d) - Qm
      return L / ((Qm * Qm / (Bh * d) + (Qf > 0 ? Qf * Qf / (Bv * (d - Th)) : 0)) / (Qm + Qf)) / 3600
    }
    function count(x) { return x <= 1 ? 1 : int(x) == x ? x : int(x) + 1 }
    function near(printed, raw) { if (raw < 0.01) raw = 0.01; return printed - raw <= 0.005 + 1e-9 && raw - printed <= 0.005 + 1e-9 }
    $1 == "TG" {
      n = split($0, parts, / OL /)
      for (i = 2; i <= n; ++i) {
        delete v; m = split(parts[i], w, /[ (),=]+/)
        for (j = 2; j < m; j += 2) v[w[j]] = w[j + 1] + 0
        Bh = v["Bh"]; Bv = v["Bv"]; Th = v["Th"]; Mh = v["Mh"]; Mv = v["Mv"]; I = v["I"]; L = v["L"]
        full = L / (Mh * radius(Bh, Th) ^ (2 / 3) * sqrt(I)) / 3600
        spread = (travel(qmin / 1000 * v["AE"]) - travel(qmax / 1000 * v["AE"])) / hours
        ok = 0
        for (J = count(0.97 * spread); J <= count(1.03 * spread); ++J)
          if (near(v["kh"], full / J / hours) && near(v["kv"], 4 * full / J / hours)) ok = 1
        if (!ok) printf "channel %d: kh %s, kv %s; the rule: travel time %.3f h, %s sub-channels, kh %.3f, kv %.3f steps of %s h\n",
                        w[1], v["kh"], v["kv"], full, count(spread), full / count(spread) / hours, 4 * full / count(spread) / hours, hours
        if (count(spread) > 1) divided = 1
      }
    }
    END { if (divided) print "divided" }' "$1"
}
# A catchment like the flat one, on 5 km cells: channels of 15 to 17 km, slow at low flow.
sed 's/^cellsize 250$/cellsize 5000/' "$work/flat_dem.asc" >"$work/wide_dem.asc"
sed 's/^cellsize 250$/cellsize 5000/' "$work/flat_zones.asc" >"$work/wide_zones.asc"
sed 's/^cellsize 250$/cellsize 5000/' "$work/flat_dir.asc" >"$work/wide_dir.asc"
for case in "example 60" "example 1440" "wide 60" "wide 1440"; do
  read -r name minutes <<<"$case"
  if [[ $name == example ]]; then grids=(); else grids=("$work/wide_dem.asc" "$work/wide_zones.asc" "$work/wide_dir.asc"); fi
  bash "$script" -t "$minutes" "${grids[@]}" >"$work/constants.txt" 2>"$work/err.txt" ||
    { fail "make_routing.sh -t $minutes on the $name grids failed: $(cat "$work/err.txt")"; continue; }
  problems=$(check_constants "$work/constants.txt" "$minutes" 1 5000)
  grep -q 'kh = 1, kv = 10,' "$work/constants.txt" && fail "$name, $minutes minutes: fixed constants kh 1, kv 10"
  [[ -z $(grep -v '^divided$' <<<"$problems") ]] || fail "$name, $minutes minutes: $(grep -v '^divided$' <<<"$problems")"
  # Hourly steps divide every channel; daily steps the long ones of the wide catchment.
  [[ $name == example && $minutes == 1440 ]] || grep -q '^divided$' <<<"$problems" ||
    fail "$name, $minutes minutes: no channel divided into sub-channels, the case shows nothing"
done
# Another discharge range gives other sub-channels: a range whose travel times lie within a
# day keeps the wide catchment's channels whole on daily steps.
bash "$script" -t 1440 -q 200,5000,20 "$work/wide_dem.asc" "$work/wide_zones.asc" "$work/wide_dir.asc" >"$work/constants.txt" 2>"$work/err.txt" ||
  fail "make_routing.sh -q 200,5000,20 failed: $(cat "$work/err.txt")"
problems=$(check_constants "$work/constants.txt" 1440 200 5000)
[[ -z $problems ]] || fail "wide catchment, -q 200,5000,20: $problems"

# Refused inputs: each case is the file to write, its rows, and a part of the message.
refused() { # <message part> [options] <dem> <zones> [<directions>]
  local expected=$1; shift
  [[ $1 == -* ]] || set -- -t 1440 "$@"
  if bash "$script" "$@" >"$work/out.txt" 2>"$work/err.txt"; then
    fail "accepted ($*), expected \"$expected\""
  elif ! grep -qF -- "$expected" "$work/err.txt"; then
    fail "message \"$(cat "$work/err.txt")\" lacks \"$expected\""
  fi
}
grid loop_dir.asc "${directions[0]}" '1 1 1 1 2 4 4 4 4' '128 128 128 128 64 1 1 16 1'
refused "cells do not drain to the outlet" "$work/flat_dem.asc" "$work/flat_zones.asc" "$work/loop_dir.asc"
grid two_dir.asc "${directions[0]}" '16 1 1 1 2 4 4 4 4' "${directions[2]}"
refused "2 cells drain out of the catchment" "$work/flat_dem.asc" "$work/flat_zones.asc" "$work/two_dir.asc"
grid bad_code_dir.asc "${directions[0]}" '1 1 1 3 2 4 4 4 4' "${directions[2]}"
refused "flow direction 3 in row 2, column 4" "$work/flat_dem.asc" "$work/flat_zones.asc" "$work/bad_code_dir.asc"
refused "not the geometry of" "$work/dem200.asc" "$example/cucharas_zones100.asc"
refused "give the minutes per step" -q 1,5000,50 "$work/flat_dem.asc" "$work/flat_zones.asc"
refused "-t 0: the minutes per step must be a number above 0" -t 0 "$work/flat_dem.asc" "$work/flat_zones.asc"
refused "-t 1,440: the minutes per step" -t 1,440 "$work/flat_dem.asc" "$work/flat_zones.asc"
refused "-q 5000,1,50: give <qmin>,<qmax>,<intervals>" -t 60 -q 5000,1,50 "$work/flat_dem.asc" "$work/flat_zones.asc"
[[ $failures -eq 0 ]] && echo "make_routing.sh: 200 m example, flat catchment with flow directions, storage constants by the rule on hourly and daily steps, refused inputs as expected"
exit $((failures > 0))
