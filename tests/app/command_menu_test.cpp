/*
 * Sends a real SIGINT into a short run and checks what each answer to the menu does. MenuRun
 * scripts the signal and the console input; the tests then judge by the result of run, the number
 * of steps, the journal and the handler left for SIGINT. The handler sets commandState to 1 and
 * leaves SIGINT ignored, and the menu, opened at a later point of the step loop, turns the answer
 * into the new state. The SIGINT disposition belongs to the process, so each fixture installs the
 * handlers anew.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "framework/signal_handling.h"
#include "run_fixture.h"

namespace {
namespace command_menu_test {

using kelvotest::Journal;
using kelvotest::ProcessEnded;
using kelvotest::RunFixture;

namespace {

// A run of three hourly records whose first step raises SIGINT, with the given console input.
struct MenuRun : RunFixture {
    explicit MenuRun(const std::string& consoleInput)
    {
        script.variables = {"temperature", "precipitation"};
        script.records = 3;
        script.ctrlCAtStep = 1;
        input.str(consoleInput);
        Init();
        // Must precede the run: the default action of SIGINT would end the test process.
        InstallHandlers();
        mark = journal.size();
    }
    // The first variable is interpolated once per step, so its recorded dates count the steps.
    std::size_t Steps() const { return Variable(1).interpolatedDates.size(); }
    std::size_t Count(const std::string& entry) const
    {
        const Journal calls = JournalFrom(mark);
        return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), entry));
    }
    std::size_t mark = 0;
};

// Searched for as one piece, so the blanks and line breaks count as well.
const char* const MenuText =
    "Ctrl-C: cancel the model? \n0 = no (continue)\n1 = cancel with next interval (writing all "
    "grids and buffers)\n2 = cancel now without saving buffers!\n3 = flush buffers and go on\n\n"
    "choose one of the above options: ";

void (*SigintDisposition())(int)
{
    // With a null new action sigaction just reports the current one, so asking does not change the
    // handler.
    struct sigaction current {};
    sigaction(SIGINT, nullptr, &current);
    return current.sa_handler;
}

}  // namespace

TEST(CtrlCMenu, ChoiceZeroGoesOnWithoutArmingTheHandlerAgain)
{
    // Five ways to the choice 0: the digit itself, the digit behind blanks and a line break, a
    // letter, the end of input, and a number out of range.
    for (const char* input : {"0", "  \n 0", "x", "", "7"}) {
        SCOPED_TRACE(std::string("input \"") + input + "\"");
        MenuRun fixture(input);
        EXPECT_EQ(fixture.run->run(), 0);
        EXPECT_EQ(fixture.Steps(), 3u);
        EXPECT_NE(fixture.Find(MenuText), std::string::npos);
        EXPECT_EQ(fixture.Count("temperature.FlushStatistics"), 0u);
        // A choice above 3 is reset to 0 and arms the handler; 0, a non-digit and no input leave
        // SIGINT ignored, as the handler left it.
        const bool rearmed = std::string(input) == "7";
        EXPECT_EQ(SigintDisposition(), rearmed ? &OnCtrlC : SIG_IGN);
    }
}

TEST(CtrlCMenu, ChoiceOneCompletesTheStepAndEndsTheRunWith99)
{
    MenuRun fixture("1");
    EXPECT_EQ(fixture.run->run(), 99);
    // The signal falls in step 1 and the menu opens in step 2 before its interpolation; step 2 is
    // still computed and step 3 is not.
    EXPECT_EQ(fixture.Steps(), 2u) << "the step of the menu is completed, then the run ends";
    // These modules learn of the early end through SetEndDate, the interpolators below through
    // SetEndToCurrentDate.
    for (const char* module : {"radiation", "superposition", "evapotranspiration", "snow",
                               "interception", "silting_up", "irrigation", "soil",
                               "surface_routing", "groundwater", "routing", "settings",
                               "point_output"})
        EXPECT_EQ(fixture.Count(std::string(module) + ".SetEndDate"), 1u) << module;
    EXPECT_EQ(fixture.Count("temperature.SetEndToCurrentDate"), 1u);
    EXPECT_EQ(fixture.Count("precipitation.SetEndToCurrentDate"), 1u);
    EXPECT_EQ(SigintDisposition(), &OnCtrlC);

    // A new mark, so that the flush found below belongs to ClearMemory and not to the run.
    const std::size_t mark = fixture.journal.size();
    fixture.run->ClearMemory();
    const Journal clearing = fixture.JournalFrom(mark);
    EXPECT_NE(std::find(clearing.begin(), clearing.end(), "temperature.FlushStatistics"), clearing.end())
        << "a cancelled run is cleared like one that reached its end";
}

TEST(CtrlCMenu, ChoiceTwoLogsTheWarningAndEndsTheProcessWith98WithoutClearing)
{
    MenuRun fixture("2");
    // The end of the process arrives here as an exception, so the test can read the status.
    try {
        fixture.run->run();
        FAIL() << "the process went on";
    } catch (const ProcessEnded& ended) {
        EXPECT_EQ(ended.status, 98);
    }
    EXPECT_NE(fixture.Find("program manually killed by pressing Ctrl-C and selecting 2!"), std::string::npos);
    EXPECT_EQ(fixture.Steps(), 1u);
    const Journal after = fixture.JournalFrom(fixture.mark);
    EXPECT_EQ(after.back(), "settings.IsCouplingActive") << "nothing runs after the decision";
    EXPECT_EQ(fixture.Count("routing.DeleteModule"), 0u);
}

TEST(CtrlCMenu, ChoiceThreeFlushesEveryModuleOnceAndGoesOn)
{
    MenuRun fixture("3");
    EXPECT_EQ(fixture.run->run(), 0);
    EXPECT_EQ(fixture.Steps(), 3u);
    const Journal calls = fixture.JournalFrom(fixture.mark);
    // The order differs from that of ClearMemory: silting_up comes before irrigation, and settings
    // before point_output.
    const Journal flushes = {"temperature.FlushStatistics", "precipitation.FlushStatistics",
                             "superposition.FlushStatistics", "evapotranspiration.FlushStatistics",
                             "snow.FlushStatistics", "interception.FlushStatistics",
                             "silting_up.FlushStatistics", "irrigation.FlushStatistics",
                             "soil.FlushStatistics", "surface_routing.FlushStatistics",
                             "groundwater.FlushStatistics", "routing.FlushStatistics",
                             "settings.FlushGridStatistics", "point_output.FlushAll"};
    const auto first = std::find(calls.begin(), calls.end(), flushes.front());
    ASSERT_NE(first, calls.end());
    // The 14 flushes must follow one another without a gap, so that many entries have to be left
    // from the first one on.
    ASSERT_GE(calls.end() - first, static_cast<std::ptrdiff_t>(flushes.size()));
    EXPECT_EQ(Journal(first, first + static_cast<std::ptrdiff_t>(flushes.size())), flushes);
    for (const std::string& flush : flushes) EXPECT_EQ(fixture.Count(flush), 1u) << flush;
    EXPECT_EQ(SigintDisposition(), &OnCtrlC);
}

TEST(CtrlCMenu, ASecondCtrlCBeforeTheMenuChangesNothing)
{
    MenuRun fixture("1");
    // Steps count from 1, so 0 switches the scripted signal off and the raises below are the only
    // ones.
    fixture.Variable(1).ctrlCAtStep = 0;
    std::raise(SIGINT);
    EXPECT_EQ(fixture.run->commandState, 1);
    EXPECT_EQ(SigintDisposition(), SIG_IGN);
    std::raise(SIGINT);
    EXPECT_EQ(fixture.run->commandState, 1);
    EXPECT_EQ(fixture.run->run(), 99);
    // The state is already 1 when the run starts, so the menu opens in step 1 and the run ends
    // after it, one step earlier than with a signal during step 1.
    EXPECT_EQ(fixture.Steps(), 1u);
}

}  // namespace command_menu_test
}  // namespace
