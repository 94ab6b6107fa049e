// Snow slides on a 6 x 6 raster: where moving snow goes, how much is deposited, and that the
// snow of the catchment is conserved in every case.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "snow/snow_slide_grids.h"
#include "snow/snow_slides.h"
#include "support/test_grid.h"

namespace {
namespace snow_slides_test {

namespace {

using kelvotest::Grid;
constexpr int N = 6;
constexpr double Nodata = -9999.0;
enum Neighbour { North, West, East, South };

// Zone 1 everywhere but the corner (1,1) outside; elevations fall from west to east and,
// within a column, from north to south. No snow, shares 0, slopes 40 degrees, unlimited
// capacity, no glaciers unless a case sets them.
struct SlideFixture {
    Grid zone{N, N, 1.0}, elevation{N, N, 0.0}, total{N, N, 0.0}, liquid{N, N, 0.0}, solid{N, N, 0.0};
    Grid glacier{N, N, 0.0}, glacierTotal{N, N, 0.0}, glacierLiquid{N, N, 0.0}, glacierSolid{N, N, 0.0};
    Grid north{N, N, 0.0}, west{N, N, 0.0}, east{N, N, 0.0}, south{N, N, 0.0};
    Grid slope{N, N, 40.0}, capacity{N, N, 1e9}, orderRow{N, N, 0.0}, orderColumn{N, N, 0.0};
    Grid input{N, N, 7.0}, mobile{N, N, 7.0}, deposition{N, N, 7.0};
    bool withGlacier = false;
    SlideParameters parameters{N, N, Nodata, 30.0, 0.01};

