// The land-use parameter grids in a whole start-up on 1 to 4 processes, with a land use of
// per-cell fix points (method 5) beside a fixed-day one: the start-up gets past the region
// weights, a "temperature" grid registered afterwards drives the phenology, and after each
// daily update the halo cells of the parameter grids hold their owners' values of the day.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "startup_fixture.h"

namespace {
namespace landuse_param_grids_mpi_test {

namespace {

using namespace startup_fixture;

constexpr int Rows = 12, Cols = 8;

// Columns 1..4 grass (a fixed-day land use, code 1), columns 5..8 larch (code 5).
const char* const LanduseTable =
    "[landuse_table]\n2\n"
    "1 grass method = VariableDayCount {\n"
    "  RootDist = 1; TReduWet = 0.95; HReduDry = 3.45; JulDays = 1, 120, 240, 366;\n"
    "  Albedo = 0.20 0.18 0.22 0.20; rsc = 90 60 80 90; LAI = 0.5 2.5 1.5 0.5;\n"
    "  Z0 = 0.02 0.05 0.04 0.02; VCF = 0.6 0.9 0.8 0.6; RootDepth = 0.3 0.4 0.5 0.3;\n"
    "  AltDep = 0 0 0 0; }\n"
    "5 larch method = DynamicPhenology_3 {\n"
    "  RootDist = 1; TReduWet = 0.95; HReduDry = 3.45;\n"
    "  JulDays = 1 120 240 366; ForcingThreshold = -1 50 150 -1;\n"
    "  DP1_t1_dorm = 1; DP1_T_Bf = 5; JDReset_TStart = 1; maxStartJDforDP1 = 200;\n"
    "  Albedo = 0.2 0.2 0.2 0.2; rsc = 90 60 80 90; LAI = 0.5 2.5 1.5 0.5; Z0 = 0.1 0.1 0.1 0.1;\n"
    "  VCF = 0.6 0.9 0.8 0.6; RootDepth = 0.3 0.4 0.5 0.3; AltDep = 0 0.01 0.01 0; }\n";

Raster Cells(double (*value)(int, int))
{
    Raster cells(Rows, std::vector<double>(Cols));
    for (int r = 1; r <= Rows; ++r)
        for (int c = 1; c <= Cols; ++c) cells[r - 1][c - 1] = value(r, c);
    return cells;
}

// The control file of the base sections with the land-use table above.
std::string ControlFile(const SharedDir& dir)
{
    std::string text = BaseSections(dir.path);
    const std::size_t from = text.find("[landuse_table]"), to = text.find("[soil_table]");
    text.replace(from, to - from, LanduseTable);
    return text +
           "[zone_grid]\nzones.asc\n[elevation_model]\ndem.asc\n[standard_grids]\n2\n"
           "landuse.asc landuse 0\nalbedo albedo fillcode = 0; readcode = 0; defaultValue = 0.2;\n"
           "[variable_grids]\n0\n[region_transition_distance]\n100\n";
}

}  // namespace

TEST(LanduseParameterGridsMpi, FixPointLandUseStartsUpAndDailyParametersReachTheHaloCells)
{
    SharedDir dir;
    dir.Write("zones.asc", AsciiGrid(Cells([](int r, int c) { return r == 1 && c == 1 ? Nodata : 1.0; })));
    dir.Write("dem.asc", AsciiGrid(Cells([](int, int) { return 400.0; })));
    dir.Write("landuse.asc", AsciiGrid(Cells([](int, int c) { return c <= 4 ? 1.0 : 5.0; })));
    dir.Write("control.txt", ControlFile(dir));
    Startup startup(dir);
    ASSERT_EQ(startup.CodeOfRunThrough(23), 0) << startup.Console();
    ModelSettings& s = startup.settings;
    const int weights = s.FindGrid("regression_weights1", false);
    ASSERT_NE(weights, 0) << "registered after the fix-point stacks";
    const int r0 = s.firstRow, c0 = s.rowColumnRanges[r0][1];
    EXPECT_EQ(startup.Entry(weights).grid[r0][c0], 1.0);

    // A meteorological module registers its temperature after the start-up.
    const int index = s.FirstFreeEntry();
    double** temperature = s.AddSettingsGrid(index, "temperature", "temperature", s.SettingsRows());
    const ModelSettings::HeldRows rows = s.SettingsRows();
    for (int r = rows.first; r <= rows.last; ++r)
        for (int c = 1; c <= Cols; ++c) temperature[r][c] = 15.0;
    for (int day = 15; day <= 19; ++day) s.UpdateLanduseParamsTheta(24, day, 3, 2019, 1440, false, 999.0);  // days 74..78

    // Grass on day 78 lies between the samples of days 1 and 120.
    const double grassLeafArea = 0.5 + 2.0 * 77.0 / 119.0;
    double** leafArea = startup.Entry(s.FindGrid("leaf_area_index1", false)).grid;
    double** forcing = startup.Entry(s.FindGrid("SumOfForcingUnits1", false)).grid;
    double*** days = startup.Entry(s.FindGrid("MultipleStartTimes1", false)).stack;
    int haloCells = 0;
    for (int r = rows.first; r <= rows.last; ++r)
        for (int c = 1; c <= Cols; ++c) {
            if (r == 1 && c == 1) continue;
            const bool own = s.MPIRegions[r][c] == s.mpiRank;
            const bool halo = s.MPIHalo[r][c] != Nodata;
            if (c <= 4 && (own || halo)) {
                EXPECT_NEAR(leafArea[r][c], grassLeafArea, 1e-12) << "cell " << r << "," << c << (halo ? " (halo)" : "");
                haloCells += halo ? 1 : 0;
            }
            if (c > 4 && own) {
                EXPECT_DOUBLE_EQ(forcing[r][c], 50.0) << r << "," << c;
                EXPECT_EQ(days[r][c][2], 78.0) << "fix point 2 reached with 50 degree days";
                EXPECT_EQ(days[r][c][0], 50.0);
            }
        }
    if (s.mpiSize > 1) {
        EXPECT_GT(haloCells, 0);
    }
}

}  // namespace landuse_param_grids_mpi_test
}  // namespace
