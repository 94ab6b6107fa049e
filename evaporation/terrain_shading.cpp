#include "evaporation/terrain_shading.h"

#include <cmath>
#include <limits>

namespace {

constexpr double South = 3.14159265359;
constexpr double East = 1.570796326795;
constexpr double West = 4.7123889803850005;
// Beyond 45 degrees from north or south a ray steps by columns, else by rows.
constexpr double DiagonalCosine = 0.707106781;

// A ray's walk: it steps along the main axis every step and along the minor axis whenever
// the Bresenham error reaches 0.
struct Walk {
    long mainSteps;    // n: cells along the main axis of the raster
    long minorSlope;   // k: minor steps per n main steps
    double drop;       // m of line height lost per step
    int dr, dc;        // row and column step
    bool byColumns;
};

// One ray from (row, column); the start cell itself is not assigned.
void March(const ShadowTerrain& t, const Walk& w, int row, int column, unsigned char* shadow)
{
    const long ncols = t.ncols;
    const double* height = t.height;
    long index = (row - 1) * ncols + (column - 1);
    double h = height[index];
    // A ray that starts outside the catchment carries no terrain.
    if (std::isnan(h)) h = -std::numeric_limits<double>::infinity();
    long error = -(w.mainSteps / 2);
    // Steps of the index along the main and the minor axis.
    const long mainIndex = w.byColumns ? w.dc : w.dr * ncols;
    const long minorIndex = w.byColumns ? w.dr * ncols : w.dc;
    int r = row, c = column;
    for (;;) {
        h -= w.drop;
        index += mainIndex;
        error += w.minorSlope;
        if (w.byColumns) {
            c += w.dc;
            if (error >= 0) {
                r += w.dr;
                index += minorIndex;
                error -= w.mainSteps;
            }
        } else {
            r += w.dr;
            if (error >= 0) {
                c += w.dc;
                index += minorIndex;
                error -= w.mainSteps;
            }
        }
        if (r < 1 || r > t.nrows || c < 1 || c > t.ncols) return;
        const double e = height[index];
        if (std::isnan(e)) continue;
        if (h > e) {
            shadow[index] = 1;
        } else {
            shadow[index] = 0;
            h = e;
        }
    }
}

}  // namespace

RayDirections RayDirectionsOf(double azimuth)
{
    return {azimuth <= South ? 1 : -1, azimuth <= East || azimuth > West ? 1 : -1};
}

void TraceShadows(const ShadowTerrain& t, double azimuth, double elevation, unsigned char* shadow)
{
    if (t.nrows < 1 || t.ncols < 1) return;
    const RayDirections d = RayDirectionsOf(azimuth);
    const double ca = std::cos(azimuth), sa = std::sin(azimuth);
    const double rise = std::tan(elevation);
    Walk w{};
    w.dr = d.row;
    w.dc = -d.column;
    w.byColumns = std::fabs(ca) <= DiagonalCosine;
    if (w.byColumns) {
        w.mainSteps = t.ncols;
        w.minorSlope = static_cast<long>(std::trunc(std::fabs(t.ncols * ca / sa)));
        w.drop = std::fabs(t.cellsize / sa) * rise;
    } else {
        w.mainSteps = t.nrows;
        w.minorSlope = static_cast<long>(std::trunc(std::fabs(t.nrows * sa / ca)));
        w.drop = std::fabs(t.cellsize / ca) * rise;
    }

    // Start rows from the edge away from the sun towards it: one ray at the sun-side column
    // of each, then rays from every column of the sun-side row, the sun-side column last.
    const int sunColumn = d.column > 0 ? t.ncols : 1;
    const int firstRow = d.row > 0 ? t.nrows : 1;
    const int sunRow = d.row > 0 ? 1 : t.nrows;
    for (int r = firstRow; r != sunRow; r -= d.row) March(t, w, r, sunColumn, shadow);
    if (d.column > 0)
        for (int c = 1; c <= t.ncols; ++c) March(t, w, sunRow, c, shadow);
    else
        for (int c = t.ncols; c >= 1; --c) March(t, w, sunRow, c, shadow);
}
