// The glacier table of process 0: glaciers from the codes of the raster, the refusal of a
// glacier in two subbasins, and the margin cells its bands take.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>

#include "framework/kelvo_error.h"
#include "snow/glacier_raster_fixture.h"
#include "snow/glacier/glacier_table.h"
#include "support/test_log.h"

namespace {
namespace glacier_table_test {

namespace {

using snowtest::GlacierRasterFixture;

// The cells (row, column) whose fractions the glacier's bands refer to, per band.
std::vector<std::set<std::pair<int, int>>> BandCells(const Glacier& g, GlacierRasterFixture& fx)
{
    std::vector<std::set<std::pair<int, int>>> cells(g.bands.size());
    for (std::size_t b = 0; b < g.bands.size(); ++b)
        for (std::size_t i = 0; i < g.bands[b].fractions.size(); ++i) {
            const double* f = g.bands[b].fractions[i];
            bool found = false;
            for (int r = 1; r <= fx.rows && !found; ++r)
                for (int c = 1; c <= fx.columns && !found; ++c)
                    if (&fx.fraction.cells[r][c] == f) {
                        EXPECT_EQ(g.bands[b].codes[i], &fx.codes.cells[r][c]);
                        cells[b].insert({r, c});
                        found = true;
                    }
            EXPECT_TRUE(found);
        }
    return cells;
}

TEST(GlacierTable, GlaciersAreBuiltFromTheCodesInRowOrder)
{
    GlacierRasterFixture fx(6, 6);
    // Glacier 9 comes first in row order; glacier 3's range is its first cell's elevation,
    // widened by the firn-free cell only.
    fx.Glacier(1, 5, 9.0, 1.4, 3000.0);
    fx.subbasin.cells[1][5] = 2.0;
    fx.Glacier(2, 2, 3.0, 1.0, 2200.0);
    fx.firnTotal.cells[2][2] = 100.0;
    fx.Glacier(2, 3, 3.0, 0.5, 2500.0);
    fx.Glacier(3, 2, 3.0, 0.0, 1800.0);
    fx.firnTotal.cells[3][2] = 100.0;
    fx.Glacier(4, 4, 3.0, fx.Nodata, 1500.0);  // coded, but no glacier part
    fx.firnTotal.cells[4][4] = 50.0;
    fx.Glacier(5, 5, 3.7, 0.25, 2000.0);  // the integer part names the glacier
    fx.firnTotal.cells[5][5] = 10.0;
    fx.Glacier(6, 6, 0.0, 1.0, 2000.0);  // code 0 is no glacier
    fx.Glacier(6, 1, -1.0, 1.0, 2000.0);
    fx.Glacier(6, 2, 4.0, 1.0, 2000.0);
    fx.subbasin.cells[6][2] = fx.Nodata;  // outside the subbasins
    GlacierList list;
    list.parameters = NewGlacierParameters{30.0, 1.25, 4, 2};
    kelvotest::LogCapture capture;
    BuildGlacierList(list, fx.Raster(), &capture.log);

    ASSERT_EQ(list.glacierTable.size(), 2u);
    EXPECT_EQ(list.glacierIndex, (std::map<int, int>{{3, 1}, {9, 0}}));
    const Glacier& nine = list.glacierTable[0];
    EXPECT_EQ(nine.code, 9);
    EXPECT_EQ(nine.subbasin, 2);
    EXPECT_DOUBLE_EQ(nine.area, 1.4 * 0.01);
    const Glacier& three = list.glacierTable[1];
    EXPECT_EQ(three.subbasin, 1);
    EXPECT_EQ(three.cellCount, 5);
    EXPECT_DOUBLE_EQ(three.area, (1.0 + 0.5 + 0.25) * 0.01);
    EXPECT_EQ(three.minElevation, 2200.0);
    EXPECT_EQ(three.maxElevation, 2500.0);
    EXPECT_EQ(three.VAscaling, 30.0);
    EXPECT_EQ(three.VAexponent, 1.25);
    EXPECT_EQ(three.numElevBands, 4);
    EXPECT_EQ(three.extraWeightFactorBand0, 2);
    EXPECT_EQ(three.cellSize, 100.0);
    EXPECT_EQ(list.LargestCode(), 9);
}

TEST(GlacierTable, AGlacierInTwoSubbasinsIsRefusedNamingTheSecondCell)
{
    GlacierRasterFixture fx(6, 6);
    fx.Glacier(2, 2, 7.0, 1.0, 2000.0);
    fx.subbasin.cells[2][2] = 3.0;
    fx.Glacier(4, 5, 7.0, 1.0, 2000.0);
    fx.subbasin.cells[4][5] = 4.0;
    GlacierList list;
    kelvotest::LogCapture capture;
    try {
        BuildGlacierList(list, fx.Raster(), &capture.log);
        ADD_FAILURE() << "no error";
    } catch (const KelvoError& e) {
        EXPECT_EQ(e.code(), 84);
    }
    EXPECT_NE(
        capture.Console().find("glacier 7 is located in more than one subbasin:\nFirst cell was found in "
                               "subbasin 3,\nwhereas the cell in row 4 and col 5 belongs to subbasin 4."),
        std::string::npos)
        << capture.Console();
}

TEST(GlacierTable, ACodeBeyondTheIntegersIsRefused)
{
    GlacierRasterFixture fx(3, 3);
    fx.Glacier(2, 3, 5e9, 1.0, 2000.0);
    GlacierList list;
    kelvotest::LogCapture capture;
    try {
        BuildGlacierList(list, fx.Raster(), &capture.log);
        ADD_FAILURE() << "no error";
    } catch (const KelvoError& e) {
        EXPECT_EQ(e.code(), 80);
    }
    EXPECT_NE(capture.Console().find("in row 2 and col 3 of GlacierCodes"), std::string::npos)
        << capture.Console();
    EXPECT_EQ(list.Find(5e9), nullptr);
}

TEST(GlacierTable, BandsTakeTheMarginCellsWithoutFirnOrFallBackToAllMarginCells)
{
    GlacierRasterFixture fx(7, 7);
    // Glacier 5: a full 3 x 3 block at 2000..2200 m (rows 2..4, columns 2..4); its centre is
    // an inner cell, (2,2) carries firn and (4,4) is only partly glacier.
    for (int r = 2; r <= 4; ++r)
        for (int c = 2; c <= 4; ++c) fx.Glacier(r, c, 5.0, 1.0, 2000.0 + 100.0 * (4 - r));
    fx.firnTotal.cells[2][2] = 30.0;
    fx.fraction.cells[4][4] = 0.6;
    // Glacier 6: two cells with firn and one of fraction 0, all at the margin.
    fx.Glacier(6, 5, 6.0, 1.0, 2500.0);
    fx.Glacier(6, 6, 6.0, 1.0, 2600.0);
    fx.Glacier(7, 6, 6.0, 0.0, 2550.0);
    fx.firnTotal.cells[6][5] = fx.firnTotal.cells[6][6] = 10.0;
    fx.Glacier(1, 7, 8.0, 1.0, 2000.0);
    GlacierList list;
    list.parameters.numElevBands = 2;
    SetUpGlacierList(list, fx.Raster(), nullptr);
    ASSERT_EQ(list.glacierTable.size(), 3u);

    Glacier& five = *list.Find(5);
    const auto fiveBands = BandCells(five, fx);
    ASSERT_EQ(fiveBands.size(), 2u);
    // Band 0 is 2000..2100 m (row 4), band 1 2100..2200 m and, as the top, 2200 m (row 2).
    EXPECT_EQ(fiveBands[0], (std::set<std::pair<int, int>>{{4, 2}, {4, 3}, {4, 4}}));
    EXPECT_EQ(fiveBands[1], (std::set<std::pair<int, int>>{{2, 3}, {2, 4}, {3, 2}, {3, 4}}));
    EXPECT_EQ(five.assignedCells, 7);

    Glacier& six = *list.Find(6);
    const auto sixBands = BandCells(six, fx);
    // Its range is 2500..2550 m: (6,6) carries firn and does not widen it.
    EXPECT_EQ(sixBands[0], (std::set<std::pair<int, int>>{{6, 5}}));
    EXPECT_EQ(sixBands[1], (std::set<std::pair<int, int>>{{6, 6}, {7, 6}}));

    // Only glacier 6 is refilled; glacier 5 keeps its bands.
    fx.fraction.cells[6][6] = 0.5;
    fx.firnTotal.cells[6][6] = 0.0;
    AssignGlacierCellsToBands(list, fx.Raster(), 6);
    EXPECT_EQ(BandCells(six, fx)[1], (std::set<std::pair<int, int>>{{6, 6}}));
    EXPECT_TRUE(BandCells(six, fx)[0].empty());
    EXPECT_EQ(five.assignedCells, 7);

    // Set-up volumes: each glacier on the curve from its own area.
    const Glacier& eight = *list.Find(8);
    EXPECT_EQ(eight.area, 0.01);
    EXPECT_DOUBLE_EQ(eight.volume, 28.5 * std::pow(0.01, 1.36));
    EXPECT_DOUBLE_EQ(five.area, 8.6 * 0.01);
    EXPECT_DOUBLE_EQ(five.oldVolume, five.volume);
    EXPECT_NEAR(five.oldArea, five.area, 1e-12);
}

}  // namespace

}  // namespace glacier_table_test
}  // namespace
