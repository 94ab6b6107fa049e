#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "framework/kelvo_error.h"
#include "run_fixture.h"

using kelvotest::RecordingSettings;
using kelvotest::RunFixture;
using kelvotest::StepDate;

namespace {

// A run coupled by days with hourly records over two days, whose external model answers
// with the given command each time it has taken the grids.
struct CoupledRun : RunFixture {
    explicit CoupledRun(const std::string& command, int records = 48)
    {
        script.variables = {"temperature"};
        script.records = records;
        script.coupling = true;
        script.couplingLetter = 'D';
        script.semaphoreFile = dir.file("external.sem");
        script.semaphoreText = command;
        script.informFile = dir.file("kelvo.sem");
        script.informContent = "Command=Continue;";
        kelvotest::WriteFile(script.semaphoreFile, command);
        Init();
    }
    RecordingSettings& Settings() const { return dynamic_cast<RecordingSettings&>(*run->settings); }
};

}  // namespace

TEST(ExternalCoupling, ByDaysTheRunWaitsAtEachNewDayAndWritesAtTheLastStepOfEachDay)
{
    CoupledRun fixture("Command=Continue;");
    EXPECT_EQ(fixture.run->run(), 0);
    RecordingSettings& settings = fixture.Settings();
    EXPECT_EQ(settings.readDates, (std::vector<StepDate>{{2020, 1, 1, 0}, {2020, 1, 2, 0}}));
    EXPECT_EQ(settings.writtenDates, (std::vector<StepDate>{{2020, 1, 2, 0}, {2020, 1, 2, 23}}))
        << "dated by the next record, at the end by the last";
    EXPECT_EQ(settings.writtenFlags, (std::vector<std::vector<int>>{{0, 1, 0, 0}, {1, 1, 1, 1}}));
    EXPECT_EQ(std::count(fixture.journal.begin(), fixture.journal.end(), "settings.AccumulateExternalGrids"), 46);
    EXPECT_EQ(kelvotest::ReadFile(fixture.script.informFile), "Command=Finish;");
    EXPECT_EQ(kelvotest::ReadFile(fixture.script.informFile + "_Done"), "Command=Finish;");
    EXPECT_NE(fixture.Find("waiting for external synchronisation file " + fixture.script.semaphoreFile +
                           "...found it! "),
              std::string::npos);
}

TEST(ExternalCoupling, TheCommandOfTheSemaphoreFileSteersTheRun)
{
    CoupledRun finish("Command=Finish;");
    EXPECT_EQ(finish.run->run(), 99);
    EXPECT_EQ(finish.Variable(1).interpolatedDates.size(), 1u);

    CoupledRun flush("Command=SaveAndContinue;", 2);
    EXPECT_EQ(flush.run->run(), 0);
    EXPECT_EQ(std::count(flush.journal.begin(), flush.journal.end(), "routing.FlushStatistics"), 1);

    CoupledRun stop("Command=StopWithoutSaving;", 2);
    EXPECT_THROW(stop.run->run(), kelvotest::ProcessEnded);
}

TEST(ExternalCoupling, OnlyTheWordRightAfterCommandInTheFirstLineCounts)
{
    struct Case {
        const char* text;
        int state;  // 7: left as it was
    };
    const std::vector<Case> cases = {
        {"Command=SaveAndContinue;", 3}, {"Command=Continue;", 0},   {"Command=ContinueLater", 0},
        {"Command=Finish;", 1},          {"Command=StopWithoutSaving", 2},
        {"xx Command=Finish", 1},        {"first line\nCommand=Finish;", 7},
        {"", 7},                         {"Command=Bogus;", 7},      {"Command= Finish;", 7},
    };
    RunFixture fixture;
    fixture.Init();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string file = fixture.dir.file("external.sem");
        kelvotest::WriteFile(file, c.text);
        fixture.run->commandState = 7;
        EXPECT_EQ(fixture.run->WaitForFile(file, 1), 1);
        EXPECT_EQ(fixture.run->commandState, c.state);
    }
}

TEST(ExternalCoupling, ChoiceTwoOfTheWaitingMenuFailsWith98)
{
    RunFixture fixture;
    fixture.Init();
    fixture.input.str("2");
    fixture.run->commandState = 1;
    try {
        fixture.run->WaitForFile(fixture.dir.file("never.sem"), 1);
        FAIL() << "no error";
    } catch (const KelvoError& error) {
        EXPECT_EQ(error.code(), 98);
    }
    EXPECT_NE(fixture.Find("Ctrl-C pressed while waiting for " + fixture.dir.file("never.sem") +
                           "\nCancel the model? \n0 = no (continue)\n2 = cancel now without saving "
                           "buffers!\n\nchoose one of the above options: "),
              std::string::npos);
    EXPECT_NE(fixture.Find("Exception in Modellapplication::WaitForFile() caught!"), std::string::npos);
}

TEST(ExternalCoupling, SemaphoreFilesAppearWholeUnderTheirName)
{
    RunFixture fixture;
    fixture.Init();
    const std::string target = fixture.dir.file("inform.sem");
    kelvotest::WriteFile(target, "old content that is longer");
    fixture.run->WriteSemaphoreFile(target, "Command=Continue;");
    EXPECT_EQ(kelvotest::ReadFile(target), "Command=Continue;");
    fixture.run->WriteFinishCommand(target);
    EXPECT_EQ(kelvotest::ReadFile(target), "Command=Finish;");
    EXPECT_FALSE(kelvotest::FileExists("Kelvo_Nuv_temporary_semaphore.file"));
}
