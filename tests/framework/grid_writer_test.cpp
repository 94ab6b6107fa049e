/*
 * Writes small rasters through a ModelObject and checks what lands on disk: raw bytes, text,
 * values read back through ReadGrid, and what the ncdump and gdalinfo programs report. A test
 * first sets the raster's geometry, since MakeGrid sizes its grids from the object, then fills
 * grids, writes them by name and compares files, header statistics or log text. The fixture keeps
 * a list of the grids it allocates and frees them after the test. Writing also changes the
 * process's SIGINT handler, so the fixture resets that too. Plain writes come before own-cells
 * writes of the same grid, because the latter put nodata into the caller's grid.
 */
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "framework/ascii_grid_text.h"
#include "framework/grid_file_batch.h"
#include "framework/grid_memory.h"
#include "framework/kelvo_error.h"
#include "framework/model_object.h"
#include "framework/netcdf_grid_files.h"
#include "framework/signal_handling.h"
#include "support/test_log.h"

namespace {
namespace grid_writer_test {

namespace {

// A whole number that float holds exactly, so nodata cells compare equal in single precision files
// as well.
constexpr double ND = -9999.0;

// The six statistics of a binary header, computed from the list of counted cells.
struct Statistics {
    // The order is that of the header, where ExpectHeaderStatistics compares by position. The
    // count n is a double because it is a sum of weights and may be fractional.
    double n, minimum, maximum, sum, mean, deviation;
};

// Works independently of the writer: the caller lists by hand the cells that should count, so a
// wrong choice of cells shows up as a difference.
Statistics Recompute(const std::vector<std::pair<double, double>>& counted)  // (value, weight)
{
    // Minimum and maximum start from the first cell, so the list must not be empty. The deviation
    // stays at -9999 unless the sum of weights exceeds 2.
    Statistics s{0.0, counted.front().first, counted.front().first, 0.0, 0.0, -9999.0};
    double squares = 0.0;
    for (const auto& [value, weight] : counted) {
        s.n += weight;
        s.sum += value * weight;
        squares += value * value * weight;
        s.minimum = std::min(s.minimum, value);
        s.maximum = std::max(s.maximum, value);
    }
    s.mean = s.sum / s.n;
    // Sample variance with the sum of weights in place of the count. For the own cells 1.5, 2.5, 5
    // and 12 with weights 0.5, 0.25, 0.5 and 2, n is 3.25, the sum 27.875 and the squares
    // 303.1875, which gives a variance of about 28.49.
    if (s.n > 2.0) s.deviation = std::sqrt((squares - s.sum * s.sum / s.n) / (s.n - 1.0));
    return s;
}

// Values of a binary grid file, widened to double.
std::vector<double> BinaryValues(const std::string& path, bool doublePrecision)
{
    // The file has no mark of its precision; the caller must know which form was written, or the
    // bytes are split at the wrong width.
    const std::string bytes = kelvotest::ReadFile(path);
    std::vector<double> values;
    if (doublePrecision) {
        values.resize(bytes.size() / sizeof(double));
        // Copying the bytes avoids reading doubles through a char buffer that need not be aligned
        // for them.
        std::memcpy(values.data(), bytes.data(), values.size() * sizeof(double));
    } else {
        std::vector<float> floats(bytes.size() / sizeof(float));
        std::memcpy(floats.data(), bytes.data(), floats.size() * sizeof(float));
        // Widening a float to double is exact, so tests may compare values such as 1.5 with ==
        // even for a single precision file.
        values.assign(floats.begin(), floats.end());
    }
    return values;
}

// A writing object with a raster of `columns` x `rows` cells of 20 m, lower-left corner
// (100, 160), nodata -9999, writing relative names into a temporary directory.
class GridWriterTest : public ::testing::Test {
protected:
    // Declaration order matters here: members are built from top to bottom, the directory name
    // needs capture, and the object is given pointers to both the log and that name.
    kelvotest::LogCapture capture;
    std::string outputDirectory = capture.dir.path() + "/";
    ModelObject object{&capture.log, "", 0, 0, 0, "", outputDirectory.c_str()};
    // Indexed by row from 1, with entry 0 unused, so SetRaster has room for at most seven rows.
    int columnRanges[8][2] = {};
    // The last row is stored with each grid because it can be smaller than the raster's row count,
    // and freeing must use the bounds of the allocation.
    std::vector<std::pair<double**, long>> grids;  // with their last row

    // Gives every row the full range 1..columns; a test that needs narrower or empty ranges
    // overwrites the table afterwards. Rows and columns count from 1 throughout.
    void SetRaster(int columns, int rows)
    {
        object.ncols = columns;
        object.nrows = rows;
        object.firstRow = 1;
        object.lastRow = rows;
        object.xllcorner = 100.0;
        object.yllcorner = 160.0;
        object.cellsize = 20.0;
        object.nodata = ND;
        object.rowColumnRanges = columnRanges;
        for (int r = 1; r <= rows; ++r) {
            columnRanges[r][0] = 1;
            columnRanges[r][1] = columns;
        }
    }

