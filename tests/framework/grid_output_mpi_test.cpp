// Per-step output on 1 to 4 processes: every file written by the distributed run equals,
// byte for byte, the file that rank 0 writes alone from the whole raster, and holds the
// values computed here from the cell values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mpi.h>
#include <set>
#include <utility>
#include <sstream>
#include <string>
#include <vector>

#include "framework/diagnostics_log.h"
#include "framework/grid_file_batch.h"
#include "framework/grid_memory.h"
#include "framework/kelvo_error.h"
#include "framework/model_object.h"
#include "framework/text_helpers.h"
#include "support/mpi_helper_row.h"
#include "support/mpi_world.h"
#include "support/test_files.h"

namespace {
namespace grid_output_mpi_test {

namespace {

namespace fs = std::filesystem;

constexpr double ND = -9999.0;
constexpr int Levels = 2;  // highest stack level

// '#' catchment, '.' outside; cell (4,5) lies inside its row's column range but outside the
// catchment.
const std::vector<std::string> Catchment = {
    "...####...", "..######..", ".########.", "####.#####", ".########.", "..#####...", "....##....",
};
const int Rows = static_cast<int>(Catchment.size());
const int Columns = static_cast<int>(Catchment[0].size());

bool Valid(int r, int c) { return Catchment[r - 1][c - 1] == '#'; }

// Value of cell (r, c) at step s (1-based): exact in binary; cell (3,1) is missing every
// fifth step.
double CellValue(int r, int c, int s)
{
    if (r == 3 && c == 1 && s % 5 == 0) return ND;
    return 100.0 * r + c + 0.25 * s;
}
double StackValue(int r, int c, int s, int l) { return CellValue(r, c, s) + 0.125 * l; }

using kelvotest::WorldRank;
using kelvotest::WorldSize;

// Owner of every cell (-1 outside): cells dealt in row order from the highest rank down in
// shares that differ by at most one cell.
struct Split {
    std::vector<std::vector<int>> owner;
    std::vector<int> firstRow, lastRow;

    explicit Split(int processes)
        : owner(Rows + 1, std::vector<int>(Columns + 1, -1)), firstRow(processes, 0), lastRow(processes, -1)
    {
        int total = 0;
        for (int r = 1; r <= Rows; ++r)
            for (int c = 1; c <= Columns; ++c) total += Valid(r, c);
        int dealt = 0, p = processes - 1;
        for (int r = 1; r <= Rows; ++r)
            for (int c = 1; c <= Columns; ++c) {
                if (!Valid(r, c)) continue;
                const int share = total / processes + (processes - 1 - p < total % processes ? 1 : 0);
                owner[r][c] = p;
                if (lastRow[p] < firstRow[p]) firstRow[p] = r;
                lastRow[p] = r;
                if (++dealt == share && p > 0) {
                    --p;
                    dealt = 0;
                }
            }
    }
};

// The entries every model below registers, in this order.
enum Entry { ZoneEntry = 1, RegionsEntry, HelperEntry, GridA, GridB, StackEntry, AsciiStackEntry };

// A model object of one process. Distributed: the split over the world's processes, with
// the zone grid, "MPIRegions" and "MPIHelper" over the rows the process holds (all on rank
// 0, its own rows and one on each side elsewhere) and the output grids over its own rows.
// Alone (rank 0 only): one process owning the whole raster, without region grids.
class ProcessModel {
public:
    ProcessModel(bool distributed, const std::string& outputDirectory)
        : distributed(distributed), split(distributed ? WorldSize() : 1), directory(outputDirectory + "/"),
          log((fs::path(outputDirectory).parent_path() / (distributed ? "diag_d.xml" : "diag_a.xml")).string(), 4,
              &console),
          object(&log, "", 0, 1, 0, "", directory.c_str())
    {
        rank = distributed ? WorldRank() : 0;
        if (!distributed) {
            object.mpiRank = 0;
            object.mpiSize = 1;
        }
        object.ncols = Columns;
        object.nrows = Rows;
        object.xllcorner = 500.0;
        object.yllcorner = 700.0;
        object.cellsize = 25.0;
        object.nodata = ND;
        ownFirst = split.firstRow[rank];
        ownLast = split.lastRow[rank];
        object.firstRow = ownFirst;
        object.lastRow = ownLast;
        heldFirst = rank == 0 ? 1 : std::max(1, ownFirst - 1);
        heldLast = rank == 0 ? Rows : std::min(Rows, ownLast + 1);
        ranges.reset(new int[Rows + 1][2]);
        for (int r = 0; r <= Rows; ++r) {
            ranges[r][0] = 0;
            ranges[r][1] = -1;
            const bool counted = rank == 0 || (r >= ownFirst && r <= ownLast);
            for (int c = 1; c <= Columns && r > 0 && counted; ++c)
                if (Valid(r, c)) {
                    if (ranges[r][1] < 0) ranges[r][0] = c;
                    ranges[r][1] = c;
                }
        }
        object.rowColumnRanges = ranges.get();
        object.gridMemory = memory.entries();

