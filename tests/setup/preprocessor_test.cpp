/*
 * Runs the control-file preprocessor on small inputs and checks what it leaves behind: the
 * expanded copy with the suffix ".$$$", the error code, and the entries on the console and in the
 * XML diagnostics file. A test fills a fresh PreprocessorRun, calls Compile or CompileFile, and
 * then reads the results through the helpers of that struct. LogIsWellFormed destroys the log, so
 * it has to be the last check made on a run. The fixture cases compare whole files, while the
 * others build their text in place.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "framework/diagnostics_log.h"
#include "framework/kelvo_error.h"
#include "setup/model_settings.h"
#include "setup/preprocessor.h"
#include "support/test_files.h"

namespace {
namespace preprocessor_test {

namespace {

// Without the environment variable the path is relative to the working directory, so the tests
// then have to start from the folder that contains setup/.
std::string FixtureDirectory()
{
    const char* tests = std::getenv("KELVO_TEST_TOOLS");
    return std::string(tests ? tests : ".") + "/setup/fixtures/preprocessor/";
}

// One settings object with its own log and directory, preprocessing one control file.
struct PreprocessorRun {
    // The order of these members matters: they are built from top to bottom and destroyed in
    // reverse. The log needs dir and console, and settings holds a raw pointer to the log, so each
    // must be declared after what it uses.
    kelvotest::TempDir dir;
    std::ostringstream console;
    std::unique_ptr<DiagnosticsLog> log = std::make_unique<DiagnosticsLog>(dir.file("diag.xml"), 4, &console);
    // Kept as a copy because the file is still read after LogIsWellFormed has destroyed the log
    // object.
    std::string logFile = log->FileName();
    int constructorCode = -1;
    ModelSettings settings{constructorCode, log.get(), "control.txt", nullptr, 0, 2, nullptr};
    std::string controlFile = dir.file("control.txt");
    std::string preprocessedName;

    // Preprocesses a control file of the given text; the error code, 0 on success.
    int Compile(const std::string& text)
    {
        kelvotest::WriteFile(controlFile, text);
        return CompileFile(controlFile);
    }
    // Turns a KelvoError into its code so that tests can compare numbers. An exception of another
    // type passes through and fails the test.
    int CompileFile(const std::string& name)
    {
        try {
            settings.CompileSymbols(name, preprocessedName);
        } catch (const KelvoError& error) {
            return error.code();
        }
        return 0;
    }
    // Reads the copy beside controlFile only; a test that preprocesses a file under another name
    // has to read its copy itself.
    std::string Output() const { return kelvotest::ReadFile(controlFile + ".$$$"); }
    // Level of the diagnostics-file line that holds fragment, -1 when there is none.
    int LevelOf(const std::string& fragment) const
    {
        // Finds the first occurrence of the fragment, steps back to the nearest line tag before it
        // and reads the single digit there: level="2" gives '2' - '0' = 2. The fragment must be
        // spelled as in the XML, with a quote written as &quot;, and must not run across a line
        // break of the log.
        const std::string xml = kelvotest::ReadFile(logFile);
        const std::size_t at = xml.find(fragment);
        if (at == std::string::npos) return -1;
        const std::string head = "<line level=\"";
        return xml[xml.rfind(head, at) + head.size()] - '0';
    }
    // True when the console shows text and the diagnostics file holds first as a fatal line.
    bool LoggedFatal(const std::string& text, const std::string& first) const
    {
        return console.str().find(text) != std::string::npos && LevelOf(first) == 0;
    }
    // Closes the log and tells whether its file is well-formed XML.
    bool LogIsWellFormed()
    {
        // The pointer in settings is cleared first so that it does not outlive the log it refers
        // to. The check needs xmllint on the search path.
        settings.log = nullptr;
        log.reset();
        return kelvotest::RunCommand("xmllint --noout '" + logFile + "' 2>/dev/null") == 0;
    }
};

// The search resumes one character after each hit, so overlapping matches count: "aa" occurs twice
// in "aaa".
std::size_t Occurrences(const std::string& text, const std::string& pattern)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(pattern); at != std::string::npos; at = text.find(pattern, at + 1)) ++count;
    return count;
}

}  // namespace

TEST(Preprocessor, WritesTheExpectedCopyOfEveryFixtureByteForByte)
{
    const char* cases[] = {"no_symbols",          "comments_and_blank_lines",
                           "directory_joiner",    "symbol_before_semicolon",
                           "last_line_without_end", "last_line_with_end",
                           "indented_set_and_nested_symbols", "first_definition_wins"};
    for (const char* name : cases) {
        PreprocessorRun run;
        const std::string fixture = FixtureDirectory() + name + ".txt";
        // Working on a copy in the temporary directory puts the output there as well; beside the
        // fixture it would overwrite the expected ".$$$" file.
        std::filesystem::copy_file(fixture, run.controlFile);
        ASSERT_EQ(run.CompileFile(run.controlFile), 0) << name << "\n" << run.console.str();
        EXPECT_EQ(run.Output(), kelvotest::ReadFile(fixture + ".$$$")) << name;
        EXPECT_EQ(run.preprocessedName, run.controlFile + ".$$$") << name;
        EXPECT_EQ(run.settings.ControlFileName, run.controlFile + ".$$$") << name;
    }
}

TEST(Preprocessor, AnUndefinedSymbolEndsWithCode17NamingItsLine)
{
    struct Case {
        const char* text;
        const char* line;  // the line as the entry shows it
        int lineNumber;
    };
    // The first case carries "<" and "&" into the log, which makes the well-formedness check below
    // a test of escaping. The second shows that a value cannot use a symbol defined further down.
    // In the third, $ab is looked up as a whole name and not as $a followed by "b".
    const Case cases[] = {
        {"[grids]\nx = 1\nfile <$data//z.asc> & more\n", "file <$data//z.asc> & more", 3},
        {"$set $a = $b/x\n$set $b = 1\n", "$b/x", 1},  // the value is expanded on its own
        {"$set $a = 1\nk = $ab\n", "k = $ab", 2},
        {"$set $a = 1\nk = $\n", "k = $", 2},
    };
    for (const Case& c : cases) {
        PreprocessorRun run;
        EXPECT_EQ(run.Compile(c.text), 17) << c.text;
        const std::string at = "undefined symbol at line " + std::to_string(c.lineNumber) + ":";
        const std::string rule(59, '-');
        EXPECT_TRUE(run.LoggedFatal("\n" + rule + "\npossible error in control file!\n" + at + "\n" + c.line +
                                        "\n\n" + rule + "\n",
                                    at))
            << run.console.str();
        EXPECT_TRUE(run.LogIsWellFormed()) << c.text;
    }
}

TEST(Preprocessor, EqualTextValuesGiveOneInformationNamingBothSymbolsAndNumbersNone)
{
    PreprocessorRun run;
    ASSERT_EQ(run.Compile("$set $in = /data/\n$set $out = /data/\n$set $n1 = 5\n$set $n2 = 5\n"
                          "$set $i1 = inf\n$set $i2 = inf\n$set $e1 = 1e3\n$set $e2 = 1e3\nk $in\n"),
              0);
    const std::string console = run.console.str();
    // A count of one shows that the pair is not reported a second time with its names swapped, and
    // that the equal pairs 5, inf and 1e3 count as numbers.
    EXPECT_EQ(Occurrences(console, "content of symbol"), 1u) << console;
    EXPECT_NE(console.find("\n------------------------ WARNING --------------------------\n"
                           "possible error in control file!\n"
                           "content of symbol $in is the same as symbol $out, \n (which is: /data/).\n"
                           "this may lead to collusions!\n" + std::string(59, '-') + "\n"),
              std::string::npos)
        << console;
    EXPECT_EQ(run.LevelOf("content of symbol $in is the same as symbol $out"), 3);
    EXPECT_EQ(run.Output(), "k /data/\n");
}

TEST(Preprocessor, WarnsOfAValueBeforeACommentAndOfSymbolsAndSectionsDefinedTwice)
{
    PreprocessorRun run;
    ASSERT_EQ(run.Compile("$set $in = a/\n[soil]\nk = 0.25# cut\nm = 1 # kept\n# whole line\n"
                          "$set $in = b/\n[x]\n$in\n[soil]\nk = 7\n"),
              0);
    // The character before "#" goes, as the comment rule says; the warning names the line.
    EXPECT_EQ(run.Output(), "[soil]\nk = 0.2\nm = 1\n[x]\na/\n[soil]\nk = 7\n");
    EXPECT_EQ(run.LevelOf("control file line 3: the value directly before &quot;#&quot; loses its last character"),
              2);
    EXPECT_EQ(run.LevelOf("line 4: the value"), -1);
    EXPECT_EQ(run.LevelOf("line 5: the value"), -1);
    EXPECT_EQ(run.LevelOf("control file line 6: symbol $in was defined before, at line 1; the definition at "
                          "line 1 acts"),
              2);
    EXPECT_EQ(run.LevelOf("section [soil] stands at line 2 and again at line 9; the one at line 2 acts"), 2);
    EXPECT_EQ(run.LevelOf("section [x]"), -1);
    EXPECT_TRUE(run.LogIsWellFormed());
}

TEST(Preprocessor, ControlFileDirectoryNamesTheFolderOfTheControlFileUnlessTheFileDefinesIt)
{
    PreprocessorRun run;
    std::filesystem::create_directory(run.dir.file("run"));
    const std::string folder = run.dir.file("run") + "/";
    // The folder already ends in "/", and the "//" after a symbol only joins, so it disappears:
    // the folder followed by "//data/" becomes the folder plus "data/".
    kelvotest::WriteFile(folder + "a.ctl", "$set $in = $ControlFileDirectory//data/\n$in//x.asc\n"
                                           "$ControlFileDirectory//out/ # here\n");
    // The folder as the command line names it: a doubled "/" would be taken for a joiner.
    ASSERT_EQ(run.CompileFile(run.dir.file("/run//a.ctl")), 0) << run.console.str();
    EXPECT_EQ(kelvotest::ReadFile(folder + "a.ctl.$$$"), folder + "data/x.asc\n" + folder + "out/\n");

    // A file's own definition of the name wins, also on lines before it.
    kelvotest::WriteFile(folder + "b.ctl", "$ControlFileDirectory//x\n$set $ControlFileDirectory = mine/\n");
    ASSERT_EQ(run.CompileFile(folder + "b.ctl"), 0) << run.console.str();
    EXPECT_EQ(kelvotest::ReadFile(folder + "b.ctl.$$$"), "mine/x\n");

    // A name without a folder still yields a prefix ending in "/", so text can be appended to the
    // result in each case.
    EXPECT_EQ(ControlFileDirectory("a.ctl"), "./");
    EXPECT_EQ(ControlFileDirectory("examples/cucharas/cucharas.ctl"), "examples/cucharas/");
    EXPECT_EQ(ControlFileDirectory("/runs//b/c.ctl"), "/runs/b/");
}

TEST(Preprocessor, RefusesOverlongTextsTooManySymbolsAndSelfReferencesWithCode17)
{
    const std::string x299(299, 'x');
    std::string manySymbols;
    for (int i = 1; i <= 2000; ++i)
        manySymbols += "$set $s" + std::to_string(i) + " = v" + std::to_string(i) + "\n";
    struct Case {
        std::string text;
        std::string entry;
    };
    // The limits lie at the edge: 1200 characters are already refused, with or without a line end.
    // Five values of 299 characters, four blanks and "k = " make 1503. The "$" counts as part of a
    // name, so "$" plus 299 letters is 300 and one too many.
    const Case cases[] = {
        {"a\n" + std::string(1200, 'y') + "\n", "line longer than 1200 characters at line 2:"},
        {"a\n" + std::string(1200, 'y'), "line longer than 1200 characters at line 2:"},
        {"$set $v = " + x299 + "\nk = $v $v $v $v $v\n",
         "line longer than 1200 characters after substitution at line 2:"},
        {manySymbols, "more than 1999 symbols at line 2000:"},
        {"$set $" + x299 + " = 1\n", "symbol name longer than 299 characters at line 1:"},
        {"$set $v = " + x299 + "x\n", "value of symbol $v longer than 299 characters at line 1:"},
        {"$set $w = ab\n$set $v = " + x299.substr(1) + "$w\n",
         "value of symbol $v longer than 299 characters at line 2:"},
        {"$set $a = x$a\n", "symbol $a refers to itself at line 1:\nx$a\n"},
        {"$set $a = 1\n$set $b = $b\n", "symbol $b refers to itself at line 2:"},
        {"x\n$set $a =\n", "incomplete symbol definition (expected: $set name = value) at line 2:"},
        {"$set $a = #1\n", "symbol $a without a value at line 1:"},
        // The value is one word: a second one (not a comment) would be dropped unseen.
        {"x\n$set $a = out put # the folder\n",
         "the value of symbol $a is more than one word (out put): a value holds no blank at line 2:"},
    };
    for (const Case& c : cases) {
        PreprocessorRun run;
        EXPECT_EQ(run.Compile(c.text), 17) << c.entry;
        // Cut at the first colon, because some entries go on over a line break, which LevelOf
        // could not match as one fragment.
        const std::string first = c.entry.substr(0, c.entry.find(':'));
        EXPECT_TRUE(run.LoggedFatal("possible error in control file!\n" + c.entry, first))
            << c.entry << "\n" << run.console.str().substr(0, 2000);
        EXPECT_TRUE(run.LogIsWellFormed()) << c.entry;
    }
}

TEST(Preprocessor, TakesTextsUpToTheirLimits)
{
    const std::string x299(299, 'x');
    PreprocessorRun run;
    const std::string longLine(1199, 'y');
    // Each text has the greatest accepted length: "$" plus 298 letters is a name of 299, and the
    // last line expands to 4 * 299 + 3 blanks = 1199 characters, as long as longLine.
    ASSERT_EQ(run.Compile("$set $" + std::string(298, 'n') + " = " + x299 + "\n$set $v = " + x299 + "\n" +
                          longLine + "\n$v $v $v $v\n"),
              0)
        << run.console.str().substr(0, 2000);
    EXPECT_EQ(run.Output(), longLine + "\n" + x299 + " " + x299 + " " + x299 + " " + x299 + "\n");
}

TEST(Preprocessor, SymbolsThatExpandIntoEachOtherEndWithCode17)
{
    PreprocessorRun run;
    // The table is filled by hand because a control file cannot produce this cycle: a value naming
    // a symbol not yet defined ends as undefined. Symbols start at index 1, with slot 0 left
    // blank, and the 2 passed below matches the two entries.
    SymbolTable symbols;
    symbols.names = {"", "$a", "$b"};
    symbols.values = {"", "$b", "$a"};
    std::string line = " k = $a\n";
    EXPECT_THROW(
        try { run.settings.ReplaceSymbols(line, 4, symbols, 2); } catch (const KelvoError& error) {
            EXPECT_EQ(error.code(), 17);
            throw;
        },
        KelvoError);
    EXPECT_TRUE(run.LoggedFatal("symbols expand without end at line 4:\nk = $a\n",
                                "symbols expand without end at line 4:"));
}

TEST(Preprocessor, FilesThatCannotBeOpenedEndWithCode28)
{
    {
        PreprocessorRun run;
        const std::string missing = run.dir.file("missing.txt");
        EXPECT_EQ(run.CompileFile(missing), 28);
        EXPECT_TRUE(run.LoggedFatal("error opening " + missing, "error opening " + missing));
        EXPECT_TRUE(run.LogIsWellFormed());
    }
    {
        PreprocessorRun run;
        // A directory under the output name makes opening the copy for writing fail while the
        // control file itself stays readable, so this reaches the second of the two open errors.
        std::filesystem::create_directory(run.controlFile + ".$$$");
        EXPECT_EQ(run.Compile("a\n"), 28);
        const std::string entry = "error opening " + run.controlFile + ".$$$";
        EXPECT_TRUE(run.LoggedFatal(entry, entry));
        EXPECT_TRUE(run.LogIsWellFormed());
    }
}

}  // namespace preprocessor_test
}  // namespace
