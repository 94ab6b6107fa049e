/*
 * Checks the altitude regression of station values: three straight segments over altitude, parted
 * at L1 and L2, plus an optional plane over x and y. The first test hands made-up parameters
 * straight to RegressionValue. The later ones fill a Stations fixture, let
 * ComputeStationRegression derive the parameters, and check these directly or through the values
 * they give. The trend is checked against a separate least-squares solver kept in the tests.
 * Networks that leave a line or plane undetermined must still give finite parameters, and a last
 * test covers the 3 by 3 determinant.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "meteo/interpolation/altitude_regression.h"
#include "tests/meteo/station_fixture.h"

namespace {
namespace altitude_regression_test {

namespace {

using kelvotest::Stations;
// A value below -N counts as missing, so -9998.5 does as well as the marker -9999. Missing marks
// absent parameters and results, GridNodata absent coordinates; the two only happen to share a
// number.
constexpr double N = 9998.0, Missing = -9999.0, GridNodata = -9999.0;

// The segments meet at their limits: at 500 both give 7.5 (10 - 2.5 and 11 - 3.5), at 1500 both
// give 0.5 (11 - 10.5 and 8 - 7.5). Without a trend the expected values are therefore plain A + B
// z.
RegressionParameters ThreeSegments()
{
    RegressionParameters p;
    p.L1 = 500, p.L2 = 1500;
    p.A[1] = 10, p.B[1] = -0.005, p.A[2] = 11, p.B[2] = -0.007, p.A[3] = 8, p.B[3] = -0.005;
    p.C0 = p.CX = p.CY = Missing;
    return p;
}

TEST(AltitudeRegression, RegressionValueTakesTheSegmentOfTheAltitudeAndTheTrendPlane)
{
    const RegressionParameters plain = ThreeSegments();
    RegressionParameters trend = plain;
    // At y = 1000 the plane is 12 + 1 = 13. With a trend the value is plane - A1 + segment, in
    // segment 2 at 1000 m: 13 - 10 + (11 - 7) = 7.
    trend.C0 = 12, trend.CX = 0, trend.CY = 0.001;
    RegressionParameters noA1 = plain;
    noA1.A[1] = -9998.5;
    struct Case {
        const char* name;
        // A reference, so the parameter sets must be named locals that outlive the table of cases.
        const RegressionParameters& p;
        double x, y, z, expected;
    };
    const std::vector<Case> cases = {
        {"segment 1", plain, 0, 0, 400, 8.0},
        {"segment 2", plain, 0, 0, 1000, 4.0},
        {"segment 3", plain, 0, 0, 2000, -2.0},
        {"trend in segment 2", trend, 0, 1000, 1000, 7.0},
        {"trend in segment 1", trend, 0, 1000, 400, 13 - 2.0},
        {"trend in segment 3", trend, 0, 1000, 2000, 13 - 10 + 8 - 10.0},
        {"nodata x switches the trend off", trend, GridNodata, 1000, 1000, 4.0},
        {"nodata y switches the trend off", trend, 0, GridNodata, 1000, 4.0},
        {"missing A1", noA1, 0, 0, 1000, Missing},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(RegressionValue(c.p, N, GridNodata, c.x, c.y, c.z), c.expected, 1e-12) << c.name;
}

// Least-squares plane r = c0 + cx x + cy y, from its normal equations by elimination.
void SolvePlane(const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& r, double& c0,
                double& cx, double& cy)
{
    // Each row holds one normal equation: the sums of products in columns 0 to 2, the right-hand
    // side in column 3.
    double m[3][4] = {};
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double row[3] = {1.0, x[i], y[i]};
        for (int a = 0; a < 3; ++a) {
            for (int b = 0; b < 3; ++b) m[a][b] += row[a] * row[b];
            m[a][3] += row[a] * r[i];
        }
    }
    // Needs at least three points that do not lie on one line in the map; otherwise a pivot
    // becomes zero and the divisions below break down.
    for (int k = 0; k < 3; ++k) {
        int pivot = k;
        for (int a = k + 1; a < 3; ++a)
            if (std::fabs(m[a][k]) > std::fabs(m[pivot][k])) pivot = a;
        // The largest remaining entry of the column becomes the pivot, which limits rounding
        // errors when map coordinates in the millions meet the 1 of the constant term.
        for (int b = 0; b < 4; ++b) std::swap(m[k][b], m[pivot][b]);
        for (int a = k + 1; a < 3; ++a) {
            const double f = m[a][k] / m[k][k];
            for (int b = k; b < 4; ++b) m[a][b] -= f * m[k][b];
        }
    }
    double s[3];
    // Back substitution from the last unknown, as each row still holds only its own unknown and
    // later ones.
    for (int k = 2; k >= 0; --k) {
        s[k] = m[k][3];
        for (int b = k + 1; b < 3; ++b) s[k] -= m[k][b] * s[b];
        s[k] /= m[k][k];
    }
    c0 = s[0], cx = s[1], cy = s[2];
}

// The tolerance scales with the expected value, so an expected zero passes only on exact equality.
// A NaN fails the comparison.
void ExpectRelative(double actual, double expected, double tolerance, const char* what)
{
    EXPECT_LE(std::fabs(actual - expected), tolerance * std::fabs(expected)) << what << ": " << actual << " vs "
                                                                             << expected;
}

TEST(AltitudeRegression, FourStationsGiveThreeSegmentsAndTheTrendOfTheNormalEquations)
{
    Stations s;
    s.Add(0, 0, 10.0, 200).Add(1000, 0, 8.8, 400).Add(0, 1000, 7.6, 600).Add(1000, 1000, 6.0, 1200);
    const StationRegressionSettings settings{800, 1500, 100, 0, 50, -9999};
    RegressionParameters p;
    ComputeStationRegression(s.Set(), settings, p);
    // The three low stations lie on 11.2 - 0.006 z, which gives 6.4 at 800 m. The upper line runs
    // through the stations at 600 m (7.6) and 1200 m (6.0), hence 9.2 - 0.0026667 z, or 5.2 at
    // 1500 m. Segment 2 joins 6.4 to 5.2 over 700 m, a slope of -0.00171429.
    EXPECT_NEAR(p.A[1], 11.2, 1e-9);
    EXPECT_NEAR(p.B[1], -0.006, 1e-12);
    EXPECT_EQ(p.L1, 800.0);
    EXPECT_EQ(p.L2, 1500.0);
    EXPECT_NEAR(p.A[2], 7.771429, 1e-6);
    EXPECT_NEAR(p.B[2], -0.00171429, 1e-8);
    EXPECT_NEAR(p.A[3], 9.2, 1e-9);
    EXPECT_NEAR(p.B[3], -0.00266667, 1e-8);
    EXPECT_NEAR(p.C0, 11.128571, 1e-6);
    EXPECT_NEAR(p.CX, 1.428571e-4, 1e-10);
    EXPECT_NEAR(p.CY, 1.428571e-4, 1e-10);
    // The plane gives 11.271429 here, less A1 = 11.2 leaves 0.071429, added to 6.057143 from
    // segment 2.
    EXPECT_NEAR(RegressionValue(p, N, GridNodata, 500, 500, 1000), 6.128571, 1e-6);

    // The trend is the least-squares plane of the residuals against the fitted segments.
    std::vector<double> x, y, r;
    for (int i = 1; i <= s.count(); ++i) {
        const double z = s.altitude[i];
        // Both limits belong to segment 2; the residuals must use the same segment as the fit, or
        // the planes would differ.
        const int k = z < p.L1 ? 1 : z <= p.L2 ? 2 : 3;
        // A1 is added to the residual because RegressionValue takes it off again, so C0 is near A1
        // rather than near zero.
        x.push_back(s.x[i]), y.push_back(s.y[i]), r.push_back(p.A[1] + s.value[i] - (p.A[k] + p.B[k] * z));
    }
    double c0, cx, cy;
    SolvePlane(x, y, r, c0, cx, cy);
    ExpectRelative(p.C0, c0, 1e-9, "C0");
    ExpectRelative(p.CX, cx, 1e-9, "CX");
    ExpectRelative(p.CY, cy, 1e-9, "CY");
}

TEST(AltitudeRegression, TrendOfScatteredStationsEqualsTheNormalEquations)
{
    Stations s;
    const double xs[] = {612000, 618500, 603200, 625100, 609900, 621700, 615300};
    const double ys[] = {4120000, 4131500, 4127800, 4118200, 4140100, 4136600, 4124400};
    const double zs[] = {350, 620, 910, 1180, 1490, 1720, 2040};
    // The values carry a lapse rate and a tilt in x and y. The altitude fit can take up part of
    // that tilt, so the trend is compared with the plane of the residuals, not with 1e-5 and
    // -2e-5.
    for (int i = 0; i < 7; ++i)
        s.Add(xs[i], ys[i], 15.0 - 0.0058 * zs[i] + 1e-5 * (xs[i] - 612000) - 2e-5 * (ys[i] - 4120000), zs[i]);
    RegressionParameters p;
    ComputeStationRegression(s.Set(), {800, 1500, 100, 0, 50, -9999}, p);
    std::vector<double> x, y, r;
    for (int i = 1; i <= s.count(); ++i) {
        const double z = s.altitude[i];
        const int k = z < p.L1 ? 1 : z <= p.L2 ? 2 : 3;
        x.push_back(s.x[i]), y.push_back(s.y[i]), r.push_back(p.A[1] + s.value[i] - (p.A[k] + p.B[k] * z));
    }
    double c0, cx, cy;
    SolvePlane(x, y, r, c0, cx, cy);
    ExpectRelative(p.CX, cx, 1e-6, "CX");
    ExpectRelative(p.CY, cy, 1e-6, "CY");
    // C0 is large against the residuals' spread: compare the planes where the stations are.
    for (std::size_t i = 0; i < x.size(); ++i)
        EXPECT_NEAR(p.C0 + p.CX * x[i] + p.CY * y[i], c0 + cx * x[i] + cy * y[i], 1e-6);
}

TEST(AltitudeRegression, FitsOfTheStationGroupsBelowAndAboveTheInversion)
{
    const double nd = GridNodata;  // no trend in the values checked
    {
        // Three stations on one line, all below HL: two segments of that line, no trend.
        Stations s;
        // With y = 2x the stations also lie on one line in the map, which leaves a plane
        // undetermined.
        for (double z : {100.0, 300.0, 500.0}) s.Add(z, 2 * z, 10 - 0.005 * z, z);
        RegressionParameters p;
        ComputeStationRegression(s.Set(), {800, 1500, 100, 0, 50, -9999}, p);
        EXPECT_EQ(p.L2, 800.0);
        EXPECT_EQ(p.L1, 0.0);
        EXPECT_EQ(p.C0, Missing);
        EXPECT_NEAR(RegressionValue(p, N, 0, 0, 0, 300), 8.5, 1e-12);
        EXPECT_NEAR(RegressionValue(p, N, 0, 0, 0, 1200), 4.0, 1e-12);
        EXPECT_NEAR(RegressionValue(p, N, 0, 0, 0, -50), 10.0, 1e-12);  // constant below 0 m
    }
    {
        // Two stations within the cluster range: one point, a constant.
        Stations s = Stations().Add(0, 0, 4.0, 300).Add(100, 0, 6.0, 310);
        RegressionParameters p;
        ComputeStationRegression(s.Set(), {800, 1500, 100, 0, 50, -9999}, p);
        // The mean of 4 and 6 holds at every altitude, as one point gives no slope.
        for (double z : {0.0, 305.0, 1000.0, 3000.0}) EXPECT_NEAR(RegressionValue(p, N, nd, nd, nd, z), 5.0, 1e-12);
    }
    // Lines crossing at 2000 m, above HU + T: three segments joined by a straight transition.
    Stations crossing;
    // These stations do span a plane, so the checks pass nd as x and y to switch the trend off and
    // see the segments alone.
    for (double z : {200.0, 500.0, 700.0}) crossing.Add(z, 0, 20 - 0.006 * z, z);
    for (double z : {1000.0, 1300.0, 1600.0}) crossing.Add(0, z, 16 - 0.004 * z, z);
    {
        RegressionParameters p;
        ComputeStationRegression(crossing.Set(), {800, 1500, 100, 0, 50, -9999}, p);
        EXPECT_EQ(p.L1, 800.0);
        EXPECT_EQ(p.L2, 1500.0);
        EXPECT_NEAR(RegressionValue(p, N, nd, nd, nd, 400), 20 - 2.4, 1e-9);
        EXPECT_NEAR(RegressionValue(p, N, nd, nd, nd, 800), 20 - 4.8, 1e-9);
        // Halfway between 800 and 1500 m the transition gives the mean of its ends, 15.2 from the
        // lower line and 10.0 from the upper.
        EXPECT_NEAR(RegressionValue(p, N, nd, nd, nd, 1150), (15.2 + 10.0) / 2, 1e-9);
        EXPECT_NEAR(RegressionValue(p, N, nd, nd, nd, 1500), 10.0, 1e-9);
        EXPECT_NEAR(RegressionValue(p, N, nd, nd, nd, 2000), 8.0, 1e-9);
    }
    {
        // A fixed upper lapse rate: segment 3 keeps its value at L2.
        RegressionParameters p;
        ComputeStationRegression(crossing.Set(), {800, 1500, 100, 0, 50, -0.0065}, p);
        EXPECT_EQ(p.B[3], -0.0065);
        EXPECT_NEAR(RegressionValue(p, N, nd, nd, nd, 1500), 10.0, 1e-9);
        // Just above L2 a jump between the segments would show; at 2500 m the fixed rate gives 10
        // - 6.5 = 3.5.
        EXPECT_NEAR(RegressionValue(p, N, nd, nd, nd, 1500.001), 10.0 - 0.0065 * 0.001, 1e-9);
        EXPECT_NEAR(RegressionValue(p, N, nd, nd, nd, 2500), 3.5, 1e-9);
    }
    {
        // No station above -N: A1 missing, every value missing.
        Stations s = Stations().Add(0, 0, -9999, 300).Add(1, 1, -9998.5, 900);
        RegressionParameters p;
        ComputeStationRegression(s.Set(), {800, 1500, 100, 0, 50, -9999}, p);
        EXPECT_EQ(p.A[1], Missing);
        EXPECT_EQ(RegressionValue(p, N, nd, 0, 0, 500), Missing);
    }
}

// The marker -9999 is finite and passes, so a missing trend is allowed while NaN and infinity are
// not.
bool Finite(const RegressionParameters& p)
{
    for (double v : {p.L1, p.L2, p.A[1], p.A[2], p.A[3], p.B[1], p.B[2], p.B[3], p.C0, p.CX, p.CY})
        if (!std::isfinite(v)) return false;
    return true;
}

TEST(AltitudeRegression, DegenerateNetworksGiveNoNaN)
{
    const double nd = GridNodata;
    {
        // Stations on one straight line in the map: no trend.
        Stations s;
        // The altitudes run from 200 to 1700 m, on both sides of HL, so only the map position
        // rules out the trend.
        for (double t : {0.0, 1.0, 2.0, 3.0, 4.0, 5.0}) s.Add(600000 + 1000 * t, 4100000 + 700 * t, 12 - t, 200 + 300 * t);
        RegressionParameters p;
        ComputeStationRegression(s.Set(), {800, 1500, 100, 0, 50, -9999}, p);
        EXPECT_TRUE(Finite(p));
        EXPECT_EQ(p.C0, Missing);
    }
    {
        // The single low point (a cluster of two) lies exactly at HL: segment 1 takes the upper line.
        Stations s = Stations().Add(0, 0, 5.0, 800).Add(1, 0, 7.0, 800);
        for (double z : {1000.0, 1200.0, 1400.0}) s.Add(0, z, 10 - 0.004 * z, z);
        RegressionParameters p;
        ComputeStationRegression(s.Set(), {800, 1500, 100, 0, 50, -9999}, p);
        EXPECT_TRUE(Finite(p));
        EXPECT_NEAR(RegressionValue(p, N, nd, nd, nd, 1200), 10 - 4.8, 1e-9);
        EXPECT_NEAR(RegressionValue(p, N, nd, nd, nd, 600), 10 - 2.4, 1e-9);
    }
    {
        // The single high point (790 m joined to 810 m, one cluster) lies exactly at HL: the
        // upper segment takes the lower line.
        Stations s;
        // The joined point is at (790 + 810) / 2 = 800 m. The 3.0 measured at 810 m must not pull
        // the value at 1200 m off the lower line's 12.8.
        for (double z : {300.0, 500.0, 790.0}) s.Add(z, 0, 20 - 0.006 * z, z);
        s.Add(0, 1, 3.0, 810);
        RegressionParameters p;
        ComputeStationRegression(s.Set(), {800, 1500, 100, 0, 50, -9999}, p);
        EXPECT_TRUE(Finite(p));
        EXPECT_NEAR(RegressionValue(p, N, nd, nd, nd, 1200), 20 - 7.2, 1e-9);
    }
    {
        // HU = HL with a crossing outside the band: the middle segment is the lower line.
        Stations s;
        for (double z : {200.0, 500.0, 700.0}) s.Add(z, 0, 20 - 0.006 * z, z);
        for (double z : {1000.0, 1300.0, 1600.0}) s.Add(0, z, 16 - 0.004 * z, z);
        RegressionParameters p;
        // With both limits at 800 m a joining line would have zero width. The lines differ there,
        // 15.2 against 12.8, and the altitude 800 itself must take the lower one.
        ComputeStationRegression(s.Set(), {800, 800, 100, 0, 50, -9999}, p);
        EXPECT_TRUE(Finite(p));
        EXPECT_EQ(p.L1, 800.0);
        EXPECT_EQ(p.L2, 800.0);
        EXPECT_NEAR(RegressionValue(p, N, nd, nd, nd, 800), 20 - 4.8, 1e-9);
        EXPECT_NEAR(RegressionValue(p, N, nd, nd, nd, 2000), 8.0, 1e-9);
    }
}

TEST(AltitudeRegression, Determinant3ExpandsAlongTheRows)
{
    const double a[3] = {2, -1, 3}, b[3] = {0, 4, 1}, c[3] = {5, 2, -2};
    // 2(4*-2 - 1*2) - (-1)(0*-2 - 1*5) + 3(0*2 - 4*5)
    EXPECT_DOUBLE_EQ(Determinant3(a, b, c), 2 * (-10) + 1 * (-5) + 3 * (-20));
    // Two equal rows make the determinant zero, exactly so here because the small whole numbers
    // are computed without rounding.
    EXPECT_EQ(Determinant3(a, a, c), 0.0);
}

}  // namespace

}  // namespace altitude_regression_test
}  // namespace
