// The tracers of one soil column: their input at the surface, the layers below the table, their
// transport with the water of a step in stages, and what leaves with the direct flow or a pond.
#include "soil/column/soil_tracers.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double InverseLn2 = 1.442695041111;
// A water content at or below this carries no load of an amount (its concentration is undefined).
constexpr double DriestWaterContent = 0.001;
// Outflow factors at or above this count as 1: the layer holds the water it gives.
constexpr double WholeOutflow = 0.99999;

// (a wa + b wb) / (wa + wb), 0 when the weights add up to 0.
double Mix(double a, double b, double wa, double wb)
{
    const double weights = wa + wb;
    return weights == 0.0 ? 0.0 : (a * wa + b * wb) / weights;
}

// The share of a sub-step's decay factor that one of its water steps takes.
double WaterStepDecay(const SoilTracer& p, int waterSteps)
{
    return waterSteps > 1 ? std::pow(p.decay, 1.0 / waterSteps) : p.decay;
}

// The water content of each layer before the exchange with the groundwater below and the
// macropores, into cell.held: theta0 lacks the water handed down (W) and holds the water that
// rose (X) or came through the macropores (M), all of which the transport moves with their own
// tracer. Returns the macropores' inflow of all layers, m/s.
double HeldWaterContents(TracerCell& cell, const TracerWaterTerms& w)
{
    const double dt = w.dt;
    double* th0 = cell.held.data();
    double macropores = 0.0;
    for (int k = 1; k <= cell.L; ++k) {
        th0[k] = w.theta0[k] + (w.W[k] - w.X[k] - w.M[k]) * dt / w.d[k];
        macropores += w.M[k];
    }
    return macropores;
}

// The deepest layer that moves tracer: the one below the groundwater layer G, and on through
// the layers that rising groundwater or a river reaches.
int LastMovingLayer(const TracerWaterTerms& w, int L, int G)
{
    int l = std::min(L, G + 1);
    while (l < L && w.X[l + 1] > 0.0) ++l;
    while (l < L && (w.rin[l + 1] > 0.0 || w.rex[l + 1] > 0.0)) ++l;
    return l;
}

// The share f of its own tracer each moving layer 1..l gives (into cell.f): a layer asked for
// more water than it holds gives it with the share it holds only.
void OwnOutflowShares(TracerCell& cell, const TracerWaterTerms& w, int l)
{
    const double dt = w.dt;
    const double* th0 = cell.held.data();
    double* f = cell.f.data();
    for (int k = 1; k <= l; ++k) {
        const double available = th0[k] * w.d[k] / dt;
        const double out = w.qi[k] + w.W[k] - w.q[k] + w.rex[k];
        f[k] = th0[k] > 0.0 && available > 0.0 && out > available ? available / out : 1.0;
    }
}

// Loads of one tracer carried by water at a rate [m/s] over the water step: an amount's in
// concentration x mm, an evaporating tracer's as concentration x mm of water.
struct TracerLoads {
    bool amount;        // not evaporating: held as an amount
    double dt;          // s
    double c;           // mm per m/s over the step
    double maxConc;     // largest concentration of a moving amount
    double surface;     // m/s, water leaving the surface level
    const double* th;   // water contents after the step
    const double* th0;  // water contents held before the exchanges
    const double* d;    // m
    const double* f;    // share of its own tracer each moving layer gives
    const double* M;    // m/s, macropore inflow from the surface
    const double* C0;   // the tracer at the start of the step
    const double* C;    // the tracer as moved so far

