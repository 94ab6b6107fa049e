// One explicit surface-routing sub-step per cell on a 500 x 500 tilted plane (water 5 mm
// deep): slope and direction, outflow shares and the flow path, for methods 1, 2 and 5, in
// the first sub-step (every velocity recomputed) and in a later one with stable weights.
// Reported: time per cell and sub-step, and FlowResistance calls per cell.
#include <benchmark/benchmark.h>

#include <vector>

#include "lateral/surface_routing/sr_flow.h"

namespace {

constexpr int N = 500;
constexpr double L = 25.0, Depth = 0.005;

struct Cell {
    double w[9] = {}, v[10] = {}, f[9] = {};
};

void ExplicitPass(benchmark::State& state)
{
    const int method = static_cast<int>(state.range(0));
    const int subStep = static_cast<int>(state.range(1));
    sr_flow::SurfaceLanduse landuse;  // plain Strickler value
    sr_flow::FlowPathSettings settings;
    settings.method = method;
    settings.cellSize = L;
    settings.maxIterErrorVelocity = 0.000001;
    settings.maxIterStepsVelocity = 30;
    settings.minSubStep = 10;
    settings.maxSubStep = 600;
    settings.limits = {0.001, 0.0001, 20};
    const bool countHeads = method >= 3;
    const bool steepestOnly = method != 1;
    std::vector<Cell> cells(static_cast<std::size_t>(N) * N);
    const auto elevation = [](int r, int c) { return 1000.0 - 0.02 * r * L - 0.01 * c * L; };
    long calls = 0;
    const auto pass = [&](int subStep) {
        for (int r = 2; r < N; ++r)
            for (int c = 2; c < N; ++c) {
                sr_terrain::Neighbourhood n;
                for (int k = 0; k <= 8; ++k) {
                    n.dem[k] = elevation(r + sr_terrain::RowOffset[k], c + sr_terrain::ColumnOffset[k]);
                    n.head[k] = countHeads ? Depth : 0.0;
                    n.exists[k] = n.zonePositive[k] = n.zoneValid[k] = true;
                }
                n.interior = true;
                Cell& cell = cells[static_cast<std::size_t>(r) * N + c];
                const sr_terrain::SlopeAndDirection s = sr_terrain::ComputeSlopeAndDirection(n, L);
                int cls = s.cellClass, main = static_cast<int>(cell.v[0]);
                double old[9];
                std::copy(cell.w, cell.w + 9, old);
                sr_terrain::DistributeFlowByAspect(n, steepestOnly, -0.001, cls, s.slope, s.aspect, cell.w, main);
                cell.v[0] = main;
                cell.w[0] = subStep >= 1 ? sr_terrain::StableDirections(old, cell.w) : 0;
                if (!sr_flow::RecomputeVelocities(cell.w[0], subStep, 1000, method)) continue;
                sr_flow::FlowPathInput in{&n, Depth, cls, cell.w, main, 0.9, {&landuse, 0.5, 0.0}};
                cell.f[0] = sr_flow::FlowPathStep(settings, in, cell.v, cell.f, calls);
            }
    };
    if (subStep >= 1) pass(0);  // the weights and velocities of the first sub-step
    calls = 0;
    for (auto _ : state) {
        pass(subStep);
        benchmark::DoNotOptimize(cells.data());
    }
    const double perPass = static_cast<double>(N - 2) * (N - 2);
    state.SetItemsProcessed(static_cast<long>(state.iterations() * perPass));
    state.counters["seconds_per_cell"] =
        benchmark::Counter(perPass * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["resistance_calls_per_cell"] = static_cast<double>(calls) / (perPass * state.iterations());
}

}  // namespace

// Arguments: method, sub-step index (0 first, 1 later with stable weights).
BENCHMARK(ExplicitPass)->Args({1, 0})->Args({1, 1})->Args({2, 0})->Args({2, 1})->Args({5, 0})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
