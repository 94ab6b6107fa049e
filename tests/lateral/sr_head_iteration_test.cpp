// Flow-path method 6 on small catchments: a land cell beside a river cell against the closed
// form of the implicit update, river grids without nodata, zone borders, and the handling of
// non-finite heads.
#include <gtest/gtest.h>

#include <omp.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "lateral/sr_v_catchment.h"
#include "support/error_code.h"
#include "support/test_files.h"

namespace {
namespace sr_head_iteration_test {

using kelvotest::SurfaceCatchment;
using kelvotest::SurfaceTerrain;
using kelvotest::VCatchment;

namespace {

// A row of cells: grounds, zone codes and which one is a river cell (nodata river grids
// elsewhere), 20 m cells, Strickler 12.5.
SurfaceTerrain RowTerrain(std::vector<double> grounds, std::vector<double> zones, int river)
{
    SurfaceTerrain t;
    t.inside = [](int, int) { return true; };
    t.zone = [=](int, int c) { return zones[c - 1]; };
    t.ground = [=](int, int c) { return grounds[c - 1]; };
    t.riverDepth = [=](int, int c) { return c == river ? 0.5 : SurfaceCatchment::Nodata; };
    t.riverWidth = [=](int, int c) { return c == river ? 2.0 : SurfaceCatchment::Nodata; };
    t.landuse = [](int, int) { return 1.0; };
    t.cellSize = 20.0;
    return t;
}

// One soil step of one hour in one sub-step with the given sweeps; direct runoff per cell (mm).
std::unique_ptr<SurfaceRoutingModule> RunRow(SurfaceCatchment& k, int flag, const std::vector<double>& direct,
                                             int sweeps)
{
    int code = 0;
    auto module = k.Module(SurfaceCatchment::Section(flag, 6, 3600, 3600, true, 60, sweeps), code);
    EXPECT_EQ(code, 0) << k.console.str();
    module->InitTracers(code, 0, nullptr, &k.registry, StatisticRegistry::Capacity);
    module->BeginTimeStep(1, 15, 6, 2020);
    for (std::size_t c = 1; c <= direct.size(); ++c) k.Grid("directflow")[1][c] = direct[c - 1];
    module->RunTimeStep(1, 15, 6, 2020);
    return module;
}

}  // namespace

TEST(SurfaceRoutingHeadIteration, LandCellBesideARiverCellFollowsTheClosedForm)
{
    kelvotest::TempDir dir;
    SurfaceCatchment k(dir.path(), 1, 2, false, {}, RowTerrain({10.0, 9.0}, {11, 11}, 2));
    auto module = RunRow(k, 1, {10.0, 0.0}, 1);
    EXPECT_EQ(module->HeadSweeps(), 1);
    // Own value o = depth * 12.5, the river cell's its Manning value: the east face takes
    // the harmonic mean. In row 1 the north face reuses the south coefficient (0 here, no
    // southern neighbour) and in column 1 the west face the east one, with the cell's own
    // level; the river cell counts with the land cell's ground. A / dt = 400 / 3600.
    const double h0 = 10.01, o = 0.01 * 12.5, K = 2 * o * 12.5 / (o + 12.5), A = 400.0 / 3600;
    const double head = (A * h0 + K * 10.0 + K * h0) / (A + 2 * K);
    EXPECT_NEAR(k.Grid("SurfStorSiltingUp")[1][1], (head - 10.0) * 1000, 1e-9);
    // What left the land cell went to the river cell.
    EXPECT_NEAR(k.Grid("directflow")[1][2], (h0 - head) * 1000, 1e-9);
    EXPECT_EQ(k.Grid("directflow")[1][1], 0.0);
}

TEST(SurfaceRoutingHeadIteration, ZoneBordersBlockTheFlowUnderFlowControlThree)
{
    for (int flag : {1, 3}) {
        kelvotest::TempDir dir;
        SurfaceCatchment k(dir.path(), 1, 2, false, {}, RowTerrain({10.0, 9.9}, {11, 22}, 0));
        auto module = RunRow(k, flag, {10.0, 0.0}, 20);
        const double moved = k.Grid("SurfStorSiltingUp")[1][2];
        if (flag == 3) {
            EXPECT_EQ(moved, 0.0);
            EXPECT_NEAR(k.Grid("SurfStorSiltingUp")[1][1], 10.0, 1e-9);
        } else {
            EXPECT_GT(moved, 0.0);
            EXPECT_NEAR(moved + k.Grid("SurfStorSiltingUp")[1][1], 10.0, 1e-9);
        }
    }
}

TEST(SurfaceRoutingHeadIteration, RiverGridsOfZeroEverywhereMoveNothing)
{
    kelvotest::TempDir dir;
    SurfaceTerrain t = RowTerrain({10.0, 9.5, 9.0}, {11, 11, 11}, 0);
    t.riverDepth = t.riverWidth = [](int, int) { return 0.0; };
    SurfaceCatchment k(dir.path(), 1, 3, false, {}, t);
    auto module = RunRow(k, 1, {5.0, 4.0, 3.0}, 10);
    for (int c = 1; c <= 3; ++c) {
        EXPECT_NEAR(k.Grid("SurfStorSiltingUp")[1][c], 6.0 - c, 1e-9) << c;
        EXPECT_EQ(k.Grid("directflow")[1][c], 0.0) << c;
    }
}

namespace {

// The V of 5 x 6 cells with method 6, every head 1 cm above ground and all faces closed
// but the north faces of the last column's cells in rows 2, 4 and 6, whose start heads are
// infinite: one sweep finds exactly these three non-finite heads.
struct NonFiniteHeads {
    kelvotest::TempDir dir;
    VCatchment v{dir.path(), false, 2, 6};
    std::string cwd;

