/*
 * Runs the grid and stack output of a ModelObject step by step and compares the files left in a
 * temporary folder, by name and cell value, with results worked out beforehand. Most tests share a
 * fixture that owns a small raster, puts the zone grid in entry 1 and has helpers to fill grids,
 * set dates and read files back. A test registers an entry, sets the run's end and the current
 * date, fills the grid and then calls the output, which takes the date from the object. Sums,
 * extremes and counters build up in the GridMemoryTable between calls, so the order of steps
 * matters. The last test works without the fixture, on a raster large enough for the cell loops to
 * be shared among threads.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "framework/grid_memory.h"
#include "framework/kelvo_error.h"
#include "framework/model_object.h"
#include "framework/netcdf_grid_files.h"
#include "support/error_code.h"
#include "support/test_log.h"

namespace {
namespace grid_output_test {

namespace {

namespace fs = std::filesystem;

// The tests compare with this value by ==. It is a whole number, which a double holds exactly, so
// it survives the way through a text file unchanged.
constexpr double ND = -9999.0;
constexpr int Rows = 3;
constexpr int Columns = 4;

// The zone grid: '#' a zone cell, '.' nodata. Column ranges: row 1 columns 1..3, row 2
// 1..4 (its cell (2,2) is nodata inside the range), row 3 2..3.
const char* const ZoneMask[Rows] = {"###.", "#.##", ".##."};

// Hours run from 1 to 24, and hour 24 still belongs to its own day: the output at hour 24 of 15
// July is dated 20190715.024, not the 16th.
struct Date {
    long year, month, day, hour;
};

// One call of the output: the date, the value every cell of the grid holds, the flag.
struct Step {
    Date date;
    double value;
    // Passed on as the third argument of OutputGrid. When true at the end of a day, a daily sum
    // stays open, because further calls for the same moment will follow.
    bool moreCalls = false;
};

// Both hours are inclusive and each value is scale times the hour. A full day with scale 1
// therefore has the mean 300 / 24 = 12.5, and with scale 2 it has 25.
std::vector<Step> Hourly(long year, long month, long day, long firstHour, long lastHour, double scale)
{
    std::vector<Step> steps;
    for (long h = firstHour; h <= lastHour; ++h) steps.push_back({{year, month, day, h}, scale * h});
    return steps;
}

// One call a day at hour 24, both days inclusive. With the value 1 a sum simply counts the days,
// so 29 for February 2020 shows that no day was lost or taken from the next month.
std::vector<Step> Daily(long year, long month, long firstDay, long lastDay, double value)
{
    std::vector<Step> steps;
    for (long d = firstDay; d <= lastDay; ++d) steps.push_back({{year, month, d, 24}, value});
    return steps;
}

// Takes the first list by value because it is extended and returned. The steps of b run after
// those of a, so b has to hold the later dates.
std::vector<Step> Joined(std::vector<Step> a, const std::vector<Step>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A model object on the 4 x 3 raster of ZoneMask, one process, writing ASCII grids into
// the folder "out/" of a temporary directory. Entry 1 holds the zone grid.
class GridOutputTest : public ::testing::Test {
protected:
    // The order of these members matters: outputDirectory is built from capture, and object is
    // given the log and the characters of outputDirectory. Destruction runs backwards, so object
    // is gone before the table, the name and the log it was given.
    kelvotest::LogCapture capture;
    std::string outputDirectory = capture.dir.path() + "/out/";
    GridMemoryTable table;
    ModelObject object{&capture.log, "", 1, 0, 0, "", outputDirectory.c_str()};
    // Rows count from 1, so row 0 is a filler with an empty range. Both bounds are inclusive, and
    // lying in the range is not enough: cell (2,2) is within 1 to 4, yet it must come out as
    // nodata because the zone grid has no zone there.
    int ranges[Rows + 1][2] = {{0, -1}, {1, 3}, {1, 4}, {2, 3}};
    // Matrices made by NewGrid. The destructor frees them, so a test must not free one itself.
    std::vector<double**> grids;

    GridOutputTest()
    {
        // Makes "out/" along with "sub". The folders have to exist beforehand, since output into a
        // missing folder ends in an error instead of creating it.
        fs::create_directories(outputDirectory + "sub");
        object.ModuleName = "test_model";
        object.ncols = Columns;
        object.nrows = Rows;
        object.firstRow = 1;
        object.lastRow = Rows;
        object.cellsize = 100.0;
        object.nodata = ND;
        object.gridMemory = table.entries();
        object.rowColumnRanges = ranges;
        double** zone = NewGrid(0.0);
        for (int r = 1; r <= Rows; ++r)
            for (int c = 1; c <= Columns; ++c) zone[r][c] = ZoneMask[r - 1][c - 1] == '#' ? 1.0 : ND;
        // Comes after the raster size, the ranges and gridMemory are set, because the entry is
        // placed in the table that gridMemory points to.
        object.RegisterGrid(1, "zone.asc", zone, nullptr, 0, "[zone_grid]", 0, 1, Rows);
        // Lies years after the dates the tests use, so files that are due at the end of the run
        // appear only where a test moves the end.
        SetEnd({2030, 1, 1, 24});
    }
    // Runs while object and table still exist, as members are destroyed after this body. The
    // bounds must be those used in NewGrid.
    ~GridOutputTest() override
    {
        for (double** grid : grids) object.free_matrix(grid, 1, Rows, 1, Columns, Rows);
    }

    // The grid lives until the test ends, even if a later case asks for another one, so an entry
    // that still points to an older grid does not dangle.
    double** NewGrid(double value)
    {
        double** grid = object.matrix(1, Rows, 1, Columns, Rows);
        Fill(grid, value);
        grids.push_back(grid);
        return grid;
    }
    // Fills the cells outside the zones as well. A nodata value found there in a file was
    // therefore put in by the output and not by the test.
    static void Fill(double** grid, double value)
    {
        for (int r = 1; r <= Rows; ++r)
            for (int c = 1; c <= Columns; ++c) grid[r][c] = value;
    }
    void SetDate(const Date& d)
    {
        object.year = d.year;
        object.month = d.month;
        object.day = d.day;
        object.hour = d.hour;
    }
    void SetEnd(const Date& d) { object.SetEndDate(d.year, d.month, d.day, d.hour); }

    // The values and the date must both be in place before OutputGrid, which reads them from the
    // grid and the object at the moment of the call.
    void Run(int index, double** grid, const std::vector<Step>& steps)
    {
        for (const Step& step : steps) {
            Fill(grid, step.value);
            SetDate(step.date);
            object.OutputGrid(index, 1, step.moreCalls ? 1 : 0);
        }
    }

    // Every file below the output folder, by its name relative to it.
    std::set<std::string> Files() const
    {
        // Folders are passed over, so an empty "sub" does not count. The output folder itself must
        // exist, otherwise the iterator throws.
        std::set<std::string> files;
        for (const auto& item : fs::recursive_directory_iterator(outputDirectory))
            if (item.is_regular_file()) files.insert(fs::relative(item.path(), outputDirectory).string());
        return files;
    }

    // The cell values of an ASCII grid file, row 1 first.
    std::vector<double> AsciiGrid(const std::string& name) const
    {
        std::istringstream text(kelvotest::ReadFile(outputDirectory + name));
        std::string word;
        double number = 0.0;
        // Skips six header lines, each made of a word and a number. If the file ends early, the
        // stream fails, the check below reports the file by name, and the cells that were not read
        // stay 0.
        for (int line = 0; line < 6; ++line) text >> word >> number;
        std::vector<double> values(Rows * Columns);
        for (double& value : values) text >> value;
        EXPECT_TRUE(static_cast<bool>(text)) << name;
        return values;
    }
    double Cell(const std::string& name, int r, int c) const
    {
        // Rows and columns count from 1 and the file is stored row by row: cell (2,3) is value 1 *
        // 4 + 2 = 6, counted from 0. The file is read anew on each call.
        return AsciiGrid(name)[static_cast<std::size_t>((r - 1) * Columns + (c - 1))];
    }
};

// The value of cell (row, column) of a file after the run.
struct FileValue {
    std::string file;
    int row, column;
    double value;
};

struct WriteCodeCase {
    std::string what;
    int code;
    std::string name;
    // Added to the hour to find the end of the day. With 17.5, hour 6 gives 23.5 and writes
    // nothing, while hour 7 gives 24.5 and is the first to reach 24.
    double timeShift;  // hours
    std::vector<Step> steps;
    Date end;
    // Compared before the first step, to catch files that RegisterGrid itself writes. Both sets
    // are compared whole, so a surplus file fails the case just as a missing one does.
    std::set<std::string> filesAtRegistration;
    std::set<std::string> files;  // every file after the last step
    std::vector<FileValue> values;
    // Goes back to 0 when the sum or mean of a period has been written. Code 8 ends at 3 after two
    // steps because its write at registration counts too.
    double callCounter;  // the entry's counter after the last step
};

}  // namespace

TEST_F(GridOutputTest, WriteCodesWriteTheirFilesAtTheirMomentsUnderTheirNames)
{
    const Date far{2030, 1, 1, 24};
    // The decimal digits of a code act side by side: the ones choose files of the current values,
    // the tens a sum or mean over a period, the hundreds minimum and maximum. So 12 gives the
    // dated files of 2 and also the run's sum, 1 + 2 = 3. Where code 40 is called twice at hour 24
    // without the flag, the first call closes the day with 1, and the second call's 2 joins the
    // next day's 4 to make 6.
    const std::vector<WriteCodeCase> cases = {
        {"0 writes nothing", 0, "tsoil.grd", 0.0, {{{2019, 7, 15, 24}, 1.0}}, {2019, 7, 15, 24}, {}, {}, {}, 0.0},
        {"2 dates every call and numbers a repeated hour",
         2,
         "tsoil.grd",
         0.0,
         {{{2019, 7, 15, 24}, 1.0}, {{2019, 7, 15, 24}, 2.0}, {{2019, 7, 16, 1}, 3.0}},
         {2019, 7, 16, 1},
         {},
         {"tsoil_20190715.024", "tsoil_20190715.024_001", "tsoil_20190716.001", "tsoil.grd"},
         {{"tsoil_20190715.024", 1, 1, 1.0},
          {"tsoil_20190715.024_001", 1, 1, 2.0},
          {"tsoil_20190716.001", 1, 1, 3.0},
          {"tsoil.grd", 1, 1, 3.0}},
         3.0},
        {"8 writes .filled at registration and every call, the plain name at the end",
         8,
         "tsoil.grd",
         0.0,
         {{{2019, 7, 15, 23}, 1.0}, {{2019, 7, 15, 24}, 2.0}},
         {2019, 7, 15, 24},
         {"tsoil.grd.filled"},
         {"tsoil.grd.filled", "tsoil.grd"},
         {{"tsoil.grd.filled", 1, 1, 2.0}, {"tsoil.grd.filled", 2, 2, ND}, {"tsoil.grd", 1, 1, 2.0}},
         3.0},
        {"4 writes nothing before hour 24", 4, "tsoil.grd", 0.0, Hourly(2019, 7, 15, 1, 23, 1.0), far, {}, {}, {},
         23.0},
        {"4 writes at hour 24", 4, "tsoil.grd", 0.0, Hourly(2019, 7, 15, 1, 24, 1.0), far, {}, {"tsoil.grd"},
         {{"tsoil.grd", 1, 1, 24.0}}, 24.0},
        {"4 with a 17.5 h shift writes nothing before hour 7", 4, "tsoil.grd", 17.5, Hourly(2019, 7, 15, 1, 6, 1.0),
         far, {}, {}, {}, 6.0},
        {"4 with a 17.5 h shift writes at hour 7", 4, "tsoil.grd", 17.5, Hourly(2019, 7, 15, 1, 7, 1.0), far, {},
         {"tsoil.grd"}, {{"tsoil.grd", 1, 1, 7.0}}, 7.0},
        {"80 writes the mean of each day's 24 values and starts the next day from 0",
         80,
         "tsoil.grd",
         0.0,
         Joined(Hourly(2019, 7, 15, 1, 24, 1.0), Hourly(2019, 7, 16, 1, 24, 2.0)),
         far,
         {},
         {"tsoil_1907.15m", "tsoil_1907.16m"},
         {{"tsoil_1907.15m", 1, 1, 12.5}, {"tsoil_1907.15m", 2, 2, ND}, {"tsoil_1907.15m", 3, 4, ND},
          {"tsoil_1907.16m", 3, 3, 25.0}},
         0.0},
        {"20 names the sum of 2005 et_0500.sum", 20, "et.grd", 0.0,
         {{{2005, 6, 30, 24}, 1.0}, {{2005, 12, 31, 24}, 4.0}}, far, {}, {"et_0500.sum"},
         {{"et_0500.sum", 2, 4, 5.0}}, 0.0},
        {"300 writes nothing before the end", 300, "tsoil.grd", 0.0,
         {{{2019, 7, 15, 23}, 5.0}, {{2019, 7, 15, 24}, 2.0}}, far, {}, {}, {}, 2.0},
        {"300 writes minimum and maximum at the end", 300, "tsoil.grd", 0.0,
         {{{2019, 7, 15, 23}, 5.0}, {{2019, 7, 15, 24}, 2.0}}, {2019, 7, 15, 24}, {}, {"tsoil.min", "tsoil.max"},
         {{"tsoil.min", 1, 1, 2.0}, {"tsoil.max", 1, 1, 5.0}, {"tsoil.max", 2, 2, ND}}, 2.0},
        {"40 with the more-calls flag at the end of a day keeps summing", 40, "tsoil.grd", 0.0,
         {{{2019, 7, 15, 23}, 1.0}, {{2019, 7, 15, 24}, 2.0, true}}, far, {}, {}, {}, 2.0},
        {"40 writes the day at the next call without the flag", 40, "tsoil.grd", 0.0,
         {{{2019, 7, 15, 23}, 1.0}, {{2019, 7, 15, 24}, 2.0, true}, {{2019, 7, 15, 24}, 4.0}}, far, {},
         {"tsoil_1907.15s"}, {{"tsoil_1907.15s", 1, 1, 7.0}}, 0.0},
        {"40 called twice without the flag at the end of a day starts the next day with the second call",
         40,
         "tsoil.grd",
         0.0,
         {{{2019, 7, 15, 24}, 1.0}, {{2019, 7, 15, 24}, 2.0}, {{2019, 7, 16, 24}, 4.0}},
         far,
         {},
         {"tsoil_1907.15s", "tsoil_1907.16s"},
         {{"tsoil_1907.15s", 1, 1, 1.0}, {"tsoil_1907.16s", 1, 1, 6.0}},
         0.0},
        {"30 does not end February 2020 on the 28th", 30, "tsoil.grd", 0.0, Daily(2020, 2, 1, 28, 1.0), far, {}, {},
         {}, 28.0},
        {"30 ends February 2020 on the 29th, which does not count to March",
         30,
         "tsoil.grd",
         0.0,
         Joined(Daily(2020, 2, 1, 29, 1.0), Daily(2020, 3, 1, 31, 1.0)),
         far,
         {},
         {"tsoil_202002.sum", "tsoil_202003.sum"},
         {{"tsoil_202002.sum", 1, 1, 29.0}, {"tsoil_202003.sum", 1, 1, 31.0}},
         0.0},
        {"30 ends February 2019 on the 28th", 30, "tsoil.grd", 0.0, Daily(2019, 2, 1, 28, 1.0), far, {},
         {"tsoil_201902.sum"}, {{"tsoil_201902.sum", 1, 1, 28.0}}, 0.0},
        {"6 dates the last day of February 2020", 6, "tsoil.grd", 0.0, Daily(2020, 2, 27, 29, 1.0), far, {},
         {"tsoil_20200229.024"}, {}, 3.0},
        {"7 dates 31 December", 7, "tsoil.grd", 0.0, Daily(2019, 12, 30, 31, 1.0), far, {}, {"tsoil_20191231.024"},
         {}, 2.0},
        {"12 keeps the directory and takes a name without a dot whole",
         12,
         "sub/tsoil",
         0.0,
         {{{2019, 7, 15, 24}, 1.0}, {{2019, 7, 16, 24}, 2.0}},
         {2019, 7, 16, 24},
         {},
         {"sub/tsoil_20190715.024", "sub/tsoil_20190716.024", "sub/tsoil", "sub/tsoil.sum"},
         {{"sub/tsoil.sum", 3, 2, 3.0}},
         0.0},
    };
    // Entry 1 is taken by the zone grid, which the output needs to tell zone cells from the rest.
    const int index = 2;
    for (const WriteCodeCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Files lists the whole folder, so what the previous case wrote has to go first. "sub" is
        // made again for the case that writes into it.
        fs::remove_all(outputDirectory);
        fs::create_directories(outputDirectory + "sub");
        object.timeShift = c.timeShift;
        SetEnd(c.end);
        SetDate(c.steps.front().date);
        // The grid holds the first step's values before it is registered, because code 8 already
        // writes a file at that moment.
        double** grid = NewGrid(c.steps.front().value);
        // Drops the entry of the previous case, so that its counter and sums do not run on into
        // this one. In the first round the entry has not been registered yet, so releasing an
        // empty entry must do no harm.
        object.ReleaseGrid(index);
        object.RegisterGrid(index, c.name.c_str(), grid, nullptr, 0, "tsoil", c.code, 1, Rows);
        EXPECT_EQ(Files(), c.filesAtRegistration);
        Run(index, grid, c.steps);
        EXPECT_EQ(Files(), c.files);
        // Exact comparison is fine here: the expected values are whole numbers or halves, which
        // doubles and the text files hold without rounding.
        for (const FileValue& v : c.values) EXPECT_EQ(Cell(v.file, v.row, v.column), v.value) << v.file;
        EXPECT_EQ(table.entries()[index].callCounter, c.callCounter);
    }
}

// Code 380 joins the daily mean of 80 with the minimum and maximum of 300. Cell (1,1) has values
// only for hours 13 to 24, so its mean is 222 / 12 = 18.5, divided by the 12 valid hours and not
// by 24. Cell (1,2) has no value at all and stays nodata in the three files.
TEST_F(GridOutputTest, NodataValuesEnterNoMeanMinimumOrMaximum)
{
    double** grid = NewGrid(0.0);
    object.RegisterGrid(2, "tsoil.grd", grid, nullptr, 0, "tsoil", 380, 1, Rows);
    // The end falls on the last step of the loop, since minimum and maximum are written only at
    // the end of the run.
    SetEnd({2019, 7, 15, 24});
    for (long h = 1; h <= 24; ++h) {
        // Fill overwrites the whole grid, so the nodata cells have to be set again after it in
        // each hour.
        Fill(grid, static_cast<double>(h));
        if (h <= 12) grid[1][1] = ND;
        grid[1][2] = ND;
        SetDate({2019, 7, 15, h});
        object.OutputGrid(2, 1, 0);
    }
    const std::vector<std::vector<double>> expected = {
        // mean, minimum and maximum of cells (1,1), (1,2) and (1,3)
        {18.5, ND, 12.5},
        {13.0, ND, 1.0},
        {24.0, ND, 24.0},
    };
    const char* const files[] = {"tsoil_1907.15m", "tsoil.min", "tsoil.max"};
    for (int f = 0; f < 3; ++f) {
        const std::vector<double> values = AsciiGrid(files[f]);
        for (int c = 0; c < 3; ++c) EXPECT_EQ(values[static_cast<std::size_t>(c)], expected[f][c]) << files[f] << c;
        EXPECT_EQ(values[Columns + 1], ND) << files[f];  // cell (2,2) lies outside the zones
    }
}

TEST_F(GridOutputTest, MonthlySumEqualsSumOfDailySumsAndNodataCellsStayNodata)
{
    // Binary files hold the sums as doubles, so no rounding to text enters the comparison at 1e-9
    // further down.
    object.WriteAsciiGrids = 0;
    object.WriteDoubleGrids = 1;
    double** grid = NewGrid(0.0);
    // Two entries share one grid but sum separately, one by month and one by day. Each step has to
    // call the output for both with the same values in the grid.
    object.RegisterGrid(2, "month.grd", grid, nullptr, 0, "month", 30, 1, Rows);
    object.RegisterGrid(3, "day.grd", grid, nullptr, 0, "day", 40, 1, Rows);
    // The fixed seed repeats the same numbers from run to run. The range from -3 to 50 cannot hit
    // the nodata value by chance.
    std::mt19937_64 random(20190701);
    std::uniform_real_distribution<double> uniform(-3.0, 50.0);
    std::vector<double> ownSum(Rows * Columns, 0.0);
    for (long d = 1; d <= 31; ++d)
        for (long h = 1; h <= 24; ++h) {
            for (int r = 1; r <= Rows; ++r)
                for (int c = 1; c <= Columns; ++c) grid[r][c] = uniform(random);
            // Hours 7, 14 and 21 are missing in this cell, yet 21 values a day remain, so its
            // daily sum stays valid.
            if (h % 7 == 0) grid[3][3] = ND;  // now and then a value is missing
            if (d == 10) grid[1][3] = ND;     // a whole day is missing
            grid[2][4] = ND;                  // never a value
            // The test's own sum is taken after the nodata cells are set, so it skips exactly what
            // the output has to skip.
            for (int r = 1; r <= Rows; ++r)
                for (int c = 1; c <= Columns; ++c)
                    if (grid[r][c] != ND) ownSum[static_cast<std::size_t>((r - 1) * Columns + c - 1)] += grid[r][c];
            SetDate({2019, 7, d, h});
            object.OutputGrid(2, 1, 0);
            object.OutputGrid(3, 1, 0);
        }
    // A file holds 12 doubles of header and then the cells row by row, here (12 + 12) * 8 = 192
    // bytes. The size is tested again before the copy, because with a shorter file memcpy would
    // read past the end; zeros are returned then.
    auto read = [&](const std::string& name) {
        const std::string bytes = kelvotest::ReadFile(outputDirectory + name);
        EXPECT_EQ(bytes.size(), (12u + Rows * Columns) * sizeof(double)) << name;
        std::vector<double> values(Rows * Columns, 0.0);
        if (bytes.size() == (12u + Rows * Columns) * sizeof(double))
            std::memcpy(values.data(), bytes.data() + 12 * sizeof(double), values.size() * sizeof(double));
        return values;
    };
    const std::vector<double> month = read("month_201907.sum");
    std::vector<double> daySum(Rows * Columns, 0.0);
    for (long d = 1; d <= 31; ++d) {
        char name[32];
        std::snprintf(name, sizeof name, "day_1907.%02lds", d);
        const std::vector<double> day = read(name);
        for (std::size_t i = 0; i < day.size(); ++i) {
            const bool outside = ZoneMask[i / Columns][i % Columns] != '#';
            // Index Columns + 3 = 7 is cell (2,4), which has no value at all, and index 2 is cell
            // (1,3), which is empty on day 10 only. For that cell the month still sums the other
            // 30 days.
            if (outside || i == Columns + 3 || (d == 10 && i == 2)) {
                EXPECT_EQ(day[i], ND) << name << " cell " << i;
                continue;
            }
            // Ends the test at once, because adding -9999 to daySum would also spoil the monthly
            // comparison.
            ASSERT_NE(day[i], ND) << name << " cell " << i;
            daySum[i] += day[i];
        }
    }
    for (std::size_t i = 0; i < month.size(); ++i) {
        const bool outside = ZoneMask[i / Columns][i % Columns] != '#' || i == Columns + 3;
        if (outside) {
            EXPECT_EQ(month[i], ND) << "cell " << i;
            continue;
        }
        // The month adds 744 hourly values one after the other, while daySum adds 31 sums of 24
        // values. The different order rounds differently, so the match is only required to a
        // relative 1e-9.
        EXPECT_NEAR(month[i], daySum[i], 1e-9 * std::fabs(daySum[i])) << "cell " << i;
        EXPECT_NEAR(month[i], ownSum[i], 1e-9 * std::fabs(ownSum[i])) << "cell " << i;
    }
}

// With two passes the second one sums to 3 * 20 + 29 + 30 + 31 = 150. If the first pass, which
// sums to 120, were carried along, the file would hold 270.
TEST_F(GridOutputTest, SpinUpPassesLeaveTheLastPassInPeriodMinimumAndMaximumFiles)
{
    // Three days at the end of 2019 run as the SpinUp period; pass p gives every cell
    // 10p + day. Run and year end together on 31 December.
    struct Output {
        int code;
        std::string name;
    };
    // The codes cover the sum and mean of the run, the sum and mean of the year, the extremes and
    // the dated files. Each takes its own entry, from 2 upwards, and all share one grid.
    const std::vector<Output> outputs = {{10, "run.grd"}, {50, "runmean.grd"}, {20, "year.grd"},
                                         {60, "yearmean.grd"}, {300, "extreme.grd"}, {2, "dated.grd"}};
    for (int passes : {2, 3}) {
        SCOPED_TRACE(passes);
        fs::remove_all(outputDirectory);
        fs::create_directories(outputDirectory);
        SetEnd({2019, 12, 31, 24});
        double** grid = NewGrid(0.0);
        for (std::size_t i = 0; i < outputs.size(); ++i) {
            const int index = static_cast<int>(i) + 2;
            object.ReleaseGrid(index);
            object.RegisterGrid(index, outputs[i].name.c_str(), grid, nullptr, 0, outputs[i].name.c_str(),
                                outputs[i].code, 1, Rows);
        }
        for (int pass = 1; pass <= passes; ++pass) {
            // Must come between two passes and before the first step of the new one. It marks the
            // repeated dates as a new pass; otherwise they would look like repeated calls, whose
            // dated files get a number.
            if (pass > 1) table.StartNextPass();
            for (long day = 29; day <= 31; ++day) {
                Fill(grid, 10.0 * pass + static_cast<double>(day));
                SetDate({2019, 12, day, 24});
                for (std::size_t i = 0; i < outputs.size(); ++i) object.OutputGrid(static_cast<int>(i) + 2, 1, 0);
            }
        }
        const double last = 10.0 * passes;
        // For two passes last is 20, which gives the mean 50, the minimum 49 from the 29th and the
        // maximum 51 from the 31st.
        const std::vector<FileValue> expected = {
            {"run.sum", 1, 1, 3 * last + 90},   {"runmean.mit", 1, 1, last + 30},
            {"year_1900.sum", 3, 3, 3 * last + 90}, {"yearmean_1900.mit", 2, 4, last + 30},
            {"extreme.min", 1, 1, last + 29},   {"extreme.max", 3, 2, last + 31},
            {"dated_20191229.024", 1, 1, last + 29}, {"dated.grd", 1, 1, last + 31},
            {"run.sum", 2, 2, ND},              {"extreme.max", 2, 2, ND}};
        for (const FileValue& v : expected) EXPECT_EQ(Cell(v.file, v.row, v.column), v.value) << v.file;
        // The later pass overwrites the dated file of the earlier one; a numbered second file
        // would mean that the passes were taken for repeated calls.
        EXPECT_EQ(Files().count("dated_20191229.024_001"), 0u);
    }
}

// Code 312 joins dated files, the run's sum and the extremes. Each call is both the first and the
// last step of its pass, with the same date. The passes give 1, 2 and 3, and each file must hold
// 3; carried over, the sum would be 6 and the minimum 1.
TEST_F(GridOutputTest, SpinUpPeriodOfOneStepWritesEachPassUnderTheSameNames)
{
    double** grid = NewGrid(0.0);
    object.RegisterGrid(2, "tsoil.grd", grid, nullptr, 0, "tsoil", 312, 1, Rows);
    SetEnd({2019, 7, 15, 24});
    SetDate({2019, 7, 15, 24});
    for (int pass = 1; pass <= 3; ++pass) {
        if (pass > 1) table.StartNextPass();
        Fill(grid, pass);
        object.OutputGrid(2, 1, 0);
    }
    EXPECT_EQ(Files(), (std::set<std::string>{"tsoil_20190715.024", "tsoil.grd", "tsoil.sum", "tsoil.min",
                                              "tsoil.max"}));
    for (const char* file : {"tsoil_20190715.024", "tsoil.sum", "tsoil.min", "tsoil.max"})
        EXPECT_EQ(Cell(file, 1, 1), 3.0) << file;
}

TEST_F(GridOutputTest, MinimumIsWrittenBeforeMaximum)
{
    double** grid = NewGrid(1.0);
    object.RegisterGrid(2, "tsoil.grd", grid, nullptr, 0, "tsoil", 300, 1, Rows);
    // A folder of that name makes creating the file fail. tsoil.min can then exist only if it was
    // written before the error ended the call.
    fs::create_directories(outputDirectory + "tsoil.max");  // the maximum cannot be written
    SetEnd({2019, 7, 15, 24});
    SetDate({2019, 7, 15, 24});
    EXPECT_EQ(kelvotest::ErrorCodeOf([&] { object.OutputGrid(2, 1, 0); }), 26);
    EXPECT_TRUE(kelvotest::FileExists(outputDirectory + "tsoil.min"));
    EXPECT_NE(capture.Console().find("error creating " + outputDirectory + "tsoil.max"), std::string::npos);
}

// The number after "_Layer_" in the output name picks the vegetation grids, here those ending in
// 2. Code 1000 writes the sum over the vegetation period, and code 2000 divides it by the
// duration: 10 / 4 = 2.5 for cell (1,1) and 10 / 5 = 2 for cell (2,1). A duration of 0 or nodata
// gives nodata in the mean, while a cell outside its period gives 0.
TEST_F(GridOutputTest, VegetationPeriodUsesTheGridsOfTheLayerOfTheOutputName)
{
    double** start = NewGrid(0.0);
    double** stop = NewGrid(0.0);
    double** duration = NewGrid(4.0);
    // Cell (1,1) inside the period, (1,2) not begun, (1,3) ended, (2,1) with a stop below 0,
    // (2,3) with a nodata stop (below 0: inside), (2,4) inside, (3,2) with a nodata start, (3,3) of length 0.
    start[1][2] = -1.0;
    stop[1][3] = 200.0;
    stop[2][1] = -1.0;
    stop[2][3] = ND;
    start[3][2] = ND;
    duration[2][1] = 5.0;
    duration[3][2] = ND;
    duration[3][3] = 0.0;
    object.RegisterGrid(2, "vs.asc", start, nullptr, 0, "VegetationStart2", 0, 1, Rows);
    object.RegisterGrid(3, "ve.asc", stop, nullptr, 0, "VegetationStop2", 0, 1, Rows);
    object.RegisterGrid(4, "vd.asc", duration, nullptr, 0, "VegetationDuration2", 0, 1, Rows);
    double** grid = NewGrid(0.0);

    struct Case {
        int code;
        std::string file;
        std::vector<double> written;  // every cell after four calls with 1, 2, 3, 4
        // For code 2000 the first write leaves the mean in place of the sum, and the next value is
        // added to that: (2.5 + 1) / 4 for cell (1,1) and (2 + 1) / 5 for cell (2,1).
        std::vector<double> again;    // the same after the flag is raised again and 1 added
        double afterReset;            // cell (1,1) written after a reset and one call with 1
    };
    const std::vector<Case> cases = {
        {1000,
         "etr_Layer_2_0019_vegper.sum",
         {10, 0, 0, ND, 10, ND, 10, 8, ND, 0, 10, ND},
         {11, 0, 0, ND, 11, ND, 11, 9, ND, 0, 11, ND},
         1.0},
        {2000,
         "etr_Layer_2_0019_vegper.mit",
         {2.5, 0, 0, ND, 2, ND, 2.5, 2, ND, ND, ND, ND},
         {3.5 / 4, 0, 0, ND, 3.0 / 5, ND, 3.5 / 4, 3.0 / 4, ND, ND, ND, ND},
         0.25},
    };
    // This reference is used across releasing and registering entry 5, so the test relies on the
    // entry keeping its place in the table.
    GridEntry& entry = table.entries()[5];
    auto call = [&](double value, int writeFlag, int resetFlag) {
        Fill(grid, value);
        entry.vegetationWriteFlag = writeFlag;
        entry.vegetationResetFlag = resetFlag;
        object.OutputGrid(5, 1, 0);
    };
    SetDate({2019, 9, 30, 24});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        object.ReleaseGrid(5);
        object.RegisterGrid(5, "etr_Layer_2.grd", grid, nullptr, 0, "etr", c.code, 1, Rows);
        for (int n = 1; n <= 4; ++n) {
            Fill(grid, n);
            // Cell (2,4) misses the second value, so its sum is 1 + 3 + 4 = 8 and not 10.
            if (n == 2) grid[2][4] = ND;
            // Only the fourth call writes; the first three just add to the entry.
            entry.vegetationWriteFlag = n == 4 ? 1 : 0;
            object.OutputGrid(5, 1, 0);
        }
        // OutputGrid lowers the flag once it has written, so the caller has to raise it again for
        // the next write.
        EXPECT_EQ(entry.vegetationWriteFlag, 0);
        EXPECT_EQ(AsciiGrid(c.file), c.written);
        call(1.0, 1, 0);
        EXPECT_EQ(AsciiGrid(c.file), c.again);
        // The value of the resetting call is not kept: after it, one more call with 1 gives the
        // sum 1 and the mean 1 / 4 = 0.25.
        call(1.0, 0, 1);
        EXPECT_EQ(entry.vegetationResetFlag, 0);
        call(1.0, 1, 0);
        EXPECT_EQ(Cell(c.file, 1, 1), c.afterReset);
        EXPECT_EQ(Cell(c.file, 2, 2), ND);
    }
    // Without "_Layer_" the grids of layer 1 are needed, and they are missing.
    object.ReleaseGrid(5);
    object.RegisterGrid(5, "etr.grd", grid, nullptr, 0, "etr", 1000, 1, Rows);
    EXPECT_EQ(kelvotest::ErrorCodeOf([&] { object.OutputGrid(5, 1, 0); }), 33);
    EXPECT_NE(capture.Console().find("VegetationStart1 not found in memory"), std::string::npos);
}

// Dated stack files shorten the stem to four characters, so soilmoisture becomes soil, while the
// plain name stays whole. 15 July ends neither a month nor a year, so 6 and 7 write nothing, and
// 40 has 0 as its ones digit.
TEST_F(GridOutputTest, StacksFollowTheOnesDigitWithAStemOfFourCharacters)
{
    struct Case {
        int code;
        Date end;
        std::set<std::string> files;
    };
    const Date far{2030, 1, 1, 24};
    const Date now{2019, 7, 15, 24};
    const std::vector<Case> cases = {
        {5, far, {"soil_20190715.024"}},
        {5, now, {"soil_20190715.024", "soilmoisture.stk"}},
        {1, far, {"soilmoisture.stk"}},
        {3, far, {}},
        {3, now, {"soilmoisture.stk"}},
        {4, far, {"soilmoisture.stk"}},
        {6, now, {}},
        {7, now, {}},
        {8, now, {}},
        {40, now, {}},
    };
    const int levels = 2;
    double*** stack = object.alloc_3_d_matrix(1, Rows, 1, Columns, levels, Rows);
    // Each value spells out its place: 232 is row 2, column 3, level 2. Levels run from 0 to
    // levels inclusive, so there are three of them.
    for (int r = 1; r <= Rows; ++r)
        for (int c = 1; c <= Columns; ++c)
            for (int l = 0; l <= levels; ++l) stack[r][c][l] = 100.0 * r + 10.0 * c + l;
    int index = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        fs::remove_all(outputDirectory);
        fs::create_directories(outputDirectory);
        object.RegisterGrid(index, "soilmoisture.stk", nullptr, stack, levels, "theta", c.code, 1, Rows);
        SetEnd(c.end);
        SetDate(now);
        // Each case moves on to a new entry, so no counter or sum of an earlier case is met and
        // nothing has to be released.
        object.OutputStack(index++);
        EXPECT_EQ(Files(), c.files);
        for (const std::string& file : c.files) {
            std::istringstream text(kelvotest::ReadFile(outputDirectory + file));
            std::string line;
            // After 12 header lines the level runs fastest, then the column, then the row. Cell
            // (2,3) at level 2 is thus value (4 + 2) * 3 + 2 = 20, counted from 0, out of 36.
            for (int header = 0; header < 12; ++header) std::getline(text, line);
            std::vector<double> values;
            for (double value = 0.0; text >> value;) values.push_back(value);
            ASSERT_EQ(values.size(), static_cast<std::size_t>(Rows * Columns * (levels + 1)));
            EXPECT_EQ(values[((1 * Columns) + 2) * (levels + 1) + 2], 232.0);  // cell (2,3), level 2
            EXPECT_EQ(values[((1 * Columns) + 1) * (levels + 1) + 2], ND);     // cell (2,2), outside
        }
    }
    object.free_3_d_matrix(stack, 1, Rows);
}

// When an entry has both a grid and a stack, level 1 of the stack is copied into the grid before
// the statistics, so the sum is 6 and the grid itself changes. With stackApart set, the grid keeps
// its own 2. Level 0 holds 1, so that a wrong level would show.
TEST_F(GridOutputTest, StackLevelOneFeedsTheStatisticsUnlessTheStackIsKeptApart)
{
    const int levels = 1;
    double*** stack = object.alloc_3_d_matrix(1, Rows, 1, Columns, levels, Rows);
    for (int r = 1; r <= Rows; ++r)
        for (int c = 1; c <= Columns; ++c) {
            stack[r][c][0] = 1.0;
            stack[r][c][1] = 6.0;
        }
    double** grid = NewGrid(2.0);
    SetEnd({2019, 7, 15, 24});
    SetDate({2019, 7, 15, 24});
    object.RegisterGrid(2, "theta.grd", grid, stack, levels, "theta", 10, 1, Rows);
    object.OutputGrid(2, 1, 0);
    EXPECT_EQ(Cell("theta.sum", 1, 1), 6.0);
    EXPECT_EQ(grid[1][1], 6.0);
    // The first output has overwritten the shared grid with 6, so it needs its own value again.
    Fill(grid, 2.0);
    object.RegisterGrid(3, "apart.grd", grid, stack, levels, "apart", 10, 1, Rows);
    table.entries()[3].stackApart = 1;
    object.OutputGrid(3, 1, 0);
    EXPECT_EQ(Cell("apart.sum", 1, 1), 2.0);
    object.free_3_d_matrix(stack, 1, Rows);
}

// A grid that a second object writes into (the soil's base flow, which the groundwater model
// sets) is written by the object that registered it alone, in every form: one file or record a
// step, the first step's among them, holding the registrar's values. The other object's calls
// for the entry, grid or stack, write and count nothing.
TEST_F(GridOutputTest, AnEntryIsWrittenOnlyByTheObjectThatRegisteredIt)
{
    ModelObject other{&capture.log, "", 1, 0, 0, "", outputDirectory.c_str()};
    other.ModuleName = "other_model";
    other.ncols = Columns;
    other.nrows = Rows;
    other.firstRow = 1;
    other.lastRow = Rows;
    other.cellsize = object.cellsize;
    other.nodata = ND;
    // Both objects work on the same table and write to the same folder, so only the object that
    // makes the call tells them apart.
    other.gridMemory = table.entries();
    other.rowColumnRanges = ranges;
    other.SetEndDate(2030, 1, 1, 24);
    struct Form {
        const char* what;
        char ascii, precise, netcdf;
        int code;  // 1: every step into one file (netCDF), 2: a dated file a step; 10: the run's sum
        std::set<std::string> files;
    };
    const std::vector<Form> forms = {
        {"ASCII", 1, 0, 0, 12, {"baseflow_19900710.024", "baseflow_19900711.024", "baseflow_19900712.024"}},
        {"binary", 0, 1, 0, 12, {"baseflow_19900710.024", "baseflow_19900711.024", "baseflow_19900712.024"}},
        {"netCDF", 0, 1, 1, 11, {"baseflow.asc.nc"}},
    };
    double** grid = NewGrid(0.0);
    double*** stack = object.alloc_3_d_matrix(1, Rows, 1, Columns, 1, Rows);
    for (const Form& form : forms) {
        SCOPED_TRACE(form.what);
        fs::remove_all(outputDirectory);
        fs::create_directories(outputDirectory);
        for (ModelObject* writer : {&object, &other}) {
            writer->WriteAsciiGrids = form.ascii;
            writer->WriteDoubleGrids = form.precise;
            writer->WriteNetcdfGrids = form.netcdf;
        }
        object.RegisterGrid(2, "baseflow.asc", grid, nullptr, 0, "baseflow", form.code, 1, Rows);
        // Code 2 would write a dated stack file if the other object's OutputStack call took
        // effect; the expected sets contain none.
        object.RegisterGrid(3, "soilmoisture.stk", nullptr, stack, 1, "theta", 2, 1, Rows);
        for (long day = 10; day <= 12; ++day) {
            SetDate({1990, 7, day, 24});
            Fill(grid, static_cast<double>(day));
            object.OutputGrid(2, 1, 0);
            other.year = 1990, other.month = 7, other.day = day, other.hour = 24;
            // Replaces the registrar's values after they were written. A write by the other object
            // would leave 1000 instead of 10 in the first file.
            Fill(grid, 100.0 * day);
            other.OutputGrid(2, 1, 0);
            other.OutputStack(3);
        }
        EXPECT_EQ(Files(), form.files);
        // Three steps of the registrar count and the other object's three calls do not. The value
        // is the same for each form, so registering the entry again starts its counter anew.
        EXPECT_EQ(table.entries()[2].callCounter, 3.0);
        if (!form.netcdf) {
            if (form.ascii) {
                EXPECT_EQ(Cell("baseflow_19900710.024", 1, 1), 10.0);
            }
            continue;
        }
        NetCDFReader reader(&capture.log);
        std::vector<double> values;
        int rows = 0, columns = 0;
        for (int record = 0; record < 3; ++record) {
            // The name is made of the file, the variable in angle brackets and the record, which
            // counts from 0. Records 0 to 2 hold the days 10 to 12.
            const std::string name = outputDirectory + "baseflow.asc.nc<baseflow>" + std::to_string(record);
            reader.ReadGrid(values, name, rows, columns, ND);
            EXPECT_EQ(values[0], 10.0 + record) << "record " << record;  // cell (1, 1)
        }
        // Reading a fourth record has to fail, which proves that the other object's calls added
        // none.
        const std::string past = outputDirectory + "baseflow.asc.nc<baseflow>3";
        EXPECT_EQ(kelvotest::ErrorCodeOf([&] { reader.ReadGrid(values, past, rows, columns, ND); }), 26);
        reader.CloseAll();
    }
    object.free_3_d_matrix(stack, 1, Rows);
}

TEST_F(GridOutputTest, CallsWithoutAnythingToDoAreIgnoredAndWriterFailuresPassThrough)
{
    double** grid = NewGrid(1.0);
    SetDate({2019, 7, 15, 24});
    // Indices outside the table and an entry with neither grid nor stack are passed over without
    // an error or a file.
    object.OutputGrid(0, 1, 0);
    object.OutputGrid(1001, 1, 0);
    object.OutputStack(-3);
    object.RegisterGrid(2, "nogrid.grd", nullptr, nullptr, 0, "nogrid", 1, 1, Rows);
    object.OutputGrid(2, 1, 0);
    EXPECT_TRUE(Files().empty());

    // A dated name longer than the name buffers of the writers is refused, not cut or overrun.
    const std::string longName = std::string(1195 - outputDirectory.size(), 'x') + ".grd";
    object.RegisterGrid(3, longName.c_str(), grid, nullptr, 0, "long", 2, 1, Rows);
    EXPECT_EQ(kelvotest::ErrorCodeOf([&] { object.OutputGrid(3, 1, 0); }), 17);
    EXPECT_NE(capture.Console().find("file name too long"), std::string::npos);

    object.RegisterGrid(4, "missing/tsoil.grd", grid, nullptr, 0, "missing", 1, 1, Rows);
    EXPECT_EQ(kelvotest::ErrorCodeOf([&] { object.OutputGrid(4, 1, 0); }), 26);
    EXPECT_NE(capture.Console().find("error creating " + outputDirectory + "missing/tsoil.grd"),
              std::string::npos);
}

// Without the fixture this test sets up the object, zone grid and ranges itself and frees its two
// matrices at the end.
TEST(GridOutputThreads, CellLoopsSharedAmongThreadsKeepEveryCellsStatistics)
{
    constexpr int R = 120, C = 200;  // enough cells to be shared among threads
    kelvotest::LogCapture capture;
    const std::string directory = capture.dir.path() + "/";
    GridMemoryTable table;
    // The fixture passes 1, 0, 0 here and gets text files; with 0, 1, 0 the files come as binary
    // doubles, so the values can be compared without rounding.
    ModelObject object(&capture.log, "", 0, 1, 0, "", directory.c_str());
    object.ncols = C;
    object.nrows = R;
    object.firstRow = 1;
    object.lastRow = R;
    object.nodata = ND;
    object.gridMemory = table.entries();
    std::unique_ptr<int[][2]> ranges(new int[R + 1][2]);
    for (int r = 0; r <= R; ++r) {
        // Row 1 gets the columns 2 to 199, row 2 gets 3 to 198 and row 3 gets 1 to 200. In each
        // tenth row the end is -1, which leaves the row empty, so the threads meet rows of unequal
        // work.
        ranges[r][0] = r % 3 + 1;  // every third row starts later and ends earlier
        ranges[r][1] = r % 10 == 0 ? -1 : C - r % 3;
    }
    object.rowColumnRanges = ranges.get();
    // The remainder of 17 puts holes inside the ranges, so the zone grid has to be consulted as
    // well as the range.
    auto inside = [&](int r, int c) { return c >= ranges[r][0] && c <= ranges[r][1] && (r + c) % 17 != 0; };
    double** zone = object.matrix(1, R, 1, C, R);
    double** grid = object.matrix(1, R, 1, C, R);
    for (int r = 1; r <= R; ++r)
        for (int c = 1; c <= C; ++c) zone[r][c] = inside(r, c) ? 1.0 : ND;
    object.RegisterGrid(1, "zone.asc", zone, nullptr, 0, "[zone_grid]", 0, 1, R);
    object.RegisterGrid(2, "t.grd", grid, nullptr, 0, "t", 380, 1, R);
    object.SetEndDate(2019, 7, 15, 24);

    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> uniform(-20.0, 30.0);
    const std::size_t cells = static_cast<std::size_t>(R) * C;
    std::vector<double> sum(cells, 0.0), lowest(cells, ND), highest(cells, ND);
    std::vector<int> count(cells, 0);
    for (long h = 1; h <= 24; ++h) {
        for (int r = 1; r <= R; ++r)
            for (int c = 1; c <= C; ++c) {
                // The hours 1 to 24 hit each remainder of 13 once or twice, so a cell misses one
                // or two values and different cells miss different hours.
                const double v = (r * c + h) % 13 == 0 ? ND : uniform(random);
                grid[r][c] = v;
                const std::size_t i = static_cast<std::size_t>((r - 1) * C + c - 1);
                if (v == ND) continue;
                sum[i] += v;
                ++count[i];
                lowest[i] = lowest[i] == ND ? v : std::min(lowest[i], v);
                highest[i] = highest[i] == ND ? v : std::max(highest[i], v);
            }
        object.year = 2019;
        object.month = 7;
        object.day = 15;
        object.hour = h;
        object.OutputGrid(2, 1, 0);
    }
    auto read = [&](const std::string& name) {
        const std::string bytes = kelvotest::ReadFile(directory + name);
        std::vector<double> values(cells, 0.0);
        EXPECT_EQ(bytes.size(), (12 + cells) * sizeof(double)) << name;
        if (bytes.size() == (12 + cells) * sizeof(double))
            std::memcpy(values.data(), bytes.data() + 12 * sizeof(double), cells * sizeof(double));
        return values;
    };
    const std::vector<double> mean = read("t_1907.15m"), minimum = read("t.min"), maximum = read("t.max");
    // Counts the mismatches of three files, 72000 comparisons in all, so that a failure gives one
    // message and not thousands.
    int wrong = 0;
    for (int r = 1; r <= R; ++r)
        for (int c = 1; c <= C; ++c) {
            const std::size_t i = static_cast<std::size_t>((r - 1) * C + c - 1);
            const bool valid = inside(r, c) && count[i] > 0;
            // Exact comparison holds because each cell's values are added in the same order of
            // hours here and in the output; sharing the cells among threads does not change that
            // order.
            wrong += mean[i] != (valid ? sum[i] / count[i] : ND);
            wrong += minimum[i] != (valid ? lowest[i] : ND);
            wrong += maximum[i] != (valid ? highest[i] : ND);
        }
    EXPECT_EQ(wrong, 0);
    object.free_matrix(grid, 1, R, 1, C, R);
    object.free_matrix(zone, 1, R, 1, C, R);
}

}  // namespace grid_output_test
}  // namespace
