// RouteTimeStep of a routing subbasin with one tributary channel: 24 sub-intervals, 9 tracers,
// 3 sub-channels whose travel time moves between 18 and 41 sub-intervals with the runoff
// (a flood wave repeats every 64 steps). Reported per channel and step, with the number of
// allocations made in the step (must be 0). The table build is timed per channel of 101 rows.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <ostream>
#include <vector>

#include "framework/diagnostics_log.h"
#include "framework/tracer_info.h"
#include "routing/channels/routing_subbasin.h"

// The global allocation functions are replaced to count the allocations of a step; GCC takes the
// free of a pointer from the replaced operator new for a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
// Counts calls of the replaced operator new in the whole process. The counter is never reset, so a
// step's allocations are the difference of two readings. It is atomic because operator new can be
// called from more than one thread.
std::atomic<long> allocations{0};
}

// The standard library's default operator new[] forwards to this function, so array allocations
// count as well. Memory taken directly with malloc does not.
void* operator new(std::size_t size)
{
    // A request for 0 bytes becomes 1 byte, because malloc(0) may return null while operator new
    // must return a valid pointer or throw.
    ++allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Both forms must release with free, since the memory comes from malloc. The sized form is needed
// because the compiler may pick it for an ordinary delete.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr int Tracers = 9;
constexpr int SubIntervals = 24;
const double Channel[10] = {2, 4, 10, 30, 1, 30, 15, 0.001, 7040, 200};

// Owns the arrays behind every pointer table the subbasin gets. Index 0 of the first dimension
// carries the runoff, 1 to 9 the tracers. The object is declared last and so destroyed first,
// while log and arrays still exist. Resizing a vector after construction would leave the pointer
// tables dangling.
struct Network {
    std::ostream discard{nullptr};
    DiagnosticsLog log{"/tmp/bench_route_time_step.xml", 0, &discard};
    std::vector<TracerInfo> tracers = std::vector<TracerInfo>(Tracers + 1);
    std::vector<double> area = {200.0, 0.5, 0.5}, weight = {1.0, 1.0, 1.0};
    // Takes the addresses of area and weight, so both must be declared before it.
    double* abfrel[2] = {area.data(), weight.data()};
    int zoneIndex[3] = {0, 1, 2};
    std::vector<std::vector<double>> R = std::vector<std::vector<double>>(Tracers + 1, std::vector<double>(3));
    std::vector<double*> Rrows;
    std::vector<std::vector<std::vector<double>>> S;
    std::vector<std::vector<double*>> Srows;
    std::vector<double**> Stable;
    std::vector<std::vector<double*>> F = std::vector<std::vector<double*>>(Tracers + 1, std::vector<double*>(3));
    std::vector<double**> Ftable;
    std::unique_ptr<RoutingSubbasin> object;

    Network()
    {
        // Every level gets its final size before data() is called below. Sub-intervals and
        // subbasins are used from 1, hence the extra element in each dimension.
        S.assign(Tracers + 1, std::vector<std::vector<double>>(SubIntervals + 1, std::vector<double>(3, 0.0)));
        Srows.resize(Tracers + 1);
        for (int t = 0; t <= Tracers; ++t) {
            Rrows.push_back(R[t].data());
            for (int k = 0; k <= SubIntervals; ++k) Srows[t].push_back(S[t][k].data());
            Stable.push_back(Srows[t].data());
            Ftable.push_back(F[t].data());
            tracers[t].half_time = t % 2 ? 3.0 : -9999.0;
        }
        RoutingSubbasinSetup setup;
        setup.log = &log;
        setup.subbasinCount = 2;
        setup.dt = 60.0;
        setup.nsub = SubIntervals;
        setup.tgArea = 200.0;
        setup.tgCode = 2;
        setup.olCount = 1;
        setup.abfrel = abfrel;
        setup.zoneIndexOfCode = zoneIndex;
        setup.tracerCount = Tracers;
        setup.tracers = tracers.data();
        int error = 0;
        object = std::make_unique<RoutingSubbasin>(error, setup);
        object->BuildWQTable(1, 1, {}, 0, Channel, 5, 50, 100);
        object->CheckSubbasinAreas();
        // R and S hold the values of step 0 before the flow states are initialized.
        SetRunoff(0);
        object->AllocateFlowArrays(Rrows.data(), Stable.data(), Ftable.data(), nullptr, nullptr);
        object->InitFlowStates();
    }
    void SetRunoff(long step)
    {
        // q swings between 0.02 and 0.22: step 0 gives 0.12, step 16 the peak of 0.22 and step 48
        // the low of 0.02.
        const double q = 0.02 + 0.2 * (0.5 + 0.5 * std::sin(step * 6.2831853 / 64.0));
        for (int t = 0; t <= Tracers; ++t)
            for (int s = 1; s <= 2; ++s) {
                // Tracer values stay constant in time, for example 10 for tracer 9; only the
                // runoff at index 0 moves.
                R[t][s] = t == 0 ? q : 1.0 + t;
                for (int k = 1; k <= SubIntervals; ++k) S[t][k][s] = R[t][s];
            }
    }
};

void BM_RouteTimeStep(benchmark::State& state)
{
    Network network;
    const WQTable& table = network.object->channels[1].table;
    // After SkipWithError the loop below does not run its body, so a changed table layout shows as
    // an error and not as a timing.
    if (table.SubChannels() != 3) state.SkipWithError("the channel does not have 3 sub-channels");
    long step = 0;
    long made = 0;
    for (auto _ : state) {
        network.SetRunoff(++step);
        // Read after SetRunoff, so that only allocations inside RouteTimeStep enter the sum.
        const long before = allocations.load();
        network.object->RouteTimeStep(2020, 1, 1, 0);
        made += allocations.load() - before;
        benchmark::DoNotOptimize(network.R[0][2]);
    }
    state.counters["allocations_per_step"] = static_cast<double>(made) / state.iterations();
    state.counters["largest_delta"] = table.largestDelta;
    state.counters["smallest_delta"] = table.delta[table.Rows()];
    if (made != 0) state.SkipWithError("RouteTimeStep allocated memory");
}
BENCHMARK(BM_RouteTimeStep);

void BM_BuildTable(benchmark::State& state)
{
    // Deriving the parameters and creating the empty table are part of the measured time, besides
    // BuildTable itself.
    for (auto _ : state) {
        ChannelParameters par = ChannelParametersFromValues(Channel, 5, 50, 100);
        WQTable table;
        BuildTable(table, par, 60.0, SubIntervals, 1.0);
        benchmark::DoNotOptimize(table.storageElements);
    }
}
BENCHMARK(BM_BuildTable);

}  // namespace

BENCHMARK_MAIN();
