// The soil model object: inactive and missing sections, the exchange arrays and their
// getters, the choice of the input grid, the grids it registers under its switches, the
// control-point files and the glacier grids.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "soil_fixture.h"

namespace {
namespace soil_module_test {

namespace {

using soiltest::Section;
using soiltest::SoilRun;

// Two runs: the first control text lacks the section, so building the module ends with code 17.
// The second has the section with active set to 0, where the constructor succeeds, the setters
// still store their values and the array getters return null instead of raising an error.
TEST(SoilModule, MissingSectionFailsAndASwitchedOffModuleKeepsOnlyItsSettings)
{
    {
        SoilRun run;
        int code = -1;
        // The text is handed over as it stands, without a Section object, and holds nothing but a
        // foreign section. The search therefore runs to the end of the file, which is the message
        // expected below.
        auto module = run.Module("[other]\n1\n", code);
        EXPECT_EQ(code, 17);
        EXPECT_NE(run.capture.Console().find("error in control file, [unsatzon_model]; (EOF)not found!"),
                  std::string::npos);
    }
    SoilRun run;
    Section section;
    section.active = "0";
    // Taken before the module is built, so that an unchanged value afterwards proves the grid
    // table did not grow.
    const int free = run.FirstFree();
    int code = -1;
    auto module = run.Module(section, code);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(run.FirstFree(), free);  // nothing registered
    module->SetSubStepCount(4);
    module->SetDumpOptions(true, true, false, 12);
    module->SetRunoffPassThrough(1);
    int tracerError = -1;
    // The late initialisation is run here too, so the null pointers expected below hold after it
    // and not merely because it has not happened yet.
    module->InitTracers(tracerError, 0, nullptr, nullptr, 0);
    EXPECT_EQ(module->GetSubStepCount(), 4);
    // The third flag is passed as false and the first two as true, so a mix-up of the third with
    // either of the others would show.
    EXPECT_TRUE(module->dump.dumpMode && module->dump.closeAfterDump && !module->dump.repairAfterDump);
    EXPECT_EQ(module->dump.maxDumpFiles, 12);
    EXPECT_TRUE(module->runoffPassThrough);
    EXPECT_EQ(module->GetStorageFileName(), nullptr);
    EXPECT_EQ(module->GetKelsqd(), nullptr);
    EXPECT_EQ(module->GetKelsqi(), nullptr);
    EXPECT_EQ(module->GetQg(), nullptr);
    EXPECT_EQ(module->GetQD(), nullptr);
    EXPECT_EQ(module->GetQI(), nullptr);
    EXPECT_EQ(module->GetQBb(), nullptr);
    EXPECT_EQ(module->GetRiverflowTable(), nullptr);
}

// For an active module the runoff arrays depend on the order of calls: their getters fail with
// code 57 until InitTracers has run. A switched-off module differs, as its getters quietly return
// null.
TEST(SoilModule, RunoffArraysFailBeforeTheLateInitialisationAndExistAfterIt)
{
    SoilRun run;
    int code = -1;
    auto module = run.Module(Section{}, code);
    ASSERT_EQ(code, 0) << run.capture.Console();
    EXPECT_STREQ(module->GetStorageFileName(), "store.txt_0");
    EXPECT_EQ(kelvotest::ErrorCodeOf([&] { module->GetQg(); }), 57);
    EXPECT_NE(run.capture.Console().find(
                  "Qg not initialized (may be, tracer module not linked? -> programmers error!)"),
              std::string::npos);
    EXPECT_EQ(kelvotest::ErrorCodeOf([&] { module->GetQBb(); }), 57);
    EXPECT_NE(run.capture.Console().find("QBb not initialized"), std::string::npos);

    int error = -1;
    // With 2 as the second argument the arrays can be read for time rows 0 to 2, which is the
    // range of the loop below.
    module->InitTracers(error, 2, nullptr, nullptr, 0);
    ASSERT_EQ(error, 0);
    for (double** a : {module->GetQg(), module->GetQD(), module->GetQI(), module->GetQBb()}) {
        ASSERT_NE(a, nullptr);
        // Row 0 of Qg is left out for subbasins 1 and 2 because it carries the initial base flow,
        // checked separately further down. Qg[0][0] is still expected to be zero, as is every
        // other entry read here, including row 0 of the other three arrays.
        for (int t = 0; t <= 2; ++t)
            for (int s = 0; s <= 2; ++s)
                if (a != module->GetQg() || t != 0 || s == 0) {
                    EXPECT_EQ(a[t][s], 0.0);
                }
    }
    // The initial runoff is the initial base flow of each subbasin: 2 mm times exp(-1 m / 0.5 m)
    // with the table 1 m below the surface.
    for (int s = 1; s <= 2; ++s) EXPECT_NEAR(module->GetQg()[0][s], 2.0 * std::exp(-2.0), 1e-12);
    EXPECT_EQ(module->GetRiverflowTable(), nullptr);  // no groundwater model
    // The switch is set directly on the finished module and the late initialisation is run a
    // second time. The riverflow table, null a moment ago, must then exist, with zeroed entries up
    // to at least index 2.
    module->groundwaterSwitch = 1;
    module->InitTracers(error, 0, nullptr, nullptr, 0);
    RiverflowTableEntry* table = module->GetRiverflowTable();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table[2].tg_index, 0);
    EXPECT_EQ(table[2].flowm3s, 0.0);
    EXPECT_DOUBLE_EQ(module->GetKelsqd()[1], 60.0);
    EXPECT_DOUBLE_EQ(module->GetKelsqi()[2], 60.0);
}

// The argument of SetInputGrid decides which of the first two candidates wins: 1 puts
// snowcover_outflow ahead of throughfall0, 0 the reverse. Precipitation is the last resort in both
// orders.
TEST(SoilModule, InputGridIsTheFirstPresentInTheOrderOfTheCoupling)
{
    struct Case {
        std::vector<std::string> present;
        int coupled;
        std::string chosen;
    };
    // The first two cases offer the same three grids and differ in the coupling alone, so they
    // show the swap. The last two drop the preferred grid of their order and must fall through to
    // the next one present: with 0 and no throughfall0, for example, the choice is
    // snowcover_outflow.
    const Case cases[] = {
        {{"throughfall0", "snowcover_outflow", "precipitation"}, 1, "snowcover_outflow"},
        {{"throughfall0", "snowcover_outflow", "precipitation"}, 0, "throughfall0"},
        {{"snowcover_outflow", "precipitation"}, 0, "snowcover_outflow"},
        {{"precipitation"}, 1, "precipitation"},
    };
    for (const Case& c : cases) {
        SoilRun run;
        // The grids get the values 0, 1, 2, but these do not decide the test: the checks below
        // compare the cell pointers, so the module must use the very grid of the table and not a
        // copy.
        for (std::size_t i = 0; i < c.present.size(); ++i) run.Add(c.present[i], static_cast<double>(i));
        int code = -1;
        auto module = run.Module(Section{}, code);
        ASSERT_EQ(code, 0);
        module->SetInputGrid(c.coupled);
        EXPECT_EQ(module->inputs.inputWater, run[c.chosen]) << c.chosen;
        // In the first case the opposite coupling would pick throughfall0 if the choice were made
        // anew, so the unchanged pointer shows that the first choice sticks.
        module->SetInputGrid(1 - c.coupled);  // a second call changes nothing
        EXPECT_EQ(module->inputs.inputWater, run[c.chosen]) << c.chosen;
    }
    // With none of the three candidates present the module can still be built; it is SetInputGrid
    // that ends with code 33.
    SoilRun run;
    int code = -1;
    auto module = run.Module(Section{}, code);
    EXPECT_EQ(kelvotest::ErrorCodeOf([&] { module->SetInputGrid(1); }), 33);
}

// Cuts at single blanks. Two blanks in a row would give an empty name, so the expected lists must
// use exactly one; a blank at the very end adds nothing, and an empty text gives an empty list.
std::vector<std::string> Split(const std::string& text)
{
    std::vector<std::string> list;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find(' ', start);
        // For the last word end is npos, and the huge length is cut by substr to what remains of
        // the text.
        list.push_back(text.substr(start, end - start));
        // Needed before the next line: npos + 1 wraps to 0, and the loop would start again at the
        // first word without end.
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return list;
}

// The whole list of identifiers is compared, so a missing, additional or moved grid fails the
// case.
TEST(SoilModule, RegistersItsGridsInTheOrderOfItsSwitches)
{
    struct Case {
        const char* name;
        bool irrigation, heat, groundwaterGrids, drainage, pond;
        std::string method;
        std::string expected;
    };
    // Shared by the cases with method 2. The case with all switches spells its list out, because
    // number_of_substeps stands in the middle of this sequence, between macropore_infiltration and
    // ROOTgrid.
    const std::string tail =
        "SB_2_grid macropore_infiltration ROOTgrid groundwater_recharge Capillar_Uprise Percolation directflow "
        "interflow infiltration_excess total_infiltration infiltration_saturation";
    // The third case keeps the heat transfer but adds no gw_k grids: the temperature grids and
    // ThawDepthTMod remain, while frozenSoilInGroundwater is gone.
    const Case cases[] = {
        {"plain", false, false, false, false, false, "2",
         "groundwater_distance geodetic_heads theta hydraulic_heads baseflow groundwater_level Theta_in_GWLEVEL "
         "q_down q_downext SB_1_grid MeanThetaInRootZone GWTableExtern Balance tangens_beta " + tail},
        {"all switches", true, true, true, true, true, "3",
         "groundwater_distance ponding_storage geodetic_heads theta hydraulic_heads T_Lower_Boundary_Condition "
         "Soil_Temperature_Stack baseflow groundwater_level Theta_in_GWLEVEL q_down q_downext SB_1_grid "
         "MeanThetaInRootZone irrigation_amounts Max_Pumping SBLOW_grid SBHIGH_grid ETR2ETP GWTableExtern Balance "
         "tangens_beta SB_2_grid macropore_infiltration number_of_substeps ROOTgrid groundwater_recharge "
         "Capillar_Uprise Percolation directflow interflow infiltration_excess total_infiltration "
         "infiltration_saturation frozenSoilInGroundwater ThawDepthTMod drainage_flow drainage_level"},
        {"heat without groundwater grids", false, true, false, false, false, "2",
         "groundwater_distance geodetic_heads theta hydraulic_heads T_Lower_Boundary_Condition "
         "Soil_Temperature_Stack baseflow groundwater_level Theta_in_GWLEVEL q_down q_downext SB_1_grid "
         "MeanThetaInRootZone GWTableExtern Balance tangens_beta " + tail + " ThawDepthTMod"},
    };
    for (const Case& c : cases) {
        SoilRun run;
        Section section;
        section.method = c.method;
        section.drainage = c.drainage ? "1" : "0";
        section.pond = c.pond ? "1" : "0";
        if (c.heat) {
            section.extra = soiltest::HeatSection();
            run.Add("temperature", 5.0);
        }
        if (c.groundwaterGrids) run.Add("gw_k_x_1", 1.0), run.Add("gw_k_y_1", 1.0);
        if (c.drainage) run.Add("drainage_depth", 0.5), run.Add("drainage_distance", 10.0);
        if (c.pond) run.Add("max_ponding_storage", 0.01);
        // The settings receive a bare pointer into this vector, so it must not be resized after
        // that. Declared before the module, it is also destroyed after it.
        std::vector<IrrigationEntry> irrigation(2);
        irrigation[0].code = 1;
        irrigation[1].psi_dry = 3.0;
        irrigation[1].psi_wet = 0.5;
        if (c.irrigation) {
            run.settings.irrigationTable = irrigation.data();
            run.Add("irrigation_codes", 1.0);
        }
        // Taken after the grids of the other models were added, so these stay out of the compared
        // list and it starts with the module's first own entry.
        const int first = run.FirstFree();
        int code = -1;
        auto module = run.Module(section, code);
        ASSERT_EQ(code, 0) << c.name << run.capture.Console();
        EXPECT_EQ(run.Identifiers(first), Split(c.expected)) << c.name;
    }
}

TEST(SoilModule, GridsOfOtherModulesAreReusedAndTheFlowTimeNoticeComesOnce)
{
    SoilRun run;
    Section section;
    section.extra = soiltest::HeatSection();
    run.Add("temperature", 5.0);
    run.Add("T_Lower_Boundary_Condition", 3.0);
    run.Add("ETR2ETP", 0.7);
    std::vector<IrrigationEntry> irrigation(2);
    irrigation[0].code = 1;
    run.settings.irrigationTable = irrigation.data();
    run.Add("irrigation_codes", 1.0);
    int code = -1;
    auto module = run.Module(section, code);
    ASSERT_EQ(code, 0) << run.capture.Console();
    // Listed from index 1 and not from the first free entry, so the grids added above are counted
    // too; a second registration by the module would give a count of 2.
    const std::vector<std::string> ids = run.Identifiers(1);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "ETR2ETP"), 1);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "T_Lower_Boundary_Condition"), 1);
    EXPECT_EQ(module->grids.ETR2ETP.grid, run["ETR2ETP"]);
    EXPECT_EQ(module->grids.lowerBoundaryTemperature.grid, run["T_Lower_Boundary_Condition"]);
    const std::string console = run.capture.Console();
    const std::string notice = "Warning! There was no flow travel time grid for surface runoff read in";
    ASSERT_NE(console.find(notice), std::string::npos);
    // A warning in the diagnostics file: the runoff is not delayed as a flow-time grid would.
    EXPECT_NE(kelvotest::ReadFile(run.capture.log.FileName()).find("level=\"2\" description= \";--;;" + notice),
              std::string::npos);
    // The search resumes one character behind the first hit, so finding nothing means a single
    // notice. The assertion above makes sure there is a first hit to start from.
    EXPECT_EQ(console.find(notice, console.find(notice) + 1), std::string::npos);
    // Tags are joined, each with its own comma. The irrigation leaves one here, the heat transfer
    // none; the second run below shows two in a row.
    EXPECT_EQ(module->optionTag, "+ir,");

    SoilRun withTimes;
    withTimes.Add("flow_times", 3600.0);
    Section options;
    options.surface = "2";
    auto other = withTimes.Module(options, code);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(withTimes.capture.Console().find(notice), std::string::npos);
    EXPECT_EQ(other->optionTag, "+ft,+srf2,");
}

