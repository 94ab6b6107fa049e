/*
 * Checks the start-up of a model run through doubles that note their calls in a journal, so that
 * the order of construction, hand-overs and wiring can be compared as a list of strings. Each test
 * first fills the fixture's script, which tells the doubles how to behave, then initialises the
 * run and looks at the journal, the log and the run's own fields. The script has to be complete
 * before the initialisation, because the doubles are built during it. Tests that need a special
 * factory take the fixture's environment, replace the factory and build their own run; the
 * journal, script and log are still the fixture's.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "evaporation/interception_module.h"
#include "framework/grid_memory.h"
#include "framework/kelvo_error.h"
#include "lateral/surface_routing/surface_routing_module.h"
#include "meteo/interpolation/meteo_interpolation.h"
#include "routing/routing_module.h"
#include "run_fixture.h"
#include "soil/soil_module.h"

namespace {
namespace model_init_test {

using kelvotest::Journal;
using kelvotest::RunFixture;

namespace {

// Every module active, two variables, three sub-steps, no canopy coupling: the order of the
// model run's initialisation, hand-overs and wiring.
const Journal ExpectedInit = {
    "settings.construct", "settings.InitializeStepwise", "settings.InitializeStepwise",
    "settings.InitializeStepwise", "settings.CreateGridStatistics", "settings.GetGlobalSettings",
    "settings.SetMode(1)", "settings.CreateHRUs",
    // interpolators
    "temperature.construct", "temperature.SetRadiusWarning(0)", "temperature.SetTimeShift",
    "temperature.SetMode(1)", "precipitation.construct", "precipitation.SetRadiusWarning(0)",
    "precipitation.SetTimeShift", "precipitation.SetMode(1)",
    "tracers.construct", "tracers.SetMode(1)",
    // modules and their hand-overs
    "superposition.construct",
    "precipitation_correction.construct", "settings.GetMaxElevation",
    "precipitation_correction.SetMaxElevation", "precipitation_correction.SetMode(1)",
    "radiation.construct", "radiation.SetMode(1)",
    "evapotranspiration.construct", "radiation.GetRadiationCorrectionGrid",
    "evapotranspiration.SetRadiationCorrectionGrid",
    "snow.construct", "radiation.GetRadiationCorrectionGrid", "snow.SetRadiationCorrectionGrid",
    "snow.GetSnowStorageGrid", "evapotranspiration.SetSnowStorageGrid", "snow.GetMethod",
    "evapotranspiration.SetSnowMethod", "evapotranspiration.SetMode(1)",
    "interception.construct", "interception.GetMethod", "snow.SetInputGrid(0)",
    "silting_up.construct", "silting_up.SetInputGrid(0)",
    "settings.ReadSubstepCount",
    "soil.construct", "soil.DrainablePoreVolume", "soil.SetInputGrid(0)",
    // dump options and the hand-overs between soil and snow
    "soil.SetDumpOptions", "evapotranspiration.ReadLakeModelSection([lake_model])",
    "snow.ReadLakeModelSection([lake_model])", "soil.IsHeatTransferActive", "snow.SetHeatTransfer",
    "soil.IsLayeredSnowActive", "soil.GetSnowPropertiesTable", "soil.GetTOffsetFreshSnow",
    "snow.LinkLayeredSnow", "snow.SetDumpOptions",
    "surface_routing.construct", "surface_routing.SetDumpOptions", "irrigation.construct",
    "groundwater.construct", "evapotranspiration.SetSubStepCount(3)",
    // tracers
    "irrigation.InitTracers", "snow.InitTracers", "interception.InitTracers",
    "interception.SetMode(1)", "silting_up.InitTracers", "silting_up.SetMode(1)",
    "groundwater.InitTracers", "soil.InitTracers", "soil.SetMode(1)",
    "surface_routing.InitTracers", "surface_routing.SetMode(1)",
    "soil.GetStorageReadCode", "routing.construct",
    // wiring with surface routing and routing active
    "soil.GetQBb", "surface_routing.SetBaseflowArray", "soil.GetKelsqd", "surface_routing.SetKelsqd",
    "soil.GetKelsqi", "surface_routing.SetKelsqi", "soil.GetStorageFileName",
    "soil.GetStorageReadCode", "surface_routing.ReadStorageContent", "soil.SetRunoffPassThrough",
    "surface_routing.GetQg", "routing.SetQgLink",
    "routing.InitLakeModel",
    "routing.ConnectAndInitialize", "irrigation.GetIrrigationRecord", "routing.SetIrrigationRecord",
    "soil.GetRiverflowTable", "groundwater.SetRiverflowTable", "routing.SetRiverflowTable",
    "soil.GetStorageFileName", "soil.GetStorageReadCode", "routing.ReadStorageContent",
    "routing.SetMode(1)", "routing.ReturnLakePonding",
    "soil.GetRiverflowTable", "irrigation.SetRiverflowTable", "soil.GetQg", "irrigation.SetQgLink",
    "irrigation.InitTracerLinks", "routing.GetMaxIrrig", "routing.GetMaxIrrigFromReservoirs",
    "irrigation.SetMaxIrrig", "routing.GetRoutingTarget", "irrigation.SetRoutingTarget",
    "routing.GetAbfrel", "irrigation.SetAbfrel", "irrigation.SetMode(1)",
    "soil.GetQg", "groundwater.SetQgLink", "groundwater.SetMode(1)",
    "surface_routing.GetQg", "snow.SetQgLink", "soil.GetStorageFileName", "soil.GetStorageReadCode",
    "snow.ReadStorageContent", "snow.SetMode(1)",
    "point_output.construct",
    "soil.prepareMPIReinfiltration",
    "settings.ResolveExternalNames"};

// Changes the fixture it is given and returns the same object, so that Init can be chained to it.
// The values match ExpectedInit: two variables give the two interpolator groups, and three
// sub-steps give "evapotranspiration.SetSubStepCount(3)".
RunFixture& AllActive(RunFixture& fixture)
{
    fixture.script.variables = {"temperature", "precipitation"};
    fixture.script.allActive = true;
    fixture.script.subSteps = 3;
    return fixture;
}

}  // namespace

TEST(ModelRunInit, BuildsHandsOverAndWiresTheModulesInTheFixedOrder)
{
    RunFixture fixture;
    AllActive(fixture).Init();
    // The whole journal is compared, so an extra, missing or swapped call fails here. A deliberate
    // change to the initialisation order needs the same change in ExpectedInit.
    EXPECT_EQ(fixture.journal, ExpectedInit);
    EXPECT_EQ(fixture.run->ready, 1);
    EXPECT_EQ(fixture.run->commandState, 0);
    EXPECT_EQ(fixture.run->subStepCount, 3);
    EXPECT_EQ(fixture.run->soil->groundwaterSwitch, 1);
    const std::size_t source = fixture.Find("file model_init.cpp, compiled at ");
    const std::size_t reinfiltration = fixture.Find("initializing re-infiltration in-order-processing...");
    const std::size_t end = fixture.Find("end of initialization reached...");
    // A missing text gives npos, the largest value, which can pass as the right-hand side of a
    // "less than" check. If the re-infiltration line is missing, the second comparison fails; if
    // the end line is missing, both hold, and only the last check finds it.
    ASSERT_NE(source, std::string::npos);
    EXPECT_LT(source, reinfiltration);
    EXPECT_LT(reinfiltration, end);
    EXPECT_NE(end, std::string::npos);
}

TEST(ModelRunInit, WiringFollowsWhichOfSurfaceRoutingRoutingAndSnowAreActive)
{
    // Only the steps of the wiring differ; they are compared from "routing.construct" on.
    struct Case {
        // Compared with the two module names in the factory below; "none" equals neither and
        // leaves both inactive.
        const char* active;  // modules left active, the others switched off after construction
        Journal wiring;
    };
    // The steps that follow in each case, whether or not routing is active: irrigation asks the
    // routing for its arrays even when that module is switched off.
    const Journal irrigationAndGroundwater = {
        "soil.GetRiverflowTable", "irrigation.SetRiverflowTable", "soil.GetQg",
        "irrigation.SetQgLink", "irrigation.InitTracerLinks", "routing.GetMaxIrrig",
        "routing.GetMaxIrrigFromReservoirs", "irrigation.SetMaxIrrig", "routing.GetRoutingTarget",
        "irrigation.SetRoutingTarget", "routing.GetAbfrel", "irrigation.SetAbfrel",
        "irrigation.SetMode(1)", "soil.GetQg", "groundwater.SetQgLink", "groundwater.SetMode(1)"};
    // Takes the head by value and appends to that copy. The tail has no snow calls and no
    // "soil.prepareMPIReinfiltration", which ExpectedInit has with all modules active.
    auto with = [&](Journal head) {
        head.insert(head.end(), irrigationAndGroundwater.begin(), irrigationAndGroundwater.end());
        head.push_back("point_output.construct");
        head.push_back("settings.ResolveExternalNames");
        return head;
    };
    // The source of the routing's Qg link depends on surface routing: with routing alone it is
    // soil.GetQg, while ExpectedInit, with both active, has surface_routing.GetQg. InitLakeModel
    // and ReturnLakePonding are called in all three cases, but ConnectAndInitialize and SetMode(1)
    // only for an active routing.
    const std::vector<Case> cases = {
        {"none", with({"routing.InitLakeModel", "routing.ReturnLakePonding"})},
        {"routing", with({"soil.GetQg", "routing.SetQgLink", "routing.InitLakeModel",
                          "routing.ConnectAndInitialize", "irrigation.GetIrrigationRecord",
                          "routing.SetIrrigationRecord", "soil.GetRiverflowTable",
                          "groundwater.SetRiverflowTable", "routing.SetRiverflowTable",
                          "soil.GetStorageFileName", "soil.GetStorageReadCode",
                          "routing.ReadStorageContent", "routing.SetMode(1)", "routing.ReturnLakePonding"})},
        {"surface_routing", with({"soil.GetQBb", "surface_routing.SetBaseflowArray", "soil.GetKelsqd",
                                  "surface_routing.SetKelsqd", "soil.GetKelsqi",
                                  "surface_routing.SetKelsqi", "soil.GetStorageFileName",
                                  "soil.GetStorageReadCode", "surface_routing.ReadStorageContent",
                                  "soil.SetRunoffPassThrough", "routing.InitLakeModel",
                                  "routing.ReturnLakePonding"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.active);
        RunFixture fixture;
        fixture.script.variables = {"temperature"};
        // The doubles are built inactive; the factory of this case activates its modules.
        struct Activating : kelvotest::RecordingFactory {
            using RecordingFactory::RecordingFactory;
            // A class local to a function cannot use the loop variable, so the case's module name
            // is passed in through this member. It has to be set before init, which calls the
            // factory.
            std::string which;
            std::unique_ptr<SurfaceRoutingModule> MakeSurfaceRouting(int& e, const ModuleArguments& c,
                                                                     const std::string& s, int k) override
            {
                // The inherited method builds the double and notes the construction; the flag is
                // overwritten before the run receives the module, so the wiring already sees the
                // value of this case.
                auto module = RecordingFactory::MakeSurfaceRouting(e, c, s, k);
                module->active = which == "surface_routing" ? 1 : 0;
                return module;
            }
            std::unique_ptr<RoutingModule> MakeRouting(int& e, const ModuleArguments& c,
                                                       const std::string& s, int n,
                                                       TracerInfo* t, int r) override
            {
                auto module = RecordingFactory::MakeRouting(e, c, s, n, t, r);
                module->active = which == "routing" ? 1 : 0;
                return module;
            }
        } factory(fixture.journal, fixture.script);
        // The factory is declared before the run and so outlives it; the environment holds only a
        // pointer to it.
        factory.which = c.active;
        RunEnvironment environment = fixture.Environment();
        environment.factory = &factory;
        ModelApplication run(environment);
        std::string program = "kelvo";
        char* argv[] = {program.data(), fixture.script.controlFile.data()};
        run.init(fixture.log.get(), 2, argv, 1);
        // The search compares whole entries, so "surface_routing.construct" does not match. The
        // comparison starts one entry later and goes to the end of the journal, so a surplus call
        // at the end fails too.
        const auto routing = std::find(fixture.journal.begin(), fixture.journal.end(), "routing.construct");
        ASSERT_NE(routing, fixture.journal.end());
        EXPECT_EQ(Journal(routing + 1, fixture.journal.end()), c.wiring);
    }
}

TEST(ModelRunInit, CanopyCouplingHandsTheSnowThresholdsToInterception)
{
    // The values lie on both sides of the limit: 10 is still uncoupled and 11 is the first coupled
    // method. For 10 the journal must hold "soil.SetInputGrid(0)", for 11 "soil.SetInputGrid(1)".
    for (const int method : {0, 10, 11, 32}) {
        SCOPED_TRACE(method);
        RunFixture fixture;
        fixture.script.interceptionMethod = method;
        ModelApplication& run = fixture.Init();
        const bool coupled = method > 10;
        EXPECT_EQ(run.canopyCoupling, coupled);
        EXPECT_EQ(run.interceptionMethod, method);
        // Without coupling both thresholds stay at 0, so a hand-over that ignores the method would
        // show here.
        EXPECT_EQ(run.interception->transzone, coupled ? 2.0 : 0.0);
        EXPECT_EQ(run.interception->T0R, coupled ? 0.5 : 0.0);
        const std::string flag = coupled ? "(1)" : "(0)";
        // Only the presence of the call with the right flag is checked; its position is the matter
        // of the fixed-order test.
        for (const std::string call : {"snow.SetInputGrid", "silting_up.SetInputGrid", "soil.SetInputGrid"})
            EXPECT_NE(std::find(fixture.journal.begin(), fixture.journal.end(), call + flag),
                      fixture.journal.end())
                << call + flag;
    }
}

TEST(ModelRunInit, InterpolatorsTakeTheFirstFreeGridEntryAndIrrigationAmountsGetNoRadiusWarning)
{
    RunFixture fixture;
    fixture.script.variables = {"temperature", "irrigation_amounts_east"};
    // The time shift is in hours: 90 minutes / 60 = 1.5, which is checked below.
    fixture.script.min_to_int_end = 90.0;
    ModelApplication& run = fixture.Init();
    // Interpolators are counted from 1 like the variables, so two variables need three places and
    // place 0 stays null. interpolatorTable uses the same numbering and points to the same
    // objects.
    ASSERT_EQ(run.interpolators.size(), 3u);
    EXPECT_EQ(run.interpolators[0], nullptr);
    EXPECT_EQ(run.interpolators[1]->gridIndex, 1) << "no grid is registered before them";
    EXPECT_EQ(run.interpolators[1]->GetTimeShift(), 1.5);
    EXPECT_EQ(run.interpolatorTable[2], run.interpolators[2].get());
    // An ordinary variable such as "temperature" in ExpectedInit has one SetRadiusWarning(0)
    // before SetTimeShift. The irrigation amounts get a second one after it, and the five entries
    // must follow one another without a gap.
    const Journal calls = {"irrigation_amounts_east.construct",
                           "irrigation_amounts_east.SetRadiusWarning(0)",
                           "irrigation_amounts_east.SetTimeShift",
                           "irrigation_amounts_east.SetRadiusWarning(0)",
                           "irrigation_amounts_east.SetMode(1)"};
    const auto first = std::find(fixture.journal.begin(), fixture.journal.end(), calls.front());
    ASSERT_NE(first, fixture.journal.end());
    EXPECT_EQ(Journal(first, first + static_cast<std::ptrdiff_t>(calls.size())), calls);
}

TEST(ModelRunInit, AGridMemoryWithoutFreeEntryFailsWith12NamingTheMaximum)
{
    RunFixture fixture;
    fixture.script.variables = {"temperature"};
    struct FullMemory : kelvotest::RecordingFactory {
        using RecordingFactory::RecordingFactory;
        std::unique_ptr<RunSettings> MakeSettings(int& e, DiagnosticsLog* l, const std::string& c,
                                                  StatisticRegistry* r, int n, int v,
                                                  GridEntry* grids) override
        {
            // Entries 1 to 999 are taken before the settings object is built, so the first
            // interpolator finds none free. Entry 0 is left out because the search for a free
            // entry starts at 1, as the gridIndex check in the test above shows.
            for (int i = 1; i <= 999; ++i) grids[i].identifier = "grid" + std::to_string(i);
            return RecordingFactory::MakeSettings(e, l, c, r, n, v, grids);
        }
    } factory(fixture.journal, fixture.script);
    RunEnvironment environment = fixture.Environment();
    environment.factory = &factory;
    ModelApplication run(environment);
    std::string program = "kelvo";
    char* argv[] = {program.data(), fixture.script.controlFile.data()};
    try {
        run.init(fixture.log.get(), 2, argv, 1);
        FAIL() << "no error";
    } catch (const KelvoError& error) {
        EXPECT_EQ(error.code(), 12);
    }
    // The second search starts at the position of the first text, so the specific message has to
    // come before the general one from init.
    const std::size_t message = fixture.Find("no more free grids in memeory, (max. 1000)!");
    ASSERT_NE(message, std::string::npos) << fixture.Console();
    EXPECT_NE(fixture.Find("exceptions in ModellApplication::init() caught!", message), std::string::npos);
    EXPECT_EQ(run.ready, 0);
}

TEST(ModelRunInit, AModuleConstructorReportingACodeStopsInitWithThatCode)
{
    // The names are spread over the whole construction order, from the settings, built first, to
    // the point output, built last. The superposition is missing because its code is not looked
    // at; the next test covers it.
    for (const char* module : {"settings", "temperature", "precipitation_correction", "snow", "soil",
                               "routing", "point_output"}) {
        SCOPED_TRACE(module);
        RunFixture fixture;
        fixture.script.variables = {"temperature"};
        fixture.script.failingModule = module;
        fixture.script.failureCode = 77;
        try {
            // The run belongs to the fixture, so its journal, log and ready flag can still be read
            // after the exception.
            fixture.Init();
            FAIL() << "no error";
        } catch (const KelvoError& error) {
            EXPECT_EQ(error.code(), 77);
        }
        const std::size_t own = fixture.Find(std::string(module) + " cannot be built");
        ASSERT_NE(own, std::string::npos);
        EXPECT_NE(fixture.Find("exceptions in ModellApplication::init() caught!", own), std::string::npos);
        EXPECT_EQ(fixture.journal.back(), std::string(module) + ".construct")
            << "nothing after the failing constructor";
        EXPECT_EQ(fixture.run->ready, 0);
    }
}

TEST(ModelRunInit, TheSuperpositionIsNotAskedForAnErrorCode)
{
    RunFixture fixture;
    // The same script as in the test above, with another module name, but here init must finish
    // and mark the run as ready.
    fixture.script.failingModule = "superposition";
    fixture.script.failureCode = 77;
    EXPECT_NO_THROW(fixture.Init());
    EXPECT_EQ(fixture.run->ready, 1);
}

TEST(ModelRunInit, DumpOptionsReachSoilSnowAndSurfaceRouting)
{
    RunFixture fixture;
    // The number after the colon becomes maxDumpFiles, and the option itself switches dumpMode on.
    // closeAfterDump stays false because its option is not given.
    ModelApplication& run = fixture.Init({"-dumpmode:12", "-repairAfterDump"});
    EXPECT_TRUE(run.dumpOptions.dumpMode);
    EXPECT_TRUE(run.dumpOptions.repairAfterDump);
    EXPECT_FALSE(run.dumpOptions.closeAfterDump);
    EXPECT_EQ(run.dumpOptions.maxDumpFiles, 12);
    // A count of exactly 1 also catches options that are handed over twice.
    for (const std::string call : {"soil.SetDumpOptions", "snow.SetDumpOptions", "surface_routing.SetDumpOptions"})
        EXPECT_EQ(std::count(fixture.journal.begin(), fixture.journal.end(), call), 1) << call;
}

}  // namespace model_init_test
}  // namespace
