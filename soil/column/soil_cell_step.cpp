// One water step of one soil column: its stages, from the water reaching the surface to the
// new table, the surface runoff and the tracers, each a function below, and the choice of
// the water steps of a sub-step.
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

// The work space of the water step cut into its arrays over the levels 0..L: first the sums
// a step starts from zero, then those it writes before reading them.
struct WaterStepWork {
    double* extraction;  // read after the step through WaterStepExtraction
    double* b;           // also the macropore inflow per layer before the exchange
    double* tauAll;      // uptake of all vegetation layers per layer
    double* evapAll;     // soil evaporation of all vegetation layers per layer
    double* tau;         // of one vegetation layer, at its root layers
    double* evap;        // of one vegetation layer, at its evaporating layers
    double* weights;
    double* fraction;
    double* potential;  // mm of potential transpiration left, layer l at l - 1
};

// Arrays at the start of the work space that a water step clears.
constexpr std::size_t ClearedWorkArrays = 4;

// What the surface stages hand on to the runoff: the snowmelt share and the silting-up not
// taken by a pond or the plants (mm) and the rate offered to infiltration (m/s), which the
// macropores and the layer-flux iteration lower by what they take in.
struct SurfaceInput {
    double Rs;
    double Su;
    double i;
};

// What the layer-flux iteration hands on besides the column and the terms.
struct IterationOutcome {
    double rin;                              // m/s, river infiltration of the last pass
    double rex;                              // m/s, river exfiltration of the last pass
    double surfaceInflow;                    // m/s through the column's surface, negative downwards
    const RiverflowTableEntry* riverSource;  // river whose water entered the column
};

// The surface water the runoff stage leaves, mm.
struct SurfaceRunoff {
    double notInfiltrated;  // what the column's surface did not take in
    double surfaceWater;    // leaving the surface other than into the soil
};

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

// Clears the column's fluxes (from the top of the snow pack with snow), the sums of the work
// space and the uptake of each vegetation layer, and gives each layer its potential transpiration (mm).
WaterStepWork StartWaterStep(const WaterStepForcing& forcing, bool withSnow, SoilColumnArrays& c,
                             double* work, double* layerUptake)
{
    const int L = c.L;
    const int V = forcing.vegetationLayers;
    const std::size_t n = static_cast<std::size_t>(L) + 1;
    const WaterStepWork w{work,         work + n,     work + 2 * n, work + 3 * n, work + 4 * n,
                          work + 5 * n, work + 6 * n, work + 7 * n, work + 8 * n};
    for (int k = withSnow ? -c.S : 0; k <= L + 1; ++k) c.q[k] = c.qi[k] = c.rin[k] = c.rex[k] = 0.0;
    std::fill(work, work + ClearedWorkArrays * n, 0.0);
    for (int l = 1; l <= V; ++l) {
        layerUptake[l] = 0.0;
        w.potential[l - 1] = forcing.vegetation[l - 1].potentialTranspiration;
    }
    return w;
}

// Offers amount [mm] to the present vegetation layers in order, up to the potential
// transpiration each has left; returns what they left.
double OfferToPlants(double amount, const WaterStepForcing& forcing, double* potential, double* layerUptake)
{
    for (int l = 1; l <= forcing.vegetationLayers && amount > 0.0; ++l) {
        if (!forcing.vegetation[l - 1].present) continue;
        const double taken = std::min(potential[l - 1], amount);
        layerUptake[l] += taken;
        potential[l - 1] -= taken;
        amount -= taken;
    }
    return amount;
}

// Snowmelt share, silting-up, input and pond (mm; F mm per m/s over the step): the tracers'
// input, the pond's content or the silting-up offered to the plants, and the water offered
// to the soil (t.offered) with the plants' take (t.transpiration).
SurfaceInput TakeSurfaceInput(const WaterStepForcing& forcing, bool pond, double F, SoilColumnArrays& c,
                              WaterStepState& state, const WaterStepWork& w, double* layerUptake,
                              WaterStepTerms& t)
{
    double I = forcing.input;
    double Rs = I > 0.0 ? forcing.snowRunoffShare * I : 0.0;
    I -= Rs;
    double Su = forcing.siltingUp;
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
        I += OfferToPlants(state.ponding, forcing, w.potential, layerUptake);
        Rs = Su = 0.0;
        state.ponding = I;
    } else if (forcing.siltingUpToSurfaceStorage) {
        I += OfferToPlants(Su, forcing, w.potential, layerUptake);
        Su = 0.0;
    }
    for (int l = 1; l <= forcing.vegetationLayers; ++l) t.transpiration += layerUptake[l];
    t.offered = I;
    return SurfaceInput{Rs, Su, I / F};
}

