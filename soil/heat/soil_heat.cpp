/*
 * Advances the temperatures of one column and reads the frost state from them. The explicit route
 * runs HeatFluxes, TemperatureChange and ApplyTemperatureChange in that order, each using the
 * arrays the one before filled; SolveHeatConduction does the same work in a single implicit solve.
 * Both need conductivities and heat capacities computed beforehand.
 */
#include "soil/heat/soil_heat.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double AirConductivity = 0.0262;  // W/(m K)
constexpr double FrozenLimit = 0.99;        // liquid fraction below which ice enters the conductivity
constexpr double SaturatedAirFraction = 0.01;
}  // namespace

ConductivityFactors MakeConductivityFactors(double porosity, double lamDry, double lamWat)
{
    return {std::pow(lamDry, 1.0 - porosity), std::pow(lamWat, porosity), std::log(lamDry)};
}

void ThermalConductivity(int firstIndex, int top, int L, double* lambda, const HeatLayerProperties& layers,
                         const double* liquid, const double* theta, double lamWat, double lamIce)
{
    for (int k = firstIndex; k <= top; ++k) lambda[k] = NoHeatValue;
    const double logWat = std::log(lamWat), logIce = std::log(lamIce);
    for (int k = top + 1; k <= L; ++k) {
        const double n = layers.porosity[k];
        const double lamDry = layers.lamDry[k];
        const double lf = liquid[k];
        const double w = theta[k];
        const double g = std::min(1.0 - n + w, 1.0);
        // An almost massless layer would make the division by g below blow up, so it takes the dry
        // value.
        if (g < 1e-5) {
            lambda[k] = lamDry;
            continue;
        }
        const double air = n - w;
        const bool frozen = lf < FrozenLimit;
        // Porosity 0.4 with water 0.3 leaves air 0.1 and g 0.9, the mixed case; water 0.395 leaves
        // 0.005 and counts as saturated, where the air term is dropped.
        if (air >= SaturatedAirFraction) {
            // g lamDry^((1 - n)/g) lamWat^(w lf/g) [lamIce^((1 - lf) w/g)]
            double exponent = (1.0 - n) * layers.factors[k].logDry + w * lf * logWat;
            if (frozen) exponent += (1.0 - lf) * w * logIce;
            lambda[k] = AirConductivity * air + g * std::exp(exponent / g);
        } else if (frozen) {
            // lamDry^(1 - n) lamWat^(lf w) lamIce^((1 - lf) w)
            lambda[k] = layers.factors[k].dryPower * std::exp(lf * w * logWat + (1.0 - lf) * w * logIce);
        } else {
            lambda[k] = layers.factors[k].waterPower * layers.factors[k].dryPower;
        }
    }
}

void LatentHeat(int top, int L, const double* theta, const double* thetaRes, double* dLiquid, double latHeat,
                double rhoWater)
{
    for (int k = top + 1; k <= L; ++k) {
        const double w = theta[k] - thetaRes[k];
        // The slope is overwritten by the result, so a second call without fresh slopes would
        // apply the factors twice.
        dLiquid[k] = w > 0.0 ? latHeat * rhoWater * w * dLiquid[k] : 0.0;
    }
}

double BoundaryTemperature(double airTemperature, double nFactor, double surfaceTemperature)
{
    return surfaceTemperature > NoHeatValue ? surfaceTemperature : airTemperature * nFactor;
}

void HeatFluxes(int top, int L, double* G, const double* lambda, const double* d, const double* T, double Tb,
                double airTemperature, double nFactor, double surfaceTemperature)
{
    const double Ts = BoundaryTemperature(airTemperature, nFactor, surfaceTemperature);
    // The boundary lies only half a layer from the centre, hence the factor 2 here and at G[L].
    G[top] = -2.0 * lambda[top + 1] / d[top + 1] * (Ts - T[top + 1]);
    // A warmer layer below gives a positive flux: lambda 1.5, 2 and 4 degC, thicknesses 0.2 and
    // 0.4 m give 1.5 * 2 / 0.3 = 10 W/m2 upwards.
    for (int k = top + 1; k < L; ++k) G[k] = -lambda[k] * (T[k] - T[k + 1]) / ((d[k] + d[k + 1]) / 2.0);
    G[L] = -2.0 * lambda[L] / d[L] * (T[L] - Tb);
}

