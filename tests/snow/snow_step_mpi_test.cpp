// The snow step on 1 to 4 processes: every process computes its own rows of an energy-balance
// method over 48 hourly steps, with the same bits as a computation of the whole raster.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "snow/snow_step_fixture.h"
#include "support/mpi_world.h"

namespace {
namespace snow_step_mpi_test {

namespace {

using kelvotest::WorldRank;
using kelvotest::WorldSize;
using snowtest::Grid;
using snowtest::Section;
using snowtest::SteppingRun;

constexpr int Rows = 9, Columns = 7;

void Weather(SteppingRun& run, int step)
{
    for (int r = 1; r <= Rows; ++r)
        for (int c = 1; c <= Columns; ++c) {
            run["temperature"][r][c] = -6.0 + 0.25 * step + std::sin(0.3 * r + 0.7 * c);
            run["precipitation"][r][c] = step % 5 == 0 ? 1.0 + std::cos(0.2 * r * c) : 0.0;
            run["AspectCorrectedGlobalRadiation"][r][c] = 300.0 * (1.0 + std::sin(0.26 * step));
            run["deposition_index"][r][c] = 0.3 * std::sin(0.1 * r - 0.2 * c);
        }
}

std::vector<double> Grids(SnowModule& m, int first, int last)
{
    std::vector<double> values;
    for (const auto* g : {&m.snowstorage_solid, &m.snowstorage_liquid, &m.snowtemp, &m.surftemp,
                          &m.snowcover_outflow, &m.melt_from_snowcover, &m.snow_age, &m.snow_fraction})
        for (int r = first; r <= last; ++r)
            for (int c = 1; c <= Columns; ++c) values.push_back(g->grid[r][c]);
    for (int r = first; r <= last; ++r)
        for (int c = 1; c <= Columns; ++c) values.push_back(m.albedo[r][c]);
    return values;
}

TEST(SnowStepProcesses, OwnRowsMatchTheWholeRasterBitForBit)
{
    const int rank = WorldRank(), size = WorldSize();
    const int first = rank * Rows / size + 1, last = (rank + 1) * Rows / size;

    // The raster split by rows, each process owning its rows.
    SteppingRun split(Rows, Columns);
    Grid* regions = split.Add("MPIRegions", 0.0);
    for (int k = 0; k < size; ++k)
        for (int r = k * Rows / size + 1; r <= (k + 1) * Rows / size; ++r)
            for (int c = 1; c <= Columns; ++c) regions->cells[r][c] = k;
    split.settings.firstRow = first;
    split.settings.lastRow = last;
    SnowModule& parts = split.Start(Section(7));

    // The whole raster in this process.
    SteppingRun whole(Rows, Columns);
    SnowModule& all = whole.Start(Section(7));
    double outflow = 0.0;
    for (int step = 0; step < 48; ++step) {
        Weather(split, step);
        Weather(whole, step);
        split.Step(step % 24, 10 + step / 24, 3, 2021);
        whole.Step(step % 24, 10 + step / 24, 3, 2021);
        for (int r = first; r <= last; ++r) outflow += all.snowcover_outflow.grid[r][2];
    }
    if (last < first) return;
    const std::vector<double> own = Grids(parts, first, last), reference = Grids(all, first, last);
    ASSERT_EQ(own.size(), reference.size());
    EXPECT_EQ(std::memcmp(own.data(), reference.data(), own.size() * sizeof(double)), 0);
    // Snow fell and melted over the two days.
    EXPECT_GT(outflow, 0.0);
}

}  // namespace

}  // namespace snow_step_mpi_test
}  // namespace
