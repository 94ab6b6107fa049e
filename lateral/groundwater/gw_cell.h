#pragma once
// Per-cell formulas of the groundwater model: plain functions of explicit inputs, no grids,
// no I/O. Heads, tops and thicknesses in m, conductivities in m/s, transmissivities in m2/s,
// leakage and fluxes in m/s, time in s.

namespace gw_cell {

// Leakage from the lower into the upper layer [m/s], positive upward. upperHead and
// lowerHead are the heads of both layers, lowerTop the top of the lower layer (the bottom of
// the upper one), kolmation the leakage factor [1/s]. The head difference counts at most
// 1 m in either direction; an upper layer whose head lies below its bottom above a lower
// layer that is not full receives nothing.
double Leakage(double upperHead, double lowerHead, double lowerTop, double kolmation);

// Thickness v [m] reduced by frozen soil of depth frozenDepth [m]: max(0, v - f * scaling).
double FrozenReducedThickness(double v, double frozenDepth, double scaling);
// Thickness v [m] limited by the thaw depth t [m]: min(v, |t|). The thaw depth comes
// positive from the permafrost model and negative from the soil model's thaw depth.
double ThawReducedThickness(double v, double thawDepth);

// Transmissivity of one cell in one direction [m2/s]: K * fullThickness when the head is
// more than 0.01 m above the layer top (confined), else K * (head - top + reducedThickness);
// 0 when the cell is partly glaciated (glacier > 0).
double CellTransmissivity(double K, double head, double top, double fullThickness,
                          double reducedThickness, double glacier);

// The two sides of a pair of neighbouring cells for the transmissivity between them.
struct PairSide {
    double T;        // cell transmissivity [m2/s]
    double head;     // current head [m]
    double K;        // conductivity in the direction [m/s]
    double glacier;  // glacier value, 0 without glacier grid (may lie outside 0..1)
};
// Transmissivity between a cell and its east or south neighbour [m2/s]: the harmonic mean of
// both cell values, where a dry side takes the wet side's value when water flows into it.
// neighbourCounts: the neighbour exists, has a valid zone and (flow control 3) the same zone.
double PairTransmissivity(PairSide cell, PairSide neighbour, bool neighbourCounts);

// Storage coefficient of a cell: the layer's own when the start head is at or above the
// layer top (confined), otherwise the first layer's (unconfined).
inline double StorageCoefficient(double startHead, double top, double layerS, double firstLayerS)
{
    return startHead >= top ? layerS : firstLayerS;
}

// Inputs of the head equation of one free cell.
struct HeadEquation {
    double area;          // dx * dy [m2]
    double S;             // storage coefficient [-]
    double dt;            // sub-step [s]
    double startHead;     // h0 [m]
    double source;        // Q_leak + q_fix [m/s]
    double alpha;         // weight of the new heads, 0..1
    double C[4];          // conductances north, east, south, west [m2/s]; 0 where missing
    double A[4];          // weighted neighbour heads a*h + (1-a)*h0 [m]
};
// New head of the cell [m] from the implicit balance of the sub-step. Inline: the
// over-relaxation calls it for every cell and sweep.
inline double SolveHead(const HeadEquation& e)
{
    const double w = 1.0 - e.alpha;
    const double storage = e.area * e.S / e.dt;
    double R = 0.0, inflow = 0.0;
    for (int k = 0; k < 4; ++k) {
        R += e.C[k];
        inflow += e.C[k] * e.A[k];
    }
    return (e.area * (e.S / e.dt * e.startHead + e.source) + inflow - w * e.startHead * R) /
           (e.alpha * R + storage);
}

// Relaxation factor of the adaptive over-relaxation: 1 when the head did not change in the
// previous sweep (previous == current) or when r = d / (current - previous) + 1 is 0 or
// less, else min(r, 2). d is the change of this sweep before relaxation [m].
double AdaptiveFactor(double current, double previous, double d);

// Solves the tridiagonal system sub[k] x[k-1] + diag[k] x[k] + sup[k] x[k+1] = rhs[k],
// k = 0..n-1, by forward elimination and back substitution. sup and rhs are overwritten.
void SolveTridiagonal(int n, const double* sub, const double* diag, double* sup, double* rhs,
                      double* x);

// Water-balance error of a cell over the sub-step [mm]: (h - h0) * S minus the net inflow
// volume netInflow [m3] over the area [m2], in mm.
inline double BalanceError(double head, double startHead, double S, double netInflow, double area)
{
    return ((head - startHead) * S - netInflow / area) * 1000.0;
}

// A cell oscillates when its head rose by more than m in the previous sub-step and falls by
// more than m now, or the reverse. previousChange and change in m.
inline bool Oscillates(double previousChange, double change, double m)
{
    return (previousChange > m && change < -m) || (previousChange < -m && change > m);
}

// Decay factor of a radioactive tracer per sub-step: exp(-(sub-step in days) /
// (1.442695041111 * halfTime)). interval in minutes, halfTime in days.
double DecayFactorPerSubStep(double interval, int subSteps, double halfTime);

}  // namespace gw_cell
