/*
 * Checks helpers that put a folder before a file name, split text into tokens, find a pattern and
 * cut a range out of a text. Tables of input and expected result drive the tests, and a fresh
 * buffer or token list per row keeps rows from affecting one another. PrependDefaultPath and
 * CutSubstring rewrite the caller's character array, so the tests hand them arrays of at least
 * 1201 bytes, while OutputPath gives its result back and Tokenize appends to a list. The length
 * limit has its own test, which also follows the error into the log and its console stream.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "framework/diagnostics_log.h"
#include "framework/kelvo_error.h"
#include "framework/model_object.h"
#include "framework/text_helpers.h"
#include "support/test_files.h"

namespace {
namespace text_helpers_test {

namespace {

TEST(PrependDefaultPath, PutsTheDirectoryBeforeRelativeNamesThatDoNotStartWithIt)
{
    struct Case {
        const char* directory;
        const char* name;
        const char* expected;
    };
    // Joining is plain concatenation with no separator added, so "run" and "grid.asc" give
    // "rungrid.asc". A directory counts as already present only when it ends in "/" and the name
    // starts with the whole of it: "../in/" is not found in "../inner/grid.asc", and "in" is put
    // before "in/grid.asc" again.
    const std::vector<Case> cases = {
        {"/data/in/", "grid.asc", "/data/in/grid.asc"},
        {"/data/in/", "sub/grid.asc", "/data/in/sub/grid.asc"},
        {"/data/in/", "/abs/grid.asc", "/abs/grid.asc"},
        {"/data/in/", "~/grid.asc", "~/grid.asc"},
        {"/data/in/", "", "/data/in/"},
        {"run", "grid.asc", "rungrid.asc"},
        {"../in/", "../in/grid.asc", "../in/grid.asc"},
        {"./", "./grid.asc", "./grid.asc"},
        {"../in/", "../in", "../in/../in"},
        {"../in/", "../inner/grid.asc", "../in/../inner/grid.asc"},
        {"in", "in/grid.asc", "inin/grid.asc"},
        {nullptr, "grid.asc", "grid.asc"},
    };
    for (const Case& c : cases) {
        // Room for the longest accepted result, 1200 characters, and its terminator, because the
        // name grows in place.
        char name[1201] = {};
        std::strcpy(name, c.name);
        PrependDefaultPath(nullptr, c.directory, name);
        EXPECT_STREQ(name, c.expected) << c.name;
    }
}

TEST(OutputPath, TakesANameStartingWithTheInputFolderIntoTheOutputFolder)
{
    struct Case {
        const char* input;
        const char* output;
        const char* name;
        const char* expected;
    };
    // The output folder has to be recognised before the input folder is stripped.
    // "run/out/state.asc" starts with both "run/" and "run/out/"; stripping "run/" first would
    // lead to "run/out/out/state.asc".
    const std::vector<Case> cases = {
        {"in/", "out/", "state.asc", "out/state.asc"},
        {"in/", "out/", "in/state.asc", "out/state.asc"},               // named from $inputs
        {"/data/in/", "/data/out/", "/data/in/snow/state.asc", "/data/out/snow/state.asc"},
        {"run/", "run/out/", "run/out/state.asc", "run/out/state.asc"},  // already in the output folder
        {"run/", "run/out/", "run/state.asc", "run/out/state.asc"},
        {"out/", "out/", "out/state.asc", "out/state.asc"},
        {"in/", "out/", "inner/state.asc", "out/inner/state.asc"},
        {"in", "out/", "in/state.asc", "out/in/state.asc"},            // a folder without "/" is no prefix
        {"in/", "out/", "/abs/state.asc", "/abs/state.asc"},
        {nullptr, "out/", "in/state.asc", "out/in/state.asc"},
        {"in/", nullptr, "in/state.asc", "state.asc"},                 // into the folder the program runs in
    };
    for (const Case& c : cases)
        EXPECT_EQ(OutputPath(nullptr, c.input, c.output, c.name), c.expected)
            << (c.input ? c.input : "null") << " " << (c.output ? c.output : "null") << " " << c.name;
}

TEST(PrependDefaultPath, AcceptsResultsUpTo1200CharactersAndRefusesLongerOnesWithCode17)
{
    // 1001 characters with the slash, so a name of 199 gives exactly 1200 and one of 200 gives
    // 1201, the first length refused.
    const std::string directory = std::string(1000, 'd') + "/";
    // The 16 bytes after the first 1201 are a guard area that shows a write beyond the limit.
    char name[1201 + 16];

    // With no zero bytes left over from initialisation, the comparison below holds only if the
    // joined name gets its own terminator.
    std::memset(name, 'G', sizeof name);
    std::strcpy(name, std::string(199, 'n').c_str());
    PrependDefaultPath(nullptr, directory.c_str(), name);
    EXPECT_EQ(std::string(name), directory + std::string(199, 'n'));

    kelvotest::TempDir dir;
    std::ostringstream console;
    DiagnosticsLog log(dir.file("diag.xml"), 4, &console);
    ModelObject object;
    object.log = &log;
    const std::string tooLong(200, 'm');
    // Restores the guard bytes and clears the result of the accepted call before the refused one.
    std::memset(name, 'G', sizeof name);
    std::strcpy(name, tooLong.c_str());
    // Stays -1 if nothing is thrown, which the check for 17 then reports.
    int code = -1;
    try {
        PrependDefaultPath(&object, directory.c_str(), name);
    } catch (const KelvoError& error) {
        code = error.code();
    }
    EXPECT_EQ(code, 17);
    EXPECT_EQ(std::string(name), tooLong) << "the name stays as it was";
    EXPECT_EQ(std::string(name + 1201, 16), std::string(16, 'G'));
    EXPECT_EQ(console.str(), "file name too long: " + directory + tooLong + "\n(mpi-rank  0) ");

    // The refused call left the 200 characters in place, so the same join is too long again;
    // without an object there is no log to write to, yet the error is still thrown.
    EXPECT_THROW(PrependDefaultPath(nullptr, directory.c_str(), name), KelvoError);
}

TEST(Tokenize, SplitsAtRunsOfDelimitersAndKeepsQuotedPartsWhole)
{
    struct Case {
        std::string text;
        std::string delimiters;
        bool trailingEmpty;
        std::vector<std::string> expected;
    };
    // Quotes stay in the token, and a closing quote ends it even without a delimiter, so "a b"c
    // gives two tokens. A backslash escapes the character after it: an escaped quote does not
    // close, but a quote after an escaped backslash does. When the quote is itself a delimiter it
    // just splits. The trailing empty token is added once however many delimiters end the text,
    // and not for an empty text.
    const std::vector<Case> cases = {
        {"a, b;;c", " ,;", false, {"a", "b", "c"}},
        {" ,;a b ;", " ,;", false, {"a", "b"}},
        {"a,", ",", false, {"a"}},
        {"a,", ",", true, {"a", ""}},
        {"a,,;", ",;", true, {"a", ""}},
        {"a,b", ",", true, {"a", "b"}},
        {"x \"one two\" y", " ", false, {"x", "\"one two\"", "y"}},
        {"\"say \\\"hi\\\" now\" z", " ", false, {"\"say \\\"hi\\\" now\"", "z"}},
        {"\"dir\\\\\" rest", " ", false, {"\"dir\\\\\"", "rest"}},
        {"a \"open quote, rest", " ,", false, {"a", "\"open quote, rest"}},
        {"\"a b\"c d", " ", false, {"\"a b\"", "c", "d"}},
        {"\"a\"b", "\"", false, {"a", "b"}},
        {",;,", ",;", false, {}},
        {",", ",", true, {"", ""}},
        {"", ",", true, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> tokens;
        EXPECT_EQ(Tokenize(c.text, c.delimiters, tokens, c.trailingEmpty), c.expected.size())
            << c.text;
        EXPECT_EQ(tokens, c.expected) << c.text;
    }
}

TEST(Tokenize, AppendsToTheListAndReturnsItsWholeSize)
{
    // The entry already present counts in the result: 1 kept and 2 new make 3.
    std::vector<std::string> tokens = {"kept"};
    EXPECT_EQ(Tokenize("1;2", ";", tokens, false), 3u);
    EXPECT_EQ(tokens, (std::vector<std::string>{"kept", "1", "2"}));
}

TEST(StringPosition, GivesTheOffsetOfTheFirstMatchAndZeroWhenAbsentOrAtTheStart)
{
    struct Case {
        const char* text;
        const char* pattern;
        int expected;
    };
    // A result of 0 is ambiguous: " abc" has the blank at offset 0 and "abcdef" has none, so a
    // caller cannot tell the two apart by it.
    const std::vector<Case> cases = {
        {"abc def ghi", " ", 3}, {" abc", " ", 0},     {"abcdef", " ", 0},
        {"xabcabc", "ca", 3},    {"grid.asc<5", "<", 8}, {"", "<", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StringPosition(c.text, c.pattern), c.expected) << c.text;
    }
}

TEST(CutSubstring, KeepsTheInclusiveRangeAndNeverReadsPastTheText)
{
    struct Case {
        const char* text;
        int position;
        int n;
        const char* expected;
    };
    // The range runs from position to position + n inclusive, n + 1 characters: 1 and 2 give
    // "bcd". A negative position or n leaves the text whole. The last two rows split at the "<"
    // found at offset 8: 9 onwards gives "5", and 0 with n = 7 gives "grid.asc".
    const std::vector<Case> cases = {
        {"abcdef", 1, 2, "bcd"},
        {"abcdef", 0, 2, "abc"},
        {"abcdef", 0, 5, "abcdef"},
        {"abcdef", 1, -1, "abcdef"},
        {"abcdef", -1, 2, "abcdef"},
        {"abcdef", 4, 10, "ef"},
        {"abc", 5, 2, ""},
        {"grid.asc<5", 9, 1198 - 8, "5"},
        {"grid.asc<5", 0, 8 - 1, "grid.asc"},
    };
    for (const Case& c : cases) {
        char buffer[1201];
        // Makes reading past the terminator visible: position 5 of "abc" lies among the Z bytes,
        // so a cut that ignored the text's length would not give the expected empty string.
        std::memset(buffer, 'Z', sizeof buffer);
        std::strcpy(buffer, c.text);
        EXPECT_EQ(CutSubstring(buffer, c.position, c.n), buffer);
        EXPECT_STREQ(buffer, c.expected) << c.text << " " << c.position << " " << c.n;
    }
}

}  // namespace

}  // namespace text_helpers_test
}  // namespace
