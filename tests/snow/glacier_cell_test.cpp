// Melt on the glacierized part of a cell: the glacier methods' snow melt, ice and firn melt
// after the glacier's snow, and the firn column's loss.
#include <gtest/gtest.h>

#include <vector>

#include "snow/glacier/glacier_cell.h"

namespace {
namespace glacier_cell_test {

namespace {

// Marks a firn level without a value; MeltFirnColumn gets it as an argument and turns such levels
// to 0.
constexpr double Nodata = -9999.0;

// Gives snow, firn and ice different factors, so a formula that takes the wrong one misses the
// expected number. With 24 steps per day, the daily factor 4.0 at 3 degrees yields 4 * 3 / 24 =
// 0.5 per step.
GlacierMeltParameters Glacier(int method)
{
    GlacierMeltParameters p;
    p.method = method;
    p.stepsPerDay = 24.0;
    p.DDFsnow = 4.0;
    p.DDFfirn = 6.0;
    p.DDFice = 8.0;
    p.MF = 2.4;
    p.currentAsnow = 0.01;
    p.currentAice = 0.02;
    // Enters the expected ice melt but not the firn melt.
    p.debrisScaling = 2.0;
    return p;
}

TEST(GlacierCell, SnowOnGlaciersMeltsByDegreeDaysOrWithRadiation)
{
    EXPECT_DOUBLE_EQ(GlacierSnowMelt(Glacier(1), 3.0, 100.0, 5.0), 4.0 * 3.0 / 24.0);
    EXPECT_DOUBLE_EQ(GlacierSnowMelt(Glacier(11), 3.0, 100.0, 5.0), 4.0 * 3.0 / 24.0);
    EXPECT_DOUBLE_EQ(GlacierSnowMelt(Glacier(2), 3.0, 100.0, 5.0), (2.4 / 24.0 + 0.01 * 100.0) * 3.0);
    EXPECT_DOUBLE_EQ(GlacierSnowMelt(Glacier(12), 3.0, 100.0, 5.0), (2.4 / 24.0 + 0.01 * 100.0) * 3.0);
    EXPECT_EQ(GlacierSnowMelt(Glacier(1), 0.0, 100.0, 5.0), 0.0);  // at the threshold
    EXPECT_EQ(GlacierSnowMelt(Glacier(2), 3.0, 100.0, 0.0), 0.0);  // no pack before the step
}

TEST(GlacierCell, IceAndFirnMeltByMethodLessTheSnowMelt)
{
    struct Case {
        const char* name;
        int method;
        // Methods 1 and 2 choose by this value: 1.0 is ice, 2.0 is firn, 1.5 melts neither. The
        // methods from 11 on choose by firnLeft, so their rows keep 0.7 throughout.
        double cellValue;
        bool firnLeft;
        double snowMelt, ice, firn;
    };
    const double mf = 2.4 / 24.0;
    const std::vector<Case> cases = {
        {"static ice", 1, 1.0, false, 0.2, 0.5 * 2.0 * 8.0 * 3.0 / 24.0 - 0.2, 0.0},
        {"static firn", 1, 2.0, true, 0.2, 0.0, 6.0 * 3.0 / 24.0 - 0.2},
        {"static other value", 1, 1.5, true, 0.0, 0.0, 0.0},
        {"static ice with radiation", 2, 1.0, false, 0.0, 0.5 * 2.0 * (mf + 0.02 * 100.0) * 3.0, 0.0},
        {"static firn with radiation", 2, 2.0, false, 0.0, 0.0, (mf + 0.01 * 100.0) * 3.0},
        {"dynamic firn left", 11, 0.7, true, 0.1, 0.0, 6.0 * 3.0 / 24.0 - 0.1},
        {"dynamic no firn", 11, 0.7, false, 0.1, 0.5 * 2.0 * 8.0 * 3.0 / 24.0 - 0.1, 0.0},
        {"dynamic ice with radiation", 13, 0.7, false, 0.0, 0.5 * 2.0 * (mf + 0.02 * 100.0) * 3.0, 0.0},
        {"dynamic firn with radiation", 12, 0.7, true, 0.0, 0.0, (mf + 0.01 * 100.0) * 3.0},
        // Snow melt beyond the potential: nothing to record.
        {"snow melt exceeds", 11, 0.7, false, 5.0, 0.5 * 2.0 * 8.0 * 3.0 / 24.0 - 5.0, 0.0},
    };
    for (const Case& c : cases) {
        // Started at -1 so that an output the call fails to write cannot pass for an expected 0.
        double ice = -1.0, firn = -1.0;
        IceAndFirnMelt(Glacier(c.method), 3.0, 100.0, c.cellValue, c.firnLeft, 0.5, c.snowMelt, ice, firn);
        EXPECT_NEAR(ice, c.ice, 1e-12) << c.name;
        EXPECT_NEAR(firn, c.firn, 1e-12) << c.name;
    }
}

TEST(GlacierCell, FirnMeltEmptiesLevelsInOrderAndPassesTheRestOn)
{
    struct Case {
        const char* name;
        std::vector<double> column;  // level 0 first
        double melt;
        std::vector<double> after;
        double left;
    };
    // Level 0 is the sum of the others and is formed anew even without melt (9 becomes 1 + 2 = 3).
    // In the first row a melt of 4 takes 2 from level 1, skips the nodata level and takes 2 of the
    // 3 in level 3, so 1 stays.
    const std::vector<Case> cases = {
        {"within the column", {0.0, 2.0, Nodata, 3.0}, 4.0, {1.0, 0.0, 0.0, 1.0}, 0.0},
        {"beyond the column", {0.0, 2.0, 1.0, 2.0}, 10.0, {0.0, 0.0, 0.0, 0.0}, 5.0},
        {"nodata below the stop", {0.0, 5.0, Nodata}, 1.0, {4.0, 4.0, 0.0}, 0.0},
        {"no melt", {9.0, 1.0, 2.0}, -1.0, {3.0, 1.0, 2.0}, 0.0},
        {"no levels", {7.0}, 2.0, {0.0}, 2.0},
    };
    for (const Case& c : cases) {
        std::vector<double> column = c.column;
        // The level count leaves out level 0, hence size minus one; the column is changed in
        // place, so a copy is passed.
        const double left = MeltFirnColumn(column.data(), static_cast<int>(column.size()) - 1, c.melt, Nodata);
        EXPECT_EQ(column, c.after) << c.name;
        EXPECT_EQ(left, c.left) << c.name;
    }
}

}  // namespace

}  // namespace glacier_cell_test
}  // namespace
