#include "lateral/surface_routing/sr_terrain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {
namespace sr_terrain_test {

using namespace sr_terrain;

namespace {

constexpr double Nodata = -9999.0;
constexpr double L = 10.0;

// An interior cell whose neighbours stand on z(x, y) with x east and y north, in metres.
Neighbourhood Plane(const std::function<double(double, double)>& z)
{
    Neighbourhood n;
    for (int k = 0; k <= 8; ++k) {
        n.dem[k] = z(ColumnOffset[k] * L, -RowOffset[k] * L);
        n.exists[k] = n.zonePositive[k] = n.zoneValid[k] = true;
    }
    n.interior = true;
    return n;
}

double Curvature(const std::function<double(double, double)>& z, double x, double y)
{
    double values[9];
    for (int i = 0; i < 9; ++i) values[i] = z(x + (i % 3 - 1) * L, y - (i / 3 - 1) * L);
    return PlanCurvature(values, L, Nodata);
}

}  // namespace

TEST(SurfaceRoutingTerrain, PlanCurvatureMatchesClosedFormOfZevenbergenThorne)
{
    // Curvature of a surface along the contour: 2 (D H^2 + E G^2 - F G H) / (G^2 + H^2) with
    // the quadratic's coefficients; for z = 0.1x + 0.01y^2 at y = 0 it is 2 * 0.01.
    EXPECT_NEAR(Curvature([](double x, double y) { return 0.1 * x + 0.01 * y * y; }, 0, 0), 0.02, 1e-12);
    // A bowl z = 0.001 (x^2 + y^2) off its centre: 2 * 0.001 along every contour.
    EXPECT_NEAR(Curvature([](double x, double y) { return 0.001 * (x * x + y * y); }, L, 0), 0.002, 1e-12);
    EXPECT_NEAR(Curvature([](double x, double y) { return 0.001 * (x * x + y * y); }, 2 * L, -L), 0.002, 1e-12);
    EXPECT_EQ(Curvature([](double, double) { return 5.0; }, 0, 0), 0.0);
    double withGap[9] = {1, 2, 3, 4, Nodata, 6, 7, 8, 9};
    EXPECT_EQ(PlanCurvature(withGap, L, Nodata), Nodata);
}

TEST(SurfaceRoutingTerrain, CurvatureRasterFillsGapsInRowOrderAndNeedsThreeRows)
{
    // 4 x 4 plane rising east, all valid: the inner 2 x 2 are computed (0), the edges filled
    // from them in row order.
    const int rows = 4, cols = 4;
    std::vector<std::vector<double>> demRows(rows + 1, std::vector<double>(cols + 1)),
        curvRows(rows + 1, std::vector<double>(cols + 1));
    std::vector<double*> dem(rows + 1), curv(rows + 1);
    for (int r = 0; r <= rows; ++r) {
        dem[r] = demRows[r].data();
        curv[r] = curvRows[r].data();
        for (int c = 1; c <= cols; ++c) dem[r][c] = 0.01 * c * c * L * L + r;
    }
    PlanCurvatureRaster(dem.data(), curv.data(), rows, cols, L, Nodata);
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= cols; ++c) EXPECT_NE(curv[r][c], Nodata) << r << "," << c;
    // (1,1) comes first: of its neighbours only (2,2) holds a value.
    EXPECT_DOUBLE_EQ(curv[1][1], curv[2][2]);
    // (1,2) sees (1,1) filled, (1,3) still nodata, (2,1) nodata, (2,2) and (2,3) computed.
    EXPECT_DOUBLE_EQ(curv[1][2], (curv[2][3] + curv[2][2] + curv[1][1]) / 3);

    // Two rows: no interior row, nothing to fill from.
    PlanCurvatureRaster(dem.data(), curv.data(), 2, cols, L, Nodata);
    for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= cols; ++c) EXPECT_EQ(curv[r][c], Nodata);
}

