// One heat step of one soil column of 20 loam layers (frozen at the top, thawed below) with 0
// or 5 snow layers on it, explicit (method 10) and implicit (method 11), and the trial
// evaluation that counts the heat steps. Time per column and heat step.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "setup/tables/soil_entry.h"
#include "soil/heat/soil_heat_step.h"

namespace {

constexpr int L = 20;

// A column whose arrays hold S + L + 2 values for k = -S to L + 1: with S = 5 that is 27, with k =
// -5 at position 0 and k = 21 at position 26. The heat step gets pointers moved on by S, so it can
// index them by k directly. They point into this object's vectors, so a copy of a Cell would still
// refer to the first one.
struct Cell {
    Cell(int S, int method)
        : S(S), d(S + L + 2), theta(S + L + 2), thetaRes(S + L + 2), porosity(S + L + 2), lamDry(S + L + 2),
          factors(S + L + 2), h(S, L)
    {
        heat.heatSwitch = 1;
        heat.method = method;
        soil.ReadSoilBlock(nullptr, "1 loam { method = MultipleHorizons; layers = 20; ksat = 1e-5; theta_sat = 0.43; "
                                    "theta_res = 0.078; alpha = 3.6; Par_n = 1.56; thickness = 0.1; }");
        CompleteForHeatTransfer(soil, heat);
        if (S > 0) {
            snow.ReadSoilBlock(nullptr, "1 snow { method = MultipleHorizons; layers = " + std::to_string(S) +
                                            "; ksat = 1e-4; theta_sat = 0.9; theta_res = 0.02; alpha = 5; "
                                            "Par_n = 2; thickness = 0.1; DryDensity = 300; }");
            CompleteForHeatTransfer(snow, heat);
        }
        // j is the entry in the soil or snow block: with S = 5, k = -4 is snow entry 1 and k = 0
        // is snow entry 5. With S = 0 the loop starts at 1 and never touches the unread snow
        // block.
        for (int k = -S + 1; k <= L; ++k) {
            const SoilEntry& e = k >= 1 ? soil : snow;
            const int j = k >= 1 ? k : k + S;
            At(d, k) = 0.1;
            At(thetaRes, k) = e.theta_res[j];
            At(porosity, k) = e.theta_sat[j];
            At(lamDry, k) = e.DryThermalConduct[j];
            At(theta, k) = k >= 1 ? 0.35 : 0.3;
            At(factors, k) = MakeConductivityFactors(At(porosity, k), At(lamDry, k), heat.dTModLamWat);
            h.T[k] = k <= 0 ? -4.0 : (k <= 5 ? -1.5 : 2.0);
        }
        in.soil = &soil;
        in.snow = S > 0 ? &snow : nullptr;
        in.heat = &heat;
        in.layers = {porosity.data() + S, lamDry.data() + S, factors.data() + S};
        in.d = d.data() + S;
        in.theta = theta.data() + S;
        in.thetaRes = thetaRes.data() + S;
        in.lowerTemperature = 3.0;
        in.surface.airTemperature = -8.0;
        in.surface.stepMinutes = 60.0;
        // S + L + 1 temperatures, from k = -S to L, the range HeatStep copies back.
        start.assign(h.T - S, h.T + L + 1);
    }
    template <class T>
    T& At(std::vector<T>& v, int k)
    {
        return v[static_cast<std::size_t>(k + S)];
    }
    int S;
    HeatTransferParameters heat;
    SoilEntry soil, snow;
    std::vector<double> d, theta, thetaRes, porosity, lamDry;
    std::vector<ConductivityFactors> factors;
    HeatColumn h;
    HeatCellInputs in;
    std::vector<double> start;
};

void HeatStep(benchmark::State& bench)
{
    const int S = static_cast<int>(bench.range(0));
    Cell cell(S, static_cast<int>(bench.range(1)));
    // Top layer of the column: -4 with five snow layers, 1 with bare soil.
    const int t = S > 0 ? -S + 1 : 1;
    long steps = 0;
    for (auto _ : bench) {
        // Steps of 600 s, so the reset below comes after 144 * 600 = 86400 s, one day.
        const UpperBoundary u = SoilHeatStep(cell.h, cell.in, t, 600.0);
        benchmark::DoNotOptimize(u.nFactor);
        // Start again from the same profile so that every step does comparable work.
        if (++steps % 144 == 0) std::copy(cell.start.begin(), cell.start.end(), cell.h.T - S);
    }
    // Rate and inverse together give elapsed time over layers stepped: 1000 steps of 25 layers in
    // 0.5 ms are 20 ns. The counter is in seconds, so this prints as 20n.
    bench.counters["ns_per_layer"] = benchmark::Counter(static_cast<double>(steps) * (L + S),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(HeatStep)->ArgsProduct({{0, 5}, {10, 11}})->ArgNames({"S", "method"})->Unit(benchmark::kMicrosecond);

// Evaluates the count for a whole sub-step of 3600 s, not a heat step of 600 s, on a Cell set to
// method 11.
void TrialHeatEvaluation(benchmark::State& bench)
{
    const int S = static_cast<int>(bench.range(0));
    Cell cell(S, 11);
    const int t = S > 0 ? -S + 1 : 1;
    for (auto _ : bench) benchmark::DoNotOptimize(TrialHeatStepCount(cell.h, cell.in, t, 3600.0));
}
BENCHMARK(TrialHeatEvaluation)->Arg(0)->Arg(5)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