// The files are compared in full while the module is still alive, so the headers must already be
// written out by then and no data row may follow them yet.
TEST(SoilModule, ControlPointFilesStartWithTheirHeaders)
{
    SoilRun run(2, 4, 2);
    Section section;
    section.control = "2 3";
    int code = -1;
    auto module = run.Module(section, code);
    ASSERT_EQ(code, 0) << run.capture.Console();
    // The run has two layers, hence the columns [1] and [2]. The etr file has three, since its
    // column [0] is the evaporation.
    const struct {
        const char* file;
        const char* header;
    } files[] = {
        {"hhyd.txt", "YY\tMM\tDD\tHH\thhyd[2][3][1]\t[2]\t\n"},
        {"theta.txt", "YY\tMM\tDD\tHH\ttheta[2][3][1]\t[2]\t\n"},
        {"qbottom.txt", "YY\tMM\tDD\tHH\tq_bottom[2][3][1]\t[2]\t\n"},
        {"etr.txt", "YY\tMM\tDD\tHH\tetr[2][3](etr[0] is evaporation from first layer)[0]\t[1]\t[2]\t\n"},
        {"interflow.txt", "YY\tMM\tDD\tHH\tinterflow_per_layer[2][3][1]\t[2]\t\n"},
        {"other.txt", "YY\tMM\tDD\tHH\totherdata[2][3]QD\tQI\tDELTAGW/QB\tQINF\tGWIN\tGWEX\tGWN\tUPRISE\tPERCOL\tMACR"
                      "\tQDRAIN\tACT_POND\tINFEX\tGWST\tGWLEVEL\tROOT\tAlbedo\tRSE\tLAI_1\tVCF_1\tRSC_1\tRSI_1\tROOT_1"
                      "\tZ0_1\n"},
    };
    for (const auto& f : files) EXPECT_EQ(kelvotest::ReadFile(run.directory + f.file), f.header) << f.file;
    // An assertion, because the next lines index the list; there is one buffer for each of the six
    // files above.
    ASSERT_EQ(module->pointBuffers.size(), 6u);
    EXPECT_EQ(module->pointBuffers[0].valueCount, 3);
    // The header of other.txt names 24 columns, six of them ending in _1; the count is one more,
    // just as two layers give 3 in the buffer before.
    EXPECT_EQ(module->pointBuffers[1].valueCount, 6 + 19);  // Otherdata
    EXPECT_EQ(PointBufferCapacity(11), 17476);  // ten layers
    // Even a row of a million values leaves room for one, so the capacity does not drop to zero.
    EXPECT_EQ(PointBufferCapacity(1000000), 1);

    SoilRun other;  // no control point: no files
    int otherCode = -1;
    auto none = other.Module(Section{}, otherCode);
    EXPECT_FALSE(kelvotest::FileExists(other.directory + "hhyd.txt"));
    EXPECT_TRUE(none->pointBuffers.empty());
}

