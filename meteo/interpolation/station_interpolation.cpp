/*
 * Turns the station values of the current record into a value at one point, by inverse distances
 * or from the nearest valid station. The inverse-distance calls choose a weight formula from the
 * exponent's code once per point and then sum over the stations. A fixed point can instead keep
 * its result of StationWeights and combine it with ValidStations in IdwValueOfWeights. The
 * anisotropic form needs stations and point turned by the same Rotation beforehand. No state is
 * kept between calls, and station arrays start at index 1.
 */
#include "meteo/interpolation/station_interpolation.h"

#include <cmath>

namespace {

constexpr double HalfPi = 1.570796326795;
constexpr double NoInversion = -9998.0;  // inversion heights and upper rates at or below it: none

// The weight of a valid station at distance components (dx, dy) by the exponent's code: 0
// beyond the maximum distance, a coinciding station counting as 1 m away.
template <int PowerCode>
double StationWeight(const IdwParameters& idw, double dx, double dy)
{
    double d2 = dx * dx + dy * dy;
    double w = 0.0;
    if (PowerCode == 2000) {
        if (d2 == 0.0) d2 = 1.0;
        // The bound is M squared here, so no root is needed: dx = 3000 and dy = 4000 give d2 =
        // 25000000, and with M = 5000 the station still counts, with weight 4e-8.
        if (d2 <= idw.bound) w = 1.0 / d2;
    } else if (PowerCode == 1000) {
        if (d2 == 0.0) d2 = 1.0;
        const double d = std::sqrt(d2);
        if (d <= idw.bound) w = 1.0 / d;
    } else {
        if (d2 <= 0.0) d2 = 1.0;
        const double d = std::sqrt(d2);
        // General exponent, bound in plain metres: d = 100 with p = 1.5 weighs 0.001.
        if (d <= idw.bound) w = std::pow(d, -idw.power);
    }
    return w;
}

// The weighted mean over the valid stations, weight(i) giving station i's weight. Weights and
// sums run in station order, in one pass. The station values are held in a local, since the
// scratch array is written in the loop.
template <typename Weight>
double WeightedMean(const StationSet& s, double* __restrict scratch, Weight weight)
{
    const double* __restrict sv = s.value;
    const double lowest = -s.nodataBound;
    const int count = s.count;
    double weightSum = 0.0, weightedSum = 0.0;
    for (int i = 1; i <= count; ++i) {
        double w = 0.0;
        // A NaN value fails this comparison too, so it is left out like a missing one and gets
        // weight 0 in scratch.
        if (sv[i] >= lowest) {
            w = weight(i);
            if (w > 0.0) {
                weightSum += w;
                weightedSum += w * sv[i];
            }
        }
        scratch[i] = w;
    }
    // Without this return a point with no station in reach would divide 0 by 0.
    if (count < 1 || weightSum == 0.0) return s.Missing();
    // Values 10 and 20 at 1000 m and 2000 m with p = 2 have weights 1e-6 and 2.5e-7, which gives
    // 12.
    return weightedSum / weightSum;
}

// The weighting shared by the isotropic and the anisotropic form; Stretch multiplies the x
// difference by ratio.
template <int PowerCode, bool Stretch>
double WeightedValue(const StationSet& s, const IdwParameters& idw, double ratio, double* scratch, double x, double y)
{
    const double* __restrict sx = s.x;
    const double* __restrict sy = s.y;
    return WeightedMean(s, scratch, [&](int i) {
        // The stretch comes before the distance test, so the maximum distance applies to the
        // stretched distance: with ratio 0.5 a station 2000 m away along x counts as 1000 m away.
        const double dx = Stretch ? (sx[i] - x) * ratio : sx[i] - x;
        return StationWeight<PowerCode>(idw, dx, sy[i] - y);
    });
}

template <bool Stretch>
double WeightedValueByCode(const StationSet& s, const IdwParameters& idw, double ratio, double* scratch, double x,
                           double y)
{
    // The code becomes a template argument here, so the station loop does not have to test it;
    // codes other than 2000 and 1000 take the pow path.
    switch (idw.powerCode) {
        case 2000: return WeightedValue<2000, Stretch>(s, idw, ratio, scratch, x, y);
        case 1000: return WeightedValue<1000, Stretch>(s, idw, ratio, scratch, x, y);
        default: return WeightedValue<0, Stretch>(s, idw, ratio, scratch, x, y);
    }
}

template <int PowerCode>
void StationWeightsOf(const StationSet& s, const IdwParameters& idw, double ratio, double x, double y, double* weights)
{
    // Validity is not looked at, so the weights outlast a change of the station values. A ratio of
    // 1 leaves the x difference exactly as it is in the isotropic form.
    for (int i = 1; i <= s.count; ++i)
        weights[i] = StationWeight<PowerCode>(idw, (s.x[i] - x) * ratio, s.y[i] - y);
}

}  // namespace

