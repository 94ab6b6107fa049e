/*
 * Computes leakage, transmissivities and related figures of single groundwater cells from plain
 * numbers, keeping no state between calls. The result of CellTransmissivity serves as T of a
 * PairSide, and PairTransmissivity joins two such sides into the value between neighbours.
 * AdaptiveFactor and SolveTridiagonal are the numerical steps of the point-wise and the row-wise
 * head solver.
 */
#include "lateral/groundwater/gw_cell.h"

#include <algorithm>
#include <cmath>

namespace gw_cell {

double Leakage(double upperHead, double lowerHead, double lowerTop, double kolmation)
{
    double difference;
    if (lowerHead <= upperHead && lowerHead < lowerTop) {
        // The lower layer is not full: water leaves the upper layer at most by its own head
        // above the lower layer's top.
        const double d = lowerTop - upperHead;
        // With the lower top at 10 m, an upper head of 10.4 m gives -0.4, one of 12 m is cut to -1
        // and one of 9 m gives 0.
        difference = d > 0.0 ? 0.0 : std::max(d, -1.0);
    } else {
        difference = std::clamp(lowerHead - upperHead, -1.0, 1.0);
    }
    return difference * kolmation;
}

double FrozenReducedThickness(double v, double frozenDepth, double scaling)
{
    return std::max(0.0, v - frozenDepth * scaling);
}

double ThawReducedThickness(double v, double thawDepth)
{
    return std::min(v, std::fabs(thawDepth));
}

double CellTransmissivity(double K, double head, double top, double fullThickness,
                          double reducedThickness, double glacier)
{
    if (glacier > 0.0) return 0.0;
    if (head > top + 0.01) return K * fullThickness;
    return K * (head - top + reducedThickness);
}

double PairTransmissivity(PairSide cell, PairSide neighbour, bool neighbourCounts)
{
    double T1 = cell.T;
    double T2 = 0.0;
    if (neighbourCounts && neighbour.glacier < 1.0) {
        T2 = neighbour.T;
        if (T1 <= 0.0) {
            const bool inflow = T2 > 0.0 && neighbour.head > cell.head && cell.K > 0.0 &&
                                cell.glacier == 0.0;
            T1 = inflow ? T2 : 0.0;
        }
    } else if (T1 < 0.0) {
        T1 = 0.0;
    }
    if (T2 <= 0.0 && neighbourCounts) {
        const bool outflow = T1 > 0.0 && cell.head > neighbour.head && neighbour.K > 0.0 &&
                             neighbour.glacier <= 0.0;
        T2 = outflow ? T1 : 0.0;
    }
    // Values of 0.002 and 0.006 give 0.003, nearer to the poorer side. The test avoids 0 / 0 when
    // both sides are dry.
    return T1 + T2 > 0.0 ? 2.0 * T1 * T2 / (T1 + T2) : 0.0;
}

double AdaptiveFactor(double current, double previous, double d)
{
    if (previous == current) return 1.0;
    // After a change of 0.4 m, d = 0.2 gives 1.5, while d = -0.5 gives -0.25 and falls back to 1.
    const double r = d / (current - previous) + 1.0;
    return r <= 0.0 ? 1.0 : std::min(r, 2.0);
}

void SolveTridiagonal(int n, const double* sub, const double* diag, double* sup, double* rhs,
                      double* x)
{
    if (n <= 0) return;
    double pivot = diag[0];
    sup[0] /= pivot;
    rhs[0] /= pivot;
    for (int k = 1; k < n; ++k) {
        // sup[k - 1] is already divided by its pivot here. Rows are not exchanged, so no pivot may
        // become 0.
        pivot = diag[k] - sub[k] * sup[k - 1];
        sup[k] /= pivot;
        rhs[k] = (rhs[k] - sub[k] * rhs[k - 1]) / pivot;
    }
    x[n - 1] = rhs[n - 1];
    for (int k = n - 2; k >= 0; --k) x[k] = rhs[k] - sup[k] * x[k + 1];
}

double DecayFactorPerSubStep(double interval, int subSteps, double halfTime)
{
    // A sub-step as long as halfTime gives about 0.5.
    return std::exp(-(interval / subSteps / 60.0 / 24.0) / (1.442695041111 * halfTime));
}

}  // namespace gw_cell