    // Load of water at rate leaving layer k with the layer's tracer at the start.
    double Own(int k, double rate) const
    {
        if (!amount) return rate * c * C0[k];
        return th0[k] > DriestWaterContent ? rate * dt / d[k] * C0[k] / th0[k] : 0.0;
    }
    // Load of water passing through layer k from the level above (already moved).
    double Above(int k, double rate) const
    {
        if (!amount) return rate * c * C[k - 1];
        if (k == 1) return surface > 0.0 ? rate / surface * C[0] : 0.0;
        return th[k - 1] > DriestWaterContent ? rate * c * C[k - 1] / (th[k - 1] * 1000.0 * d[k - 1]) : 0.0;
    }
    double Outflow(int k, double rate) const
    {
        if (f[k] < WholeOutflow) return Own(k, f[k] * rate) + Above(k, rate - f[k] * rate);
        return Own(k, rate);
    }
    double Limit(double load, double rate) const
    {
        if (!amount) return load;
        const double most = maxConc * std::fabs(rate) * c;
        return std::max(-most, std::min(most, load));
    }
    // Load of the surface water the macropores take into layer k.
    double ThroughMacropores(int k) const
    {
        if (!(M[k] > 0.0)) return 0.0;
        return Limit(amount ? (surface > 0.0 ? M[k] / surface * C0[0] : 0.0) : M[k] * c * C0[0], M[k]);
    }
};

// What one tracer's move through the layers hands to the saturated zone and books (loads).
struct LayerTransport {
    double intoSaturatedZone = 0.0;  // through the macropores below l and out of the bottom of l
    double sumQi = 0.0;              // with the interflow
    double sumW = 0.0;               // handed to the groundwater below
    double sumRex = 0.0;             // with the river exfiltration
};

// Moves one tracer C (levels 0..L) through the layers 1..l: in from the surface, the river
// (at the concentration riverTracer) and rising groundwater (at Cgw, with the groundwater
// model), out with the interflow, the water handed down and the river exfiltration, and
// between the layers; the macropores take surface water into every layer.
LayerTransport MoveThroughLayers(const TracerLoads& x, const TracerWaterTerms& w, int l, int L,
                                 double riverTracer, bool groundwater, double Cgw, double* C)
{
    const bool amount = x.amount;
    const double c = x.c;
    const double* C0 = x.C0;
    LayerTransport moved;
    double Fin = 0.0;
    for (int k = l + 1; k <= L; ++k) {  // below the moving layers: into the saturated zone
        const double Fmac = x.ThroughMacropores(k);
        moved.intoSaturatedZone += Fmac;
        if (amount) C[0] -= Fmac;
    }
    for (int k = 1; k <= l; ++k) {
        if (k == 1) {
            const double q0 = w.q[0];
            if (q0 < 0.0)
                Fin = amount ? (x.surface > 0.0 ? -q0 / x.surface * C0[0] : 0.0) : -q0 * c * C0[0];
            else
                Fin = -x.Own(1, q0);
            Fin = x.Limit(Fin, q0);
            if (amount) C[0] -= Fin;
        }
        double Fdown = 0.0;  // positive downwards
        if (k < L) {
            const double qk = w.q[k];
            Fdown = x.Limit(qk <= 0.0 ? x.Outflow(k, -qk) : -x.Own(k + 1, qk), qk);
        }
        const double Fqi = x.Limit(x.Outflow(k, w.qi[k]), w.qi[k]);
        double FW = x.Limit(x.Outflow(k, w.W[k]), w.W[k]);
        if (groundwater) FW -= Cgw * w.X[k] * c;
        const double Frex = x.Limit(x.Outflow(k, w.rex[k]), w.rex[k]);
        const double Frin = w.rin[k] > 0.0 ? w.rin[k] * riverTracer * c : 0.0;
        const double Fmac = x.ThroughMacropores(k);
        if (amount) C[0] -= Fmac;
        const double change = Fin - Fdown - Fqi - FW - Frex + Frin + Fmac;
        if (amount) {
            C[k] = C0[k] + change;
        } else {
            const double before = x.th0[k] * x.d[k] * 1000.0 * C0[k];
            const double water = x.th[k] * 1000.0 * x.d[k];
            C[k] = water > 0.0 ? (before + change) / water : 0.0;
        }
        moved.sumQi += Fqi;
        moved.sumW += FW;
        moved.sumRex += Frex;
        Fin = Fdown;
        if (k == l) moved.intoSaturatedZone += Fdown;  // crosses into the saturated layers below l
    }
    return moved;
}

