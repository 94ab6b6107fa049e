/*
 * Checks how the text of a rule section becomes a table, and how a day and a key are turned into a
 * value from it. The text is read from memory into a RuleTable, SeasonalColumnOfDay picks a column
 * and weight for the day, and LookupRule interpolates with them between rows and columns. Weekday
 * and hour limits are checked apart from the values. Refused sections are judged by both the error
 * code and the logged text. The last test needs no table: it compares the weekday digit with the C
 * library's.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "framework/calendar.h"
#include "framework/kelvo_error.h"
#include "routing/reservoirs_and_lakes/rule_sets.h"
#include "support/test_log.h"

namespace {
namespace rule_sets_test {

namespace {

using kelvotest::LogCapture;

// A control file in memory, positioned after the header of its first section.
struct Section {
    // The stream works directly on this string's buffer, so the string must stay unchanged while
    // the stream is open. Declared before the stream, it is also initialised before fmemopen takes
    // its address.
    std::string text;
    std::FILE* file;
    LogCapture capture;
    // A foreign section stands in front, so the search has to pass over it to reach the wanted
    // header.
    explicit Section(const std::string& body) : text("[other]\n1\n\n[abstraction_rule_abstraction_1]\n" + body)
    {
        file = fmemopen(&text[0], text.size(), "r");
    }
    ~Section() { std::fclose(file); }
    RuleTable Read(RuleOwner owner = RuleOwner::Abstraction)
    {
        // The search comes first because it leaves the stream at the section's body, where
        // ReadRuleSection goes on.
        FindRuleSection(file, "[abstraction_rule_abstraction_1]", capture.log);
        return ReadRuleSection(file, "[abstraction_rule_abstraction_1]", owner, 1, capture.log);
    }
    // Error code of reading the section, 0 without one.
    int Code(RuleOwner owner = RuleOwner::Abstraction)
    {
        // Only a KelvoError becomes a code; another exception leaves this method and fails the
        // test.
        try {
            Read(owner);
        } catch (const KelvoError& e) {
            return e.code();
        }
        return 0;
    }
};

// Four rows and three columns that start on days 1, 121 and 274. Each row is a key followed by one
// value per column, and the key lines below also give one entry per column.
const std::string ExampleTable =
    "4 1 121 274\n0 0 0 0\n1e6 2 1 2\n5e6 10 5 10\n1e7 50 40 50\n"
    "TargetCap = 40 30 40\nWeekDays = 1234567 12345 1234567\nstart_hour = 1 8 1\nstop_hour = 24 17 24\n";

TEST(RuleSets, FirstLinesGiveColumnsAndDays)
{
    // With a single column its start day has no effect: even "3 200" yields day 1 and full weight.
    // Key 15 lies halfway between 10 and 20, hence 7.5.
    for (const char* first : {"3", "3 1", "3 200", "3\t "}) {
        SCOPED_TRACE(first);
        Section s(std::string(first) + "\n0 0\n10 5\n20 10\n");
        const RuleTable t = s.Read();
        EXPECT_EQ(t.rows, 3);
        EXPECT_EQ(t.columns, 1);
        EXPECT_EQ(t.columnDays[1], 1);
        const SeasonalColumn c = SeasonalColumnOfDay(t, 300);
        EXPECT_EQ(c.m, 1);
        EXPECT_EQ(c.w, 1.0);
        EXPECT_DOUBLE_EQ(LookupRule(t, c, 15.0, RuleOwner::Abstraction), 7.5);
    }
    Section s("2 1 182\n0 0 0\n10 10 20\n");
    const RuleTable t = s.Read();
    ASSERT_EQ(t.columns, 2);
    // Day 91 is 90 days into the 181 between the columns' start days 1 and 182. At key 5 the
    // columns give 5 and 10, so the blend is 5 + 5 * 90/181, about 7.49. The index m names the
    // later column of the pair.
    SeasonalColumn c = SeasonalColumnOfDay(t, 91);
    EXPECT_EQ(c.m, 2);
    EXPECT_DOUBLE_EQ(c.w, 90.0 / 181.0);
    EXPECT_DOUBLE_EQ(LookupRule(t, c, 5.0, RuleOwner::Abstraction), 5.0 + 5.0 * 90.0 / 181.0);
    // Past the last start day the weight is not held at 1: the line through the last two columns
    // runs on, here to about 13.26.
    c = SeasonalColumnOfDay(t, 300);
    EXPECT_DOUBLE_EQ(c.w, 299.0 / 181.0);
    EXPECT_DOUBLE_EQ(LookupRule(t, c, 5.0, RuleOwner::Abstraction), 5.0 + 5.0 * 299.0 / 181.0);
    EXPECT_EQ(SeasonalColumnOfDay(t, 1).m, 1);
}

TEST(RuleSets, ExampleTableBlendsItsSeasonalColumns)
{
    Section s(ExampleTable);
    const RuleTable t = s.Read(RuleOwner::Reservoir);
    EXPECT_EQ(t.TargetCap[2], 30.0);
    EXPECT_EQ(t.WeekDays[2], 12345);
    EXPECT_EQ(t.start_hour[2], 8);
    EXPECT_EQ(t.stop_hour[3], 24);
    // At 3e6 m3 the columns give 6, 3 and 6 m3/s.
    const struct {
        long month, day;
        double expected;
    } cases[] = {{3, 1, 4.525}, {2, 29, 4.525}, {7, 19, 4.549020}, {10, 27, 6.509804}};
    // 1 March is day 60, so the weight is 59/120 and the value 6 - 3 * 59/120 = 4.525. 29 February
    // counts as day 60 too, since the rule year has 365 days. Day 300 has weight 179/153 and so
    // exceeds the last column's 6.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.day);
        const int d = RuleDayOfYear(c.month, c.day);
        EXPECT_NEAR(LookupRule(t, SeasonalColumnOfDay(t, d), 3e6, RuleOwner::Abstraction), c.expected, 5e-7);
    }
    EXPECT_EQ(RuleDayOfYear(7, 19), 200);
    EXPECT_EQ(RuleDayOfYear(12, 31), 365);
}

TEST(RuleSets, KeysBoundTheLookup)
{
    Section s("3\n0 1\n10 5\n20 9\n");
    const RuleTable t = s.Read();
    const SeasonalColumn c;
    const struct {
        double x, expected;
    } cases[] = {{-1.0, 0.0}, {0.0, 0.0}, {10.0, 5.0}, {15.0, 7.0}, {20.0, 9.0}, {25.0, 9.0}};
    // At the first key itself an abstraction gets 0, not that row's value 1. Above the last key it
    // keeps the last value, 9.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.x);
        EXPECT_DOUBLE_EQ(LookupRule(t, c, k.x, RuleOwner::Abstraction), k.expected);
    }
    // Below the top, an exact key comes from the row below it: a step there shows it.
    Section step("3\n0 1\n10 5\n10 100\n");
    EXPECT_DOUBLE_EQ(LookupRule(step.Read(), c, 10.0, RuleOwner::Abstraction), 5.0);
    // A reservoir extrapolates above the last key.
    EXPECT_DOUBLE_EQ(LookupRule(t, c, 25.0, RuleOwner::Reservoir), 11.0);
}

TEST(RuleSets, FlowIndexedTableSwapsKeyAndValue)
{
    Section s("3\n0 0\n100 10\n300 20\nTableIndex = Flow\n");
    const RuleTable t = s.Read();
    EXPECT_TRUE(t.flowIndexed);
    const SeasonalColumn c;
    // The flow is searched among the row values and the key is returned: 5 is halfway from 0 to
    // 10, giving 50. Above the last flow even an abstraction extrapolates: 25 gives 300 + 5 * 20 =
    // 400.
    EXPECT_DOUBLE_EQ(LookupRule(t, c, 5.0, RuleOwner::Abstraction), 50.0);
    EXPECT_DOUBLE_EQ(LookupRule(t, c, 15.0, RuleOwner::Abstraction), 200.0);
    EXPECT_DOUBLE_EQ(LookupRule(t, c, 25.0, RuleOwner::Abstraction), 400.0);
    EXPECT_DOUBLE_EQ(LookupRule(t, c, 0.0, RuleOwner::Abstraction), 0.0);
    Section other("3\n0 0\n100 10\n300 20\nTableIndex = Key\n");
    EXPECT_FALSE(other.Read().flowIndexed);
}

TEST(RuleSets, KeyLinesEndAtABlankLineAndTakeTheFirstKeyOfALine)
{
    Section s("1\n0 1\nWeekDays = 67\nstart_hour = 3 stop_hour = 9\nstop_hour = 20\n\nTargetCap = 5\n");
    const RuleTable t = s.Read();
    // The second key on the start_hour line is ignored, so stop_hour comes from its own line.
    // TargetCap stands after the blank line and keeps its unset value, -1.
    EXPECT_EQ(t.start_hour[1], 3);
    EXPECT_EQ(t.stop_hour[1], 20);
    EXPECT_EQ(t.TargetCap[1], -1.0);
    // 2023-07-01 was a Saturday.
    EXPECT_TRUE(RuleColumnApplies(t, 1, 6, 3));
    // Both hour limits are inclusive: 3 and 20 apply, 2 and 21 do not. Friday fails because 5 is
    // not among the digits 67.
    EXPECT_TRUE(RuleColumnApplies(t, 1, 7, 20));
    EXPECT_FALSE(RuleColumnApplies(t, 1, 6, 21));
    EXPECT_FALSE(RuleColumnApplies(t, 1, 6, 2));
    EXPECT_FALSE(RuleColumnApplies(t, 1, 5, 12));
    // Without WeekDays the column applies with no limit on day or hour, even at hour 0.
    Section none("1\n0 1\n");
    EXPECT_TRUE(RuleColumnApplies(none.Read(), 1, 3, 0));
}

TEST(RuleSets, HydraulicConnectionReplacesTheTable)
{
    // A row count of 0 is accepted for a reservoir when this block follows; it may span several
    // lines.
    Section s("0\nHydraulicConnection { TargetReservoir = 3; ChannelWidth = 20;\n"
              "ChannelBottom = 412.5; ChannelLength = 350; RoughnessCoeff = 30; }\n");
    const RuleTable t = s.Read(RuleOwner::Reservoir);
    EXPECT_TRUE(t.connection.found);
    EXPECT_EQ(t.connection.TargetReservoir, 3);
    EXPECT_EQ(t.connection.ChannelWidth, 20.0);
    EXPECT_EQ(t.connection.ChannelBottom, 412.5);
    EXPECT_EQ(t.connection.ChannelLength, 350.0);
    EXPECT_EQ(t.connection.RoughnessCoeff, 30.0);
    // Bottom, length and roughness are absent, so the read fails and the log quotes the block as
    // written.
    Section missing("0\nHydraulicConnection { TargetReservoir = 3; ChannelWidth = 20; }\n");
    EXPECT_EQ(missing.Code(RuleOwner::Reservoir), 29);
    EXPECT_NE(missing.capture.Console().find(
                  "reading HydraulicConnection parameters for SP 1: some values could not be read\n"
                  "HydraulicConnection { TargetReservoir = 3; ChannelWidth = 20; }"),
              std::string::npos);
}

TEST(RuleSets, BrokenSectionsAreRefused)
{
    // Line numbers in the messages count from the line after the header. Two columns need three
    // values per row, the key included.
    const struct {
        const char* body;
        RuleOwner owner;
        int code;
        const char* message;
    } cases[] = {
        {"3 # rows\n", RuleOwner::Abstraction, 29, "line 1: value \"#\" cannot be read"},
        {"2\n0 1\n1 x\n", RuleOwner::Abstraction, 29, "line 3: value \"x\" cannot be read"},
        {"2\n0 1\n", RuleOwner::Abstraction, 29, "row 2 of 2 is missing"},
        {"0\n", RuleOwner::Abstraction, 29, "at least one row"},
        {"0\nTargetCap = 1\n", RuleOwner::Reservoir, 29, "at least one row"},
        {"1\n0 1\nTargetCap = high\n", RuleOwner::Abstraction, 29, "value \"high\" cannot be read"},
        {"1\n0 1\nWeekDays = 12345\n", RuleOwner::Abstraction, 29, "has WeekDays but no \"stop_hour\""},
        {"2 1 100\n0 1 2\n5 1\n", RuleOwner::Abstraction, 29, "row 2 needs 3 values"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        Section s(c.body);
        EXPECT_EQ(s.Code(c.owner), c.code);
        EXPECT_NE(s.capture.Console().find("section [abstraction_rule_abstraction_1], "), std::string::npos);
        EXPECT_NE(s.capture.Console().find(c.message), std::string::npos) << s.capture.Console();
    }
    Section s("1\n0 1\n");
    // A separate log ensures that the message found below comes from this search.
    LogCapture capture;
    try {
        FindRuleSection(s.file, "[abstraction_rule_reservoir_9]", capture.log);
        FAIL();
    } catch (const KelvoError& e) {
        EXPECT_EQ(e.code(), 34);
    }
    EXPECT_NE(capture.Console().find("section [abstraction_rule_reservoir_9] not found in control file"),
              std::string::npos);
}

// Weekday of the date at hour - 1 through the C library in UTC, for comparison.
int WeekdayByMktime(long year, long month, long day, long hour)
{
    std::tm t{};
    t.tm_year = static_cast<int>(year - 1900);
    t.tm_mon = static_cast<int>(month - 1);
    t.tm_mday = static_cast<int>(day);
    // Hour 0 becomes -1, which timegm normalises to 23:00 of the day before. So 2024-01-01 at hour
    // 0 is still Sunday, digit 7, and at hour 1 is Monday, digit 1.
    t.tm_hour = static_cast<int>(hour - 1);
    t.tm_isdst = 0;
    const time_t seconds = timegm(&t);
    std::tm out{};
    gmtime_r(&seconds, &out);
    // The C library counts Sunday as 0, while the rule digits run from 1 for Monday to 7 for
    // Sunday.
    return out.tm_wday == 0 ? 7 : out.tm_wday;
}

TEST(RuleSets, WeekdayDigitIsTheGregorianWeekdayOfTheHourBefore)
{
    const struct {
        long y, m, d, h;
        int digit;
    } cases[] = {{2001, 3, 1, 12, 4}, {2001, 3, 4, 12, 7}, {2024, 1, 1, 0, 7}, {2024, 1, 1, 1, 1},
                 {2023, 7, 2, 24, 7}, {2000, 2, 29, 12, 2}, {1900, 3, 1, 12, 4}, {1601, 1, 1, 6, 1}};
    const char* before = std::getenv("TZ");
    // A copy is kept because setenv may invalidate the pointer that getenv returned.
    const std::string saved = before ? before : "";
    // The digits must not depend on the local time zone, so each date is checked under two.
    for (const char* zone : {"UTC", "Europe/Berlin"}) {
        setenv("TZ", zone, 1);
        tzset();
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(c.y) + "-" + std::to_string(c.m) + "-" + std::to_string(c.d) + " " + zone);
            EXPECT_EQ(calendar::WeekdayDigit(c.y, c.m, c.d, c.h), c.digit);
            EXPECT_EQ(WeekdayByMktime(c.y, c.m, c.d, c.h), c.digit);
        }
    }
    // An unset TZ is restored as unset, not as empty. The checks above are EXPECTs, so a mismatch
    // still reaches this step and later tests keep their zone.
    if (before) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
    tzset();
}

}  // namespace

}  // namespace rule_sets_test
}  // namespace
