#include "evaporation/terrain_shading.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double South = 3.14159265359;
constexpr double East = 1.570796326795;
constexpr double West = 4.7123889803850005;
// Beyond 45 degrees from north or south a ray steps by columns, else by rows.
constexpr double DiagonalCosine = 0.707106781;
// Rays marched side by side: their line heights are independent chains of work.
constexpr int GroupSize = 8;

// How every ray of one sun position walks: one step along the main axis (columns or rows)
// each time, and one along the minor axis whenever the Bresenham error reaches 0.
struct Walk {
    long n;              // cells along the main axis of the raster
    long k;              // minor steps per n main steps
    double drop;         // m of line height lost per step
    long mainIndex;      // index change of a main step
    long minorIndex;     // index change of a minor step
    int mainStep;        // +1 or -1 along the main axis
    int minorStep;       // +1 or -1 along the minor axis
    int mainCount;       // cells along the main axis
    int minorCount;      // cells along the minor axis
    bool byColumns;
};

// A ray under way: its cell, line height, place on the minor axis and the main steps left
// before it reaches the raster's edge.
struct Ray {
    long index;
    double h;
    int minorAt;
    long stepsLeft;
};

// A ray from (row, column); the start cell itself is not assigned. A cell outside the
// catchment lies at minus infinity: a ray that starts there carries no terrain, and one that
// passes it keeps its line height.
Ray StartRay(const ShadowTerrain& t, const Walk& w, int row, int column)
{
    const long index = static_cast<long>(row - 1) * t.ncols + (column - 1);
    const int mainAt = w.byColumns ? column : row;
    return {index, t.height[index], w.byColumns ? row : column,
            w.mainStep > 0 ? w.mainCount - mainAt : mainAt - 1};
}

inline void Visit(const double* height, unsigned char* shadow, long index, double& h)
{
    const double e = height[index];
    if (h > e) {
        shadow[index] = 1;
    } else {
        shadow[index] = 0;
        h = e;
    }
}

// Walks a ray on from the Bresenham error it has reached until it leaves the raster.
void MarchOn(const ShadowTerrain& t, const Walk& w, Ray& ray, long error, unsigned char* shadow)
{
    for (; ray.stepsLeft > 0; --ray.stepsLeft) {
        ray.h -= w.drop;
        ray.index += w.mainIndex;
        error += w.k;
        if (error >= 0) {
            ray.minorAt += w.minorStep;
            if (ray.minorAt < 1 || ray.minorAt > w.minorCount) return;
            ray.index += w.minorIndex;
            error -= w.n;
        }
        Visit(t.height, shadow, ray.index, ray.h);
    }
}

// Marches count rays, given in the order in which they overwrite one another, side by side.
// All rays share the Bresenham error, so they step together; at one step they stand on
// different cells, and a ray later in the order reaches any cell at a later step than an
// earlier one, so each cell ends with the value of the last ray in the order, as when the
// rays go one after the other. When a ray would leave, every ray goes on alone, in order.
// Count is a constant for full groups, so that the rays' heights and cells stay in registers.
template <int FixedCount>
void MarchGroup(const ShadowTerrain& t, const Walk& w, Ray* rays, int runtimeCount, unsigned char* shadow)
{
    const int count = FixedCount > 0 ? FixedCount : runtimeCount;
    double h[GroupSize] = {};
    long index[GroupSize] = {};
    int minorAt[GroupSize] = {};
    long together = rays[0].stepsLeft;
    for (int j = 0; j < count; ++j) {
        h[j] = rays[j].h;
        index[j] = rays[j].index;
        minorAt[j] = rays[j].minorAt;
        together = std::min(together, rays[j].stepsLeft);
    }
    // The rays' range on the minor axis: they stay inside while its ends do.
    int lowest = minorAt[0], highest = minorAt[0];
    for (int j = 1; j < count; ++j) {
        lowest = std::min(lowest, minorAt[j]);
        highest = std::max(highest, minorAt[j]);
    }
    const int lowestAtStart = lowest;
    const double* height = t.height;
    const double drop = w.drop;
    long error = -(w.n / 2);
    long i = 0;
    for (; i < together; ++i) {
        long move = w.mainIndex;
        if (error + w.k >= 0) {
            if (lowest + w.minorStep < 1 || highest + w.minorStep > w.minorCount) break;
            lowest += w.minorStep;
            highest += w.minorStep;
            move += w.minorIndex;
            error -= w.n;
        }
        error += w.k;
#pragma GCC unroll 8
        for (int j = 0; j < count; ++j) {
            h[j] -= drop;
            index[j] += move;
            Visit(height, shadow, index[j], h[j]);
        }
    }
    const int shift = lowest - lowestAtStart;
    for (int j = 0; j < count; ++j) {
        Ray& ray = rays[j];
        ray.h = h[j];
        ray.index = index[j];
        ray.minorAt = minorAt[j] + shift;
        ray.stepsLeft -= i;
        MarchOn(t, w, ray, error, shadow);
    }
}

// Rays in their order from the given start cells: (row, column) of the n-th from start(n).
template <typename StartCell>
void MarchAll(const ShadowTerrain& t, const Walk& w, int rayCount, StartCell start, unsigned char* shadow)
{
    Ray rays[GroupSize];
    for (int first = 0; first < rayCount; first += GroupSize) {
        const int count = std::min(GroupSize, rayCount - first);
        for (int j = 0; j < count; ++j) {
            int row = 0, column = 0;
            start(first + j, row, column);
            rays[j] = StartRay(t, w, row, column);
        }
        if (count == GroupSize)
            MarchGroup<GroupSize>(t, w, rays, count, shadow);
        else
            MarchGroup<0>(t, w, rays, count, shadow);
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
    const int dr = d.row, dc = -d.column;
    Walk w{};
    w.byColumns = std::fabs(ca) <= DiagonalCosine;
    if (w.byColumns) {
        w.n = t.ncols;
        w.k = static_cast<long>(std::trunc(std::fabs(t.ncols * ca / sa)));
        w.drop = std::fabs(t.cellsize / sa) * rise;
        w.mainIndex = dc;
        w.minorIndex = static_cast<long>(dr) * t.ncols;
        w.mainStep = dc;
        w.minorStep = dr;
        w.mainCount = t.ncols;
        w.minorCount = t.nrows;
    } else {
        w.n = t.nrows;
        w.k = static_cast<long>(std::trunc(std::fabs(t.nrows * sa / ca)));
        w.drop = std::fabs(t.cellsize / ca) * rise;
        w.mainIndex = static_cast<long>(dr) * t.ncols;
        w.minorIndex = dc;
        w.mainStep = dr;
        w.minorStep = dc;
        w.mainCount = t.nrows;
        w.minorCount = t.ncols;
    }

    // Start rows from the edge away from the sun towards it: one ray at the sun-side column
    // of each, then rays from every column of the sun-side row, the sun-side column last.
    const int sunColumn = d.column > 0 ? t.ncols : 1;
    const int firstRow = d.row > 0 ? t.nrows : 1;
    const int sunRow = d.row > 0 ? 1 : t.nrows;
    MarchAll(t, w, t.nrows - 1, [&](int n, int& row, int& column) {
        row = firstRow - n * d.row;
        column = sunColumn;
    }, shadow);
    MarchAll(t, w, t.ncols, [&](int n, int& row, int& column) {
        row = sunRow;
        column = d.column > 0 ? 1 + n : t.ncols - n;
    }, shadow);
}
