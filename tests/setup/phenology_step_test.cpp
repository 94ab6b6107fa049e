// Dynamic phenology driven through the daily update of the land-use parameter grids: the
// per-cell fix-point days of method 5, the forcing threshold, start and leaf fall of method 6
// and the chilling units of method 4, against values worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "framework/grid_memory.h"
#include "landuse_grids_fixture.h"

namespace {
namespace phenology_step_test {

namespace {

using landuse_grids_fixture::LanduseGrids;
using landuse_grids_fixture::Nd;

const std::string Lists4 =
    "  Albedo = 0.2 0.2 0.2 0.2; rsc = 90 60 80 90; LAI = 0.5 2.5 1.5 0.5; Z0 = 0.1 0.1 0.1 0.1;\n"
    "  VCF = 0.6 0.9 0.8 0.6; RootDepth = 0.3 0.4 0.5 0.3;\n";

// Method 5: fix point 2 is reached with 50 degree days, fix point 3 with 150; the altitude
// moves fix points 2 and 3 by 1 day per 100 m above 400 m.
const std::string Larch = "5 larch method = DynamicPhenology_3 {\n"
                          "  RootDist = 1; TReduWet = 0.95; HReduDry = 3.45;\n"
                          "  JulDays = 1 120 240 366; ForcingThreshold = -1 50 150 -1;\n"
                          "  DP1_t1_dorm = 1; DP1_T_Bf = 5; JDReset_TStart = 1; maxStartJDforDP1 = 200;\n" +
                          Lists4 + "  AltDep = 0 0.01 0.01 0; }\n";

// Method 6 with fix point 2 as its start fix point; leaf fall moves fix point `leafFall`.
std::string Spruce(const std::string& days, int leafFall, int fixPoints)
{
    std::string lists;
    for (const char* key : {"Albedo", "rsc", "LAI", "Z0", "VCF", "RootDepth"}) {
        lists += std::string("  ") + key + " =";
        for (int k = 0; k < fixPoints; ++k) lists += " 0.5";
        lists += ";\n";
    }
    lists += "  AltDep =";
    for (int k = 0; k < fixPoints; ++k) lists += " 0";
    return "6 spruce method = DynamicPhenology_4 {\n"
           "  RootDist = 1; TReduWet = 0.95; HReduDry = 3.45; JulDays = " +
           days +
           ";\n"
           "  F* = 10; DP1_t1_dorm = 1; DP1_T_Bf = 5; JDReset_TStart = 1; maxStartJDforDP1 = 366;\n"
           "  DP4_t0_dorm = 280; DP4_t1_dorm = 20; DP4_T0 = 5; DP4_T1 = 3; DP4_Par_a = 100;\n"
           "  DP4_Par_b = -20; DP4_T_xylstop = 8; DP4_t_xs1 = 250; DP4_SPSLF = " +
           std::to_string(leafFall) + ";\n" + lists + "; }\n";
}

const double* Days(LanduseGrids& p, int layer, int r, int c)
{
    return p.Entry(("MultipleStartTimes" + std::to_string(layer)).c_str()).stack[r][c];
}

}  // namespace

TEST(DynamicPhenology, MethodFiveStartsFromTheTableDaysMovedByAltitudeAndTheThresholdLastPassed)
{
    LanduseGrids p;
    p.Use(1, Larch, "DynamicPhenology_3");
    p.Use(2, Larch, "DynamicPhenology_3");
    p.s.startDay = 1;
    p.s.startMonth = 5;  // day of year 121: fix point 2 (day 120) has passed
    p.elevation[1][1] = 700.0;  // 3 days later
    p.elevation[2][1] = 250.0;  // -1.5 days, truncated toward zero to -1
    p.s.CreateLanduseParamGrids(1);
    struct Case {
        int r, c;
        std::vector<double> levels;
    };
    const std::vector<Case> cases = {
        {1, 1, {50, 1, 123, -1, 366}},
        {2, 1, {50, 1, 119, -1, 366}},
        {1, 2, {50, 1, 120, -1, 366}},
    };
    for (const Case& c : cases)
        for (int k = 0; k <= 4; ++k) EXPECT_EQ(Days(p, 1, c.r, c.c)[k], c.levels[k]) << c.r << "," << c.c << " level " << k;
    for (int k = 1; k <= 4; ++k) EXPECT_EQ(Days(p, 1, 2, 3)[k], Nd) << "outside, level " << k;

    // Later in the year: fix point 3 still lies ahead and is not reached.
    LanduseGrids later;
    later.Use(1, Larch, "DynamicPhenology_3");
    later.Use(2, Larch, "DynamicPhenology_3");
    later.s.startDay = 1;
    later.s.startMonth = 3;  // day 60: fix points 2 and 3 lie ahead
    later.s.CreateLanduseParamGrids(1);
    EXPECT_EQ(Days(later, 1, 1, 1)[0], 0.0);
    EXPECT_EQ(Days(later, 1, 1, 1)[2], -1.0);
}

TEST(DynamicPhenology, MethodFiveKeepsTheDayAFixPointIsReachedOrTakesItsTableDayAndResetsOnTheFirstOfJanuary)
{
    LanduseGrids p;
    p.Use(1, Larch, "DynamicPhenology_3");
    p.Use(2, Larch, "DynamicPhenology_3");
    p.s.startDay = 1;
    p.s.startMonth = 5;  // day 121
    p.s.CreateLanduseParamGrids(1);
    // Cell (1,1) gains 10 degree days a day and reaches fix point 3 (150) on its 15th day;
    // cell (1,2) gains 0.5 a day and would need 300 days.
    double** temperature = p.AddAfterStartUp("temperature", [](int, int c) { return c == 1 ? 15.0 : 5.5; });
    ASSERT_NE(temperature, nullptr);
    p.EndOfDay(2019, 121);
    // The day of fix point 2 is taken back to its table day, 120, with its threshold.
    EXPECT_EQ(Days(p, 1, 1, 1)[2], 120.0);
    EXPECT_EQ(Days(p, 1, 1, 1)[0], 50.0);
    for (int d = 122; d <= 135; ++d) p.EndOfDay(2019, d);
    EXPECT_DOUBLE_EQ(p.At("SumOfForcingUnits1", 1, 1), 150.0);
    EXPECT_EQ(Days(p, 1, 1, 1)[3], 135.0);
    EXPECT_EQ(Days(p, 1, 1, 1)[0], 150.0);
    EXPECT_EQ(Days(p, 1, 1, 2)[3], -1.0);
    for (int d = 136; d <= 240; ++d) p.EndOfDay(2019, d);
    EXPECT_EQ(Days(p, 1, 1, 1)[3], 135.0) << "reached by its forcing, the fix point keeps that day";
    EXPECT_EQ(Days(p, 1, 1, 2)[3], 240.0) << "not reached, the fix point takes its table day";
    EXPECT_EQ(Days(p, 1, 1, 2)[0], 150.0);
    EXPECT_DOUBLE_EQ(p.At("SumOfForcingUnits1", 1, 2), 0.5 * 120);
    // A day exactly at the base temperature adds nothing.
    temperature[1][2] = 5.0;
    p.EndOfDay(2019, 241);
    EXPECT_DOUBLE_EQ(p.At("SumOfForcingUnits1", 1, 2), 0.5 * 120);
    // The grid beside the stack shows its level 1.
    EXPECT_EQ(p.At("MultipleStartTimes1", 1, 1), 1.0);

    p.EndOfDay(2020, 1);
    const std::vector<double> reset = {0, 1, -1, -1, 366};
    for (int k = 0; k <= 4; ++k) EXPECT_EQ(Days(p, 1, 1, 1)[k], reset[k]) << "level " << k;
    EXPECT_EQ(p.At("SumOfForcingUnits1", 1, 1), 0.0);
}

TEST(DynamicPhenology, ChillingUnitsFollowTheTriangleOfMethodFour)
{
    LanduseGrids p;
    for (int l = 1; l <= 2; ++l) {
        LanduseEntry& e = p.table[l];
        e.method = 4;
        e.DP2_t0_dorm = 300;
        e.DP2_t1_dorm = 60;
        e.DP2_Offset_1 = -3.4;
        e.DP2_T_Bc = 2.0;
        e.DP2_Offset_2 = 12.0;
    }
    p.s.CreateLanduseParamGrids(1);
    struct Case {
        int r, c;
        double temperature, units;
    };
    const std::vector<Case> cases = {{1, 1, -3.4, 0.0}, {1, 2, 2.0, 1.0}, {1, 3, 7.0, 0.5}, {2, 1, 12.0, 0.0}, {2, 2, 13.0, 0.0}};
    double** temperature = p.AddAfterStartUp("temperature", [](int, int) { return 0.0; });
    for (const Case& c : cases) temperature[c.r][c.c] = c.temperature;
    p.EndOfDay(2019, 10);  // within the chilling period across the year end
    for (const Case& c : cases) EXPECT_NEAR(p.At("SumOfChillingUnits1", c.r, c.c), c.units, 1e-12) << c.temperature;
}

// Method 6 on cells (1,1), land use 1, whose leaf fall moves its last fix point 5, and (1,2)
// and (2,2), land use 2 with six fix points, whose leaf fall moves fix point 5. Day by day:
// cell (1,1) chills at 2 degC up to day 19 and then warms to 13; cell (1,2) stays at 12 until
// it turns cold on day 270; cell (2,2) stays at 12.
double SeasonTemperature(int r, int c, int d)
{
    if (r == 1 && c == 1) {
        if (d < 20) return 2.0;
        if (d == 250 || d == 251 || d >= 253) return d >= 250 ? -30.0 : 13.0;
        if (d == 252) return 70.0;  // lifts the 7-day mean above 8 degC for a day
        return 13.0;
    }
    if (r == 1 && c == 2) return d >= 270 ? -30.0 : 12.0;
    return 12.0;
}

TEST(DynamicPhenology, MethodSixStartsAboveItsChillingThresholdAndShedsLeavesOnTheFifthColdDay)
{
    for (const int layers : {1, 2}) {
        SCOPED_TRACE(std::to_string(layers) + " layers of the same land use");
        LanduseGrids p;
        p.Use(1, Spruce("1 -1 30 300 366", 5, 5), "DynamicPhenology_4");
        p.Use(2, Spruce("1 -1 30 200 300 366", 5, 6), "DynamicPhenology_4");
        p.s.startDay = 1;
        p.s.startMonth = 1;
        p.Layers(layers);
        p.s.CreateLanduseParamGrids(layers);
        EXPECT_FALSE(p.table[1].StartLimitFlag) << "cleared by the chilling sum of 0 at the start";
        double** temperature = p.AddAfterStartUp("temperature", [](int, int) { return 0.0; });
        auto day = [&](int d) {
            for (int r = 1; r <= LanduseGrids::Rows; ++r)
                for (int c = 1; c <= LanduseGrids::Cols; ++c) temperature[r][c] = SeasonTemperature(r, c, d);
            p.EndOfDay(2019, d);
        };
        for (int d = 1; d <= 19; ++d) day(d);
        // Chilling days 2..19 (the season begins on the reset day 1): F* = a + b ln 18.
        EXPECT_DOUBLE_EQ(p.At("SumOfChillingUnits1", 1, 1), 18.0);
        EXPECT_NEAR(p.At("FStar_ForcingThreshold1", 1, 1), 100.0 - 20.0 * std::log(18.0), 1e-12);
        EXPECT_DOUBLE_EQ(p.At("FStar_ForcingThreshold1", 1, 2), 100.0) << "no chilling day: DP4_Par_a";
        for (int d = 20; d <= 23; ++d) day(d);
        EXPECT_EQ(p.At("Pheno_start1", 1, 1), -1.0) << "40 units do not exceed 42.19";
        day(24);
        EXPECT_EQ(p.At("Pheno_start1", 1, 1), 24.0);
        EXPECT_EQ(Days(p, 1, 1, 1)[2], 24.0);
        EXPECT_EQ(Days(p, 1, 1, 1)[3], 54.0) << "the start moves the next fix point with it";
        for (int d = 25; d <= 31; ++d) day(d);
        EXPECT_EQ(p.At("Pheno_start1", 1, 2), 31.0) << "9 units a day exceed 100 on the 12th day";

        for (int d = 32; d <= 256; ++d) day(d);
        EXPECT_EQ(p.At("StartDayOfLeaveFall", 1, 1), 0.0) << "the warm day 252 restarted the count";
        day(257);
        EXPECT_EQ(p.At("StartDayOfLeaveFall", 1, 1), 257.0);
        const std::vector<double> atLeafFall = {0, 1, 24, 54, 256, 257, Nd};
        for (int k = 0; k <= 6; ++k) EXPECT_EQ(Days(p, 1, 1, 1)[k], atLeafFall[k]) << "cell (1,1) level " << k;

        for (int d = 258; d <= 274; ++d) day(d);
        EXPECT_EQ(p.At("StartDayOfLeaveFall", 1, 2), 274.0) << "fifth cold day, before the table day 300";
        const std::vector<double> shifted = {0, 1, 31, 61, 200, 274, 340};
        for (int k = 0; k <= 6; ++k) EXPECT_EQ(Days(p, 1, 1, 2)[k], shifted[k]) << "cell (1,2) level " << k;
        EXPECT_EQ(p.At("StartDayOfLeaveFall", 2, 2), 0.0);
        for (int d = 275; d <= 300; ++d) day(d);
        EXPECT_EQ(p.At("StartDayOfLeaveFall", 2, 2), 300.0) << "warm throughout: the table day";

        // The new season counts its cold days from 0 again.
        double*** coldDays = p.Entry("TemperatureMOVAVG7").stack;
        EXPECT_GE(coldDays[1][1][0], 5.0);
        for (int d = 301; d <= 365; ++d) day(d);
        p.EndOfDay(2020, 1);
        EXPECT_EQ(coldDays[1][1][0], 0.0);
        EXPECT_EQ(p.At("StartDayOfLeaveFall", 1, 1), 0.0);
    }
}

TEST(DynamicPhenology, MethodSixFollowsTheFirstRuleWithTheTableThresholdUntilItsChillingStartDay)
{
    LanduseGrids p;
    p.Use(1, Spruce("1 -1 30 300 366", 5, 5), "DynamicPhenology_4");
    p.Use(2, Spruce("1 -1 30 300 366", 5, 5), "DynamicPhenology_4");
    p.s.startDay = 1;
    p.s.startMonth = 1;
    // A chilling sum supplied below 0 everywhere keeps the start limit raised.
    p.Add(5, "SumOfChillingUnits1", [](int, int) { return -1.0; });
    p.s.CreateLanduseParamGrids(1);
    ASSERT_TRUE(p.table[1].StartLimitFlag);
    p.AddAfterStartUp("temperature", [](int, int) { return 23.4; });
    p.EndOfDay(2019, 1);  // the reset day begins the season
    EXPECT_EQ(p.At("Pheno_start1", 1, 1), -1.0);
    p.EndOfDay(2019, 2);  // 14.2 forcing units of the first rule exceed F* = 10 at once
    EXPECT_EQ(p.At("Pheno_start1", 1, 1), 2.0);
    EXPECT_NEAR(p.At("SumOfForcingUnits1", 1, 1), 14.2, 1e-9);
    EXPECT_EQ(Days(p, 1, 1, 1)[2], 2.0);
    EXPECT_EQ(Days(p, 1, 1, 1)[3], 32.0);
    EXPECT_TRUE(p.table[1].StartLimitFlag);
    p.EndOfDay(2019, 280);
    EXPECT_FALSE(p.table[1].StartLimitFlag);
}

}  // namespace phenology_step_test
}  // namespace