    // A grid holding the given rows (1..values.size()) and no row below them.
    double** MakeGrid(const std::vector<std::vector<double>>& values)
    {
        // Only as many rows as there are values are allocated, while the raster's row count is
        // passed along separately. SetRaster must have run before, because both counts come from
        // the object.
        double** grid = object.matrix(1, static_cast<long>(values.size()), 1, object.ncols, object.nrows);
        // The vectors count from 0 and the grid from 1, so values[0][0] lands in grid[1][1].
        for (std::size_t r = 0; r < values.size(); ++r)
            for (std::size_t c = 0; c < values[r].size(); ++c) grid[r + 1][c + 1] = values[r][c];
        grids.emplace_back(grid, static_cast<long>(values.size()));
        return grid;
    }

    // Frees with the row bound recorded at allocation and the object's current column count, so a
    // test must not change ncols once it has made a grid. The SIGINT handler is reset because a
    // write leaves it armed or ignored, which would carry over into the next test of the process.
    void TearDown() override
    {
        for (const auto& [grid, lastRow] : grids) object.free_matrix(grid, 1, lastRow, 1, object.ncols, 0);
        ResetCtrlCHandler();
    }

    // A 4 x 5 raster whose grid holds rows 1 to 3: row 1 has the column range 2..3, row 2
    // an empty range, row 3 the whole row; rows 4 and 5 are absent.
    double** FiveRowGridWithThreeRows()
    {
        SetRaster(4, 5);
        // Entry 0 is a filler for the unused row 0. A range whose last column lies before its
        // first, such as {0, -1}, is empty.
        const int ranges[6][2] = {{0, 0}, {2, 3}, {0, -1}, {1, 4}, {0, -1}, {0, -1}};
        std::memcpy(columnRanges, ranges, sizeof ranges);
        // 1234567 and 1e-5 make "%g" switch to exponent form. Both stand in row 1 outside its
        // range 2..3, so they appear in a plain file but do not count in the statistics.
        double** grid = MakeGrid({{1234567.0, 1.5, 2.5, 1e-5}, {3.0, ND, 4.0, 0.25}, {ND, 5.0, 6.0, 12.0}});
        return grid;
    }