void TemperatureChange(int top, int L, double* dT, const double* G, const double* d, const double* C,
                       double stepSeconds)
{
    // A step shorter than one second becomes 0 and changes nothing.
    const double seconds = std::trunc(stepSeconds);
    for (int k = top + 1; k <= L; ++k) dT[k] = seconds * (G[k] - G[k - 1]) / (d[k] * C[k]);
}

void ApplyTemperatureChange(int top, int L, double* Tnew, const double* Tstart, const double* dT, const double* G,
                            double Tb, double airTemperature, double surfaceTemperature, bool limit)
{
    for (int i = L; i >= top + 1; --i) {
        double t = Tnew[i] + dT[i];
        if (limit) {
            // The neighbours come from Tstart, which must therefore be a different array from
            // Tnew: layer i + 1 has already been updated when layer i is limited.
            const double below = i == L ? Tb : Tstart[i + 1];
            const double above = i == top + 1 ? (surfaceTemperature > NoHeatValue ? surfaceTemperature : airTemperature)
                                              : Tstart[i - 1];
            const double Gu = G[i - 1];
            const double Gl = G[i];
            // Heat passing through upwards cannot warm the layer beyond the one below, nor heat
            // passing downwards beyond the one above. A layer losing heat on both sides stops at
            // the colder neighbour, one gaining on both sides at the warmer.
            if (Gu >= 0.0 && Gl >= 0.0) t = std::min(t, below);
            else if (Gu >= 0.0) t = std::max(t, std::min(below, above));
            else if (Gl < 0.0) t = std::min(t, above);
            else t = std::min(t, std::max(below, above));
        }
        Tnew[i] = t;
    }
}

void SolveHeatConduction(int top, int L, const double* lambda, const double* C, double stepSeconds,
                         double boundaryFactor, double boundaryTemperature, double Tb, const double* d,
                         const double* Tstart, const TridiagonalWork& work, double* Tout,
                         const HeatAdvection* advection)
{
    double* a = work.a;
    double* b = work.b;
    double* c = work.c;
    double* r = work.r;
    const int k0 = top + 1;
    const double m = 2.0 * stepSeconds;
    const double Tt = boundaryFactor * boundaryTemperature;
    for (int k = k0; k <= L; ++k) {
        const double dc = d[k] * C[k];
        // Twice the step over the sum of two thicknesses is the step over the distance between
        // centres. With 3600 s, lambda 1, both layers 0.1 m and C 2e6 this is -7200 / (0.2 * 2e5)
        // = -0.18.
        a[k] = k > k0 ? -m * lambda[k - 1] / ((d[k - 1] + d[k]) * dc) : 0.0;
        c[k] = k < L ? -m * lambda[k] / ((d[k] + d[k + 1]) * dc) : 0.0;
        // Conduction to the boundary half a layer away (surface above k0, Tb below L).
        const double top_ = k == k0 ? m * lambda[k] / (d[k] * dc) : 0.0;
        const double bottom = k == L ? m * lambda[k] / (d[k] * dc) : 0.0;
        // a and c are never positive, so the diagonal outweighs them by at least 1 and the
        // elimination below needs no pivoting.
        b[k] = 1.0 - a[k] - c[k] + top_ + bottom;
        r[k] = Tstart[k] + top_ * Tt + bottom * Tb;
        if (!advection) continue;
        // Water entering the layer mixes in at the temperature it comes with.
        const double x = WaterHeatCapacity * stepSeconds / dc;
        // Only inflow enters the balance, since water leaving a layer does so at the layer's own
        // temperature. What is added to b here is taken from a or c, or goes to r when the water
        // comes from outside the column.
        const double fromAbove = advection->q[k - 1] < 0.0 ? -advection->q[k - 1] * x : 0.0;
        const double fromBelow = advection->q[k] > 0.0 ? advection->q[k] * x : 0.0;
        const double macro = advection->macropore ? std::max(0.0, advection->macropore[k]) * x : 0.0;
        b[k] += fromAbove + fromBelow + macro;
        r[k] += macro * advection->waterTemperature;
        if (k > k0) a[k] -= fromAbove;
        else r[k] += fromAbove * advection->waterTemperature;
        if (k < L) c[k] -= fromBelow;
        else r[k] += fromBelow * advection->bottomTemperature;
    }
    // Forward elimination changes b and r in place, then the temperatures follow from layer L
    // upwards. Tstart is no longer read here, which is why Tout may share its array.
    for (int k = k0 + 1; k <= L; ++k) {
        const double f = a[k] / b[k - 1];
        b[k] -= c[k - 1] * f;
        r[k] -= f * r[k - 1];
    }
    Tout[L] = r[L] / b[L];
    for (int k = L - 1; k >= k0; --k) Tout[k] = (r[k] - c[k] * Tout[k + 1]) / b[k];
}

