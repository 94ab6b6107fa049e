// Land-use parameter grids on one process: made and filled for the start date, brought to
// the date of each step, the vegetation-period grids and flags, and the daily means and
// season start of dynamic phenology.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "framework/grid_memory.h"
#include "framework/kelvo_error.h"
#include "landuse_grids_fixture.h"

namespace {
namespace landuse_param_grids_test {

namespace {

using landuse_grids_fixture::Nd;
using Parameters = landuse_grids_fixture::LanduseGrids;

}  // namespace

TEST(LanduseParameterGrids, StartValuesAreTheTableValuesOfTheStartDateWithinTheirLimits)
{
    Parameters p;
    // Values the table refuses, set behind its back: the grids keep their limits all the same.
    p.table[2].VCF[2] = 1.4;
    p.table[1].Z0[2] = -0.05;
    p.s.CreateLanduseParamGrids(1);
    EXPECT_DOUBLE_EQ(p.At("leaf_area_index1", 1, 1), 2.5);
    EXPECT_DOUBLE_EQ(p.At("vegetation_coverage_degree1", 1, 2), 1.0);  // 1.4 limited
    EXPECT_DOUBLE_EQ(p.At("RoughnessLength1", 2, 1), 0.01);             // -0.05 raised
    EXPECT_DOUBLE_EQ(p.At("root_depth1", 1, 1), 0.01);                  // 0.004 raised
    EXPECT_DOUBLE_EQ(p.At("SurfaceCanopyResistance1", 1, 1), 60.0);
    EXPECT_DOUBLE_EQ(p.albedo[1][1], 0.18);
    EXPECT_DOUBLE_EQ(p.albedo[1][2], 0.33);
    EXPECT_EQ(p.At("VegetationStart1", 1, 1), 0.0);
    EXPECT_EQ(p.At("VegetationStop1", 1, 1), -1.0);
    EXPECT_EQ(p.At("VegetationDuration1", 1, 1), 0.0);
    for (const char* identifier : {"root_depth1", "leaf_area_index1", "SurfaceEvaporationResistance", "VegetationStop1"})
        EXPECT_EQ(p.At(identifier, 2, 3), Nd) << identifier;
    EXPECT_EQ(p.s.FindGrid("TemperatureAVG", false), 0);  // no dynamic phenology
    EXPECT_EQ(p.s.settingsGridCount, 10);
}

TEST(LanduseParameterGrids, WithoutAnAlbedoGridTheStartUpEndsWith12)
{
    Parameters p;
    p.grids.entries()[3].identifier = "no_albedo";
    int code = 0;
    try {
        p.s.CreateLanduseParamGrids(1);
    } catch (const KelvoError& error) {
        code = error.code();
    }
    EXPECT_EQ(code, 12);
    EXPECT_TRUE(p.Logged("Albedo Grid not found for use within Landuse-Table."));
}

TEST(LanduseParameterGrids, TheLastStepOfADayBringsTheGridsToItsDateAndEveryStepCountsTheVegetationPeriod)
{
    Parameters p;
    p.table[0].JDVegetationWriteForBalance = 240;
    p.s.CreateLanduseParamGrids(1);
    p.s.UpdateLanduseParamsTheta(12, 28, 8, 2019, 1440, true, 999.0);  // not the end of the day
    EXPECT_DOUBLE_EQ(p.At("leaf_area_index1", 1, 1), 2.5);
    EXPECT_EQ(p.At("VegetationDuration1", 1, 1), 1.0);
    EXPECT_EQ(p.grids.entries()[5].vegetationWriteFlag, 0);

    p.s.UpdateLanduseParamsTheta(23, 28, 8, 2019, 1440, true, 999.0);  // day 240 ends
    // The daily line goes to the diagnostics file only, not to the console.
    EXPECT_TRUE(p.InDiagnosticsFile("level=\"3\" description= \"   actual parameters 28.8.2019 23. h\""));
    EXPECT_FALSE(p.Logged("actual parameters"));
    EXPECT_DOUBLE_EQ(p.At("leaf_area_index1", 1, 1), 1.5);
    EXPECT_DOUBLE_EQ(p.At("vegetation_coverage_degree1", 1, 2), 0.8);
    EXPECT_DOUBLE_EQ(p.At("RoughnessLength1", 1, 1), 0.04);
    EXPECT_DOUBLE_EQ(p.albedo[1][1], 0.22);
    EXPECT_EQ(p.At("VegetationDuration1", 1, 1), 2.0);
    EXPECT_EQ(p.At("VegetationDuration1", 2, 3), Nd);
    for (int index : {1, 3, 5, 14}) EXPECT_EQ(p.grids.entries()[index].vegetationWriteFlag, 1) << index;
    EXPECT_EQ(p.grids.entries()[5].vegetationResetFlag, 0);
    p.s.UpdateLanduseParamsTheta(23, 1, 1, 2020, 1440, true, 999.0);  // the table-wide reset day 1
    EXPECT_EQ(p.grids.entries()[5].vegetationResetFlag, 1);
}

TEST(LanduseParameterGrids, AnEntryWithoutGradientGivesItsCellsOneValueAndAGradientEachCellItsOwn)
{
    Parameters p;
    p.table[2].AltDep = {0.0, 0.0, 0.025, 0.025, 0.0};  // days 120 and 240: 25 days later per 1000 m
    p.elevation[1][3] = 1400.0;
    p.s.CreateLanduseParamGrids(1);
    p.EndOfDay(2019, 145);
    const double at400m = 2.5 * 95.0 / 120.0 + 1.5 * 25.0 / 120.0;  // between days 120 and 240
    EXPECT_DOUBLE_EQ(p.At("leaf_area_index1", 1, 1), at400m);
    EXPECT_DOUBLE_EQ(p.At("leaf_area_index1", 2, 1), at400m);
    EXPECT_DOUBLE_EQ(p.At("leaf_area_index1", 1, 2), at400m);
    EXPECT_DOUBLE_EQ(p.At("leaf_area_index1", 1, 3), 2.5);  // fix point 2 moved to day 145
    EXPECT_DOUBLE_EQ(p.albedo[1][1], 0.18 * 95.0 / 120.0 + 0.22 * 25.0 / 120.0);

    // A cell without a finite elevation has no day of its own, even in an entry without gradient.
    p.elevation[2][1] = std::nan("");
    int code = 0;
    try {
        p.EndOfDay(2019, 146);
    } catch (const KelvoError& error) {
        code = error.code();
    }
    EXPECT_EQ(code, 152);
}

TEST(LanduseParameterGrids, NeighbouringCellsOfOneEntryWithOtherStartDaysEachGetTheirOwnValues)
{
    Parameters p;
    for (int l = 1; l <= 2; ++l)
        p.Use(l,
              "1 beech method = DynamicPhenology_1 {\n"
              "  RootDist = 1; TReduWet = 0.95; HReduDry = 3.45; JulDays = 1 -1 30 366;\n"
              "  F* = 1000; DP1_t1_dorm = 60; DP1_T_Bf = 5.5; JDReset_TStart = 300; maxStartJDforDP1 = 250;\n"
              "  Albedo = 0.15 0.16 0.17 0.18; rsc = 40 41 42 43; LAI = 0.5 1 5 0.5;\n"
              "  Z0 = 0.5 0.6 0.7 0.8; VCF = 0.9 0.91 0.92 0.93; RootDepth = 1 1.1 1.2 1.3;\n"
              "  AltDep = 0 0 0 0; }\n",
              "DynamicPhenology_1");
    p.Add(5, "temperature", [](int, int) { return 0.0; });  // no forcing: the starts stay as set
    p.s.CreateLanduseParamGrids(1);
    double** start = p.Entry("Pheno_start1").grid;
    const double starts[] = {0.0, 100.0, 100.0, 130.0};  // columns 1..3 of row 1
    for (int c = 1; c <= 3; ++c) start[1][c] = starts[c];
    start[2][1] = start[2][2] = -1.0;                    // not started
    p.EndOfDay(2019, 145);
    // After fix point 3 (30 days after the start), before it, or before the start (fix point 1).
    EXPECT_DOUBLE_EQ(p.At("leaf_area_index1", 1, 2), (5.0 * 221.0 + 0.5 * 15.0) / 236.0);
    EXPECT_DOUBLE_EQ(p.At("leaf_area_index1", 1, 3), 1.0 + 4.0 * 15.0 / 30.0);
    EXPECT_DOUBLE_EQ(p.At("leaf_area_index1", 2, 1), 0.5);
    EXPECT_DOUBLE_EQ(p.At("leaf_area_index1", 2, 2), 0.5);
}

TEST(LanduseParameterGrids, DynamicPhenologyKeepsDailyMeansAndStartsTheSeasonWhenTheForcingExceedsFStar)
{
    Parameters p;
    for (int l = 1; l <= 2; ++l) {
        LanduseEntry& e = p.table[l];
        e.method = 3;
        e.DP1_T_Bf = 5.0;
        e.FStar = 10.0;
        e.DP1_t1_dorm = 150;
        e.JDReset_TStart = 120;
    }
    p.Add(5, "temperature", [](int, int) { return 23.4; });
    p.s.CreateLanduseParamGrids(1);
    for (const char* identifier : {"TemperatureAVG", "StartDayOfLeaveFall", "TemperatureMOVAVG7", "SumOfForcingUnits1",
                                   "Pheno_start1", "SumOfChillingUnits1", "FStar_ForcingThreshold1"})
        EXPECT_NE(p.s.FindGrid(identifier, false), 0) << identifier;
    // Hourly steps of 60 minutes: the day's mean is the mean of its hours.
    for (int hour = 0; hour < 23; ++hour) p.s.UpdateLanduseParamsTheta(hour, 30, 4, 2019, 60, true, 999.0);
    EXPECT_NEAR(p.At("TemperatureAVG", 1, 1), 23.4 * 23.0 / 24.0, 1e-12);
    p.s.UpdateLanduseParamsTheta(23, 30, 4, 2019, 60, true, 999.0);  // day 120: the season is reset
    EXPECT_EQ(p.At("Pheno_start1", 1, 1), -1.0);
    EXPECT_EQ(p.At("TemperatureAVG", 1, 1), 0.0);
    EXPECT_NEAR(p.At("TemperatureMOVAVG7", 1, 1), 23.4, 1e-12);
    p.s.UpdateLanduseParamsTheta(23, 28, 5, 2019, 1440, true, 999.0);  // day 148: before the forcing starts
    EXPECT_EQ(p.At("Pheno_start1", 1, 1), -1.0);
    p.s.UpdateLanduseParamsTheta(23, 30, 5, 2019, 1440, true, 999.0);  // day 150: 14.2 units exceed 10 at once
    EXPECT_EQ(p.At("Pheno_start1", 1, 1), 150.0);
    EXPECT_NEAR(p.At("SumOfForcingUnits1", 1, 2), 14.2, 1e-9);  // 28.4/(1 + e^0) at T - Tb = 18.4
    EXPECT_EQ(p.At("Pheno_start1", 2, 3), Nd);
}

TEST(LanduseParameterGrids, ChillingOfThePastWinterSetsTheForcingThresholdOfMethodFour)
{
    Parameters p;
    LanduseEntry& e = p.table[1];
    e.method = 4;
    e.DP2_t0_dorm = 300;
    e.DP2_t1_dorm = 60;
    e.DP2_Offset_1 = -3.4;
    e.DP2_T_Bc = 2.0;
    e.DP2_Offset_2 = 12.0;
    e.DP2_Par_a = 100.0;
    e.DP2_Par_b = -0.01;
    double** temperature = p.Add(5, "temperature", [](int, int) { return 7.0; });
    p.s.CreateLanduseParamGrids(1);
    double** chilling = p.grids.entries()[p.s.FindGrid("SumOfChillingUnits1", false)].grid;
    chilling[1][1] = 49.5;
    p.s.UpdateLanduseParamsTheta(23, 10, 1, 2019, 1440, true, 999.0);  // day 10: a chilling day of 7 degC adds 0.5
    EXPECT_DOUBLE_EQ(chilling[1][1], 50.0);
    temperature[1][1] = -5.0;
    p.s.UpdateLanduseParamsTheta(23, 28, 2, 2019, 1440, true, 999.0);  // day 59, the day before forcing
    EXPECT_DOUBLE_EQ(chilling[1][1], 50.0);
    EXPECT_NEAR(p.At("FStar_ForcingThreshold1", 1, 1), 60.653066, 1e-6);  // 100 e^-0.5
}

// The day's mean temperature at its last hourly step is the mean of its 24 temperatures,
// whether the steps are weighted by the evapotranspiration interval or averaged without it.
TEST(LanduseParameterGrids, TheDaysMeanTemperatureIsTheMeanOfItsHoursWithAndWithoutEvapotranspiration)
{
    struct Case {
        bool evapotranspirationActive;
        int minutes;
    };
    for (const Case c : {Case{true, 60}, Case{false, 1440}}) {
        SCOPED_TRACE(c.evapotranspirationActive ? "evapotranspiration active" : "evapotranspiration inactive");
        Parameters p;
        p.table[1].method = p.table[2].method = 3;
        p.s.CreateLanduseParamGrids(1);
        double** temperature = p.AddAfterStartUp("temperature", [](int, int) { return 0.0; });
        double sum = 0.0;
        for (int hour = 0; hour < 24; ++hour) {
            const double t = -4.0 + 0.9 * hour + 0.37 * (hour % 5);
            sum += t;
            temperature[1][1] = t;
            p.s.UpdateLanduseParamsTheta(hour, 1, 5, 2019, c.minutes, c.evapotranspirationActive, 999.0);
        }
        double*** days = p.Entry("TemperatureMOVAVG7").stack;
        EXPECT_NEAR(days[1][1][1], sum / 24.0, 1e-12);
        EXPECT_NEAR(p.At("TemperatureMOVAVG7", 1, 1), sum / 24.0, 1e-12);
        EXPECT_EQ(p.At("TemperatureAVG", 1, 1), 0.0) << "a new day begins";
    }
}

// A missing interpolated temperature (below -N, here N = 999) enters neither the day's mean
// nor the 7-day mean nor the chilling days: the means are those of the values present.
TEST(LanduseParameterGrids, MissingTemperaturesEnterNoMean)
{
    const double missing = -1000.0;
    for (const bool evapotranspirationActive : {true, false}) {
        SCOPED_TRACE(evapotranspirationActive ? "evapotranspiration active" : "evapotranspiration inactive");
        Parameters p;
        p.table[1].method = p.table[2].method = 6;
        p.s.CreateLanduseParamGrids(1);
        double** temperature = p.AddAfterStartUp("temperature", [](int, int) { return 0.0; });
        const int minutes = evapotranspirationActive ? 60 : 1440;
        // Day 1: hours 3, 4 and 17 missing; the mean is that of the other 21 hours.
        double sum = 0.0;
        for (int hour = 0; hour < 24; ++hour) {
            const bool gap = hour == 3 || hour == 4 || hour == 17;
            temperature[1][1] = gap ? missing : -6.0 + 0.45 * hour;
            if (!gap) sum += temperature[1][1];
            p.s.UpdateLanduseParamsTheta(hour, 1, 5, 2019, minutes, evapotranspirationActive, 999.0);
        }
        const double day1 = sum / 21.0;
        EXPECT_NEAR(p.Entry("TemperatureMOVAVG7").stack[1][1][1], day1, 1e-12);
        // Day 2 wholly missing, day 3 at -2 degC: the 7-day mean is that of days 1 and 3, and
        // the chilling days (at most 0 degC) count days 1 and 3 only.
        for (const double t : {missing, -2.0}) {
            for (int hour = 0; hour < 24; ++hour) {
                temperature[1][1] = t;
                p.s.UpdateLanduseParamsTheta(hour, t == missing ? 2 : 3, 5, 2019, minutes, evapotranspirationActive,
                                             999.0);
            }
        }
        EXPECT_NEAR(p.At("TemperatureMOVAVG7", 1, 1), (day1 - 2.0) / 2.0, 1e-12);
        EXPECT_EQ(p.At("SumOfChillingUnits1", 1, 1), 2.0);
    }
}

TEST(LanduseParameterGrids, TheSevenDayMeanTakesTheDailyMeansSoFarUpToTheLastSeven)
{
    Parameters p;
    p.table[1].method = p.table[2].method = 3;
    p.s.CreateLanduseParamGrids(1);
    double** temperature = p.AddAfterStartUp("temperature", [](int, int) { return 0.0; });
    std::vector<double> means;
    for (int day = 1; day <= 9; ++day) {
        temperature[1][2] = 10.0 + 0.5 * day * day;
        means.push_back(temperature[1][2]);
        p.s.UpdateLanduseParamsTheta(23, day, 5, 2019, 1440, false, 999.0);
        if (day == 3) {
            EXPECT_NEAR(p.At("TemperatureMOVAVG7", 1, 2), (means[0] + means[1] + means[2]) / 3.0, 1e-12);
        }
    }
    double last7 = 0.0;
    for (int k = 2; k <= 8; ++k) last7 += means[k];
    EXPECT_NEAR(p.At("TemperatureMOVAVG7", 1, 2), last7 / 7.0, 1e-12);
}

TEST(LanduseParameterGrids, AGridRegisteredAfterTheFixPointStacksIsFoundByTheScanThatStopsAtGridlessEntries)
{
    Parameters p;
    p.table[1].method = 5;
    p.table[1].ForcingThreshold.assign(5, -1.0);
    p.Layers(2);
    p.s.CreateLanduseParamGrids(2);
    for (const char* stack : {"MultipleStartTimes1", "MultipleStartTimes2"}) {
        const GridEntry& entry = p.Entry(stack);
        EXPECT_NE(entry.stack, nullptr) << stack;
        EXPECT_EQ(entry.writeOnes, 3) << stack;
        EXPECT_EQ(entry.grid[1][1], entry.stack[1][1][1]) << stack;
    }
    p.AddAfterStartUp("temperature", [](int, int) { return 12.0; });
    EXPECT_NE(p.s.FindGrid("temperature", false), 0);
    EXPECT_NO_THROW(p.EndOfDay(2019, 121));
}

}  // namespace landuse_param_grids_test
}  // namespace
