/*
 * Runs the row pass on small rasters built in memory and compares the cells, warnings and counters
 * it leaves behind. A raster fixture owns the grids and lends row pointers to the pass, while the
 * inputs borrow station arrays, so both must stay alive during a call. The pass writes into the
 * same result grid that it may read from, which is why tests refill that grid when they need a
 * known starting value. Expected values come partly from the single-cell functions, which checks
 * the choice of inputs, and partly from hand-worked figures, which check the arithmetic.
 */
#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <vector>

#include "meteo/interpolation/interpolation_rows.h"
#include "tests/meteo/station_fixture.h"

namespace {
namespace interpolation_rows_test {

namespace {

using kelvotest::Stations;
// The two constants are equal but play different parts: one marks raster cells, the other station
// values and regression coefficients.
constexpr double GridNodata = -9999.0, Missing = -9999.0;

// One process's rows of a small raster: grids [row][column], rows 1..rows, columns 1..columns;
// cells 100 m wide from (0, 0), altitude 10 m per column.
struct Raster {
    int rows, columns;
    static constexpr int GridCount = 11;
    std::vector<std::vector<double>> data[GridCount];
    // Row addresses into data. A copied Raster would still point into the rows of the one it was
    // copied from, so pass it by reference.
    std::vector<double*> pointers[GridCount];
    std::vector<std::array<int, 2>> ranges;
    // These names index data and pointers, so a new grid needs both a name here and a higher
    // GridCount.
    enum { Zone, Owner, Master, X, Y, IdwX, IdwY, Elevation, Result, Spline, Second };

