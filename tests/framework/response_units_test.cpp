/*
 * Checks on a grid of six cells that CopyFromMasters gives each cell of a response unit the value
 * of its master cell, and that a unit number outside the list is refused with a message naming the
 * cell. The Units fixture builds the model object, zone grid and unit layout, and its Grid and
 * Cells convert between row-by-row lists and 1-based matrices. Each test makes its own fixture, so
 * changes to grids or layout stay within it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "framework/memory_handling.h"
#include "framework/model_object.h"
#include "framework/response_units.h"
#include "support/error_code.h"
#include "support/test_log.h"

namespace {
namespace response_units_test {

namespace {

constexpr double Nd = -9999.0;

// Two rows of three cells on one process; cell (1, 2) lies outside the catchment. Unit 1 has
// its master at (1, 1), unit 2 at (2, 3).
struct Units {
    Units()
    {
        object.nrows = 2, object.ncols = 3, object.firstRow = 1, object.lastRow = 2, object.nodata = Nd;
        // Indexed by the 1-based row, so entry 0 stays unused; each row runs from column 1 to 3.
        for (int r = 1; r <= 2; ++r) ranges[r][0] = 1, ranges[r][1] = 3;
        object.rowColumnRanges = ranges;
        zone = Grid({1, Nd, 1, 1, 1, 1});
        // The 7 belongs to the cell outside the catchment. It lies beyond the list of two units,
        // so the copy succeeds only if that cell is skipped.
        layout.unitIndex = Grid({1, 7, 2, 2, 1, 2});
        layout.masterUnits = Grid({1, Nd, Nd, Nd, Nd, 2});
        // Entry 0 is a filler that lets unit n be found at index n.
        layout.masters = {{}, {1, 1}, {2, 3}};
    }
    ~Units()
    {
        // Must use the same bounds and last argument as the allocation in Grid.
        for (double** g : grids) memory.free_matrix(g, 1, 2, 1, 3, 2);
    }
    double** Grid(std::vector<double> values)
    {
        double** g = memory.matrix(1, 2, 1, 3, 2);
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 3; ++c) g[r][c] = values[static_cast<std::size_t>((r - 1) * 3 + c - 1)];
        grids.push_back(g);
        return g;
    }
    std::vector<double> Cells(double** g) const
    {
        return {g[1][1], g[1][2], g[1][3], g[2][1], g[2][2], g[2][3]};
    }

    // Members are built in this order: the object takes the address of the log, so the capture has
    // to come first.
    kelvotest::LogCapture capture;
    ModelObject object{&capture.log, "", 1, 0, 0, "", ""};
    MemoryHandling memory;
    std::vector<double**> grids;
    int ranges[3][2] = {};
    double** zone = nullptr;
    ResponseUnitLayout layout;
};

TEST(ResponseUnits, FollowersTakeTheirMastersValuesInEveryGrid)
{
    Units u;
    double** a = u.Grid({10, 11, 12, 13, 14, 15});
    double** b = u.Grid({20, 21, 22, 23, 24, 25});
    CopyFromMasters(u.object, u.zone, nullptr, u.layout, {a, b}, 103);
    // Cells (1, 3) and (2, 1) belong to unit 2 and take 15 from (2, 3); cell (2, 2) takes 10 from
    // (1, 1).
    EXPECT_EQ(u.Cells(a), (std::vector<double>{10, 11, 15, 15, 10, 15})) << "the outside cell keeps its value";
    EXPECT_EQ(u.Cells(b), (std::vector<double>{20, 21, 25, 25, 20, 25}));
}

TEST(ResponseUnits, UnitIndexOutsideTheListFailsNamingTheCell)
{
    // Values just below and just above the valid units 1 and 2, and nodata inside the catchment.
    for (double bad : {0.0, 3.0, Nd}) {
        Units u;
        u.layout.unitIndex[2][1] = bad;
        double** a = u.Grid({10, 11, 12, 13, 14, 15});
        EXPECT_EQ(kelvotest::ErrorCodeOf([&] { CopyFromMasters(u.object, u.zone, nullptr, u.layout, {a}, 103); }), 103);
        EXPECT_NE(u.capture.Console().find("of the cell in row 2, column 1 lies outside the list of 2 response units"),
                  std::string::npos)
            << u.capture.Console();
    }
}

}  // namespace

}  // namespace response_units_test
}  // namespace
