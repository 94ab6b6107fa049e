/*
 * Runs a SubModel on rasters small enough to check by hand and compares its return codes, state,
 * log text and grids with values worked out in the tests. The fixture owns what the settings point
 * to: grid memory, zone table, code index and output directory. A test changes the settings or
 * registers further grids, then writes a control file and builds the module from it, so changes to
 * the settings come before Module or ActiveModule. The tests go on to the time step, the tracer
 * set-up, the zone ranking or the floating-point report. Set-up failures come back as a code,
 * those of the ranking as a KelvoError.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <omp.h>

#include "framework/grid_memory.h"
#include "framework/kelvo_error.h"
#include "framework/signal_handling.h"
#include "framework/statistic_registry.h"
#include "framework/sub_model.h"
#include "support/module_fixture.h"
#include "support/test_grid.h"
#include "support/test_log.h"

namespace {
namespace sub_model_test {

namespace {

constexpr double Nodata = -9999.0;
// The 42 follows the two head lines, activity and interval, so that a test can read on from the
// open control file and see where the module left it.
const std::string SnowSection = "[snow_model]\n1 active\n60 minutes\n42 next value\n[end]\n";

using Grid = kelvotest::Grid;

// One run on a small raster: the zone grid (codes 11 and 22, cell (1,1) nodata) in grid-memory
// entry 1, the elevation model in entry 2, a control file and the settings of a sub-model.
class SubModelTest : public ::testing::Test {
protected:
    // The member initialisers have run before this body, so Raster can already write to settings
    // and table.
    SubModelTest() { Raster(3, 4); }

    // Can be called again for another size, as the zone limit test does. It replaces the buffers
    // behind settings.rowColumnRanges and entries 1 and 2, so call it before building the module
    // that is to use the new size.
    void Raster(int rows, int columns)
    {
        zones = std::make_unique<Grid>(rows, columns, 11.0);
        zones->cells[1][1] = Nodata;
        zones->cells[rows][columns] = 22.0;
        // Rows count from 1, so there is one pair more than rows and pair 0 stays zero. Each pair
        // holds the first and last column of its row.
        ranges = std::make_unique<int[][2]>(static_cast<std::size_t>(rows) + 1);
        for (int r = 1; r <= rows; ++r) ranges[r][0] = 1, ranges[r][1] = columns;
        settings.ncols = columns;
        settings.nrows = rows;
        settings.firstRow = 1;
        settings.lastRow = rows;
        settings.rowColumnRanges = ranges.get();
        Register(1, "[zone_grid]", zones->cells);
        // The elevation model shares the cells of the zone grid, so its heights are 11 and 22 and
        // it has the same nodata cell.
        Register(2, "[elevation_model]", zones->cells);
    }

    // A grid of every row of the raster under identifier in entry index.
    void Register(int index, const std::string& identifier, double** grid)
    {
        // Takes the row count from settings, so Raster has to set nrows before a grid is
        // registered. The entry receives the caller's row pointers, and the tests keep the grid
        // alive while the module works on it.
        kelvotest::PutGrid(table.entries(), index, identifier, grid, 1, settings.nrows);
    }

    // The module of section [snow_model] read from a control file of the given text.
    std::unique_ptr<SubModel> Module(const std::string& text, int& code,
                                     bool missingSectionIsFatal = false)
    {
        settings.controlFile = capture.dir.file("run.ini");
        kelvotest::WriteFile(settings.controlFile, text);
        return std::make_unique<SubModel>(code, &capture.log, "snow_model", settings, 1,
                                          missingSectionIsFatal);
    }

    std::unique_ptr<SubModel> ActiveModule(const std::string& text = SnowSection)
    {
        // Starts at -1, so a constructor that never sets the code fails the check for 0.
        int code = -1;
        auto module = Module(text, code);
        EXPECT_EQ(code, 0);
        EXPECT_EQ(module->IsActive(), 1);
        return module;
    }

    // Copies the volatile flag into a plain int for the comparisons.
    static int State(const SubModel& module) { return module.floatingPointState; }

    // Occurrences of piece in the console copy, or with inFile in the diagnostics file.
    int Occurrences(const std::string& piece, bool inFile = false) const
    {
        const std::string text = inFile ? capture.File() : capture.Console();
        int count = 0;
        // Searching on from at + 1 also counts overlapping matches: "aa" occurs twice in "aaa".
        for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
            ++count;
        return count;
    }

    // Declared first because outputDirectory is built from its directory, and members are
    // initialised in the order of declaration.
    kelvotest::LogCapture capture;
    GridMemoryTable table;
    std::unique_ptr<Grid> zones;
    std::unique_ptr<int[][2]> ranges;
    // Record 0 is not a zone. Records 1 and 2 hold codes 11 and 22 with area shares 0.75 and 0.25,
    // which add up to 1; the tracer test finds 22 and 0.25 again in its own records.
    ZoneRecord zoneTable[3] = {{0, 0, 1, 7.0, 0}, {0, 0, 11, 0.75, 0}, {0, 0, 22, 0.25, 0}};
    // Has 23 elements so that the highest code, 22, is a valid index.
    std::vector<int> codeIndex = std::vector<int>(23, 0);
    std::vector<int> outputList = {0, 22};
    std::string outputDirectory = capture.dir.path() + "/";
    // Must stay below the members it takes pointers from, since the lambda runs during member
    // initialisation. The pointers hold as long as those vectors are not resized and
    // outputDirectory is not changed.
    SubModelSettings settings = [this] {
        SubModelSettings s;
        s.cellsize = 100.0;
        s.nodata = Nodata;
        s.gridMemory = table.entries();
        s.zoneIndexOfCode = codeIndex.data();
        s.zoneTable = zoneTable;
        s.zoneCount = 2;
        s.maxZoneCode = 22;
        s.outputListCount = 1;
        s.outputListCodes = outputList.data();
        s.endYear = 2020;
        s.endMonth = 1;
        s.endDay = 1;
        s.endHour = 24;
        s.DefaultOutputDirectory = outputDirectory.c_str();
        return s;
    }();
};

// A section that is absent or switched off leaves the module inactive with code 0 and no open
// file, unless the caller asks for a missing section to be fatal. Only an active module keeps the
// control file open.
TEST_F(SubModelTest, SectionHeadDecidesActivityAndWhereTheControlFileStands)
{
    struct Case {
        const char* text;  // null: no control file at all
        bool fatal;
        int code, active;
        bool fileOpen;
        const char* message;
    };
    // An unreadable activity flag or interval gives 17, the same code as a missing section that is
    // fatal. A control file that cannot be opened gives 28 even though a missing section would be
    // tolerated.
    const Case cases[] = {
        {"[snow_model] comment\n1 active\n60 minutes\n42 next value\n[end]\n", false, 0, 1, true,
         ""},
        {"[snow_model]\n0 active\n60 minutes\n[end]\n", false, 0, 0, false, ""},
        {"[other]\n1\n60\n[end]\n", false, 0, 0, false, ""},
        {"[other]\n1\n60\n[end]\n", true, 17, 0, false,
         "error in control file, [snow_model]; (EOF)not found!"},
        {"[snow_model]\nyes\n60\n[end]\n", false, 17, 0, false,
         "error in control file, flow control parameter for ; snow_modelnot found!"},
        {"[snow_model]\n1\nsoon\n[end]\n", false, 17, 0, false, "time interval for ; snow_model"},
        {nullptr, false, 28, 0, false, "error opening "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "no control file");
        int code = -1;
        std::unique_ptr<SubModel> module;
        if (c.text) {
            module = Module(c.text, code, c.fatal);
        } else {
            settings.controlFile = capture.dir.file("missing.ini");
            module = std::make_unique<SubModel>(code, &capture.log, "snow_model", settings,
                                                1, false);
        }
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(module->IsActive(), c.active);
        EXPECT_EQ(module->ControlFile != nullptr, c.fileOpen);
        EXPECT_NE(capture.Console().find(c.message), std::string::npos);
        if (c.fileOpen) {
            int next = 0;
            // The file must stand just behind the interval line, with the trailing words of the
            // head lines skipped. Otherwise fscanf would meet "minutes" and return 0 instead of
            // reading 42.
            EXPECT_EQ(std::fscanf(module->ControlFile, "%d", &next), 1);
            EXPECT_EQ(next, 42);
            std::fclose(module->ControlFile);
            // Cleared so that the module does not keep a pointer to the closed stream.
            module->ControlFile = nullptr;
        }
    }
}

TEST_F(SubModelTest, IntervalMustNotBeShorterThanTheShiftOfTheDataTimeStamp)
{
    struct Case {
        const char* interval;
        double minToIntEnd;
        int code;
        double stepsPerDay;
        int wholeMinutes;
    };
    // An interval equal to the shift passes (1440 and 1440), a shorter one gives 63. That is also
    // why -30 gives 63 with a shift of 0, while 0 is not shorter than 0 and gets its own code 17.
    // For 90.5 the steps per day use the full value, 1440 / 90.5, but the whole minutes are cut to
    // 90.
    const Case cases[] = {
        {"60", 1440.0, 63, 0.0, 60},    {"1440", 1440.0, 0, 1.0, 1440},
        {"60", 0.0, 0, 24.0, 60},       {"90.5", 60.0, 0, 1440.0 / 90.5, 90},
        {"0", 0.0, 17, 0.0, 0},         {"-30", 0.0, 63, 0.0, -30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interval);
        settings.min_to_int_end = c.minToIntEnd;
        int code = -1;
        auto module = Module("[snow_model]\n1\n" + std::string(c.interval) + "\n[end]\n", code);
        EXPECT_EQ(code, c.code);
        // Checked for the refused cases too: the interval that was read stays in the module, for
        // example -30.
        EXPECT_EQ(module->GetTimeInterval(), c.wholeMinutes);
        if (c.code == 0) {
            EXPECT_DOUBLE_EQ(module->stepsPerDay, c.stepsPerDay);
            // The setting is in minutes, the shift in hours: 1440 becomes 24.
            EXPECT_DOUBLE_EQ(module->GetTimeShift(), c.minToIntEnd / 60.0);
            std::fclose(module->ControlFile);
            module->ControlFile = nullptr;
        } else {
            EXPECT_EQ(module->IsActive(), 0);
            EXPECT_EQ(module->ControlFile, nullptr);
        }
    }
    EXPECT_NE(capture.Console().find("the time step 60 minutes as given in the section for the "
                                     "module snow_model \nis shorter than the parameter "
                                     "min_to_int_end with 1440 minutes\n"),
              std::string::npos);
    EXPECT_NE(capture.Console().find("time interval for snow_model must be a positive number of "
                                     "minutes, read here: 0"),
              std::string::npos);
}

TEST_F(SubModelTest, StepLineIsLoggedWhenTheShiftedHourIsAMultipleOfTheDivisor)
{
    struct Case {
        int divisor;
        double minToIntEnd;
        int lines;
        const char* lastLine;
    };
    // Over hours 1 to 24 without a shift, divisor 6 logs at 6, 12, 18 and 24, hence four lines,
    // and divisor 1 logs every hour. With a shift of 60 minutes the day's single line shows hour
    // 23 instead of 24.
    const Case cases[] = {
        {24, 0.0, 1, "          snow_model 5.3.2019 24. h (time of meteo data)"},
        {24, 60.0, 1, "          snow_model 5.3.2019 23. h (time of meteo data)"},
        {1, 0.0, 24, "          snow_model 5.3.2019 24. h (time of meteo data)"},
        {6, 0.0, 4, "          snow_model 5.3.2019 24. h (time of meteo data)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.divisor);
        settings.stepDivisor = c.divisor;
        settings.min_to_int_end = c.minToIntEnd;
        auto module = ActiveModule();
        // The diagnostics file grows over all cases, so only the difference to this count belongs
        // to the current one.
        const int before = Occurrences("(time of meteo data)", true);
        for (long hour = 1; hour <= 24; ++hour) module->RunTimeStep(hour, 5, 3, 2019);
        EXPECT_EQ(Occurrences("(time of meteo data)", true) - before, c.lines);
        EXPECT_NE(capture.File().find(c.lastLine), std::string::npos);
        // Lines of every step go to the file only: the console keeps the run's progress line.
        EXPECT_EQ(Occurrences("(time of meteo data)"), 0);
        EXPECT_EQ(module->hour, 24);
        EXPECT_EQ(module->year, 2019);
    }

    // An inactive module returns before it stores the date, so besides logging nothing its year
    // stays 0.
    int code = -1;
    auto inactive = Module("[snow_model]\n0\n60\n[end]\n", code);
    const int before = Occurrences("(time of meteo data)", true);
    inactive->RunTimeStep(24, 5, 3, 2019);
    EXPECT_EQ(Occurrences("(time of meteo data)", true), before);
    EXPECT_EQ(inactive->year, 0);
}

TEST_F(SubModelTest, TracerSetUpRegistersItsGridsAtTheFirstFreeEntriesAndDecaysPerStep)
{
    // An interval of 1440 minutes makes one step per day, which keeps the expected decay factor
    // simple.
    auto module = ActiveModule("[snow_model]\n1\n1440\n[end]\n");
    TracerInfo tracers[3];
    tracers[1].name = "cs_";
    tracers[1].radioactive = 1;
    tracers[1].half_time = 10.0;
    tracers[2].name = "no3";
    tracers[2].half_time = -9999.0;
    // Tracers count from 1. Element 0 is filled along with the others only because the loop is
    // shorter that way; InitTracers is told of two tracers and registers grids for 1 and 2.
    for (TracerInfo& tracer : tracers) {
        tracer.path = "out/";
        tracer.statext = "stat";
        tracer.gridext = "grid";
        tracer.statcode = 2001;
        tracer.gridcode = 0;
    }
    // The tracer path is part of the statistic file's name, so the directory has to exist before
    // InitTracers creates that file.
    std::filesystem::create_directory(outputDirectory + "out");
    StatisticRegistry registry;
    int code = -1;
    module->InitTracers(code, 2, tracers, &registry, StatisticRegistry::Capacity);
    ASSERT_EQ(code, 0);

    EXPECT_NEAR(tracers[1].decay_factor, 0.9330329915, 1e-10);  // 2^(-1/10)
    // Tracer 2 is not marked radioactive and has a nodata half-life, so its factor is 0 and not 1.
    EXPECT_EQ(tracers[2].decay_factor, 0.0);
    GridEntry* entries = table.entries();
    const char* identifiers[] = {"concstor_tracer_1_snow_model", "concflux_tracer_1_snow_model",
                                 "concstor_tracer_2_snow_model", "concflux_tracer_2_snow_model"};
    // Raster has taken entries 1 and 2, so the search for free entries starts to succeed at 3.
    // Each tracer takes two in a row, storage before flux: 3 and 4 for tracer 1, 5 and 6 for
    // tracer 2.
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(entries[3 + k].identifier.value_or(""), identifiers[k]);
        // The name joins the path, the tracer name, the first five characters of the module name
        // and the first three of the extension: out/ + cs_ + snow_ + .gri. Storage and flux of one
        // tracer share it.
        EXPECT_EQ(entries[3 + k].fileName.value_or(""),
                  k < 2 ? "out/cs_snow_.gri" : "out/no3snow_.gri");
    }
    const StatisticItem& cesium = module->statisticItems[1];
    EXPECT_EQ(cesium.storageIndex, 3);
    EXPECT_EQ(cesium.fluxIndex, 4);
    // The grid memory and the item refer to the same grid, so both have to let go of it when the
    // items are freed.
    EXPECT_EQ(entries[3].grid, cesium.storageGrid);
    // The new grid takes over the nodata cell of the zone grid; the cells inside the zones start
    // at 0.
    EXPECT_EQ(cesium.storageGrid[1][1], Nodata);
    EXPECT_EQ(cesium.storageGrid[2][3], 0.0);
    EXPECT_EQ(cesium.zoneRecords[2].zoneCode, 22.0);
    EXPECT_EQ(cesium.zoneRecords[2].rel, 0.25);
    EXPECT_EQ(cesium.statisticFileName, outputDirectory + "out/cs_snow_.sta");
    const std::string statistic = kelvotest::ReadFile(cesium.statisticFileName);
    EXPECT_NE(statistic.find("tracer concentration for tracer 1 (cs_) _submodel:snow_model\n"),
              std::string::npos);
    EXPECT_FALSE(registry[0].IsFree());

    // Releases the grid memory entries, the grids and the registry slot, but leaves the item count
    // at 2. Code that runs afterwards must test the pointers, not the count.
    module->FreeStatisticItems();
    for (int k = 3; k <= 6; ++k) EXPECT_FALSE(entries[k].identifier.has_value());
    EXPECT_EQ(module->statisticItems[1].storageGrid, nullptr);
    EXPECT_EQ(module->statisticItems[1].statistic, nullptr);
    EXPECT_EQ(module->statisticItemCount, 2);
    EXPECT_TRUE(registry[0].IsFree());
}

TEST_F(SubModelTest, TracerStorageIsReadFromItsGridFileWithTheTracerFileFlag)
{
    const std::string inputDirectory = capture.dir.path() + "/";
    settings.InitialStateDirectory = inputDirectory.c_str();
    // The name follows the same pattern as for output, cl_ + snow_ + .asc, looked up in the
    // initial state directory. The first data line is grid row 1, so cell (2,3) is the third value
    // of the second line, 6.
    kelvotest::WriteFile(inputDirectory + "cl_snow_.asc",
                         "ncols 4\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 100\n"
                         "NODATA_value -9999\n-9999 1 2 3\n4 5 6 7\n8 9 10 11\n");
    auto module = ActiveModule();
    // Has to be set before InitTracers, which then fills the storage grid from the file instead of
    // with zeros.
    module->tracerFileFlag = 1;
    TracerInfo tracers[2];
    tracers[1].name = "cl_";
    tracers[1].gridext = "asc";
    int code = -1;
    module->InitTracers(code, 1, tracers, nullptr, 0);
    ASSERT_EQ(code, 0);
    double** storage = module->statisticItems[1].storageGrid;
    EXPECT_EQ(storage[1][1], Nodata);
    EXPECT_EQ(storage[2][3], 6.0);
    EXPECT_EQ(storage[3][4], 11.0);
    EXPECT_EQ(table.entries()[3].grid, storage);
}

TEST_F(SubModelTest, TracerSetUpFailsWith12WhenTheGridMemoryIsFull)
{
    struct Case {
        int lastTaken;
        const char* message;
    };
    // The last entry is 999. With all of them taken, the first grid already finds no place. With
    // 998 as the last one taken, entry 999 is left for one grid and the second of the pair fails,
    // with another message but the same code 12.
    const Case cases[] = {
        {999, "no free grid left. Please contact the author to set the number of available grids "
              "to a larger value 1000"},
        {998, "no free grid in memory,(max. 1000)!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lastTaken);
        auto module = ActiveModule();
        // Frees what the previous case left behind; without this, entry 999 would still be taken
        // in the second case.
        for (int k = 3; k <= 999; ++k) table.entries()[k].identifier.reset();
        for (int k = 3; k <= c.lastTaken; ++k) table.entries()[k].identifier = "taken";
        TracerInfo tracers[2];
        tracers[1].name = "cl_";
        int code = -1;
        module->InitTracers(code, 1, tracers, nullptr, 0);
        EXPECT_EQ(code, 12);
        EXPECT_NE(capture.Console().find(c.message), std::string::npos);
    }
}

TEST_F(SubModelTest, ZoneRankingOrdersCodesAndCountsTheCells)
{
    // Codes 5, 3, 5 and 12 in reading order: the ranking has to sort them and count code 5 twice.
    Grid soilZones(3, 4, Nodata);
    soilZones.cells[2][1] = 5.0;
    soilZones.cells[2][2] = 3.0;
    soilZones.cells[2][3] = 5.0;
    soilZones.cells[3][4] = 12.0;
    Register(3, "zonegrid_soilmodel", soilZones.cells);
    auto module = ActiveModule();

    double** grid = nullptr;
    std::vector<ZoneRecord> records;
    std::vector<int> codes;
    int count = 0, highest = 0;
    // Fills all its results through references: the grid found, records sorted by code from index
    // 1, the table from code to record index, the number of zones and the highest code.
    module->RankZones(grid, records, codes, count, highest);

    EXPECT_EQ(grid, soilZones.cells);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(highest, 12);
    ASSERT_EQ(records.size(), 4u);
    // The table is indexed by the code itself, so it needs the highest code plus one elements, 12
    // + 1. Codes that do not occur, such as 4, hold 0, which is no zone's index.
    ASSERT_EQ(codes.size(), 13u);
    const double expectedCodes[] = {3, 5, 12}, expectedCells[] = {1, 2, 1};
    for (int z = 1; z <= 3; ++z) {
        EXPECT_EQ(records[z].zoneCode, expectedCodes[z - 1]);
        // After the ranking sx holds the number of cells of the zone, and rel its share of all
        // zone cells: 2 of 4 for code 5.
        EXPECT_EQ(records[z].sx, expectedCells[z - 1]);
        EXPECT_DOUBLE_EQ(records[z].rel, expectedCells[z - 1] / 4.0);
        EXPECT_EQ(codes[static_cast<int>(expectedCodes[z - 1])], z);
    }
    EXPECT_EQ(codes[4], 0);
    // Record 0 holds the total area instead of a share: 4 cells of 100 by 100, divided by 1e6,
    // give 0.04.
    EXPECT_DOUBLE_EQ(records[0].rel, 4 * 100.0 * 100.0 / 1e6);
    EXPECT_NE(capture.Console().find("ranking zones from zonegrid_soilmodel.asc for snow_model"),
              std::string::npos);
}

TEST_F(SubModelTest, ZoneRankingRefusesCodesOutside0To32767)
{
    struct Case {
        double value;
        int code;
    };
    // The limits apply to the rounded code: 32767.4 becomes 32767 and -0.4 becomes 0, which is a
    // valid zone. NaN needs its own case because it compares false with both limits, so a plain
    // test for too small or too large would let it pass.
    const Case cases[] = {{32767.0, 0}, {32767.4, 0}, {-0.4, 0}, {32768.0, 3}, {-1.0, 3},
                          {std::nan(""), 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Grid soilZones(3, 4, Nodata);
        soilZones.cells[2][2] = c.value;
        // The grid lives for one pass of the loop only, so entry 3 is set anew for every case.
        Register(3, "zonegrid_soilmodel", soilZones.cells);
        auto module = ActiveModule();
        double** grid = nullptr;
        std::vector<ZoneRecord> records;
        std::vector<int> codes;
        int count = 0, highest = 0, code = 0;
        try {
            module->RankZones(grid, records, codes, count, highest);
        } catch (const KelvoError& error) {
            code = error.code();
        }
        EXPECT_EQ(code, c.code);
        // A refused grid leaves the caller's count at 0.
        EXPECT_EQ(count, c.code == 0 ? 1 : 0);
    }
    EXPECT_NE(capture.Console().find("wrong zone index in zonegrid_soilmodel.asc!\n Zones have to "
                                     "range from 0 to 32767!"),
              std::string::npos);
}

TEST_F(SubModelTest, ZoneRankingLimitsTheNumberOfZones)
{
    struct Case {
        int distinctCodes;
        int code;
        const char* message;
    };
    // Two limits apply. Up to 16000 different codes can be collected, and the message for more
    // than 10000 then names the exact number. The 16001st code ends the collection itself, so that
    // message has no count. Both give code 4.
    const Case cases[] = {
        {10000, 0, ""},
        {10001, 4, "too much subbasins (10001) in snow_model (max. 10000). Ende!"},
        {16000, 4, "too much subbasins (16000) in snow_model (max. 10000). Ende!"},
        {16001, 4, "too much zones in zonegrid_soilmodel.asc, (max. 16000!)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distinctCodes);
        // One row with a column per code and one more, which stays nodata in the soil zones. The
        // call also renews entries 1 and 2 for the new size.
        Raster(1, c.distinctCodes + 1);
        Grid soilZones(1, c.distinctCodes + 1, Nodata);
        // Code 1 lies in cell (1,1), which is nodata in the model's own zone grid. It is still
        // expected in the count, so the ranking goes by the nodata cells of the grid it ranks.
        for (int k = 1; k <= c.distinctCodes; ++k) soilZones.cells[1][k] = k;
        Register(3, "zonegrid_soilmodel", soilZones.cells);
        auto module = ActiveModule();
        double** grid = nullptr;
        std::vector<ZoneRecord> records;
        std::vector<int> codes;
        int count = 0, highest = 0, code = 0;
        try {
            module->RankZones(grid, records, codes, count, highest);
        } catch (const KelvoError& error) {
            code = error.code();
        }
        EXPECT_EQ(code, c.code);
        EXPECT_NE(capture.Console().find(c.message), std::string::npos);
        EXPECT_EQ(count, c.code == 0 ? c.distinctCodes : 0);
    }
}

TEST_F(SubModelTest, ZoneRankingKeepsFractionalCellWeightsAndRoundsEveryCode)
{
    // Each cell counts only 0.3 of a full cell. The grid has to be registered before the module is
    // built, since the module already points to it after construction.
    Grid weights(3, 4, 0.3);
    Register(3, "RelCellArea", weights.cells);
    Grid soilZones(3, 4, Nodata);
    soilZones.cells[1][2] = 7.0;
    soilZones.cells[2][2] = 6.6;  // rounds to zone 7
    soilZones.cells[3][3] = 9.2;  // rounds to zone 9
    Register(4, "zonegrid_soilmodel", soilZones.cells);
    auto module = ActiveModule();
    ASSERT_EQ(module->RelCellArea, weights.cells);

    double** grid = nullptr;
    std::vector<ZoneRecord> records;
    std::vector<int> codes;
    int count = 0, highest = 0;
    module->RankZones(grid, records, codes, count, highest);

    ASSERT_EQ(count, 2);
    EXPECT_EQ(records[1].zoneCode, 7.0);
    EXPECT_EQ(records[2].zoneCode, 9.0);
    // Cells are counted whole in sx, while n and RelCellSum add the weights: two cells of zone 7
    // give 2 and 0.6.
    EXPECT_EQ(records[1].sx, 2.0);
    EXPECT_EQ(records[2].sx, 1.0);
    EXPECT_DOUBLE_EQ(records[1].n, 0.6);
    EXPECT_DOUBLE_EQ(records[1].RelCellSum, 0.6);
    EXPECT_DOUBLE_EQ(records[1].rel, 2.0 / 3.0);
    EXPECT_DOUBLE_EQ(records[1].rel + records[2].rel, 1.0);
    // The total area uses the weights: three cells of 0.3 make 0.9 cells, or 0.009.
    EXPECT_DOUBLE_EQ(records[0].rel, 0.9 * 100.0 * 100.0 / 1e6);
}

// Without any zone the shares would have no total to divide by, so the ranking stops with an error
// instead of returning zero zones.
TEST_F(SubModelTest, ZoneRankingOfAGridWithoutZoneCellsFailsWith7)
{
    Grid soilZones(3, 4, Nodata);
    Register(3, "zonegrid_soilmodel", soilZones.cells);
    auto module = ActiveModule();
    double** grid = nullptr;
    std::vector<ZoneRecord> records;
    std::vector<int> codes;
    int count = 0, highest = 0, code = 0;
    try {
        module->RankZones(grid, records, codes, count, highest);
    } catch (const KelvoError& error) {
        code = error.code();
    }
    EXPECT_EQ(code, 7);
    EXPECT_NE(capture.Console().find("all cells in zonegrid_soilmodel.asc are NODATA!"),
              std::string::npos);
}

// The state runs 0 (nothing raised), 1 (raised), 2 (logged) and back to 0. A report in state 1
// logs and moves to 2, the next one only clears, and a report in state 0 does nothing.
TEST_F(SubModelTest, FloatingPointReportLogsARaisedErrorOnceAndThenClearsIt)
{
    auto module = ActiveModule();
    module->ReportFPE(1, 2, 3, 4, 0.5, 1.5, -2.0, 1e20, 0.0);
    EXPECT_EQ(Occurrences("fpe in"), 0);

    module->floatingPointState = 1;
    module->ReportFPE(1, 2, 3, 4, 0.5, 1.5, -2.0, 1e20, 0.0);
    EXPECT_EQ(State(*module), 2);
    EXPECT_NE(capture.Console().find("fpe in i1: 1, i2: 2, i3: 3, i4: 4\na1: 0.5 a2: 1.5 a3: -2 "
                                     "a4: 1e+20 a5: 0 \n"),
              std::string::npos);
    module->ReportFPE(0, 0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(State(*module), 0);
    EXPECT_EQ(Occurrences("fpe in"), 1);

    // The SIGFPE handler raises the state the report reads.
    volatile std::sig_atomic_t* states[] = {&module->floatingPointState};
    // The handler can only reach the module's flag once it is given here, so this comes before the
    // signal is raised.
    SetCurrentRun(nullptr, states, 1);
    InstallRunHandlers();
    std::raise(SIGFPE);
    // Takes the pointers back before states and module go out of scope, so that a later signal
    // does not write to memory that is gone.
    SetCurrentRun(nullptr, nullptr, 0);
    // Handlers belong to the whole process, so the defaults are restored for the tests that
    // follow.
    std::signal(SIGFPE, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    EXPECT_EQ(State(*module), 1);
    module->ReportFPE(5, 0, 0, 0, 0, 0, 0, 0, 0);
    // Once cleared, a new error is logged again; the report does not fall silent after the first
    // one.
    EXPECT_EQ(Occurrences("fpe in i1: 5"), 1);
}

TEST_F(SubModelTest, FloatingPointReportFromEightThreadsAtOnceLogsExactlyOneEntry)
{
    auto module = ActiveModule();
    constexpr int Rounds = 200;
    for (int round = 0; round < Rounds; ++round) {
        // Raises the error afresh for each round. Of the eight reports one finds 1 and logs, one
        // finds 2 and clears, and the other six find 0, so the round has to end at 0.
        module->floatingPointState = 1;
#pragma omp parallel num_threads(8)
        {
#pragma omp barrier
            // The barrier above lets the threads start together, so that they compete for the same
            // raised state. If two of them saw it as 1, the total at the end would exceed the 200
            // rounds.
            module->ReportFPE(omp_get_thread_num(), round, 0, 0, 0, 0, 0, 0, 0);
        }
        EXPECT_EQ(State(*module), 0);
    }
    EXPECT_EQ(Occurrences("fpe in"), Rounds);
}

}  // namespace

}  // namespace sub_model_test
}  // namespace
