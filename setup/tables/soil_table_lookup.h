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

// Index hi of the interval (hi, hi + 1) of a falling table (elements 1..N) that holds x, from
// t[N] up to below t[1], by bisection: on a table that falls without NaN the number of
// elements above x.
inline int BisectedInterval(const SoilCurveTable& table, double x)
{
    return BracketingInterval(table, [x](double value) { return x >= value; });
}

// The same interval by the index of a usable table: in most bins by the one element that
// decides it, else by steps along the table from the bin's entry.
inline int IndexedInterval(const FallingTable& f, double x)
{
    const SoilCurveIndex& index = f.index;
    const int bin = std::min(static_cast<int>((x - index.low) * index.scale), SoilCurveIndex::Bins);
    const int entry = index.entry[static_cast<std::size_t>(bin)];
    if (!(entry & SoilCurveIndex::Walk)) return f.table[static_cast<std::size_t>(entry)] > x ? entry : entry - 1;
    int hi = entry & ~SoilCurveIndex::Walk;
    // x < t[1] and x >= t[N] end both walks inside 1..N - 1.
    while (!(f.table[static_cast<std::size_t>(hi)] > x)) --hi;
    while (f.table[static_cast<std::size_t>(hi) + 1] > x) ++hi;
    return hi;
}

// The value at x, between t[N] and t[1], of the values tabulated on a falling table, weighted
// between the ends of the interval the bisection finds.
inline double WeightedValue(const SoilCurveTable& table, const SoilCurveTable& values, double x)
{
    const int hi = BisectedInterval(table, x);
    const double w = (x - table[hi + 1]) / (table[hi] - table[hi + 1]);
    return w * values[hi] + (1.0 - w) * values[hi + 1];
}

// The same value by the index and the slope it holds for the interval; on a table that is not
// indexed, weighted.
inline double FallingTableValue(const FallingTable& f, double x)
{
    if (!f.index.usable) return WeightedValue(f.table, f.values, x);
    const int hi = IndexedInterval(f, x);
    return f.values[static_cast<std::size_t>(hi) + 1] +
           (x - f.table[static_cast<std::size_t>(hi) + 1]) * f.index.slope[static_cast<std::size_t>(hi)];
}

// Suction [m] at the water content x by the suctions tabulated on the water contents theta of
// one layer; inside the table the value inside(x).
template <typename Inside>
double SuctionAt(const SoilCurveTable& suctions, const SoilCurveTable& theta, double x, Inside inside)
{
    if (!(x > theta[N])) return suctions[N];  // also for NaN
    if (x >= theta[1]) return 0.0;
    return inside(x);
}

// Relative conductivity at the water content x by the conductivities kr tabulated on the water
// contents theta of one layer; inside the table the value inside(x).
template <typename Inside>
double RelativeConductivityAt(const SoilCurveTable& theta, const SoilCurveTable& kr, double x, Inside inside)
{
    if (!(x >= theta[N])) return kr[N];  // also for NaN
    if (x >= theta[1]) return 1.0;
    return inside(x);
}

// Suction [m] and relative conductivity at the water content x by the tables of one layer,
// weighted within the interval of a bisection.
inline double SuctionFromThetaTable(const SoilCurveTable& suctions, const SoilCurveTable& theta, double x)
{
    return SuctionAt(suctions, theta, x, [&](double v) { return WeightedValue(theta, suctions, v); });
}
inline double RelativeConductivityTable(const SoilCurveTable& theta, const SoilCurveTable& kr, double x)
{
    return RelativeConductivityAt(theta, kr, x, [&](double v) { return WeightedValue(theta, kr, v); });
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
    // Suction [m] and relative conductivity at the water content x, by the index.
    double Suction(double x) const
    {
        const FallingTable& f = *suction;
        return SuctionAt(f.values, f.table, x, [&f](double v) { return FallingTableValue(f, v); });
    }
    double RelativeConductivity(double x) const
    {
        const FallingTable& f = *kr;
        return RelativeConductivityAt(f.table, f.values, x, [&f](double v) { return FallingTableValue(f, v); });
    }
};

}  // namespace soil_table
