/*
 * Derives the geometry of a station network and uses it for bilinear interpolation. The direction
 * that most neighbour pairs share gives a rotation, and in the rotated frame the mean spacings
 * east and north set the size of search windows. Through these windows each cell gets four
 * surrounding stations, chosen from positions alone. BilinearValue then applies them to the
 * current values and falls back on inverse distances where the four corners cannot be used.
 * Station number 0 means none throughout.
 */
#include "meteo/interpolation/station_network.h"

#include <cmath>
#include <vector>

namespace {

constexpr double Pi = 3.14159265359;
constexpr double HalfPi = 1.570796326795;
constexpr double Unset = -9999.0;

double Distance2(const double* x, const double* y, int i, int j)
{
    const double dx = x[j] - x[i], dy = y[j] - y[i];
    return dx * dx + dy * dy;
}

// Nearest neighbour of every station, avoiding a neighbour that already points back unless the
// pointing-back one is clearly (1 %) nearer; 0 for a station without one.
std::vector<int> Neighbours(int count, const double* x, const double* y)
{
    std::vector<int> nb(count + 1, 0);
    for (int i = 1; i <= count; ++i) {
        int best = 0, candidate = 0;
        for (int j = 1; j <= count; ++j) {
            if (j == i) continue;
            if (best == 0 || Distance2(x, y, i, j) < Distance2(x, y, i, best)) {
                candidate = j;
                // Only stations handled earlier can point back, as later entries are still 0. With
                // two stations, 1 takes 2, and 2 then finds only a neighbour that points back and
                // stays at 0, so the pair counts once.
                if (nb[j] != i) best = j;
            }
        }
        // The factor acts on squared distances: against a best neighbour at 100 m the candidate
        // has to be nearer than about 99.5 m.
        if (best != 0 && Distance2(x, y, i, best) > 0.0 &&
            Distance2(x, y, i, candidate) * 1.01 < Distance2(x, y, i, best))
            best = candidate;
        nb[i] = best;
    }
    return nb;
}

}  // namespace

NetworkOrientation OrientStationNetwork(int count, const double* x, const double* y)
{
    const std::vector<int> nb = Neighbours(count, x, y);
    std::vector<double> degrees(count + 1, 0.0);
    std::vector<int> classOf(count + 1, -1);
    int classCount[18] = {};
    for (int i = 1; i <= count; ++i) {
        if (nb[i] == 0) continue;  // no neighbour: no direction
        double theta = std::atan2(y[nb[i]] - y[i], x[nb[i]] - x[i]);
        // A connecting line has no sense of direction, so opposite angles are folded together: 170
        // degrees becomes -10.
        if (theta > HalfPi) theta -= Pi;
        if (theta < -HalfPi) theta += Pi;
        degrees[i] = theta * 180.0 / Pi;
        // Classes are 10 degrees wide and centred on multiples of 10, with opposite directions
        // sharing one. For example, 87 gives 92 and class 9, while -87 gives 278, then 27, and
        // also class 9.
        classOf[i] = static_cast<int>(std::floor(std::fmod(degrees[i] + 365.0, 360.0) / 10.0)) % 18;
        ++classCount[classOf[i]];
    }
    int prevailing = 0;
    // Of equally full classes the lowest one wins.
    for (int k = 1; k < 18; ++k)
        if (classCount[k] > classCount[prevailing]) prevailing = k;

    double sum = 0.0;
    int members = 0;
    for (int i = 1; i <= count; ++i) {
        if (classOf[i] != prevailing) continue;
        double m = std::fmod(degrees[i] + 360.0, 180.0);
        // Class 0 straddles the wrap at 180: -3 degrees has become 177 and must return to -3, or
        // it would fail the range test below and distort the mean.
        if (prevailing == 0 && m > 5.0) m -= 180.0;
        if (m >= 10.0 * prevailing - 5.0 && m <= 10.0 * prevailing + 5.0) {
            sum += m;
            ++members;
        }
    }
    NetworkOrientation orientation;
    if (members > 0) {
        double slope = sum / members;
        // Rows and columns of a mesh stand at right angles, so a mean of 87 degrees is used as -3.
        if (slope > 45.0) slope -= 90.0;
        if (std::fabs(slope) > 0.001) {
            orientation.slopeDegrees = slope;
            orientation.ratio = 0.995;
        }
    }
    return orientation;
}

AverageDistances ComputeAverageDistances(int count, const double* xr, const double* yr)
{
    double eastSum = 0.0, northSum = 0.0;
    int eastCount = 0, northCount = 0;
    for (int i = 1; i <= count; ++i) {
        double east = Unset, north = Unset;
        for (int j = 1; j <= count; ++j) {
            if (j == i) continue;
            const double dx = xr[j] - xr[i], dy = yr[j] - yr[i];
            const double d = std::sqrt(dx * dx + dy * dy);
            // Each neighbour counts for one direction only, by its larger component, and with its
            // full distance: dx = 300 and dy = 400 is a northern neighbour at 500 m. Southern and
            // western ones are passed over, as the pair is seen from its other end.
            if (std::fabs(dy) > std::fabs(dx)) {
                if (dy > 0.0 && (d < north || north < -1000.0)) north = d;
            } else if (dx > 0.0 && (d < east || east < -1000.0)) {
                east = d;
            }
        }
        // Stations on the eastern or northern edge may have no such neighbour and are left out of
        // that mean.
        if (east > -1000.0) eastSum += east, ++eastCount;
        if (north > -1000.0) northSum += north, ++northCount;
    }
    AverageDistances spacing;
    if (eastCount > 0) spacing.horizontal = eastSum / eastCount;
    if (northCount > 0) spacing.vertical = northSum / northCount;
    return spacing;
}