// Macropore infiltration of the rate i [m/s] (lowered by what they take; returns mm), with the
// inflow per layer in w.b (copied to the tracers). Water reaching a snow pack does not enter
// the macropores of the soil below it.
double MacroporeInflow(const WaterStepForcing& forcing, const SoilEntry& soil, double F, SoilColumnArrays& c,
                       const WaterStepWork& w, const SnowLayersInColumn* snow, double& i)
{
    double macropore = 0.0;
    bool snowOnCell = false;
    if (snow)
        for (int j = 1; j <= snow->properties.S; ++j) snowOnCell = snowOnCell || snow->state.ice[j] > 0.0;
    if (forcing.macropores && !snowOnCell)
        macropore =
            MacroporeInfiltration(i, soil, c.d.data(), w.fraction, c.thetaSat.data(), F, c.theta.data(), w.b);
    if (forcing.tracers) std::copy(w.b, w.b + c.L + 1, forcing.tracers->macropore.begin());
    return macropore;
}

// A root layer k below the table draws its uptake tau[k] [m/s] on the groundwater layer gl
// and those below it, each down to the water content at 3.45 m of suction of the layer the
// take starts at; gl moves down past the layers spent. What is moved adds to uptake [m/s].
void TakeBelowTable(int k, int roots, const SoilEntry& soil, double dt, SoilColumnArrays& c, double* tau,
                    int& gl, double& uptake)
{
    const int L = c.L;
    if (gl > L) return;
    double x = tau[k] * dt / c.d[gl];
    const double f = soil.ThetaAt345(gl);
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

// Uptake of the vegetation layers and soil evaporation of the lowest one (mm into layerUptake
// and t); nothing is taken below 0 (layer 1) or the residual water content. Returns the
// deepest layer soil evaporation took from (at least 1).
int TakeUptakeAndEvaporation(const WaterStepForcing& forcing, const SoilEntry& soil, double dt, double F,
                             int groundwaterLevel, SoilColumnArrays& c, const WaterStepWork& w,
                             double* layerUptake, WaterStepTerms& t)
{
    const int V = forcing.vegetationLayers;
    double* tau = w.tau;
    double* evap = w.evap;
    int R = 1;
    for (int l = 1; l <= V; ++l) {
        const VegetationLayerStep& layer = forcing.vegetation[l - 1];
        if (!layer.present) continue;
        const bool lowest = l == V || !forcing.vegetation[l].present;
        t.maxRootDepth = std::max(t.maxRootDepth, layer.rootDepth);
        RootZoneDemand v = layer.demand;
        v.potential = w.potential[l - 1] / F;
        v.extraEvaporation = lowest ? forcing.potentialEvaporation / F : 0.0;
        v.evaporationDepth = soil.EvapMaxDepth;
        // Only the layers written here are read: beyond them tau and evap keep what the
        // vegetation layer before left, but for the layers the takes below the table draw on.
        double rootDepth = layer.rootDepth;
        const RootZoneLayers written = DistributeTranspiration(soil, v, dt, groundwaterLevel, c, rootDepth,
                                                               w.fraction, tau, evap, w.extraction, w.weights);
        const int roots = written.roots;
        t.rootLayers = roots;
        if (roots < 1) continue;
        double uptake = 0.0;
        int gl = groundwaterLevel;  // running groundwater layer of the takes below the table
        // A take below the table books what it moves at the layer it draws on, which may lie
        // below the root layers (a root layer's take that ended past the last root layer leaves
        // the next root layer to draw there): those layers start this vegetation layer at 0.
        const bool takesBelowTable = groundwaterLevel < roots;
        if (takesBelowTable) std::fill(tau + roots + 1, tau + c.L + 1, 0.0);
        for (int k = 1; k <= roots; ++k) {
            if (k <= groundwaterLevel) {
                tau[k] = TakeFromLayer(tau[k], k, k == 1 ? 0.0 : c.thetaRes[k], dt, c);
                uptake += tau[k];
                continue;
            }
            TakeBelowTable(k, roots, soil, dt, c, tau, gl, uptake);
        }
        double evaporation = 0.0;
        const int evaporating = std::min(roots, written.evaporating);
        for (int k = 1; k <= evaporating && evap[k] > 0.0; ++k) {
            evap[k] = TakeFromLayer(evap[k], k, k == 1 ? 0.0 : c.thetaRes[k], dt, c);
            evaporation += evap[k];
            R = std::max(R, k);
        }
        // Below the root layers and the layers the takes drew on the uptake adds nothing (a sum
        // started at +0 never holds -0): the new table's estimate reads the uptake of the
        // groundwater layer, wherever the takes left it.
        const int drawn = takesBelowTable ? std::min(c.L, std::max(roots, gl)) : roots;
        for (int k = 1; k <= drawn; ++k) w.tauAll[k] += tau[k];
        for (int k = 1; k <= written.evaporating; ++k) w.evapAll[k] += evap[k];
        layerUptake[l] += uptake * F;
        t.transpiration += uptake * F;
        t.evaporation += evaporation * F;
    }
    return R;
}

// Layer-flux iteration from the top of the column (of the snow pack when it lies on it) down
// to R at the rate i [m/s] offered to the surface (lowered by what the surface cannot take):
// the river's discharge left for the cells after this one, the terms of the iteration in t
// (mm) and the snow layers' release after it.
IterationOutcome IterateColumn(const ColumnLayerTypes& types, const LayerFluxSettings& settings,
                               const WaterStepForcing& forcing, double dt, double F, int R,
                               const WaterStepState& state, SoilColumnArrays& c, SnowLayersInColumn* snow,
                               double& i, WaterStepTerms& t)
{
    const int L = c.L;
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
    const double surfaceInflow = c.q[top];
    t.surfaceFlux = c.q[0];
    if (snow) t.snowOverflow += ReleaseSnowWater(*snow, c);
    if (s.drainageLevel >= 1) t.drainage = std::min(drainage, c.qi[s.drainageLevel]) * F;
    return IterationOutcome{rin, rex, surfaceInflow, it.riverSource};
}

// New table from the groundwater layer's water (its water content after the exchange ex, less
// what left the layer in the step), the table's move into t (m) and the recharge (mm).
void NewTable(const WaterStepForcing& forcing, const SoilEntry& soil, double dt, int oldLayer,
              const GroundwaterExchangeResult& ex, const IterationOutcome& flow, const WaterStepWork& w,
              SoilColumnArrays& c, WaterStepState& state, WaterStepTerms& t)
{
    const int l = state.groundwaterLevel;
    double Theta = ex.Theta;
    const double x =
        c.q[l - 1] + w.tauAll[l] + w.evapAll[l] + c.qi[l] - c.rin[l] + (forcing.river ? c.rex[l] : 0.0);
    if (x > 0.0) Theta = std::max(Theta - x * dt / c.d[l], std::min(Theta, soil.ThetaAt345(l)));
    t.Theta = Theta;
    t.oldTable = c.z[0] + state.groundwaterDistance;
    t.newTable = TableElevation(l, Theta, soil, c);
    state.groundwaterDistance = t.newTable - c.z[0];
    GroundwaterExchange gw;
    gw.baseflow = ex.drained;
    gw.riverInfiltration = flow.rin;
    gw.riverExfiltration = flow.rex;
    t.recharge = GroundwaterLevelChangeVolume(forcing.coupledToExternalTable, forcing.river != nullptr,
                                              oldLayer, l, t.oldTable, t.newTable, dt, c.z.data(),
                                              c.theta.data(), c.thetaSat.data(), c.theta0.data(),
                                              w.extraction, c.d.data(), c.q.data(), gw);
}

// Surface runoff and pond: what the column's surface did not take in (a snow pack takes all
// it can hold; the soil surface then receives what the pack passes down); the lateral flow
// out of the snow layers joins the snowmelt runoff, or the pond.
SurfaceRunoff RunOffSurface(const WaterStepForcing& forcing, bool pond, double F,
                            const GroundwaterExchangeResult& ex, const IterationOutcome& flow,
                            const SurfaceInput& surface, WaterStepState& state, WaterStepTerms& t)
{
    const double q0 = flow.surfaceInflow;
    const double i = surface.i;
    double Rs = surface.Rs;
    const double Su = surface.Su;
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
    return SurfaceRunoff{notInfiltrated, surfaceWater};
}

// The tracers' transport through the column by the water terms of the step, and the tracers
// leaving with the pond's overflow or the direct flow.
void MoveTracers(TracerCell& tracers, const WaterStepForcing& forcing, bool pond, double dt, double F,
                 const GroundwaterExchangeResult& ex, const IterationOutcome& flow,
                 const SurfaceRunoff& runoff, double Su, const WaterStepWork& w, const WaterStepState& state,
                 SoilColumnArrays& c, const WaterStepTerms& t)
{
    const int L = c.L;
    double* b = w.b;
    const bool inflow = forcing.baseflowRate < 0.0;  // b holds what entered from below, else what left
    TracerWaterTerms tw;
    tw.G = state.groundwaterLevel;
    tw.dt = dt;
    tw.q = c.q.data();
    tw.theta = c.theta.data();
    tw.theta0 = c.theta0.data();
    tw.thetaSat = c.thetaSat.data();
    tw.d = c.d.data();
    tw.z = c.z.data();
    tw.qi = c.qi.data();
    tw.W = inflow ? tracers.none.data() : b;
    tw.X = inflow ? b : tracers.none.data();
    tw.rin = c.rin.data();
    tw.rex = c.rex.data();
    tw.M = tracers.macropore.data();
    tw.S = runoff.surfaceWater / F;
    tw.B = t.interflow / F;
    for (int k = 1; k <= L; ++k) tw.E += c.rex[k];
    tw.baseflow = ex.drained;
    // Infiltrating river water carries the river's tracer values (flow_mm[1..m]).
    for (int k = 0; k < tracers.m; ++k)
        tracers.river[k] = flow.riverSource ? flow.riverSource->flow_mm[k + 1] : 0.0;
    TransportTracers(tracers, tw);
    if (pond)
        PondOverflowTracers(tracers, t.directflow / F, runoff.notInfiltrated, F);
    else
        DirectFlowTracers(tracers, runoff.surfaceWater / F, F, Su);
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
                             WaterStepState& state, double* work, double* layerUptake,
                             SnowLayersInColumn* snow)
{
    const SoilEntry& soil = types.Soil();
    const int oldLayer = state.groundwaterLevel;  // the layer holding the table at the start
    const double F = 1000.0 * dt;                 // mm per m/s over the step
    const bool pond = forcing.maxPonding > 0.0;
    WaterStepTerms t;
    const WaterStepWork w = StartWaterStep(forcing, snow != nullptr, c, work, layerUptake);

    SurfaceInput surface = TakeSurfaceInput(forcing, pond, F, c, state, w, layerUptake, t);
    t.macropore = MacroporeInflow(forcing, soil, F, c, w, snow, surface.i);
    const int R =
        TakeUptakeAndEvaporation(forcing, soil, dt, F, state.groundwaterLevel, c, w, layerUptake, t);

    // Exchange with the groundwater below the column.
    const GroundwaterExchangeResult ex = ExchangeWithGroundwater(forcing.baseflowRate, dt, soil, c, w.b);
    state.groundwaterLevel = ex.groundwaterLevel;
    t.baseflow = ex.drained * F;

    // Water the snow layers release before the iteration goes into soil layers 1 and 2.
    if (snow)
        t.snowOverflow =
            PourSnowWater(ReleaseSnowWater(*snow, c), c.L, c.theta.data(), c.thetaSat.data(), c.d.data());

    const IterationOutcome flow =
        IterateColumn(types, settings, forcing, dt, F, R, state, c, snow, surface.i, t);
    NewTable(forcing, soil, dt, oldLayer, ex, flow, w, c, state, t);
    const SurfaceRunoff runoff = RunOffSurface(forcing, pond, F, ex, flow, surface, state, t);
    if (forcing.tracers)
        MoveTracers(*forcing.tracers, forcing, pond, dt, F, ex, flow, runoff, surface.Su, w, state, c, t);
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
