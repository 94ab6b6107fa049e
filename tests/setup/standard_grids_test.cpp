// The sections [zone_grid], [elevation_model] and [standard_grids]: every form of a grid line
// and the values it leaves in the grid memory.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "framework/grid_memory.h"
#include "framework/kelvo_error.h"
#include "framework/statistic_registry.h"
#include "setup/model_settings.h"
#include "support/test_files.h"
#include "support/test_log.h"

namespace {
namespace standard_grids_test {

namespace {

class StandardGridSections : public ::testing::Test {
protected:
    // Reads the three sections with the given [standard_grids] body; returns the error code.
    int Read(const std::string& standardGrids, const std::string& before = "[zone_grid]\nzones.asc\n",
             const std::string& after = "\n[end]\n")
    {
        // The control file is put together from before, a fixed elevation section, the grid lines
        // and after. A test can thus drop the zone section or let the file end early. Each call
        // writes the file anew.
        const std::string path = capture.dir.file("control.txt");
        kelvotest::WriteFile(path, before + "[elevation_model]\ndem.asc  elevation\n[standard_grids]\n" +
                                       standardGrids + after);
        settings.ControlFile = std::fopen(path.c_str(), "r");
        // This local hides the member of the same name, which was passed to the ModelSettings
        // constructor, and stays 0 unless a KelvoError is caught.
        int code = 0;
        try {
            settings.ReadStandardGrids();
        } catch (const KelvoError& error) {
            code = error.code();
        }
        // Placed after the try block so that the file is closed on success and on a caught error
        // alike; the pointer is cleared so that it does not refer to a closed file.
        std::fclose(settings.ControlFile);
        settings.ControlFile = nullptr;
        return code;
    }
    GridEntry& Entry(int index) { return table.entries()[index]; }
    // Uses the same index as Entry: 1 is the zone grid, 2 the elevation model and 3 the first
    // standard grid. An index beyond the container throws instead of reading past its end.
    const StandardGridControl& Control(int index) { return settings.standardGrids.at(static_cast<std::size_t>(index)); }
    bool Logged(const std::string& text) const { return capture.Console().find(text) != std::string::npos; }

