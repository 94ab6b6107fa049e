// The permafrost configuration of the snow module and its lake switch: the grids they bind or
// make, "[permafrost]" and "[lake_model]", their failures, and their effect on the step.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "snow/snow_step_fixture.h"
#include "support/error_code.h"

namespace {
namespace snow_permafrost_lake_test {

namespace {

using snowtest::Nodata;
using snowtest::Section;
using snowtest::SteppingRun;

std::string Permafrost(const std::string& method = "1")
{
    return "[permafrost]\n" + method + " Permafrost-Method\n2 Min_Snow_Age_Refreeze\n1 Max_SWE_SnowFree\n"
           "thaw.stat 0 statistics\n1e-7 reduced k_sat\n";
}

Section DegreeDay()
{
    Section s(1);
    s.lines[2] = "0";
    s.lines[3] = "0";
    s.lines[4] = "0";
    return s;
}

TEST(SnowPermafrost, ThawGridsAreBoundOrMadeAndTheSectionRead)
{
    SteppingRun run;
    run.Add("ThawCoeffPermaFrost", 0.05);
    run.Add("PermafrostThawDepth", 0.0);
    run.Add("root_depth1", 0.5);
    run.Add("SnowCoverDaysGrid", 3.0);
    int code = -1;
    run.module = run.Make(DegreeDay().Text(Permafrost()), code);
    ASSERT_EQ(code, 0) << run.capture.Console();
    SnowModule& m = *run.module;
    m.SetInputGrid(false);
    // The cover days are taken as they are; the free days are made from the zone grid.
    EXPECT_EQ(m.SnowCoverDaysGrid, run["SnowCoverDaysGrid"]);
    ASSERT_NE(m.SnowFreeDaysGrid, nullptr);
    EXPECT_EQ(m.SnowFreeDaysGrid[1][1], Nodata);
    EXPECT_EQ(m.SnowFreeDaysGrid[2][2], 0.0);
    EXPECT_EQ(m.Min_Snow_Age_Refreeze, 2.0);
    EXPECT_EQ(m.Max_SWE_SnowFree, 1.0);
    EXPECT_EQ(m.statistics.size(), 9u);
    // A snow-free day of 24 hourly steps: 0.05 * sqrt(1); the root depth went down to the
    // first step's thaw depth and is not raised again.
    run.Cell(2, 2, 0.0, 0.0, 5.0, 0.0);
    for (int h = 1; h <= 24; ++h) run.Step(h, 10, 7, 2020);
    EXPECT_NEAR(run["PermafrostThawDepth"][2][2], 0.05, 1e-12);
    EXPECT_NEAR(run["root_depth1"][2][2], 0.05 * std::sqrt(1.0 / 24.0), 1e-12);
    EXPECT_EQ(run["SnowCoverDaysGrid"][2][2], 0.0);
    // The made grid goes back with the module.
    const int entry = m.FindGrid("SnowFreeDaysGrid", false);
    ASSERT_GT(entry, 0);
    run.module.reset();
    EXPECT_FALSE(run.table.entries()[entry].identifier.has_value());
}

TEST(SnowPermafrost, ConfigurationFailures)
{
    struct Case {
        const char* name;
        std::string after;
        bool rootDepth;
        int code;
        const char* text;
    };
    const Case cases[] = {
        {"method 2", Permafrost("2"), true, 80, "method for permafrost melt must be 1 (alpha*sqrt(time))"},
        {"no root depth", Permafrost(), false, 33, "root_depth1"},
        {"no section", "[ice_firn]\n0\n", true, 17, "permafrost"},
        {"no conductivity line", "[permafrost]\n1\n2\n1\nthaw.stat 0\n", true, 17, "reduced k_sat"},
    };
    for (const Case& c : cases) {
        SteppingRun run;
        run.Add("ThawCoeffPermaFrost", 0.05);
        run.Add("PermafrostThawDepth", 0.0);
        if (c.rootDepth) run.Add("root_depth1", 0.5);
        int code = -1;
        run.module = run.Make(DegreeDay().Text(c.after), code);
        EXPECT_EQ(code, c.code) << c.name;
        EXPECT_NE(run.capture.Console().find(c.text), std::string::npos) << c.name << run.capture.Console();
    }
}

TEST(SnowLakes, TheSwitchBindsTheLakeGridsAndLakesTakeAllAsRain)
{
    const std::string lake = "[lake_model]\n1 flow control parameter\n";
    {  // No lake grid: switched off.
        SteppingRun run;
        SnowModule& m = run.Start(DegreeDay());
        m.ReadLakeModelSection("[lake_model]");
        EXPECT_EQ(m.lakeModelling, 0);
    }
    {  // Lake grids: a ponded lake cell takes all as rain, a dry one snow.
        SteppingRun run;
        run.Add("lake_codes", 0.0)->cells[2][2] = 3.0;
        run["lake_codes"][2][3] = 3.0;
        run.Add("ponding_storage_top", 0.0)->cells[2][2] = 10.0;
        int code = -1;
        run.module = run.Make(DegreeDay().Text(lake), code);
        ASSERT_EQ(code, 0) << run.capture.Console();
        SnowModule& m = *run.module;
        m.SetInputGrid(false);
        m.ReadLakeModelSection("[lake_model]");
        EXPECT_EQ(m.lakeModelling, 1);
        EXPECT_EQ(m.pondingGrid, run["ponding_storage_top"]);
        run.Cell(2, 2, 0.0, 0.0, -5.0, 4.0);
        run.Cell(2, 3, 0.0, 0.0, -5.0, 4.0);
        run.Step();
        EXPECT_EQ(m.rain_fraction.grid[2][2], 4.0);
        EXPECT_EQ(m.snow_fraction.grid[2][2], 0.0);
        EXPECT_EQ(m.snow_fraction.grid[2][3], 4.0);
    }
    {  // Without a ponding grid the switch fails; in SpinUp mode it is 0 and binds nothing.
        SteppingRun run;
        run.Add("lake_codes", 1.0);
        int code = -1;
        run.module = run.Make(DegreeDay().Text(lake), code);
        ASSERT_EQ(code, 0);
        EXPECT_EQ(kelvotest::ErrorCodeOf([&] { run.module->ReadLakeModelSection("[lake_model]"); }), 28);
        EXPECT_NE(run.capture.Console().find("LAKE-grid was found, but no POND-Grid"), std::string::npos);
    }
    {
        SteppingRun run;
        run.Add("lake_codes", 1.0);
        int code = -1;
        run.module = run.Make(DegreeDay().Text(lake), code);
        ASSERT_EQ(code, 0);
        run.module->SpinUpSwitch = 1;
        EXPECT_EQ(kelvotest::ErrorCodeOf([&] { run.module->ReadLakeModelSection("[lake_model]"); }), 0);
        EXPECT_EQ(run.module->lakeModelling, 0);
        EXPECT_EQ(run.module->lakeCodes, nullptr);
    }
}

}  // namespace

}  // namespace snow_permafrost_lake_test
}  // namespace