int FindStationInWindow(int count, const double* xr, const double* yr, double px, double py, double xLow,
                        double xHigh, double yLow, double yHigh)
{
    // The first station by number is returned, not the nearest, and the limits themselves lie
    // outside. A window around offset 0 could return the starting station itself, so callers keep
    // one axis away from 0.
    for (int i = 1; i <= count; ++i)
        if (xr[i] > px + xLow && xr[i] < px + xHigh && yr[i] > py + yLow && yr[i] < py + yHigh) return i;
    return 0;
}

LookupCorners ChooseLookupStations(int count, const double* xr, const double* yr, const AverageDistances& spacing,
                                   double cx, double cy)
{
    LookupCorners c = {0, 0, 0, 0};
    int nearest = 0;
    double best = 0.0;
    for (int i = 1; i <= count; ++i) {
        const double dx = xr[i] - cx, dy = yr[i] - cy;
        const double d2 = dx * dx + dy * dy;
        if (nearest == 0 || d2 < best) best = d2, nearest = i;
    }
    if (nearest == 0) return c;

    const double f = spacing.windowFactor, h = spacing.horizontal, v = spacing.vertical;
    // A missing station is handed on as 0, so every corner reached through it is missing too.
    auto from = [&](int p, double xLow, double xHigh, double yLow, double yHigh) {
        return p == 0 ? 0 : FindStationInWindow(count, xr, yr, xr[p], yr[p], xLow, xHigh, yLow, yHigh);
    };
    auto east = [&](int p) { return from(p, (1 - f) * h, (1 + f) * h, -f * v, f * v); };
    auto west = [&](int p) { return from(p, -(1 + f) * h, -(1 - f) * h, -f * v, f * v); };
    auto north = [&](int p) { return from(p, -f * h, f * h, (1 - f) * v, (1 + f) * v); };
    auto south = [&](int p) { return from(p, -f * h, f * h, -(1 + f) * v, -(1 - f) * v); };
    int& ne = c[0];
    int& nw = c[1];
    int& sw = c[2];
    int& se = c[3];
    const int s = nearest;
    const double dx = xr[s] - cx, dy = yr[s] - cy;
    // The nearest station takes the corner it forms as seen from the cell, and the others are
    // reached from it step by step, so the order of the assignments matters. A difference of
    // exactly 0 counts as west or south, which makes a station at the cell itself the south-west
    // corner.
    if (dx > 0.0 && dy > 0.0) {
        ne = s, nw = west(s), sw = south(nw), se = south(s);
    } else if (dy > 0.0) {
        nw = s, sw = south(s), se = east(sw), ne = east(s);
    } else if (dx > 0.0) {
        se = s, sw = west(s), nw = north(sw), ne = north(s);
    } else {
        sw = s, nw = north(s), ne = east(nw), se = east(s);
    }
    return c;
}

void ChooseLookupStationRows(const StationSet& rotated, const AverageDistances& spacing, double** cellX,
                             double** cellY, int firstRow, int lastRow, const int (*columnRanges)[2],
                             double** zone, double** mpiRegions, double gridNodata, int rank,
                             LookupStations& lookup)
{
    const double ownRank = rank;
#pragma omp parallel for schedule(runtime)
    for (int r = firstRow; r <= lastRow; ++r)
        for (int c = columnRanges[r][0]; c <= columnRanges[r][1]; ++c) {
            // Skipped cells keep whatever lookup already holds for them.
            if (zone[r][c] == gridNodata || mpiRegions[r][c] != ownRank) continue;
            lookup.at(r, c) =
                ChooseLookupStations(rotated.count, rotated.x, rotated.y, spacing, cellX[r][c], cellY[r][c]);
        }
}

double BilinearValue(const StationSet& s, const LookupCorners& corners, const IdwParameters& idw, double ratio,
                     double* scratch, double x, double y)
{
    // Works on a copy, since a station missing in this record may be valid in the next and the
    // stored corners must stay.
    LookupCorners c = corners;
    for (int& station : c)
        if (station != 0 && !s.Valid(station)) station = 0;
    const bool missing = c[0] == 0 || c[1] == 0 || c[2] == 0 || c[3] == 0;
    if (!missing && c[0] == c[1] && c[1] == c[2] && c[2] == c[3]) return s.value[c[0]];
    const int ne = c[0], nw = c[1], sw = c[2], se = c[3];
    // Equal coordinates would make a divisor below 0.
    if (missing || s.x[ne] == s.x[nw] || s.y[sw] == s.y[nw])
        return AnisotropicIdwValue(s, idw, ratio, scratch, x, y);
    // u runs from 0 at the north-west corner to 1 at the north-east one, w from 0 there to 1 at
    // the south-west one. With u = 0.25, w = 0.5 and values nw 10, ne 20, sw 30, se 40 the result
    // is 22.5. Neither is limited to 0..1, so a point outside the corners is extrapolated.
    const double u = (x - s.x[nw]) / (s.x[ne] - s.x[nw]);
    const double w = (y - s.y[nw]) / (s.y[sw] - s.y[nw]);
    return (1 - u) * (1 - w) * s.value[nw] + u * (1 - w) * s.value[ne] + (1 - u) * w * s.value[sw] +
           u * w * s.value[se];
}
