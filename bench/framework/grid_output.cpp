// Cost of one time step's per-step output over 50 registered grids of 2000 x 2000 cells with
// mixed write codes (daily, monthly and run sums and means, minima and maxima, vegetation-
// period sums and means, a daily grid) at an hour at which no file is due: the statistics
// only. Run it with OMP_NUM_THREADS=1 and =4. Reports ms per step and the time per cell and
// grid ("per_cell_grid").
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "framework/diagnostics_log.h"
#include "framework/grid_memory.h"
#include "framework/model_object.h"

namespace {

constexpr int Side = 2000;
constexpr int GridCount = 50;
constexpr double ND = -9999.0;
constexpr int FirstGrid = 5;  // entries 1..4: zone grid and vegetation-period grids
// Daily sum, daily mean, minimum and maximum, monthly sum, vegetation sum, daily grid, daily
// sum with extremes, vegetation mean, monthly mean, daily mean with extremes.
constexpr int Codes[] = {40, 80, 300, 30, 1000, 4, 340, 2000, 70, 380};

// A scratch directory, removed with its files at the end of the program.
struct Scratch {
    std::string path;
    Scratch()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kelvo-bench-XXXXXX").string();
        if (mkdtemp(pattern.data())) path = pattern;
    }
    ~Scratch()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

const Scratch& Directory()
{
    static const Scratch scratch;
    return scratch;
}

// One process owning a 2000 x 2000 raster whose outer rim of 10 cells lies outside the
// catchment, with 50 grids registered at 15 July 2019, hour 5.
struct Model {
    std::ostream quiet{nullptr};
    DiagnosticsLog log{Directory().path + "/diag.xml", 0, &quiet};
    std::string outputDirectory = Directory().path + "/";
    GridMemoryTable table;
    ModelObject object{&log, "", 0, 1, 0, "", outputDirectory.c_str()};
    std::unique_ptr<int[][2]> ranges{new int[Side + 1][2]};
    std::vector<double**> grids;

    Model()
    {
        object.ncols = object.nrows = Side;
        object.firstRow = 1;
        object.lastRow = Side;
        object.cellsize = 25.0;
        object.nodata = ND;
        object.gridMemory = table.entries();
        for (int r = 0; r <= Side; ++r) {
            const bool rim = r <= 10 || r > Side - 10;
            ranges[r][0] = rim ? 0 : 11;
            ranges[r][1] = rim ? -1 : Side - 10;
        }
        object.rowColumnRanges = ranges.get();
        object.RegisterGrid(1, "zone.asc", Grid([](int, int) { return 1.0; }), nullptr, 0, "[zone_grid]", 0, 1,
                            Side);
        object.RegisterGrid(2, "vs.asc", Grid([](int r, int) { return r % 3 == 0 ? -1.0 : 180.0; }), nullptr, 0,
                            "VegetationStart1", 0, 1, Side);
        object.RegisterGrid(3, "ve.asc", Grid([](int, int c) { return c % 5 == 0 ? 250.0 : -1.0; }), nullptr, 0,
                            "VegetationStop1", 0, 1, Side);
        object.RegisterGrid(4, "vd.asc", Grid([](int, int) { return 400.0; }), nullptr, 0, "VegetationDuration1", 0,
                            1, Side);
        object.SetEndDate(2030, 1, 1, 24);
        object.year = 2019;
        object.month = 7;
        object.day = 15;
        object.hour = 5;
        for (int g = 0; g < GridCount; ++g) {
            // A smooth field with a missing value now and then.
            double** grid = Grid([g](int r, int c) {
                if ((r * 7 + c + g) % 997 == 0) return ND;
                return 12.0 * std::sin(r * 0.003 + g) * std::cos(c * 0.002) + 0.01 * g;
            });
            const std::string name = "g" + std::to_string(g) + ".grd";
            object.RegisterGrid(FirstGrid + g, name.c_str(), grid, nullptr, 0, name.c_str(), Codes[g % 10], 1, Side);
        }
        Step();  // the first call of each grid starts its statistics
    }
    ~Model()
    {
        for (double** grid : grids) object.free_matrix(grid, 1, Side, 1, Side, Side);
    }
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    template <typename Value>
    double** Grid(Value value)
    {
        double** grid = object.matrix(1, Side, 1, Side, Side);
        for (int r = 1; r <= Side; ++r)
            for (int c = 1; c <= Side; ++c) grid[r][c] = value(r, c);
        grids.push_back(grid);
        return grid;
    }

    void Step()
    {
        for (int g = 0; g < GridCount; ++g) object.OutputGrid(FirstGrid + g, 1, 0);
    }
};

void OutputStepOf50Grids(benchmark::State& state)
{
    static Model model;
    for (auto _ : state) model.Step();
    state.counters["per_cell_grid"] = benchmark::Counter(
        static_cast<double>(Side) * Side * GridCount,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    const char* threads = std::getenv("OMP_NUM_THREADS");
    state.SetLabel(std::string("OMP_NUM_THREADS=") + (threads ? threads : "unset"));
}
BENCHMARK(OutputStepOf50Grids)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

}  // namespace

BENCHMARK_MAIN();
