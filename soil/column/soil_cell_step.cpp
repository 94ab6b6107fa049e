#include "soil/column/soil_cell_step.h"

#include <algorithm>
#include <cmath>

#include "setup/tables/soil_entry.h"
#include "soil/column/soil_column.h"
#include "soil/column/soil_groundwater.h"
#include "soil/column/soil_snow_column.h"
#include "soil/column/soil_river_exchange.h"
#include "soil/column/soil_tracers.h"
#include "soil/column/soil_water_terms.h"

namespace {

// Takes rate [m/s] over dt from layer k, not below floor: returns the rate actually taken.
double TakeFromLayer(double rate, int k, double floor, double dt, SoilColumnArrays& c)
{
    const double next = c.theta[k] - rate * dt / c.d[k];
    if (next >= floor || rate <= 0.0) {
        c.theta[k] = next;
        return rate;
    }
    const double taken = std::max(0.0, (c.theta[k] - floor) * c.d[k] / dt);
    c.theta[k] -= taken * dt / c.d[k];
    return taken;
}

// Water the snow layers release (mm); the stacks and the column's snow part follow.
double ReleaseSnowWater(SnowLayersInColumn& snow, SoilColumnArrays& c)
{
    const double released = SnowLayerWater(snow.properties, snow.state);
    SettleSnowLayers(snow, c);
    return released;
}

}  // namespace

void SnowLayerElevations(int t, SoilColumnArrays& c)
{
    for (int k = 0; k >= t; --k) c.z[k - 1] = c.z[k] + c.d[k];
}

void SettleSnowLayers(SnowLayersInColumn& snow, SoilColumnArrays& c)
{
    snow.state.ice[0] = snow.state.liquid[0] = 0.0;
    snow.top = SnowTopIndex(snow.properties.S, snow.state.ice);
    SnowLayerElevations(snow.top, c);
}

