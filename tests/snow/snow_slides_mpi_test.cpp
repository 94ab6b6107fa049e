// A slide method on 1 to 4 processes: process 0 alone holds the deposition limit and the
// elevation order, over every row, and the slide masses over every row; the other processes
// hold their own rows.
#include <gtest/gtest.h>

#include <algorithm>

#include "snow/snow_fixture.h"
#include "support/mpi_world.h"

namespace {

using kelvotest::WorldRank;
using kelvotest::WorldSize;
using snowtest::Section;
using snowtest::SnowRun;

constexpr int Rows = 6, Columns = 3;

TEST(SnowSlides, OnlyProcessZeroHoldsTheSlideGridsOverEveryRow)
{
    SnowRun run(Rows, Columns);
    run.AllMethodInputs();
    // Elevations rise with row and column; (6,3) is the highest cell.
    for (int r = 1; r <= Rows; ++r)
        for (int c = 1; c <= Columns; ++c) run["[elevation_model]"][r][c] = 100.0 * r + c;
    const int rank = WorldRank(), size = WorldSize();
    run.settings.firstRow = rank * Rows / size + 1;
    run.settings.lastRow = (rank + 1) * Rows / size;
    int code = -1;
    auto module = run.Make(Section(7), code);
    ASSERT_EQ(code, 0) << run.capture.Console();
    if (rank == 0) {
        for (const schneemodellklasse::SnowGrid* g :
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
        EXPECT_EQ(module->elev_order_row.grid[1][1], snowtest::Nodata);
    } else {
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

}  // namespace
