/*
 * Checks the functions that read integers and decimal numbers from strings and from open streams.
 * The string tests run tables of cases; the stream tests write one short file and consume it from
 * front to back, so their expectations must stay in the order of the text. Two rules recur: a
 * refused value leaves the target as it was, and after a stream read the position is known
 * exactly, which the tests verify with fgetc or with the next read.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

#include "framework/integer_reading.h"
#include "support/test_files.h"

namespace {
namespace integer_reading_test {

namespace {

// Leading blanks and one sign directly before the digits are accepted, and reading ends at the
// first character that is no digit. Digits are decimal only, so "0x10" gives 0 and leaves "x10".
TEST(ParseInt, ReadsWhatPercentDReadsAndRefusesValuesBeyondTheIntRange)
{
    const struct {
        const char* text;
        bool read;
        int value;
        const char* rest;  // where the reading ends, when read
    } cases[] = {
        {"42", true, 42, ""},
        {"  -17 rest", true, -17, " rest"},
        {"\t\n+5", true, 5, ""},
        {"007x", true, 7, "x"},
        {"12abc", true, 12, "abc"},
        {"0x10", true, 0, "x10"},
        {"2147483647", true, INT_MAX, ""},
        {"-2147483648", true, INT_MIN, ""},
        {"2147483648", false, 0, nullptr},
        {"-2147483649", false, 0, nullptr},
        {"99999999999999999999999", false, 0, nullptr},
        {"", false, 0, nullptr},
        {"   ", false, 0, nullptr},
        {"abc", false, 0, nullptr},
        {"-", false, 0, nullptr},
        {"- 5", false, 0, nullptr},
        {"+-5", false, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // No case expects -1, so finding it afterwards proves that the target was not written.
        int value = -1;
        const char* end = nullptr;
        EXPECT_EQ(ParseInt(c.text, value, &end), c.read);
        if (c.read) {
            EXPECT_EQ(value, c.value);
            EXPECT_STREQ(end, c.rest);
        } else {
            EXPECT_EQ(value, -1) << "a refused value leaves the target alone";
            EXPECT_EQ(end, nullptr);
        }
    }
    // ParseInteger takes the permitted range as arguments: 11 is a fine integer but lies outside
    // 0..10. The second call reads a value beyond the int range, and both pass no end pointer.
    long wide = 0;
    EXPECT_FALSE(ParseInteger("11", wide, nullptr, 0, 10));
    EXPECT_TRUE(ParseInteger("-3000000000", wide, nullptr, LONG_MIN, LONG_MAX));
    EXPECT_EQ(wide, -3000000000L);
}

TEST(ReadInt, ReadsIntegersOneAfterAnotherAndLeavesTheNextCharacterUnread)
{
    kelvotest::TempDir dir;
    // Longer than MaxIntegerText, so that the shortened form of the text is exercised below.
    const std::string digits(1300, '9');
    kelvotest::WriteFile(dir.file("values.txt"), "  12\n-3,2147483648 " + digits + "; x");
    std::FILE* file = std::fopen(dir.file("values.txt").c_str(), "r");
    ASSERT_NE(file, nullptr);
    int value = 0;
    EXPECT_TRUE(ReadInt(file, value));
    EXPECT_EQ(value, 12);
    EXPECT_TRUE(ReadInt(file, value));
    EXPECT_EQ(value, -3);
    // The separator is neither skipped nor consumed by the read of -3, and has to be taken off
    // before the next integer.
    EXPECT_EQ(std::fgetc(file), ',');
    EXPECT_FALSE(ReadInt(file, value));  // out of range: its digits are read all the same
    EXPECT_EQ(value, -3);
    std::string text;
    EXPECT_TRUE(ReadIntegerText(file, text));
    // The returned text is cut and marked with dots, but the stream has moved past all 1300
    // digits, as the semicolon that follows shows.
    EXPECT_EQ(text, std::string(MaxIntegerText, '9') + "...");
    EXPECT_EQ(std::fgetc(file), ';');
    // Only the blank before the x is consumed; the x itself is still there for fgetc.
    EXPECT_FALSE(ReadInt(file, value));
    EXPECT_EQ(std::fgetc(file), 'x');
    EXPECT_FALSE(ReadInt(file, value));  // end of file
    std::fclose(file);
    EXPECT_FALSE(ReadInt(nullptr, value));
}

TEST(ScanInts, MatchesLiteralTextAndCountsTheIntegersReadBeforeAMismatch)
{
    // The leading blank of the pattern matches any number of blanks, including none, as the second
    // case shows.
    const char* pattern = " (wqtab[local tributary %d].Qaus[subchannel %d][1..%d])";
    const struct {
        const char* text;
        int read;
    } cases[] = {
        {" (wqtab[local tributary 3].Qaus[subchannel 2][1..5])", 3},
        {"(wqtab[local tributary  3].Qaus[subchannel +2][1..5]) more", 3},
        {" (wqtab[local tributary 3].Qaus[channel 2][1..5])", 1},
        {" (wqtab[local tributary 3].Qaus[subchannel 2][1..99999999999])", 2},
        {" (wqtab[local tributary x].Qaus[subchannel 2][1..5])", 0},
        {"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Separate variables receive the integers in the order of the pattern. A mismatch ends the
        // scan: "channel" in place of "subchannel" comes after the first integer, so 1 is
        // returned.
        int l = 0, s = 0, last = 0;
        EXPECT_EQ(ScanInts(c.text, pattern, {&l, &s, &last}), c.read);
        const int expected[3] = {3, 2, 5};
        const int got[3] = {l, s, last};
        // Only the integers counted as read are compared, because the cases stop at different
        // places in the same sequence 3, 2, 5.
        for (int k = 0; k < c.read; ++k) EXPECT_EQ(got[k], expected[k]) << k;
    }
}

// A token ends at a blank, at the end of the text or at the extra stop character, here the
// semicolon. So "1.;" is read while "3,5" is refused as a whole, and 1e400 is refused because it
// is too large for a double.
TEST(ParseNumber, TakesOnlyAFiniteNumberThatFillsItsToken)
{
    const struct {
        const char* text;
        bool read;
        double value;
    } cases[] = {
        {" 3.5", true, 3.5},   {"-6.5e-3\t7", true, -0.0065}, {"+2 ", true, 2.0},  {"1.;", true, 1.0},
        {"-0,0065", false, 0}, {"3,5", false, 0},             {"nan", false, 0}, {"-inf", false, 0},
        {"1e400", false, 0},   {"12abc", false, 0},           {"", false, 0},    {"n/a", false, 0},
        // A hexadecimal number, which strtod would take, is no decimal number.
        {"0x1A", false, 0},    {"-0X1p3", false, 0},          {"+0x10;", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        double value = -1.0;
        const char* end = nullptr;
        EXPECT_EQ(ParseNumber(c.text, value, &end, ';'), c.read);
        EXPECT_EQ(value, c.read ? c.value : -1.0);
        if (!c.read) {
            EXPECT_EQ(end, nullptr);
        }
    }
    // Leading blanks are skipped and the comma stays part of the token, which lets a message show
    // the text as the user wrote it.
    EXPECT_EQ(TokenAt("  3,5 next"), "3,5");
    EXPECT_EQ(TokenAt("nan;", ';'), "nan");
}

TEST(ReadNumber, RefusesATokenReadInPartAndNamesItsText)
{
    kelvotest::TempDir dir;
    kelvotest::WriteFile(dir.file("values.txt"), " 1.5\n-0,0065 nan 1e 0x 1e+ 0x1A 2e3 word 7");
    std::FILE* file = std::fopen(dir.file("values.txt").c_str(), "r");
    ASSERT_NE(file, nullptr);
    double value = 0.0;
    std::string token;
    EXPECT_TRUE(ReadNumber(file, value, token));
    EXPECT_EQ(value, 1.5);
    // "1e" and "1e+": "%lf" consumes the exponent mark but converts only the 1; "0x1A" it
    // converts as a hexadecimal number.
    for (const char* refused : {"-0,0065", "nan", "1e", "0x", "1e+", "0x1A"}) {
        // Each refusal must consume its whole token. If the rest of "-0,0065" stayed in the
        // stream, the next call would start at ",0065" and the list would no longer match.
        EXPECT_FALSE(ReadNumber(file, value, token));
        EXPECT_EQ(token, refused);
        // Tells a malformed number from an ordinary word: "nan" and "0x" count as begun numbers,
        // "word" below does not.
        EXPECT_TRUE(BeginsNumber(token)) << token;
    }
    EXPECT_TRUE(ReadNumber(file, value, token));
    EXPECT_EQ(value, 2000.0);
    EXPECT_FALSE(ReadNumber(file, value, token));
    EXPECT_EQ(token, "word");
    EXPECT_FALSE(BeginsNumber(token));
    EXPECT_TRUE(ReadNumber(file, value, token));
    EXPECT_EQ(value, 7.0);
    EXPECT_FALSE(ReadNumber(file, value, token));  // end of file
    // An empty token tells the end of the file from a refused word.
    EXPECT_EQ(token, "");
    std::fclose(file);
}

TEST(ReadWholeInt, TakesAnIntegerThatEndsItsWordAndNamesOneReadInPart)
{
    kelvotest::TempDir dir;
    kelvotest::WriteFile(dir.file("counts.txt"), "12 (count)\n3.0 2,5 7x 99999999999 word\n-4");
    std::FILE* file = std::fopen(dir.file("counts.txt").c_str(), "r");
    ASSERT_NE(file, nullptr);
    int value = 0;
    std::string token;
    EXPECT_TRUE(ReadWholeInt(file, value, token));
    EXPECT_EQ(value, 12);
    EXPECT_FALSE(ReadWholeInt(file, value, token));
    EXPECT_EQ(token, "(count)");
    // This is the text "3.0": a fraction of zero is accepted as a whole number, while "2,5" and
    // "7x" are refused.
    EXPECT_TRUE(ReadWholeInt(file, value, token));
    EXPECT_EQ(value, 3);
    for (const char* refused : {"2,5", "7x", "99999999999", "word"}) {
        EXPECT_FALSE(ReadWholeInt(file, value, token));
        EXPECT_EQ(token, refused);
    }
    EXPECT_TRUE(ReadWholeInt(file, value, token));
    EXPECT_EQ(value, -4);
    // As with ReadNumber, a failed read with an empty token means that the file has ended.
    EXPECT_FALSE(ReadWholeInt(file, value, token));
    EXPECT_EQ(token, "");
    std::fclose(file);
}

}  // namespace

}  // namespace integer_reading_test
}  // namespace
