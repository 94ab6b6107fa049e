// The station weights kept per cell: every step's value equals the value computed afresh,
// whatever stations are valid, and moved stations, changed settings or moved cells bring new
// weights.
#include <gtest/gtest.h>

#include <vector>

#include "meteo/interpolation/idw_weight_cache.h"
#include "tests/meteo/station_fixture.h"

namespace {
namespace idw_weight_cache_test {

namespace {

using kelvotest::Stations;

// File 0's stations, also as the rotated set, under an exponent and a ratio.
InterpolationInputs Inputs(const Stations& stations, double power, double maximumDistance, double ratio)
{
    InterpolationInputs in;
    in.nodataBound = stations.nodataBound;
    in.stations[0] = in.rotatedStations[0] = stations.Set();
    in.idw = MakeIdwParameters(power, maximumDistance);
    in.anisotropyRatio = ratio;
    return in;
}

// Cells (r, c) of rows 1..2, columns 1..3, at map (100 c, 100 r) and "rotated" (100 c + 7, 100 r - 3).
struct Cell {
    int r, c;
    double mx() const { return 100.0 * c; }
    double my() const { return 100.0 * r; }
    double ix() const { return 100.0 * c + 7.0; }
    double iy() const { return 100.0 * r - 3.0; }
};
const Cell Cells[] = {{1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 2}, {2, 3}};

// Every cell's cached value equals the one computed afresh.
void ExpectFreshValues(IdwWeightCache& cache, const InterpolationInputs& in, const char* what)
{
    cache.Prepare(in, 1, 2, 3);
    std::vector<double> scratch(in.stations[0].count + 1);
    for (const Cell& cell : Cells) {
        const double value = cache.Value(in, scratch.data(), cell.r, cell.c, cell.mx(), cell.my(), cell.ix(), cell.iy());
        const double expected = in.Idw(scratch.data(), cell.mx(), cell.my(), cell.ix(), cell.iy());
        EXPECT_EQ(value, expected) << what << ", cell " << cell.r << "," << cell.c;
    }
}

TEST(IdwWeightCache, EveryStepGivesTheFreshValueWhateverStationsAreValid)
{
    for (double power : {2.0, 1.0, 1.5})
        for (double ratio : {1.0, 0.5}) {
            Stations s = Stations().Add(0, 0, 10).Add(250, 80, 20).Add(120, 260, 5).Add(310, 190, -3);
            IdwWeightCache cache;
            const InterpolationInputs in = Inputs(s, power, 250.0, ratio);
            ExpectFreshValues(cache, in, "all valid");
            s.value[2] = -10000.0;  // missing in the next record
            s.value[4] = 7.5;
            ExpectFreshValues(cache, in, "one missing");
            s.value[2] = 12.0;
            ExpectFreshValues(cache, in, "valid again");
        }
}

TEST(IdwWeightCache, MovedStationsChangedSettingsAndMovedCellsGetNewWeights)
{
    Stations s = Stations().Add(0, 0, 10).Add(250, 80, 20).Add(120, 260, 5);
    IdwWeightCache cache;
    InterpolationInputs in = Inputs(s, 2.0, 1000.0, 1.0);
    ExpectFreshValues(cache, in, "first");
    s.x[2] = 40.0;  // a station moved
    ExpectFreshValues(cache, in, "moved station");
    in.idw = MakeIdwParameters(1.5, 1000.0);
    ExpectFreshValues(cache, in, "other exponent");
    in.idw = MakeIdwParameters(1.5, 150.0);
    ExpectFreshValues(cache, in, "other maximum distance");
    in.anisotropyRatio = 0.5;
    ExpectFreshValues(cache, in, "rotated");
    s.Add(200, 200, 1.0);  // one more station
    in = Inputs(s, 1.5, 150.0, 0.5);
    ExpectFreshValues(cache, in, "more stations");

    // A cell asked at other coordinates than before.
    std::vector<double> scratch(s.count() + 1);
    cache.Prepare(in, 1, 2, 3);
    const double before = cache.Value(in, scratch.data(), 1, 1, 100.0, 100.0, 107.0, 97.0);
    const double moved = cache.Value(in, scratch.data(), 1, 1, 100.0, 100.0, 150.0, 97.0);
    EXPECT_EQ(moved, in.Idw(scratch.data(), 100.0, 100.0, 150.0, 97.0));
    EXPECT_NE(moved, before);
}

}  // namespace

}  // namespace idw_weight_cache_test
}  // namespace
