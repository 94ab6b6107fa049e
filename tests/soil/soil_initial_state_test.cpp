// The initial soil state against closed forms: the equilibrium profile above a water table
// (van Genuchten computed here), the groundwater level found in it, the start from a
// groundwater grid, the derived grids and the soil water at the start of the run.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "soil/soil_initial_state.h"
#include "soil_fixture.h"

namespace {
namespace soil_initial_state_test {

namespace {

using soiltest::Nodata;
using soiltest::Section;
using soiltest::SoilRun;

// Builds a soil model on a 2 x 4 raster and compares its starting grids with values worked out
// independently in each test. A test changes the inputs of a SoilRun and the texts of a Section
// first, because Module derives the grids while it sets up; only then does it read module->grids.
// The default Section gives the cold start, readCode "2" starts from a groundwater distance grid
// and readCode "1" reads a stored state. Rows, columns and layers count from 1, and index 0 of a
// stack is the surface. These constants have to equal the fixture's loam exactly, as saturation is
// compared without tolerance.
constexpr double ThetaS = 0.43, ThetaR = 0.078, Alpha = 3.6, N = 1.56;

// Needs psi >= 0, since a negative base with the broken exponent N gives NaN. With m = 0.359, psi
// = 0 returns ThetaS, and psi = 1 m returns 0.078 + 0.352 / 8.376^0.359, about 0.242.
double VanGenuchten(double psi)
{
    const double m = 1.0 - 1.0 / N;
    return ThetaR + (ThetaS - ThetaR) / std::pow(1.0 + std::pow(Alpha * psi, N), m);
}

// An ASCII grid of the fixture's raster (2 x 4 cells of 100 m).
std::string AsciiGrid(const std::vector<std::vector<double>>& rows)
{
    std::ostringstream t;
    // The row count follows the argument but the column count is fixed, so each inner row has to
    // hold four values. The first row given becomes r = 1.
    t << "ncols 4\nnrows " << rows.size() << "\nxllcorner 0\nyllcorner 0\ncellsize 100\nNODATA_value -9999\n";
    for (const auto& row : rows) {
        for (double v : row) t << v << " ";
        t << "\n";
    }
    return t.str();
}

// The finite positive cases fit 10 / ini rounded up and held to at most 9: 2 gives 5, 9 gives 2,
// 100 gives 1, and 0.5 gives 9 instead of 20. Zero and NaN also end at 9, -1 at 0 and both
// infinities at 1, so the layer below the index still exists in a column of ten.
TEST(SoilInitialState, LayerIndexOfTheEquilibriumProfileStaysInsideTheColumn)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double ini;
        int k;
    } cases[] = {{2, 5}, {9, 2}, {100, 1}, {1, 9}, {0.5, 9}, {0, 9}, {nan, 9}, {-1, 0}, {-HUGE_VAL, 1}, {HUGE_VAL, 1}};
    for (const auto& c : cases) EXPECT_EQ(EquilibriumLayerIndex(10, c.ini), c.k) << c.ini;
}

TEST(SoilInitialState, ColdStartHoldsAColumnAtRestAboveTheTableInLayerSix)
{
    SoilRun run;  // ten layers of 0.2 m, surface at 1000 m
    int code = -1;
    auto module = run.Module(Section{}, code);
    // A failed set-up has to end the test here, because everything below reads through module.
    ASSERT_EQ(code, 0) << run.capture.Console();
    const SoilEntry& soil = run.soils[1];
    const double* g = module->grids.geodeticHeads.stack[2][2];
    const double* theta = module->grids.theta.stack[2][2];
    const double* h = module->grids.hydraulicHeads.stack[2][2];
    // Entry i of g is the lower face of layer i and entry i - 1 its upper face. For layer 6 that
    // gives (999.0 + 998.8) / 2 = 998.9 m, the elevation at which the suction is zero.
    auto middle = [g](int i) { return (g[i - 1] + g[i]) / 2.0; };
    for (int i = 0; i <= 10; ++i) EXPECT_NEAR(g[i], 1000.0 - 0.2 * i, 1e-9);
    EXPECT_EQ(theta[0], ThetaS);
    EXPECT_EQ(h[0], 1000.0);
    for (int i = 1; i <= 5; ++i) {
        // The table interpolates between its suction breakpoints: theta lies between the
        // van Genuchten values at the breakpoints around the layer's height above the table.
        const double psi = middle(i) - middle(6);
        // Water content falls as suction rises, so the breakpoint below psi gives the upper bound
        // and the one above it the lower bound. For layer 1, psi is 999.9 - 998.9 = 1.0 m.
        const SoilCurveTable& s = soil.SuctionTable[i];
        int j = 0;
        while (j < SoilTableSize && s[j + 1] < psi) ++j;
        EXPECT_LE(theta[i], VanGenuchten(s[j]) + 1e-12) << i;
        EXPECT_GE(theta[i], VanGenuchten(s[j + 1]) - 1e-12) << i;
        EXPECT_NEAR(theta[i], VanGenuchten(psi), 0.01) << i;
        // Water at rest has one head throughout: the elevation of the layer middle minus its
        // suction always comes back to middle(6).
        EXPECT_NEAR(h[i], middle(6), 1e-9) << i;
    }
    // From the table layer down the suction is zero, so the head of a layer is just the elevation
    // of its own middle.
    for (int i = 6; i <= 10; ++i) {
        EXPECT_EQ(theta[i], ThetaS) << i;
        EXPECT_NEAR(h[i], middle(i), 1e-12) << i;
    }
    // Layer 5 has to stay clearly short of saturation (below 0.429785) for layer 6 to count as the
    // first saturated one. At 0.2 m above the table it holds about 0.375.
    EXPECT_LE(theta[5], 0.9995 * ThetaS);
    // The level is a layer number kept as a double, not a depth.
    EXPECT_EQ(module->grids.groundwaterLevel.grid[2][2], 6.0);
    // Distances are negative downwards and reach to the top of the table layer: 999.0 - 1000.0 =
    // -1.0 m, not to its middle at 998.9 m, which sets the heads.
    EXPECT_NEAR(module->grids.groundwaterDistance.grid[2][2], -1.0, 1e-9);
    // The value kept is the content of the last unsaturated layer, the one just above the table.
    EXPECT_EQ(module->grids.thetaInGWLevel.grid[2][2], theta[5]);
    // The cell outside the catchment holds nodata.
    EXPECT_EQ(module->grids.theta.stack[1][1][3], Nodata);
    EXPECT_EQ(module->grids.groundwaterLevel.grid[1][1], Nodata);
    EXPECT_EQ(module->grids.qDown.grid[1][1], Nodata);
    EXPECT_EQ(module->grids.qDown.stack[2][2][4], 0.0);
    // The comparison is exact, so the shortened value of pi has to be the same as in the model; a
    // more precise constant would break it.
    EXPECT_EQ(module->grids.tangensBeta.grid[2][2], 1.0 * 3.141592653 / 180.0);
    EXPECT_FALSE(module->soilTemperaturePending);
}

TEST(SoilInitialState, StartFromAGroundwaterGridSaturatesBelowTheGivenDepth)
{
    SoilRun run;
    // Depths 0.1 (layer 1), 0.5 (layer 3), 5 (below the two-metre profile), 1.1 (layer 6).
    kelvotest::WriteFile(run.directory + "gwdist.asc",
                         AsciiGrid({{-9999, -0.1, -0.5, -5}, {-1.1, -1.1, -1.1, -1.1}}));
    Section section;
    section.readCode = "2";
    section.gridNames[7] = "gwdist.asc";
    int code = -1;
    auto module = run.Module(section, code);
    ASSERT_EQ(code, 0) << run.capture.Console();
    // k is the last layer left unsaturated. A depth of 0.5 m lies in layer 3 (0.4 to 0.6 m), so k
    // = 2 and layers 3 to 10 are full. A table 5 m down still leaves layer 10 saturated, so k
    // stops at 9.
    const struct {
        int r, c, k;
    } cases[] = {{1, 2, 0}, {1, 3, 2}, {1, 4, 9}, {2, 1, 5}};
    for (const auto& x : cases) {
        const double* theta = module->grids.theta.stack[x.r][x.c];
        for (int i = x.k + 1; i <= 10; ++i) EXPECT_EQ(theta[i], ThetaS) << x.r << "," << x.c << " layer " << i;
        // With k = 0 the table lies in layer 1 and no layer remains above it; index 0 would be the
        // surface entry, not a layer.
        if (x.k > 0) {
            EXPECT_LT(theta[x.k], ThetaS) << x.r << "," << x.c;
        }
    }
    // The distances read stay.
    EXPECT_EQ(module->grids.groundwaterDistance.grid[1][3], -0.5);
    // The distance is not cut to the profile, although saturation starts in layer 10, whose top is
    // only 1.8 m down.
    EXPECT_EQ(module->grids.groundwaterDistance.grid[1][4], -5.0);
}

TEST(SoilInitialState, DerivedGridsOfHeatDrainageAndIrrigation)
{
    SoilRun run;
    run["slope_angle"][2][2] = 45.0;
    run.Add("temperature", 0.0);
    run.Add("drainage_depth", 0.5)->cells[2][3] = 0.01;
    run["drainage_depth"][2][4] = 7.0;
    run.Add("drainage_distance", 10.0);
    // Three root depths for three paths of the average: one ending halfway through layer 2, one
    // far deeper than the column and one practically zero.
    run["root_depth1"][2][2] = 0.3;
    run["root_depth1"][2][3] = 9999.0;
    run["root_depth1"][2][4] = 1e-9;
    std::vector<IrrigationEntry> irrigation(2);
    irrigation[0].code = 1;
    irrigation[1].psi_dry = 3.0;
    irrigation[1].psi_wet = 0.5;
    // The settings hold a plain pointer into the vector, so it must not be resized or destroyed
    // while the model uses the table.
    run.settings.irrigationTable = irrigation.data();
    run.Add("irrigation_codes", 1.0)->cells[1][2] = Nodata;
    Section section;
    section.drainage = "1";
    section.extra = soiltest::HeatSection();
    int code = -1;
    auto module = run.Module(section, code);
    ASSERT_EQ(code, 0) << run.capture.Console();
    const SoilGrids& g = module->grids;
    // Despite its name the grid holds the slope angle in radians: 45 degrees give 0.785, where the
    // tangent would be 1.
    EXPECT_NEAR(g.tangensBeta.grid[2][2], 0.7853981632, 1e-10);
    EXPECT_DOUBLE_EQ(g.lowerBoundaryTemperature.grid[2][2], 5.0);  // 12 - 0.007 * 1000
    EXPECT_TRUE(kelvotest::FileExists(run.directory + "T_Lower_Boundary_Condition_000"));
    EXPECT_TRUE(module->soilTemperaturePending);
    // The layer bottoms lie at 0.2, 0.4 and 0.6 m, so 0.6 is the first to reach 0.49. The
    // neighbouring cells cover the two ends: no drainage level at all, and the bottom layer as the
    // limit.
    EXPECT_EQ(g.drainageLevel.grid[2][2], 3.0);   // 0.49 m reached at the bottom of layer 3
    EXPECT_EQ(g.drainageLevel.grid[2][3], 0.0);   // 0.01 m or less
    EXPECT_EQ(g.drainageLevel.grid[2][4], 10.0);  // below the profile
    const double* theta = g.theta.stack[2][2];
    // Each layer counts with the thickness the roots reach: all 0.2 m of layer 1 and 0.1 m of
    // layer 2.
    EXPECT_NEAR(g.SB1.grid[2][2], (theta[1] * 0.2 + theta[2] * 0.1) / 0.3, 1e-12);
    double whole = 0.0;
    for (int i = 1; i <= 10; ++i) whole += theta[i] * 0.2;
    EXPECT_NEAR(g.SB1.grid[2][3], whole / 2.0, 1e-7);  // divided by the depth integrated
    EXPECT_EQ(g.SB1.grid[2][4], theta[1]);
    // The grid holds a suction, not a water content: the root zone mean is turned back through the
    // retention curve of layer 1.
    EXPECT_DOUBLE_EQ(g.meanThetaInRootZone.grid[2][2], run.soils[1].SuctionFromTheta(1, g.SB1.grid[2][2]));
    // The dry limit has the higher suction and therefore the lower content. Layer 2 is the one in
    // which the 0.3 m root depth ends. Cells with irrigation code 1 take entry 1 of the table.
    EXPECT_DOUBLE_EQ(g.SBLOW.grid[2][2], run.soils[1].ThetaFromSuction(2, 3.0));
    EXPECT_DOUBLE_EQ(g.SBHIGH.grid[2][2], run.soils[1].ThetaFromSuction(2, 0.5));
    EXPECT_EQ(g.SBLOW.grid[1][2], Nodata);
    EXPECT_EQ(g.ETR2ETP.grid[2][2], 1.0);
    // The soil table is completed for heat transfer.
    EXPECT_EQ(run.soils[1].DryDensity[3], 1500.0);
    EXPECT_EQ(run.soils[1].KMinFrozenSoil, 1e-10);
    EXPECT_EQ(run.soils[0].LayerCount, 10);
}

// The last n lines of a text file.
std::vector<std::string> LastLines(const std::string& path, std::size_t n)
{
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    // A shorter file is returned whole, and one that cannot be opened gives an empty list, so
    // callers have to check the size before indexing.
    if (lines.size() > n) lines.erase(lines.begin(), lines.end() - static_cast<long>(n));
    return lines;
}

double ValueAfter(const std::string& line, const std::string& head)
{
    // rfind from position 0 matches only at the start of the line. The check does not stop the
    // function; a line without the expected head may then throw in substr or stod, which also
    // fails the test.
    EXPECT_EQ(line.rfind(head, 0), 0u) << line;
    return std::stod(line.substr(head.size()));
}

TEST(SoilInitialState, SoilWaterAtTheStartIsTheMeanOfTheColumns)
{
    for (const bool weights : {false, true}) {
        SoilRun run;
        double** ice = run.Add("ice_firn", 0.0)->cells;
        ice[2][3] = 0.4;
        if (weights) {
            run.Add("RelCellArea", 1.0)->cells[2][2] = 0.5;
        }
        Section section;
        section.control = "2 2";
        soiltest::WorkingDirectory here(run.capture.dir.path());
        int code = -1;
        auto module = run.Module(section, code);
        ASSERT_EQ(code, 0) << run.capture.Console();
        // u stands for the ice-free share of the cells and g for the share under ice; W sums water
        // in metres and A the divisors of the two means.
        double Wu = 0, Wg = 0, Au = 0, Ag = 0;
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 4; ++c) {
                // Cell (1,1) lies outside the catchment and holds nodata, which would ruin the
                // sums.
                if (r == 1 && c == 1) continue;
                const double f = ice[r][c], w = weights ? run["RelCellArea"][r][c] : 1.0;
                for (int i = 1; i <= 10; ++i) {
                    Wu += module->grids.theta.stack[r][c][i] * 0.2 * (1 - f);
                    // The share under ice counts as a fully saturated column. Cell (2,3) with 0.4
                    // ice adds 10 * 0.43 * 0.2 * 0.4 = 0.344 m.
                    Wg += ThetaS * 0.2 * f;
                }
                Au += weights ? w * (1 - f) + f : 1.0;
                Ag += weights ? w * f + (1 - f) : 1.0;
            }
        const auto lines = LastLines(run.directory + "modell_0.log", 6);
        ASSERT_EQ(lines.size(), 6u);
        double point = 0.0;
        // The control point is logged in millimetres (0.2 m * 1000 = 200 per layer), while the
        // means below are in metres.
        for (int i = 1; i <= 10; ++i) point += module->grids.theta.stack[2][2][i] * 200.0;
        EXPECT_NEAR(ValueAfter(lines[0], "soil water content (for control point r=2 c=2) at model-start: "), point,
                    1e-5);
        // The full-precision lines hold the means to the rounding of a double.
        const double mean = Wu / Au + Wg / Ag;
        EXPECT_NEAR(ValueAfter(lines[1], "mean soil water content (full precision) for all cells at model-start: "),
                    mean, 1e-15 * mean);
        EXPECT_NEAR(ValueAfter(lines[2], "mean soil water content for all cells at model-start: "),
                    Wu / Au + Wg / Ag, 1e-6);
        EXPECT_NEAR(ValueAfter(lines[3], "mean soil water content (full precision) for unglacierized or only partly "
                                         "unglacierized cells at model-start: "),
                    Wu / Au, 1e-15 * Wu / Au);
        EXPECT_NEAR(ValueAfter(lines[4], "mean soil water content for unglacierized or only partly unglacierized "
                                         "cells at model-start: "),
                    Wu / Au, 1e-6);
        EXPECT_NEAR(ValueAfter(lines[5], "mean soil water content for partly or completely glacierized cells at "
                                         "model-start: "),
                    Wg / Ag, 1e-6);
    }
}

}  // namespace

