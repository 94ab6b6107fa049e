/*
 * Takes a settings object through its start-up on a catchment of one row and checks what the steps
 * leave behind. ControlText builds the control file; StartUp writes it and the grids into a shared
 * directory and holds the log, registry and grid table that the settings work on. The tests call
 * InitializeStepwise until it reports done, then compare values, tables and console text. One of
 * them interrupts the sequence after the first call, another releases a completed start-up with
 * DeleteModule.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

#include "framework/diagnostics_log.h"
#include "framework/grid_memory.h"
#include "framework/kelvo_error.h"
#include "framework/statistic_registry.h"
#include "setup/model_settings.h"
#include "support/test_files.h"
#include "setup/startup_fixture.h"

namespace {
namespace startup_steps_test {

namespace {

// A catchment of one row of four cells, the last outside; the standard grids are the
// irrigation codes, when given.
std::string ControlText(const std::string& directory, const std::string& irrigation,
                        const std::string& standardGrids)
{
    // The first line defines $end, which stands for the day in [model_time]: the end reads 23,
    // $end, 12, 2004 and becomes hour 23 of 31 December 2004 once preprocessing has put in the 31.
    // The argument standardGrids must bring its own count line and end in a newline.
    return "$set $end = 31\n"
           "[output_interval]\n6\n0\n0\n120\nInitialStateDirectory = " + directory +
           "/\nDefaultOutputDirectory = " + directory + "/\n\n"
           "[output_list]\n0\n"
           "[coordinates]\n47.5\n8.25\n15\n1\n"
           "[meteo_data_count]\n1\n"
           "[meteo_names]\ntemperature\n"
           "[model_time]\n0\n1\n1\n2004\n23\n$end\n12\n2004\n"
           "[zone_grid]\nzones.asc\n"
           "[elevation_model]\ndem.asc\n"
           "[standard_grids]\n" + standardGrids +
           "[variable_grids]\n0\n"
           "[region_transition_distance]\n1000\n"
           "[landuse_table]\n2\n"
           "1 grass 0.2 80 81 82 83 84 85 86 87 88 89 90 60 90 120 270 300 1 2 3 4 0.01 0.02 0.03 "
           "0.04 0.5 0.6 0.7 0.8 0.1 0.2 0.3 0.4 2.5 3.5\n"
           "7 meadow 0.2 80 81 82 83 84 85 86 87 88 89 90 60 90 120 270 300 1 2 3 4 0.01 0.02 0.03 "
           "0.04 0.5 0.6 0.7 0.8 0.1 0.2 0.3 0.4 2.5 3.5\n"
           "[soil_table]\n1\n3 loam { method = MultipleHorizons;\n"
           "  layers = 2; ksat = 1e-5; theta_sat = 0.43; theta_res = 0.078; alpha = 3.6; "
           "Par_n = 1.56; thickness = 0.2;\n}\n" +
           irrigation + "[radiation_correction]\n0\n[end]\n";
}

const std::string NoIrrigation = "[irrigation]\n0\n";
// The codes 3 and 11 differ from their table positions 1 and 2, so a replaced code can be told
// from one left alone.
const std::string TwoIrrigationTypes =
    "[irrigation]\n1\n[irrigation_table]\n2\n"
    "3 fixed 1 1 10 2.5 2\n 5 1 10.0\n 6 1 12.5\n"
    "11 by_ratio 4 1 0.7\n";
const std::string IrrigationCodesGrid = "1\nirrigation.asc irrigation_codes fillcode = 0\n";

// A settings object on a control file in its own directory, where it also works.
struct StartUp {
    explicit StartUp(const std::string& irrigation = NoIrrigation, const std::string& standardGrids = "0\n")
    {
        // Members are built before this body runs, so the settings object already exists when its
        // control file is written. Constructing it must not depend on the contents of that file.
        const double nodata = startup_fixture::Nodata;
        directory.Write("zones.asc", startup_fixture::AsciiGrid({{1, 1, 1, nodata}}));
        directory.Write("dem.asc", startup_fixture::AsciiGrid({{100, 110, 120, nodata}}));
        // Code 5 is in no irrigation table. It lies in the fourth cell, outside the catchment,
        // where zones and elevations have nodata, and so must not make the check of the codes
        // fail.
        directory.Write("irrigation.asc", startup_fixture::AsciiGrid({{3, 11, 0, 5}}));
        directory.Write("control.txt", ControlText(directory.path, irrigation, standardGrids));
    }
    // Calls the step machine until it is done; returns the number of calls.
    int Run()
    {
        int calls = 0, done = 0;
        // The limit of 100 calls lets a start-up that never reports done fail the comparison with
        // 24 instead of hanging. The call that sets done is counted.
        while (!done && calls < 100) {
            settings.InitializeStepwise(done);
            ++calls;
        }
        return calls;
    }
    std::string Console() const { return console.str(); }

    // The order of the members matters. The directory comes first because the log and the control
    // file path are made from it, and being destroyed last it restores the former working
    // directory after the others are gone. The settings come last because they are given the other
    // objects.
    startup_fixture::SharedDir directory;
    std::ostringstream console;
    DiagnosticsLog log{directory.File("diag.xml"), 4, &console};
    std::string controlFile = directory.File("control.txt");
    StatisticRegistry registry;
    GridMemoryTable grids;
    int constructorCode = -1;
    ModelSettings settings{constructorCode, &log, controlFile, &registry, 200, 2, grids.entries()};
};

}  // namespace

TEST(StartupSteps, TwentyFourCallsPreprocessReadTheTablesAndLeaveTheControlFileClosed)
{
    StartUp startUp;
    ASSERT_EQ(startUp.Run(), 24) << startUp.Console();
    ModelSettings& settings = startUp.settings;
    EXPECT_EQ(settings.ControlFileName, startUp.controlFile + ".$$$");
    EXPECT_TRUE(kelvotest::FileExists(startUp.controlFile + ".$$$"));
    EXPECT_EQ(settings.ControlFile, nullptr);
    EXPECT_EQ(settings.min_to_int_end, 120.0);
    EXPECT_EQ(settings.timeShift, 2.0);
    EXPECT_EQ(settings.endKey, ModelObject::DateKey(2004, 12, 31, 23));
    EXPECT_EQ(settings.GetStepDivisor(), 1);
    ASSERT_NE(settings.landuseTable, nullptr);
    // The pointer refers to the vector's own storage. Entry 0 holds the number of table lines,
    // here 2, and the land uses follow from entry 1, so code 7 of the second line stands in entry
    // 2.
    EXPECT_EQ(settings.landuseTable, settings.landuseEntries.data());
    EXPECT_EQ(settings.landuseEntries[0].code, 2);
    EXPECT_EQ(settings.landuseEntries[2].code, 7);
    ASSERT_NE(settings.soilTable, nullptr);
    EXPECT_EQ(settings.soilEntries[1].code, 3);
    EXPECT_EQ(settings.multilayerLanduseTable, nullptr) << "no [multilayer_landuse]";
    EXPECT_EQ(settings.irrigationTable, nullptr);
    EXPECT_NE(startUp.Console().find("before reading variable grids0"), std::string::npos);
    EXPECT_EQ(startUp.Console().find("check_irrig_Codes"), std::string::npos);

    int done = 0;
    settings.InitializeStepwise(done);
    EXPECT_EQ(done, 1) << "a finished start-up stays finished";
}

TEST(StartupSteps, AControlFileThatCannotBeOpenedAfterPreprocessingEndsStepOneWith28)
{
    StartUp startUp;
    int done = 0;
    startUp.settings.InitializeStepwise(done);
    // The first call has written the preprocessed copy and the second opens it. The original
    // control file still exists, so code 28 also shows that the start-up does not fall back on it.
    std::remove((startUp.controlFile + ".$$$").c_str());
    try {
        startUp.settings.InitializeStepwise(done);
        FAIL() << "no error";
    } catch (const KelvoError& error) {
        EXPECT_EQ(error.code(), 28);
    }
    EXPECT_NE(startUp.Console().find("error opening " + startUp.controlFile + ".$$$"), std::string::npos);
}

TEST(StartupSteps, IrrigationCodesOfTheCatchmentBecomeTablePositions)
{
    StartUp startUp(TwoIrrigationTypes, IrrigationCodesGrid);
    ModelSettings& settings = startUp.settings;
    ASSERT_EQ(startUp.Run(), 24) << startUp.Console();
    const int index = settings.FindGrid("irrigation_codes", true);
    ASSERT_GT(index, 0);
    double** codes = startUp.grids.entries()[index].grid;
    // Rows and columns count from 1. Code 3 is the first table line and becomes 1, code 11 is the
    // second and becomes 2, and 0 stays 0.
    EXPECT_EQ(codes[1][1], 1.0);
    EXPECT_EQ(codes[1][2], 2.0);
    EXPECT_EQ(codes[1][3], 0.0);
    ASSERT_NE(settings.irrigationTable, nullptr);
    EXPECT_EQ(settings.irrigationEntries[2].code, 11);
    const std::string console = startUp.Console();
    const std::size_t check = console.find("check_irrig_Codes");
    ASSERT_NE(check, std::string::npos);
    EXPECT_NE(console.find("...ok", check), std::string::npos);
}

TEST(StartupSteps, DeleteModuleReleasesTheTablesAndTheDirectories)
{
    StartUp startUp(TwoIrrigationTypes, IrrigationCodesGrid);
    ASSERT_EQ(startUp.Run(), 24) << startUp.Console();
    ModelSettings& settings = startUp.settings;
    ASSERT_NE(settings.DefaultOutputDirectory, nullptr);
    settings.DeleteModule();
    EXPECT_TRUE(settings.landuseEntries.empty());
    EXPECT_TRUE(settings.soilEntries.empty());
    EXPECT_TRUE(settings.irrigationEntries.empty());
    // The table pointers refer to the emptied vectors, so they must become null together with
    // them.
    EXPECT_EQ(settings.landuseTable, nullptr);
    EXPECT_EQ(settings.soilTable, nullptr);
    EXPECT_EQ(settings.irrigationTable, nullptr);
    EXPECT_EQ(settings.DefaultOutputDirectory, nullptr);
    EXPECT_FALSE(settings.defaultOutputDirectory.has_value());
    EXPECT_NE(startUp.Console().find("deleting module defaults"), std::string::npos);
}

}  // namespace startup_steps_test
}  // namespace
