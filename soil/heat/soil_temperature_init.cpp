/*
 * Fills starting temperatures for soil and snow by depth-weighting a ground and an air value, and
 * builds an equilibrium profile from freezing and thawing degree days. For that profile, layer
 * conductivities give the temperature at a reference layer, from which the other layers are
 * filled. Results go into arrays and records owned by the caller, so nothing is kept here between
 * calls.
 */
#include "soil/heat/soil_temperature_init.h"

#include <algorithm>
#include <cmath>

#include "soil/heat/soil_heat.h"

namespace {
constexpr double AirConductivity = 0.0262;  // W/(m K)
}

void InitialSoilTemperatures(int L, const double* z, double Tb, double Ta, double* T)
{
    T[0] = Tb;
    const double depth = z[0] - z[L];
    for (int k = 1; k <= L; ++k) {
        // Taking the layer's middle keeps T[L] short of Tb: boundaries at 0, -1 and -2 m give
        // weights 0.25 and 0.75.
        const double w = (z[0] - (z[k - 1] + z[k]) / 2.0) / depth;
        T[k] = Tb * w + Ta * (1.0 - w);
    }
}

int InitialSnowTemperatures(int S, const double* ice, const double* height, const double* thickness, double T1,
                            double Ta, double* T)
{
    int u = S + 1;
    if (ice[S] > 0.0) {
        u = S;
        while (u > 1 && ice[u - 1] > 0.0) --u;
    }
    for (int l = 0; l < std::min(u, S + 1); ++l) T[l] = NoHeatValue;
    if (u > S) return u;
    const double surface = height[u] + thickness[u];
    const double H = surface - height[S];
    const double ground = std::min(T1, 0.0);
    for (int l = u; l <= S; ++l) {
        // The top level uses half its own thickness because height[u - 1] lies outside the pack.
        const double w = l == u ? thickness[u] / 2.0 : surface - (height[l] + height[l - 1]) / 2.0;
        const double f = H > 0.0 ? w / H : 0.0;
        T[l] = ground * f + Ta * (1.0 - f);
    }
    return u;
}

void AccumulateDegreeDays(DegreeDays& cell, double airTemperature, bool endOfDay, int stepsOfDay)
{
    cell.daily += airTemperature;
    cell.annual += airTemperature;
    if (!endOfDay) return;
    const double mean = cell.daily / stepsOfDay;
    if (mean >= 0.0) cell.thawing += mean;
    else cell.freezing -= mean;
    cell.daily = 0.0;
}

double TemperatureAtPermafrostTop(double lamThawed, double lamFrozen, const PreSpinUpClimate& c)
{
    // With conductivities 1 thawed and 2 frozen, n-factors 1, 1000 thawing and 2000 freezing
    // degree days in one year: (1000 - 4000) / 730 = -4.1 degC.
    return (lamThawed * c.nThawing * c.thawingDegreeDays - c.nFreezing * lamFrozen * c.freezingDegreeDays) /
           (lamFrozen * c.years * 365.0);
}

double PreSpinUpConductivity(double p, double theta, double lamDry, double lamX)
{
    const double a = 1.0 - p;
    const double g = a + theta;
    // The exponents add up to 1, a geometric mean over solids and water; g must be above 0.
    return g * std::pow(lamDry, a / g) * std::pow(lamX, theta / g) + AirConductivity * (p - theta);
}

void PreSpinUpProfile(const PreSpinUpColumn& col, const PreSpinUpClimate& climate, double lamWat, double lamIce,
                      double* T)
{
    const int L = col.L;
    const double* z = col.z;
    int n = 1;
    while (n < L && z[0] - z[n] < 1.0) ++n;
    const int r = std::max(1, n / 3);
    const double lamThawed = PreSpinUpConductivity(col.porosity[r], col.theta[r], col.lamDry[r], lamWat);
    const double lamFrozen = PreSpinUpConductivity(col.porosity[r], col.theta[r], col.lamDry[r], lamIce);
    const double Ttop = TemperatureAtPermafrostTop(lamThawed, lamFrozen, climate);
    // Reads T[k - 1], so layers must be filled from the top down.
    auto gradientStep = [&](int k, bool thawed) {
        const double lam = PreSpinUpConductivity(col.porosity[k], col.theta[k], col.lamDry[k], thawed ? lamWat : lamIce);
        return T[k - 1] + climate.geothermalFlux * (z[k - 1] - z[k]) / lam;
    };
    if (Ttop < 0.0) {
        T[n] = Ttop;
        for (int k = n + 1; k <= L; ++k) T[k] = gradientStep(k, T[k - 1] > 0.0);
        // Gives the mean temperature at k = 0 and would meet Ttop at k = n.
        for (int k = n - 1; k >= 0; --k)
            T[k] = climate.meanTemperature + (Ttop - climate.meanTemperature) * (z[0] - z[k]) / (z[0] - z[n]);
    } else {
        T[1] = climate.meanTemperature;
        for (int k = 2; k <= L; ++k) T[k] = gradientStep(k, true);
    }
}