TEST(SurfaceRoutingTerrain, AspectOfPlanesPointsDownhill)
{
    struct Case {
        double dx, dy;  // fall of the plane per metre to the east and to the north
        double aspect;
    };
    const Case cases[] = {{1, 0, 90}, {0, 1, 0}, {1, 1, 45}, {-1, -1, 225},
                          {-1, 0, 270}, {0, -1, 180}, {-1, 1, 315}};
    for (const Case& c : cases) {
        const Neighbourhood n = Plane([&](double x, double y) { return 100 - c.dx * x - c.dy * y; });
        const SlopeAndDirection s = ComputeSlopeAndDirection(n, L);
        EXPECT_EQ(s.cellClass, Interior);
        EXPECT_NEAR(s.aspect, c.aspect, 1e-9) << c.dx << " " << c.dy;
        EXPECT_GT(s.slope, 0);
    }
}

TEST(SurfaceRoutingTerrain, TiesWithNorthKeepNorthAndOtherTiesUseTheGradient)
{
    // North and north-east share the largest drop per distance: north is not counted, so the
    // aspect stays 0.
    Neighbourhood n = Plane([](double, double) { return 10.0; });
    n.dem[1] = 10 - 1.0;
    n.dem[2] = 10 - 1.414;
    SlopeAndDirection s = ComputeSlopeAndDirection(n, L);
    EXPECT_EQ(s.aspect, 0.0);
    EXPECT_DOUBLE_EQ(s.slope, 0.1);
    // East and west equally low: the gradient has no east-west part and falls north.
    n = Plane([](double, double) { return 10.0; });
    n.dem[3] = n.dem[7] = 9.0;
    n.dem[5] = 10.5;
    s = ComputeSlopeAndDirection(n, L);
    EXPECT_EQ(s.aspect, 0.0);  // dzdy < 0
    n.dem[5] = 9.5;
    n.dem[1] = 10.5;
    s = ComputeSlopeAndDirection(n, L);
    EXPECT_EQ(s.aspect, 180.0);
    // A border cell mirrors the missing west side.
    n = Plane([](double, double) { return 10.0; });
    n.interior = false;
    n.exists[6] = n.exists[7] = n.exists[8] = false;
    n.dem[1] = n.dem[3] = n.dem[5] = 9.0;  // north, east and south 1 m lower
    s = ComputeSlopeAndDirection(n, L);
    // dzdx = (9 - (2*10 - 9)) / 20 = -0.1: aspect 90, slope the angle of atan(0.1).
    EXPECT_NEAR(s.aspect, 90.0, 1e-12);
    EXPECT_NEAR(s.slope, std::atan(0.1) * DegreesPerRadian, 1e-12);
}

TEST(SurfaceRoutingTerrain, RiverFlatAndPitCellsSendNothing)
{
    Neighbourhood flat = Plane([](double, double) { return 3.0; });
    double w[9] = {0, 0.5, 0.5, 0, 0, 0, 0, 0, 0};
    int main = 7;
    SlopeAndDirection s = ComputeSlopeAndDirection(flat, L);
    EXPECT_EQ(s.slope, 0.0);
    DistributeFlowByAspect(flat, false, 0.0, s.cellClass, s.slope, s.aspect, w, main);
    for (int k = 1; k <= 8; ++k) EXPECT_EQ(w[k], 0.0);
    EXPECT_EQ(main, 0);

    Neighbourhood pit = Plane([](double x, double y) { return x * x + y * y; });
    s = ComputeSlopeAndDirection(pit, L);
    EXPECT_LT(s.slope, 0.0);
    DistributeFlowByAspect(pit, false, 0.0, s.cellClass, s.slope, s.aspect, w, main);
    EXPECT_EQ(s.cellClass, Border);
    for (int k = 1; k <= 8; ++k) EXPECT_EQ(w[k], 0.0);
    EXPECT_EQ(main, 0);

    Neighbourhood river = Plane([](double x, double) { return -x; });
    river.river = true;
    s = ComputeSlopeAndDirection(river, L);
    EXPECT_EQ(s.cellClass, River);
    double kept[9] = {0, 0.25, 0, 0, 0, 0, 0, 0, 0.75};
    DistributeFlowByAspect(river, false, 0.0, s.cellClass, 1.0, 90.0, kept, main);
    EXPECT_EQ(kept[1], 0.25);
    EXPECT_EQ(kept[8], 0.75);
}

