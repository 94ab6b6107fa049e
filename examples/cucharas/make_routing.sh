#!/usr/bin/env bash
# Derives routing descriptions ([routing_model] of a control file) from an elevation model and
# a subbasin grid, and prints them (one line per routing subbasin, then the terminating "end").
# Without grids it takes the example's (cucharas_dem100.asc, cucharas_zones100.asc).
# Usage: make_routing.sh -t <minutes per step> [-q <qmin>,<qmax>,<intervals>] [<elevation grid> <subbasin grid> [<flow-direction grid>]]
#        make_routing.sh channels [<elevation grid> <subbasin grid> [<flow-direction grid>]]
#   -t  the step length of the routing in minutes (line 2 of [routing_model], 1440 for daily
#       steps, 60 for hourly ones): the storage constants kh and kv count in steps;
#   -q  the specific-discharge range and intervals of line 3 of [routing_model] (l/s/km2; the
#       example's 1,5000,50 when not given): they decide the number of sub-channels.
# The grids are ESRI ASCII grids of one geometry (the same ncols, nrows and cellsize, square
# cells of any size); lengths are in m and areas in km2 from that cell size.
#
# 1. Drainage directions: from the flow-direction grid when one is given (ESRI D8 codes: 1 east,
#    2 south-east, 4 south, 8 south-west, 16 west, 32 north-west, 64 north, 128 north-east;
#    exactly one catchment cell, the outlet, drains out of the catchment, and every other cell
#    reaches it). Otherwise a priority flood from the catchment outlet (the lowest catchment cell
#    at the edge of the catchment) over the eight neighbours of each cell, taking cells in the
#    order of their filled elevation (ties in the order they were reached); every cell drains
#    to the cell that reached it. Pits are thus filled and every cell drains to the outlet. On
#    flat land this cannot find the river: across a flat, water takes the shortest way to the
#    outlet, and on a wholly flat catchment the outlet is merely the first edge cell. There, give
#    a flow-direction grid (from a river map or a terrain-analysis tool).
# 2. Outlet of a subbasin: of its cells that drain into another subbasin (or are the catchment
#    outlet), the one with the largest upstream area. The subbasin it drains into is the
#    subbasin of the cell below that outlet; when the drainage path from there reaches the
#    outlet of that subbasin within 300 m, the two meet at a confluence and the tributary
#    drains into the subbasin below that one.
# 3. Channel of a tributary: the drainage path from the tributary's outlet to the outlet of the
#    subbasin it drains into; length L (m, one cell size per step, its square root of 2 times
#    diagonally), slope I = (elevation of the one outlet - elevation of the other) / L, at
#    least 0.001.
# 4. Catchment area of a channel AE: the area of the tributary with all subbasins above it;
#    the area of a routing subbasin (A) the same for the routing subbasin itself.
# 5. Channel shape from the catchment area AE (km2) by hydraulic-geometry rules of thumb for
#    gravel-bed mountain streams: main channel width Bh = 1.5 AE^0.45 m, depth Th = 0.3 AE^0.3
#    m, flood plain width Bv = 5 Bh, Manning-Strickler coefficients Mh = 25 and Mv = 15
#    m^(1/3)/s.
# 6. Storage constants by the rule of docs/routing.md, in steps of one sub-channel, from the
#    values as printed: the travel time t (h) of the channel with its main channel full,
#    L / (Mh R^(2/3) I^(1/2)) / 3600 with R = Bh Th / (Bh + 2 Th); the number of sub-channels J
#    the routing will divide the channel into (the spread of its travel times between the
#    lowest and the highest discharge of its water-level/discharge table, at most one step in
#    each sub-channel); kh = t / J / (step in hours), kv = 4 kh, both to two decimals and at
#    least 0.01 (translation only).
# 7. A catchment of one subbasin: its description routes the subbasin alone ("TG", its area, no
#    channel), and its channel is its main stream: from the catchment outlet up along the cell
#    of the largest upstream area to the divide, shaped by rule 5 with AE the subbasin's area.
# Descriptions are ordered from the headwaters down: a routing subbasin comes after every
# routing subbasin that drains into it.
# make_routing.sh channels: prints the cells of the channels in place of the descriptions, one
# line "row column code Bh Th" per cell (rows and columns from 0 at the upper left), from the
# outlet of the tributary down to the cell above the outlet of the subbasin it drains into (which
# starts that subbasin's channel), or down to the catchment outlet itself; in a catchment of one
# subbasin the main stream of rule 7, from the divide down to the outlet.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mode=descriptions
[[ ${1:-} == descriptions || ${1:-} == channels ]] && { mode=$1; shift; }
usage() { sed -n 's/^# Usage: /usage: /p; s/^#        make_routing/       make_routing/p' "$0" >&2; exit 2; }
minutes="" range=1,5000,50
while getopts "t:q:" option; do
  case $option in
  t) minutes=$OPTARG ;;
  q) range=$OPTARG ;;
  *) usage ;;
  esac
