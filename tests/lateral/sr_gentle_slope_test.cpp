// Steady sheet flow down a gentle fall: a strip one cell wide whose ground falls 1 cm per cell
// towards a river cell, fed at its upper end, settles at the depth the flow needs, whichever
// flow-path method routes it by the ground.
#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "lateral/sr_v_catchment.h"
#include "support/test_files.h"

namespace {
namespace sr_gentle_slope_test {

using kelvotest::SoilHandOver;
using kelvotest::SurfaceCatchment;
using kelvotest::SurfaceTerrain;

namespace {

constexpr double L = 100.0;       // m
constexpr double Fall = 0.01;     // m per cell
constexpr double Strickler = 10;  // m^(1/3)/s
constexpr double StepSeconds = 600;  // one longest sub-step: the inflow comes in evenly
constexpr double LongestSubStep = 600;  // s

// rows land cells above one river cell; the soil model is stood in for as in the tilted V: it
// hands back the surface water in "directflow", with the inflow added on the uppermost cell.
class Strip {
public:
    Strip(const std::string& dir, int landRows) : rows(landRows + 1)
    {
        SurfaceTerrain terrain;
        terrain.inside = [](int, int) { return true; };
        terrain.zone = [](int, int) { return 11.0; };
        terrain.ground = [](int r, int) { return 100.0 - Fall * r; };
        terrain.riverDepth = [this](int r, int) { return r == rows ? 0.5 : 0.0; };
        terrain.riverWidth = [this](int r, int) { return r == rows ? 2.0 : 0.0; };
        terrain.landuse = [](int, int) { return 1.0; };
        terrain.landuse1Keys = "SR_K_ST = 10;";
        terrain.cellSize = L;
        catchment = std::make_unique<SurfaceCatchment>(dir, rows, 1, false, std::vector<std::string>{}, terrain);
    }

    bool Start(int method)
    {
        const std::string section = SurfaceCatchment::Section(1, method, 10, LongestSubStep, true, 10);
        return kelvotest::StartSurfaceRouting(*catchment, section, soil, module);
    }

    // One step with Q m3/s running onto the uppermost cell; returns the mm the river cell took.
    double Step(double Q)
    {
        module->BeginTimeStep(1, 15, 6, 2020);
        double** direct = catchment->Grid("directflow");
        double** surface = catchment->Grid("SurfStorSiltingUp");
        for (int r = 1; r <= rows; ++r) direct[r][1] = surface[r][1] + (r == 1 ? Q * StepSeconds / (L * L) * 1000 : 0.0);
        module->RunTimeStep(1, 15, 6, 2020);
        module->EndTimeStep(1, 15, 6, 2020);
        return direct[rows][1];
    }

    double Depth(int r) { return catchment->Grid("SurfStorSiltingUp")[r][1] / 1000; }  // m

    int rows;
    std::unique_ptr<SurfaceCatchment> catchment;
    std::unique_ptr<SurfaceRoutingModule> module;
    SoilHandOver soil;
};

// Strickler's normal depth of Q m3/s on a cell-wide sheet over the fall.
double NormalDepth(double Q) { return std::pow(Q / (L * Strickler * std::sqrt(Fall / L)), 0.6); }

}  // namespace

// Methods 1 and 2 find the way by the ground, and the fall of 1 cm per cell alone would let a
// cell pass on 0.33 m3/s at most (the drop 2 L^2 / 600 s that levels it within the longest
// sub-step), however deep its water: above that the uppermost cell filled without end. Its own
// water surface counts, so every land cell runs at Strickler's normal depth of the inflow, as
// steady sheet flow on that fall does, below and above that flux.
TEST(SurfaceRoutingGentleSlope, SteadyInflowRunsAtTheNormalDepth)
{
    const int threads = omp_get_max_threads();
    omp_set_num_threads(1);  // one column: nothing to share
    struct Case {
        int method, landRows;
        double Q;  // m3/s
    };
    for (const Case c : {Case{1, 10, 0.2}, Case{1, 10, 1.0}, Case{2, 10, 1.0}, Case{1, 4, 3.0}}) {
        kelvotest::TempDir dir;
        Strip strip(dir.path(), c.landRows);
        ASSERT_TRUE(strip.Start(c.method)) << strip.catchment->console.str();
        const double inflowMm = c.Q * StepSeconds / (L * L) * 1000;
        double river = 0.0, top = 0.0;
        for (int step = 1; step <= 432; ++step) {  // three days
            if (step == 396) top = strip.Depth(1);
            river = strip.Step(c.Q);
        }
        const std::string label = "method " + std::to_string(c.method) + ", " + std::to_string(c.landRows) +
                                  " cells, Q " + std::to_string(c.Q) + " m3/s";
        // Steady: the river cell takes the inflow, the uppermost cell no longer fills.
        EXPECT_NEAR(river, inflowMm, 1e-6 * inflowMm) << label;
        EXPECT_NEAR(strip.Depth(1), top, 1e-6) << label;
        // The uppermost cell gets the step's inflow before its water moves on.
        const double normal = NormalDepth(c.Q);
        EXPECT_NEAR(strip.Depth(1) + inflowMm / 1000, normal, 0.01 * normal) << label;
        for (int r = 2; r <= c.landRows; ++r) EXPECT_NEAR(strip.Depth(r), normal, 0.01 * normal) << label << ", row " << r;
    }
    omp_set_num_threads(threads);
}

}  // namespace sr_gentle_slope_test
}  // namespace
