// The sub-step of one soil column of 20 loam layers with heat transfer (explicit, hourly
// sub-step), with dump mode off and on without any event: the cost of the snapshot and the
// check per cell and sub-step (one iteration is one sub-step of one cell).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "setup/tables/soil_entry.h"
#include "soil/column/soil_substep.h"

namespace {

constexpr int L = 20;

void ColumnSubStep(benchmark::State& bench)
{
    const bool dumpMode = bench.range(0) != 0;
    // Has to equal the thickness in the soil block below, since c.d and the elevations are built
    // from dz.
    const double dz = 0.15;
    SoilEntry soil;
    HeatTransferParameters heat;
    heat.heatSwitch = 1;
    heat.method = 10;
    heat.dTModShortestStep = 600.0;
    heat.dTModLongestStep = 1800.0;
    soil.ReadSoilBlock(nullptr,
                       "1 loam { method = MultipleHorizons; layers = 20; ksat = 1e-5; theta_sat = 0.43; "
                       "theta_res = 0.078; alpha = 3.6; Par_n = 1.56; thickness = 0.15; }");
    CompleteForHeatTransfer(soil, heat);
    SoilCellWork w(L, 1);
    w.heat = std::make_unique<HeatColumn>(0, L);
    SoilDumpGrids grids;
    SoilDumpControl control;
    control.dumpMode = dumpMode;
    // Without dump mode w.dump stays null. Otherwise sub-step and cell are opened once, so every
    // iteration runs under the same time and cell, and opening them is not part of the
    // measurement.
    if (dumpMode) {
        w.dump = std::make_unique<SoilColumnDump>(0, L, 1, true, false, grids, control);
        w.dump->BeginSubStep(12, 5, 6, 2020);
        w.dump->BeginCell(1, 1, 1);
    }
    SoilColumnArrays& c = w.c;
    // Integer division: 40 / 3 = 13, so layers 14 to 20 start saturated.
    const int G = 2 * L / 3;
    std::vector<ConductivityFactors> factors(L + 2);
    c.z[0] = 100.0;
    for (int k = 1; k <= L; ++k) {
        c.d[k] = dz;
        c.z[k] = c.z[k - 1] - dz;
        c.thetaSat[k] = soil.theta_sat[k];
        c.thetaRes[k] = soil.theta_res[k];
        c.theta[k] = k > G ? soil.theta_sat[k] : 0.25;
        factors[k] = MakeConductivityFactors(soil.theta_sat[k], soil.DryThermalConduct[k], heat.dTModLamWat);
    }
    // From 4.0 at k = 0 to 10.0 at k = 20, so no layer starts frozen.
    for (int k = 0; k <= L; ++k) w.heat->T[k] = 4.0 + 0.3 * k;
    // Taken once the column is filled and before the first sub-step, as the state to go back to.
    const SoilColumnArrays start = c;
    const std::vector<double> startT(w.heat->T, w.heat->T + L + 1);

    HeatCellInputs inputs;
    inputs.soil = &soil;
    inputs.heat = &heat;
    inputs.layers = {soil.theta_sat.data(), soil.DryThermalConduct.data(), factors.data()};
    // These pointers must stay valid when c is set back to start: the arrays have the same length,
    // so the values are copied into the buffers already there.
    inputs.d = c.d.data();
    inputs.theta = c.theta.data();
    inputs.thetaRes = c.thetaRes.data();
    inputs.lowerTemperature = 8.0;
    inputs.surface.airTemperature = 12.0;
    inputs.surface.stepMinutes = 60.0;
    SubStepHeat stepHeat{w.heat.get(), &inputs, 1, 3600.0};

    VegetationLayerStep vegetation;
    vegetation.demand.cover = 0.8;
    vegetation.potentialTranspiration = 0.2;
    vegetation.rootDepth = 0.6;
    SubStepInput in;
    in.input = 1.5;
    in.potentialEvaporation = 0.05;
    in.vegetation = &vegetation;
    in.vegetationLayers = 1;
    in.maxBaseflow = 2.0;
    in.kelsqlat = 1.0;
    in.settings.drainageDensity = 0.005;
    in.settings.slope = 0.1;
    in.heat = &stepHeat;
    SubStepControl subStep;
    subStep.subStep = 3600.0;
    SubStepState initial;
    initial.groundwaterLevel = G;
    // Half a layer above the lower edge of layer 13, negative downwards: 98.05 + 0.075 - 100.0 =
    // -1.875.
    initial.groundwaterDistance = c.z[G] + dz / 2 - c.z[0];
    SubStepState state = initial;
    std::vector<double> uptake(2);
    std::vector<IterationNote> notes;
    long steps = 0;
    for (auto _ : bench) {
        const SubStepResult r = SoilColumnSubStep(soil, subStep, in, w, state, uptake.data(), notes, -9999.0);
        benchmark::DoNotOptimize(r.directflow);
        notes.clear();
        // Start again from the same column so that every sub-step does comparable work.
        if (++steps % 24 == 0) {
            // The reset is timed here, unlike in soil_column_substep.cpp, but it is the same work
            // with dump mode off and on, so it cancels out of the difference.
            c = start;
            std::copy(startT.begin(), startT.end(), w.heat->T);
            state = initial;
        }
    }
    // An event would add its own work to the time, and the run would no longer show the bare cost
    // of snapshot and check.
    if (control.count.load() != 0) bench.SkipWithError("a dump event occurred");
}
BENCHMARK(ColumnSubStep)->Arg(0)->Arg(1)->ArgNames({"dump"})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
