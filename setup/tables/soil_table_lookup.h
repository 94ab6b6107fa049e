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

// The search path of the last lookup made with it: an argument in [low, high) passes the same
// comparisons and finds the same interval hi again without searching. Empty at first.
struct TableBracket {
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    int hi = 0;
};

// Index hi of the interval (hi, hi + 1) of table elements 1..N that brackets the argument,
// by bisection; goesLeft(value) tells that the argument lies at or before value. With path,
// the range of arguments that take the same path through the table is kept there.
template <typename GoesLeft>
int BracketingInterval(const SoilCurveTable& table, GoesLeft goesLeft, TableBracket* path = nullptr)
{
    int lo = 1;
    int hi = N;
    int mid = (N - 1) / 2 + 1;
    while (hi >= lo) {
        if (goesLeft(table[mid])) {
            if (path) path->low = std::max(path->low, table[mid]);
            hi = mid - 1;
        } else {
            // A NaN element sends every argument right: it narrows nothing.
            if (path && table[mid] < path->high) path->high = table[mid];
            lo = mid + 1;
        }
        mid = lo + (hi - lo) / 2;
    }
    return hi;
}

// Index hi of the interval of a falling table (elements 1..N) that holds x, by bisection; with
// bracket, the interval of the bracket's last search is taken again when x lies on its path.
inline int FallingTableInterval(const SoilCurveTable& table, double x, TableBracket* bracket)
{
    const auto goesLeft = [x](double value) { return x >= value; };
    if (!bracket) return BracketingInterval(table, goesLeft);
    // The search goes left at elements x is not below: those bound the path from below, the
    // others from above.
    if (!(x >= bracket->low && x < bracket->high)) {
        *bracket = TableBracket{-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(), 0};
        bracket->hi = BracketingInterval(table, goesLeft, bracket);
    }
    return bracket->hi;
}

// Suction [m] at the water content x by the tables of one layer; with bracket, the interval of
// the bracket's last lookup is taken again when x lies on its path.
inline double SuctionFromThetaTable(const SoilCurveTable& suctions, const SoilCurveTable& theta, double x,
                                    TableBracket* bracket = nullptr)
{
    if (!(x > theta[N])) return suctions[N];  // also for NaN
    if (x >= theta[1]) return 0.0;
    const int hi = FallingTableInterval(theta, x, bracket);
    const double w = (x - theta[hi + 1]) / (theta[hi] - theta[hi + 1]);
    return w * suctions[hi] + (1.0 - w) * suctions[hi + 1];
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
// bracket as for the suction.
inline double RelativeConductivityTable(const SoilCurveTable& theta, const SoilCurveTable& kr, double x,
                                        TableBracket* bracket = nullptr)
{
    if (!(x >= theta[N])) return kr[N];  // also for NaN
    if (x >= theta[1]) return 1.0;
    const int hi = FallingTableInterval(theta, x, bracket);
    const double w = (x - theta[hi + 1]) / (theta[hi] - theta[hi + 1]);
    return w * kr[hi] + (1.0 - w) * kr[hi + 1];
}

}  // namespace soil_table
