#pragma once
// The radiation correction of one cell and one sub-interval, and its temperature correction
// at the end of a step: plain functions of explicit inputs, no I/O, no global state.
// Angles in radians; radiation in Wh/m2 per sub-interval; temperatures in degC.

// Orientation of a cell's surface: its upward unit normal, x pointing north, y east, z up.
struct SurfaceNormal {
    double up = 1.0;     // cos(slope)
    double north = 0.0;  // sin(slope) * cos(aspect)
    double east = 0.0;   // sin(slope) * sin(aspect)
};

// Direction of the sun as a unit vector in the same frame.
struct SunVector {
    double up = 1.0;     // cos(zenith)
    double north = 0.0;  // sin(zenith) * cos(azimuth)
    double east = 0.0;   // sin(zenith) * sin(azimuth)
};

// slope and aspect in radians; the aspect is the downslope direction clockwise from north.
SurfaceNormal NormalOfSlope(double slope, double aspect);
// azimuth clockwise from north and zenith angle, radians.
SunVector SunDirection(double azimuth, double zenith);

// Cosine of the angle between sun and surface normal: cos(slope) cos(zenith) +
// sin(slope) sin(zenith) cos(azimuth - aspect). Negative when the sun is behind the plane.
inline double CosIncidence(const SurfaceNormal& n, const SunVector& s)
{
    return n.up * s.up + n.north * s.north + n.east * s.east;
}

// Weight of the clear-sky direct radiation that the cell receives relative to a beam
// perpendicular to it: 0 in shadow or with the sun behind the plane; the zenith cosine cz
// (a horizontal surface) under an overcast sky; never more than 5 cz.
inline double IncidenceWeight(double cosIncidence, bool shaded, bool overcast, double cz)
{
    double m = shaded || cosIncidence <= 0.0 ? 0.0 : cosIncidence;
    if (m > 0.0 && overcast) m = cz;
    return m < 5.0 * cz ? m : 5.0 * cz;
}

// Relative sunshine below which the sky counts as overcast.
constexpr double OvercastSunshine = 0.1;
// Correction factor above which the temperature follows its logarithm.
constexpr double LogarithmicFactor = 0.2;
// -ln(0.2) to four decimals: the correction at factors up to LogarithmicFactor.
constexpr double LowFactorCorrection = 1.6094;

// Temperature corrected for exposure: T + ln(f) * scaling * sunshine above the factor 0.2,
// else T - 1.6094 * scaling * sunshine when the step had sun (sunlit), T without sun.
// sunshine: relative sunshine duration 0..1.
double CorrectedTemperature(double temperature, double factor, double scaling, double sunshine,
                            bool sunlit);
