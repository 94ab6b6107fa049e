// [SpinUp] settings and hydrologic response units on one process: the class keys, the
// numbering in scan order, the renumbering of a given unit grid, the written unit grids and
// the failures.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/grid_memory.h"
#include "framework/kelvo_error.h"
#include "framework/statistic_registry.h"
#include "setup/model_settings.h"
#include "setup/hru_entry.h"
#include "support/test_files.h"
#include "support/test_log.h"

namespace {
namespace spinup_test {

namespace {

// The constructor assigns this value to s.nodata and compares zone cells against it, and the
// expected tables use it too, so input, range search and checks agree on one marker.
constexpr double Nd = -9999.0;
using Values = std::function<double(int, int)>;

// The cells of an ASCII grid file, [row][column] from 1.
std::vector<std::vector<double>> ReadCells(const std::string& path)
{
    // Reads by token, so line breaks in the file do not matter. Row 0 and column 0 of the result
    // are padding that stays 0.0, which lets callers use the same indices as the grid memory.
    std::ifstream in(path);
    std::string key;
    int ncols = 0, nrows = 0;
    double value = 0.0;
    in >> key >> ncols >> key >> nrows;
    // The four remaining header pairs are read only to move the stream to the first cell; their
    // values are dropped.
    for (int i = 0; i < 4; ++i) in >> key >> value;
    std::vector<std::vector<double>> cells(nrows + 1, std::vector<double>(ncols + 1, 0.0));
    for (int r = 1; r <= nrows; ++r)
        for (int c = 1; c <= ncols; ++c) in >> cells[r][c];
    // ADD_FAILURE records the failure without returning, because the ASSERT macros work only in
    // functions that return void.
    if (!in) ADD_FAILURE() << "could not read " << path;
    return cells;
}

// A settings object on one process with a control file and a raster whose cells outside the
// zone grid are given by zone.
class SpinUp {
public:
    // The sizes must be set before Add is called, since Add allocates and fills from s.nrows and
    // s.ncols. The control text is written here, but it is read only when a test calls Run.
    SpinUp(int rows, int cols, const std::string& control, const Values& zone)
    {
        s.nrows = rows;
        s.ncols = cols;
        s.cellsize = 100.0;
        s.nodata = Nd;
        s.firstRow = 1;
        s.lastRow = rows;
        s.WriteAsciiGrids = 1;
        s.DefaultOutputDirectory = output.c_str();
        s.ControlFileName = capture.dir.file("control.txt.$$$");
        kelvotest::WriteFile(s.ControlFileName, control);
        Add(1, "[zone_grid]", "zones.asc", zone);
        // One pair per row with row 0 included, so that ranges can be indexed by the row number
        // counted from 1.
        ranges.reset(new int[rows + 1][2]);
        for (int r = 0; r <= rows; ++r) {
            // First column 0 and last column -1 describe an empty range: a loop from first to last
            // does nothing for a row without catchment cells. Row 0 keeps this pair because the
            // column loop is skipped for it.
            ranges[r][0] = 0;
            ranges[r][1] = -1;
            for (int c = 1; r > 0 && c <= cols; ++c) {
                if (zone(r, c) == Nd) continue;
                // A negative end means that no catchment cell was met yet, so the start must be
                // set before the next line overwrites the end. With nodata only in column 4 of 4,
                // the pair becomes 1 and 3.
                if (ranges[r][1] < 0) ranges[r][0] = c;
                ranges[r][1] = c;
            }
        }
        s.rowColumnRanges = ranges.get();
    }
    ~SpinUp()
    {
        // The destructor body runs before the members are destroyed, so s and table can still be
        // used to release the units and the registered grids.
        FreeHRUEntries(units);
        GridEntry* entries = table.entries();
        for (int i = 1; i < GridMemoryTable::GridMemorySize - 1; ++i)
            s.free_matrix(entries[i].grid, entries[i].firstRow, entries[i].lastRow, 1, s.ncols, s.nrows);
    }
    // The destructor releases the units and grids through raw pointers, so a copy would release
    // them a second time.
    SpinUp(const SpinUp&) = delete;
    SpinUp& operator=(const SpinUp&) = delete;

