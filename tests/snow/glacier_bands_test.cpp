// A glacier's volume-area scaling, its elevation bands and the spreading of an area change over
// the changeable cells of a band.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "snow/glacier/glacier_bands.h"

namespace {
namespace glacier_bands_test {

namespace {

// Band cells with their own fraction and code storage.
struct BandCells {
    std::vector<double> fractions, codes;
    ElevationBand band;
    BandCells(std::vector<double> f, std::vector<double> c) : fractions(std::move(f)), codes(std::move(c))
    {
        for (std::size_t i = 0; i < fractions.size(); ++i) band.AddCell(&fractions[i], &codes[i]);
    }
    double Sum() const { return std::accumulate(fractions.begin(), fractions.end(), 0.0); }
};

TEST(GlacierBands, CellsGoToTheBandOfTheirElevationAndTheEndsCatchTheRest)
{
    // Three bands over 2000..2300 m.
    Glacier g;
    g.numElevBands = 3;
    g.AddCell(true, 1.0, 2000.0, 1e4);
    g.AddCell(true, 1.0, 2300.0, 1e4);
    g.CreateElevationBands();
    ASSERT_EQ(g.bands.size(), 3u);
    EXPECT_DOUBLE_EQ(g.bands[1].lowerElevation, 2100.0);
    double f = 0.5, c = 1.0;
    struct Case {
        double elevation;
        int band;  // -1: not assigned
    };
    const Case cases[] = {{2300.0, 2}, {1990.0, 0}, {2100.0, 1},
                          {2099.9, 0}, {2500.0, 2}, {std::numeric_limits<double>::quiet_NaN(), -1}};
    for (const Case& k : cases) {
        for (ElevationBand& b : g.bands) b.Reset();
        g.assignedCells = 0;
        g.AssignCellToBand(&f, &c, k.elevation);
        for (int b = 0; b < 3; ++b)
            EXPECT_EQ(g.bands[b].fractions.size(), b == k.band ? 1u : 0u) << k.elevation << " band " << b;
        EXPECT_EQ(g.assignedCells, k.band >= 0 ? 1 : 0) << k.elevation;
    }

    // One cell: bands of width 0; the cell reaches band 0 as the bottom of the range.
    Glacier single;
    single.numElevBands = 3;
    single.AddCell(false, 1.0, 2150.0, 1e4);
    single.CreateElevationBands();
    single.AssignCellToBand(&f, &c, 2150.0);
    EXPECT_EQ(single.bands[0].fractions.size(), 1u);
    EXPECT_EQ(single.bands[0].upperElevation, single.bands[0].lowerElevation);

    // No bands: nothing is assigned.
    Glacier none;
    none.numElevBands = 0;
    none.CreateElevationBands();
    none.AssignCellToBand(&f, &c, 2150.0);
    EXPECT_TRUE(none.bands.empty());
    EXPECT_EQ(none.assignedCells, 0);
}

TEST(GlacierBands, TheElevationRangeWidensOnlyWhenAsked)
{
    Glacier g;
    g.AddCell(false, 0.5, 2200.0, 1e4);  // the first cell sets the range
    g.AddCell(false, 1.0, 2500.0, 1e4);
    g.AddCell(true, 0.0, 1800.0, 1e4);  // counted, no area
    EXPECT_EQ(g.minElevation, 1800.0);
    EXPECT_EQ(g.maxElevation, 2200.0);
    EXPECT_EQ(g.cellCount, 3);
    EXPECT_DOUBLE_EQ(g.area, 1.5 * 1e4 / 1e6);
}

TEST(GlacierBands, ChangeBandAreaPlacesWhatTheCellsCanTake)
{
    struct Case {
        const char* name;
        std::vector<double> fractions, codes;
        std::vector<int> fixed;  // empty: none fixed
        double d;
        std::vector<double> endFractions, endCodes;
        double returned;
    };
    const Case cases[] = {
        // Pass 1 leaves 0.7 and 1 with 0.3 over; pass 2 offers 0.3 to both.
        {"grow over a capped cell", {0.2, 0.8}, {5, 5}, {}, 0.5, {1.0, 1.0}, {5, 5}, 0.0},
        // The cell gives up its 0.1 and leaves the glacier; 0.2 cannot be removed.
        {"shrink below 0", {0.1}, {5}, {}, -0.3, {0.0}, {-9999}, -0.2},
        // The share the negative-code cell does not take goes to the other cell in pass 2.
        {"negative code untouched", {0.4, 0.4}, {-1, 5}, {}, 0.2, {0.4, 0.8}, {-1, 5}, 0.0},
        {"all fixed", {0.3, 0.6}, {5, 5}, {1, 1}, 0.4, {0.3, 0.6}, {5, 5}, 0.0},
        {"shrink spread", {0.5, 0.05, 0.9}, {5, 5, 5}, {}, -0.2, {0.225, 0.0, 0.625}, {5, -9999, 5}, 0.0},
    };
    for (const Case& k : cases) {
        BandCells cells(k.fractions, k.codes);
        if (!k.fixed.empty()) cells.band.fixed = k.fixed;
        const int n = static_cast<int>(std::count(cells.band.fixed.begin(), cells.band.fixed.end(), 0));
        const double before = cells.Sum();
        const double returned = cells.band.ChangeBandArea(k.d);
        EXPECT_NEAR(returned, k.returned, 1e-5) << k.name;
        for (std::size_t i = 0; i < k.fractions.size(); ++i) {
            EXPECT_NEAR(cells.fractions[i], k.endFractions[i], 1e-9) << k.name << " cell " << i;
            EXPECT_EQ(cells.codes[i], k.endCodes[i]) << k.name << " cell " << i;
        }
        // What the cells took is what was asked less what came back.
        EXPECT_NEAR(cells.Sum() - before, k.d * n - returned, 1e-12) << k.name;
    }
}

TEST(GlacierBands, CountingFixesCellsThatCannotChangeForGood)
{
    BandCells cells({1.0, 0.0, 0.5}, {5, 5, 5});
    EXPECT_EQ(cells.band.CountChangeableCells(0.0), 0.0);
    EXPECT_EQ(cells.band.CountChangeableCells(2.0), 2.0);  // 1.0 cannot grow
    EXPECT_EQ(cells.band.fixed, (std::vector<int>{1, 0, 0}));
    EXPECT_EQ(cells.band.CountChangeableCells(-2.0), 2.0);  // 0.0 cannot shrink; 1.0 counts again
    EXPECT_EQ(cells.band.fixed, (std::vector<int>{1, 1, 0}));
    cells.band.ChangeBandArea(-0.1);
    EXPECT_EQ(cells.fractions, (std::vector<double>{1.0, 0.0, 0.4}));
    EXPECT_EQ(BandCells({}, {}).band.CountChangeableCells(1.0), 0.0);
}

TEST(GlacierBands, LowBandsWeighMoreAndChangeMoreOften)
{
    // Counts (2, 1, 1) over three bands with an extra weight 1: W = 1*2*3 + 2*3 + 1*2 + 1*1.
    std::vector<double> f{0.5, 0.5, 0.5, 0.5}, c{3, 3, 3, 3};
    Glacier g;
    g.numElevBands = 3;
    g.extraWeightFactorBand0 = 1;
    g.bands.resize(3);
    g.bands[0].AddCell(&f[0], &c[0]);
    g.bands[0].AddCell(&f[1], &c[1]);
    g.bands[1].AddCell(&f[2], &c[2]);
    g.bands[2].AddCell(&f[3], &c[3]);
    g.cellsToAdd = 0.6;
    const BandPassFraction pass = g.CountChangeableCells();
    EXPECT_EQ(pass.weight, 15.0);
    EXPECT_DOUBLE_EQ(pass.fraction, 0.6 / 15.0);
    EXPECT_EQ(g.CountAllChangeableCells(0.6), 4);
    // A full sweep (k = 0..2) changes band 0 3 + 3 * 1 = 6 times, band 1 twice and band 2
    // once: every cell takes its weight's share and the whole change is placed.
    double rest = 0.0;
    for (int k = 0; k < 3; ++k) rest += g.ChangeBandsUpTo(k, pass.fraction);
    EXPECT_NEAR(rest, 0.0, 1e-12);
    EXPECT_NEAR(f[0], 0.5 + 6 * 0.04, 1e-12);
    EXPECT_NEAR(f[2], 0.5 + 2 * 0.04, 1e-12);
    EXPECT_NEAR(f[3], 0.5 + 0.04, 1e-12);
    EXPECT_NEAR(f[0] + f[1] + f[2] + f[3] - 2.0, 0.6, 1e-12);

    Glacier bare;
    bare.numElevBands = 0;
    EXPECT_EQ(bare.CountChangeableCells(3.0).fraction, 0.0);
}

TEST(GlacierBands, VolumeAndAreaFollowTheScalingLaw)
{
    const double c = 28.5, gamma = 1.36;
    const double smallestVolume = c * std::pow(0.0543, gamma);

    // Set-up of a glacier of 0.005 km2.
    Glacier small(7, 3, 1, 2, c, gamma, 0.0, 0.005, 100.0);
    small.VolumeFromArea();
    small.oldVolume = small.volume;
    small.OldAreaFromOldVolume();
    EXPECT_EQ(small.area, 0.01);
    EXPECT_DOUBLE_EQ(small.volume, c * std::pow(0.01, gamma));
    EXPECT_NEAR(small.volume, 0.0543056, 1e-7);
    EXPECT_EQ(small.oldArea, 0.0543);
    EXPECT_DOUBLE_EQ(small.oldVolume, smallestVolume);
    EXPECT_NEAR(small.oldVolume, 0.542216, 1e-6);

    // Set-up of a larger glacier: the reference pair is its own.
    Glacier large(8, 3, 1, 2, c, gamma, 0.0, 2.0, 100.0);
    large.VolumeFromArea();
    large.oldVolume = large.volume;
    large.OldAreaFromOldVolume();
    EXPECT_DOUBLE_EQ(large.oldArea, 2.0);

    struct Case {
        double volume, area;
        double endVolume, endArea;
    };
    const Case cases[] = {
        {10.0, 1.0, 10.0, std::pow(10.0 / c, 1.0 / gamma)},
        {0.1, 1.0, smallestVolume, 0.0543},         // below the smallest glacier
        {0.0, 2.0, c * std::pow(2.0, gamma), 2.0},  // the volume of its area first
        {0.0, 0.0, smallestVolume, 0.0543},         // no area: the smallest glacier
    };
    for (const Case& k : cases) {
        Glacier g(1, 1, 0, 1, c, gamma, k.volume, k.area, 100.0);
        g.AreaFromVolume();
        EXPECT_NEAR(g.volume, k.endVolume, 1e-12) << k.volume << " " << k.area;
        EXPECT_NEAR(g.area, k.endArea, 1e-12) << k.volume << " " << k.area;
    }
    Glacier ten(1, 1, 0, 1, c, gamma, 10.0, 1.0, 100.0);
    ten.AreaFromVolume();
    EXPECT_NEAR(ten.area, 0.462973, 1e-6);

    // 0.05 km2 more than at the last update on 100 m cells: 5 cells.
    Glacier grown(1, 1, 0, 1, c, gamma, 1.0, 0.30, 100.0);
    grown.area = 0.35;
    EXPECT_NEAR(grown.ComputeCellsToAdd(), 5.0, 1e-9);
    EXPECT_EQ(grown.cellsToAdd, grown.ComputeCellsToAdd());
}

}  // namespace

}  // namespace glacier_bands_test
}  // namespace
