/*
 * Runs the parallel stack writer, the gathering of arrays on rank 0 and the stack reader on as
 * many MPI processes as the test is started with, and compares bytes, values and error codes with
 * expected results. Decomposition deals out the cells, ProcessModel builds from it what the object
 * of one process needs, and ExpectedStackFile derives the whole file from the mask alone, without
 * the split. Collective calls must be reached by every process in the same order, so the barriers
 * and CommonCode stand outside the branches of rank 0, which checks the shared files.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mpi.h>
#include <sstream>
#include <string>
#include <vector>

#include "framework/diagnostics_log.h"
#include "framework/grid_memory.h"
#include "framework/kelvo_error.h"
#include "framework/model_object.h"
#include "framework/netcdf_grid_files.h"
#include "support/mpi_helper_row.h"
#include "support/mpi_world.h"
#include "support/test_files.h"

namespace {
namespace stack_writer_mpi_test {

namespace {

constexpr double ND = -9999.0;

using kelvotest::WorldRank;
using kelvotest::WorldSize;

// Catchment of 8 x 11 cells ('#' valid). Dealt in row order from the highest rank down with
// equal quotas, the boundaries fall inside row 7 on 2 processes, at the end of row 7 (row 8
// starting at column 3) on 3 processes and at the end of row 5 (rows 6 and 7 starting
// without valid cells) on 4 processes.
const std::vector<std::string> Catchment = {
    "........", "..#.....", "........", ".###....", "#.......", "........",
    "...##...", "..##....", "........", "#......#", "........",
};

// A catchment of one valid cell: with several processes only the highest rank owns a cell.
const std::vector<std::string> SingleCell = {"....", ".#..", "...."};

// Level l of cell (r, c): exact in single precision.
double CellValue(long r, long c, int level) { return 100.0 * r + c + 0.25 * level; }

// The split of the raster over the processes: owner of every cell (-1 outside the
// catchment), cells dealt in row order from the highest rank with the quotas of equal
// weights (rank 0 takes what is left).
struct Decomposition {
    int ncols = 0, nrows = 0;
    std::vector<std::vector<int>> owner;  // [row][column], 1-based
    std::vector<int> firstRow, lastRow;   // per rank, -1 without cells

    // Walks the mask row by row. On 2 processes the 11 cells give quotas 5 and 6: rank 1 takes
    // rows 2 to 5 and column 4 of row 7, rank 0 the rest from column 5 of row 7. A row can
    // therefore belong to two processes, and then lies between firstRow and lastRow of both.
    Decomposition(const std::vector<std::string>& mask, int processes)
        : ncols(static_cast<int>(mask[0].size())), nrows(static_cast<int>(mask.size())),
          owner(mask.size() + 1, std::vector<int>(mask[0].size() + 1, -1)),
          firstRow(static_cast<std::size_t>(processes), -1), lastRow(static_cast<std::size_t>(processes), -1)
    {
        long total = 0;
        for (const std::string& row : mask) total += std::count(row.begin(), row.end(), '#');
        std::vector<long> quota(static_cast<std::size_t>(processes));
        long dealt = 0;
        for (int p = 0; p + 1 < processes; ++p) {
            // A half rounds down: 11 / 2 + 0.4999 is cut to 5. With a single cell on 2 processes
            // rank 0 gets a quota of 0 and the highest rank gets the cell.
            quota[p] = static_cast<long>(std::floor(static_cast<double>(total) / processes + 0.4999));
            dealt += quota[p];
        }
        // The highest rank absorbs the rounding: its quota is 11 - 2 * 4 = 3 on 3 processes and 11
        // - 3 * 3 = 2 on 4.
        quota[processes - 1] = total - dealt;
        int a = processes - 1;
        for (int r = 1; r <= nrows; ++r)
            for (int c = 1; c <= ncols; ++c) {
                if (mask[r - 1][c - 1] != '#') continue;
                owner[r][c] = a;
                if (firstRow[a] < 0) firstRow[a] = r;
                lastRow[a] = r;
                if (--quota[a] == 0 && a > 0) --a;
            }
    }
};

// A writing object of one process with the split above: "MPIRegions" and "MPIHelper" over
// the rows the process holds (all rows on rank 0, its own rows and one row on each side
// elsewhere), column ranges, and a stack and grid of its own rows holding CellValue at own
// cells and `elsewhere` at the other cells of those rows.
class ProcessModel {
public:
    // levels is the highest level, and elsewhere fills the cells of the own rows that this process
    // does not own. Members are built in declaration order, which must keep console before log and
    // log before object, as each takes a pointer to the one before.
    ProcessModel(const std::vector<std::string>& mask, int levels, double elsewhere, const std::string& logFile)
        : split(mask, WorldSize()), levels(levels), log(logFile, 4, &console),
          object(&log, "", 0, 0, 0, "", "")
    {
        const int rank = WorldRank();
        object.ncols = split.ncols;
        object.nrows = split.nrows;
        object.xllcorner = 1000.0;
        object.yllcorner = 2000.0;
        object.cellsize = 50.0;
        object.nodata = ND;
        object.firstRow = split.firstRow[rank];
        object.lastRow = split.lastRow[rank];
        // Rank 0 holds all rows whatever it owns; another process holds one more row on each side,
        // cut at the edge of the raster. On 4 processes rank 2 owns rows 4 to 5 and holds rows 3
        // to 6.
        heldFirst = rank == 0 ? 1 : std::max(1, object.firstRow - 1);
        heldLast = rank == 0 ? split.nrows : std::min(split.nrows, object.lastRow + 1);
        if (rank != 0 && object.firstRow < 0) {
            heldFirst = 1;
            heldLast = 0;
        }
        // The range 1 to 0 is empty, so a process without cells passes through the loops below
        // without touching a row.
        ownFirst = object.firstRow < 0 ? 1 : object.firstRow;
        ownLast = object.firstRow < 0 ? 0 : object.lastRow;

        // Row r is entry r, so there is one entry more than rows. The range 0 to -1 stands for a
        // row without counted cells.
        ranges.reset(new int[split.nrows + 1][2]);
        for (int r = 0; r <= split.nrows; ++r) {
            ranges[r][0] = 0;
            ranges[r][1] = -1;
        }
        regions = object.matrix(heldFirst, heldLast, 1, split.ncols, split.nrows);
        helper = object.matrix(heldFirst, heldLast, 1, split.ncols, split.nrows);
        for (long r = heldFirst; r <= heldLast; ++r) {
            for (long c = 1; c <= split.ncols; ++c) {
                const int owner = split.owner[r][c];
                regions[r][c] = owner < 0 ? ND : owner;
                // The column range spans the valid cells of all owners, not just the own ones: row
                // 10 gives 1 to 8 with a gap between. Rows that a process other than rank 0 holds
                // but does not own keep the empty range.
                const bool counted = rank == 0 || (r >= ownFirst && r <= ownLast);
                if (owner >= 0 && counted) {
                    if (ranges[r][1] < 0) ranges[r][0] = static_cast<int>(c);
                    ranges[r][1] = static_cast<int>(c);
                }
            }
            FillHelperRow(r);
        }
        object.rowColumnRanges = ranges.get();
        object.MPIRegions = regions;
        object.MPIHelper = helper;

        stack = object.alloc_3_d_matrix(ownFirst, ownLast, 1, split.ncols, levels, split.nrows);
        grid = object.matrix(ownFirst, ownLast, 1, split.ncols, split.nrows);
        for (long r = ownFirst; r <= ownLast; ++r)
            for (long c = 1; c <= split.ncols; ++c) {
                const bool own = split.owner[r][c] == rank;
                grid[r][c] = own ? CellValue(r, c, 0) : elsewhere;
                for (int l = 0; l <= levels; ++l) stack[r][c][l] = own ? CellValue(r, c, l) : elsewhere;
            }
        object.gridMemory = memory.entries();
        object.RegisterGrid(1, "theta", grid, stack, levels, "theta", 0, ownFirst, ownLast);
    }

    // The members are destroyed after this body, so object can still release the arrays; each is
    // freed over the row range it was made with.
    ~ProcessModel()
    {
        object.free_3_d_matrix(stack, ownFirst, ownLast);
        object.free_matrix(grid, ownFirst, ownLast, 1, split.ncols, 0);
        object.free_matrix(helper, heldFirst, heldLast, 1, split.ncols, 0);
        object.free_matrix(regions, heldFirst, heldLast, 1, split.ncols, 0);
    }
    ProcessModel(const ProcessModel&) = delete;
    ProcessModel& operator=(const ProcessModel&) = delete;

    Decomposition split;
    int levels;
    std::ostringstream console;
    DiagnosticsLog log;
    GridMemoryTable memory;
    ModelObject object;
    double*** stack = nullptr;
    double** grid = nullptr;

private:
    void FillHelperRow(long r)
    {
        kelvotest::FillMpiHelperRow(helper[r], split.ncols, WorldRank(), ND, [&](int c) { return split.owner[r][c]; });
    }

    std::unique_ptr<int[][2]> ranges;
    double** regions = nullptr;
    double** helper = nullptr;
    int heldFirst = 1, heldLast = 0, ownFirst = 1, ownLast = 0;
};

// The file content expected whatever the number of processes: the twelve header values,
// then every cell with its levels, CellValue inside the catchment and nodata outside it.
template <typename T>
std::string ExpectedStackFile(const std::vector<std::string>& mask, int levels)
{
    const auto nrows = static_cast<double>(mask.size());
    const auto ncols = static_cast<double>(mask[0].size());
    // The five statistics are 0 in a stack. For Catchment with levels 2 the file has 12 + 11 * 8 *
    // 3 = 276 values: 2208 bytes in double and 1104 in float.
    std::vector<T> values = {static_cast<T>(ncols), static_cast<T>(nrows), 1000, 2000, 50, static_cast<T>(ND),
                             0, 0, 0, 0, 0, static_cast<T>(levels)};
    for (std::size_t r = 1; r <= mask.size(); ++r)
        for (std::size_t c = 1; c <= mask[0].size(); ++c)
            for (int l = 0; l <= levels; ++l)
                values.push_back(static_cast<T>(mask[r - 1][c - 1] == '#' ? CellValue(r, c, l) : ND));
    return std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
}

// Every process's error code (0 for none) is the same: returns it.
int CommonCode(int code)
{
    // Both reductions are collective: a process that skips this call leaves the others waiting. If
    // the lowest code equals the highest, all codes agree.
    int lowest = 0, highest = 0;
    MPI_Allreduce(&code, &lowest, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
    MPI_Allreduce(&code, &highest, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
    EXPECT_EQ(lowest, highest);
    return lowest;
}

}  // namespace

TEST(StackWriterMpi, BinaryStacksCoverEveryCellOfTheFileAndAreTheSameOnAnyNumberOfProcesses)
{
    kelvotest::SharedTempDir dir;
    kelvotest::TempDir own;
    struct Case {
        const std::vector<std::string>* mask;
        int levels;
        bool doublePrecision;
    };
    const std::vector<Case> cases = {
        {&Catchment, 2, true}, {&Catchment, 2, false}, {&Catchment, 0, true}, {&SingleCell, 1, false}};
    for (const Case& c : cases) {
        // 555 is neither nodata nor a cell value, so a neighbour's cell written by a process that
        // does not own it would show up in the comparison.
        ProcessModel model(*c.mask, c.levels, 555.0, own.file("diag.xml"));
        const std::string path = dir.file("theta.stack");
        // Stale bytes of an earlier, longer file must not survive anywhere.
        if (WorldRank() == 0) kelvotest::WriteFile(path, std::string(20000, '\x7f'));
        // No process may start writing until rank 0 has finished filling the file with stale
        // bytes.
        MPI_Barrier(MPI_COMM_WORLD);
        model.object.WriteStack(path.c_str(), model.stack, c.levels, false, c.doublePrecision, false);
        MPI_Barrier(MPI_COMM_WORLD);

        // The stack reader gives every process its own cells back (every process owns cells
        // of this catchment).
        if (c.mask == &Catchment) {
            double*** read = nullptr;
            EXPECT_EQ(model.object.ReadStack(path.c_str(), read, false), c.levels);
            for (long r = model.object.firstRow; r <= model.object.lastRow; ++r)
                for (long col = 1; col <= model.split.ncols; ++col)
                    for (int l = 0; l <= c.levels && model.split.owner[r][col] == WorldRank(); ++l)
                        EXPECT_EQ(read[r][col][l], CellValue(r, col, l)) << r << "," << col << "," << l;
            model.object.free_3_d_matrix(read, model.object.firstRow, model.object.lastRow);
        }
        // The other processes go on and wait at the first barrier of the next case. Rank 0 refills
        // the file itself after its comparison, so nothing overwrites what it is reading.
        if (WorldRank() != 0) continue;
        const std::string expected = c.doublePrecision ? ExpectedStackFile<double>(*c.mask, c.levels)
                                                       : ExpectedStackFile<float>(*c.mask, c.levels);
        const std::string written = kelvotest::ReadFile(path);
        // The 20000 stale bytes exceed the 2208 of the largest case, so a file that was not
        // shortened fails here.
        ASSERT_EQ(written.size(), expected.size()) << "levels " << c.levels;
        EXPECT_TRUE(written == expected) << "levels " << c.levels << ", double " << c.doublePrecision;
    }
}

TEST(StackWriterMpi, GatheredStacksAndGridsWrittenByRankZeroHoldEveryProcesssCells)
{
    kelvotest::SharedTempDir dir;
    kelvotest::TempDir own;
    const int levels = 1;
    // With one process the model's own arrays are written below, so their cells outside the
    // catchment are filled with nodata from the start.
    ProcessModel model(Catchment, levels, ND, own.file("diag.xml"));
    // Every process takes part in gathering, though rank 0 alone writes the result.
    double*** stack = model.object.MPIGatherStackCopy(1, model.stack);
    double** grid = model.object.MPIGatherGridCopy(1, model.grid);
    if (WorldSize() == 1) {
        stack = model.stack;
        grid = model.grid;
    }
    if (WorldRank() == 0) {
        // The three flags choose ASCII, double precision and netCDF; the netCDF file gets .nc
        // added to its name.
        model.object.WriteStack(dir.file("theta.asc").c_str(), stack, levels, true, false, false);
        model.object.WriteStack(dir.file("theta_s.stack").c_str(), stack, levels, false, true, true);
        model.object.WriteGrid(dir.file("theta.bin").c_str(), grid, false, true, false);
    }
    if (WorldRank() == 0) {
        std::istringstream text(kelvotest::ReadFile(dir.file("theta.asc")));
        std::string header;
        // Reading the header leaves the stream at the first cell value. The loops below take one
        // number per row, column and level from it, so their nesting must follow the file.
        for (int line = 0; line < 12; ++line) {
            std::string l;
            std::getline(text, l);
            header += l + "\n";
        }
        EXPECT_EQ(header,
                  "stack_ncols\t8.000000\nnrows\t11.000000\nxll\t1000.000000\nyll\t2000.000000\ncs\t50.000000\n"
                  "nodata\t-9999.000000\ncnt\t0.000000\nmin\t0.000000\nmax\t0.000000\nsum\t0.000000\n"
                  "average\t0.000000\nnumlevels\t1.000000\n");
        std::vector<double> records[2];
        for (int l = 0; l <= levels; ++l) {
            int rows = 0, columns = 0;
            const std::string record = dir.file("theta_s.stack.nc") + "<theta>" + std::to_string(l);
            model.object.netcdfReader->ReadGrid(records[l], record, rows, columns, ND);
            ASSERT_EQ(rows, 11);
            ASSERT_EQ(columns, 8);
        }
        const std::string gridBytes = kelvotest::ReadFile(dir.file("theta.bin"));
        ASSERT_EQ(gridBytes.size(), (12u + 88u) * sizeof(double));
        std::vector<double> gridValues(100);
        std::memcpy(gridValues.data(), gridBytes.data(), gridBytes.size());
        double count = 0.0;
        for (long r = 1; r <= 11; ++r)
            for (long c = 1; c <= 8; ++c) {
                const bool valid = Catchment[r - 1][c - 1] == '#';
                count += valid;
                // The binary grid is stored by rows after 12 header values, the netCDF record by
                // columns: cell (2, 3) is entry 12 + 10 = 22 of the grid and entry 2 * 11 + 1 = 23
                // of the record.
                const std::size_t cell = static_cast<std::size_t>((r - 1) * 8 + (c - 1));
                EXPECT_EQ(gridValues[12 + cell], valid ? CellValue(r, c, 0) : ND) << r << "," << c;
                for (int l = 0; l <= levels; ++l) {
                    const double expected = valid ? CellValue(r, c, l) : ND;
                    double printed = 0.0;
                    text >> printed;
                    EXPECT_EQ(printed, expected) << r << "," << c << "," << l;
                    EXPECT_EQ(records[l][static_cast<std::size_t>(c - 1) * 11 + static_cast<std::size_t>(r - 1)],
                              expected);
                }
            }
        EXPECT_EQ(gridValues[6], count);  // the statistics count every valid cell once
    }
    // With one process these are the model's own arrays, which its destructor frees; freeing them
    // here too would release them twice.
    if (WorldSize() > 1 && WorldRank() == 0) {
        model.object.free_3_d_matrix(stack, 1, 11);
        model.object.free_matrix(grid, 1, 11, 1, 8, 0);
    }
}

TEST(StackWriterMpi, AFailedBinaryStackEndsOnEveryProcessWithTheSameCodeAndAFatalEntry)
{
    kelvotest::SharedTempDir dir;
    kelvotest::TempDir own;
    ProcessModel model(Catchment, 1, ND, own.file("diag.xml"));
    // On Linux /dev/full can be opened, but writing to it fails with no space left, so the second
    // case gets past opening and fails in the write. The barrier below keeps the others from using
    // the link before it exists.
    if (WorldRank() == 0) std::filesystem::create_symlink("/dev/full", dir.file("full.stack"));
    MPI_Barrier(MPI_COMM_WORLD);
    struct Case {
        std::string name;
        int code;
        std::string entry;
    };
    const std::string missing = dir.file("no/such/theta.stack");
    const std::string full = dir.file("full.stack");
    const std::vector<Case> cases = {{missing, 26, "error opening " + missing},
                                     {full, 18, "write error " + full + " ! (18)"}};
    for (const Case& c : cases) {
        // Cleared for each case, so that an entry of the first cannot count for the second.
        model.console.str("");
        int code = 0;
        try {
            model.object.WriteStack(c.name.c_str(), model.stack, 1, false, true, false);
        } catch (const KelvoError& e) {
            // Caught on each process: one that left the test by the exception would miss the
            // collective call in CommonCode and leave the others waiting.
            code = e.code();
        }
        EXPECT_EQ(CommonCode(code), c.code) << c.entry;
        if (WorldRank() == 0) {
            EXPECT_NE(model.console.str().find(c.entry), std::string::npos) << model.console.str();
        }
    }
}

TEST(StackWriterMpi, AStackFileShortOfTheRowsOfItsHeaderFailsOnEveryProcessBeforeTheStackIsMade)
{
    kelvotest::SharedTempDir dir;
    kelvotest::TempDir own;
    ProcessModel model(Catchment, 2, ND, own.file("diag.xml"));
    const std::string whole = ExpectedStackFile<double>(Catchment, 2);
    // 8 columns * 3 levels * 8 bytes make 192 bytes a row, and the header takes 96, so the stack
    // of six rows has 96 + 6 * 192 = 1248 bytes.
    const std::size_t rowBytes = Catchment[0].size() * 3 * sizeof(double);
    const std::size_t headerBytes = 12 * sizeof(double);
    std::string manyLevels = whole;
    const double levels = 2e7;  // 1.4 GB a row: the file holds far less than one
    std::memcpy(&manyLevels[11 * sizeof(double)], &levels, sizeof levels);
    struct Case {
        std::string name, bytes;
        long rowsHeld;
    };
    const std::vector<Case> cases = {{"six_rows.stack", whole.substr(0, headerBytes + 6 * rowBytes), 6},
                                     {"many_levels.stack", manyLevels, 0}};
    for (const Case& c : cases) {
        const std::string path = dir.file(c.name);
        dir.Write(c.name, c.bytes);
        model.console.str("");
        int code = 0;
        double*** read = nullptr;
        try {
            model.object.ReadStack(path.c_str(), read, false);
        } catch (const KelvoError& e) {
            code = e.code();
        }
        // A pointer that is still null shows that the failure came before the array was made, so
        // there is nothing to free.
        EXPECT_EQ(read, nullptr);
        EXPECT_EQ(CommonCode(code), 22) << c.name;
        // The first row of the lowest process with rows that the file does not hold.
        long failed = 0;
        // With six rows held, 2 processes own rows 2 to 7 and 7 to 10: both fail, and the entry
        // names row 2, where the lower range starts, not the first missing row 7. On 4 processes
        // the ranges 7 to 8 and 8 to 10 fail and give 7. With no row held it is row 2, the first
        // row with a valid cell.
        for (int p = 0; p < WorldSize(); ++p)
            if (model.split.firstRow[p] >= 1 && model.split.lastRow[p] > c.rowsHeld && (failed == 0 || model.split.firstRow[p] < failed))
                failed = model.split.firstRow[p];
        if (WorldRank() == 0) {
            const std::string entry = "error reading double stack " + path + "at row " + std::to_string(failed) + " through MPI-IO";
            EXPECT_NE(model.console.str().find(entry), std::string::npos) << model.console.str();
        }
    }
}

}  // namespace stack_writer_mpi_test
}  // namespace
