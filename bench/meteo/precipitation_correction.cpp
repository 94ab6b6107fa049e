// Cost per cell of the grid correction of precipitation and of a two-input regional
// superposition over three regions on a 1000 x 1000 raster, each against a plain loop over
// flat arrays with the same arithmetic; the spline passes of a 12 x 10 station mesh per cell;
// the station correction with the refit of the regression per step (60 stations, factors at
// the stations and at 32 altitudes). The thread count is the benchmark argument. Counter
// ns_per_cell (ns_per_step for the station correction).
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "framework/grid_memory.h"
#include "framework/memory_handling.h"
#include "framework/statistic_registry.h"
#include "framework/sub_model.h"
#include "framework/zone_record.h"
#include "meteo/precipitation_correction.h"
#include "meteo/precipitation_factor.h"
#include "meteo/superposition/regional_superposition.h"
#include "meteo/regression_refit.h"
#include "meteo/interpolation/splines.h"

namespace {

// Times two library grid passes against plain loops doing the same arithmetic on flat copies, and
// adds timings of the spline passes and of a station correction with its regression refit. The
// grid benchmarks share one raster whose rows and columns count from 1; it is built at first use
// and kept until the program ends. CorrectGrid and Superposition each write their own text to the
// same control file just before building their module from it, and only the step calls lie inside
// the timed loops. The constants in those texts are repeated in the plain loops, so a change in
// one place needs the same change in the other.
constexpr int Rows = 1000, Columns = 1000;
constexpr double Nodata = -9999.0;
constexpr int Grids = 12;

// Grids of the raster: zone, elevation, cell weights, owners, three region pairs, inputs.
struct Raster {
    // The position in this list is the grid number g used everywhere: it is the case label in
    // Value, the index into grids and, plus one, the entry in the grid table. The plain loops rely
    // on it too, for example grids[3] for the owners and grids[10] for input a.
    const char* names[Grids] = {"[zone_grid]",
                                "[elevation_model]",
                                "RelCellArea",
                                "MPIRegions",
                                "regression_regions",
                                "regression_weights1",
                                "regression_regions2",
                                "regression_weights2",
                                "regression_regions3",
                                "regression_weights3",
                                "a",
                                "b"};
    MemoryHandling memory;
    double** grids[Grids] = {};
    double** precipitation = nullptr;
    double** temperature = nullptr;
    double** wind = nullptr;
    // An int does not convert to an array, so this picks the count constructor: 1001 pairs of {1,
    // 1000}. Pair 0 is padding that lets row r be looked up as ranges[r].
    std::vector<std::array<int, 2>> ranges{Rows + 1, std::array<int, 2>{1, Columns}};
    int zoneIndexOfCode[2] = {0, 1};
    ZoneRecord zones[2] = {{0, 0, 0, 1.0, 0}, {0, 0, 1, 1.0, 0}};
    int rankOfCode[4] = {0, 1, 2, 3};
    GridMemoryTable table;
    SubModelSettings settings;
    std::string controlFile = "/tmp/kelvo_bench_precipitation.ctl";

