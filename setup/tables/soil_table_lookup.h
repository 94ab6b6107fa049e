#pragma once
// The bisection over a layer's lookup table and the three lookups of the hydraulic tables,
// inline for the cell loops of the soil model that look them up per layer and iteration pass.
#include <algorithm>
#include <limits>

#include "setup/tables/soil_entry.h"

namespace soil_table {

constexpr int N = SoilTableSize;

// Intervals of the suction table narrower than this [m] are steps: the water content of their
// upper end is kept.
constexpr double StepInterval = 0.001;

// Element of the suction table that holds 3.45 m.
constexpr int Suction345Index = 22;

// Index hi of the interval (hi, hi + 1) of table elements 1..N that brackets the argument,
// by bisection; goesLeft(value) tells that the argument lies at or before value.
template <typename GoesLeft>
int BracketingInterval(const SoilCurveTable& table, GoesLeft goesLeft)
{
    int lo = 1;
    int hi = N;
    int mid = (N - 1) / 2 + 1;
    while (hi >= lo) {
        if (goesLeft(table[mid]))
            hi = mid - 1;
        else
            lo = mid + 1;
        mid = lo + (hi - lo) / 2;
    }
    return hi;
}

// Index hi of the interval of a falling table (elements 1..N) that holds x, from t[N] up to
// below t[1]. On a table that falls without NaN the bisection ends at the number of elements
// above x; the index (UsableIndex: null for other tables, which are bisected) finds that count
// near x, in a bin without elements at once, else by steps along the table, so both give the
// same interval.
inline int FallingTableInterval(const SoilCurveTable& table, double x, const SoilCurveIndex* index)
{
    if (!index) return BracketingInterval(table, [x](double value) { return x >= value; });
    const int bin = std::min(static_cast<int>((x - index->low) * index->scale), SoilCurveIndex::Bins);
    const int start = index->start[static_cast<std::size_t>(bin)];
    int hi = start & ~SoilCurveIndex::Exact;
    if (start & SoilCurveIndex::Exact) return hi;
    // x < t[1] and x >= t[N] end both walks inside 1..N - 1.
    while (!(table[hi] > x)) --hi;
    while (table[hi + 1] > x) ++hi;
    return hi;
}

// The value at x, between t[N] and t[1], of the values tabulated on a falling table: by the
// slope the index holds for the interval, else weighted between the interval's ends.
inline double FallingTableValue(const SoilCurveTable& table, const SoilCurveTable& values, double x,
                                const SoilCurveIndex* index)
{
    const int hi = FallingTableInterval(table, x, index);
    if (index) return values[hi + 1] + (x - table[hi + 1]) * index->slope[static_cast<std::size_t>(hi)];
    const double w = (x - table[hi + 1]) / (table[hi] - table[hi + 1]);
    return w * values[hi] + (1.0 - w) * values[hi + 1];
}

// Suction [m] at the water content x by the tables of one layer; with the index of the theta
// table, without a bisection.
inline double SuctionFromThetaTable(const SoilCurveTable& suctions, const SoilCurveTable& theta, double x,
                                    const SoilCurveIndex* index = nullptr)
{
    if (!(x > theta[N])) return suctions[N];  // also for NaN
    if (x >= theta[1]) return 0.0;
    return FallingTableValue(theta, suctions, x, index);
}

// Water content at the suction psi [m] by the tables of one layer.
inline double ThetaFromSuctionTable(const SoilCurveTable& suctions, const SoilCurveTable& theta, double psi)
{
    if (!(psi < suctions[N])) return theta[N];  // also for NaN
    if (psi <= 0.0) return theta[0];
    const int hi = BracketingInterval(suctions, [psi](double value) { return value >= psi; });
    const double width = suctions[hi + 1] - suctions[hi];
    if (width < StepInterval) return theta[hi];
    const double w = (psi - suctions[hi]) / width;
    return (1.0 - w) * theta[hi] + w * theta[hi + 1];
}

// Relative conductivity at the water content x by the conductivity tables of one layer; with
// the index of the theta table as for the suction.
inline double RelativeConductivityTable(const SoilCurveTable& theta, const SoilCurveTable& kr, double x,
                                        const SoilCurveIndex* index = nullptr)
{
    if (!(x >= theta[N])) return kr[N];  // also for NaN
    if (x >= theta[1]) return 1.0;
    return FallingTableValue(theta, kr, x, index);
}

// The lookup tables of one layer with their indexes, for the loops that look a layer up per
// pass: taken once, they spare the loops finding the tables at every lookup.
struct LayerCurves {
    const SoilCurveTable* suction = nullptr;  // m, at the water contents of theta
    const SoilCurveTable* theta = nullptr;
    const SoilCurveIndex* thetaIndex = nullptr;
    const SoilCurveTable* krTheta = nullptr;  // water contents of kr
    const SoilCurveTable* kr = nullptr;       // relative conductivities
    const SoilCurveIndex* krIndex = nullptr;
    // Suction [m] and relative conductivity at the water content x.
    double Suction(double x) const { return SuctionFromThetaTable(*suction, *theta, x, thetaIndex); }
    double RelativeConductivity(double x) const { return RelativeConductivityTable(*krTheta, *kr, x, krIndex); }
};

}  // namespace soil_table
