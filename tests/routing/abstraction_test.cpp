/*
 * Checks how an abstraction takes water from a channel and how its results and those of reservoirs
 * reach their files. An abstraction is first set up, then reads its one-line description, which
 * fixes its modus, and the rule modi then read a table from a control file section. Each step
 * passes the discharge and the amount already taken, both in mm per step, and the abstraction adds
 * its own share to the latter. The last tests cover the file headers, the row buffer that is
 * written when full or on demand, and its behaviour when writing fails.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "framework/kelvo_error.h"
#include "framework/signal_handling.h"
#include "framework/tracer_info.h"
#include "routing/abstractions_and_inflows/abstraction.h"
#include "support/test_files.h"
#include "support/test_log.h"

namespace {
namespace abstraction_test {

namespace {

using kelvotest::LogCapture;

constexpr double Area = 10.0;  // km2
constexpr double Dt = 60.0;    // min; 1 m3/s = 0.36 mm per step over 10 km2

// An abstraction read from its description, its files in a temporary directory.
struct Element {
    LogCapture capture;
    std::vector<TracerInfo> tracers;
    Abstraction al;
    // Tracers are numbered from 1, so one more entry is made and entry 0 stays unused.
    explicit Element(int tracerCount = 0) : tracers(tracerCount + 1)
    {
        for (int t = 1; t <= tracerCount; ++t) tracers[t].name = "tr" + std::to_string(t);
        // The abstraction gets the addresses of the log and of the tracer list. Both are declared
        // before it and so outlive it. The temporary directory, with its closing slash, becomes
        // the prefix of relative output names.
        al.Init(&capture.log, tracers.data(), tracerCount, 7, "", Area, 1.0, Dt, capture.dir.path() + "/");
    }
    // Error code of reading the description, 0 without one.
    int Read(const std::string& description, int number = 1, long year = 1998, long month = 1, long day = 1,
             long hour = 1)
    {
        std::istringstream in(description);
        try {
            // The date is the start of the run, which the from_file modus looks up in its input
            // file. The default, hour 1 of 1 January 1998, is the second data row of InputFile.
            al.ReadParameters(number, in, year, month, day, hour);
        } catch (const KelvoError& e) {
            return e.code();
        }
        return 0;
    }
    // Q and U stand in the reverse order of ComputeAbstraction. U is both input and output: it
    // grows by the returned amount. No runoff field is needed since these elements are not
    // connected to a receiving channel.
    double Take(double Q, double& U, long month = 1, long day = 1, long hour = 1)
    {
        return al.ComputeAbstraction(nullptr, U, Q, 1998, month, day, hour);
    }
    std::string Log() const { return capture.Console(); }
};

// The description gives the minimum 2, the share 0.5 and the maximum 10. Q = 6 yields (6 - 2) *
// 0.5 = 2, Q = 30 would yield 14 and is cut to 10, and Q = 1.5 lies below the minimum. The share
// is taken from the full Q but limited to what is left above the minimum: with U = 3 that is 6 - 3
// - 2 = 1, with U = 4.5 nothing.
TEST(Abstraction, FixedShareKeepsTheMinimumAndTheMaximum)
{
    const struct {
        double Q, U, expected;
    } cases[] = {{6.0, 0.0, 2.0}, {30.0, 0.0, 10.0}, {1.5, 0.0, 0.0},
                 // A second element sees what the first took.
                 {6.0, 2.0, 2.0}, {6.0, 3.0, 1.0}, {6.0, 4.5, 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Q) + " " + std::to_string(c.U));
        Element e;
        ASSERT_EQ(e.Read(" = intern 2 0.5 10 mm)"), 0);
        EXPECT_EQ(e.al.modus, 3);
        double U = c.U;
        EXPECT_DOUBLE_EQ(e.Take(c.Q, U), c.expected);
        EXPECT_DOUBLE_EQ(U, c.U + c.expected);
    }
}

// Over 10 km2, 1 m3/s for an hour is 3600 m3 or 0.36 mm. Minimum and maximum are both converted,
// the share has no unit and stays 0.5. A closing bracket stuck to the unit word must not disturb
// its recognition.
TEST(Abstraction, UnitWordDecidesTheConversion)
{
    const struct {
        const char* unit;
        double minimum;
    } cases[] = {{"m3/s)", 0.36}, {"m^3/s", 0.36}, {"m3s", 0.36}, {"mm", 1.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unit);
        Element e;
        ASSERT_EQ(e.Read(std::string("= extern out.txt 1 0.5 2 ") + c.unit), 0);
        EXPECT_EQ(e.al.modus, 4);
        EXPECT_NEAR(e.al.minimumDischarge, c.minimum, 1e-12);
        EXPECT_NEAR(e.al.maximumAbstraction, 2.0 * c.minimum, 1e-12);
        EXPECT_EQ(e.al.fraction, 0.5);
        EXPECT_EQ(e.al.outputFileName, e.capture.dir.path() + "/out.txt");
    }
}

// Faults in the description itself give 44, an output file that cannot be opened gives 37. Every
// case has its own element, so a message found in the log belongs to that case.
TEST(Abstraction, DescriptionErrors)
{
    Element e;
    EXPECT_EQ(e.Read("= pump 1 2 3 mm", 4), 44);
    EXPECT_NE(e.Log().find("the modus \"pump\" is not supported for abstraction 4"), std::string::npos) << e.Log();
    Element f;
    EXPECT_EQ(f.Read("= intern 1 x 3 mm"), 44);
    Element g;
    EXPECT_EQ(g.Read("= extern /nonexistent/dir/out.txt 1 0.5 2 mm", 2), 37);
    EXPECT_NE(g.Log().find("error opening /nonexistent/dir/out.txt for abstraction 2"), std::string::npos);
    // A unit word other than mm or m3/s would be taken as mm.
    Element h;
    EXPECT_EQ(h.Read("= extern out.txt 1 0.5 2 l/s", 3), 44);
    EXPECT_NE(h.Log().find("\"l/s\" is out of range for the unit of abstraction 3 (mm or m3/s)"), std::string::npos)
        << h.Log();
}

// An input file of modus 5 with a two-digit year, a missing value and a start date in row 2.
const std::string InputFile = "YY MM DD HH Q1 Q2\n"
                              "97 12 31 24 5 1\n"
                              "98 1 1 1 2 7\n"
                              "98 1 1 2 -9999 8\n"
                              "98 1 1 3 1 9\n";

// Column 0 is the first one after the four date columns, so the start row holds 2 m3/s, which is 2
// * 0.36 = 0.72 mm. U is set back to zero before each call because the previous call has added to
// it.
TEST(Abstraction, FromFileFollowsTheRowsOfItsDates)
{
    Element e;
    kelvotest::WriteFile(e.capture.dir.file("in.txt"), InputFile);
    ASSERT_EQ(e.Read("= from_file input_file = " + e.capture.dir.file("in.txt") + " column = 0 out = res.txt"), 0)
        << e.Log();
    EXPECT_EQ(e.al.modus, 5);
    EXPECT_EQ(e.al.inputColumn, 0);
    double U = 0.0;
    // The initialisation (month 0) uses the start row and stays on it.
    double Q = 100.0;
    EXPECT_NEAR(e.al.ComputeAbstraction(nullptr, U, Q, 0, 0, 0, 0), 0.72, 1e-12);
    U = 0.0;
    // The first real step must find the same row as the initialisation. Had that call moved on,
    // the dates would no longer match.
    EXPECT_NEAR(e.Take(100.0, U, 1, 1, 1), 0.72, 1e-12);
    U = 0.0;
    EXPECT_EQ(e.Take(100.0, U, 1, 1, 2), 0.0);  // missing value
    U = 0.0;
    // The row asks for 1 m3/s = 0.36 mm, but the channel carries only 0.2 mm.
    EXPECT_NEAR(e.Take(0.2, U, 1, 1, 3), 0.2, 1e-12);  // at most what is left
    // Past the last row the reader stays on it, and its date is not the step's.
    U = 0.0;
    try {
        e.Take(100.0, U, 1, 1, 4);
        FAIL();
    } catch (const KelvoError& error) {
        EXPECT_EQ(error.code(), 36);
    }
}

TEST(Abstraction, FromFileRefusals)
{
    Element wrongDate;
    kelvotest::WriteFile(wrongDate.capture.dir.file("in.txt"), InputFile);
    // The words before the equals signs differ from those of the previous test and are accepted as
    // well.
    ASSERT_EQ(wrongDate.Read("= from_file input_file = " + wrongDate.capture.dir.file("in.txt") + " c = 1 o = r.txt"), 0);
    double U = 0.0;
    try {
        // The reader stands on the start row, hour 1, while the step is hour 2. Rows are not
        // skipped to reach a later date, so this stops with code 36 and names both dates.
        wrongDate.Take(1.0, U, 1, 1, 2);
        FAIL();
    } catch (const KelvoError& error) {
        EXPECT_EQ(error.code(), 36);
    }
    EXPECT_NE(wrongDate.Log().find("error comparing dates in " + wrongDate.capture.dir.file("in.txt") +
                                   ":\n     read: 1998.1.1, 1. h,\nshould be: 1998.1.1, 2. h.\n"),
              std::string::npos)
        << wrongDate.Log();

    const struct {
        const char* name;
        std::string column;
        long year;
        int code;
        const char* message;
    } cases[] = {
        {"column beyond the file", "2", 1998, 38, "there is not the required number of columns in "},
        {"start date not in the file", "0", 2098, 38, "starting date 1.1.2098, 1. h in "},
    };
    // The file has two value columns, numbered 0 and 1, so column 2 does not exist. The two-digit
    // year 98 is read as 1998 and therefore does not match a start in 2098.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Element e;
        kelvotest::WriteFile(e.capture.dir.file("in.txt"), InputFile);
        EXPECT_EQ(e.Read("= from_file input_file = " + e.capture.dir.file("in.txt") + " c = " + c.column + " o = r.txt",
                         1, c.year),
                  c.code);
        EXPECT_NE(e.Log().find(c.message), std::string::npos) << e.Log();
    }
    Element missing;
    EXPECT_EQ(missing.Read("= from_file input_file = /nonexistent/in.txt c = 0 o = r.txt", 3), 37);
    EXPECT_NE(missing.Log().find("error opening /nonexistent/in.txt for abstraction 3"), std::string::npos);
}

// A rule section of abstraction 1 in a control file in memory.
void ReadRules(Abstraction& al, const std::string& body)
{
    // The section name carries the number of the abstraction, 1, which is also the default number
    // in Read. Read has to come first, since it sets the number and the modus.
    std::string text = "[abstraction_rule_abstraction_1]\n" + body;
    // The stream works on the bytes of text itself, so text must live until the stream is closed.
    std::FILE* file = fmemopen(&text[0], text.size(), "r");
    al.ReadRules(file);
    std::fclose(file);
}

// The table starts with its number of rows, followed by pairs of discharge and abstraction in
// m3/s. Between two keys the value is interpolated: 5 m3/s lies halfway from 0 to 10 and gives 2.
TEST(Abstraction, RuleModiLookUpTheDischargeAndKeepTheTargetCapacity)
{
    Element e;
    ASSERT_EQ(e.Read("= extern_with_rule out.txt"), 0);
    ReadRules(e.al, "3\n0 0\n10 4\n20 4\nTargetCap = 5\n");
    double U = 0.0;
    // 100 mm per step = 277.78 m3/s: above the last key the last value, 4 m3/s = 1.44 mm.
    EXPECT_NEAR(e.Take(100.0, U), 1.44, 1e-6);
    // 5 m3/s = 1.8 mm: 2 m3/s by the table.
    U = 0.0;
    EXPECT_NEAR(e.Take(1.8, U), 0.72, 1e-6);
    // Connected: 3.5 m3/s in the receiving channel leaves 1.5 m3/s below the capacity.
    std::vector<double> receiving(3, 0.0);
    // The depth refers to the 20 km2 of the receiving channel: 3.5 m3/s are 0.63 mm there. The
    // result refers to the abstraction's own 10 km2, where the remaining 1.5 m3/s are 0.54 mm.
    // Mixing up the two areas would be off by a factor of 2.
    receiving[2] = Abstraction::CubicMetersToMillimeters(3.5, 20.0, Dt);
    double* runoff[1] = {receiving.data()};
    e.al.SetConnection(2, 2, 20.0, 1.0, 20.0);
    EXPECT_NEAR(e.al.LookupRuleTable(runoff, 1998, 1, 1, 1, 100.0), Abstraction::CubicMetersToMillimeters(1.5, Area, Dt),
                1e-8);
    // Without a target capacity the connection does not limit.
    Element f;
    ASSERT_EQ(f.Read("= intern_with_rule"), 0);
    ReadRules(f.al, "3\n0 0\n10 4\n20 4\n");
    f.al.SetConnection(2, 2, 20.0, 1.0, 20.0);
    EXPECT_NEAR(f.al.LookupRuleTable(runoff, 1998, 1, 1, 1, 100.0), 1.44, 1e-9);
}

// Here the table is entered with the value passed to EvaluateRules: 50 lies halfway between 0 and
// 100 and gives 5. The digits 1 to 5 admit Thursday and shut out Sunday, and hour 18 is past the
// stop hour. The all-zero date of the initialisation gives 0 too.
TEST(Abstraction, ReservoirRuleAppliesOnItsWeekdaysAndEveryDayWithout)
{
    Element e;
    ASSERT_EQ(e.Read("= intern_with_rule_from_reservoir"), 0);
    EXPECT_EQ(e.al.modus, 8);
    ReadRules(e.al, "2\n0 0\n100 10\nWeekDays = 12345\nstart_hour = 8\nstop_hour = 17\n");
    // 2001-03-01 was a Thursday, 2001-03-04 a Sunday.
    EXPECT_DOUBLE_EQ(e.al.EvaluateRules(nullptr, 2001, 3, 1, 12, 50.0), 5.0);
    EXPECT_EQ(e.al.EvaluateRules(nullptr, 2001, 3, 1, 18, 50.0), 0.0);
    EXPECT_EQ(e.al.EvaluateRules(nullptr, 2001, 3, 4, 12, 50.0), 0.0);
    EXPECT_EQ(e.al.EvaluateRules(nullptr, 0, 0, 0, 0, 50.0), 0.0);
    double U = 0.0;
    EXPECT_EQ(e.Take(100.0, U), 0.0);  // taken by the reservoir, not here
    Element every;
    ASSERT_EQ(every.Read("= intern_with_rule_from_reservoir"), 0);
    ReadRules(every.al, "2\n0 0\n100 10\n");
    // Without days and hours in the rules, even a Sunday at hour 0 counts.
    EXPECT_DOUBLE_EQ(every.al.EvaluateRules(nullptr, 2001, 3, 4, 0, 50.0), 5.0);
    Element missing;
    ASSERT_EQ(missing.Read("= intern_with_rule"), 0);
    try {
        // A section without a table ends in code 29.
        ReadRules(missing.al, "");
        FAIL();
    } catch (const KelvoError& error) {
        EXPECT_EQ(error.code(), 29);
    }
}

// Number of tab-separated fields of a line.
size_t Fields(const std::string& line) { return std::count(line.begin(), line.end(), '\t') + 1; }

// The line break at the end of a text adds no empty last line, so the counts below are numbers of
// written lines.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A header has three lines: the column names, the element's name and the column names again. A
// reservoir has 4 date columns and 30 values, 34 in all, and every tracer adds one at the end.
// Output paths get the prefix only when they are relative; those starting with a slash or a tilde
// stay as they are.
TEST(ElementOutputFiles, HeadersNameEveryColumn)
{
    std::vector<TracerInfo> tracers(3);
    tracers[1].name = "cl_";
    tracers[2].name = "o18";
    const std::vector<std::string> plain = Lines(ReservoirFileHeader(1, tracers.data(), 0));
    ASSERT_EQ(plain.size(), 3u);
    EXPECT_EQ(Fields(plain[0]), 34u);
    EXPECT_EQ(plain[1], "reservoir_1");
    EXPECT_EQ(plain[2], plain[0]);
    EXPECT_EQ(plain[0].substr(0, 32), "YY\tMM\tDD\tHH\tW[m]\tA[m2]\tV[m3]\tQin");
    EXPECT_EQ(plain[0].substr(plain[0].size() - 25), "\tErr[m3]\tErr[mm]\tErr[m3s]");
    const std::vector<std::string> traced = Lines(ReservoirFileHeader(2, tracers.data(), 2));
    EXPECT_EQ(Fields(traced[0]), 36u);
    EXPECT_EQ(traced[0].substr(traced[0].size() - 8), "\tcl_\to18");
    EXPECT_EQ(AbstractionFileHeader(5, tracers.data(), 0), "YY\tMM\tDD\tHH\tm^3/s\nabstraction_5\nYY\tMM\tDD\tHH\tm^3/s\n");
    EXPECT_EQ(PrefixPath("/out/", "results/res1.txt"), "/out/results/res1.txt");
    EXPECT_EQ(PrefixPath("/out/", "/abs/res1.txt"), "/abs/res1.txt");
    EXPECT_EQ(PrefixPath("/out/", "~/res1.txt"), "~/res1.txt");
    EXPECT_EQ(PrefixPath("", "res1.txt"), "res1.txt");
}

// The capacity is the number of rows that fit into 2097152 bytes, so the wider reservoir rows give
// the smaller number.
TEST(ElementOutputFiles, FullBuffersAreAppendedOnceInTheRowFormat)
{
    const struct {
        bool reservoir;
        int64_t capacity;
    } cases[] = {{true, 7489}, {false, 52428}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reservoir);
        LogCapture capture;
        const std::string name = capture.dir.file("element.txt");
        ElementOutputBuffer buffer = c.reservoir ? ElementOutputBuffer::ForReservoir(name, 0)
                                                 : ElementOutputBuffer::ForAbstraction(name, 0);
        EXPECT_EQ(buffer.Capacity(), c.capacity);
        ASSERT_TRUE(buffer.Create("head\n"));
        std::vector<double> values(30, 0.25);
        // Very small and very large values show the number format, six significant digits with an
        // exponent where needed: 12345678 is written as 1.23457e+07.
        values[0] = 1e-7;
        values[1] = 12345678.0;
        // This adds one row more than fits. The full buffer is written out once, and the extra row
        // stays behind as the only one in memory, so the file holds the header and as many rows as
        // the capacity.
        for (int64_t r = 0; r <= c.capacity; ++r)
            buffer.Add(2001, 3, 5, 6, values.data(), c.reservoir ? 30 : 1, capture.log);
        EXPECT_EQ(buffer.RowsUsed(), 1);
        const std::string text = kelvotest::ReadFile(name);
        const std::vector<std::string> lines = Lines(text);
        ASSERT_EQ(static_cast<int64_t>(lines.size()), c.capacity + 1);
        const std::string first = c.reservoir ? "2001\t 3\t 5\t 6\t1e-07\t1.23457e+07\t0.25\t" : "2001\t 3\t 5\t 6\t1e-07";
        EXPECT_EQ(lines[1].substr(0, first.size()), first);
        EXPECT_EQ(Fields(lines[1]), c.reservoir ? 34u : 5u);
        const std::string log = capture.Console();
        EXPECT_NE(log.find("flushing to disk: " + name + " (2097152 buffersize)"), std::string::npos) << log;
        // A second search behind the first hit shows that the message appears just once.
        EXPECT_EQ(log.find("flushing", log.find("flushing") + 1), std::string::npos);
        // With 0 a buffer that is not full is left alone, with 1 the remaining row is written as
        // well.
        buffer.Flush(0, capture.log);
        EXPECT_EQ(buffer.RowsUsed(), 1);
        buffer.Flush(1, capture.log);
        EXPECT_EQ(static_cast<int64_t>(Lines(kelvotest::ReadFile(name)).size()), c.capacity + 2);
    }
}

TEST(ElementOutputFiles, AFailedAppendKeepsTheRowsAndTheCtrlCHandler)
{
    LogCapture capture;
    kelvotest::TempDir dir;
    // The folder does not exist yet, so the append fails on opening the file. Adding a row only
    // fills the buffer and does not touch the disk.
    ElementOutputBuffer buffer = ElementOutputBuffer::ForAbstraction(dir.file("gone/a.txt"), 0);
    const double value = 2.5;
    buffer.Add(2001, 3, 5, 6, &value, 1, capture.log);
    // Ctrl-C is ignored beforehand, so finding OnCtrlC installed afterwards shows that the failed
    // flush put the handler back before it threw.
    IgnoreCtrlC();
    try {
        buffer.Flush(1, capture.log);
        FAIL();
    } catch (const KelvoError& e) {
        EXPECT_EQ(e.code(), 65);
    }
    EXPECT_NE(capture.Console().find("error opening reservoir file " + dir.file("gone/a.txt")), std::string::npos);
    EXPECT_EQ(buffer.RowsUsed(), 1);
    struct sigaction action {};
    // With a null new action, sigaction only reports the handler in force.
    ASSERT_EQ(sigaction(SIGINT, nullptr, &action), 0);
    EXPECT_EQ(action.sa_handler, &OnCtrlC);
    // Signal handlers belong to the whole process and would otherwise carry over into later tests.
    ResetCtrlCHandler();
    // Once the folder exists the kept row is written.
    kelvotest::RunCommand("mkdir " + dir.file("gone"));
    // The file then holds exactly the kept row: not lost, not doubled, and without a header since
    // Create was not called.
    buffer.Flush(1, capture.log);
    EXPECT_EQ(kelvotest::ReadFile(dir.file("gone/a.txt")), "2001\t 3\t 5\t 6\t2.5\n");
}

}  // namespace

}  // namespace abstraction_test
}  // namespace
