/*
 * Checks ReadKeyValues, which looks for a key in a text and stores the numbers behind it in the
 * caller's array from element 1 on, with the last one repeated in element 0. One test walks
 * through a table of texts that can be read, the other through inputs that must end in a
 * ValueListError.
 */
#include <gtest/gtest.h>

#include "setup/tables/value_list_reader.h"

namespace {
namespace value_list_reader_test {

TEST(ValueListReader, ReadsTheNumbersAfterTheKeyAndCopiesTheLastIntoElementZero)
{
    struct Case {
        const char* text;
        const char* key;
        int count;
        double expected[4];
    };
    const Case cases[] = {
        {"LAI = 1 2 3;", "LAI", 3, {3, 1, 2, 3}},
        {"z0 = 0.1; LAI=\t1.5\n2.5e1 -3 4;", "LAI", 3, {-3, 1.5, 25, -3}},
        {"LAI = 7 8", "LAI", 2, {8, 7, 8, 0}},                   // no ";": to the end of the text
        {"XLAI = 4 5 6;", "LAI", 1, {4, 4, 0, 0}},               // also inside a longer word
        {"RootDepth = 9; LAI = 1;", "Depth", 1, {9, 9, 0, 0}},   // the first ";" after the key ends it
    };
    for (const Case& c : cases) {
        // The array needs count + 1 elements: two numbers from "LAI = 7 8" fill elements 0 to 2
        // with 8, 7, 8.
        double values[4] = {};
        ReadKeyValues(c.text, c.key, values, c.count);
        for (int i = 0; i <= c.count; ++i) EXPECT_EQ(values[i], c.expected[i]) << c.text << " element " << i;
    }
}

TEST(ValueListReader, MissingKeyOrTooFewNumbersAreErrors)
{
    double values[4] = {};
    EXPECT_THROW(ReadKeyValues("LAI = 1 2;", "albedo", values, 1), ValueListError);
    EXPECT_THROW(ReadKeyValues("LAI = 1 2;", "LAI", values, 3), ValueListError);
    EXPECT_THROW(ReadKeyValues("LAI = 1 x 3;", "LAI", values, 3), ValueListError);
    // The table above accepts a text without ";", so it is the absent "=" that makes this one
    // fail.
    EXPECT_THROW(ReadKeyValues("LAI 1 2 3", "LAI", values, 3), ValueListError);
}

}  // namespace value_list_reader_test
}  // namespace
