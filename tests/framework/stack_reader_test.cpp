/*
 * Checks ModelObject::ReadStack on stacks built in memory and written to a temporary directory, as
 * ASCII, single or double precision. The builders make twelve header values and the cell values,
 * StackModel sets up an object of matching geometry and turns the returned array back into a flat
 * list, and the tests compare lists, error codes and log text. The failure tests also fix the
 * order of the checks: header values before geometry, geometry before the amount of data. Code 21
 * is a file that cannot be opened, 22 unreadable content and 24 a different geometry.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "framework/grid_files.h"
#include "framework/grid_memory.h"
#include "framework/kelvo_error.h"
#include "framework/model_object.h"
#include "framework/signal_handling.h"
#include "support/error_code.h"
#include "support/test_log.h"

namespace {
namespace stack_reader_test {

namespace {

constexpr double N = -9999.0;
constexpr int Rows = 3, Columns = 4;

// Level l of cell (r, c) of the test stacks: 100 r + 10 c + l + 0.25 (exact in float).
double Value(int r, int c, int level) { return 100.0 * r + 10.0 * c + level + 0.25; }

// The argument is the highest level, not a count: levels 0 to levels are stored for each cell, so
// StackValues(1) holds 3 * 4 * 2 = 24 values. Row r, column c, level l is at index ((r - 1) * 4 +
// c - 1) * (levels + 1) + l.
std::vector<double> StackValues(int levels)
{
    std::vector<double> values;
    for (int r = 1; r <= Rows; ++r)
        for (int c = 1; c <= Columns; ++c)
            for (int level = 0; level <= levels; ++level) values.push_back(Value(r, c, level));
    return values;
}

// The twelve header values in file order: columns, rows, corner x and y, cell size, nodata (index
// 5), five statistics left at 0, and the highest level (index 11).
std::vector<double> Header(double xll, double yll, double nodata, double levels)
{
    return {Columns, Rows, xll, yll, 0.5, nodata, 0, 0, 0, 0, 0, levels};
}

// T sets the precision of the whole file, header included. The corner 100.25, 200.5 and the cell
// size 0.5 are exact in float, so a single-precision header still passes the exact geometry check.
template <typename T>
std::string BinaryStack(std::vector<double> header, const std::vector<double>& values)
{
    header.insert(header.end(), values.begin(), values.end());
    std::string bytes;
    for (double v : header) {
        const T value = static_cast<T>(v);
        bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    return bytes;
}

// An ASCII stack as the writer makes it: key, tab, "%lf" value; then one "%lg" per line.
std::string AsciiStack(const std::vector<double>& header, const std::vector<double>& values, int pairs = 12)
{
    static const char* keys[] = {"stack_ncols", "nrows", "xll", "yll", "cs",      "nodata",
                                 "cnt",         "min",   "max", "sum", "average", "numlevels"};
    std::string text;
    char line[128];
    // With pairs below 12 the header stops early: 11 leaves out numlevels, and a caller can append
    // a last pair of its own. The format keeps six decimals, so values that differ further down
    // need a binary stack.
    for (int i = 0; i < pairs; ++i) {
        std::snprintf(line, sizeof line, "%s\t%lf\n", keys[i], header[i]);
        text += line;
    }
    for (double v : values) {
        std::snprintf(line, sizeof line, "%lg\n", v);
        text += line;
    }
    return text;
}

// A model object of one process (3 rows, 4 columns, corner (100.25, 200.5), cell size 0.5).
struct StackModel {
    // Declared first because directory and object are built from it. The object takes pointers
    // into capture and directory, so a copied model would still point into the first one.
    kelvotest::LogCapture capture;
    GridMemoryTable memory;
    std::string directory = capture.dir.path() + "/";
    ModelObject object{&capture.log, "", 0, 0, 0, directory.c_str(), directory.c_str()};

    StackModel()
    {
        object.ModuleName = "stack test";
        object.ncols = Columns;
        object.nrows = Rows;
        // One process owns all rows, so a read returns the whole stack with fullOnRankZero off as
        // well.
        object.firstRow = 1;
        object.lastRow = Rows;
        object.xllcorner = 100.25;
        object.yllcorner = 200.5;
        object.cellsize = 0.5;
        object.nodata = N;
        object.gridMemory = memory.entries();
        memory.entries()[1].fileName = "zones.asc";
    }
    ~StackModel() { ResetCtrlCHandler(); }  // the reader armed the Ctrl-C handler of the time loop
    StackModel(const StackModel&) = delete;
    StackModel& operator=(const StackModel&) = delete;

    std::string Write(const std::string& name, const std::string& bytes) const
    {
        kelvotest::WriteFile(capture.dir.file(name), bytes);
        return name;
    }

    // Reads the stack and returns its levels, the values of every cell and level in file order.
    std::vector<double> Read(const std::string& name, int& levels, bool fullOnRankZero = false)
    {
        // ReadStack makes the array and returns the highest level; the array is released below
        // over the same rows 1 to Rows. If the read throws, nothing after it runs and levels keeps
        // its old value.
        double*** stack = nullptr;
        levels = object.ReadStack(name.c_str(), stack, fullOnRankZero);
        std::vector<double> values;
        for (int r = 1; r <= Rows; ++r)
            for (int c = 1; c <= Columns; ++c)
                for (int level = 0; level <= levels; ++level) values.push_back(stack[r][c][level]);
        object.free_3_d_matrix(stack, 1, Rows);
        return values;
    }

    int ReadCode(const std::string& name)
    {
        int levels = 0;
        return kelvotest::ErrorCodeOf([&] { Read(name, levels); });
    }
    bool Logged(const std::string& text) const { return capture.Console().find(text) != std::string::npos; }
};

}  // namespace

TEST(StackReader, AsciiFloatAndDoubleStacksReadToTheSameValuesAndLevelCount)
{
    const std::vector<double> header = Header(100.25, 200.5, N, 2);
    for (bool fullOnRankZero : {false, true}) {
        // A new model for each flag value starts with its own log, so a message of the first pass
        // cannot satisfy the checks of the second.
        StackModel model;
        const struct {
            std::string name, bytes;
        } files[] = {
            {"s.asc", AsciiStack(header, StackValues(2))},
            {"s.flt", BinaryStack<float>(header, StackValues(2))},
            {"s.dbl", BinaryStack<double>(header, StackValues(2))},
        };
        for (const auto& f : files) {
            model.Write(f.name, f.bytes);
            int levels = -1;
            EXPECT_EQ(model.Read(f.name, levels, fullOnRankZero), StackValues(2)) << f.name;
            EXPECT_EQ(levels, 2);
            EXPECT_TRUE(model.Logged("reading " + model.directory + f.name + " for stack test..."));
            EXPECT_EQ(model.object.gridHeader[11], 2);
        }
    }
}

TEST(StackReader, StackOfLevelZeroHoldsOneValuePerCell)
{
    StackModel model;
    for (const std::string name : {"one.asc", "one.dbl"}) {
        // 0.9 is cut to 0, not rounded to 1: rounding would ask for two values per cell, which the
        // file does not hold.
        const std::vector<double> header = Header(100.25, 200.5, N, 0.9);
        model.Write(
            name, name == "one.asc" ? AsciiStack(header, StackValues(0)) : BinaryStack<double>(header, StackValues(0)));
        for (bool fullOnRankZero : {false, true}) {
            int levels = -1;
            EXPECT_EQ(model.Read(name, levels, fullOnRankZero), StackValues(0)) << name;
            EXPECT_EQ(levels, 0);
        }
    }
}

TEST(StackReader, FormatIsAsciiOnlyForTheWordStackAndBinaryOnlyWithMinus9999)
{
    StackModel model;
    const std::vector<double> header = Header(100.25, 200.5, N, 1);
    std::string capital = AsciiStack(header, StackValues(1));
    capital[0] = 'S';
    std::string word = AsciiStack(header, StackValues(1));
    // The new key still begins with the five letters of the word, so the file is read as ASCII;
    // the rest of the key is not compared.
    word.replace(0, 11, "stackXcols");
    // A file that does not start with the word is taken as binary if its sixth header value is
    // -9999 in float or double. The two 9998 stacks differ from a good one only there; they must
    // fail as an unknown format with 22, not as a wrong geometry with 24.
    const struct {
        std::string name, bytes, message;
        int code;
    } cases[] = {
        {"word.asc", word, "", 0},
        {"capital.asc", capital, "could not recognise file format (ascii, single float or double float) for stack ",
         22},
        {"short.asc", "Stack", "error reading from ", 22},
        {"d9998.dbl", BinaryStack<double>(Header(100.25, 200.5, -9998, 1), StackValues(1)),
         "could not recognise file format (ascii, single float or double float) for stack ", 22},
        {"f9998.flt", BinaryStack<float>(Header(100.25, 200.5, -9998, 1), StackValues(1)),
         "could not recognise file format (ascii, single float or double float) for stack ", 22},
    };
    for (const auto& c : cases) {
        model.Write(c.name, c.bytes);
        EXPECT_EQ(model.ReadCode(c.name), c.code) << c.name;
        if (c.code) {
            EXPECT_TRUE(model.Logged(c.message + model.directory + c.name)) << c.name;
        }
    }
}

TEST(StackReader, MissingStackFailsWith21WithoutRetries)
{
    StackModel model;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(model.ReadCode("missing.stk"), 21);
    // The bound on time reveals a wait between attempts even if no retry is logged.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0.15);
    EXPECT_TRUE(model.Logged("error opening " + model.directory + "missing.stk"));
    EXPECT_FALSE(model.Logged("Will try again"));
}

TEST(StackReader, GeometryIsComparedExactly)
{
    // There is no tolerance: even the next double above 0.5 fails as cell size, a value that needs
    // a double stack because the ASCII format would print 0.500000. The five-column header asks
    // for 5 * 3 * 2 = 30 values where the file holds 24, yet the geometry code comes out, so
    // geometry is checked first.
    const struct {
        std::vector<double> header;
        int code;
    } cases[] = {
        {Header(100.25, 200.5, N, 1), 0},
        {Header(100.75, 200.5, N, 1), 24},
        {Header(100.25, 200.0, N, 1), 24},
        {{Columns + 1, Rows, 100.25, 200.5, 0.5, N, 0, 0, 0, 0, 0, 1}, 24},
        {{Columns, Rows, 100.25, 200.5, 0.5000000000000001, N, 0, 0, 0, 0, 0, 1}, 24},
    };
    for (const auto& c : cases) {
        StackModel model;
        model.Write("s.dbl", BinaryStack<double>(c.header, StackValues(1)));
        EXPECT_EQ(model.ReadCode("s.dbl"), c.code) << c.header[2] << " " << c.header[5];
    }
    // A binary stack always has nodata -9999: a lower file nodata value comes in ASCII.
    StackModel lower;
    lower.Write("s.asc", AsciiStack(Header(100.25, 200.5, -10000, 1), StackValues(1)));
    EXPECT_EQ(lower.ReadCode("s.asc"), 24);
    StackModel model;
    model.Write("s.asc", AsciiStack(Header(100.75, 200.5, N, 1), StackValues(1)));
    model.ReadCode("s.asc");
    const std::string name = model.directory + "s.asc";
    // The message shows at most the last 35 characters of the path: one of 50 loses its first 15.
    // In the pairs that follow, the object's value stands before the file's.
    const std::string shown = name.size() > 35 ? name.substr(name.size() - 35) : name;
    EXPECT_TRUE(model.Logged(name + " has not the specified grid measures (in stack test)\nzones.asc " + shown +
                             "\n4 4\n3 3\n100.25 100.75\n200.5 200.5\n0.5 0.5\n-9999 -9999"));
}

TEST(StackReader, MalformedHeadersFailWith22BeforeTheGeometryCheck)
{
    // 3e9 does not fit an int, whose largest value is 2147483647. The text nan is refused as a
    // header number, unlike in the cell values, where it becomes nodata.
    const struct {
        std::string name, bytes, message;
    } cases[] = {
        {"eleven.asc", AsciiStack(Header(100.25, 200.5, N, 1), {}, 11),
         "error reading ascii value #12 from the header of stack "},
        {"word.asc", AsciiStack(Header(100.25, 200.5, N, 1), {}, 11) + "numlevels\tx\n1\n2\n",
         "error reading ascii value #12 from the header of stack "},
        {"negative.dbl", BinaryStack<double>(Header(100.25, 200.5, N, -1), {}),
         "invalid number of levels -1 in the header of stack "},
        {"huge.flt", BinaryStack<float>(Header(100.25, 200.5, N, 3e9), StackValues(1)),
         "invalid number of levels 3e+09 in the header of stack "},
        {"nan.asc", AsciiStack(Header(100.25, 200.5, N, std::numeric_limits<double>::quiet_NaN()), {}),
         "error reading ascii value #12 from the header of stack "},
    };
    for (const auto& c : cases) {
        StackModel model;
        model.object.xllcorner = 0;  // a geometry check would fail with 24
        model.Write(c.name, c.bytes);
        EXPECT_EQ(model.ReadCode(c.name), 22) << c.name;
        EXPECT_TRUE(model.Logged(c.message)) << c.name << model.capture.Console();
    }
}

TEST(StackReader, ShortDataGivesTheRowOfTheFailure)
{
    std::vector<double> values = StackValues(1);
    // 23 of 24 values stay, so the missing one is row 3, column 4, level 1. The ASCII reader names
    // that exact place, a binary read on rank 0 names the row, and a read through MPI-IO names row
    // 1, the first row of the process.
    values.resize(values.size() - 1);
    const struct {
        std::string name, bytes, message;
        bool fullOnRankZero;
    } cases[] = {
        {"s.asc", AsciiStack(Header(100.25, 200.5, N, 1), values), "at row 3, column 4, level 1", false},
        {"s.flt", BinaryStack<float>(Header(100.25, 200.5, N, 1), values), "at row 3", true},
        {"s.dbl", BinaryStack<double>(Header(100.25, 200.5, N, 1), values), "at row 3", true},
        {"p.flt", BinaryStack<float>(Header(100.25, 200.5, N, 1), values), "at row 1 through MPI-IO", false},
        {"p.dbl", BinaryStack<double>(Header(100.25, 200.5, N, 1), values), "at row 1 through MPI-IO", false},
    };
    for (const auto& c : cases) {
        StackModel model;
        model.Write(c.name, c.bytes);
        int levels = 0;
        EXPECT_EQ(kelvotest::ErrorCodeOf([&] { model.Read(c.name, levels, c.fullOnRankZero); }), 22) << c.name;
        const std::string type = c.name[2] == 'a' ? "ascii" : c.name[2] == 'f' ? "float" : "double";
        EXPECT_TRUE(model.Logged("error reading " + type + " stack " + model.directory + c.name + c.message))
            << model.capture.Console();
    }
}

// Level counts far beyond what the file holds fail before the stack is made: 5e7 levels of
// 4 columns pass the check of one row's size but would make 6 GB for the three rows.
TEST(StackReader, LevelCountsBeyondTheFileFailBeforeTheStackIsMade)
{
    const std::vector<double> few = StackValues(1);
    // 2e9 fits an int, but with 4 columns it makes 8e9 values a row, more than an int can count,
    // and is refused as a level count. 5e7 makes 2e8 values a row and gets as far as the check
    // against the file.
    const struct {
        std::string name, bytes, message;
        bool fullOnRankZero;
    } cases[] = {
        {"big.asc", AsciiStack(Header(100.25, 200.5, N, 5e7), few),
         "big.asc is too short for the stack of its header (ncols 4, nrows 3, levels 0 to 50000000)", false},
        {"big.flt", BinaryStack<float>(Header(100.25, 200.5, N, 5e7), few), "error reading float stack ", true},
        {"big.dbl", BinaryStack<double>(Header(100.25, 200.5, N, 5e7), few), "error reading double stack ", true},
        {"pbig.dbl", BinaryStack<double>(Header(100.25, 200.5, N, 5e7), few), "error reading double stack ", false},
        {"huge.dbl", BinaryStack<double>(Header(100.25, 200.5, N, 2e9), few), "invalid number of levels 2e+09", false},
    };
    for (const auto& c : cases) {
        StackModel model;
        model.Write(c.name, c.bytes);
        int levels = 0;
        EXPECT_EQ(kelvotest::ErrorCodeOf([&] { model.Read(c.name, levels, c.fullOnRankZero); }), 22) << c.name;
        // The messages for big.asc and huge.dbl are complete in the table; the other three get the
        // path and the row added, and name row 1 because the file does not hold even one row.
        const bool binaryRow = c.name[0] != 'h' && c.name.find(".asc") == std::string::npos;
        const std::string where = !binaryRow ? "" : c.fullOnRankZero ? "at row 1" : "at row 1 through MPI-IO";
        EXPECT_TRUE(model.Logged(c.message + (binaryRow ? model.directory + c.name : "") + where))
            << c.name << model.capture.Console();
    }
}

// A binary stack that holds only its first row names row 2, read on rank 0 alone.
TEST(StackReader, ABinaryStackShortOfWholeRowsNamesTheFirstMissingRow)
{
    std::vector<double> values = StackValues(1);
    // 24 - 16 leaves 8 values, 4 columns of 2 levels: exactly row 1.
    values.resize(values.size() - 2 * Columns * 2);  // rows 2 and 3 are missing
    StackModel model;
    model.Write("two.dbl", BinaryStack<double>(Header(100.25, 200.5, N, 1), values));
    int levels = 0;
    EXPECT_EQ(kelvotest::ErrorCodeOf([&] { model.Read("two.dbl", levels, true); }), 22);
    EXPECT_TRUE(model.Logged("error reading double stack " + model.directory + "two.dbl" + "at row 2"))
        << model.capture.Console();
}

TEST(StackReader, ValuesThatAreNotFiniteBecomeNodataWithOneWarningPerStack)
{
    std::vector<double> values = StackValues(1);
    // With two levels per cell, index 1 is cell (1, 1) level 1, index 6 is cell (1, 4) level 0 and
    // index 23 is cell (3, 4) level 1. The ASCII stack holds them as the words nan, inf and -inf.
    values[1] = std::numeric_limits<double>::quiet_NaN();
    values[6] = std::numeric_limits<double>::infinity();
    values[23] = -std::numeric_limits<double>::infinity();
    std::vector<double> expected = StackValues(1);
    expected[1] = expected[6] = expected[23] = N;
    const struct {
        std::string name, bytes;
        bool fullOnRankZero;
    } cases[] = {
        {"s.asc", AsciiStack(Header(100.25, 200.5, N, 1), values), false},
        {"s.dbl", BinaryStack<double>(Header(100.25, 200.5, N, 1), values), true},
        {"p.flt", BinaryStack<float>(Header(100.25, 200.5, N, 1), values), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StackModel model;
        model.Write(c.name, c.bytes);
        int levels = 0;
        EXPECT_EQ(model.Read(c.name, levels, c.fullOnRankZero), expected);
        const std::string warning = model.directory + c.name +
                                    ": 3 values are not finite numbers (NaN or infinity) and are taken as nodata";
        const std::string console = model.capture.Console();
        EXPECT_NE(console.find(warning), std::string::npos) << console;
        // First and last match coincide, so the warning was logged once and not once per value.
        EXPECT_EQ(console.find(warning), console.rfind(warning));
    }
}

TEST(StackReader, BinaryStackIsOpenedReadOnly)
{
    // An immutable file cannot be opened for writing, not even by root.
    StackModel model;
    const std::string name =
        model.Write("locked.dbl", BinaryStack<double>(Header(100.25, 200.5, N, 1), StackValues(1)));
    const std::string path = model.capture.dir.file(name);
    if (kelvotest::RunCommand("chattr +i '" + path + "' 2>/dev/null") != 0)
        GTEST_SKIP() << "the file system here cannot make a file immutable";
    int levels = 0;
    std::vector<double> values;
    const int code = kelvotest::ErrorCodeOf([&] { values = model.Read(name, levels); });
    // Must run before the model goes: an immutable file cannot be deleted, so its temporary
    // directory would stay behind. ErrorCodeOf hands back a failed read as a code, so this line is
    // reached then too.
    kelvotest::RunCommand("chattr -i '" + path + "'");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(values, StackValues(1));
}

}  // namespace stack_reader_test
}  // namespace
