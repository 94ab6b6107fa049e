// The snow step on a 2000 x 2000 raster with hourly steps, on 1 and 4 threads: the degree-day
// method for one step, on plain cells and on glacier cells, and the energy balance of method 7
// over a winter day (cold nights with the cold-content iteration, a sunny noon with melt).
// Reported in ns per cell and step.
#include <benchmark/benchmark.h>
#include <mpi.h>
#include <omp.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "framework/diagnostics_log.h"
#include "framework/grid_memory.h"
#include "framework/memory_handling.h"
#include "framework/statistic_registry.h"
#include "setup/tables/landuse_entry.h"
#include "snow/snow_module.h"

namespace {

// Runs a SnowModule hour by hour under artificial winter weather and reports the time per
// catchment cell and step. Raster writes the control file, fills the grids and owns the module;
// SnowStep creates both, seeds the snow, then alternates Weather, which is untimed, with
// ComputeTimeStep, which is timed. The snow carries over from step to step, so the cost depends on
// the hours already run. The three benchmarks differ only in method, steps per iteration and
// whether glacier grids and their section are added. The module must exist before Weather is
// called, because the grids are looked up through it.
constexpr int Size = 2000;
constexpr double Nodata = -9999.0;

// Methods above 4 get a longer section, with the snow temperature, surface temperature and slide
// entries placed before the end mark. Of the methods run here, 7 takes this branch and 1 does not.
std::string SectionText(int method)
{
    std::string text = "[snow_model]\n1\n60\n" + std::to_string(method) +
                       "\n0\n0.5\n0\n0.1\n0.05\n3\n2\n0.5\n0.01\n0.5\n2\n0.4\n0.85\n"
                       "rain.asc\n0\nrain.stat 0\nsnow.asc\n0\nsnow.stat 0\ndays.asc\n0\ndays.stat 0\nage.asc\n0\n"
                       "age.stat 0\nalbedo.stat 0\noutflow.asc\n0\noutflow.stat 0\nmelt.asc\n0\nmelt.stat 0\n"
                       "solid.asc\n0\nliquid.asc\n0\ntotal.stat 0\ntotal.asc\n0\n0\n";
    if (method > 4)
        text += "snowtemp.asc\n0\nsnowtemp.stat 0\nsurftemp.asc\n0\nsurftemp.stat 0\ninput.asc\n0\ninput.stat 0\n"
                "mobile.asc\n0\nmobile.stat 0\ndeposition.asc\n0\ndeposition.stat 0\n55\n1\n30\n0.01\n1\n1\n1\n";
    return text + "[end]\nx\n";
}

// Dynamic glaciers of the degree-day kind (method 11), firn from 1000 m up.
const char* const IceFirn =
    "[ice_firn]\n11\n7\n5\n4\n2\n0.001\n0.002\n0.001\n0.002\n10\n50\n2\n0\n0\n0\n"
    "firn.asc\n0\nqfirn.stat 0\nice.asc\n0\nqice.stat 0\nqglac.stat 0\nqsog.stat 0\n0\n"
    "3 1000 0.5\n30 9\n28.5 1.36 3 1\nfirnstack.asc\n0\nfirn.stat 0\nb31.asc\n0\nb33.asc\n0\n"
    "gmb1.stat 0\ngmb2.stat 0\n1\nnonglac.stat 0\ng39.asc\n0\ng41.asc\n0\ng43.asc\n0\ng45.asc\n0\n"
    "g47.asc\n0\ng49.asc\n0\ng51.asc\n0\n1000 0.25\n";

const char* const Grass =
    "1 grass method = VariableDayCount {\n"
    "  RootDist = 1; TReduWet = 0.95; HReduDry = 3.45; JulDays = 1, 120, 240, 366;\n"
    "  Albedo = 0.20 0.18 0.22 0.20; rsc = 90 60 80 90; LAI = 0.5 2.5 1.5 0.5;\n"
    "  Z0 = 0.02 0.05 0.04 0.02; VCF = 0.6 0.9 0.8 0.6; RootDepth = 0.3 0.4 0.5 0.3;\n"
    "  AltDep = 0 0 0 0; }\n";

// The raster's grids: zones with a band outside the catchment, hills, and the weather grids.
struct Raster {
    // glaciers: every catchment cell 0.6 glacier of one glacier.
    Raster(int method, bool glaciers) : log("/tmp/kelvo_bench_snow_step.xml", 0, &quiet)
    {
        // Method and glacier flag are both in the name, because two benchmarks use method 1: the
        // files end in _1.ini, _1g.ini and _7.ini.
        control = "/tmp/kelvo_bench_snow_step_" + std::to_string(method) + (glaciers ? "g" : "") + ".ini";
        std::FILE* file = std::fopen(control.c_str(), "w");
        std::fputs(SectionText(method).c_str(), file);
        if (glaciers) std::fputs(IceFirn, file);
        std::fclose(file);
        ranges = std::make_unique<int[][2]>(Size + 1);
        for (int r = 1; r <= Size; ++r) ranges[r][0] = 1, ranges[r][1] = Size;
        const char* ids[] = {"[zone_grid]",      "[elevation_model]", "zonegrid_soilmodel", "albedo",
                             "landuse1",         "slidefraction1",    "slidefraction2",     "slidefraction3",
                             "slidefraction4",   "slope_angle",       "cloudiness",         "deposition_index",
                             "precipitation",    "temperature",       "wind_speed",         "air_humidity",
                             "AspectCorrectedGlobalRadiation"};
        std::vector<const char*> identifiers(std::begin(ids), std::end(ids));
        // Appended last, so the glacier grids take table entries 18 and 19 and the other 17 keep
        // their places.
        if (glaciers) {
            identifiers.push_back("GlacierizedCells");
            identifiers.push_back("GlacierCodes");
        }
        int index = 1;
        for (const char* id : identifiers) {
            double** g = memory.matrix(1, Size, 1, Size, Size);
            grids.push_back(g);
            const std::string name = id;
            for (int r = 1; r <= Size; ++r)
                for (int c = 1; c <= Size; ++c) {
                    const bool outside = r < 40 || c < 25 || r > Size - 30 || c > Size - 50;
                    const double height = 1500.0 + 400.0 * std::sin(r / 97.0) * std::cos(c / 61.0);
                    // Grids not named below stay at 1.0. For GlacierCodes this makes a single
                    // glacier with code 1; temperature, precipitation and radiation are
                    // overwritten by Weather before the first step.
                    double v = 1.0;
                    if (name == "[elevation_model]") v = height;
                    if (name == "slope_angle") v = std::fmod(height, 60.0);
                    if (name == "cloudiness") v = 0.3;
                    if (name == "deposition_index") v = 0.1 * std::sin(r / 13.0);
                    if (name == "air_humidity") v = 0.7;
                    if (name == "wind_speed") v = 2.0;
                    if (name == "GlacierizedCells") v = 0.6;
                    // Only the two zone grids mark the band outside; the other grids hold ordinary
                    // values there too.
                    if ((name == "[zone_grid]" || name == "zonegrid_soilmodel") && outside) v = Nodata;
                    g[r][c] = v;
                }
            // Entries are filled from 1, as the index starts there.
            GridEntry& entry = table.entries()[index++];
            entry.identifier = id;
            entry.fileName = std::string(id) + ".asc";
            entry.grid = g;
            entry.firstRow = 1;
            entry.lastRow = Size;
        }
        landuse.resize(2);
        landuse[0].code = 1;
        landuse[1].ReadLanduseBlock(&log, Grass, "VariableDayCount");
        settings.landuseTable = landuse.data();
        settings.latitude = 47.0;
        settings.longitude = 11.0;
        settings.referenceMeridian = 15.0;
        settings.controlFile = control;
        settings.cellsize = 100.0;
        settings.gridMemory = table.entries();
        settings.zoneIndexOfCode = codeIndex.data();
        settings.zoneTable = zoneTable;
        settings.zoneCount = 1;
        settings.maxZoneCode = 1;
        settings.ncols = settings.nrows = Size;
        settings.firstRow = 1;
        settings.lastRow = Size;
        settings.rowColumnRanges = ranges.get();
        settings.DefaultOutputDirectory = "/tmp/";
    }
    ~Raster()
    {
        // The module was built on settings that point to these grids, so it goes first. Left to
        // the member destructors, it would go only after the grids were freed.
        module.reset();
        for (double** g : grids) memory.free_matrix(g, 1, Size, 1, Size, Size);
        std::remove(control.c_str());
    }
    // Valid only once module is set, since FindGrid supplies the index into the table.
    double** Grid(const char* id) { return table.entries()[module->FindGrid(id, true)].grid; }