    Raster(int r, int c) : rows(r), columns(c), ranges(r + 1, std::array<int, 2>{1, c})
    {
        for (int g = 0; g < GridCount; ++g) {
            // Row 0 and column 0 are allocated but serve only as padding, so that indices can
            // start at 1.
            data[g].assign(rows + 1, std::vector<double>(columns + 1, 0.0));
            pointers[g].resize(rows + 1);
            // The addresses are taken after the assignment above, because resizing the rows later
            // would invalidate them.
            for (int i = 0; i <= rows; ++i) pointers[g][i] = data[g][i].data();
        }
        for (int i = 1; i <= rows; ++i)
            for (int j = 1; j <= columns; ++j) {
                // Owner keeps its initial 0, which equals the rank set in Grids, so the cells
                // belong to this process by default. The -0.2 in Result is a recognisable starting
                // value that tells an untouched cell from a computed one.
                at(Zone, i, j) = 1.0, at(Master, i, j) = 1.0, at(Result, i, j) = -0.2;
                at(X, i, j) = at(IdwX, i, j) = 100.0 * (j - 1);
                // Row 1 is the top row: with three rows it has y = 200 and row 3 has y = 0. A
                // station at the origin therefore sits on the bottom-left cell.
                at(Y, i, j) = at(IdwY, i, j) = 100.0 * (rows - i);
                at(Elevation, i, j) = 10.0 * j;
            }
    }
    double& at(int grid, int r, int c) { return data[grid][r][c]; }
    double** get(int grid) { return pointers[grid].data(); }
    // The returned structure only borrows pointers, so the raster must outlive it. Without masters
    // the pointer is null, which switches the follower check off.
    CellGrids Grids(bool withMasters = false)
    {
        CellGrids g;
        g.firstRow = 1, g.lastRow = rows;
        // Each row has one pair, the first and last column to process. The cast relies on
        // std::array<int, 2> having the layout of int[2].
        g.columnRanges = reinterpret_cast<const int(*)[2]>(ranges.data());
        g.rank = 0;
        g.zone = get(Zone), g.mpiRegions = get(Owner), g.masterUnits = withMasters ? get(Master) : nullptr;
        g.coordX = get(X), g.coordY = get(Y), g.idwX = get(IdwX), g.idwY = get(IdwY);
        g.elevation = get(Elevation), g.result = get(Result), g.spline = get(Spline), g.secondSpline = get(Second);
        return g;
    }
};

// Factor 1 and limits far outside the tested values leave a value unchanged, so tests can look at
// the interpolation alone.
PostProcessing NoLimits() { return PostProcessing{1.0, -1e300, -1e300, 1e300, 1e300}; }

// The inputs borrow the stations' arrays: s must outlive them.
InterpolationInputs Inputs(int method, const Stations& s)
{
    InterpolationInputs in;
    in.method = method;
    in.nodataBound = s.nodataBound;
    in.gridNodata = GridNodata;
    // Map and rotated stations start out the same, that is, without rotation; a test that rotates
    // has to replace the rotated sets itself.
    in.stations[0] = in.stations[1] = in.rotatedStations[0] = in.rotatedStations[1] = s.Set();
    in.idw = MakeIdwParameters(2.0, 1e6);
    in.post = NoLimits();
    // A missing first coefficient means that there is no regression. Tests that want one must
    // assign the parameters after this call.
    in.regression.A[1] = Missing;
    return in;
}

TEST(InterpolationRows, PostProcessingScalesLimitsThenAddsTheScenario)
{
    // Method 9: the value read into the cell is post-processed: -0.2 -> -0.4 -> 0 -> 1.5.
    Raster raster(2, 3);
    Stations none;
    InterpolationInputs in = Inputs(9, none);
    in.post = PostProcessing{2.0, 0.0, 0.0, 100.0, 100.0};
    ScenarioRow row;
    row.column[15] = 1.5;
    in.scenario.use = 1, in.scenario.method = 1, in.scenario.rows = &row, in.scenario.rowCount = 1;
    CellGrids g = raster.Grids();
    const RowPassReport report = InterpolateRows(in, g, false);
    EXPECT_TRUE(report.computed);
    EXPECT_EQ(raster.at(Raster::Result, 2, 3), 1.5);
    // A scaling grid multiplies last.
    for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 3; ++c) raster.at(Raster::Result, r, c) = -0.2, raster.at(Raster::Second, r, c) = 2.0;
    g.scalingGrid = raster.get(Raster::Second);
    InterpolateRows(in, g, false);
    EXPECT_EQ(raster.at(Raster::Result, 1, 1), 3.0);
}

TEST(InterpolationRows, AScenarioOrScalingGridThatTakesPrecipitationBelowZeroLeavesNone)
{
    // Method 9 on precipitation (not below 0): of 1.0, 4.0 and 2.5 mm read, a scenario adding
    // -3 mm leaves 0, 1.0 and 0 mm; the limits (below 0: 0) came before and let them through.
    Raster raster(1, 3);
    raster.at(Raster::Result, 1, 1) = 1.0, raster.at(Raster::Result, 1, 2) = 4.0, raster.at(Raster::Result, 1, 3) = 2.5;
    Stations none;
    InterpolationInputs in = Inputs(9, none);
    in.post = PostProcessing{1.0, 0.0, 0.0, 500.0, 500.0};
    // This bound is separate from the limits above: it is applied after the scenario, where the
    // limits no longer act.
    in.post.lowest = 0.0;
    ScenarioRow row;
    row.column[15] = -3.0;
    in.scenario.use = 1, in.scenario.method = 1, in.scenario.rows = &row, in.scenario.rowCount = 1;
    CellGrids g = raster.Grids();
    RowPassReport report = InterpolateRows(in, g, false);
    EXPECT_EQ(raster.at(Raster::Result, 1, 1), 0.0);
    EXPECT_EQ(raster.at(Raster::Result, 1, 2), 1.0);
    EXPECT_EQ(raster.at(Raster::Result, 1, 3), 0.0);
    // 1.0 - 3 = -2 and 2.5 - 3 = -0.5 were raised to 0; 4.0 - 3 = 1 needed no correction and is
    // not counted.
    EXPECT_EQ(report.cellsKeptWithinBounds, 2);

    // A relative humidity (0..1) of 0.9 times a scaling grid of 1.5 is 1, not 1.35; 0.5 and 0.25
    // become 0.75 and 0.375.
    in.scenario = ScenarioSource{};
    in.post = NoLimits();
    // NoLimits returns a fresh structure, so the bounds have to be set after it; the earlier
    // lowest value is gone.
    in.post.lowest = 0.0, in.post.highest = 1.0;
    raster.at(Raster::Result, 1, 1) = 0.9, raster.at(Raster::Result, 1, 2) = 0.5, raster.at(Raster::Result, 1, 3) = 0.25;
    for (int c = 1; c <= 3; ++c) raster.at(Raster::Second, 1, c) = 1.5;
    g.scalingGrid = raster.get(Raster::Second);
    report = InterpolateRows(in, g, false);
    EXPECT_EQ(raster.at(Raster::Result, 1, 1), 1.0);
    EXPECT_EQ(raster.at(Raster::Result, 1, 2), 0.75);
    EXPECT_EQ(raster.at(Raster::Result, 1, 3), 0.375);
    EXPECT_EQ(report.cellsKeptWithinBounds, 1);

    // Without a scenario and a scaling grid the limits alone decide: a value the limits let
    // through stays what it is.
    g.scalingGrid = nullptr;
    // 1.2 lies above the highest value of 1.0, yet it is kept and not counted, because nothing was
    // applied to it after the limits.
    raster.at(Raster::Result, 1, 1) = 1.2;
    report = InterpolateRows(in, g, false);
    EXPECT_EQ(raster.at(Raster::Result, 1, 1), 1.2);
    EXPECT_EQ(report.cellsKeptWithinBounds, 0);
}

// When nothing can be computed, the pass must skip post-processing too. The cells still hold the
// previous result, and scaling that a second time would turn -0.2 into 0. Cells outside the
// catchment are set to nodata all the same.
TEST(InterpolationRows, ARecordWithoutAValueOrAMissingRegressionLeavesTheCellsAsTheyWere)
{
    Stations allMissing = Stations().Add(0, 0, Missing).Add(100, 0, Missing);
    Stations valid = Stations().Add(0, 0, 4.0).Add(300, 0, 8.0);
    struct Case {
        const char* name;
        int method;
        const Stations& stations;
        // Passed on as equalValues: stations that are all missing count as equal, so the shortcut
        // for equal values has to notice that there is no value to spread.
        bool equal;
    };
    const std::vector<Case> cases = {
        {"all values missing, method 1", 1, allMissing, true},
        {"all values missing, method 12", 12, allMissing, true},
        {"method 2 without regression", 2, valid, false},
        {"method 10 without regression", 10, valid, false},
    };
    for (const Case& c : cases) {
        Raster raster(2, 2);
        raster.at(Raster::Zone, 1, 2) = GridNodata;
        InterpolationInputs in = Inputs(c.method, c.stations);
        in.equalValues = c.equal;
        in.post = PostProcessing{2.0, 0.0, 0.0, 100.0, 100.0};  // would change -0.2 if applied again
        // Warnings are requested here, so the empty list checked below is not merely the result of
        // the switch being off.
        const RowPassReport report = InterpolateRows(in, raster.Grids(), true);
        EXPECT_FALSE(report.computed) << c.name;
        EXPECT_EQ(raster.at(Raster::Result, 1, 1), -0.2) << c.name;
        EXPECT_EQ(raster.at(Raster::Result, 2, 2), -0.2) << c.name;
        EXPECT_EQ(raster.at(Raster::Result, 1, 2), GridNodata) << c.name;  // not a catchment cell
        EXPECT_TRUE(report.warnings.empty()) << c.name;
    }
}

TEST(InterpolationRows, EqualStationValuesSpreadWithoutInterpolation)
{
    // All stations 0 except a missing one: every cell 0, also with method 3's regression.
    Stations zeros = Stations().Add(0, 0, Missing, 0).Add(0, 0, 0.0, 0).Add(5000, 0, 0.0, 0);
    // The missing station comes first, so the common value has to be found at a later one.
    for (int method : {1, 3, 4, 5, 11}) {
        Raster raster(2, 2);
        InterpolationInputs in = Inputs(method, zeros);
        in.equalValues = true;
        // This regression gives 7 at any altitude, since its slopes are 0. The expected 0 shows
        // that it takes no part when the stations agree.
        in.regression = RegressionParameters{0, 1e9, {0, 7, 7, 7}, {0, 0, 0, 0}, Missing, 0, 0};
        InterpolateRows(in, raster.Grids(), false);
        EXPECT_EQ(raster.at(Raster::Result, 2, 1), 0.0) << method;
    }
    // Method 12 moves the equal value by the lapse rate.
    Raster raster(1, 3);
    // Both stations lie at altitude 0 and column 3 lies at 30, so the rate of 0.01 raises 2.0 to
    // 2.3.
    Stations two = Stations().Add(0, 0, 2.0, 0).Add(1e5, 0, 2.0, 0);
    InterpolationInputs in = Inputs(12, two);
    in.equalValues = true;
    in.lapseRate = MakeLapseRate(0.01, -9999, -9999, false);
    InterpolateRows(in, raster.Grids(), false);
    EXPECT_DOUBLE_EQ(raster.at(Raster::Result, 1, 3), 2.0 + 30 * 0.01);
}

// The expected values are computed with the same single-cell functions, so this test does not
// prove the formulas. It proves that each method passes them the right coordinates, stations and
// grids.
TEST(InterpolationRows, EveryMethodTakesItsCoordinatesAndInputs)
{
    Stations s = Stations().Add(0, 0, 4.0, 100).Add(300, 0, 8.0, 400).Add(0, 200, 6.0, 250).Add(300, 200, 1.0, 900);
    Raster raster(3, 4);
    // IDW coordinates apart from the map coordinates, so that a mix-up shows.
    const Rotation rotation{0.0, 0.0, 0.3};
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 4; ++c) {
            RotatePoint(rotation, raster.at(Raster::X, r, c), raster.at(Raster::Y, r, c),
                        raster.at(Raster::IdwX, r, c), raster.at(Raster::IdwY, r, c));
            raster.at(Raster::Second, r, c) = 0.01 * c;
        }
    Stations rotated = s;
    // Only the coordinates of the copy are overwritten; values and altitudes remain those of the
    // original stations.
    RotateStations(rotation, s.count(), s.x.data(), s.y.data(), rotated.x.data(), rotated.y.data());
    LookupStations lookup(1, 3, 4);
    const AverageDistances spacing = ComputeAverageDistances(s.count(), rotated.x.data(), rotated.y.data());
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 4; ++c)
            lookup.at(r, c) = ChooseLookupStations(s.count(), rotated.x.data(), rotated.y.data(), spacing,
                                                   raster.at(Raster::IdwX, r, c), raster.at(Raster::IdwY, r, c));
    RegressionParameters regression{0, 1e9, {0, 7, 7, 7}, {0, 0.01, 0.01, 0.01}, Missing, 0, 0};
    const IdwParameters idw = MakeIdwParameters(1.5, 1e6);
    const double ratio = 0.8, f = 0.25;
    const LapseRate lapse = MakeLapseRate(-0.0065, 300, 0.002, false);

