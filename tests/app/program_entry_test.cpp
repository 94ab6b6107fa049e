/*
 * Checks how the command line is split into diagnostics options, dump options and control files,
 * and how the control files are then run in turn. Arguments turns a list of texts into the argc
 * and argv that the functions take, with the program name at index 0. ReadProgramOptions keeps the
 * index of each diagnostics option it used, and IsControlFile needs these indices to judge the
 * other arguments. The last test sends two runs through RunControlFiles, with the calls recorded
 * in the journal of RunFixture.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/dump_options.h"
#include "app/program_entry.h"
#include "framework/kelvo_error.h"
#include "framework/memory_handling.h"
#include "run_fixture.h"
#include "support/test_log.h"

namespace {
namespace program_entry_test {

namespace {

// An argument vector that keeps its texts.
struct Arguments {
    explicit Arguments(std::vector<std::string> texts) : texts(std::move(texts))
    {
        // The parameter hides the member of the same name and has been moved from, hence
        // this->texts.
        for (std::string& text : this->texts) pointers.push_back(text.data());
    }
    int argc() const { return static_cast<int>(pointers.size()); }
    // Unlike the argv of main, the array has no null pointer behind the last argument, so readers
    // must stop at argc.
    char** argv() { return pointers.data(); }
    // The pointers lead into these strings, so the list must not change once the constructor is
    // done.
    std::vector<std::string> texts;
    std::vector<char*> pointers;
};

}  // namespace

TEST(ProgramEntry, DiagnosticsLevelIsReadFromItsNameInAnyCase)
{
    // Any text that is not one of the names, even an empty one or a name with a trailing blank,
    // gives 4, the same as DEBUG.
    const std::vector<std::pair<std::string, int>> cases = {
        {"FATAL", 0}, {"error", 1}, {"Warning", 2}, {"info", 3}, {"DEBUG", 4}, {"verbose", 4},
        {"", 4},      {"INFO ", 4}};
    for (const auto& [text, level] : cases) EXPECT_EQ(DiagnosticsLevelOf(text), level) << text;
}

TEST(ProgramEntry, OnlyTheLastOfEachDiagnosticsOptionIsAnOptionAndDumpArgumentsAreNeverRun)
{
    // The later option wins: index 4 over index 1 for the file, index 9 over index 3 for the
    // level. The ones passed over are then ordinary arguments and count as control files.
    // Arguments 5 to 8 contain a dump option somewhere in their text, even within a path, and are
    // left out. The last one lacks the colon, so it is no option.
    Arguments arguments({"kelvo", "-diagfile:first.xml", "a.ctl", "-diaglevel:info",
                         "-diagfile:second.xml", "runs/-dumpmode/b.ctl", "-dumpmode:3",
                         "-closeAfterDump", "x-repairAfterDump", "-diaglevel:error", "c.ctl",
                         "-diaglevelinfo"});
    const ProgramOptions options = ReadProgramOptions(arguments.argc(), arguments.argv());
    EXPECT_EQ(options.diagnosticsFile, "second.xml");
    EXPECT_EQ(options.diagnosticsLevel, 1);
    EXPECT_EQ(options.fileArgument, 4);
    EXPECT_EQ(options.levelArgument, 9);
    std::vector<std::string> controlFiles;
    for (int i = 1; i < arguments.argc(); ++i)
        if (IsControlFile(options, i, arguments.texts[i])) controlFiles.push_back(arguments.texts[i]);
    EXPECT_EQ(controlFiles, (std::vector<std::string>{"-diagfile:first.xml", "a.ctl",
                                                      "-diaglevel:info", "c.ctl",
                                                      "-diaglevelinfo"}));
}

TEST(ProgramEntry, AnEmptyDiagnosticsFileOptionStillCountsAsOption)
{
    Arguments arguments({"kelvo", "-diagfile:"});
    const ProgramOptions options = ReadProgramOptions(arguments.argc(), arguments.argv());
    EXPECT_EQ(options.diagnosticsFile, "");
    // The option is recognised by its index, not by its value, so an empty name must not turn it
    // into a control file.
    EXPECT_FALSE(IsControlFile(options, 1, arguments.texts[1]));
}

TEST(ProgramEntry, UsageLogsBothEntriesAndFailsWith2)
{
    kelvotest::LogCapture capture;
    try {
        FailWithUsage(capture.log);
        // Reached only if the call returns, which it must not do.
        FAIL() << "no error";
    } catch (const KelvoError& error) {
        EXPECT_EQ(error.code(), 2);
    }
    const std::string console = capture.Console();
    const std::size_t usage = console.find("\nusage: kelvovz[o]<32|64>|dadadeva64 <1-st cntrl-file> ");
    const std::size_t dump = console.find("\n-dumpmode: if soil moisture");
    ASSERT_NE(usage, std::string::npos);
    // A search without a hit gives npos, the largest value, and would pass here; the two searches
    // that start at dump would then fail.
    EXPECT_LT(usage, dump);
    EXPECT_NE(console.find("\n-closeAfterDump: Kelvo stops", dump), std::string::npos);
    EXPECT_NE(console.find("\n-repairAfterDump: let Kelvo try", dump), std::string::npos);
}

TEST(DumpOptions, ReadFromEveryArgumentBySubstring)
{
    struct Case {
        std::vector<std::string> arguments;
        bool dumpMode, close, repair;
        long maximum;
    };
    // The number is read from the start of the text behind the colon: "12abc" gives 12, and a
    // blank or a sign may come first. The last maximum wins, 7 over 5. An argument with -dumpmode
    // in it is not searched for the other two options, so "-dumpmode-closeAfterDump" sets the dump
    // mode alone, while a diagnostics file name can switch on the closing.
    const std::vector<Case> cases = {
        {{"a.ctl"}, false, false, false, 0},
        {{"-dumpmode"}, true, false, false, 0},
        {{"-dumpmode:12abc"}, true, false, false, 12},
        {{"-dumpmode: -3"}, true, false, false, -3},
        {{"-dumpmode:5", "-dumpmode:+7", "-closeAfterDump"}, true, true, false, 7},
        {{"-repairAfterDump", "-diagfile:x-closeAfterDump"}, false, true, true, 0},
        {{"-dumpmode-closeAfterDump"}, true, false, false, 0},
    };
    kelvotest::LogCapture capture;
    MemoryHandling reporter;
    reporter.log = &capture.log;
    for (const Case& c : cases) {
        std::vector<std::string> texts = {"kelvo"};
        texts.insert(texts.end(), c.arguments.begin(), c.arguments.end());
        Arguments arguments(texts);
        const DumpOptions options = ReadDumpOptions(reporter, arguments.argc(), arguments.argv());
        SCOPED_TRACE(c.arguments.front());
        EXPECT_EQ(options.dumpMode, c.dumpMode);
        EXPECT_EQ(options.closeAfterDump, c.close);
        EXPECT_EQ(options.repairAfterDump, c.repair);
        EXPECT_EQ(options.maxDumpFiles, c.maximum);
    }
    // One log serves all cases, so the entry of the third case is still there after the loop.
    EXPECT_NE(capture.Console().find("max dumpfiles given in argument -dumpmode:12abc read as 12 ("),
              std::string::npos);
}

TEST(DumpOptions, AMaximumWithoutLeadingNumberFailsWith1061NamingTheArgument)
{
    // Covers no digits, nothing at all, a blank before a letter, and 20 digits, which are more
    // than a 64-bit long can hold.
    for (const std::string argument :
         {"-dumpmode:abc", "-dumpmode:", "-dumpmode: x1", "-dumpmode:99999999999999999999"}) {
        kelvotest::LogCapture capture;
        MemoryHandling reporter;
        reporter.log = &capture.log;
        Arguments arguments({"kelvo", "a.ctl", argument});
        try {
            ReadDumpOptions(reporter, arguments.argc(), arguments.argv());
            FAIL() << argument;
        } catch (const KelvoError& error) {
            EXPECT_EQ(error.code(), 1061);
        }
        EXPECT_NE(capture.Console().find(
                      "Error in argument list: invalid number of max dumpfiles given in argument " +
                      argument),
                  std::string::npos);
    }
}

TEST(ProgramEntry, EveryControlFileIsOneRunInOrderAndTheLastResultIsTheStatus)
{
    // Each run raises Ctrl-C in its first step; the console answers 1 (cancel, 99) or 0.
    for (const auto& [answers, status] : {std::pair<std::string, int>{"1 0", 0}, {"0 1", 99}}) {
        SCOPED_TRACE(answers);
        kelvotest::RunFixture fixture;
        fixture.script.variables = {"temperature"};
        fixture.script.records = 2;
        fixture.script.ctrlCAtStep = 1;
        // Each run takes one answer: "1 0" cancels the first run and lets the second finish, which
        // gives status 0, while "0 1" ends with 99.
        fixture.input.str(answers);
        // The same control file is named twice with -dumpmode in between, so exactly two runs must
        // follow.
        Arguments arguments({"kelvo", fixture.script.controlFile, "-dumpmode",
                             fixture.script.controlFile});
        const ProgramOptions options = ReadProgramOptions(arguments.argc(), arguments.argv());
        EXPECT_EQ(RunControlFiles(*fixture.log, arguments.argc(), arguments.argv(), options,
                                  fixture.Environment()),
                  status);
        EXPECT_EQ(std::count(fixture.journal.begin(), fixture.journal.end(), "settings.construct"), 2);
        EXPECT_EQ(std::count(fixture.journal.begin(), fixture.journal.end(), "settings.destroyed"), 2);
        // Each search starts where the one before ended, which proves the order: start, clearing,
        // second start.
        const std::size_t first = fixture.Find("end of initialization reached...");
        const std::size_t cleared = fixture.Find("deleting modules...", first);
        const std::size_t second = fixture.Find("end of initialization reached...", cleared);
        EXPECT_NE(second, std::string::npos) << "the second run starts after the first is cleared";
    }
}

}  // namespace program_entry_test
}  // namespace
