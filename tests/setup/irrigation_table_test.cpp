/*
 * Checks how irrigation entries in a control file become a table of dated water amounts, and how
 * the codes in a grid are swapped for positions in that table. The base fixture either writes a
 * control text to disk and loads it through a shared reader, or hands a rule text straight to the
 * rule parser. The reader logs into a capture, so failures are judged by the code of the thrown
 * KelvoError and mostly also by the captured console text. That text accumulates, which is why
 * loops clear it before each case. The derived fixture adds a small in-memory grid that the grid
 * check edits in place. Tables and event arrays count from 1, and slot 0 of a table carries the
 * number of entries.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "framework/kelvo_error.h"
#include "framework/model_object.h"
#include "setup/tables/irrigation_table.h"
#include "support/test_log.h"

namespace {
namespace irrigation_table_test {

namespace {

struct Event {
    long long month, day;
    double amount;
    // Amounts are compared exactly, without a tolerance, so an expected value must be the very
    // double the parser computes, such as 15 halfway between 10 and 20.
    bool operator==(const Event& other) const
    {
        return month == other.month && day == other.day && amount == other.amount;
    }
};

// GoogleTest finds this operator through the namespace of Event and prints a mismatch as (5, 11,
// 15) instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Event& e)
{
    return out << "(" << e.month << ", " << e.day << ", " << e.amount << ")";
}

// Copies slots 1 to tabcnt and leaves out slot 0, so expected lists can be written from the first
// event on. With tabcnt 0 the arrays are not touched, which matters because entries without a
// schedule keep them empty.
std::vector<Event> Events(const IrrigationEntry& entry)
{
    std::vector<Event> events;
    for (int e = 1; e <= entry.tabcnt; ++e) events.push_back({entry.month[e], entry.day[e], entry.amount[e]});
    return events;
}

// Logged for each malformed rule, whatever the detailed reason. It has static lifetime, so a case
// table may keep its c_str() pointer.
const std::string RuleHelp =
    "irrigation description for irrigation type 1 is wrong there are 4 possible ways";

class IrrigationTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reader only points to the log inside capture, so capture must outlive it. Members
        // are destroyed in reverse order of declaration, hence capture is declared before reader.
        reader.log = &capture.log;
        // The name turns up in an expected message, "defaultini not found!", where its trailing
        // space separates the two words.
        reader.ModuleName = "defaultini ";
    }
    void TearDown() override
    {
        // Tests that only parse rules or check grids open no file, so the pointer can still be
        // null here.
        if (reader.ControlFile) std::fclose(reader.ControlFile);
    }
    // Returns with the control file still open on the reader, so a test can call the loader again
    // on the same reader. The switch is passed by reference so that callers can see whether the
    // loader changed it.
    IrrigationTable Read(const std::string& text, int& irrigationSwitch)
    {
        // A test may call Read several times. The previous handle has to be closed before the file
        // is rewritten and the pointer replaced, or it would leak.
        if (reader.ControlFile) std::fclose(reader.ControlFile);
        kelvotest::WriteFile(capture.dir.file("control.txt"), text);
        reader.ControlFile = std::fopen(capture.dir.file("control.txt").c_str(), "r");
        // The 2 is the model variant, and variants below 2 read nothing.
        return LoadIrrigationTable(reader, 2, irrigationSwitch);
    }
    // Turns a thrown KelvoError into its code so that it can be compared in one line. The result
    // is -1 if the action returns normally, which differs from the codes expected here (17, 29 and
    // 31). Exceptions of other types pass through and fail the test.
    template <typename Action>
    int FailureCode(Action action)
    {
        try {
            action();
        } catch (const KelvoError& error) {
            return error.code();
        }
        return -1;
    }
    int ReadFailureCode(const std::string& text)
    {
        int irrigationSwitch = 0;
        return FailureCode([&] { Read(text, irrigationSwitch); });
    }
    // Starts from a fresh entry for each text, so no events carry over between cases. The 1 is the
    // irrigation type that the messages name, as in "irrigation type 1: the rule starts after its
    // end".
    IrrigationEntry Rules(const std::string& text)
    {
        IrrigationEntry entry;
        ParseIrrigationRules(reader, entry, 1, text);
        return entry;
    }
    // Searches all text captured so far. Clear the console first, or a message from an earlier
    // case could satisfy the check.
    bool Logged(const std::string& text) const { return capture.Console().find(text) != std::string::npos; }

    kelvotest::LogCapture capture;
    ModelObject reader;
};

TEST_F(IrrigationTableTest, ScheduleRulesGiveTheirEvents)
{
    struct Case {
        const char* text;
        std::vector<Event> events;
    };
    // In the "to" form, amounts run linearly between both ends: 05 01 with 10 to 05 21 with 20
    // every 10 days gives 10, 15 and 20. If the interval is longer than the span, as with 8 days
    // from 05 25 to 06 02, one event remains on the start date with the end amount. The "times"
    // form repeats one amount. Dates run on past the year end, so 12 25 plus 10 days is 01 04, and
    // impossible dates are pulled back to the last real one: 02 30 becomes 02 28.
    const std::vector<Case> cases = {
        {" starting from 05 01 with 10 mm to 05 21 with 20 mm every 10 day\n",
         {{5, 1, 10}, {5, 11, 15}, {5, 21, 20}}},
        {"starting from 05 25 with 10 mm to 06 02 with 20 mm every 10 day", {{5, 25, 20}}},
        {"starting from 05 01 with 10 mm 3 times every 7 days", {{5, 1, 10}, {5, 8, 10}, {5, 15, 10}}},
        {"starting from 12 25 with 5 mm 2 times every 10 days", {{12, 25, 5}, {1, 4, 5}}},
        {"starting from 02 30 with 5 mm 2 times every 10 days", {{2, 28, 5}, {3, 10, 5}}},
        {"starting from 12 20 with 2 mm to 01 09 with 6 mm every 10 day",
         {{12, 20, 2}, {12, 30, 4}, {1, 9, 6}}},
        {"starting from 05 01 with 10 mm to 05 21 with 20 mm every 10 day; "
         "starting from 07 01 with 4 mm to 07 03 with 8 mm every 1 day",
         {{5, 1, 10}, {5, 11, 15}, {5, 21, 20}, {7, 1, 4}, {7, 2, 6}, {7, 3, 8}}},
        // A single-event rule counts its event, so the next rule appends after it.
        {"starting from 05 25 with 10 mm to 06 02 with 20 mm every 10 day; starting from 07 01 with 1 mm 2 "
         "times every 5 days",
         {{5, 25, 20}, {7, 1, 1}, {7, 6, 1}}},
        // Each rule is read within its own text, so the forms may follow each other.
        {"starting from 05 01 with 10 mm 2 times every 7 days; starting from 06 01 with 5 mm to 06 11 with 5 "
         "mm every 10 day",
         {{5, 1, 10}, {5, 8, 10}, {6, 1, 5}, {6, 11, 5}}},
        // Intervals longer than a month still give real dates.
        {"starting from 01 31 with 1 mm 3 times every 30 days", {{1, 31, 1}, {3, 2, 1}, {4, 1, 1}}},
        {"starting from 13 40 with 1 mm 1 times every 3 days", {{12, 31, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const IrrigationEntry entry = Rules(c.text);
        EXPECT_EQ(Events(entry), c.events);
        // Events() itself relies on tabcnt, so the count and the array lengths are checked
        // separately. Three events need arrays of length 4 because slot 0 is unused.
        EXPECT_EQ(entry.tabcnt, static_cast<int>(c.events.size()));
        EXPECT_EQ(entry.month.size(), c.events.size() + 1);
        EXPECT_EQ(entry.day.size(), c.events.size() + 1);
        EXPECT_EQ(entry.amount.size(), c.events.size() + 1);
    }
}

TEST_F(IrrigationTableTest, WrongRulesFailWith29AndTheRuleDescription)
{
    struct Case {
        const char* text;
        const char* reason;  // the entry before the description, or null
    };
    // The null cases check only the general description. The others also expect a specific reason
    // logged with it, for numbers that can be read but are not allowed, such as an interval of 0
    // or -2 days or 0 repetitions. A start of 05 21 with an end of 05 01 is refused, although 12
    // 20 to 01 09 is accepted above as a span across the year end.
    const Case cases[] = {
        {"starting from 05 01 with 10 mm to 05 21 with 20 mm", nullptr},
        {"from 05 01 with 10 mm 3 times every 7 days", nullptr},
        {"starting from 05 01 with 10 mm every 7 days", nullptr},
        {"starting from 05 01 with xx mm 3 times every 7 days", nullptr},
        {"starting from 05 01 with 10 mm 3 times every", nullptr},
        {"starting from 05 01 with 10 mm 3 times every x days", nullptr},
        {"starting from 05 01 with 10 mm to 05 21 with 20 mm every 0 day",
         "irrigation type 1: the interval of a rule must be at least 1 day:\n"
         "starting from 05 01 with 10 mm to 05 21 with 20 mm every 0 day"},
        {"starting from 05 01 with 10 mm 3 times every -2 days",
         "irrigation type 1: the interval of a rule must be at least 1 day"},
        {"starting from 05 21 with 10 mm to 05 01 with 20 mm every 5 day",
         "irrigation type 1: the rule starts after its end:\nstarting from 05 21 with 10 mm to 05 01 with 20 "
         "mm every 5 day"},
        {"starting from 05 01 with 10 mm 0 times every 7 days",
         "the number of events of a rule must lie between 1 and 365"},
        {"starting from 05 01 with 10 mm 100000000000 times every 7 days", nullptr},
        {"starting from 05 01 with 10 mm to times with 20 mm every 7 day", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        capture.console.str("");
        EXPECT_EQ(FailureCode([&] { Rules(c.text); }), 29);
        EXPECT_TRUE(Logged(RuleHelp)) << capture.Console();
        if (c.reason) {
            EXPECT_TRUE(Logged(c.reason)) << capture.Console();
        }
    }
    // The first part lacks the word "times" and the second is only a fragment, so neither side of
    // the semicolon is a complete rule.
    EXPECT_EQ(FailureCode([&] { Rules("starting from 05 01 with 10 mm 3 every 7 days; 2 to"); }), 29);
}

TEST_F(IrrigationTableTest, ReadsEveryMethodOfTheTable)
{
    int irrigationSwitch = 0;
    // After the number of entries, each line starts with code, name, method and origin, and the
    // method decides what follows. Method 1 has two psi values, a count and that many month, day
    // and amount rows. Method 2 has the psi values and a rule text, method 3 the psi values alone,
    // and method 4 a single ratio.
    const IrrigationTable table = Read(
        "[irrigation]\n1 switch\n[irrigation_table]\n4\n"
        "3 fixed 1 1 10 2.5 2\n 5 1 10.0\n 6 1 12.5\n"
        "8 rules 2 2 8 3 starting from 05 01 with 10 mm 3 times every 7 days\n"
        "11 by_ratio 4 1 0.7\n"
        "12 by_suction 3 2 25 4\n",
        irrigationSwitch);
    EXPECT_EQ(irrigationSwitch, 1);
    // Four entries plus slot 0, whose code field holds the count.
    ASSERT_EQ(table.size(), 5u);
    EXPECT_EQ(table[0].code, 4);

    const IrrigationEntry& fixed = table[1];
    EXPECT_EQ(fixed.code, 3);
    EXPECT_EQ(fixed.name, "fixed");
    EXPECT_EQ(fixed.method, 1);
    EXPECT_EQ(fixed.origin, 1);
    EXPECT_EQ(fixed.psi_dry, 10.0);
    EXPECT_EQ(fixed.psi_wet, 2.5);
    EXPECT_EQ(Events(fixed), (std::vector<Event>{{5, 1, 10.0}, {6, 1, 12.5}}));

    const IrrigationEntry& rules = table[2];
    EXPECT_EQ(rules.code, 8);
    EXPECT_EQ(rules.origin, 2);
    EXPECT_EQ(rules.psi_dry, 8.0);
    EXPECT_EQ(rules.psi_wet, 3.0);
    EXPECT_EQ(Events(rules), (std::vector<Event>{{5, 1, 10}, {5, 8, 10}, {5, 15, 10}}));

    const IrrigationEntry& ratio = table[3];
    EXPECT_EQ(ratio.method, 4);
    EXPECT_EQ(ratio.MinETRtoETP, 0.7);
    // A method 4 line carries no psi values, so 20 and 3.45 are what an entry holds when its line
    // gives none.
    EXPECT_EQ(ratio.psi_dry, 20.0);
    EXPECT_EQ(ratio.psi_wet, 3.45);
    EXPECT_EQ(ratio.tabcnt, 0);
    EXPECT_TRUE(ratio.month.empty());

    const IrrigationEntry& suction = table[4];
    EXPECT_EQ(suction.code, 12);
    EXPECT_EQ(suction.psi_dry, 25.0);
    EXPECT_EQ(suction.psi_wet, 4.0);
    EXPECT_EQ(suction.MinETRtoETP, 0.0);
    EXPECT_TRUE(suction.amount.empty());

    // The odd starting value shows that the loader really writes the 0 read from the file.
    irrigationSwitch = 7;
    EXPECT_TRUE(Read("[irrigation]\n0\n[other]\n1\n", irrigationSwitch).empty()) << "switched off: no table";
    EXPECT_EQ(irrigationSwitch, 0);
    // A count of 0 still yields slot 0, unlike the switched-off case, which returns an empty
    // table.
    EXPECT_EQ(Read("[irrigation]\n1\n[irrigation_table]\n0\n[end]\n", irrigationSwitch).size(), 1u);
    // For a variant below 2 the switch must keep the caller's value, so 5 has to survive the call.
    irrigationSwitch = 5;
    EXPECT_TRUE(LoadIrrigationTable(reader, 1, irrigationSwitch).empty())
        << "model variants below 2 read nothing";
    EXPECT_EQ(irrigationSwitch, 5);
}

TEST_F(IrrigationTableTest, UnreadableEntriesFailWith29NamingThePosition)
{
    struct Case {
        std::string entries;
        int code;
        const char* message;
    };
    // The number after "irrigation code" in these messages is the position of the entry, not its
    // code: the unreadable second entry is reported as 2 although the first one has code 3. The
    // value 4294967297 is 2^32 + 1, which would wrap to a plausible 1 in a 32-bit int. Integers
    // too large for an int give 17, while unreadable fields and impossible dates or amounts give
    // 29. The upper limit for a day follows its month, so 4 31 is refused against 30.
    const std::vector<Case> cases = {
        {"2\n3 a 3 1 20 3\nx b 3 1 20 3\n", 29,
         "for irrigation code 2: code, name, method, or origin could not be read correctly\n"},
        {"1\n3 " + std::string(51, 'n') + " 3 1 20 3\n", 29,
         "for irrigation code 1: code, name, method, or origin"},
        {"1\n3 a 4 1 much\n", 29, "for irrigation code 1: min(ETR/ETP) could not be read correctly\n"},
        {"1\n3 a 3 1 20\n", 29, "for irrigation code 1: psi_dry or psi_wet could not be read correctly\n"},
        {"1\n3 a 1 1 20 3 many\n", 29, "for irrigation code 1: tabcnt could not be read correctly\n"},
        {"1\n3 a 1 1 20 3 -1\n", 29, "for irrigation code 1: tabcnt could not be read correctly\n"},
        // Integers that an int cannot hold fail instead of wrapping around.
        {"1\n3 a 1 1 20 3 4294967297\n", 17,
         "[irrigation_table]: 4294967297 is out of range for tabcnt of irrigation code 1 "},
        {"1\n4294967297 a 3 1 20 3\n", 17,
         "[irrigation_table]: 4294967297 is out of range for the code of irrigation entry 1 "},
        {"1\n3 a 4294967297 1 20 3\n", 17,
         "[irrigation_table]: 4294967297 is out of range for the method of irrigation entry 1 "},
        {"1\n3 a 3 -4294967297 20 3\n", 17,
         "[irrigation_table]: -4294967297 is out of range for the origin of irrigation entry 1 "},
        {"1\n3 a 1 1 20 3 2\n5 1 10\n6 x 12\n", 29,
         "for irrigation code 1 month[2] or day[2] or amount[2] could not be read\n"},
        // Dates and amounts out of range are refused naming the value.
        {"1\n3 a 1 1 20 3 1\n13 1 10\n", 29,
         "[irrigation_table]: 13 is out of range for month[1] of irrigation entry 1 (a whole number 1 to 12)"},
        {"1\n3 a 1 1 20 3 2\n5 1 10\n4 31 10\n", 29,
         "[irrigation_table]: 31 is out of range for day[2] of irrigation entry 1 (a whole number 1 to 30)"},
        {"1\n3 a 1 1 20 3 1\n5 1 -3336\n", 29,
         "[irrigation_table]: -3336 is out of range for amount[1] of irrigation entry 1 (>= 0)"},
        {"1\n3 a 2 1 20 3 starting from 05 01 with 10 mm\n", 29, RuleHelp.c_str()},
        {"", 17, "error in control file, [irrigation_table]; (EOF)not found!"},
        {"many\n", 17,
         "error in control file, number of irrigation types in [irrigation_table]; defaultini not found!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entries);
        capture.console.str("");
        // An empty entries string leaves out the section header as well, which tests a missing
        // section rather than an empty one.
        const std::string section = c.entries.empty() ? "" : "[irrigation_table]\n" + c.entries;
        EXPECT_EQ(ReadFailureCode("[irrigation]\n1\n" + section + "[end]\n"), c.code);
        EXPECT_TRUE(Logged(c.message)) << capture.Console();
    }
    EXPECT_EQ(ReadFailureCode("[other]\n1\n"), 17) << "[irrigation] is required";
}

// Adds a grid of three rows whose cells belong to the fixture, so a test can read the replaced
// codes directly from codes after the check has run.
class IrrigationGridTest : public IrrigationTableTest {
protected:
    // Rows 1..2, columns 0..2; the zone grid marks every cell but (2, 2) as catchment.
    void Fill(const std::vector<std::vector<double>>& values)
    {
        // The grid keeps bare pointers, so the values are copied into members that outlive the
        // call. Row 0 exists only as padding before firstRow. The values need at least three rows
        // of three columns.
        codes = values;
        zones = {{0, 0, 0}, {1, 1, 1}, {1, 1, -9999}};
        // Assigning the vectors may move their storage, so the row pointers are taken again on
        // each Fill. Keeping old ones would leave the grid pointing at freed cells.
        for (int r = 0; r < 3; ++r) {
            codeRows[r] = codes[r].data();
            zoneRows[r] = zones[r].data();
        }
        grid.codes = codeRows;
        grid.zones = zoneRows;
        grid.firstRow = 1;
        grid.lastRow = 2;
        grid.firstColumn = 0;
        grid.lastColumn = 2;
        grid.nodata = -9999.0;
        grid.fileName = "irrig.asc";
        grid.identifier = "irrigation_codes";
    }
    // Builds the layout the loader produces, with codes only: {3, 8} gives slot 0 with the count
    // 2, then code 3 at position 1 and code 8 at position 2. An empty list gives slot 0 alone.
    IrrigationTable TableOf(const std::vector<int>& codesInTable)
    {
        IrrigationTable table(codesInTable.size() + 1);
        table[0].code = static_cast<int>(codesInTable.size());
        for (std::size_t k = 0; k < codesInTable.size(); ++k) table[k + 1].code = codesInTable[k];
        return table;
    }
    std::vector<std::vector<double>> codes, zones;
    double* codeRows[3] = {};
    double* zoneRows[3] = {};
    IrrigationGrid grid;
};

TEST_F(IrrigationGridTest, CodesBecomeTablePositions)
{
    // With the table {3, 8}, code 3 becomes 1 and code 8 becomes 2, while 0 and -9999 stay. The
    // 3.7 is taken as 3 and so becomes 1. The last cell lies outside the catchment but is replaced
    // all the same.
    Fill({{0, 0, 0}, {3, 8, 0}, {-9999, 3.7, 8}});
    CheckIrrigationGrid(reader, TableOf({3, 8}), grid);
    EXPECT_EQ(codes[1], (std::vector<double>{1, 2, 0}));
    EXPECT_EQ(codes[2], (std::vector<double>{-9999, 1, 2}))
        << "codes are whole numbers; outside cells change too";
    const std::string console = capture.Console();
    EXPECT_NE(console.find("1.: checking codes in irrigation grid\n"), std::string::npos) << console;
    EXPECT_NE(console.find("2.:replacing codes in irrigation grid irrig.asc\n"), std::string::npos)
        << console;
    EXPECT_NE(console.find("3 replaced by 1 ...\n"), std::string::npos) << console;
    EXPECT_NE(console.find("8 replaced by 2 ...\n"), std::string::npos) << console;

    // The codes swap places here. Replacing one code after the other across the grid would turn 2
    // into 1 and then both cells into 2, so each cell has to be decided from its original value.
    Fill({{0, 0, 0}, {2, 1, 0}, {0, 0, 0}});
    capture.console.str("");
    CheckIrrigationGrid(reader, TableOf({2, 1}), grid);
    EXPECT_EQ(codes[1], (std::vector<double>{1, 2, 0})) << "a replaced code is never replaced again";

    // Code 1 already sits at position 1, so no replacement is logged. Code 5 is not in the table,
    // but its cell (2, 2) is outside the catchment and must not raise an error.
    Fill({{0, 0, 0}, {1, 1, 0}, {0, 0, 5}});
    capture.console.str("");
    CheckIrrigationGrid(reader, TableOf({1}), grid);
    EXPECT_EQ(capture.Console().find("replaced by"), std::string::npos)
        << "codes equal to their position stay";
    EXPECT_EQ(codes[2][2], 5.0) << "an unknown code outside the catchment passes";

    grid.codes = nullptr;
    capture.console.str("");
    CheckIrrigationGrid(reader, TableOf({1}), grid);
    EXPECT_EQ(capture.Console(), "") << "without the grid nothing happens";
}

TEST_F(IrrigationGridTest, CodeMissingFromTheTableFailsWith31)
{
    // Covers a table without the code, a table with only slot 0, and a vector without even slot 0,
    // where reading the count from slot 0 would go out of bounds.
    for (const IrrigationTable& table : {TableOf({3, 8}), TableOf({}), IrrigationTable{}}) {
        // Code 5 comes first in row order, so it is the one reported even for the two empty
        // tables, where code 3 in the next row is missing too.
        Fill({{0, 0, 0}, {0, 5, 0}, {3, 0, 0}});
        capture.console.str("");
        EXPECT_EQ(FailureCode([&] { CheckIrrigationGrid(reader, table, grid); }), 31);
        const std::string rule(71, '-');
        // Matches the message as one block, including both rules of 71 dashes and the blank line
        // after it, so a change in layout fails as well.
        EXPECT_NE(capture.Console().find("\n" + rule +
                                         "\nirrigation type 5 in grid irrig.asc (irrigation_codes)\nis not "
                                         "present in the irrigation table in the control file \n" +
                                         rule + "\n\n"),
                  std::string::npos)
            << capture.Console();
    }
}

}  // namespace

}  // namespace irrigation_table_test
}  // namespace
