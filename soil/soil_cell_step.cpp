/*
 * Advances the water content of one soil column by a step and chooses how many water and heat
 * steps a sub-step needs. Within a step, water passes from pond and input through macropores,
 * uptake and evaporation to the groundwater exchange, and then the layer fluxes are iterated. The
 * column arrays and the state are changed in place, so each stage works on what the earlier ones
 * left, and the order matters. The new table and the surface runoff come last because they need
 * the final fluxes.
 */
#include "soil/soil_cell_step.h"

#include <algorithm>
#include <cmath>

#include "setup/soil_entry.h"
#include "soil/soil_column.h"
#include "soil/soil_groundwater.h"
#include "soil/soil_water_terms.h"

namespace {

// Takes rate [m/s] over dt from layer k, not below floor: returns the rate actually taken.
double TakeFromLayer(double rate, int k, double floor, double dt, SoilColumnArrays& c)
{
    // A rate of 0 or below passes through unlimited. Otherwise the layer stops at floor: theta
    // 0.12, floor 0.10, d 0.1 m, dt 100 s and rate 5e-5 would reach 0.07, so only 2e-5 is taken. A
    // layer already below floor gives 0.
    const double next = c.theta[k] - rate * dt / c.d[k];
    if (next >= floor || rate <= 0.0) {
        c.theta[k] = next;
        return rate;
    }
    const double taken = std::max(0.0, (c.theta[k] - floor) * c.d[k] / dt);
    c.theta[k] -= taken * dt / c.d[k];
    return taken;
}

}  // namespace

WaterStepTerms SoilWaterStep(const soil_entry& soil, const LayerFluxSettings& settings, const RootZoneDemand& vegetation,
                             double rootDepth, const WaterStepForcing& forcing, double dt, SoilColumnArrays& c,
                             WaterStepState& state, double* work)
{
    const int L = c.L;
    const std::size_t n = static_cast<std::size_t>(L) + 1;
    // Six arrays of L + 1 values each are laid end to end in work, so the layer index must stay
    // within 0..L.
    double* tau = work;
    double* evap = work + n;
    double* extraction = work + 2 * n;
    double* weights = work + 3 * n;
    double* fraction = work + 4 * n;
    double* b = work + 5 * n;  // also the macropore inflow per layer before the exchange
    for (int k = 0; k <= L + 1; ++k) c.q[k] = c.qi[k] = c.rin[k] = c.rex[k] = 0.0;
    std::fill(work, work + 6 * n, 0.0);
    // Turns m/s into mm per step; dividing by it turns mm back into m/s.
    const double F = 1000.0 * dt;
    WaterStepTerms t;

    // Input and pond: the pond content is first offered to transpiration, the rest to the soil.
    double I = forcing.input, P = forcing.potentialTranspiration;
    const bool pond = forcing.maxPonding > 0.0;
    if (pond) {
        // With a pond of 5 mm, a demand of 2 mm and an input of 3 mm, plants get 2 mm, P falls to
        // 0 and 6 mm are offered to the soil.
        const double toPlants = std::min(state.ponding, P);
        t.transpiration += toPlants;
        P -= toPlants;
        I += state.ponding - toPlants;
        state.ponding = I;
    }
    t.offered = I;
    double i = I / F;
    if (forcing.macropores) t.macropore = MacroporeInfiltration(i, soil, c.d.data(), weights, c.thetaSat.data(), F,
                                                                c.theta.data(), b);

    // Uptake of the vegetation layer and soil evaporation; nothing is taken below 0 (layer 1)
    // or the residual water content.
    RootZoneDemand v = vegetation;
    v.potential = P / F;
    v.extraEvaporation = forcing.potentialEvaporation / F;
    v.evaporationDepth = soil.EvapMaxDepth;
    const int roots = DistributeTranspiration(soil, v, dt, state.groundwaterLevel, c, rootDepth, fraction, tau, evap,
                                              extraction, weights);
    int R = 1;
    if (roots >= 1) {
        double uptake = 0.0;
        for (int k = 1; k <= roots; ++k) {
            const double floor = k == 1 ? 0.0 : c.thetaRes[k];
            if (k <= state.groundwaterLevel) {
                // The rate really taken replaces the demand, as the groundwater balance below
                // reads tau again.
                tau[k] = TakeFromLayer(tau[k], k, floor, dt, c);
                uptake += tau[k];
            } else {
                // Below the table the demand is taken from the groundwater layer.
                const int l = std::min(state.groundwaterLevel, L);
                tau[k] = TakeFromLayer(tau[k] * c.d[k] / c.d[l], l, soil.ThetaFromSuction(l, 3.45), dt, c) * c.d[l] /
                         c.d[k];
                uptake += tau[k];
            }
        }
        // Stops at the first layer without evaporation. R ends as the deepest layer visited, at
        // least 1, and is handed to the flux iteration.
        for (int k = 1; k <= L && evap[k] > 0.0; ++k) {
            evap[k] = TakeFromLayer(evap[k], k, k == 1 ? 0.0 : c.thetaRes[k], dt, c);
            t.evaporation += evap[k] * F;
            R = std::max(R, k);
        }
        t.transpiration += uptake * F;
    }

    // Exchange with the groundwater below the column.
    const GroundwaterExchangeResult ex = ExchangeWithGroundwater(forcing.baseflowRate, dt, soil, c, b);
    state.groundwaterLevel = ex.groundwaterLevel;
    t.baseflow = ex.drained * F;

    // Layer-flux iteration.
    LayerFluxSettings s = settings;
    s.dt = dt;
    s.groundwaterLayer = state.groundwaterLevel;
    s.tableElevation = c.z[0] + state.groundwaterDistance;
    double drainage = 0.0, rin = 0.0, rex = 0.0;
    const IterationResult it = IterateLayerFluxes(0, R, soil, s, i, forcing.maxError, forcing.maxIterations, c,
                                                  drainage, rin, rex);
    t.passes = it.passes;
    t.largestChange = it.largestChange;
    for (int k = 1; k <= L; ++k) t.interflow += c.qi[k] * F;
    // Capped by the interflow of the drainage layer, which the interflow sum already contains.
    if (s.drainageLevel >= 1) t.drainage = std::min(drainage, c.qi[s.drainageLevel]) * F;

    // New table from the groundwater layer's water.
    const int l = state.groundwaterLevel;
    double Theta = ex.Theta;
    // Net loss of the groundwater layer, upward flux through its top included; l must lie in 1..L.
    const double x = c.q[l - 1] + (l <= roots ? tau[l] : 0.0) + evap[l] + c.qi[l];
    // A loss of 1e-6 m/s over 1000 s from 0.1 m lowers Theta by 0.01. The inner minimum keeps a
    // layer that is already drier than the limit from being wetted up to it.
    if (x > 0.0) Theta = std::max(Theta - x * dt / c.d[l], std::min(Theta, soil.ThetaFromSuction(l, 3.45)));
    // Must be read before groundwaterDistance is overwritten, since the recharge needs both
    // elevations.
    const double oldTable = c.z[0] + state.groundwaterDistance;
    const double table = TableElevation(l, Theta, soil, c);
    state.groundwaterDistance = table - c.z[0];
    GroundwaterExchange gw;
    gw.baseflow = ex.drained;
    t.recharge = GroundwaterLevelChangeVolume(false, false, l, l, oldTable, table, dt, c.z.data(), c.theta.data(),
                                              c.thetaSat.data(), c.theta0.data(), extraction, c.d.data(), c.q.data(), gw);

    // Surface runoff and pond.
    const double q0 = c.q[0];
    t.totalInfiltration = q0 < 0.0 ? -q0 * F : 0.0;
    // q0 is negative for infiltration: i = 2e-6, q0 = -1.5e-6 and dt = 1000 s leave 0.5 mm. With
    // maxPonding 0.3 the pond keeps 0.3 mm and 0.2 mm run off.
    const double notInfiltrated = (ex.surfaceOutflow + i + q0) * F;  // mm
    if (pond) {
        if (notInfiltrated > forcing.maxPonding) {
            t.directflow = notInfiltrated - forcing.maxPonding;
            state.ponding = forcing.maxPonding;
        } else {
            state.ponding = notInfiltrated;
        }
    } else {
        // The excess leaves out the outflow from the groundwater exchange, which joins only the
        // direct flow.
        t.infiltrationExcess = std::max(0.0, (i + q0) * F);
        t.directflow = t.infiltrationExcess + ex.surfaceOutflow * F;
    }
    return t;
}

