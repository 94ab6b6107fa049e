// The irrigation step as process 0 computes it: the whole-raster pass over 2000 x 2000 cells
// in 100 subbasins (a chain of routed rivers), all surface-water cells short of river water so
// that the cut-back pass runs too. Reports ns per cell.
#include <benchmark/benchmark.h>

#include <vector>

#include "framework/memory_handling.h"
#include "lateral/irrigation/irrigation_step.h"
#include "setup/tables/irrigation_table.h"

namespace {

// Sets up a synthetic raster, irrigation table and river chain once, then times IrrigationPass
// over them. Raster2000 owns the grids, while the view, grids and links structures only hold
// pointers into it and into local vectors, so all of these must outlive the loop. Rows, columns,
// zones and table entries count from 1, which is why the arrays have a spare element 0.
constexpr int Size = 2000, Subbasins = 100;

struct Raster2000 {
    MemoryHandling memory;
    std::vector<double**> owned;
    double** Grid(double value)
    {
        double** g = memory.matrix(1, Size, 1, Size, Size);
        for (int r = 1; r <= Size; ++r)
            for (int c = 1; c <= Size; ++c) g[r][c] = value;
        owned.push_back(g);
        return g;
    }
    // This body runs before the members are destroyed, so memory is still there to free each grid,
    // with the bounds it was allocated with.
    ~Raster2000()
    {
        for (double** g : owned) memory.free_matrix(g, 1, Size, 1, Size, Size);
    }
};

// A table entry with one dated amount at index 1; index 0 is padding. Its month 7 and day 1 are
// the same numbers as in the StepDate of the timed call.
IrrigationEntry Entry(int method, int origin)
{
    IrrigationEntry e;
    e.method = method;
    e.origin = origin;
    e.MinETRtoETP = 0.6;
    e.month = {0, 7};
    e.day = {0, 1};
    e.amount = {0.0, 24.0};
    e.tabcnt = 1;
    return e;
}

void WholeRasterPass(benchmark::State& state)
{
    Raster2000 raster;
    double** zone = raster.Grid(0.0);
    double** codes = raster.Grid(0.0);
    for (int r = 1; r <= Size; ++r)
        for (int c = 1; c <= Size; ++c) {
            // Square blocks of 200 x 200 cells numbered row by row from 1: cell (201, 401) gives 1
            // + 1 * 10 + 2 = 13, and the last cell gives 100.
            zone[r][c] = 1 + (r - 1) / (Size / 10) * 10 + (c - 1) / (Size / 10);
            codes[r][c] = (r + c) % 5;
        }
    std::vector<int> zoneIndex(Subbasins + 1);
    for (int i = 0; i <= Subbasins; ++i) zoneIndex[i] = i;
    // Flat storage seen as one pair of first and last column per row; the pair of row 0 stays
    // unused.
    std::vector<int> ranges0((Size + 1) * 2);
    auto ranges = reinterpret_cast<int(*)[2]>(ranges0.data());
    for (int r = 1; r <= Size; ++r) ranges[r][0] = 1, ranges[r][1] = Size;

    irrigation::Raster view;
    view.nrows = Size;
    view.ranges = ranges;
    view.zone = zone;
    view.zoneIndexOfCode = zoneIndex.data();
    irrigation::CellGrids grids;
    grids.codes = codes;
    grids.maxPumping = raster.Grid(0.8);
    grids.amounts = raster.Grid(0.0);
    grids.SB = raster.Grid(0.2);
    grids.LOW = raster.Grid(0.25);
    grids.HIGH = raster.Grid(0.35);
    grids.etrToEtp = raster.Grid(0.5);
    grids.rootDepth = raster.Grid(0.5);
    grids.precipitation = raster.Grid(1.0);
    std::vector<IrrigationEntry> table = {IrrigationEntry{}, Entry(1, 2), Entry(3, 2), Entry(4, 1),
                                           Entry(2, 1)};
    // Entry 0 holds the number of entries after it, so it must change along with the list above.
    table[0].code = 4;

    std::vector<ZoneRecord> groundwater(Subbasins + 1, ZoneRecord{0, 0, 0, 0.01, 0}), surface;
    groundwater[0].rel = 40000.0;
    surface = groundwater;
    std::vector<double> maxirrig(Subbasins + 1), reservoirs(Subbasins + 1, 0.0);
    std::vector<int> order(Subbasins + 2, 0), drainsInto(Subbasins + 1, 0);
    // A chain 1, 2, ..., 100 in which each subbasin comes before the one it drains into. The last
    // drains into 0, and order keeps a 0 after its last entry.
    for (int i = 1; i <= Subbasins; ++i) {
        order[i] = i;
        drainsInto[i] = i < Subbasins ? i + 1 : 0;
    }
    std::vector<RiverflowTableEntry> rivers(Subbasins + 1);
    for (auto& river : rivers) {
        river.flowm3s = 1000.0;
        river.area = 400.0;
        river.tg_index = 1;
    }
    irrigation::SurfaceWaterLinks links;
    links.n = Subbasins;
    links.maxirrig = maxirrig.data();
    links.maxirrigFromReservoirs = reservoirs.data();
    links.order = order.data();
    links.drainsInto = drainsInto.data();
    links.rivers = rivers.data();
    std::vector<irrigation::TracerGrids> tracers;
    for (auto _ : state) {
        // The pass gets this array by pointer, so it is refilled to give every iteration the same
        // limits.
        for (int i = 1; i <= Subbasins; ++i) maxirrig[i] = 0.2;
        irrigation::IrrigationPass(view, grids, table.data(), irrigation::StepDate{60.0, 7, 1},
                                   groundwater.data(), surface.data(), links, tracers);
        benchmark::DoNotOptimize(grids.precipitation[Size][Size]);
    }
    // The inverted rate is in seconds per cell, printed with a prefix: 0.04 s for a pass over 4
    // million cells shows as 10n.
    state.counters["ns_per_cell"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * Size * Size,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(WholeRasterPass)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
