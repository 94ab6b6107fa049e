#include "soil/column/soil_water_flux.h"

#include <algorithm>
#include <cmath>

#include "setup/tables/soil_entry.h"
#include "setup/tables/soil_table_lookup.h"
#include "soil/column/soil_column.h"
#include "soil/column/soil_river_exchange.h"

double DarcyFlux(double K, double headUpper, double headLower, double inverseSpacing)
{
    return -K * (headUpper - headLower) * inverseSpacing;
}

double BoundaryConductivity(double r1, double r2, double ks1, double ks2, double thickness1, double thickness2,
                            double maxratio, bool harmonic)
{
    // A ratio of 0 or below sets no limit (it would divide by zero).
    if (maxratio > 0.0) {
        if (r1 > maxratio * r2)
            r2 = r1 / maxratio;
        else if (r2 > maxratio * r1)
            r1 = r2 / maxratio;
    }
    // One test for the rare case that either is 0 (the product of finite values is 0 only then, or
    // when it underflows, where the two tests inside change nothing).
    if (r1 * r2 == 0.0) {
        if (r1 == 0.0) r1 = r2;
        if (r2 == 0.0) r2 = r1;
    }
    const double k1 = r1 * ks1, k2 = r2 * ks2;
    if (!harmonic) return std::max(k1, k2);
    const double denominator = k2 * thickness1 + k1 * thickness2;
    return denominator > 0.0 ? k1 * k2 * (thickness1 + thickness2) / denominator : 0.0;
}

double IntegrateOverDepth(const SoilEntry& soil, const double* value, int mode, double upper, double lower,
                          double nodata)
{
    if (lower <= 0.0 || upper < -1e-4) return nodata;
    const int L = soil.LayerCount;
    const double *thickness = soil.thickness.data(), *thetaSat = soil.theta_sat.data();
    lower = std::min(lower, soil.TotalThickness - 1e-8);
    if (lower - upper <= 1e-8) return 1.0;
    // The mean over an interval inside one layer below the surface is that layer's value.
    const bool mean = mode != 1, belowSurface = mean && upper > 0.0;
    const double width = lower - upper;
    double result = 0.0, top = 0.0;
    for (int k = 1; k <= L && top < lower; ++k) {
        const double bottom = top + thickness[k];
        const double from = std::max(top, upper), to = std::min(bottom, lower);
        if (to > from) {
            if (belowSurface && from == upper && to == lower) return value[k] / thetaSat[k];
            result += mean ? value[k] / thetaSat[k] * (to - from) / width : value[k] * (to - from);
        }
        top = bottom;
    }
    return result;
}

namespace {

// UpdateTheta with the new water content of layer k given by next(k).
template <typename Next>
[[gnu::always_inline]] inline double UpdateLayers(int first, int last, int n, double* __restrict theta,
                                                  double* __restrict thetaI, int& counter, Next next)
{
    double largest = 0.0;
    if (n <= 3) {
        for (int k = first; k <= last; ++k) {
            const double old = theta[k];
            const double updated = std::min(1.0, std::max(0.0, next(k)));
            theta[k] = updated;
            thetaI[k] = (old + updated) / 2.0;
            largest = std::max(largest, std::fabs(old - updated));
        }
        return largest;
    }
    // From the fourth iteration on the iterate is the running mean of the new water contents.
    const int runs = n - 3;
    const double share = 1.0 / (runs + 1);
    if (first <= last) counter = runs;
    for (int k = first; k <= last; ++k) {
        const double old = theta[k];
        const double updated = std::min(1.0, std::max(0.0, next(k)));
        theta[k] = updated;
        thetaI[k] = (runs * thetaI[k] + updated) * share;
        largest = std::max(largest, std::fabs(old - updated));
    }
    return largest;
}

}  // namespace

namespace {

// UpdateTheta, inline in the iteration that calls it per pass.
[[gnu::always_inline]] inline double UpdateLayerWater(int first, int last, int n, const double* rate,
                                                      const double* rin, const double* rex, double* theta,
                                                      double* thetaI, const double* theta0, const double* q,
                                                      const double* qi, int& counter, const double* balanced)
{
    if (balanced)
        return UpdateLayers(first, last, n, theta, thetaI, counter, [balanced](int k) { return balanced[k]; });
    return UpdateLayers(first, last, n, theta, thetaI, counter, [&](int k) {
        return theta0[k] + (q[k] - q[k - 1] - qi[k] - rex[k] + rin[k]) * rate[k];
    });
}

}  // namespace

