/*
 * Moves the snow pack of a cell between the snow model's stacks and the column arrays, where level
 * j sits at index j - S, directly above soil layer 1. On entry, levels with ice get thickness,
 * water content and temperature, and the others are blanked. Released water goes into the pores of
 * the two upper soil layers, and the remainder is returned. On the way back the levels are summed
 * and the melt follows from the balance against the old total.
 */
#include "soil/column/soil_snow_column.h"

#include <algorithm>

#include "setup/tables/soil_entry.h"
#include "soil/heat/soil_heat.h"

int SnowTopIndex(int S, const double* solid)
{
    if (S < 1 || !(solid[S] > 0.0)) return 1;
    // With S = 3 and ice on levels 2 and 3 only, b ends at 1 and -1 is returned, the column index
    // of level 2.
    int b = 0;
    while (b < S - 1 && solid[S - 1 - b] > 0.0) ++b;
    return -b;
}

int EnterSnowLayers(int S, const SoilEntry& snowType, const SnowStacksOfCell& s, double* d, double* theta, double* T)
{
    int upper = S + 1;
    // Runs from the ground upwards because an unknown T[k] is taken from T[k + 1], which must be
    // settled first; for level S that is soil layer 1.
    for (int j = S; j >= 1; --j) {
        const int k = j - S;
        if (s.solid[j] > 0.0) {
            upper = j;
            if (s.density[j] <= NoHeatValue) s.density[j] = snowType.DryDensity[j] / 1000.0;
            // Needs the density settled above: 50 mm at 0.25 gives 50 / 0.25 / 1000 = 0.2 m.
            if (s.thickness[j] <= NoHeatValue) s.thickness[j] = (s.solid[j] + s.liquid[j]) / s.density[j] / 1000.0;
            d[k] = s.thickness[j];
            theta[k] = (s.liquid[j] + s.solid[j]) / (1000.0 * d[k]);
            if (T[k] <= NoHeatValue) T[k] = std::min(T[k + 1], 0.0);
        } else {
            s.density[j] = s.thickness[j] = NoHeatValue;
            d[k] = theta[k] = NoHeatValue;
            s.temperature[j] = T[k] = NoHeatValue;
        }
    }
    return upper;
}

double PourSnowWater(double water, int L, double* theta, const double* thetaSat, const double* d)
{
    for (int k = 1; k <= std::min(2, L) && water > 0.0; ++k) {
        const double room = std::max(0.0, (thetaSat[k] - theta[k]) * d[k] * 1000.0);
        const double taken = std::min(water, room);
        theta[k] = std::min(thetaSat[k], theta[k] + taken / (1000.0 * d[k]));
        water -= taken;
    }
    return water;
}

SnowPackTotals WriteBackSnowPack(int S, double* solid, double* liquid, double* upperIndex, double oldTotal)
{
    SnowPackTotals t;
    int top = 0;
    for (int j = 1; j <= S; ++j) {
        t.solid += solid[j];
        t.liquid += liquid[j];
        if (top == 0 && solid[j] > 0.0) top = j;
    }
    solid[0] = t.solid;
    liquid[0] = t.liquid;
    if (top > 0) *upperIndex = top;
    // A pack that gained water gives 0, not a negative melt.
    t.melt = std::max(0.0, oldTotal - t.solid - t.liquid);
    return t;
}
