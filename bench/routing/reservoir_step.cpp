// ComputeOutflow of a reservoir with a rule table of 20 rows and 3 seasonal columns (weekday
// and hour windows) and one modus-8 abstraction, per reservoir and daily step with the default
// sub-step of 60 s (1440 sub-steps); and DistributeLakeVolume of a lake of 200 x 200 cells,
// reported per lake cell.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <ostream>
#include <sstream>
#include <string>

#include "framework/diagnostics_log.h"
#include "framework/memory_handling.h"
#include "routing/abstractions_and_inflows/abstraction.h"
#include "routing/reservoirs_and_lakes/reservoir.h"

namespace {

// Times the daily outflow of a reservoir with an abstraction, and the spreading of a lake volume
// over its cells. Rule tables are built as text and read through an in-memory FILE, so the normal
// parser is used without rule files on disk. Setup follows one order in both benchmarks: Init,
// ReadParameters, then the rules or the volume table, and after that the timed calls. Between
// calls the inputs are varied in a fixed cycle, so that the work does not settle on a single
// state.
std::string Table(const char* header, double keyStep, double valueStep)
{
    std::string text = std::string(header) + "\n20 1 121 274\n";
    // Each row holds a key and three values in the ratio 1 : 0.5 : 1.5. With steps of 5e5 and 1.0,
    // row 2 has the key 1e6 and the values 2, 1 and 3, and the last key is 9.5e6.
    for (int j = 0; j < 20; ++j)
        text += std::to_string(j * keyStep) + " " + std::to_string(j * valueStep) + " " +
                std::to_string(j * valueStep * 0.5) + " " + std::to_string(j * valueStep * 1.5) + "\n";
    return text + "TargetCap = 40 30 40\nWeekDays = 1234567 12345 1234567\nstart_hour = 0 8 0\nstop_hour = 24 17 24\n";
}

template <typename Element>
void ReadRulesFrom(Element& element, std::string text)
{
    // fmemopen takes a writable buffer and does not copy it, hence the text passed by value, which
    // lives until after fclose.
    std::FILE* file = fmemopen(&text[0], text.size(), "r");
    element.ReadRules(file);
    std::fclose(file);
}

void ComputeOutflowDaily(benchmark::State& state)
{
    std::ostream discard(nullptr);
    DiagnosticsLog log("/tmp/bench_reservoir_" + std::to_string(getpid()), -1, &discard);
    Abstraction al;
    al.Init(&log, nullptr, 0, 1, "", 100.0, 1.0, 1440.0, "");
    std::istringstream entry("= intern_with_rule_from_reservoir");
    al.ReadParameters(1, entry, 2001, 1, 1, 1);
    ReadRulesFrom(al, Table("[abstraction_rule_abstraction_1]", 5e5, 0.2));
    Reservoir sp;
    ReservoirSetup setup;
    setup.log = &log;
    sp.Init(setup);
    std::istringstream description(" file = /dev/null V0 = 5e6 C0 = 0 0 0 0 0 0 0 0 0");
    sp.ReadParameters(1, description);
    ReadRulesFrom(sp, Table("[abstraction_rule_reservoir_1]", 5e5, 1.0));
    // Abstractions are numbered from 1, so slot 0 is null.
    Abstraction* abstractions[] = {nullptr, &al};
    long step = 0;
    double sum = 0.0;
    for (auto _ : state) {
        const long dayOfYear = step % 365;
        // Month and day are approximate but valid dates: day 100 becomes month 4, day 17, and the
        // day never exceeds 28, so it exists in every month.
        sum += sp.ComputeOutflow(nullptr, abstractions, 1, 2001, dayOfYear / 31 + 1, dayOfYear % 28 + 1, 24, 3.0,
                                 1440.0);
        // Sets the volume anew instead of letting it drift until the reservoir is empty or full.
        // The cycle from 1e6 to 8.92e6 stays within the keys of the rule table.
        sp.storedVolume = 1e6 + (step % 100) * 8e4;
        ++step;
    }
    benchmark::DoNotOptimize(sum);
    std::remove(log.FileName().c_str());
}
BENCHMARK(ComputeOutflowDaily)->Unit(benchmark::kMicrosecond);

void DistributeLakeVolume(benchmark::State& state)
{
    constexpr int n = 200;
    MemoryHandling memory;
    double** grids[6];
    for (auto& g : grids) g = memory.matrix(1, n, 1, n, n);
    double **lake = grids[0], **maxPonding = grids[1], **ponding = grids[2], **zone = grids[3],
           **elevation = grids[4], **other = grids[5];
    for (int r = 1; r <= n; ++r)
        for (int c = 1; c <= n; ++c) {
            lake[r][c] = 1.0;
            zone[r][c] = 1.0;
            elevation[r][c] = 100.0 + 0.01 * ((r * 7 + c * 13) % 500);
            // Every cell can be filled up to level 110: at an elevation of 100.5 that is 9.5 *
            // 1000 = 9500.
            maxPonding[r][c] = (110.0 - elevation[r][c]) * 1000.0;
            ponding[r][c] = other[r][c] = 0.0;
        }
    int ranges[n + 1][2];
    for (int r = 1; r <= n; ++r) ranges[r][0] = 1, ranges[r][1] = n;
    int zoneIndex[2] = {0, 1};
    std::ostream discard(nullptr);
    DiagnosticsLog log("/tmp/bench_lake_" + std::to_string(getpid()), -1, &discard);
    char directory[] = "/tmp/bench_lake_XXXXXX";
    // The volume table W_V_Table_01.dat is a file named without a path, so a fresh working
    // directory keeps it apart from other runs.
    if (!mkdtemp(directory) || chdir(directory) != 0) {
        state.SkipWithError("no working directory");
        return;
    }
    ReservoirSetup setup;
    setup.log = &log;
    setup.subbasinCode = 1;
    setup.raster = {n, n, 10.0, -9999.0, ranges, zoneIndex, 1};
    setup.lakeFlag = 1;
    // The zero grid other fills four slots at once, so these inputs share one memory.
    setup.grids = {lake, maxPonding, ponding, zone, elevation, other, other, other, other, {nullptr}};
    Reservoir sp;
    sp.Init(setup);
    std::istringstream description(" file = /dev/null V0 = 1e6 C0 = 0 0 0 0 0 0 0 0 0");
    sp.ReadParameters(1, description);
    sp.BuildLakeVolumeTable();
    // Taken after BuildLakeVolumeTable, as the conversion from level to volume depends on the
    // lake's table.
    const double full = sp.LevelToVolume(110.0);
    long step = 0;
    for (auto _ : state) {
        // Cycles through 1 to 97 percent of the volume at level 110, so the lake is never quite
        // empty or full.
        sp.DistributeLakeVolume(full * ((step % 97) + 1) / 100.0);
        ++step;
    }
    benchmark::DoNotOptimize(ponding[n / 2][n / 2]);
    // Seconds per cell, as no factor 1e-9 is applied here: 80 microseconds for 40000 cells appear
    // as 2n.
    state.counters["per_cell_ns"] =
        benchmark::Counter(static_cast<double>(n) * n, benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
    std::remove("W_V_Table_01.dat");
    // A directory must be empty for rmdir, so the table file is removed first, and the process
    // steps out before deleting it.
    if (chdir("/") == 0) rmdir(directory);
    std::remove(log.FileName().c_str());
    for (auto& g : grids) memory.free_matrix(g, 1, n, 1, n, n);
}
BENCHMARK(DistributeLakeVolume)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
