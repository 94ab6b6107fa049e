// Terrain shadows on small rasters of 100 m cells, with the drop of the line height per cell
// computed here from the sun's elevation.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <utility>
#include <vector>

#include "evaporation/terrain_shading.h"

namespace {
namespace radiation_shading_test {

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr double Degrees = Pi / 180.0;
const double Outside = -std::numeric_limits<double>::infinity();

using Cell = std::pair<int, int>;  // row, column from 1

// A flat raster of 0 m with heights set per cell.
struct Raster {
    Raster(int rows, int columns) : nrows(rows), ncols(columns), height(rows * columns, 0.0) {}
    double& At(int r, int c) { return height[(r - 1) * ncols + (c - 1)]; }

    // Catchment cells in shadow after tracing with the sun at azimuth and elevation (radians).
    std::set<Cell> Shaded(double azimuth, double elevation)
    {
        std::vector<unsigned char> shadow(height.size(), 0);
        TraceShadows({nrows, ncols, 100.0, height.data()}, azimuth, elevation, shadow.data());
        std::set<Cell> cells;
        for (int r = 1; r <= nrows; ++r)
            for (int c = 1; c <= ncols; ++c)
                if (shadow[(r - 1) * ncols + (c - 1)] && At(r, c) != Outside) cells.insert({r, c});
        return cells;
    }