    explicit NonFiniteHeads(bool dumpMode, bool closeAfterDump)
    {
        EXPECT_TRUE(v.Start(6));
        v.module->SetDumpOptions(dumpMode, closeAfterDump, false, 2);
        v.module->BeginTimeStep(1, 15, 6, 2020);
        SurfaceRoutingModule& m = *v.module;
        for (int r = 1; r <= 6; ++r)
            for (int c = 1; c <= 5; ++c) {
                m.head[r][c] = m.headOld[r][c] = m.dem[r][c] + 0.01;
                m.roughnessX[r][c] = m.roughnessY[r][c] = 0.0;
            }
        for (int r : {2, 4, 6}) {
            m.roughnessY[r - 1][5] = 1.0;
            m.headOld[r][5] = HUGE_VAL;
        }
        char buffer[4096];
        cwd = getcwd(buffer, sizeof buffer) ? buffer : ".";
        EXPECT_EQ(chdir(dir.path().c_str()), 0);
    }
    ~NonFiniteHeads() { EXPECT_EQ(chdir(cwd.c_str()), 0); }
};

}  // namespace

TEST(SurfaceRoutingHeadIteration, NonFiniteHeadsAreDumpedUpToTheLimitAndNeverConverge)
{
    const int threads = omp_get_max_threads();
    omp_set_num_threads(4);
    NonFiniteHeads n(true, false);
    const double change = n.v.module->IterateHead(1, 10.0);
    omp_set_num_threads(threads);
    EXPECT_EQ(change, HUGE_VAL);
    EXPECT_EQ(n.v.module->DumpCount(), 3);
    int files = 0;
    for (int r : {2, 4, 6}) {
        const std::string name = n.dir.file("surfrout_dump_row_" + std::to_string(r) + "_col_5_iteration_1_2020061501.dmp");
        if (!kelvotest::FileExists(name)) continue;
        ++files;
        const std::string bytes = kelvotest::ReadFile(name);
        ASSERT_EQ(bytes.size(), 472u);
        const double* d = reinterpret_cast<const double*>(bytes.data());
        EXPECT_EQ(d[0], 10.0);                                  // dt
        EXPECT_EQ(d[5], n.v.module->dem[r][5]);                 // ground of the cell
        EXPECT_EQ(d[7], -9999.0);                               // no eastern neighbour
        EXPECT_EQ(d[35], HUGE_VAL);                             // the new head
        EXPECT_EQ(d[42], 1.0);                                  // K of the north face
        EXPECT_EQ(d[51], 20.0);                                 // Lx
    }
    EXPECT_EQ(files, 2);
}

TEST(SurfaceRoutingHeadIteration, NonFiniteHeadEndsTheRunWith199)
{
    {
        NonFiniteHeads n(true, true);
        EXPECT_EQ(kelvotest::ErrorCodeOf([&] { n.v.module->IterateHead(1, 10.0); }), 199);
        EXPECT_NE(n.v.catchment->console.str().find("command line option -closeAfterDump active!"), std::string::npos);
        EXPECT_EQ(n.v.module->DumpCount(), 3);  // after the sweep
    }
    NonFiniteHeads quiet(false, false);
    EXPECT_EQ(kelvotest::ErrorCodeOf([&] { quiet.v.module->IterateHead(1, 10.0); }), 199);
    EXPECT_NE(quiet.v.catchment->console.str().find(
                  "non-finite water surface head inf of cell (row 2, column 5) on 2020-06-15 01:00 in "
                  "SurfaceRoutingModel"),
              std::string::npos)
        << quiet.v.catchment->console.str();
    EXPECT_FALSE(kelvotest::FileExists(quiet.dir.file("surfrout_dump_row_2_col_5_iteration_1_2020061501.dmp")));
}

}  // namespace sr_head_iteration_test
}  // namespace