double UpdateTheta(int first, int last, int n, const double* rate, const double* rin, const double* rex,
                   double* theta, double* thetaI, const double* theta0, const double* q, const double* qi,
                   int& counter, const double* balanced)
{
    return UpdateLayerWater(first, last, n, rate, rin, rex, theta, thetaI, theta0, q, qi, counter, balanced);
}

double MacroporeInfiltration(double& inflow, const SoilEntry& soil, const double* d, double* capacity,
                             const double* thetaSat, double x, double* theta, double* macroInflow)
{
    const double threshold = soil.PMacroThresh, C = soil.MacroCapacity;
    if (inflow <= threshold) return 0.0;
    const int L = soil.LayerCount;
    // Capacities of the layers whose middle lies above the macropore depth.
    int deepest = 0;
    double top = 0.0;
    for (int j = 1; j <= L; ++j) {
        const double middle = top + d[j] / 2.0;
        if (soil.MacroDepth - middle <= 0.0) break;
        capacity[j] = C * std::pow(soil.CapacityRedu, middle);
        deepest = j;
        top += d[j];
    }
    double F = std::min(C, inflow - threshold);
    double taken = 0.0;  // mm
    for (int j = deepest; j >= 1 && F > 0.0; --j) {
        const double free = (thetaSat[j] - theta[j]) * d[j] * 1000.0;  // mm
        if (free <= 0.0) continue;
        if (F * x > free && free < capacity[j] * x) {
            theta[j] = thetaSat[j];
            macroInflow[j] = free / x;
            F -= free / x;
            taken += free;
        } else if (F <= capacity[j]) {
            theta[j] += F * x / (1000.0 * d[j]);
            macroInflow[j] = F;
            taken += F * x;
            F = 0.0;
        } else {
            theta[j] += capacity[j] * x / (1000.0 * d[j]);
            macroInflow[j] = capacity[j];
            F -= capacity[j];
            taken += capacity[j] * x;
        }
    }
    inflow -= taken / x;
    return taken;
}

int DeepestExchangingLayer(int i0, int L, const double* rin, const double* rex)
{
    int i = i0;
    while (i + 1 <= L && (rin[i + 1] > 0.0 || rex[i + 1] > 0.0)) ++i;
    return i;
}

namespace {

// LayerHeads of layers first..last with the suctions at the start psi0 known; on the first
// pass the iterate is a copy of the start value, whose suction is psi0.
template <bool FirstPass>
double HeadsOfPass(int first, int last, const LayerFluxSettings& s, SoilColumnArrays& c)
{
    const int G = s.groundwaterLayer;
    const LayerStepValues* __restrict layers = c.layer.data();
    const double *__restrict theta0 = c.theta0.data(), *__restrict thetaI = c.thetaI.data(),
                             *__restrict z = c.z.data(), *__restrict psi0 = c.psi0.data();
    double* __restrict H = c.H.data();
    // The mean suction of layer k over the step so far.
    auto MeanSuction = [&](int k) {
        const LayerStepValues& layer = layers[k];
        const bool copy =
            FirstPass && thetaI[k] == theta0[k] && std::signbit(thetaI[k]) == std::signbit(theta0[k]);
        const double psiI = copy ? psi0[k] : layer.curves.Suction(layer.ice * thetaI[k]);
        return (psiI + psi0[k]) / 2.0;
    };
    double meanSuction = 0.0;
    const int aboveTable = std::min(last, G - 1);
    for (int k = first; k <= aboveTable; ++k) {
        meanSuction = MeanSuction(k);
        H[k] = layers[k].middle - meanSuction;
    }
    if (G > last) return meanSuction;
    if (G >= first) {
        meanSuction = MeanSuction(G);
        const double zg = s.tableElevation;
        H[G] = (z[G] <= zg && zg <= z[G - 1]) ? zg : layers[G].middle - meanSuction;
    }
    // Below it a head under the table's is the table's; such a layer's suction is looked up
    // only when it is the last, whose mean suction is returned.
    const double table = H[G];
    for (int k = std::max(first, G + 1); k <= last; ++k) {
        const double middle = layers[k].middle;
        if (table > middle && k < last) {
            H[k] = table;
            continue;
        }
        meanSuction = MeanSuction(k);
        H[k] = table > middle ? table : middle - meanSuction;
    }
    return meanSuction;
}

// LayerHeads down to layer last.
double HeadsDownTo(int top, int iteration, int last, const LayerFluxSettings& s, SoilColumnArrays& c)
{
    if (iteration > 0) return HeadsOfPass<false>(top + 1, last, s, c);
    const LayerStepValues* layers = c.layer.data();
    for (int k = top + 1; k <= last; ++k) c.psi0[k] = layers[k].curves.Suction(layers[k].ice * c.theta0[k]);
    return HeadsOfPass<true>(top + 1, last, s, c);
}

// The deepest layer LayerHeads treats.
int LastHeadLayer(int R, int G, const SoilColumnArrays& c)
{
    return std::min(DeepestExchangingLayer(std::max(R, G), c.L, c.rin.data(), c.rex.data()) + 2, c.L - 1);
}

}  // namespace

