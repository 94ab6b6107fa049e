// Sub-steps of the groundwater module on 1 to 4 processes whose cells are dealt row-major, so
// that rows are shared by two or three processes, and on 1 and 4 threads: every head, flux,
// balance, baseflow and tracer value and every sweep count equals, bit for bit, those of a run in
// which each process computes the whole raster alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include <mpi.h>
#include <omp.h>

#include "gw_fixture.h"
#include "support/mpi_world.h"

namespace {
namespace gw_module_mpi_test {

namespace {

using gwtest::Nodata;
using kelvotest::WorldRank;
using kelvotest::WorldSize;

constexpr int Rows = 23, Columns = 27, Steps = 4;

struct Result {
    std::vector<double> values;  // per grid and cell, nodata outside the own cells
    std::vector<int> sweeps;     // per sub-step and layer
};

Result Run(bool split, int threads, int method)
{
    gwtest::GwRun run(Rows, Columns, 2);
    // Outside the catchment: the corners and a hole in the middle of a row.
    for (int r = 1; r <= Rows; ++r)
        for (int c = 1; c <= Columns; ++c)
            if (r + c < 5 || (r == 12 && c >= 9 && c <= 11) || (r > 20 && c > 24))
                run.zones->cells[r][c] = Nodata;
    for (int r = 1; r <= Rows; ++r)
        for (int c = 1; c <= Columns; ++c) {
            run["[elevation_model]"][r][c] = 500.0 + 0.3 * r + 0.1 * c;
            run["groundwater_distance"][r][c] = -1.0 - 0.02 * ((r * 7 + c * 3) % 11);
            run["gw_k_x_1"][r][c] = 1e-4 * (1.0 + 0.1 * ((r + 2 * c) % 5));
            run["gw_k_y_2"][r][c] = 1e-4 * (1.0 + 0.1 * ((3 * r + c) % 4));
        }
    run["gw_boundary_fix_q_2"][14][16] = -2e-6;  // a well
    run["gw_boundary_fix_h_2"][3][20] = 499.0;
    run["gw_boundary_fix_h_1"][20][5] = 503.0;
    if (split) {
        // Rank 1 takes a dozen cells inside one row, the others equal shares.
        long cells = 0;
        for (int r = 1; r <= Rows; ++r)
            for (int c = 1; c <= Columns; ++c) cells += run.In(r, c) ? 1 : 0;
        std::vector<long> quota(static_cast<std::size_t>(WorldSize()), cells / WorldSize());
        if (WorldSize() > 1) quota[1] = 12;
        run.Split(quota);
    }
    gwtest::Section section;
    section.method = method;
    int code = -1;
    auto m = run.Module(section, code);
    EXPECT_EQ(code, 0) << run.capture.Console();
    if (code != 0) return {};
    m->SetSubStepCount(method == 1 ? 1 : 60);
    // A radioactive tracer that starts uneven in both layers.
    std::vector<TracerInfo> tracers(2);
    tracers[1].name = "NO3";
    tracers[1].radioactive = 1;
    tracers[1].half_time = 2.0;
    tracers[1].path = run.directory;
    tracers[1].statext = tracers[1].gridext = "txt";
    m->InitTracers(code, 1, tracers.data(), &run.registry, StatisticRegistry::Capacity);
    EXPECT_EQ(code, 0) << run.capture.Console();
    for (int i = 1; i <= 2; ++i) {
        const StatisticLayer& layer = m->statisticItems[1].layers[i];
        const GridEntry& entry = run.table.entries()[layer.gridIndex];
        for (long r = entry.firstRow; r <= entry.lastRow; ++r)
            for (int c = 1; c <= Columns; ++c)
                if (run.In(r, c)) layer.grid[r][c] = 1.0 + (r * 5 + c * i) % 7;
    }
    omp_set_num_threads(threads);
    m->UseThreads(threads > 1);
    Result result;
    for (int s = 1; s <= Steps; ++s) {
        m->BeginTimeStep(s, 1, 6, 2005);
        for (int k = 0; k < (method == 1 ? 1 : 5); ++k) {
            m->RunTimeStep(s, 1, 6, 2005);
            for (int i = 1; i <= 2; ++i) result.sweeps.push_back(m->lastFigures.sweeps[i]);
        }
    }
    std::vector<double**> grids = {m->heads[1],
                                   m->heads[2],
                                   m->flowX[1],
                                   m->flowY[2],
                                   m->balance[1],
                                   m->balance[2],
                                   run["baseflow"],
                                   m->statisticItems[1].layers[1].grid,
                                   m->statisticItems[1].layers[2].grid};
    for (double** grid : grids)
        for (int r = 1; r <= Rows; ++r)
            for (int c = 1; c <= Columns; ++c) {
                const bool own = run.In(r, c) && (!split || run.owner[r][c] == WorldRank());
                result.values.push_back(own ? grid[r][c] : 0.0);
            }
    if (split) {
        std::vector<double> all(result.values.size());
        MPI_Allreduce(result.values.data(), all.data(), static_cast<int>(all.size()), MPI_DOUBLE, MPI_SUM,
                      MPI_COMM_WORLD);
        result.values = all;
    }
    return result;
}

bool BitEqual(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

void ExpectSplitEqualsWhole(int method)
{
    const Result whole = Run(false, 1, method);
    ASSERT_FALSE(whole.values.empty());
    // The well drew the second layer down: the case is not at rest.
    const double wellHead = whole.values[Rows * Columns + 13 * Columns + 15];
    EXPECT_LT(wellHead, 500.0 + 0.3 * 14 + 1.6 - 1.0 - 0.02 * ((14 * 7 + 16 * 3) % 11) - 1e-3);
    for (const int threads : {1, 4}) {
        const Result split = Run(true, threads, method);
        ASSERT_EQ(split.values.size(), whole.values.size());
        EXPECT_EQ(split.sweeps, whole.sweeps) << threads;
        int differing = 0;
        for (std::size_t i = 0; i < whole.values.size(); ++i)
            if (!BitEqual(split.values[i], whole.values[i]) && differing++ < 5)
                ADD_FAILURE() << "value " << i << " (grid " << i / (Rows * Columns) << ", row "
                              << i % (Rows * Columns) / Columns + 1 << ", column " << i % Columns + 1
                              << ") threads " << threads << ": " << split.values[i] << " vs "
                              << whole.values[i];
        EXPECT_EQ(differing, 0);
    }
    omp_set_num_threads(omp_get_num_procs());
}

TEST(GroundwaterModuleMpi, OverRelaxationHeadsAndSweepsDoNotDependOnTheSplit)
{
    ExpectSplitEqualsWhole(1);
}

TEST(GroundwaterModuleMpi, LineMethodHeadsDoNotDependOnTheSplit)
{
    ExpectSplitEqualsWhole(2);
}

}  // namespace

}  // namespace gw_module_mpi_test
}  // namespace
