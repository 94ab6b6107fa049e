// Derived static grids of the settings object on one process: cell sizes and relative cell
// areas, coordinates, slope and aspect (also against GDAL's gdaldem on the real Cucharas
// elevation model), the maximum elevation, the soil-derived grids and the glacier look-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "framework/grid_memory.h"
#include "framework/kelvo_error.h"
#include "framework/statistic_registry.h"
#include "setup/model_settings.h"
#include "support/error_code.h"
#include "support/test_files.h"
#include "support/test_log.h"

namespace {
namespace derived_grids_test {

namespace {

constexpr double Nd = -9999.0;
using Values = std::function<double(int, int)>;

// An ASCII grid file: header values and the cells [row][column], 1-based.
struct AsciiGrid {
    int ncols = 0, nrows = 0;
    double xll = 0, yll = 0, cellsize = 0, nodata = 0;
    std::vector<std::vector<double>> cells;
    double at(int r, int c) const { return cells[r][c]; }
};

// Takes the six header entries by position and drops their keywords, so the file must keep this
// order. A short file adds a test failure without ending the test, and the cells not reached stay
// 0. A file that does not open gives a grid without cell (1, 1), so check that it exists first.
AsciiGrid ReadAscii(const std::string& path)
{
    std::ifstream in(path);
    AsciiGrid g;
    std::string key;
    in >> key >> g.ncols >> key >> g.nrows >> key >> g.xll >> key >> g.yll >> key >> g.cellsize >> key >> g.nodata;
    g.cells.assign(g.nrows + 1, std::vector<double>(g.ncols + 1, 0.0));
    for (int r = 1; r <= g.nrows; ++r)
        for (int c = 1; c <= g.ncols; ++c) in >> g.cells[r][c];
    if (!in) ADD_FAILURE() << "could not read " << path;
    return g;
}

// A settings object on one process with a raster of the given size; grids are registered
// by hand, as the start-up would have read them, and released with the object.
class Raster {
public:
    Raster(int rows, int cols, double cs = 100.0)
    {
        s.nrows = rows;
        s.ncols = cols;
        s.cellsize = cs;
        s.xllcorner = 1000.0;
        s.yllcorner = 5000.0;
        s.nodata = Nd;
        s.firstRow = 1;
        s.lastRow = rows;
        s.mpiRank = 0;
        s.mpiSize = 1;
        s.WriteAsciiGrids = 1;
        // Keeps a pointer into output, so output must not change afterwards; it is declared before
        // s and outlives it. The trailing slash is needed because file names are simply appended.
        s.DefaultOutputDirectory = output.c_str();
    }
    // Releases the grids added by a test and those the settings object registered itself, since
    // both are reached through the table entries. The body runs before the members are destroyed,
    // so table and s are still usable here.
    ~Raster()
    {
        GridEntry* entries = table.entries();
        for (int i = 1; i < GridMemoryTable::GridMemorySize - 1; ++i)
            s.free_matrix(entries[i].grid, entries[i].firstRow, entries[i].lastRow, 1, s.ncols, s.nrows);
    }
    Raster(const Raster&) = delete;
    Raster& operator=(const Raster&) = delete;

