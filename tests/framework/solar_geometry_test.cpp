/*
 * Checks the sun geometry of SubModel against closed forms computed here, so the expected values
 * do not come from the code under test. The fixture builds one module without input data; the
 * tests pass date and position as arguments or set them through Step, which runs DaylightFraction
 * and leaves its results in the module's fields. Times are clock hours of the reference meridian
 * at 15 degrees, so solar noon at that longitude falls at 12 minus the equation of time.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "framework/sub_model.h"

namespace {
namespace solar_geometry_test {

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr double Radians = Pi / 180.0;

// Closed forms, written out independently: a 365-day year with February 28, the
// equation of time interpolated linearly between first-of-month values (minutes).
const int MonthDays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// Entry 13 repeats January so that December can interpolate towards it; entry 0 repeats December
// and keeps the months 1-based.
const double FirstOfMonthEoT[14] = {11.3, -3.2, -13.6, -12.6, -4.2, 2.8,  2.5,
                                    -3.5, -6.3, -0.3,  10.0,  16.4, 11.3, -3.2};

// January 1 is day 1, so March 1 gives 1 + 31 + 28 = 60; there is no leap day.
int DayOfYear(int day, int month)
{
    int n = day;
    for (int m = 1; m < month; ++m) n += MonthDays[m];
    return n;
}

double Declination(int day, int month)
{
    return -23.4 * std::cos(2.0 * Pi * (DayOfYear(day, month) + 10) / 365.0);
}

double EquationOfTimeHours(int day, int month)
{
    // The month's own length sets the share: February 15 is 14/28 = 0.5, giving (-13.6 - 12.6) / 2
    // = -13.1 minutes, or -0.2183 h.
    const double share = (day - 1.0) / MonthDays[month];
    return ((1.0 - share) * FirstOfMonthEoT[month] + share * FirstOfMonthEoT[month + 1]) / 60.0;
}

// A module that is made without reading a section; the tests set its position and date.
class SolarGeometryTest : public ::testing::Test {
protected:
    SolarGeometryTest() : sun(code, nullptr, "solar", SubModelSettings{}, 1, false)
    {
        sun.referenceMeridian = 15.0;
        sun.longitude = 15.0;
    }

    // DaylightFraction for a step of the interval ending at the given hour.
    void Step(double lat, long day, long month, long hour, double interval)
    {
        sun.latitude = lat;
        sun.day = day;
        sun.month = month;
        sun.hour = hour;
        sun.timeInterval = interval;
        sun.DaylightFraction();
    }

    // Must stay declared before sun: the constructor of sun writes its result here, and a later
    // initialiser would set it back to -1.
    int code = -1;
    SubModel sun;
};

TEST_F(SolarGeometryTest, DeclinationAndEquationOfTimeFollowTheirClosedForms)
{
    ASSERT_EQ(code, 0);
    EXPECT_NEAR(sun.SolarDeclination(1, 1), -23.0, 0.05);
    EXPECT_NEAR(sun.SolarDeclination(21, 6), 23.4, 0.005);
    const int dates[][2] = {{1, 1}, {21, 6}, {15, 2}, {28, 2}, {1, 3}, {23, 9}, {31, 12}};
    for (const auto& date : dates) {
        SCOPED_TRACE(std::to_string(date[0]) + "." + std::to_string(date[1]));
        EXPECT_NEAR(sun.SolarDeclination(date[0], date[1]), Declination(date[0], date[1]), 1e-7);
        EXPECT_NEAR(sun.EquationOfTime(date[0], date[1]), EquationOfTimeHours(date[0], date[1]),
                    1e-12);
    }
    EXPECT_NEAR(sun.EquationOfTime(31, 12), -0.0455376, 1e-7);
    EXPECT_DOUBLE_EQ(sun.EquationOfTime(1, 3), -12.6 / 60.0);
}

TEST_F(SolarGeometryTest, SunriseAndSunsetAreClockTimesOfTheReferenceMeridian)
{
    double rise = 0.0, set = 0.0;
    sun.SunriseSunset(21, 6, rise, set, 47.0, 15.0);
    EXPECT_NEAR(rise, 4.181809, 1e-6);
    EXPECT_NEAR(set, 19.868191, 1e-6);
    // Half the day length in hours, from the hour angle of sunset: about 7.843 h here. The
    // equation of time of -0.025 h moves sunrise and sunset 1.5 minutes later.
    const double halfDay =
        12.0 / Pi * std::acos(-std::tan(47.0 * Radians) * std::tan(Declination(21, 6) * Radians));
    EXPECT_NEAR(rise, 12.0 - halfDay - EquationOfTimeHours(21, 6), 1e-7);

    // At the equator every day has 12 hours; 5 degrees west of the meridian is 20 minutes later.
    sun.SunriseSunset(15, 2, rise, set, 0.0, 10.0);
    EXPECT_NEAR(set - rise, 12.0, 1e-12);
    EXPECT_NEAR(rise, 6.0 + 5.0 / 15.0 - EquationOfTimeHours(15, 2), 1e-12);

    // At 70 degrees the product of the tangents is about 1.19, outside the range of acos, so the
    // sun does not set; the polar day is marked by rise 24 and set 0.
    sun.SunriseSunset(21, 6, rise, set, 70.0, 15.0);
    EXPECT_EQ(rise, 24.0);
    EXPECT_EQ(set, 0.0);
}

TEST_F(SolarGeometryTest, ElevationAtSolarNoonAndMidnightFollowsFromLatitudeAndDeclination)
{
    struct Case {
        double lat;
        int day, month;
    };
    const Case cases[] = {
        {47.0, 21, 6}, {47.0, 15, 1}, {0.0, 23, 9}, {-33.9, 10, 11}, {23.0, 21, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lat);
        const double d = Declination(c.day, c.month);
        const double noon = 12.0 - EquationOfTimeHours(c.day, c.month);
        EXPECT_NEAR(sun.SolarElevation(c.day, c.month, c.lat, 15.0, noon),
                    90.0 - std::fabs(c.lat - d), 1e-6);
        // At midnight the sun lies below the horizon; its depression comes out positive.
        EXPECT_NEAR(sun.SolarElevation(c.day, c.month, c.lat, 15.0, noon + 12.0),
                    90.0 - std::fabs(c.lat + d), 1e-6);

        double azimuth = 0.0, elevation = 0.0;
        sun.SunPosition(c.day, c.month, azimuth, elevation, c.lat, 15.0, noon);
        EXPECT_NEAR(elevation / Radians, 90.0 - std::fabs(c.lat - d), 1e-6);
        // At -33.9 in November and at 23.0 on June 21 (declination 23.4) the noon sun stands in
        // the north, so the check for south applies to the other three cases.
        if (c.lat > d) {
            EXPECT_NEAR(azimuth, Pi, 1e-6);  // due south
        }
        // Azimuth runs clockwise from north in radians, so three hours before noon lies in the
        // eastern half and three hours after noon in the western half.
        sun.SunPosition(c.day, c.month, azimuth, elevation, c.lat, 15.0, noon - 3.0);
        EXPECT_GT(azimuth, 0.0);
        EXPECT_LT(azimuth, Pi);
        sun.SunPosition(c.day, c.month, azimuth, elevation, c.lat, 15.0, noon + 3.0);
        EXPECT_GT(azimuth, Pi);
        EXPECT_LT(azimuth, 2.0 * Pi);
    }
}

TEST_F(SolarGeometryTest, DaylightFractionSplitsTheStepAtSunriseAndSunset)
{
    struct Case {
        const char* name;
        double lat;
        long day, month, hour;
        double interval, lit, dark;
        int night;
    };
    const Case cases[] = {
        {"daily step at the equator", 0.0, 15, 2, 24, 1440.0, 0.5, 0.5, 0},
        {"hour before noon in summer", 47.0, 21, 6, 12, 60.0, 1.0, 0.0, 0},
        {"hour before 3 h in winter", 47.0, 15, 1, 3, 60.0, 0.0, 1.0, 1},
        {"polar day, hourly", 70.0, 21, 6, 1, 60.0, 1.0, 0.0, 0},
        {"polar day, daily", 70.0, 21, 6, 24, 1440.0, 1.0, 0.0, 0},
        {"polar night, hour before noon", 70.0, 21, 12, 12, 60.0, 0.0, 1.0, 1},
        {"polar night, daily", 70.0, 21, 12, 24, 1440.0, 0.0, 1.0, 1},
        {"southern polar night in June", -75.0, 21, 6, 12, 60.0, 0.0, 1.0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Step(c.lat, c.day, c.month, c.hour, c.interval);
        EXPECT_NEAR(sun.litFraction, c.lit, 1e-12);
        EXPECT_NEAR(sun.darkFraction, c.dark, 1e-12);
        EXPECT_EQ(sun.nightFlag, c.night);
    }

    // The daily step at the equator: dark from 0 h to sunrise and from sunset to 24 h.
    Step(0.0, 15, 2, 24, 1440.0);
    // Sunrise is at 6.218 h and sunset at 18.218 h, so 6.218 + 5.782 = 12 hours are dark, half the
    // step.
    EXPECT_NEAR(sun.darkHoursBeforeSunrise, 6.0 - EquationOfTimeHours(15, 2), 1e-12);
    EXPECT_NEAR(sun.darkHoursAfterSunset, 24.0 - (18.0 - EquationOfTimeHours(15, 2)), 1e-12);

    // An hour that sunrise cuts: lit from sunrise on.
    double rise = 0.0, set = 0.0;
    sun.SunriseSunset(21, 6, rise, set, 47.0, 15.0);
    Step(47.0, 21, 6, 5, 60.0);
    // The step runs from 4 h to 5 h and the sun rises at 4.1818 h: 0.1818 h dark, 0.8182 h lit. As
    // the step lasts one hour, its fractions equal hours.
    EXPECT_NEAR(sun.darkHoursBeforeSunrise, rise - 4.0, 1e-12);
    EXPECT_NEAR(sun.litFraction, 5.0 - rise, 1e-12);
}

TEST_F(SolarGeometryTest, WeightingHelpersGiveZeroWhereTheyWouldDivideByZero)
{
    EXPECT_EQ(sun.Product(2.5, -4.0), -10.0);
    EXPECT_EQ(sun.WeightedMean(1, 3, 0, 0), 0.0);
    EXPECT_EQ(sun.WeightedMean(1, 3, 1, 1), 2.0);
    EXPECT_EQ(sun.WeightedMean(1, 3, 3, 1), 1.5);
    EXPECT_EQ(sun.RatioProduct(2, 5, 5), 0.0);
    EXPECT_EQ(sun.RatioProduct(2, 5, 3), 5.0);
    // The second and fourth arguments are angles from the vertical: at 0 the direction points
    // straight up, so its azimuth of 1.0 has no effect.
    EXPECT_NEAR(sun.CosAngle(1.0, 0.0, 2.5, 0.7), std::cos(0.7), 1e-15);
    EXPECT_NEAR(sun.CosAngle(0.3, Pi / 2, 0.3 + Pi, Pi / 2), -1.0, 1e-15);
    EXPECT_NEAR(sun.CosAngle(0.3, 0.4, 0.3, 0.4), 1.0, 1e-15);
}

}  // namespace

}  // namespace solar_geometry_test
}  // namespace
