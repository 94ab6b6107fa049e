/*
 * Checks the coupling to an external model through semaphore files. The run waits until a file
 * appears, turns the command in its first line into commandState, and announces its own progress
 * in an inform file. CoupledRun and the scripted settings play the external model for whole runs,
 * while other tests call WaitForFile and the writing methods directly on an initialised
 * application. The commands lead to the same states as the Ctrl-C menu: 0 goes on, 1 finishes, 2
 * stops without saving and 3 flushes and goes on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "framework/kelvo_error.h"
#include "run_fixture.h"

namespace {
namespace external_sync_test {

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
        // The first wait comes before any grids are written, so the script has not answered yet;
        // without this file the run would find nothing to go on with.
        kelvotest::WriteFile(script.semaphoreFile, command);
        Init();
    }
    // Valid only while the run holds its settings, so not after ClearMemory; the cast throws if
    // they are of another type.
    RecordingSettings& Settings() const { return dynamic_cast<RecordingSettings&>(*run->settings); }
};

}  // namespace

TEST(ExternalCoupling, ByDaysTheRunWaitsAtEachNewDayAndWritesAtTheLastStepOfEachDay)
{
    CoupledRun fixture("Command=Continue;");
    EXPECT_EQ(fixture.run->run(), 0);
    RecordingSettings& settings = fixture.Settings();
    // The 48 hourly records reach from hour 0 of January 1 to hour 23 of January 2, so a new day
    // begins twice.
    EXPECT_EQ(settings.readDates, (std::vector<StepDate>{{2020, 1, 1, 0}, {2020, 1, 2, 0}}));
    EXPECT_EQ(settings.writtenDates, (std::vector<StepDate>{{2020, 1, 2, 0}, {2020, 1, 2, 23}}))
        << "dated by the next record, at the end by the last";
    // The flags stand for hour, day, month and year. The write between the days sets just the flag
    // of the coupling interval, the one at the end of the run sets all four.
    EXPECT_EQ(settings.writtenFlags, (std::vector<std::vector<int>>{{0, 1, 0, 0}, {1, 1, 1, 1}}));
    // A step that does not write accumulates instead: 48 steps less 2 writes leave 46.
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
    // The command is read at the wait of the first step; that step is completed and the run ends
    // with 99, as after choice 1 of the menu.
    EXPECT_EQ(finish.run->run(), 99);
    EXPECT_EQ(finish.Variable(1).interpolatedDates.size(), 1u);

    // Both records lie in the same day, so there is one wait and therefore one flush.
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
    // Text before the word Command and a missing semicolon do no harm, and ContinueLater counts as
    // Continue because the beginning matches. A blank after the equals sign, an unknown word or a
    // command in the second line leaves the state alone.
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
        // Set anew for each case; 7 is none of the states 0 to 3, so an ignored text can be told
        // from Continue, which gives 0.
        fixture.run->commandState = 7;
        // The result 1 says that the file was found, even if it is empty or holds no known
        // command.
        EXPECT_EQ(fixture.run->WaitForFile(file, 1), 1);
        EXPECT_EQ(fixture.run->commandState, c.state);
    }
}

TEST(ExternalCoupling, ChoiceTwoOfTheWaitingMenuFailsWith98)
{
    RunFixture fixture;
    fixture.Init();
    fixture.input.str("2");
    // The state a Ctrl-C leaves behind. As the file never appears, the answer 2 is what ends the
    // wait.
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
    // With 26 characters against 17 in the new text, a mere overwrite from the start would leave a
    // visible tail.
    kelvotest::WriteFile(target, "old content that is longer");
    fixture.run->WriteSemaphoreFile(target, "Command=Continue;");
    EXPECT_EQ(kelvotest::ReadFile(target), "Command=Continue;");
    fixture.run->WriteFinishCommand(target);
    EXPECT_EQ(kelvotest::ReadFile(target), "Command=Finish;");
    // The text goes into this file first and is then renamed to the target, so a reader never
    // meets a half-written command; nothing may be left over.
    EXPECT_FALSE(kelvotest::FileExists("Kelvo_Nuv_temporary_semaphore.file"));
}

TEST(ExternalCoupling, EachCouplingLetterWaitsAndWritesAtItsStepsOverTwoDaysOfHours)
{
    struct Case {
        char letter;
        std::size_t waits, writes;
        StepDate firstWrite;
        std::vector<int> firstFlags;  // hour, day, month, year
    };
    // Two days in January complete neither a month nor a year, so M and Y write once, at the end
    // of the run with all flags set. H writes after the step of hour 0, dated hour 1 by the next
    // record.
    const std::vector<Case> cases = {
        {'I', 48, 48, {2020, 1, 1, 1}, {1, 0, 0, 0}},  {'H', 48, 48, {2020, 1, 1, 1}, {1, 0, 0, 0}},
        {'D', 2, 2, {2020, 1, 2, 0}, {0, 1, 0, 0}},    {'M', 1, 1, {2020, 1, 2, 23}, {1, 1, 1, 1}},
        {'Y', 1, 1, {2020, 1, 2, 23}, {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.letter));
        RunFixture fixture;
        fixture.script.variables = {"temperature"};
        fixture.script.records = 48;
        fixture.script.coupling = true;
        fixture.script.couplingLetter = c.letter;
        fixture.script.semaphoreFile = fixture.dir.file("external.sem");
        fixture.script.semaphoreText = "Command=Continue;";
        fixture.script.informFile = fixture.dir.file("kelvo.sem");
        kelvotest::WriteFile(fixture.script.semaphoreFile, "Command=Continue;");
        fixture.Init();
        EXPECT_EQ(fixture.run->run(), 0);
        auto& settings = dynamic_cast<RecordingSettings&>(*fixture.run->settings);
        ASSERT_EQ(settings.readDates.size(), c.waits);
        // Whatever the letter, the first record begins a new interval, so the run waits there.
        EXPECT_EQ(settings.readDates.front(), (StepDate{2020, 1, 1, 0}));
        ASSERT_EQ(settings.writtenDates.size(), c.writes);
        EXPECT_EQ(settings.writtenDates.front(), c.firstWrite);
        EXPECT_EQ(settings.writtenDates.back(), (StepDate{2020, 1, 2, 23}));
        EXPECT_EQ(settings.writtenFlags.front(), c.firstFlags);
        EXPECT_EQ(settings.writtenFlags.back(), (std::vector<int>{1, 1, 1, 1})) << "the end of the run";
        EXPECT_EQ(static_cast<std::size_t>(
                      std::count(fixture.journal.begin(), fixture.journal.end(), "settings.AccumulateExternalGrids")),
                  48 - c.writes);
    }
}

TEST(ExternalCoupling, TheWaitOutlastsACtrlCAnsweredFromAClosedConsoleUntilThePeerWritesTheFile)
{
    RunFixture fixture;
    fixture.Init();
    fixture.input.str("");  // closed standard input answers like an empty line: go on waiting
    fixture.run->commandState = 1;
    const std::string file = fixture.dir.file("peer.sem");
    std::thread peer([file]() {
        // The delay leaves time for the menu to be shown and answered before the file appears.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        kelvotest::WriteFile(file, "Command=SaveAndContinue;");
    });
    EXPECT_EQ(fixture.run->WaitForFile(file, 10), 1);
    // Joined before the test ends, since destroying a thread that is still joinable terminates the
    // process.
    peer.join();
    // The command of the file replaces the state that the menu left.
    EXPECT_EQ(fixture.run->commandState, 3);
    EXPECT_NE(fixture.Find("Ctrl-C pressed while waiting for " + file), std::string::npos);
    // Searches on from one character past the first hit, so a second menu would be found.
    EXPECT_EQ(fixture.Find("Ctrl-C pressed while waiting", fixture.Find("Ctrl-C pressed while waiting") + 1),
              std::string::npos)
        << "the menu answered 0 is not shown again";
    EXPECT_NE(fixture.Find("found it! "), std::string::npos);
}

TEST(ExternalCoupling, ASemaphoreFileThatCannotBeWrittenFailsWith1009)
{
    RunFixture fixture;
    fixture.Init();
    // The directory is missing, so the renaming fails although the temporary file could be
    // written.
    const std::string target = fixture.dir.file("no_such_dir/inform.sem");
    try {
        fixture.run->WriteFinishCommand(target);
        FAIL() << "no error";
    } catch (const KelvoError& error) {
        EXPECT_EQ(error.code(), 1009);
    }
    EXPECT_NE(fixture.Find("error renaming Kelvo_Nuv_temporary_semaphore.file to semaphore file " + target),
              std::string::npos);
    // The temporary file has to be removed on the failing path too.
    EXPECT_FALSE(kelvotest::FileExists("Kelvo_Nuv_temporary_semaphore.file"));
}

}  // namespace external_sync_test
}  // namespace
