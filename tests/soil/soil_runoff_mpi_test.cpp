// Runoff of the subbasins on 1 to 3 processes and 1 or 3 threads: the zone records and Qg of
// every step, from the first step of a cold start (pre-fill of the zones, initial runoff) on,
// are bit-identical to those of the whole raster on one process and one thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <mpi.h>
#include <omp.h>

#include "soil_fixture.h"
#include "support/mpi_world.h"

namespace {
namespace soil_runoff_mpi_test {

namespace {

using kelvotest::WorldRank;
using kelvotest::WorldSize;

constexpr int Rows = 9, Columns = 6;

// Qg of both subbasins after each of eight hourly steps and the direct-flow, interflow and
// base-flow sums booked in each step, on process 0; the rows belong to process 0 alone or are
// split over every process. Some cells are partly or wholly glacier.
std::vector<double> Runoff(bool split, int threads)
{
    soiltest::OmpThreads team(threads);
    auto owner = [split](int r) { return split ? std::min(WorldSize() - 1, (r - 1) * WorldSize() / Rows) : 0; };
    soiltest::SoilRun run(Rows, Columns, 6);
    double** rain = run.Add("precipitation", 0.0)->cells;
    double** times = run.Add("flow_times", 0.0)->cells;
    run.DealRows(owner);
    for (int r = 1; r <= Rows; ++r)
        for (int c = 1; c <= Columns; ++c) {
            rain[r][c] = (r * 5 + c * 3) % 7 * 2.5;
            times[r][c] = 3600.0 * ((r + 2 * c) % 4) + 10.0;
            run["pot_transpiration1"][r][c] = 0.04 * ((r + c) % 6);
        }
    soiltest::WorkingDirectory here(run.capture.dir.path());
    soiltest::Section section;
    section.table = {"1.5 3", "4 2", "1 1", "0.5 0.5", "0.2 0.3", "0.1 0.1"};
    int code = -1;
    auto m = run.Module(section, code);
    EXPECT_EQ(code, 0) << run.capture.Console();
    std::vector<double> q;
    if (code != 0) return q;
    m->SetInputGrid(1);
    int error = -1;
    m->InitTracers(error, 0, nullptr, nullptr, 0);
    EXPECT_EQ(error, 0);
    m->SetMode(1);
    kelvotest::Grid glacier(Rows, Columns, 0.0);
    for (int r = 1; r <= Rows; ++r)
        for (int c = 1; c <= Columns; ++c) glacier.cells[r][c] = (r * c) % 5 == 0 ? 0.35 : (r + c) % 7 == 0 ? 1.0 : 0.0;
    m->inputs.glacier = glacier.cells;
    if (WorldRank() == 0) q.insert(q.end(), {m->Qg[0][1], m->Qg[0][2]});
    for (long h = 0; h < 8; ++h) {
        m->BeginTimeStep(h, 3, 4, 2020);
        m->RunTimeStep(h, 3, 4, 2020);
        if (WorldRank() == 0)
            for (int s = 1; s <= 2; ++s) {
                for (auto* records : {&m->zoneFZT_QD, &m->zoneFZT_QI})
                    for (const ZoneRecord& z : (*records)[0][s]) q.insert(q.end(), {z.n, z.sx, z.RelCellSum});
                const ZoneRecord& b = m->baseflowSums[s];
                q.insert(q.end(), {b.n, b.sx, b.RelCellSum});
            }
        m->EndTimeStep(h, 3, 4, 2020);
        if (WorldRank() == 0) q.insert(q.end(), {m->Qg[0][1], m->Qg[0][2]});
    }
    MPI_Barrier(MPI_COMM_WORLD);
    return q;
}

TEST(SoilRunoffMpi, RecordsAndQgOfEveryStepAreThoseOfTheWholeRasterOnOneProcessAndThread)
{
    const std::vector<double> whole = Runoff(false, 1);
    const std::vector<double> split = Runoff(true, 3);
    const std::vector<double> threads = Runoff(false, 3);
    if (WorldRank() != 0) return;
    ASSERT_GT(whole.size(), 18u);
    ASSERT_EQ(split.size(), whole.size());
    ASSERT_EQ(threads.size(), whole.size());
    EXPECT_GT(*std::max_element(whole.begin(), whole.end()), 0.0);
    for (std::size_t i = 0; i < whole.size(); ++i) {
        ASSERT_EQ(split[i], whole[i]) << "value " << i;
        ASSERT_EQ(threads[i], whole[i]) << "value " << i;
    }
}

}  // namespace

}  // namespace soil_runoff_mpi_test
}  // namespace
