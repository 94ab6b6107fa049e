// Solar geometry of the sub-model base: declination and equation of time of a day (a year of
// 365 days), the sun's elevation and azimuth, sunrise and sunset, and the lit part of the
// current step. Degrees are converted with the object's pi.
#include <algorithm>
#include <cmath>

#include "framework/sub_model.h"

namespace {

constexpr double DaysPerRadian = 58.09155423;  // 365 / 2pi
constexpr double LargestDeclination = 23.4;    // degrees
constexpr double DegreesPerHour = 15.0;
constexpr double SouthAzimuth = 3.14159265359;
constexpr double FullCircle = 6.28318530718;
constexpr double DarkStepLimit = 0.95;  // a step darker than this counts as night

}  // namespace

// Returns degrees. Day and month become a day of the year, whose cosine has its low ten days
// before the year ends: day 172 gives about +23.4, day 355 gives -23.4.
double SubModel::SolarDeclination(long day, int month)
{
    long dayOfYear = day;
    // The cap at 13 keeps the sum to months 1..12 for a larger month number.
    for (int m = 1; m < std::min(month, 13); ++m) dayOfYear += daysPerMonth[m];
    return -LargestDeclination * std::cos((static_cast<double>(dayOfYear) + 10.0) / DaysPerRadian);
}

// Returns hours, interpolated between the table's values in minutes for this month and the next:
// day 1 takes this month's value alone, day 16 of 31 weighs them 16/31 and 15/31. Month 12 reads
// entry 13 of the table.
double SubModel::EquationOfTime(long day, int month)
{
    const double days = daysPerMonth[month];
    const double d = static_cast<double>(day);
    return (days - d + 1.0) / days * equationOfTimeTable[month] / 60.0 +
           (d - 1.0) / days * equationOfTimeTable[month + 1] / 60.0;
}

double SubModel::SolarElevation(long day, int month, double lat, double lon,
                                double clockHour)
{
    const double radians = pi / 180.0;
    // Clock time becomes solar time: 6 degrees west of the reference meridian the sun runs 6 / 15
    // = 0.4 h behind the clock, before the equation of time is added.
    const double solarTime =
        clockHour - (referenceMeridian - lon) / DegreesPerHour + EquationOfTime(day, month);
    const double hourAngle = (12.0 - solarTime) * DegreesPerHour * radians;
    const double declination = SolarDeclination(day, month) * radians;
    // Rounding can carry the cosine of the zenith angle just past 1 when the sun stands at
    // the zenith.
    const double x = std::clamp(std::sin(lat * radians) * std::sin(declination) +
                                    std::cos(lat * radians) * std::cos(declination) *
                                        std::cos(hourAngle),
                                -1.0, 1.0);
    const double zenith = 180.0 * std::acos(x) / pi;
    return x >= 0.0 ? 90.0 - zenith : zenith - 90.0;
}

// Takes latitude and longitude in degrees but returns both angles in radians, the azimuth counted
// from north through east.
void SubModel::SunPosition(long day, int month, double& azimuth, double& elevation,
                           double lat, double lon, double clockHour)
{
    lat = std::fmod(lat, 360.0);
    lon = std::fmod(lon, 360.0);
    const double radians = pi / 180.0;
    const double declination = SolarDeclination(day, month) * radians;
    // Adding 24 before the remainder brings a solar time slightly below 0 back into the day: -0.5
    // becomes 23.5. The morning and afternoon test below relies on this.
    const double solarTime = std::fmod(EquationOfTime(day, month) + clockHour -
                                           (referenceMeridian - lon) / DegreesPerHour + 24.0,
                                       24.0);
    const double cosHourAngle = std::cos((12.0 - solarTime) / 12.0 * pi);
    const double s = std::clamp(std::sin(lat * radians) * std::sin(declination) +
                                    std::cos(lat * radians) * std::cos(declination) * cosHourAngle,
                                -1.0, 1.0);
    const double w = std::sqrt(1.0 - s * s);
    elevation = pi / 2.0 - std::acos(s);
    // With the sun at the zenith the azimuth is undefined; it is taken as south.
    const double x = w > 0.0 ? (std::cos(lat * radians) * std::sin(declination) -
                                std::sin(lat * radians) * std::cos(declination) * cosHourAngle) /
                                   w
                             : 1.0;
    azimuth = x > -1.0 && x < 1.0 ? std::acos(x) : SouthAzimuth;
    // The arc cosine covers only the eastern half, 0 to pi, so afternoon angles are mirrored to
    // the west: 2.0 becomes about 4.28.
    if (solarTime > 12.0) azimuth = FullCircle - azimuth;
}