double LayerHeads(int top, int iteration, int R, const ColumnLayerTypes& /*soil*/, const LayerFluxSettings& s,
                  SoilColumnArrays& c)
{
    return HeadsDownTo(top, iteration, LastHeadLayer(R, s.groundwaterLayer, c), s, c);
}

namespace {

// What the step values of every layer are made from, taken once for all layers of the step.
struct LayerStepSource {
    LayerStepSource(const LayerFluxSettings& s, SoilColumnArrays& c)
        : z(c.z.data()), d(c.d.data()), stepRate(c.stepRate.data()), layers(c.layer.data()), dt(s.dt),
          surface(c.z[0]), thawDepth(s.thawDepth), reducedKsat(s.reducedKsat),
          permafrost(s.thawDepth > s.nodata)
    {
    }
    const double *z, *d;
    double* stepRate;
    LayerStepValues* layers;
    double dt, surface, thawDepth, reducedKsat;  // s, m, m, m/s
    bool permafrost;                             // a thaw depth is given
};

// The step values of layer k with its tables, ice factor, saturated conductivity [m/s] (the
// reduced one below a permafrost thaw depth) and ratio limit.
inline void PrepareLayer(int k, const soil_table::LayerCurves& curves, double ice, double ksat, double maxRatio,
                         const LayerStepSource& from)
{
    const double* z = from.z;
    const double* d = from.d;
    LayerStepValues& layer = from.layers[k];
    layer.curves = curves;
    layer.ice = ice;
    layer.ks = from.permafrost && from.surface - z[k] > from.thawDepth ? from.reducedKsat : ksat;
    layer.middle = (z[k - 1] + z[k]) / 2.0;
    layer.limitRate = from.dt / (z[k - 1] - z[k]);
    layer.inverseSpacing = 2.0 / (d[k] + d[k + 1]);
    layer.maxRatio = maxRatio;
    from.stepRate[k] = from.dt / d[k];
}

}  // namespace

void PrepareLayerStep(int top, const ColumnLayerTypes& soil, const LayerFluxSettings& s, SoilColumnArrays& c)
{
    const LayerStepSource from(s, c);
    // The snow layers, then the soil layers, whose tables are the soil type's own.
    for (int k = top + 1; k <= std::min(0, c.L); ++k)
        PrepareLayer(k, soil.Curves(k), IceFactor(s, k), soil.Ksat(k), soil.MaxRatio(k), from);
    const SoilEntry& type = soil.Soil();
    const double* ksat = type.GetKsat();
    const double maxRatio = type.maxratio;
    for (int k = std::max(top + 1, 1); k <= c.L; ++k) {
        const std::size_t j = static_cast<std::size_t>(k);
        PrepareLayer(k, {&type.SuctionCurve[j], &type.KrCurve[j]}, IceFactor(s, k), ksat[k], maxRatio, from);
    }
}