    struct Case {
        int method;
        double spline;  // the value in the result cell before the pass
    };
    // Methods 7 and 8 appear twice: with a spline value they use it, and with nodata in the spline
    // grid they fall back to inverse distance weighting.
    for (const Case c : {Case{1, 0}, Case{2, 0}, Case{3, 0}, Case{4, 0}, Case{5, 0}, Case{6, 0}, Case{7, 3.25},
                         Case{7, GridNodata}, Case{8, 3.25}, Case{8, GridNodata}, Case{9, 3.25}, Case{10, 0},
                         Case{11, 0}, Case{12, 0}}) {
        InterpolationInputs in = Inputs(c.method, s);
        in.rotatedStations[0] = in.rotatedStations[1] = rotated.Set();
        in.idw = idw, in.anisotropyRatio = ratio, in.idwFraction = f, in.regression = regression;
        in.lapseRate = lapse, in.lookup = &lookup;
        // Method 9 reads Result while methods 7 and 8 read Spline, so both are filled. This has to
        // be repeated for each case because the previous pass has overwritten Result.
        for (int r = 1; r <= 3; ++r)
            for (int col = 1; col <= 4; ++col)
                raster.at(Raster::Result, r, col) = raster.at(Raster::Spline, r, col) = c.spline;
        InterpolateRows(in, raster.Grids(), false);
        std::vector<double> scratch(s.count() + 1);
        for (int r = 1; r <= 3; ++r)
            for (int col = 1; col <= 4; ++col) {
                // Thiessen and regression methods work with map coordinates, inverse distance and
                // bilinear methods with the rotated ones.
                const double mx = raster.at(Raster::X, r, col), my = raster.at(Raster::Y, r, col);
                const double ix = raster.at(Raster::IdwX, r, col), iy = raster.at(Raster::IdwY, r, col);
                const double z = raster.at(Raster::Elevation, r, col);
                const double w = AnisotropicIdwValue(rotated.Set(), idw, ratio, scratch.data(), ix, iy);
                const double reg = RegressionValue(regression, s.nodataBound, GridNodata, mx, my, z);
                const double b = BilinearValue(rotated.Set(), lookup.at(r, col), idw, ratio, scratch.data(), ix, iy);
                double expected = 0.0;
                switch (c.method) {
                    case 1: expected = w; break;
                    case 2:
                    case 10: expected = reg; break;
                    case 3:
                    case 11: expected = (1 - f) * reg + f * w; break;
                    case 4: expected = ThiessenValue(s.Set(), scratch.data(), mx, my); break;
                    case 5: expected = b; break;
                    // Altitude times one interpolated field plus another. Both station sets are
                    // identical here, so the same b stands for both.
                    case 6: expected = b * z + b; break;
                    case 7: expected = c.spline == GridNodata ? w : c.spline; break;
                    // The second grid holds a gradient per cell: in column 4, at altitude 40, this
                    // gives 0.04 * 40 + 3.25 = 4.85.
                    case 8: expected = c.spline == GridNodata ? w : 0.01 * col * z + c.spline; break;
                    case 9: expected = c.spline; break;
                    case 12: expected = ThiessenLapseRateValue(s.Set(), lapse, mx, my, z); break;
                }
                EXPECT_DOUBLE_EQ(raster.at(Raster::Result, r, col), expected)
                    << "method " << c.method << " cell " << r << "," << col;
            }
    }
}

