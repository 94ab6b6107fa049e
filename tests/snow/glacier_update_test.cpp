// The yearly glacier update of process 0: volume from the mass balance, area by volume-area
// scaling spread over the bands, the rebuild with growth and its limit of passes, and the mass
// balance of lost area moved onto the remaining cells.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "snow/glacier_raster_fixture.h"
#include "snow/glacier/glacier_update.h"
#include "support/test_log.h"

namespace {
namespace glacier_update_test {

namespace {

using snowtest::GlacierRasterFixture;

constexpr double C = 28.5, Gamma = 1.36;

// The recount of the existing glaciers' cells, as the cell scan does it where no cell is new,
// and a growth that only counts its calls.
struct RecountScans {
    GlacierList& list;
    GlacierRaster raster;
    int growCalls = 0;
    GlacierScans Scans()
    {
        GlacierScans s;
        s.ScanGlacierCells = [this](int code, bool fullRange) {
            for (int i = 1; i <= raster.nrows; ++i)
                for (int j = 1; j <= raster.ncols; ++j) {
                    const double c = raster.codes[i][j];
                    Glacier* g = c > 0.0 ? list.Find(c) : nullptr;
                    if (g && (code < 0 || g->code == code))
                        g->AddCell(fullRange, raster.fraction[i][j], raster.elevation[i][j], 1e4);
                }
        };
        s.GrowGlacierCells = [this](int) { ++growCalls; };
        return s;
    }
};

// Glacier 1: a full 5 x 5 block (rows and columns 2..6) rising 10 m a row to the north, with
// two bands; set up as at the start of a run.
struct BlockGlacier {
    GlacierRasterFixture fx{7, 7};
    GlacierList list;
    BlockGlacier(double edgeFraction = 1.0)
    {
        list.parameters = NewGlacierParameters{C, Gamma, 2, 1};
        for (int r = 2; r <= 6; ++r)
            for (int c = 2; c <= 6; ++c) {
                const bool edge = r == 2 || r == 6 || c == 2 || c == 6;
                fx.Glacier(r, c, 1.0, edge ? edgeFraction : 1.0, 2000.0 + 10.0 * (6 - r));
            }
        SetUpGlacierList(list, fx.Raster(), nullptr);
        fx.KeepAsOld();
    }
    Glacier& TheGlacier() { return list.glacierTable[0]; }
    double FractionSum() const
    {
        double sum = 0.0;
        for (int r = 1; r <= fx.rows; ++r)
            for (int c = 1; c <= fx.columns; ++c)
                if (fx.codes.cells[r][c] > 0.0) sum += fx.fraction.cells[r][c];
        return sum;
    }
};

TEST(GlacierUpdate, MassBalanceChangesVolumeAndTheAreaFollowsOnTheMarginCells)
{
    // -850 mm on one full 100 m cell: -850 / 0.85 / 1000 * 0.01 = -0.01 m km2.
    BlockGlacier block;
    const double v0 = block.TheGlacier().volume;
    ASSERT_NEAR(v0, C * std::pow(0.25, Gamma), 1e-12);
    block.fx.balance.cells[4][4] = -850.0;
    RecountScans scans{block.list, block.fx.Raster()};
    kelvotest::LogCapture capture;
    GlacierBalance(block.list, block.fx.Raster(), scans.Scans(), 0.85, &capture.log);

    const Glacier& g = block.TheGlacier();
    EXPECT_NEAR(g.volume, v0 - 0.01, 1e-12);
    const double area = std::pow((v0 - 0.01) / C, 1.0 / Gamma);
    EXPECT_NEAR(g.area, area, 1e-12);
    EXPECT_EQ(g.oldVolume, g.volume);
    EXPECT_EQ(g.oldArea, g.area);
    // The lost area (0.0425 cells) left the margin; the inner 3 x 3 cells stay full.
    EXPECT_NEAR(block.FractionSum() * 0.01, area, 1e-5 * 0.01);
    EXPECT_LT(block.FractionSum(), 25.0);
    for (int r = 3; r <= 5; ++r)
        for (int c = 3; c <= 5; ++c) EXPECT_EQ(block.fx.fraction.cells[r][c], 1.0);
    EXPECT_EQ(scans.growCalls, 0);
    EXPECT_NE(capture.Console().find("Glacierbalance\n"), std::string::npos);
    EXPECT_EQ(capture.Console().find("WARNING"), std::string::npos);
}

TEST(GlacierUpdate, ALossBeyondTheMarginRebuildsTheBandsFromTheCellsLeft)
{
    // From 0.25 to 0.07 km2: 18 cells, more than the 16 margin cells hold; the inner cells
    // become the margin after the rebuild and give up the rest.
    BlockGlacier block;
    const double v0 = block.TheGlacier().volume, target = C * std::pow(0.07, Gamma);
    const double B = (target - v0) * 0.85 * 1000.0 / 0.01 / 25.0;  // mm on every cell
    for (int r = 2; r <= 6; ++r)
        for (int c = 2; c <= 6; ++c) block.fx.balance.cells[r][c] = B;
    RecountScans scans{block.list, block.fx.Raster()};
    kelvotest::LogCapture capture;
    GlacierBalance(block.list, block.fx.Raster(), scans.Scans(), 0.85, &capture.log);
    EXPECT_NEAR(block.TheGlacier().volume, target, 1e-12);
    EXPECT_NEAR(block.FractionSum() * 0.01, 0.07, 1e-5 * 0.01);
    EXPECT_NE(capture.Console().find("shrinking the glacier..."), std::string::npos);
    EXPECT_EQ(scans.growCalls, 0);
    int left = 0;
    for (int r = 2; r <= 6; ++r)
        for (int c = 2; c <= 6; ++c) {
            const bool gone = block.fx.codes.cells[r][c] == -9999.0;
            left += gone;
            if (gone) {
                EXPECT_EQ(block.fx.fraction.cells[r][c], 0.0);
            }
        }
    EXPECT_GE(left, 16);
    // The ring around the centre gave up the last two cells; the centre is still inner.
    double ring = 0.0;
    for (int r = 3; r <= 5; ++r)
        for (int c = 3; c <= 5; ++c) ring += block.fx.fraction.cells[r][c];
    EXPECT_NEAR(ring, 7.0, 1e-5);
    EXPECT_EQ(block.fx.fraction.cells[4][4], 1.0);
}

TEST(GlacierUpdate, NoBalanceChangeChangesNoCell)
{
    BlockGlacier block(0.5);
    const double v0 = block.TheGlacier().volume, a0 = block.TheGlacier().area;
    // The same balance now as at the last update changes nothing.
    block.fx.balance.cells[3][3] = block.fx.oldBalance.cells[3][3] = -400.0;
    RecountScans scans{block.list, block.fx.Raster()};
    GlacierBalance(block.list, block.fx.Raster(), scans.Scans(), 0.85, nullptr);
    EXPECT_NEAR(block.TheGlacier().cellsToAdd, 0.0, 1e-9);
    EXPECT_EQ(block.TheGlacier().volume, v0);
    EXPECT_NEAR(block.TheGlacier().area, a0, 1e-12);
    for (int r = 1; r <= 7; ++r)
        for (int c = 1; c <= 7; ++c) {
            EXPECT_EQ(block.fx.fraction.cells[r][c], block.fx.fractionOld.cells[r][c]);
            EXPECT_EQ(block.fx.codes.cells[r][c], block.fx.codesOld.cells[r][c]);
        }
}

TEST(GlacierUpdate, GrowthFillsPartlyGlacierizedMarginCells)
{
    // Margin cells at 0.5: +2000 mm on all 25 cells adds volume; the area gain fills them.
    BlockGlacier block(0.5);
    const double v0 = block.TheGlacier().volume, sum0 = block.FractionSum();
    for (int r = 2; r <= 6; ++r)
        for (int c = 2; c <= 6; ++c) block.fx.balance.cells[r][c] = 2000.0;
    double dV = 0.0;
    for (int r = 2; r <= 6; ++r)
        for (int c = 2; c <= 6; ++c) dV += 2000.0 / 0.85 * block.fx.fraction.cells[r][c] / 1000.0 * 0.01;
    RecountScans scans{block.list, block.fx.Raster()};
    GlacierBalance(block.list, block.fx.Raster(), scans.Scans(), 0.85, nullptr);
    const double area = std::pow((v0 + dV) / C, 1.0 / Gamma);
    EXPECT_NEAR(block.TheGlacier().volume, v0 + dV, 1e-12);
    EXPECT_NEAR(block.FractionSum() * 0.01, area, 1e-5 * 0.01);
    EXPECT_GT(block.FractionSum(), sum0);
    for (int r = 2; r <= 6; ++r)
        for (int c = 2; c <= 6; ++c) EXPECT_LE(block.fx.fraction.cells[r][c], 1.0);
    EXPECT_EQ(scans.growCalls, 0);
}

TEST(GlacierUpdate, AGlacierThatCannotGrowWarnsAfterThirtyOnePasses)
{
    BlockGlacier block;  // every cell full: nothing can grow without new cells
    const double v0 = block.TheGlacier().volume;
    block.fx.balance.cells[4][4] = 1000.0;
    RecountScans scans{block.list, block.fx.Raster()};
    kelvotest::LogCapture capture;
    GlacierBalance(block.list, block.fx.Raster(), scans.Scans(), 0.85, &capture.log);
    EXPECT_EQ(scans.growCalls, 31);
    EXPECT_NE(
        capture.Console().find("There were too many iterations when trying to remove or add glacier areas "
                               "for glacier 1\n"),  // its code, not its index 0
        std::string::npos)
        << capture.Console();
    EXPECT_NE(capture.Console().find("growing the glacier..."), std::string::npos);
    // The volume stays; the area is what the cells hold.
    const Glacier& g = block.TheGlacier();
    EXPECT_NEAR(g.volume, v0 + 1000.0 / 0.85 / 1000.0 * 0.01, 1e-12);
    EXPECT_DOUBLE_EQ(g.area, 0.25);
    EXPECT_EQ(g.oldArea, g.area);
    EXPECT_EQ(block.FractionSum(), 25.0);
}

TEST(GlacierUpdate, LostAreaPassesItsBalanceToTheRemainingCells)
{
    GlacierRasterFixture fx(4, 5);
    // Glacier 4: ten full cells (rows 1..2) of balance 10 c; cell (3,1) left it with 0.5 and
    // -2000 mm; cell (3,2) shrank from 0.8 to 0.3 with 100 mm. Glacier 9 lost its only cell.
    for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 5; ++c) {
            fx.Glacier(r, c, 4.0, 1.0, 2000.0);
            fx.balance.cells[r][c] = 10.0 * c;
        }
    fx.Glacier(3, 2, 4.0, 0.8, 2000.0);
    fx.balance.cells[3][2] = 100.0;
    fx.Glacier(3, 1, 4.0, 0.5, 2000.0);
    fx.balance.cells[3][1] = -2000.0;
    fx.Glacier(4, 4, 9.0, 0.6, 2000.0);
    fx.balance.cells[4][4] = 300.0;
    GlacierList list;
    SetUpGlacierList(list, fx.Raster(), nullptr);
    fx.KeepAsOld();
    fx.Glacier(3, 1, -9999.0, 0.0, 2000.0);
    fx.fraction.cells[3][2] = 0.3;
    fx.Glacier(4, 4, -9999.0, 0.0, 2000.0);