    // Fills a new grid cell by cell and registers it in the slot given by index. The returned
    // pointer lets a test look at the cells again after Run; the destructor releases the grid
    // through its table entry, so the test must not.
    double** Add(int index, const char* identifier, const char* file, const Values& value)
    {
        double** grid = s.matrix(1, s.nrows, 1, s.ncols, s.nrows);
        for (int r = 1; r <= s.nrows; ++r)
            for (int c = 1; c <= s.ncols; ++c) grid[r][c] = value(r, c);
        s.RegisterGrid(index, file, grid, nullptr, 0, identifier, 0, 1, s.nrows);
        return grid;
    }
    // Turns the outcome into a number: 0 for a normal return, otherwise the code of the
    // KelvoError. Other exception types pass through to the test.
    int Run()
    {
        try {
            s.CreateHRUs(spinUpSwitch, preSpinUp, repeats, units);
        } catch (const KelvoError& error) {
            return error.code();
        }
        return 0;
    }
    // The index that FindGrid returns is used without a check, so the identifier must belong to a
    // registered grid.
    double** Grid(const char* identifier) { return table.entries()[s.FindGrid(identifier, false)].grid; }
    std::vector<std::vector<double>> Written(const std::string& name) const { return ReadCells(output + name); }
    bool Logged(const std::string& text) const { return capture.Console().find(text) != std::string::npos; }