TEST(InterpolationRows, CellsOutOfReachAreWarnedInRowOrderAndKeepTheirValue)
{
    // One station at the origin, M = 150 m: cells further away have no value.
    Stations s = Stations().Add(0, 0, 5.0);
    for (int method : {1, 3}) {
        Raster raster(3, 3);
        InterpolationInputs in = Inputs(method, s);
        in.idw = MakeIdwParameters(2.0, 150);
        // Equal shares make the mixture easy to check: on the station, method 3 gives 0.5 * 7 +
        // 0.5 * 5 = 6.
        in.idwFraction = 0.5;
        in.regression = RegressionParameters{0, 1e9, {0, 7, 7, 7}, {0, 0, 0, 0}, Missing, 0, 0};
        // The lower limit is a trap: an internal marker for "no value" that reached
        // post-processing would come out as -50 instead of leaving the cell alone.
        in.post = PostProcessing{1.0, -50.0, -50.0, 100.0, 100.0};
        RowPassReport report = InterpolateRows(in, raster.Grids(), true);
        const int reached = 4;  // the bottom-left cell, its neighbours at 100 m and the diagonal at 141 m
        ASSERT_EQ(report.warnings.size(), 9u - reached) << method;
        // The two methods differ in the number of blanks after the colon, and the comparison is by
        // characters, so the spacing is part of what is fixed here.
        EXPECT_STREQ(report.warnings[0].prefix, method == 1 ? "WARNING:  at x=" : "WARNING: at x=");
        for (std::size_t i = 1; i < report.warnings.size(); ++i) {
            const RadiusWarning &a = report.warnings[i - 1], &b = report.warnings[i];
            EXPECT_TRUE(a.row < b.row || (a.row == b.row && a.column < b.column));
        }
        EXPECT_EQ(report.warnings[0].x, 0.0);
        EXPECT_EQ(report.warnings[0].y, 200.0);
        // Method 1: the cell out of reach keeps its value, never the lower replacement;
        // method 3 there is the regression alone.
        EXPECT_EQ(raster.at(Raster::Result, 1, 3), method == 1 ? -0.2 : 7.0);
        // Warnings and this counter differ: method 3 warns about the same five cells but still has
        // the regression there, so no cell is left without a value.
        EXPECT_EQ(report.cellsWithoutValue, method == 1 ? 9 - reached : 0);
        EXPECT_EQ(raster.at(Raster::Result, 3, 1), method == 1 ? 5.0 : 6.0);
        report = InterpolateRows(in, raster.Grids(), false);
        EXPECT_TRUE(report.warnings.empty());
    }
    // Method 3 without regression: the plain inverse-distance value.
    Raster raster(1, 2);
    const Stations pair = Stations().Add(0, 0, 5.0).Add(100, 0, 9.0);
    InterpolationInputs in = Inputs(3, pair);
    in.idwFraction = 0.5;
    InterpolateRows(in, raster.Grids(), false);
    // The station on the cell weighs 1 and the other, 100 m away, weighs 1 / 100^2 = 1e-4.
    EXPECT_DOUBLE_EQ(raster.at(Raster::Result, 1, 1), (5.0 + 9.0 / 1e4) / (1.0 + 1e-4));
}

