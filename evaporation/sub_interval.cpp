/*
 * Cuts a step into equal sub-intervals and finds how much of each is dark, when to place the sun
 * and how much beam energy arrives. SunTime needs the Darkness that DarkPart gave for the same
 * interval, and the lit share scales the radiation. No state is kept between calls.
 */
#include "evaporation/sub_interval.h"

#include <cmath>

namespace {

constexpr double SolarConstant = 1367.0;  // W/m2
constexpr double Transmittance = 0.86;
constexpr double AirMassScale = 0.9;
constexpr double NightDarkness = 0.95;  // a sub-interval darker than this is night

}  // namespace

SubInterval NthSubInterval(double stepEnd, double stepHours, int count, int j)
{
    const double length = stepHours / count;
    const double centre = stepEnd - (1.0 - (j + 0.5) / count) * stepHours;
    return {centre - length / 2.0, centre, centre + length / 2.0};
}

Darkness DarkPart(const SubInterval& interval, double sunrise, double sunset)
{
    const double e = interval.start, f = interval.end, u = f - e;
    Darkness dark;
    dark.beforeSunrise = e <= sunrise && sunrise < f ? sunrise - e : 0.0;
    double h = 0.0;
    if (sunset > sunrise) {
        if (sunrise < f && f < sunset)
            h = 0.0;
        else if (e < sunset && sunset < f)
            h = f - sunset;
        else
            h = u;
    } else {
        // Sunset before sunrise on the clock: the night spans midnight.
        if (sunset > f)
            h = 0.0;
        else if (sunset > e)
            h = f - sunset;
        else if (sunrise > f)
            h = u;
        else
            h = 0.0;
    }
    dark.afterSunset = h;
    dark.fraction = (dark.beforeSunrise + h) / u;
    // When sunset and then sunrise both fall inside, the two parts overlap by a whole interval.
    // For 0 to 24 with sunset 1 and sunrise 5, (5 + 23) / 24 - 1 leaves the 4 dark hours.
    if (dark.fraction > 1.0) dark.fraction -= 1.0;
    if (dark.fraction > NightDarkness) {
        dark.fraction = 1.0;
        dark.night = true;
    }
    return dark;
}

double SunTime(const SubInterval& interval, const Darkness& dark)
{
    const double u = interval.end - interval.start;
    // For 6 to 7 with sunrise 6.5 this is 6.5 + 0.5 - 0.25 = 6.75.
    return interval.centre + dark.beforeSunrise - dark.fraction * u / 2.0;
}

double ClearSkyDirectRadiation(double hours, double litFraction, double elevation, double cz)
{
    // The negated test also returns 0 for a NaN elevation, and the limit keeps cz away from zero
    // in the division below.
    if (!(elevation > LowestSunElevation)) return 0.0;
    return SolarConstant * hours * litFraction * std::pow(Transmittance, AirMassScale / cz);
}