WaterStepTerms SoilWaterStep(const ColumnLayerTypes& types, const LayerFluxSettings& settings,
                             const WaterStepForcing& forcing, double dt, SoilColumnArrays& c,
                             WaterStepState& state, double* work, double* layerUptake, SnowLayersInColumn* snow)
{
    const soil_entry& soil = types.Soil();
    const int L = c.L;
    const int V = forcing.vegetationLayers;
    const int oldLayer = state.groundwaterLevel;  // the layer holding the table at the start
    const std::size_t n = static_cast<std::size_t>(L) + 1;
    double* tau = work;
    double* evap = work + n;
    double* extraction = work + 2 * n;  // read after the step through WaterStepExtraction
    double* weights = work + 3 * n;
    double* fraction = work + 4 * n;
    double* b = work + 5 * n;          // also the macropore inflow per layer before the exchange
    double* tauAll = work + 6 * n;     // uptake of all vegetation layers per layer
    double* evapAll = work + 7 * n;    // soil evaporation of all vegetation layers per layer
    double* potential = work + 8 * n;  // mm of potential transpiration left, layer l at l - 1
    for (int k = snow ? -c.S : 0; k <= L + 1; ++k) c.q[k] = c.qi[k] = c.rin[k] = c.rex[k] = 0.0;
    std::fill(work, work + WaterStepWorkSize(L, V), 0.0);
    const double F = 1000.0 * dt;
    WaterStepTerms t;
    for (int l = 1; l <= V; ++l) layerUptake[l] = 0.0;

    for (int l = 1; l <= V; ++l) potential[l - 1] = forcing.vegetation[l - 1].potentialTranspiration;
    // Offers amount [mm] to the vegetation layers in order; returns what they left.
    const auto offerToPlants = [&](double amount) {
        for (int l = 1; l <= V && amount > 0.0; ++l) {
            if (!forcing.vegetation[l - 1].present) continue;
            const double taken = std::min(potential[l - 1], amount);
            layerUptake[l] += taken;
            potential[l - 1] -= taken;
            amount -= taken;
        }
        return amount;
    };

    // Snowmelt share, silting-up, input and pond.
    double I = forcing.input;
    double Rs = I > 0.0 ? forcing.snowRunoffShare * I : 0.0;
    I -= Rs;
    double Su = forcing.siltingUp;
    const bool pond = forcing.maxPonding > 0.0;
    TracerCell* tracers = forcing.tracers;
    if (tracers) {
        TracersBelowTable(*tracers, state.groundwaterLevel, c.theta.data(), c.d.data());
        const double stored = pond || forcing.siltingUpToSurfaceStorage ? Su : 0.0;
        AddTracerInput(*tracers, Rs + I, stored, pond ? state.ponding : -1.0);
    }
    if (pond) {
        // The pond takes the silting-up and the snowmelt share; its content is first offered
        // to the plants, the rest to the soil.
        state.ponding += Su + Rs;
        I += offerToPlants(state.ponding);
        Rs = Su = 0.0;
        state.ponding = I;
    } else if (forcing.siltingUpToSurfaceStorage) {
        I += offerToPlants(Su);
        Su = 0.0;
    }
    for (int l = 1; l <= V; ++l) t.transpiration += layerUptake[l];
    t.offered = I;
    double i = I / F;
    // Water reaching a snow pack does not enter the macropores of the soil below it.
    bool snowOnCell = false;
    if (snow)
        for (int j = 1; j <= snow->properties.S; ++j) snowOnCell = snowOnCell || snow->state.ice[j] > 0.0;
    if (forcing.macropores && !snowOnCell)
        t.macropore =
            MacroporeInfiltration(i, soil, c.d.data(), fraction, c.thetaSat.data(), F, c.theta.data(), b);
    if (tracers) std::copy(b, b + L + 1, tracers->macropore.begin());

    // Uptake of the vegetation layers and soil evaporation of the lowest one; nothing is taken
    // below 0 (layer 1) or the residual water content.
    int R = 1;
    for (int l = 1; l <= V; ++l) {
        const VegetationLayerStep& layer = forcing.vegetation[l - 1];
        if (!layer.present) continue;
        const bool lowest = l == V || !forcing.vegetation[l].present;
        t.maxRootDepth = std::max(t.maxRootDepth, layer.rootDepth);
        RootZoneDemand v = layer.demand;
        v.potential = potential[l - 1] / F;
        v.extraEvaporation = lowest ? forcing.potentialEvaporation / F : 0.0;
        v.evaporationDepth = soil.EvapMaxDepth;
        std::fill(tau, tau + n, 0.0);
        std::fill(evap, evap + n, 0.0);
        double rootDepth = layer.rootDepth;
        const int roots = DistributeTranspiration(soil, v, dt, state.groundwaterLevel, c, rootDepth, fraction,
                                                  tau, evap, extraction, weights);
        t.rootLayers = roots;
        if (roots < 1) continue;
        double uptake = 0.0;
        int gl = state.groundwaterLevel;  // running groundwater layer of the takes below the table
        for (int k = 1; k <= roots; ++k) {
            if (k <= state.groundwaterLevel) {
                tau[k] = TakeFromLayer(tau[k], k, k == 1 ? 0.0 : c.thetaRes[k], dt, c);
                uptake += tau[k];
                continue;
            }
            // A root layer below the table draws on the groundwater layer and those below it,
            // each down to the water content at 3.45 m of suction of the layer the take starts at.
            if (gl > L) continue;
            double x = tau[k] * dt / c.d[gl];
            const double f = soil.ThetaFromSuction(gl, 3.45);
            while (x > 0.0) {
                if (c.theta[gl] - x >= f) {
                    c.theta[gl] -= x;
                    const double moved = c.d[gl] * x / dt;
                    tau[k] -= moved;
                    tau[gl] += moved;
                    uptake += moved;
                    break;
                }
                if (c.theta[gl] <= f) {
                    ++gl;
                    break;
                }
                const double a = c.theta[gl] - f;
                c.theta[gl] = f;
                const double moved = c.d[gl] * a / dt;
                tau[k] -= moved;
                tau[gl] += moved;
                uptake += moved;
                if (gl == L || gl + 1 > roots) {
                    ++gl;
                    break;
                }
                x = (x - a) * c.d[gl] / c.d[gl + 1];
                ++gl;
            }
        }
        double evaporation = 0.0;
        for (int k = 1; k <= roots && evap[k] > 0.0; ++k) {
            evap[k] = TakeFromLayer(evap[k], k, k == 1 ? 0.0 : c.thetaRes[k], dt, c);
            evaporation += evap[k];
            R = std::max(R, k);
        }
        for (int k = 1; k <= L; ++k) {
            tauAll[k] += k <= roots ? tau[k] : 0.0;
            evapAll[k] += evap[k];
        }
        layerUptake[l] += uptake * F;
        t.transpiration += uptake * F;
        t.evaporation += evaporation * F;
    }

    // Exchange with the groundwater below the column.
    const GroundwaterExchangeResult ex = ExchangeWithGroundwater(forcing.baseflowRate, dt, soil, c, b);
    state.groundwaterLevel = ex.groundwaterLevel;
    t.baseflow = ex.drained * F;

    // Water the snow layers release before the iteration goes into soil layers 1 and 2.
    if (snow) t.snowOverflow = PourSnowWater(ReleaseSnowWater(*snow, c), L, c.theta.data(), c.thetaSat.data(), c.d.data());

    // Layer-flux iteration from the top of the column (of the snow pack when it lies on it).
    const int top = snow ? snow->top - 1 : 0;
    LayerFluxSettings s = settings;
    s.dt = dt;
    s.groundwaterLayer = state.groundwaterLevel;
    s.tableElevation = c.z[0] + state.groundwaterDistance;
    RiverCell river;
    if (forcing.river) {
        river = *forcing.river;
        river.groundwaterDistance = state.groundwaterDistance;
        s.river = &river;
        s.riverSaturationMode = river.mode >= 2;
        s.riverDryingMode = river.mode >= 1;
    }
    double drainage = 0.0, rin = 0.0, rex = 0.0;
    const IterationResult it =
        IterateLayerFluxes(top, R, types, s, i, forcing.maxError, forcing.maxIterations, c, drainage, rin, rex);
    // The river's discharge left for the cells after this one.
    if (forcing.river && forcing.river->river && forcing.river->mode >= 2 && rin != 0.0)
        BookRiverInfiltration(*forcing.river, rin, dt);
    t.riverInfiltration = rin * F;
    t.riverExfiltration = rex * F;
    t.passes = it.passes;
    t.largestChange = it.largestChange;
    t.meanSuction = it.meanSuction;
    t.inputRate = i;
    for (int k = 1; k <= L; ++k) t.interflow += c.qi[k] * F;
    for (int k = top + 1; k <= 0; ++k) t.snowLateral += c.qi[k] * F;
    const double surfaceInflow = c.q[top];  // m/s through the column's surface, negative downwards
    t.surfaceFlux = c.q[0];
    if (snow) t.snowOverflow += ReleaseSnowWater(*snow, c);
    if (s.drainageLevel >= 1) t.drainage = std::min(drainage, c.qi[s.drainageLevel]) * F;

    // New table from the groundwater layer's water.
    const int l = state.groundwaterLevel;
    double Theta = ex.Theta;
    const double x =
        c.q[l - 1] + tauAll[l] + evapAll[l] + c.qi[l] - c.rin[l] + (forcing.river ? c.rex[l] : 0.0);
    if (x > 0.0) Theta = std::max(Theta - x * dt / c.d[l], std::min(Theta, soil.ThetaFromSuction(l, 3.45)));
    t.Theta = Theta;
    t.oldTable = c.z[0] + state.groundwaterDistance;
    t.newTable = TableElevation(l, Theta, soil, c);
    state.groundwaterDistance = t.newTable - c.z[0];
    GroundwaterExchange gw;
    gw.baseflow = ex.drained;
    gw.riverInfiltration = rin;
    gw.riverExfiltration = rex;
    t.recharge = GroundwaterLevelChangeVolume(forcing.coupledToExternalTable, forcing.river != nullptr, oldLayer, l,
                                              t.oldTable, t.newTable, dt, c.z.data(), c.theta.data(), c.thetaSat.data(),
                                              c.theta0.data(), extraction, c.d.data(), c.q.data(), gw);

    // Surface runoff and pond: what the column's surface did not take in (a snow pack takes all
    // it can hold; the soil surface then receives what the pack passes down); the lateral flow
    // out of the snow layers joins the snowmelt runoff, or the pond.
    const double q0 = surfaceInflow;
    t.totalInfiltration = t.surfaceFlux < 0.0 ? -t.surfaceFlux * F : 0.0;
    double notInfiltrated = (ex.surfaceOutflow + i + q0) * F;  // mm
    if (pond) notInfiltrated += t.snowLateral;
    else Rs += t.snowLateral;
    double surfaceWater = 0.0;  // mm leaving the surface other than into the soil
    if (pond) {
        if (notInfiltrated > forcing.maxPonding) {
            t.directflow = notInfiltrated - forcing.maxPonding;
            state.ponding = forcing.maxPonding;
        } else {
            state.ponding = notInfiltrated;
        }
        surfaceWater = notInfiltrated;
    } else {
        t.infiltrationExcess = std::max(0.0, (i + q0) * F);
        t.directflow = t.infiltrationExcess + Rs + Su + ex.surfaceOutflow * F;
        surfaceWater = t.directflow - Su;
    }
    if (tracers) {
        const bool inflow = forcing.baseflowRate < 0.0;  // b holds what entered from below, else what left
        TracerWaterTerms w;
        w.G = state.groundwaterLevel;
        w.dt = dt;
        w.q = c.q.data();
        w.theta = c.theta.data();
        w.theta0 = c.theta0.data();
        w.thetaSat = c.thetaSat.data();
        w.d = c.d.data();
        w.z = c.z.data();
        w.qi = c.qi.data();
        w.W = inflow ? tracers->none.data() : b;
        w.X = inflow ? b : tracers->none.data();
        w.rin = c.rin.data();
        w.rex = c.rex.data();
        w.M = tracers->macropore.data();
        w.S = surfaceWater / F;
        w.B = t.interflow / F;
        for (int k = 1; k <= L; ++k) w.E += c.rex[k];
        w.baseflow = ex.drained;
        // Infiltrating river water carries the river's tracer values (flow_mm[1..m]).
        for (int k = 0; k < tracers->m; ++k)
            tracers->river[k] = it.riverSource ? it.riverSource->flow_mm[k + 1] : 0.0;
        TransportTracers(*tracers, w);
        if (pond)
            PondOverflowTracers(*tracers, t.directflow / F, notInfiltrated, F);
        else
            DirectFlowTracers(*tracers, surfaceWater / F, F, Su);
    }
    return t;
}

