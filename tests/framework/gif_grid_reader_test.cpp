#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "framework/gif_grid_reader.h"
#include "framework/kelvo_error.h"
#include "framework/memory_handling.h"
#include "support/test_log.h"

namespace {
namespace gif_grid_reader_test {

namespace {

using Rows = std::vector<std::vector<double>>;
constexpr double ND = -9999.0;

std::string Fixture(const std::string& name)
{
    const std::string source = __FILE__;
    return source.substr(0, source.rfind('/')) + "/fixtures/gif/" + name;
}

// A matrix of rows 1..rows and columns 1..columns, released at the end of the scope.
struct Matrix {
    MemoryHandling memory;
    long rows, columns;
    double** m;
    Matrix(long rows, long columns)
        : rows(rows), columns(columns), m(memory.matrix(1, rows, 1, columns, 0)) {}
    ~Matrix() { memory.free_matrix(m, 1, rows, 1, columns, 0); }
    Matrix(const Matrix&) = delete;
    Matrix& operator=(const Matrix&) = delete;
    void Fill(const Rows& values)
    {
        for (long r = 1; r <= rows; ++r)
            for (long c = 1; c <= columns; ++c) m[r][c] = values[r - 1][c - 1];
    }
    Rows Values() const
    {
        Rows values(rows, std::vector<double>(columns));
        for (long r = 1; r <= rows; ++r)
            for (long c = 1; c <= columns; ++c) values[r - 1][c - 1] = m[r][c];
        return values;
    }
};

// Reads the header and decodes the image of a file into the matrix the header asks for.
Rows Decode(const std::string& path, DiagnosticsLog& log)
{
    GifGridReader reader(path, log);
    int width = 0, height = 0;
    reader.ReadHeader(width, height);
    Matrix image(height, width);
    reader.ReadImage(image.m);
    return image.Values();
}

// Runs an operation that must fail with one fatal entry; returns its error code and the
// console text (which shows the entry without its "FATAL: " prefix).
std::pair<int, std::string> Failure(const std::function<void(DiagnosticsLog&)>& operation)
{
    kelvotest::LogCapture capture;
    int code = 0;
    try {
        operation(capture.log);
        ADD_FAILURE() << "no error";
    } catch (const KelvoError& e) {
        code = e.code();
    }
    const std::string xml = kelvotest::ReadFile(capture.log.FileName());
    EXPECT_NE(xml.find("<line level=\"0\" description= \""), std::string::npos) << xml;
    return {code, capture.Console()};
}

std::string Bytes(std::initializer_list<int> values)
{
    std::string bytes;
    for (int v : values) bytes += static_cast<char>(v);
    return bytes;
}

// GIF89a, logical screen 4 x 3 without global colour table.
const std::string Screen4x3 = "GIF89a" + Bytes({4, 0, 3, 0, 0, 0, 0});
// Image descriptor 4 x 3 at (0, 0) without local colour table.
const std::string Descriptor4x3 = Bytes({0x2C, 0, 0, 0, 0, 4, 0, 3, 0, 0});

const Rows FourByThree = {{0, 1, 254, ND}, {7, 8, 9, 10}, {100, 101, 102, 103}};

}  // namespace

TEST(GifGridReader, FourByThreeImageDecodesWithIndex255AsNodata)
{
    kelvotest::LogCapture capture;
    GifGridReader reader(Fixture("four_by_three.gif"), capture.log);
    int width = 0, height = 0;
    reader.ReadHeader(width, height);
    EXPECT_EQ(width, 4);
    EXPECT_EQ(height, 3);
    EXPECT_EQ(Decode(Fixture("four_by_three.gif"), capture.log), FourByThree);
}

TEST(GifGridReader, Gif89aIsReadPastGraphicControlCommentPlainTextAndApplicationExtensions)
{
    // The image of this file also carries a local colour table instead of a global one.
    kelvotest::LogCapture capture;
    EXPECT_EQ(Decode(Fixture("extensions.gif"), capture.log), FourByThree);
}

TEST(GifGridReader, InterlacedImageFillsTheRowsInStreamOrder)
{
    // Image row k holds 10 k; the file stores the rows in the four interlace passes.
    const int streamOrder[] = {0, 8, 4, 12, 2, 6, 10, 14, 1, 3, 5, 7, 9, 11, 13, 15};
    kelvotest::LogCapture capture;
    const Rows image = Decode(Fixture("interlaced.gif"), capture.log);
    ASSERT_EQ(image.size(), 16u);
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(image[k], std::vector<double>(16, 10.0 * streamOrder[k]))
            << "matrix row " << k + 1;
}

TEST(GifGridReader, DecodingGoesOnWhenTheCodeTableIsFull)
{
    // n x n pseudo-random indices: x = (1103515245 x + 12345) mod 2^31 from x = 1,
    // index = (x >> 16) mod 255. One file clears the full table; the other keeps it and
    // goes on with 12-bit codes up to 4095.
    struct Case {
        const char* file;
        size_t n;
    };
    for (const Case& c : {Case{"clear_code.gif", 100}, Case{"full_table.gif", 150}}) {
        kelvotest::LogCapture capture;
        const Rows image = Decode(Fixture(c.file), capture.log);
        ASSERT_EQ(image.size(), c.n) << c.file;
        std::uint64_t x = 1;
        int mismatches = 0;
        for (const auto& row : image) {
            ASSERT_EQ(row.size(), c.n) << c.file;
            for (double value : row) {
                x = (1103515245u * x + 12345u) % (1u << 31);
                mismatches += value != static_cast<double>((x >> 16) % 255);
            }
        }
        EXPECT_EQ(mismatches, 0) << c.file;
    }
}

TEST(GifGridReader, CodeStringsLongerThan3000PixelsDecodeWhole)
{
    // 2200 x 2200 pixels of index 7: the codes stand for strings of up to about 3100 pixels.
    kelvotest::LogCapture capture;
    const Rows image = Decode(Fixture("long_strings.gif"), capture.log);
    ASSERT_EQ(image.size(), 2200u);
    long sevens = 0;
    for (const auto& row : image)
        for (double value : row) sevens += value == 7.0;
    EXPECT_EQ(sevens, 2200L * 2200L);
}

TEST(GifGridReader, LaterImageWritesOverTheMatrixFromRowOne)
{
    kelvotest::LogCapture capture;
    const Rows expected = {{50, 60, 254, ND}, {7, 8, 9, 10}, {100, 101, 102, 103}};
    EXPECT_EQ(Decode(Fixture("two_images.gif"), capture.log), expected);
}

TEST(GifGridReader, PixelsWrapAtTheScreenWidthAndStopAtItsLastRow)
{
    // The 4 x 3 image data under other logical screen sizes: the matrix follows the screen.
    struct Case {
        int width, height;
        Rows expected;
    };
    const Case cases[] = {
        {2, 2, {{0, 1}, {254, ND}}},
        {5, 3, {{0, 1, 254, ND, 7}, {8, 9, 10, 100, 101}, {102, 103, 0, 0, 0}}},
        {1, 1, {{0}}},
        {12, 1, {{0, 1, 254, ND, 7, 8, 9, 10, 100, 101, 102, 103}}},
    };
    const std::string original = kelvotest::ReadFile(Fixture("four_by_three.gif"));
    kelvotest::LogCapture capture;
    for (const Case& c : cases) {
        std::string patched = original;
        patched[6] = static_cast<char>(c.width);
        patched[8] = static_cast<char>(c.height);
        const std::string path = capture.dir.file("screen.gif");
        kelvotest::WriteFile(path, patched);
        EXPECT_EQ(Decode(path, capture.log), c.expected) << c.width << " x " << c.height;
    }
}

TEST(GifGridReader, CutFilesEndWithFatalEntryAndCode22)
{
    kelvotest::LogCapture capture;
    const std::string committed = Fixture("truncated.gif");
    const auto [code, console] = Failure([&](DiagnosticsLog& log) { Decode(committed, log); });
    EXPECT_EQ(code, 22);
    EXPECT_NE(
        console.find("error reading GIF " + committed + " (the file ends before the trailer 0x3B)"),
        std::string::npos)
        << console;

    // Every shorter piece of a sound file fails the same way, in the header or in the image.
    const std::string whole = kelvotest::ReadFile(Fixture("four_by_three.gif"));
    const std::string path = capture.dir.file("cut.gif");
    for (size_t length = 0; length < whole.size(); ++length) {
        kelvotest::WriteFile(path, whole.substr(0, length));
        const auto failure = Failure([&](DiagnosticsLog& log) { Decode(path, log); });
        EXPECT_EQ(failure.first, 22) << length << " bytes";
        EXPECT_NE(failure.second.find("ends before the trailer"), std::string::npos) << length;
    }
}

TEST(GifGridReader, MalformedBlocksEndWithTheirTextAndCode22)
{
    struct Case {
        const char* what;
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"extension label 0x3A", kelvotest::ReadFile(Fixture("label_3a.gif")),
         "(invalid extension type ID \"0x3A\" found)"},
        {"unknown block introducer", Screen4x3 + Bytes({0xA7, 0x3B}),
         "(invalid extension type ID \"0xA7\" found)"},
        {"graphic control block end", Screen4x3 + Bytes({0x21, 0xF9, 4, 0, 0, 0, 0, 1, 0x3B}),
         "(Graphics COntrol extension found, but block end not found as 0x00 after 4 bytes\n)"},
        // minimum code size 2: clear 4, end 5, first free code 6; the 3-bit codes 4 and 7
        {"code beyond the table", Screen4x3 + Descriptor4x3 + Bytes({2, 1, 0x3C, 0, 0x3B}),
         "(LZW code 7 beyond the code table of 6 entries)"},
        // code 6 right after the clear code has no string to extend
        {"free code first", Screen4x3 + Descriptor4x3 + Bytes({2, 1, 0x34, 0, 0x3B}),
         "(LZW code 6 beyond the code table of 6 entries)"},
        {"code width beyond 12 bits", Screen4x3 + Descriptor4x3 + Bytes({12, 1, 0, 0, 0x3B}),
         "(LZW minimum code size 12 outside 1 to 11)"},
        {"minimum code size 0", Screen4x3 + Descriptor4x3 + Bytes({0, 1, 0, 0, 0x3B}),
         "(LZW minimum code size 0 outside 1 to 11)"},
    };
    kelvotest::TempDir dir;
    const std::string path = dir.file("bad.gif");
    for (const Case& c : cases) {
        kelvotest::WriteFile(path, c.bytes);
        const auto [code, console] = Failure([&](DiagnosticsLog& log) { Decode(path, log); });
        EXPECT_EQ(code, 22) << c.what;
        EXPECT_NE(console.find("error reading GIF " + path + " " + c.text), std::string::npos)
            << c.what << ": " << console;
    }
}

TEST(GifGridReader, FilesThatCannotBeOpenedOrReadAreRefused)
{
    kelvotest::TempDir dir;
    const std::string missing = dir.file("missing.gif");
    const auto [openCode, openText] = Failure([&](DiagnosticsLog& log) { Decode(missing, log); });
    EXPECT_EQ(openCode, 21);
    EXPECT_NE(openText.find("error opening " + missing), std::string::npos) << openText;

    // A directory opens on Linux but cannot be read.
    const auto [readCode, readText] =
        Failure([&](DiagnosticsLog& log) { Decode(dir.path(), log); });
    EXPECT_EQ(readCode, 22);
    EXPECT_NE(readText.find("error reading GIF " + dir.path() + " (the file cannot be read)"),
              std::string::npos)
        << readText;
}

TEST(GifGridReader, ImageRefusesAScreenOtherThanTheHeaderGave)
{
    // The file is replaced between ReadHeader and ReadImage by one with a wider screen: the
    // matrix made for the first must not be overrun.
    kelvotest::LogCapture capture;
    const std::string path = capture.dir.file("changing.gif");
    std::string bytes = kelvotest::ReadFile(Fixture("four_by_three.gif"));
    kelvotest::WriteFile(path, bytes);
    GifGridReader reader(path, capture.log);
    int width = 0, height = 0;
    reader.ReadHeader(width, height);
    Matrix image(height, width);
    bytes[6] = 5;
    kelvotest::WriteFile(path, bytes);
    try {
        reader.ReadImage(image.m);
        FAIL() << "no error";
    } catch (const KelvoError& e) {
        EXPECT_EQ(e.code(), 22);
    }
    EXPECT_NE(capture.Console().find(
                  "error reading GIF " + path +
                  " (logical screen 5 x 3 differs from the 4 x 3 the matrix was made for)"),
              std::string::npos)
        << capture.Console();
    EXPECT_EQ(image.Values(), Rows(3, std::vector<double>(4, 0.0)));
}

TEST(GifGridReader, ResamplingAtSourceCornersAveragesTheFourCellsAround)
{
    kelvotest::LogCapture capture;
    const GifGridReader reader("radar.gif", capture.log);

    // 2 x 2 source 1 2 / 3 4 with its lower-left corner at (0, 0), cell size 1; one
    // destination cell whose lower-left corner is the source's centre point (1, 1).
    Matrix small(2, 2);
    small.Fill({{1, 2}, {3, 4}});
    Matrix one(1, 1);
    reader.ResampleBilinear(small.m, 1, 2, 1, 2, 0, 0, 1, 1, 1, 1, one.m, 1, 1, 1, 1, nullptr);
    EXPECT_DOUBLE_EQ(one.m[1][1], 2.5);

    // 3 x 3 source 1..9 row by row from the north; 2 x 2 destination from (1, 1).
    Matrix source(3, 3);
    source.Fill({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
    Matrix destination(2, 2);
    reader.ResampleBilinear(source.m, 1, 3, 1, 3, 0, 0, 1, 1, 1, 1, destination.m, 1, 2, 1, 2,
                            nullptr);
    const Rows expected = {{(1 + 2 + 4 + 5) / 4.0, (2 + 3 + 5 + 6) / 4.0},
                           {(4 + 5 + 7 + 8) / 4.0, (5 + 6 + 8 + 9) / 4.0}};
    EXPECT_EQ(destination.Values(), expected);
}

TEST(GifGridReader, ResamplingReproducesAPlane)
{
    // v = 3 + 0.5 x - 0.25 y at the centres of source rows 2..6 and columns 3..8 (cell size
    // 2, lower-left corner (100, 200)); destination cells of 1.3 whose lower-left corners
    // lie inside the source centres.
    const auto plane = [](double x, double y) { return 3.0 + 0.5 * x - 0.25 * y; };
    Matrix source(6, 8);
    for (long k = 2; k <= 6; ++k)
        for (long j = 3; j <= 8; ++j)
            source.m[k][j] = plane(100 + (j - 3 + 0.5) * 2, 200 + (6 - k + 0.5) * 2);
    Matrix destination(3, 4);
    kelvotest::LogCapture capture;
    const GifGridReader reader("radar.gif", capture.log);
    reader.ResampleBilinear(source.m, 3, 8, 2, 6, 100, 200, 2, 101.7, 201.4, 1.3, destination.m, 1,
                            4, 1, 3, nullptr);
    for (long r = 1; r <= 3; ++r)
        for (long c = 1; c <= 4; ++c)
            EXPECT_NEAR(destination.m[r][c], plane(101.7 + (c - 1) * 1.3, 201.4 + (3 - r) * 1.3),
                        1e-12)
                << "row " << r << ", column " << c;
}

TEST(GifGridReader, ResamplingOutsideTheSourceRepeatsItsEdges)
{
    Matrix source(3, 3);
    source.Fill({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
    kelvotest::LogCapture capture;
    const GifGridReader reader("radar.gif", capture.log);
    struct Case {
        double x, y, expected;
    };
    const Case cases[] = {
        {-50, -50, 7},   // south-west of the raster: the south-west cell
        {80, 1e9, 3},    // far north-east: the north-east cell
        {-7, 2, 2.5},    // west, half-way between the centres of rows 1 and 2 of column 1
        {1.0, -3, 7.5},  // south, half-way between the centres of columns 1 and 2 of row 3
    };
    for (const Case& c : cases) {
        Matrix one(1, 1);
        reader.ResampleBilinear(source.m, 1, 3, 1, 3, 0, 0, 1, c.x, c.y, 1, one.m, 1, 1, 1, 1,
                                nullptr);
        EXPECT_DOUBLE_EQ(one.m[1][1], c.expected) << c.x << ", " << c.y;
    }
}

TEST(GifGridReader, ResamplingGivesNodataNextToNodataAndTakesTheMaskFirst)
{
    // Source 3 x 3 with nodata in its north-west cell; destination 2 x 2 from (1, 1): only
    // the north-west destination cell touches it.
    Matrix source(3, 3);
    source.Fill({{ND, 2, 3}, {4, 5, 6}, {7, 8, 9}});
    kelvotest::LogCapture capture;
    const GifGridReader reader("radar.gif", capture.log);
    Matrix destination(2, 2);
    reader.ResampleBilinear(source.m, 1, 3, 1, 3, 0, 0, 1, 1, 1, 1, destination.m, 1, 2, 1, 2,
                            nullptr);
    EXPECT_EQ(destination.Values(), (Rows{{ND, 4}, {6, 7}}));

    Matrix mask(2, 2);
    mask.Fill({{0, ND}, {-12345, 1}});
    reader.ResampleBilinear(source.m, 1, 3, 1, 3, 0, 0, 1, 1, 1, 1, destination.m, 1, 2, 1, 2,
                            mask.m);
    EXPECT_EQ(destination.Values(), (Rows{{ND, ND}, {-12345, 7}}));

    // No source cells at all: nothing to interpolate, except where the mask decides.
    reader.ResampleBilinear(source.m, 1, 0, 1, 3, 0, 0, 1, 1, 1, 1, destination.m, 1, 2, 1, 2,
                            mask.m);
    EXPECT_EQ(destination.Values(), (Rows{{ND, ND}, {-12345, ND}}));
}

TEST(GifGridReader, ResamplingRefusesASourceCellSizeThatIsNotPositive)
{
    Matrix source(2, 2);
    Matrix destination(1, 1);
    for (double g : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        const auto [code, console] = Failure([&](DiagnosticsLog& log) {
            const GifGridReader reader("radar.gif", log);
            reader.ResampleBilinear(source.m, 1, 2, 1, 2, 0, 0, g, 0, 0, 1, destination.m, 1, 1, 1,
                                    1, nullptr);
        });
        EXPECT_EQ(code, 22) << g;
        EXPECT_NE(console.find("error resampling radar.gif ("), std::string::npos) << console;
    }
}

TEST(GifGridReader, ConversionFollowsTwoExponentialBranchesAroundTheThreshold)
{
    const double f1 = 8.916787e-5, x1 = 0.0767528404, f2 = 6.0e-6, x2 = 0.098;
    const Rows before = {{ND, -20000, 0, 3.5}, {127, 127.5, 128, 250}, {250.5, 254, 1, 60}};
    const Rows expected = {
        {ND, -20000, 0, f1 * std::exp(3.5 * x1)},
        {f1 * std::exp(127 * x1), f2 * std::exp(127.5 * x2), f2 * std::exp(128 * x2),
         f2 * std::exp(250 * x2)},
        {ND, ND, f1 * std::exp(x1), f1 * std::exp(60 * x1)},
    };
    Matrix grid(3, 4);
    grid.Fill(before);
    GifGridReader::ConvertValues(grid.m, 1, 4, 1, 3, f1, x1, f2, x2, 127);
    for (long r = 1; r <= 3; ++r)
        for (long c = 1; c <= 4; ++c)
            EXPECT_DOUBLE_EQ(grid.m[r][c], expected[r - 1][c - 1])
                << "row " << r << ", column " << c;

    // Only the given rows and columns change.
    grid.Fill(before);
    GifGridReader::ConvertValues(grid.m, 2, 3, 2, 2, f1, x1, f2, x2, 127);
    Rows partly = before;
    partly[1][1] = f2 * std::exp(127.5 * x2);
    partly[1][2] = f2 * std::exp(128 * x2);
    EXPECT_EQ(grid.Values(), partly);
}

}  // namespace gif_grid_reader_test
}  // namespace