// Saturated zone of tracer t: one concentration over the layers from the table G down, mixed
// with the aquifer (aquifer m below the profile, at Cgw) when the groundwater model runs; the
// tracer's interflow, groundwater and river outputs booked.
void MixSaturatedZone(TracerCell& cell, int t, const TracerWaterTerms& w, int G, double aquifer, double Cgw,
                      const LayerTransport& moved, double* C)
{
    const int L = cell.L;
    const double c = 1000.0 * w.dt;
    const double* th = w.theta;
    const double* d = w.d;
    double* groundwater = cell.groundwater[t];
    if (!cell.tracer[t].evaporating) {
        double M = moved.intoSaturatedZone, V = 0.0;
        for (int k = G; k <= L; ++k) {
            M += C[k];
            V += th[k] * d[k];
        }
        if (groundwater) {
            M += Cgw * w.thetaSat[G] * 1000.0 * aquifer;
            V += aquifer * w.thetaSat[G];
        }
        for (int k = G; k <= L; ++k) C[k] = V > 0.0 ? d[k] * th[k] * M / V : 0.0;
        if (groundwater) *groundwater = V > 0.0 ? M / V / 1000.0 : 0.0;
        cell.interflow[t] += moved.sumQi;
        cell.toGroundwater[t] += moved.sumW;
        cell.toRiver[t] += moved.sumRex;
    } else {
        cell.interflow[t] = w.B > 0.0 ? moved.sumQi / c / w.B : 0.0;
        cell.toGroundwater[t] = w.baseflow > 0.0 ? moved.sumW / c / w.baseflow : 0.0;
        cell.toRiver[t] = groundwater && w.E > 0.0 ? moved.sumRex / c / w.E : 0.0;
        double mass = moved.intoSaturatedZone / 1000.0, water = 0.0;
        for (int k = G; k <= L; ++k) {
            mass += C[k] * th[k] * d[k];
            water += th[k] * d[k];
        }
        if (groundwater) {
            mass += Cgw * w.thetaSat[L] * aquifer;
            water += aquifer * w.thetaSat[L];
        }
        const double mean = water > 0.0 ? mass / water : 0.0;
        for (int k = G; k <= L; ++k) C[k] = mean;
        if (groundwater) *groundwater = C[L];
    }
}

}  // namespace

double SoilDecayFactor(double intervalMinutes, int subSteps, double halfTimeDays)
{
    return std::exp(-((intervalMinutes / subSteps) / 60.0 / 24.0) / (InverseLn2 * halfTimeDays));
}

TracerCell::TracerCell(int tracers, int layers)
    : m(tracers),
      L(layers),
      tracer(static_cast<std::size_t>(tracers)),
      C(static_cast<std::size_t>(tracers), nullptr),
      input(static_cast<std::size_t>(tracers)),
      surfaceWater(static_cast<std::size_t>(tracers)),
      siltingUp(static_cast<std::size_t>(tracers)),
      hasSiltingUp(static_cast<std::size_t>(tracers), 0),
      river(static_cast<std::size_t>(tracers)),
      groundwater(static_cast<std::size_t>(tracers), nullptr),
      directflow(static_cast<std::size_t>(tracers)),
      interflow(static_cast<std::size_t>(tracers)),
      toGroundwater(static_cast<std::size_t>(tracers)),
      toRiver(static_cast<std::size_t>(tracers)),
      C0(static_cast<std::size_t>(layers) + 1),
      f(static_cast<std::size_t>(layers) + 1),
      held(static_cast<std::size_t>(layers) + 1),
      macropore(static_cast<std::size_t>(layers) + 1, 0.0),
      none(static_cast<std::size_t>(layers) + 1, 0.0)
{
}

void ResetTracerOutputs(TracerCell& cell)
{
    for (std::vector<double>* v : {&cell.directflow, &cell.interflow, &cell.toGroundwater, &cell.toRiver})
        std::fill(v->begin(), v->end(), 0.0);
}