namespace {

// The column arrays the flux limit reads and writes, taken once for all boundaries of a pass.
struct LimitColumn {
    LimitColumn(SoilColumnArrays& c, double dt)
        : q(c.q.data()), qi(c.qi.data()), theta0(c.theta0.data()), thetaSat(c.thetaSat.data()), H(c.H.data()),
          z(c.z.data()), layer(c.layer.data()), dt(dt)
    {
    }
    double *q, *qi;
    const double *theta0, *thetaSat, *H, *z;
    const LayerStepValues* layer;
    double dt;  // s
};

// The flux of a boundary and the interflow of the layer above it, both at the share a of their
// values qk, I0 at the start of the limit, and the new heads [m] of the layers above and below
// the boundary they leave at the end of the step.
struct LimitTrial {
    const LayerStepValues &upper, &lower;
    double qk, I0;  // m/s
    double theta0Upper, theta0Lower, qAbove, qBelow, qiBelow;
    // The new heads at the share a; lowerSuction receives the suction [m] of the layer below.
    void Heads(double a, double& nk, double& nk1, double& lowerSuction) const
    {
        const double flux = a * qk, interflow = a * I0;
        const double thetaK = theta0Upper + (flux - interflow - qAbove) * upper.limitRate;
        const double thetaK1 = theta0Lower + (qBelow - qiBelow - flux) * lower.limitRate;
        nk = upper.middle - upper.curves.Suction(thetaK * upper.ice);
        lowerSuction = lower.curves.Suction(thetaK1 * lower.ice);
        nk1 = lower.middle - lowerSuction;
    }
};

// Heads that cross by more than this [m] within the step are an overshoot.
constexpr double OvershootTolerance = 0.001;

// An overshoot: the new heads nk, nk1 cross those of the pass, Hk and Hk1, by more than the tolerance.
bool Overshoot(double Hk, double Hk1, double nk, double nk1)
{
    return (Hk > Hk1 && nk1 > nk + OvershootTolerance) || (Hk < Hk1 && nk1 < nk - OvershootTolerance);
}

// The share of the flux and interflow of a boundary whose full flux overshoots (new heads nk,
// nk1 at share 1): regula falsi with the Illinois modification on the crossing (lower head
// minus upper head, turned so that an overshoot is positive) between a share without
// overshoot and one with it, until a trial without overshoot has heads within the tolerance.
// When no flux keeps the heads from crossing, the flux and the interflow stop (share 0).
// Out of line: it serves few boundaries, and the first trial before it is inlined into the
// loop over the boundaries.
[[gnu::noinline]] double OvershootShare(const LimitTrial& trial, double Hk, double Hk1, double nk, double nk1)
{
    double lowerSuction = 0.0;
    const double sign = Hk > Hk1 ? 1.0 : -1.0;
    double high = 1.0, crossingHigh = sign * (nk1 - nk);
    double low = 0.0;
    trial.Heads(low, nk, nk1, lowerSuction);
    double crossingLow = sign * (nk1 - nk);
    double share = 0.0;
    if (!Overshoot(Hk, Hk1, nk, nk1) && std::fabs(nk1 - nk) > OvershootTolerance) {
        int side = 0;  // the end that moved last: -1 low, +1 high
        for (int n = 0; n < 100; ++n) {
            share = high - crossingHigh * (high - low) / (crossingHigh - crossingLow);
            if (!(share > low && share < high)) share = 0.5 * (low + high);
            trial.Heads(share, nk, nk1, lowerSuction);
            const bool overshoot = Overshoot(Hk, Hk1, nk, nk1);
            if (!overshoot && std::fabs(nk1 - nk) <= OvershootTolerance) break;
            if (overshoot) {
                high = share;
                crossingHigh = sign * (nk1 - nk);
                if (side == 1) crossingLow *= 0.5;
                side = 1;
            } else {
                low = share;
                crossingLow = sign * (nk1 - nk);
                if (side == -1) crossingHigh *= 0.5;
                side = -1;
            }
            share = low;  // the last share without overshoot, should the trials run out
        }
    }
    return share;
}

// q[k] limited so that the heads across boundary k do not cross within the step; may change
// qi[k]. Boundaries taken from the top down share a lookup through carry. Inlined into the
// loop over the boundaries, which calls it for most of them.
[[gnu::always_inline]] inline double LimitFlux(const LimitColumn& c, int k, LimitCarry& carry)
{
    const LayerStepValues &upper = c.layer[k], &lower = c.layer[k + 1];
    // Only q[k] and qi[k] move: the rest is read once.
    const double theta0Upper = c.theta0[k], qAbove = c.q[k - 1];
    double qk = c.q[k];
    const double I0 = c.qi[k];
    // The suction of layer k at its new water content, when the boundary above kept its flux
    // and looked it up.
    const bool carried = carry.layer == k;
    carry.layer = LimitCarry::None;
    // New water content of layer k with the full flux and interflow.
    double thetaK = theta0Upper + (qk - I0 - qAbove) * upper.limitRate;
    bool scaled = false;
    if (thetaK > c.thetaSat[k] && qk > 0.0) {
        const double E = std::fabs((c.thetaSat[k] - theta0Upper) * (c.z[k - 1] - c.z[k]) / c.dt) / qk;
        qk = E < 1.0 ? qk * E : 0.0;
        thetaK = theta0Upper + (qk - I0 - qAbove) * upper.limitRate;
        scaled = true;
    }
    // Without flux and interflow nothing moves: every share of them is the same nothing, and
    // the heads are not looked up (as at the boundaries below the table, between equal heads).
    // (The sum of the magnitudes is 0 exactly when both are: one comparison instead of two.)
    if (std::fabs(qk) + std::fabs(I0) == 0.0) return qk;
    const double theta0Lower = c.theta0[k + 1], qBelow = c.q[k + 1], qiBelow = c.qi[k + 1];
    const double Hk = c.H[k], Hk1 = c.H[k + 1];
    // New heads of the full flux (the suction above as the boundary above looked it up).
    const double thetaK1 = theta0Lower + (qBelow - qiBelow - qk) * lower.limitRate;
    const double nk = upper.middle - (carried && !scaled ? carry.suction : upper.curves.Suction(thetaK * upper.ice));
    const double lowerSuction = lower.curves.Suction(thetaK1 * lower.ice);
    const double nk1 = lower.middle - lowerSuction;
    if (!Overshoot(Hk, Hk1, nk, nk1)) {
        carry = LimitCarry{k + 1, lowerSuction};
        return qk;
    }
    const LimitTrial trial{upper, lower, qk, I0, theta0Upper, theta0Lower, qAbove, qBelow, qiBelow};
    const double share = OvershootShare(trial, Hk, Hk1, nk, nk1);
    c.qi[k] = share * I0;
    return share * qk;
}

// The fluxes q and interflows qi of boundaries first..last before their limit (CalcLayerFluxes);
// with Clay the clay layer lies at one of them.
template <bool Clay>
void BoundaryFluxes(int first, int last, const ColumnLayerTypes& soil, const LayerFluxSettings& s,
                    SoilColumnArrays& c, double& drainage)
{
    const int G = s.groundwaterLayer, clay = s.clayLayer, drainageLevel = s.drainageLevel;
    const double dt = s.dt, kSatClay = s.kSatClay;
    const LayerStepValues* __restrict layers = c.layer.data();
    const double *__restrict theta0 = c.theta0.data(), *__restrict thetaI = c.thetaI.data(),
                             *__restrict H = c.H.data(), *__restrict z = c.z.data(), *__restrict d = c.d.data();
    double *__restrict q = c.q.data(), *__restrict qi = c.qi.data();
    // Relative conductivity of layer k at its mean water content of the step, carried from one
    // boundary to the next (-1: not yet looked up).
    double krUpper = -1.0;
    for (int k = first; k <= last; ++k) {
        const LayerStepValues &upper = layers[k], &lower = layers[k + 1];
        double K, krLower = -1.0;
        if (Clay && (clay == k || clay == k + 1)) {
            K = upper.curves.RelativeConductivity(std::min((theta0[clay] + thetaI[clay]) / 2.0, upper.ice)) * kSatClay;
        } else if (k > G) {
            K = upper.ks;
        } else {
            if (krUpper < 0.0)
                krUpper = upper.curves.RelativeConductivity(std::min((theta0[k] + thetaI[k]) / 2.0, upper.ice));
            krLower = lower.curves.RelativeConductivity(std::min((theta0[k + 1] + thetaI[k + 1]) / 2.0, lower.ice));
            K = BoundaryConductivity(krUpper, krLower, upper.ks, lower.ks, d[k], d[k + 1], upper.maxRatio, k >= G - 1);
        }
        krUpper = krLower;
        double qk = DarcyFlux(K, H[k], H[k + 1], upper.inverseSpacing);
        if (k == 0 && qk > 0.0) qk = 0.0;
        q[k] = qk;

        // Interflow and drainage, bounded by the water above 3.45 m of suction.
        double interflowRate = 0.0, drainable = 0.0;  // m/s
        const bool interflow = k < G && upper.ks > lower.ks && z[k] - H[k] < 3.45;
        if (interflow || k == drainageLevel) {
            drainable = std::max(0.0, (thetaI[k] - soil.ThetaAt345(k)) * d[k] / dt);
            const double kr = upper.curves.RelativeConductivity(std::min(thetaI[k], upper.ice));
            if (interflow)
                interflowRate = k >= 1 ? kr * upper.ks * d[k] * s.drainageDensity * std::min(1.0, s.slope)
                                       : kr * upper.ks * d[k] * soil.SnowDrainageDensity();
            if (k == drainageLevel) {
                const double D = s.drainDistance;
                const double rate = std::min(2.0 * kr * upper.ks * d[k] / D * s.cellSize / D, drainable);
                drainage = rate;
                interflowRate += rate;
            }
        }
        qi[k] = std::min(interflowRate, drainable);
    }
}

// CalcLayerFluxes after the river exchange, of the boundaries top + 1 .. last.
void FluxesDownTo(int top, int last, const ColumnLayerTypes& soil, const LayerFluxSettings& s, double surfaceInflow,
                  SoilColumnArrays& c, double& drainage)
{
    // Frozen ground below the thaw depth takes in no more than its reduced conductivity; the
    // rest of the inflow stays on the surface, which is what frozen ground does not take in.
    double intoSurface = surfaceInflow;
    if (s.thawDepth > s.nodata && c.z[0] - c.z[1] > s.thawDepth && std::fabs(surfaceInflow) > s.reducedKsat)
        intoSurface = surfaceInflow < 0.0 ? -s.reducedKsat : s.reducedKsat;
    c.q[top] = -intoSurface;
    const int clay = s.clayLayer;
    if (clay >= top + 1 && clay <= last + 1)
        BoundaryFluxes<true>(top + 1, last, soil, s, c, drainage);
    else
        BoundaryFluxes<false>(top + 1, last, soil, s, c, drainage);
    // Every boundary but the one between the snow pack and the soil (k = 0) is limited: those
    // inside the pack, then those of the soil.
    const LimitColumn column(c, s.dt);
    LimitCarry carry;
    double* q = c.q.data();
    const int lastInPack = std::min(last, -1);
    for (int k = top + 1; k <= lastInPack; ++k) q[k] = LimitFlux(column, k, carry);
    for (int k = std::max(top + 1, 1); k <= last; ++k) q[k] = LimitFlux(column, k, carry);
}

// The deepest boundary CalcLayerFluxes treats.
int LastFluxBoundary(int R, int G, const SoilColumnArrays& c)
{
    return std::min(DeepestExchangingLayer(std::max(R, G + 1), c.L, c.rin.data(), c.rex.data()), c.L - 1);
}

}  // namespace

