#include "soil/column/soil_river_exchange.h"

#include <algorithm>

#include "setup/tables/soil_entry.h"
#include "soil/column/soil_column.h"

namespace {

// The first layer from the top whose lower boundary lies at least depth [m] below the
// surface, at most L.
int LayerAtDepth(const SoilColumnArrays& c, double depth)
{
    double bottom = 0.0;
    for (int k = 1; k <= c.L; ++k) {
        bottom += c.d[k];
        if (bottom >= depth) return k;
    }
    return c.L;
}

// Takes up to `limit` [m/s] (not below 0) from `rest`; returns the take.
double Take(double& rest, double limit)
{
    const double take = std::max(0.0, std::min(rest, limit));
    rest -= take;
    return take;
}

void Exfiltrate(const RiverCell& cell, int G, int n, double zg, double zb, double dt, const SoilEntry& soil,
                SoilColumnArrays& c, RiverExchangeTotals& t)
{
    t.infiltration = 0.0;
    double E = cell.colmation > 0.0 ? cell.colmation * (zg - zb) * cell.width / cell.cellSize : 0.0;
    // Drainable water content of the groundwater layer, used for every layer drained.
    const double w = (c.theta0[G] + c.thetaI[G]) / 2.0 - soil.ThetaAt345(G);
    double rest = E;
    if (G < n) {
        c.rex[G] = Take(rest, (zg - c.z[G]) * w / dt);
        for (int j = G + 1; j <= n - 1; ++j) c.rex[j] = Take(rest, c.d[j] * w / dt);
        c.rex[n] = Take(rest, (c.z[n - 1] - zb) * w / dt);
    } else {
        c.rex[n] = Take(rest, (zg - zb) * w / dt);
    }
    E -= rest;
    t.exfiltration = E;
}

void Infiltrate(const RiverCell& cell, int G, int n, double zs, double zg, double dt, SoilColumnArrays& c,
                RiverExchangeTotals& t)
{
    t.exfiltration = 0.0;
    t.infiltration = 0.0;
    if (!cell.river || cell.mode == 1) return;
    RiverflowTableEntry& e = *cell.river;
    // Routing writes discharge and speed between steps; only `infiltrated` changes in the loop.
    const double A = e.speed != 0.0 ? e.flowm3s / e.speed : 0.0;  // m2, flow area
    const double hw = A / cell.width;                             // m, water depth
    const double Hs = G < n ? zg : c.H[n];
    double I = cell.colmation > 0.0
                   ? (zs - cell.depth + hw - Hs) * cell.colmation * cell.width * cell.cellSize
                   : 0.0;  // m3/s
    if (I < 0.0) I = 0.0;
#pragma omp critical
    I = std::min(I, e.flowm3s - e.infiltrated);
    const double rate = I / (cell.cellSize * cell.cellSize);
    if (rate <= 0.0) return;
    const double surfaceDepth = cell.depth - hw;
    const int m = surfaceDepth <= 0.0 ? 1 : LayerAtDepth(c, surfaceDepth) + 1;
    double rest = rate;
    // Fills layer j by its free pore space; a layer above saturation gives water back.
    const auto fill = [&](int j) {
        const double take = std::min(rest, (c.thetaSat[j] - (c.theta0[j] + c.thetaI[j]) / 2.0) * c.d[j] / dt);
        c.rin[j] = take;
        rest -= take;
        if (take > 0.0) t.source = &e;
    };
    if (G >= n)
        for (int j = n; j <= G && rest > 0.0; ++j) fill(j);
    for (int j = n - 1; j >= m + 1 && rest > 0.0; --j) fill(j);
    t.infiltration = rate - rest;
}

}  // namespace

void RiverSoilExchange(const RiverCell& cell, int G, double dt, const SoilEntry& soil, SoilColumnArrays& c,
                       RiverExchangeTotals& totals)
{
    if (cell.mode <= 0) return;
    for (int k = 1; k <= c.L; ++k) c.rin[k] = c.rex[k] = 0.0;
    if (!cell.takesPart || cell.depth <= 0.0 || cell.width <= 0.0) return;
    const int n = LayerAtDepth(c, cell.depth);
    const double zs = c.z[0], zg = zs + cell.groundwaterDistance, zb = zs - cell.depth;
    if (zb < zg)
        Exfiltrate(cell, G, n, zg, zb, dt, soil, c, totals);
    else
        Infiltrate(cell, G, n, zs, zg, dt, c, totals);
}

// `infiltrated` sums the water steps of every sub-step and cell, each weighted by the share f =
// dt / stepLength of the time step it covers, so that routing, which removes infiltrated x
// stepLength from the channel, removes the volume the cells took in: sum of rate x cs^2 x dt.
// It never exceeds the discharge Q = flowm3s >= 0: it starts at 0, and a cell takes at most
// I <= Q - before (RiverSoilExchange), so after its booking with 0 < f <= 1
//   before + f I <= before + f (Q - before) = (1 - f) before + f Q <= Q   whenever before <= Q.
void BookRiverInfiltration(const RiverCell& cell, double rate, double dt)
{
    const double share = dt / cell.stepLength;
#pragma omp critical
    cell.river->infiltrated += rate * cell.cellSize * cell.cellSize * share;
}
