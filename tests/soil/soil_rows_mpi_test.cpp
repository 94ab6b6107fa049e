// The cell loop of the sub-steps on 1 to 3 processes and 1 or 4 threads: every process's cells
// end bit-identical to those of the whole raster computed on one process with one thread, with
// and without heat transfer; with it, glacier cells take the profile of their nearest computed
// cell, also from another process.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <mpi.h>
#include <omp.h>

#include "soil_fixture.h"
#include "support/mpi_world.h"

namespace {
namespace soil_rows_mpi_test {

namespace {

using kelvotest::WorldRank;
using kelvotest::WorldSize;

constexpr int Rows = 12, Columns = 8;

// A block of glacier cells, rows 5..7 and columns 2..4: on 3 processes rows 1-4, 5-8 and 9-12.
bool GlacierCell(int r, int c)
{
    return r >= 5 && r <= 7 && c >= 2 && c <= 4;
}

int Owner(int r)
{
    return std::min(WorldSize() - 1, (r - 1) * WorldSize() / Rows);
}

// Theta, heads, the booked terms and with heat transfer the temperatures and thaw depths of the
// rows of this process after three sub-steps.
std::vector<double> SubSteps(bool split, bool heat, int threads)
{
    omp_set_num_threads(threads);
    soiltest::SoilRun run(Rows, Columns, 8);
    double** rain = run.Add("precipitation", 0.0)->cells;
    double** air = run.Add("temperature", 0.0)->cells;
    for (int r = 1; r <= Rows; ++r)
        for (int c = 1; c <= Columns; ++c) {
            rain[r][c] = (r * 5 + c * 3) % 7 * 1.3;
            run["pot_transpiration1"][r][c] = 0.04 * ((r + c) % 6);
            run["potential_evaporation"][r][c] = 0.03 * ((r * c) % 3);
            run["root_depth1"][r][c] = 0.15 * ((r + c) % 7);
            run["[elevation_model]"][r][c] = 900.0 + 3.0 * r + c;
            air[r][c] = -12.0 + 1.5 * ((r * 3 + c) % 9);
        }
    if (split) {
        run.DealRows(Owner);
    }
    soiltest::WorkingDirectory here(run.capture.dir.path());
    int code = -1;
    soiltest::Section section;
    if (heat) section.extra = soiltest::HeatSection("60", "600");
    auto m = run.Module(section, code);
    EXPECT_EQ(code, 0) << run.capture.Console();
    std::vector<double> v;
    if (code != 0) return v;
    m->SetInputGrid(1);
    kelvotest::Grid glacier(Rows, Columns, 0.0);
    for (int r = 1; r <= Rows; ++r)
        for (int c = 1; c <= Columns; ++c) glacier.cells[r][c] = GlacierCell(r, c) ? 1.0 : 0.2;
    m->inputs.glacier = glacier.cells;
    for (int step = 0; step < 3; ++step) {
        m->BeginTimeStep(step, 2, 1, 2021);
        m->ComputeSoilColumnsRows(step, 2, 1, 2021);
    }
    SoilGrids& g = m->grids;
    for (int r = 1; r <= Rows; ++r) {
        if (Owner(r) != WorldRank()) continue;
        for (int c = 1; c <= Columns; ++c) {
            for (int k = 1; k <= m->L; ++k)
                v.insert(v.end(), {g.theta.stack[r][c][k], g.hydraulicHeads.stack[r][c][k]});
            for (SoilGrid* grid : {&g.directflow, &g.interflow, &g.baseflow, &g.groundwaterDistance, &g.SB2})
                v.push_back(grid->grid[r][c]);
            if (heat) {
                for (int k = 0; k <= m->L; ++k) v.push_back(g.soilTemperature.stack[r][c][k]);
                v.push_back(g.thawDepth.grid[r][c]);
            }
        }
    }
    // The centre of the glacier block: ring 1 holds glacier cells only, ring 2 is scanned from its
    // top row, left to right, so the donor is (4, 1), two rows up on another process when split.
    // The split run equals this one, so its cross-process donor is checked too.
    if (heat && !split) {
        const double shift = (g.geodeticHeads.stack[4][1][1] - g.geodeticHeads.stack[6][3][1]) * 0.007;
        for (int k = 0; k <= m->L; ++k)
            EXPECT_DOUBLE_EQ(g.soilTemperature.stack[6][3][k], g.soilTemperature.stack[4][1][k] + shift) << k;
        EXPECT_NE(shift, 0.0);
        EXPECT_EQ(g.directflow.grid[6][3], 0.0);
    }
    MPI_Barrier(MPI_COMM_WORLD);
    return v;
}

TEST(SoilRowsMpi, EveryProcessComputesItsRowsAsTheWholeRasterDoes)
{
    for (bool heat : {false, true}) {
        const std::vector<double> whole = SubSteps(false, heat, 1);
        const std::vector<double> split = SubSteps(true, heat, 4);
        ASSERT_FALSE(split.empty());
        EXPECT_EQ(split, whole) << "heat " << heat;
        EXPECT_EQ(SubSteps(false, heat, 4), whole) << "heat " << heat;
    }
}

}  // namespace

}  // namespace soil_rows_mpi_test
}  // namespace
