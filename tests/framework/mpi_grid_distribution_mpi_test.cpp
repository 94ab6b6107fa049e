// Grid, stack, zone-record and cell-value distribution on 1 to 4 processes over a split
// built here independently: valid cells dealt out in row-major order from the highest rank
// down, halo cells found by brute force.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <functional>
#include <memory>
#include <mpi.h>
#include <string>
#include <vector>

#include "framework/ascii_grid_text.h"
#include "framework/diagnostics_log.h"
#include "framework/distributed_ascii_grid.h"
#include "framework/grid_memory.h"
#include "framework/halo_segment.h"
#include "framework/kelvo_error.h"
#include "framework/model_object.h"
#include "framework/mpi_grid_distribution.h"
#include "support/mpi_world.h"
#include "support/test_log.h"

namespace {
namespace mpi_grid_distribution_mpi_test {

namespace {

constexpr double Nodata = -9999.0;
constexpr int Rows = 9;
constexpr int Columns = 20;
constexpr int Levels = 2;  // highest stack level

// Catchment: row 4 empty, column 1 empty in even rows, scattered holes elsewhere.
bool Valid(int r, int c) { return r != 4 && !(c == 1 && r % 2 == 0) && (r * 3 + c * 5) % 11 != 0; }

// No two cells share a value, and the quarter is exact in binary, so a value in the wrong cell
// shows up under plain equality. The largest, 9020.25, still fits the six digits of "%g".
double Value(int r, int c) { return 1000.0 * r + c + 0.25; }
// A level adds more than the largest Value, so levels cannot be mistaken for other cells.
double StackValue(int r, int c, int l) { return 100000.0 * l + Value(r, c); }

using kelvotest::WorldRank;
using kelvotest::WorldSize;

// Owner of every cell (-1 invalid): the valid cells in row-major order, the first share to
// the highest rank; shares differ by at most one cell.
struct Split {
    // Declared first because the vectors below take their length from it, and members are
    // initialised in order of declaration.
    int size = WorldSize();
    // Row 0 and column 0 are padding for indices from 1. They hold 0, which reads like rank 0, so
    // loops start at 1 and a look at column c - 1 needs care at c = 1.
    std::vector<std::array<int, Columns + 1>> owner = std::vector<std::array<int, Columns + 1>>(Rows + 1);
    // Row 0 means that no cell was dealt to the process yet.
    std::vector<int> firstRow = std::vector<int>(size, 0), lastRow = std::vector<int>(size, 0);
    std::vector<long> cells = std::vector<long>(size, 0);

