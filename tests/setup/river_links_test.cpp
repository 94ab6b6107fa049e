/*
 * Gathers the cells of a link-id grid into river links and deals those links out to processes,
 * checked on small hand-made grids. Collect reads catchment, id and elevation grids and fills the
 * link list with its totals; Assign then gives links from the front of that list to a rank. Assign
 * therefore needs a finished Collect, and its calls build on each other through the list and the
 * caller's running count of assigned cells.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/kelvo_error.h"
#include "framework/memory_handling.h"
#include "setup/river_links.h"
#include "support/test_log.h"

namespace {
namespace river_links_test {

namespace {

constexpr double Nodata = -9999.0;

// A grid of rows 1..rows from text lines; '.' is nodata, other cells the given value.
class Grid {
public:
    // The parameter hides the member of the same name, hence this->rows below. The column count
    // comes from the first row, so there must be at least one row and none may be shorter.
    explicit Grid(const std::vector<std::vector<double>>& rows) : rows(static_cast<int>(rows.size()))
    {
        columns = static_cast<int>(rows[0].size());
        grid = memory.matrix(1, this->rows, 1, columns, this->rows);
        // The matrix counts from 1 and the vectors from 0, so cell (1,1) comes from rows[0][0].
        for (int r = 1; r <= this->rows; ++r)
            for (int c = 1; c <= columns; ++c) grid[r][c] = rows[r - 1][c - 1];
    }
    ~Grid() { memory.free_matrix(grid, 1, rows, 1, columns, rows); }
    // The destructor frees the matrix, so a copy would free it a second time.
    Grid(const Grid&) = delete;
    Grid& operator=(const Grid&) = delete;

    MemoryHandling memory;
    int rows, columns;
    double** grid = nullptr;
};

const double N = Nodata;

TEST(RiverLink, AddsCellsInOrderAndKeepsItsCount)
{
    RiverLink link(6, 2);
    EXPECT_EQ(link.LastCell(), nullptr);
    link.AddCell({3, 4, 6, 0, 2, 1500.0, 0});
    link.AddCell({3, 5, 6, 0, 2, 1490.0, 1});
    EXPECT_EQ(link.cellCount, 2);
    ASSERT_NE(link.LastCell(), nullptr);
    EXPECT_EQ(link.LastCell()->col, 5);
    // SetCells replaces the cells instead of appending: the count drops from 2 to 1.
    link.SetCells({{7, 1, 6, 1, 2, 1400.0, 0}});
    EXPECT_EQ(link.cellCount, 1);
    EXPECT_EQ(link.GetCells().front().row, 7);
}

TEST(RiverLinks, CollectionOrdersLinksBySizeThenIdAndTruncatesIds)
{
    // Links 4 and 9 of five cells, link 2 of eight, one cell of 7.9 (link 7); values of 0 or
    // below and cells outside the catchment are no link cells.
    const Grid zone({{1, 1, 1, 1, 1, 1},
                     {1, 1, 1, 1, 1, 1},
                     {1, 1, 1, 1, 1, 1},
                     {1, 1, 1, N, 1, 1}});
    const Grid links({{9, 9, 9, 2, 2, 2},
                      {4, 9, 9, 2, 2, 0},
                      {4, 4, 4, 2, 2, 2},
                      {4, 7.9, -1, 5, 0.0, 0}});
    const Grid elevation({{10, 11, 12, 13, 14, 15},
                          {20, 21, 22, 23, 24, 25},
                          {30, 31, 32, 33, 34, 35},
                          {40, 41, 42, 43, 44, 45}});
    kelvotest::LogCapture capture;
    MemoryHandling object;
    object.log = &capture.log;
    RiverLinks set;
    set.Collect(object, zone.grid, links.grid, elevation.grid, 4, 6, Nodata);
    // The catchment has 23 cells, 24 less the nodata one that hides id 5. The links take 8 + 5 + 5
    // + 1 = 19, leaving the three zeros and the -1 as the 4 regular cells.
    EXPECT_EQ(set.linkCells, 19);
    EXPECT_EQ(set.regularCells, 4);
    std::vector<int> ids, counts;
    for (const RiverLink& link : set.links) {
        ids.push_back(link.id);
        counts.push_back(link.cellCount);
    }
    // Links 4 and 9 tie at five cells; the smaller id goes first although 9 appears earlier in the
    // grid.
    EXPECT_EQ(ids, (std::vector<int>{2, 4, 9, 7}));
    EXPECT_EQ(counts, (std::vector<int>{8, 5, 5, 1}));
    // Cells of a link in row-major order with their elevation.
    const std::vector<LinkCell>& four = set.links[1].GetCells();
    ASSERT_EQ(four.size(), 5u);
    EXPECT_EQ(four[0].row, 2);
    EXPECT_EQ(four[0].col, 1);
    EXPECT_EQ(four[0].elevation, 20.0);
    EXPECT_EQ(four[4].row, 4);
    EXPECT_EQ(four[4].col, 1);
    EXPECT_TRUE(set.IsLinkCell(4, 2));
    EXPECT_FALSE(set.IsLinkCell(4, 3));
}

TEST(RiverLinks, EachProcessTakesTheLargestRemainingLinkAndFurtherLinksThatFitItsQuota)
{
    // Links of 400, 400 and 10 cells in a 20 x 50 catchment (ids 1, 2, 3).
    std::vector<std::vector<double>> rows(20, std::vector<double>(50, 0.0)), ones(20, std::vector<double>(50, 1.0));
    // Rows 0 to 7 and 8 to 15 give 8 * 50 = 400 cells each, row 16 gives the ten of link 3.
    for (int r = 0; r < 20; ++r)
        for (int c = 0; c < 50; ++c) rows[r][c] = r < 8 ? 1 : r < 16 ? 2 : r == 16 && c < 10 ? 3 : 0;
    const Grid zone(ones), links(rows);
    MemoryHandling object;
    RiverLinks set;
    set.Collect(object, zone.grid, links.grid, nullptr, 20, 50, Nodata);
    long assigned = 0;
    // Taking stops at the first link that does not fit: link 3 with 10 cells would fit into the
    // remaining 100, yet it stays for the next rank.
    EXPECT_EQ(set.Assign(0, 500, assigned), 100);  // 100 - 400 is not at least 1: no second link
    EXPECT_EQ(assigned, 400);
    // Link 2 leaves 500 - 400 = 100, then link 3 leaves 90. The count goes on from 400 to 810.
    EXPECT_EQ(set.Assign(1, 500, assigned), 90);
    EXPECT_EQ(assigned, 810);
    EXPECT_EQ(set.LastAssignedEnd() - set.LastAssignedBegin(), 2u);
    const std::vector<int> owners = {set.links[0].owner, set.links[1].owner, set.links[2].owner};
    EXPECT_EQ(owners, (std::vector<int>{0, 1, 1}));
    EXPECT_EQ(set.links[2].GetCells().back().ownerRank, 1);
    EXPECT_EQ(set.links[2].GetCells().back().elevation, Nodata);  // no elevation model given
    EXPECT_EQ(set.Assign(2, 5, assigned), 5);  // nothing left to take

    RiverLinks again;
    again.Collect(object, zone.grid, links.grid, nullptr, 20, 50, Nodata);
    EXPECT_EQ(again.Assign(0, 50, assigned), 1);  // a link larger than the quota leaves 1
}

TEST(RiverLinks, ALinkIdBeyondTheIntRangeFailsWith124)
{
    // 5e9 lies above the largest 32-bit int, 2147483647, so it cannot be truncated to an id like
    // 7.9 was.
    const Grid zone({{1, 1}}), links({{3, 5e9}});
    kelvotest::LogCapture capture;
    MemoryHandling object;
    object.log = &capture.log;
    RiverLinks set;
    try {
        set.Collect(object, zone.grid, links.grid, nullptr, 1, 2, Nodata);
        // Without this line a Collect that returns normally would skip the check of the error
        // code.
        ADD_FAILURE() << "no error";
    } catch (const KelvoError& error) {
        EXPECT_EQ(error.code(), 124);
    }
    EXPECT_NE(capture.Console().find("river link id 5000000000.000000 in row 1, column 2 of \"river_links\" is too large"),
              std::string::npos)
        << capture.Console();
}

}  // namespace

}  // namespace river_links_test
}  // namespace
