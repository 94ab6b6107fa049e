/*
 * Drives the settings object through its coupling with an external model: reading the
 * [ExternalCoupling] section, binding its names to grids and statistics, and exchanging files.
 * CouplingSettings holds one process with a 3 x 2 raster, in-memory grids and a temporary
 * directory; Section builds control-file text and TestStatistic a registry entry. The order is
 * Read, then Resolve, then accumulating, writing or reading grids, because those calls work on
 * entries that Resolve has bound. The settings object reaches the fixtures' memory through
 * pointers, so a test changes its input by refilling a grid or statistic.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "framework/diagnostics_log.h"
#include "framework/grid_memory.h"
#include "framework/kelvo_error.h"
#include "framework/statistic_registry.h"
#include "setup/model_settings.h"
#include "support/module_fixture.h"
#include "support/test_files.h"

namespace {
namespace external_coupling_test {

namespace {

constexpr int Columns = 3, Rows = 2;
constexpr double Nodata = -9999.0;

// A 1-based grid in one block: row r starts at cells[r * 4], so rows[1][1] is cells[5], and row 0
// and column 0 are padding that stays 0. rows points into cells of the same object, so a copy
// would still point into the original and must not be used.
struct TestGrid {
    TestGrid()
    {
        for (int r = 1; r <= Rows; ++r) rows[r] = &cells[r * (Columns + 1)];
    }
    void Fill(double value)
    {
        for (int r = 1; r <= Rows; ++r)
            for (int c = 1; c <= Columns; ++c) rows[r][c] = value;
    }
    std::vector<double> cells = std::vector<double>((Rows + 1) * (Columns + 1), 0.0);
    std::vector<double*> rows = std::vector<double*>(Rows + 1, nullptr);
};

// A settings object of one process on a raster of 3 x 2 cells whose cell (2, 1) lies outside
// the catchment, with the grids "runoff" and "GWTableExtern"; grids are written as ASCII into
// its directory and read from there.
struct CouplingSettings {
    CouplingSettings()
    {
        settings.ncols = Columns;
        settings.nrows = Rows;
        settings.cellsize = 1.0;
        settings.firstRow = 1;
        settings.lastRow = Rows;
        settings.zoneCount = 2;
        settings.WriteAsciiGrids = 1;
        settings.DefaultOutputDirectory = directory.c_str();
        settings.InitialStateDirectory = directory.c_str();
        zones.Fill(1.0);
        // Takes cell (2, 1) out of the catchment. In the written grids it is the fourth value,
        // index 3 of GridValues, where the tests expect nodata whatever the source grid holds
        // there.
        zones.rows[2][1] = Nodata;
        kelvotest::PutGrid(grids.entries(), 1, "[zone_grid]", zones.rows.data(), 1, Rows);
        kelvotest::PutGrid(grids.entries(), 2, "runoff", runoff.rows.data(), 1, Rows);
        kelvotest::PutGrid(grids.entries(), 3, "GWTableExtern", table.rows.data(), 1, Rows);
    }
    // Read leaves the control file open for later start-up steps. The last of these closes it and
    // clears the pointer; a test that stops earlier leaves the closing to this destructor.
    ~CouplingSettings()
    {
        if (settings.ControlFile) std::fclose(settings.ControlFile);
    }
    // Reads [ExternalCoupling] from text; returns 0 or the code thrown.
    int Read(const std::string& text)
    {
        // Another section stands in front, so the reader has to search for its own heading and
        // cannot rely on the start of the file.
        kelvotest::WriteFile(controlFile, "[model_time]\n0\n" + text);
        try {
            settings.ReadExternalCoupling();
            return 0;
        } catch (const KelvoError& error) {
            return error.code();
        }
    }
    // Binds the names taken in by Read to grids and statistics, so it comes after Read and before
    // accumulating, writing or reading grids. Exceptions other than KelvoError pass through and
    // fail the test.
    int Resolve()
    {
        try {
            settings.ResolveExternalNames(&registry, StatisticRegistry::Capacity);
            return 0;
        } catch (const KelvoError& error) {
            return error.code();
        }
    }
    // The values of an ASCII grid written into the directory, row by row.
    std::vector<double> GridValues(const std::string& name) const
    {
        std::istringstream text(kelvotest::ReadFile(dir.file(name)));
        std::string word;
        double value = 0.0;
        // Skips the six header pairs of keyword and number. What follows is the raster row by row,
        // so cell (r, c) is found at index (r - 1) * 3 + c - 1.
        for (int i = 0; i < 6; ++i) text >> word >> value;
        std::vector<double> values;
        while (text >> value) values.push_back(value);
        return values;
    }
    // The console copy of the log shows an entry without its level prefix.
    bool Logged(const std::string& text) const { return console.str().find(text) != std::string::npos; }

    // The order matters: the paths come from dir, the log writes to console, and settings uses the
    // members above it. Being last, settings is destroyed first, while the log and the tables
    // still exist.
    kelvotest::TempDir dir;
    std::string directory = dir.path() + "/";
    std::string controlFile = dir.file("control.txt");
    std::ostringstream console;
    std::unique_ptr<DiagnosticsLog> log = std::make_unique<DiagnosticsLog>(dir.file("diag.xml"), 4, &console);
    StatisticRegistry registry;
    GridMemoryTable grids;
    TestGrid zones, runoff, table;
    int code = -1;
    ModelSettings settings{code, log.get(), controlFile, &registry, StatisticRegistry::Capacity, 2, grids.entries()};
};

// Writes the entries in the order the reader takes them: mode, semaphore file, wait interval,
// letter, time step, the three lists, then the semaphore file and text for informing the other
// side. Each list argument starts with its count and ends with a line feed. Words such as mode or
// ms are remarks behind the value that the reader must skip.
std::string Section(const std::string& readGrids, const std::string& writeGrids, const std::string& statistics,
                    char letter = 'D', int mode = 1)
{
    return "[ExternalCoupling]\n" + std::to_string(mode) + " mode\nexternal.sem\n250 ms\n" + letter +
           " letter\n60\n" + readGrids + writeGrids + statistics + "kelvo.sem\nCommand=Continue;\n[end]\n";
}

// A statistic of two zones (codes 11 and 12, weights 0.25 and 0.75) and the total.
struct TestStatistic {
    // entry points into the arrays and caption of this object, so the object must outlive its use
    // in the registry and must not be copied. The caption is handed over as a plain char pointer
    // and needs the closing zero. valueCount is 3 for two zones plus the total.
    explicit TestStatistic(const std::string& name) : caption(name.begin(), name.end())
    {
        caption.push_back('\0');
        entry.valueCount = 3;
        entry.lastValues = lastValues;
        entry.accumulator = accumulator;
        entry.columnWeights = weights;
        entry.caption = caption.data();
        entry.columnCodes = codes;
    }
    // Changes what the settings object sees at its next call. The total in lastValues[3] stays 0,
    // so a correct average in the files must come from the zone values and their weights.
    void Set(double first, double second)
    {
        lastValues[1] = first;
        lastValues[2] = second;
    }
    double lastValues[4] = {0, 0, 0, 0};
    double accumulator[4] = {0, 0, 0, 0};
    double weights[4] = {0, 0.25, 0.75, 1.0};
    std::uint64_t codes[4] = {0, 11, 12, 0};
    std::vector<char> caption;
    StatisticRegistryEntry entry;
};

}  // namespace

TEST(ExternalCouplingSettings, TheSectionIsReadInItsOrderAndItsListsMaySpreadOverLines)
{
    CouplingSettings object;
    // A read entry has four fields: file, internal name, fill code and rename code. The first
    // entry breaks after its name and the second starts on the same line as the first one's codes,
    // so fields are taken word by word; the words after the last entry are dropped. Write and
    // statistics entries have three fields.
    ASSERT_EQ(object.Read(Section("2\nin1.asc GWTableExtern\n 1 0 in2.asc runoff 2 1 rest of line\n",
                                  "1\nout.asc runoff SumTotal_DM\n", "1 stats\nstat.txt runoff Mean\n")),
              0);
    const ModelSettings& s = object.settings;
    EXPECT_TRUE(s.IsCouplingActive());
    EXPECT_EQ(s.GetSemaphoreFile(), "external.sem");
    EXPECT_EQ(s.GetCouplingWaitInterval(), 250);
    EXPECT_EQ(s.GetCouplingModeChar(), 'D');
    EXPECT_EQ(s.GetExternalTimeStep(), 60);
    ASSERT_EQ(s.externalCoupling.readGrids.size(), 2u);
    EXPECT_EQ(s.externalCoupling.readGrids[0].internalName, "GWTableExtern");
    EXPECT_EQ(s.externalCoupling.readGrids[0].fillCode, 1);
    EXPECT_EQ(s.externalCoupling.readGrids[0].renameCode, 0);
    EXPECT_EQ(s.externalCoupling.readGrids[1].fileName, "in2.asc");
    EXPECT_EQ(s.externalCoupling.readGrids[1].renameCode, 1);
    ASSERT_EQ(s.externalCoupling.writeGrids.size(), 1u);
    EXPECT_EQ(s.externalCoupling.writeGrids[0].kind, CouplingWriteKind::SumTotal);
    ASSERT_EQ(s.externalCoupling.statistics.size(), 1u);
    EXPECT_EQ(s.externalCoupling.statistics[0].entityName, "runoff");
    EXPECT_EQ(s.GetInformSemaphoreFile(), "kelvo.sem");
    EXPECT_EQ(s.GetInformSemaphoreContent(), "Command=Continue;");
    EXPECT_TRUE(s.HasExternalGWTable());
}

// Mode 2 still reads and binds the whole section, so its letter and file names are available
// although coupling stays inactive. Mode 0 stops after the first value, and a missing section is
// no error.
TEST(ExternalCouplingSettings, OnlyModeOneCouplesAndModeZeroReadsNothingMore)
{
    CouplingSettings off;
    EXPECT_EQ(off.Read("[ExternalCoupling]\n0\n"), 0);
    EXPECT_FALSE(off.settings.IsCouplingActive());
    CouplingSettings absent;
    EXPECT_EQ(absent.Read("[other]\n1\n"), 0);
    EXPECT_FALSE(absent.settings.IsCouplingActive());
    CouplingSettings two;
    EXPECT_EQ(two.Read(Section("0\n", "1\nout.asc runoff Mean\n", "0\n", 'H', 2)), 0);
    EXPECT_EQ(two.Resolve(), 0);
    EXPECT_FALSE(two.settings.IsCouplingActive());
    EXPECT_EQ(two.settings.GetCouplingModeChar(), 'H');
    EXPECT_EQ(two.settings.GetInformSemaphoreFile(), "kelvo.sem");
}

TEST(ExternalCouplingSettings, BadSettingsFailWithTheirCodesAndTexts)
{
    const std::string tail = "\npossible reason: parameter missing or a linefeed \nbefore the end of the parameter block";
    struct Case {
        std::string text;
        int code;
        std::string message;
    };
    // An unreadable letter or list entry gives 10; a missing letter or a number out of range gives
    // 17. 4294967297 is 2 to the 32nd plus 1 and would turn into the valid code 1 if it were cut
    // to 32 bits, so it has to be refused before any narrowing.
    const std::vector<Case> cases = {
        {Section("0\n", "0\n", "0\n", 'd'), 10,
         "-----------------error------------\nerror reading Coupling Mode (I, H, D, M or Y) for external "
         "gw table grid defaults" + tail},
        {Section("1\nin.asc GWTableExtern zero 1\n", "0\n", "0\n"), 10,
         "error reading external (read) grid name/entity/fill code/rename code defaults" + tail},
        {Section("1\nin.asc GWTableExtern 4294967297 1\n", "0\n", "0\n"), 17,
         "[ExternalCoupling]: 4294967297 is out of range for the fill code of an external (read) grid "},
        {Section("1\nin.asc GWTableExtern 1 4294967297\n", "0\n", "0\n"), 17,
         "[ExternalCoupling]: 4294967297 is out of range for the rename code of an external (read) grid "},
        {"[ExternalCoupling]\n1\nexternal.sem\n250\nI\n60\n0\n1\nout.asc runoff", 10,
         "error reading external (write) grid name/entity/Writecodedefaults" + tail},
        {"[ExternalCoupling]\n1\nexternal.sem\n250\nI\n60\n0\n0\n1\nstat.txt", 10,
         "error reading external (write) Statfile name/entity/writecodedefaults" + tail},
        {"[ExternalCoupling]\n1\nexternal.sem\n250\n", 17,
         "error in control file, Coupling mode for external grids (I, H, D, M or Y) ; defaultsnot found!"},
        {"[ExternalCoupling]\n1\nexternal.sem\n-250\nI\n60\n0\n0\n0\nkelvo.sem\nx\n", 17,
         "[ExternalCoupling]: -250 is out of range for wait interval for scanning for external grids (>= 0)"},
        {"[ExternalCoupling]\n1\nexternal.sem\n250\nI\n0\n0\n0\n0\nkelvo.sem\nx\n", 17,
         "[ExternalCoupling]: 0 is out of range for the external model's timestep in minutes (a whole number 1 to"},
        // A count below 0 would read no entry and take the next count for this list's entries.
        {Section("-1\n", "0\n", "0\n"), 17,
         "[ExternalCoupling]: -1 is out of range for number external grids (to read) (a whole number 0 to 2147483647)"},
        {Section("0\n", "-1\n", "0\n"), 17,
         "[ExternalCoupling]: -1 is out of range for number external grids (to write) (a whole number 0 to"},
        {Section("0\n", "0\n", "-1\n"), 17,
         "[ExternalCoupling]: -1 is out of range for number external Stats (to write) (a whole number 0 to"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CouplingSettings object;
        EXPECT_EQ(object.Read(c.text), c.code);
        EXPECT_TRUE(object.Logged(c.message)) << object.console.str();
    }
}

// Read accepts these names because they are first compared in Resolve, with a code for each list:
// 1003 for read grids, 1004 for write grids, 1005 for statistics. The first two differ from
// existing grids in upper and lower case alone.
TEST(ExternalCouplingSettings, NamesThatNothingCarriesFailWhenBound)
{
    CouplingSettings read;
    ASSERT_EQ(read.Read(Section("1\nin.asc gwtableextern 0 0\n", "0\n", "0\n")), 0);
    EXPECT_EQ(read.Resolve(), 1003);
    EXPECT_TRUE(read.Logged("-----------------error------------\nerror looking for internal grid to read from "
                            "in.asc, with internal name \"gwtableextern\"\npossible reason: internal name of the "
                            "grid is wrong (case sensitive!)"));
    CouplingSettings write;
    ASSERT_EQ(write.Read(Section("0\n", "1\nout.asc Runoff Sum\n", "0\n")), 0);
    EXPECT_EQ(write.Resolve(), 1004);
    EXPECT_TRUE(write.Logged("error looking for internal grid to write to out.asc with internal name \"Runoff\""));
    CouplingSettings statistic;
    ASSERT_EQ(statistic.Read(Section("0\n", "0\n", "1\nstat.txt snow_depth Sum\n")), 0);
    EXPECT_EQ(statistic.Resolve(), 1005);
    EXPECT_TRUE(statistic.Logged("-----------------error------------\nerror looking for zonal statistic with "
                                 "internal name \"snow_depth\"\npossible reason: name of the statistic entity is "
                                 "wrong (case sensitive!)"));
}

TEST(ExternalCouplingSettings, TheStartUpStepReadsTheSectionAndTheLastStepClosesTheFile)
{
    CouplingSettings object;
    kelvotest::WriteFile(object.controlFile, Section("0\n", "0\n", "0\n", 'M'));
    // Starts directly at the step that reads the section. Each call does one step and leaves done
    // at 0 until the last one, so the file stays open after the first call and is closed by the
    // second.
    object.settings.startupStep = 22;
    int done = 0;
    object.settings.InitializeStepwise(done);
    EXPECT_EQ(done, 0);
    EXPECT_TRUE(object.Logged("GetCouplingParameters...") && object.Logged("...ok"));
    EXPECT_EQ(object.settings.GetCouplingModeChar(), 'M');
    ASSERT_NE(object.settings.ControlFile, nullptr);
    object.settings.InitializeStepwise(done);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(object.settings.ControlFile, nullptr);
}

// WriteExternalGrids adds the current step itself, so three accumulations and one write cover 1,
// 2, 3 and 4: sum 10, mean 2.5. Cell (1, 3) misses the 2 and gets sum 8 and mean 8 / 3. Current
// takes just the latest value, 4.
TEST(ExternalCouplingGrids, MeanAndSumCoverTheStepsSinceTheLastWriteAndStartAgain)
{
    CouplingSettings object;
    std::filesystem::create_directory(object.dir.file("total"));
    ASSERT_EQ(object.Read(Section("0\n",
                                  "4\nmean.asc runoff Mean\nsum.asc runoff Sum\ntotal/tot.asc runoff SumTotal\n"
                                  "now.asc runoff Current\n",
                                  "0\n")),
              0);
    ASSERT_EQ(object.Resolve(), 0);
    ModelSettings& s = object.settings;
    for (int value = 1; value <= 3; ++value) {
        object.runoff.Fill(value);
        if (value == 2) object.runoff.rows[1][3] = Nodata;  // a hole leaves cell (1, 3) out of that step
        s.AccumulateExternalGrids();
    }
    object.runoff.Fill(4);
    s.WriteExternalGrids(0, 1, 1, 2021, 1, 1, 1, 1);
    const std::vector<double> mean = object.GridValues("mean.asc");
    ASSERT_EQ(mean.size(), 6u);
    EXPECT_NEAR(mean[2], (1.0 + 3.0 + 4.0) / 3.0, 1e-5) << "the hole counts neither in the sum nor in the steps";
    EXPECT_EQ((std::vector<double>{mean[0], mean[1], mean[3], mean[4], mean[5]}),
              (std::vector<double>{2.5, 2.5, Nodata, 2.5, 2.5}));
    EXPECT_EQ(object.GridValues("sum.asc"), (std::vector<double>{10, 10, 8, Nodata, 10, 10}));
    EXPECT_EQ(object.GridValues("total/tot.asc"), (std::vector<double>{10, 10, 8, Nodata, 10, 10}));
    EXPECT_EQ(object.GridValues("now.asc"), (std::vector<double>{4, 4, 4, Nodata, 4, 4}));

    // The first write has reset mean and sum but not the running total. The new interval holds 5
    // and 7: sum 12, mean 6, and totals of 10 + 12 = 22 and, in cell (1, 3), 8 + 12 = 20.
    object.runoff.Fill(5);
    s.AccumulateExternalGrids();
    object.runoff.Fill(7);
    s.WriteExternalGrids(2, 1, 1, 2021, 1, 0, 0, 0);
    EXPECT_EQ(object.GridValues("mean.asc"), (std::vector<double>{6, 6, 6, Nodata, 6, 6}));
    EXPECT_EQ(object.GridValues("sum.asc"), (std::vector<double>{12, 12, 12, Nodata, 12, 12}));
    EXPECT_EQ(object.GridValues("total/tot.asc"), (std::vector<double>{22, 22, 20, Nodata, 22, 22}));
    EXPECT_FALSE(kelvotest::FileExists(object.dir.file("total/SumTotal_EndOf_Day_2021_01_01_tot.asc")))
        << "plain SumTotal makes no period copies";
}

TEST(ExternalCouplingGrids, RunningTotalsGetCopiesAtTheEndOfEachPeriodOfTheirCode)
{
    CouplingSettings object;
    std::filesystem::create_directory(object.dir.file("total"));
    ASSERT_EQ(object.Read(Section("0\n", "2\ntotal/dmy.asc runoff SumTotal_DMY\ndm.asc runoff SumTotal_DM\n", "0\n")), 0);
    ASSERT_EQ(object.Resolve(), 0);
    object.runoff.Fill(2);
    // The last three arguments mark the end of a day, a month and a year. All are set, so the
    // missing year copy of dm.asc is due to its code DM alone.
    object.settings.WriteExternalGrids(0, 1, 1, 2021, 1, 1, 1, 1);
    for (const char* name : {"total/SumTotal_EndOf_Day_2021_01_01_dmy.asc", "total/SumTotal_EndOf_Month_2021_01_dmy.asc",
                             "total/SumTotal_EndOf_Year_2021_dmy.asc", "SumTotal_EndOf_Day_2021_01_01_dm.asc",
                             "SumTotal_EndOf_Month_2021_01_dm.asc"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(object.GridValues(name), (std::vector<double>{2, 2, 2, Nodata, 2, 2}));
    }
    EXPECT_FALSE(kelvotest::FileExists(object.dir.file("SumTotal_EndOf_Year_2021_dm.asc")));
}

// A copy needs both its letter in the code and its period flag. The prefix goes before the file
// name, behind any directory, with month and day padded to two digits. The date is passed as year,
// month, day here, but as day, month, year to WriteExternalGrids.
TEST(ExternalCouplingGrids, PeriodCopiesAreNamedFromTheDateAndTheFileName)
{
    struct Case {
        const char* code;
        int day, month, year;
        std::vector<std::string> names;
    };
    const std::string day = "out/SumTotal_EndOf_Day_2020_03_09_q.asc", month = "out/SumTotal_EndOf_Month_2020_03_q.asc",
                      year = "out/SumTotal_EndOf_Year_2020_q.asc";
    const std::vector<Case> cases = {
        {"SumTotal_D", 1, 1, 1, {day}},          {"SumTotal_M", 1, 1, 1, {month}},
        {"SumTotal_DM", 1, 1, 1, {day, month}},  {"SumTotal_Y", 1, 1, 1, {year}},
        {"SumTotal_MY", 1, 1, 1, {month, year}}, {"SumTotal_DMY", 1, 1, 1, {day, month, year}},
        {"SumTotal_DMY", 1, 0, 0, {day}},        {"SumTotal_DMY", 0, 0, 0, {}},
        {"SumTotal", 1, 1, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(PeriodCopyNames("out/q.asc", c.code, 2020, 3, 9, c.day, c.month, c.year), c.names);
    }
    EXPECT_EQ(PeriodCopyNames("q.asc", "SumTotal_D", 2020, 3, 9, 1, 0, 0),
              (std::vector<std::string>{"SumTotal_EndOf_Day_2020_03_09_q.asc"}));
}

TEST(ExternalCouplingGrids, ExternalGridsAreReadRenamedKeptOrDeletedAndTheSemaphoreGoes)
{
    CouplingSettings object;
    const std::string header = "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n";
    kelvotest::WriteFile(object.dir.file("renamed.asc"), header + "1 2 3\n4 5 6\n");
    kelvotest::WriteFile(object.dir.file("kept.asc"), header + "7 8 9\n10 11 12\n");
    kelvotest::WriteFile(object.dir.file("deleted.asc"), header + "0.5 1.5 2.5\n-9999 4.5 5.5\n");
    const std::string semaphore = object.dir.file("external.sem");
    kelvotest::WriteFile(semaphore, "Command=Continue;");
    // The last number of an entry decides what happens to the file once read: 0 deletes it, 1
    // renames it with a time stamp, 2 keeps it.
    std::string section = Section("3\nrenamed.asc runoff 0 1\nkept.asc runoff 0 2\ndeleted.asc GWTableExtern 0 0\n",
                                  "0\n", "0\n");
    // Puts the full path in place of the 12 characters of external.sem, so that the semaphore is
    // looked for in the temporary directory.
    section.replace(section.find("external.sem"), 12, semaphore);
    ASSERT_EQ(object.Read(section), 0);
    ASSERT_EQ(object.Resolve(), 0);
    object.settings.ReadExternalGrids(2020, 1, 2, 3);

    // Two files feed runoff, and the later list entry wins, hence 7 to 12. Cell (2, 1) gets its 10
    // although it lies outside the catchment, and with fill code 0 the nodata value in the other
    // grid stays. The zeros are the padding of TestGrid.
    EXPECT_EQ(object.runoff.cells, (std::vector<double>{0, 0, 0, 0, 0, 7, 8, 9, 0, 10, 11, 12}));
    EXPECT_EQ(object.table.cells, (std::vector<double>{0, 0, 0, 0, 0, 0.5, 1.5, 2.5, 0, Nodata, 4.5, 5.5}));
    EXPECT_TRUE(kelvotest::FileExists(object.dir.file("kept.asc")));
    EXPECT_FALSE(kelvotest::FileExists(object.dir.file("deleted.asc")));
    EXPECT_FALSE(kelvotest::FileExists(object.dir.file("renamed.asc")));
    int renamed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(object.dir.path()))
        renamed += entry.path().filename().string().rfind("renamed.asc_2020_01_02_03_", 0) == 0;
    EXPECT_EQ(renamed, 1);
    EXPECT_FALSE(kelvotest::FileExists(semaphore));
}

TEST(ExternalCouplingStatistics, StatisticsFilesHoldTheValuesOfTheLatestSynchronisation)
{
    CouplingSettings object;
    TestStatistic runoff("runoff mm_submodel:unsatzon_model"), other("runoff mm_submodel:second");
    object.registry[0] = runoff.entry;
    object.registry[1] = other.entry;
    // Each name is a part of the caption, with an underscore standing for the blank. The first two
    // fit both statistics, and the one registered first is taken; unsatzon fits the first alone.
    ASSERT_EQ(object.Read(Section("0\n", "0\n",
                                  "3\nsum.txt runoff_mm Sum\nmean.txt runoff_mm_submodel Mean\nnow.txt unsatzon Now\n")),
              0);
    ASSERT_EQ(object.Resolve(), 0);
    for (int step = 1; step <= 3; ++step) {
        runoff.Set(step, 10 * step);
        object.settings.AccumulateExternalGrids();
    }
    runoff.Set(4, 40);
    object.settings.WriteExternalGrids(5, 2, 3, 2020, 1, 0, 0, 0);
    const std::string head = "date: 2020-03-02\nhour: 05h\nrunoff mm_submodel:unsatzon_model; 2 zones\n";
    // Zone 11 sums to 1 + 2 + 3 + 4 = 10 and zone 12 to 100; the average is 0.25 * 10 + 0.75 * 100
    // = 77.5. The means are a quarter of that, and Now shows the last values, 0.25 * 4 + 0.75 * 40
    // = 31.
    EXPECT_EQ(kelvotest::ReadFile(object.dir.file("sum.txt")), head + "11\t10\n12\t100\naverage\t77.5\n");
    EXPECT_EQ(kelvotest::ReadFile(object.dir.file("mean.txt")), head + "11\t2.5\n12\t25\naverage\t19.375\n");
    EXPECT_EQ(kelvotest::ReadFile(object.dir.file("now.txt")), head + "11\t4\n12\t40\naverage\t31\n");

    runoff.Set(1, Nodata);  // zone 12 without data: the average is that of zone 11
    // The file is replaced, not extended, and its sum starts again after the previous write. The
    // average divides by the weights of the zones with data: 0.25 * 1 / 0.25 = 1.
    object.settings.WriteExternalGrids(6, 2, 3, 2020, 1, 0, 0, 0);
    EXPECT_EQ(kelvotest::ReadFile(object.dir.file("sum.txt")),
              "date: 2020-03-02\nhour: 06h\nrunoff mm_submodel:unsatzon_model; 2 zones\n11\t1\n12\t-9999\naverage\t1\n");
}

TEST(ExternalCouplingStatistics, LongCaptionsAreCutAndUnwritableFilesFailWith15)
{
    CouplingSettings object;
    const std::string caption = "long" + std::string(147, 'x');  // 151 characters
    TestStatistic statistic(caption);
    object.registry[0] = statistic.entry;
    // The writable file comes first in the list, so it is complete before the second one, in a
    // directory that does not exist, ends the call with 15. The caption is one character over the
    // 150 that are kept before the dots.
    ASSERT_EQ(object.Read(Section("0\n", "0\n", "2\nlong.txt longxx Now\nno_dir/s.txt longxx Now\n")), 0);
    ASSERT_EQ(object.Resolve(), 0);
    try {
        object.settings.WriteExternalGrids(5, 2, 3, 2020, 1, 0, 0, 0);
        FAIL() << "no error";
    } catch (const KelvoError& error) {
        EXPECT_EQ(error.code(), 15);
    }
    EXPECT_TRUE(object.Logged("error opening statistics file of the external coupling " + object.directory +
                              "no_dir/s.txt"));
    const std::string text = kelvotest::ReadFile(object.dir.file("long.txt"));
    EXPECT_NE(text.find("\n" + caption.substr(0, 150) + "...; 2 zones\n"), std::string::npos) << text;
}

}  // namespace external_coupling_test
}  // namespace