    Split()
    {
        int valid = 0;
        for (int r = 1; r <= Rows; ++r)
            for (int c = 1; c <= Columns; ++c) valid += Valid(r, c);
        int process = size - 1, taken = 0;
        for (int r = 1; r <= Rows; ++r)
            for (int c = 1; c <= Columns; ++c) {
                owner[r][c] = -1;
                if (!Valid(r, c)) continue;
                // The remainder goes to the highest ranks, one cell each. The 143 valid cells on
                // four processes give 36 to ranks 3, 2 and 1 and 35 to rank 0; rank 3 then owns
                // rows 1 and 2, rank 2 rows 3 and 5, and rank 1 ends with the single cell (8,2).
                const int share = valid / size + (size - 1 - process < valid % size ? 1 : 0);
                // Tested before the cell is given away, so the cell that finds the share used up
                // opens the next lower rank. The shares add up to the number of valid cells, so
                // the count stops at rank 0.
                if (taken == share) {
                    --process;
                    taken = 0;
                }
                owner[r][c] = process;
                ++taken;
                ++cells[process];
                if (firstRow[process] == 0) firstRow[process] = r;
                lastRow[process] = r;
            }
    }
    // Looks at the cell and its up to eight neighbours, diagonals included, clipped at the grid's
    // edges.
    bool TouchesOwn(int r, int c, int p) const
    {
        for (int nr = std::max(r - 1, 1); nr <= std::min(r + 1, Rows); ++nr)
            for (int nc = std::max(c - 1, 1); nc <= std::min(c + 1, Columns); ++nc)
                if (owner[nr][nc] == p) return true;
        return false;
    }
    // Invalid cells have owner -1 and are no halo cells, even next to own ones.
    bool IsHalo(int r, int c, int p) const { return owner[r][c] >= 0 && owner[r][c] != p && TouchesOwn(r, c, p); }
    // Halo cells of p as runs of one peer in one row, in row-major order.
    std::vector<HaloSegment> Receives(int p) const
    {
        std::vector<HaloSegment> list;
        for (int r = 1; r <= Rows; ++r)
            for (int c = 1; c <= Columns; ++c) {
                if (!IsHalo(r, c, p)) continue;
                // A run grows only while the next cell follows directly; a hole, another owner or
                // a cell outside the halo ends it. With four processes rank 3 receives row 3 from
                // rank 2 as columns 1-6, 8-17 and 19-20, since 7 and 18 are holes.
                if (!list.empty() && list.back().row == r && list.back().peer == owner[r][c] &&
                    list.back().firstColumn + list.back().count == c)
                    ++list.back().count;
                else
                    list.push_back({r, c, 1, owner[r][c]});
            }
        return list;
    }
    // Receives(p) as the decomposition lists them: runs of one peer in a row joined across
    // the cells between them, so that a segment may span cells its peer does not own.
    std::vector<HaloSegment> JoinedReceives(int p) const
    {
        std::vector<HaloSegment> list;
        // The count is recomputed from the segment's first column to the end of the new run: 1-6,
        // 8-17 and 19-20 become one segment of 20 cells from column 1, holes 7 and 18 included.
        for (const HaloSegment& s : Receives(p))
            if (!list.empty() && list.back().row == s.row && list.back().peer == s.peer)
                list.back().count = s.firstColumn + s.count - list.back().firstColumn;
            else
                list.push_back(s);
        return list;
    }
    // What p sends: every peer's receive segments from p, peers in ascending rank.
    std::vector<HaloSegment> Sends(int p, bool joined = false) const
    {
        std::vector<HaloSegment> list;
        // Built from the receivers' own lists with only the peer changed to the receiver, so both
        // ends see the same segments in the same order. The joined flag must match the form of the
        // receive lists in use, or the lengths differ.
        for (int q = 0; q < size; ++q)
            for (const HaloSegment& s : joined ? JoinedReceives(q) : Receives(q))
                if (s.peer == p) list.push_back({s.row, s.firstColumn, s.count, q});
        return list;
    }
    // Rank 0 holds the whole grid; the others hold their rows and one more on either side for the
    // halo, within the grid. With four processes rank 2 owns cells in rows 3 to 5 and holds rows 2
    // to 6.
    int HeldFirst(int p) const { return p == 0 ? 1 : std::max(firstRow[p] - 1, 1); }
    int HeldLast(int p) const { return p == 0 ? Rows : std::min(lastRow[p] + 1, Rows); }
};

// A grid over rows first..last, released with the object.
class OwnedGrid {
public:
    // Column 0 is allocated and filled too, hence columns + 1 values per row. The row table
    // reaches up to Rows whatever rows are held, with null entries for the rows that are not.
    OwnedGrid(int first, int last, double value, long columns = Columns) : first(first), last(last), columns(columns)
    {
        grid = memory.matrix(first, last, 1, columns, Rows);
        for (int r = first; r <= last; ++r) std::fill(grid[r], grid[r] + columns + 1, value);
    }
    ~OwnedGrid() { memory.free_matrix(grid, first, last, 1, columns, Rows); }
    // A copy would free the same rows a second time.
    OwnedGrid(const OwnedGrid&) = delete;
    OwnedGrid& operator=(const OwnedGrid&) = delete;
    double** grid = nullptr;

private:
    MemoryHandling memory;
    int first, last;
    long columns;
};

// Counterpart of OwnedGrid for cells with levels 0 to Levels. The fill starts at column 1 and
// leaves column 0 as allocated; the release needs only the row bounds.
class OwnedStack {
public:
    OwnedStack(int first, int last, double value) : first(first), last(last)
    {
        stack = memory.alloc_3_d_matrix(first, last, 1, Columns, Levels, Rows);
        for (int r = first; r <= last; ++r)
            for (int c = 1; c <= Columns; ++c)
                for (int l = 0; l <= Levels; ++l) stack[r][c][l] = value;
    }
    ~OwnedStack() { memory.free_3_d_matrix(stack, first, last); }
    OwnedStack(const OwnedStack&) = delete;
    OwnedStack& operator=(const OwnedStack&) = delete;
    double*** stack = nullptr;

private:
    MemoryHandling memory;
    int first, last;
};

// A model object of this process with the split: "MPIRegions" and "MPIHelper" over the rows
// it holds, the column ranges, the halo lists and the valid cells per process.
class Distribution : public ::testing::Test {
protected:
    // The helper grid must start at 0.0 because FillHelper counts run lengths up in place, and it
    // needs the row limits set in this body. Cells of regions without an owner keep nodata.
    Distribution()
        : regions(split.HeldFirst(rank), split.HeldLast(rank), Nodata),
          helper(split.HeldFirst(rank), split.HeldLast(rank), 0.0, mpi_distribution::HelperColumns(Columns)),
          ranges(new int[Rows + 1][2])
    {
        object.log = &capture.log;
        object.ncols = Columns;
        object.nrows = Rows;
        object.nodata = Nodata;
        object.mpiRank = rank;
        object.mpiSize = split.size;
        object.firstRow = split.firstRow[rank];
        object.lastRow = split.lastRow[rank];
        object.gridMemory = table.entries();
        for (int r = HeldFirst(); r <= HeldLast(); ++r)
            for (int c = 1; c <= Columns; ++c)
                if (split.owner[r][c] >= 0) regions.grid[r][c] = split.owner[r][c];
        // An empty range is stored as 0 to -1, so a loop from first to last does nothing. It stays
        // in row 0, in row 4 without cells and, on ranks above 0, in rows outside their own block.
        for (int r = 0; r <= Rows; ++r) {
            ranges[r][0] = 0;
            ranges[r][1] = -1;
            if (r == 0 || (rank != 0 && (r < object.firstRow || r > object.lastRow))) continue;
            // Scanning downwards leaves the first valid column, the upward scan below leaves the
            // last. Both look at valid cells, not owned ones, so a row shared by two processes has
            // the same range on both.
            for (int c = Columns; c >= 1; --c)
                if (Valid(r, c)) ranges[r][0] = c;
            for (int c = 1; c <= Columns; ++c)
                if (Valid(r, c)) ranges[r][1] = c;
        }
        FillHelper();
        object.MPIRegions = regions.grid;
        object.MPIHelper = helper.grid;
        object.rowColumnRanges = ranges.get();
        object.HaloReceiveList = std::make_shared<std::vector<HaloSegment>>(split.Receives(rank));
        object.HaloSendList = std::make_shared<std::vector<HaloSegment>>(split.Sends(rank));
        object.CellsPerProcess = std::shared_ptr<long[]>(new long[split.size]);
        for (int p = 0; p < split.size; ++p) object.CellsPerProcess[p] = split.cells[p];
    }

