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
    const double* th = w.theta;
    const double* d = w.d;
    const int G = std::max(1, std::min(L, w.G));
    // The water content of each layer before the exchange with the groundwater below and the
    // macropores: theta0 lacks the water handed down (W) and holds the water that rose (X) or
    // came through the macropores (M), all of which the transport moves with their own tracer.
    double* th0 = cell.held.data();
    double macropores = 0.0;  // m/s, of all layers
    for (int k = 1; k <= L; ++k) {
        th0[k] = w.theta0[k] + (w.W[k] - w.X[k] - w.M[k]) * dt / d[k];
        macropores += w.M[k];
    }

    // Layers that move tracer: down to the one below the table, and on through the layers
    // that rising groundwater or a river reaches.
    int l = std::min(L, G + 1);
    while (l < L && w.X[l + 1] > 0.0) ++l;
    while (l < L && (w.rin[l + 1] > 0.0 || w.rex[l + 1] > 0.0)) ++l;

    // A layer asked for more water than it holds gives its own tracer with the share f only.
    double* f = cell.f.data();
    for (int k = 1; k <= l; ++k) {
        const double available = th0[k] * d[k] / dt;
        const double out = w.qi[k] + w.W[k] - w.q[k] + w.rex[k];
        f[k] = th0[k] > 0.0 && available > 0.0 && out > available ? available / out : 1.0;
    }
    const double surface = w.S + std::fabs(w.q[0]) + macropores;  // water leaving the surface level
    const double aquifer = cell.aquiferThickness - (w.z[0] - w.z[L]);  // m below the profile

    for (int t = 0; t < cell.m; ++t) {
        const SoilTracer& p = cell.tracer[t];
        const bool amount = !p.evaporating;
        double* C = cell.C[t];
        double* C0 = cell.C0.data();
        for (int k = 0; k <= L; ++k) C0[k] = C[k];
        double* groundwater = cell.groundwater[t];
        const double Cgw = groundwater ? *groundwater : 0.0;

        // Load of water at rate [m/s] leaving layer k with the layer's tracer at the start.
        const auto own = [&](int k, double rate) {
            if (!amount) return rate * c * C0[k];
            return th0[k] > DriestWaterContent ? rate * dt / d[k] * C0[k] / th0[k] : 0.0;
        };
        // Load of water passing through layer k from the level above (already moved).
        const auto above = [&](int k, double rate) {
            if (!amount) return rate * c * C[k - 1];
            if (k == 1) return surface > 0.0 ? rate / surface * C[0] : 0.0;
            return th[k - 1] > DriestWaterContent ? rate * c * C[k - 1] / (th[k - 1] * 1000.0 * d[k - 1]) : 0.0;
        };
        const auto outflow = [&](int k, double rate) {
            if (f[k] < WholeOutflow) return own(k, f[k] * rate) + above(k, rate - f[k] * rate);
            return own(k, rate);
        };
        const auto limit = [&](double load, double rate) {
            if (!amount) return load;
            const double most = p.maxConc * std::fabs(rate) * c;
            return std::max(-most, std::min(most, load));
        };

        // Load of the surface water the macropores take into layer k.
        const auto throughMacropores = [&](int k) {
            if (!(w.M[k] > 0.0)) return 0.0;
            return limit(amount ? (surface > 0.0 ? w.M[k] / surface * C0[0] : 0.0) : w.M[k] * c * C0[0], w.M[k]);
        };
        double Fin = 0.0, intoSaturatedZone = 0.0;
        double sumQi = 0.0, sumW = 0.0, sumRex = 0.0;
        for (int k = l + 1; k <= L; ++k) {  // below the moving layers: into the saturated zone
            const double Fmac = throughMacropores(k);
            intoSaturatedZone += Fmac;
            if (amount) C[0] -= Fmac;
        }
        for (int k = 1; k <= l; ++k) {
            if (k == 1) {
                const double q0 = w.q[0];
                if (q0 < 0.0)
                    Fin = amount ? (surface > 0.0 ? -q0 / surface * C0[0] : 0.0) : -q0 * c * C0[0];
                else
                    Fin = -own(1, q0);
                Fin = limit(Fin, q0);
                if (amount) C[0] -= Fin;
            }
            double Fdown = 0.0;  // positive downwards
            if (k < L) {
                const double qk = w.q[k];
                Fdown = limit(qk <= 0.0 ? outflow(k, -qk) : -own(k + 1, qk), qk);
            }
            const double Fqi = limit(outflow(k, w.qi[k]), w.qi[k]);
            double FW = limit(outflow(k, w.W[k]), w.W[k]);
            if (groundwater) FW -= Cgw * w.X[k] * c;
            const double Frex = limit(outflow(k, w.rex[k]), w.rex[k]);
            const double Frin = w.rin[k] > 0.0 ? w.rin[k] * cell.river[t] * c : 0.0;
            const double Fmac = throughMacropores(k);
            if (amount) C[0] -= Fmac;
            const double change = Fin - Fdown - Fqi - FW - Frex + Frin + Fmac;
            if (amount) {
                C[k] = C0[k] + change;
            } else {
                const double before = th0[k] * d[k] * 1000.0 * C0[k];
                const double water = th[k] * 1000.0 * d[k];
                C[k] = water > 0.0 ? (before + change) / water : 0.0;
            }
            sumQi += Fqi;
            sumW += FW;
            sumRex += Frex;
            Fin = Fdown;
            if (k == l) intoSaturatedZone += Fdown;  // crosses into the saturated layers below l
        }

        // Saturated zone: one concentration over the layers from the table down, mixed with the
        // aquifer below the profile when the groundwater model runs.
        if (amount) {
            double M = intoSaturatedZone, V = 0.0;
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
            cell.interflow[t] += sumQi;
            cell.toGroundwater[t] += sumW;
            cell.toRiver[t] += sumRex;
        } else {
            cell.interflow[t] = w.B > 0.0 ? sumQi / c / w.B : 0.0;
            cell.toGroundwater[t] = w.baseflow > 0.0 ? sumW / c / w.baseflow : 0.0;
            cell.toRiver[t] = groundwater && w.E > 0.0 ? sumRex / c / w.E : 0.0;
            double mass = intoSaturatedZone / 1000.0, water = 0.0;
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