TEST(InterpolationRows, OnlyStationsWithinTheMaximumDistanceCountAndACellWithoutAnyKeepsItsValue)
{
    // Stations A (x 0 m, 4), B (300 m, 10), C (400 m, 7); cells every 100 m along y = 0 at
    // altitude 10 m per column; p = 2, M = 200 m: weight 1/d^2 up to and at 200 m, a station on
    // the cell weighs 1. The expected values are worked out by hand.
    const Stations s = Stations().Add(0, 0, 4.0).Add(300, 0, 10.0).Add(400, 0, 7.0);
    // NaN marks a cell without a value in the table. It compares unequal even to itself, so the
    // code below has to test it with std::isnan.
    const double none = std::nan("");
    struct Cell {
        double x;
        const char* reach;
        double idw;  // NaN: no station within M
    };
    // Common factors are cancelled in the weights. At x = 100, A at 100 m and B at 200 m weigh 4
    // to 1, which gives (16 + 10) / 5 = 5.2.
    const std::vector<Cell> cells = {
        {0, "A on the cell, B and C beyond", 4.0},
        {100, "A inside, B at M, C beyond", (4.0 * 4 + 10.0) / (4 + 1)},
        {200, "A and C at M, B inside", (4.0 + 4 * 10.0 + 7.0) / (1 + 4 + 1)},
        {300, "A beyond, B on the cell, C inside", (10.0 + 7.0 / 1e4) / (1 + 1e-4)},
        {400, "B inside, C on the cell", (10.0 / 1e4 + 7.0) / (1e-4 + 1)},
        {500, "B at M, C inside", (10.0 + 4 * 7.0) / (1 + 4)},
        {600, "only C, at M", 7.0},
        {700, "C just beyond M", none},
        {900, "every station beyond M", none},
    };
    // lastStep stands for the result of the previous time step. It differs from the spline value,
    // so a cell that was kept cannot be mistaken for one that took the spline.
    const double lastStep = 3.25, f = 0.25, spline = 1.5, gradient = 0.02;
    // Must agree with the regression parameters set in the loop: constant 7 and slope 0.01.
    auto regression = [](double z) { return 7.0 + 0.01 * z; };
    struct Case {
        int method;
        double splineValue;  // methods 7, 8: the spline value of every cell (nodata: IDW)
    };
    for (const Case m : {Case{1, 0}, Case{3, 0}, Case{11, 0}, Case{7, GridNodata}, Case{7, spline},
                         Case{8, GridNodata}, Case{8, spline}}) {
        Raster raster(1, 10);
        for (int c = 1; c <= 10; ++c) {
            raster.at(Raster::Result, 1, c) = lastStep;
            raster.at(Raster::Spline, 1, c) = m.splineValue;
            raster.at(Raster::Second, 1, c) = gradient;
        }
        InterpolationInputs in = Inputs(m.method, s);
        in.idw = MakeIdwParameters(2.0, 200);
        in.idwFraction = f;
        in.regression = RegressionParameters{0, 1e9, {0, 7, 7, 7}, {0, 0.01, 0.01, 0.01}, Missing, 0, 0};
        in.post = PostProcessing{1.0, -60.0, -60.0, 100.0, 100.0};  // would turn -N-1 into -60
        const RowPassReport report = InterpolateRows(in, raster.Grids(), false);
        int withoutValue = 0;
        for (const Cell& cell : cells) {
            // Columns start at 1 and are 100 m wide, so x = 700 is column 8 with altitude 80.
            const int c = static_cast<int>(cell.x / 100) + 1;
            const double z = 10.0 * c;
            const bool reached = !std::isnan(cell.idw);
            double expected = cell.idw;
            switch (m.method) {
                case 3:
                // At x = 100 the altitude is 20 and the regression 7.2, so the mixture is 0.75 *
                // 7.2 + 0.25 * 5.2 = 6.7. Out of reach, the regression counts in full instead of
                // being reduced to its share.
                case 11: expected = reached ? (1 - f) * regression(z) + f * cell.idw : regression(z); break;
                case 7:
                    if (m.splineValue != GridNodata) expected = spline;
                    break;
                case 8:
                    if (m.splineValue != GridNodata) expected = gradient * z + spline;
                    break;
            }
            // Still NaN means that neither a station, nor a regression, nor a spline supplied a
            // value, so the previous one must remain.
            if (std::isnan(expected)) {
                expected = lastStep;
                ++withoutValue;
            }
            EXPECT_NEAR(raster.at(Raster::Result, 1, c), expected, 1e-12)
                << "method " << m.method << " spline " << m.splineValue << ": " << cell.reach;
        }
        // The table leaves out x = 800, which is also beyond M. With 700 and 900 that makes 3
        // cells, or 0 if the method has another source for them.
        EXPECT_EQ(report.cellsWithoutValue, withoutValue + (withoutValue > 0 ? 1 : 0)) << m.method;  // and x 800 m
    }
}

