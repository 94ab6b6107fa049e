// The zone grid of a run: its header read by position from ASCII and binary files, and the
// ranking of its codes into the zone table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "framework/grid_memory.h"
#include "framework/kelvo_error.h"
#include "framework/statistic_registry.h"
#include "setup/model_settings.h"
#include "support/test_files.h"
#include "support/test_log.h"

namespace {
namespace zones_test {

namespace {

constexpr double Nodata = -9999.0;

// Rows of cells addressed [row][column] from 1, as the grids of the run are.
class Grid {
public:
    // Row 0 stays a null pointer and cell 0 of each row is a filler, so {{1, 2}} is read as
    // get()[1][1] == 1 and get()[1][2] == 2. The pointers lead into the vectors of this object; a
    // copy of a Grid would still point into the cells of the one it was copied from.
    explicit Grid(const std::vector<std::vector<double>>& rows) : cells(rows.size() + 1), pointers(rows.size() + 1)
    {
        for (std::size_t r = 0; r < rows.size(); ++r) {
            cells[r + 1].assign(1, 0.0);
            cells[r + 1].insert(cells[r + 1].end(), rows[r].begin(), rows[r].end());
            pointers[r + 1] = cells[r + 1].data();
        }
    }
    double** get() { return pointers.data(); }

private:
    std::vector<std::vector<double>> cells;
    std::vector<double*> pointers;
};

// Feeds ModelSettings through entry 1 of the grid table, the place of the zone grid, and turns a
// thrown KelvoError into its code so that tests can compare numbers. GoogleTest makes a new
// fixture for each test, but several calls of Rank or ReadHeader within one test work on the same
// settings, one after the other.
class ZoneGridTest : public ::testing::Test {
protected:
    // Ranks the zones of the grid with 100 m cells; returns the error code, 0 without error.
    int Rank(Grid& zones, int nrows, int ncols, double** weights = nullptr)
    {
        settings.nrows = nrows;
        settings.ncols = ncols;
        settings.cellsize = 100.0;
        settings.nodata = Nodata;
        // The name is not only a label: the log messages about the ranking quote it, and the tests
        // search for it there.
        table.entries()[1].fileName = "zones.asc";
        table.entries()[1].grid = zones.get();
        try {
            // RankZones takes the columns before the rows, the reverse of Rank; swapped numbers
            // would still compile.
            settings.RankZones(table.entries(), weights, ncols, nrows, Nodata);
        } catch (const KelvoError& error) {
            return error.code();
        }
        return 0;
    }
    // Reads the header of the named file; returns the error code, 0 without error.
    int ReadHeader(const std::string& name, double values[6])
    {
        table.entries()[1].fileName = capture.dir.file(name);
        int columns = 0, rows = 0;
        try {
            // The reader fills the values in the order of the header: corner x, corner y, cell
            // size, nodata. The two counts are integers and are copied to values[0] and values[1]
            // only if nothing was thrown.
            settings.ReadZoneGridHeader(columns, rows, values[2], values[3], values[4], values[5]);
        } catch (const KelvoError& error) {
            return error.code();
        }
        values[0] = columns;
        values[1] = rows;
        return 0;
    }
    bool Logged(const std::string& text) const { return capture.Console().find(text) != std::string::npos; }

