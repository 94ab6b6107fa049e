#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "framework/grid_memory.h"
#include "framework/halo_segment.h"
#include "framework/kelvo_error.h"
#include "framework/model_object.h"
#include "support/error_code.h"
#include "support/mpi_world.h"
#include "support/test_log.h"

namespace {
namespace grid_reader_mpi_test {

namespace {

constexpr double N = -9999.0;
constexpr int Rows = 7, Columns = 6, Levels = 2;

using kelvotest::WorldRank;
using kelvotest::WorldSize;

// Rows are split in blocks: process p owns rows 1 + p*7/P .. (p+1)*7/P, every cell of them
// but the two cells outside the catchment, (1, 1) and (7, 6).
int FirstRow(int p) { return 1 + p * Rows / WorldSize(); }
int LastRow(int p) { return (p + 1) * Rows / WorldSize(); }
int OwnerOfRow(int r)
{
    for (int p = 0;; ++p)
        if (r <= LastRow(p)) return p;
}
bool Valid(int r, int c) { return !(r == 1 && c == 1) && !(r == Rows && c == Columns); }
double Owner(int r, int c) { return Valid(r, c) ? OwnerOfRow(r) : N; }

double Value(int r, int c) { return 10.0 * r + c + 0.5; }
double FileValue(int r, int c) { return Valid(r, c) ? Value(r, c) : N; }
double Level(int r, int c, int level) { return 100.0 * r + 10.0 * c + level + 0.25; }

template <typename T>
std::string Binary(const std::vector<double>& values)
{
    std::string bytes;
    for (double v : values) {
        const T value = static_cast<T>(v);
        bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    return bytes;
}

std::vector<double> GridFile(int lastRow = Rows)
{
    std::vector<double> values = {Columns, Rows, 0, 0, 10, N, 0, 0, 0, 0, 0, 0};
    for (int r = 1; r <= lastRow; ++r)
        for (int c = 1; c <= Columns; ++c) values.push_back(FileValue(r, c));
    return values;
}

// The ASCII form of the values of a binary grid file (header included).
std::string AsciiGridFile(const std::vector<double>& values = GridFile())
{
    std::ostringstream text;
    text << "ncols 6\nnrows 7\nxllcorner 0\nyllcorner 0\ncellsize 10\nnodata_value -9999\n";
    for (int r = 1; r <= Rows; ++r) {
        for (int c = 1; c <= Columns; ++c) text << values[12 + (r - 1) * Columns + (c - 1)] << ' ';
        text << '\n';
    }
    return text.str();
}

// Stack values; cells outside the catchment hold outside at every level.
std::vector<double> StackFile(double outside)
{
    std::vector<double> values = {Columns, Rows, 0, 0, 10, N, 0, 0, 0, 0, 0, Levels};
    for (int r = 1; r <= Rows; ++r)
        for (int c = 1; c <= Columns; ++c)
            for (int level = 0; level <= Levels; ++level) values.push_back(Valid(r, c) ? Level(r, c, level) : outside);
    return values;
}

// The ASCII form of the values of a binary stack file (header included).
std::string AsciiStack(const std::vector<double>& values)
{
    const char* keys[] = {"stack_ncols", "nrows", "xll", "yll", "cs",      "nodata",
                          "cnt",         "min",   "max", "sum", "average", "numlevels"};
    std::ostringstream text;
    for (int i = 0; i < 12; ++i) text << keys[i] << '\t' << values[i] << '\n';
    for (std::size_t i = 12; i < values.size(); ++i) text << values[i] << '\n';
    return text.str();
}

std::string AsciiStackFile(double outside)
{
    return AsciiStack(StackFile(outside));
}

// The model object of this process with the region grids and halo lists of the row split.
struct DistributedModel {
    kelvotest::LogCapture capture;
    GridMemoryTable memory;
    ModelObject object{&capture.log, "", 0, 0, 0, nullptr, nullptr};
    double** regions;
    double** helper;
    double** zones;

    DistributedModel()
    {
        const int rank = WorldRank();
        object.ModuleName = "mpi test";
        object.ncols = Columns;
        object.nrows = Rows;
        object.firstRow = FirstRow(rank);
        object.lastRow = LastRow(rank);
        object.cellsize = 10;
        object.nodata = N;
        object.gridMemory = memory.entries();
        regions = object.matrix(1, Rows, 1, Columns, Rows);
        helper = object.matrix(1, Rows, 1, Columns, Rows);
        zones = object.matrix(1, Rows, 1, Columns, Rows);
        for (int r = 1; r <= Rows; ++r)
            for (int c = 1; c <= Columns; ++c) regions[r][c] = zones[r][c] = Owner(r, c);
        for (int r = 1; r <= Rows; ++r)
            if (rank == 0)
                RunLengthRow(r);
            else if (OwnerOfRow(r) == rank)
                OwnRunsRow(r);
        memory.entries()[1].grid = zones;
        memory.entries()[1].fileName = "zones.asc";
        object.MPIRegions = regions;
        object.MPIHelper = helper;
        MakeHaloLists(rank);
    }
    ~DistributedModel()
    {
        for (double** grid : {regions, helper, zones}) object.free_matrix(grid, 1, Rows, 1, Columns, Rows);
    }
    DistributedModel(const DistributedModel&) = delete;
    DistributedModel& operator=(const DistributedModel&) = delete;

    // Rank 0: column 0 counts the nodata cells that start the row, then {owner, length}.
    void RunLengthRow(int r)
    {
        double previous = N;
        int pairs = 0;
        for (int c = 1; c <= Columns; ++c) {
            const double owner = Owner(r, c);
            if (owner == previous) {
                helper[r][pairs == 0 ? 0 : 2 * pairs] += 1;
                continue;
            }
            ++pairs;
            helper[r][2 * pairs - 1] = owner;
            helper[r][2 * pairs] = 1;
            previous = owner;
        }
    }

    // Other processes: {first column, count} of every run of own cells.
    void OwnRunsRow(int r)
    {
        int pairs = 0;
        for (int c = 1; c <= Columns; ++c) {
            if (!Valid(r, c)) continue;
            if (pairs > 0 && helper[r][2 * pairs - 1] + helper[r][2 * pairs] == c) {
                helper[r][2 * pairs] += 1;
                continue;
            }
            ++pairs;
            helper[r][2 * pairs - 1] = c;
            helper[r][2 * pairs] = 1;
        }
    }

    // The valid cells of the row beside a block are its halo; rows are owned whole.
    static HaloSegment Segment(int row, int peer)
    {
        const int first = Valid(row, 1) ? 1 : 2;
        const int last = Valid(row, Columns) ? Columns : Columns - 1;
        return {row, first, last - first + 1, peer};
    }

    void MakeHaloLists(int rank)
    {
        auto receives = std::make_shared<std::vector<HaloSegment>>();
        auto sends = std::make_shared<std::vector<HaloSegment>>();
        const int first = FirstRow(rank), last = LastRow(rank);
        if (first > 1) receives->push_back(Segment(first - 1, rank - 1));
        if (last < Rows) receives->push_back(Segment(last + 1, rank + 1));
        if (first > 1) sends->push_back(Segment(first, rank - 1));
        if (last < Rows) sends->push_back(Segment(last, rank + 1));
        object.HaloReceiveList = receives;
        object.HaloSendList = sends;
    }

    // Checks that the grid holds exactly rows first..last and the file's values there.
    void ExpectRows(double** grid, int first, int last, const std::string& what) const
    {
        for (int r = 1; r <= Rows; ++r) {
            const bool held = r >= first && r <= last;
            EXPECT_EQ(grid[r] != nullptr, held) << what << " row " << r << " on rank " << WorldRank();
            for (int c = 1; held && c <= Columns; ++c)
                EXPECT_EQ(grid[r][c], FileValue(r, c)) << what << " (" << r << ", " << c << ") rank " << WorldRank();
        }
    }

    double** ReadGrid(const std::string& name, int fillCode, bool fullOnRankZero, bool haloRows)
    {
        double** grid = nullptr;
        object.ReadGrid(name.c_str(), grid, fillCode, true, false, 0.0, false, fullOnRankZero, false, haloRows);
        return grid;
    }
};

}  // namespace

TEST(GridReaderMpi, ScatterAndParallelReadingGiveEveryProcessTheSameOwnRows)
{
    kelvotest::SharedTempDir shared;
    shared.Write("g.dbl", Binary<double>(GridFile()));
    shared.Write("g.flt", Binary<float>(GridFile()));
    shared.Write("g.asc", AsciiGridFile());
    DistributedModel model;
    const int first = model.object.firstRow, last = model.object.lastRow;
    // Binary with fill code 0: every process reads its rows; fill code 2 (no holes here)
    // and ASCII: rank 0 reads and hands the rows out.
    const struct {
        std::string name;
        int fillCode;
    } reads[] = {{"g.dbl", 0}, {"g.flt", 0}, {"g.dbl", 2}, {"g.asc", 0}};
    for (const auto& read : reads) {
        double** grid = model.ReadGrid(shared.file(read.name), read.fillCode, false, false);
        model.ExpectRows(grid, first, last, read.name + " fill " + std::to_string(read.fillCode));
        model.object.free_matrix(grid, first, last, 1, Columns, Rows);
    }
}

TEST(GridReaderMpi, HaloRowsHoldTheNeighboursRowsInBothModes)
{
    kelvotest::SharedTempDir shared;
    shared.Write("g.dbl", Binary<double>(GridFile()));
    shared.Write("g.asc", AsciiGridFile());
    DistributedModel model;
    const int first = std::max(model.object.firstRow - 1, 1), last = std::min(model.object.lastRow + 1, Rows);
    for (const std::string name : {"g.dbl", "g.asc"}) {
        double** grid = model.ReadGrid(shared.file(name), 0, false, true);
        model.ExpectRows(grid, first, last, name);
        model.object.free_matrix(grid, first, last, 1, Columns, Rows);
    }
}

TEST(GridReaderMpi, FullOnRankZeroKeepsEveryRowOnRankZeroOnly)
{
    kelvotest::SharedTempDir shared;
    shared.Write("g.flt", Binary<float>(GridFile()));
    DistributedModel model;
    const int first = WorldRank() == 0 ? 1 : model.object.firstRow;
    const int last = WorldRank() == 0 ? Rows : model.object.lastRow;
    double** grid = model.ReadGrid(shared.file("g.flt"), 0, true, false);
    model.ExpectRows(grid, first, last, "full on rank 0");
    model.object.free_matrix(grid, first, last, 1, Columns, Rows);
}

TEST(GridReaderMpi, FailedParallelReadFailsOnEveryProcessWithTheLowestRow)
{
    kelvotest::SharedTempDir shared;
    shared.Write("cut.dbl", Binary<double>(GridFile(3)));
    DistributedModel model;
    EXPECT_EQ(kelvotest::ErrorCodeOf([&] { model.ReadGrid(shared.file("cut.dbl"), 0, false, false); }), 22);
    if (WorldRank() == 0) {
        EXPECT_NE(model.capture.Console().find("error reading double grid " + shared.file("cut.dbl") +
                                               " through MPI-IO at row 4"),
                  std::string::npos);
    }
}

// Failures found by rank 0 alone, before or after it shares the header, end the reading on
// every process with rank 0's code; the processes stay in step for the next reading.
TEST(GridReaderMpi, AFailureOfRankZeroEndsTheReadingOnEveryProcess)
{
    kelvotest::SharedTempDir shared;
    std::string junk = AsciiGridFile();
    junk.replace(junk.rfind(' ', junk.size() - 3), std::string::npos, " x\n");  // the last value
    std::vector<double> moved = GridFile();
    moved[3] = 5.0;  // yllcorner
    const struct {
        std::string name, bytes;
        bool fullOnRankZero;
        int code;
        std::string entry;
    } cases[] = {
        {"missing.dbl", "", false, 21, "still error opening "},
        {"moved.dbl", Binary<double>(moved), false, 24, "has not the specified grid measures"},
        {"junk.asc", junk, false, 22, "error reading ascii grid "},
        {"short.dbl", Binary<double>(GridFile(Rows - 1)), true, 22, "error reading double grid "},
    };
    DistributedModel model;
    for (const auto& c : cases) {
        if (!c.bytes.empty()) shared.Write(c.name, c.bytes);
        const std::size_t before = model.capture.Console().size();
        double** grid = nullptr;
        EXPECT_EQ(kelvotest::ErrorCodeOf([&] {
                      model.object.ReadGrid(shared.file(c.name).c_str(), grid, 0, true, false, 0.0, false,
                                            c.fullOnRankZero, false, false);
                  }),
                  c.code)
            << c.name << " rank " << WorldRank();
        EXPECT_EQ(grid, nullptr) << c.name;
        if (WorldRank() == 0) {
            EXPECT_NE(model.capture.Console().find(c.entry, before), std::string::npos) << c.name << model.capture.Console();
        }
    }
    shared.Write("g.asc", AsciiGridFile());
    double** grid = model.ReadGrid(shared.file("g.asc"), 0, false, false);
    model.ExpectRows(grid, model.object.firstRow, model.object.lastRow, "after the failures");
    model.object.free_matrix(grid, model.object.firstRow, model.object.lastRow, 1, Columns, Rows);
}

TEST(StackReaderMpi, AsciiFloatAndDoubleStacksGiveTheSameCellsInEveryMode)
{
    kelvotest::SharedTempDir shared;
    shared.Write("s.asc", AsciiStackFile(N));
    shared.Write("s.flt", Binary<float>(StackFile(N)));
    shared.Write("s.dbl", Binary<double>(StackFile(N)));
    DistributedModel model;
    for (bool fullOnRankZero : {false, true}) {
        const int first = WorldRank() == 0 && fullOnRankZero ? 1 : model.object.firstRow;
        const int last = WorldRank() == 0 && fullOnRankZero ? Rows : model.object.lastRow;
        for (const std::string name : {"s.asc", "s.flt", "s.dbl"}) {
            double*** stack = nullptr;
            EXPECT_EQ(model.object.ReadStack(shared.file(name).c_str(), stack, fullOnRankZero), Levels);
            for (int r = 1; r <= Rows; ++r) {
                const bool held = r >= first && r <= last;
                EXPECT_EQ(stack[r] != nullptr, held) << name << " row " << r;
                for (int c = 1; held && c <= Columns; ++c)
                    for (int level = 0; level <= Levels; ++level)
                        EXPECT_EQ(stack[r][c][level], Valid(r, c) ? Level(r, c, level) : N)
                            << name << " full " << fullOnRankZero << " (" << r << ", " << c << ", " << level
                            << ") rank " << WorldRank();
            }
            model.object.free_3_d_matrix(stack, first, last);
        }
    }
}

TEST(StackReaderMpi, StackKeptWholeOnRankZeroLeavesOtherProcessesOnlyTheirOwnCells)
{
    kelvotest::SharedTempDir shared;
    shared.Write("s.dbl", Binary<double>(StackFile(7.5)));
    DistributedModel model;
    double*** stack = nullptr;
    model.object.ReadStack(shared.file("s.dbl").c_str(), stack, true);
    const int rank = WorldRank();
    const int first = rank == 0 ? 1 : model.object.firstRow, last = rank == 0 ? Rows : model.object.lastRow;
    for (int r = first; r <= last; ++r)
        for (int c = 1; c <= Columns; ++c) {
            // Rank 0 keeps the file's cells; the others get nodata where they own nothing.
            const double expected = Valid(r, c) ? Level(r, c, 1) : rank == 0 ? 7.5 : N;
            EXPECT_EQ(stack[r][c][1], expected) << "(" << r << ", " << c << ") rank " << rank;
        }
    model.object.free_3_d_matrix(stack, first, last);
}

// Failures found by rank 0 alone, before or after it shares the header, end the reading on
// every process with rank 0's code; the processes stay in step for the next reading.
TEST(StackReaderMpi, AFailureOfRankZeroEndsTheReadingOnEveryProcess)
{
    kelvotest::SharedTempDir shared;
    std::string junk = AsciiStackFile(N);
    junk.replace(junk.rfind('\n', junk.size() - 2) + 1, std::string::npos, "x\n");  // the last value
    const std::string ascii = AsciiStackFile(N);
    const std::string asciiHalf = ascii.substr(0, ascii.size() / 2);
    std::vector<double> moved = StackFile(N);
    moved[2] = 5.0;  // xllcorner
    std::vector<double> shortRows = StackFile(N);
    shortRows.resize(shortRows.size() - (Levels + 1));
    const struct {
        std::string name, bytes;
        bool fullOnRankZero;
        int code;
        std::string entry;
    } cases[] = {
        {"missing.dbl", "", false, 21, "error opening "},
        {"moved.dbl", Binary<double>(moved), false, 24, "has not the specified grid measures"},
        {"half.asc", asciiHalf, false, 22, "error reading ascii stack "},
        {"junk.asc", junk, false, 22, "error reading ascii stack "},
        {"short.dbl", Binary<double>(shortRows), true, 22, "error reading double stack "},
    };
    DistributedModel model;
    for (const auto& c : cases) {
        if (!c.bytes.empty()) shared.Write(c.name, c.bytes);
        const std::size_t before = model.capture.Console().size();
        double*** stack = nullptr;
        EXPECT_EQ(kelvotest::ErrorCodeOf([&] { model.object.ReadStack(shared.file(c.name).c_str(), stack, c.fullOnRankZero); }),
                  c.code)
            << c.name << " rank " << WorldRank();
        EXPECT_EQ(stack, nullptr) << c.name;
        if (WorldRank() == 0) {
            EXPECT_NE(model.capture.Console().find(c.entry, before), std::string::npos) << c.name << model.capture.Console();
        }
    }
    shared.Write("s.asc", AsciiStackFile(N));
    double*** stack = nullptr;
    EXPECT_EQ(model.object.ReadStack(shared.file("s.asc").c_str(), stack, false), Levels);
    for (int r = model.object.firstRow; r <= model.object.lastRow; ++r)
        EXPECT_EQ(stack[r][2][1], Level(r, 2, 1)) << r;
    model.object.free_3_d_matrix(stack, model.object.firstRow, model.object.lastRow);
}

// A state read at a warm start refuses values that are not finite numbers: every process
// fails with code 22, and rank 0 names the first of them in file order, whichever process
// reads it, in parallel and in rank-0 reading, for grids and stacks.
TEST(GridReaderMpi, AStateWithValuesThatAreNotFiniteIsRefusedNamingTheFirstOfThem)
{
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> grid = GridFile();
    grid[12 + 4 * Columns + 1] = std::nan("");  // row 5, column 2
    grid[12 + 3 * Columns + 4] = -inf;          // row 4, column 5
    grid[12 + 5 * Columns + 0] = inf;           // row 6, column 1
    std::vector<double> stack = StackFile(N);
    const auto at = [](int r, int c, int level) {
        return 12 + ((r - 1) * Columns + (c - 1)) * (Levels + 1) + level;
    };
    stack[at(5, 2, 0)] = std::nan("");
    stack[at(4, 5, 1)] = -inf;
    stack[at(6, 1, 2)] = inf;
    kelvotest::SharedTempDir shared;
    shared.Write("g.dbl", Binary<double>(grid));
    shared.Write("g.flt", Binary<float>(grid));
    shared.Write("g.asc", AsciiGridFile(grid));
    shared.Write("s.dbl", Binary<double>(stack));
    shared.Write("s.asc", AsciiStack(stack));
    const std::string cell = "-inf is out of range for the value of row 4, column 5";
    const struct {
        std::string name;
        bool fullOnRankZero, haloRows;
        std::string entry;
    } cases[] = {
        {"g.dbl", false, false, cell + " (a finite number)"},
        {"g.flt", false, true, cell + " (a finite number)"},
        {"g.dbl", true, false, cell + " (a finite number)"},
        {"g.asc", false, true, cell + " (a finite number)"},
        {"s.dbl", false, false, cell + ", level 1 (a finite number)"},
        {"s.asc", true, false, cell + ", level 1 (a finite number)"},
    };
    DistributedModel model;
    for (const auto& c : cases) {
        const std::string name = shared.file(c.name);
        const std::size_t before = model.capture.Console().size();
        double** read = nullptr;
        double*** readStack = nullptr;
        EXPECT_EQ(kelvotest::ErrorCodeOf([&] {
                      if (c.name[0] == 's')
                          model.object.ReadStack(name.c_str(), readStack, c.fullOnRankZero,
                                                 NonFiniteValues::Refused);
                      else
                          model.object.ReadGrid(name.c_str(), read, 0, true, false, 0.0, false,
                                                c.fullOnRankZero, false, c.haloRows,
                                                NonFiniteValues::Refused);
                  }),
                  22)
            << c.name << " rank " << WorldRank();
        EXPECT_EQ(read, nullptr);
        EXPECT_EQ(readStack, nullptr);
        if (WorldRank() == 0) {
            EXPECT_NE(model.capture.Console().find(name + ": " + c.entry, before), std::string::npos)
                << c.name << model.capture.Console();
        }
    }
    // Nodata keeps its meaning in a state: the cells outside the catchment are read as ever.
    shared.Write("state.dbl", Binary<double>(GridFile()));
    double** read = nullptr;
    model.object.ReadGrid(shared.file("state.dbl").c_str(), read, 0, true, false, 0.0, false, false, false,
                          false, NonFiniteValues::Refused);
    model.ExpectRows(read, model.object.firstRow, model.object.lastRow, "a finite state");
    model.object.free_matrix(read, model.object.firstRow, model.object.lastRow, 1, Columns, Rows);
}

}  // namespace grid_reader_mpi_test
}  // namespace
