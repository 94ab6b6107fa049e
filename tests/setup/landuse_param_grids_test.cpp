// Land-use parameter grids on one process: made and filled for the start date, brought to
// the date of each step, the vegetation-period grids and flags, and the daily means and
// season start of dynamic phenology.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/grid_memory.h"
#include "framework/kelvo_error.h"
#include "framework/statistic_registry.h"
#include "setup/defaultini.h"
#include "support/test_log.h"

namespace {

constexpr double Nd = -9999.0;
using Values = std::function<double(int, int)>;

// A block entry of method VariableDayCount with samples on days 1, 120, 240 and 366: the
// cover exceeds 1 and the roughness is negative on day 120.
const char* const Grass =
    "1 grass method = VariableDayCount {\n"
    "  RootDist = 1; TReduWet = 0.95; HReduDry = 3.45; JulDays = 1, 120, 240, 366;\n"
    "  Albedo = 0.20 0.18 0.22 0.20; rsc = 90 60 80 90; LAI = 0.5 2.5 1.5 0.5;\n"
    "  Z0 = 0.02 -0.05 0.04 0.02; VCF = 0.6 1.4 0.8 0.6; RootDepth = 0.3 0.004 0.5 0.3;\n"
    "  AltDep = 0 0 0 0; }\n";

// A 2 x 3 raster whose cell (2,3) lies outside; land use 1 in column 1, 2 in column 2 and 3.
class Parameters {
public:
    static constexpr int Rows = 2, Cols = 3;
    Parameters()
    {
        s.nrows = Rows;
        s.ncols = Cols;
        s.cellsize = 100.0;
        s.nodata = Nd;
        s.firstRow = 1;
        s.lastRow = Rows;
        s.mpiRank = 0;
        s.mpiSize = 1;
        s.timeShift = 1.0;  // data stamped 23 h end the day
        s.startDay = 30;
        s.startMonth = 4;
        s.startYear = 2019;  // day of year 120
        Add(1, "[zone_grid]", [](int r, int c) { return r == 2 && c == 3 ? Nd : 1.0; });
        Add(2, "[elevation_model]", [](int, int) { return 400.0; });
        albedo = Add(3, "albedo", [](int, int) { return 0.33; });
        double** landuse = Add(4, "landuse1", [](int, int c) { return c == 1 ? 1.0 : 2.0; });
        s.landuseLayers = {landuse, landuse};
        ranges.reset(new int[Rows + 1][2]{{0, -1}, {1, 3}, {1, 2}});
        s.rowColumnRanges = ranges.get();
        table.resize(3);
        table[0].code = 2;
        for (int l = 1; l <= 2; ++l) table[l].ReadLanduseBlock(&capture.log, Grass, "VariableDayCount");
        // Land use 2 keeps the albedo the user gave: character 8 is "0".
        table[2].SetParameterFlags(0xFE);
        s.landuseTable = table.data();
    }
    ~Parameters()
    {
        GridEntry* entries = grids.entries();
        for (int i = 1; i < GridMemoryTable::GridMemorySize - 1; ++i) {
            s.free_matrix(entries[i].grid, entries[i].firstRow, entries[i].lastRow, 1, Cols, Rows);
            s.free_3_d_matrix(entries[i].stack, entries[i].firstRow, entries[i].lastRow);
        }
    }
    Parameters(const Parameters&) = delete;
    Parameters& operator=(const Parameters&) = delete;

    double** Add(int index, const char* identifier, const Values& value)
    {
        double** grid = s.matrix(1, Rows, 1, Cols, Rows);
        for (int r = 1; r <= Rows; ++r)
            for (int c = 1; c <= Cols; ++c) grid[r][c] = value(r, c);
        s.RegisterGrid(index, identifier, grid, nullptr, 0, identifier, 0, 1, Rows);
        return grid;
    }
    double At(const char* identifier, int r, int c)
    {
        const int index = s.FindGrid(identifier, false);
        EXPECT_NE(index, 0) << identifier;
        return index ? grids.entries()[index].grid[r][c] : 0.0;
    }
    bool Logged(const std::string& text) const { return capture.Console().find(text) != std::string::npos; }

    kelvotest::LogCapture capture;
    GridMemoryTable grids;
    StatisticRegistry registry;
    int code = -1;
    defaultini s{code, &capture.log, capture.dir.file("control.txt"), &registry, 10, 2, grids.entries()};
    std::unique_ptr<int[][2]> ranges;
    LanduseTable table;
    double** albedo = nullptr;
};

}  // namespace