    // The log, the table and the registry are handed to the constructor of settings, so they have
    // to be declared before it.
    kelvotest::LogCapture capture;
    GridMemoryTable table;
    StatisticRegistry registry;
    int code = -1;
    ModelSettings settings{code, &capture.log, "control.txt", &registry, StatisticRegistry::Capacity, 1,
                        table.entries()};
};

// Writes the bare values one after the other, in the width and byte order of T on this machine.
// The same header takes twice as many bytes as double as it does as float.
template <typename T> void WriteBinaryHeader(const std::string& path, const std::vector<T>& header)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(header.data(), sizeof(T), header.size(), file);
    std::fclose(file);
}

}  // namespace

TEST_F(ZoneGridTest, HeaderIsReadByPositionFromAsciiAndBinaryFilesAndOtherFilesAreRefused)
{
    // Three rows of four cells. The text starts with a line break because the headers it is added
    // to end without one.
    const std::string cells = "\n1 1 1 1\n1 1 1 1\n1 1 1 1";
    kelvotest::WriteFile(capture.dir.file("misspelt.asc"),
                         "ncols 4\nrows 3\nxll 1000.5\nyll 2000.25\nsize 50\nnodata -9999" + cells);
    // The forms of every grid reader: keys in capitals, a byte order mark before the header.
    kelvotest::WriteFile(capture.dir.file("capitals.asc"),
                         "NCOLS 4\nNROWS 3\nXLLCORNER 1000.5\nYLLCORNER 2000.25\nCELLSIZE 50\n"
                         "NODATA_VALUE -9999" +
                             cells);
    // The escape \xBF ends at the n only because n is no hexadecimal digit; a header starting with
    // a letter from a to f would be drawn into it.
    kelvotest::WriteFile(capture.dir.file("marked.asc"),
                         "\xEF\xBB\xBFncols 4\nnrows 3\nxllcorner 1000.5\nyllcorner 2000.25\ncellsize 50\n"
                         "nodata_value -9999" +
                             cells);
    kelvotest::WriteFile(capture.dir.file("fraction.asc"),
                         "ncols 4.5\nnrows 3\nxllcorner 1000.5\nyllcorner 2000.25\ncellsize 50\n"
                         "nodata_value -9999" +
                             cells);
    kelvotest::WriteFile(capture.dir.file("short.asc"), "ncols 4\nnrows 3\nxllcorner 1000.5\n");
    kelvotest::WriteFile(capture.dir.file("empty.asc"), "ncols 0\nnrows 3\nx 0\ny 0\ncellsize 50\nnodata -9999\n");
    // A header far larger than its file is refused before any grid is made.
    kelvotest::WriteFile(capture.dir.file("oversized.asc"),
                         "ncols 50000\nnrows 50000\nxllcorner 0\nyllcorner 0\ncellsize 50\nnodata_value -9999" +
                             cells);
    // Five values where the header asks for 4 * 3 = 12.
    kelvotest::WriteFile(capture.dir.file("one_short.asc"),
                         "ncols 4\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 50\nnodata_value -9999\n1 1 1 1\n1");
    kelvotest::WriteFile(capture.dir.file("nan_nodata.asc"),
                         "ncols 4\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 50\nnodata_value nan" + cells);
    kelvotest::WriteFile(capture.dir.file("inf_corner.asc"),
                         "ncols 4\nnrows 3\nxllcorner -inf\nyllcorner 0\ncellsize 50\nnodata_value -9999" + cells);
    // Appends the 12 cells of the 4 x 3 raster. The header comes in by value, so the lambda
    // extends its own copy, and auto lets it serve both float and double.
    auto withValues = [](auto header) {
        header.insert(header.end(), 12, 1);
        return header;
    };
    // The 4.9 columns are to be read as 4, whereas the 4.5 of the ASCII file above is an error.
    WriteBinaryHeader<double>(capture.dir.file("double.bin"),
                              withValues(std::vector<double>{4.9, 3, 1000.5, 2000.25, 50, -9999, 0, 0, 0, 0, 0, 0}));
    WriteBinaryHeader<float>(capture.dir.file("float.bin"),
                             withValues(std::vector<float>{4, 3, 1000.5, 2000.25, 50, -9999, 0, 0, 0, 0, 0, 0}));
    // Seven of the twelve header values. Their 28 bytes would hold just three whole doubles, so
    // the value #8 named in the error shows that they were counted as floats.
    WriteBinaryHeader<float>(capture.dir.file("float_short.bin"), {4, 3, 1000.5, 2000.25, 50, -9999, 0});
    // No cells follow here either, yet the expected message is about the format, so the format is
    // judged before the size of the file.
    WriteBinaryHeader<double>(capture.dir.file("nodata1.bin"), {4, 3, 1000.5, 2000.25, 50, -1, 0, 0, 0, 0, 0, 0});
    // Twelve header values and eleven cells, one fewer than the raster needs.
    WriteBinaryHeader<float>(capture.dir.file("float_values_short.bin"),
                             {4, 3, 1000.5, 2000.25, 50, -9999, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});

    struct Case {
        const char* file;
        int code;
        const char* message;
    };
    // The oversized header asks for 50000 * 50000 = 2.5e9 cells, more than a 32-bit int can count
    // and 20 GB as doubles, so the size has to be compared with the file before memory is taken.
    const Case cases[] = {
        {"misspelt.asc", 0, ""},
        {"capitals.asc", 0, ""},
        {"marked.asc", 0, ""},
        {"fraction.asc", 22, ": value #1 of the header: \"ncols 4.5\" (no whole number of cells)"},
        {"double.bin", 0, ""},
        {"float.bin", 0, ""},
        {"short.asc", 22, "error reading "},
        {"empty.asc", 22, "the header gives no raster (ncols 0"},
        {"float_short.bin", 22, "error reading double value #8 from the header of "},
        {"nodata1.bin", 22, "could not recognise file format (ascii, double or double) for "},
        {"oversized.asc", 22, "is too short for the grid of its header (ncols 50000, nrows 50000)"},
        {"one_short.asc", 22, "is too short for the grid of its header (ncols 4, nrows 3)"},
        {"float_values_short.bin", 22, "is too short for the grid of its header (ncols 4, nrows 3)"},
        // A header value that is not wholly a finite number is refused as the header is read.
        {"nan_nodata.asc", 22, ": value #6 of the header: "},
        {"inf_corner.asc", 22, ": value #3 of the header: "},
        {"missing.asc", 21, "error opening "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        double values[6] = {};
        EXPECT_EQ(ReadHeader(c.file, values), c.code);
        if (c.code != 0) {
            EXPECT_TRUE(Logged(c.message)) << capture.Console();
            // Two of the files share the text about ncols 4 and nrows 3, so the path is needed to
            // tell which file was refused.
            EXPECT_TRUE(Logged(capture.dir.file(c.file)));
            continue;
        }
        // Counts of a binary header are rounded down; the other values are taken as they are.
        const double expected[6] = {4, 3, 1000.5, 2000.25, 50, -9999};
        for (int i = 0; i < 6; ++i) EXPECT_EQ(values[i], expected[i]) << "value " << i;
    }
}

TEST_F(ZoneGridTest, ZonesAreRankedByRisingCodeAndEveryCodeMapsToItsRecord)
{
    // Codes appear in the order 5, 2, 9; the first cell of code 2 holds 2.0.
    Grid zones({{Nodata, 5, 5, Nodata}, {Nodata, Nodata, Nodata, Nodata}, {2.0, 9, 5, 2}});
    ASSERT_EQ(Rank(zones, 3, 4), 0);

    ASSERT_EQ(settings.zoneCount, 3);
    EXPECT_EQ(settings.maxZoneCode, 9);
    // Of the 12 cells 6 carry a code: 2 twice, 5 three times and 9 once. Without weights each cell
    // counts as 1, so sx, n and RelCellSum agree, and code 5 gets the share 3 / 6 = 0.5.
    const double codes[] = {2, 5, 9}, cells[] = {2, 3, 1};
    for (int z = 1; z <= 3; ++z) {
        const ZoneRecord& zone = settings.zoneTable[z];
        EXPECT_EQ(zone.zoneCode, codes[z - 1]);
        EXPECT_EQ(zone.sx, cells[z - 1]);
        EXPECT_EQ(zone.n, cells[z - 1]);
        EXPECT_EQ(zone.RelCellSum, cells[z - 1]);
        EXPECT_DOUBLE_EQ(zone.rel, cells[z - 1] / 6.0);
    }
    // Record 0 is no zone but the whole catchment. Its rel is an area and not a share: 6 cells of
    // 100 m by 100 m are 0.06 km2.
    const ZoneRecord& total = settings.zoneTable[0];
    EXPECT_DOUBLE_EQ(total.rel, 6 * 100.0 * 100.0 / 1e6) << "the catchment in km2";
    EXPECT_EQ(total.zoneCode + total.n + total.sx + total.RelCellSum, 0.0);

    // Indexed by code. A code that does not occur maps to 0, which is the record of the catchment,
    // so 0 has to be read as "no such zone".
    const int expectedIndexes[10] = {0, 0, 1, 0, 0, 2, 0, 0, 0, 3};
    // This code is the loop variable and hides the member of the fixture with the same name.
    for (int code = 0; code <= 9; ++code) EXPECT_EQ(settings.zoneIndexOfCode[code], expectedIndexes[code]) << code;

    // Columns count from 1: the first raster row has its cells in columns 2 and 3. Row 0 and the
    // row of nodata get the empty range 0 to -1.
    const int ranges[4][2] = {{0, -1}, {2, 3}, {0, -1}, {1, 4}};
    for (int r = 0; r <= 3; ++r) {
        EXPECT_EQ(settings.rowColumnRanges[r][0], ranges[r][0]) << "row " << r;
        EXPECT_EQ(settings.rowColumnRanges[r][1], ranges[r][1]) << "row " << r;
    }
    EXPECT_TRUE(Logged("ranking zones from zones.asc for defaults"));
}

// A code with a fraction would be taken as its integer part (2.5 as subbasin 2).
TEST_F(ZoneGridTest, ZoneCodesOutside0To32767OrWithAFractionAreRefusedWith3)
{
    struct Case {
        double value;
        int code;
    };
    // 32767.9 and -0.5 would become 32767 and 0 if they were cut to integers, so the value has to
    // be checked before it is converted. NaN compares false with both bounds and would slip
    // through a check for value < 0 or value > 32767.
    const Case cases[] = {{32767.0, 0}, {32767.9, 3}, {-0.5, 3}, {2.5, 3},
                          {32768.0, 3}, {-1.0, 3}, {std::nan(""), 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // The first cell holds the valid code 1, so a refusal can come only from the second; when
        // 32767 is accepted there are two zones.
        Grid zones({{1, c.value}});
        EXPECT_EQ(Rank(zones, 1, 2), c.code);
        if (c.code == 0) {
            EXPECT_EQ(settings.zoneCount, 2);
        }
    }
    EXPECT_TRUE(
        Logged("invalid zone code in zones.asc!\n (codes has to be whole numbers between 0 and 32767)!"));
}

TEST_F(ZoneGridTest, AtMost16000ZonesAreRanked)
{
    for (const int distinct : {16000, 16001}) {
        SCOPED_TRACE(distinct);
        std::vector<double> row;
        // Even codes only, up to 2 * 16001 = 32002. This stays below 32767, so error 4 can come
        // only from the number of zones, and it makes the code differ from its index: 32000 has
        // index 16000.
        for (int k = 1; k <= distinct; ++k) row.push_back(2 * k);
        Grid zones({row});
        EXPECT_EQ(Rank(zones, 1, distinct), distinct == 16000 ? 0 : 4);
        if (distinct == 16000) {
            EXPECT_EQ(settings.zoneCount, 16000);
            EXPECT_EQ(settings.zoneIndexOfCode[32000], 16000);
        }
    }
    EXPECT_TRUE(Logged("too much zones in zones.asc, (max. 16000)!"));
}

TEST_F(ZoneGridTest, CellWeightsGiveTheAreaAndAGridWithoutWeightFailsWith7)
{
    Grid zones({{1, 1, 2}});
    Grid halves({{0.5, 0.5, 0.25}});
    // sx still counts cells while n adds up their weights: zone 1 has 2 cells but n = 0.5 + 0.5 =
    // 1. The weights total 1.25, hence a share of 1 / 1.25 = 0.8 and an area of 0.0125 km2.
    ASSERT_EQ(Rank(zones, 1, 3, halves.get()), 0);
    EXPECT_EQ(settings.zoneTable[1].sx, 2.0);
    EXPECT_DOUBLE_EQ(settings.zoneTable[1].n, 1.0);
    EXPECT_DOUBLE_EQ(settings.zoneTable[1].rel, 0.8);
    EXPECT_DOUBLE_EQ(settings.zoneTable[0].rel, 1.25 * 100.0 * 100.0 / 1e6);

    // A total weight of 0 leaves nothing to divide by for the shares. A grid of nodata cells alone
    // ends in the same error.
    Grid noWeight({{0, 0, 0}});
    EXPECT_EQ(Rank(zones, 1, 3, noWeight.get()), 7);
    Grid allNodata({{Nodata, Nodata}});
    EXPECT_EQ(Rank(allNodata, 1, 2), 7);
    EXPECT_TRUE(Logged("all cells in the zone grid zones.asc are NODATA!"));
}

}  // namespace zones_test
}  // namespace
