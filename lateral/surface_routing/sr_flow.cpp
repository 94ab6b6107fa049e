/*
 * Computes how surface water leaves one raster cell towards its eight neighbours and what water
 * and tracer it receives. FlowPathStep takes the slope in each direction, iterates velocity and
 * depth against FlowResistance, and then cuts the fluxes to the water at hand. The remaining
 * functions turn velocities into a sub-step length, and fluxes into volumes, loads and mixed
 * concentrations. Nothing is stored here between calls: the caller owns the arrays, and the
 * velocities of one step are the starting values of the next. Directions are numbered 1 to 8.
 */
#include "lateral/surface_routing/sr_flow.h"

#include <algorithm>
#include <cmath>

namespace sr_flow {

using sr_terrain::Diagonal;
using sr_terrain::Opposite;

// The power law falls to about 1.00 at Rd = 800 and so meets the constant that follows; from 10000
// on the caller's value applies.
double StemDragCoefficient(double Rd, double dragAbove10000)
{
    if (Rd < 800) return 3.07 * std::pow(Rd, -0.168);
    if (Rd < 8000) return 1.0;
    if (Rd < 10000) return 1.2;
    return dragAbove10000;
}

namespace {

// Stem drag of a crop: the resistance term lambda of flow depth d through stems of diameter dp.
double StemDragLambda(const ResistanceLimits& limits, const SurfaceLanduse& lu, double v, double d,
                      double dp, double sq)
{
    const double ax = lu.cropDistX, ay = lu.cropDistY;
    const double Rd = v * dp * 1000000;
    const double cw = StemDragCoefficient(Rd, lu.dragCoefficient);
    const double I = cw * sq / (v * v) > 0.04 ? v * v / cw / 25 : sq;
    double aNL = 50 * dp;
    // The starting value 50 * dp stands if it is within the error bound or no steps are allowed.
    if (aNL > limits.maxIterErrorANL && limits.maxIterStepsANL > 0) {
        double p = 0.0;
        for (int n = 1;; ++n) {
            aNL = 128.9 * cw * dp * std::pow(1 + Gravity * aNL * I / (0.5 * v * v), -2.14);
            if (std::fabs(p - aNL) <= limits.maxIterErrorANL || n >= limits.maxIterStepsANL) break;
            p = aNL;
        }
    }
    const double aNB = 0.24 * std::pow(aNL, 0.59) * std::pow(cw * dp, 0.41);
    const double Sv = 1.15 * std::pow(aNL / ax, -0.48) + 0.5 * std::pow(aNB / ay, 1.1);
    double Fr = v / std::sqrt(Gravity * d);
    // A spacing of at least five diameters keeps ayEff - dp positive and E at most 1.25.
    const double ayEff = ay <= 5 * dp ? 5 * dp : ay;
    const double E = ayEff / (ayEff - dp);
    // Limits Fr so that E * E * E * Fr does not exceed about 2/3; with E = 1.25 the cap is about
    // 0.34.
    if (E * E * E * Fr > 0.666) Fr = 2 / (3 * E * E * E);
    double Phi, F;
    if (Fr >= 0.05) {
        Phi = 2 / (Fr * Fr);
        F = Fr;
    } else {
        // The value of 2 / (Fr * Fr) at Fr = 0.05, so Phi stops growing as the flow slows down.
        Phi = 799.9999999999999;
        F = 0.05;
    }
    double H;
    if (limits.maxIterStepsANL <= 0) {
        H = 0.4;
    } else {
        double y = 0.6, f = 0.0;
        for (int n = 1;; ++n) {
            f = (y - E) * 2 * F / (y * y - 1);
            // The negated test also ends the loop when f becomes NaN.
            if (!(std::fabs(y - f) > 0.0001) || n >= limits.maxIterStepsANL) break;
            y = f;
        }
        H = 1 - f;
    }
    return 4 * d * dp / (ax * ayEff) * (1.31 * cw * Sv + Phi * H);
}

}  // namespace

// Returns the roughness coefficient for velocity v and depth d: from residue cover for cultivation
// 1, from stem drag for cultivation 2, otherwise the plain strickler value. cover.landuse must be
// set, as it is dereferenced at once.
double FlowResistance(const ResistanceLimits& limits, const CellCover& cover, double v, double d,
                      double sq)
{
    const SurfaceLanduse& lu = *cover.landuse;
    const double K = lu.strickler;
    if (lu.cultivation == 1) {
        const double r = cover.residueCover;
        if (r == 0) return K;  // no residues: the bare surface
        // Chooses the parameter set: v = 0.1 and d = 0.01 give 4000, below 20000, so rough1 is
        // used.
        const double Re = 4000000 * v * d;
        const double* abc = Re < 20000 ? lu.rough1 : lu.rough2;
        return std::pow(Re, abc[2]) / (abc[0] * std::pow(100 * r, abc[1]));
    }
    if (lu.cultivation != 2) return K;
    const double dp = cover.stemDiameter;
    double lambda = 0.0;
    if (dp >= 0.001 && d >= limits.cropRoughnessDepth) lambda = StemDragLambda(limits, lu, v, d, dp, sq);
    // Must precede the divisions by a power of d; the small positive result also covers a NaN
    // depth.
    if (!(d > 0)) return 0.001;
    if (lambda == 0) return K;
    const double d3 = std::pow(d, 0.3333);
    // Adds the ground's resistance and the stem term. With lambda = 0 this would reduce to K * K,
    // and the root to K.
    const double k2 = 78.5272 / (d3 * (78.5272 / (d3 * K * K) + lambda));
    return k2 > 0 ? std::sqrt(k2) : 0.001;
}

namespace {

// Manning-Strickler velocity iteration with the depth of flux Q through width S (times cf).
struct Iterate {
    const FlowPathSettings& s;
    const CellCover& cover;
    double sq;
    long& calls;
    // a: previous iterate, v: current; returns v, leaves depth d and coefficient kst.
    double Run(double a, double v, double Q, double S, double cf, double& d, double& kst) const
    {
        int k = 0;
        // The test on k forces a first pass even when a equals v, as FlowPathStep passes it;
        // otherwise d and kst would stay unset. With a step limit of 0 no pass is made.
        while ((std::fabs(a - v) > s.maxIterErrorVelocity || k == 0) && k < s.maxIterStepsVelocity) {
            const double vm = 0.5 * (a + v);
            d = Q / vm / S * cf;
            kst = FlowResistance(s.limits, cover, vm, d, sq);
            ++calls;
            ++k;
            a = v;
            v = sq * std::pow(d, 0.66667) * kst;
        }
        return v;
    }
};

}  // namespace

// Fills velocity and flux per direction and returns the flux of the main direction if there is
// one, else the total. velocity is input too, as the starting value, and calls counts the
// evaluations of FlowResistance.
double FlowPathStep(const FlowPathSettings& s, const FlowPathInput& in, double velocity[9],
                    double flux[9], long& calls)
{
    const sr_terrain::Neighbourhood& n = *in.neighbourhood;
    const double L = s.cellSize, h = in.depth;
    const double z0 = n.Level(0);
    const double K = in.cover.landuse ? in.cover.landuse->strickler : 10.0;
    double total = 0.0;
    double levelling[9] = {};  // m3/s: what levels each direction's drop of the water surface within the longest sub-step
    for (int j = 1; j <= 8; ++j) {
        const double w = in.weights[j];
        if (!(w > 0) || !(h > 0)) {
            velocity[j] = 0;
            flux[j] = 0;
            continue;
        }
        const double S = Diagonal(j) ? 1.4142135 * L : L;
        double vs = velocity[j];
        // The depth is found by dividing by the velocity, so the iteration cannot start from zero.
        if (vs <= 0) velocity[j] = vs = 0.1;
        const double Y = z0 - n.Level(j);
        double X;
        // When the cell's ground is not above the neighbour's level, the slope is taken across the
        // cell from the opposite neighbour: levels 5.2 and 5.0 with L = 10 give 0.2 / 20 = 0.01.
        if (in.cellClass == sr_terrain::Interior && n.dem[0] <= n.Level(j)) {
            const int o = Opposite(j);
            X = (n.Level(o) - n.Level(j)) / (Diagonal(j) ? 2 * L * 1.4142135 : 2 * L);
        } else {
            X = Y / S;
        }
        const double sq = X > 0 ? std::sqrt(X) : 0.0;
        // The limit levels the cell's water surface with the neighbour's level, also where the
        // method finds its way by the ground alone: measured from the cell's ground, a cell on a
        // gentle fall could pass on no more than a fixed flux however deep its water stood.
        const double Kd = (n.dem[0] + h - n.Level(j)) * w * 2 * L * L / s.maxSubStep;
        levelling[j] = Kd;
        // The second bound spreads the direction's share of the cell's water over the longest
        // sub-step: L = 10, w = 0.5, h = 0.02 and 60 s give about 0.0167 m3/s.
        const double Qmax = std::min(Kd, L * L * w * h / s.maxSubStep);
        double v, q;
        if (s.method == 5) {
            // The first term lets water cross S in no fewer than 20 of the shortest sub-steps: S =
            // 10 and 1 s give at most 0.5 m/s.
            v = std::min(S / (20 * s.minSubStep), 10 * std::pow(h, 0.66667) * sq);
            q = v * S * h;
        } else {
            const Iterate it{s, in.cover, sq, calls};
            double d = 0.0, kst = 0.0;
            v = it.Run(vs, vs, Qmax, S, 1.0, d, kst);
            const double tau = d * 9815 * sq * sq * std::pow(kst / K, 1.5);
            double cf = 1.0;
            // Once the shear stress reaches the critical value, the flow is gathered into 1/cf of
            // the width and the iteration repeated with the deeper flow.
            if (in.criticalShearStress <= tau && s.concentrationFactor > 1) {
                cf = s.concentrationFactor;
                v = it.Run(v, v, Qmax, S, cf, d, kst);
            }
            // The flow cannot be deeper than the water present, so the depth is fixed at that
            // limit and only velocity and roughness are iterated further.
            if (d / cf > h) {
                d = h * cf;
                kst = FlowResistance(s.limits, in.cover, v, d, sq);
                ++calls;
                const double before = v;
                v = sq * std::pow(d, 0.66667) * kst;
                double change = std::fabs(v - before);
                for (int k = 0; (change > s.maxIterErrorVelocity || k == 0) && k < s.maxIterStepsVelocity; ++k) {
                    kst = FlowResistance(s.limits, in.cover, v, d, sq);
                    ++calls;
                    const double next = sq * std::pow(d, 0.66667) * kst;
                    change = std::fabs(next - v);
                    v = next;
                }
            }
            if (d < 0.0001) {
                v = 0;
                d = 0;
            }
            q = v * S * d / cf;
        }
        velocity[j] = v;
        flux[j] = q;
        total += q;
    }
    if (s.method != 5 && total > 0) {
        // Each direction gives at most what levels its own drop, the cell at most its water.
        total = 0.0;
        for (int j = 1; j <= 8; ++j) {
            if (flux[j] > levelling[j]) flux[j] = std::max(0.0, levelling[j]);
            total += flux[j];
        }
        // If the cuts above left a total of 0, the quotient is infinite and nothing is scaled.
        const double ratio = L * L * h / s.maxSubStep / total;
        if (ratio < 1) {
            total = 0.0;
            for (int j = 1; j <= 8; ++j) {
                if (flux[j] > 0) flux[j] *= ratio;
                total += flux[j];
            }
        }
    }
    return in.mainDirection > 0 ? flux[in.mainDirection] : total;
}

// Gives the shortest time to cross the cell: L = 10 and v = 0.5 allow 20 s. Method 6 has signed
// velocities, hence the absolute value. Without moving water the result stays 1e36, which the
// caller has to bound.
double MaxStableSubStep(int method, double L, const double* velocity, const double* weights)
{
    double t = 1e36;
    for (int j = 1; j <= 8; ++j) {
        const double v = velocity[j];
        if (method == 6) {
            if (v != 0) t = std::min(t, std::fabs(L / v));
        } else if (weights[j] > 0.0001 && v > 0.00001) {
            t = std::min(t, L / v);
        }
    }
    return t;
}

// Inflow counts valid neighbours only, outflow only positive own fluxes; multiplying by dt turns
// rates into volumes.
CellExchange ComputeCellFluxes(const double inflow[9], const bool neighbourValid[9],
                               const double* ownFlux, double dt)
{
    CellExchange e;
    for (int k = 1; k <= 8; ++k)
        if (neighbourValid[k]) e.qIn += inflow[k];
    for (int j = 1; j <= 8; ++j)
        if (ownFlux[j] > 0) e.qOut += ownFlux[j];
    e.qIn *= dt;
    e.qOut *= dt;
    return e;
}

// Uses the same neighbour mask as ComputeCellFluxes, so the load belongs to the same inflows as
// the water.
double TracerInflow(const double inflow[9], const bool neighbourValid[9],
                    const double neighbourConcentration[9], double dt)
{
    double load = 0.0;
    for (int k = 1; k <= 8; ++k)
        if (neighbourValid[k]) load += inflow[k] * neighbourConcentration[k];
    return 1000 * dt * load;
}

// Only positive faces bring water and load; outflow does not alter the concentration. Holding 2 at
// concentration 10 and receiving 1 at 40 gives 60 / 3 = 20; a cell without water gives 0.
double HeadMixedConcentration(double held, double C, const double face[4], const double faceConcentration[4])
{
    double water = held, load = C * held;
    for (int k = 0; k < 4; ++k)
        if (face[k] > 0) {
            water += face[k];
            load += face[k] * faceConcentration[k];
        }
    return water > 0 ? load / water : 0.0;
}

}  // namespace sr_flow