TEST(LanduseParameterGrids, StartValuesAreTheTableValuesOfTheStartDateWithinTheirLimits)
{
    Parameters p;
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
    p.s.UpdateLanduseParamsTheta(12, 28, 8, 2019, 1440);  // not the end of the day
    EXPECT_DOUBLE_EQ(p.At("leaf_area_index1", 1, 1), 2.5);
    EXPECT_EQ(p.At("VegetationDuration1", 1, 1), 1.0);
    EXPECT_EQ(p.grids.entries()[5].vegetationWriteFlag, 0);

    p.s.UpdateLanduseParamsTheta(23, 28, 8, 2019, 1440);  // day 240 ends
    EXPECT_TRUE(p.Logged("   actual parameters 28.8.2019 23. h"));
    EXPECT_DOUBLE_EQ(p.At("leaf_area_index1", 1, 1), 1.5);
    EXPECT_DOUBLE_EQ(p.At("vegetation_coverage_degree1", 1, 2), 0.8);
    EXPECT_DOUBLE_EQ(p.At("RoughnessLength1", 1, 1), 0.04);
    EXPECT_DOUBLE_EQ(p.albedo[1][1], 0.22);
    EXPECT_EQ(p.At("VegetationDuration1", 1, 1), 2.0);
    EXPECT_EQ(p.At("VegetationDuration1", 2, 3), Nd);
    for (int index : {1, 3, 5, 14}) EXPECT_EQ(p.grids.entries()[index].vegetationWriteFlag, 1) << index;
    EXPECT_EQ(p.grids.entries()[5].vegetationResetFlag, 0);
    p.s.UpdateLanduseParamsTheta(23, 1, 1, 2020, 1440);  // the table-wide reset day 1
    EXPECT_EQ(p.grids.entries()[5].vegetationResetFlag, 1);
}

TEST(LanduseParameterGrids, DynamicPhenologyKeepsDailyMeansAndStartsTheSeasonWhenTheForcingExceedsFStar)
{
    Parameters p;
    for (int l = 1; l <= 2; ++l) {
        landuse_entry& e = p.table[l];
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
    for (int hour = 0; hour < 23; ++hour) p.s.UpdateLanduseParamsTheta(hour, 30, 4, 2019, 60);
    EXPECT_NEAR(p.At("TemperatureAVG", 1, 1), 23.4 * 23.0 / 24.0, 1e-12);
    p.s.UpdateLanduseParamsTheta(23, 30, 4, 2019, 60);  // day 120: the season is reset
    EXPECT_EQ(p.At("Pheno_start1", 1, 1), -1.0);
    EXPECT_EQ(p.At("TemperatureAVG", 1, 1), 0.0);
    EXPECT_NEAR(p.At("TemperatureMOVAVG7", 1, 1), 23.4, 1e-12);
    p.s.UpdateLanduseParamsTheta(23, 28, 5, 2019, 1440);  // day 148: before the forcing starts
    EXPECT_EQ(p.At("Pheno_start1", 1, 1), -1.0);
    p.s.UpdateLanduseParamsTheta(23, 30, 5, 2019, 1440);  // day 150: 14.2 units exceed 10 at once
    EXPECT_EQ(p.At("Pheno_start1", 1, 1), 150.0);
    EXPECT_NEAR(p.At("SumOfForcingUnits1", 1, 2), 28.4 / 2.0, 1e-9);
    EXPECT_EQ(p.At("Pheno_start1", 2, 3), Nd);
}

TEST(LanduseParameterGrids, ChillingOfThePastWinterSetsTheForcingThresholdOfMethodFour)
{
    Parameters p;
    landuse_entry& e = p.table[1];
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
    chilling[1][1] = 50.0;
    p.s.UpdateLanduseParamsTheta(23, 10, 1, 2019, 1440);  // day 10: a chilling day of 7 degC adds 0.5
    EXPECT_DOUBLE_EQ(chilling[1][1], 50.5);
    temperature[1][1] = -5.0;
    p.s.UpdateLanduseParamsTheta(23, 28, 2, 2019, 1440);  // day 59, the day before forcing
    EXPECT_DOUBLE_EQ(chilling[1][1], 50.5);
    EXPECT_NEAR(p.At("FStar_ForcingThreshold1", 1, 1), 100.0 * std::exp(-0.505), 1e-12);
}
