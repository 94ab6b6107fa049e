/*
 * Turns slope and sun angles into unit vectors of one frame, so that their dot product is the
 * cosine of incidence, and shifts a temperature by the correction factor.
 */
#include "evaporation/radiation_cell.h"

#include <cmath>

SurfaceNormal NormalOfSlope(double slope, double aspect)
{
    const double s = std::sin(slope);
    return {std::cos(slope), s * std::cos(aspect), s * std::sin(aspect)};
}

SunVector SunDirection(double azimuth, double zenith)
{
    const double s = std::sin(zenith);
    return {std::cos(zenith), s * std::cos(azimuth), s * std::sin(azimuth)};
}

double CorrectedTemperature(double temperature, double factor, double scaling, double sunshine,
                            bool sunlit)
{
    // Testing first keeps a factor of 0 away from the logarithm; both branches meet at 0.2.
    if (factor > LogarithmicFactor) return temperature + std::log(factor) * scaling * sunshine;
    return temperature - LowFactorCorrection * scaling * sunshine * (sunlit ? 1.0 : 0.0);
}
