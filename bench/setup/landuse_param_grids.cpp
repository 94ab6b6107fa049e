// Cost of the land-use parameter grids of a 1000 x 1000 catchment with 2 land-use layers of
// fixed-day (VariableDayCount) and dynamic entries (per-cell fix points, method 5; forcing,
// chilling and leaf fall, method 6), on 1 and 4 threads: the daily update (phenology, every
// parameter of every cell and layer, in nanoseconds per cell and layer) and the part of every
// other step (the day's mean temperature and the vegetation period, per cell).
#include <benchmark/benchmark.h>

#include <memory>
#include <mpi.h>
#include <omp.h>
#include <string>

#include "framework/grid_memory.h"
#include "framework/statistic_registry.h"
#include "setup/model_settings.h"

namespace {

constexpr int Size = 1000;  // rows and columns
constexpr int Layers = 2;
constexpr double Nodata = -9999.0;

// Five values per list, one for each of the five JulDays of larch and spruce. Both strings are
// built from this one during static initialization, which follows the order of definition, so it
// must stay above them.
const std::string Lists5 = "  Albedo = 0.2 0.18 0.2 0.22 0.2; rsc = 90 60 80 70 90; LAI = 0.5 2.5 4 1.5 0.5;\n"
                           "  Z0 = 0.1 0.2 0.3 0.2 0.1; VCF = 0.6 0.9 0.9 0.8 0.6; RootDepth = 0.3 0.4 0.5 0.5 0.3;\n";

// Four JulDays, so each parameter list here has four values; a day added to one list needs a value
// in all the others.
const char* const Grass = "1 grass method = VariableDayCount {\n"
                          "  RootDist = 1; TReduWet = 0.95; HReduDry = 3.45; JulDays = 1, 120, 240, 366;\n"
                          "  Albedo = 0.20 0.18 0.22 0.20; rsc = 90 60 80 90; LAI = 0.5 2.5 1.5 0.5;\n"
                          "  Z0 = 0.02 0.05 0.04 0.02; VCF = 0.6 0.9 0.8 0.6; RootDepth = 0.3 0.4 0.5 0.3;\n"
                          "  AltDep = 0.01 0.01 0.01 0; }\n";
// ForcingThreshold runs parallel to JulDays and has five entries too.
const std::string Larch = "5 larch method = DynamicPhenology_3 {\n"
                          "  RootDist = 1; TReduWet = 0.95; HReduDry = 3.45;\n"
                          "  JulDays = 1 100 160 240 366; ForcingThreshold = -1 50 150 900 -1;\n"
                          "  DP1_t1_dorm = 1; DP1_T_Bf = 5; JDReset_TStart = 1; maxStartJDforDP1 = 200;\n" +
                          Lists5 + "  AltDep = 0 0.01 0.01 0.01 0; }\n";
const std::string Spruce = "6 spruce method = DynamicPhenology_4 {\n"
                           "  RootDist = 1; TReduWet = 0.95; HReduDry = 3.45; JulDays = 1 -1 30 300 366;\n"
                           "  F* = 10; DP1_t1_dorm = 1; DP1_T_Bf = 5; JDReset_TStart = 1; maxStartJDforDP1 = 366;\n"
                           "  DP4_t0_dorm = 280; DP4_t1_dorm = 20; DP4_T0 = 5; DP4_T1 = 3; DP4_Par_a = 100;\n"
                           "  DP4_Par_b = -20; DP4_T_xylstop = 8; DP4_t_xs1 = 250; DP4_SPSLF = 4;\n" +
                           Lists5 + "  AltDep = 0 0 0 0 0; }\n";

// One process holding the whole catchment, its land-use table and the grids of both layers.
class Catchment {
public:
    // The order matters: size, nodata value and row range are set first, then the grids are
    // allocated and registered, then the land-use table is filled. CreateLanduseParamGrids comes
    // last, when layers and table are in place.
    Catchment()
    {
        s.nrows = s.ncols = Size;
        s.cellsize = 100.0;
        s.nodata = Nodata;
        s.firstRow = 1;
        s.lastRow = Size;
        s.timeShift = 1.0;
        s.startDay = 1;
        s.startMonth = 1;
        s.startYear = 2019;
        // Rows count from 1, so there is one pair more than rows. Each pair is the first and last
        // column of its row; here every row spans the full width and no cell is left out.
        ranges.reset(new int[Size + 1][2]);
        for (int r = 0; r <= Size; ++r) ranges[r][0] = 1, ranges[r][1] = Size;
        s.rowColumnRanges = ranges.get();
        Add(1, "[zone_grid]", [](int, int) { return 1.0; });
        Add(2, "[elevation_model]", [](int r, int c) { return 400.0 + 0.3 * r + 0.2 * c; });
        Add(3, "albedo", [](int, int) { return 0.2; });
        // Layer 1: grass and larch in blocks; layer 2: spruce and grass.
        s.landuseLayers = {nullptr, Add(4, "landuse1", [](int r, int c) { return (r / 50 + c / 70) % 2 ? 1.0 : 2.0; }),
                           Add(5, "landuse2", [](int r, int c) { return (r / 40 + c / 60) % 2 ? 3.0 : 1.0; })};
        temperature = Add(6, "temperature", [](int r, int c) { return 8.0 + 0.001 * (r - c); });
        // The land-use grids hold 1, 2 and 3, which are positions in this table and not the codes
        // 1, 5 and 6 of the blocks. Entry 0 describes no land use; its code equals the number of
        // entries after it.
        table.resize(4);
        table[0].code = 3;
        table[1].ReadLanduseBlock(nullptr, Grass, "VariableDayCount");
        table[2].ReadLanduseBlock(nullptr, Larch, "DynamicPhenology_3");
        table[3].ReadLanduseBlock(nullptr, Spruce, "DynamicPhenology_4");
        s.landuseTable = table.data();
        s.CreateLanduseParamGrids(Layers);
    }
    // Grids are freed through the grid table, each with its own row range. The pointers kept in
    // temperature and in the layer list refer to the same memory and must not be freed again.
    ~Catchment()
    {
        GridEntry* entries = grids.entries();
        for (int i = 1; i < GridMemoryTable::GridMemorySize - 1; ++i) {
            s.free_matrix(entries[i].grid, entries[i].firstRow, entries[i].lastRow, 1, Size, Size);
            s.free_3_d_matrix(entries[i].stack, entries[i].firstRow, entries[i].lastRow);
        }
    }
    // Allocates a grid with indices from 1, fills it from value(row, column) and registers it
    // under the given slot. The caller gets a pointer to use, not to free.
    template <typename Value> double** Add(int index, const char* identifier, Value value)
    {
        double** grid = s.matrix(1, Size, 1, Size, Size);
        for (int r = 1; r <= Size; ++r)
            for (int c = 1; c <= Size; ++c) grid[r][c] = value(r, c);
        s.RegisterGrid(index, identifier, grid, nullptr, 0, identifier, 0, 1, Size);
        return grid;
    }

