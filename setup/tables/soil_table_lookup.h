#pragma once
// The bisection over a layer's lookup table and the three lookups of the hydraulic tables,
// inline for the cell loops of the soil model that look them up per layer and iteration pass.
#include <algorithm>
#include <cstddef>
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

// Index hi of the interval (hi, hi + 1) of a falling table (elements 1..N) that holds x, from
// t[N] up to below t[1], by bisection: on a table that falls without NaN the number of
// elements above x.
inline int BisectedInterval(const SoilCurveTable& table, double x)
{
    return BracketingInterval(table, [x](double value) { return x >= value; });
}

// The value at x, between t[N] and t[1], of the values tabulated on a falling table, weighted
// between the ends of the interval the bisection finds.
inline double WeightedValue(const SoilCurveTable& table, const SoilCurveTable& values, double x)
{
    const int hi = BisectedInterval(table, x);
    const double w = (x - table[hi + 1]) / (table[hi] - table[hi + 1]);
    return w * values[hi] + (1.0 - w) * values[hi + 1];
}

// The value at x, from t[N] on (not NaN), of the values tabulated on a falling table where its
// index does not decide: 'above' from t[1] on, on a usable table the line of the interval a
// walk from the bin's start finds, else weighted within the interval of a bisection.
inline double ValueOffIndex(const FallingTable& f, double x, int start)
{
    if (x >= f.table[1]) return f.above;
    if (!f.index.usable) return WeightedValue(f.table, f.values, x);
    // x < t[1] and x >= t[N] end both walks inside 1..N - 1.
    std::size_t hi = static_cast<std::size_t>(start);
    while (!(f.table[hi] > x)) --hi;
    while (f.table[hi + 1] > x) ++hi;
    return f.Line(hi, x);
}

// The position of x among the bins of the index, (x - t[N]) * scale: above 0 where x lies above
// t[N] and 0 where x is t[N], also on a table that is not indexed (whose scale is 1); NaN for NaN.
inline double BinPosition(const FallingTable& f, double x)
{
    return (x - f.index.low) * f.index.scale;
}

// The value at the position of x (at least 0), by the index: 'above' from t[1] on, else the line
// of the interval of the bisection, found in most bins by the one element that decides it.
inline double FallingTableValue(const FallingTable& f, double x, double position)
{
    const SoilCurveIndex& index = f.index;
    // Beyond the last bin and infinite: bin Bins + 1.
    const double bin = std::min(index.beyond, position);
    const std::size_t entry = index.entry[static_cast<std::size_t>(static_cast<long>(bin))];
    if (entry & SoilCurveIndex::Walk)
        return ValueOffIndex(f, x, static_cast<int>(entry & ~SoilCurveIndex::Walk));
    return f.Line(entry - (x >= f.table[entry] ? 1 : 0), x);
}

// Suction [m] and relative conductivity at the water content x by the tables of one layer,
// weighted within the interval of a bisection.
inline double SuctionFromThetaTable(const SoilCurveTable& suctions, const SoilCurveTable& theta, double x)
{
    if (!(x > theta[N])) return suctions[N];  // also for NaN
    if (x >= theta[1]) return 0.0;
    return WeightedValue(theta, suctions, x);
}
inline double RelativeConductivityTable(const SoilCurveTable& theta, const SoilCurveTable& kr, double x)
{
    if (!(x >= theta[N])) return kr[N];  // also for NaN
    if (x >= theta[1]) return 1.0;
    return WeightedValue(theta, kr, x);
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

// The lookup tables of one layer with their indexes, for the loops that look a layer up per
// pass: taken once, they spare the loops finding the tables at every lookup.
struct LayerCurves {
    const FallingTable* suction = nullptr;  // suctions [m] on the water contents
    const FallingTable* kr = nullptr;       // relative conductivities on the water contents
    // Suction [m] and relative conductivity at the water content x, by the index; at and below
    // theta_res (and for NaN) the values at theta_res.
    double Suction(double x) const
    {
        const FallingTable& f = *suction;
        const double position = BinPosition(f, x);
        if (!(position > 0.0)) return f.values[N];
        return FallingTableValue(f, x, position);
    }
    double RelativeConductivity(double x) const
    {
        const FallingTable& f = *kr;
        const double position = BinPosition(f, x);
        if (!(position >= 0.0)) return f.values[N];
        return FallingTableValue(f, x, position);
    }
};

}  // namespace soil_table
