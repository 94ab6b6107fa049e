/*
 * Checks how ModelObject::ReadGrid and the helpers beneath it turn ASCII, float, double, netCDF
 * and GIF grid files into arrays, and which code and console text they give for input they refuse.
 * A test typically builds a Model, which owns a log capture with its directory and a zone grid,
 * writes a file through Model::Write and reads it back through Model::Read or ReadCode. Expected
 * grids are 0-based Rows, while the reader's own arrays are 1-based. Filling works on modell_0.log
 * in the current directory, so those tests enter the Model's directory first through
 * WorkingDirectory.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "framework/grid_files.h"
#include "framework/grid_memory.h"
#include "framework/kelvo_error.h"
#include "framework/model_object.h"
#include "framework/signal_handling.h"
#include "support/error_code.h"
#include "support/test_log.h"

namespace {
namespace grid_reader_test {

namespace {

using Rows = std::vector<std::vector<double>>;
// Nodata value that Model gives its object, so a cell without data compares equal to this in the
// expected grids.
constexpr double N = -9999.0;

// Takes the directory part of __FILE__, so the fixtures folder must lie beside this source file.
// An empty name gives the folder with a trailing slash, the form in which the netCDF tests hand a
// directory to the object.
std::string Fixture(const std::string& folder, const std::string& name)
{
    const std::string source = __FILE__;
    return source.substr(0, source.rfind('/')) + "/fixtures/" + folder + "/" + name;
}

// Twelve binary header values of a grid of the given geometry (statistics left 0).
std::vector<double> BinaryHeader(double ncols, double nrows, double xll, double yll, double cellsize, double nodata)
{
    // The order matters to the recognition tests: nodata stands in the sixth place, and a binary
    // file with -9998 there is not recognised.
    return {ncols, nrows, xll, yll, cellsize, nodata, 0, 0, 0, 0, 0, 0};
}

// The bytes of a binary file of type T holding the values one after the other.
template <typename T>
std::string BinaryBytes(const std::vector<double>& values)
{
    std::string bytes;
    for (double v : values) {
        // Converts before copying, so that the bytes are those of a T: twelve header values take
        // 48 bytes as float and 96 as double.
        const T value = static_cast<T>(v);
        bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    return bytes;
}

// Joins the rows in file order, row 1 first, as the cells follow the header in a binary grid.
std::vector<double> Flatten(const Rows& rows)
{
    std::vector<double> values;
    for (const auto& row : rows) values.insert(values.end(), row.begin(), row.end());
    return values;
}

// The header must end with its own newline. Values go through the default stream precision of six
// significant digits, so a test value with more digits would be written rounded and no longer
// compare equal after reading.
std::string AsciiGrid(const std::string& header, const Rows& rows)
{
    std::ostringstream text;
    text << header;
    for (const auto& row : rows) {
        for (double v : row) text << v << ' ';
        text << '\n';
    }
    return text.str();
}

// The model's geometry for every test: 3 rows, 4 columns, lower-left corner (100.2, 200.7),
// cell size 0.5, nodata -9999.
const std::string AsciiHeader =
    "ncols\t4\nnrows\t3\nxllcorner\t100.8\nyllcorner\t200.1\ncellsize\t0.5\nnodata_value\t-9999\n";
// Each value is exactly representable in float as well as double, which lets text, float and
// double files be compared with plain equality.
const Rows Values = {{1.5, 2, 3, 4}, {5, 6.25, 7, 8}, {9, 10, 11, -12.5}};

std::size_t Count(const std::string& text, const std::string& piece)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
    return count;
}

// A model object of one process owning every row, with a grid memory whose entry 1 holds
// the zone grid (every cell in the catchment unless a test changes it).
struct Model {
    // Members are initialised in the order of declaration: directory needs capture.dir, and object
    // needs both capture.log and directory, so this order must stay.
    kelvotest::LogCapture capture;
    GridMemoryTable memory;
    std::string directory = capture.dir.path() + "/";
    ModelObject object{&capture.log, "", 0, 0, 0, directory.c_str(), directory.c_str()};
    double** zones = nullptr;

    // The geometry fields are set before the zone grid is allocated. Rows 1 to nrows belong to
    // this one process, so a read covers the whole grid without a second rank.
    Model(int nrows, int ncols, double xll = 100.2, double yll = 200.7, double cellsize = 0.5)
    {
        object.ModuleName = "reader test";
        object.ncols = ncols;
        object.nrows = nrows;
        object.firstRow = 1;
        object.lastRow = nrows;
        object.xllcorner = xll;
        object.yllcorner = yll;
        object.cellsize = cellsize;
        object.nodata = N;
        object.gridMemory = memory.entries();
        // Rows and columns count from 1, so the valid indices are 1..nrows and 1..ncols. The
        // destructor hands the same bounds back to free_matrix.
        zones = object.matrix(1, nrows, 1, ncols, nrows);
        for (int r = 1; r <= nrows; ++r)
            for (int c = 1; c <= ncols; ++c) zones[r][c] = 1;
        // Nodata filling looks for the zone grid in this entry, and the geometry failure message
        // prints its file name.
        memory.entries()[1].grid = zones;
        memory.entries()[1].fileName = "zones/catchment_zones.asc";
    }
    ~Model()
    {
        // Uses the object's current nrows and ncols, so a test must not change them after
        // construction; firstRow and lastRow may change. The separate zones pointer keeps the grid
        // reachable even when a test sets the table entry to nullptr.
        object.free_matrix(zones, 1, object.nrows, 1, object.ncols, object.nrows);
        ResetCtrlCHandler();  // the reader armed the Ctrl-C handler of the time loop
    }
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    // Returns the bare name, not the path, so that a call can be nested in Read. The object puts
    // its directory in front, which is why expected messages are built from directory + name.
    std::string Write(const std::string& name, const std::string& bytes) const
    {
        kelvotest::WriteFile(capture.dir.file(name), bytes);
        return name;
    }

    // Reads a grid allocated here and returns rows 1..nrows, releasing the grid.
    Rows Read(const std::string& name, int fillCode = 0, double defaultValue = 0.0, bool reportFills = false,
              bool fullOnRankZero = false)
    {
        // Starts as nullptr because the first true after the fill code lets ReadGrid allocate the
        // grid; with false there, a null pointer ends with code 22.
        double** grid = nullptr;
        object.ReadGrid(name.c_str(), grid, fillCode, true, true, defaultValue, reportFills, fullOnRankZero, false,
                        false);
        // Shifts from the reader's 1-based indices to 0-based ones: grid[3][4] becomes rows[2][3].
        Rows rows(object.nrows, std::vector<double>(object.ncols));
        for (int r = 1; r <= object.nrows; ++r)
            for (int c = 1; c <= object.ncols; ++c) rows[r - 1][c - 1] = grid[r][c];
        object.free_matrix(grid, 1, object.nrows, 1, object.ncols, object.nrows);
        return rows;
    }

    // Reads with fill code 0 and returns the error code, which is 0 when the read succeeds. The
    // values are dropped.
    int ReadCode(const std::string& name)
    {
        return kelvotest::ErrorCodeOf([&] { Read(name); });
    }
    std::string Console() const { return capture.Console(); }
};

// Runs the test body in another working directory, where "modell_0.log" is written.
struct WorkingDirectory {
    // The member initialiser runs before the constructor body, so this still holds the old
    // directory when the body changes it. Tests declare this object after their Model, so it is
    // destroyed first and the process leaves the Model's directory before the Model is torn down.
    std::filesystem::path previous = std::filesystem::current_path();
    explicit WorkingDirectory(const std::string& path) { std::filesystem::current_path(path); }
    ~WorkingDirectory() { std::filesystem::current_path(previous); }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;
};

GridFileFormat FormatOf(const std::string& bytes)
{
    kelvotest::TempDir dir;
    kelvotest::WriteFile(dir.file("f"), bytes);
    FilePointer file(std::fopen(dir.file("f").c_str(), "rb"));
    double header[GridHeaderValues] = {};
    const GridFileFormat format = RecogniseGridFormat(file.get(), header);
    // Recognition has to leave the stream at its start whatever the outcome, so that the header
    // can then be read from the first byte.
    EXPECT_EQ(std::ftell(file.get()), 0L);
    return format;
}

}  // namespace

TEST(GridFormat, RecognitionFollowsTheFirstBytesInTheFixedOrder)
{
    const std::string doubles = BinaryBytes<double>(BinaryHeader(4, 3, 100, 200, 0.5, -9999));
    // The capital variant below replaces only the first four bytes, which are the first float. The
    // sixth float, bytes 20 to 23, still holds -9999, so the file counts as float although it
    // begins like text.
    const std::string floats = BinaryBytes<float>(BinaryHeader(4, 3, 100, 200, 0.5, -9999));
    // "Ncol" followed by bytes whose float reading holds -9999 in the sixth place.
    const std::string capitalFloat = "Ncol" + floats.substr(4);
    // Strings with a zero byte or a signature of fixed length are built with an explicit length;
    // without it "C\0DF" would end after the C. "GIF9" and the empty string show that input
    // shorter than a signature is refused as unrecognised.
    const struct {
        std::string bytes;
        GridFileFormat format;
    } cases[] = {
        {AsciiHeader, AsciiGridFile},
        {"NCOLS 4\nNROWS 3\n", AsciiGridFile},
        {"Ncols 4\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 1\nnodata_value -9999\n", UnrecognisedGridFile},
        {capitalFloat, FloatGridFile},
        {doubles, DoubleGridFile},
        {floats, FloatGridFile},
        {BinaryBytes<double>(BinaryHeader(4, 3, 100, 200, 0.5, -9998)), UnrecognisedGridFile},
        {BinaryBytes<float>(BinaryHeader(4, 3, 100, 200, 0.5, -9998)), UnrecognisedGridFile},
        {std::string("CDF\x01", 4) + doubles, NetCDFGridFile},
        {std::string("CDF\x02", 4), NetCDFGridFile},
        {std::string("\x89HDF\r\n", 6) + doubles, NetCDFGridFile},
        {std::string("C\0DF", 4), UnrecognisedGridFile},
        {"GIF89a" + std::string(20, '\0'), GifGridFile},
        {"GIF87a" + std::string(20, '\0'), GifGridFile},
        {"GIF9", UnrecognisedGridFile},
        {"", UnrecognisedGridFile},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatOf(c.bytes), c.format) << c.bytes.substr(0, 8);
}

namespace {

// Every value "%lf" reads from the text, and then whether AsciiValueReader reads the same.
void ExpectReadAsPercentLf(const std::string& text)
{
    kelvotest::TempDir dir;
    kelvotest::WriteFile(dir.file("v"), text);
    // Two separate streams on one file: the reader takes its input in blocks, so sharing one
    // stream would move the position under fscanf.
    FilePointer reference(std::fopen(dir.file("v").c_str(), "r"));
    FilePointer file(std::fopen(dir.file("v").c_str(), "r"));
    AsciiValueReader reader(file.get());
    std::size_t count = 0;
    // Ends at the first conversion that fails, be it the end of the file or a character that
    // starts no number. The reader must stop after the same count.
    for (double expected = 0; std::fscanf(reference.get(), "%lf", &expected) == 1; ++count) {
        double value = 0;
        ASSERT_TRUE(reader.Next(value)) << "value " << count;
        // NaN compares unequal to itself, so it needs its own check.
        if (std::isnan(expected))
            EXPECT_TRUE(std::isnan(value)) << "value " << count;
        else
            EXPECT_EQ(value, expected) << "value " << count;
    }
    double extra = 0;
    EXPECT_FALSE(reader.Next(extra)) << "after " << count << " values";
}

}  // namespace

// A value whose token goes on after its number is refused where "%lf" would take the number and
// leave the rest for the next cell: a decimal comma would shift every later value.
TEST(AsciiValues, TokensThatGoOnAfterTheNumberAreRefused)
{
    kelvotest::TempDir dir;
    // Each pair is the text and the token at which reading must stop. For "7 -0,0065" the 7 is
    // accepted, then the whole of "-0,0065" is refused, including the part after the comma.
    const std::pair<std::string, std::string> cases[] = {
        {"3,5 1", "3,5"}, {"1.5-2.5+3.5", "1.5-2.5+3.5"}, {"12abc 5", "12abc"},
        {"1.5e+x", "1.5e+x"}, {"1p 3", "1p"}, {"7 -0,0065", "-0,0065"},
        // Forms "%lf" reads that are no decimal number filling its token: a hexadecimal number
        // and an exponent without digits (taken as the number before it).
        {"0x9C4 1", "0x9C4"}, {"+0X1.8P1", "+0X1.8P1"}, {"-0x1p3", "-0x1p3"}, {"0x 3", "0x"},
        {"25e 4", "25e"}, {"1e+ 3", "1e+"}, {"1E- 5", "1E-"}, {"+2e", "+2e"}};
    for (const auto& [text, token] : cases) {
        SCOPED_TRACE(text);
        kelvotest::WriteFile(dir.file("v"), text);
        FilePointer file(std::fopen(dir.file("v").c_str(), "r"));
        AsciiValueReader reader(file.get());
        double value = 0;
        // Takes the accepted values until the reader refuses one; LastToken then names the token
        // that stopped it.
        while (reader.Next(value)) {}
        EXPECT_EQ(reader.LastToken(), token);
    }
}

TEST(AsciiValues, ValuesAreReadAsPercentLfReadsThem)
{
    // The cases cover the whitespace characters that separate numbers, overflow to infinity
    // (1e400), underflow (1e-400), NaN spellings and input without values. The explicit length 5
    // keeps the zero byte: "%lf" reads the 7 and stops there, so the 8 must not be read.
    const std::string cases[] = {
        "1 2.5 -3e2\t4E-1\n\r\v\f 0.1",
        "+1.5 -0 .5 5. 1e400 -1e400 1e-400 inf -Infinity nan NAN +1e-3",
        "-9999 -9999.000 -9999.0001",
        std::string("7 \0 8", 5),
        "",
        "   \n\n",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        ExpectReadAsPercentLf(text);
    }
    // Numbers across the 1 MiB blocks of the reader, and one number longer than a block.
    std::string many;
    // Gives nearly three million bytes of numbers of varying length, so that block boundaries fall
    // inside the text.
    for (int i = 0; i < 300000; ++i) many += std::to_string(i * 7 % 100003) + "." + std::to_string(i % 1000) + " ";
    // The long number has 1,500,000 zeros after the point, more than the 1,048,576 bytes of a
    // block, and underflows to 0. The 1 after it shows that the reader resumes exactly at the end
    // of the long token.
    ExpectReadAsPercentLf(many + "0." + std::string(1500000, '0') + "25 1");
}

// A mixed-case "Ncols" matches neither accepted spelling, so the file is refused before its header
// is read. The message carries the full path although only the bare name was passed.
TEST(GridReader, UnrecognisedFileGivesItsMessageAndCode22)
{
    Model model(3, 4);
    const std::string name = model.Write("capital.asc", "Ncols 4\nnrows 3\nxllcorner 100\n");
    EXPECT_EQ(model.ReadCode(name), 22);
    EXPECT_NE(model.Console().find("could not recognise file format (neither ascii, nor single, double, or GIF) for " +
                                   model.directory + name),
              std::string::npos);
}

TEST(GridReader, AsciiFloatAndDoubleFilesOfOneGridReadToTheSameValues)
{
    Model model(3, 4);
    // These corners differ from the 100.8 and 200.1 of AsciiHeader, yet both pass the geometry
    // check, because corners are compared by their whole parts, 100 and 200.
    const std::vector<double> header = BinaryHeader(4, 3, 100.2, 200.7, 0.5, -9999);
    std::vector<double> binary = header;
    const std::vector<double> values = Flatten(Values);
    // The cells follow directly after the twelve header values, row by row.
    binary.insert(binary.end(), values.begin(), values.end());
    EXPECT_EQ(model.Read(model.Write("g.asc", AsciiGrid(AsciiHeader, Values))), Values);
    EXPECT_EQ(model.Read(model.Write("g.flt", BinaryBytes<float>(binary))), Values);
    EXPECT_EQ(model.Read(model.Write("g.dbl", BinaryBytes<double>(binary))), Values);
    // The header buffer keeps the last file's geometry, corners rounded down.
    EXPECT_EQ(std::vector<double>(model.object.gridHeader, model.object.gridHeader + 6),
              (std::vector<double>{4, 3, 100, 200, 0.5, -9999}));
    EXPECT_NE(model.Console().find("reading " + model.directory + "g.asc for reader test..."), std::string::npos);
}

TEST(GridReader, ValuesThatAreNotFiniteBecomeNodataWithOneWarningPerGrid)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> binary = BinaryHeader(4, 3, 100.2, 200.7, 0.5, -9999);
    // The binary files hold three values that are not finite: NaN, inf and -inf.
    const std::vector<double> values = {1, nan, 3, inf, 5, 6, 7, 8, -inf, 10, 11, 12};
    binary.insert(binary.end(), values.begin(), values.end());
    const Rows expected = {{1, N, 3, N}, {5, 6, 7, 8}, {N, 10, 11, 12}};
    // The text files have one more nodata cell than the binary ones: row 2, column 1 (or row 3,
    // column 1 in n.asc) holds a number too large for double, and -nan counts as well. That makes
    // four values instead of three.
    const Rows fromText = {{1, N, 3, N}, {N, 6, 7, 8}, {N, 10, 11, 12}};
    const struct {
        std::string name, bytes;
        bool fullOnRankZero;  // binary files: rank 0 reads (true) or every process (false)
        Rows rows;
        int count;
    } cases[] = {
        {"g.asc", AsciiHeader + "1 NaN 3 inf\n1e400 6 7 8\n-Infinity 10 11 12\n", false, fromText, 4},
        {"n.asc", AsciiHeader + "1 nan 3 INF\n-nan 6 7 8\n-1e400 10 11 12\n", true, fromText, 4},
        {"g.flt", BinaryBytes<float>(binary), true, expected, 3},
        {"g.dbl", BinaryBytes<double>(binary), true, expected, 3},
        {"p.flt", BinaryBytes<float>(binary), false, expected, 3},
        {"p.dbl", BinaryBytes<double>(binary), false, expected, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Model model(3, 4);
        model.Write(c.name, c.bytes);
        EXPECT_EQ(model.Read(c.name, 0, 0.0, false, c.fullOnRankZero), c.rows);
        const std::string warning = model.directory + c.name + ": " + std::to_string(c.count) +
                                    " values are not finite numbers (NaN or infinity) and are taken as nodata";
        // The count is part of the message, so exactly one match means one summary line for the
        // grid and not one line per value.
        EXPECT_EQ(Count(model.Console(), warning), 1u) << model.Console();
    }
    // A grid of finite values gives no warning.
    Model model(3, 4);
    model.Read(model.Write("g.asc", AsciiGrid(AsciiHeader, Values)));
    EXPECT_EQ(model.Console().find("not finite"), std::string::npos);
}

TEST(GridReader, ReadingLeavesTheCtrlCHandlerArmed)
{
    Model model(3, 4);
    // Puts the signal into another state first, so that the check below can only pass if the read
    // itself armed the handler.
    IgnoreCtrlC();
    model.Read(model.Write("g.asc", AsciiGrid(AsciiHeader, Values)));
    // The struct keyword is needed because the function sigaction hides the type of the same name.
    struct sigaction action {};
    // A null second argument only queries the current action and changes nothing.
    sigaction(SIGINT, nullptr, &action);
    EXPECT_EQ(action.sa_handler, &OnCtrlC);
}

TEST(GridReader, UnreadableHeadersAndValuesGiveTheirMessagesAndCode22)
{
    std::vector<double> shortFloat = BinaryHeader(4, 3, 100.2, 200.7, 0.5, -9999);
    // Cuts the twelve header values to eight, so reading fails at the ninth, the number in the
    // expected message.
    shortFloat.resize(8);
    std::vector<double> shortRows = BinaryHeader(4, 3, 100.2, 200.7, 0.5, -9999);
    // Eleven of the twelve cells follow a complete header, so the header passes and the last cell
    // is missing.
    for (int i = 0; i < 11; ++i) shortRows.push_back(i);
    // The names must differ from each other, because the second half of the test writes the files
    // into one directory. The names do not decide the format: short.flt2 is still read as a float
    // grid.
    const struct {
        std::string name, bytes, message;
    } cases[] = {
        {"pair3.asc", "ncols 4\nnrows 3\nxllcorner\n", "error reading ascii value #3 from "},
        {"pair6.asc", "ncols 4\nnrows 3\nxllcorner 100\nyllcorner 200\ncellsize 0.5\nnodata_value x\n",
         "error reading ascii value #6 from "},
        {"short.flt", BinaryBytes<float>(shortFloat), "error reading double value #9 from the header of "},
        {"short.dbl", BinaryBytes<double>(shortRows), "error reading double grid "},
        {"short.flt2", BinaryBytes<float>(shortRows), "error reading double grid "},
        {"value.asc", AsciiHeader + "1 2 3 4\n5 6 x 8\n", "error reading ascii grid "},
        // A count of columns with a fraction (taken as 4), and rows longer than the header's.
        {"columns.asc",
         "ncols 4.5\nnrows 3\nxllcorner 100\nyllcorner 200\ncellsize 0.5\nnodata_value -9999\n",
         "error reading ascii value #1 from "},
        {"extra.asc", AsciiGrid(AsciiHeader, {{1, 2, 3, 4, 0}, {5, 6, 7, 8}, {9, 10, 11, 12}}),
         "error reading ascii grid "},
    };
    for (const auto& c : cases) {
        Model model(3, 4);
        model.Write(c.name, c.bytes);
        // Fill code 2 keeps binary grids on rank 0, where the C library reads them.
        EXPECT_EQ(kelvotest::ErrorCodeOf([&] { model.Read(c.name, 2); }), 22) << c.name;
        EXPECT_NE(model.Console().find(c.message + model.directory + c.name), std::string::npos)
            << c.name << ": " << model.Console();
    }
    // One Model now serves three reads. Its console text accumulates, so each check looks for
    // wording that only its own file produces.
    Model model(3, 4);
    for (const auto& c : cases) model.Write(c.name, c.bytes);
    model.ReadCode("value.asc");
    EXPECT_NE(model.Console().find("value.asc in ASCII-Format in row 2, col 3"), std::string::npos);
    model.ReadCode("columns.asc");
    EXPECT_NE(model.Console().find("the header holds \"ncols 4.5\" (no whole number of cells)"),
              std::string::npos);
    // Cells are counted across line ends: with a fifth value in row 1, the twelve cells are 1 2 3
    // 4 0 5 6 7 8 9 10 11, and the 12 is left over. It is the token that the message quotes.
    model.ReadCode("extra.asc");
    EXPECT_NE(model.Console().find(
                  "extra.asc: \"12\" follows the last of the 3 rows of 4 values that the header gives"),
              std::string::npos)
        << model.Console();
}

TEST(GridReader, ParallelReadOfATruncatedBinaryFileFailsWithCode22)
{
    Model model(3, 4);
    std::vector<double> bytes = BinaryHeader(4, 3, 100.2, 200.7, 0.5, -9999);
    for (int i = 0; i < 6; ++i) bytes.push_back(i);  // row 1 whole, row 2 short
    model.Write("cut.dbl", BinaryBytes<double>(bytes));
    // ReadCode leaves fullOnRankZero at false and the fill code at 0, which takes the MPI-IO path.
    // With four columns the six cells fill row 1 and half of row 2, hence "at row 2".
    EXPECT_EQ(model.ReadCode("cut.dbl"), 22);
    EXPECT_NE(model.Console().find("error reading double grid " + model.directory + "cut.dbl through MPI-IO at row 2"),
              std::string::npos);
}

TEST(GridReader, MissingFileIsRetriedFiveTimesThenFailsWith21)
{
    Model model(3, 4);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(model.ReadCode("never.asc"), 21);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Five waits of 200 ms make 1.0 s; the lower bound leaves 50 ms for timing tolerance, the
    // upper one leaves room for a busy machine.
    EXPECT_GE(seconds, 0.95);
    EXPECT_LT(seconds, 3.0);
    const std::string console = model.Console();
    const std::string name = model.directory + "never.asc";
    // Carries the search position from one message to the next, so the countdown must appear in
    // the order 5, 4, 3, 2, 1 and the final "no retry" after it.
    std::size_t at = 0;
    for (int left = 5; left >= 1; --left) {
        at = console.find(
            "error opening " + name + ". Will try again in 200 ms... (retriesleft = " + std::to_string(left) + ")", at);
        EXPECT_NE(at, std::string::npos) << left;
    }
    EXPECT_EQ(Count(console, "Will try again"), 5u);
    EXPECT_NE(console.find("still error opening " + name + " - no retry.", at), std::string::npos);
}

TEST(GridReader, FileThatAppearsLaterIsReadAfterItsRetries)
{
    // Attempts are 200 ms apart: a file there after 100 ms is found at the second attempt,
    // one there after 300 ms at the third, or later when the machine is busy (the writer
    // thread may start late), but within the five retries.
    for (const auto& [delay, retries] : {std::pair{100, 1u}, std::pair{300, 2u}}) {
        Model model(3, 4);
        const std::string path = model.capture.dir.file("late.asc");
        // Copies delay into wait, because a structured binding cannot be captured in a lambda
        // before C++20. The other captures are references, so the thread must be joined before
        // they go out of scope.
        std::thread writer([&, wait = delay] {
            std::this_thread::sleep_for(std::chrono::milliseconds(wait));
            // Writes under another name and renames, so that late.asc appears complete in one
            // step. Written in place, it could be opened half filled and fail with 22.
            kelvotest::WriteFile(path + ".part", AsciiGrid(AsciiHeader, Values));
            std::filesystem::rename(path + ".part", path);
        });
        Rows rows;
        const int code = kelvotest::ErrorCodeOf([&] { rows = model.Read("late.asc"); });
        // Joins before the checks: destroying a thread that is still joinable ends the program.
        writer.join();
        EXPECT_EQ(code, 0) << delay;
        EXPECT_EQ(rows, Values);
        const auto tries = Count(model.Console(), "Will try again");
        EXPECT_GE(tries, retries) << delay;
        EXPECT_LE(tries, 5u) << delay;
        EXPECT_NE(model.Console().find("(retriesleft = 5)"), std::string::npos);
    }
}

TEST(GridReader, GeometryCheckComparesCornersByWholePartsAndTheRestExactly)
{
    // The corners 100.0 and 200.99 pass as 100 and 200, while 101.0 and 199.9 (whole part 199)
    // fail. A file nodata below the model's is accepted (-10000), one above it is not (0). The
    // cell size 0.5000000000000001 is a different double from 0.5, so it fails.
    const struct {
        std::string header;
        int code;
    } cases[] = {
        {"ncols 4\nnrows 3\nxllcorner 100.8\nyllcorner 200.1\ncellsize 0.5\nnodata_value -9999\n", 0},
        {"ncols 4\nnrows 3\nxllcorner 100.0\nyllcorner 200.99\ncellsize 0.5\nnodata_value -10000\n", 0},
        {"ncols 4\nnrows 3\nxllcorner 101.0\nyllcorner 200.1\ncellsize 0.5\nnodata_value -9999\n", 24},
        {"ncols 4\nnrows 3\nxllcorner 100.2\nyllcorner 199.9\ncellsize 0.5\nnodata_value -9999\n", 24},
        {"ncols 5\nnrows 3\nxllcorner 100.2\nyllcorner 200.7\ncellsize 0.5\nnodata_value -9999\n", 24},
        {"ncols 4\nnrows 2\nxllcorner 100.2\nyllcorner 200.7\ncellsize 0.5\nnodata_value -9999\n", 24},
        {"ncols 4\nnrows 3\nxllcorner 100.2\nyllcorner 200.7\ncellsize 0.5000000000000001\nnodata_value -9999\n", 24},
        {"ncols 4\nnrows 3\nxllcorner 100.2\nyllcorner 200.7\ncellsize 0.5\nnodata_value 0\n", 24},
        // A header value that is not wholly a number is refused with the header, before the geometry.
        {"ncols 4\nnrows 3\nxllcorner 100.2\nyllcorner 200.7\ncellsize 0.5\nnodata_value nan\n", 22},
        {"ncols 4\nnrows 3\nxllcorner 100.2\nyllcorner 200.7\ncellsize 0,5\nnodata_value -9999\n", 22},
        // Counts of cells with a fraction (they were taken as 4 and 3).
        {"ncols 4.7\nnrows 3\nxllcorner 100.2\nyllcorner 200.7\ncellsize 0.5\nnodata_value -9999\n", 22},
        {"ncols 4\nnrows 3.2\nxllcorner 100.2\nyllcorner 200.7\ncellsize 0.5\nnodata_value -9999\n", 22},
    };
    for (const auto& c : cases) {
        Model model(3, 4);
        // The body has 3 rows of 4 values whatever the header says. Code 24 for "ncols 5"
        // therefore shows that the geometry is checked before the cells, since too few cells would
        // give 22.
        model.Write("g.asc", AsciiGrid(c.header, Values));
        EXPECT_EQ(model.ReadCode("g.asc"), c.code) << c.header;
    }
}

TEST(GridReader, GeometryFailureNamesBothFilesAndListsModelAndFileValues)
{
    // The eastern corner differs from the file's only after the point and would pass; the cell
    // size, 25 against 25.000000000000004, is what fails the check.
    Model model(3, 4, 4500123.6, 200.7, 25.0);
    model.memory.entries()[1].fileName = "/a/long/directory/name/that/is/cut/zones_of_the_catchment.asc";
    const std::string header =
        "ncols 4\nnrows 3\nxllcorner 4500123.9\nyllcorner 200.7\ncellsize 25.000000000000004\n"
        "nodata_value -9999\n";
    const std::string file = "a_grid_file_with_a_long_name_of_cells.asc";
    model.Write(file, AsciiGrid(header, Values));
    EXPECT_EQ(model.ReadCode(file), 24);
    // Both names are cut to their last 35 characters, the zone grid's first. The lines below give
    // columns, rows, corners, cell size and nodata, model before file, with the file's corners
    // already rounded down (200.7 against 200). Six significant digits make the failing cell sizes
    // both print as 25.
    const std::string expected = model.directory + file +
                                 " has not the specified grid measures (in reader test)!\n"
                                 "t/is/cut/zones_of_the_catchment.asc _file_with_a_long_name_of_cells.asc\n"
                                 "4 4\n3 3\n4.50012e+06 4.50012e+06\n200.7 200\n25 25\n-9999 -9999";
    EXPECT_NE(model.Console().find(expected), std::string::npos) << model.Console();
}

TEST(GridReader, FileNodataBelowTheModelsReadsAsTheModelsNodata)
{
    Model model(3, 4);
    const std::string header = "ncols 4\nnrows 3\nxllcorner 100\nyllcorner 200\ncellsize 0.5\nnodata_value -99999\n";
    // The file's own nodata stands in two cells; a plain copy would leave -99999 there, which no
    // comparison with the model's nodata would find.
    model.Write("g.asc", AsciiGrid(header, {{1, -99999, 3, 4}, {5, 6, 7, 8}, {9, 10, -99999, 12}}));
    EXPECT_EQ(model.Read("g.asc"), (Rows{{1, N, 3, 4}, {5, 6, 7, 8}, {9, 10, N, 12}}));
}

TEST(GridReader, GivenGridMustExistAndCoverTheRows)
{
    Model model(3, 4);
    model.Write("g.asc", AsciiGrid(AsciiHeader, Values));
    // With allocation switched off, a null pointer must be refused and not filled in.
    double** none = nullptr;
    EXPECT_EQ(kelvotest::ErrorCodeOf([&] { model.object.ReadGrid("g.asc", none, 0, false, false, 0, false, true, false, false); }),
              22);
    EXPECT_NE(model.Console().find("error reading grid " + model.directory +
                                   "g.asc no memory allocated (pointer given to function is NULL)"),
              std::string::npos);
    // Holds rows 1 and 2 only, while the object owns rows 1 to 3, so the read has to refuse it.
    double** partial = model.object.matrix(1, 2, 1, 4, 3);
    EXPECT_EQ(
        kelvotest::ErrorCodeOf([&] { model.object.ReadGrid("g.asc", partial, 0, false, false, 0, false, true, false, false); }), 22);
    model.object.free_matrix(partial, 1, 2, 1, 4, 3);
    double** full = model.object.matrix(1, 3, 1, 4, 3);
    model.object.ReadGrid("g.asc", full, 0, false, false, 0, false, true, false, false);
    EXPECT_EQ(full[3][4], -12.5);
    model.object.free_matrix(full, 1, 3, 1, 4, 3);
}

TEST(GridReader, RankZeroAloneReadsTheWholeGridWithoutMessagePassing)
{
    Model model(3, 4);
    // Only the row range shrinks. The checks on rows 1 and 3 show that the grid still spans all
    // three rows, so it is freed with the bounds 1..3.
    model.object.firstRow = model.object.lastRow = 2;  // rows of rank 0 after a split
    model.Write("g.asc", AsciiGrid(AsciiHeader, Values));
    double** grid = nullptr;
    // The ninth argument is true in this call alone; the other reads of this file pass false.
    model.object.ReadGrid("g.asc", grid, 0, true, false, 0, false, true, true, false);
    EXPECT_EQ(grid[1][1], 1.5);
    EXPECT_EQ(grid[3][4], -12.5);
    model.object.free_matrix(grid, 1, 3, 1, 4, 3);
}

TEST(GridReader, NetCDFNameIsFoundInTheInputDirectoryAndReadWithItsSuffix)
{
    Model model(3, 4);
    const std::string directory = Fixture("netcdf", "");
    model.object.InitialStateDirectory = directory.c_str();
    Rows expected(3, std::vector<double>(4));
    // The number after the variable name picks a layer: layer 1 holds 100 + 10 * row + column, for
    // example 123 in row 2, column 3. Layer 0, used by the resampling test, lacks the 100.
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 4; ++j) expected[i - 1][j - 1] = 100 + 10 * i + j;
    EXPECT_EQ(model.Read("precip.nc<precip>1"), expected);

    double** mask = model.object.matrix(1, 3, 1, 4, 3);
    mask[2][3] = N;
    // With 9999 as target geometry the values stay as they were before, except that the cell with
    // nodata in the mask becomes nodata.
    model.object.SetInterpolationGrid(mask, 9999, 9999, 9999);
    expected[1][2] = N;
    EXPECT_EQ(model.Read("precip.nc<precip>1"), expected);
    // The mask is released only after the last read that needs it.
    model.object.free_matrix(mask, 1, 3, 1, 4, 3);

    // The file has 4 columns and this model 5. Without a target geometry the sizes must agree, so
    // the read fails with 22.
    Model wider(3, 5);
    wider.object.InitialStateDirectory = directory.c_str();
    EXPECT_EQ(wider.ReadCode("precip.nc<precip>0"), 22);
    EXPECT_NE(
        wider.Console().find("error assigning cell values from a netCDF file to Kelvo grids from file " + directory +
                             "precip.nc<precip>0. number of columns (4) and/or rows (3) in nc-file "
                             "not matching those in Kelvo (5 and 3 resp.)."),
        std::string::npos);
}

TEST(GridReader, NetCDFGridWithATargetIsResampledAtTheCellCorners)
{
    // Source cells of the model's size whose lower-left corner is the model's: every cell
    // takes the mean of the four source cells around its lower-left corner, edges repeated.
    Model model(3, 4, 1000, 2000, 500);
    const std::string directory = Fixture("netcdf", "");
    model.object.InitialStateDirectory = directory.c_str();
    // The target lies half a cell (250) up and right of the model's corner, which puts the
    // sampling points on the corners between source cells.
    model.object.SetInterpolationGrid(nullptr, 1250, 2250, 500);
    // Rows count downwards, so the cells around a lower-left corner are rows r and r + 1 and
    // columns c - 1 and c, held within the grid by min and max. Row 1, column 1 gives 10 * (1 + 2)
    // / 2 + (1 + 1) / 2 = 16; row 3, column 4 gives 30 + 3.5 = 33.5.
    Rows expected(3, std::vector<double>(4));
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 4; ++c)
            expected[r - 1][c - 1] = 10.0 * (r + std::min(r + 1, 3)) / 2 + (std::max(c - 1, 1) + c) / 2.0;
    const Rows rows = model.Read("precip.nc<precip>0");
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(rows[r][c], expected[r][c], 1e-9) << r << " " << c;
}

TEST(GridReader, GifGridIsResampledAndMappedWithTheObjectsParameters)
{
    // Source cell centres on the model's cell corners: each cell takes its own index, or
    // -9999 when one of the cells right, above or above right of it holds index 255.
    Model model(3, 4, 0, 0, 1);
    const std::string gif = Fixture("gif", "four_by_three.gif");
    // Keeps the trailing slash, so that directory + name gives the path the message prints.
    const std::string directory = gif.substr(0, gif.rfind('/') + 1);
    model.object.InitialStateDirectory = directory.c_str();
    // With these parameters an index i maps to exp(0.01 * i), for example exp(0.07) for index 7,
    // while index 0 gives 0 and not exp(0) = 1.
    model.object.f1 = 1;
    model.object.x1 = 0.01;
    model.object.threshold = 254;
    // Has to come before SetInterpolationGrid: a GIF is refused with 22 as long as no target
    // geometry is set.
    EXPECT_EQ(model.ReadCode("four_by_three.gif"), 22);
    EXPECT_NE(model.Console().find("error reading GIF " + gif + " (no interpolation target geometry given)"),
              std::string::npos);
    model.object.SetInterpolationGrid(nullptr, -0.5, -0.5, 1);
    const Rows expected = {{0, std::exp(0.01), N, N},
                           {std::exp(0.07), std::exp(0.08), N, N},
                           {std::exp(1.00), std::exp(1.01), std::exp(1.02), std::exp(1.03)}};
    const Rows rows = model.Read("four_by_three.gif");
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(rows[r][c], expected[r][c], 1e-12) << r << " " << c;
}

namespace {

// A nodata-filling case on a small grid: zone grid and file values ("N" for nodata), the
// fill code with its default and reportFills, and the grid expected after reading.
struct FillCase {
    const char* what;
    // Both grids must have the same shape, since the model takes its size from zones and the file
    // header is written from the model.
    Rows zones, file;
    // The default value is not part of the case: the loop passes 0.5 for each one.
    int fillCode;
    // Also decides the method for fill code 1: with true the holes are filled by the ring search,
    // with false they take the default value.
    bool reportFills;
    Rows expected;
};

// Serves as a zone grid with no cell in the catchment and as a file without data; With then sets
// the few cells that matter.
const Rows Nodata5 = Rows(5, std::vector<double>(5, N));
const Rows Twos5 = Rows(5, std::vector<double>(5, 2));

// Takes the rows by value, so the shared base grids stay unchanged. The cells are given as 1-based
// row and column, then the value, to match the coordinates in log messages.
Rows With(Rows rows, std::initializer_list<std::tuple<int, int, double>> cells)
{
    for (const auto& [r, c, v] : cells) rows[r - 1][c - 1] = v;
    return rows;
}

}  // namespace

TEST(NodataFilling, HolesAreFilledByTheRingSearchOrTheDefaultValue)
{
    // Zone grids hold 1 in the catchment; cells outside it take part only as data.
    const Rows outside = With(Rows(5, std::vector<double>(5, 1)), {{1, 1, N}, {5, 5, N}});
    // In the case of neighbouring holes, (3,2) takes 5 from (2,2), but (3,3) takes 8 from (4,5)
    // and not the 5 just given to its left neighbour. Filling in place would let the result depend
    // on the order of the cells. In the fill code 2 cases, the 9s outside the catchment become
    // nodata only if the grid has a hole inside it.
    const FillCase cases[] = {
        {"only valid cell directly above: ring 1", With(Nodata5, {{3, 3, 1}, {2, 3, 1}}), With(Nodata5, {{2, 3, 5}}), 1,
         true, With(Nodata5, {{3, 3, 5}, {2, 3, 5}})},
        {"above right lies in ring 2, after the cell two rows above", With(Nodata5, {{3, 3, 1}, {2, 4, 1}, {1, 3, 1}}),
         With(Nodata5, {{2, 4, 7}, {1, 3, 4}}), 1, true, With(Nodata5, {{3, 3, 4}, {2, 4, 7}, {1, 3, 4}})},
        {"below right lies in ring 1, before the cell two rows above", With(Nodata5, {{3, 3, 1}, {4, 4, 1}, {1, 3, 1}}),
         With(Nodata5, {{4, 4, 6}, {1, 3, 4}}), 1, true, With(Nodata5, {{3, 3, 6}, {4, 4, 6}, {1, 3, 4}})},
        {"neighbouring holes are filled from the grid as read",
         With(Nodata5, {{3, 2, 1}, {3, 3, 1}, {2, 2, 1}, {4, 5, 1}}), With(Nodata5, {{2, 2, 5}, {4, 5, 8}}), 1, true,
         With(Nodata5, {{3, 2, 5}, {3, 3, 8}, {2, 2, 5}, {4, 5, 8}})},
        {"a hole in row 1 searches its own row first", With(Nodata5, {{1, 3, 1}, {1, 4, 1}, {2, 1, 1}}),
         With(Nodata5, {{1, 4, 3}, {2, 1, 9}}), 1, true, With(Nodata5, {{1, 3, 3}, {1, 4, 3}, {2, 1, 9}})},
        {"a hole ten cells from data is filled in ring 10",
         {std::vector<double>(12, 1)},
         {With(Rows{std::vector<double>(12, N)}, {{1, 11, 3}})},
         1,
         true,
         {std::vector<double>(12, 3)}},
        {"fill code 2: holes take the default, cells outside become nodata", outside,
         With(Twos5, {{1, 1, 9}, {3, 3, N}, {5, 5, 9}}), 2, false, With(Twos5, {{1, 1, N}, {3, 3, 0.5}, {5, 5, N}})},
        {"fill code 2 without holes: cells outside keep their values", outside, With(Twos5, {{1, 1, 9}, {5, 5, 9}}), 2,
         false, With(Twos5, {{1, 1, 9}, {5, 5, 9}})},
        {"fill code 1 without reportFills takes the default", outside, With(Twos5, {{1, 1, 9}, {3, 3, N}, {5, 5, 9}}),
         1, false, With(Twos5, {{1, 1, N}, {3, 3, 0.5}, {5, 5, N}})},
    };
    for (const FillCase& c : cases) {
        Model model(static_cast<int>(c.zones.size()), static_cast<int>(c.zones[0].size()), 100, 200, 0.5);
        // Filling opens modell_0.log by its bare name, so the log lands in the Model's directory
        // and not where the tests were started.
        const WorkingDirectory here(model.capture.dir.path());
        // Replaces the ones set by the constructor. The reader sees the change because the memory
        // table points to this same array.
        for (int r = 1; r <= model.object.nrows; ++r)
            for (int col = 1; col <= model.object.ncols; ++col) model.zones[r][col] = c.zones[r - 1][col - 1];
        std::ostringstream header;
        header << "ncols " << model.object.ncols << "\nnrows " << model.object.nrows
               << "\nxllcorner 100\nyllcorner 200\ncellsize 0.5\nnodata_value -9999\n";
        model.Write("fill.asc", AsciiGrid(header.str(), c.file));
        EXPECT_EQ(model.Read("fill.asc", c.fillCode, 0.5, c.reportFills), c.expected) << c.what;
    }
}

TEST(NodataFilling, ReportedFillsAreListedInTheLogFileOfRankZero)
{
    Model model(5, 5, 100, 200, 0.5);
    const WorkingDirectory here(model.capture.dir.path());
    model.Write("fill.asc",
                AsciiGrid("ncols 5\nnrows 5\nxllcorner 100\nyllcorner 200\ncellsize 0.5\nnodata_value -9999\n",
                          With(Rows(5, std::vector<double>(5, 1)), {{3, 3, N}, {3, 4, N}})));
    // The existing line must survive, which shows that the log is appended to and not started
    // anew.
    kelvotest::WriteFile("modell_0.log", "earlier line\n");
    model.Read("fill.asc", 1, 0, true);
    const std::string name = model.directory + "fill.asc";
    // In the log y is the row and x the column, and values have six decimals. The console prints
    // the same fills in a shorter form, so its texts are checked separately below.
    EXPECT_EQ(kelvotest::ReadFile("modell_0.log"),
              "earlier line\ny: 3 x: 3  in " + name + " -9999.000000 replaced by 1.000000!\n" + "y: 3 x: 4  in " +
                  name + " -9999.000000 replaced by 1.000000!\n" + "in " + name + ": 2 nodata values replaced!\n\n");
    const std::string console = model.Console();
    EXPECT_NE(console.find("... " + name + " checking nodata values and replace"), std::string::npos);
    EXPECT_NE(console.find("y: 3 x: 4in " + name + ": -9999 replaced by 1"), std::string::npos);
    EXPECT_NE(console.find("In " + name + ": 2 nodata values replaced!"), std::string::npos);
}

TEST(NodataFilling, HoleElevenCellsFromDataEndsWith25AndItsLogLine)
{
    Model model(1, 12, 100, 200, 0.5);
    const WorkingDirectory here(model.capture.dir.path());
    // The only value stands in column 12, eleven cells from the hole in column 1. The search
    // reaches ten cells, as the ring 10 case above shows, so the first cell already ends the read.
    model.Write("far.asc",
                AsciiGrid("ncols 12\nnrows 1\nxllcorner 100\nyllcorner 200\ncellsize 0.5\nnodata_value -9999\n",
                          {With(Rows{std::vector<double>(12, N)}, {{1, 12, 3}})}));
    EXPECT_EQ(kelvotest::ErrorCodeOf([&] { model.Read("far.asc", 1, 0, true); }), 25);
    const std::string name = model.directory + "far.asc";
    EXPECT_NE(model.Console().find("In " + name + " is a too big hole at x/y = 1/1!"), std::string::npos);
    // The file holds this line alone, as no cell was filled before the failure. Unlike on the
    // console, the exclamation mark comes after the line break.
    EXPECT_EQ(kelvotest::ReadFile("modell_0.log"), "In " + name + " is a too big hole at x/y = 1/1\n!\n");
}

TEST(NodataFilling, FillingWithoutZoneGridOrLogFileFailsWithItsCode)
{
    Model model(3, 4);
    const WorkingDirectory here(model.capture.dir.path());
    model.Write("g.asc", AsciiGrid(AsciiHeader, Values));
    // A directory of that name cannot be opened as a file. The grid has no holes, so code 5 also
    // shows that the log is opened before a hole is found.
    std::filesystem::create_directory("modell_0.log");
    EXPECT_EQ(kelvotest::ErrorCodeOf([&] { model.Read("g.asc", 2); }), 5);
    EXPECT_NE(model.Console().find("error opening log file modell_0.log"), std::string::npos);
    // The directory still blocks the log, yet the code is now 33: the zone grid is checked before
    // the log is opened.
    model.memory.entries()[1].grid = nullptr;
    EXPECT_EQ(kelvotest::ErrorCodeOf([&] { model.Read("g.asc", 2); }), 33);
    EXPECT_NE(model.Console().find("nodata filling of " + model.directory + "g.asc needs the zone grid"),
              std::string::npos);
}

}  // namespace grid_reader_test
}  // namespace
