#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "meteo/interpolation/station_network.h"
#include "tests/meteo/station_fixture.h"

namespace {
namespace station_network_test {

namespace {

using kelvotest::Stations;
constexpr double Degree = 3.14159265359 / 180.0;

// A regular network of rows x columns stations 1000 m apart, turned about (0, 0), listed row by
// row from the south-west; values from a bilinear surface.
Stations Network(int rows, int columns, double degrees, double spacing = 1000.0)
{
    Stations s;
    const double a = degrees * Degree;
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j) {
            const double x = j * spacing, y = i * spacing;
            s.Add(x * std::cos(a) - y * std::sin(a), x * std::sin(a) + y * std::cos(a),
                  3 + 0.002 * x - 0.001 * y + 1e-6 * x * y);
        }
    return s;
}

TEST(StationNetwork, OrientationOfARegularNetworkIsItsTurningAngle)
{
    struct Case {
        double degrees, slope, ratio;
    };
    // Directions are taken modulo 180 degrees, so a network turned by -15 degrees is found
    // along its other axis, 75 degrees.
    for (const Case c : {Case{20, 20, 0.995}, Case{-15, 75, 0.995}, Case{0, 0, 1}, Case{90, 0, 1}}) {
        const Stations s = Network(5, 6, c.degrees);
        const NetworkOrientation o = OrientStationNetwork(s.count(), s.x.data(), s.y.data());
        EXPECT_NEAR(o.slopeDegrees, c.slope, 1e-6) << c.degrees;
        EXPECT_EQ(o.ratio, c.ratio) << c.degrees;
    }
}

TEST(StationNetwork, AStationWithoutNeighbourStaysOutOfTheDirectionCount)
{
    // Two stations: the second gets no neighbour (the first points at it); the one direction
    // counted is that of the pair.
    const Stations two = Stations().Add(0, 0, 1).Add(1000 * std::cos(30 * Degree), 1000 * std::sin(30 * Degree), 1);
    const NetworkOrientation o = OrientStationNetwork(two.count(), two.x.data(), two.y.data());
    EXPECT_NEAR(o.slopeDegrees, 30.0, 1e-6);
    EXPECT_EQ(o.ratio, 0.995);
    const Stations one = Stations().Add(0, 0, 1);
    const NetworkOrientation single = OrientStationNetwork(one.count(), one.x.data(), one.y.data());
    EXPECT_EQ(single.slopeDegrees, 0.0);
    EXPECT_EQ(single.ratio, 1.0);
}

TEST(StationNetwork, AverageDistancesAreTheSpacingOfEasternAndNorthernNeighbours)
{
    const Stations s = Network(3, 4, 0, 1000);
    const AverageDistances d = ComputeAverageDistances(s.count(), s.x.data(), s.y.data());
    EXPECT_DOUBLE_EQ(d.horizontal, 1000.0);
    EXPECT_DOUBLE_EQ(d.vertical, 1000.0);
    const Stations column = Network(4, 1, 0, 800);
    const AverageDistances c = ComputeAverageDistances(column.count(), column.x.data(), column.y.data());
    EXPECT_EQ(c.horizontal, -9999.0);
    EXPECT_DOUBLE_EQ(c.vertical, 800.0);
    // Without eastern neighbours every window search finds nothing but the nearest station.
    const LookupCorners corners = ChooseLookupStations(column.count(), column.x.data(), column.y.data(), c, 10, 10);
    EXPECT_EQ(corners, (LookupCorners{0, 0, 1, 0}));  // the nearest station, south-west
}

TEST(StationNetwork, LookupStationsSurroundTheCell)
{
    const Stations s = Network(4, 4, 0, 1000);  // station 4i + j + 1 at (1000 j, 1000 i)
    const AverageDistances d = ComputeAverageDistances(s.count(), s.x.data(), s.y.data());
    struct Case {
        double x, y;
        LookupCorners expected;  // north-east, north-west, south-west, south-east
    };
    const std::vector<Case> cases = {
        {1400, 1300, {11, 10, 6, 7}},  // nearest south-west of the cell
        {1600, 1300, {11, 10, 6, 7}},  // nearest south-east
        {1400, 1700, {11, 10, 6, 7}},  // nearest north-west
        {1600, 1700, {11, 10, 6, 7}},  // nearest north-east
        {3500, 3500, {0, 0, 16, 0}},   // beyond the network: its north-east station, south-west of the cell
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseLookupStations(s.count(), s.x.data(), s.y.data(), d, c.x, c.y), c.expected)
            << c.x << " " << c.y;
    EXPECT_EQ(FindStationInWindow(s.count(), s.x.data(), s.y.data(), 1000, 1000, 750, 1250, -250, 250), 7);
    EXPECT_EQ(FindStationInWindow(s.count(), s.x.data(), s.y.data(), 1000, 1000, 1000, 1250, -250, 250), 0);
}

TEST(StationNetwork, BilinearValueReproducesABilinearSurfaceAndFallsBackWhereACornerIsMissing)
{
    Stations s = Network(4, 4, 0, 1000);
    const AverageDistances d = ComputeAverageDistances(s.count(), s.x.data(), s.y.data());
    const IdwParameters idw = MakeIdwParameters(2.0, 5000);
    std::vector<double> scratch(s.count() + 1);
    auto surface = [](double x, double y) { return 3 + 0.002 * x - 0.001 * y + 1e-6 * x * y; };
    auto at = [&](double x, double y) {
        const LookupCorners c = ChooseLookupStations(s.count(), s.x.data(), s.y.data(), d, x, y);
        return BilinearValue(s.Set(), c, idw, 1.0, scratch.data(), x, y);
    };
    EXPECT_NEAR(at(1000, 1000), s.value[6], 1e-12);  // at a corner: the corner's station
    EXPECT_NEAR(at(1500, 1500), (s.value[6] + s.value[7] + s.value[10] + s.value[11]) / 4, 1e-12);
    for (double x : {1100.0, 1730.0, 2250.0})
        for (double y : {1050.0, 1500.0, 2890.0}) EXPECT_NEAR(at(x, y), surface(x, y), 1e-9) << x << " " << y;

    // A missing corner: the anisotropic inverse-distance value of the file.
    const LookupCorners c = ChooseLookupStations(s.count(), s.x.data(), s.y.data(), d, 1400, 1300);
    s.value[10] = s.Missing();
    std::vector<double> other(s.count() + 1);
    EXPECT_EQ(BilinearValue(s.Set(), c, idw, 0.995, scratch.data(), 1400, 1300),
              AnisotropicIdwValue(s.Set(), idw, 0.995, other.data(), 1400, 1300));
    // Four equal corners: that station.
    EXPECT_EQ(BilinearValue(s.Set(), LookupCorners{7, 7, 7, 7}, idw, 1.0, scratch.data(), 0, 0), s.value[7]);
    // Corners in one vertical line: inverse distances.
    EXPECT_EQ(BilinearValue(s.Set(), LookupCorners{2, 2, 6, 6}, idw, 1.0, scratch.data(), 500, 500),
              IdwValue(s.Set(), idw, other.data(), 500, 500));
}

TEST(StationNetwork, LookupRowsFillOnlyTheOwnCells)
{
    const Stations s = Network(4, 4, 0, 1000);
    const AverageDistances d = ComputeAverageDistances(s.count(), s.x.data(), s.y.data());
    const int rows = 3, columns = 4;
    std::vector<std::vector<double>> xs(rows + 1, std::vector<double>(columns + 1)), ys = xs, zone = xs, owner = xs;
    std::vector<double*> xr(rows + 1), yr(rows + 1), zr(rows + 1), orr(rows + 1);
    int ranges[rows + 1][2];
    for (int r = 1; r <= rows; ++r) {
        ranges[r][0] = 1, ranges[r][1] = columns;
        for (int c = 1; c <= columns; ++c) {
            xs[r][c] = 700.0 * c, ys[r][c] = 700.0 * (rows - r + 1);
            zone[r][c] = (r == 2 && c == 2) ? -9999.0 : 1.0;
            owner[r][c] = (r == 3 && c == 4) ? 1.0 : 0.0;
        }
        xr[r] = xs[r].data(), yr[r] = ys[r].data(), zr[r] = zone[r].data(), orr[r] = owner[r].data();
    }
    LookupStations lookup(1, rows, columns);
    ChooseLookupStationRows(s.Set(), d, xr.data(), yr.data(), 1, rows, ranges, zr.data(), orr.data(), -9999.0, 0,
                            lookup);
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= columns; ++c) {
            const bool own = !(r == 2 && c == 2) && !(r == 3 && c == 4);
            const LookupCorners expected =
                own ? ChooseLookupStations(s.count(), s.x.data(), s.y.data(), d, xs[r][c], ys[r][c])
                    : LookupCorners{0, 0, 0, 0};
            EXPECT_EQ(lookup.at(r, c), expected) << r << " " << c;
        }
}

}  // namespace

}  // namespace station_network_test
}  // namespace