    GridMemoryTable grids;
    StatisticRegistry registry;
    int code = -1;
    // Built from code, registry and the grid table, so these must be declared before it; they are
    // also destroyed after it.
    ModelSettings s{code, nullptr, "none", &registry, 10, 2, grids.entries()};
    std::unique_ptr<int[][2]> ranges;
    LanduseTable table;
    double** temperature = nullptr;
};

// The catchment is built at the first call and then shared by all benchmarks and thread counts,
// which keeps its costly set-up out of the timed loops. State left by one benchmark is still there
// for the next.
Catchment& Shared()
{
    static Catchment catchment;
    return catchment;
}

// Day and month of a day of 2019.
void DateOf(int dayOfYear, long& day, long& month)
{
    static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Subtracts whole months until the rest fits: day 60 becomes 29 in month 2, then 1 in month 3,
    // so 1 March. Valid for 1 to 365; day 366 would run past the end of the table.
    month = 1;
    while (dayOfYear > lengths[month - 1]) dayOfYear -= lengths[month++ - 1];
    day = dayOfYear;
}

void DailyUpdate(benchmark::State& state)
{
    omp_set_num_threads(static_cast<int>(state.range(0)));
    Catchment& catchment = Shared();
    // Each run starts again at day 1, and with the 60 iterations fixed below it covers 1 January
    // to 1 March. The runs with 1 and 4 threads therefore work on the same dates.
    int dayOfYear = 1;
    for (auto _ : state) {
        long day = 0, month = 0;
        DateOf(dayOfYear, day, month);
        // Besides the moving date, the arguments 23 and 1440 differ from the 12 and 60 in
        // EveryStep, which measures a step without the daily update.
        catchment.s.UpdateLanduseParamsTheta(23, day, month, 2019, 1440, false, 999.0);
        dayOfYear = dayOfYear % 365 + 1;
    }
    // The inverted rate is time divided by iterations and by 2 million cell-layers: 20 ms per
    // iteration would show as 10 ns.
    state.counters["per_cell_and_layer"] = benchmark::Counter(
        static_cast<double>(Size) * Size * Layers, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
// Wall time is used because the CPU time of the main thread would miss the work of the other
// OpenMP threads.
BENCHMARK(DailyUpdate)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(60);

void EveryStep(benchmark::State& state)
{
    omp_set_num_threads(static_cast<int>(state.range(0)));
    Catchment& catchment = Shared();
    for (auto _ : state) catchment.s.UpdateLanduseParamsTheta(12, 15, 6, 2019, 60, false, 999.0);
    // Divided by the cells alone, without the number of layers, unlike the counter of DailyUpdate.
    state.counters["per_cell"] = benchmark::Counter(static_cast<double>(Size) * Size,
                                                    benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(EveryStep)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// Written out in place of BENCHMARK_MAIN so that MPI is running before the first benchmark builds
// the catchment and until the last one has ended.
int main(int argc, char** argv)
{
    MPI_Init(&argc, &argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    MPI_Finalize();
    return 0;
}