void AddTracerInput(TracerCell& cell, double water, double stored, double pondContent)
{
    for (int t = 0; t < cell.m; ++t) {
        const SoilTracer& p = cell.tracer[t];
        double& s = cell.C[t][0];
        if (p.radioactive) s *= WaterStepDecay(p, cell.waterSteps);
        if (!p.evaporating) {
            s += water * cell.input[t] + stored * cell.surfaceWater[t];
            continue;
        }
        const double arriving =
            stored > 0.0 ? Mix(cell.input[t], cell.surfaceWater[t], water, stored) : cell.input[t];
        s = pondContent >= 0.0 ? Mix(s, arriving, pondContent, water + stored) : arriving;
    }
}

void TracersBelowTable(TracerCell& cell, int G, const double* theta, const double* d)
{
    for (int t = 0; t < cell.m; ++t) {
        if (!cell.groundwater[t]) continue;
        const double c = *cell.groundwater[t];
        for (int k = std::max(1, G + 1); k <= cell.L; ++k)
            cell.C[t][k] = cell.tracer[t].evaporating ? c : c * theta[k] * d[k] * 1000.0;
    }
}

void TransportTracers(TracerCell& cell, const TracerWaterTerms& w)
{
    const int L = cell.L;
    const double dt = w.dt, c = 1000.0 * dt;
    const int G = std::max(1, std::min(L, w.G));
    const double macropores = HeldWaterContents(cell, w);  // m/s
    const int l = LastMovingLayer(w, L, G);
    OwnOutflowShares(cell, w, l);
    const double surface = w.S + std::fabs(w.q[0]) + macropores;  // water leaving the surface level
    const double aquifer = cell.aquiferThickness - (w.z[0] - w.z[L]);  // m below the profile

    for (int t = 0; t < cell.m; ++t) {
        const SoilTracer& p = cell.tracer[t];
        double* C = cell.C[t];
        double* C0 = cell.C0.data();
        for (int k = 0; k <= L; ++k) C0[k] = C[k];
        double* groundwater = cell.groundwater[t];
        const double Cgw = groundwater ? *groundwater : 0.0;
        const TracerLoads loads{!p.evaporating, dt,  c,  p.maxConc, surface, w.theta, cell.held.data(), w.d,
                                cell.f.data(),  w.M, C0, C};
        const LayerTransport moved =
            MoveThroughLayers(loads, w, l, L, cell.river[t], groundwater != nullptr, Cgw, C);
        MixSaturatedZone(cell, t, w, G, aquifer, Cgw, moved, C);

        // The surface level decayed when the step's water reached it.
        if (p.radioactive) {
            const double decay = WaterStepDecay(p, cell.waterSteps);
            for (int k = 1; k <= L; ++k) C[k] *= decay;
        }
    }
}

void DirectFlowTracers(TracerCell& cell, double QD, double F, double Su)
{
    for (int t = 0; t < cell.m; ++t) {
        const SoilTracer& p = cell.tracer[t];
        double& s = cell.C[t][0];
        if (p.evaporating) {
            cell.directflow[t] = s;
        } else if (QD > 0.0) {
            const double load = std::min(s, p.maxConc * QD * F);
            s -= load;
            cell.directflow[t] += load;
        }
        if (cell.hasSiltingUp[t] && Su != 0.0) {
            if (p.evaporating)
                cell.directflow[t] = Mix(cell.siltingUp[t], cell.directflow[t], Su, QD * F);
            else
                cell.directflow[t] += Su * cell.siltingUp[t];
        }
    }
}

void PondOverflowTracers(TracerCell& cell, double QD, double P, double F)
{
    for (int t = 0; t < cell.m; ++t) {
        const SoilTracer& p = cell.tracer[t];
        double& s = cell.C[t][0];
        if (QD <= 0.0) {
            if (p.evaporating) cell.directflow[t] = 0.0;
            continue;
        }
        if (p.evaporating) {
            cell.directflow[t] = s;
            continue;
        }
        const double load = std::min(P > 0.0 ? s * QD * F / P : s, p.maxConc * QD * F);
        s -= load;
        cell.directflow[t] += load;
    }
}
