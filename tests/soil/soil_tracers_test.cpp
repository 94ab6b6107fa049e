// Tracers in the soil column: decay against its closed form, the tracer balance of whole water
// steps of random columns, the limits of max_conc, the share of an overdrawn layer, the speed of
// a pulse under steady flow and the concentration of the runoff of a column in equilibrium.
#include "soil/column/soil_tracers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "setup/tables/soil_entry.h"
#include "soil/column/soil_cell_step.h"
#include "soil/column/soil_column.h"
#include "soil/column/soil_river_exchange.h"
#include "soil_fixture.h"

namespace {
namespace soil_tracers_test {

namespace {

struct Cell {
    Cell(int L, double dz, int m) : c(L), work(WaterStepWorkSize(L, 1)), uptake(2), tracers(m, L)
    {
        soil.ReadSoilBlock(nullptr, soiltest::LoamBlock(L, dz));
        c.z[0] = 100.0;
        for (int k = 1; k <= L; ++k) {
            c.d[k] = dz;
            c.z[k] = c.z[k - 1] - dz;
            c.thetaSat[k] = soil.theta_sat[k];
            c.thetaRes[k] = soil.theta_res[k];
        }
        stacks.assign(static_cast<std::size_t>(m), std::vector<double>(static_cast<std::size_t>(L) + 1, 0.0));
        for (int t = 0; t < m; ++t) tracers.C[t] = stacks[static_cast<std::size_t>(t)].data();
    }
    double Amount(int t) const  // whole column and surface
    {
        double s = 0.0;
        for (double v : stacks[static_cast<std::size_t>(t)]) s += v;
        return s;
    }
    double Mass(int t) const  // concentration x mm of the soil layers
    {
        double s = 0.0;
        for (int k = 1; k <= c.L; ++k) s += stacks[static_cast<std::size_t>(t)][k] * c.theta[k] * c.d[k] * 1000.0;
        return s;
    }
    SoilEntry soil;
    SoilColumnArrays c;
    std::vector<double> work, uptake;
    std::vector<std::vector<double>> stacks;
    TracerCell tracers;
};

TEST(SoilTracers, DecayFactorsFollowTheHalfLifeOverTheSubStep)
{
    const struct {
        double interval;
        int subSteps;
        double halfTime, factor, tolerance;
    } cases[] = {{1440.0, 1, 1.0, 0.5, 1e-10},  // 1.442695041111 stands for 1/ln 2 to 1e-10
                 {60.0, 1, 1.0, 0.971532, 1e-6},
                 {1440.0, 24, 1.0, std::pow(0.5, 1.0 / 24.0), 1e-10},
                 {1440.0, 1, 10.0, std::exp(-0.1 * std::log(2.0)), 1e-10}};
    for (const auto& c : cases)
        EXPECT_NEAR(SoilDecayFactor(c.interval, c.subSteps, c.halfTime), c.factor, c.tolerance) << c.interval;
}

// A radioactive tracer in still water loses the factor once per sub-step on every level, also
// when the sub-step has several water steps.
TEST(SoilTracers, ARadioactiveTracerInStillWaterLosesTheFactorEverySubStep)
{
    const int L = 4;
    for (int waterSteps : {1, 3}) {
        Cell cell(L, 0.1, 1);
        cell.tracers.tracer[0] = SoilTracer{false, true, 1e30, 0.5};
        cell.tracers.waterSteps = waterSteps;
        for (int k = 0; k <= L; ++k) {
            cell.c.theta[k] = cell.c.theta0[k] = 0.3;
            cell.stacks[0][k] = 10.0 + k;
        }
        TracerWaterTerms w;
        w.G = L;
        w.dt = 3600.0 / waterSteps;
        w.q = w.qi = w.W = w.X = w.rin = w.rex = w.M = cell.tracers.none.data();
        w.theta = w.theta0 = cell.c.theta.data();
        w.thetaSat = cell.c.thetaSat.data();
        w.d = cell.c.d.data();
        w.z = cell.c.z.data();
        for (int s = 0; s < waterSteps; ++s) {
            AddTracerInput(cell.tracers, 0.0, 0.0, -1.0);
            TransportTracers(cell.tracers, w);
        }
        for (int k = 0; k <= L; ++k) EXPECT_NEAR(cell.stacks[0][k], 0.5 * (10.0 + k), 1e-12) << waterSteps << " " << k;
    }
}

// The surface storage taken back (the water surface routing left on a cell) brings the
// concentration it carries, the rest of the water the input's: 2 mm at 1 and 6 mm at 3.
TEST(SoilTracers, SurfaceStorageTakenBackBringsItsOwnConcentration)
{
    const struct {
        bool evaporating;
        double stored, pond, before, after;
    } cases[] = {
        {false, 6.0, -1.0, 5.0, 5.0 + 2.0 * 1.0 + 6.0 * 3.0},   // amounts add
        {true, 6.0, -1.0, 0.7, (2.0 * 1.0 + 6.0 * 3.0) / 8.0},  // the mix replaces the surface's
        {true, 6.0, 4.0, 0.5, (4.0 * 0.5 + 8.0 * 2.5) / 12.0},  // and mixes with a pond
        {true, 0.0, -1.0, 0.7, 1.0},                            // nothing stored: the input's
    };
    for (const auto& k : cases) {
        Cell cell(2, 0.1, 1);
        cell.tracers.tracer[0] = SoilTracer{k.evaporating, false, 1e30, 1.0};
        cell.tracers.input = {1.0};
        cell.tracers.surfaceWater = {3.0};
        cell.stacks[0][0] = k.before;
        AddTracerInput(cell.tracers, 2.0, k.stored, k.pond);
        EXPECT_NEAR(cell.stacks[0][0], k.after, 1e-12) << k.evaporating << " " << k.stored << " " << k.pond;
    }
}

// Every water step of random columns: amounts change by the input less the loads of direct
// flow, interflow and groundwater; the mass of an evaporating tracer (concentration x water) by
// the infiltrating load less the loads of interflow and groundwater, where nothing evaporates.
TEST(SoilTracers, EveryWaterStepOfRandomColumnsClosesTheTracerBalance)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int trial = 0; trial < 400; ++trial) {
        const int L = 6 + trial % 11;
        Cell cell(L, 0.05 + 0.2 * unit(random), 2);
        const bool plain = trial % 3 == 0;  // no pond, macropores, evaporation or silting-up
        cell.tracers.tracer[0] = SoilTracer{false, false, 1e30, 1.0};
        cell.tracers.tracer[1] = SoilTracer{true, false, 0.0, 1.0};
        cell.tracers.input = {2.0 + unit(random), 1.0 + unit(random)};
        // The surface storage taken back carries a concentration of its own.
        cell.tracers.surfaceWater = {4.0 + unit(random), 3.0 + unit(random)};
        WaterStepState state;
        state.groundwaterLevel = 2 + static_cast<int>(unit(random) * (L - 2));
        const int G = state.groundwaterLevel;
        for (int k = 1; k <= L; ++k) {
            cell.c.theta[k] = k > G ? cell.soil.theta_sat[k] : cell.soil.theta_res[k] + unit(random) * 0.35;
            cell.stacks[0][k] = unit(random) * 50.0;
            cell.stacks[1][k] = unit(random) * 3.0;
        }
        state.groundwaterDistance = cell.c.z[G] + 0.5 * cell.c.d[G] - cell.c.z[0];
        cell.soil.PMacroThresh = 1e-6;
        cell.soil.MacroCapacity = 1e-5;
        cell.soil.MacroDepth = 0.5;
        cell.soil.CapacityRedu = 0.5;
        LayerFluxSettings s;
        s.drainageDensity = unit(random) * 0.01;
        s.slope = unit(random);
        s.cellSize = 100.0;
        VegetationLayerStep veg;
        veg.demand.rootDistribution = unit(random);
        veg.demand.cover = unit(random);
        veg.potentialTranspiration = plain ? 0.0 : 0.5 * unit(random);
        veg.rootDepth = 0.2 + 2.0 * unit(random);
        WaterStepForcing f;
        f.vegetation = &veg;
        f.vegetationLayers = 1;
        f.tracers = &cell.tracers;
        const double dt = trial % 2 == 0 ? 3600.0 : 600.0;
        f.input = trial % 4 == 1 ? 0.0 : 50.0 * unit(random) * unit(random);
        f.potentialEvaporation = plain ? 0.0 : 0.3 * unit(random);
        f.snowRunoffShare = trial % 6 == 2 ? unit(random) : 0.0;
        f.siltingUp = !plain && trial % 5 == 1 ? 3.0 * unit(random) : 0.0;
        f.siltingUpToSurfaceStorage = trial % 10 == 1;
        f.baseflowRate = trial % 7 == 0 ? -2e-4 * unit(random) : trial % 7 == 1 ? 2e-4 * unit(random) : 1e-7 * unit(random);
        f.maxPonding = !plain && trial % 2 ? 5.0 * unit(random) : 0.0;
        f.macropores = !plain;
        for (int step = 0; step < 3; ++step) {
            ResetTracerOutputs(cell.tracers);
            const double amountBefore = cell.Amount(0), massBefore = cell.Mass(1);
            const double top = cell.stacks[1][1];
            const bool surfaceStorage = f.maxPonding > 0.0 || f.siltingUpToSurfaceStorage;
            const double inputLoad = f.input * cell.tracers.input[0] +
                                     (surfaceStorage ? f.siltingUp : 0.0) * cell.tracers.surfaceWater[0];
            const WaterStepTerms t =
                SoilWaterStep(cell.soil, s, f, dt, cell.c, state, cell.work.data(), cell.uptake.data());
            const TracerCell& tc = cell.tracers;
            const double out = tc.directflow[0] + tc.interflow[0] + tc.toGroundwater[0] + tc.toRiver[0];
            const double scale = std::max({amountBefore, inputLoad, out, 1e-6});
            ASSERT_NEAR(cell.Amount(0) - amountBefore, inputLoad - out, 1e-9 * scale)
                << "trial " << trial << " step " << step;
            if (!plain) continue;
            const double q0 = cell.c.q[0];
            const double Fin = q0 < 0.0 ? -q0 * 1000.0 * dt * tc.input[1] : -q0 * 1000.0 * dt * top;
            const double loads = tc.interflow[1] * t.interflow + (t.baseflow > 0.0 ? tc.toGroundwater[1] * t.baseflow : 0.0);
            const double massScale = std::max({massBefore, std::fabs(Fin), loads, 1e-6});
            ASSERT_NEAR(cell.Mass(1) - massBefore, Fin - loads, 1e-9 * massScale) << "trial " << trial << " step " << step;
        }
    }
}

// River cells with two tracers held as amounts: infiltrating river water brings each tracer at
// the river's value of that tracer (flow_mm[t], flow_mm[0] being the channel's water), and
// exfiltration takes the column's tracer to the river, so that every water step closes
// Δ amount = input + river load - direct flow - interflow - groundwater - river loads.
TEST(SoilTracers, RiverWaterBringsTheRiversTracerAndExfiltrationTakesTheColumnsTracer)
{
    const int L = 10;
    const auto river = [](int mode, double groundwaterDistance, RiverflowTableEntry* entry) {
        RiverCell r;
        r.mode = mode;
        r.depth = 0.9;
        r.width = 5.0;
        r.colmation = 1e-6;
        r.groundwaterDistance = groundwaterDistance;
        r.cellSize = 100.0;
        r.stepLength = 3600.0;
        r.river = entry;
        return r;
    };
    const auto setUp = [&](Cell& cell, WaterStepState& state, int G) {
        cell.tracers.tracer[0] = SoilTracer{false, false, 1e30, 1.0};
        cell.tracers.tracer[1] = SoilTracer{false, false, 1e30, 1.0};
        state.groundwaterLevel = G;
        state.groundwaterDistance = cell.c.z[G] + 0.5 * cell.c.d[G] - cell.c.z[0];
    };
    LayerFluxSettings s;
    s.cellSize = 100.0;
    std::vector<double> uptake(2);

    // A clean dry column under a river at 3 and 7: the column gains 3 and 7 times the river
    // water it took, and nothing of the channel's water value.
    {
        Cell cell(L, 0.2, 2);
        WaterStepState state;
        setUp(cell, state, 9);
        for (int k = 1; k <= L; ++k)
            cell.c.theta[k] = k > 9 ? cell.soil.theta_sat[k] : cell.soil.theta_res[k] + 0.02;
        RiverflowTableEntry entry{};
        entry.flow_mm[0] = 999.0;
        entry.flow_mm[1] = 3.0;
        entry.flow_mm[2] = 7.0;
        entry.flowm3s = 10.0;
        entry.speed = 1.0;
        const RiverCell cellRiver = river(2, 0.0, &entry);
        WaterStepForcing f;
        f.river = &cellRiver;
        f.tracers = &cell.tracers;
        ResetTracerOutputs(cell.tracers);
        const WaterStepTerms t =
            SoilWaterStep(cell.soil, s, f, 600.0, cell.c, state, cell.work.data(), uptake.data());
        ASSERT_GT(t.riverInfiltration, 1e-3);
        for (int m = 0; m < 2; ++m) {
            const TracerCell& tc = cell.tracers;
            const double out = tc.directflow[m] + tc.interflow[m] + tc.toGroundwater[m] + tc.toRiver[m];
            EXPECT_NEAR(cell.Amount(m) + out, entry.flow_mm[m + 1] * t.riverInfiltration,
                        1e-9 * entry.flow_mm[m + 1] * t.riverInfiltration)
                << "tracer " << m + 1;
        }
    }

    // Random river cells in both directions.
    std::mt19937 random(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int broughtIn = 0, takenOut = 0;
    for (int trial = 0; trial < 300; ++trial) {
        Cell cell(L, 0.2, 2);
        WaterStepState state;
        setUp(cell, state, 2 + trial % (L - 3));
        const int G = state.groundwaterLevel;
        state.groundwaterDistance = cell.c.z[G] + unit(random) * cell.c.d[G] - cell.c.z[0];
        for (int k = 1; k <= L; ++k) {
            cell.c.theta[k] = k > G ? cell.soil.theta_sat[k] : cell.soil.theta_res[k] + unit(random) * 0.3;
            cell.stacks[0][k] = unit(random) * 50.0;
            cell.stacks[1][k] = unit(random) * 5.0;
        }
        cell.tracers.input = {2.0 * unit(random), unit(random)};
        RiverflowTableEntry entry{};
        entry.flow_mm[1] = 10.0 * unit(random);
        entry.flow_mm[2] = unit(random);
        entry.flowm3s = trial % 4 == 0 ? 1e-4 * unit(random) : 0.05 * unit(random);
        entry.speed = unit(random);
        RiverCell cellRiver = river(1 + trial % 3, 0.0, &entry);
        cellRiver.depth = 0.1 + 1.6 * unit(random);
        cellRiver.colmation = 1e-6 * std::pow(10.0, 3.0 * unit(random));
        VegetationLayerStep veg;
        veg.demand.cover = unit(random);
        veg.potentialTranspiration = 0.3 * unit(random);
        veg.rootDepth = 0.2 + unit(random);
        WaterStepForcing f;
        f.vegetation = &veg;
        f.vegetationLayers = 1;
        f.input = trial % 3 == 0 ? 0.0 : 20.0 * unit(random);
        f.potentialEvaporation = 0.2 * unit(random);
        f.baseflowRate = 1e-7 * unit(random);
        f.river = &cellRiver;
        f.tracers = &cell.tracers;
        const double dt = 1200.0;
        for (int step = 0; step < 3; ++step) {
            ResetTracerOutputs(cell.tracers);
            const double before[] = {cell.Amount(0), cell.Amount(1)};
            SoilWaterStep(cell.soil, s, f, dt, cell.c, state, cell.work.data(), uptake.data());
            double riverWater = 0.0;  // mm of river water entering layers
            for (int k = 1; k <= L; ++k) riverWater += std::max(0.0, cell.c.rin[k]) * 1000.0 * dt;
            for (int m = 0; m < 2; ++m) {
                const TracerCell& tc = cell.tracers;
                const double in = f.input * tc.input[m] + riverWater * entry.flow_mm[m + 1];
                const double out = tc.directflow[m] + tc.interflow[m] + tc.toGroundwater[m] + tc.toRiver[m];
                const double scale = std::max({before[m], in, out, 1e-6});
                ASSERT_NEAR(cell.Amount(m) - before[m], in - out, 1e-9 * scale)
                    << "trial " << trial << " step " << step << " tracer " << m + 1;
            }
            broughtIn += riverWater > 0.0 && entry.flow_mm[1] > 0.0;
            takenOut += cell.tracers.toRiver[0] > 0.0;
        }
    }
    // Both directions occur.
    EXPECT_GT(broughtIn, 50);
    EXPECT_GT(takenOut, 50);
}

// Hand-made water terms of one step on a column of L layers.
struct Terms {
    explicit Terms(int L) : q(L + 1), qi(L + 1), W(L + 1), X(L + 1), rin(L + 1), rex(L + 1), M(L + 1) {}
    TracerWaterTerms For(Cell& cell, int G, double dt)
    {
        TracerWaterTerms w;
        w.G = G;
        w.dt = dt;
        w.q = q.data();
        w.qi = qi.data();
        w.W = W.data();
        w.X = X.data();
        w.rin = rin.data();
        w.rex = rex.data();
        w.M = M.data();
        w.theta = cell.c.theta.data();
        w.theta0 = cell.c.theta0.data();
        w.thetaSat = cell.c.thetaSat.data();
        w.d = cell.c.d.data();
        w.z = cell.c.z.data();
        return w;
    }
    std::vector<double> q, qi, W, X, rin, rex, M;
};

// With max_conc 0 an amount moves with no water: only river water brings tracer in.
TEST(SoilTracers, MaxConcZeroMovesNoLoadButRiverWaterBringsTracer)
{
    const int L = 5;
    Cell cell(L, 0.2, 1);
    cell.tracers.tracer[0] = SoilTracer{false, false, 0.0, 1.0};
    cell.tracers.river[0] = 4.0;
    Terms w(L);
    for (int k = 0; k <= L; ++k) {
        cell.c.theta[k] = cell.c.theta0[k] = 0.3;
        cell.stacks[0][k] = 5.0;
        w.q[k] = -1e-6;
        w.qi[k] = 2e-7;
    }
    w.rin[3] = 1e-7;
    w.rex[2] = 1e-7;
    const double dt = 600.0;
    TransportTracers(cell.tracers, w.For(cell, L, dt));
    for (int k = 0; k <= L; ++k) EXPECT_NEAR(cell.stacks[0][k], k == 3 ? 5.0 + 1e-7 * 4.0 * 1000.0 * dt : 5.0, 1e-12) << k;
    EXPECT_EQ(cell.tracers.interflow[0], 0.0);
    EXPECT_EQ(cell.tracers.toRiver[0], 0.0);
}

// Interflow asking more of layer 1 than it holds takes the whole layer's tracer and, for the
// rest of its water, the surface water's; the limit of max_conc then caps the load.
TEST(SoilTracers, AnOverdrawnLayerPassesOnTheTracerOfTheLevelAbove)
{
    const int L = 3;
    const double dt = 3600.0, S = 2e-6, qi = 5e-7, surface = 30.0, layer = 8.0;
    for (double maxConc : {1e30, 2.0}) {
        Cell cell(L, 0.1, 1);
        cell.tracers.tracer[0] = SoilTracer{false, false, maxConc, 1.0};
        Terms w(L);
        for (int k = 1; k <= L; ++k) cell.c.theta[k] = cell.c.theta0[k] = 0.3;
        cell.c.theta0[1] = cell.c.theta[1] = 0.002;  // holds 0.2 mm; the interflow asks 1.8 mm
        w.qi[1] = qi;
        TracerWaterTerms t = w.For(cell, 2, dt);
        t.S = S;
        cell.stacks[0][0] = surface;
        cell.stacks[0][1] = layer;
        TransportTracers(cell.tracers, t);
        const double available = 0.002 * 0.1 / dt;
        const double expected = layer + (qi - available) / S * surface;
        EXPECT_NEAR(cell.tracers.interflow[0], std::min(expected, maxConc * qi * 1000.0 * dt), 1e-9) << maxConc;
    }
}

// With the groundwater model the layers from the table down share one concentration with the
// aquifer below the profile, for an amount and for an evaporating tracer; without it and without
// water there they hold nothing.
TEST(SoilTracers, TheSaturatedZoneMixesWithTheAquiferBelow)
{
    const int L = 4, G = 3;
    const double dz = 0.5, aquifer = 5.0;  // m, 3 m below the 2 m profile
    Cell cell(L, dz, 2);
    cell.tracers.tracer[0] = SoilTracer{false, false, 1e30, 1.0};
    cell.tracers.tracer[1] = SoilTracer{true, false, 0.0, 1.0};
    double groundwater[2] = {1.5, 4.0};
    cell.tracers.groundwater = {&groundwater[0], &groundwater[1]};
    cell.tracers.aquiferThickness = aquifer;
    Terms w(L);
    for (int k = 1; k <= L; ++k) {
        cell.c.theta[k] = cell.c.theta0[k] = k >= G ? 0.43 : 0.3;
        cell.stacks[0][k] = 2.0 * cell.c.theta[k] * dz * 1000.0;
        cell.stacks[1][k] = 6.0;
    }
    // Below the table the layers take the aquifer's concentration first.
    TracersBelowTable(cell.tracers, G, cell.c.theta.data(), cell.c.d.data());
    EXPECT_DOUBLE_EQ(cell.stacks[0][4], 1.5 * 0.43 * dz * 1000.0);
    EXPECT_EQ(cell.stacks[1][4], 4.0);
    EXPECT_DOUBLE_EQ(cell.stacks[0][3], 2.0 * 0.43 * dz * 1000.0);
    TransportTracers(cell.tracers, w.For(cell, G, 600.0));
    const double h = aquifer - 2.0, ts = cell.c.thetaSat[G];
    const double water = 2 * 0.43 * dz;  // m in layers 3 and 4
    const double amount = (2.0 + 1.5) * 0.43 * dz * 1000.0 + 1.5 * ts * 1000.0 * h;
    const double mixed = amount / (water + h * ts) / 1000.0;
    const double evaporating = (6.0 * 0.43 * dz + 4.0 * 0.43 * dz + 4.0 * cell.c.thetaSat[L] * h) /
                               (water + h * cell.c.thetaSat[L]);
    for (int k = G; k <= L; ++k) {
        EXPECT_NEAR(cell.stacks[0][k], mixed * 0.43 * dz * 1000.0, 1e-9) << k;
        EXPECT_NEAR(cell.stacks[1][k], evaporating, 1e-12) << k;
    }
    EXPECT_NEAR(groundwater[0], mixed, 1e-12);
    EXPECT_NEAR(groundwater[1], evaporating, 1e-12);
    EXPECT_DOUBLE_EQ(cell.stacks[0][1], 2.0 * 0.3 * dz * 1000.0);  // above the table nothing moved

    Cell dry(L, dz, 1);
    dry.tracers.tracer[0] = SoilTracer{false, false, 1e30, 1.0};
    for (int k = 1; k <= L; ++k) dry.stacks[0][k] = 3.0;
    Terms none(L);
    TransportTracers(dry.tracers, none.For(dry, G, 600.0));
    EXPECT_EQ(dry.stacks[0][3], 0.0);
    EXPECT_EQ(dry.stacks[0][4], 0.0);
    EXPECT_EQ(dry.stacks[0][2], 3.0);
}

// A pulse in steady downward flow r through water content theta moves its centre of mass by
// r/theta per unit time.
TEST(SoilTracers, APulseInSteadyFlowMovesAtThePoreVelocity)
{
    const int L = 200;
    const double dz = 0.02, theta = 0.3, r = 1e-6, dt = 600.0;
    Cell cell(L, dz, 1);
    cell.tracers.tracer[0] = SoilTracer{false, false, 1e30, 1.0};
    Terms w(L);
    for (int k = 0; k <= L; ++k) {
        cell.c.theta[k] = cell.c.theta0[k] = theta;
        w.q[k] = -r;
    }
    TracerWaterTerms t = w.For(cell, L, dt);
    t.S = 0.0;
    for (int k = 20; k <= 30; ++k) cell.stacks[0][k] = 1.0;
    const auto centre = [&] {
        double m = 0.0, s = 0.0;
        for (int k = 1; k <= L; ++k) {
            m += cell.stacks[0][k] * (cell.c.z[k] + 0.5 * dz);
            s += cell.stacks[0][k];
        }
        return m / s;
    };
    const double start = centre();
    const int steps = 500;  // 3.5 days, 1 m
    for (int s = 0; s < steps; ++s) TransportTracers(cell.tracers, t);
    const double moved = start - centre(), expected = r / theta * steps * dt;
    EXPECT_NEAR(moved / expected, 1.0, 0.01) << moved << " m against " << expected;
}

// A column holding concentration c everywhere and receiving water at c hands c to its direct
// flow, its interflow and the groundwater, and keeps c in every layer, also where macropores
// carry the surface water into the layers.
TEST(SoilTracers, RunoffOfAColumnAtOneConcentrationCarriesThatConcentration)
{
    const int L = 12;
    const double c = 3.5;
    for (bool macropores : {false, true}) {
        Cell cell(L, 0.1, 2);
        cell.tracers.tracer[0] = SoilTracer{false, false, 1e30, 1.0};
        cell.tracers.tracer[1] = SoilTracer{true, false, 0.0, 1.0};
        cell.tracers.input = {c, c};
        cell.soil.PMacroThresh = 1e-6;
        cell.soil.MacroCapacity = 1e-5;
        cell.soil.MacroDepth = 0.5;
        cell.soil.CapacityRedu = 0.5;
        WaterStepState state;
        state.groundwaterLevel = 8;
        for (int k = 1; k <= L; ++k) {
            cell.c.theta[k] = k >= 8 ? cell.soil.theta_sat[k] : 0.38;
            cell.stacks[0][k] = c * cell.c.theta[k] * cell.c.d[k] * 1000.0;
            cell.stacks[1][k] = c;
        }
        state.groundwaterDistance = cell.c.z[8] + 0.05 - cell.c.z[0];
        LayerFluxSettings s;
        s.cellSize = 100.0;
        s.drainageLevel = 5;  // drains into the interflow of layer 5
        s.drainDistance = 10.0;
        VegetationLayerStep veg;
        veg.potentialTranspiration = 0.0;
        WaterStepForcing f;
        f.vegetation = &veg;
        f.vegetationLayers = 1;
        f.tracers = &cell.tracers;
        f.input = 60.0;  // more than infiltrates in the hour
        f.baseflowRate = 1e-7;
        f.macropores = macropores;
        ResetTracerOutputs(cell.tracers);
        const WaterStepTerms t =
            SoilWaterStep(cell.soil, s, f, 3600.0, cell.c, state, cell.work.data(), cell.uptake.data());
        ASSERT_GT(t.directflow, 1.0);
        ASSERT_GT(t.interflow, 1e-6);
        ASSERT_EQ(t.macropore > 0.1, macropores);
        EXPECT_NEAR(cell.tracers.directflow[0] / t.directflow, c, 1e-9) << macropores;
        EXPECT_NEAR(cell.tracers.interflow[0] / t.interflow, c, 1e-6) << macropores;
        EXPECT_NEAR(cell.tracers.toGroundwater[0] / t.baseflow, c, 1e-6) << macropores;
        EXPECT_NEAR(cell.tracers.directflow[1], c, 1e-12) << macropores;
        EXPECT_NEAR(cell.tracers.interflow[1], c, 1e-9) << macropores;
        EXPECT_NEAR(cell.tracers.toGroundwater[1], c, 1e-9) << macropores;
        for (int k = 1; k <= L; ++k) {
            EXPECT_NEAR(cell.stacks[0][k] / (cell.c.theta[k] * cell.c.d[k] * 1000.0), c, 1e-9) << macropores << k;
            EXPECT_NEAR(cell.stacks[1][k], c, 1e-9) << macropores << k;
        }
    }
}

}  // namespace

}  // namespace soil_tracers_test
}  // namespace