TEST(InterpolationRows, CellsOfOtherProcessesOutsideTheCatchmentAndFollowersGetNodata)
{
    Raster raster(2, 3);
    // One reason for nodata per cell: outside the catchment, owned by process 1 while this one is
    // rank 0, and a follower whose master entry is nodata. The narrowed range of row 2 then
    // excludes column 1, which must not be written at all.
    raster.at(Raster::Zone, 1, 1) = GridNodata;
    raster.at(Raster::Owner, 1, 2) = 1.0;
    raster.at(Raster::Master, 2, 3) = GridNodata;
    raster.ranges[2] = {2, 3};
    const Stations one = Stations().Add(0, 0, 5.0);
    InterpolationInputs in = Inputs(1, one);
    InterpolateRows(in, raster.Grids(true), false);
    EXPECT_EQ(raster.at(Raster::Result, 1, 1), GridNodata);
    EXPECT_EQ(raster.at(Raster::Result, 1, 2), GridNodata);
    EXPECT_EQ(raster.at(Raster::Result, 2, 3), GridNodata);
    EXPECT_EQ(raster.at(Raster::Result, 1, 3), 5.0);
    EXPECT_EQ(raster.at(Raster::Result, 2, 2), 5.0);
    EXPECT_EQ(raster.at(Raster::Result, 2, 1), -0.2);  // outside the row's own columns
    // Without SpinUp the master grid is not consulted.
    InterpolateRows(in, raster.Grids(false), false);
    // The cell held nodata after the first pass, so the 5.0 shows that it was computed anew.
    EXPECT_EQ(raster.at(Raster::Result, 2, 3), 5.0);
}

