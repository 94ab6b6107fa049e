#include <gtest/gtest.h>

#include <algorithm>

#include "framework/picked_cells.h"
#include "support/mpi_world.h"

namespace {
namespace picked_cells_mpi_test {

namespace {

using kelvotest::WorldRank;
using kelvotest::WorldSize;

// A raster of 7 rows and 5 columns shared by rows among the processes (the last ones may hold
// none); a cell is picked when its value (row * 10 + column) is odd and above 30.
constexpr int Rows = 7, Columns = 5;

PickedCells PickOddAbove30()
{
    const int size = WorldSize(), rank = WorldRank();
    const int share = (Rows + size - 1) / size;
    const int first = rank * share + 1, last = std::min(Rows, first + share - 1);
    return PickCellsOverProcesses(
        first, last, Columns, [](int r, int c) { return (r * 10 + c) % 2 == 1 && r * 10 + c > 30; },
        [](int r, int c) { return r * 10.0 + c; });
}

TEST(PickedCellsMpi, CountAndFirstCellInRasterOrderAreTheSameOnEveryProcessWhateverTheRows)
{
    const PickedCells picked = PickOddAbove30();
    // Rows 3 to 7, columns 1, 3 and 5: 15 cells, the first at row 3, column 1 (value 31).
    EXPECT_EQ(picked.count, 15);
    EXPECT_EQ(picked.row, 3);
    EXPECT_EQ(picked.column, 1);
    EXPECT_EQ(picked.value, 31.0);
}

TEST(PickedCellsMpi, NoCellPickedGivesCountZeroAndNoCell)
{
    const int size = WorldSize(), rank = WorldRank();
    const int share = (Rows + size - 1) / size;
    const int first = rank * share + 1, last = std::min(Rows, first + share - 1);
    const PickedCells picked = PickCellsOverProcesses(first, last, Columns, [](int, int) { return false; });
    EXPECT_EQ(picked.count, 0);
    EXPECT_EQ(picked.row, 0);
    EXPECT_EQ(picked.column, 0);
}

}  // namespace

}  // namespace picked_cells_mpi_test
}  // namespace