IdwParameters MakeIdwParameters(double power, double maximumDistance)
{
    IdwParameters idw;
    idw.power = power;
    // Rounding down sends exponents slightly above 2 to the fast path as well: 2.0005 gives code
    // 2000 and is computed as a plain square. Code and bound belong together, so changing one in
    // an existing object breaks the distance test.
    idw.powerCode = static_cast<int>(std::floor(1000.0 * power));
    idw.bound = idw.powerCode == 2000 ? maximumDistance * maximumDistance : maximumDistance;
    return idw;
}

double IdwValue(const StationSet& stations, const IdwParameters& idw, double* scratch, double x, double y)
{
    return WeightedValueByCode<false>(stations, idw, 1.0, scratch, x, y);
}

double AnisotropicIdwValue(const StationSet& rotated, const IdwParameters& idw, double ratio, double* scratch,
                           double x, double y)
{
    return WeightedValueByCode<true>(rotated, idw, ratio, scratch, x, y);
}

void StationWeights(const StationSet& stations, const IdwParameters& idw, double ratio, double x, double y,
                    double* weights)
{
    switch (idw.powerCode) {
        case 2000: return StationWeightsOf<2000>(stations, idw, ratio, x, y, weights);
        case 1000: return StationWeightsOf<1000>(stations, idw, ratio, x, y, weights);
        default: return StationWeightsOf<0>(stations, idw, ratio, x, y, weights);
    }
}

std::vector<int> ValidStations(const StationSet& stations)
{
    // The list holds for one record only and has to be built again when the station values change.
    std::vector<int> valid;
    for (int i = 1; i <= stations.count; ++i)
        if (stations.Valid(i)) valid.push_back(i);
    return valid;
}

double IdwValueOfWeights(const StationSet& stations, const std::vector<int>& valid, const double* weights)
{
    const double* __restrict sv = stations.value;
    double weightSum = 0.0, weightedSum = 0.0;
    // Running through the stations in ascending order adds the terms in the same order as
    // WeightedMean, which keeps the rounding of the two ways alike.
    for (const int i : valid) {
        const double w = weights[i];
        if (w > 0.0) {
            weightSum += w;
            weightedSum += w * sv[i];
        }
    }
    if (stations.count < 1 || weightSum == 0.0) return stations.Missing();
    return weightedSum / weightSum;
}

double ThiessenValue(const StationSet& s, double* scratch, double x, double y)
{
    // best is a squared distance, so stations more than 1e10 m away are never taken.
    double result = s.Missing(), best = 1e20;
    for (int i = 1; i <= s.count; ++i) {
        if (!s.Valid(i)) continue;
        const double dx = s.x[i] - x, dy = s.y[i] - y;
        const double d2 = dx * dx + dy * dy;
        // Entries of missing stations are not written and keep what the array held before.
        scratch[i] = d2;
        if (d2 <= best) {
            best = d2;
            result = s.value[i];
        }
    }
    return result;
}

