/*
 * Exercises DiagnosticsLog through its two outputs: the console, replaced here by a string stream,
 * and the XML file, which is read back from disk. Where the finished file matters, the log lives
 * in an inner scope, because its destructor adds the finish line that the checks expect. One table
 * of cases covers levels, thresholds, escaping and encoding by comparing both outputs exactly. The
 * other tests cover file naming, the fallback when a file cannot be opened, failing writes, and
 * the state of the file while the log is still open.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <iomanip>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "framework/diagnostics_log.h"
#include "framework/kelvo_error.h"
#include "support/test_files.h"

namespace {
namespace diagnostics_log_test {

namespace {

const std::string Head = "(mpi-rank  0) ";

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The description goes in as given, so callers must pass it already escaped, as the file should
// hold it. The blank after description= is part of the expected format.
std::string Line(int level, const std::string& description)
{
    return "\t<line level=\"" + std::to_string(level) + "\" description= \"" + description +
           "\"/>";
}

bool WellFormed(const std::string& path)
{
    return kelvotest::RunCommand("xmllint --noout '" + path + "' 2>/dev/null") == 0;
}

// Local time in whole seconds, in the form the log uses. The fields have fixed width and run from
// year to second, so comparing two stamps as strings compares the times.
std::string NowStamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::ostringstream stamp;
    stamp << std::put_time(&local, "%Y-%m-%dT%H:%M:%S");
    return stamp.str();
}

// Runs the current test inside a fresh temporary working directory.
class InTempWorkingDirectory {
public:
    // The member dir is declared before previous, so the temporary directory exists by the time
    // the body enters it.
    InTempWorkingDirectory() : previous(std::filesystem::current_path())
    {
        std::filesystem::current_path(dir.path());
    }
    // This body runs before the members are destroyed, so the process has left the temporary
    // directory by the time dir goes away.
    ~InTempWorkingDirectory() { std::filesystem::current_path(previous); }
    InTempWorkingDirectory(const InTempWorkingDirectory&) = delete;
    InTempWorkingDirectory& operator=(const InTempWorkingDirectory&) = delete;

private:
    kelvotest::TempDir dir;
    std::filesystem::path previous;
};

struct LogCase {
    const char* name;
    // Highest level that reaches the file: with 2 a WARNING (2) is kept and an INFO (3) dropped.
    // The console shows both.
    int threshold;
    std::function<void(DiagnosticsLog&)> write;
    std::vector<std::string> fileLines;  // between the start line and the finish line
    std::string console;
};

}  // namespace

TEST(DiagnosticsLog, EntriesReachConsoleAndFileAsLevelsThresholdsAndEscapingRequire)
{
    // The prefixes give the levels FATAL 0, ERROR 1, WARNING 2, INFO 3 and DEBUG 4, and an entry
    // without a prefix gets 4. The console drops the prefix and shows the text unescaped; in the
    // file a newline becomes a semicolon.
    const std::vector<LogCase> cases = {
        {"ampersand", 4, [](DiagnosticsLog& log) { log << "INFO: salt & pepper[end-entry]"; },
         {Line(3, "salt &amp; pepper")}, "salt & pepper\n" + Head},
        {"newlines", 4, [](DiagnosticsLog& log) { log << "WARNING: first\nsecond\n[end-entry]"; },
         {Line(2, "first;second;")}, "first\nsecond\n\n" + Head},
        {"hyphen runs", 4,
         [](DiagnosticsLog& log) {
             // In the file a run of hyphens is cut to two: the 76 hyphens and the three after a
             // both become --, while -- and a single - stay.
             log << "INFO: " + std::string(76, '-') + " a---b--c-d[end-entry]";
         },
         {Line(3, "-- a--b--c-d")}, std::string(76, '-') + " a---b--c-d\n" + Head},
        {"markup characters", 4,
         [](DiagnosticsLog& log) { log << "ERROR: <tag> 'single' \"double\" &lt;[end-entry]"; },
         {Line(1, "&lt;tag&gt; &apos;single&apos; &quot;double&quot; &amp;lt;")},
         "<tag> 'single' \"double\" &lt;\n" + Head},
        {"number first", 4, [](DiagnosticsLog& log) { log << 42 << " cells" << "[end-entry]"; },
         {Line(4, "42 cells")}, "42 cells\n" + Head},
        {"number first, threshold 3", 3,
         [](DiagnosticsLog& log) { log << 5 << " dropped[end-entry]"; }, {},
         "5 dropped\n" + Head},
        {"width first", 4,
         [](DiagnosticsLog& log) { log << std::setw(6) << "ab" << "[end-entry]"; },
         {Line(4, "    ab")}, "    ab\n" + Head},
        {"info under threshold 2", 2,
         [](DiagnosticsLog& log) {
             log << "INFO: hidden " << 7 << "[end-entry]" << "WARNING: shown[end-entry]";
         },
         {Line(2, "shown")}, "hidden 7\n" + Head + "shown\n" + Head},
        {"info then warning in one entry, threshold 2", 2,
         [](DiagnosticsLog& log) { log << "INFO: hidden " << "WARNING: shown[end-entry]"; },
         {Line(2, "shown")}, "hidden shown\n" + Head},
        {"info never ended, threshold 2", 2, [](DiagnosticsLog& log) { log << "INFO: open"; },
         {}, "open"},
        {"warning then info, threshold 2", 2,
         [](DiagnosticsLog& log) {
             // A new prefix inside an open entry ends the line in the file and starts one with its
             // own level, while the console just runs on. Here the second part, level 3, is above
             // the threshold and leaves no line.
             log << "WARNING: low water" << " at" << "INFO: gauge " << 3 << "[end-entry]";
         },
         {Line(2, "low water at")}, "low water atgauge 3\n" + Head},
        {"warning then info, threshold 4", 4,
         [](DiagnosticsLog& log) {
             log << "WARNING: low water" << " at" << "INFO: gauge " << 3 << "[end-entry]";
         },
         {Line(2, "low water at"), Line(3, "gauge 3")}, "low water atgauge 3\n" + Head},
        {"skip entry", 4, [](DiagnosticsLog& log) { log << "SKIP: press a key[end-entry]"; }, {},
         "press a key\n" + Head},
        {"skip inside an entry", 4,
         [](DiagnosticsLog& log) {
             // SKIP closes the ERROR line and keeps what follows, the number 1 included, out of
             // the file up to the end mark. The INFO entry after it is logged as usual.
             log << "ERROR: disk " << 9 << "SKIP: menu " << 1 << "[end-entry]"
                 << "INFO: next[end-entry]";
         },
         {Line(1, "disk 9"), Line(3, "next")}, "disk 9menu 1\n" + Head + "next\n" + Head},
        {"lone end-entry, threshold 4", 4, [](DiagnosticsLog& log) { log << "[end-entry]"; },
         {Line(4, "")}, "\n" + Head},
        {"lone end-entry, threshold 3", 3, [](DiagnosticsLog& log) { log << "[end-entry]"; }, {},
         "\n" + Head},
        {"fatal with a number", 0,
         [](DiagnosticsLog& log) {
             log << "FATAL: Exception " << 17 << " caught at top level!" << "[end-entry]";
         },
         {Line(0, "Exception 17 caught at top level!")},
         "Exception 17 caught at top level!\n" + Head},
        {"entry never ended", 4, [](DiagnosticsLog& log) { log << "INFO: open line"; },
         {Line(3, "open line")}, "open line"},
        {"numbers in default forms", 4,
         [](DiagnosticsLog& log) {
             // The numbers appear as a default output stream prints them, with six significant
             // digits: 123456789.0 becomes 1.23457e+08 and 0.1f stays 0.1.
             log << std::string("DEBUG: ") << 2.5 << " " << -3L << " " << 4000000000UL << " "
                 << 7u << " " << 1.0e-7 << " " << 0.1f << " " << 123456789.0 << "[end-entry]";
         },
         {Line(4, "2.5 -3 4000000000 7 1e-07 0.1 1.23457e+08")},
         "2.5 -3 4000000000 7 1e-07 0.1 1.23457e+08\n" + Head},
        {"characters", 4,
         [](DiagnosticsLog& log) { log << "INFO: a" << '<' << '&' << '"' << "[end-entry]"; },
         {Line(3, "a&lt;&amp;&quot;")}, "a<&\"\n" + Head},
        // The file stays UTF-8 XML; the console keeps the bytes.
        {"latin-1 file name", 4,
         [](DiagnosticsLog& log) { log << "FATAL: error opening Gew\xe4sser.asc[end-entry]"; },
         {Line(0, "error opening Gew\xc3\xa4sser.asc")}, "error opening Gew\xe4sser.asc\n" + Head},
        {"valid UTF-8 of two, three and four bytes", 4,
         [](DiagnosticsLog& log) { log << "INFO: Gew\xc3\xa4sser \xe2\x82\xac \xf0\x9f\x8c\x8a[end-entry]"; },
         {Line(3, "Gew\xc3\xa4sser \xe2\x82\xac \xf0\x9f\x8c\x8a")},
         "Gew\xc3\xa4sser \xe2\x82\xac \xf0\x9f\x8c\x8a\n" + Head},
        {"invalid UTF-8: overlong, surrogate, cut, stray, beyond U+10FFFF, U+FFFF", 4,
         [](DiagnosticsLog& log) {
             // The last piece is correctly encoded, but U+FFFF is not allowed in XML, so it is
             // treated like the broken ones. As an example of the conversion, byte C0 becomes the
             // two bytes C3 80.
             log << "INFO: \xc0\xaf|\xed\xa0\x80|\xe2\x82|\x80|\xf4\x90\x80\x80|\xef\xbf\xbf[end-entry]";
         },
         // Each byte that starts no valid character stands for its Latin-1 character.
         {Line(3, "\xc3\x80\xc2\xaf|\xc3\xad\xc2\xa0\xc2\x80|\xc3\xa2\xc2\x82|\xc2\x80|"
                  "\xc3\xb4\xc2\x90\xc2\x80\xc2\x80|\xc3\xaf\xc2\xbf\xc2\xbf")},
         "\xc0\xaf|\xed\xa0\x80|\xe2\x82|\x80|\xf4\x90\x80\x80|\xef\xbf\xbf\n" + Head},
        // Routine entries reach the file only; a warning or failure in one reaches the console.
        {"file-only entry between two entries", 4,
         [](DiagnosticsLog& log) {
             log << "INFO: before[end-entry]";
             // There is no prefix, so the level is 4, and the width of 5 applies to the 7 alone.
             // The console gets neither the text nor the rank head for this entry.
             log.FileOnly() << "write " << std::setw(5) << 7 << "[end-entry]";
             log << "INFO: after[end-entry]";
         },
         {Line(3, "before"), Line(4, "write     7"), Line(3, "after")},
         "before\n" + Head + "after\n" + Head},
        {"file-only entry with a failure inside", 4,
         [](DiagnosticsLog& log) { log.FileOnly() << "write a.txt" << "FATAL: error opening a.txt[end-entry]"; },
         {Line(4, "write a.txt"), Line(0, "error opening a.txt")}, "error opening a.txt\n" + Head},
        {"control characters", 4,
         [](DiagnosticsLog& log) { log << std::string("INFO: a") + '\0' + "b\x01" "c\td\re\x1b" "f\x7f[end-entry]"; },
         {Line(3, "a?b?c\td\re?f\x7f")}, std::string("a") + '\0' + "b\x01" "c\td\re\x1b" "f\x7f\n" + Head},
    };

    for (const LogCase& c : cases) {
        SCOPED_TRACE(c.name);
        kelvotest::TempDir dir;
        std::ostringstream console;
        {
            DiagnosticsLog log(dir.file("case.log"), c.threshold, &console);
            c.write(log);
        }
        const std::string path = dir.file("case_0.xml");
        const std::vector<std::string> lines = SplitLines(kelvotest::ReadFile(path));
        // Five head lines, the finish line and the closing tag are there even without entries.
        // With fewer, the iterator range below would run backwards, so the test stops here.
        ASSERT_GE(lines.size(), 7u);
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 5, lines.end() - 2), c.fileLines);
        EXPECT_EQ(console.str(), c.console);
        EXPECT_TRUE(WellFormed(path));
    }
}

TEST(DiagnosticsLog, FileHeadAndFinishLinesCarryTheNamespacesAndLocalTimeStamps)
{
    kelvotest::TempDir dir;
    std::ostringstream console;
    // Taken before the log opens and again after it closes, the two stamps bracket both times in
    // the file even when the clock passes to a new second in between.
    const std::string before = NowStamp();
    { DiagnosticsLog log(dir.file("head.log"), 4, &console); }
    const std::string after = NowStamp();

    const std::string text = kelvotest::ReadFile(dir.file("head_0.xml"));
    const std::vector<std::string> lines = SplitLines(text);
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "<?xml version='1.0' encoding='UTF-8'?>");
    EXPECT_EQ(lines[1], "<Diag version=\"1.2\" xmlns=\"http://www.wldelft.nl/fews/PI\" ");
    EXPECT_EQ(lines[2], "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" ");
    EXPECT_EQ(lines[3], "xsi:schemaLocation=\"http://www.wldelft.nl/fews/PI "
                        "http://fews.wldelft.nl/schemas/version1.0/pi-schemas/pi_diag.xsd\">");
    EXPECT_EQ(lines[6], "</Diag>");
    // SplitLines hides whether the last line was terminated, so the newline is checked on the raw
    // text.
    EXPECT_EQ(text.back(), '\n');

    // Group 1 is the word and group 2 the time stamp. The raw strings need the delimiter re
    // because the pattern itself contains a closing parenthesis followed by a quote.
    const std::regex stampLine(
        R"re(\t<line level="3" description= "Kelvo (start|finished) at )re"
        R"re((\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2})"/>)re");
    for (const auto& [line, word] : {std::pair{lines[4], "start"}, {lines[5], "finished"}}) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, stampLine)) << line;
        EXPECT_EQ(match[1].str(), word);
        EXPECT_LE(before, match[2].str());
        EXPECT_LE(match[2].str(), after);
    }
    EXPECT_EQ(console.str(), "");
    EXPECT_TRUE(WellFormed(dir.file("head_0.xml")));
}

TEST(DiagnosticsLog, RankedFileNameCutsTheStemAtTheLastDot)
{
    // The last dot of the whole argument counts, even one in a directory name: out.d/diag gives
    // out_1.xml. Earlier dots stay, as in a.b.c, and an empty name takes the default stem
    // Kelvo_Diag.
    const struct {
        const char* given;
        int rank;
        const char* expected;
    } cases[] = {
        {"run.log", 0, "run_0.xml"},      {"diag", 0, "diag_0.xml"},
        {"", 0, "Kelvo_Diag_0.xml"},      {"a.b.c", 2, "a.b_2.xml"},
        {"out.d/diag", 1, "out_1.xml"},   {"/tmp/x/out.log", 12, "/tmp/x/out_12.xml"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DiagnosticsLog::RankedFileName(c.given, c.rank), c.expected) << c.given;
}

TEST(DiagnosticsLog, LogCreatesTheRankedFileInTheWorkingDirectory)
{
    // Declared first and so destroyed last: each log below, which uses a relative name, is closed
    // before the directory changes back.
    InTempWorkingDirectory cwd;
    for (const auto& [given, expected] : {std::pair{"run.log", "run_0.xml"},
                                          {"diag", "diag_0.xml"}, {"", "Kelvo_Diag_0.xml"}}) {
        std::ostringstream console;
        {
            DiagnosticsLog log(given, 4, &console);
            EXPECT_EQ(log.FileName(), expected);
            EXPECT_EQ(log.Rank(), 0);
        }
        EXPECT_TRUE(kelvotest::FileExists(expected)) << expected;
        EXPECT_TRUE(WellFormed(expected));
        EXPECT_EQ(console.str(), "");
    }
}

TEST(DiagnosticsLog, UnopenableNameFallsBackToKelvoDiagXmlWithBothWarnings)
{
    InTempWorkingDirectory cwd;
    std::ostringstream console;
    {
        // The directory missing-dir does not exist in the fresh working directory, so the ranked
        // file cannot be opened and the log turns to a default name without a rank.
        DiagnosticsLog log("missing-dir/run.log", 4, &console);
        EXPECT_EQ(log.FileName(), "Kelvo_Diag.xml");
        log << "INFO: after fallback[end-entry]";
    }
    EXPECT_EQ(console.str(),
              Head + "\n ----- Warning -----\n error opening diagnostics output file "
                     "missing-dir/run_0.xml\n" +
                  Head +
                  "\nusing default name Kelvo_Diag.xml in actual working directory\n"
                  " -------------------\n\n\n"
                  "after fallback\n" +
                  Head);
    const std::vector<std::string> lines = SplitLines(kelvotest::ReadFile("Kelvo_Diag.xml"));
    // The warnings go to the console only: the file holds the usual seven lines and the one entry.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[5], Line(3, "after fallback"));
    EXPECT_TRUE(WellFormed("Kelvo_Diag.xml"));
}

TEST(DiagnosticsLog, ConstructorThrows320WhenTheDefaultFileCannotBeOpenedEither)
{
    InTempWorkingDirectory cwd;
    // A directory under the default name makes the second attempt to open a file fail too.
    std::filesystem::create_directory("Kelvo_Diag.xml");
    std::ostringstream console;
    try {
        DiagnosticsLog log("missing-dir/run.log", 4, &console);
        ADD_FAILURE() << "no error thrown";
    } catch (const KelvoError& error) {
        EXPECT_EQ(error.code(), 320);
    }
    EXPECT_EQ(console.str(),
              Head + "\n ----- Warning -----\n error opening diagnostics output file "
                     "missing-dir/run_0.xml\n" +
                  Head +
                  "\nusing default name Kelvo_Diag.xml in actual working directory\n"
                  " -------------------\n\n\n" +
                  Head + "Error opening diagnostics output file Kelvo_Diag.xml\n");
    EXPECT_TRUE(std::filesystem::is_directory("Kelvo_Diag.xml"));
}

TEST(DiagnosticsLog, FileThatGoesBadLeavesTheConsoleCopyWhole)
{
    kelvotest::TempDir dir;
    // Writing to /dev/full on Linux fails as if the disk were full. The link carries the ranked
    // name, so the log opens it like an ordinary file and meets the failure only when data is
    // written.
    std::filesystem::create_symlink("/dev/full", dir.file("full_0.xml"));
    std::ostringstream console;
    {
        DiagnosticsLog log(dir.file("full.log"), 4, &console);
        log << "WARNING: disk " << 5 << "[end-entry]" << "INFO: still here";
    }
    EXPECT_EQ(console.str(), "disk 5\n" + Head + "still here");
}

// A process killed at any time (SIGKILL after a signal to end the job) leaves a file that
// closes: every entry is followed on disk by the closing tag, which the next entry replaces.
TEST(DiagnosticsLog, FileIsWellFormedAfterEveryEntryWhileTheLogIsOpen)
{
    kelvotest::TempDir dir;
    std::ostringstream console;
    DiagnosticsLog log(dir.file("open.log"), 4, &console);
    const std::string path = dir.file("open_0.xml");
    EXPECT_TRUE(WellFormed(path)) << kelvotest::ReadFile(path);
    log << "WARNING: first " << 1 << "[end-entry]";
    log << "INFO: second" << "[end-entry]";
    const std::string text = kelvotest::ReadFile(path);
    EXPECT_TRUE(WellFormed(path)) << text;
    const std::vector<std::string> lines = SplitLines(text);
    ASSERT_GE(lines.size(), 3u);
    // No finish line exists yet, so the closing tag is last and the entries stand right before it.
    // Finding both shows that the second replaced only the tag and not the first entry.
    EXPECT_EQ(lines[lines.size() - 3], Line(2, "first 1"));
    EXPECT_EQ(lines[lines.size() - 2], Line(3, "second"));
    EXPECT_EQ(lines.back(), "</Diag>");
}

}  // namespace diagnostics_log_test
}  // namespace