    int nrows, ncols;
    std::vector<double> height;
};

std::set<Cell> Columns(int rows, int first, int last)
{
    std::set<Cell> cells;
    for (int r = 1; r <= rows; ++r)
        for (int c = first; c <= last; ++c) cells.insert({r, c});
    return cells;
}

std::set<Cell> Rows(int columns, int first, int last)
{
    std::set<Cell> cells;
    for (int r = first; r <= last; ++r)
        for (int c = 1; c <= columns; ++c) cells.insert({r, c});
    return cells;
}

TEST(TerrainShading, RayDirectionsFollowTheQuadrantOfTheSun)
{
    struct Case {
        double azimuth;
        int column, row;
    };
    const Case cases[] = {
        {0.0, 1, 1},          {Pi / 4, 1, 1},        {Pi / 2, 1, 1},  // exactly east: +1, +1
        {Pi / 2 + 1e-9, 1, -1}, {Pi, 1, -1},                           // exactly south: +1, -1
        {Pi + 1e-9, -1, -1},  {3 * Pi / 2, -1, -1},  {3 * Pi / 2 + 1e-9, -1, 1},
        {2 * Pi - 1e-9, -1, 1},
    };
    for (const Case& c : cases) {
        const RayDirections d = RayDirectionsOf(c.azimuth);
        EXPECT_EQ(d.column, c.column) << c.azimuth;
        EXPECT_EQ(d.row, c.row) << c.azimuth;
    }
}

TEST(TerrainShading, WallOnTheWestEdgeShadesAsFarAsTheLineHeightReaches)
{
    const double west = 3 * Pi / 2;
    // 30 degrees: the line falls by 100 m * tan(30) = 57.735 m per cell, so a 100 m wall
    // shades column 2 (42.3 m above it) and no further (-15.5 m at column 3).
    const double drop30 = 100.0 * std::tan(30.0 * Degrees);
    ASSERT_GT(100.0 - drop30, 0.0);
    ASSERT_LT(100.0 - 2 * drop30, 0.0);
    Raster low(5, 5);
    for (int r = 1; r <= 5; ++r) low.At(r, 1) = 100.0;
    EXPECT_EQ(low.Shaded(west, 30 * Degrees), Columns(5, 2, 2));

    // 45 degrees: 100 m per cell; a 1000 m wall shades every column east of it.
    Raster high(5, 5);
    for (int r = 1; r <= 5; ++r) high.At(r, 1) = 1000.0;
    EXPECT_EQ(high.Shaded(west, 45 * Degrees), Columns(5, 2, 5));

    // A wall outside the catchment casts no shadow.
    Raster outside(5, 5);
    for (int r = 1; r <= 5; ++r) outside.At(r, 1) = Outside;
    EXPECT_TRUE(outside.Shaded(west, 30 * Degrees).empty());
    // Nor does a high cell that lies outside the catchment in mid-raster, and the line
    // passes over it unchanged: the wall in column 1 still shades column 3.
    Raster hole(5, 5);
    for (int r = 1; r <= 5; ++r) hole.At(r, 1) = 1000.0, hole.At(r, 2) = Outside;
    EXPECT_EQ(hole.Shaded(west, 45 * Degrees), Columns(5, 3, 5));
}

TEST(TerrainShading, SunExactlyEastOrSouthShadesAwayFromTheSun)
{
    // East (pi/2): a 250 m wall on the east edge shades two columns west of it at 45 degrees.
    Raster east(5, 5);
    for (int r = 1; r <= 5; ++r) east.At(r, 5) = 250.0;
    EXPECT_EQ(east.Shaded(Pi / 2, 45 * Degrees), Columns(5, 3, 4));
    // South (pi): a 250 m wall on the south edge shades two rows north of it.
    Raster south(5, 5);
    for (int c = 1; c <= 5; ++c) south.At(5, c) = 250.0;
    EXPECT_EQ(south.Shaded(Pi, 45 * Degrees), Rows(5, 3, 4));
    // North (0): a wall on the north edge shades the rows south of it.
    Raster north(5, 4);
    for (int c = 1; c <= 4; ++c) north.At(1, c) = 150.0;
    EXPECT_EQ(north.Shaded(0.0, 45 * Degrees), Rows(4, 2, 2));
}

TEST(TerrainShading, DiagonalSunShadesAlongTheDiagonal)
{
    // Sun in the south-west at 45 degrees elevation (just past 225 degrees, where the rows
    // per column are not below 1 after rounding): rays run north-east, one cell diagonally
    // per step, the line falling by 100 m * sqrt(2) per step. A 1000 m pillar shades the
    // three cells north-east of it up to the raster's edge.
    Raster pillar(5, 5);
    pillar.At(4, 2) = 1000.0;
    const double drop = 100.0 * std::sqrt(2.0) * std::tan(45 * Degrees);
    ASSERT_GT(1000.0 - 3 * drop, 0.0);
    EXPECT_EQ(pillar.Shaded(5 * Pi / 4 + 1e-10, 45 * Degrees), (std::set<Cell>{{3, 3}, {2, 4}, {1, 5}}));
}

TEST(TerrainShading, FlatTerrainAndLitSlopesAreNotShaded)
{
    Raster flat(6, 7);
    for (const double azimuth : {0.3, 1.2, 2.5, 3.6, 4.4, 5.9}) EXPECT_TRUE(flat.Shaded(azimuth, 0.1).empty());
    // A plane of 26.6 degrees that faces the sun is lit everywhere; with the sun behind it
    // lower than its slope, every cell below its top edge lies in the plane's own shadow.
    Raster rising(4, 6);
    for (int r = 1; r <= 4; ++r)
        for (int c = 1; c <= 6; ++c) rising.At(r, c) = 50.0 * c;  // rises to the east, faces west
    EXPECT_TRUE(rising.Shaded(3 * Pi / 2, 20 * Degrees).empty());
    EXPECT_EQ(rising.Shaded(Pi / 2, 20 * Degrees), Columns(4, 1, 5));
}

}  // namespace

namespace {

// The rays one after the other, as written out plainly: every ray from its start cell, its
// line falling by the drop per step, a Bresenham step on the minor axis, ending when it
// leaves the raster.
std::vector<unsigned char> OneRayAfterTheOther(const Raster& t, double azimuth, double elevation)
{
    std::vector<unsigned char> shadow(t.height.size(), 0);
    const int dx = azimuth <= 3.14159265359 ? 1 : -1;
    const int dy = azimuth <= 1.570796326795 || azimuth > 4.7123889803850005 ? 1 : -1;
    const bool byColumns = std::fabs(std::cos(azimuth)) <= 0.707106781;
    const long n = byColumns ? t.ncols : t.nrows;
    const long k = static_cast<long>(std::trunc(std::fabs(byColumns ? t.ncols * std::cos(azimuth) / std::sin(azimuth)
                                                                    : t.nrows * std::sin(azimuth) / std::cos(azimuth))));
    const double drop =
        std::fabs(100.0 / (byColumns ? std::sin(azimuth) : std::cos(azimuth))) * std::tan(elevation);
    auto ray = [&](int r, int c) {
        double h = t.height[(r - 1) * t.ncols + (c - 1)];
        long error = -(n / 2);
        for (;;) {
            h -= drop;
            error += k;
            if (byColumns) {
                c -= dx;
                if (error >= 0) r += dy, error -= n;
            } else {
                r += dy;
                if (error >= 0) c -= dx, error -= n;
            }
            if (r < 1 || r > t.nrows || c < 1 || c > t.ncols) return;
            const long i = (r - 1) * t.ncols + (c - 1);
            if (t.height[i] == Outside) continue;
            if (h > t.height[i]) {
                shadow[i] = 1;
            } else {
                shadow[i] = 0;
                h = t.height[i];
            }
        }
    };
    const int sunRow = dy > 0 ? 1 : t.nrows;
    for (int r = dy > 0 ? t.nrows : 1; r != sunRow; r -= dy) ray(r, dx > 0 ? t.ncols : 1);
    for (int j = 0; j < t.ncols; ++j) ray(sunRow, dx > 0 ? 1 + j : t.ncols - j);
    return shadow;
}

TEST(TerrainShading, RaysMarchedSideBySideGiveWhatTheyGiveOneAfterTheOther)
{
    // Rough terrain with holes outside the catchment, on rasters wider, taller and narrower
    // than the groups of rays, for suns all around the sky.
    for (const auto& [rows, columns] : {std::pair{37, 23}, std::pair{11, 64}, std::pair{70, 5}, std::pair{1, 9}}) {
        Raster t(rows, columns);
        unsigned seed = 12345;
        for (double& h : t.height) {
            seed = seed * 1103515245u + 12345u;
            h = (seed >> 16) % 997 == 0 ? Outside : 1000.0 + static_cast<double>((seed >> 8) % 400);
        }
        for (int a = 0; a < 360; a += 7) {
            const double azimuth = (a + 0.37) * Degrees;
            for (const double elevation : {3.0, 25.0, 70.0}) {
                std::vector<unsigned char> shadow(t.height.size(), 0);
                TraceShadows({t.nrows, t.ncols, 100.0, t.height.data()}, azimuth, elevation * Degrees, shadow.data());
                const std::vector<unsigned char> expected = OneRayAfterTheOther(t, azimuth, elevation * Degrees);
                int differing = 0;
                for (std::size_t i = 0; i < shadow.size(); ++i)
                    if (t.height[i] != Outside && shadow[i] != expected[i]) ++differing;
                EXPECT_EQ(differing, 0) << rows << " x " << columns << ", azimuth " << a << ", elevation " << elevation;
            }
        }
    }
}

}  // namespace

}  // namespace radiation_shading_test
}  // namespace