StepCounts ChooseWaterSteps(bool dynamic, double subStep, double minStep, double input, int heatSteps,
                            double groundwaterLevel, const soil_entry& soil, const SoilColumnArrays& c)
{
    int nw = 1, m = 2;
    if (dynamic) {
        double tau = subStep;
        const double* ks = soil.GetKsat();
        // Layer 1 counts even when it holds the table; deeper layers count only above the
        // groundwater layer.
        for (int k = 1; k <= c.L && (k == 1 || k < groundwaterLevel); ++k) {
            const double f = input != 0.0 ? 1.0 : soil.RelativeConductivity(k, std::min(c.theta[k], 1.0), 1.0);
            if (f <= 0.0) continue;
            // A layer of zero thickness sets no step; one of zero conductivity none either (inf).
            const double drain = c.d[k] / (ks[k] * f);
            if (drain > 0.0) tau = std::min(tau, drain);
        }
        // Rounded up: 3600 s with tau = 1000 s gives 4 steps. minStep bounds tau from below and so
        // limits the count.
        nw = static_cast<int>(std::ceil(subStep / std::max(minStep, tau)));
        m = 2 * nw;
    }
    int nh = heatSteps, r = 1;
    // Up to twice the water steps, both counts become the larger one: nw = 3 and nh = 5 give 5 and
    // 5.
    if (nh <= m) {
        if (nh <= nw)
            nh = nw;
        else
            nw = nh;
    } else {
        // Heat steps rise to a whole multiple of nw, so each water step holds r of them: nw = 3
        // and nh = 7 give 9 and r = 3. An exact multiple also moves up by one nw.
        nh = (nh / nw + 1) * nw;
        r = nh / nw;
    }
    return StepCounts{nw, nh, r};
}