done
shift $((OPTIND - 1))
number='[0-9]+([.][0-9]*)?([eE][-+]?[0-9]+)?'
if [[ $mode == descriptions ]]; then
  [[ -n $minutes ]] || { echo "make_routing.sh: give the minutes per step of the routing (-t 1440 for daily steps)" >&2; usage; }
  [[ $minutes =~ ^$number$ ]] && awk -v m="$minutes" 'BEGIN { exit !(m > 0) }' ||
    { echo "make_routing.sh: -t $minutes: the minutes per step must be a number above 0" >&2; exit 2; }
  [[ $range =~ ^$number,$number,$number$ ]] && awk -v r="$range" 'BEGIN { split(r, q, ","); exit !(q[1] > 0 && q[2] > q[1] && q[3] >= 1) }' ||
    { echo "make_routing.sh: -q $range: give <qmin>,<qmax>,<intervals> with 0 < qmin < qmax and at least 1 interval" >&2; exit 2; }
fi
if [[ $# -eq 0 ]]; then set -- "$here/cucharas_dem100.asc" "$here/cucharas_zones100.asc"; fi
[[ $# -eq 2 || $# -eq 3 ]] || usage
for grid in "$@"; do [[ -r $grid ]] || { echo "make_routing.sh: cannot read $grid" >&2; exit 2; }; done
awk -v mode="$mode" -v grids=$# -v minutes="${minutes:-0}" -v range="$range" '
function push(id, key,    i, p, t) {
  ++heapSize; heapId[heapSize] = id; heapKey[heapSize] = key; heapSeq[heapSize] = ++sequence
  for (i = heapSize; i > 1; i = p) {
    p = int(i / 2)
    if (!before(i, p)) break
    swap(i, p)
  }
}
function before(i, j) { return heapKey[i] < heapKey[j] || (heapKey[i] == heapKey[j] && heapSeq[i] < heapSeq[j]) }
function swap(i, j,    t) {
  t = heapId[i]; heapId[i] = heapId[j]; heapId[j] = t
  t = heapKey[i]; heapKey[i] = heapKey[j]; heapKey[j] = t
  t = heapSeq[i]; heapSeq[i] = heapSeq[j]; heapSeq[j] = t
}
function pop(    top, i, l, r, m) {
  top = heapId[1]; popKey = heapKey[1]
  heapId[1] = heapId[heapSize]; heapKey[1] = heapKey[heapSize]; heapSeq[1] = heapSeq[heapSize]; --heapSize
  for (i = 1; ; i = m) {
    l = 2 * i; r = l + 1; m = i
    if (l <= heapSize && before(l, m)) m = l
    if (r <= heapSize && before(r, m)) m = r
    if (m == i) break
    swap(i, m)
  }
  return top
}
function inside(r, c) { return r >= 0 && r < nrows && c >= 0 && c < ncols && ((r, c) in zone) }
function PathLength(s, d,    cell, total) {
  total = 0
  for (cell = outlet[s]; cell != outlet[d] && (cell in below); cell = below[cell]) total += step[cell]
  return total
}
# Directions by a priority flood from the lowest edge cell of the catchment.
function PriorityFlood(    cell, rc, r, c, k, rr, cc, edge, outletKey, outletR, outletC, level) {
  # The catchment outlet: the lowest cell with a neighbour outside the catchment.
  outletKey = ""
  for (cell in zone) {
    split(cell, rc, SUBSEP); r = rc[1] + 0; c = rc[2] + 0
    edge = 0
    for (k = 1; k <= 8; ++k) if (!inside(r + dr[k], c + dc[k])) edge = 1
    if (edge && (outletKey == "" || dem[r, c] < dem[outletR, outletC] ||
                 (dem[r, c] == dem[outletR, outletC] && (r < outletR || (r == outletR && c < outletC))))) {
      outletKey = cell; outletR = r; outletC = c
    }
  }
  # Priority flood from the outlet.
  reached[outletR, outletC] = 1; push(outletR SUBSEP outletC, dem[outletR, outletC])
  order = 0
  while (heapSize > 0) {
    cell = pop(); level = popKey
    ordered[++order] = cell
    split(cell, rc, SUBSEP); r = rc[1] + 0; c = rc[2] + 0
    for (k = 1; k <= 8; ++k) {
      rr = r + dr[k]; cc = c + dc[k]
      if (!inside(rr, cc) || ((rr, cc) in reached)) continue
      reached[rr, cc] = 1
      below[rr, cc] = cell; step[rr, cc] = (dr[k] != 0 && dc[k] != 0) ? cellSize * sqrt(2) : cellSize
      push(rr SUBSEP cc, dem[rr, cc] > level ? dem[rr, cc] : level)
    }
  }
}
# Directions from the flow-direction grid (ESRI D8 codes); the outlet is the one cell that
# drains out of the catchment.
function FlowDirections(    cell, rc, r, c, k, code, rr, cc, outletCell, outlets, head, child) {
  split("32 64 128 16 1 8 4 2", d8, " ")
  for (cell in zone) {
    split(cell, rc, SUBSEP); r = rc[1] + 0; c = rc[2] + 0
    if (!(cell in direction)) fail("no flow direction in row " r + 1 ", column " c + 1)
    code = direction[cell]
    for (k = 1; k <= 8 && d8[k] != code; ++k) ;
    if (k > 8) fail("flow direction " code " in row " r + 1 ", column " c + 1 " is not an ESRI D8 code")
    rr = r + dr[k]; cc = c + dc[k]
    if (!inside(rr, cc)) { outletCell = cell; ++outlets; continue }
    below[cell] = rr SUBSEP cc; step[cell] = (dr[k] != 0 && dc[k] != 0) ? cellSize * sqrt(2) : cellSize
    children[rr, cc] = children[rr, cc] " " cell
  }
  if (outlets != 1) fail(outlets + 0 " cells drain out of the catchment: the flow directions must have one outlet")
  # From the outlet upwards: every cell comes after the cell it drains to.
  order = 0; ordered[++order] = outletCell
  for (head = 1; head <= order; ++head) {
    k = split(substr(children[ordered[head]], 2), child, " ")
    for (c = 1; c <= k; ++c) ordered[++order] = child[c]
  }
  if (order != length(zone)) fail(length(zone) - order " cells do not drain to the outlet (the flow directions form a loop)")
}
function round1(x) { return sprintf("%.1f", x) }
# Velocity [m/s] of the discharge Q [m3/s] in a rectangular section of width B [m] by
# Manning-Strickler, found as the routing finds it for its tables: by repeating v = M R^0.66667
# I^(1/2), R the hydraulic radius at the depth Q / v / B, from the starting value v until it
# changes by at most 0.005 m/s (at most 50 times). Sets flowDepth [m].
function Manning(Q, B, M, rootI, v,    area, radius, next_, iteration) {
  for (iteration = 1; iteration <= 50; ++iteration) {
    area = v > 0 ? Q / v : 0; flowDepth = area / B
    radius = 2 * flowDepth + B > 0 ? area / (2 * flowDepth + B) : 0
    next_ = radius > 0 ? M * radius ^ 0.66667 * rootI : 0
    if ((v > next_ ? v - next_ : next_ - v) <= 0.005) return next_
    v = next_
  }
  return next_
}
# Travel time [h] through a channel at the discharge Q [m3/s], the water spilling onto the
# flood plains above the depth Th of the main channel (the levels moved together until the main
# channel stands Th above the flood plains); mainVelocity carries over from call to call.
function TravelTime(Q, Bh, Bv, Th, Mh, Mv, rootI, L,    Qm, Qf, dm, df, vf, d0, d1, change, exchanged, iteration) {
  Qm = Q; Qf = 0; df = 0; vf = 0
  if (!(mainVelocity > 0)) mainVelocity = 1
  mainVelocity = Manning(Qm, Bh, Mh, rootI, mainVelocity); dm = flowDepth
  if (dm > Th) {
    vf = mainVelocity
    for (iteration = 1; iteration <= 50; ++iteration) {
      d0 = dm; d1 = (df + dm + Th) / 2; dm = d1; df = d1 - Th
      change = d0 > d1 ? d0 - d1 : d1 - d0
      exchanged = Bh * change * mainVelocity < Bv * change * vf ? Bh * change * mainVelocity : Bv * change * vf
      if (d0 > d1) { Qm -= exchanged; Qf += exchanged } else { Qm += exchanged; Qf -= exchanged }
      mainVelocity = Manning(Qm, Bh, Mh, rootI, mainVelocity); dm = flowDepth
      vf = Manning(Qf, Bv, Mv, rootI, vf); df = flowDepth
      if ((dm - df - Th > 0 ? dm - df - Th : Th + df - dm) <= 0.01) break
    }
  }
  return L / ((Qm * mainVelocity + Qf * vf) / (Qm + Qf)) / 3600
}
# The storage constants of a channel (rule 6) from its values as printed: "kh kv" in steps.
function StorageConstants(Bh, Bv, Th, Mh, Mv, I, L, AE,    hours, rootI, r, q, t, slowest, fastest, J, full, kh) {
  hours = minutes / 60; rootI = sqrt(I)
  # The rows of the table from the highest discharge down, as the routing builds them.
  mainVelocity = 1
  for (r = qIntervals + 1; r >= 1; --r) {
    q = exp(log(qMax) - (qIntervals + 1 - r) * log(qMax / qMin) / qIntervals)
    t = TravelTime(q / 1000 * AE, Bh, Bv, Th, Mh, Mv, rootI, L)
    if (r == qIntervals + 1) fastest = t
    if (r == 1) slowest = t
  }
  J = 1
  if (slowest > fastest + hours) for (J = 2; slowest / J > fastest / J + hours; ++J) ;
  full = L / (Mh * (Bh * Th / (Bh + 2 * Th)) ^ (2 / 3) * sqrt(I)) / 3600
  kh = full / J / hours
  return sprintf("%.2f %.2f", kh < 0.01 ? 0.01 : kh, 4 * kh < 0.01 ? 0.01 : 4 * kh)
}
function fail(text) { print "make_routing.sh: " text > "/dev/stderr"; failed = 1; exit 2 }
# The header of each grid: its keys up to the first line of values; all grids share ncols,
# nrows and cellsize.
FNR == 1 { ++file; row = 0; nodata = ""; delete header }
$1 ~ /^[A-Za-z_]+$/ {
  header[tolower($1)] = $2
  if (tolower($1) == "nodata_value") nodata = $2
  next
}
row == 0 {
  if (!("ncols" in header) || !("nrows" in header) || !("cellsize" in header) || header["cellsize"] <= 0)
    fail(FILENAME ": the header lacks ncols, nrows or a cellsize above 0")
  if (file == 1) { ncols = header["ncols"] + 0; nrows = header["nrows"] + 0; cellSize = header["cellsize"] + 0 }
  else if (header["ncols"] + 0 != ncols || header["nrows"] + 0 != nrows || header["cellsize"] + 0 != cellSize)
    fail(FILENAME ": not the geometry of " ARGV[1] " (ncols, nrows, cellsize)")
}
{ r = row++; if (NF != ncols) fail(FILENAME ": row " r + 1 " holds " NF " values, not " ncols) }
file == 1 { for (c = 1; c <= NF; ++c) if ($c != nodata) dem[r, c - 1] = $c + 0; next }
file == 2 { for (c = 1; c <= NF; ++c) if ($c != nodata && ((r, c - 1) in dem)) zone[r, c - 1] = $c + 0; next }
{ for (c = 1; c <= NF; ++c) if ($c != nodata) direction[r, c - 1] = $c + 0 }
END {
  if (failed) exit 2
  if (file != grids) fail("an empty grid file")
  cellArea = cellSize * cellSize / 1e6
  split(range, q, ","); qMin = q[1] + 0; qMax = q[2] + 0; qIntervals = int(q[3])
  split("-1 -1 -1 0 0 1 1 1", dr, " "); split("-1 0 1 -1 1 -1 0 1", dc, " ")
  if (grids == 3) FlowDirections()
  else PriorityFlood()
  # Upstream cells of every cell, from the last cell reached down to the outlet.
  for (i = order; i >= 1; --i) {
    cell = ordered[i]; area[cell] += 1
    if (cell in below) area[below[cell]] += area[cell]
  }
  # Outlet of every subbasin and the subbasin it drains into.
  for (cell in zone) {
    s = zone[cell]; cells[s] += 1
    if ((cell in below) && zone[below[cell]] == s) continue
    if (!(s in outlet) || area[cell] > area[outlet[s]]) outlet[s] = cell
  }
  for (s in outlet) downstream[s] = (outlet[s] in below) ? zone[below[outlet[s]]] : 0
  # A tributary that reaches the outlet of the subbasin below within 300 m joins at that outlet:
  # both meet at a confluence and drain into the next subbasin down.
  for (s in outlet)
    while (downstream[s] != 0 && downstream[downstream[s]] != 0 && PathLength(s, downstream[s]) <= 300)
      downstream[s] = downstream[downstream[s]]
  # Areas with all subbasins above, and the depth of each subbasin below the outlet.
  for (s in outlet) {
    for (t = s; t != 0; t = downstream[t]) { upstreamCells[t] += cells[s]; if (t != s) depth[s] += 1 }
  }
  count = 0
  for (s in outlet) if (downstream[s] != 0) { tributaries[downstream[s]] = tributaries[downstream[s]] " " s; routed[downstream[s]] = 1 }
  # Routing subbasins from the deepest to the outlet, codes ascending within a depth.
  for (s in routed) list[++count] = s
  for (i = 1; i <= count; ++i) for (j = i + 1; j <= count; ++j)
    if (depth[list[j]] > depth[list[i]] || (depth[list[j]] == depth[list[i]] && list[j] + 0 < list[i] + 0)) {
      t = list[i]; list[i] = list[j]; list[j] = t
    }
  for (i = 1; i <= count; ++i) {
    d = list[i]
    line = sprintf("TG %d (A = %.2f, AF = 1)", d, upstreamCells[d] * cellArea)
    n = split(substr(tributaries[d], 2), trib, " ")
    for (j = 1; j <= n; ++j) for (k = j + 1; k <= n; ++k) if (trib[k] + 0 < trib[j] + 0) { t = trib[j]; trib[j] = trib[k]; trib[k] = t }
    for (j = 1; j <= n; ++j) {
      s = trib[j]; length_ = PathLength(s, d)
      slope = (dem[outlet[s]] - dem[outlet[d]]) / length_
      if (slope < 0.001) slope = 0.001
      AE = upstreamCells[s] * cellArea
      Bh = 1.5 * AE ^ 0.45
      shape = sprintf("Bh = %s, Bv = %s, Th = %.2f, Mh = 25, Mv = 15, I = %.4f, L = %.0f, AE = %.2f",
                      round1(Bh), round1(5 * Bh), 0.3 * AE ^ 0.3, slope, length_, AE)
      if (mode == "descriptions") {
        split(StorageConstants(round1(Bh), round1(5 * Bh), sprintf("%.2f", 0.3 * AE ^ 0.3), 25, 15, sprintf("%.4f", slope),
                               sprintf("%.0f", length_), sprintf("%.2f", AE)), constants, " ")
        line = line sprintf(" OL %d (kh = %s, kv = %s, %s)", s, constants[1], constants[2], shape)
      }
      if (mode == "channels") {
        for (cell = outlet[s]; cell != outlet[d] && (cell in below); cell = below[cell]) {
          split(cell, rc, SUBSEP)
          printf "%d %d %d %s %.2f\n", rc[1], rc[2], s, round1(Bh), 0.3 * AE ^ 0.3
        }
        # The catchment outlet starts no channel of its own: the channels into its subbasin
        # run through it, so that the water reaching it leaves the surface.
        if (downstream[d] == 0) {
          split(outlet[d], rc, SUBSEP)
          printf "%d %d %d %s %.2f\n", rc[1], rc[2], s, round1(Bh), 0.3 * AE ^ 0.3
        }
      }
    }
    if (mode == "descriptions") print line
  }
  # A catchment of one subbasin has no tributary: its channel is its main stream, from the
  # divide down to the catchment outlet along the cells of the largest upstream area, shaped by
  # the area of the subbasin; its description routes the subbasin alone.
  if (count == 0) {
    for (s in outlet) d = s
    AE = upstreamCells[d] * cellArea
    if (mode == "descriptions") printf "TG %d (A = %.2f, AF = 1)\n", d, AE
    if (mode == "channels") {
      for (cell in below) {
        up = below[cell]
        if (!(up in source) || area[cell] > area[source[up]] || (area[cell] == area[source[up]] && cell < source[up])) source[up] = cell
      }
      n = 0
      for (cell = outlet[d]; cell != ""; cell = (cell in source) ? source[cell] : "") stream[++n] = cell
      for (i = n; i >= 1; --i) {
        split(stream[i], rc, SUBSEP)
        printf "%d %d %d %s %.2f\n", rc[1], rc[2], d, round1(1.5 * AE ^ 0.45), 0.3 * AE ^ 0.3
      }
    }
  }
  if (mode == "descriptions") print "end"
}' "$@"