    // Registers a full grid at index (rows 1..nrows).
    double** Add(int index, const char* identifier, const std::string& file, const Values& value)
    {
        // The grid belongs to the table entry from here on: a test may write through the returned
        // pointer but must not free it. value is also asked for cells outside the zones, so a test
        // can place numbers there that the code under test has to ignore.
        double** grid = s.matrix(1, s.nrows, 1, s.ncols, s.nrows);
        for (int r = 1; r <= s.nrows; ++r)
            for (int c = 1; c <= s.ncols; ++c) grid[r][c] = value(r, c);
        s.RegisterGrid(index, file.c_str(), grid, nullptr, 0, identifier, 0, 1, s.nrows);
        return grid;
    }
    // Zone grid in entry 1 with its column ranges, elevation model in entry 2.
    void Catchment(const Values& zone, const Values& elevation)
    {
        // These file names decide the names of the derived files: zones.asc loses its extension
        // and gives zones.$rca or zones.$cx, and dem gives dem.$sl and dem.$ex.
        Add(1, "[zone_grid]", "zones.asc", zone);
        Add(2, "[elevation_model]", "dem", elevation);
        // Row 0 and rows without a zone cell keep the range 0 to -1, over which a loop from first
        // to last does nothing. With Zone, rows 1 to 3 get 2 to 5 and row 4 stays empty.
        ranges.reset(new int[s.nrows + 1][2]);
        ranges[0][0] = 0;
        ranges[0][1] = -1;
        for (int r = 1; r <= s.nrows; ++r) {
            ranges[r][0] = 0;
            ranges[r][1] = -1;
            // Scanning from the right leaves the leftmost zone column, and the scan from the left
            // below leaves the rightmost. A hole between them stays inside the range, so code that
            // walks a range still has to test for nodata.
            for (int c = s.ncols; c >= 1; --c)
                if (zone(r, c) != Nd) ranges[r][0] = c;
            for (int c = 1; c <= s.ncols; ++c)
                if (zone(r, c) != Nd) ranges[r][1] = c;
        }
        s.rowColumnRanges = ranges.get();
    }
    double** Grid(const char* identifier)
    {
        const int index = s.FindGrid(identifier, false);
        return index ? table.entries()[index].grid : nullptr;
    }
    AsciiGrid Written(const std::string& name) const { return ReadAscii(output + name); }
    bool WasWritten(const std::string& name) const { return kelvotest::FileExists(output + name); }
    std::string Console() const { return capture.Console(); }