    SlideFixture()
    {
        zone.cells[1][1] = Nodata;
        for (int r = 1; r <= N; ++r)
            for (int c = 1; c <= N; ++c) elevation.cells[r][c] = 1000.0 - 100.0 * c - r;
    }
    Grid& Share(Neighbour k) { return k == North ? north : k == West ? west : k == East ? east : south; }
    void Snow(int r, int c, double T, double L = 0.0)
    {
        total.cells[r][c] = T;
        liquid.cells[r][c] = L;
        solid.cells[r][c] = T - L;
    }
    void GlacierSnow(int r, int c, double w, double TG, double LG = 0.0)
    {
        withGlacier = true;
        glacier.cells[r][c] = w;
        glacierTotal.cells[r][c] = TG;
        glacierLiquid.cells[r][c] = LG;
        glacierSolid.cells[r][c] = TG - LG;
    }
    double Share(int r, int c) const
    {
        if (!withGlacier) return 0.0;
        return std::min(1.0, std::max(0.0, glacier.cells[r][c]));
    }
    // Sum over the catchment of (1 - w) * T + w * TG, mm.
    double Mass() const
    {
        double sum = 0.0;
        for (int r = 1; r <= N; ++r)
            for (int c = 1; c <= N; ++c)
                if (zone.cells[r][c] != Nodata) {
                    const double w = Share(r, c);
                    sum += (1.0 - w) * total.cells[r][c] + w * glacierTotal.cells[r][c];
                }
        return sum;
    }
    double Sum(const Grid& g) const
    {
        double sum = 0.0;
        for (int r = 1; r <= N; ++r)
            for (int c = 1; c <= N; ++c)
                if (zone.cells[r][c] != Nodata) sum += g.cells[r][c];
        return sum;
    }
    void Order()
    {
        std::vector<CellElevationRecord> cells;
        for (int r = 1; r <= N; ++r)
            for (int c = 1; c <= N; ++c)
                if (zone.cells[r][c] != Nodata) cells.push_back({r, c, elevation.cells[r][c]});
        const std::vector<CellElevationRecord> order = HighestFirst(cells);
        std::size_t i = 0;
        for (int r = 1; r <= N; ++r)
            for (int c = 1; c <= N; ++c)
                if (zone.cells[r][c] != Nodata) {
                    orderRow.cells[r][c] = order[i].row;
                    orderColumn.cells[r][c] = order[i++].column;
                }
    }
    // Runs one slide step and checks that the snow of the catchment is conserved and that
    // the mass set in motion is deposited or still moving.
    void Run()
    {
        Order();
        SlideGrids g;
        g.zone = zone.cells;
        g.total = total.cells;
        g.liquid = liquid.cells;
        g.solid = solid.cells;
        if (withGlacier) {
            g.glacierFraction = glacier.cells;
            g.glacierTotal = glacierTotal.cells;
            g.glacierLiquid = glacierLiquid.cells;
            g.glacierSolid = glacierSolid.cells;
        }
        g.fraction[0] = north.cells;
        g.fraction[1] = west.cells;
        g.fraction[2] = east.cells;
        g.fraction[3] = south.cells;
        g.slope = slope.cells;
        g.maxDeposition = capacity.cells;
        g.orderRow = orderRow.cells;
        g.orderColumn = orderColumn.cells;
        g.inputMass = input.cells;
        g.mobileMass = mobile.cells;
        g.deposition = deposition.cells;
        const double before = Mass();
        SlidePlan(g, parameters).Run(g, parameters);
        EXPECT_NEAR(Mass(), before, 1e-12 * std::max(1.0, before));
        EXPECT_NEAR(Sum(input), Sum(deposition) + Sum(mobile), 1e-12 * std::max(1.0, Sum(input)));
        EXPECT_EQ(input.cells[1][1], Nodata);
        EXPECT_EQ(deposition.cells[1][1], Nodata);
    }
};

TEST(SnowSlides, ZeroSharesKeepTheMovingSnowInTheCell)
{
    SlideFixture f;
    f.Snow(3, 3, 1000.0, 100.0);
    f.Run();
    EXPECT_DOUBLE_EQ(f.input.cells[3][3], 10.0);
    EXPECT_DOUBLE_EQ(f.mobile.cells[3][3], 10.0);
    EXPECT_EQ(f.deposition.cells[3][3], 0.0);
    // Settling gives it back, with the liquid share kept.
    EXPECT_DOUBLE_EQ(f.total.cells[3][3], 1000.0);
    EXPECT_DOUBLE_EQ(f.liquid.cells[3][3], 100.0);
    EXPECT_DOUBLE_EQ(f.solid.cells[3][3], 900.0);
    EXPECT_EQ(f.input.cells[2][2], 0.0);  // reset from the fixture's 7
}

TEST(SnowSlides, NeighboursOutsideTheRasterOrAnotherZoneGetNothing)
{
    // (1,6): north is outside the raster, east too; south is in zone 2, so west takes all.
    SlideFixture f;
    f.zone.cells[2][6] = 2.0;
    for (Neighbour k : {North, West, East, South}) f.Share(k).cells[1][6] = 0.25;
    f.capacity.Fill(0.0);  // each deposition goes on as moving mass
    f.capacity.cells[1][5] = 1e9;
    f.Snow(1, 6, 500.0);
    f.Run();
    EXPECT_DOUBLE_EQ(f.input.cells[1][6], 5.0);
    EXPECT_DOUBLE_EQ(f.deposition.cells[1][5], 5.0);
    EXPECT_EQ(f.deposition.cells[2][6], 0.0);
    EXPECT_EQ(f.mobile.cells[2][6], 0.0);
    EXPECT_DOUBLE_EQ(f.total.cells[1][5], 5.0);
    EXPECT_DOUBLE_EQ(f.solid.cells[1][5], 5.0);  // an empty storage takes it all as solid
    EXPECT_DOUBLE_EQ(f.total.cells[1][6], 495.0);
}

TEST(SnowSlides, FlatCellsPassArrivingSnowOnAndCapacityLimitsDeposition)
{
    // A chain along row 3 to the east: (3,1) sets 5 mm in motion; (3,2) is flat and holds
    // nothing, (3,3) holds 2 of the 5, the rest goes on to (3,4).
    SlideFixture f;
    f.east.Fill(1.0);
    f.capacity.Fill(0.0);
    f.capacity.cells[3][3] = 2.0;
    f.capacity.cells[3][4] = 1e9;
    f.slope.cells[3][2] = 10.0;
    f.Snow(3, 1, 500.0);
    f.Snow(3, 2, 100.0, 20.0);
    f.Run();
    EXPECT_DOUBLE_EQ(f.input.cells[3][2], 0.0);
    EXPECT_DOUBLE_EQ(f.mobile.cells[3][2], 0.0);
    EXPECT_DOUBLE_EQ(f.deposition.cells[3][3], 2.0);
    EXPECT_DOUBLE_EQ(f.mobile.cells[3][3], 0.0);
    EXPECT_DOUBLE_EQ(f.deposition.cells[3][4], 3.0);
    EXPECT_DOUBLE_EQ(f.total.cells[3][2], 100.0);
    EXPECT_DOUBLE_EQ(f.total.cells[3][3], 2.0);
    EXPECT_DOUBLE_EQ(f.total.cells[3][4], 3.0);
}

TEST(SnowSlides, SharesAreServedAndSettledWithTheLiquidShareKept)
{
    // (2,2) sends 3/4 east and 1/4 south; both receivers hold snow with liquid water.
    SlideFixture f;
    f.east.cells[2][2] = 0.6;
    f.south.cells[2][2] = 0.2;
    f.Snow(2, 2, 2000.0, 400.0);
    f.Snow(2, 3, 200.0, 50.0);
    f.Snow(3, 2, 100.0, 10.0);
    f.slope.cells[2][3] = f.slope.cells[3][2] = 0.0;
    f.Run();
    EXPECT_DOUBLE_EQ(f.input.cells[2][2], 20.0);
    EXPECT_DOUBLE_EQ(f.deposition.cells[2][3], 15.0);
    EXPECT_DOUBLE_EQ(f.deposition.cells[3][2], 5.0);
    EXPECT_DOUBLE_EQ(f.total.cells[2][2], 1980.0);
    EXPECT_DOUBLE_EQ(f.liquid.cells[2][2], 396.0);
    EXPECT_DOUBLE_EQ(f.liquid.cells[2][3] / f.total.cells[2][3], 0.25);
    EXPECT_DOUBLE_EQ(f.total.cells[2][3], 215.0);
    EXPECT_DOUBLE_EQ(f.solid.cells[3][2], 105.0 - 10.5);
}

TEST(SnowSlides, GlacierPartsMoveByTheirShare)
{
    SlideFixture f;
    f.east.Fill(1.0);
    // w = 1: only the glacier part's snow moves; the plain storage is left alone.
    f.Snow(4, 1, 300.0);
    f.GlacierSnow(4, 1, 1.0, 800.0, 80.0);
    // w = 0.5 receiver: both parts take the full deposition.
    f.Snow(4, 2, 100.0);
    f.GlacierSnow(4, 2, 0.5, 50.0);
    f.slope.cells[4][2] = 0.0;
    f.capacity.cells[4][2] = 1e9;
    // w = 1.7 is used as 1 and w = -0.3 as 0.
    f.GlacierSnow(5, 1, 1.7, 200.0);
    f.GlacierSnow(5, 3, -0.3, 100.0);
    f.Snow(5, 3, 0.0);
    f.slope.cells[5][3] = 0.0;
    f.Run();
    EXPECT_DOUBLE_EQ(f.input.cells[4][1], 8.0);
    EXPECT_DOUBLE_EQ(f.total.cells[4][1], 300.0);
    EXPECT_DOUBLE_EQ(f.glacierTotal.cells[4][1], 792.0);
    EXPECT_DOUBLE_EQ(f.glacierLiquid.cells[4][1], 79.2);
    EXPECT_DOUBLE_EQ(f.total.cells[4][2], 108.0);
    EXPECT_DOUBLE_EQ(f.glacierTotal.cells[4][2], 58.0);
    EXPECT_DOUBLE_EQ(f.input.cells[5][1], 2.0);
    EXPECT_DOUBLE_EQ(f.deposition.cells[5][2], 2.0);
    EXPECT_DOUBLE_EQ(f.glacierTotal.cells[5][3], 100.0);
}

TEST(SnowSlides, SnowCascadesDownhillOverTheWholeRaster)
{
    // Every cell holds snow and sends it to all four neighbours; deposition is limited so
    // that moving mass passes through several cells.
    SlideFixture f;
    for (int r = 1; r <= N; ++r)
        for (int c = 1; c <= N; ++c) {
            f.Snow(r, c, 100.0 + 37.0 * r + 11.0 * c * c, 3.0 * r);
            f.capacity.cells[r][c] = 0.1 * ((r + c) % 4);
            f.north.cells[r][c] = 0.1 * (c % 3);
            f.west.cells[r][c] = 0.2;
            f.east.cells[r][c] = 0.5;
            f.south.cells[r][c] = 0.3 * (r % 2);
        }
    f.zone.cells[4][4] = 2.0;
    f.zone.cells[4][5] = 2.0;
    f.GlacierSnow(2, 4, 0.4, 300.0, 30.0);
    f.GlacierSnow(5, 5, 1.0, 900.0);
    f.Run();
    EXPECT_GT(f.Sum(f.deposition), 0.0);
    // The lowest cell passes its snow west, to a cell already processed: it stays there.
    EXPECT_EQ(f.mobile.cells[N][N], 0.0);
    EXPECT_GT(f.mobile.cells[N][N - 1], 0.0);
}

}  // namespace

}  // namespace snow_slides_test
}  // namespace
