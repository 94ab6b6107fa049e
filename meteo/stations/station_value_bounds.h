// The physical bounds of the station values of a meteorological variable, by its name in
// [meteo_names]: what a value within the nodata bound may be and still be a value of the
// variable's documented unit.
#pragma once
#include <limits>
#include <string>

#include "framework/value_range.h"

// The values a station may report for a variable, after the section's scaling factor: the
// physical bounds of the variable's unit. Radiation is bounded per hour of the step.
struct StationValueBounds {
    double lower = -std::numeric_limits<double>::infinity();
    double upper = std::numeric_limits<double>::infinity();
    double upperPerHour = 0.0;  // > 0: the upper bound is this times the hours of the step
    double scalingFactor = 1.0;
    std::string quantity;  // the variable and its unit, for the message

    // The range of a step of stepHours hours (0: not known yet, taken as a day).
    ValueRange Range(long stepHours) const;
    // The upper bound of such a step.
    double Upper(long stepHours) const;
};

// The bounds of the variable of [meteo_names] called name: temperatures -90..60 degC,
// relative humidities and relative sunshine 0..1, precipitation and wind speed >= 0, global
// and net radiation (Wh/m2 per step) at most what the top of the atmosphere gives with the
// sun in the zenith for the whole step; no bound for other names.
StationValueBounds BoundsOfVariable(const std::string& name, double scalingFactor);