    const auto weighted = [&](int code, bool old) {
        double sum = 0.0;
        for (int r = 1; r <= 4; ++r)
            for (int c = 1; c <= 5; ++c) {
                const double code_ = old ? fx.codesOld.cells[r][c] : fx.codes.cells[r][c];
                const double f = old ? fx.fractionOld.cells[r][c] : fx.fraction.cells[r][c];
                if (code_ == code) sum += fx.balance.cells[r][c] * f;
            }
        return sum;
    };
    const double before = weighted(4, true);
    GlacierMassBalanceSums(list, fx.Raster(), -1);

    Glacier& four = *list.Find(4);
    EXPECT_NEAR(four.lostBalanceSum, 0.5 * -2000.0 + 0.5 * 100.0, 1e-12);
    EXPECT_NEAR(four.newFractionSum, 10.3, 1e-12);
    EXPECT_NEAR(four.balanceAddition, -950.0 / 10.3, 1e-12);
    EXPECT_NEAR(fx.balance.cells[1][3], 30.0 - 950.0 / 10.3, 1e-12);
    EXPECT_NEAR(weighted(4, false), before, 1e-12 * std::abs(before));
    // Glacier 9 keeps no cell: nothing to add to, nothing added.
    EXPECT_EQ(list.Find(9)->balanceAddition, 0.0);
    EXPECT_EQ(fx.balance.cells[4][4], 300.0);
    EXPECT_EQ(fx.balance.cells[3][1], -2000.0);
}

TEST(GlacierUpdate, MassBalanceSumsOfOneGlacierLeaveTheOthers)
{
    // The Part's case: a cell that left glacier 4 with 0.5 and -2000 mm over ten remaining
    // fractions gives every remaining cell -100 mm; glacier 6 is not selected.
    GlacierRasterFixture fx(3, 5);
    for (int c = 1; c <= 5; ++c) {
        fx.Glacier(1, c, 4.0, 1.0, 2000.0);
        fx.Glacier(2, c, 4.0, 1.0, 2000.0);
    }
    fx.Glacier(3, 1, 4.0, 0.5, 2000.0);
    fx.balance.cells[3][1] = -2000.0;
    fx.Glacier(3, 3, 6.0, 0.5, 2000.0);
    fx.balance.cells[3][3] = -2000.0;
    GlacierList list;
    SetUpGlacierList(list, fx.Raster(), nullptr);
    fx.KeepAsOld();
    fx.codes.cells[3][1] = fx.codes.cells[3][3] = -9999.0;
    fx.fraction.cells[3][1] = fx.fraction.cells[3][3] = 0.0;
    list.Find(6)->balanceAddition = 7.0;
    GlacierMassBalanceSums(list, fx.Raster(), 4);
    EXPECT_EQ(list.Find(4)->lostBalanceSum, -1000.0);
    for (int c = 1; c <= 5; ++c) EXPECT_EQ(fx.balance.cells[2][c], -100.0);
    EXPECT_EQ(list.Find(6)->balanceAddition, 7.0);
}

}  // namespace

}  // namespace glacier_update_test
}  // namespace