    // The weather of an hour of a winter day: -8 degC at night to +3 degC at noon.
    void Weather(int hour)
    {
        // A cosine with a period of 24 hours that peaks at hour 13. There it is 1, giving 3 degC
        // and a radiation of 500; at hour 1 it is -1, giving -8 degC and, through the max, no
        // radiation.
        const double noon = std::cos((hour - 13) * 3.14159265 / 12.0);
        double** T = Grid("temperature");
        double** P = Grid("precipitation");
        double** Rs = Grid("AspectCorrectedGlobalRadiation");
#pragma omp parallel for schedule(static)
        for (int r = 1; r <= Size; ++r)
            for (int c = 1; c <= Size; ++c) {
                // The last term adds up to 0.006 degC, so that neighbouring rows differ slightly.
                T[r][c] = -2.5 + 5.5 * noon + 0.001 * (r % 7);
                // Falls in hours 0 to 5, all below freezing, and adds up to 4.8 over a day.
                P[r][c] = hour < 6 ? 0.8 : 0.0;
                Rs[r][c] = std::max(0.0, 500.0 * noon);
            }
    }

    // Declared before log, which receives its address: members are built in this order and
    // destroyed in reverse, so the stream outlives the log.
    std::ostringstream quiet;
    DiagnosticsLog log;
    MemoryHandling memory;
    std::string control;
    GridMemoryTable table;
    std::vector<double**> grids;
    std::unique_ptr<int[][2]> ranges;
    ZoneRecord zoneTable[2] = {{0, 0, 1, 1.0, 0}, {0, 0, 1, 1.0, 0}};
    std::vector<int> codeIndex = {0, 1};
    std::vector<LanduseEntry> landuse;
    SubModelSettings settings;
    StatisticRegistry registry;
    std::unique_ptr<SnowModule> module;
};

// Each call starts from a new raster, fresh snow and hour 0. The library may call it several times
// while it settles the number of iterations, and none of that set-up is timed.
void SnowStep(benchmark::State& state, int method, int steps, bool glaciers = false)
{
    omp_set_num_threads(static_cast<int>(state.range(0)));
    // Affects only loops declared with schedule(runtime), handing out one iteration at a time; the
    // loop in Weather fixes its own static schedule.
    omp_set_schedule(omp_sched_dynamic, 1);
    Raster raster(method, glaciers);
    int code = 0;
    raster.module = std::make_unique<SnowModule>(code, &raster.log, &raster.registry,
                                                 StatisticRegistry::Capacity, "snow_model", raster.settings);
    // Must come before the module is used: after a failed construction its grids can't be relied
    // on.
    if (code != 0) {
        state.SkipWithError(("construction failed: " + raster.quiet.str()).c_str());
        return;
    }
    raster.module->SetInputGrid(false);
    double** solid = raster.module->snowstorage_solid.grid;
    long cells = 0;
    // Seeds 20 to 60 of solid snow in a wave along the columns. The same scan counts the cells
    // that aren't Nodata, which later divide the time.
    for (int r = 1; r <= Size; ++r)
        for (int c = 1; c <= Size; ++c)
            if (solid[r][c] != Nodata) {
                solid[r][c] = 40.0 + 20.0 * std::sin(c / 50.0);
                ++cells;
            }
    long cellSteps = 0;
    int hour = 0;
    for (auto _ : state) {
        for (int s = 0; s < steps; ++s, ++hour) {
            // Filling three grids of 4,000,000 cells is kept out of the measured time.
            state.PauseTiming();
            raster.Weather(hour % 24);
            state.ResumeTiming();
            // The hour argument runs from 1 to 24 and the day from 15 to 24, then starts over:
            // hour 25 gives 2 and 16, hour 240 gives 1 and 15.
            raster.module->ComputeTimeStep(hour % 24 + 1, 15 + hour / 24 % 10, 1, 2021);
        }
        cellSteps += cells * steps;
    }
    // Inverting the rate gives ns per cell and step. As the benchmarks use real time, this is
    // elapsed time, so a gain from 4 threads shows as a lower figure.
    state.counters["ns_per_cell_step"] =
        benchmark::Counter(static_cast<double>(cellSteps) * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void DegreeDayStep(benchmark::State& state) { SnowStep(state, 1, 1); }
// One iteration covers hours 0 to 23, and with Iterations(1) below exactly one day is run.
void EnergyBalanceWinterDay(benchmark::State& state) { SnowStep(state, 7, 24); }
// The degree-day step on cells that are 0.6 glacier: two packs, ice and firn melt per cell.
void GlacierDegreeDayStep(benchmark::State& state) { SnowStep(state, 1, 1, true); }

// The arguments 1 and 4 reach SnowStep as state.range(0), the number of threads.
BENCHMARK(DegreeDayStep)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(GlacierDegreeDayStep)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(EnergyBalanceWinterDay)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

// Rasters and modules are locals of SnowStep, so they are gone before MPI_Finalize.
int main(int argc, char** argv)
{
    MPI_Init(&argc, &argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    MPI_Finalize();
    return 0;
}
