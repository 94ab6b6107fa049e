// The whole potential-evapotranspiration step of the module on 1000 x 1000 cells: two
// Penman-Monteith layers, and HAMON and HAUDE on one layer, with 1 and 4 threads. The
// Penman-Monteith time is reported per cell, layer and part of the step, to set beside the
// plain loop of et_potential.
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <mpi.h>
#include <omp.h>

#include "evaporation/evapotranspiration_module.h"
#include "framework/diagnostics_log.h"
#include "framework/grid_memory.h"
#include "framework/statistic_registry.h"
#include "setup/tables/multilayer_landuse.h"

namespace {

// Times PotentialETStep() of a complete evapotranspiration module on a square raster. Raster
// builds what the module is handed: registered grids, zone and land-use tables, settings and a
// control file. Step() constructs the module on it, gives up with an error if that fails, and
// times only the repeated step. The raster is declared before the module and so outlives it.
constexpr int Side = 1000;

// The settings hold raw pointers into the other members, so codeIndex, zones, ranges and
// multilayer must keep their storage once the constructor has set those pointers.
struct Raster {
    MemoryHandling memory;
    GridMemoryTable table;
    StatisticRegistry registry;
    std::vector<double**> grids;
    std::unique_ptr<int[][2]> ranges;
    std::vector<int> codeIndex = {0, 1};
    ZoneRecord zones[2] = {{0, 0, 1, 1.0, 0}, {0, 0, 1, 1.0, 0}};
    MultilayerLanduseTable multilayer = MultilayerLanduseTable(2);
    std::ostream discard{nullptr};
    DiagnosticsLog log{"/tmp/bench_et_potential_step.xml", 0, &discard};
    SubModelSettings settings;

    // Allocates a grid with rows and columns counted from 1, fills it and registers it. The values
    // vary by less than 0.01 around the given one: row 1, column 1 gets 1e-4 * 8 on top, so a land
    // use of 1.0 becomes 1.0008 and is still 1 when truncated.
    void Add(const std::string& identifier, double value)
    {
        double** grid = memory.matrix(1, Side, 1, Side, Side);
        for (int r = 1; r <= Side; ++r)
            for (int c = 1; c <= Side; ++c) grid[r][c] = value + 1e-4 * ((r * 7 + c) % 100);
        // Entry 0 is passed over, and the first entry without an identifier is taken as free.
        int index = 1;
        while (table.entries()[index].identifier) ++index;
        table.entries()[index].identifier = identifier;
        table.entries()[index].fileName = identifier;
        table.entries()[index].grid = grid;
        grids.push_back(grid);
    }

