/*
 * Maps a variable name to the limits its station values must keep, and those limits to a
 * ValueRange for a given step length. BoundsOfVariable fills the record; Range then asks Upper for
 * the high side, because a radiation limit grows with the step while the other limits stay fixed.
 */
#include "meteo/stations/station_value_bounds.h"

#include <cmath>

namespace {

constexpr double SolarConstant = 1367.0;         // W/m2 at the mean distance of the sun
constexpr double PerihelionFactor = 1.0344;      // the largest orbital factor (early January)
constexpr double WattHoursPerHour = SolarConstant * PerihelionFactor;  // Wh/m2 per hour of the step
constexpr long UnknownStepHours = 24;            // the step until two records were taken

}  // namespace

double StationValueBounds::Upper(long stepHours) const
{
    // A positive upperPerHour takes precedence, so a fixed upper set beside it has no effect.
    if (upperPerHour <= 0.0) return upper;
    // A step of 0 counts as 24 hours: 1367 * 1.0344 * 24 gives 33936.5952 Wh/m2, against 1414.0248
    // for a step of 1.
    const double hours = static_cast<double>(stepHours > 0 ? stepHours : UnknownStepHours);
    // Rounded to the micro-unit the message prints: the bound as written lies within it.
    return std::round(upperPerHour * hours * 1e6) / 1e6;
}

ValueRange StationValueBounds::Range(long stepHours) const
{
    const double high = Upper(stepHours);
    // The infinite defaults of the struct mean "no bound": precipitation ends in AtLeast(0),
    // net_radiation in AtMost.
    const bool hasLow = lower > -std::numeric_limits<double>::infinity();
    const bool hasHigh = high < std::numeric_limits<double>::infinity();
    if (hasLow && hasHigh) return ValueRange::Within(lower, high);
    if (hasLow) return ValueRange::AtLeast(lower);
    if (hasHigh) return ValueRange::AtMost(high);
    return ValueRange::Finite();
}

StationValueBounds BoundsOfVariable(const std::string& name, double scalingFactor)
{
    StationValueBounds b;
    b.scalingFactor = scalingFactor;
    b.quantity = name;
    // Names must match exactly, case included; any other name keeps both infinite defaults and a
    // quantity without a unit.
    if (name == "temperature" || name == "temperature_14" || name == "temperature_night") {
        b.lower = -90.0;
        b.upper = 60.0;
        b.quantity += ", degC";
    } else if (name == "air_humidity" || name == "air_humidity_14") {
        b.lower = 0.0;
        b.upper = 1.0;
        b.quantity += ", relative humidity as a fraction of 1";
    } else if (name == "sunshine_duration") {
        b.lower = 0.0;
        b.upper = 1.0;
        b.quantity += ", relative sunshine as a fraction of 1";
    } else if (name == "precipitation") {
        b.lower = 0.0;
        b.quantity += ", mm per step";
    } else if (name == "wind_speed") {
        b.lower = 0.0;
        b.quantity += ", m/s";
    } else if (name == "global_radiation") {
        b.lower = 0.0;
        b.upperPerHour = WattHoursPerHour;
        b.quantity += ", Wh/m2 per step";
    } else if (name == "net_radiation") {
        // The lower bound stays infinite, so negative net radiation is accepted.
        b.upperPerHour = WattHoursPerHour;
        b.quantity += ", Wh/m2 per step";
    }
    return b;
}