    // Declared before settings, as are table and registry, because its constructor call takes them
    // and members are initialised in order of declaration.
    kelvotest::LogCapture capture;
    GridMemoryTable table;
    StatisticRegistry registry;
    int code = -1;
    ModelSettings settings{code, &capture.log, "control.txt", &registry, StatisticRegistry::Capacity, 1,
                        table.entries()};
};

}  // namespace

TEST_F(StandardGridSections, EveryLineFormGivesItsSettings)
{
    struct Case {
        const char* line;
        int fillcode, readcode;
        double defaultValue;
        int writecode;
        const char* outname;
        // Optional, so that a grid without a statistics file is told apart from one whose file
        // name is empty.
        std::optional<std::string> statfile;
        int statcode;
    };
    // The key fillcode = 2 wins over the third token 1. Blanks around the equals sign may be
    // missing. xreadcode sets readcode to 0, and the semicolon stays part of zones.txt; because
    // only a blank ends a word.
    const Case cases[] = {
        // Old style: the fill code is the third token.
        {"soil.asc soil_types 1", 1, 1, 0.0, 0, "soil.asc", std::nullopt, 0},
        {"soil.asc soil_types 1 fillcode = 2", 2, 1, 0.0, 0, "soil.asc", std::nullopt, 0},
        // New style: keys in any order.
        {"lu.asc landuse writecode = 1 fillcode = 2 defaultValue = 3.5", 2, 1, 3.5, 1, "lu.asc", std::nullopt, 0},
        {"lu.asc landuse outname = out/lu_out.asc fillcode=0 readcode = 0 defaultValue=-2", 0, 0, -2.0, 0,
         "out/lu_out.asc", std::nullopt, 0},
        // A key is found inside a longer word; a word ends at the next blank only.
        {"g.asc gid 0 xreadcode = 0", 0, 0, 0.0, 0, "g.asc", std::nullopt, 0},
        {"z.asc zid 0 statfile = zones.txt; statcode = 2001", 0, 1, 0.0, 0, "z.asc", std::string("zones.txt;"),
         2001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Each case reads into the same settings object, and its grid must land in slot 3 again
        // with a count of 1, so one reading must not add to the one before. The line end after the
        // grid line comes from the after argument.
        ASSERT_EQ(Read(std::string("1\n") + c.line), 0) << capture.Console();
        const GridEntry& entry = Entry(3);
        EXPECT_EQ(entry.fillcode, c.fillcode);
        EXPECT_EQ(entry.readcode, c.readcode);
        EXPECT_EQ(Control(3).defaultValue, c.defaultValue);
        EXPECT_EQ(Control(3).writeCode, c.writecode);
        EXPECT_EQ(entry.outname.value_or(""), c.outname);
        EXPECT_EQ(Control(3).statfile, c.statfile);
        EXPECT_EQ(Control(3).statcode, c.statcode);
        EXPECT_EQ(Control(3).periodCount, -1) << "no periodicity";
        EXPECT_TRUE(Control(3).persistent);
        EXPECT_EQ(settings.settingsGridCount, 1);
    }
    EXPECT_EQ(Entry(1).fileName.value_or(""), "zones.asc");
    EXPECT_EQ(Entry(1).identifier.value_or(""), "[zone_grid]");
    EXPECT_EQ(Entry(2).fileName.value_or(""), "dem.asc");
    EXPECT_EQ(Entry(2).identifier.value_or(""), "[elevation_model]");
}

TEST_F(StandardGridSections, PeriodicityAndPersistenceAreReadWithTheirCounts)
{
    // The three parts of periodicity are count, unit and position; persistent = 0 2 is the flag
    // followed by the number of steps. The second grid has no persistent key and is expected to
    // count as persistent.
    ASSERT_EQ(Read("2\nlu.asc landuse 0 periodicity = 1 M 1 persistent = 0 2\n"
                   "alb.asc albedo 0 periodicity = 2 Year 4"),
              0)
        << capture.Console();
    EXPECT_EQ(Control(3).periodCount, 1);
    EXPECT_EQ(Control(3).periodUnit, "M");
    EXPECT_EQ(Control(3).periodPosition, 1);
    EXPECT_FALSE(Control(3).persistent);
    EXPECT_EQ(Control(3).persistSteps, 2);
    // The expected state before any periodic reading has taken place.
    EXPECT_EQ(Control(3).lastDatePart, 9999);
    EXPECT_TRUE(Control(3).landuse);
    EXPECT_EQ(Control(4).periodCount, 2);
    EXPECT_EQ(Control(4).periodUnit, "Year");
    EXPECT_EQ(Control(4).periodPosition, 4);
    EXPECT_TRUE(Control(4).persistent);
    EXPECT_EQ(settings.settingsGridCount, 2);
}

TEST_F(StandardGridSections, LatitudeAndLongitudeGridsAreRecordedInTheZoneGridEntry)
{
    ASSERT_EQ(Read("3\nlu.asc landuse 0\nlat.asc latitude 0\nlon.asc longitude 0"), 0);
    EXPECT_TRUE(Entry(1).latitudePresent);
    // The index is the place in the grid memory, the logged position the place in the section. Two
    // slots precede the section, so position 2 is index 4 and position 3 is index 5.
    EXPECT_EQ(Entry(1).latitudeIndex, 4);
    EXPECT_TRUE(Entry(1).longitudePresent);
    EXPECT_EQ(Entry(1).longitudeIndex, 5);
    EXPECT_TRUE(Logged("found latitude grid on position: 2"));
    EXPECT_TRUE(Logged("found longitude grid on position: 3"));
}

TEST_F(StandardGridSections, NoGridsLeaveOnlyTheZoneGridAndTheElevationModel)
{
    ASSERT_EQ(Read("0"), 0);
    EXPECT_EQ(settings.settingsGridCount, 0);
    // Slot 3 would hold the first standard grid, so an entry without a file name shows that
    // nothing was registered.
    EXPECT_FALSE(Entry(3).fileName.has_value());
}

TEST_F(StandardGridSections, FaultyLinesAndSectionsEndTheStartUpWithAnEntryNamingTheGrid)
{
    // One character more than the 100 that the message allows.
    const std::string longIdentifier(101, 'i');
    struct Case {
        std::string body;
        int code;
        std::string message;
        // Most cases keep this default. The case with a lone file name sets a bare line end, so
        // that the file stops where the identifier should follow.
        std::string after = "\n[end]\n";
    };
    // The value 4294967297 is 2^32 + 1, which a 32-bit integer cannot hold; cut to 32 bits it
    // would look like a valid fill code 1. A persistent flag of 3 is refused because the flag must
    // be 0 or 1.
    const Case cases[] = {
        {"2\nlu.asc landuse 0\nx.asc xid writecode = 1", 17,
         "error reading the fillcode for standard grid 2 (found neither in old nor in new style standard grid "
         "definition) in\n; defaultsnot found!"},
        {"1\nx.asc", 17, "error reading a grid name or identifier 1 in\n; defaultsnot found!", "\n"},
        {"1\nx.asc " + longIdentifier + " 0", 17,
         "the identifier " + longIdentifier + " of standard grid 1 is longer than 100 characters"},
        {"1\nx.asc xid 0 writecode 1", 17, "error reading the value of writecode for standard grid 1"},
        {"1\nx.asc xid 0 periodicity = 1 M 1 persistent = 0", 17, "error reading the value of persistent"},
        {"1\nx.asc xid 0 periodicity = 1 M 1 persistent = 3 1", 17, "error reading persistent (0 and"},
        {"998\nx.asc xid 0", 12, "no free grid in memory,(max. 1000)!"},
        {"many", 17, "couner/number of grids ; defaultsnot found!"},
        {"1\nx.asc xid 4294967297", 17,
         "[standard_grids]: 4294967297 is out of range for the fillcode of standard grid 1 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.substr(0, 40));
        // The zone section is spelled out because a default argument cannot be skipped when a
        // later one is given.
        EXPECT_EQ(Read(c.body, "[zone_grid]\nzones.asc\n", c.after), c.code);
        EXPECT_TRUE(Logged(c.message)) << capture.Console();
    }
    // Without a zone section the search reaches the end of the file, and the section name appears
    // in the message.
    EXPECT_EQ(Read("0", ""), 17);
    EXPECT_TRUE(Logged("error in control file, [zone_grid]; (EOF)not found!"));
}

}  // namespace standard_grids_test
}  // namespace