LapseRate MakeLapseRate(double rate, double inversionHeight, double upperRate, bool pType)
{
    LapseRate lapse;
    lapse.rate = rate;
    lapse.pType = pType;
    // The inversion height is taken over only together with an upper rate; otherwise both keep the
    // defaults of LapseRate, which ThiessenLapseRateValue reads as no inversion.
    if (upperRate > NoInversion) {
        lapse.inversionHeight = inversionHeight;
        lapse.upperRate = upperRate;
    }
    return lapse;
}

double ThiessenLapseRateValue(const StationSet& s, const LapseRate& lapse, double x, double y, double z)
{
    int nearest = 0;
    double best = 1e20;
    for (int i = 1; i <= s.count; ++i) {
        if (!s.Valid(i)) continue;
        const double dx = s.x[i] - x, dy = s.y[i] - y;
        const double d2 = dx * dx + dy * dy;
        if (d2 < best) {
            best = d2;
            nearest = i;
        }
    }
    if (nearest == 0) return s.Missing();
    const double v = s.value[nearest];
    // This has to come before the lapse terms, which would turn the 0 into another value.
    if (lapse.pType && v == 0.0) return 0.0;
    const double zs = s.altitude[nearest], h = lapse.inversionHeight;
    const double a = lapse.rate, b = lapse.upperRate;
    if (h <= NoInversion) return v + (z - zs) * a;
    // The path from station to point is split at the inversion, each part with its own rate. With
    // v = 10, zs = 500, h = 1000, z = 1500, a = -0.006 and b = 0.004 the result is 10 - 3 + 2 = 9.
    // An altitude equal to h belongs to the lower layer.
    if (zs <= h) return z <= h ? v + (z - zs) * a : v + (h - zs) * a + (z - h) * b;
    return z > h ? v + (z - zs) * b : v + (h - zs) * b + (z - h) * a;
}

void RotatePoint(const Rotation& rotation, double x, double y, double& xRotated, double& yRotated)
{
    const double dx = x - rotation.xll, dy = y - rotation.yll;
    const double r = std::sqrt(dx * dx + dy * dy);
    double theta;
    // At the centre itself dy is 0 as well, but then r is 0 and the angle has no effect.
    if (dx == 0.0)
        theta = dy > 0.0 ? HalfPi : -HalfPi;
    else
        theta = std::atan2(dy, dx);
    // Taking the slope off brings points of the main axis onto the x axis: with a slope of a
    // quarter turn, a point 100 m north of the centre lands 100 m east of it.
    const double turned = theta - rotation.slope;
    xRotated = rotation.xll + r * std::cos(turned);
    yRotated = rotation.yll + r * std::sin(turned);
}

void RotateStations(const Rotation& rotation, int count, const double* x, const double* y, double* xRotated,
                    double* yRotated)
{
    for (int i = 1; i <= count; ++i) RotatePoint(rotation, x[i], y[i], xRotated[i], yRotated[i]);
}

void RotateCellCoordinates(const Rotation& rotation, double** coordX, double** coordY, int firstRow, int lastRow,
                           int ncols, double gridNodata, double** xRotated, double** yRotated)
{
#pragma omp parallel for schedule(runtime)
    for (int r = firstRow; r <= lastRow; ++r)
        for (int c = 1; c <= ncols; ++c) {
            // The nodata mark must pass through unturned, or later comparisons with gridNodata
            // would no longer find these cells. Each row is written by one thread only.
            if (coordX[r][c] == gridNodata)
                xRotated[r][c] = yRotated[r][c] = gridNodata;
            else
                RotatePoint(rotation, coordX[r][c], coordY[r][c], xRotated[r][c], yRotated[r][c]);
        }
}

std::string AnisotropyError(double slope, double ratio)
{
    // Both checks are written as negated ranges so that NaN is rejected too.
    if (!(slope >= -HalfPi && slope <= HalfPi)) return "FATAL: anisotropy slope has to range from -90 to +90 degree \n";
    if (!(ratio > 0.0 && ratio <= 1.0)) return "FATAL: ratio of anisotropy has to range from +1 to >0 liegen";
    return "";
}
