// Cost per cell of the interception step on a 1000 x 1000 catchment, against a plain loop
// over flat arrays with the same arithmetic; the canopy snow step; and the residual
// evaluations of the canopy temperature solver.
#include <benchmark/benchmark.h>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "evaporation/interception_module.h"
#include "framework/grid_memory.h"
#include "framework/statistic_registry.h"
#include "setup/tables/landuse_entry.h"
#include "setup/tables/multilayer_landuse.h"
#include "snow/canopy_cell_state.h"
#include "snow/canopy_snow.h"

namespace {

// Times the interception step of a complete module on a one-zone catchment, similar arithmetic on
// flat arrays, and the canopy temperature solver on single cells. ModuleStep() builds a Catchment,
// whose constructor registers the grids and writes the control file before it constructs the
// module, and then times RunTimeStep() alone. PlainLoop() fills its arrays from the same formulas
// as the grids, and both count cells as items, so their rates can be set side by side.
constexpr int Rows = 1000, Columns = 1000;
constexpr double Nodata = -9999.0;

// Maps the sine from -1..1 to 0..scale. The result depends on nothing but its arguments, so grids
// and flat arrays get equal values, and exchanging r and c gives a second pattern.
double Wave(int r, int c, double scale)
{
    return scale * (0.5 + 0.5 * std::sin(1.3 * r + 2.1 * c));
}

// A whole-raster catchment of one zone with the grids the interception model reads.
class Catchment {
public:
    Catchment(int layers, int method) : layers(layers)
    {
        // Entries 1 and 2 get the codes 1 and 2, the two values that the land-use grids below
        // contain.
        landuse.resize(3);
        landuse[0].code = 2;
        landuse[1].InitWithCode(1);
        landuse[2].InitWithCode(2);
        if (layers > 1) {
            multilayer.resize(2);
            multilayer[0].code = 1;
            multilayer[1].LanduseLayerCount = layers;
        }
        ranges.reset(new int[Rows + 1][2]);
        // Starts at 0 although rows count from 1, because new leaves the pairs unset and pair 0
        // would otherwise hold arbitrary numbers.
        for (int r = 0; r <= Rows; ++r) ranges[r][0] = 1, ranges[r][1] = Columns;
        Add("[zone_grid]", [](int, int) { return 1.0; });
        Add("[elevation_model]", [](int r, int) { return 1000.0 + r; });
        for (int k = 1; k <= layers; ++k) {
            const std::string n = std::to_string(k);
            // A chequerboard that flips from layer to layer: row 1, column 1 has the odd sum 3 in
            // layer 1 and so land use 2, and the sum 4 in layer 2 and so land use 1.
            Add("landuse" + n, [k](int r, int c) { return (r + c + k) % 2 ? 2.0 : 1.0; });
            Add("leaf_area_index" + n, [](int r, int c) { return 0.5 + (r * 7 + c * 3) % 5; });
            // Runs from 0.0 to 1.0 in steps of 0.2, so there are cells whose canopy catches
            // nothing and cells where no rain falls past it.
            Add("vegetation_coverage_degree" + n, [](int r, int c) { return 0.2 * ((r + 2 * c) % 6); });
            Add("RoughnessLength" + n, [](int r, int c) { return 0.1 * ((r + c) % 9); });
            Add("SurfaceCanopyResistance" + n, [](int, int) { return 60.0; });
            Add("SurfaceIntercepResistance" + n, [](int, int) { return 40.0; });
        }
        // Starts at 0, unlike the loop above: these grids exist once more under index 0, besides
        // those of the single layers.
        for (int k = 0; k <= layers; ++k) {
            const std::string n = std::to_string(k);
            Add("pot_transpiration" + n, [](int r, int c) { return Wave(r, c, 1.0); });
            Add("potential_InterceptionEvap" + n, [](int r, int c) { return Wave(c, r, 0.7); });
            Add("real_transpiration" + n, [](int, int) { return 0.0; });
        }
        Add("precipitation", [](int r, int c) { return Wave(r, c + 1, 5.0); });
        // Runs from -6 to 4, so the catchment has cells on both sides of zero in the same step.
        Add("temperature", [](int r, int c) { return -6.0 + Wave(r, c, 10.0); });
        Add("AspectCorrectedGlobalRadiation", [](int r, int c) { return Wave(r, c, 300.0); });
        Add("wind_speed", [](int r, int c) { return Wave(r, c, 5.0); });
        Add("air_humidity", [](int r, int c) { return 0.5 + Wave(r, c, 0.5); });
        Add("cloudiness", [](int r, int c) { return Wave(r, c, 1.0); });

        settings.nodata = Nodata;
        settings.cellsize = 100.0;
        settings.ncols = Columns;
        settings.nrows = Rows;
        settings.firstRow = 1;
        settings.lastRow = Rows;
        settings.gridMemory = memory.entries();
        codeIndex = {0, 1};
        settings.zoneIndexOfCode = codeIndex.data();
        zones = {{0, 0, 1, 100.0, 0}, {0, 0, 1, 1.0, 0}};
        settings.zoneTable = zones.data();
        settings.zoneCount = 1;
        settings.maxZoneCode = 1;
        settings.rowColumnRanges = ranges.get();
        settings.landuseTable = landuse.data();
        // A single layer leaves the table empty, and the module is then handed a null pointer
        // instead of a table.
        settings.multilayerLanduseTable = multilayer.empty() ? nullptr : multilayer.data();
        settings.endYear = 2030;
        settings.DefaultOutputDirectory = "/tmp/";
        settings.outputListCodes = outputList.data();
        // The name depends on the method alone, so two catchments of the same method must not
        // exist at the same time; the benchmarks build theirs one after the other.
        settings.controlFile = "/tmp/kelvo_bench_interception_" + std::to_string(method) + ".ctl";
        std::ostringstream s;
        s << "[interception_model]\n1\n60\n" << method << "\n";
        for (int i = 0; i < 3; ++i) s << "none\n0\nnone 0\n";
        s << "0.3\n0\n";
        // Methods above 20 get ten more groups of lines and three more numbers: method 22 writes
        // 13 groups, method 2 only the first 3.
        for (int i = 0; i < (method > 20 ? 10 : 0); ++i) s << "none\n0\nnone 0\n";
        if (method > 20) s << "0.5\n0.05\n1.0\n";
        s << "[end]\n";
        FILE* file = std::fopen(settings.controlFile.c_str(), "w");
        std::fputs(s.str().c_str(), file);
        // Closing writes out the buffered text, which has to be in the file before the module is
        // constructed.
        std::fclose(file);
        int code = 0;
        module = std::make_unique<InterceptionModule>(code, nullptr, &registry, 200,
                                                      "interception_model", settings);
        if (code != 0) {
            std::fprintf(stderr, "interception module failed with code %d\n", code);
            std::exit(1);
        }
    }
    // The module is shut down and destroyed first, so that it is gone before the grids it was
    // given are freed. The bounds must match those of the allocation in AddGrid().
    ~Catchment()
    {
        module->DeleteModule();
        module.reset();
        std::remove(settings.controlFile.c_str());
        for (double** grid : grids) allocator.free_matrix(grid, 1, Rows, 1, Columns, Rows);
    }