TEST(SurfaceRoutingTerrain, AspectSharesOverMainAndSideDirections)
{
    // Weights (main, counter-clockwise, clockwise) recomputed from the shares' closed form.
    struct Case {
        double aspect;
        int main;
        double m, p, q;
    };
    auto shares = [](double c, double& m, double& p, double& q) {
        const double A = 0.017453 * c, B = 0.017453 * (45 - std::fabs(c));
        m = std::cos(A);
        p = std::fabs((c > 0 ? std::cos(B) : std::sin(B)) * std::cos(A));
        q = std::fabs((c > 0 ? std::sin(B) : std::cos(B)) * std::cos(A));
        for (double* x : {&m, &p, &q})
            if (*x < 0.0001) *x = 0;
        const double t = m + p + q;
        m /= t;
        p /= t;
        q /= t;
    };
    for (const auto& [aspect, main, c] : std::vector<std::tuple<double, int, double>>{
             {0, 1, 0}, {22.4999, 1, 22.4999}, {22.5, 2, -22.5}, {200, 5, 20}, {337.5, 1, -22.5}}) {
        // A bowl-free cone falling steeply everywhere: every neighbour lower than the cell.
        Neighbourhood n = Plane([](double x, double y) { return -std::sqrt(x * x + y * y); });
        double w[9] = {};
        int mainDirection = -1, cls = Interior;
        DistributeFlowByAspect(n, false, -0.1, cls, 1.0, aspect, w, mainDirection);
        double m, p, q;
        shares(c, m, p, q);
        EXPECT_EQ(mainDirection, main) << aspect;
        EXPECT_NEAR(w[main], m, 1e-15) << aspect;
        EXPECT_NEAR(w[CounterClockwise(main)], p, 1e-15) << aspect;
        EXPECT_NEAR(w[Clockwise(main)], q, 1e-15) << aspect;
        // Pinned: at 0 degrees the clockwise side takes cos(B), a trace more than the other
        // side; at 200 degrees counter-clockwise (south-east) takes cos(B), the larger share.
        if (aspect == 0) {
            EXPECT_GT(w[2], w[8]);
        }
        if (aspect == 200) {
            EXPECT_GT(w[4], w[6]);
        }
        // Positive curvature keeps the main direction only; so do methods 2, 4 and 5.
        DistributeFlowByAspect(n, false, 0.5, cls, 1.0, aspect, w, mainDirection);
        EXPECT_EQ(w[main], 1.0);
        DistributeFlowByAspect(n, true, -0.1, cls, 1.0, aspect, w, mainDirection);
        EXPECT_EQ(w[main], 1.0);
        EXPECT_EQ(w[CounterClockwise(main)] + w[Clockwise(main)], 0.0);
    }
}

TEST(SurfaceRoutingTerrain, DropDistributionOfBorderCells)
{
    Neighbourhood n = Plane([](double, double) { return 10.0; });
    n.interior = false;
    n.dem[3] = 9.0;                           // east 1 m lower
    n.dem[4] = 9.0;                           // south-east 1 m lower, counted / 1.4142135
    n.zonePositive[4] = false;                // zone 0, not nodata: still receives
    n.dem[5] = 8.0;
    n.zoneValid[5] = n.zonePositive[5] = false;  // nodata zone: never
    double w[9] = {};
    int main = 0, cls = Border;
    DistributeFlowByAspect(n, false, 0.0, cls, 1.0, 90.0, w, main);
    const double total = 1 + 1 / 1.4142135;
    EXPECT_EQ(main, 3);
    EXPECT_DOUBLE_EQ(w[3], 1 / total);
    EXPECT_DOUBLE_EQ(w[4], 1 / 1.4142135 / total);
    EXPECT_EQ(w[5], 0.0);
    DistributeFlowByAspect(n, true, 0.0, cls, 1.0, 90.0, w, main);
    EXPECT_EQ(w[3], 1.0);
    EXPECT_EQ(w[4], 0.0);

    double before[9] = {0, 0, 0, 0.5, 0.5, 0, 0, 0, 0};
    double after[9] = {0, 0, 0, 0.505, 0.48, 0, 0, 0, 0.015};
    EXPECT_EQ(StableDirections(before, after), 6);
}

}  // namespace sr_terrain_test
}  // namespace
