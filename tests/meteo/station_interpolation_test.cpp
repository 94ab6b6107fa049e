/*
 * Checks the point interpolation from stations against results worked out by hand: inverse
 * distance weights, their anisotropic form, the nearest station (Thiessen) and the nearest station
 * moved by a lapse rate. Stations are chained together with Add and passed as a StationSet, whose
 * arrays count from 1, so scratch arrays have one element more than there are stations. For
 * anisotropy the stations and the point must first go through the same Rotation. A result without
 * a usable station is -9999 throughout.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "meteo/interpolation/station_interpolation.h"
#include "tests/meteo/station_fixture.h"

namespace {
namespace station_interpolation_test {

namespace {

using kelvotest::Stations;
constexpr double Missing = -9999.0;  // -N-1 with N = 9998
// Slopes are written in degrees here, while the functions take radians.
constexpr double Degree = 3.14159265359 / 180.0;

// The point is (x, y), and maximumDistance is the M of the case names.
struct DistanceCase {
    const char* name;
    Stations stations;
    double power, maximumDistance;
    double x, y;
    double expected;
};

TEST(StationInterpolation, InverseDistanceWeightsFollowTheExponentAndTheMaximumDistance)
{
    // In the first case the distances are 25 and 75 m, so the weights 1/625 and 1/5625 stand 9 to
    // 1 and give (9 * 10 + 20) / 10 = 11. A station on the point has weight 1 instead of an
    // infinite one; with the other 1 m away, also weight 1, the mean is 15.
    const std::vector<DistanceCase> cases = {
        {"p 2 between two stations", Stations().Add(0, 0, 10).Add(100, 0, 20), 2.0, 1000, 25, 0, 11.0},
        {"p 1.5 at 50 and 150 m", Stations().Add(0, 0, 10).Add(200, 0, 20), 1.5, 1000, 50, 0,
         (10 * std::pow(50.0, -1.5) + 20 * std::pow(150.0, -1.5)) / (std::pow(50.0, -1.5) + std::pow(150.0, -1.5))},
        {"p 1.5 at 50 and 150 m, published figure", Stations().Add(0, 0, 10).Add(200, 0, 20), 1.5, 1000, 50, 0,
         11.613905},
        {"p 2: 999 m inside, 1001 m outside M 1000", Stations().Add(999, 0, 10).Add(0, 1001, 20), 2.0, 1000, 0, 0,
         10.0},
        {"p 1: 999 m inside, 1001 m outside", Stations().Add(999, 0, 10).Add(0, 1001, 20), 1.0, 1000, 0, 0, 10.0},
        {"p 1.5: 999 m inside, 1001 m outside", Stations().Add(999, 0, 10).Add(0, 1001, 20), 1.5, 1000, 0, 0, 10.0},
        {"p just above 2 compares squared distances with M squared",
         Stations().Add(999, 0, 10).Add(0, 1001, 20), 2.0005, 1000, 0, 0, 10.0},
        {"a station on the point weighs 1", Stations().Add(0, 0, 10).Add(1, 0, 20), 2.0, 1000, 0, 0, 15.0},
        {"p 1.0004 is 1/d", Stations().Add(0, 0, 10).Add(200, 0, 20), 1.0004, 1000, 50, 0, 12.5},
        {"none within reach", Stations().Add(5000, 0, 10).Add(0, 5000, 20), 2.0, 1000, 0, 0, Missing},
        {"missing values never weigh", Stations().Add(0, 0, -20000).Add(100, 0, 20), 2.0, 1000, 10, 0, 20.0},
        {"all values missing", Stations().Add(0, 0, -9999).Add(100, 0, -9999), 2.0, 1000, 10, 0, Missing},
        {"no station at all", Stations(), 2.0, 1000, 0, 0, Missing},
        {"-N itself is valid", Stations().Add(0, 0, -9998).Add(100, 0, 2), 2.0, 1000, 50, 0, -4998.0},
    };
    for (const DistanceCase& c : cases) {
        const IdwParameters idw = MakeIdwParameters(c.power, c.maximumDistance);
        // One element per station and the unused element 0, so even the case without stations
        // passes a real array.
        std::vector<double> scratch(c.stations.count() + 1, -1.0);
        const double value = IdwValue(c.stations.Set(), idw, scratch.data(), c.x, c.y);
        // The tolerance is half a unit of the sixth decimal, which is as far as the figure
        // 11.613905 goes.
        EXPECT_NEAR(value, c.expected, 5e-7) << c.name;
        // The isotropic form of the anisotropic function gives the same.
        const double stretched = AnisotropicIdwValue(c.stations.Set(), idw, 1.0, scratch.data(), c.x, c.y);
        // Compared exactly: a ratio of 1 must not even change the rounding.
        EXPECT_EQ(stretched, value) << c.name;
    }
}

// Station 3 lies 1001 m away, beyond the maximum of 1000, and station 4 is near but its value is
// missing; both must get weight 0 and not keep the initial -1.
TEST(StationInterpolation, WeightsAreLeftInTheScratchArray)
{
    Stations s = Stations().Add(0, 0, 10).Add(999, 0, 20).Add(1001, 0, 30).Add(5, 0, -10000);
    std::vector<double> scratch(s.count() + 1, -1.0);
    IdwValue(s.Set(), MakeIdwParameters(2.0, 1000), scratch.data(), 0, 0);
    EXPECT_EQ(scratch[1], 1.0);  // on the point
    EXPECT_EQ(scratch[2], 1.0 / (999.0 * 999.0));
    EXPECT_EQ(scratch[3], 0.0);
    EXPECT_EQ(scratch[4], 0.0);  // missing value
    // The code is the exponent in thousandths, so 1.0004 falls together with 1.
    EXPECT_EQ(MakeIdwParameters(1.5, 1000).powerCode, 1500);
    EXPECT_EQ(MakeIdwParameters(1.0004, 1000).powerCode, 1000);
    // For 2.0009 the bound is still 1000 squared, to be compared with squared distances; from
    // 2.001 on it is the plain distance.
    EXPECT_EQ(MakeIdwParameters(2.0009, 1000).bound, 1e6);
    EXPECT_EQ(MakeIdwParameters(2.001, 1000).bound, 1000.0);
}

// The ratio 0.5 halves distances along the main axis. At slope 0 station A counts at 50 m and B at
// 100 m, weights 4 to 1, which gives (4 * 10 + 20) / 5 = 12; at 90 degrees the roles change and
// the result is 18.
TEST(StationInterpolation, AnisotropyStretchesDistancesAlongTheRotatedMainAxis)
{
    // A east of the point, B north of it, both 100 m away.
    Stations map = Stations().Add(100, 0, 10).Add(0, 100, 20);
    const IdwParameters idw = MakeIdwParameters(2.0, 1000);
    std::vector<double> scratch(3);
    struct Case {
        double slopeDegrees, expected;
    };
    // Main axis east-west: A counts at 50 m; north-south: B does.
    for (const Case c : {Case{0.0, (10 / 2500.0 + 20 / 10000.0) / (1 / 2500.0 + 1 / 10000.0)},
                         Case{90.0, (10 / 10000.0 + 20 / 2500.0) / (1 / 2500.0 + 1 / 10000.0)}}) {
        const Rotation rotation{0.0, 0.0, c.slopeDegrees * Degree};
        // The copy brings the values along; only its coordinates are overwritten below.
        Stations rotated = map;
        RotateStations(rotation, map.count(), map.x.data(), map.y.data(), rotated.x.data(), rotated.y.data());
        double px, py;
        // The point needs the same rotation as the stations, or the distances would mix two
        // coordinate systems.
        RotatePoint(rotation, 0.0, 0.0, px, py);
        EXPECT_NEAR(AnisotropicIdwValue(rotated.Set(), idw, 0.5, scratch.data(), px, py), c.expected, 1e-9)
            << c.slopeDegrees;
    }
}

// A positive slope turns the coordinates by the negative angle. With 30 degrees (1100, 2000) goes
// to about (1086.6, 1950), while the corner (1000, 2000) stays where it is.
TEST(StationInterpolation, RotationTurnsAboutTheLowerLeftCorner)
{
    const Rotation rotation{1000.0, 2000.0, 30.0 * Degree};
    struct Case {
        double x, y;
    };
    for (const Case c : {Case{1100, 2000}, Case{1000, 2300}, Case{1000, 1700}, Case{400, 2500}, Case{1000, 2000}}) {
        double xr, yr;
        RotatePoint(rotation, c.x, c.y, xr, yr);
        const double dx = c.x - 1000, dy = c.y - 2000, a = -30.0 * Degree;
        EXPECT_NEAR(xr, 1000 + dx * std::cos(a) - dy * std::sin(a), 1e-9);
        EXPECT_NEAR(yr, 2000 + dx * std::sin(a) + dy * std::cos(a), 1e-9);
    }
}

// Column 2 holds nodata and must come out as -9999, not as a rotated -9999. Row 0 and column 0
// only fill up the arrays that count from 1.
TEST(StationInterpolation, CellCoordinatesAreRotatedExceptWhereTheyAreNodata)
{
    const Rotation rotation{0.0, 0.0, 20.0 * Degree};
    std::vector<double> x0(4), y0(4), x1 = {0, 100, -9999, 300}, y1 = {0, 50, -9999, 70};
    std::vector<double> rx0(4), ry0(4), rx1(4, 1.0), ry1(4, 1.0);
    double* x[2] = {x0.data(), x1.data()};
    double* y[2] = {y0.data(), y1.data()};
    double* rx[2] = {rx0.data(), rx1.data()};
    double* ry[2] = {ry0.data(), ry1.data()};
    RotateCellCoordinates(rotation, x, y, 1, 1, 3, -9999.0, rx, ry);
    for (int c = 1; c <= 3; ++c) {
        double ex = -9999.0, ey = -9999.0;
        if (x1[c] != -9999.0) RotatePoint(rotation, x1[c], y1[c], ex, ey);
        EXPECT_EQ(rx1[c], ex) << c;
        EXPECT_EQ(ry1[c], ey) << c;
    }
    EXPECT_EQ(rx1[0], 1.0);  // column 0 is not a cell
}

// Stations 1 and 2 are both 100 m from the point, so only the tie rule decides. Station 3 is
// nearer, at 50 m, but has no valid value and is passed over.
TEST(StationInterpolation, ThiessenTiesGoToTheLaterStationLapseRateTiesToTheEarlier)
{
    Stations s = Stations().Add(-100, 0, 1, 500).Add(100, 0, 2, 500).Add(0, 50, -10000, 500);
    std::vector<double> scratch(4, -1.0);
    EXPECT_EQ(ThiessenValue(s.Set(), scratch.data(), 0, 0), 2.0);
    // The scratch array holds squared distances, 100 * 100.
    EXPECT_EQ(scratch[1], 10000.0);
    EXPECT_EQ(scratch[3], -1.0);  // missing station untouched
    // With rate 0 and equal altitudes the result is the unchanged value of the chosen station,
    // which tells which one won.
    EXPECT_EQ(ThiessenLapseRateValue(s.Set(), MakeLapseRate(0.0, 0, -9999, false), 0, 0, 500), 1.0);
    EXPECT_EQ(ThiessenValue(Stations().Add(0, 0, -10000).Set(), scratch.data(), 0, 0), Missing);
    EXPECT_EQ(ThiessenLapseRateValue(Stations().Set(), MakeLapseRate(0.0, 0, -9999, false), 0, 0, 0), Missing);
}

// The arguments of MakeLapseRate are the lower rate, the inversion altitude, the upper rate and
// the P-type flag. From 500 to 1200 m with the inversion at 800, the lower rate applies to 300 m
// and the upper to 400 m: 2 + 300 * 0.002 - 400 * 0.006 = 0.2.
TEST(StationInterpolation, LapseRateMovesTheNearestStationToTheCellAltitude)
{
    struct Case {
        const char* name;
        double value, stationZ, cellZ;
        LapseRate lapse;
        double expected;
    };
    const std::vector<Case> cases = {
        {"no inversion", 10.0, 500, 1500, MakeLapseRate(-0.0065, 800, -9999, false), 3.5},
        {"inversion between station and cell", 2.0, 500, 1200, MakeLapseRate(0.002, 800, -0.006, false), 0.2},
        {"both below", 2.0, 500, 700, MakeLapseRate(0.002, 800, -0.006, false), 2.4},
        {"both above", 2.0, 900, 1200, MakeLapseRate(0.002, 800, -0.006, false), 0.2},
        {"station above, cell below", 2.0, 1200, 500, MakeLapseRate(0.002, 800, -0.006, false),
         2.0 + 400 * 0.006 - 300 * 0.002},
        {"upper rate -9999 ignores the inversion", 10.0, 500, 1500, MakeLapseRate(-0.0065, 800, -9999, false), 3.5},
        {"P-type keeps 0", 0.0, 500, 1500, MakeLapseRate(0.0004, -9999, -9999, true), 0.0},
        {"P-type moves other values", 2.0, 500, 1500, MakeLapseRate(0.0004, -9999, -9999, true), 2.4},
        {"not P-type moves 0", 0.0, 500, 1500, MakeLapseRate(0.0004, -9999, -9999, false), 0.4},
    };
    for (const Case& c : cases) {
        // The second station, 990 m from the point, has the value 99, so picking it would be far
        // off any expected result.
        Stations s = Stations().Add(0, 0, c.value, c.stationZ).Add(1000, 0, 99, 0);
        EXPECT_NEAR(ThiessenLapseRateValue(s.Set(), c.lapse, 10, 0, c.cellZ), c.expected, 1e-12) << c.name;
    }
}

// An empty text means the settings are accepted. The ratio may be 1 but not 0.
TEST(StationInterpolation, AnisotropySettingsOutsideTheirRangesAreRefused)
{
    EXPECT_EQ(AnisotropyError(30 * Degree, 1.0), "");  // slope with ratio 1 is accepted
    // The 1e-9 rad keep the slope just inside the limit of -90 degrees.
    EXPECT_EQ(AnisotropyError(-90 * Degree + 1e-9, 0.5), "");
    EXPECT_EQ(AnisotropyError(91 * Degree, 0.5), "FATAL: anisotropy slope has to range from -90 to +90 degree \n");
    EXPECT_EQ(AnisotropyError(0.0, 0.0), "FATAL: ratio of anisotropy has to range from +1 to >0 liegen");
    EXPECT_EQ(AnisotropyError(0.0, 1.01), "FATAL: ratio of anisotropy has to range from +1 to >0 liegen");
    EXPECT_EQ(AnisotropyErrorCode, 54);
}

}  // namespace

}  // namespace station_interpolation_test
}  // namespace
