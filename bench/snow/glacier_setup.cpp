// The glacier table of set-up on process 0: 500 glaciers of 20 x 20 cells on a 2000 x 2000
// raster of 100 m cells, built from the codes, put on the volume-area curve, with three
// elevation bands each filled with the margin cells; and one yearly volume-area update of all
// of them with a recount scan and a uniform loss of mass balance.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "snow/glacier/glacier_table.h"
#include "snow/glacier/glacier_update.h"

namespace {

constexpr int Size = 2000;
constexpr int Side = 20;     // cells of a glacier's side
constexpr int Spacing = 80;  // cells between glacier corners: 25 x 20 = 500 glaciers
constexpr double Nodata = -9999.0;

// A full-raster grid over rows and columns 0..Size.
struct Plane {
    std::vector<double> cells;
    std::vector<double*> rows;
    explicit Plane(double value)
        : cells(static_cast<std::size_t>(Size + 1) * (Size + 1), value), rows(Size + 1)
    {
        for (int r = 0; r <= Size; ++r) rows[r] = &cells[static_cast<std::size_t>(r) * (Size + 1)];
    }
    double** Grid() { return rows.data(); }
};

struct GlacierField {
    Plane subbasin{1.0}, elevation{0.0}, fraction{0.0}, codes{Nodata}, firn{0.0}, fractionOld{0.0},
        codesOld{Nodata}, balance{0.0}, oldBalance{0.0};
    std::unique_ptr<int[][2]> ranges{new int[Size + 1][2]};
    int glaciers = 0;

    GlacierField()
    {
        for (int r = 0; r <= Size; ++r) {
            ranges[r][0] = 1;
            ranges[r][1] = Size;
            for (int c = 1; c <= Size; ++c) elevation.rows[r][c] = 1500.0 + 0.5 * r + 0.25 * c;
        }
        for (int top = 1; top + Side <= Size && glaciers < 500; top += Spacing)
            for (int left = 1; left + Side <= Size && glaciers < 500; left += Spacing) {
                ++glaciers;
                for (int r = top; r < top + Side; ++r)
                    for (int c = left; c < left + Side; ++c) {
                        const bool edge =
                            r == top || c == left || r == top + Side - 1 || c == left + Side - 1;
                        codes.rows[r][c] = glaciers;
                        fraction.rows[r][c] = edge ? 0.6 : 1.0;
                        firn.rows[r][c] = r < top + Side / 2 ? 100.0 : 0.0;  // firn on the upper half
                        balance.rows[r][c] = -500.0;
                    }
            }
        fractionOld.cells = fraction.cells;
        codesOld.cells = codes.cells;
    }
    GlacierRaster Raster()
    {
        GlacierRaster g;
        g.nrows = g.ncols = Size;
        g.nodata = Nodata;
        g.cellSize = 100.0;
        g.columnRange = ranges.get();
        g.subbasin = subbasin.Grid();
        g.elevation = elevation.Grid();
        g.fraction = fraction.Grid();
        g.codes = codes.Grid();
        g.firnTotal = firn.Grid();
        g.fractionOld = fractionOld.Grid();
        g.codesOld = codesOld.Grid();
        g.balance = balance.Grid();
        g.oldBalance = oldBalance.Grid();
        return g;
    }
};

GlacierList NewList()
{
    GlacierList list;
    list.parameters = NewGlacierParameters{28.5, 1.36, 3, 1};
    return list;
}

void GlacierTableSetUp(benchmark::State& state)
{
    GlacierField field;
    for (auto _ : state) {
        GlacierList list = NewList();
        SetUpGlacierList(list, field.Raster(), nullptr);
        benchmark::DoNotOptimize(list.glacierTable.back().volume);
        if (list.glacierTable.size() != 500) state.SkipWithError("not 500 glaciers");
    }
}

void GlacierYearlyUpdate(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        GlacierField field;
        GlacierList list = NewList();
        GlacierRaster raster = field.Raster();
        SetUpGlacierList(list, raster, nullptr);
        GlacierScans scans;
        // The recount of existing glacier cells (no new cells in this field).
        scans.ScanGlacierCells = [&](int code, bool fullRange) {
            for (int i = 1; i <= Size; ++i)
                for (int j = 1; j <= Size; ++j) {
                    const double c = raster.codes[i][j];
                    Glacier* g = c > 0.0 ? list.Find(c) : nullptr;
                    if (g && (code < 0 || g->code == code))
                        g->AddCell(fullRange || raster.firnTotal[i][j] == 0.0, raster.fraction[i][j],
                                   raster.elevation[i][j], 1e4);
                }
        };
        scans.GrowGlacierCells = [](int) {};
        state.ResumeTiming();
        GlacierBalance(list, raster, scans, 0.85, nullptr);
        GlacierMassBalanceSums(list, raster, -1);
        benchmark::DoNotOptimize(list.glacierTable.back().area);
    }
}

}  // namespace

BENCHMARK(GlacierTableSetUp)->Unit(benchmark::kMillisecond);
BENCHMARK(GlacierYearlyUpdate)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
