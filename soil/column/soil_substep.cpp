/*
 * Advances one soil column by a sub-step, cut into equal water steps that are each followed by
 * their heat steps when heat is simulated. The number of steps is fixed before the loop, and the
 * amounts given for the whole sub-step are divided by it. Water contents in the work arrays, the
 * groundwater table and the ponding carry over from one water step to the next, while the fluxes
 * add up in the result. After the loop the state is written back, and root-zone moisture, storage
 * and the storage coefficient are taken from the final water contents.
 */
#include "soil/column/soil_substep.h"

#include <algorithm>
#include <cmath>

#include "setup/tables/soil_entry.h"
#include "soil/column/soil_water_terms.h"

SubStepResult SoilColumnSubStep(const ColumnLayerTypes& types, const SubStepControl& control, const SubStepInput& in,
                                SoilCellWork& w, SubStepState& state, double* layerUptake,
                                std::vector<IterationNote>& notes, double nodata)
{
    const SoilEntry& soil = types.Soil();
    SoilColumnArrays& c = w.c;
    const int L = c.L, V = in.vegetationLayers;
    SubStepResult r;
    for (int l = 0; l <= V; ++l) layerUptake[l] = 0.0;

    const SubStepHeat* heat = in.heat;
    // The snow pack's top index takes precedence over the heat column's; 1 means that the column
    // starts at soil layer 1, without snow layers.
    const int top = in.snow ? in.snow->top : heat ? heat->top : 1;
    const int trialHeatSteps = heat ? TrialHeatStepCount(*heat->column, *heat->inputs, top, heat->stepSeconds) : 1;
    const StepCounts steps = ChooseWaterSteps(control.dynamic, control.subStep, control.minStep, in.input,
                                              trialHeatSteps, state.groundwaterLevel, types, c, top,
                                              heat ? heat->column->liquid : nullptr);
    const int nw = steps.waterSteps;
    r.waterSteps = nw;
    r.heatSteps = heat ? steps.waterSteps * steps.heatPerWaterStep : 0;
    // The heat steps of one water step together span exactly dt: a sub-step of 3600 s with 4 water
    // steps of 3 heat steps each gives dt = 900 s and heatStep = 300 s.
    const double heatStep = control.subStep / (nw * steps.heatPerWaterStep);
    // F turns a rate in m/s into mm per water step: with dt = 900 s, 1e-6 m/s is 0.9 mm.
    const double dt = control.subStep / nw, F = 1000.0 * dt;

    // The potential transpiration is divided in a copy, so the caller's vegetation keeps its
    // sub-step amounts. The forcing points into this copy, so w.vegetation must hold at least V
    // entries and must not be resized during the loop.
    for (int l = 0; l < V; ++l) {
        w.vegetation[static_cast<std::size_t>(l)] = in.vegetation[l];
        w.vegetation[static_cast<std::size_t>(l)].potentialTranspiration =
            in.vegetation[l].potentialTranspiration / nw;
    }
    WaterStepForcing f;
    f.input = in.input / nw;
    f.potentialEvaporation = in.potentialEvaporation / nw;
    f.vegetation = w.vegetation.data();
    f.vegetationLayers = V;
    f.snowRunoffShare = in.snowRunoffShare;
    f.siltingUp = in.siltingUp / nw;
    f.siltingUpToSurfaceStorage = in.siltingUpToSurfaceStorage;
    f.maxPonding = in.maxPonding;
    f.macropores = in.macropores;
    f.maxError = control.maxError;
    f.maxIterations = control.maxIterations;
    f.river = in.river;
    f.coupledToExternalTable = in.coupledToExternalTable;
    f.tracers = in.tracers;
    if (in.tracers) in.tracers->waterSteps = nw;

    WaterStepState s;
    // The stored level is a double; it is truncated and held within 1..L because it serves as a
    // layer index, also after the loop.
    s.groundwaterLevel = std::max(1, std::min(L, static_cast<int>(state.groundwaterLevel)));
    s.groundwaterDistance = state.groundwaterDistance;
    s.ponding = state.ponding;
    // Of the last water step: what the dump shows of it, its deepest root depth (m), the water
    // content standing for the groundwater layer and whether the table fell.
    DumpedWaterStep previous;
    double RD = 0.0, Theta = 0.0;
    bool tableFell = false;
    for (int step = 1; step <= nw; ++step) {
        // A computed baseflow is renewed in each water step because it depends on the table
        // distance the previous step left; a given rate stays the same.
        f.baseflowRate = in.computedBaseflow ? BaseflowRate(in.maxBaseflow, in.kelsqlat,
                                                            s.groundwaterDistance, control.subSteps, F, nw)
                                             : in.baseflowRate;
        if (w.dump)
            DumpBeforeWaterStep(*w.dump, c, heat, previous, f.baseflowRate, layerUptake,
                                r.transpiration + r.evaporation, steps, dt, r.boundary, step,
                                in.snow ? in.snow->top : top);
        WaterStepTerms t =
            SoilWaterStep(types, in.settings, f, dt, c, s, w.work.data(), w.uptake.data(), in.snow);
        if (t.passes > 100) notes.push_back(IterationNote{t.passes, t.largestChange});
        if (heat) {
            // Read again after the water step, which receives in.snow, so that the heat steps
            // start from the pack's current top and not from the index found before the loop.
            const int t0 = in.snow ? in.snow->top : heat->top;
            for (int i = 0; i < steps.heatPerWaterStep; ++i)
                r.boundary = SoilHeatStep(*heat->column, *heat->inputs, t0, heatStep);
        }
        if (w.dump) DumpAfterWaterStep(*w.dump, c, heat, t, dt, r.boundary);
        if (t.snowOverflow > 0.0) {
            r.snowOverflow += t.snowOverflow;
            // This part counts only the overflow of water steps whose surface flux is not
            // positive; it is contained in snowOverflow.
            if (t.surfaceFlux <= 0.0) r.snowOverflowUnderInflow += t.snowOverflow;
        }
        r.snowmeltRunoff += t.snowLateral;
        r.directflow += t.directflow;
        r.interflow += t.interflow;
        r.baseflow += t.baseflow;
        r.drainage += t.drainage;
        // Recharge is the net sum, which the next statement splits by sign: steps of 2 and -0.5
        // give recharge 1.5, percolation 2 and capillaryRise -0.5, so the rise is kept as a value
        // of 0 or less.
        r.recharge += t.recharge;
        (t.recharge < 0.0 ? r.capillaryRise : r.percolation) += t.recharge;
        r.evaporation += t.evaporation;
        r.transpiration += t.transpiration;
        r.macropore += t.macropore;
        r.infiltrationExcess += t.infiltrationExcess;
        r.totalInfiltration += t.totalInfiltration;
        r.siltingUp += f.siltingUp;
        r.riverInfiltration += t.riverInfiltration;
        r.riverExfiltration += t.riverExfiltration;
        for (int l = 1; l <= V; ++l) layerUptake[l] += w.uptake[static_cast<std::size_t>(l)];
        previous = DumpedWaterStep{t.rootLayers, t.meanSuction, t.inputRate};
        // Overwritten, not summed: after the loop these values describe the last water step.
        RD = t.maxRootDepth;
        Theta = t.Theta;
        tableFell = t.newTable < t.oldTable;
    }
    layerUptake[0] = r.transpiration + r.evaporation;
    // Added once after the loop, since snowOverflow is a running total that would be counted
    // repeatedly inside it.
    r.directflow += r.snowOverflow;
    r.infiltrationExcess += r.snowOverflow;
    // The flux the last water step left at the surface, not a mean over the sub-step.
    r.surfaceFlux = c.q[0];
    state.groundwaterLevel = s.groundwaterLevel;
    state.groundwaterDistance = s.groundwaterDistance;
    state.thetaInGroundwaterLevel = Theta;
    // Without a ponding capacity the caller's ponding stays untouched.
    state.ponding = in.maxPonding > 0.0 ? s.ponding : state.ponding;

    // Root zone of the last water step.
    const double* d = c.d.data();
    const double* theta = c.theta.data();
    // Roots reaching below the profile see the mean over the profile, as at the start of the run.
    r.SB1 = RootZoneMoisture(soil, L, theta, RD);
    // The result is a suction: the integral over the root depth is scaled by the saturation of
    // layer 1 and converted with that layer's curve. A root depth of 0 gives nodata.
    r.meanThetaInRootZone =
        RD > 0.0
            ? soil.SuctionFromTheta(1, c.thetaSat[1] * IntegrateOverDepth(soil, theta, 2, 0.0, RD, nodata))
            : nodata;
    // The water of the whole column, to its base.
    double stored = 0.0;  // m
    for (int k = 1; k <= L; ++k) stored += theta[k] * d[k];
    r.SB2 = 1000.0 * stored;
    r.root = 1000.0 * RD;

    // Drainable porosity of the groundwater layer: what drains to 3.45 m of suction under a
    // falling table, the free pore space otherwise.
    const int l = s.groundwaterLevel;
    // With a saturation of 0.45, a content of 0.40 and 0.30 left at 3.45 m, a falling table gives
    // 0.15 and otherwise 0.05. The floor of 0.01 keeps the coefficient positive when the layer is
    // saturated. Only the last water step decides whether the table counts as falling.
    r.gwStorageCoeff =
        std::max(0.01, c.thetaSat[l] - (tableFell ? soil.ThetaAt345(l) : theta[l]));
    return r;
}
