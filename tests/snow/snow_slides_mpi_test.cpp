// A slide method on 1 to 4 processes: process 0 alone holds the deposition limit and the
// elevation order, over every row, and the slide masses over every row; the other processes
// hold their own rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "setup/tables/soil_entry.h"
#include "snow/snow_fixture.h"
#include "snow/snow_slide_grids.h"
#include "snow/snow_slides.h"
#include "support/mpi_helper_row.h"
#include "support/mpi_world.h"

namespace {
namespace snow_slides_mpi_test {

namespace {

using kelvotest::WorldRank;
using kelvotest::WorldSize;
using snowtest::Section;
using snowtest::SnowRun;

// Six rows give each of up to four processes at least one row.
constexpr int Rows = 6, Columns = 3;

TEST(SnowSlides, OnlyProcessZeroHoldsTheSlideGridsOverEveryRow)
{
    SnowRun run(Rows, Columns);
    run.AllMethodInputs();
    // Elevations rise with row and column; (6,3) is the highest cell.
    for (int r = 1; r <= Rows; ++r)
        for (int c = 1; c <= Columns; ++c) run["[elevation_model]"][r][c] = 100.0 * r + c;
    const int rank = WorldRank(), size = WorldSize();
    // Splits the rows into adjoining blocks by integer division. On 4 processes the 6 rows become
    // 1, 2 to 3, 4, and 5 to 6.
    run.settings.firstRow = rank * Rows / size + 1;
    run.settings.lastRow = (rank + 1) * Rows / size;
    int code = -1;
    auto module = run.Make(Section(7), code);
    ASSERT_EQ(code, 0) << run.capture.Console();
    if (rank == 0) {
        // A sample of the grids that process 0 keeps over every row: the deposition limit, the
        // order, a slide mass and a storage.
        for (const SnowModule::SnowGrid* g :
             {&module->max_deposition, &module->elev_order_row, &module->elev_order_col, &module->input_mass,
              &module->snowstorage_solid}) {
            ASSERT_NE(g->grid, nullptr);
            EXPECT_EQ(g->first, 1);
            EXPECT_EQ(g->last, Rows);
        }
        // The first zone cell in row-by-row order, (1,2), holds the highest cell; (6,3) the lowest.
        EXPECT_EQ(module->elev_order_row.grid[1][2], 6);
        EXPECT_EQ(module->elev_order_col.grid[1][2], 3);
        EXPECT_EQ(module->elev_order_row.grid[6][3], 1);
        EXPECT_EQ(module->elev_order_col.grid[6][3], 2);
        // Cell (1,1) lies outside the zones, so it takes no entry of the order; that is why the
        // list begins at (1,2).
        EXPECT_EQ(module->elev_order_row.grid[1][1], snowtest::Nodata);
    } else {
        // The limit and the order do not exist at all on the other processes, whereas the slide
        // masses do, for their own rows.
        EXPECT_EQ(module->max_deposition.grid, nullptr);
        EXPECT_EQ(module->FindGrid("max_deposition", true), 0);
        EXPECT_EQ(module->FindGrid("elev_order_row", true), 0);
        EXPECT_EQ(module->FindGrid("elev_order_col", true), 0);
        EXPECT_EQ(module->input_mass.first, run.settings.firstRow);
        EXPECT_EQ(module->input_mass.last, run.settings.lastRow);
        EXPECT_FALSE(module->fullRaster);
    }
    // Grids made on every process keep to the own rows.
    EXPECT_EQ(module->snow_fraction.first, run.settings.firstRow);
    EXPECT_EQ(module->snow_fraction.last, run.settings.lastRow);
}

// Snow of cell (r, c) at the start, mm.
double StartSnow(int r, int c) { return 50.0 + 40.0 * ((r * 7 + c * 3) % 5); }

// Runs one step on the distributed module, then slides the same snow over the whole raster with a
// SlidePlan in this process, and compares the process's own rows bit for bit. Any error in
// gathering the storages, or in handing the results back, shows as a difference.
TEST(SnowSlides, EndOfStepSlidesGiveEachProcessTheRowsOfTheWholeRaster)
{
    constexpr int R = 7, C = 5;
    const int rank = WorldRank(), size = WorldSize();
    // The process of a row, by integer division: with 4 processes rows 1 and 2 belong to 0, rows 3
    // and 4 to 1, rows 5 and 6 to 2, and row 7 to 3.
    auto owner = [size](int r) { return (r - 1) * size / R; };
    SnowRun run(R, C);
    run.AllMethodInputs();
    for (int r = 1; r <= R; ++r)
        for (int c = 1; c <= C; ++c) {
            // The column term reaches 18 and outweighs the 10 between rows, so the order jumps
            // between rows: (2,3) at 1977 comes before (1,4) at 1972. Snow therefore has to cross
            // the bounds between processes in both directions of the order.
            run["[elevation_model]"][r][c] = 2000.0 - 10.0 * r - 3.0 * ((c * 5) % 7);
            // Slopes from 20 to 40 in steps of 5, so that cells differ in both release and
            // deposition limit.
            run["slope_angle"][r][c] = 20.0 + 5.0 * ((r + c) % 5);
            run["slidefraction1"][r][c] = 0.1 * (c % 3);
            run["slidefraction3"][r][c] = 0.5;
            run["slidefraction4"][r][c] = 0.3 * (r % 2);
            // The last column becomes zone 2 from row 4 down; the other cells keep the zones of
            // the fixture.
            run["[zone_grid]"][r][c] = c == C && r > 3 ? 2.0 : run["[zone_grid]"][r][c];
        }
    // Starts as an empty range that the loop narrows to the rows of this process.
    run.settings.firstRow = R + 1;
    run.settings.lastRow = 0;
    for (int r = 1; r <= R; ++r)
        if (owner(r) == rank) {
            run.settings.firstRow = std::min(run.settings.firstRow, r);
            run.settings.lastRow = r;
        }
    // The region grids are added just for runs on several processes.
    if (size > 1) {
        snowtest::Grid* regions = run.Add("MPIRegions", 0.0);
        snowtest::Grid* helper = run.Add("MPIHelper", 0.0);
        for (int r = 1; r <= R; ++r) {
            // Each cell names the process that owns its row.
            for (int c = 1; c <= C; ++c) regions->cells[r][c] = owner(r);
            // Cells outside the zones are passed as -1 instead of a process number.
            kelvotest::FillMpiHelperRow(helper->cells[r], C, rank, snowtest::Nodata,
                                        [&](int c) { return run["[zone_grid]"][r][c] == snowtest::Nodata ? -1 : owner(r); });
        }
    }
    int code = -1;
    auto module = run.Make(Section(7), code);
    ASSERT_EQ(code, 0) << run.capture.Console();
    SnowModule& m = *module;
    // Each process fills its own rows; the other rows of process 0 come from the gather.
    for (int r = m.snowstorage_solid.first; r <= m.snowstorage_solid.last; ++r)
        for (int c = 1; c <= C; ++c) {
            if (run["[zone_grid]"][r][c] == snowtest::Nodata) continue;
            // On process 0 the loop also covers rows of other processes. They start at 0 there, so
            // the right result depends on the gathered values.
            const bool own = r >= run.settings.firstRow && r <= run.settings.lastRow;
            const double T = own ? StartSnow(r, c) : 0.0;
            m.snow_storage_total.grid[r][c] = T;
            m.snowstorage_liquid.grid[r][c] = 0.1 * T;
            m.snowstorage_solid.grid[r][c] = 0.9 * T;
        }
    // The slides take place at the end of the step.
    m.EndTimeStep(24, 3, 2, 2021);

    // The whole raster slid in one pass by this process.
    using kelvotest::Grid;
    // Storages and slide grids for the comparison run, separate from those of the module.
    Grid total(R, C, 0.0), liquid(R, C, 0.0), solid(R, C, 0.0), capacity(R, C, 0.0), orderRow(R, C, 0.0),
        orderColumn(R, C, 0.0), input(R, C, 0.0), mobile(R, C, 0.0), deposition(R, C, 0.0);
    std::vector<CellElevationRecord> cells;
    for (int r = 1; r <= R; ++r)
        for (int c = 1; c <= C; ++c) {
            if (run["[zone_grid]"][r][c] == snowtest::Nodata) continue;
            cells.push_back({r, c, run["[elevation_model]"][r][c]});
            total.cells[r][c] = StartSnow(r, c);
            liquid.cells[r][c] = 0.1 * StartSnow(r, c);
            solid.cells[r][c] = 0.9 * StartSnow(r, c);
            // Uses the limits held by the module, so the comparison follows whatever values the
            // section gave them.
            capacity.cells[r][c] = MaxDeposition(run["slope_angle"][r][c], m.maxDepositionSlope, m.maxDepositionFactor);
        }
    const std::vector<CellElevationRecord> order = HighestFirst(cells);
    std::size_t i = 0;
    for (int r = 1; r <= R; ++r)
        for (int c = 1; c <= C; ++c)
            if (run["[zone_grid]"][r][c] != snowtest::Nodata) {
                // Same layout as in the module: the catchment cells, row by row, hold the list
                // from the highest cell down.
                orderRow.cells[r][c] = order[i].row;
                orderColumn.cells[r][c] = order[i++].column;
            }
    // The glacier pointers are not set, as this run has no glacier storages.
    SlideGrids g;
    g.zone = run["[zone_grid]"];
    g.total = total.cells;
    g.liquid = liquid.cells;
    g.solid = solid.cells;
    // The inputs are numbered from 1, the array from 0: slidefraction1 is fraction[0].
    for (int k = 0; k < 4; ++k) g.fraction[k] = run["slidefraction" + std::to_string(k + 1)];
    g.slope = run["slope_angle"];
    g.maxDeposition = capacity.cells;
    g.orderRow = orderRow.cells;
    g.orderColumn = orderColumn.cells;
    g.inputMass = input.cells;
    g.mobileMass = mobile.cells;
    g.deposition = deposition.cells;
    // Slope threshold and slide fraction also come from the module, so both runs slide under the
    // same rules.
    const SlideParameters parameters{R, C, snowtest::Nodata, m.minSlideSlope, m.slideMassFrac};
    SlidePlan(g, parameters).Run(g, parameters);

    double moved = 0.0;
    // Each process checks just its own rows; together the processes cover the raster.
    for (int r = run.settings.firstRow; r <= run.settings.lastRow; ++r)
        for (int c = 1; c <= C; ++c) {
            if (run["[zone_grid]"][r][c] == snowtest::Nodata) continue;
            // Storages and slide masses alike, each module grid beside its counterpart from the
            // single pass.
            const std::pair<double**, double**> pairs[] = {
                {m.snow_storage_total.grid, total.cells}, {m.snowstorage_liquid.grid, liquid.cells},
                {m.snowstorage_solid.grid, solid.cells},  {m.input_mass.grid, input.cells},
                {m.mobile_mass.grid, mobile.cells},       {m.deposition.grid, deposition.cells}};
            for (const auto& [own, whole] : pairs)
                EXPECT_EQ(std::memcmp(&own[r][c], &whole[r][c], sizeof(double)), 0) << r << "," << c;
            moved += std::abs(total.cells[r][c] - StartSnow(r, c));
        }
    // Asked of the process that holds row 1, since a process with few rows might see no change in
    // them. It makes sure that the comparison covers snow that really moved.
    if (run.settings.firstRow == 1) {
        EXPECT_GT(moved, 0.0);
    }
}

// Runs the same step twice on the same snow, first with the spin-up switch set and then without
// it. The second half proves that terrain and snow were fit to slide, so the first half cannot
// pass for want of a slide.
TEST(SnowSlides, SpinUpRunsMakeNoSlides)
{
    SnowRun run(Rows, Columns);
    run.AllMethodInputs();
    for (int r = 1; r <= Rows; ++r)
        for (int c = 1; c <= Columns; ++c) {
            run["[elevation_model]"][r][c] = 100.0 * r + c;
            // Steep everywhere, so that the slope does not hold back any cell.
            run["slope_angle"][r][c] = 40.0;
        }
    int code = -1;
    auto module = run.Make(Section(7), code);
    ASSERT_EQ(code, 0) << run.capture.Console();
    SnowModule& m = *module;
    if (WorldRank() != 0) return;  // one process slides the whole raster here
    // A different depth in each cell, so snow that moved cannot be mistaken for snow that stayed.
    auto snowAt = [&](int r, int c) { return 10.0 * r + c; };
    for (int r = 1; r <= Rows; ++r)
        for (int c = 1; c <= Columns; ++c)
            if (m.snow_storage_total.grid[r][c] != snowtest::Nodata)
                m.snow_storage_total.grid[r][c] = m.snowstorage_solid.grid[r][c] = snowAt(r, c);
    m.SpinUpSwitch = 1;
    m.EndTimeStep(24, 3, 2, 2021);
    for (int r = 1; r <= Rows; ++r)
        for (int c = 1; c <= Columns; ++c)
            if (m.snow_storage_total.grid[r][c] != snowtest::Nodata) {
                // Exact comparison: the storages must be untouched, not merely close.
                EXPECT_EQ(m.snow_storage_total.grid[r][c], snowAt(r, c));
                EXPECT_EQ(m.input_mass.grid[r][c], 0.0);
            }
    // The same step outside SpinUp moves snow.
    m.SpinUpSwitch = 0;
    // The snow is still the starting snow here, so the switch is the one thing that differs from
    // the first call.
    m.EndTimeStep(24, 3, 2, 2021);
    // The highest cell, the first in the order, must have released snow of its own.
    EXPECT_GT(m.input_mass.grid[Rows][Columns], 0.0);
    EXPECT_NE(m.snow_storage_total.grid[Rows][Columns], snowAt(Rows, Columns));
}

// Puts 100 mm into one cell, both as storage and as layers, lets it slide, and checks that the
// layers of each cell agree with its solid storage and that nothing is lost on the way.
TEST(SnowSlides, LayeredSnowFollowsTheMovedSnow)
{
    constexpr int Layers = 3;
    SnowRun run(Rows, Columns);
    run.AllMethodInputs();
    for (int r = 1; r <= Rows; ++r)
        for (int c = 1; c <= Columns; ++c) {
            run["[elevation_model]"][r][c] = 100.0 * r + c;
            run["slope_angle"][r][c] = 40.0;
        }
    // Index 0 of the stack holds the sum over the layers, and the layers themselves follow from 1
    // to Layers.
    double*** layers = run.AddStack("SnowWaterEquivalentSolid", Layers)->cells;
    run.AddStack("SnowWaterEquivalentLiquid", Layers);
    run.AddStack("SnowLayerThickness", Layers);
    run.AddStack("SnowDensity", Layers);
    // One past the last layer, which marks a column without snow.
    run.Add("upperIndexSnow", Layers + 1);
    int code = -1;
    auto module = run.Make(Section(7), code);
    ASSERT_EQ(code, 0) << run.capture.Console();
    SnowModule& m = *module;
    std::vector<SoilEntry> properties(2);
    properties[0].LayerCount = properties[1].LayerCount = Layers;
    // One entry more than there are layers, as the layers count from 1.
    properties[1].thickness.assign(Layers + 1, 0.5);
    properties[1].DryDensity.assign(Layers + 1, 200.0);
    m.LinkLayeredSnow(true, properties.data(), 0.0);
    m.SetInputGrid(false);  // the air temperature of the layered snow
    if (WorldRank() != 0) return;  // one process slides the whole raster here
    // Snow only in the top-right cell (lowest in row 1 is (1,2)); its layers hold the same.
    m.snow_storage_total.grid[1][3] = m.snowstorage_solid.grid[1][3] = 100.0;
    layers[1][3][0] = layers[1][3][Layers] = 100.0;
    // The snow fills the last layer alone, so that is also the uppermost one with snow.
    run["upperIndexSnow"][1][3] = Layers;
    m.EndTimeStep(24, 3, 2, 2021);
    double moved = 0.0;
    for (int r = 1; r <= Rows; ++r)
        for (int c = 1; c <= Columns; ++c)
            if (m.snow_storage_total.grid[r][c] != snowtest::Nodata) {
                // Cell by cell the layers may differ from the storage by up to 5e-4 mm; the sum
                // over the raster is held to 1e-9 below. Comparing with the solid storage is
                // enough, since the snow set above is all solid.
                EXPECT_NEAR(layers[r][c][0], m.snowstorage_solid.grid[r][c], 5e-4) << r << "," << c;
                // Sums what the layers hold outside the starting cell.
                if (!(r == 1 && c == 3)) moved += layers[r][c][0];
            }
    // Snow reached other cells, and the layers hold the 100 mm as a whole.
    EXPECT_GT(moved, 0.5);
    EXPECT_NEAR(moved + layers[1][3][0], 100.0, 1e-9);
}

}  // namespace

}  // namespace snow_slides_mpi_test
}  // namespace