    // The order of these members matters: output needs the directory of capture, and s is built
    // from the log, registry and table declared above it.
    kelvotest::LogCapture capture;
    std::string output = capture.dir.path() + "/";
    GridMemoryTable table;
    StatisticRegistry registry;
    int code = -1;
    ModelSettings s{code, &capture.log, capture.dir.file("control.txt"), &registry, 10, 2, table.entries()};
    std::unique_ptr<int[][2]> ranges;
};

// A 4 x 5 catchment whose first column and last row lie outside.
double Zone(int r, int c) { return c == 1 || r == 4 ? Nd : 1.0; }
double Flat(int, int) { return 500.0; }

}  // namespace

// Neither sizes nor areas are given, so CheckCellSizes makes the three grids itself and counts
// them in settingsGridCount. Row 4 has an empty column range, yet its cells must still be nodata
// in the files.
TEST(CellSizes, WithoutGivenGridsAreasAreOneAndSizesTheCellsizeWrittenOnceEach)
{
    Raster raster(4, 5, 100.0);
    raster.Catchment(Zone, Flat);
    raster.s.CheckCellSizes();
    EXPECT_EQ(raster.s.settingsGridCount, 3);
    EXPECT_NE(raster.Console().find("Checking cell sizes for variable Cells..."), std::string::npos);
    for (const char* suffix : {".$rca", ".$csx", ".$csy"}) {
        SCOPED_TRACE(suffix);
        ASSERT_TRUE(raster.WasWritten(std::string("zones") + suffix));
        const AsciiGrid g = raster.Written(std::string("zones") + suffix);
        const double expected = std::string(suffix) == ".$rca" ? 1.0 : 100.0;
        for (int r = 1; r <= 4; ++r)
            for (int c = 1; c <= 5; ++c) EXPECT_EQ(g.at(r, c), Zone(r, c) == Nd ? Nd : expected) << r << "," << c;
    }
    EXPECT_EQ(raster.s.RelCellArea, raster.Grid("RelCellArea"));
    EXPECT_EQ(raster.s.CellSizeX[2][3], 100.0);
    EXPECT_EQ(raster.s.CellSizeY[1][1], Nd);
}

// The expected numbers follow from area = x * y / (100 * 100). Area 4 alone gives square cells of
// 100 * sqrt(4) = 200; x 50 with area 2 gives y = 2 * 10000 / 50 = 400; y 25 with area 0.5 gives x
// = 5000 / 25 = 200. With all three given, 50 * 200 / 10000 = 1 against 1.000005 counts as
// agreement and the given area is kept.
TEST(CellSizes, GivenGridsCompleteEachOtherAndOnlyMadeGridsAreWritten)
{
    struct Case {
        const char* name;
        double x, y, area;  // values at zone cells; 0 for a grid that is not given
        double expectX, expectY, expectArea;
    };
    const Case cases[] = {
        {"relative area 4 alone", 0, 0, 4.0, 200.0, 200.0, 4.0},
        {"sizes 50 and 200", 50.0, 200.0, 0, 50.0, 200.0, 1.0},
        {"x and area", 50.0, 0, 2.0, 50.0, 400.0, 2.0},
        {"y and area", 0, 25.0, 0.5, 200.0, 25.0, 0.5},
        {"all three agreeing", 50.0, 200.0, 1.000005, 50.0, 200.0, 1.000005},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Raster raster(4, 5, 100.0);
        raster.Catchment(Zone, Flat);
        int index = 3;
        // A read size of 0 outside the catchment is no error: the cell becomes nodata.
        if (k.x) raster.Add(index++, "CellSizeX", "sx.asc", [&](int r, int c) { return Zone(r, c) == Nd ? 0.0 : k.x; });
        if (k.y) raster.Add(index++, "CellSizeY", "sy.asc", [&](int r, int c) { return Zone(r, c) == Nd ? 0.0 : k.y; });
        // The area is also put into the settings member, while the x and y grids are just
        // registered and must be found by their identifiers.
        if (k.area) raster.s.RelCellArea = raster.Add(index++, "RelCellArea", "rca.asc", [&](int, int) { return k.area; });
        raster.s.CheckCellSizes();
        EXPECT_DOUBLE_EQ(raster.s.CellSizeX[2][3], k.expectX);
        EXPECT_DOUBLE_EQ(raster.s.CellSizeY[2][3], k.expectY);
        EXPECT_DOUBLE_EQ(raster.s.RelCellArea[2][3], k.expectArea);
        EXPECT_EQ(raster.s.CellSizeX[1][1], Nd);
        EXPECT_EQ(raster.s.RelCellArea[4][2], Nd);
        EXPECT_EQ(raster.WasWritten("zones.$csx"), k.x == 0);
        EXPECT_EQ(raster.WasWritten("zones.$csy"), k.y == 0);
        EXPECT_EQ(raster.WasWritten("zones.$rca"), k.area == 0);
    }
}

TEST(CellSizes, FaultyOrIncompleteCellSizesEndTheStartUpWith66)
{
    struct Case {
        const char* name;
        std::function<void(Raster&)> give;
        const char* text;
    };
    // The cases share code 66, so the console text tells which check failed. The faulty cells lie
    // in rows 1 to 3 and columns 2 to 5, inside Zone, because a size of 0 outside it is accepted.
    // One size without an area is too little to derive the other.
    const Case cases[] = {
        {"x of 0 in a zone cell",
         [](Raster& g) { g.Add(3, "CellSizeX", "sx.asc", [](int r, int c) { return r == 2 && c == 3 ? 0.0 : 50.0; }); g.Add(4, "CellSizeY", "sy.asc", [](int, int) { return 200.0; }); },
         "cell size in x direction is zero at row 2, column 3,\nread from file sx.asc"},
        {"y of 0 in a zone cell",
         [](Raster& g) { g.Add(3, "CellSizeY", "sy.asc", [](int r, int c) { return r == 3 && c == 2 ? 0.0 : 50.0; }); g.s.RelCellArea = g.Add(4, "RelCellArea", "rca.asc", [](int, int) { return 1.0; }); },
         "cell size in y direction is zero at row 3, column 2,\nread from file sy.asc"},
        {"all three differing by 0.00002 in one cell",
         [](Raster& g) {
             // 50 * 200 / 10000 = 1 matches the area except in cell (1, 4), which is off by
             // 0.00002. With the 1.000005 accepted above, this places the tolerance between
             // 0.000005 and 0.00002.
             g.Add(3, "CellSizeX", "sx.asc", [](int, int) { return 50.0; });
             g.Add(4, "CellSizeY", "sy.asc", [](int, int) { return 200.0; });
             g.s.RelCellArea = g.Add(5, "RelCellArea", "rca.asc", [](int r, int c) { return r == 1 && c == 4 ? 1.00002 : 1.0; });
         },
         "do not agree at row 1, column 4"},
        {"x alone", [](Raster& g) { g.Add(3, "CellSizeX", "sx.asc", [](int, int) { return 50.0; }); },
         "grid CellSizeY is missing"},
        {"y alone", [](Raster& g) { g.Add(3, "CellSizeY", "sy.asc", [](int, int) { return 50.0; }); },
         "grid CellSizeX is missing"},
        {"relative area of nodata in a zone cell",
         [](Raster& g) { g.s.RelCellArea = g.Add(3, "RelCellArea", "rca.asc", [](int r, int c) { return r == 2 && c == 2 ? Nd : 1.0; }); },
         "relative cell area -9999 is not positive at row 2, column 2"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Raster raster(4, 5, 100.0);
        raster.Catchment(Zone, Flat);
        k.give(raster);
        EXPECT_EQ(kelvotest::ErrorCodeOf([&] { raster.s.CheckCellSizes(); }), 66);
        EXPECT_NE(raster.Console().find(k.text), std::string::npos) << raster.Console();
    }
}

// The corners are x = 1000 + (c - 1) * 100 and y = 5000 + (4 - r) * 100, because row 1 is the
// northern edge. Cell (2, 3) thus gets 1200 and 5200. CheckCellSizes comes first because the
// coordinates build on the sizes it completes.
TEST(Coordinates, UniformCellsGiveTheLowerLeftCornersOfTheZoneCells)
{
    Raster raster(4, 5, 100.0);
    raster.Catchment([](int r, int c) { return r == 3 && c == 5 ? Nd : 1.0; }, Flat);
    raster.s.CheckCellSizes();
    raster.s.CreateCoordGrids();
    const AsciiGrid x = raster.Written("zones.$cx");
    const AsciiGrid y = raster.Written("zones.$cy");
    EXPECT_EQ(x.at(1, 1), 1000.0);
    EXPECT_EQ(y.at(1, 1), 5000.0 + 3 * 100.0);
    EXPECT_EQ(x.at(4, 5), 1000.0 + 4 * 100.0);
    EXPECT_EQ(y.at(4, 5), 5000.0);
    EXPECT_EQ(x.at(2, 3), 1200.0);
    EXPECT_EQ(y.at(2, 3), 5200.0);
    EXPECT_EQ(x.at(3, 5), Nd);
    EXPECT_EQ(y.at(3, 5), Nd);
}

TEST(Coordinates, VariableCellsAddTheirSizesFromTheLeftEdgeAndFromTheLastRowUp)
{
    Raster raster(3, 4, 100.0);
    raster.Catchment([](int, int) { return 1.0; }, Flat);
    // Row sizes in y: row 1 100, row 2 200, row 3 50; column sizes in x: 10, 20, 30, 40.
    raster.Add(3, "CellSizeX", "sx.asc", [](int, int c) { return 10.0 * c; });
    raster.Add(4, "CellSizeY", "sy.asc", [](int r, int) { return r == 1 ? 100.0 : r == 2 ? 200.0 : 50.0; });
    raster.s.CheckCellSizes();
    raster.s.CreateCoordGrids();
    // A corner is the left edge plus the sizes of the columns before it: 1000, + 10 = 1010, + 20 =
    // 1030, + 30 = 1060. In y the sum starts at row 3 and goes up: 5000, + 50 = 5050, + 200 =
    // 5250.
    const double* x = raster.s.CoordX[2];
    EXPECT_EQ(x[1], 1000.0);
    EXPECT_EQ(x[2], 1010.0);
    EXPECT_EQ(x[3], 1030.0);
    EXPECT_EQ(x[4], 1060.0);
    EXPECT_EQ(raster.s.CoordY[3][3], 5000.0);
    EXPECT_EQ(raster.s.CoordY[2][3], 5050.0);
    EXPECT_EQ(raster.s.CoordY[1][3], 5250.0);
    // Column 1 keeps the uniform values.
    EXPECT_EQ(raster.s.CoordY[1][1], 5200.0);
    EXPECT_DOUBLE_EQ(raster.s.RelCellArea[2][2], 20.0 * 200.0 / 10000.0);
}

// Aspects are compass directions: 0 north, 90 east, 180 south, 270 west. Row 1 is north, so 100 *
// (6 - r) rises northward and falls to the south, 180. A rise of 100 per 100 is 45 degrees; 50 per
// 100 is atan(0.5), about 26.565 degrees, where 45 / atan(1) converts from radians. Flat ground
// gets aspect 0, the same number as north.
TEST(SlopeAndAspect, PlanesGiveTheirSlopeAndTheDirectionTheTerrainFallsToEvenAtTheBorder)
{
    struct Case {
        const char* name;
        Values z;
        double slope, aspect;
    };
    const Case cases[] = {
        {"rising eastward one cellsize per cell", [](int, int c) { return 100.0 * c; }, 45.0, 270.0},
        {"rising northward", [](int r, int) { return 100.0 * (6 - r); }, 45.0, 180.0},
        {"rising southward by half a cellsize", [](int r, int) { return 50.0 * r; }, std::atan(0.5) * 45.0 / std::atan(1.0), 0.0},
        {"rising westward", [](int, int c) { return 100.0 * (6 - c); }, 45.0, 90.0},
        {"flat", Flat, 0.0, 0.0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Raster raster(5, 5, 100.0);
        raster.Catchment([](int, int) { return 1.0; }, k.z);
        raster.s.CalcSlopeAspect();
        EXPECT_NE(raster.Console().find("calculating the lokal topography (aspect, slope ...).. "), std::string::npos);
        const AsciiGrid slope = raster.Written("dem.$sl");
        const AsciiGrid aspect = raster.Written("dem.$ex");
        for (int r = 1; r <= 5; ++r)
            for (int c = 1; c <= 5; ++c) {
                EXPECT_NEAR(raster.s.slopeAngle[r][c], k.slope, 1e-9) << r << "," << c;
                EXPECT_NEAR(raster.s.slopeAspect[r][c], k.aspect, 1e-9) << r << "," << c;
                EXPECT_NEAR(slope.at(r, c), k.slope, 1e-4);
                EXPECT_NEAR(aspect.at(r, c), k.aspect, 1e-4);
            }
    }
}

// The plane has one slope throughout, so 45 and 270 are expected whichever valid neighbours fill a
// cell. The four cells checked share an edge with the hole at (3, 4), whose elevation their
// gradient lacks.
TEST(SlopeAndAspect, CellsBesideANodataHoleTakeTheirNeighboursAndTheHoleStaysNodata)
{
    Raster raster(6, 6, 100.0);
    raster.Catchment([](int, int) { return 1.0; }, [](int r, int c) { return r == 3 && c == 4 ? Nd : 100.0 * c; });
    raster.s.CalcSlopeAspect();
    EXPECT_EQ(raster.s.slopeAngle[3][4], Nd);
    EXPECT_EQ(raster.s.slopeAspect[3][4], Nd);
    for (const auto& cell : {std::pair{2, 4}, std::pair{4, 4}, std::pair{3, 3}, std::pair{3, 5}}) {
        EXPECT_NEAR(raster.s.slopeAngle[cell.first][cell.second], 45.0, 1e-9);
        EXPECT_NEAR(raster.s.slopeAspect[cell.first][cell.second], 270.0, 1e-9);
    }
}

TEST(SlopeAndAspect, FillingACellAveragesItsValidNeighboursInsideTheRaster)
{
    Raster raster(3, 3, 10.0);
    raster.Catchment([](int, int) { return 1.0; }, Flat);
    double** g = raster.Add(3, "work", "work", [](int r, int c) { return r == 1 ? Nd : 10.0 * r + c; });
    raster.s.FillNodataCell(1, 1, g);  // neighbours 21, 22 inside; the row above lies outside
    EXPECT_DOUBLE_EQ(g[1][1], 21.5);
    // 99 would shift the mean if the cell counted itself. The 21.5 just written into (1, 1) now
    // counts as a valid neighbour, because filling works in place: 161.5 / 6, about 26.92. The
    // order of filling can therefore change the result.
    g[2][2] = 99.0;
    raster.s.FillNodataCell(2, 2, g);  // own value ignored: 21.5, 23, 31, 32, 33 (row 1 mostly nodata)
    EXPECT_DOUBLE_EQ(g[2][2], (21.5 + 21 + 23 + 31 + 32 + 33) / 6.0);
    // With the whole grid nodata there is nothing to average, and the cell must become nodata
    // rather than the result of dividing by 0.
    for (int c = 1; c <= 3; ++c) g[2][c] = g[1][c] = Nd;
    for (int c = 1; c <= 3; ++c) g[3][c] = Nd;
    raster.s.FillNodataCell(2, 2, g);
    EXPECT_EQ(g[2][2], Nd);
}

// The given numbers 11 to 44 differ from the plane's slope of 45, so a recalculation would show.
// settingsGridCount is 1 because the aspect is the one grid made.
TEST(SlopeAndAspect, AGivenSlopeGridIsKeptAndOnlyTheAspectIsMade)
{
    Raster raster(4, 4, 100.0);
    raster.Catchment([](int, int) { return 1.0; }, [](int, int c) { return 100.0 * c; });
    double** given = raster.Add(3, "slope_angle", "given_slope.asc", [](int r, int c) { return r * 10.0 + c; });
    raster.s.CalcSlopeAspect();
    EXPECT_EQ(raster.s.slopeAngle, given);
    for (int r = 1; r <= 4; ++r)
        for (int c = 1; c <= 4; ++c) EXPECT_EQ(given[r][c], r * 10.0 + c);
    EXPECT_FALSE(raster.WasWritten("dem.$sl"));
    EXPECT_NEAR(raster.Written("dem.$ex").at(1, 1), 270.0, 1e-4);
    EXPECT_EQ(raster.s.settingsGridCount, 1);
}

// gdaldem's Zevenberg-Thorne slope and aspect of the real elevation model, compared at every
// cell whose 3 x 3 window holds data (aspects on the circle, flat cells have none). gdaldem
// reads the elevations as single-precision numbers; the derivation is given the same numbers,
// since on nearly flat cells a decimetre's rounding turns the aspect by several hundredths of
// a degree.
TEST(SlopeAndAspect, CucharasDemAgreesWithGdaldemZevenbergenThorneToAHundredthOfADegree)
{
    const char* tools = std::getenv("KELVO_TEST_TOOLS");
    ASSERT_NE(tools, nullptr);
    const std::string demFile = std::string(tools) + "/../examples/cucharas/cucharas_dem100.asc";
    const AsciiGrid dem = ReadAscii(demFile);
    kelvotest::TempDir work;
    for (const char* mode : {"slope", "aspect"})
        ASSERT_EQ(kelvotest::RunCommand(std::string("gdaldem ") + mode + " -q -alg ZevenbergenThorne -of AAIGrid '" +
                                        demFile + "' '" + work.file(std::string(mode) + ".asc") + "'"),
                  0)
            << "gdaldem (Debian's gdal-bin, installed by scripts/bootstrap) is needed";
    const AsciiGrid gdalSlope = ReadAscii(work.file("slope.asc"));
    const AsciiGrid gdalAspect = ReadAscii(work.file("aspect.asc"));

    Raster raster(dem.nrows, dem.ncols, dem.cellsize);
    // The file must use -9999 as nodata for this comparison to find its holes; the cast to float
    // below leaves that number unchanged.
    raster.Catchment([&](int r, int c) { return dem.at(r, c) == Nd ? Nd : 1.0; },
                     [&](int r, int c) { return static_cast<double>(static_cast<float>(dem.at(r, c))); });
    raster.s.CalcSlopeAspect();
    double largestSlope = 0.0, largestAspect = 0.0;
    int compared = 0;
    // The outermost rows and columns are left out because gdaldem writes nodata there by default,
    // while the settings object fills them.
    for (int r = 2; r < dem.nrows; ++r)
        for (int c = 2; c < dem.ncols; ++c) {
            if (gdalSlope.at(r, c) == gdalSlope.nodata) continue;
            ++compared;
            largestSlope = std::max(largestSlope, std::fabs(raster.s.slopeAngle[r][c] - gdalSlope.at(r, c)));
            if (gdalAspect.at(r, c) == gdalAspect.nodata) continue;
            const double d = std::fabs(raster.s.slopeAspect[r][c] - gdalAspect.at(r, c));
            // Takes the shorter way round the circle: 359.9 against 0.1 differs by 359.8 or by
            // 0.2, and 0.2 counts.
            largestAspect = std::max(largestAspect, std::min(d, 360.0 - d));
        }
    EXPECT_GT(compared, 20000);
    EXPECT_LE(largestSlope, 0.01);
    EXPECT_LE(largestAspect, 0.01);
    std::cout << "largest difference to gdaldem over " << compared << " interior cells: slope " << largestSlope
              << " degrees, aspect " << largestAspect << " degrees\n";
}

TEST(ElevationMaximum, TheLargestValueOfTheOwnColumnRangesIgnoringNodata)
{
    Raster raster(3, 4, 100.0);
    // Column 1 lies outside every row's range, although the grid holds 9000 there.
    raster.Catchment([](int, int c) { return c == 1 ? Nd : 1.0; },
                     [](int r, int c) { return c == 1 ? 9000.0 : r == 2 && c == 3 ? Nd : 100.0 * r + c; });
    EXPECT_EQ(raster.s.GlobalGridMax(2), 304.0);
    raster.Add(3, "empty", "empty", [](int, int) { return Nd; });
    EXPECT_EQ(raster.s.GlobalGridMax(3), Nd);
}

TEST(SoilDerivedGrids, VariantOneDerivesMoistureConductivityAndPorosityFromTheSoilEntries)
{
    Raster raster(2, 3, 100.0);
    raster.Catchment([](int r, int c) { return r == 2 && c == 3 ? Nd : 1.0; }, Flat);
    // Entry 0 is no soil: its code is set to 2, the number of soils that follow. The values of the
    // soil grid select entries 1 and 2.
    SoilTable soils(3);
    soils[0].code = 2;
    soils[1].FCap = 25.0;
    soils[1].mSB = 35.0;
    soils[1].ksat_topmodel = 1e-5;
    soils[2].FCap = 10.0;
    soils[2].mSB = 20.0;
    soils[2].ksat_topmodel = 3e-6;
    raster.s.soilTable = soils.data();
    raster.Add(3, "soil_types", "soil.asc", [](int, int c) { return c == 2 ? 2.0 : 1.0; });
    raster.Add(4, "root_depth1", "root_depth1", [](int r, int) { return 0.5 * r; });
    raster.s.DeriveSoilGrids();
    double** moisture = raster.Grid("available_soil_moisture");
    double** conductivity = raster.Grid("hydraulic_conductivity");
    double** porosity = raster.Grid("fillable_porosity");
    ASSERT_TRUE(moisture && conductivity && porosity);
    // Root depth times FCap times 10: 0.5 * 25 * 10 = 125 for soil 1 in row 1, and 1.0 * 10 * 10 =
    // 100 for soil 2 in row 2. The porosity is mSB as a fraction, 35 / 100.
    EXPECT_DOUBLE_EQ(moisture[1][1], 0.5 * 25.0 * 10.0);
    EXPECT_DOUBLE_EQ(moisture[2][2], 1.0 * 10.0 * 10.0);
    EXPECT_DOUBLE_EQ(conductivity[1][2], 3e-6);
    EXPECT_DOUBLE_EQ(porosity[1][3], 0.35);
    EXPECT_EQ(porosity[2][3], Nd);
    EXPECT_TRUE(raster.WasWritten("soil.$fk"));
    EXPECT_TRUE(raster.WasWritten("soil.$na"));
}

TEST(GlacierGrid, AMissingIceFirnGridIsReportedWithTheFirstFreeEntry)
{
    Raster raster(2, 2, 100.0);
    raster.Catchment([](int, int) { return 1.0; }, Flat);
    raster.s.FindIceFirnGrid();
    EXPECT_NE(raster.Console().find("ice-grid not found in memory (at position 3)"), std::string::npos);
    raster.Add(3, "ice_firn", "ice.asc", Flat);
    raster.s.FindIceFirnGrid();
    // The console keeps the first message, so success of the second look-up shows in the absence
    // of position 4, the entry another failed search would name.
    EXPECT_EQ(raster.Console().find("(at position 4)"), std::string::npos);
}

}  // namespace derived_grids_test
}  // namespace