    template <typename F>
    double** Add(const std::string& identifier, F value)
    {
        return AddGrid(identifier, value);
    }
    // Calls value with row and column counted from 1 and registers the grid in the first entry
    // after 0 that has no identifier. The returned pointer stays with the catchment, which frees
    // it in its destructor.
    template <typename F>
    double** AddGrid(const std::string& identifier, F value)
    {
        int index = 1;
        while (memory.entries()[index].identifier) ++index;
        double** grid = allocator.matrix(1, Rows, 1, Columns, Rows);
        for (int r = 1; r <= Rows; ++r)
            for (int c = 1; c <= Columns; ++c) grid[r][c] = value(r, c);
        GridEntry& entry = memory.entries()[index];
        entry.identifier = identifier;
        entry.grid = grid;
        entry.firstRow = 1;
        entry.lastRow = Rows;
        grids.push_back(grid);
        return grid;
    }

    int layers;
    StatisticRegistry registry;
    GridMemoryTable memory;
    std::vector<LanduseEntry> landuse;
    MultilayerLanduseTable multilayer;
    std::vector<int> codeIndex;
    std::vector<ZoneRecord> zones;
    std::vector<int> outputList{0};
    std::unique_ptr<int[][2]> ranges;
    // Holds raw pointers into the tables and vectors above, so those must not be resized while the
    // module exists.
    SubModelSettings settings;
    std::unique_ptr<InterceptionModule> module;
    MemoryHandling allocator;
    std::vector<double**> grids;
};

// Building the catchment lies outside the timed loop. One module serves all iterations, so
// whatever it keeps from step to step carries on through the measurement.
void ModuleStep(benchmark::State& state, int layers, int method)
{
    omp_set_num_threads(static_cast<int>(state.range(0)));
    Catchment catchment(layers, method);
    long step = 0;
    for (auto _ : state) {
        // Turns the step number into a valid hour and day: step 25 is hour 1 of day 2, and step
        // 672 = 24 * 28 is back at hour 0 of day 1.
        catchment.module->RunTimeStep(step % 24, 1 + (step / 24) % 28, 1, 2021);
        ++step;
    }
    state.SetItemsProcessed(state.iterations() * Rows * Columns);
}

void SingleLayerStep(benchmark::State& state)
{
    ModuleStep(state, 1, 2);
}
void TwoLayerStep(benchmark::State& state)
{
    ModuleStep(state, 2, 2);
}
// Method 22 lies above 20, so this catchment is built with the longer control file.
void CanopySnowStep(benchmark::State& state)
{
    ModuleStep(state, 1, 22);
}
BENCHMARK(SingleLayerStep)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TwoLayerStep)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CanopySnowStep)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same arithmetic on flat arrays: layers filled top down, evaporation within the
// potential interception evaporation, the potential transpiration reduced.
void PlainLoop(benchmark::State& state, int layers)
{
    omp_set_num_threads(static_cast<int>(state.range(0)));
    const std::size_t cells = static_cast<std::size_t>(Rows) * Columns;
    // Each cell has layers + 1 neighbouring values, index 0 for the whole cell and then its
    // layers: with two layers, layer 1 of cell 5 is at 5 * 3 + 1 = 16.
    const std::size_t n = cells * (layers + 1);
    std::vector<double> p(cells), storage(n, 0.0), evaporation(n), throughfall(n), pt(n), pi(n), lai(n),
        coverage(n), cap(n), landuse(n);
    for (std::size_t i = 0; i < cells; ++i) {
        // Goes back from the flat index to row and column counted from 1, as Wave() gets them for
        // the grids: i = 1000 is row 2, column 1.
        const int r = static_cast<int>(i / Columns) + 1, c = static_cast<int>(i % Columns) + 1;
        p[i] = Wave(r, c + 1, 5.0);
        for (int k = 0; k <= layers; ++k) {
            const std::size_t j = i * (layers + 1) + k;
            pt[j] = Wave(r, c, 1.0);
            pi[j] = Wave(c, r, 0.7);
            lai[j] = 0.5 + (r * 7 + c * 3) % 5;
            coverage[j] = 0.2 * ((r + 2 * c) % 6);
            landuse[j] = (r + c + k) % 2 ? 2.0 : 1.0;
            // A negative value stands for no capacity of its own; the loop then takes 0.3 per unit
            // of leaf area, so lai = 2.5 holds 0.75.
            cap[j] = -1.0;
        }
    }
    for (auto _ : state) {
#pragma omp parallel for schedule(static)
        for (long row = 0; row < Rows; ++row)
            for (std::size_t i = row * Columns; i < static_cast<std::size_t>(row + 1) * Columns; ++i) {
                // A cell writes only to the indices base to base + layers, so the rows can run in
                // parallel without locking.
                const std::size_t base = i * (layers + 1);
                // input is what reaches the current layer: the precipitation for the first, the
                // throughfall of the layer above for the next.
                double input = p[i], stored = 0.0, evaporated = 0.0;
                for (int k = 1; k <= layers; ++k) {
                    const std::size_t j = base + k;
                    // A layer without land use is skipped and input stays unchanged, so the water
                    // passes to the next layer undiminished.
                    if (!(landuse[j] > Nodata)) continue;
                    const double capacity = cap[j] >= 0.0 ? cap[j] * lai[j] : lai[j] * 0.3;
                    double t = (1.0 - coverage[j]) * input;
                    double s = storage[j] + coverage[j] * input;
                    // Water above the capacity drips on. With coverage 0.4, input 5, empty storage
                    // and capacity 0.75, t = 3 and s = 2; the excess of 1.25 makes t = 4.25 and s
                    // = 0.75, together 5 again.
                    if (s > capacity) {
                        t += s - capacity;
                        s = capacity;
                    }
                    // Evaporation takes the smaller of stored water and potential: with s = 0.75
                    // and a potential of 0.5, e is 0.5 and 0.25 stays.
                    const double e = s <= pi[j] ? s : pi[j];
                    s -= e;
                    // The layer's potential transpiration is lowered by the evaporated water but
                    // not below zero, and index 0 is lowered by the same amount.
                    const double taken = std::min(pt[j], e);
                    pt[j] -= taken;
                    pt[base] -= taken;
                    storage[j] = s;
                    evaporation[j] = e;
                    throughfall[j] = t;
                    stored += s;
                    evaporated += e;
                    input = t;
                }
                // Index 0 gets the sums over the layers, while its throughfall is what leaves the
                // last layer, not a sum.
                storage[base] = stored;
                evaporation[base] = evaporated;
                throughfall[base] = input;
            }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * Rows * Columns);
}