    // Members are initialised in the order of declaration: output and s take paths and the log
    // from capture, and s also needs table and registry, so all of these must stay above s.
    kelvotest::LogCapture capture;
    std::string output = capture.dir.path() + "/";
    GridMemoryTable table;
    StatisticRegistry registry;
    int code = -1;
    ModelSettings s{code, &capture.log, capture.dir.file("control.txt"), &registry, 10, 2, table.entries()};
    std::unique_ptr<int[][2]> ranges;
    // These start at -1 so that an expected 0 can only come from an assignment made during Run.
    int spinUpSwitch = -1, preSpinUp = -1, repeats = -1;
    std::vector<HRUEntry*> units;
};

double AllZone(int, int) { return 1.0; }

}  // namespace

TEST(SpinUpSettings, WithoutTheSectionOrWithSwitchZeroNothingMoreIsReadAndNoGridIsMade)
{
    // The second text has the word garbage where the next setting would stand, so reading on after
    // the switch 0 would meet text that is no number.
    for (const char* control : {"[model_time]\n0\n", "[SpinUp]\n0 off\ngarbage\n\n"}) {
        SpinUp spin(2, 2, control, AllZone);
        EXPECT_EQ(spin.Run(), 0) << spin.capture.Console();
        EXPECT_EQ(spin.spinUpSwitch, 0);
        EXPECT_EQ(spin.preSpinUp, 0);
        EXPECT_EQ(spin.repeats, 0);
        // Entry 0 has id 0 and an empty key and exists even without any response unit, so numbered
        // units start at index 1.
        ASSERT_EQ(spin.units.size(), 1u);
        EXPECT_EQ(spin.units[0]->id, 0u);
        EXPECT_EQ(spin.units[0]->key, "");
        EXPECT_EQ(spin.s.settingsGridCount, 0);
        EXPECT_EQ(spin.s.ControlFile, nullptr);
        EXPECT_TRUE(spin.Logged("Creating HRUs"));
    }
}

TEST(ResponseUnits, ClassKeysFollowTheWidthAndTransformOfEachGrid)
{
    struct Case {
        double value, width;
        const char* transform;
        const char* key;
    };
    // A key is the class number in four characters plus an apostrophe. 37 / 10 = 3.7 gives 0003,
    // and -5 / 10 = -0.5 is rounded down to -1, giving -001. With sqrt the same -5 belongs to
    // class 0. 99999 / 10 = 9999.9 still fits as 9999.
    const Case cases[] = {
        {37.0, 10.0, "none", "0003'"},  {4.6, 1.0, "linear", "0004'"},   {-5.0, 10.0, "none", "-001'"},
        {-5.0, 10.0, "sqrt", "0000'"},  {0.0, 10.0, "sqrt(abs)", "0000'"}, {99999.0, 10.0, "none", "9999'"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.key);
        // The numbers are the switch, the pre-spin-up switch, the repeats and the grid count,
        // followed by one classification line. The trailing word on that line must not disturb the
        // reading.
        SpinUp spin(1, 1, std::string("[SpinUp]\n1\n0\n3\n1\nheight ") + std::to_string(k.width) + " " + k.transform + " rest\n",
                    AllZone);
        spin.Add(2, "height", "h.asc", [&](int, int) { return k.value; });
        ASSERT_EQ(spin.Run(), 0) << spin.capture.Console();
        ASSERT_EQ(spin.units.size(), 2u);
        EXPECT_EQ(spin.units[1]->key, k.key);
    }
}

TEST(ResponseUnits, CellsOfEqualKeysShareTheUnitOfTheFirstAndTheGridsAreWritten)
{
    const std::string control = "[SpinUp]\n1 switch\n1 pre-SpinUp\n3 repeats\n2 grids\nheight 10 none\nwetness 1 x\n";
    // Cell (1,4) belongs to another process, (2,4) lies outside the catchment.
    SpinUp spin(2, 4, control, [](int r, int c) { return r == 2 && c == 4 ? Nd : 1.0; });
    // The identifier is registered in brackets while the control text names it without them; the
    // run has to match the two.
    spin.Add(2, "[height]", "a.asc", [](int r, int c) { return r == 1 ? (c == 3 ? -5.0 : 37.0) : c == 1 ? 12.0 : c == 2 ? Nd : 37.0; });
    spin.Add(3, "wetness", "b.asc", [](int r, int c) { return r == 1 ? (c == 1 ? 4.6 : c == 2 ? 4.2 : 0.0) : c == 1 ? Nd : 4.9; });
    double** regions = spin.Add(4, "MPIRegions", "regions", [](int r, int c) { return r == 1 && c == 4 ? 1.0 : 0.0; });
    spin.s.MPIRegions = regions;
    ASSERT_EQ(spin.Run(), 0) << spin.capture.Console();
    EXPECT_EQ(spin.spinUpSwitch, 1);
    EXPECT_EQ(spin.preSpinUp, 1);
    EXPECT_EQ(spin.repeats, 3);
    ASSERT_EQ(spin.units.size(), 4u);
    // Cell (1,1) has 37 / 10 and 4.6 / 1, hence 0003'0004'. At (2,1) wetness is nodata and adds
    // nothing, so the key is 0001' alone. At (2,2) height, the first grid, is nodata and the cell
    // gets no unit.
    const std::vector<std::string> keys = {"", "0003'0004'", "-001'0000'", "0001'"};
    // Row and column of the first cell in scan order that produced each key; entry 0 has no cell
    // and keeps 0 and 0.
    const int masterRows[] = {0, 1, 1, 2}, masterColumns[] = {0, 1, 3, 1};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(spin.units[i]->id, static_cast<unsigned long>(i));
        EXPECT_EQ(spin.units[i]->key, keys[i]);
        EXPECT_EQ(spin.units[i]->row, masterRows[i]);
        EXPECT_EQ(spin.units[i]->column, masterColumns[i]);
        EXPECT_FALSE(spin.units[i]->flag);
    }
    const std::vector<std::vector<double>> units = {{}, {0, 1, 1, 2, Nd}, {0, 3, Nd, 1, Nd}};
    // Only the first cell of each unit keeps its number here, so (1,2) and (2,3), which repeat
    // unit 1, are nodata.
    const std::vector<std::vector<double>> masters = {{}, {0, 1, Nd, 2, Nd}, {0, 3, Nd, Nd, Nd}};
    for (const char* name : {"All_HydrologicResponseUnits_000", "All_HydrologicResponseUnits"}) {
        const auto written = spin.Written(name);
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 4; ++c) EXPECT_EQ(written[r][c], units[r][c]) << name << " " << r << "," << c;
    }
    for (const char* name : {"Master_HydrologicResponseUnits_000", "Master_HydrologicResponseUnits"}) {
        const auto written = spin.Written(name);
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 4; ++c) EXPECT_EQ(written[r][c], masters[r][c]) << name << " " << r << "," << c;
    }
    EXPECT_EQ(spin.Grid("HydrologicResponseUnits")[1][2], 1.0);
    // Five grids went in through Add, counting the zone grid, yet the count is 2: the unit grid
    // and the master grid made by the run.
    EXPECT_EQ(spin.s.settingsGridCount, 2);
}

