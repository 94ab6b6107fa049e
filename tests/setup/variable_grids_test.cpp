// The grids of [variable_grids]: read from a file or filled with their default value on the
// zone cells, registered after the standard grids and written by their write codes.
#include <gtest/gtest.h>

#include <string>

#include "setup/startup_fixture.h"

namespace {
namespace variable_grids_test {

namespace {

using namespace startup_fixture;

constexpr double N = Nodata;

// A start-up through step 8 on a catchment of 2 x 4 cells with one nodata cell inside the
// raster of the zone grid and one standard grid; returns the error code.
struct VariableGridRun {
    // The parameter is the whole [variable_grids] section, or empty to leave it out of the control
    // file. The files must be in place before the start-up runs, so they are written first.
    // storage.asc is there for each run but is read only if the section names it with read flag 1.
    explicit VariableGridRun(const std::string& variableGrids) : startup(dir)
    {
        dir.Write("zones.asc", AsciiGrid({{1, 1, 2, N}, {1, 2, 2, 2}}));
        dir.Write("storage.asc", AsciiGrid({{10, N, 30, N}, {50, 60, 70, 80}}));
        // One raster serves as zone grid, as elevation model and as the single standard grid, so
        // the nodata cell lies at row 1, column 4 in all three.
        dir.Write("control.txt", BaseSections(dir.path) +
                                     "[zone_grid]\nzones.asc\n[elevation_model]\nzones.asc\n[standard_grids]\n1\n"
                                     "zones.asc zone_copy 0\n" + variableGrids + "\n");
        code = startup.CodeOfRunThrough(8);
    }
    double** Grid(const char* identifier)
    {
        // Index 0 means that the identifier is not registered; it gives a null pointer instead of
        // the grid of entry 0.
        const int index = startup.IndexOf(identifier);
        return index ? startup.Entry(index).grid : nullptr;
    }

    // Must stay ahead of startup, which is constructed from it: members are initialised in the
    // order of their declaration.
    SharedDir dir;
    Startup startup;
    int code = -1;
};

}  // namespace

TEST(VariableGrids, AFilledGridHoldsItsDefaultValueOnTheZoneCellsAndIsKeptAsSoilStorage)
{
    // After the number of grids, each grid has a line with file, identifier, fill code and default
    // value, then its write code, then its read flag. Neither file exists, which does no harm
    // because both read flags differ from 1.
    VariableGridRun run("[variable_grids]\n2\n"
                        "soil_storage.asc soil_storage 0 150\n0\n0\n"
                        "other.asc other_storage 2 -5\n1\n2\n");
    ASSERT_EQ(run.code, 0) << run.startup.Console();
    const ModelSettings& settings = run.startup.settings;
    EXPECT_EQ(settings.variableGridCount, 2);
    // Entries 3 to 6: the standard grid and the three region grids of the decomposition.
    EXPECT_EQ(settings.firstVariableGridIndex, 7);
    EXPECT_EQ(run.startup.IndexOf("soil_storage"), 7);
    EXPECT_EQ(run.startup.IndexOf("other_storage"), 8);
    // Four entries before the variable grids (3 to 6) plus these two.
    EXPECT_EQ(settings.settingsGridCount, 6);
    double** storage = run.Grid("soil_storage");
    // The settings point to the registered grid itself and not to a copy, so a change through
    // either pointer is seen through the other.
    EXPECT_EQ(settings.soilStorageGrid, storage);
    // Read flag 2 fills like 0: only 1 reads the file.
    const double expected[2][4] = {{150, 150, 150, N}, {150, 150, 150, 150}};
    // Grids of the run count rows and columns from 1, the expected array from 0.
    for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 4; ++c) {
            EXPECT_EQ(storage[r][c], expected[r - 1][c - 1]) << r << " " << c;
            EXPECT_EQ(run.Grid("other_storage")[r][c], expected[r - 1][c - 1] == N ? N : -5.0);
        }
    // The flags are numbered from 1 like the grids, so element 2 belongs to other_storage.
    EXPECT_EQ(settings.variableGridReadFlags.at(2), 2);