    // Rank 0: the run-length code of each owner row; others: their own runs.
    void FillHelper()
    {
        // On rank 0, entry 0 counts the leading invalid cells and each later run adds a pair of
        // owner and length. With four processes row 2 reads 1, then (3, 10), (nodata, 1), (3, 8);
        // row 4 is just 20. Rank 3 itself stores row 2 as (2, 10), (13, 8), first column and
        // length, and leaves entry 0 at 0.
        for (int r = rank == 0 ? 1 : object.firstRow; r <= (rank == 0 ? Rows : object.lastRow); ++r) {
            double* pairs = helper.grid[r];
            int k = 0;
            for (int c = 1; c <= Columns; ++c) {
                const int o = split.owner[r][c];
                if (rank == 0) {
                    // Without the special case the padding 0 in column 0 would pass for a cell of
                    // rank 0, and a hole in column 1 would open a run instead of counting in entry
                    // 0.
                    const int before = c == 1 ? -1 : split.owner[r][c - 1];
                    if (k == 0 && o < 0 && before < 0) {
                        ++pairs[0];
                        continue;
                    }
                    if (c == 1 || o != before) {
                        ++k;
                        pairs[2 * k - 1] = o < 0 ? Nodata : o;
                    }
                    ++pairs[2 * k];
                } else if (o == rank) {
                    if (c == 1 || split.owner[r][c - 1] != rank) pairs[2 * ++k - 1] = c;
                    ++pairs[2 * k];
                }
            }
        }
    }