// Cosine of the angle between two directions, 1 when they coincide. It takes zenith angles in
// radians, whereas SunPosition gives an elevation.
double SubModel::CosAngle(double azimuth1, double zenith1, double azimuth2, double zenith2)
{
    return std::cos(zenith1) * std::cos(zenith2) +
           std::sin(zenith1) * std::sin(zenith2) * std::cos(azimuth2 - azimuth1);
}

// Above 1 the sun stays up all day, below -1 it stays down; in between, its arc cosine gives the
// hour of sunrise.
double SubModel::SunsetArgument(long day, int month, double lat)
{
    const double radians = pi / 180.0;
    return std::tan(std::fmod(lat, 360.0) * radians) *
           std::tan(SolarDeclination(day, month) * radians);
}

void SubModel::SunriseSunset(long day, int month, double& rise, double& set, double lat,
                             double lon)
{
    lon = std::fmod(lon, 360.0);
    const double x = SunsetArgument(day, month, lat);
    // Polar day and polar night return the same pair, without the clock shift, so a caller must
    // ask SunsetArgument which of them holds.
    if (std::fabs(x) > 1.0) {
        rise = 24.0;
        set = 0.0;
        return;
    }
    if (x == 0.0) {
        rise = 6.0;
        set = 18.0;
    } else {
        // Solar hours, symmetric about noon: x = 0.5 gives sunrise at 4 and sunset at 20.
        rise = 12.0 / pi * std::acos(x);
        set = 24.0 - rise;
    }
    // Reverses the shift of SolarElevation, from solar to clock time; the results may leave 0..24.
    const double clockShift =
        (referenceMeridian - lon) / DegreesPerHour - EquationOfTime(day, month);
    rise += clockShift;
    set += clockShift;
}

void SubModel::DaylightFraction()
{
    const int stepMonth = static_cast<int>(month);
    double rise = 0.0, set = 0.0;
    SunriseSunset(day, stepMonth, rise, set, latitude, longitude);
    // Wraps both times into the day. The polar pair 24 and 0 becomes 0 and 0, so the stored times
    // cannot reveal a polar day.
    rise = std::fmod(rise + 24.0, 24.0);
    set = std::fmod(set + 24.0, 24.0);
    sunrise = rise;
    sunset = set;

    const double stepHours = timeInterval / 60.0;
    // The step ends at the current hour and reaches back by its length, at most 24 hours; start
    // can be negative.
    const double end = static_cast<double>(hour) + timeShift;
    const double length = timeInterval <= 1440.0 ? stepHours : 24.0;
    const double start = end - length;

    // Without sunrise and sunset the sun stays up all day (polar day) or down (polar night).
    const double polar = SunsetArgument(day, stepMonth, latitude);
    if (polar > 1.0 || polar < -1.0) {
        const bool night = polar < -1.0;
        darkHoursBeforeSunrise = 0.0;
        darkHoursAfterSunset = night ? length : 0.0;
        darkFraction = night ? 1.0 : 0.0;
        litFraction = 1.0 - darkFraction;
        nightFlag = night ? 1 : 0;
        return;
    }

    // Counts only a step that contains sunrise: 6 to 7 with sunrise at 6.5 gives 0.5. A step
    // wholly before sunrise is counted as dark after sunset below.
    darkHoursBeforeSunrise = start <= rise && rise < end ? rise - start : 0.0;
    if (set > rise) {
        if (rise < end && end < set)
            darkHoursAfterSunset = 0.0;
        else if (start < set && set < end)
            darkHoursAfterSunset = end - set;
        else
            darkHoursAfterSunset = stepHours;
    } else {
        // Here sunset has wrapped past midnight and night lies between set and rise: with set 1
        // and rise 5, a step from 2 to 3 is dark and one from 6 to 7 is lit.
        if (set > end)
            darkHoursAfterSunset = 0.0;
        else if (set > start)
            darkHoursAfterSunset = end - set;
        else if (rise > end)
            darkHoursAfterSunset = stepHours;
        else
            darkHoursAfterSunset = 0.0;
    }
    darkFraction = (darkHoursBeforeSunrise + darkHoursAfterSunset) / length;
    if (darkFraction > 1.0) darkFraction -= 1.0;
    // An hour with 58 dark minutes (0.967) becomes full night; one with 54 (0.9) keeps a lit
    // fraction of 0.1.
    if (darkFraction > DarkStepLimit) {
        darkFraction = 1.0;
        litFraction = 0.0;
        nightFlag = 1;
    } else {
        litFraction = 1.0 - darkFraction;
        nightFlag = 0;
    }
}
