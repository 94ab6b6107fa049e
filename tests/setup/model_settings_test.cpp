/*
 * Checks the start-up path of a settings object from construction to hand-over. A fixture writes a
 * small control file into a temporary directory, has it preprocessed, and lets the settings read
 * the copy; GetGlobalSettings then passes the values to a GlobalSettings, where the tests compare
 * them. The hand-over uses up the preprocessed name, so it works once per object. Log and settings
 * share one lifetime in the fixture, and checking the log file ends the logging.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "framework/diagnostics_log.h"
#include "framework/grid_memory.h"
#include "framework/kelvo_error.h"
#include "framework/statistic_registry.h"
#include "setup/model_settings.h"
#include "support/test_files.h"

namespace {
namespace model_settings_test {

namespace {

// Counts come before their entries: the first 2 under [output_list] announces the codes 4 and 9.
// [model_time] holds hour, day, month and year of the start, then the same four for the end. The
// DefaultOutputDirectory line tests two steps at once: $out must become /results/ and the trailing
// # text must vanish.
const char* const ControlText =
    "$set $out = /results/\n"
    "[output_interval]\n6\n7\n0\n-5\nWriteDoubleGrids = 1\nDefaultOutputDirectory = $out # results\n\n"
    "[output_list]\n2\n4\n9\n"
    "[coordinates]\n47.5\n8.25\n15\n1\n"
    "[meteo_data_count]\n2\n"
    "[meteo_names]\nprecipitation\ntemperature\n"
    "[model_time]\n0\n1\n1\n2004\n23\n31\n12\n2004\n";

// Stand-ins for parameter tables: only their addresses are handed on.
struct TableAddresses {
    // Four separate slots give four different non-null addresses, so a test notices two tables
    // being swapped. No table objects live here, so the pointers may be compared but never
    // dereferenced.
    alignas(8) char storage[4][8] = {};
    LanduseEntry* landuse() { return reinterpret_cast<LanduseEntry*>(storage[0]); }
    SoilEntry* soil() { return reinterpret_cast<SoilEntry*>(storage[1]); }
    IrrigationEntry* irrigation() { return reinterpret_cast<IrrigationEntry*>(storage[2]); }
    MultilayerLanduseEntry* multilayer() { return reinterpret_cast<MultilayerLanduseEntry*>(storage[3]); }
};

// A settings object of the given model variant with its own log and directory.
struct SettingsObject {
    // The arguments use other members, which works because settings is declared last and members
    // are initialised in declaration order.
    explicit SettingsObject(int variant = 2)
        : settings(constructorCode, log.get(), controlFile, &registry, 150, variant, grids.entries())
    {
    }

    // Preprocesses the control text and reads the output control and the model time from
    // the copy, as the start-up does.
    void ReadControlFile()
    {
        kelvotest::WriteFile(controlFile, ControlText);
        // Has to run before the readers: they open settings.ControlFileName, and the expected
        // output directory needs $out already replaced. It dereferences the optional name, so
        // ReadControlFile must not be called after a hand-over, which empties it.
        settings.CompileSymbols(controlFile, *settings.preprocessedControlFile);
        settings.ReadOutputControl(settings.ControlFileName, settings.outputControl);
        // ReadModelTime takes no argument and reads from this stream, so it must be open before
        // the call; the pointer is cleared afterwards so that no closed stream stays in the
        // settings.
        settings.ControlFile = std::fopen(settings.ControlFileName.c_str(), "r");
        settings.ReadModelTime();
        std::fclose(settings.ControlFile);
        settings.ControlFile = nullptr;
    }
    // Call this last: it destroys the log, and detaches it from the settings first so that they
    // keep no dangling pointer. A missing xmllint also gives false, because the shell then returns
    // a non-zero status.
    bool LogIsWellFormed()
    {
        settings.log = nullptr;
        log.reset();
        return kelvotest::RunCommand("xmllint --noout '" + logFile + "' 2>/dev/null") == 0;
    }

    // Declared first and so destroyed last: the directory outlives the log and the settings that
    // use files in it.
    kelvotest::TempDir dir;
    std::ostringstream console;
    std::unique_ptr<DiagnosticsLog> log = std::make_unique<DiagnosticsLog>(dir.file("diag.xml"), 4, &console);
    // A copy of the name, still needed after LogIsWellFormed has destroyed the log.
    std::string logFile = log->FileName();
    std::string controlFile = dir.file("control.txt");
    StatisticRegistry registry;
    GridMemoryTable grids;
    // Starts at -1 so that a 0 afterwards proves that the constructor reported success.
    int constructorCode = -1;
    ModelSettings settings;
};

}  // namespace

TEST(SettingsObject, ConstructorStartsFromTheDefaultsAndLogsWhereItWasBuilt)
{
    SettingsObject object(1);
    const ModelSettings& settings = object.settings;
    EXPECT_EQ(object.constructorCode, 0);
    EXPECT_NE(object.console.str().find("file defaultini.cpp, compiled at "), std::string::npos)
        << object.console.str();
    EXPECT_EQ(settings.ModuleName, "defaults");
    EXPECT_EQ(settings.ModelVariant, 1);
    EXPECT_EQ(settings.statisticRegistry, &object.registry);
    EXPECT_EQ(settings.registryCapacity, 150);
    EXPECT_EQ(settings.gridMemory, object.grids.entries());
    EXPECT_EQ(settings.ControlFileName, object.controlFile);
    EXPECT_EQ(settings.subStepCount, 1);
    EXPECT_EQ(settings.couplingWaitInterval, 100);
    EXPECT_EQ(settings.couplingIntervalLetter, 'I');
    EXPECT_EQ(settings.WriteAsciiGrids + settings.WriteDoubleGrids + settings.WriteNetcdfGrids, 0);
    EXPECT_EQ(settings.InitialStateDirectory, nullptr);
    EXPECT_EQ(settings.DefaultOutputDirectory, nullptr);
}

TEST(SettingsObject, GlobalSettingsCarryThePreprocessedNameAndTheValuesRead)
{
    SettingsObject object;
    ModelSettings& settings = object.settings;
    ASSERT_NO_THROW(object.ReadControlFile()) << object.console.str();
    TableAddresses tables;
    settings.landuseTable = tables.landuse();
    settings.soilTable = tables.soil();
    settings.irrigationTable = tables.irrigation();
    settings.multilayerLanduseTable = tables.multilayer();
    // Needed together with the fixture's default variant 2; otherwise the irrigation table would
    // be handed over as null.
    settings.irrigationSwitch = 1;

    GlobalSettings global;
    settings.GetGlobalSettings(global);
    EXPECT_EQ(global.controlFile, object.controlFile + ".$$$");
    EXPECT_EQ(global.progressInterval, 6);
    EXPECT_EQ(global.radiusWarning, 1);
    EXPECT_EQ(global.min_to_int_end, 0.0);
    EXPECT_EQ(global.meteoCount, 2);
    EXPECT_EQ(global.latitude, 47.5);
    EXPECT_EQ(global.longitude, 8.25);
    EXPECT_EQ(global.referenceMeridian, 15.0);
    EXPECT_EQ(global.timeShift, 1.0);
    // Names are counted from 1, with an empty entry at index 0; the output list codes below are
    // likewise read from index 1.
    EXPECT_EQ(global.meteoNames, (std::vector<std::string>{"", "precipitation", "temperature"}));
    ASSERT_EQ(global.outputListCount, 2);
    ASSERT_NE(global.outputListCodes, nullptr);
    EXPECT_EQ(global.outputListCodes[1], 4);
    EXPECT_EQ(global.outputListCodes[2], 9);
    EXPECT_FALSE(global.WriteAsciiGrids);
    EXPECT_TRUE(global.WriteDoubleGrids);
    EXPECT_FALSE(global.WriteNetcdfGrids);
    EXPECT_EQ(global.InitialStateDirectory, nullptr);
    ASSERT_NE(global.DefaultOutputDirectory, nullptr);
    EXPECT_STREQ(global.DefaultOutputDirectory, "/results/");
    EXPECT_EQ(global.startHour, 0);
    EXPECT_EQ(global.startDay, 1);
    EXPECT_EQ(global.startMonth, 1);
    EXPECT_EQ(global.startYear, 2004);
    EXPECT_EQ(global.endHour, 23);
    EXPECT_EQ(global.endDay, 31);
    EXPECT_EQ(global.endMonth, 12);
    EXPECT_EQ(global.endYear, 2004);
    // The weights keep keys in time order: 31 December 23 h adds 93000 + 7750 + 23 = 100773 to the
    // year's part, and the following 1 January 0 h adds 93000 + 7750 + 250 = 101000.
    EXPECT_EQ(settings.endKey, 186472773);  // 2004 * 93000 + 12 * 7750 + 31 * 250 + 23
    EXPECT_EQ(global.landuseTable, tables.landuse());
    EXPECT_EQ(global.soilTable, tables.soil());
    EXPECT_EQ(global.irrigationTable, tables.irrigation());
    EXPECT_EQ(global.multilayerLanduseTable, tables.multilayer());
    EXPECT_EQ(global.nodata_value, -9999.0);

    // The name went with the settings: the object keeps no copy, and a second hand-over fails.
    EXPECT_FALSE(settings.preprocessedControlFile.has_value());
    GlobalSettings again;
    try {
        settings.GetGlobalSettings(again);
        ADD_FAILURE() << "a second hand-over succeeded";
    } catch (const KelvoError& error) {
        EXPECT_EQ(error.code(), 103);
    }
    EXPECT_NE(object.console.str().find("the global settings were handed over already"), std::string::npos);
    EXPECT_TRUE(object.LogIsWellFormed());
}

TEST(SettingsObject, IrrigationTableIsHandedOverOnlyInVariant2WithItsSwitchOn)
{
    struct Case {
        int variant;
        int irrigationSwitch;
        bool handedOver;
    };
    // Each negative case breaks just one of the two conditions, so neither can be dropped
    // unnoticed.
    const Case cases[] = {{2, 1, true}, {2, 0, false}, {1, 1, false}};
    for (const Case& c : cases) {
        // A fresh object per case, since each can hand over its settings only once; no control
        // file needs to be read for it.
        SettingsObject object(c.variant);
        TableAddresses tables;
        object.settings.irrigationTable = tables.irrigation();
        object.settings.irrigationSwitch = c.irrigationSwitch;
        GlobalSettings global;
        object.settings.GetGlobalSettings(global);
        EXPECT_EQ(global.irrigationTable, c.handedOver ? tables.irrigation() : nullptr)
            << "variant " << c.variant << ", switch " << c.irrigationSwitch;
    }
}

}  // namespace model_settings_test
}  // namespace