double FluxBoundaryTemperature(double fluxUp, double dL, double lambdaL, double TL)
{
    // HeatFluxes' formula for G[L] solved for Tb: 0.06 W/m2 through a 2 m layer of lambda 1.5
    // needs 0.04 K more than TL.
    return fluxUp * dL / (2.0 * lambdaL) + TL;
}

int HeatStepCount(double rateTop, double Ttop, double airTemperature, double stepSeconds, double shortestSeconds,
                  double longestSeconds)
{
    int n = 1;
    // A trial change of 3 K against a difference of 4 K gives n = 3, the first n with 3 <= 0.25 *
    // n * 4. With no difference the bound is 0 and only shortestSeconds, which must be above 0,
    // ends the growth. The longest step is enforced even if that goes below the shortest.
    while ((std::fabs(rateTop) > 0.25 * n * std::fabs(airTemperature - Ttop) && stepSeconds / n > shortestSeconds) ||
           stepSeconds / n > longestSeconds)
        ++n;
    return n;
}

double FreezingTemperature(const double* liquidTable, int N, double threshold)
{
    int m = 1;
    while (m < N && liquidTable[m] > threshold) ++m;
    // With N = 1000 and the first entry at or below the threshold at position 25, the result is
    // -0.25 degC.
    return -10.0 * m / N;
}

double ThawDepth(int L, const double* T, const double* Tf, const double* z, double Tb)
{
    double depth = 0.0;
    for (int k = 1; k < L; ++k) {
        // Both temperatures are compared with Tf[k], so T[k] - T[k + 1] is positive and w stays
        // within 0 to 1. A deeper crossing overwrites a shallower one.
        if (T[k] > Tf[k] && T[k + 1] <= Tf[k]) {
            const double upper = (z[k - 1] + z[k]) / 2.0;
            const double lower = (z[k] + z[k + 1]) / 2.0;
            const double w = (T[k] - Tf[k]) / (T[k] - T[k + 1]);
            depth = upper + w * (lower - upper) - z[0];
        }
    }
    if (T[L] > Tf[L] && Tf[L] >= Tb) depth = z[L] - z[0];
    return depth;
}

double FrozenSoilInGroundwater(int L, const double* T, const double* Tf, const double* z, double thawDepth,
                               int groundwaterLayer)
{
    if (groundwaterLayer < 1) return 0.0;
    double frozen = 0.0;
    // Depths are positive here but thawDepth is negative, hence the sign change: with -0.5, a
    // frozen layer starting 0.6 m down counts and one starting at 0.4 m does not.
    for (int k = std::max(1, groundwaterLayer); k <= L; ++k)
        if (T[k] <= Tf[k] && z[0] - z[k - 1] > -thawDepth) frozen += z[k - 1] - z[k];
    return frozen;
}
