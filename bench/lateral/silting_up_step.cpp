// Silting-up per cell and step: the cell function with the built-in formulas and with five
// statements, and the module's cell loop over a raster on 1 and 4 threads.
#include <benchmark/benchmark.h>

#include <mpi.h>
#include <omp.h>

#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "framework/diagnostics_log.h"
#include "framework/grid_memory.h"
#include "framework/statistic_registry.h"
#include "framework/zone_record.h"
#include "lateral/silting_up/formula_parser.h"
#include "lateral/silting_up/silting_up_module.h"
#include "lateral/silting_up/silting_up_cell.h"
#include "setup/tables/landuse_entry.h"
#include "setup/tables/soil_entry.h"

namespace {

// Times silting-up at two levels: ComputeCell alone on the fixed input built here, and
// SiltingUpModule looping over a uniform raster. Both levels run once with the built-in formulas
// and once with FiveStatements, which the cell benchmark passes as a Statements object and the
// module benchmark through a control file. Raster assembles the grids, tables and settings the
// module needs and must outlive it, because the settings point into its members.
silting_up::CellInput Cell()
{
    silting_up::CellInput in;
    in.Win = 10.0;
    in.cover = 0.2;
    in.sand = 0.4, in.silt = 0.4, in.clay = 0.2;
    const double fractions[7] = {0.4, 0.4, 0.2, 0, 0, 0, 0};
    in.soil = silting_up::SoilTermsOf(fractions, silting_up::Parameters{});
    in.TSBB = 30.0;
    in.minRainPause = 1.0;
    in.tillage = true;
    return in;
}

// The order matters: V reads X, Y and Z, which earlier statements assign.
const std::vector<std::string> FiveStatements = {
    "X=65", "Y=12.2*K^0.52*(100*L)^(-0.64)", "Z=0.013*(100*L)^(-1.03)*K^0.7*O^(-0.19)",
    "W=(P>0.05)*(11.89+8.73*log10(P))", "V=(Y+(X-Y)*exp(-Z*Q))*R/60"};

// The cell state lives across iterations, so EKIN is put back to 0 before each call to keep it
// from building up.
void CellMethodOne(benchmark::State& state)
{
    const silting_up::CellInput in = Cell();
    silting_up::CellState cell;
    silting_up::CellOutput out;
    for (auto _ : state) {
        cell.EKIN = 0.0;
        benchmark::DoNotOptimize(silting_up::ComputeCell(in, cell, out, 1, silting_up::Parameters{}, {}));
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(CellMethodOne);

// The parser works on variables through a pointer, so variables is declared first and outlives it.
// Clearing the list after each call makes the next one start without the values of the last; that
// clearing is part of the measured time.
void CellMethodThree(benchmark::State& state)
{
    const silting_up::CellInput in = Cell();
    VariableList variables;
    FormulaParser parser(&variables);
    const silting_up::Statements statements{&FiveStatements, silting_up::SecondGroupStart(FiveStatements), &parser};
    silting_up::CellState cell;
    silting_up::CellOutput out;
    for (auto _ : state) {
        cell.EKIN = 0.0;
        benchmark::DoNotOptimize(silting_up::ComputeCell(in, cell, out, 3, silting_up::Parameters{}, statements));
        variables.Clear();
    }
}
BENCHMARK(CellMethodThree);

constexpr int Side = 300;

// A raster of one zone on a tilled loam, with the grids the module reads.
struct Raster {
    MemoryHandling memory;
    GridMemoryTable table;
    StatisticRegistry registry;
    std::vector<double**> grids;
    std::unique_ptr<int[][2]> ranges;
    // Indexed by zone code: code 1 leads to record 1 of zones. Element 0 is a spare, as in the
    // other tables here.
    std::vector<int> codeIndex = {0, 1};
    ZoneRecord zones[2] = {{0, 0, 1, 1.0, 0}, {0, 0, 1, 1.0, 0}};
    std::vector<LanduseEntry> landuse = std::vector<LanduseEntry>(2);
    std::vector<SoilEntry> soil = std::vector<SoilEntry>(2);
    // A stream without a buffer drops whatever is written to it. It must stay declared before log,
    // which takes its address on construction.
    std::ostream discard{nullptr};
    DiagnosticsLog log{"/tmp/bench_siltingup_step.xml", 0, &discard};
    SubModelSettings settings;

    // Allocates a grid with indices from 1, fills it with one value and enters it in the first
    // table entry, from 1 on, that has no identifier yet. The grid is also kept in grids so that
    // the destructor can free it.
    double** Add(const std::string& identifier, double value)
    {
        double** grid = memory.matrix(1, Side, 1, Side, Side);
        for (int r = 1; r <= Side; ++r)
            for (int c = 1; c <= Side; ++c) grid[r][c] = value;
        int index = 1;
        while (table.entries()[index].identifier) ++index;
        table.entries()[index].identifier = identifier;
        table.entries()[index].fileName = identifier;
        table.entries()[index].grid = grid;
        grids.push_back(grid);
        return grid;
    }

    explicit Raster(const std::string& statements)
    {
        Add("[zone_grid]", 1.0);
        Add("[elevation_model]", 500.0);
        Add("landuse1", 1.0);
        Add("vegetation_coverage_degree1", 0.1);
        Add("soil_types", 1.0);
        Add("SurfStorSiltingUp", 0.0);
        Add("precipitation", 10.0);
        // One pair of first and last column per row, with row 0 unused; here each row is active
        // from 1 to Side.
        ranges = std::make_unique<int[][2]>(Side + 1);
        for (int r = 1; r <= Side; ++r) ranges[r][0] = 1, ranges[r][1] = Side;
        // Element 0 of the landuse table carries the number of entries, and the soil table below
        // does the same.
        landuse[0].SetCode(1);
        // Each list of seasonal values needs one number per day in JulDays, here four; SoilTillage
        // is a separate list of two days.
        landuse[1].ReadLanduseBlock(&log,
                                    "1 field method = VariableDayCount {\n RootDist = 1; TReduWet = 0.95; "
                                    "HReduDry = 3.45; JulDays = 1, 120, 240, 366;\n Albedo = 0.2 0.2 0.2 0.2; "
                                    "rsc = 90 60 80 90; LAI = 0.5 2.5 1.5 0.5;\n Z0 = 0.02 0.05 0.04 0.02; "
                                    "VCF = 0.6 0.9 0.8 0.6; RootDepth = 0.3 0.4 0.5 0.3;\n AltDep = 0 0 0 0; "
                                    "SoilTillage = 100 250; SR_ResidCovrg = 0.1 0.2 0.3 0.1; }\n",
                                    "VariableDayCount");
        soil[0].code = 1;
        // The same grain fractions as in Cell, so both levels work on the same soil.
        soil[1].GrainSizeDist = {0.4, 0.4, 0.2, 0, 0, 0, 0};
        settings.nodata = -9999.0;
        // From here on settings refers to members of this object by plain pointers, so none of
        // those vectors may be resized afterwards.
        settings.gridMemory = table.entries();
        settings.zoneIndexOfCode = codeIndex.data();
        settings.zoneTable = zones;
        settings.zoneCount = 1;
        settings.maxZoneCode = 1;
        settings.ncols = settings.nrows = Side;
        settings.firstRow = 1;
        settings.lastRow = Side;
        settings.rowColumnRanges = ranges.get();
        settings.DefaultOutputDirectory = "/tmp/";
        settings.landuseTable = landuse.data();
        settings.soilTable = soil.data();
        settings.controlFile = "/tmp/bench_siltingup_step.ini";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // a module is constructed from it. The extra line with 3 is written only when there are
        // statements, which go in just before the end mark.
        std::ofstream(settings.controlFile)
            << "[SiltingUpModel]\n1\n60\n" << (statements.empty() ? "" : "3\n")
            << "sdisp.txt 0\nqdsu.txt 0\nd\n0\nr\n0\ne\n0\nt\n0\nq\n0\n1\n0.5\n0\n" << statements
            << "[end]\nx\n";
    }
    // Frees with the bounds used in Add; memory itself is destroyed only after this body.
    ~Raster()
    {
        for (double** grid : grids) memory.free_matrix(grid, 1, Side, 1, Side, Side);
    }
};

// The module's cell loop over the raster; the counter gives the time per cell and step.
void ModuleStep(benchmark::State& state)
{
    std::string block;
    // Each statement ends in a semicolon and a newline inside the braces. For method 1 the block
    // stays empty, which also leaves the line with 3 out of the control file.
    if (state.range(0) == 3) {
        block = "SiltingUpExpressions {\n";
        for (const std::string& s : FiveStatements) block += s + ";\n";
        block += "}\n";
    }
    Raster raster(block);
    // The constructor reports failure through code, so it is checked before the module is used.
    // The raster comes first and is therefore destroyed after the module.
    int code = 0;
    SiltingUpModule module(code, &raster.log, &raster.registry, 200, "SiltingUpModel", raster.settings);
    if (code != 0) {
        state.SkipWithError(("construction failed with code " + std::to_string(code)).c_str());
        return;
    }
    module.SetInputGrid(0);
    omp_set_num_threads(static_cast<int>(state.range(1)));
    for (auto _ : state) {
        // The module rewrites the input water; its new value keeps the step's work alike.
        module.ComputeCellsRows(15, 4, 2003);
    }
    // The library multiplies this value by the iterations, divides by the time and inverts: a step
    // of 0.9 ms over 90000 cells gives 1e-8 s, shown as 10n.
    state.counters["ns_per_cell"] = benchmark::Counter(static_cast<double>(Side) * Side,
                                                       benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}
// Arguments are method and thread count. Wall time is needed because the default, the CPU time of
// the calling thread, would miss the work of the other OpenMP threads.
BENCHMARK(ModuleStep)->Args({1, 1})->Args({1, 4})->Args({3, 1})->Args({3, 4})->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // MPI stays up around all benchmarks; the rasters and modules are local to them and gone
    // before MPI_Finalize.
    MPI_Init(&argc, &argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    MPI_Finalize();
    return 0;
}