TEST(SoilModule, GlacierGridIsTheIceGridOrWithResizingTheGlacierizedCells)
{
    // The suffix goes in front of the dot, wherever in the path it stands, and to the end of a
    // name without one.
    EXPECT_EQ(GlacierResizingFileName("soil.sb2"), "soil_immo.sb2");
    EXPECT_EQ(GlacierResizingFileName("out.d/soil"), "out_immo.d/soil");
    EXPECT_EQ(GlacierResizingFileName("soil"), "soil_immo");

    SoilRun run;
    double** ice = run.Add("ice_firn", 0.0)->cells;
    int code = -1;
    auto module = run.Module(Section{}, code);
    ASSERT_EQ(code, 0) << run.capture.Console();
    EXPECT_EQ(module->inputs.glacier, ice);
    EXPECT_EQ(module->inputs.glacierOld, nullptr);
    EXPECT_EQ(module->statistics.glacierResizing.stat, nullptr);

    SoilRun dynamic;
    dynamic.Add("ice_firn", 0.0);
    dynamic.Add("GlacierMassBalance", 0.0);
    double** glacierized = dynamic.Add("GlacierizedCells", 0.0)->cells;
    Section section;
    // This statistics entry turns the resizing on: it makes GlacierizedCellsOld a required grid
    // and supplies the name from which soil_immo.sb2 is derived.
    section.statistics[4] = "soil.sb2 2001";
    auto failing = dynamic.Module(section, code);
    EXPECT_EQ(code, 33);  // "GlacierizedCellsOld" is required
    // The failed module is released before the same run serves a second one, so the two never
    // exist side by side.
    failing.reset();
    double** glacierizedOld = dynamic.Add("GlacierizedCellsOld", 0.0)->cells;
    auto resizing = dynamic.Module(section, code);
    ASSERT_EQ(code, 0) << dynamic.capture.Console();
    // The grid ice_firn is present in this run as well, yet with resizing the glacierized cells
    // take its place.
    EXPECT_EQ(resizing->inputs.glacier, glacierized);
    EXPECT_EQ(resizing->inputs.glacierOld, glacierizedOld);
    ASSERT_NE(resizing->statistics.glacierResizing.stat, nullptr);
    EXPECT_EQ(resizing->statistics.glacierResizing.stat->FileName(), dynamic.directory + "soil_immo.sb2");
}

}  // namespace

}  // namespace soil_module_test
}  // namespace