StepCounts ChooseWaterSteps(bool dynamic, double subStep, double minStep, double input, int heatSteps,
                            double groundwaterLevel, const ColumnLayerTypes& types, const SoilColumnArrays& c, int t,
                            const double* liquid)
{
    int nw = 1, m = 2;
    if (dynamic) {
        double tau = subStep;
        for (int k = t; k <= c.L && (k == t || k < groundwaterLevel); ++k) {
            const double cap = liquid ? std::max(0.5, liquid[k]) : 1.0;
            const double f = input != 0.0 ? 1.0 : types.RelativeConductivity(k, std::min(c.theta[k], cap), 1.0);
            if (f <= 0.0) continue;
            // A layer of zero thickness sets no step; one of zero conductivity none either (inf).
            const double drain = c.d[k] / (types.Ksat(k) * f);
            if (drain > 0.0) tau = std::min(tau, drain);
        }
        nw = static_cast<int>(std::ceil(subStep / std::max(minStep, tau)));
        m = 2 * nw;
    }
    int nh = heatSteps, r = 1;
    if (nh <= m) {
        if (nh <= nw)
            nh = nw;
        else
            nw = nh;
    } else {
        nh = (nh / nw + 1) * nw;
        r = nh / nw;
    }
    return StepCounts{nw, nh, r};
}
