// Cost of one groundwater sweep per cell on a 1000 x 1000 layer on one thread: the
// over-relaxation sweep (fixed and adaptive factor) and the line method, and the
// transmissivity pass that precedes them in every sub-step.
#include <benchmark/benchmark.h>

#include <omp.h>

#include <cmath>
#include <vector>

#include "tests/lateral/gw_domain.h"

namespace {

constexpr int Size = 1000;

// A confined layer of 20 m cells with varied conductivities and heads and one well.
GwTestLayer& Layer()
{
    static GwTestLayer* layer = [] {
        auto* l = new GwTestLayer(Size, Size, 20.0, 100.0, 1e-3);
        l->upperLimit.Fill(50.0);
        l->thickness.Fill(10.0);
        for (int r = 1; r <= Size; ++r)
            for (int c = 1; c <= Size; ++c) {
                l->kx.Rows()[r][c] = 1e-4 * (1.0 + 0.5 * std::sin(0.1 * r + 0.2 * c));
                l->ky.Rows()[r][c] = 1e-4 * (1.0 + 0.5 * std::cos(0.2 * r + 0.1 * c));
                l->heads.Rows()[r][c] = 100.0 + 0.01 * std::sin(0.05 * r * c);
            }
        l->fixedFlux.Rows()[Size / 2][Size / 2] = -2.5e-6;
        l->BeginSubStep();
        l->ComputeTransmissivities();
        return l;
    }();
    return *layer;
}

void BM_SorSweep(benchmark::State& state)
{
    omp_set_num_threads(1);
    GwTestLayer& layer = Layer();
    SweepSettings settings;
    settings.dt = 600.0;
    settings.sorFactor = state.range(0) ? 0.0 : 1.3;
    settings.adaptive = state.range(0) != 0;
    std::vector<SweepFigures> rows;
    for (auto _ : state) {
        const SweepFigures f =
            SorSweepRows(layer.cells, layer.view, settings, 1, Size, false, rows, [] {});
        benchmark::DoNotOptimize(f.maxError);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(Size) * Size);
}
BENCHMARK(BM_SorSweep)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_LineSweep(benchmark::State& state)
{
    omp_set_num_threads(1);
    GwTestLayer& layer = Layer();
    for (auto _ : state) benchmark::DoNotOptimize(LineSweepRows(layer.cells, layer.view, 60.0, 1, Size, false));
    state.SetItemsProcessed(state.iterations() * static_cast<long>(Size) * Size);
}
BENCHMARK(BM_LineSweep)->Unit(benchmark::kMillisecond);

void BM_Transmissivities(benchmark::State& state)
{
    GwTestLayer& layer = Layer();
    for (auto _ : state) layer.ComputeTransmissivities();
    state.SetItemsProcessed(state.iterations() * static_cast<long>(Size) * Size);
}
BENCHMARK(BM_Transmissivities)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