void CalcLayerFluxes(int top, int R, const ColumnLayerTypes& soil, const LayerFluxSettings& s, double& surfaceInflow,
                     SoilColumnArrays& c, double& drainage, RiverExchangeTotals* river)
{
    const int G = s.groundwaterLayer;
    if (s.river && river) RiverSoilExchange(*s.river, G, s.dt, soil.Soil(), c, *river);
    FluxesDownTo(top, LastFluxBoundary(R, G, c), soil, s, surfaceInflow, c, drainage);
}

double LimitedLayerFlux(int k, const ColumnLayerTypes& /*soil*/, const LayerFluxSettings& s, SoilColumnArrays& c,
                        LimitCarry* carry)
{
    LimitCarry none;
    return LimitFlux(LimitColumn(c, s.dt), k, carry ? *carry : none);
}

int LastUpdatedLayer(int R, int L, int groundwaterLayer, const double* rin, const double* rex)
{
    return std::min(DeepestExchangingLayer(std::max(R, groundwaterLayer), L, rin, rex) + 2, L);
}

namespace {

// The new water contents thetaW of layers first..last from their fluxes, as the first pass of
// the layer balance computes them; true when every layer lies between its residual and its
// saturated water content and no interflow is negative, so that the balance has nothing to do,
// as in most passes. Stops at the first layer outside.
bool LayersWithinLimits(int first, int last, const double* __restrict theta0, const double* __restrict q,
                        const double* __restrict qi, const double* __restrict rin, const double* __restrict rex,
                        const double* __restrict rate, const double* __restrict thetaSat,
                        const double* __restrict thetaRes, double* __restrict thetaW)
{
    for (int k = first; k <= last; ++k) {
        const double thetaN = theta0[k] + (q[k] - q[k - 1] - qi[k] - rex[k] + rin[k]) * rate[k];
        thetaW[k] = thetaN;
        if (thetaN > thetaSat[k] || thetaN < thetaRes[k] || qi[k] < 0.0) return false;
    }
    return true;
}

// The deepest layer BalanceLayers treats.
int LastBalancedLayer(int R, int G, const SoilColumnArrays& c)
{
    return std::min(DeepestExchangingLayer(std::max(R, G + 3), c.L, c.rin.data(), c.rex.data()) + 2, c.L);
}

// LayersWithinLimits of the column's layers first..last, inline in the iteration that calls it
// per pass.
[[gnu::always_inline]] inline bool ColumnWithinLimits(int first, int last, SoilColumnArrays& c)
{
    return LayersWithinLimits(first, last, c.theta0.data(), c.q.data(), c.qi.data(), c.rin.data(), c.rex.data(),
                              c.stepRate.data(), c.thetaSat.data(), c.thetaRes.data(), c.thetaW.data());
}

// The passes of BalanceLayers over the layers top + 1 .. last, for layers not all within their limits.
bool SettleLayers(int top, int passLimit, int last, const LayerFluxSettings& s, SoilColumnArrays& c,
                  double& riverInfiltration, double& riverExfiltration)
{
    const double dt = s.dt;
    double *q = c.q.data(), *qiOf = c.qi.data(), *rinOf = c.rin.data(), *rexOf = c.rex.data(), *thetaW = c.thetaW.data();
    const double *theta0 = c.theta0.data(), *d = c.d.data(), *thetaSat = c.thetaSat.data(),
                 *thetaRes = c.thetaRes.data(), *rate = c.stepRate.data();
    const bool saturationMode = s.riverSaturationMode, dryingMode = s.riverDryingMode;
    for (int pass = 0; pass < passLimit; ++pass) {
        bool changed = false, cleared = false;
        for (int k = last; k >= top + 1; --k) {
            double& up = q[k - 1];
            double& lo = q[k];
            double& qi = qiOf[k];
            double& rin = rinOf[k];
            double& rex = rexOf[k];
            const double thetaN = theta0[k] + (lo - up - qi - rex + rin) * rate[k];
            thetaW[k] = thetaN;
            if (thetaN > thetaSat[k]) {
                changed = true;
                const double X = (thetaN - thetaSat[k]) * d[k] / dt;
                const bool river = saturationMode && rin > 0.0;
                if (up <= 0.0 && lo > 0.0) {
                    up += X;
                    if (up > 0.0) {
                        lo -= up;
                        up = 0.0;
                        if (lo < 0.0 && river) {
                            rin += lo;
                            riverInfiltration += lo;
                            lo = 0.0;
                        }
                    }
                } else if (up <= 0.0) {
                    up += X;
                    if (up > 0.0 && river) {
                        const double cut = std::min(rin, up);
                        rin -= cut;
                        up -= cut;
                        riverInfiltration -= cut;
                    }
                } else if (lo >= 0.0) {
                    lo -= X;
                    if (lo < 0.0 && river) {
                        rin += lo;
                        riverInfiltration += lo;
                        lo = 0.0;
                    }
                } else if (river) {
                    const double cut = std::min(rin, X);
                    rin -= cut;
                    riverInfiltration -= cut;
                }
            } else if (thetaN < thetaRes[k]) {
                changed = true;
                // Ice keeps its share of the water above the residual content.
                const double lower = thetaRes[k] + (theta0[k] - thetaRes[k]) * (1.0 - c.layer[k].ice);
                const double Y = theta0[k] > lower   ? (lower - thetaN) * d[k] / dt
                                 : theta0[k] > thetaN ? (theta0[k] - thetaN) * d[k] / dt
                                                        : -lo;
                const bool river = dryingMode && rex > 0.0;
                // Takes the smaller of the interflow (else the river exfiltration) and lo off both.
                auto TakeFromOutflows = [&] {
                    if (qi > 0.0) {
                        const double cut = std::min(qi, lo);
                        qi -= cut;
                        lo -= cut;
                        return true;
                    }
                    if (river) {
                        const double cut = std::min(rex, lo);
                        rex -= cut;
                        lo -= cut;
                        riverExfiltration -= cut;
                        return true;
                    }
                    return false;
                };
                if (up <= 0.0 && lo <= 0.0) {
                    lo += Y;
                    if (lo > 0.0 && !TakeFromOutflows()) lo = 0.0;
                } else if (up > 0.0 && lo <= 0.0) {
                    up -= Y;
                    if (up < 0.0) {
                        lo -= up;
                        up = 0.0;
                        if (lo > 0.0) TakeFromOutflows();
                    }
                } else if (up <= 0.0) {
                    if (qi > 0.0) {
                        qi = std::max(0.0, qi - Y);
                    } else if (river) {
                        const double cut = std::min(rex, Y);
                        rex -= cut;
                        riverExfiltration -= cut;
                    }
                } else {
                    up -= Y;
                    if (up < 0.0) {
                        if (qi > 0.0) {
                            if (qi + up >= 0.0) {
                                qi += up;
                                up = 0.0;
                            } else {
                                up += qi;
                                qi = 0.0;
                            }
                        } else if (river) {
                            if (rex + up > 0.0) {
                                rex += up;
                                riverExfiltration += up;
                                up = 0.0;
                            } else {
                                up += rex;
                                riverExfiltration -= rex;
                                rex = 0.0;
                            }
                        }
                    }
                }
            }
            if (qi < 0.0) {
                qi = 0.0;
                cleared = true;
            }
        }
        // A pass that changed nothing ends the balance; its water contents are those of the
        // final fluxes unless it cleared a negative interflow.
        if (!changed) {
            if (!cleared) return true;
            break;
        }
    }
    return false;
}

}  // namespace