void PlainSingleLayer(benchmark::State& state)
{
    PlainLoop(state, 1);
}
void PlainTwoLayer(benchmark::State& state)
{
    PlainLoop(state, 2);
}
BENCHMARK(PlainSingleLayer)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PlainTwoLayer)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// Residual evaluations of the canopy temperature solver over a spread of canopy cells.
void SolveCanopyTemperatureEvaluations(benchmark::State& state)
{
    // The cells are prepared before the timed loop and spread evenly: air temperature from 255.00
    // to 284.97, humidity from 40 to 99.94.
    std::vector<CanopyCellState> cells;
    for (int i = 0; i < 1000; ++i) {
        CanopyCellState cell;
        cell.airTemperature = 255.0 + 0.03 * i;
        cell.dailyMeanTemperature = cell.airTemperature + 1.0;
        cell.relativeHumidity = 40.0 + 0.06 * i;
        cell.snowfall = cell.stepPrecipitation = (i % 7) * 0.5;
        cell.shortwave = 0.6 * i;
        cell.windSpeed = 0.005 * i;
        cell.cloudCover = 0.001 * i;
        cell.leafAreaIndex = 0.5 + 0.005 * i;
        // Runs before the solver's remaining inputs are set, so the fields assigned below hold
        // exactly these values when the solver starts.
        CanopySnowInterceptionStep(cell);
        cell.shortwaveAbove = 0.6 * i;
        cell.surfaceTemperatureBelow = 265.0 + 0.008 * i;
        cell.canopyTemperature = cell.previousCanopyTemperature = cell.airTemperature + 0.5;
        cells.push_back(cell);
    }
    long evaluations = 0, most = 0, solved = 0;
    for (auto _ : state) {
        for (const CanopyCellState& start : cells) {
            // The solver works on a copy, so every iteration starts from the same prepared cell
            // and not from a solution already found.
            CanopyCellState cell = start;
            SolveCanopyTemperature(cell);
            evaluations += cell.residualEvaluations;
            most = std::max<long>(most, cell.residualEvaluations);
            // A residual of exactly 666.0 counts as unsolved; the comparison adds 1 for any other
            // value, which makes solved_share a fraction from 0 to 1.
            solved += cell.balanceResidual != 666.0;
            benchmark::DoNotOptimize(cell.longwave);
        }
    }
    const double calls = static_cast<double>(state.iterations()) * cells.size();
    state.counters["evaluations_per_cell"] = evaluations / calls;
    state.counters["most_evaluations"] = static_cast<double>(most);
    state.counters["solved_share"] = solved / calls;
    state.SetItemsProcessed(state.iterations() * static_cast<long>(cells.size()));
}
// Takes no thread argument, because its loop over the cells runs on one thread.
BENCHMARK(SolveCanopyTemperatureEvaluations);

}  // namespace

BENCHMARK_MAIN();
