// The closed depressions that the surface routing names at start-up, on 1 to 4 processes: the
// rows are split in blocks, so that on 2 and 3 processes a pit lies in the rows of one process
// and its rim, or the rest of the pit, in those of another. Process 0 says the same on every
// layout; the other processes say nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "lateral/sr_fixture.h"
#include "support/mpi_world.h"

namespace {
namespace sr_depressions_mpi_test {

using kelvotest::SharedTempDir;
using kelvotest::SurfaceCatchment;

namespace {

constexpr int Rows = 12, Columns = 10;
constexpr double CellSize = 25.0;

// A plane falling to the south-east, to the river of the fixture along the last column of the
// lower half, with the pits dug into it: every other cell drains.
double Plane(int r, int c)
{
    return 500.0 - 0.8 * r - 0.5 * c;
}

struct Pit {
    int row, column;
    double dug;  // m below the plane
};

std::string Text(const SurfaceCatchment& catchment)
{
    return catchment.console.str();
}

}  // namespace

TEST(SurfaceRoutingDepressions, StartUpNamesCountDepthAndPlaceAlikeOnEveryLayout)
{
    struct Case {
        const char* what;
        int method;  // 1: the ground steers the water, 3: its surface does
        std::vector<Pit> pits;
        std::string expected;  // empty: no word of depressions
    };
    // Pit A: (8, 3) spills into (9, 4), 3 - 0.8 - 0.5 = 1.7 m below it (rows 8 and 9 lie with two
    // processes on 3). Pit B: (4, 6) and (5, 6) 5 m down, spilling at (6, 7), 1.3 m below (5, 6)'s
    // plane: 3.7 m at (5, 6), (4, 6) 0.8 + 5 - 1.3 - 0.8 = 2.9 m, rows 4 and 5 on two processes on
    // 3; on the ground alone (4, 6) drains into (5, 6), which keeps the water. A pit on the river
    // (10, 10) is a channel's, not a depression.
    char where[120];
    std::snprintf(where, sizeof where, "; the deepest is 3.70 m deep, at row 5, column 6 (x %.1f, y %.1f)",
                  5.5 * CellSize, (Rows - 5 + 0.5) * CellSize);
    const std::string opening = "surface routing: 2 closed depressions outside lakes and river cells (";
    const std::string keep = " cells) keep the surface water that reaches them";
    const std::vector<Pit> pits = {{8, 3, 3.0}, {4, 6, 5.0}, {5, 6, 5.0}, {10, 10, 4.0}};
    const std::vector<Case> cases = {
        {"the plane", 1, {}, ""},
        {"the plane with a pit on the river", 3, {{10, 10, 4.0}}, ""},
        {"two pits, one of two cells, the water surface steering", 3, pits, opening + "3" + keep + where},
        {"two pits, one of two cells, the ground steering", 1, pits,
         opening + "2" + keep +
             " (flow-path method 1 or 2: water moves to lower cells only, a flat holds it too)" + where},
    };
    for (const Case& k : cases) {
        SharedTempDir dir;
        kelvotest::SurfaceTerrain terrain;
        terrain.cellSize = CellSize;
        terrain.inside = [](int, int) { return true; };
        terrain.ground = [&k](int r, int c) {
            double z = Plane(r, c);
            for (const Pit& p : k.pits)
                if (p.row == r && p.column == c) z -= p.dug;
            return z;
        };
        SurfaceCatchment catchment(dir.path(), Rows, Columns, true, {}, terrain);
        int code = 0;
        auto module = catchment.Module(SurfaceCatchment::Section(1, k.method), code);
        ASSERT_EQ(code, 0) << Text(catchment);
        module->CloseModule(false);
        const std::string text = Text(catchment);
        if (catchment.rank == 0 && !k.expected.empty())
            EXPECT_NE(text.find(k.expected), std::string::npos) << k.what << "\n" << text;
        else
            EXPECT_EQ(text.find("closed depressions"), std::string::npos) << k.what << "\n" << text;
    }
}

}  // namespace sr_depressions_mpi_test
}  // namespace