    // The settings receive raw pointers into this object (table, ranges, zones, code lists), so a
    // Raster must stay where it was built and outlive the modules that use it. The grids have to
    // be filled before Register stores their pointers.
    Raster()
    {
        for (int g = 0; g < Grids; ++g) grids[g] = Fill(g);
        // The numbers 20 to 22 only select a formula in Value; they are not indices into grids.
        precipitation = Fill(20), temperature = Fill(21), wind = Fill(22);
        // Table entries count from 1, so the twelve named grids take entries 1 to 12 and the three
        // weather grids 13 to 15.
        for (int g = 0; g < Grids; ++g) Register(g + 1, names[g], grids[g]);
        Register(Grids + 1, "precipitation", precipitation);
        Register(Grids + 2, "temperature", temperature);
        Register(Grids + 3, "wind_speed", wind);
        settings.controlFile = controlFile;
        settings.cellsize = 100.0;
        settings.nodata = Nodata;
        settings.gridMemory = table.entries();
        settings.zoneIndexOfCode = zoneIndexOfCode;
        settings.zoneTable = zones;
        settings.zoneCount = settings.maxZoneCode = 1;
        settings.ncols = Columns;
        settings.nrows = Rows;
        settings.firstRow = 1;
        settings.lastRow = Rows;
        settings.rowColumnRanges = reinterpret_cast<int(*)[2]>(ranges.data());
        settings.regionCount = 3;
        settings.maxRegionCode = 3;
        settings.regionIndexOfCode = rankOfCode;
    }
    static double Value(int g, int r, int c)
    {
        switch (g) {
            // Owner 0 for every cell, so the owner test in the plain loops runs for each cell but
            // skips none.
            case 3:
                return 0.0;
            // Integer division cuts the columns into bands: 1 to 333 give code 1, 334 to 666 code
            // 2, 667 to 999 code 3, and column 1000 gives 4.
            case 4:
                return 1 + (c * 3 / Columns);
            // The same bands shifted by 200 columns, with the remainder wrapping them round:
            // columns 1 to 133 give 1, 134 to 466 give 2, 467 to 799 give 3, and from 800 on it is
            // 1 again. Shifting the pairs against each other makes one cell belong to different
            // regions.
            case 6:
                return 1 + ((c + 200) * 3 / Columns) % 3;
            case 8:
                return 1 + ((c + 400) * 3 / Columns) % 3;
            // One third for each of the three region pairs, so the weights of a cell add up to 1.
            case 5:
            case 7:
            case 9:
                return 1.0 / 3.0;
            case 20:
                return 0.01 * ((r * 7 + c) % 300);
            // Runs from -5.0 to 4.99, so cells below and above freezing both occur.
            case 21:
                return -5.0 + 0.01 * ((r + c * 3) % 1000);
            case 22:
                return 0.005 * ((r * c) % 900);
            default:
                return 1.0 + 0.001 * ((r + 2 * c + g) % 500);
        }
    }
    double** Fill(int g)
    {
        double** grid = memory.matrix(1, Rows, 1, Columns, Rows);
        for (int r = 1; r <= Rows; ++r)
            for (int c = 1; c <= Columns; ++c) grid[r][c] = Value(g, r, c);
        return grid;
    }
    void Register(int index, const char* name, double** grid)
    {
        GridEntry& e = table.entries()[index];
        e.identifier = name;
        e.fileName = name;
        e.grid = grid;
        e.firstRow = 1;
        e.lastRow = Rows;
    }
    // Flat copies for the plain loops.
    static std::vector<double> Flat(double** grid)
    {
        // A copy in row order without the padding of the 1-based grid: cell (2, 1) lands at index
        // 1000. Later writes to the copy do not reach the raster.
        std::vector<double> flat(static_cast<std::size_t>(Rows) * Columns);
        for (int r = 1; r <= Rows; ++r)
            for (int c = 1; c <= Columns; ++c)
                flat[static_cast<std::size_t>(r - 1) * Columns + (c - 1)] = grid[r][c];
        return flat;
    }
};

Raster& Shared()
{
    static Raster raster;
    return raster;
}

// The rate is cells per second and kInvert turns it into seconds per cell. With 100 iterations in
// 0.2 s, 1e8 cells give 5e8 per second and so 2e-9 s, shown as 2n.
void PerCell(benchmark::State& state)
{
    state.counters["ns_per_cell"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * Rows * Columns,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void CorrectGrid(benchmark::State& state)
{
    Raster& raster = Shared();
    omp_set_num_threads(static_cast<int>(state.range(0)));
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the constructor below is given its path.
    std::ofstream(raster.controlFile) << "[precipitation_correction]\n1\n1.0\n1.05\n0.01\n1.2\n0.1\n[end]\n";
    MeteoInterpolation* none[1] = {nullptr};
    int code = 0;
    PrecipitationCorrection correction(code, nullptr, none, {""}, raster.controlFile, 0, raster.settings);
    // SkipWithError does not leave the function; it makes the loop below run zero times.
    if (code != 0) state.SkipWithError("no correction");
    for (auto _ : state) {
        correction.CorrectGrid();
        benchmark::ClobberMemory();
    }
    PerCell(state);
}

void PlainCorrection(benchmark::State& state)
{
    Raster& raster = Shared();
    omp_set_num_threads(static_cast<int>(state.range(0)));
    std::vector<double> P = Raster::Flat(raster.precipitation), T = Raster::Flat(raster.temperature),
                        W = Raster::Flat(raster.wind), owner = Raster::Flat(raster.grids[3]);
    // The same five numbers in the same order as in the control file of CorrectGrid.
    const CorrectionLaws laws{1.0, 1.05, 0.01, 1.2, 0.1};
    for (auto _ : state) {
#pragma omp parallel for schedule(static)
        for (int r = 0; r < Rows; ++r)
            for (int c = 0; c < Columns; ++c) {
                const std::size_t i = static_cast<std::size_t>(r) * Columns + c;
                if (owner[i] != 0.0) continue;
                const double p = P[i];
                if (p < -999.0 || p == Nodata) continue;
                // Missing wind counts as calm, while missing precipitation skips the cell. If the
                // temperature is missing the rain law applies, which for calm air leaves just
                // rainConstant.
                const double w = W[i] < -999.0 || W[i] == Nodata ? 0.0 : W[i];
                const double t = T[i];
                // P is overwritten, so each iteration starts from the output of the one before;
                // the copy is not refreshed, which would add its cost to the timing.
                P[i] = (t < -999.0 || t == Nodata ? laws.rainSlope * w + laws.rainConstant
                                                  : CorrectionFactor(laws, t, w)) *
                       p;
            }
        benchmark::ClobberMemory();
    }
    PerCell(state);
}

void Superposition(benchmark::State& state)
{
    Raster& raster = Shared();
    omp_set_num_threads(static_cast<int>(state.range(0)));
    std::ofstream(raster.controlFile)
        << "[RegionalSuperposition]\n1\n1440\nNumberOfEntities = 1;\n"
           "mix { entityinputgrid = a; regions = 1 2 3; weights = 0.3 0.5 0.9;\n"
           " entityinputgrid = b; regions = 1 2 3; weights = 0.7 0.5 0.1;\n"
           " outputgrid = mix; writecode = 0; outputtable = mix.txt; statcode = 0; }\n[end]\n";
    // Declared before the module, which is given its address, so that it is destroyed after the
    // module.
    StatisticRegistry registry;
    int code = 0;
    RegionalSuperposition module(code, nullptr, &registry, StatisticRegistry::Capacity,
                                 "RegionalSuperposition", raster.settings);
    for (auto _ : state) {
        module.RunTimeStep(24, 1, 1, 2000);
        benchmark::ClobberMemory();
    }
    module.DeleteModule();
    PerCell(state);
}

void PlainSuperposition(benchmark::State& state)
{
    Raster& raster = Shared();
    omp_set_num_threads(static_cast<int>(state.range(0)));
    std::vector<double> zone = Raster::Flat(raster.grids[0]), owner = Raster::Flat(raster.grids[3]);
    std::vector<double> region[3], weight[3];
    for (int p = 0; p < 3; ++p)
        region[p] = Raster::Flat(raster.grids[4 + 2 * p]), weight[p] = Raster::Flat(raster.grids[5 + 2 * p]);
    const std::vector<double> a = Raster::Flat(raster.grids[10]), b = Raster::Flat(raster.grids[11]);
    // Indexed by region code, with slot 0 unused. The two inputs complement each other in every
    // region, for example 0.3 and 0.7 in region 1, as in the control text of Superposition.
    const double wa[4] = {0, 0.3, 0.5, 0.9}, wb[4] = {0, 0.7, 0.5, 0.1};
    const int rank[4] = {0, 1, 2, 3};
    std::vector<double> result(a.size());
    for (auto _ : state) {
#pragma omp parallel for schedule(static)
        for (int r = 0; r < Rows; ++r)
            for (int c = 0; c < Columns; ++c) {
                const std::size_t i = static_cast<std::size_t>(r) * Columns + c;
                if (zone[i] == Nodata || owner[i] != 0.0) continue;
                double sum = 0.0;
                for (int p = 0; p < 3; ++p) {
                    const double code = region[p][i];
                    // The range test comes before the cast, so the lookup stays inside the four
                    // ranks; code 4 in column 1000 of the first pair yields 0 and adds nothing.
                    const int k = code >= 1.0 && code < 4.0 ? rank[static_cast<int>(code)] : 0;
                    if (k == 0) continue;
                    // In column 1 the three codes are 1, 1 and 2, so a enters with (0.3 + 0.3 +
                    // 0.5) / 3 = 0.367 and b with 0.633.
                    sum += a[i] * wa[k] * weight[p][i] + b[i] * wb[k] * weight[p][i];
                }
                result[i] = sum;
            }
        benchmark::ClobberMemory();
    }
    PerCell(state);
}

void SplinePasses(benchmark::State& state)
{
    Raster& raster = Shared();
    // The library may call this function several times while it settles the iteration count;
    // static keeps these grids from being allocated again on each call.
    static double** x = raster.Fill(30);
    static double** y = raster.Fill(31);
    static double** out = raster.Fill(32);
    // Cell centres, with y growing towards row 1: cell (1000, 1) lies at (50, 50) and cell (1, 1)
    // at (50, 99950).
    for (int r = 1; r <= Rows; ++r)
        for (int c = 1; c <= Columns; ++c) x[r][c] = (c - 0.5) * 100.0, y[r][c] = (Rows - r + 0.5) * 100.0;
    Splines::MeshCoordinates mesh;
    mesh.R = 12, mesh.C = 10;
    std::vector<double> values, work(120);
    for (int j = 1; j <= 12; ++j)
        for (int k = 1; k <= 10; ++k) {
            // Coordinates and values are appended together, mesh row by mesh row, so their indices
            // agree. The offset of 0, 37 or 74 by row keeps the mesh columns from being straight
            // lines.
            mesh.x.push_back(-500.0 + 11000.0 * (k - 1) + 37.0 * (j % 3));
            mesh.y.push_back(100500.0 - 9100.0 * (j - 1));
            values.push_back(std::sin(0.3 * j * k));
        }
    Splines::Target target;
    target.x = x, target.y = y, target.zone = raster.grids[0];
    target.firstRow = 1, target.lastRow = Rows, target.ncols = Columns, target.cellsize = 100.0;
    Splines splines(mesh, target);
    for (auto _ : state) {
        // The work buffer of 12 x 10 values is handed from the column pass to the row pass, so the
        // two calls belong together in this order.
        splines.SplineColumns(values, work);
        splines.SplineRows(values, work, out);
        benchmark::ClobberMemory();
    }
    PerCell(state);
}

void StationCorrectionWithRefit(benchmark::State& state)
{
    const CorrectionLaws laws{1.0, 1.05, 0.01, 1.2, 0.1};
    std::vector<double> stations(61, 4.0), temperature(61), wind(61);
    for (int i = 1; i <= 60; ++i) temperature[i] = -3.0 + 0.1 * i, wind[i] = 0.05 * i;
    for (auto _ : state) {
        for (int i = 1; i <= 60; ++i) stations[i] = CorrectionFactor(laws, temperature[i], wind[i]) * 4.0;
        RegressionParameters p;
        // Set anew in every iteration so that each refit starts from the same regression. Read as
        // A + B * z, the pieces meet at the limits: 1 + 0.002 * 500 and 1.25 + 0.0015 * 500 are
        // both 2, and at 1500 both sides give 3.5.
        p.L1 = 500, p.L2 = 1500, p.A[1] = 1, p.B[1] = 0.002, p.A[2] = 1.25, p.B[2] = 0.0015, p.A[3] = 2,
        p.B[3] = 0.001;
        RefitRegression(p, 999.0, 2800.0, [&](const std::vector<double>& z) {
            std::vector<double> f(z.size());
            // Temperature falls by 0.0065 per unit of altitude, from 8.0 at zero to 1.5 at 1000,
            // and turns negative above about 1231; wind stays at 2.0.
            for (std::size_t k = 0; k < z.size(); ++k)
                f[k] = CorrectionFactor(laws, 8.0 - 0.0065 * z[k], 2.0);
            return f;
        });
        benchmark::DoNotOptimize(p);
        benchmark::DoNotOptimize(stations.data());
    }
    state.counters["ns_per_step"] = benchmark::Counter(
        static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

// Wall time is needed here because the default CPU time covers the main thread and would miss the
// work of the other OpenMP threads.
BENCHMARK(CorrectGrid)->Arg(1)->Arg(4)->UseRealTime();
BENCHMARK(PlainCorrection)->Arg(1)->Arg(4)->UseRealTime();
BENCHMARK(Superposition)->Arg(1)->Arg(4)->UseRealTime();
BENCHMARK(PlainSuperposition)->Arg(1)->Arg(4)->UseRealTime();
BENCHMARK(SplinePasses)->UseRealTime();
BENCHMARK(StationCorrectionWithRefit);
BENCHMARK_MAIN();