        zone = Matrix(heldFirst, heldLast);
        for (int r = heldFirst; r <= heldLast; ++r)
            for (int c = 1; c <= Columns; ++c) zone[r][c] = Valid(r, c) ? 1.0 : ND;
        object.RegisterGrid(ZoneEntry, "zone.asc", zone, nullptr, 0, "[zone_grid]", 0, heldFirst, heldLast);
        if (distributed) {
            regions = Matrix(heldFirst, heldLast);
            helper = Matrix(heldFirst, heldLast);
            for (int r = heldFirst; r <= heldLast; ++r) {
                for (int c = 1; c <= Columns; ++c) regions[r][c] = Valid(r, c) ? split.owner[r][c] : ND;
                FillHelperRow(r);
            }
            object.RegisterGrid(RegionsEntry, "regions.asc", regions, nullptr, 0, "MPIRegions", 0, heldFirst,
                                heldLast);
            object.RegisterGrid(HelperEntry, "helper.asc", helper, nullptr, 0, "MPIHelper", 0, heldFirst, heldLast);
        }
        grid = Matrix(ownFirst, ownLast);
        stack = object.alloc_3_d_matrix(ownFirst, ownLast, 1, Columns, Levels, Rows);
        // Dated grid, daily sums, minimum and maximum; monthly means of the same grid.
        object.RegisterGrid(GridA, "a.grd", grid, nullptr, 0, "a", 342, ownFirst, ownLast);
        object.RegisterGrid(GridB, "b.grd", grid, nullptr, 0, "b", 70, ownFirst, ownLast);
        // Binary stacks are written collectively, so one process cannot write them alone.
        object.RegisterGrid(StackEntry, "soilwater.stk", nullptr, stack, Levels, "soilwater", distributed ? 5 : 0,
                            ownFirst, ownLast);
        object.RegisterGrid(AsciiStackEntry, "moist.stk", nullptr, stack, Levels, "moist", 1, ownFirst, ownLast);
        object.SetEndDate(2019, 8, 1, 24);
    }

    ~ProcessModel()
    {
        object.free_3_d_matrix(stack, ownFirst, ownLast);
        for (auto [m, first, last] : matrices) object.free_matrix(m, first, last, 1, Columns, Rows);
    }
    ProcessModel(const ProcessModel&) = delete;
    ProcessModel& operator=(const ProcessModel&) = delete;

    // Step s: the cells of this process take their values (the others of its rows 777).
    void Step(int s, long day, long hour)
    {
        object.year = 2019;
        object.month = day == 31 ? 7 : 8;
        object.day = day;
        object.hour = hour;
        for (int r = ownFirst; r <= ownLast; ++r)
            for (int c = 1; c <= Columns; ++c) {
                const bool own = Valid(r, c) && split.owner[r][c] == rank;
                grid[r][c] = own ? CellValue(r, c, s) : 777.0;
                for (int l = 0; l <= Levels; ++l) stack[r][c][l] = own ? StackValue(r, c, s, l) : ND;
            }
        object.OutputGrid(GridA, 1, 0);
        object.OutputGrid(GridB, 1, 0);
        object.OutputStack(StackEntry);
    }

    bool distributed;
    Split split;
    std::string directory;
    std::ostringstream console;
    DiagnosticsLog log;
    GridMemoryTable memory;
    ModelObject object;

private:
    double** Matrix(int first, int last)
    {
        double** m = object.matrix(first, last, 1, Columns, Rows);
        matrices.push_back({m, first, last});
        return m;
    }

    void FillHelperRow(int r)
    {
        kelvotest::FillMpiHelperRow(helper[r], Columns, rank, ND, [&](int c) { return Valid(r, c) ? split.owner[r][c] : -1; });
    }

