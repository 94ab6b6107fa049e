/*
 * Builds small station sets for tests by chained Add calls and hands them out as the pointer view
 * that the interpolation functions take.
 */
#pragma once
#include <vector>

#include "meteo/interpolation/station_interpolation.h"

namespace kelvotest {

// Stations held as the interpolator holds them (arrays 1..n), viewed as a StationSet.
struct Stations {
    std::vector<double> x{0.0}, y{0.0}, altitude{0.0}, value{0.0};
    double nodataBound = 9998.0;

    // The value comes before the altitude, which may be left out.
    Stations& Add(double sx, double sy, double v, double z = 0.0)
    {
        x.push_back(sx), y.push_back(sy), value.push_back(v), altitude.push_back(z);
        return *this;
    }
    int count() const { return static_cast<int>(x.size()) - 1; }
    double Missing() const { return -nodataBound - 1.0; }
    // The set points into the vectors, so it is valid only until the next Add or the end of this
    // object.
    StationSet Set() const
    {
        StationSet s;
        s.count = count();
        s.x = x.data(), s.y = y.data(), s.altitude = altitude.data(), s.value = value.data();
        s.nodataBound = nodataBound;
        return s;
    }
};

}  // namespace kelvotest