    run.startup.settings.WriteVariableGrids(24, 15, 3, 2019);
    EXPECT_FALSE(kelvotest::FileExists(run.dir.File("soil_storage.asc"))) << "write code 0";
    EXPECT_TRUE(kelvotest::FileExists(run.dir.File("other.asc"))) << "write code 1";
}

TEST(VariableGrids, AGridReadWithFillCode2GetsZeroInItsHolesWhateverItsDefaultValue)
{
    // The file is nodata at row 1, column 2, where the zone grid has zone 1. Fill code 2 puts 0
    // there, and the default of 99 is not used although it is given.
    VariableGridRun run("[variable_grids]\n1\nstorage.asc storage 2 99\n0\n1\n");
    ASSERT_EQ(run.code, 0) << run.startup.Console();
    double** storage = run.Grid("storage");
    EXPECT_EQ(storage[1][1], 10.0);
    EXPECT_EQ(storage[1][2], 0.0) << "hole inside the catchment";
    EXPECT_EQ(storage[2][4], 80.0);
    // The pointer is set by the identifier soil_storage, which this section does not contain.
    EXPECT_EQ(run.startup.settings.soilStorageGrid, nullptr);
}

TEST(VariableGrids, NoVariableGridsLeaveNothingToWrite)
{
    VariableGridRun run("[variable_grids]\n0\n");
    ASSERT_EQ(run.code, 0) << run.startup.Console();
    EXPECT_EQ(run.startup.settings.variableGridCount, 0);
    EXPECT_EQ(run.startup.settings.firstVariableGridIndex, 0);
    // The standard grid and the three region grids still count.
    EXPECT_EQ(run.startup.settings.settingsGridCount, 4);
    run.startup.settings.WriteVariableGrids(24, 15, 3, 2019);
    ExpectLogged(run.startup, "before reading variable grids0");
}

TEST(VariableGrids, FaultySectionsEndTheStartUpWithTheirEntries)
{
    // One character more than the 100 that the message allows.
    const std::string longIdentifier(101, 'v');
    struct Case {
        std::string section;
        int code;
        std::string message;
    };
    // 4294967297 is 2^32 + 1 and would turn into a valid 1 if it were cut to 32 bits, so it has to
    // be refused before it is narrowed. The last case is about space: with the first variable grid
    // at entry 7, 994 grids would end at entry 1000, which is already too many.
    const Case cases[] = {
        {"", 17, "error in control file, [variable_grids]; (EOF)not found!"},
        {"[variable_grids]\n1\nstorage.asc storage zero 1\n0\n1\n", 17,
         "\nfile for vargrid 1 or the identifier or the fillcode or the defaultvalue"},
        {"[variable_grids]\n1\nstorage.asc storage 0 1\nwrite\n1\n", 17, "Writegrid for a variable grid "},
        {"[variable_grids]\n1\nstorage.asc storage 4294967297 1\n0\n1\n", 17,
         "[variable_grids]: 4294967297 is out of range for the fillcode of variable grid 1 "},
        {"[variable_grids]\n1\nstorage.asc storage 0 1\n0\n4294967297\n", 17,
         "[variable_grids]: 4294967297 is out of range for Readgrid for a variable grid "},
        {"[variable_grids]\n1\nstorage.asc " + longIdentifier + " 0 1\n0\n1\n", 17,
         "the identifier " + longIdentifier + " (at most 100 characters)"},
        {"[variable_grids]\n994\n", 12, "no free grid in memory,(max. 1000)!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        VariableGridRun run(c.section);
        EXPECT_EQ(run.code, c.code);
        ExpectLogged(run.startup, c.message);
    }
}

}  // namespace variable_grids_test
}  // namespace
