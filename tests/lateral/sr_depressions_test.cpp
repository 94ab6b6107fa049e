#include "lateral/surface_routing/sr_depressions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace sr_depressions_test {

using namespace sr_depressions;

namespace {

// A raster drawn as text, one string per row: '.' land, 'R' river or lake (outlet), ' ' outside;
// the elevations row by row beside it.
Raster Drawn(const std::vector<std::string>& kinds, const std::vector<std::vector<double>>& elevation)
{
    Raster raster;
    raster.nrows = static_cast<int>(kinds.size());
    raster.ncols = static_cast<int>(kinds[0].size());
    for (int r = 0; r < raster.nrows; ++r)
        for (int c = 0; c < raster.ncols; ++c) {
            const char k = kinds[r][c];
            raster.kind.push_back(k == 'R'   ? CellKind::Outlet
                                  : k == '.' ? CellKind::Land
                                             : CellKind::Outside);
            raster.elevation.push_back(elevation[r][c]);
        }
    return raster;
}

}  // namespace

// Depths by hand: a pit's depth is the lowest rim cell's elevation (which drains) minus its own.
// With the water surface steering (levels) a cell below its spill level keeps water; with the
// ground alone (ground) a cell without a lower neighbour does, on a flat too.
TEST(SurfaceRoutingDepressions, CountDepthAndPlaceOfClosedDepressions)
{
    struct Expected {
        long count, cells;
        double deepest;
        int row, column;
    };
    struct Case {
        const char* what;
        std::vector<std::string> kinds;
        std::vector<std::vector<double>> z;
        Expected levels, ground;
    };
    const std::vector<Case> cases = {
        {"a slope down to the river holds nothing",
         {"....", "....", "RRRR"},
         {{9, 8, 9, 8}, {5, 6, 5, 6}, {1, 1, 1, 1}},
         {0, 0, 0.0, 0, 0},
         {0, 0, 0.0, 0, 0}},
        {"a flat above the river: its water spills over, or stays on the ground (depth 0)",
         {"...", "...", "RRR"},
         {{4, 4, 4}, {4, 4, 4}, {1, 1, 1}},
         {0, 0, 0.0, 0, 0},
         {1, 3, 0.0, 1, 1}},
        {"one pit: 2 m below its lowest rim cell (6)",
         {"...", "...", "...", "RRR"},
         {{9, 9, 9}, {9, 4, 9}, {6, 7, 8}, {1, 1, 1}},
         {1, 1, 2.0, 2, 2},
         {1, 1, 2.0, 2, 2}},
        {"two pits, the second of two cells, deepest 5 - 1.5 = 3.5 in its lower cell",
         {".......", ".......", ".......", "RRRRRRR"},
         {{9, 9, 9, 9, 9, 9, 9}, {9, 2, 9, 9, 2.5, 1.5, 9}, {9, 3, 9, 9, 5, 9, 9}, {1, 1, 1, 1, 1, 1, 1}},
         {2, 3, 3.5, 2, 6},
         {2, 2, 3.5, 2, 6}},
        {"a pit with a lake or river cell in it is meant to hold water",
         {"...", ".R.", "..."},
         {{9, 9, 9}, {9, 1, 9}, {9, 9, 9}},
         {0, 0, 0.0, 0, 0},
         {0, 0, 0.0, 0, 0}},
        {"the water leaves over a diagonal",
         {"...", "...", "..R"},
         {{9, 9, 9}, {9, 5, 9}, {9, 9, 1}},
         {0, 0, 0.0, 0, 0},
         {0, 0, 0.0, 0, 0}},
        {"a cell outside the catchment is no way out, however low",
         {"   ", " . ", "RRR"},
         {{0, 0, 0}, {0, 3, 0}, {4, 4, 4}},
         {1, 1, 1.0, 2, 2},
         {1, 1, 1.0, 2, 2}},
    };
    for (const Case& k : cases)
        for (const bool levelsCount : {true, false}) {
            const Expected& e = levelsCount ? k.levels : k.ground;
            const Depressions found = FindClosedDepressions(Drawn(k.kinds, k.z), levelsCount);
            const std::string what = std::string(k.what) + (levelsCount ? " (levels)" : " (ground)");
            EXPECT_TRUE(found.outlets) << what;
            EXPECT_EQ(found.count, e.count) << what;
            EXPECT_EQ(found.cells, e.cells) << what;
            EXPECT_DOUBLE_EQ(found.deepest, e.deepest) << what;
            EXPECT_EQ(found.row, e.row) << what;
            EXPECT_EQ(found.column, e.column) << what;
        }
}

TEST(SurfaceRoutingDepressions, EqualDepthsNameTheFirstCellInRasterOrder)
{
    // Two pits 2 m below rims of 9 that drain to the river; the northern one, further east, first.
    const Depressions found = FindClosedDepressions(
        Drawn({".....", ".....", ".....", ".....", ".....", "RRRRR"}, {{9, 9, 9, 9, 9},
                                                                       {9, 9, 9, 7, 9},
                                                                       {9, 9, 9, 9, 9},
                                                                       {9, 7, 9, 9, 9},
                                                                       {9, 9, 9, 9, 9},
                                                                       {1, 1, 1, 1, 1}}),
        true);
    EXPECT_EQ(found.count, 2);
    EXPECT_DOUBLE_EQ(found.deepest, 2.0);
    EXPECT_EQ(found.row, 2);
    EXPECT_EQ(found.column, 4);
}

TEST(SurfaceRoutingDepressions, WithoutRiverOrLakeNothingLeavesAndNothingIsCounted)
{
    const Depressions found = FindClosedDepressions(Drawn({"...", "..."}, {{3, 2, 3}, {3, 1, 3}}), true);
    EXPECT_FALSE(found.outlets);
    EXPECT_EQ(found.count, 0);
}

}  // namespace sr_depressions_test
}  // namespace
