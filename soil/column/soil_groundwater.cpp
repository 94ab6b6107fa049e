/*
 * Follows the water balance of a column as its groundwater table moves. Recharge over a step comes
 * from the old and new table positions, while the adjustment to an external level rewrites theta
 * and returns the change in stored water. That adjustment and the drainable volume rest on the
 * same specific yield per layer.
 */
#include "soil/column/soil_groundwater.h"

#include <algorithm>

#include "setup/tables/soil_entry.h"

namespace {

// Specific yield of layer j: water released between saturation and 3.45 m of suction.
double SpecificYield(const SoilEntry& soil, int j)
{
    return soil.theta_sat[j] - soil.ThetaAt345(j);
}

}  // namespace

double GroundwaterLevelChangeVolume(bool coupled, bool groundwaterModelActive, int oldLayer, int newLayer,
                                   double oldTable, double newTable, double dt, const double* z,
                                   const double* theta, const double* thetaSat, const double* theta0,
                                   const double* X, const double* d, const double* q,
                                   const GroundwaterExchange& exchange)
{
    const double c = 1000.0 * dt;
    // The minus turns the upward-positive flux through the upper boundary of the table's layer
    // into recharge. In layer 1 that boundary is the surface, so the result is 0.
    if (coupled) return newLayer >= 2 ? -c * q[newLayer - 1] : 0.0;
    const double zo = oldTable, zn = newTable;
    double S = 0.0;  // mm
    if (newLayer == oldLayer) {
        const int G = oldLayer;
        const double top = z[G - 1];
        // theta_sat less the water content of the unsaturated part of the layer above the table.
        if (zn <= zo && top != zn)
            S = 1000.0 * (zn - zo) * (thetaSat[G] - (d[G] * theta[G] - (zn - z[G]) * thetaSat[G]) / (top - zn));
        else if (zn > zo && top != zo)
            S = 1000.0 * (zn - zo) * (thetaSat[G] - (d[G] * theta0[G] - (zo - z[G]) * thetaSat[G]) / (top - zo));
    } else if (newLayer < oldLayer) {
        const int N = newLayer;
        S = 1000.0 * (zn - z[N]) * (thetaSat[N] - (theta[N] - dt * X[N] / d[N]));
        for (int j = N + 1; j <= oldLayer; ++j) S += 1000.0 * (theta[j] - theta0[j]) * d[j];
    } else {
        const int G = oldLayer;
        S = 1000.0 * (z[G] - zo) * (thetaSat[G] - theta[G]);
        for (int j = G + 1; j <= newLayer; ++j) S += 1000.0 * (theta[j] - theta0[j]) * d[j];
    }
    // Water that left the groundwater during the step was replaced by recharge as far as the table
    // did not fall, so net outflow adds to the storage change.
    double outflow = exchange.baseflow + exchange.extraction;
    if (groundwaterModelActive) outflow += exchange.riverExfiltration - exchange.riverInfiltration;
    return c * outflow + S;
}

TableAdjustment AdjustToGroundwaterTable(const SoilEntry& soil, int layer, double table, double external,
                                         const double* z, const double* d, double* theta)
{
    const int L = soil.LayerCount;
    const int G = layer;
    double storedBefore = 0.0;
    for (int j = 1; j <= L; ++j) storedBefore += theta[j] * d[j];
    int N = G;
    double c = external;
    if (c < table) {
        if (c < z[L]) {
            c = z[L];
            N = L;
        } else {
            while (N < L && z[N] > c) ++N;
        }
        if (N == G) {
            // With a yield of 0.2, a thickness of 0.5 m and a fall of 0.25 m, theta drops by 0.1.
            theta[G] -= SpecificYield(soil, G) * (table - c) / d[G];
        } else {
            theta[G] -= SpecificYield(soil, G) * (table - z[G]) / d[G];
            for (int j = G + 1; j < N; ++j) theta[j] -= SpecificYield(soil, j);
            theta[N] -= SpecificYield(soil, N) * (z[N - 1] - c) / d[N];
        }
    } else {
        const double rise = c - table;
        if (G > 1 && c > z[G - 1]) {
            // Searching from the top, a level exactly on a boundary goes to the layer below it;
            // the falling search above keeps it in the upper layer.
            N = 1;
            while (N < G && z[N] >= c) ++N;
            theta[G] = soil.theta_sat[G];
            for (int j = N + 1; j < G; ++j) theta[j] = soil.theta_sat[j];
            const double gain = (c - z[N]) * (soil.theta_sat[N] - theta[N]);
            theta[N] = std::min(soil.theta_sat[N], theta[N] + gain / d[N]);
        } else {
            const double raised = theta[G] + (soil.theta_sat[G] - theta[G]) * rise / d[G];
            // The inner bound caps a rise beyond the layer at saturation; the outer one keeps a
            // layer already above saturation from losing water.
            theta[G] = std::max(theta[G], std::min(soil.theta_sat[G], raised));
        }
    }
    double storedAfter = 0.0;
    for (int j = 1; j <= L; ++j) storedAfter += theta[j] * d[j];
    return TableAdjustment{N, c, 1000.0 * (storedAfter - storedBefore)};
}

double DrainablePoreVolume(const SoilEntry& soil, int layer, const double* d)
{
    double volume = 0.0;
    // Layer 0 counts from 1; from the last layer on, the sum is empty.
    for (int j = std::max(layer, 1); j < soil.LayerCount; ++j) volume += 1000.0 * d[j] * SpecificYield(soil, j);
    return volume;
}
