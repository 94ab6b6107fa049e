/*
 * Feeds small text files through TimeSeriesTable and checks what a caller sees while walking the
 * rows. A Reader writes the text and opens it with a byte budget, which sets how many rows one
 * block holds; NextRow then moves row by row and goes on into later blocks. State tells how the
 * reading stands, while GetDate, GetValue and Fault describe the current row or the error. The day
 * in a generated row equals its row number, so a test can tell which row it stands on.
 */
#include <gtest/gtest.h>

#include <string>

#include "framework/kelvo_error.h"
#include "routing/time_series_table.h"
#include "support/test_files.h"

namespace {
namespace time_series_table_test {

namespace {

// Budget for exactly n rows of v values.
uint64_t BudgetOfRows(int n, int v) { return static_cast<uint64_t>(n) * (8 * v + 16); }

// Row r reads "2001 3 r 12 r.5 -r": four date numbers and two values, so row 3 has day 3 and the
// values 3.5 and -3. With two values a row takes 8 * 2 + 16 = 32 bytes of the budget.
std::string Rows(int first, int count)
{
    std::string text;
    for (int r = first; r < first + count; ++r)
        text += "2001 3 " + std::to_string(r) + " 12 " + std::to_string(r) + ".5 " + std::to_string(-r) + "\n";
    return text;
}

// dir is declared before table, so the table is destroyed first and the directory object outlives
// it.
struct Reader {
    kelvotest::TempDir dir;
    TimeSeriesTable table;
    int32_t opened;
    Reader(const std::string& text, uint64_t budget)
    {
        kelvotest::WriteFile(dir.file("t.txt"), text);
        opened = table.Open(dir.file("t.txt"), 0, budget);
    }
    int32_t Day()
    {
        int32_t y, m, d, h;
        table.GetDate(y, m, d, h);
        return d;
    }
};

TEST(TimeSeriesTable, OpenCountsHeaderLinesAndValues)
{
    struct Case {
        const char* name;
        std::string text;
        int32_t result;
        int32_t state;
        int64_t values;
    };
    const Case cases[] = {
        {"no header", Rows(1, 2), 0, TimeSeriesTable::LastBlock, 2},
        {"blank, letter, minus headers", " x\nYY MM DD HH Q\n-1 comment\n" + Rows(1, 2), 3,
         TimeSeriesTable::LastBlock, 2},
        {"values up to the first word", "2001 1 1 0 4 5 six 7\n2001 1 1 1 4 5 6 7\n", 0,
         TimeSeriesTable::LastBlock, 2},
        {"no data line", "YY MM DD HH\n# nothing\n", 5, TimeSeriesTable::ReadError, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 1000000 bytes are enough for 31250 rows of two values, so two rows do not fill the block
        // and the state is LastBlock right after Open.
        Reader r(c.text, 1000000);
        EXPECT_EQ(r.opened, c.result);
        EXPECT_EQ(r.table.State(), c.state);
        EXPECT_EQ(r.table.ValueCount(), c.values);
    }
    TimeSeriesTable missing;
    // The result 3 stands for three header lines in the second case above but for a failed open
    // here, so only State tells the two apart.
    EXPECT_EQ(missing.Open("/nonexistent/q.txt", 0, 1000), 3);
    EXPECT_EQ(missing.State(), TimeSeriesTable::OpenFailed);
}

TEST(TimeSeriesTable, AFirstDataLineWithoutItsDateIsRefused)
{
    kelvotest::TempDir dir;
    kelvotest::WriteFile(dir.file("t.txt"), "header\n2001 3\n");
    TimeSeriesTable table;
    try {
        table.Open(dir.file("t.txt"), 0, 1000);
        FAIL() << "no error";
    } catch (const KelvoError& e) {
        EXPECT_EQ(e.code(), 201);
    }
}

TEST(TimeSeriesTable, FewerRowsThanABlockEndWithStateFourOnTheLastRow)
{
    Reader r(Rows(1, 3), 1000000);
    EXPECT_EQ(r.table.State(), TimeSeriesTable::LastBlock);
    EXPECT_EQ(r.Day(), 1);
    EXPECT_DOUBLE_EQ(r.table.GetValue(0), 1.5);
    EXPECT_DOUBLE_EQ(r.table.GetValue(1), -1.0);
    // Value indices run from 0 to ValueCount() - 1, here 0 and 1; an index on either side yields
    // -9999 instead of an error.
    EXPECT_EQ(r.table.GetValue(-1), -9999.0);
    EXPECT_EQ(r.table.GetValue(2), -9999.0);
    r.table.NextRow();
    r.table.NextRow();
    EXPECT_EQ(r.Day(), 3);
    EXPECT_EQ(r.table.State(), TimeSeriesTable::LastBlock);
    r.table.NextRow();
    EXPECT_EQ(r.table.State(), TimeSeriesTable::EndOfData);
    EXPECT_EQ(r.Day(), 3);
    // SetRow(-1) puts the position before the first row, so the next step lands on row 1.
    r.table.SetRow(-1);
    r.table.NextRow();
    EXPECT_EQ(r.Day(), 1);
}

TEST(TimeSeriesTable, BlocksFollowEachOtherAndAFullLastBlockEndsOnItsLastRow)
{
    // Exactly two blocks of three rows and a line feed: states 1, 1, then 2 on the empty
    // third block, 4 on the next step, always on the last row.
    Reader r(Rows(1, 6), BudgetOfRows(3, 2));
    EXPECT_EQ(r.table.RowsPerBlock(), 3);
    EXPECT_EQ(r.table.State(), TimeSeriesTable::MoreBlocks);
    for (int day = 2; day <= 6; ++day) {
        r.table.NextRow();
        EXPECT_EQ(r.Day(), day);
        EXPECT_DOUBLE_EQ(r.table.GetValue(0), day + 0.5);
    }
    EXPECT_EQ(r.table.State(), TimeSeriesTable::MoreBlocks);
    r.table.NextRow();
    EXPECT_EQ(r.table.State(), TimeSeriesTable::LastBlock);
    EXPECT_EQ(r.Day(), 6);
    r.table.NextRow();
    EXPECT_EQ(r.table.State(), TimeSeriesTable::EndOfData);
    EXPECT_EQ(r.Day(), 6);
}

TEST(TimeSeriesTable, ABudgetBelowOneRowStillDeliversEveryRow)
{
    Reader r(Rows(1, 3), 5);
    EXPECT_EQ(r.table.RowsPerBlock(), 1);
    EXPECT_EQ(r.Day(), 1);
    r.table.NextRow();
    r.table.NextRow();
    EXPECT_EQ(r.Day(), 3);
    // Every block of one row is full, so the first step past row 3 meets an empty block and only
    // the second reports the end.
    r.table.NextRow();
    r.table.NextRow();
    EXPECT_EQ(r.table.State(), TimeSeriesTable::EndOfData);
}

TEST(TimeSeriesTable, TrailersAndSplitRows)
{
    {
        SCOPED_TRACE("a trailer below 10 bytes is ignored");
        // Four blanks and tabs plus two line feeds make 6 bytes, below the limit of 10.
        Reader r(Rows(1, 2) + "  \t \n\n", 1000000);
        r.table.NextRow();
        r.table.NextRow();
        EXPECT_EQ(r.table.State(), TimeSeriesTable::EndOfData);
    }
    {
        SCOPED_TRACE("a trailer of 10 bytes of text is a read error after the rows");
        Reader r(Rows(1, 2) + "trailer!!\n", 1000000);
        r.table.NextRow();
        EXPECT_EQ(r.Day(), 2);
        r.table.NextRow();
        EXPECT_EQ(r.table.State(), TimeSeriesTable::ReadError);
    }
    {
        SCOPED_TRACE("a row split over two lines reads the same");
        Reader r("2001 3 1 12 1.5 -1\n2001 3 2\n12 2.5\n-2\n", 1000000);
        r.table.NextRow();
        EXPECT_EQ(r.Day(), 2);
        EXPECT_DOUBLE_EQ(r.table.GetValue(1), -2.0);
    }
}

TEST(TimeSeriesTable, AReadErrorInALaterBlockShowsAfterTheRowsBeforeIt)
{
    // Blocks of two rows; row 4 is broken.
    Reader r(Rows(1, 3) + "2001 3 4 x 1 1\n" + Rows(5, 1), BudgetOfRows(2, 2));
    // The second block holds row 3 and the broken row 4. Row 3 is still delivered with a good
    // state, and the error comes with the step after it.
    r.table.NextRow();
    r.table.NextRow();
    EXPECT_EQ(r.Day(), 3);
    EXPECT_NE(r.table.State(), TimeSeriesTable::ReadError);
    r.table.NextRow();
    EXPECT_EQ(r.table.State(), TimeSeriesTable::ReadError);
}

}  // namespace

namespace {

TEST(TimeSeriesTable, AValueThatIsNoFiniteNumberMakesItsRowUnreadableAndTheFaultNamesRowAndValue)
{
    struct Case {
        const char* name;
        std::string text;
        int64_t budgetRows;
        std::string fault;
    };
    const Case cases[] = {
        {"nan in the first row", "2001 3 1 12 nan 1\n" + Rows(2, 1), 100, "data row 1: nan is out of range for value 1"},
        {"infinity in a later block", Rows(1, 3) + "2001 3 4 12 1 -inf\n", 2,
         "data row 4: -inf is out of range for value 2 (a finite number)"},
        {"a broken date in a later block", Rows(1, 3) + "2001 3 x 12 1 1\n", 2, "data row 4: its date cannot be read"},
        {"a word in place of a value", Rows(1, 1) + "2001 3 2 12 1 x\n", 100, "data row 2: x is out of range for value 2 (a finite number)"},
        {"a decimal comma", Rows(1, 1) + "2001 3 2 12 1,5 1\n", 100, "data row 2: 1,5 is out of range for value 1 (a finite number)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reader r(c.text, BudgetOfRows(c.budgetRows, 2));
        // The error may show at once or only after some steps, so the loop goes on until it
        // appears; no case has more than four rows, so five steps are enough.
        for (int i = 0; i < 5 && r.table.State() != TimeSeriesTable::ReadError; ++i) r.table.NextRow();
        EXPECT_EQ(r.table.State(), TimeSeriesTable::ReadError);
        // The fault counts rows from the start of the data, not of the block: with two rows per
        // block, row 4 is the second row of its block.
        EXPECT_NE(r.table.Fault().find(c.fault), std::string::npos) << r.table.Fault();
    }
}

}  // namespace

}  // namespace time_series_table_test
}  // namespace