bool BalanceLayers(int top, int passLimit, int R, const ColumnLayerTypes& /*soil*/, const LayerFluxSettings& s,
                   SoilColumnArrays& c, double& riverInfiltration, double& riverExfiltration)
{
    const int last = LastBalancedLayer(R, s.groundwaterLayer, c);
    if (passLimit > 0 && ColumnWithinLimits(top + 1, last, c)) return true;
    return SettleLayers(top, passLimit, last, s, c, riverInfiltration, riverExfiltration);
}

namespace {

// Whether a layer top + 1 .. L takes water from a river or gives water to one. Without a river
// (s.river) none ever starts to in a water step: the layers a pass treats are those of the first.
bool ExchangesWithRiver(int top, const SoilColumnArrays& c)
{
    bool exchanges = false;
    for (int k = top + 1; k <= c.L; ++k) exchanges |= (c.rin[k] > 0.0) | (c.rex[k] > 0.0);
    return exchanges;
}

}  // namespace

IterationResult IterateLayerFluxes(int top, int R, const ColumnLayerTypes& soil, const LayerFluxSettings& s,
                                   double& surfaceInflow, double maxError, double maxIterations, SoilColumnArrays& c,
                                   double& drainage, double& riverInfiltration, double& riverExfiltration)
{
    for (int k = top; k <= c.L; ++k) c.theta0[k] = c.thetaI[k] = c.thetaW[k] = c.theta[k];
    PrepareLayerStep(top, soil, s, c);
    const int G = s.groundwaterLayer;
    // Without river exchange the layers each stage treats are found once, not per pass.
    const bool fixedLayers = !s.river && !ExchangesWithRiver(top, c);
    const int headLayers = LastHeadLayer(R, G, c), fluxBoundaries = LastFluxBoundary(R, G, c),
              balancedLayers = LastBalancedLayer(R, G, c),
              updatedLayers = LastUpdatedLayer(R, c.L, G, c.rin.data(), c.rex.data());
    // The layers below those the fluxes of a pass reach keep their water contents from one pass to
    // the next until the layer balance moves a flux: once found within their limits, they are
    // not checked again while no balance runs.
    const int changingLayers = std::min(fluxBoundaries + 1, balancedLayers);
    bool settled = false;
    double bound = maxError;
    IterationResult result;
    int counter = 0;
    RiverExchangeTotals river;
    for (;;) {
        result.meanSuction = HeadsDownTo(top, result.passes, fixedLayers ? headLayers : LastHeadLayer(R, G, c), s, c);
        ++result.passes;
        if (fixedLayers) {
            FluxesDownTo(top, fluxBoundaries, soil, s, surfaceInflow, c, drainage);
        } else {
            CalcLayerFluxes(top, R, soil, s, surfaceInflow, c, drainage, &river);
            if (s.river) {
                riverInfiltration = river.infiltration;
                riverExfiltration = river.exfiltration;
                result.riverSource = river.source;
            }
        }
        const int balanceLast = fixedLayers ? balancedLayers : LastBalancedLayer(R, G, c);
        settled = ColumnWithinLimits(top + 1, fixedLayers && settled ? changingLayers : balanceLast, c);
        const bool balanced =
            settled || SettleLayers(top, 10, balanceLast, s, c, riverInfiltration, riverExfiltration);
        if (result.passes == 21) bound = 5.0 * maxError;
        // The river rates of this pass may reach below the layers of the pass before.
        const int last =
            fixedLayers ? updatedLayers : LastUpdatedLayer(R, c.L, G, c.rin.data(), c.rex.data());
        result.largestChange = UpdateLayerWater(top + 1, last, result.passes, c.stepRate.data(), c.rin.data(),
                                                c.rex.data(), c.theta.data(), c.thetaI.data(), c.theta0.data(),
                                                c.q.data(), c.qi.data(), counter, balanced ? c.thetaW.data() : nullptr);
        if (result.largestChange <= bound || result.passes >= maxIterations) break;
    }
    return result;
}