    int HeldFirst() const { return split.HeldFirst(rank); }
    int HeldLast() const { return split.HeldLast(rank); }
    bool Own(int r, int c) const { return split.owner[r][c] == rank; }

    // The order of these members matters: rank and split serve the initialisers of the grids, and
    // capture and table outlive object, which points into both, because members are destroyed in
    // reverse order.
    int rank = WorldRank();
    Split split;
    kelvotest::LogCapture capture;
    GridMemoryTable table;
    ModelObject object;
    OwnedGrid regions, helper;
    std::unique_ptr<int[][2]> ranges;
};

TEST_F(Distribution, ScatterThenGatherGivesBackTheGridAtEveryValidCell)
{
    OwnedGrid grid(HeldFirst(), HeldLast(), -1.0);
    // Only rank 0 has values to start with; the -1.0 on the other ranks shows whether the scatter
    // really wrote their cells.
    if (rank == 0)
        for (int r = 1; r <= Rows; ++r)
            for (int c = 1; c <= Columns; ++c) grid.grid[r][c] = Valid(r, c) ? Value(r, c) : Nodata;
    object.MPIScatterGrid(0, grid.grid);
    for (int r = HeldFirst(); r <= HeldLast(); ++r)
        for (int c = 1; c <= Columns; ++c)
            if (Own(r, c)) {
                EXPECT_EQ(grid.grid[r][c], Value(r, c)) << r << "," << c;
            }

    // Rank 0 forgets the other processes' cells and gathers them back, in place and as a copy.
    for (int r = 1; rank == 0 && r <= Rows; ++r)
        for (int c = 1; c <= Columns; ++c)
            if (Valid(r, c) && !Own(r, c)) grid.grid[r][c] = -7.0;
    // Taken before the in-place gather, while rank 0 still has -7.0 in the cells of others, so the
    // copy must be filled from the other processes' data. All ranks make both calls, also those
    // that get null.
    double** copy = object.MPIGatherGridCopy(0, grid.grid);
    object.MPIGatherGrid(0, grid.grid);
    if (rank != 0 || split.size == 1) {
        EXPECT_EQ(copy, nullptr);
    } else {
        for (int r = 1; r <= Rows; ++r)
            for (int c = 1; c <= Columns; ++c) {
                const double expected = Valid(r, c) ? Value(r, c) : Nodata;
                EXPECT_EQ(grid.grid[r][c], expected) << r << "," << c;
                EXPECT_EQ(copy[r][c], expected) << r << "," << c;
            }
        object.free_matrix(copy, 1, Rows, 1, Columns, Rows);
    }
}

TEST_F(Distribution, StacksTravelWithAllLevelsAndTheRegisteredStackIsAnnounced)
{
    OwnedStack stack(HeldFirst(), HeldLast(), -1.0);
    // Index 1 lets the calls below pass a null stack and a level count of 0: the pointer, the
    // level count and the name in the log come from this entry.
    object.RegisterGrid(1, "", nullptr, stack.stack, Levels, "snow_layers", 0, HeldFirst(), HeldLast());
    if (rank == 0)
        for (int r = 1; r <= Rows; ++r)
            for (int c = 1; c <= Columns; ++c)
                for (int l = 0; l <= Levels; ++l) stack.stack[r][c][l] = Valid(r, c) ? StackValue(r, c, l) : Nodata;
    object.MPIScatterStack(1, nullptr, 0);
    for (int r = HeldFirst(); r <= HeldLast(); ++r)
        for (int c = 1; c <= Columns; ++c)
            for (int l = 0; Own(r, c) && l <= Levels; ++l) EXPECT_EQ(stack.stack[r][c][l], StackValue(r, c, l));

    for (int r = 1; rank == 0 && r <= Rows; ++r)
        for (int c = 1; c <= Columns; ++c)
            for (int l = 0; Valid(r, c) && !Own(r, c) && l <= Levels; ++l) stack.stack[r][c][l] = -7.0;
    double*** copy = object.MPIGatherStackCopy(1, nullptr);
    object.MPIGatherStack(1, nullptr);
    if (rank == 0 && split.size > 1) {
        for (int r = 1; r <= Rows; ++r)
            for (int c = 1; c <= Columns; ++c)
                for (int l = 0; l <= Levels; ++l) {
                    const double expected = Valid(r, c) ? StackValue(r, c, l) : Nodata;
                    EXPECT_EQ(stack.stack[r][c][l], expected);
                    EXPECT_EQ(copy[r][c][l], expected);
                }
        object.free_3_d_matrix(copy, 1, Rows);
        EXPECT_NE(capture.Console().find("re-distributing stack snow_layers for mpi-rank 0"), std::string::npos);
        EXPECT_NE(capture.Console().find("synchronising stack snow_layers for mpi-rank 0"), std::string::npos);
    } else {
        EXPECT_EQ(copy, nullptr);
    }
    object.ReleaseGrid(1);
}

TEST_F(Distribution, AfterAHaloExchangeEveryHaloCellHoldsItsOwnersValue)
{
    OwnedGrid grid(HeldFirst(), HeldLast(), -1.0);
    OwnedStack stack(HeldFirst(), HeldLast(), -1.0);
    object.RegisterGrid(1, "", nullptr, stack.stack, Levels, "fluxes", 0, HeldFirst(), HeldLast());
    for (int r = HeldFirst(); r <= HeldLast(); ++r)
        for (int c = 1; c <= Columns; ++c) {
            if (!Own(r, c)) continue;
            grid.grid[r][c] = Value(r, c);
            for (int l = 0; l <= Levels; ++l) stack.stack[r][c][l] = StackValue(r, c, l);
        }
    object.MPIHaloExchange(-1, grid.grid);  // a negative index leaves the grid alone
    for (int r = HeldFirst(); r <= HeldLast(); ++r)
        for (int c = 1; c <= Columns; ++c)
            if (!Own(r, c)) {
                ASSERT_EQ(grid.grid[r][c], -1.0);
            }

    object.MPIHaloExchange(0, grid.grid);
    object.MPIHaloExchangeStack(1, nullptr);
    int haloCells = 0;
    for (int r = HeldFirst(); r <= HeldLast(); ++r)
        for (int c = 1; c <= Columns; ++c) {
            // Held rows may also contain foreign cells out of reach of the own ones; the exchange
            // does not fill them, so they are left out.
            if (!Own(r, c) && !split.IsHalo(r, c, rank)) continue;
            haloCells += !Own(r, c);
            EXPECT_EQ(grid.grid[r][c], Value(r, c)) << r << "," << c;
            for (int l = 0; l <= Levels; ++l) EXPECT_EQ(stack.stack[r][c][l], StackValue(r, c, l)) << r << "," << c;
        }
    // Guards against a loop that met no halo cell: one process has none, several must have some
    // each.
    EXPECT_EQ(haloCells > 0, split.size > 1);
    object.ReleaseGrid(1);
}

TEST_F(Distribution, SegmentsJoinedAcrossHolesWriteOnlyTheCellsTheirPeerOwns)
{
    object.HaloReceiveList = std::make_shared<std::vector<HaloSegment>>(split.JoinedReceives(rank));
    // Both lists change together, so that sender and receiver still agree on the segment lengths.
    object.HaloSendList = std::make_shared<std::vector<HaloSegment>>(split.Sends(rank, true));
    // Unbound, the owner grid is taken from the grid memory.
    object.MPIRegions = nullptr;
    object.RegisterGrid(1, "", regions.grid, nullptr, 0, "MPIRegions", 0, HeldFirst(), HeldLast());
    OwnedGrid grid(HeldFirst(), HeldLast(), 0.0);
    OwnedStack stack(HeldFirst(), HeldLast(), 0.0);
    object.RegisterGrid(2, "", nullptr, stack.stack, Levels, "fluxes", 0, HeldFirst(), HeldLast());
    // The mark differs by rank so that a foreign value written into a hole is recognisable: with
    // four processes rank 3 must keep -103 in (3,7), where rank 2 holds -102.
    const double mark = -100.0 - rank;  // what this process holds where it owns no cell
    for (int r = HeldFirst(); r <= HeldLast(); ++r)
        for (int c = 1; c <= Columns; ++c) {
            grid.grid[r][c] = Own(r, c) ? Value(r, c) : mark;
            for (int l = 0; l <= Levels; ++l) stack.stack[r][c][l] = Own(r, c) ? StackValue(r, c, l) : mark;
        }
    long spanned = 0;  // cells of joined segments that their peer does not own
    for (const HaloSegment& s : *object.HaloReceiveList)
        for (int c = s.firstColumn; c < s.firstColumn + s.count; ++c) spanned += split.owner[s.row][c] != s.peer;
    // Summed over the processes, so one spanned hole anywhere is enough for the check below; being
    // collective, the call must be reached by all of them.
    MPI_Allreduce(MPI_IN_PLACE, &spanned, 1, MPI_LONG, MPI_SUM, MPI_COMM_WORLD);
    EXPECT_EQ(spanned > 0, split.size > 1) << "the split must join runs across holes";

    object.MPIHaloExchange(0, grid.grid);
    object.MPIHaloExchangeStack(2, nullptr);
    for (int r = HeldFirst(); r <= HeldLast(); ++r)
        for (int c = 1; c <= Columns; ++c) {
            const bool filled = Own(r, c) || split.IsHalo(r, c, rank);
            EXPECT_EQ(grid.grid[r][c], filled ? Value(r, c) : mark) << r << "," << c;
            for (int l = 0; l <= Levels; ++l)
                EXPECT_EQ(stack.stack[r][c][l], filled ? StackValue(r, c, l) : mark) << r << "," << c << "," << l;
        }
    object.ReleaseGrid(2);
    object.ReleaseGrid(1);
}

TEST_F(Distribution, AHaloExchangeWithoutOwnerGridFailsWith33)
{
    object.MPIRegions = nullptr;
    OwnedGrid grid(HeldFirst(), HeldLast(), 0.0);
    int code = 0;
    try {
        object.MPIHaloExchange(0, grid.grid);
    } catch (const KelvoError& error) {
        code = error.code();
    }
    // The code stays 0 when nothing was thrown, as with one process, which has no neighbour to
    // exchange with.
    EXPECT_EQ(code, split.size > 1 ? 33 : 0);
    if (rank == 0 && split.size > 1) {
        EXPECT_NE(capture.Console().find("MPIHaloExchange: no grid \"MPIRegions\" holds row"), std::string::npos)
            << capture.Console();
    }
}

// A text grid printed where its cells are holds each owner's values and nodata elsewhere,
// as "%g" prints them: the blocks of rows follow the owners from the highest rank down, rows
// are shared at the blocks' edges, row 4 has no cells, and every process holds a wrong value
// at the valid cells it does not own. Row 5's column range ends two cells before its last
// valid cell, so that those cells are nodata when only the cells in the ranges count; a
// grid printed after that shows them again.
TEST_F(Distribution, ATextGridPrintedWhereItsCellsAreHoldsEachOwnersValuesAndNodataElsewhere)
{
    int lastOfRow5 = 0;
    for (int c = 1; c <= Columns; ++c)
        if (Valid(5, c)) lastOfRow5 = c;
    // Row 5 ends with the valid column 20, so the range stops at 18. Column 19 is a hole anyway,
    // and (5,20) is the cell that turns to nodata.
    const int rangeEnd = lastOfRow5 - 2;
    // The range must stay empty on processes without row 5 in their block.
    if (ranges[5][1] >= 1) ranges[5][1] = rangeEnd;
    OwnedGrid grid(HeldFirst(), HeldLast(), Nodata);
    DistributedAsciiGrid printing;
    // The first pass shows the owned cells, the second only those in the ranges, and the third
    // that the second left nothing behind.
    for (const bool ownCellsOnly : {false, true, false}) {
        // Printed alone, rank 0 sets the cells outside the ranges in the grid itself.
        for (int r = HeldFirst(); r <= HeldLast(); ++r)
            for (int c = 1; c <= Columns; ++c)
                if (Valid(r, c)) grid.grid[r][c] = Own(r, c) ? Value(r, c) : -1.0;
        const std::string text = printing.Bytes(object, 0, grid.grid, ownCellsOnly);
        if (rank != 0) {
            EXPECT_EQ(text, "");
            continue;
        }
        std::string expected = AsciiGridHeader(object);
        for (int r = 1; r <= Rows; ++r)
            for (int c = 1; c <= Columns; ++c) {
                const bool blank = ownCellsOnly && r == 5 && c > rangeEnd;
                char printed[32];
                std::snprintf(printed, sizeof printed, "%g%c", Valid(r, c) && !blank ? Value(r, c) : Nodata,
                              c == Columns ? '\n' : '\t');
                expected += printed;
            }
        EXPECT_EQ(text, expected) << (ownCellsOnly ? "cells in the column ranges" : "every owned cell");
    }
}

TEST_F(Distribution, ATextGridMissingARowOfItsCellsOnOneProcessFailsEveryProcessWith33)
{
    // The highest rank's grid lacks the first row it owns cells in.
    const int top = split.size - 1;
    // Only one process lacks a row, yet the check below wants code 33 from all of them: the
    // failure has to be shared.
    const bool lacking = split.size > 1 && rank == top;
    // With several processes the top rank owns cells from row 1 on, so its grid starts at row 2
    // and entry 1 of its row table is null.
    OwnedGrid grid(lacking ? split.firstRow[top] + 1 : HeldFirst(), HeldLast(), Nodata);
    DistributedAsciiGrid printing;
    int code = 0;
    try {
        printing.Bytes(object, 0, grid.grid, false);
    } catch (const KelvoError& error) {
        code = error.code();
    }
    EXPECT_EQ(code, split.size > 1 ? 33 : 0);
    if (rank == 0 && split.size > 1) {
        const std::string entry = "does not hold row " + std::to_string(split.firstRow[top]);
        EXPECT_NE(capture.Console().find(entry), std::string::npos) << capture.Console();
    }
}

// Selected cells ("lake cells"): every fourth valid cell in row-major order.
class CellValues : public Distribution {
protected:
    // Each process walks the whole grid, so the choice and the counts are the same everywhere,
    // while the codes are stored only in held rows. The 143 valid cells give 36 selected ones, 9
    // per process with four of them.
    CellValues() : values(HeldFirst(), HeldLast(), -1.0), lakes(HeldFirst(), HeldLast(), Nodata), counts(split.size, 0)
    {
        int n = 0;
        for (int r = 1; r <= Rows; ++r)
            for (int c = 1; c <= Columns; ++c) {
                // n advances only on valid cells, because the first test cuts the expression short
                // on the others.
                if (!Valid(r, c) || n++ % 4 != 0) continue;
                if (r >= HeldFirst() && r <= HeldLast()) lakes.grid[r][c] = 3.0;
                ++counts[split.owner[r][c]];
            }
        object.RegisterGrid(1, "", values.grid, nullptr, 0, "lake_storage", 0, HeldFirst(), HeldLast());
        object.RegisterGrid(2, "", lakes.grid, nullptr, 0, "lake_codes", 0, HeldFirst(), HeldLast());
    }
    bool Lake(int r, int c) const { return lakes.grid[r][c] > Nodata; }