    Raster(int layers, const std::string& method)
    {
        Add("[zone_grid]", 1.0);
        Add("[elevation_model]", 1500.0);
        ranges = std::make_unique<int[][2]>(Side + 1);
        // Rows count from 1, hence Side + 1 pairs; pair 0 stays at zero.
        for (int r = 1; r <= Side; ++r) ranges[r][0] = 1, ranges[r][1] = Side;
        multilayer[0].code = 1;
        multilayer[1].LanduseLayerCount = layers;
        settings.nodata = -9999.0;
        settings.gridMemory = table.entries();
        settings.zoneIndexOfCode = codeIndex.data();
        settings.zoneTable = zones;
        settings.zoneCount = 1;
        settings.ncols = settings.nrows = Side;
        settings.firstRow = 1;
        settings.lastRow = Side;
        settings.rowColumnRanges = ranges.get();
        settings.latitude = 37.5;
        settings.longitude = -105.0;
        settings.referenceMeridian = -105.0;
        settings.DefaultOutputDirectory = "/tmp/";
        if (layers > 1) settings.multilayerLanduseTable = multilayer.data();
        // Method 4 finds its temperature and humidity under names ending in _14, the other methods
        // under the plain names.
        Add(method == "4" ? "temperature_14" : "temperature", 15.0);
        Add(method == "4" ? "air_humidity_14" : "air_humidity", 0.5);
        Add("wind_speed", 2.0);
        Add("global_radiation", 300.0);
        Add("albedo", 0.2);
        Add("landuse", 1.0);
        Add("SurfaceEvaporationResistance", 200.0);
        for (int k = 1; k <= layers; ++k) {
            const std::string n = std::to_string(k);
            Add("landuse" + n, 1.0);
            Add("leaf_area_index" + n, 2.0 + k);
            Add("root_depth" + n, 0.5);
            Add("vegetation_coverage_degree" + n, 0.9);
            Add("SurfaceCanopyResistance" + n, 60.0);
            Add("SurfaceIntercepResistance" + n, 20.0);
            Add("RoughnessLength" + n, 0.1);
        }
        // The method is part of the file name, so the benchmarks do not overwrite each other's
        // control file.
        settings.controlFile = "/tmp/bench_et_potential_step_" + method + ".ini";
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before Step() constructs the module.
        std::ofstream(settings.controlFile)
            << "[evapotranspiration]\n1\n" << (method == "1" ? "60" : "1440") << "\n" << method << "\n"
            << "1 1 1 1 1 1 1 1 1 1 1 1\n0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2\n1\n"
            << "etp.asc\n0\netp.stat 0\netr.asc\n0\netr.stat 0\nevap.asc\n0\nevap.stat 0\nevr.asc\n0\n"
               "evr.stat 0\nsnow.asc\n0\nsnow.stat 0\neip.asc\n0\neip.stat 0\nrgex.stat 0\n"
               "0.25 0.5 0.25 0\n0.072 -0.808 1.749 -0.239\n0.7 0.1\n1000\n8 8 8 8 8 8 8 8 8 8 8 8\n0.6 0\nx\n"
               "[end]\nx\n";
    }
    // Uses the same bounds as the allocation in Add(). The members still exist while this body
    // runs, so memory can release the grids.
    ~Raster()
    {
        for (double** grid : grids) memory.free_matrix(grid, 1, Side, 1, Side, Side);
    }
};

void Step(benchmark::State& state, int layers, const char* method, long hour)
{
    Raster raster(layers, method);
    int code = 0;
    EvapotranspirationModule module(code, &raster.log, &raster.registry, 200, "evapotranspiration", raster.settings);
    if (code != 0) {
        state.SkipWithError(("construction failed with code " + std::to_string(code)).c_str());
        return;
    }
    omp_set_num_threads(static_cast<int>(state.range(0)));
    // Every iteration repeats the same date, so they all do the step for the same hour.
    for (auto _ : state) module.PotentialETStep(hour, 21, 6, 2020);
    // Counts the parts of the step that make up at least a hundredth of it. With two layers and
    // one such part, method 1 has 1000 * 1000 * 2 * 1 = 2,000,000 units.
    const int parts = (module.litFraction >= 0.01) + (module.darkFraction >= 0.01);
    const double units = static_cast<double>(Side) * Side * (method[0] == '1' ? layers * parts : 1);
    // The units count once per iteration, and the inversion turns units per second into seconds
    // per unit: 2,000,000 units in 10 ms give 5e-9 s, that is 5 ns.
    state.counters["ns_per_unit"] =
        benchmark::Counter(units, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void PenmanMonteithTwoLayers(benchmark::State& state) { Step(state, 2, "1", 13); }
void HamonStep(benchmark::State& state) { Step(state, 1, "2", 24); }
void HaudeStep(benchmark::State& state) { Step(state, 1, "4", 24); }

}  // namespace

BENCHMARK(PenmanMonteithTwoLayers)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(HamonStep)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(HaudeStep)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// Written out instead of using BENCHMARK_MAIN, so that MPI is initialised before any benchmark
// runs and finalised after the last.
int main(int argc, char** argv)
{
    MPI_Init(&argc, &argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    MPI_Finalize();
    return 0;
}
