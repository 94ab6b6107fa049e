// Static and dynamic glaciers in the snow step on 1 to 4 processes: every process computes its
// own rows on 4 threads over 24 hourly steps, with the same bits as one thread computing the
// whole raster; process 0 builds the same glacier table in both.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "snow/ice_firn_section.h"
#include "snow/snow_step_fixture.h"
#include "support/mpi_world.h"

namespace {
namespace snow_glacier_layouts_mpi_test {

namespace {

using kelvotest::WorldRank;
using kelvotest::WorldSize;
using snowtest::Grid;
using snowtest::IceFirn;
using snowtest::Nodata;
using snowtest::Section;
using snowtest::SteppingRun;

constexpr int Rows = 9, Columns = 7;

// Glaciers over a slope from 2600 m (row 1) down to 2200 m: static cells of ice (1), firn (2)
// and fractions; dynamic glaciers 3 (rows 2..4) and 5 (rows 6..8) of varying fractions.
void Terrain(SteppingRun& run, int glacierMethod)
{
    // The column term adds at most 21 m, less than the 50 m between rows, so no two cells share an
    // elevation.
    for (int r = 1; r <= Rows; ++r)
        for (int c = 1; c <= Columns; ++c) run["[elevation_model]"][r][c] = 2600.0 - 50.0 * r + 3.0 * c;
    if (glacierMethod < 10) {
        Grid* ice = run.Add("ice_firn", 0.0);
        // The three values run along the diagonals: (2,2) has sum 4 and gets 2.0, (2,3) gets 0.45
        // and (2,4) gets 1.0.
        for (int r = 2; r <= 8; ++r)
            for (int c = 2; c <= 6; ++c)
                ice->cells[r][c] = (r + c) % 3 == 0 ? 1.0 : (r + c) % 3 == 1 ? 2.0 : 0.45;
        return;
    }
    Grid* fraction = run.Add("GlacierizedCells", 0.0);
    Grid* codes = run.Add("GlacierCodes", Nodata);
    for (int r = 2; r <= 8; ++r)
        for (int c = 2; c <= 6; ++c) {
            // Row 5 keeps fraction 0 and a nodata code, so the two glaciers don't touch.
            if (r == 5) continue;
            // Only the edge columns are partly glacierized, from 0.4 in row 2 to 0.7 in row 8.
            fraction->cells[r][c] = c == 2 || c == 6 ? 0.3 + 0.1 * r / 2.0 : 1.0;
            codes->cells[r][c] = r < 5 ? 3.0 : 5.0;
        }
}

// The values depend on step and cell alone and are written to all rows, so both runs read
// identical input. The base temperature rises from -2 to 9.5 over the 24 steps, and precipitation
// falls in every fourth step.
void Weather(SteppingRun& run, int step)
{
    for (int r = 1; r <= Rows; ++r)
        for (int c = 1; c <= Columns; ++c) {
            run["temperature"][r][c] = -2.0 + 0.5 * step + std::sin(0.3 * r + 0.7 * c);
            run["precipitation"][r][c] = step % 4 == 0 ? 1.5 + std::cos(0.2 * r * c) : 0.0;
        }
}

Section DegreeDay()
{
    Section s(1);
    s.lines[2] = "0";
    s.lines[3] = "0";
    s.lines[4] = "0";
    return s;
}

// Flattens the results of rows first..last in a fixed order, so that equal positions in two
// vectors mean the same grid, cell and firn level. The glacier pack grids and the firn column are
// read for dynamic glaciers only.
std::vector<double> Grids(SnowModule& m, int first, int last, bool dynamic)
{
    std::vector<double> values;
    std::vector<double**> grids{m.snowstorage_solid.grid, m.snowstorage_liquid.grid, m.snowcover_outflow.grid,
                                m.glacier.meltFromFirn, m.glacier.meltFromIce};
    if (dynamic)
        for (double** g : {m.glacier.solid, m.glacier.liquid, m.glacier.snowMelt, m.glacier.firnTotal})
            grids.push_back(g);
    for (double** g : grids)
        for (int r = first; r <= last; ++r)
            for (int c = 1; c <= Columns; ++c) values.push_back(g[r][c]);
    if (dynamic)
        for (int r = first; r <= last; ++r)
            for (int c = 1; c <= Columns; ++c)
                for (int k = 0; k <= m.firn_levels; ++k) values.push_back(m.firnStack[r][c][k]);
    return values;
}

TEST(SnowGlacierLayouts, OwnRowsOnFourThreadsMatchTheWholeRasterOnOne)
{
    const int rank = WorldRank(), size = WorldSize();
    // Integer division gives adjoining ranges without gap or overlap: rank 1 of 4 gets 9 / 4 + 1 =
    // 3 to 18 / 4 = 4. The MPIRegions loop below has to use the same formula.
    const int first = rank * Rows / size + 1, last = (rank + 1) * Rows / size;
    for (int glacierMethod : {1, 11}) {
        const bool dynamic = glacierMethod > 10;
        const std::string section = DegreeDay().Text(IceFirn(glacierMethod).Text());

        SteppingRun split(Rows, Columns);
        Grid* regions = split.Add("MPIRegions", 0.0);
        for (int k = 0; k < size; ++k)
            for (int r = k * Rows / size + 1; r <= (k + 1) * Rows / size; ++r)
                for (int c = 1; c <= Columns; ++c) regions->cells[r][c] = k;
        // The row range has to be set before Make, which passes the settings to the module's
        // constructor.
        split.settings.firstRow = first;
        split.settings.lastRow = last;
        Terrain(split, glacierMethod);
        int code = -1;
        split.module = split.Make(section, code);
        ASSERT_EQ(code, 0) << split.capture.Console();
        split.module->SetInputGrid(false);

        // Each process also computes the whole raster itself, so the reference is at hand without
        // exchanging results.
        SteppingRun whole(Rows, Columns);
        Terrain(whole, glacierMethod);
        whole.module = whole.Make(section, code);
        ASSERT_EQ(code, 0) << whole.capture.Console();
        whole.module->SetInputGrid(false);

        // Guards against a match of two runs in which nothing melted.
        double melt = 0.0;
        for (int step = 0; step < 24; ++step) {
            Weather(split, step);
            Weather(whole, step);
            // The thread count outlasts the call, so it is set anew before each of the two steps.
            omp_set_num_threads(4);
            split.Step(step + 1, 20, 7, 2021);
            omp_set_num_threads(1);
            whole.Step(step + 1, 20, 7, 2021);
            for (int r = 1; r <= Rows; ++r)
                for (int c = 1; c <= Columns; ++c)
                    for (double v :
                         {whole.module->glacier.meltFromIce[r][c], whole.module->glacier.meltFromFirn[r][c]})
                        if (v > 0.0) melt += v;  // not the nodata outside the glacier cells
        }
        omp_set_num_threads(omp_get_num_procs());
        // Ice and firn melted over the day.
        EXPECT_GT(melt, 0.0) << glacierMethod;
        if (rank == 0 && dynamic) {
            const auto& own = split.module->glaciers.glacierTable;
            const auto& all = whole.module->glaciers.glacierTable;
            ASSERT_EQ(own.size(), 2u);
            ASSERT_EQ(all.size(), 2u);
            for (std::size_t l = 0; l < 2; ++l) {
                EXPECT_EQ(own[l].area, all[l].area);
                EXPECT_EQ(own[l].assignedCells, all[l].assignedCells);
            }
        }
        // A process without rows has still taken part in every step; it only has nothing to
        // compare.
        if (last < first) continue;
        const std::vector<double> mine = Grids(*split.module, first, last, dynamic);
        const std::vector<double> reference = Grids(*whole.module, first, last, dynamic);
        // The sizes must agree first, as memcmp reads mine.size() values from both vectors.
        ASSERT_EQ(mine.size(), reference.size());
        // Comparing bytes is stricter than ==: 0.0 and -0.0 differ here.
        EXPECT_EQ(std::memcmp(mine.data(), reference.data(), mine.size() * sizeof(double)), 0)
            << glacierMethod;
    }
}

}  // namespace

}  // namespace snow_glacier_layouts_mpi_test
}  // namespace