    OwnedGrid values, lakes;
    std::vector<long> counts;
};

TEST_F(CellValues, GatherFillsRankZeroWithTheOtherProcessesSelectedCells)
{
    for (int r = HeldFirst(); r <= HeldLast(); ++r)
        for (int c = 1; c <= Columns; ++c) values.grid[r][c] = Own(r, c) ? Value(r, c) : -3.0;
    OwnedGrid target(1, Rows, -5.0);
    // The first call fills a separate grid, the second the registered grid 1 itself. The other
    // ranks pass null, and they leave only after both calls.
    object.MPIGatherCellValues(1, 2, counts.data(), rank == 0 ? target.grid : nullptr);
    object.MPIGatherCellValues(1, 2, counts.data());
    if (rank != 0 || split.size == 1) return;
    for (int r = 1; r <= Rows; ++r)
        for (int c = 1; c <= Columns; ++c) {
            // The target also gets rank 0's own selected cells, which already have their values in
            // the in-place form.
            EXPECT_EQ(target.grid[r][c], Lake(r, c) ? Value(r, c) : -5.0) << r << "," << c;
            const bool gathered = Lake(r, c) && !Own(r, c);
            EXPECT_EQ(values.grid[r][c], gathered || Own(r, c) ? Value(r, c) : -3.0) << r << "," << c;
        }
}

TEST_F(CellValues, ScatterWritesRankZerosValuesIntoEachOwnersSelectedCells)
{
    for (int r = HeldFirst(); r <= HeldLast(); ++r)
        for (int c = 1; c <= Columns; ++c) values.grid[r][c] = rank == 0 ? Value(r, c) : -3.0;
    object.MPIScatterCellValues(1, 2, counts.data());
    // Rank 0 is the source and is left out. On the others, own cells without a lake code and
    // foreign cells must keep -3.0.
    for (int r = HeldFirst(); rank != 0 && r <= HeldLast(); ++r)
        for (int c = 1; c <= Columns; ++c)
            EXPECT_EQ(values.grid[r][c], Own(r, c) && Lake(r, c) ? Value(r, c) : -3.0) << r << "," << c;
}

TEST_F(CellValues, CountsThatDifferFromTheSelectedCellsFailEveryProcessBeforeAnyValueMoves)
{
    // Raised on all processes alike; with four of them rank 3 has 9 selected cells and is said to
    // have 10.
    counts[split.size - 1] += 1;
    for (auto operation : {std::function<void()>([&] { object.MPIGatherCellValues(1, 2, counts.data()); }),
                           std::function<void()>([&] { object.MPIScatterCellValues(1, 2, counts.data()); })}) {
        if (split.size == 1) {
            EXPECT_NO_THROW(operation());  // one process moves nothing
            continue;
        }
        try {
            operation();
            // Unlike FAIL, this does not leave the test, so the process still joins the next
            // collective call.
            ADD_FAILURE() << "no error";
        } catch (const KelvoError& error) {
            EXPECT_EQ(error.code(), 122);
        }
    }
    if (rank == 0 && split.size > 1) {
        const std::string wanted = ": " + std::to_string(counts[split.size - 1]) + " cells given for process " +
                                   std::to_string(split.size - 1) + ", but it owns " +
                                   std::to_string(counts[split.size - 1] - 1) + " cells selected by \"lake_codes\"";
        EXPECT_NE(capture.Console().find("MPIGatherCellValues" + wanted), std::string::npos) << capture.Console();
        EXPECT_NE(capture.Console().find("MPIScatterCellValues" + wanted), std::string::npos);
    }
}

TEST_F(Distribution, AStripListWithARunBeyondItsRowFailsEveryProcessWith120)
{
    // Rank 0's list of row 2: one nodata run one cell longer than the row.
    if (rank == 0) {
        helper.grid[2][0] = 0.0;
        helper.grid[2][1] = Nodata;
        helper.grid[2][2] = Columns + 1;
    }
    OwnedGrid grid(HeldFirst(), HeldLast(), 0.0);
    OwnedStack stack(HeldFirst(), HeldLast(), 0.0);
    const std::vector<std::function<void()>> operations = {
        [&] { object.MPIScatterGrid(0, grid.grid); },
        [&] { object.MPIGatherGrid(0, grid.grid); },
        [&] { object.MPIScatterStack(0, stack.stack, Levels); },
        [&] { object.MPIGatherStack(0, stack.stack); },
    };
    for (const auto& operation : operations) {
        if (split.size == 1) {
            EXPECT_NO_THROW(operation());  // one process walks no strips
            continue;
        }
        try {
            operation();
            ADD_FAILURE() << "no error";
        } catch (const KelvoError& error) {
            // Ranks above 0 keep correct lists, so their 120 can only come from the failure found
            // on rank 0.
            EXPECT_EQ(error.code(), 120);
        }
        if (rank == 0) {
            EXPECT_NE(capture.Console().find("MPI-Regions: the strip list of row 2 runs beyond column 20 or names no process"),
                      std::string::npos)
                << capture.Console();
        }
    }
}

TEST_F(Distribution, AStackScatterWithoutLevelCountFailsWith1010OnAnyNumberOfProcesses)
{
    OwnedStack stack(HeldFirst(), HeldLast(), 0.0);
    try {
        // Index 0 has no registered stack to supply the level count, and the 0 passed is no count.
        // The failure does not depend on the number of processes, so a single one meets it too.
        object.MPIScatterStack(0, stack.stack, 0);
        ADD_FAILURE() << "no error";
    } catch (const KelvoError& error) {
        EXPECT_EQ(error.code(), 1010);
    }
    if (rank == 0) {
        EXPECT_NE(capture.Console().find("no level-count given as (optional) parameter to MPIScatterStack. "
                                         "Please report to the author."),
                  std::string::npos)
            << capture.Console();
    }
}

}  // namespace

}  // namespace mpi_grid_distribution_mpi_test
}  // namespace