TEST(ResponseUnits, AGivenUnitGridIsRenumberedInScanOrderWithoutOverwritingItsFile)
{
    SpinUp spin(1, 3, "[SpinUp]\n1\n0\n2\n0 grids\n", AllZone);
    // Unit numbers follow the scan and not the size of the given numbers: 7 is met first and
    // becomes 1, 3 becomes 2. The old numbers survive as the keys.
    double** given = spin.Add(2, "HydrologicResponseUnits", "hru_given.asc", [](int, int c) { return c == 3 ? 3.0 : 7.0; });
    ASSERT_EQ(spin.Run(), 0) << spin.capture.Console();
    EXPECT_EQ(given[1][1], 1.0);
    EXPECT_EQ(given[1][2], 1.0);
    EXPECT_EQ(given[1][3], 2.0);
    double** master = spin.Grid("MasterHydrologicResponseUnits");
    EXPECT_EQ(master[1][1], 1.0);
    EXPECT_EQ(master[1][2], Nd);
    EXPECT_EQ(master[1][3], 2.0);
    ASSERT_EQ(spin.units.size(), 3u);
    EXPECT_EQ(spin.units[1]->key, "7");
    EXPECT_EQ(spin.units[2]->key, "3");
    EXPECT_EQ(spin.Written("MasterHydrologicResponseUnits")[1][3], 2.0);
    EXPECT_EQ(spin.Written("All_HydrologicResponseUnits_000")[1][3], 2.0);
    EXPECT_FALSE(kelvotest::FileExists(spin.output + "hru_given.asc"));
}

TEST(ResponseUnits, FaultySectionsAndGridsEndTheRunWithTheirCodes)
{
    struct Case {
        const char* name;
        std::string control;
        // When false, column 2 of the height grid gets 100000, and 100000 / 10 = 10000 is one
        // above the largest class that four digits can hold.
        bool heightGrid;
        int code;
        const char* text;
    };
    const Case cases[] = {
        {"missing repeat count", "[SpinUp]\n1\n0\n", true, 17, "repeatCnt not found"},
        {"short classification line", "[SpinUp]\n1\n0\n2\n1\nheight 10\n", true, 17, " error reading HRU defintions "},
        {"class width 0", "[SpinUp]\n1\n0\n2\n1\nheight 0 none\n", true, 17, "class width 0 of grid height"},
        {"negative grid count", "[SpinUp]\n1\n0\n2\n-1\n", true, 17,
         "[SpinUp]: -1 is out of range for numGrids (a whole number 0 to 2147483647)"},
        // Nothing is sized by the count before its lines are read.
        {"grid count beyond its lines", "[SpinUp]\n1\n0\n2\n2000000000\nheight 10 none\n", true, 17,
         " error reading HRU defintions "},
        {"classification grid absent", "[SpinUp]\n1\n0\n2\n1\nslope 10 none\n", true, 33, "slope"},
        {"more than 10000 classes", "[SpinUp]\n1\n0\n2\n1\nheight 10 none\n", false, 1031,
         "Creating HRUs resulted in a re-classify result of 10000 for grid height at row=1 and col=2. Only 10'000 Classes"},
        {"no grid to renumber", "[SpinUp]\n1\n0\n2\n0\n", true, 1030,
         "standard grid with identifier HydrologicResponseUnits not found (Hydrologic Respond Units, HRU; used for SpinUp "
         "mode)"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SpinUp spin(1, 2, k.control, AllZone);
        spin.Add(2, "height", "h.asc", [&](int, int c) { return k.heightGrid || c == 1 ? 50.0 : 100000.0; });
        EXPECT_EQ(spin.Run(), k.code);
        EXPECT_TRUE(spin.Logged(k.text)) << spin.capture.Console();
        // The control file pointer must be null after a failure as well as after a normal run.
        EXPECT_EQ(spin.s.ControlFile, nullptr);
    }
}

}  // namespace spinup_test
}  // namespace
