/*
 * Tests the calculation of a value at a single point directly, without control file or
 * interpolator: the inputs are put together in memory and passed to ValueAtPoint. A raw value is
 * formed by the chosen method from the stations, the regression or the data of the point's cell.
 * Scaling, limits and scenario are then applied in this order, unless the raw value is missing.
 * The last test covers the step before, finding the raster cell in which a point falls.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "meteo/point_value.h"
#include "tests/meteo/station_fixture.h"

namespace {
namespace point_value_test {

namespace {

using kelvotest::Stations;
// The two constants have the same value but different roles: one marks nodata in grids and
// coordinates, the other a result that could not be calculated.
constexpr double GridNodata = -9999.0, Missing = -9999.0;

// Gives neutral inputs, so that a test sets just what it examines. The factor is 1 and the limits
// of 1e300 are out of reach, so a raw value passes unchanged. The rotated stations equal the plain
// ones until a test replaces them.
InterpolationInputs Inputs(int method, const Stations& s)
{
    InterpolationInputs in;
    in.method = method;
    in.nodataBound = s.nodataBound;
    in.gridNodata = GridNodata;
    in.stations[0] = in.stations[1] = in.rotatedStations[0] = in.rotatedStations[1] = s.Set();
    in.idw = MakeIdwParameters(2.0, 1000);
    in.post = PostProcessing{1.0, -1e300, -1e300, 1e300, 1e300};
    // Without this first coefficient the regression counts as missing. A test that needs it has to
    // supply its own parameters.
    in.regression.A[1] = Missing;
    return in;
}

// A regression of constant value c without trend.
RegressionParameters Constant(double c)
{
    // The same constant stands in all three altitude layers and the slopes are 0, so altitude has
    // no influence. Passing -9999 as c makes the regression missing.
    return RegressionParameters{0, 1e9, {0, c, c, c}, {0, 0, 0, 0}, Missing, 0, 0};
}

// Methods 3 and 11 mix both parts with idwFraction: 0.7 * 10 + 0.3 * 20 = 13. If one part is
// missing, the other counts in full and is not reduced to its share, so the result is 20 and not
// 6. Only when both are missing is the result missing.
TEST(PointValue, BlendOfInverseDistancesAndRegressionTakesWhatIsValid)
{
    const Stations near = Stations().Add(0, 0, 10.0);
    // At 5000 the station lies beyond the search distance of 1000, so inverse distances find
    // nothing.
    const Stations far = Stations().Add(5000, 0, 10.0);
    std::vector<double> scratch(2);
    struct Case {
        const char* name;
        const Stations& stations;
        RegressionParameters regression;
        double expected;
    };
    const std::vector<Case> cases = {
        {"both valid", near, Constant(20), 0.7 * 10 + 0.3 * 20},
        {"inverse distances missing", far, Constant(20), 20.0},
        {"regression missing", near, Constant(-9999), 10.0},
        {"both missing", far, Constant(-9999), Missing},
    };
    for (int method : {3, 11})
        for (const Case& c : cases) {
            InterpolationInputs in = Inputs(method, c.stations);
            in.idwFraction = 0.7, in.regression = c.regression;
            EXPECT_DOUBLE_EQ(ValueAtPoint(in, Rotation{}, PointCellData{}, scratch.data(), 10, 0, 500), c.expected)
                << c.name;
        }
}

// Method 2 needs no stations. The altitude of 1000 lies between the inversions at 500 and 1500, so
// the middle coefficients apply: 11 - 0.007 * 1000 = 4. The horizontal trend is added only if the
// point has coordinates.
TEST(PointValue, NodataCoordinatesSwitchOffTheTrendAndTheRawValueIsPostProcessed)
{
    const Stations none;
    InterpolationInputs in = Inputs(2, none);
    in.regression = RegressionParameters{500, 1500, {0, 10, 11, 8}, {0, -0.005, -0.007, -0.005}, 12, 0, 0.001};
    in.post = PostProcessing{2.0, 0.0, 0.0, 7.0, 7.5};
    std::vector<double> scratch(1);
    // Without trend 4.0 at 1000 m, scaled 8.0, above the upper limit 7 -> 7.5.
    EXPECT_EQ(ValueAtPoint(in, Rotation{}, PointCellData{}, scratch.data(), GridNodata, GridNodata, 1000), 7.5);
    in.post.upperLimit = 100;
    EXPECT_EQ(ValueAtPoint(in, Rotation{}, PointCellData{}, scratch.data(), GridNodata, GridNodata, 1000), 8.0);
    // With the trend 7.0, scaled 14.0.
    EXPECT_EQ(ValueAtPoint(in, Rotation{}, PointCellData{}, scratch.data(), 0, 1000, 1000), 14.0);
    // A missing raw value is returned unscaled and unlimited.
    in.regression.A[1] = Missing;
    // -9999 is below this limit. If a missing value were limited like others, it would come back
    // as the replacement 0.
    in.post.lowerLimit = -1.0;
    EXPECT_EQ(ValueAtPoint(in, Rotation{}, PointCellData{}, scratch.data(), 0, 1000, 1000), Missing);
    // The scenario applies after the limits; a grid scenario takes the cell's value.
    in.method = 9;
    in.post = PostProcessing{1.0, -100, -100, 100, 100};
    in.scenario.use = 1, in.scenario.method = 5;
    PointCellData cell;
    cell.resultValue = 3.0, cell.scenarioGridValue = 1.5;
    // Method 5 multiplies the cell's result by the grid value: 3.0 * 1.5 = 4.5.
    EXPECT_EQ(ValueAtPoint(in, Rotation{}, cell, scratch.data(), 0, 0, 0), 4.5);
    in.scenario.method = 6;
    // Method 6 adds the grid value: 3.0 + 1.5 is 4.5 as well.
    EXPECT_EQ(ValueAtPoint(in, Rotation{}, cell, scratch.data(), 0, 0, 0), 4.5);
    in.scenario.method = 1, in.scenario.rowCount = 0;
    // A table scenario without rows has nothing to apply and leaves the value at 3.0.
    EXPECT_EQ(ValueAtPoint(in, Rotation{}, cell, scratch.data(), 0, 0, 0), 3.0);
    // A grid adding -4.5 to precipitation (not below 0) leaves none at the point, as in the cells.
    in.post.lowest = 0.0;
    in.scenario.method = 6, cell.scenarioGridValue = -4.5;
    // 3.0 - 4.5 = -1.5 appears after the limits have been applied, so the separate bound lowest
    // has to bring it back to 0.
    EXPECT_EQ(ValueAtPoint(in, Rotation{}, cell, scratch.data(), 0, 0, 0), 0.0);
}

// Shows which position each method works with. The point and its cell deliberately lie near
// different stations and at different altitudes, so a mix-up changes the result.
TEST(PointValue, EachMethodUsesThePointOrItsCell)
{
    const Stations s = Stations().Add(0, 0, 4.0, 100).Add(300, 0, 8.0, 400).Add(0, 200, 6.0, 250);
    Stations rotated = s;
    const Rotation rotation{-50.0, -50.0, 0.4};
    RotateStations(rotation, s.count(), s.x.data(), s.y.data(), rotated.x.data(), rotated.y.data());
    // The expected values are calculated with a buffer of their own, one element longer than the
    // number of stations.
    std::vector<double> scratch(s.count() + 1), other(s.count() + 1);
    const double x = 120, y = 70, z = 333;
    double rx, ry;
    RotatePoint(rotation, x, y, rx, ry);
    PointCellData cell;
    cell.corners = {2, 3, 1, 1};
    // From the point (120, 70) the station at (0, 0) with value 4 is nearest. From the cell at
    // (280, 10) it is the one at (300, 0) with value 8.
    cell.elevation = 50, cell.coordX = 280, cell.coordY = 10, cell.resultValue = 2.5;
    const IdwParameters idw = MakeIdwParameters(2.0, 1000);
    const LapseRate lapse = MakeLapseRate(-0.0065, -9999, -9999, false);
    const double bilinear = BilinearValue(rotated.Set(), cell.corners, idw, 0.9, other.data(), rx, ry);
    struct Case {
        int method;
        double ratio, expected;
    };
    // At ratio 1.0 method 1 uses plain coordinates, at 0.9 the rotated ones. Method 6 adds the
    // second file's value times the altitude of the cell, 50, not that of the point, 333. Both
    // station sets are equal here, hence bilinear + bilinear * 50.
    const std::vector<Case> cases = {
        {1, 1.0, IdwValue(s.Set(), idw, other.data(), x, y)},
        {1, 0.9, AnisotropicIdwValue(rotated.Set(), idw, 0.9, other.data(), rx, ry)},
        {4, 0.9, 4.0},                                                  // nearest to the point (120, 70)
        {5, 0.9, bilinear},
        {6, 0.9, bilinear + bilinear * 50},
        {7, 0.9, 8.0},                                                  // nearest to the cell's corner (280, 10)
        {8, 0.9, 8.0},
        {9, 0.9, 2.5},
        {12, 0.9, ThiessenLapseRateValue(s.Set(), lapse, x, y, z)},
    };
    for (const Case& c : cases) {
        InterpolationInputs in = Inputs(c.method, s);
        in.rotatedStations[0] = in.rotatedStations[1] = rotated.Set();
        in.anisotropyRatio = c.ratio, in.lapseRate = lapse;
        EXPECT_DOUBLE_EQ(ValueAtPoint(in, rotation, cell, scratch.data(), x, y, z), c.expected) << c.method;
    }
}

// Rows count from the top and columns from the left, both from 1. For (1250, 2050) the column is
// 250 / 100 = 2, plus 1 = 3, and the lowest strip is row 8. Points outside are moved to the
// nearest border cell.
TEST(PointValue, PointsOffTheRasterFallInItsBorderCells)
{
    const GridGeometry g{1000.0, 2000.0, 100.0, 8, 10};
    struct Case {
        const char* name;
        double x, y;
        int row, column;
    };
    // Values such as 1e300 do not fit an int, and converting them is undefined, so limiting has to
    // come before the conversion. Comparisons with nan are false, yet it too must end in a valid
    // cell, here 1, 1.
    const std::vector<Case> cases = {
        {"inside", 1250, 2050, 8, 3},
        {"lower-left corner", 1000, 2000, 8, 1},
        {"left of the raster", 500, 2350, 5, 1},
        {"above the raster", 1550, 9000, 1, 6},
        {"right of and below the raster", 99999, -5e300, 8, 10},
        {"far above and left", -1e300, 1e300, 1, 1},
        {"no coordinates at all", std::nan(""), std::nan(""), 1, 1},
    };
    for (const Case& c : cases) {
        const PointCell cell = LocatePointCell(g, c.x, c.y);
        EXPECT_EQ(cell.row, c.row) << c.name;
        EXPECT_EQ(cell.column, c.column) << c.name;
    }
}

}  // namespace

}  // namespace point_value_test
}  // namespace