    struct Held {
        double** m;
        int first, last;
    };
    std::vector<Held> matrices;
    std::unique_ptr<int[][2]> ranges;
    double** zone = nullptr;
    double** regions = nullptr;
    double** helper = nullptr;
    double** grid = nullptr;
    double*** stack = nullptr;
    int rank = 0;
    int ownFirst = 1, ownLast = 0, heldFirst = 1, heldLast = 0;
};

// The 48 hourly steps from 31 July 2019, hour 1, to 1 August, hour 24 (the end of the run),
// then the ASCII stack, which is gathered on rank 0.
// With batched, the grids of each step are gathered in a batch closed after the step; with
// text, the grids are written as ASCII grids.
void RunSteps(ProcessModel& model, bool batched = false, bool text = false)
{
    model.object.WriteAsciiGrids = text ? 1 : 0;
    for (int s = 1; s <= 48; ++s) {
        std::unique_ptr<GridFileBatch> batch;
        if (batched) batch = std::make_unique<GridFileBatch>(model.object);
        model.Step(s, s <= 24 ? 31 : 1, (s - 1) % 24 + 1);
        if (batch) batch->Close();
    }
    model.object.WriteAsciiGrids = 1;
    model.object.OutputStack(AsciiStackEntry);
    model.object.WriteAsciiGrids = 0;
}

std::set<std::string> Files(const std::string& directory)
{
    std::set<std::string> files;
    for (const auto& item : fs::directory_iterator(directory)) files.insert(item.path().filename().string());
    return files;
}

// The cell values of a binary double grid file.
std::vector<double> GridValues(const std::string& path)
{
    const std::string bytes = kelvotest::ReadFile(path);
    std::vector<double> values(static_cast<std::size_t>(Rows * Columns), 0.0);
    if (bytes.size() == (12 + values.size()) * sizeof(double))
        std::memcpy(values.data(), bytes.data() + 12 * sizeof(double), values.size() * sizeof(double));
    else
        ADD_FAILURE() << path << " has " << bytes.size() << " bytes";
    return values;
}

double At(const std::vector<double>& values, int r, int c)
{
    return values[static_cast<std::size_t>((r - 1) * Columns + (c - 1))];
}

// A binary double stack file of the stack values of step s: nodata outside the catchment.
std::string ExpectedStackFile(int s)
{
    std::vector<double> values = {double(Columns), double(Rows), 500, 700, 25, ND, 0, 0, 0, 0, 0, double(Levels)};
    for (int r = 1; r <= Rows; ++r)
        for (int c = 1; c <= Columns; ++c)
            for (int l = 0; l <= Levels; ++l) values.push_back(Valid(r, c) ? StackValue(r, c, s, l) : ND);
    return std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(double));
}

// Every process's error code is the same: returns it.
int CommonCode(int code)
{
    int lowest = 0, highest = 0;
    MPI_Allreduce(&code, &lowest, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
    MPI_Allreduce(&code, &highest, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
    EXPECT_EQ(lowest, highest);
    return lowest;
}

}  // namespace

TEST(GridOutputMpi, DistributedOutputEqualsTheOutputOfOneProcessByteForByte)
{
    kelvotest::SharedTempDir shared;
    const std::string distributedDirectory = shared.path() + "/distributed";
    const std::string batchedDirectory = shared.path() + "/batched";
    if (WorldRank() == 0) fs::create_directories(distributedDirectory);
    if (WorldRank() == 0) fs::create_directories(batchedDirectory);
    MPI_Barrier(MPI_COMM_WORLD);
    {
        ProcessModel model(true, distributedDirectory);
        RunSteps(model);
    }
    {
        ProcessModel model(true, batchedDirectory);
        RunSteps(model, true);
    }
    MPI_Barrier(MPI_COMM_WORLD);
    if (WorldRank() != 0) return;

    const std::string aloneDirectory = shared.path() + "/alone";
    fs::create_directories(aloneDirectory);
    {
        ProcessModel model(false, aloneDirectory);
        RunSteps(model);
    }
    std::set<std::string> expected = {"a_1907.31s", "a_1908.01s", "a.min", "a.max", "a.grd", "b_201907.mit",
                                      "moist.stk"};
    for (int s = 1; s <= 48; ++s) {
        char name[32];
        std::snprintf(name, sizeof name, "a_2019%s.%03d", s <= 24 ? "0731" : "0801", (s - 1) % 24 + 1);
        expected.insert(name);
    }
    ASSERT_EQ(Files(aloneDirectory), expected);
    for (const std::string& file : expected) {
        EXPECT_TRUE(kelvotest::ReadFile(distributedDirectory + "/" + file) ==
                    kelvotest::ReadFile(aloneDirectory + "/" + file))
            << file << " differs on " << WorldSize() << " processes";
        EXPECT_TRUE(kelvotest::ReadFile(batchedDirectory + "/" + file) ==
                    kelvotest::ReadFile(aloneDirectory + "/" + file))
            << file << " written in batches differs on " << WorldSize() << " processes";
    }
    const std::vector<std::pair<std::string, int>> binaryStacks = {
        {"soil_20190731.024", 24}, {"soil_20190801.024", 48}, {"soilwater.stk", 48}};
    for (const auto& [file, step] : binaryStacks) {
        expected.insert(file);
        EXPECT_TRUE(kelvotest::ReadFile(distributedDirectory + "/" + file) == ExpectedStackFile(step)) << file;
    }
    EXPECT_EQ(Files(distributedDirectory), expected);

    // The values themselves, from the cell values.
    const std::string d = distributedDirectory + "/";
    const std::vector<double> daySum = GridValues(d + "a_1908.01s");
    const std::vector<double> monthMean = GridValues(d + "b_201907.mit");
    const std::vector<double> minimum = GridValues(d + "a.min");
    const std::vector<double> maximum = GridValues(d + "a.max");
    const std::vector<double> current = GridValues(d + "a_20190801.013");
    for (int r = 1; r <= Rows; ++r)
        for (int c = 1; c <= Columns; ++c) {
            SCOPED_TRACE(std::to_string(r) + "," + std::to_string(c));
            if (!Valid(r, c)) {
                for (const std::vector<double>* file : {&daySum, &monthMean, &minimum, &maximum, &current})
                    EXPECT_EQ(At(*file, r, c), ND);
                continue;
            }
            double sum = 0.0, julySum = 0.0, lowest = 1e300, highest = -1e300;
            int julyCount = 0;
            for (int s = 1; s <= 48; ++s) {
                const double v = CellValue(r, c, s);
                if (v == ND) continue;
                if (s > 24) sum += v;
                if (s <= 24) {
                    julySum += v;
                    ++julyCount;
                }
                lowest = std::min(lowest, v);
                highest = std::max(highest, v);
            }
            EXPECT_EQ(At(daySum, r, c), sum);
            EXPECT_EQ(At(monthMean, r, c), julySum / julyCount);
            EXPECT_EQ(At(minimum, r, c), lowest);
            EXPECT_EQ(At(maximum, r, c), highest);
            EXPECT_EQ(At(current, r, c), CellValue(r, c, 37));
        }
}

// The text grids are printed by every process, each a block of rows, and written by rank 0:
// the files equal those of one process and hold the values as "%g" prints them.
TEST(GridOutputMpi, TextGridsPrintedByEveryProcessEqualThoseOfOneProcess)
{
    kelvotest::SharedTempDir shared;
    const std::vector<std::string> folders = {"distributed", "batched"};
    if (WorldRank() == 0)
        for (const std::string& folder : folders) fs::create_directories(shared.path() + "/" + folder);
    MPI_Barrier(MPI_COMM_WORLD);
    for (const std::string& folder : folders) {
        ProcessModel model(true, shared.path() + "/" + folder);
        RunSteps(model, folder == "batched", true);
    }
    MPI_Barrier(MPI_COMM_WORLD);
    if (WorldRank() != 0) return;

    const std::string aloneDirectory = shared.path() + "/alone";
    fs::create_directories(aloneDirectory);
    {
        ProcessModel model(false, aloneDirectory);
        RunSteps(model, false, true);
    }
    const std::set<std::string> written = Files(aloneDirectory);
    ASSERT_EQ(written.size(), 55u);
    std::set<std::string> distributedFiles = written;
    // The stacks that only the distributed runs write.
    distributedFiles.insert({"soil_20190731.024", "soil_20190801.024", "soilwater.stk"});
    for (const std::string& folder : folders) {
        EXPECT_EQ(Files(shared.path() + "/" + folder), distributedFiles);
        for (const std::string& file : written)
            EXPECT_TRUE(kelvotest::ReadFile(shared.path() + "/" + folder + "/" + file) ==
                        kelvotest::ReadFile(aloneDirectory + "/" + file))
                << folder << "/" << file << " differs on " << WorldSize() << " processes";
    }
    // The grid of step 37 and the minimum (cell (4,5), inside its row's columns but outside
    // the catchment, is nodata in both).
    for (const auto& [file, step] : std::vector<std::pair<std::string, int>>{{"a_20190801.013", 37}, {"a.min", 0}}) {
        std::string expected = "ncols\t10\nnrows\t7\nxllcorner\t500.000000\nyllcorner\t700.000000\n"
                               "cellsize\t25.000000\nnodata_value\t-9999.000000\n";
        for (int r = 1; r <= Rows; ++r)
            for (int c = 1; c <= Columns; ++c) {
                double value = ND;
                // The values grow with the step: the minimum is that of step 1.
                if (Valid(r, c)) value = CellValue(r, c, step > 0 ? step : 1);
                char printed[32];
                std::snprintf(printed, sizeof printed, "%g%c", value, c == Columns ? '\n' : '\t');
                expected += printed;
            }
        EXPECT_EQ(kelvotest::ReadFile(shared.path() + "/distributed/" + file), expected) << file;
    }
}

TEST(GridOutputMpi, AWriteFailureOnRankZeroEndsEveryProcessWithItsCode)
{
    for (const bool text : {false, true}) {
        SCOPED_TRACE(text ? "text grids" : "binary grids");
        kelvotest::SharedTempDir shared;
        ProcessModel model(true, shared.path() + "/missing");
        model.object.WriteAsciiGrids = text ? 1 : 0;
        int code = 0;
        try {
            model.Step(1, 31, 1);
        } catch (const KelvoError& e) {
            code = e.code();
        }
        EXPECT_EQ(CommonCode(code), 26);
        if (WorldRank() == 0) {
            EXPECT_NE(model.console.str().find("error creating " + shared.path() + "/missing/"), std::string::npos);
        }
    }
}

TEST(GridOutputMpi, AFailureOfRankZeroInABatchEndsEveryProcessAtTheCloseWithOneEntry)
{
    kelvotest::SharedTempDir shared;
    // Every output name is longer than a file name may be: the dated grid of each step fails
    // on rank 0 when it is named.
    ProcessModel model(true, shared.path() + "/" + std::string(MaxFileNameLength, 'd'));
    model.object.WriteAsciiGrids = 1;
    int code = 0;
    bool stepsDone = false;
    try {
        GridFileBatch batch(model.object);
        model.Step(1, 31, 1);
        model.Step(2, 31, 2);
        stepsDone = true;
        batch.Close();
    } catch (const KelvoError& e) {
        code = e.code();
    }
    // Several processes agree at the close, not at every grid; one process fails at once.
    EXPECT_EQ(stepsDone, WorldSize() > 1);
    EXPECT_EQ(CommonCode(code), 17);
    if (WorldRank() != 0) return;
    // After the first failure the batch writes nothing more: one entry.
    const std::string console = model.console.str();
    const std::size_t first = console.find("file name too long");
    ASSERT_NE(first, std::string::npos) << console;
    EXPECT_EQ(console.find("file name too long", first + 1), std::string::npos) << console;
}

TEST(GridOutputMpi, AFileOfABatchThatFailsOnOneProcessEndsEveryProcessAtTheClose)
{
    kelvotest::SharedTempDir shared;
    ProcessModel model(true, shared.path() + "/out");
    if (WorldRank() == 0) fs::create_directories(shared.path() + "/out");
    MPI_Barrier(MPI_COMM_WORLD);
    const bool failing = WorldRank() == WorldSize() - 1;
    const std::string missing = shared.path() + "/missing/g.asc";
    const std::string own = shared.path() + "/out/rank" + std::to_string(WorldRank()) + ".asc";
    int code = 0;
    try {
        GridFileBatch batch(model.object);
        model.object.WriteGrid(own.c_str(), nullptr, true, false, false);
        if (failing) model.object.WriteGrid(missing.c_str(), nullptr, true, false, false);
        EXPECT_FALSE(fs::exists(own));
        batch.Close();
    } catch (const KelvoError& e) {
        code = e.code();
    }
    EXPECT_EQ(CommonCode(code), 26);
    EXPECT_TRUE(fs::exists(own));
    // Process 0 logs: its own failure alone, the name of the other process's file with more.
    if (WorldRank() != 0) return;
    const std::string entry = failing ? "error creating " + missing + " for writing in text mode."
                                      : "writing " + missing + " failed on another process";
    EXPECT_NE(model.console.str().find(entry), std::string::npos) << model.console.str();
}

}  // namespace grid_output_mpi_test
}  // namespace
