// The glacier scans of process 0: codes and volume for new glacier cells, the recount of one
// glacier, and the growth of a glacier into the free cells beside it.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "framework/memory_handling.h"
#include "snow/glacier_raster_fixture.h"
#include "snow/glacier/glacier_scans.h"

namespace {
namespace glacier_scans_test {

namespace {

using snowtest::GlacierRasterFixture;
constexpr double Nodata = GlacierRasterFixture::Nodata;
constexpr double CellKm2 = 0.01;  // 100 m cells

double VA(double area) { return 28.5 * std::pow(area, 1.36); }

// A raster of 4 x 4 cells with a firn stack of three levels and a glacier table.
struct Scan {
    explicit Scan(int levels = 3) : raster(4, 4)
    {
        firn = memory.alloc_3_d_matrix(1, 4, 1, 4, levels, 4);
        cells = raster.Raster();
        cells.firnStack = firn;
        cells.firnLevels = levels;
    }
    ~Scan() { memory.free_3_d_matrix(firn, 1, 4); }
    // A glacier of the code in subbasin 1 whose reference pair lies on the curve at oldArea.
    Glacier& AddGlacier(int code, double oldArea, double volumeAboveReference = 0.0)
    {
        Glacier& g = list.Append(code, 1, 100.0);
        g.oldArea = oldArea;
        g.oldVolume = VA(oldArea);
        g.volume = g.oldVolume + volumeAboveReference;
        return g;
    }
    GlacierRasterFixture raster;
    GlacierRaster cells;
    GlacierList list;
    MemoryHandling memory;
    double*** firn = nullptr;
};

TEST(GlacierScans, ANewCellTakesTheCodeOfAGlacierNeighbourWithItsVolume)
{
    Scan s;
    Glacier& g = s.AddGlacier(5, 0.05, 0.3);
    s.raster.Glacier(1, 2, 5, 1.0, 2100.0);
    s.raster.Glacier(2, 2, -1, 0.0, 2000.0);
    ScanGlacierCells(s.list, s.cells, -1, false, 0.25);
    EXPECT_EQ(s.raster.codes.cells[2][2], 5.0);
    EXPECT_EQ(s.raster.codesOld.cells[2][2], 5.0);
    EXPECT_EQ(s.raster.fraction.cells[2][2], 0.25);
    EXPECT_EQ(s.list.glacierTable.size(), 1u);
    // A quarter cell enters on the volume-area curve, on the reference pair and the volume.
    EXPECT_NEAR(g.oldArea, 0.05 + 0.25 * CellKm2, 1e-15);
    EXPECT_NEAR(g.oldVolume, VA(0.0525), 1e-14);
    EXPECT_NEAR(g.volume, VA(0.0525) + 0.3, 1e-14);
    EXPECT_EQ(g.cellCount, 2);
    EXPECT_NEAR(g.area, 1.25 * CellKm2, 1e-15);
}

TEST(GlacierScans, NewCellsWithoutAGlacierNeighbourOfTheirSubbasinMakeANewGlacier)
{
    struct Case {
        const char* name;
        double neighbourSubbasin;  // of the glacier cell above (2,2)
        int newRow, newColumn;     // a second -1 cell, 0 for none
    };
    const Case cases[] = {{"neighbour in another subbasin", 2.0, 0, 0},
                          {"two adjacent new cells", 1.0, 2, 3},
                          {"new cell in the last row", 1.0, 4, 4}};
    for (const Case& k : cases) {
        Scan s;
        s.AddGlacier(5, 0.05);
        s.raster.subbasin.cells[1][2] = k.neighbourSubbasin;
        s.raster.Glacier(1, 2, 5, 1.0, 2100.0);
        if (k.neighbourSubbasin == 1.0) s.raster.Glacier(1, 2, 5, 0.0, 2100.0), s.raster.codes.cells[1][2] = Nodata;
        s.raster.Glacier(2, 2, -1, 0.0, 2000.0);
        if (k.newRow) s.raster.Glacier(k.newRow, k.newColumn, -1, 0.0, 2000.0);
        ScanGlacierCells(s.list, s.cells, -1, false, 0.25);
        EXPECT_EQ(s.raster.codes.cells[2][2], 6.0) << k.name;
        const Glacier* g = s.list.Find(6);
        ASSERT_NE(g, nullptr) << k.name;
        EXPECT_EQ(g->subbasin, 1) << k.name;
        const bool adjacent = k.newRow == 2;
        if (k.newRow) {
            // An adjacent cell takes the new code; one apart gets a code of its own.
            EXPECT_EQ(s.raster.codes.cells[k.newRow][k.newColumn], adjacent ? 6.0 : 7.0) << k.name;
            EXPECT_EQ(s.raster.fraction.cells[k.newRow][k.newColumn], 0.25) << k.name;
        }
        EXPECT_EQ(s.list.glacierTable.size(), k.newRow && !adjacent ? 3u : 2u) << k.name;
        EXPECT_EQ(g->cellCount, adjacent ? 2 : 1) << k.name;
    }
}

TEST(GlacierScans, ARecountOfOneGlacierStillTakesInNewCellsEverywhere)
{
    Scan s;
    Glacier& five = s.AddGlacier(5, 0.05);
    Glacier& seven = s.AddGlacier(7, 0.05);
    s.raster.Glacier(1, 1, 5, 1.0, 2000.0);
    s.raster.Glacier(4, 4, 7, 0.5, 2300.0);
    s.raster.Glacier(4, 3, 7, 1.0, 2200.0);
    s.raster.Glacier(3, 4, 7, Nodata, 2250.0);  // glacier 7 without a fraction: new area
    s.raster.Glacier(1, 3, -1, 0.0, 2000.0);
    s.raster.Glacier(2, 4, 0, 0.0, 2000.0);  // code 0: no glacier
    ScanGlacierCells(s.list, s.cells, 7, false, 0.25);
    EXPECT_EQ(five.cellCount, 0);
    EXPECT_EQ(seven.cellCount, 3);
    EXPECT_NEAR(seven.area, (0.5 + 1.0 + 0.25) * CellKm2, 1e-15);
    // The first counted cell sets the elevation range; without fullRange it stays.
    EXPECT_EQ(seven.minElevation, 2250.0);
    EXPECT_EQ(seven.maxElevation, 2250.0);
    EXPECT_EQ(s.raster.fraction.cells[3][4], 0.25);
    EXPECT_EQ(s.raster.codesOld.cells[3][4], 7.0);
    EXPECT_EQ(s.raster.codes.cells[1][3], 8.0);
    EXPECT_EQ(s.raster.codes.cells[2][4], 0.0);
    EXPECT_EQ(s.raster.fraction.cells[2][4], 0.0);
    EXPECT_EQ(s.list.glacierTable.size(), 3u);
}

TEST(GlacierScans, GrowthTakesAFreeCellOnceWithTheFirnOfItsFirstGlacierNeighbour)
{
    struct Case {
        int levels;
        double aboveFirn, rightFirn;
        double firn, level;  // expected firn of the cell and of each of its levels
        long assigned;       // cells taken
    };
    // Firn-free neighbours let the cell in without firn; otherwise it takes the firn of the
    // neighbour above, spread over the levels (level 0 as well); with no level but level 0
    // that level takes it all.
    // Without firn-free neighbours every free cell beside a glacier cell is taken (five).
    const Case cases[] = {
        {3, 0.0, 60.0, 0.0, 0.0, 3}, {3, 30.0, 60.0, 30.0, 10.0, 5}, {0, 30.0, 60.0, 30.0, 30.0, 5}};
    for (const Case& k : cases) {
        Scan s(k.levels);
        Glacier& g = s.AddGlacier(5, 0.05);
        s.raster.Glacier(1, 2, 5, 1.0, 2000.0);
        s.raster.Glacier(2, 3, 5, 1.0, 2000.0);
        s.raster.firnTotal.cells[1][2] = k.aboveFirn;
        s.raster.firnTotal.cells[2][3] = k.rightFirn;
        s.raster.fraction.cells[4][4] = Nodata;  // free, but borders no glacier cell
        g.minElevation = g.maxElevation = 2000.0;
        g.CreateElevationBands();
        GrowGlacierCells(s.list, s.cells, 5);
        EXPECT_EQ(s.raster.codes.cells[2][2], 5.0) << k.levels << k.aboveFirn;
        EXPECT_EQ(s.raster.fraction.cells[2][2], 0.0);
        EXPECT_EQ(s.raster.firnTotal.cells[2][2], k.firn);
        for (int level = 0; level <= k.levels; ++level) EXPECT_EQ(s.firn[2][2][level], k.level) << level;
        // Each cell is taken once: those beside the firn-free cell above, or every free cell
        // beside a glacier cell.
        EXPECT_EQ(g.assignedCells, k.assigned) << k.levels << k.aboveFirn;
        EXPECT_EQ(s.raster.codes.cells[4][4], Nodata);
        EXPECT_EQ(s.raster.fraction.cells[4][4], Nodata);
    }
}

TEST(GlacierScans, GrowthOfAnUnknownCodeChangesNothing)
{
    Scan s;
    s.AddGlacier(5, 0.05);
    s.raster.Glacier(1, 2, 5, 1.0, 2000.0);
    GrowGlacierCells(s.list, s.cells, 9);
    EXPECT_EQ(s.raster.codes.cells[2][2], Nodata);
    EXPECT_EQ(s.raster.codes.cells[1][1], Nodata);
}

}  // namespace

}  // namespace glacier_scans_test
}  // namespace