namespace {

// An ASCII stack of the fixture's raster (2 x 4 cells) with levels 0..levels, value
// 10 r + c + level / 10 at cell (r, c).
// Values 10 r + c + l / 10 times scale at row r, column c, level l.
std::string AsciiStack(int levels, double scale = 1.0)
{
    // numlevels leaves out level 0, so each cell has levels + 1 values, written one after another.
    // With scale 0.01, cell (2,3) at level 2 becomes 0.01 * 23.2 = 0.232.
    std::string text = "stack_ncols\t4\nnrows\t2\nxll\t0\nyll\t0\ncs\t100\nnodata\t-9999\ncnt\t8\nmin\t0\nmax\t0\n"
                       "sum\t0\naverage\t0\nnumlevels\t" + std::to_string(levels) + "\n";
    for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 4; ++c)
            for (int l = 0; l <= levels; ++l) text += std::to_string(scale * (10 * r + c + l / 10.0)) + "\n";
    return text;
}

TEST(SoilInitialState, WarmStartReadsTheStateAndRecomputesTheElevations)
{
    SoilRun run(2, 4, 2);
    // Water contents within the porosity (0.43) of the soil.
    kelvotest::WriteFile(run.directory + "theta.stk", AsciiStack(2, 0.01));
    for (const char* name : {"hh.stk", "hgeo.stk"}) kelvotest::WriteFile(run.directory + name, AsciiStack(2));
    kelvotest::WriteFile(run.directory + "wide.stk", AsciiStack(3));
    for (const char* name : {"gwdist.asc", "gwlevel.asc", "gwtheta.asc", "baseflow.asc"})
        kelvotest::WriteFile(run.directory + name, AsciiGrid({{1, 2, 3, 4}, {5, 6, 7, 8}}));
    Section section;
    section.readCode = "1";
    section.gridNames[3] = "theta.stk";
    section.gridNames[4] = "hh.stk";
    section.gridNames[5] = "hgeo.stk";
    section.gridNames[7] = "gwdist.asc";
    section.gridNames[8] = "gwtheta.asc";
    section.gridNames[10] = "gwlevel.asc";
    section.gridNames[16] = "baseflow.asc";
    // Taken before the set-up, so that the identifiers listed afterwards start with the first grid
    // the module adds.
    const int first = run.FirstFree();
    int code = -1;
    auto module = run.Module(section, code);
    ASSERT_EQ(code, 0) << run.capture.Console();
    EXPECT_EQ(run.Identifiers(first).at(0), "theta");
    EXPECT_EQ(run.Identifiers(first).at(3), "groundwater_distance");
    EXPECT_EQ(run.Identifiers(first).at(6), "baseflow");
    const SoilGrids& g = module->grids;
    EXPECT_DOUBLE_EQ(g.theta.stack[2][3][2], 0.232);
    EXPECT_DOUBLE_EQ(g.hydraulicHeads.stack[2][3][1], 23.1);
    EXPECT_DOUBLE_EQ(g.geodeticHeads.stack[2][3][0], 1000.0);
    // hgeo.stk holds 23.2 for this entry. The result 1000 - 2 * 0.2 shows that elevations come
    // from the surface and the layer thicknesses, not from the file.
    EXPECT_DOUBLE_EQ(g.geodeticHeads.stack[2][3][2], 999.6);
    EXPECT_EQ(g.groundwaterDistance.grid[2][3], 7.0);
    EXPECT_EQ(g.baseflow.grid[1][4], 4.0);

    // Only the theta stack changes: its three levels do not fit the two layers of the run, and the
    // set-up has to stop with code 13 instead of reading a part of it.
    section.gridNames[3] = "wide.stk";
    SoilRun wide(2, 4, 2);
    kelvotest::WriteFile(wide.directory + "wide.stk", AsciiStack(3));
    auto failing = wide.Module(section, code);
    EXPECT_EQ(code, 13);
    EXPECT_NE(wide.capture.Console().find("wrong number of levels in stack wide.stk (there are 3 level, it must be 2"),
              std::string::npos)
        << wide.capture.Console();
}

}  // namespace

}  // namespace soil_initial_state_test
}  // namespace
