// The hydraulic lookup tables of a soil layer (van Genuchten-Mualem relations tabulated at
// fixed suctions) and the lookups the soil model calls per cell, layer and sub-step. The
// lookups only read the entry and allocate nothing.
#include <algorithm>
#include <cmath>

#include "setup/tables/soil_entry.h"
#include "setup/tables/soil_table_lookup.h"

namespace {

constexpr int N = SoilTableSize;

// Suctions [m] of table elements 1..30.
constexpr SoilCurveTable SuctionBreakpoints = {
    0.0, 0.0, 0.0005, 0.001, 0.002, 0.005, 0.007, 0.01, 0.02, 0.03, 0.05, 0.07, 0.1,   0.15,  0.2,  0.3,
    0.4, 0.6, 0.8,    1.2,   1.6,   2.6,   3.45,  6.9,  20.0, 35.0, 50.0, 75.0, 100.0, 125.0, 150.0};

}  // namespace

// Fills the raw arrays of layer j first and builds the two FallingTable curves from them last. The
// van Genuchten parameters of the layer must be set before the call, and a change to them later
// needs another call to reach the lookups.
void SoilEntry::InitLayerTables(int j)
{
    const std::size_t needed = static_cast<std::size_t>(j) + 1;
    for (std::vector<SoilCurveTable>* table : {&KrThetaTable, &KrTable, &ThetaTable, &SuctionTable})
        if (table->size() < needed) table->resize(needed, SoilCurveTable{});
    for (std::vector<FallingTable>* curve : {&SuctionCurve, &KrCurve})
        if (curve->size() < needed) curve->resize(needed);

    const double saturated = theta_sat[j];
    const double residual = theta_res[j];
    const double a = alpha[j];
    const double n = Par_n[j];
    const double m = Par_m[j];
    const double tau = Par_tau[j];
    SoilCurveTable& theta = ThetaTable[j];
    SoilCurveTable& krTheta = KrThetaTable[j];
    SoilCurveTable& kr = KrTable[j];

    // Every layer shares the same suctions, so layers differ only in their water contents and
    // conductivities.
    SuctionTable[j] = SuctionBreakpoints;
    theta[0] = saturated;
    krTheta[0] = krTheta[1] = saturated;
    // The dry end is set to the residual water content instead of the curve value at 150 m, which
    // closes the table exactly at theta_res.
    theta[N] = residual;
    krTheta[N] = residual;
    kr[0] = 0.0;
    for (int i = 1; i < N; ++i) {
        const double psi = SuctionBreakpoints[i];
        // With a = 1, n = 2, m = 0.5 and psi = 1.2 this gives se = 0.640. For tau = 0.5 the
        // relative conductivity below then comes to about 0.043.
        const double se = std::pow(1.0 / (1.0 + std::pow(a * psi, n)), m);
        theta[i] = residual + (saturated - residual) * se;
        krTheta[i] = theta[i];
        const double mualem = 1.0 - std::pow(1.0 - std::pow(se, 1.0 / m), m);
        kr[i] = std::pow(se, tau) * mualem * mualem;
    }
    kr[N] = 0.0;
    SuctionCurve[j] = FallingTable(theta, SuctionTable[j], 0.0);
    KrCurve[j] = FallingTable(krTheta, kr, 1.0);
}

// Indexes the layer without a bounds check, as the other lookups here do, so InitLayerTables must
// have run for j.
double SoilEntry::ThetaFromSuction(int j, double psi) const
{
    return soil_table::ThetaFromSuctionTable(SuctionTable[j], ThetaTable[j], psi);
}

double SoilEntry::ThetaAt345(int j) const
{
    return ThetaTable[j][soil_table::Suction345Index];
}

double SoilEntry::SuctionFromTheta(int j, double thetaValue) const
{
    return soil_table::SuctionFromThetaTable(SuctionTable[j], ThetaTable[j], thetaValue);
}

// Taking the smaller water content lets the drier of the two limit the result, and the order of
// the arguments does not matter.
double SoilEntry::RelativeConductivity(int j, double thetaA, double thetaB) const
{
    return soil_table::RelativeConductivityTable(KrThetaTable[j], KrTable[j], std::min(thetaA, thetaB));
}
