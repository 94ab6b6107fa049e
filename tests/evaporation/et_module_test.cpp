/*
 * Builds the evapotranspiration module from a generated control file and a small raster, then
 * checks the returned code, the console text and the state the module is left in. A test first
 * adds the input grids and edits the section values, because constructing the module reads both.
 * Faults of the main section come back through the code argument, whereas the lake section is read
 * by a later, separate call. Accepted runs are also checked for derived parameters, the order of
 * the registered grids and their layer file names.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "framework/output_names.h"
#include "et_fixture.h"
#include "setup/tables/multilayer_landuse.h"

namespace {
namespace et_module_test {

namespace {

using ettest::Nodata;
using ettest::EtRun;
using ettest::Section;

// One fault per case: change edits a copy of the accepted default section, and text is a fragment
// that the console output must contain.
struct SetUpCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*change)(Section&);
    int code;
    const char* text;
};

TEST(EtModule, SetUpFaultsEndWithTheirCodeAndText)
{
    // Each edit should trip a single check. The diffuse fractions 0.04 and 0.6 come with other
    // coefficients that still bring the sum to 1, so the sum check cannot fire first. In the
    // eleven-value cases the word in twelfth place ends the reading of numbers. The height scale
    // case needs both edits, H = 0 and the daily interval.
    const SetUpCase cases[] = {
        {"radiation coefficients sum 1.02", [](Section& s) { s.r = "0.25 0.5 0.25 0.02"; }, 10,
         "0.25 + 0.5 + 0.25 + 0.02 = 1.02"},
        {"diffuse fraction 0.04", [](Section& s) { s.r = "0.04 0.5 0.46 0"; }, 10,
         "fraction of diffuse radiation is too small: 0.04"},
        {"diffuse fraction 0.6", [](Section& s) { s.r = "0.6 0.2 0.2 0"; }, 10,
         "fraction of diffuse radiation is too large: 0.6"},
        {"sunshine coefficients zero", [](Section& s) { s.CS = "0 0 0 0"; }, 10, "at minimum a linear relationship"},
        {"sunshine without root", [](Section& s) { s.CS = "2 1 0 0"; }, 10, "No null point (root) was found"},
        {"day share 1.5", [](Section& s) { s.share = "1.5 0"; }, 10, "amplitude_fraction_day: 1.5"},
        {"eleven PEC values", [](Section& s) { s.PEC = "1 1 1 1 1 1 1 1 1 1 1 text"; }, 45, "11 read"},
        {"eleven fh values", [](Section& s) { s.fh = "1 1 1 1 1 1 1 1 1 1 1 text"; }, 45, "fh values (HAUDE)"},
        {"missing value 26", [](Section& s) { s.tau = "0.7"; }, 17, "transmissivity tau0 tau1: 2 numbers expected, 1 read"},
        {"missing amplitude", [](Section& s) { s.amplitude = "8 8 8"; }, 17, "12 numbers expected, 3 read"},
        {"height scale 0 for daily steps", [](Section& s) { s.H = "0"; s.interval = "1440"; }, 17,
         "height scale of the temperature amplitude"},
        {"missing labelled value", [](Section& s) { s.etpCode = "x"; }, 17, "Writegrid ETP for "},
    };
    for (const SetUpCase& c : cases) {
        // A new run per case keeps the console text of one fault from satisfying the search of the
        // next.
        EtRun run;
        run.PenmanMonteithInputs();
        Section section;
        c.change(section);
        // Starts at -1, a value no case expects, so a constructor that left it unset would fail
        // the check.
        int code = -1;
        auto module = run.Module(section, code);
        EXPECT_EQ(code, c.code) << c.name;
        EXPECT_NE(run.capture.Console().find(c.text), std::string::npos) << c.name << "\n" << run.capture.Console();
        // The object exists even after a failed set-up and must then report itself inactive.
        EXPECT_EQ(module->IsActive(), 0) << c.name;
    }
}

TEST(EtModule, MissingSectionAndMissingInputsAreFatal)
{
    {
        EtRun run;
        run.settings.controlFile = run.capture.dir.file("run.ini");
        // Written by hand because the fixture's Module() would put in a complete
        // evapotranspiration section.
        kelvotest::WriteFile(run.settings.controlFile, "[other]\n1\n[end]\nx\n");
        int code = -1;
        EvapotranspirationModule module(code, &run.capture.log, &run.registry, 200, "evapotranspiration",
                                        run.settings);
        EXPECT_EQ(code, 17);
    }
    {
        EtRun run;
        run.PenmanMonteithInputs();
        // The grid stays in the table but can no longer be found under the name temperature, which
        // ends in code 33.
        run.table.entries()[run.table.entries()[0].identifier ? 0 : 3].identifier = "renamed";  // temperature
        int code = -1;
        run.Module(Section{}, code);
        EXPECT_EQ(code, 33);
    }
    {
        EtRun run;
        // Neither air humidity nor vapour pressure is added, so set-up stops with code 46 and
        // names the vapour pressure.
        run.Add("temperature", 10.0);
        run.Add("global_radiation", 100.0);
        run.Add("wind_speed", 1.0);
        int code = -1;
        run.Module(Section{}, code);
        EXPECT_EQ(code, 46);
        EXPECT_NE(run.capture.Console().find("vapor pressure (e, in mbar)"), std::string::npos);
    }
}

TEST(EtModule, AcceptedSectionsAndTheirDerivedValues)
{
    EtRun run;
    run.PenmanMonteithInputs();
    Section section;
    // The sum is 1.005 and passes, while 1.02 is refused in the fault table: the check allows a
    // small deviation from 1.
    section.r = "0.25 0.5 0.25 0.005";
    // Unlike the other labelled values, a cloudiness line without a usable entry is no fault: name
    // and code fall back to "cloudiness" and 0.
    section.cloudiness = "x";
    int code = -1;
    auto module = run.Module(section, code);
    ASSERT_EQ(code, 0) << run.capture.Console();
    EXPECT_NEAR(module->parameters.x0, 0.24310, 5e-6);
    EXPECT_EQ(module->parameters.cloudinessStat, "cloudiness");
    EXPECT_EQ(module->parameters.cloudinessStatCode, 0);
    // The twelve monthly values sit at 1 to 12, with December's 1.2 repeated at 0 and January's
    // 0.1 at 13, so the neighbours of both end months can be read without wrapping the index.
    EXPECT_EQ(module->parameters.PEC[0], 1.2);
    EXPECT_EQ(module->parameters.PEC[13], 0.1);
    // The night share is the rest of the day share in the section: 1 - 0.6.
    EXPECT_DOUBLE_EQ(module->parameters.fNight, 0.4);

    EtRun hamonRun;
    hamonRun.Add("temperature", 10.0);
    Section hamon;
    hamon.method = "3";
    // The line -0.5 + x has its root at 0.5, which must come back as x0.
    hamon.CS = "-0.5 1 0 0";
    hamonRun.Add("global_radiation", 100.0);
    hamonRun.Add("albedo", 0.2);
    auto wendling = hamonRun.Module(hamon, code);
    ASSERT_EQ(code, 0) << hamonRun.capture.Console();
    EXPECT_DOUBLE_EQ(wendling->parameters.x0, 0.5);
    // Hourly steps with this method only bring a warning; the code stays 0 and the run goes on.
    EXPECT_NE(hamonRun.capture.Console().find("should only be used\nfor daily time steps or larger"), std::string::npos);
    EXPECT_NE(hamonRun.capture.Console().find("method: 3, timestep: 60 minutes"), std::string::npos);
}

// Two vegetation layers from a multilayer land-use table.
struct TwoLayers {
    // The layer count of 2 in the second entry is what makes the module set up grids per layer.
    MultilayerLanduseTable table = MultilayerLanduseTable(2);
    TwoLayers()
    {
        table[0].code = 1;
        table[1].LanduseLayerCount = 2;
        table[1].k_extinct = 0.5;
        table[1].LAI_scale = 5.0;
    }
};

TEST(EtModule, LayeredVegetationTakesOnlyPenmanMonteithAndNamesLayerFiles)
{
    // Declared before the runs because their settings refer to this table and do not own it.
    TwoLayers layers;
    {
        EtRun run;
        run.settings.multilayerLanduseTable = layers.table.data();
        run.Add("temperature", 10.0);
        Section section;
        // Method 2 is refused with code 44 as soon as there is more than one layer; the second run
        // below keeps the default method 1 and is accepted.
        section.method = "2";
        int code = -1;
        run.Module(section, code);
        EXPECT_EQ(code, 44);
        EXPECT_NE(run.capture.Console().find("method: 2, number of layers: 2"), std::string::npos);
    }
    EtRun run;
    run.settings.multilayerLanduseTable = layers.table.data();
    run.PenmanMonteithInputs(2);
    int code = -1;
    auto module = run.Module(Section{}, code);
    ASSERT_EQ(code, 0) << run.capture.Console();
    const GridEntry* e = run.table.entries();
    // Position of the first grid the module registers. The others must follow without gaps: three
    // for each index 0, 1 and 2, then six single ones, 15 in all. Index 0 has the plain file name
    // and the layers start at 1, so inserting a grid shifts the offsets 3, 6 and 8 used below.
    const int first = module->potentialTranspiration[0].index;
    const char* order[] = {"pot_transpiration0", "real_transpiration0", "potential_InterceptionEvap0",
                           "pot_transpiration1", "real_transpiration1", "potential_InterceptionEvap1",
                           "pot_transpiration2", "real_transpiration2", "potential_InterceptionEvap2",
                           "potential_evaporation", "real_evaporation", "snow_evaporation",
                           "AspectCorrectedGlobalRadiation", "cloudiness", "SSDTemp"};
    for (int i = 0; i < 15; ++i) EXPECT_EQ(e[first + i].identifier.value_or(""), order[i]) << i;
    EXPECT_EQ(e[first + 3].fileName.value_or(""), "etp_Layer_1.asc");
    EXPECT_EQ(e[first + 6].fileName.value_or(""), "etp_Layer_2.asc");
    EXPECT_EQ(e[first + 8].fileName.value_or(""), "eip_Layer_2.asc");
    EXPECT_EQ(output_names::LayerFileName("etp", 3), "etp_Layer_3");
    // Computed cells start at 0, others at nodata; SSDTemp at 0.5.
    EXPECT_EQ(module->potentialTranspiration[1].grid[1][1], Nodata);
    EXPECT_EQ(module->potentialTranspiration[1].grid[2][2], 0.0);
    EXPECT_EQ(module->SSDTemp.grid[2][2], 0.5);
}

TEST(EtModule, LakeSectionCases)
{
    const std::string lakeSection = "[lake_model]\n1 on\n1 method\n0.08 albedo\n0.001 z0\n";
    {
        EtRun run;
        run.PenmanMonteithInputs();
        int code = -1;
        auto module = run.Module(Section{}, code);
        ASSERT_EQ(code, 0);
        // Without a lake_codes grid the call only reports this and leaves the lake model off, even
        // though the control file has no such section.
        module->ReadLakeModelSection("[lake_model]");
        EXPECT_NE(run.capture.Console().find("no LAKE-grid was found in evapotranspiration"), std::string::npos);
        EXPECT_EQ(module->lake.flag, 0);
    }
    // The codes separate the causes: 28 for no ponding grid, 211 for an unknown method, 17 for a
    // missing value or a z0 of 0, which could not go into a logarithm such as log(20 / z0).
    struct {
        std::string lake;
        bool ponding;
        int code;
    } cases[] = {{lakeSection, true, 0},
                 {lakeSection, false, 28},
                 {"[lake_model]\n1 on\n3 method\n0.08 albedo\n0.001 z0\n", true, 211},
                 {"[lake_model]\n1 on\n1 method\n0.08 albedo\n0 z0\n", true, 17},
                 {"[lake_model]\n1 on\n1 method\n", true, 17}};
    for (const auto& c : cases) {
        EtRun run;
        run.PenmanMonteithInputs();
        run.Add("lake_codes", 0.0);
        if (c.ponding) run.Add("ponding_storage", 0.0);
        Section section;
        section.lake = c.lake;
        int code = -1;
        auto module = run.Module(section, code);
        // Set-up succeeds even with a faulty lake section; the fault appears only in the call
        // below.
        ASSERT_EQ(code, 0);
        EXPECT_EQ(kelvotest::ErrorCodeOf([&] { module->ReadLakeModelSection("[lake_model]"); }), c.code) << c.lake;
        if (c.code == 0) {
            // Only an accepted section is checked for the flag and the albedo.
            EXPECT_EQ(module->lake.flag, 1);
            EXPECT_DOUBLE_EQ(module->lake.Albedo_OpenWater, 0.08);
        }
        if (c.code == 211) {
            EXPECT_NE(run.capture.Console().find("Error in initialization method for [lake_model]"), std::string::npos);
        }
    }
}

}  // namespace

}  // namespace et_module_test
}  // namespace
