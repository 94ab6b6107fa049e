/*
 * Tests how a model object finds sections in a control file, reads values from it, and reports
 * what it cannot accept. The fixture writes each text to a temporary file, opens it as the
 * object's ControlFile and gives the object a log that copies its entries into a string, so that a
 * case can compare the value read, the code thrown and the wording logged. Reads within a test
 * share the file position, each going on where the last one stopped, so the order of the calls
 * matters. FindSection comes first wherever a message must name the section, because the readers
 * are not given its name.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "framework/diagnostics_log.h"
#include "framework/kelvo_error.h"
#include "framework/model_object.h"
#include "framework/value_range.h"
#include "support/test_files.h"

namespace {
namespace control_file_test {

namespace {

// The log puts this head out as soon as an entry ends, so it also stands at the end of the console
// text when no further entry follows.
const std::string Head = "(mpi-rank  0) ";  // console head of every entry after the first

// A model object named "test module " reading a control file of the given text; its log
// writes the console copy into console.
class ControlFileTest : public ::testing::Test {
protected:
    // The object gets a plain pointer to the log, while the fixture's unique_ptr stays the owner.
    void SetUp() override
    {
        log = std::make_unique<DiagnosticsLog>(dir.file("diag.xml"), 4, &console);
        object.log = log.get();
        object.ModuleName = "test module ";
    }
    // Closes the file opened last; Open has closed the earlier ones.
    void TearDown() override
    {
        if (object.ControlFile) std::fclose(object.ControlFile);
    }
    // Can be called repeatedly in one test: the previous stream is closed before the same path is
    // written again. The console is not emptied here, so a case that must not match an earlier
    // message calls console.str("") itself. The function returns void because ASSERT_NE requires
    // it, and a failed assertion leaves just this function, not the test.
    void Open(const std::string& text)
    {
        if (object.ControlFile) std::fclose(object.ControlFile);
        kelvotest::WriteFile(dir.file("control.txt"), text);
        object.ControlFile = std::fopen(dir.file("control.txt").c_str(), "r");
        ASSERT_NE(object.ControlFile, nullptr);
    }
    // Runs action, which must fail with code; returns that code or -1.
    template <typename Action>
    int FailureCode(Action action)
    {
        // An exception of another type is not caught here and fails the test in GoogleTest. A
        // result of -1 means that nothing was thrown, so cases whose value is accepted compare
        // with -1.
        try {
            action();
        } catch (const KelvoError& error) {
            return error.code();
        }
        return -1;
    }
    // Reads the file while the log is still open, so the checks on it depend on entries being on
    // disk when the logging call returns.
    std::string Xml() const { return kelvotest::ReadFile(log->FileName()); }

    // The order of the members matters: dir and console are declared before log and so are
    // destroyed after it, and the log holds the address of console and a path in dir.
    kelvotest::TempDir dir;
    std::ostringstream console;
    std::unique_ptr<DiagnosticsLog> log;
    ModelObject object;
    // Receives what remains of a line after the value that was read, leading blanks and line end
    // included.
    char line[1201] = {};
};

// The header has to be a whole word at the start of its line, and that line has to finish with a
// line end. "[snow_model_2]" therefore does not match, nor does a header that follows another
// word.
TEST_F(ControlFileTest, FindSectionMatchesOnlyTheFirstWordOfALineThatIsNotTheLast)
{
    struct Case {
        const char* text;
        bool found;
        int next;  // the value on the line after the header, when found
    };
    // The fourth and seventh texts differ in the line end after the header: with it the section is
    // found although nothing follows, without it the section counts as missing. In the third text
    // the header occurs twice, and the first one wins with the value 1.
    const std::vector<Case> cases = {
        {"[a]\n1\n[snow_model] comment after the header\n5\n", true, 5},
        {"\n\n   [snow_model]\n  7 value\n", true, 7},
        {"[snow_model]\n1\n[snow_model]\n2\n", true, 1},
        {"[x]\n8\n[snow_model]\n", true, -1},
        {"[other] [snow_model]\n3\n", false, 0},
        {"[snow_model_2]\n3\n", false, 0},
        {"[x]\n3\n[snow_model]", false, 0},
        {"[x]\n3\n[snow_model] comment", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Open(c.text);
        EXPECT_EQ(object.FindSection("[snow_model]", false), c.found);
        // A next of -1 marks a header that is found with no value behind it, so nothing is read.
        if (c.found && c.next >= 0) {
            int value = 0;
            EXPECT_EQ(object.ReadParameter(object.ControlFile, "%d", &value, "value for ", line), 1);
            EXPECT_EQ(value, c.next);
        }
    }
    // The console is not emptied between the cases, so this covers all of them at once.
    EXPECT_EQ(console.str(), "") << "a section that is not required is reported by the result only";
}

// After "[b]" is found the file position is past "[a]", so the second search can succeed only by
// going back to the start. Reading 1 rather than 2 confirms where it stopped.
TEST_F(ControlFileTest, FindSectionSearchesFromTheTopEveryTime)
{
    Open("[a]\n1\n[b]\n2\n");
    int value = 0;
    ASSERT_TRUE(object.FindSection("[b]", true));
    ASSERT_TRUE(object.FindSection("[a]", true));
    object.ReadParameter(object.ControlFile, "%d", &value, "value for ", line);
    EXPECT_EQ(value, 1);
}

TEST_F(ControlFileTest, RequiredSectionMissingOrOnTheLastLineFailsWithCode17AndEof)
{
    // The header is absent from the first text and stands on an unfinished last line in the
    // second; both must give the same failure.
    for (const char* text : {"[a]\n1\n", "[a]\n1\n[snow_model]"}) {
        SCOPED_TRACE(text);
        // Without this the message of the first text would satisfy the check for the second.
        console.str("");
        Open(text);
        EXPECT_EQ(FailureCode([&] { object.FindSection("[snow_model]", true); }), 17);
        EXPECT_NE(console.str().find("error in control file, [snow_model]; (EOF)not found!\n"),
                  std::string::npos)
            << console.str();
    }
    // The XML file keeps the entries of both texts, so this asks for at least one such line, at
    // level 0.
    EXPECT_NE(Xml().find("\t<line level=\"0\" description= \"error in control file, "
                         "[snow_model]; (EOF)not found!\"/>\n"),
              std::string::npos);
}

// Each call uses up a whole line and returns the count of items converted. Blank lines before a
// value are skipped, as the one before 42 shows.
TEST_F(ControlFileTest, ReadParameterTakesTheFirstItemOfEachLineAndKeepsTheRestAsComment)
{
    Open("12.5 flow parameter\n\n   42   count of layers\n-7\nriver.dat name of file\nY flag\n");
    double real = 0.0;
    int whole = 0;
    long wide = 0;
    char name[1201] = {};
    char flag = 0;

    EXPECT_EQ(object.ReadParameter(object.ControlFile, "%lf", &real, "a for ", line), 1);
    EXPECT_EQ(real, 12.5);
    EXPECT_STREQ(line, " flow parameter\n");
    EXPECT_EQ(object.ReadParameter(object.ControlFile, "%d", &whole, "b for ", line), 1);
    EXPECT_EQ(whole, 42);
    EXPECT_STREQ(line, "   count of layers\n");
    EXPECT_EQ(object.ReadParameter(object.ControlFile, "%ld", &wide, "c for ", line), 1);
    EXPECT_EQ(wide, -7L);
    // Nothing follows -7 on its line, so the remainder is the bare line end and not an empty
    // string.
    EXPECT_STREQ(line, "\n");
    EXPECT_EQ(object.ReadParameter(object.ControlFile, "%s", name, "d for ", line), 1);
    EXPECT_STREQ(name, "river.dat");
    EXPECT_STREQ(line, " name of file\n");
    // In scanf %c does not skip white space, so a line end left over from the line before must not
    // reach this conversion, or the flag would be '\n' instead of 'Y'.
    EXPECT_EQ(object.ReadParameter(object.ControlFile, "%c", &flag, "e for ", line), 1);
    EXPECT_EQ(flag, 'Y');
    EXPECT_STREQ(line, " flag\n");
    EXPECT_EQ(console.str(), "");
}

TEST_F(ControlFileTest, ReadParameterOfAWordThatIsNoNumberLogsTheWordAndFailsWithCode17)
{
    struct Case {
        std::string text;
        std::string word;  // as logged: at most 1007 characters
    };
    // Blank lines are passed over before the word is taken, so the second text logs "x12". The
    // word of 1500 letters is cut in the log, and an empty file fails in the same way with an
    // empty word.
    const std::vector<Case> cases = {
        {"abc 12 comment\n", "abc"},
        {"  \n  x12\n", "x12"},
        {std::string(1500, 'w') + "\n", std::string(1007, 'w')},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 20));
        console.str("");
        Open(c.text);
        int value = 0;
        EXPECT_EQ(FailureCode([&] {
                      object.ReadParameter(object.ControlFile, "%d", &value,
                                           "flow control parameter for ", line);
                  }),
                  17);
        // Three entries are expected in a row: the lead-in, the word and the error. The lead-in
        // has a line end inside it, which is why no head stands between its two lines.
        EXPECT_NE(console.str().find("--> In .\n  Next line in Kelvo control file: \n" + Head +
                                     c.word + "\n" + Head +
                                     "error in control file, flow control parameter for ; "
                                     "test module not found!\n"),
                  std::string::npos)
            << console.str().substr(0, 300);
    }
}

TEST_F(ControlFileTest, TextConversionsWithoutWidthNeverWritePastTheirBuffer)
{
    // Both members are char arrays, so guard follows text without padding, and the first character
    // written past text would change guard.
    struct Target {
        char text[1201];
        char guard[64];
    };
    const std::string longWord(1500, 'q');

    Target target;
    // Filling with 'G' leaves no terminator in text, so the comparison below also relies on the
    // reader to write one at index 1200.
    std::memset(&target, 'G', sizeof target);
    Open(longWord + " comment\n");
    EXPECT_EQ(object.ReadParameter(object.ControlFile, "%s", target.text, "name for ", line), 1);
    EXPECT_EQ(std::string(target.text), std::string(1200, 'q'));
    // The length is given explicitly because guard holds no terminator.
    EXPECT_EQ(std::string(target.guard, sizeof target.guard), std::string(64, 'G'));
    // The conversion stops after 1200 of the 1500 letters, and the other 300 are left at the front
    // of the remainder.
    EXPECT_EQ(std::string(line), std::string(300, 'q') + " comment\n");

    std::memset(&target, 'G', sizeof target);
    Open(longWord + " 5\n");
    int number = 0;
    // %s takes the first 1200 letters and %d then meets the next 'q', so the pair fails, again
    // without touching guard.
    EXPECT_EQ(FailureCode([&] {
                  object.ReadParameterPair(object.ControlFile, "%s%d", target.text, &number,
                                           "statistics for ", line);
              }),
              17);
    EXPECT_EQ(std::string(target.guard, sizeof target.guard), std::string(64, 'G'));
}

// The two conversions may be of different types, and the value returned is their count. A line
// that yields just one of them is a failure, not a partial result.
TEST_F(ControlFileTest, ReadParameterPairReadsTwoValuesOrFailsWithCode17WithoutTheWordEntries)
{
    Open("3 4.5 pair comment\nzones.txt 2003 name and code\n3 x\n");
    int first = 0;
    double second = 0.0;
    EXPECT_EQ(object.ReadParameterPair(object.ControlFile, "%d%lf", &first, &second, "p for ",
                                       line),
              2);
    EXPECT_EQ(first, 3);
    EXPECT_EQ(second, 4.5);
    EXPECT_STREQ(line, " pair comment\n");

    char name[1201] = {};
    int code = 0;
    EXPECT_EQ(object.ReadParameterPair(object.ControlFile, "%s%d", name, &code, "q for ", line), 2);
    EXPECT_STREQ(name, "zones.txt");
    EXPECT_EQ(code, 2003);
    EXPECT_STREQ(line, " name and code\n");

    int a = 0, b = 0;
    // On the line "3 x" the first %d succeeds and the second does not.
    EXPECT_EQ(FailureCode([&] {
                  object.ReadParameterPair(object.ControlFile, "%d%d", &a, &b,
                                           "zone pair for ", line);
              }),
              17);
    // Comparing the whole console shows that the two good reads logged nothing and that, unlike
    // ReadParameter, this reader does not log the offending word first.
    EXPECT_EQ(console.str(), "error in control file, zone pair for ; test module not found!\n" + Head);
}

TEST_F(ControlFileTest, WriteAndReadErrorsLogTheNameAndNumberAndThrowTheirCodes)
{
    struct Case {
        bool write;
        const char* name;
        int number;
        int code;
        std::string message;
    };
    // The two read cases throw 19 for the numbers 3 and -1, so there the number goes into the
    // message and not into the code. An empty name leaves two blanks before the exclamation mark.
    const std::vector<Case> cases = {
        {true, "out/grid.asc", 18, 18, "write error out/grid.asc ! (18)"},
        {false, "in/zones.asc", 3, 19, "read error in/zones.asc ! (3)"},
        {false, "", -1, 19, "read error  ! (-1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(FailureCode([&] {
                      // WriteError has to throw: if it returned, ReadError would run next and the
                      // code would be 19 instead of 18.
                      if (c.write) object.WriteError(c.name, c.number);
                      object.ReadError(c.name, c.number);
                  }),
                  c.code);
        EXPECT_NE(console.str().find(c.message + "\n"), std::string::npos);
        EXPECT_NE(Xml().find("\t<line level=\"0\" description= \"" + c.message + "\"/>\n"),
                  std::string::npos);
    }
}

// Open is not called, so this relies on a new ModelObject having a null ControlFile, as TearDown
// does too. A section that is not required is then simply not found, while a required one fails.
TEST_F(ControlFileTest, ReadingWithoutAnOpenControlFileFailsWithCode17InsteadOfCrashing)
{
    int value = 0;
    EXPECT_FALSE(object.FindSection("[snow_model]", false));
    EXPECT_EQ(FailureCode([&] { object.FindSection("[snow_model]", true); }), 17);
    EXPECT_EQ(FailureCode([&] { object.ReadParameter(nullptr, "%d", &value, "v for ", line); }),
              17);
    EXPECT_EQ(FailureCode([&] {
                  object.ReadParameterPair(nullptr, "%d%d", &value, &value, "w for ", line);
              }),
              17);
}

}  // namespace

TEST_F(ControlFileTest, IntegerConversionsTakeTheIntRangeAndFailBeyondItLikeAnUnreadableValue)
{
    // The values lie on both sides of the limits of int. Cut to 32 bits, 4294967296 would become
    // 0, a plausible value, so it has to be refused rather than converted.
    const struct {
        std::string text;
        bool pair;  // "%s%d" after a name, else "%d" alone
        int code;   // 0: read
        int value;
    } cases[] = {
        {"2147483647 largest\n", false, 0, INT_MAX},
        {"-2147483648 smallest\n", false, 0, INT_MIN},
        {"2147483648 one above\n", false, 17, 0},
        {"-2147483649 one below\n", false, 17, 0},
        {"99999999999999999999999 beyond long\n", false, 17, 0},
        {"stat.txt 2003\n", true, 0, 2003},
        {"stat.txt 4294967296\n", true, 17, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        console.str("");
        Open(c.text);
        char name[1201] = {};
        int value = 0;
        const int code = FailureCode([&] {
            if (c.pair)
                object.ReadParameterPair(object.ControlFile, "%s%d", name, &value, "statistics for ", line);
            else
                object.ReadParameter(object.ControlFile, "%d", &value, "count for ", line);
        });
        // The table uses 0 for a value that was read, where FailureCode returns -1.
        EXPECT_EQ(code, c.code == 0 ? -1 : c.code);
        if (c.code == 0) {
            EXPECT_EQ(value, c.value);
        } else {
            EXPECT_NE(console.str().find(std::string("error in control file, ") +
                                         (c.pair ? "statistics for " : "count for ") + "; test module not found!"),
                      std::string::npos)
                << console.str();
        }
    }
}

// The whole word must be a whole number: "3.00" is taken as 3, but "3.5", "3,5" and "-7abc" are
// refused with their full text instead of being read as 3 or -7. A word such as "x12" that does
// not begin a number gets the "not found" message instead.
TEST_F(ControlFileTest, ReadIntegerRefusesValuesOutsideItsRangeNamingSectionAndValue)
{
    struct Case {
        std::string value;  // the first item of the line after the header
        long lowest, highest;
        long read;            // the value read when it is accepted
        std::string comment;  // what remains of the line
        std::string message;  // the failure's text, empty when the value is accepted
    };
    const std::vector<Case> cases = {
        {"12 soil types", INT_MIN, INT_MAX, 12, " soil types\n", ""},
        {"-7abc", INT_MIN, INT_MAX, 0, "", "[soil_table]: -7abc is out of range for number of soil types (a whole number)"},
        {"3,5 soil types", INT_MIN, INT_MAX, 0, "", "[soil_table]: 3,5 is out of range for number of soil types"},
        {"3.5", INT_MIN, INT_MAX, 0, "", "[soil_table]: 3.5 is out of range for number of soil types (a whole"},
        {"3.00 soil types", INT_MIN, INT_MAX, 3, " soil types\n", ""},
        {"+2147483647", INT_MIN, INT_MAX, 2147483647, "\n", ""},
        {"4294967297 wraps to 1 as an int", INT_MIN, INT_MAX, 0, "",
         "error in control file, [soil_table]: 4294967297 is out of range for number of soil types "
         "(-2147483648 to 2147483647)"},
        {"-2147483649", INT_MIN, INT_MAX, 0, "", "[soil_table]: -2147483649 is out of range"},
        {"99999999999999999999999", LONG_MIN, LONG_MAX, 0, "", "[soil_table]: 99999999999999999999999 is out"},
        {"0", 1, 10, 0, "", "[soil_table]: 0 is out of range for number of soil types (1 to 10)"},
        {"x12", INT_MIN, INT_MAX, 0, "", "error in control file, number of soil types; test module not found!"},
    };
    // The console grows over the cases; a message cannot be matched by an earlier case because
    // each one contains its own value or wording.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Open("[soil_table]\n" + c.value + "\nnext\n");
        // The object remembers this name, and the failure texts below begin with it.
        object.FindSection("[soil_table]", true);
        long value = 0;
        const int code = FailureCode(
            [&] { value = object.ReadInteger(object.ControlFile, "number of soil types", line, c.lowest, c.highest); });
        if (c.message.empty()) {
            EXPECT_EQ(code, -1);
            EXPECT_EQ(value, c.read);
            EXPECT_EQ(std::string(line), c.comment);
        } else {
            EXPECT_EQ(code, 17);
            EXPECT_NE(console.str().find(c.message), std::string::npos) << console.str();
        }
    }
    // Without a line buffer the rest of the line stays to be read.
    Open("[irrigation]\n1 2\n");
    object.FindSection("[irrigation]", true);
    EXPECT_EQ(object.ReadInteger(object.ControlFile, "switch", nullptr), 1);
    // Reads on in the same line: with a line buffer in the first call, the 2 would have been taken
    // as comment.
    EXPECT_EQ(object.ReadInteger(object.ControlFile, "count", nullptr), 2);
}

// The label is passed as "CWH for " but appears in the messages as "CWH", so the readers drop the
// trailing "for" in these texts.
TEST_F(ControlFileTest, CheckedReadersRefuseValuesOutsideTheirRangeInOneForm)
{
    struct Case {
        std::string line;       // the value line after the header
        ValueRange range;
        bool integer;           // read by ReadCode, else by ReadReal
        std::string message;    // the failure's text, empty when the value is accepted
    };
    // The value 1.0000001 must be logged with all its digits; at the six digits a stream prints by
    // default, it would read as 1 being outside 0 to 1. 1e400 is too large for a double and is
    // logged as inf, not as it was written. AboveUpTo leaves out its lower bound, so 1 is refused
    // for the range from 1 to 2.
    const std::vector<Case> cases = {
        {"0.5 CWH", ValueRange::Fraction(), false, ""},
        {"1 CWH", ValueRange::Fraction(), false, ""},
        {"1.0000001", ValueRange::Fraction(), false, "[snow_model]: 1.0000001 is out of range for CWH (0 to 1)"},
        {"nan", ValueRange::Finite(), false, "[snow_model]: nan is out of range for CWH (a finite number)"},
        // Infinity is refused as no finite number before any range is asked.
        {"-inf", ValueRange::NonNegative(), false, "[snow_model]: -inf is out of range for CWH (a finite number)"},
        {"1e400", ValueRange::Positive(), false, "[snow_model]: inf is out of range for CWH (a finite number)"},
        {"0", ValueRange::Positive(), false, "[snow_model]: 0 is out of range for CWH (> 0)"},
        {"1.5", ValueRange::AboveUpTo(1.0, 2.0), false, ""},
        {"1", ValueRange::AboveUpTo(1.0, 2.0), false, "[snow_model]: 1 is out of range for CWH (above 1 up to 2)"},
        {"4 method", ValueRange::OneOf({1, 2, 3, 4}), true, ""},
        {"9", ValueRange::OneOf({1, 2, 3, 4}), true, "[snow_model]: 9 is out of range for CWH (one of 1, 2, 3, 4)"},
        {"2000000000", ValueRange::Count(1, 100000), true,
         "[snow_model]: 2000000000 is out of range for CWH (a whole number 1 to 100000)"},
        {"-3", ValueRange::Count(1, 100000), true, "[snow_model]: -3 is out of range for CWH (a whole number 1 to 100000)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        console.str("");
        Open("[snow_model]\n" + c.line + "\nnext\n");
        object.FindSection("[snow_model]", true);
        const int code = FailureCode([&] {
            if (c.integer)
                object.ReadCode(object.ControlFile, "CWH for ", line, c.range);
            else
                object.ReadReal(object.ControlFile, "CWH for ", line, c.range);
        });
        // Refusals by ReadCode and ReadReal share code 17 and the same form of message.
        EXPECT_EQ(code, c.message.empty() ? -1 : 17);
        if (!c.message.empty()) {
            EXPECT_NE(console.str().find("error in control file, " + c.message), std::string::npos)
                << console.str();
        }
    }
}

TEST_F(ControlFileTest, EveryFloatingPointValueOfASectionMustBeFinite)
{
    // ReadParameter and ReadParameterPair refuse NaN and infinity for any key.
    for (const std::string value : {"nan", "NAN(1)", "inf", "-Infinity", "1e999"}) {
        SCOPED_TRACE(value);
        console.str("");
        // The bad value stands alone on the first line, for ReadParameter, and after a name on the
        // second, for ReadParameterPair.
        Open("[interception_model]\n" + value + " comment\nfile.txt " + value + "\n");
        object.FindSection("[interception_model]", true);
        double number = 0.0;
        EXPECT_EQ(FailureCode([&] { object.ReadParameter(object.ControlFile, "%lf", &number, " capacity for ", line); }),
                  17);
        // Section and reason are looked for separately because the value between them need not be
        // logged as written: 1e999, for example, overflows to infinity.
        EXPECT_NE(console.str().find("[interception_model]: "), std::string::npos) << console.str();
        EXPECT_NE(console.str().find(" is out of range for capacity (a finite number)"), std::string::npos)
            << console.str();
        char name[1201] = {};
        float single = 0.0f;
        // The target is a float here, so the rule is checked for %f as well as for %lf.
        EXPECT_EQ(FailureCode([&] {
                      object.ReadParameterPair(object.ControlFile, "%s%f", name, &single, "statistics", line);
                  }),
                  17);
    }
    // A very large value is accepted as long as it is finite: a double reaches about 1.8e308.
    Open("[interception_model]\n-1e308 comment\n");
    object.FindSection("[interception_model]", true);
    double number = 0.0;
    object.ReadParameter(object.ControlFile, "%lf", &number, "capacity", line);
    EXPECT_EQ(number, -1e308);
}

// Unlike the line readers, ScanReal takes one number and leaves the rest of the line, so several
// calls can work through "1.5 +2e-3 word". It returns false when the next word does not begin a
// number, and throws when the word begins one but is not a finite number as a whole.
TEST_F(ControlFileTest, ScanRealLeavesAWordUnreadAndRefusesANumberReadInPartWithItsText)
{
    Open("[snow_model]\n1.5 +2e-3 word\n");
    object.FindSection("[snow_model]", true);
    double value = 0.0;
    EXPECT_TRUE(object.ScanReal(object.ControlFile, value, "EnBalScaling"));
    EXPECT_EQ(value, 1.5);
    EXPECT_TRUE(object.ScanReal(object.ControlFile, value, "EnBalScaling"));
    EXPECT_EQ(value, 2e-3);
    EXPECT_FALSE(object.ScanReal(object.ControlFile, value, "EnBalScaling"));
    // A false result leaves the previous value in place.
    EXPECT_EQ(value, 2e-3);
    char word[16] = {};
    // Getting "word" complete shows that the failed scan used up none of its letters.
    ASSERT_EQ(std::fscanf(object.ControlFile, "%15s", word), 1);
    EXPECT_STREQ(word, "word");
    // A word that begins a number ("0x", "1e") is no absent value.
    for (const std::string text : {"0x", "1e", "3,5", "nan", "1.2.3"}) {
        SCOPED_TRACE(text);
        console.str("");
        Open("[snow_model]\n" + text + " scaling\n");
        object.FindSection("[snow_model]", true);
        // Taken in part, "3,5" would give 3 and leave ",5" for the next read; the whole word is
        // refused and logged as it stands in the file.
        EXPECT_EQ(FailureCode([&] { object.ScanReal(object.ControlFile, value, "EnBalScaling"); }), 17);
        EXPECT_NE(console.str().find("[snow_model]: " + text + " is out of range for EnBalScaling (a finite number)"),
                  std::string::npos)
            << console.str();
    }
}

// Calls the checks directly, without a model object, so the place and the code to throw are passed
// in by the caller.
TEST(ValueRange, OrderedPairsAndFileValuesAreRefusedNamingBoth)
{
    std::ostringstream console;
    kelvotest::TempDir dir;
    DiagnosticsLog log(dir.file("diag.xml"), 4, &console);
    EXPECT_NO_THROW(CheckOrdered(&log, SectionPlace("[routing_model]"), "qmin", 1.0, "qmax", 2.0, false, 17));
    // The flag before the code decides about equal values: with true the pair 2, 2 passes, with
    // false the pair 5, 5 below is refused.
    EXPECT_NO_THROW(CheckOrdered(&log, SectionPlace("[x]"), "a", 2.0, "b", 2.0, true, 17));
    try {
        CheckOrdered(&log, SectionPlace("[routing_model]"), "qmin", 5.0, "qmax", 5.0, false, 17);
        ADD_FAILURE() << "an equal pair was taken";
    } catch (const KelvoError& error) {
        EXPECT_EQ(error.code(), 17);
    }
    // The upper value is the one reported, and the lower one appears with its name and number as
    // the bound.
    EXPECT_NE(console.str().find("error in control file, [routing_model]: 5 is out of range for qmax (> qmin (5))"),
              std::string::npos)
        << console.str();
    try {
        // Here the place is a line of a data file and the code is 201; both come back unchanged in
        // the message and the exception.
        CheckValue(&log, FilePlace("q.txt", 12), "value 3", std::nan(""), ValueRange::Finite(), 201);
        ADD_FAILURE() << "NaN was taken";
    } catch (const KelvoError& error) {
        EXPECT_EQ(error.code(), 201);
    }
    EXPECT_NE(console.str().find("q.txt, line 12: nan is out of range for value 3 (a finite number)"), std::string::npos);
    // 2.5 lies between 1 and 10 but is no whole number, so a count does not admit it.
    EXPECT_FALSE(ValueRange::Count(1, 10).Admits(2.5));
    EXPECT_FALSE(ValueRange::OneOf({1, 2}).Admits(1.5));
    // AtMost has no lower bound.
    EXPECT_TRUE(ValueRange::AtMost(0.0).Admits(-1e300));
}

}  // namespace control_file_test
}  // namespace