    // Relative cell areas of the five rows; the cell (3, 3) lies outside the catchment.
    void AddRelCellArea()
    {
        // MakeGrid also puts this grid on the fixture's list, so TearDown frees it with the
        // others. All five rows are present, unlike in the grid being written.
        object.RelCellArea =
            MakeGrid({{1, 0.5, 0.25, 0.75}, {1, 1, 1, 1}, {0.5, 0.5, ND, 2}, {1, 1, 1, 1}, {1, 1, 1, 1}});
    }
};

// The index counts values, not bytes, and is therefore the same for both precisions. Maximum, sum,
// mean and deviation get a tolerance that grows with their size, since float rounding does: a sum
// of 16 with tolerance 1e-6 may be off by 1.6e-5.
void ExpectHeaderStatistics(const std::vector<double>& values, int statisticsIndex, const Statistics& expected,
                            double tolerance)
{
    const double* s = values.data() + statisticsIndex;
    EXPECT_NEAR(s[0], expected.n, tolerance);
    EXPECT_NEAR(s[1], expected.minimum, tolerance);
    EXPECT_NEAR(s[2], expected.maximum, tolerance * std::max(1.0, std::fabs(expected.maximum)));
    EXPECT_NEAR(s[3], expected.sum, tolerance * std::max(1.0, std::fabs(expected.sum)));
    EXPECT_NEAR(s[4], expected.mean, tolerance * std::max(1.0, std::fabs(expected.mean)));
    EXPECT_NEAR(s[5], expected.deviation, tolerance * std::max(1.0, std::fabs(expected.deviation)));
}

}  // namespace

TEST_F(GridWriterTest, BinaryGridOfThreeByTwoHasTwelveHeaderValuesStatisticsAtByte24Or48AndRowsAfterThem)
{
    SetRaster(3, 2);
    double** grid = MakeGrid({{1, 2, 3}, {4, ND, 6}});
    // Counted: 1, 2, 3, 4, 6; variance (66 - 16*16/5) / 4 = 3.7.
    const Statistics expected{5, 1, 6, 16, 3.2, std::sqrt(3.7)};
    struct Case {
        bool doublePrecision;
        std::size_t bytes, statisticsByte, valueSize;
    };
    // Twelve header values and six cells make 18 values, hence 18 * 4 = 72 or 18 * 8 = 144 bytes.
    // Six geometry values come before the statistics, which puts these at byte 24 or 48.
    for (const Case& form : {Case{false, 72, 24, 4}, Case{true, 144, 48, 8}}) {
        object.WriteGrid("g.bin", grid, false, form.doublePrecision, false);
        const std::string path = capture.dir.file("g.bin");
        // Fatal on purpose: the checks below index into the values and would read past the end of
        // a short file.
        ASSERT_EQ(kelvotest::ReadFile(path).size(), form.bytes);
        const std::vector<double> values = BinaryValues(path, form.doublePrecision);
        EXPECT_EQ(std::vector<double>(values.begin(), values.begin() + 6),
                  (std::vector<double>{3, 2, 100, 160, 20, ND}));
        EXPECT_EQ(form.statisticsByte / form.valueSize, 6u);
        ExpectHeaderStatistics(values, 6, expected, form.doublePrecision ? 1e-12 : 1e-6);
        EXPECT_EQ(std::vector<double>(values.begin() + 12, values.end()), (std::vector<double>{1, 2, 3, 4, ND, 6}));
        if (form.doublePrecision) {
            // The object keeps the header of its last write. It is compared with the double file
            // only, because values such as the mean 3.2 have no exact float form.
            for (int i = 0; i < 12; ++i) EXPECT_EQ(object.gridHeader[i], values[i]) << i;
        }
    }
}

TEST_F(GridWriterTest, HeaderStatisticsCountTheColumnRangesWithRelCellAreaAndLeaveOutNodataAndAbsentRows)
{
    double** grid = FiveRowGridWithThreeRows();
    // Row 1 counts columns 2..3, row 2 (empty range) every column with weight 1, row 3 its
    // range without its nodata value; rows 4 and 5 are absent.
    const Statistics unweighted = Recompute({{1.5, 1}, {2.5, 1}, {3, 1}, {4, 1}, {0.25, 1}, {5, 1}, {6, 1}, {12, 1}});
    object.WriteGrid("plain.bin", grid, false, true, false);
    std::vector<double> values = BinaryValues(capture.dir.file("plain.bin"), true);
    // Twelve header values plus 4 x 5 cells: the file covers the full raster although the grid
    // holds three rows.
    ASSERT_EQ(values.size(), 12u + 20u);
    ExpectHeaderStatistics(values, 6, unweighted, 1e-12);
    // The offset 24 skips the header and the three present rows of four cells, leaving the eight
    // cells of rows 4 and 5.
    EXPECT_EQ(std::vector<double>(values.begin() + 24, values.end()), std::vector<double>(8, ND));

    // With RelCellArea the weights apply within the ranges; (3, 3), whose weight is nodata,
    // lies outside the catchment and is not counted although the grid holds 6 there.
    AddRelCellArea();
    // The counts are now sums of weights: 0.5 + 0.25 + 1 + 1 + 1 + 0.5 + 2 = 6.25 instead of the 8
    // cells counted above. Row 2, with its empty range, keeps weight 1.
    const Statistics weighted = Recompute({{1.5, 0.5}, {2.5, 0.25}, {3, 1}, {4, 1}, {0.25, 1}, {5, 0.5}, {12, 2}});
    object.WriteGrid("weighted.bin", grid, false, true, false);
    values = BinaryValues(capture.dir.file("weighted.bin"), true);
    ExpectHeaderStatistics(values, 6, weighted, 1e-12);

    // Own cells: row 1 loses its columns 1 and 4, row 2 (empty range) every cell.
    const Statistics own = Recompute({{1.5, 0.5}, {2.5, 0.25}, {5, 0.5}, {12, 2}});
    // Stands last because it overwrites the cells outside the ranges in the shared grid with
    // nodata; the two plain writes above need them intact.
    object.WriteOwnCellsGrid("own.bin", grid, false, false, false);
    values = BinaryValues(capture.dir.file("own.bin"), false);
    ExpectHeaderStatistics(values, 6, own, 1e-6);
    EXPECT_EQ(std::vector<double>(values.begin() + 12, values.begin() + 24),
              (std::vector<double>{ND, 1.5, 2.5, ND, ND, ND, ND, ND, ND, 5, 6, 12}));
    EXPECT_EQ(std::vector<double>(values.begin() + 24, values.end()), std::vector<double>(8, ND));
}

TEST_F(GridWriterTest, AGridNamedFromTheInputFolderIsWrittenIntoTheOutputFolder)
{
    // A state grid read at a warm start as "$inputs//state.asc" (InitialStateDirectory = $inputs)
    // is written again at the end into the output folder, not into <out>/<input folder>/.
    SetRaster(3, 2);
    double** grid = MakeGrid({{1, 2, 3}, {4, ND, 6}});
    const std::string input = capture.dir.path() + "/in/", output = capture.dir.path() + "/out/";
    // Only the output folder is created. The input folder does not exist at any time, so finding
    // it afterwards would mean that the writer had made it.
    std::filesystem::create_directories(output);
    object.InitialStateDirectory = input.c_str();
    object.DefaultOutputDirectory = output.c_str();
    // The name begins with the input folder, and only what follows it, "state.asc", is kept and
    // placed under the output folder.
    object.WriteGrid((input + "state.asc").c_str(), grid, true, false, false);
    EXPECT_TRUE(std::filesystem::exists(output + "state.asc"));
    EXPECT_FALSE(std::filesystem::exists(input));
}

TEST_F(GridWriterTest, AsciiGridHasTheSixLineHeaderTabSeparatedGValuesAndNodataForAbsentRows)
{
    double** grid = FiveRowGridWithThreeRows();
    const std::string header =
        "ncols\t4\nnrows\t5\nxllcorner\t100.000000\nyllcorner\t160.000000\ncellsize\t20.000000\n"
        "nodata_value\t-9999.000000\n";
    const std::string absentRows = "-9999\t-9999\t-9999\t-9999\n-9999\t-9999\t-9999\t-9999\n";
    // Double precision is asked for here and not in the own-cells write below, yet both give six
    // significant digits: the flag has no effect on text. 1234567 becomes 1.23457e+06.
    object.WriteGrid("all.asc", grid, true, true, false);
    EXPECT_EQ(kelvotest::ReadFile(capture.dir.file("all.asc")),
              header + "1.23457e+06\t1.5\t2.5\t1e-05\n3\t-9999\t4\t0.25\n-9999\t5\t6\t12\n" + absentRows);

    // The caller's grid keeps the nodata values set outside the column ranges.
    object.WriteOwnCellsGrid("own.asc", grid, true, false, false);
    // Row 1 keeps columns 2 and 3, row 2 has an empty range and turns to nodata entirely, and row
    // 3 is unchanged because its range spans all columns.
    EXPECT_EQ(kelvotest::ReadFile(capture.dir.file("own.asc")),
              header + "-9999\t1.5\t2.5\t-9999\n-9999\t-9999\t-9999\t-9999\n-9999\t5\t6\t12\n" + absentRows);
    EXPECT_EQ(grid[1][1], ND);
    EXPECT_EQ(grid[1][4], ND);
    EXPECT_EQ(grid[2][3], ND);
    // A cell inside its row's range must come through the write untouched.
    EXPECT_EQ(grid[1][2], 1.5);
}

TEST_F(GridWriterTest, AsciiGridTextOfManyRowsIsTheSameForAnyNumberOfThreads)
{
    // Enough values for the rows to be printed by a team; runs of nodata and of one value,
    // values of every width and two absent rows at the end.
    SetRaster(90, 1);
    // The table of column ranges has eight entries and SetRaster fills one per row, so it is
    // called with a single row and the row count is raised afterwards.
    object.nrows = object.lastRow = 60;
    std::vector<std::vector<double>> values(58, std::vector<double>(90));
    for (std::size_t r = 0; r < values.size(); ++r)
        for (std::size_t c = 0; c < values[r].size(); ++c) {
            // A fixed formula rather than random numbers, so a failure can be repeated with the
            // same text.
            const double wave = std::sin(0.37 * static_cast<double>(r * 90 + c));
            // Integer division lengthens the leading run of nodata by one cell every second row:
            // none in the first two rows, 28 cells in the last. The remaining cases are tested in
            // order, so a column that fits two of them takes the first.
            if (c < r / 2)
                values[r][c] = ND;
            else if (c % 7 == 3)
                values[r][c] = 0.25;
            else if (c % 11 == 5)
                values[r][c] = -1.2345678e-100 * (1.5 + wave);
            else
                values[r][c] = wave * std::pow(10.0, static_cast<double>(r % 13) - 6.0);
        }
    double** grid = MakeGrid(values);
    std::string expected = AsciiGridHeader(object);
    for (long r = 1; r <= 60; ++r)
        for (long c = 1; c <= 90; ++c) {
            char text[32];
            // The reference text is printed cell by cell on one thread. The row is tested before
            // the grid is touched, since rows 59 and 60 were not allocated. A value such as
            // -1.23457e-100 takes 13 characters, well within the 32 of the buffer.
            std::snprintf(text, sizeof text, "%g%c", r <= 58 ? grid[r][c] : ND, c < 90 ? '\t' : '\n');
            expected += text;
        }
    // The thread count is a setting of the process, so it is saved here and restored below for the
    // tests that follow. The checks in between are non-fatal, which lets a mismatch still reach
    // the restoring call.
    const int threads = omp_get_max_threads();
    for (const int team : {1, 3}) {
        omp_set_num_threads(team);
        EXPECT_EQ(AsciiGridBytes(object, grid, false), expected) << team << " threads";
    }
    omp_set_num_threads(threads);
}

TEST_F(GridWriterTest, RelativeNamesGoToTheOutputDirectoryAndAbsoluteNamesStayAsGiven)
{
    SetRaster(2, 1);
    double** grid = MakeGrid({{1, 2}});
    std::filesystem::create_directory(capture.dir.file("elsewhere"));
    object.WriteGrid("relative.asc", grid, true, false, false);
    // If the output directory were put in front of this name as well, the file would not turn up
    // at the path checked below.
    object.WriteGrid(capture.dir.file("elsewhere/absolute.asc").c_str(), grid, true, false, false);
    EXPECT_TRUE(kelvotest::FileExists(capture.dir.file("relative.asc")));
    EXPECT_TRUE(kelvotest::FileExists(capture.dir.file("elsewhere/absolute.asc")));
}

TEST_F(GridWriterTest, TheNetCDFFlagWinsOverTheAsciiFlagAndWritesColumnsWithNodataForAbsentRows)
{
    SetRaster(3, 3);
    // Row 3 is absent, and 1/3 is a value that differs between float and double, so the read-back
    // shows which precision was stored.
    double** grid = MakeGrid({{1.25, 2, 3}, {4, ND, 1.0 / 3.0}});
    // The run's latitude grid (entry 2, marked in entry 1) goes into every new file.
    GridMemoryTable memory;
    object.gridMemory = memory.entries();
    memory.entries()[1].latitudePresent = true;
    memory.entries()[1].latitudeIndex = 2;
    // The latitudes encode row and column as tens and units, so any swap of axes is visible in the
    // dump.
    memory.entries()[2].grid = MakeGrid({{11, 12, 13}, {21, 22, 23}, {31, 32, 33}});
    for (bool doublePrecision : {true, false}) {
        const std::string name = doublePrecision ? "tsoil_d.grd" : "tsoil_f.grd";
        // Text and netCDF are both requested. The missing file under the plain name and the
        // present one with ".nc" added show which of them was obeyed.
        object.WriteGrid(name.c_str(), grid, true, doublePrecision, true);
        EXPECT_FALSE(kelvotest::FileExists(capture.dir.file(name)));
        std::vector<double> values;
        int rows = 0, columns = 0;
        // The variable to read is named in angle brackets after the path. Both tsoil_d.grd and
        // tsoil_f.grd store theirs as tsoil.
        object.netcdfReader->ReadGrid(values, capture.dir.file(name + ".nc") + "<tsoil>0", rows, columns, ND);
        ASSERT_EQ(rows, 3);
        ASSERT_EQ(columns, 3);
        const double third = doublePrecision ? 1.0 / 3.0 : static_cast<float>(1.0 / 3.0);
        // The values arrive column by column: 1.25, 4 and nodata are rows 1 to 3 of column 1, with
        // the absent third row filled in.
        EXPECT_EQ(values, (std::vector<double>{1.25, 4, ND, 2, ND, ND, 3, third, ND}));
    }
    const std::string out = capture.dir.file("dump.cdl");
    // Needs the ncdump program on the path. The float file is dumped, which is why the variable is
    // expected as "float" below.
    ASSERT_EQ(kelvotest::RunCommand("ncdump -v lat '" + capture.dir.file("tsoil_f.grd.nc") + "' > '" + out + "'"), 0);
    const std::string dump = kelvotest::ReadFile(out);
    EXPECT_NE(dump.find("\tx = 3 ;\n\ty = 3 ;\n\tt = UNLIMITED ; // (1 currently)"), std::string::npos) << dump;
    EXPECT_NE(dump.find("float tsoil(t, x, y) ;"), std::string::npos) << dump;
    EXPECT_NE(dump.find("tsoil:missing_value = -9999. ;"), std::string::npos) << dump;
    // x varies slower than y in the file, so the first printed line holds column 1 of rows 1 to 3:
    // 11, 21, 31.
    EXPECT_NE(dump.find(" lat =\n  11, 21, 31,\n  12, 22, 32,\n  13, 23, 33 ;"), std::string::npos) << dump;
}

TEST_F(GridWriterTest, RoundTripsAreExactForDoublesRoundedForFloatsAndToSixDigitsForAscii)
{
    SetRaster(3, 2);
    // Fractions without an exact binary form, a large and a small magnitude, and nodata. 6.02e23
    // still fits a float, so the float cases test rounding and not overflow.
    const std::vector<double> cells = {1.0 / 3.0, -2.0 / 7.0 * 1000.0, 1234567.891, -0.000123456789, 6.02e23, ND};
    double** grid = MakeGrid({{cells[0], cells[1], cells[2]}, {cells[3], cells[4], cells[5]}});
    struct Case {
        const char* name;
        bool ascii, doublePrecision, netcdf;
        std::string readName;
    };
    const std::vector<Case> cases = {{"rt.dbl", false, true, false, "rt.dbl"},
                                     {"rt.flt", false, false, false, "rt.flt"},
                                     {"rt.asc", true, false, false, "rt.asc"},
                                     {"rtd.grd", false, true, true, "rtd.grd.nc<rtd>0"},
                                     {"rtf.grd", false, false, true, "rtf.grd.nc<rtf>0"}};
    for (const Case& c : cases) {
        object.WriteGrid(c.name, grid, c.ascii, c.doublePrecision, c.netcdf);
        // ReadGrid sets this pointer to a new grid. The fixture does not know of it, so the loop
        // frees it itself after each case.
        double** read = nullptr;
        object.ReadGrid(capture.dir.file(c.readName).c_str(), read, 0, true, false, 0.0, false, true, true, false);
        for (std::size_t i = 0; i < cells.size(); ++i) {
            // Maps the flat index to rows and columns from 1: i = 4 gives read[2][2].
            const double value = read[1 + i / 3][1 + i % 3];
            // Six significant digits leave a relative error of at most 5e-6, reached when the
            // leading digits are close to 1. 1234567.891 is written as 1.23457e+06, about 2.1 off
            // where 6.2 is allowed.
            if (c.ascii)
                EXPECT_NEAR(value, cells[i], 5e-6 * std::fabs(cells[i])) << c.name << " " << i;
            else if (c.doublePrecision)
                EXPECT_EQ(value, cells[i]) << c.name << " " << i;
            else
                EXPECT_EQ(value, static_cast<double>(static_cast<float>(cells[i]))) << c.name << " " << i;
        }
        object.free_matrix(read, 1, 2, 1, 3, 2);
    }
}

TEST_F(GridWriterTest, GdalReadsEveryAsciiGridWithTheSameGeometryAndStatistics)
{
    SetRaster(4, 3);
    // Row 1 owns columns 1..2, row 2 columns 2..4, row 3 nothing. The grid itself has no third
    // row.
    const int ranges[4][2] = {{0, 0}, {1, 2}, {2, 4}, {0, -1}};
    std::memcpy(columnRanges, ranges, sizeof ranges);
    double** grid = MakeGrid({{1, 2, ND, 4}, {0.5, 6, 7, 8}});
    struct Case {
        const char* name;
        bool ownCells;
        std::vector<double> valid;
    };
    // The plain file must be written first: the own-cells write drops 4 from row 1 and 0.5 from
    // row 2 in the grid both cases share.
    const std::vector<Case> cases = {{"all.asc", false, {1, 2, 4, 0.5, 6, 7, 8}}, {"own.asc", true, {1, 2, 6, 7, 8}}};
    for (const Case& c : cases) {
        if (c.ownCells)
            object.WriteOwnCellsGrid(c.name, grid, true, false, false);
        else
            object.WriteGrid(c.name, grid, true, false, false);
        const std::string out = capture.dir.file(std::string(c.name) + ".info");
        // Error output goes into the same file, so a failed check that prints it also shows what
        // gdalinfo complained about.
        ASSERT_EQ(kelvotest::RunCommand("gdalinfo -stats '" + capture.dir.file(c.name) + "' > '" + out + "' 2>&1"), 0);
        const std::string info = kelvotest::ReadFile(out);
        EXPECT_NE(info.find("Size is 4, 3\n"), std::string::npos) << info;
        // GDAL names the upper-left corner, while the header stores the lower-left one: 160 + 3
        // rows * 20 = 220. For the same reason the vertical pixel size is negative.
        EXPECT_NE(info.find("Origin = (100.000000000000000,220.000000000000000)"), std::string::npos) << info;
        EXPECT_NE(info.find("Pixel Size = (20.000000000000000,-20.000000000000000)"), std::string::npos) << info;
        EXPECT_NE(info.find("NoData Value=-9999"), std::string::npos) << info;
        // GDAL gives the population standard deviation of the valid cells.
        double sum = 0.0, squares = 0.0;
        for (double v : c.valid) {
            sum += v;
            squares += v * v;
        }
        const double n = static_cast<double>(c.valid.size());
        const double mean = sum / n;
        // Divides by n, unlike the n - 1 of Recompute. The own cells 1, 2, 6, 7 and 8 have mean
        // 4.8 and squares 154, so the deviation is sqrt(30.8 - 23.04), about 2.786.
        const std::map<std::string, double> expected = {
            {"STATISTICS_MINIMUM=", *std::min_element(c.valid.begin(), c.valid.end())},
            {"STATISTICS_MAXIMUM=", *std::max_element(c.valid.begin(), c.valid.end())},
            {"STATISTICS_MEAN=", mean},
            {"STATISTICS_STDDEV=", std::sqrt(squares / n - mean * mean)},
        };
        for (const auto& [key, value] : expected) {
            const std::size_t at = info.find(key);
            ASSERT_NE(at, std::string::npos) << key << info;
            // std::stod stops at the first character that is not part of the number, so the rest
            // of the report after the key does no harm.
            EXPECT_NEAR(std::stod(info.substr(at + key.size())), value, 1e-9) << c.name << " " << key;
        }
    }
}

TEST_F(GridWriterTest, AFileThatCannotBeCreatedOrCompletedEndsWithAFatalEntryNamingIt)
{
    SetRaster(3, 2);
    double** grid = MakeGrid({{1, 2, 3}, {4, 5, 6}});
    // /dev/full can be opened, but writing to it fails as on a full disk. This separates failures
    // after creation from those of a missing folder. The second link catches the name that the
    // netCDF writer forms by adding ".nc".
    std::filesystem::create_symlink("/dev/full", capture.dir.file("full.grd"));
    std::filesystem::create_symlink("/dev/full", capture.dir.file("full.grd.nc"));
    const std::string missing = capture.dir.file("no/such/dir/g.grd");
    const std::string full = capture.dir.file("full.grd");
    struct Case {
        std::string name;
        bool ascii, doublePrecision, netcdf, ownCells;
        int code;
        std::string entry;
    };
    // The point of failure decides the code: 26 when the file cannot be created, 27 when a text
    // file fails at closing, 18 when binary values cannot be written. For netCDF the full device
    // already counts as a failed creation.
    const std::vector<Case> cases = {
        {missing, true, false, false, false, 26, "error creating " + missing + " for writing in text mode."},
        {missing, false, true, false, true, 26, "error creating " + missing + " for writing in binary mode."},
        {full, true, false, false, false, 27, "error closing " + full},
        {full, true, false, false, true, 27, "error closing " + full},
        {full, false, false, false, false, 18, "write error " + full + " ! (18)"},
        {full, false, true, false, true, 18, "write error " + full + " ! (18)"},
        {full, false, true, true, false, 26, "error creating " + full + ".nc for writing in netCDF"},
    };
    for (const Case& c : cases) {
        // Cleared for each case, since several share the same message and an older entry would
        // otherwise satisfy the search.
        capture.console.str("");
        // Stays 0 when nothing is thrown, which then fails the comparison with the expected code.
        int code = 0;
        try {
            if (c.ownCells)
                object.WriteOwnCellsGrid(c.name.c_str(), grid, c.ascii, c.doublePrecision, c.netcdf);
            else
                object.WriteGrid(c.name.c_str(), grid, c.ascii, c.doublePrecision, c.netcdf);
        } catch (const KelvoError& e) {
            code = e.code();
        }
        EXPECT_EQ(code, c.code) << c.entry;
        EXPECT_NE(capture.Console().find(c.entry), std::string::npos) << capture.Console();
    }
}

TEST_F(GridWriterTest, AWriterArmsTheCtrlCHandlerWhenDoneAndLeavesSigintIgnoredAfterAFailure)
{
    SetRaster(2, 1);
    double** grid = MakeGrid({{1, 2}});
    // The keyword struct is needed because a function of the same name hides the type. Calls with
    // a null second argument only query the handler and leave it in place.
    struct sigaction current {};
    object.WriteGrid("ok.asc", grid, true, false, false);
    sigaction(SIGINT, nullptr, &current);
    EXPECT_EQ(current.sa_handler, &OnCtrlC);
    // The folder "none" does not exist, so creation fails and the write ends by throwing before it
    // gets to arm the handler again. TearDown undoes the ignored signal.
    EXPECT_THROW(object.WriteGrid(capture.dir.file("none/g.asc").c_str(), grid, true, false, false), KelvoError);
    sigaction(SIGINT, nullptr, &current);
    EXPECT_EQ(current.sa_handler, SIG_IGN);
}

TEST_F(GridWriterTest, FilesWrittenOverAndGridsOfABatchHoldExactlyTheirNewContents)
{
    SetRaster(3, 2);
    double** wide = MakeGrid({{123456.5, 234567.5, 345678.5}, {456789.5, 567890.5, 678901.5}});
    double** narrow = MakeGrid({{1, 2, 3}, {4, 5, 6}});
    struct Format {
        std::string extension;
        bool ascii, doublePrecision;
    };
    const std::vector<Format> formats = {{".asc", true, false}, {".grd", false, false}, {".dgrd", false, true}};
    // The bytes each grid has when written alone to a new file.
    std::map<std::string, std::string> fresh;
    for (const Format& f : formats)
        for (const auto& [label, grid] : {std::pair{"wide", wide}, std::pair{"narrow", narrow}}) {
            const std::string name = std::string("fresh_") + label + f.extension;
            object.WriteGrid(name.c_str(), grid, f.ascii, f.doublePrecision, false);
            fresh[label + f.extension] = kelvotest::ReadFile(capture.dir.file(name));
        }
    // Guards the next check: only if the wide text is longer can a leftover tail show. The binary
    // files of both grids have equal length, as the raster is the same.
    ASSERT_GT(fresh["wide.asc"].size(), fresh["narrow.asc"].size());

    // A longer file written over by a shorter grid keeps none of its old tail.
    for (const Format& f : formats) {
        const std::string name = "over" + f.extension;
        object.WriteGrid(name.c_str(), wide, f.ascii, f.doublePrecision, false);
        object.WriteGrid(name.c_str(), narrow, f.ascii, f.doublePrecision, false);
        EXPECT_EQ(kelvotest::ReadFile(capture.dir.file(name)), fresh["narrow" + f.extension]) << name;
    }

    // A batch writes nothing before its close; then each name holds the latest grid written to it.
    std::filesystem::create_symlink("/dev/null", capture.dir.file("null.asc"));
    {
        // Once constructed, the batch is registered in the object, and the WriteGrid calls below
        // go to it instead of to disk.
        GridFileBatch batch(object);
        for (const Format& f : formats) {
            object.WriteGrid(("batch" + f.extension).c_str(), narrow, f.ascii, f.doublePrecision, false);
            // Second write to the same name within the batch; this later grid is the one the file
            // must hold after closing.
            object.WriteGrid(("batch" + f.extension).c_str(), wide, f.ascii, f.doublePrecision, false);
            object.WriteGrid(("over" + f.extension).c_str(), wide, f.ascii, f.doublePrecision, false);
        }
        // The name is a link to /dev/null. The check after the block requires that it is still a
        // link, so the batch must write through it and not put a new file in its place.
        object.WriteGrid("null.asc", wide, true, false, false);
        for (const Format& f : formats) {
            EXPECT_FALSE(std::filesystem::exists(capture.dir.file("batch" + f.extension)));
            // Files from before the batch must keep their old contents until the close.
            EXPECT_EQ(kelvotest::ReadFile(capture.dir.file("over" + f.extension)), fresh["narrow" + f.extension]);
        }
        batch.Close();
        // Closing writes the files but does not detach the batch; that happens when it goes out of
        // scope.
        EXPECT_EQ(object.gridFileBatch, &batch);
    }
    EXPECT_EQ(object.gridFileBatch, nullptr);
    for (const Format& f : formats) {
        EXPECT_EQ(kelvotest::ReadFile(capture.dir.file("batch" + f.extension)), fresh["wide" + f.extension]);
        EXPECT_EQ(kelvotest::ReadFile(capture.dir.file("over" + f.extension)), fresh["wide" + f.extension]);
    }
    EXPECT_TRUE(std::filesystem::is_symlink(capture.dir.file("null.asc")));

    // A file that fails ends the close as writing it alone would; the others are written.
    // A batch left by an error writes what it holds and reports nothing.
    const std::string missing = capture.dir.file("no/dir/g.asc");
    capture.console.str("");
    int code = 0;
    try {
        GridFileBatch batch(object);
        object.WriteGrid("before.asc", narrow, true, false, false);
        // Placed between two names that can be written, so after.grd shows that the failure does
        // not stop the files behind it.
        object.WriteGrid(missing.c_str(), narrow, true, false, false);
        object.WriteGrid("after.grd", narrow, false, false, false);
        batch.Close();
    } catch (const KelvoError& e) {
        code = e.code();
    }
    EXPECT_EQ(code, 26);
    EXPECT_NE(capture.Console().find("error creating " + missing + " for writing in text mode."), std::string::npos);
    EXPECT_EQ(kelvotest::ReadFile(capture.dir.file("before.asc")), fresh["narrow.asc"]);
    EXPECT_EQ(kelvotest::ReadFile(capture.dir.file("after.grd")), fresh["narrow.grd"]);
    // The previous part logged the very message whose absence is checked below.
    capture.console.str("");
    try {
        GridFileBatch batch(object);
        object.WriteGrid("left.asc", wide, true, false, false);
        object.WriteGrid(missing.c_str(), narrow, true, false, false);
        // Leaves the scope before any call of Close, so the destructor does the writing while the
        // exception is under way. It must not throw itself, and the missing folder must leave no
        // entry in the log.
        throw KelvoError(5);
    } catch (const KelvoError&) {
    }
    EXPECT_EQ(kelvotest::ReadFile(capture.dir.file("left.asc")), fresh["wide.asc"]);
    EXPECT_EQ(capture.Console().find("error creating"), std::string::npos);
}

}  // namespace grid_writer_test
}  // namespace