TEST(InterpolationRows, ResultsDoNotDependOnTheNumberOfThreads)
{
    Stations s;
    // Multiplying by 7 modulo 25 visits each remainder once, so the stations scatter over 25
    // different y values instead of lying on a line.
    for (int i = 0; i < 25; ++i) s.Add(137.0 * i, 91.0 * ((i * 7) % 25), 0.5 * i - 3, 20.0 * i);
    s.value[4] = Missing;
    std::vector<std::vector<double>> results;
    for (int threads : {1, 4}) {
        omp_set_num_threads(threads);
        // Each run needs a fresh raster, because cells out of reach keep their old value and would
        // otherwise carry over from the run before.
        Raster raster(60, 40);
        InterpolationInputs in = Inputs(1, s);
        in.idw = MakeIdwParameters(1.5, 1500);
        ScenarioRow rows[2];
        rows[0].column[1] = 0, rows[0].column[15] = 1.1;
        rows[1].column[1] = 3000, rows[1].column[15] = 0.9;
        // Scenario method 0 multiplies, so cells take the factor 1.1 or 0.9 depending on which of
        // the two points is nearer.
        in.scenario.use = 1, in.scenario.method = 0, in.scenario.rows = rows, in.scenario.rowCount = 2;
        const RowPassReport report = InterpolateRows(in, raster.Grids(), true);
        std::vector<double> flat;
        for (int r = 1; r <= 60; ++r)
            for (int c = 1; c <= 40; ++c) flat.push_back(raster.at(Raster::Result, r, c));
        // Row and column are packed into one number, for example row 12, column 7 as 12007. This
        // is unique because there are only 40 columns, and it makes the order of the warnings part
        // of the comparison.
        for (const RadiusWarning& w : report.warnings) flat.push_back(w.row * 1000.0 + w.column);
        results.push_back(flat);
    }
    // The thread count is a setting that outlasts this test, so it is put back to the number of
    // processors for the tests that follow.
    omp_set_num_threads(omp_get_num_procs());
    // The comparison has no tolerance: even a difference in the last bit, or two warnings in a
    // different order, would fail.
    EXPECT_EQ(results[0], results[1]);
}

}  // namespace

}  // namespace interpolation_rows_test
}  // namespace
