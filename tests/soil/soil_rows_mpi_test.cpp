// The cell loop of the sub-steps on 1 to 3 processes: every process's cells end bit-identical
// to those of the whole raster computed on one process.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <mpi.h>

#include "soil_fixture.h"
#include "support/mpi_world.h"

namespace {

using kelvotest::WorldRank;
using kelvotest::WorldSize;

constexpr int Rows = 12, Columns = 8;

int Owner(int r)
{
    return std::min(WorldSize() - 1, (r - 1) * WorldSize() / Rows);
}

// Theta, heads and the booked terms of the rows of this process after three sub-steps.
std::vector<double> SubSteps(bool split)
{
    soiltest::SoilRun run(Rows, Columns, 8);
    double** rain = run.Add("precipitation", 0.0)->cells;
    for (int r = 1; r <= Rows; ++r)
        for (int c = 1; c <= Columns; ++c) {
            rain[r][c] = (r * 5 + c * 3) % 7 * 1.3;
            run["pot_transpiration1"][r][c] = 0.04 * ((r + c) % 6);
            run["potential_evaporation"][r][c] = 0.03 * ((r * c) % 3);
            run["root_depth1"][r][c] = 0.15 * ((r + c) % 7);
            run["[elevation_model]"][r][c] = 900.0 + 3.0 * r + c;
        }
    if (split) {
        run.settings.firstRow = Rows + 1;
        run.settings.lastRow = 0;
        for (int r = 1; r <= Rows; ++r)
            if (Owner(r) == WorldRank()) {
                run.settings.firstRow = std::min(run.settings.firstRow, r);
                run.settings.lastRow = r;
            }
        double** regions = run.Add("MPIRegions", 0.0)->cells;
        for (int r = 1; r <= Rows; ++r)
            for (int c = 1; c <= Columns; ++c) regions[r][c] = Owner(r);
    }
    soiltest::WorkingDirectory here(run.capture.dir.path());
    int code = -1;
    auto m = run.Module(soiltest::Section{}, code);
    EXPECT_EQ(code, 0) << run.capture.Console();
    std::vector<double> v;
    if (code != 0) return v;
    m->SetInputGrid(1);
    for (int step = 0; step < 3; ++step) m->ComputeSoilColumnsRows(step, 2, 7, 2021);
    SoilGrids& g = m->grids;
    for (int r = 1; r <= Rows; ++r) {
        if (Owner(r) != WorldRank()) continue;
        for (int c = 1; c <= Columns; ++c) {
            for (int k = 1; k <= m->L; ++k)
                v.insert(v.end(), {g.theta.stack[r][c][k], g.hydraulicHeads.stack[r][c][k]});
            for (SoilGrid* grid : {&g.directflow, &g.interflow, &g.baseflow, &g.groundwaterDistance, &g.SB2})
                v.push_back(grid->grid[r][c]);
        }
    }
    MPI_Barrier(MPI_COMM_WORLD);
    return v;
}

TEST(SoilRowsMpi, EveryProcessComputesItsRowsAsTheWholeRasterDoes)
{
    const std::vector<double> whole = SubSteps(false);
    const std::vector<double> split = SubSteps(true);
    ASSERT_FALSE(split.empty());
    EXPECT_EQ(split, whole);
}

}  // namespace
