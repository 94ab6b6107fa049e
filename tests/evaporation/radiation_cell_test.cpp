// The per-cell radiation and temperature correction and the sub-interval timing, against
// values computed here from geometry and closed forms.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "evaporation/radiation_cell.h"
#include "evaporation/sub_interval.h"

namespace {
namespace radiation_cell_test {

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr double Degrees = Pi / 180.0;

using Vec = std::array<double, 3>;  // north, east, up

Vec Cross(const Vec& a, const Vec& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double Dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Cosine of the angle between the sun and the normal of a plane spanned by its steepest
// downslope line and its horizontal contour line.
double PlaneIncidence(double slopeDeg, double aspectDeg, double azimuthDeg, double zenithDeg)
{
    const double s = slopeDeg * Degrees, a = aspectDeg * Degrees;
    const Vec down{std::cos(a) * std::cos(s), std::sin(a) * std::cos(s), -std::sin(s)};
    const Vec contour{-std::sin(a), std::cos(a), 0.0};
    Vec normal = Cross(contour, down);
    if (normal[2] < 0.0) normal = {-normal[0], -normal[1], -normal[2]};
    const double z = zenithDeg * Degrees, az = azimuthDeg * Degrees;
    const Vec sun{std::sin(z) * std::cos(az), std::sin(z) * std::sin(az), std::cos(z)};
    return Dot(normal, sun) / std::sqrt(Dot(normal, normal));
}

double Incidence(double slopeDeg, double aspectDeg, double azimuthDeg, double zenithDeg)
{
    return CosIncidence(NormalOfSlope(slopeDeg * Degrees, aspectDeg * Degrees),
                        SunDirection(azimuthDeg * Degrees, zenithDeg * Degrees));
}

TEST(RadiationCell, IncidenceIsTheDotProductOfSunVectorAndPlaneNormal)
{
    struct Case {
        double slope, aspect, azimuth, zenith;
    };
    const Case cases[] = {{30, 180, 180, 60}, {0, 0, 123, 40},  {45, 90, 270, 30},
                          {20, 315, 100, 75}, {60, 10, 350, 80}, {89, 200, 200, 89}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.slope << " " << c.aspect << " " << c.azimuth << " " << c.zenith);
        EXPECT_NEAR(Incidence(c.slope, c.aspect, c.azimuth, c.zenith),
                    PlaneIncidence(c.slope, c.aspect, c.azimuth, c.zenith), 1e-14);
    }
    // 30 degrees facing south, sun due south at zenith 60: the slope sees the sun at 30
    // degrees from its normal and gets 1.732051 times the horizontal plane.
    const double cz = std::cos(60.0 * Degrees);
    EXPECT_NEAR(IncidenceWeight(Incidence(30, 180, 180, 60), false, false, cz) / cz, 1.732051, 5e-7);
}

TEST(RadiationCell, IncidenceWeightHonoursShadowSunBehindOvercastAndTheLimit)
{
    const double lowSun = 85.0;  // zenith, degrees
    const double cz = std::cos(lowSun * Degrees);
    const double facing = Incidence(80, 180, 180, lowSun);   // steep slope facing a low sun
    const double away = Incidence(80, 0, 180, lowSun);       // the same slope facing north
    ASSERT_GT(facing, 5.0 * cz);
    ASSERT_LT(away, 0.0);
    struct Case {
        double cosIncidence;
        bool shaded, overcast;
        double expected;
    };
    const Case cases[] = {
        {facing, false, false, 5.0 * cz},  // limited to five times the horizontal plane
        {facing, true, false, 0.0},        // in shadow
        {facing, false, true, cz},         // overcast: counts as horizontal
        {away, false, false, 0.0},         // sun behind the plane
        {away, false, true, 0.0},          // behind the plane also when overcast
        {0.3, false, false, 0.3},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(IncidenceWeight(c.cosIncidence, c.shaded, c.overcast, cz), c.expected)
            << c.cosIncidence << " " << c.shaded << " " << c.overcast;
}

TEST(RadiationCell, ClearSkyDirectRadiationFollowsTheTransmittanceOverTheAirMass)
{
    // 1367 W/m2 * 0.86^(0.9 / cz) for one hour.
    EXPECT_NEAR(ClearSkyDirectRadiation(1.0, 1.0, Pi / 2.0, 1.0), 1193.485, 5e-4);
    EXPECT_NEAR(ClearSkyDirectRadiation(1.0, 1.0, Pi / 6.0, 0.5), 1041.995, 5e-4);
    // Scales with the hours and the lit part of the sub-interval.
    EXPECT_DOUBLE_EQ(ClearSkyDirectRadiation(0.25, 0.4, Pi / 6.0, 0.5),
                     0.1 * ClearSkyDirectRadiation(1.0, 1.0, Pi / 6.0, 0.5));
    // No direct radiation with the sun at or below 0.017 rad.
    EXPECT_EQ(ClearSkyDirectRadiation(1.0, 1.0, 0.017, std::sin(0.017)), 0.0);
    EXPECT_EQ(ClearSkyDirectRadiation(1.0, 1.0, -0.2, std::sin(-0.2)), 0.0);
    EXPECT_GT(ClearSkyDirectRadiation(1.0, 1.0, 0.0171, std::sin(0.0171)), 0.0);
}

TEST(RadiationCell, TemperatureCorrectionBranchesMeetAtFactorPointTwo)
{
    const double t = 12.5, scaling = 2.0, sunshine = 0.7;
    // Just above 0.2 the logarithm, at 0.2 the constant 1.6094: equal to four decimals.
    const double above = CorrectedTemperature(t, 0.2 + 1e-12, scaling, sunshine, true);
    const double at = CorrectedTemperature(t, 0.2, scaling, sunshine, true);
    EXPECT_NEAR(above, at, 1e-4);
    EXPECT_NEAR(at, t - 1.6094 * scaling * sunshine, 1e-12);
    EXPECT_NEAR(CorrectedTemperature(t, 1.5, scaling, sunshine, true), t + std::log(1.5) * scaling * sunshine,
                1e-12);
    EXPECT_DOUBLE_EQ(CorrectedTemperature(t, 1.0, scaling, sunshine, true), t);
    // A step without sun leaves the temperature as it is.
    EXPECT_DOUBLE_EQ(CorrectedTemperature(t, 0.0, scaling, sunshine, false), t);
}

TEST(SubInterval, SubIntervalsCoverTheStepInEqualParts)
{
    for (int j = 0; j < 4; ++j) {
        const SubInterval s = NthSubInterval(13.0, 1.0, 4, j);
        EXPECT_NEAR(s.start, 12.0 + 0.25 * j, 1e-12);
        EXPECT_NEAR(s.end, 12.25 + 0.25 * j, 1e-12);
        EXPECT_NEAR(s.centre, 12.125 + 0.25 * j, 1e-12);
    }
    const SubInterval day = NthSubInterval(24.0, 24.0, 1, 0);
    EXPECT_DOUBLE_EQ(day.start, 0.0);
    EXPECT_DOUBLE_EQ(day.end, 24.0);
}

TEST(SubInterval, DarkPartAndSunTimeFollowSunriseAndSunset)
{
    struct Case {
        double start, end, sunrise, sunset;
        double before, after, fraction;
        bool night;
        double sunTime;
    };
    const Case cases[] = {
        {10, 11, 6, 18, 0, 0, 0, false, 10.5},         // full daylight
        {5.5, 6.5, 6, 18, 0.5, 0, 0.5, false, 6.25},   // sunrise inside: sun in the lit half
        {17.5, 18.5, 6, 18, 0, 0.5, 0.5, false, 17.75},  // sunset inside
        {0, 24, 6, 18, 6, 6, 0.5, false, 12},         // a whole day
        {2, 3, 6, 18, 0, 1, 1, true, 0},               // night before sunrise
        {22, 23, 6, 18, 0, 1, 1, true, 0},             // night after sunset
        {5, 6, 6, 18, 0, 1, 1, true, 0},               // ends at sunrise
        {5.9, 6.9, 5.92, 18, 0.02, 0, 0.02, false, 6.41},  // a sliver of darkness
        // Sunset before sunrise on the clock (a shifted clock): dark from 2 to 4.
        {1, 2, 4, 2, 0, 0, 0, false, 1.5},
        {2.5, 3.5, 4, 2, 0, 1, 1, true, 0},
        {3.5, 4.5, 4, 2, 0.5, 0, 0.5, false, 4.25},
        {1.5, 2.5, 4, 2, 0, 0.5, 0.5, false, 1.75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << "-" << c.end << " rise " << c.sunrise << " set " << c.sunset);
        const SubInterval s{c.start, (c.start + c.end) / 2.0, c.end};
        const Darkness d = DarkPart(s, c.sunrise, c.sunset);
        EXPECT_NEAR(d.beforeSunrise, c.before, 1e-12);
        EXPECT_NEAR(d.afterSunset, c.after, 1e-12);
        EXPECT_NEAR(d.fraction, c.fraction, 1e-12);
        EXPECT_EQ(d.night, c.night);
        if (!c.night) {
            EXPECT_NEAR(SunTime(s, d), c.sunTime, 1e-12);
        }
    }
}

}  // namespace

}  // namespace radiation_cell_test
}  // namespace
