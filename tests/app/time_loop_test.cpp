/*
 * Checks the time loop of a model run through the traces it leaves. Each test fills the script
 * before the run is initialised, because init builds the modules from it, and then calls run().
 * Call order and counts are read from the shared journal, usually from a mark taken after init so
 * that set-up calls drop out. Dates come from the scripted interpolators, and messages from the
 * console copy of the log.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "framework/grid_memory.h"
#include "framework/kelvo_error.h"
#include "meteo/interpolation/meteo_interpolation.h"
#include "run_fixture.h"
#include "soil/soil_module.h"

namespace {
namespace time_loop_test {

using kelvotest::Journal;
using kelvotest::RunFixture;
using kelvotest::StepDate;

namespace {

// One step with every module active, the superposition too, the first variable with the
// station regression (method 10) and three sub-steps.
Journal ExpectedStep()
{
    // Only the temperature has a regression entry, because the test gives it method 10 and the
    // precipitation method 1. The date is asked of the first variable alone, while interpolation
    // and output go through both in list order.
    Journal step = {
        "temperature.GetDate", "settings.IsCouplingActive",
        "temperature.ComputeStationRegression", "temperature.InterpolateTimeStep",
        "precipitation.InterpolateTimeStep", "superposition.RunTimeStep",
        "precipitation_correction.CorrectGrid", "evapotranspiration.IsActive",
        "evapotranspiration.GetTimeInterval", "settings.ReadPeriodicGrids",
        "settings.UpdateLanduseParamsTheta", "temperature.WriteResultGrid",
        "precipitation.WriteResultGrid", "superposition.WriteResults",
        "radiation.RunTimeStep", "evapotranspiration.PotentialETStep", "irrigation.RunTimeStep",
        "evapotranspiration.SnowEvaporationStep", "snow.ComputeTimeStep", "interception.RunTimeStep",
        "silting_up.RunTimeStep", "soil.BeginTimeStep", "surface_routing.BeginTimeStep",
        "evapotranspiration.BeginRealET", "groundwater.BeginTimeStep", "soil.GetSubStepCount"};
    // The point output receives the sub-step number, so the three passes end with
    // CollectValues(1,1), (1,2) and (1,3). The entry CollectValues(0,0) further down belongs to
    // the whole step.
    for (int j = 1; j <= 3; ++j) {
        step.insert(step.end(), {"soil.RunTimeStep", "surface_routing.RunTimeStep",
                                 "evapotranspiration.RunSubStep", "groundwater.RunTimeStep",
                                 "point_output.CollectValues(1," + std::to_string(j) + ")"});
    }
    // Both variables read their next record before either is asked for its end, so they stay on
    // the same record.
    step.insert(step.end(),
                {"snow.EndTimeStep", "soil.DrainablePoreVolume", "soil.EndTimeStep",
                 "surface_routing.EndTimeStep", "evapotranspiration.EndTimeStep",
                 "groundwater.EndTimeStep", "routing.RunTimeStep", "settings.WriteStandardGrids",
                 "settings.WriteVariableGrids", "settings.ResetGridStatistics",
                 "settings.AddGridStatistics", "settings.StoreGridStatistics",
                 "point_output.CollectValues(0,0)", "temperature.ReadNextRecord",
                 "precipitation.ReadNextRecord", "temperature.IsEndOfData",
                 "precipitation.IsEndOfData", "settings.IsCouplingActive"});
    return step;
}

std::size_t Count(const Journal& journal, const std::string& entry)
{
    // Entries are compared as whole strings, so an operation noted with arguments has to be given
    // with them.
    return static_cast<std::size_t>(std::count(journal.begin(), journal.end(), entry));
}

}  // namespace

TEST(TimeLoop, OneStepCallsEveryModuleInTheFixedOrderWithItsSubSteps)
{
    RunFixture fixture;
    fixture.script.variables = {"temperature", "precipitation"};
    fixture.script.methods = {10, 1};
    fixture.script.allActive = true;
    fixture.script.subSteps = 3;
    ModelApplication& run = fixture.Init();
    // Init has already filled part of the journal; what follows this position comes from run()
    // alone.
    const std::size_t mark = fixture.journal.size();
    EXPECT_EQ(run.run(), 0);
    // The complete journal is compared, so an extra, missing or displaced call fails the test too.
    EXPECT_EQ(fixture.JournalFrom(mark), ExpectedStep());
    // The step date stays readable after the run. With a single step it is still the first date of
    // the script.
    EXPECT_EQ(fixture.script.first, (StepDate{run.stepYear, run.stepMonth, run.stepDay, run.stepHour}));
}

TEST(TimeLoop, InactiveModulesChangeOnlyTheirBranchesOfTheStep)
{
    struct Case {
        bool gridMode;
        int interceptionMethod;
        std::vector<std::string> present, absent;
        std::vector<std::string> inOrder;  // entries that follow one another in this order
    };
    // Without grid mode the precipitation is corrected at the stations only, with it at the
    // stations and on the grid. Interception method 11 puts the interception before the snow,
    // method 0 after it. Evapotranspiration is inactive in both cases, so its interval must not be
    // asked for.
    const std::vector<Case> cases = {
        {false, 0, {"precipitation_correction.CorrectStations"},
         {"precipitation_correction.CorrectGrid", "evapotranspiration.GetTimeInterval"},
         {"snow.ComputeTimeStep", "interception.RunTimeStep"}},
        {true, 11, {"precipitation_correction.CorrectStations", "precipitation_correction.CorrectGrid"},
         {"evapotranspiration.GetTimeInterval"},
         {"interception.RunTimeStep", "snow.ComputeTimeStep"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interceptionMethod);
        RunFixture fixture;
        fixture.script.variables = {"temperature"};
        fixture.script.gridMode = c.gridMode;
        fixture.script.interceptionMethod = c.interceptionMethod;
        ModelApplication& run = fixture.Init();
        const std::size_t mark = fixture.journal.size();
        run.run();
        const Journal step = fixture.JournalFrom(mark);
        for (const std::string& entry : c.present) EXPECT_EQ(Count(step, entry), 1u) << entry;
        for (const std::string& entry : c.absent) EXPECT_EQ(Count(step, entry), 0u) << entry;
        // The second entry has to follow the first directly; any call noted between the two fails
        // the case. The assertion comes before the iterator is dereferenced, as a missing entry
        // would leave it at the end.
        const auto first = std::find(step.begin(), step.end(), c.inOrder[0]);
        ASSERT_NE(first, step.end());
        EXPECT_EQ(*(first + 1), c.inOrder[1]);
    }
}

TEST(TimeLoop, TheLanduseUpdateLearnsWhetherEvapotranspirationRunsAndTakesADayOrItsInterval)
{
    // No variables are needed here, since a run without them still makes one step and so reaches
    // the land-use update. The inactive case expects a full day, 24 * 60 = 1440 minutes, and the
    // active one the 60 minutes of the evapotranspiration interval.
    for (const bool active : {false, true}) {
        RunFixture fixture;
        fixture.script.allActive = active;
        // The reference stays valid during run() because the fixture owns the run that Init
        // returns. The cast throws if the settings are not the recording double.
        auto& settings = dynamic_cast<kelvotest::RecordingSettings&>(*fixture.Init().settings);
        fixture.run->run();
        EXPECT_EQ(settings.periodicMinutes, active ? 60 : 1440);
        EXPECT_EQ(settings.landuseMinutes, active ? 60 : 1440);
        EXPECT_EQ(settings.landuseWithEvapotranspiration, active);
    }
}

// The land-use update learns the nodata bound of the interpolated "temperature", wherever it
// stands in the list; without that variable no temperature counts as missing.
TEST(TimeLoop, TheLanduseUpdateTakesTheNodataBoundOfTheTemperature)
{
    {
        RunFixture fixture;
        fixture.script.variables = {"precipitation", "temperature"};
        ModelApplication& run = fixture.Init();
        // Variables are counted from 1, so 333 belongs to the precipitation and 55 to the
        // temperature. The different values show that the bound is chosen by name and not by
        // position.
        run.interpolators[1]->nodataBound = 333.0;
        run.interpolators[2]->nodataBound = 55.0;
        auto& settings = dynamic_cast<kelvotest::RecordingSettings&>(*run.settings);
        run.run();
        EXPECT_EQ(settings.landuseTemperatureBound, 55.0);
    }
    RunFixture fixture;
    fixture.script.variables = {"precipitation"};
    ModelApplication& run = fixture.Init();
    auto& settings = dynamic_cast<kelvotest::RecordingSettings&>(*run.settings);
    run.run();
    // No finite temperature can reach an infinite bound, which is how a run without that variable
    // treats none as missing.
    EXPECT_EQ(settings.landuseTemperatureBound, std::numeric_limits<double>::infinity());
}

TEST(TimeLoop, EveryRecordOfTheInputsIsOneStepDatedByTheFirstVariable)
{
    RunFixture fixture;
    fixture.script.variables = {"temperature", "precipitation"};
    fixture.script.records = 30;
    // Record i, counted from 0, lies 6 * i hours after this date: i = 2 gives 12 hours and the
    // leap day, i = 8 gives two days, and i = 29 gives 174 hours, which is 7 days and 6 hours.
    fixture.script.first = {2020, 2, 28, 12};
    fixture.script.stepHours = 6;
    ModelApplication& run = fixture.Init();
    EXPECT_EQ(run.run(), 0);
    const std::vector<StepDate>& dates = fixture.Variable(1).interpolatedDates;
    ASSERT_EQ(dates.size(), 30u);
    EXPECT_EQ(dates[2], (StepDate{2020, 2, 29, 0})) << "2020 is a leap year";
    EXPECT_EQ(dates[8], (StepDate{2020, 3, 1, 12}));
    EXPECT_EQ(dates[29], (StepDate{2020, 3, 6, 18})) << "174 hours after the first";
    // The second variable is never asked for its own date in the step; it has to receive the one
    // taken from the first.
    EXPECT_EQ(fixture.Variable(2).interpolatedDates, dates);
    EXPECT_EQ(run.endFlag, 1);
}

TEST(TimeLoop, WithoutMeteorologicalVariablesTheRunMakesOneStepDatedMinus9999)
{
    RunFixture fixture;
    ModelApplication& run = fixture.Init();
    const std::size_t mark = fixture.journal.size();
    EXPECT_EQ(run.run(), 0);
    // This entry is noted once per step, outside the sub-steps, so its count is the number of
    // steps.
    EXPECT_EQ(Count(fixture.JournalFrom(mark), "soil.BeginTimeStep"), 1u);
    EXPECT_EQ((StepDate{run.stepYear, run.stepMonth, run.stepDay, run.stepHour}),
              (StepDate{-9999, -9999, -9999, -9999}));
}

TEST(TimeLoop, SpinUpRepeatsThePeriodOnlyWithSwitchOne)
{
    struct Case {
        int spinUpSwitch, repeatCount;
        std::size_t steps;
    };
    // Each pass has 4 records. Switch 1 multiplies them by the repeat count, 3 * 4 = 12, and a
    // count of 0 gives no step at all. Switch 2 makes a single pass for a count of 5 but still
    // none for 0. With the switches 0 and -1 the count has no effect, so even 0 leaves the 4
    // steps.
    const std::vector<Case> cases = {{1, 3, 12}, {1, 1, 4}, {1, 0, 0}, {2, 5, 4}, {2, 0, 0},
                                     {0, 5, 4},  {-1, 0, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.spinUpSwitch) + "/" + std::to_string(c.repeatCount));
        RunFixture fixture;
        fixture.script.variables = {"temperature"};
        fixture.script.records = 4;
        fixture.script.spinUpSwitch = c.spinUpSwitch;
        fixture.script.repeatCount = c.repeatCount;
        ModelApplication& run = fixture.Init();
        EXPECT_EQ(run.run(), 0);
        const std::vector<StepDate>& dates = fixture.Variable(1).interpolatedDates;
        ASSERT_EQ(dates.size(), c.steps);
        // The dates start again with each pass: in the case of 12 steps, index 5 is the second
        // record once more, one hour after the first date.
        for (std::size_t i = 0; i < dates.size(); ++i)
            EXPECT_EQ(dates[i], kelvotest::AddHours(fixture.script.first, static_cast<long>(i % 4)));
        // Only this case has a pass followed by another one. Three passes give two messages, each
        // written between a finished pass and the next.
        const bool repeated = c.spinUpSwitch == 1 && c.repeatCount == 3;
        const std::size_t second = fixture.Find(
            "SpinUp reached end of defined time range for run #1, resetting inputs and starting again "
            "now (repetition 2 of 3)");
        const std::size_t third = fixture.Find(
            "SpinUp reached end of defined time range for run #2, resetting inputs and starting again "
            "now (repetition 3 of 3)");
        EXPECT_EQ(second != std::string::npos, repeated);
        EXPECT_EQ(third != std::string::npos, repeated);
        if (repeated) {
            EXPECT_LT(second, third);
        }
        // Each repetition starts a new pass of the per-step output.
        EXPECT_EQ(run.gridMemoryTable->entries()[1].outputPass, repeated ? 2 : 0);
        // The end of the last pass must not announce a further one.
        EXPECT_EQ(fixture.Find("repetition 4 of"), std::string::npos);
    }
}

TEST(TimeLoop, TemperaturePreSpinUpRunsTheTemperatureAloneBeforeThePeriod)
{
    RunFixture fixture;
    fixture.script.variables = {"temperature", "precipitation"};
    fixture.script.records = 3;
    // The hourly records are 21, 22 and 23 h of one day. With the 60 minutes to the end of the
    // interval set below, the step of 23 h ends at 24 h and completes the day, while the step of
    // 22 h ends at 23 h and does not.
    fixture.script.first = {2020, 1, 1, 21};
    fixture.script.min_to_int_end = 60.0;
    fixture.script.spinUpSwitch = 2;
    fixture.script.preSpinUp = 1;
    fixture.script.repeatCount = 1;
    ModelApplication& run = fixture.Init();
    const std::size_t mark = fixture.journal.size();
    EXPECT_EQ(run.run(), 0);
    const Journal calls = fixture.JournalFrom(mark);
    EXPECT_EQ(Count(calls, "soil.PreSpinUpStep"), 3u);
    EXPECT_EQ(Count(calls, "precipitation.InterpolateTimeStep"), 3u) << "only in the time loop";
    // Three interpolations come from the pre-spin-up and three from the time loop, whereas the
    // precipitation has only the latter.
    EXPECT_EQ(fixture.Variable(1).interpolatedDates.size(), 6u);
    const auto finish = std::find(calls.begin(), calls.end(), "soil.FinishPreSpinUp");
    ASSERT_NE(finish, calls.end());
    // Rewind sets the position before the first record, so one read is needed to make that record
    // current again. GetDate then already belongs to the first step of the time loop.
    EXPECT_EQ(Journal(finish + 1, finish + 4),
              (Journal{"temperature.Rewind", "temperature.ReadNextRecord", "temperature.GetDate"}));
    // A search that stops at finish has found nothing. The precipitation is not read during the
    // pre-spin-up, so it is still on its first record and needs no rewind.
    EXPECT_EQ(std::find(calls.begin(), finish, "precipitation.ReadNextRecord"), finish);
    // The hour 23 with the step ending an hour later closes the day.
    const std::size_t day = fixture.Find("temperature pre-SpinUp 1.1.2020 23. h ");
    const std::size_t info = fixture.Find(
        "pre-SpinUp reached end of defined time range. Soil-temperatures are going to be set now.");
    ASSERT_NE(day, std::string::npos) << fixture.Console();
    // The progress line of the day has to stand in the log before the message that closes the
    // pre-spin-up.
    EXPECT_LT(day, info);
    EXPECT_EQ(fixture.Find("temperature pre-SpinUp 1.1.2020 22. h "), std::string::npos);
}

TEST(TimeLoop, PreSpinUpNeedsTemperatureAsTheFirstVariable)
{
    // Each list misses the requirement in its own way: a longer name, a capital letter, the right
    // name in second place, and no variable at all. The name is therefore matched exactly, case
    // included.
    for (const std::vector<std::string>& variables :
         {std::vector<std::string>{"temperature_14"}, std::vector<std::string>{"Temperature"},
          std::vector<std::string>{"precipitation", "temperature"}, std::vector<std::string>{}}) {
        RunFixture fixture;
        fixture.script.variables = variables;
        fixture.script.spinUpSwitch = 1;
        fixture.script.preSpinUp = 1;
        fixture.script.repeatCount = 1;
        ModelApplication& run = fixture.Init();
        try {
            run.run();
            // FAIL records the failure and leaves the test function, so a run that ends without an
            // error can't pass unnoticed.
            FAIL() << "no error";
        } catch (const KelvoError& error) {
            EXPECT_EQ(error.code(), 1035);
        }
        const std::size_t message = fixture.Find(
            "temperature interpolation not found. This is required for pre-SpinUp! (no regions "
            "should be used for pre-SpinUp)");
        ASSERT_NE(message, std::string::npos);
        // The search starts at the first message, so the line about the caught exception must come
        // after it. The error still reaches the caller, as the catch above shows.
        EXPECT_NE(fixture.Find("Exception in Modellapplication::run() caught!", message), std::string::npos);
    }
}

TEST(TimeLoop, PreSpinUpWithoutSoilHeatTransferFailsWith1040)
{
    RunFixture fixture;
    fixture.script.variables = {"temperature"};
    fixture.script.spinUpSwitch = 1;
    fixture.script.preSpinUp = 1;
    fixture.script.repeatCount = 1;
    // The unsaturated zone as built today: no heat transfer.
    struct RealSoil : kelvotest::RecordingFactory {
        using RecordingFactory::RecordingFactory;
        // The qualified call goes straight to the version in ModuleFactory. The other modules
        // still come from RecordingFactory, so the soil module is the only one that differs from
        // the other tests.
        std::unique_ptr<SoilModule> MakeUnsaturatedZone(int& e, const ModuleArguments& c,
                                                        const std::string& s,
                                                        RiverLinks& l, int k) override
        {
            return ModuleFactory::MakeUnsaturatedZone(e, c, s, l, k);
        }
    } factory(fixture.journal, fixture.script);
    // Init would build its run with the fixture's own factory, so the run is made by hand with
    // this one swapped in. The factory and the fixture are declared before the run and therefore
    // outlive it, as does the log it is given.
    RunEnvironment environment = fixture.Environment();
    environment.factory = &factory;
    ModelApplication run(environment);
    // The argument vector takes pointers to modifiable characters, which a string literal doesn't
    // provide, so the program name gets a string of its own.
    std::string program = "kelvo";
    char* argv[] = {program.data(), fixture.script.controlFile.data()};
    run.init(fixture.log.get(), 2, argv, 1);
    try {
        run.run();
        FAIL() << "no error";
    } catch (const KelvoError& error) {
        EXPECT_EQ(error.code(), 1040);
    }
    EXPECT_NE(fixture.Find("heat transfer model not active in unsatzon_model. This is required for "
                           "pre-SpinUp!"),
              std::string::npos);
}

}  // namespace time_loop_test
}  // namespace
