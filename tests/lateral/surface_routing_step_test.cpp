// The surface routing over whole steps on small catchments: the tilted V, the balance of
// every soil sub-step and of the run, the flow-travel-time zones, the head iteration and the
// storage section in the storage content file.
#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "lateral/sr_v_catchment.h"
#include "lateral/sr_zones.h"
#include "support/error_code.h"
#include "support/test_files.h"

using kelvotest::VCatchment;

namespace {

constexpr double RainRate = 3e-6;                 // m/s
constexpr double RainPerStep = RainRate * 600 * 1000;  // mm per 10-minute step

// Rain for three hours on the V: every soil sub-step the rain equals the change of surface
// water plus the water handed to the river cells, and over the run the raster, the zones
// and the storages hold what came in minus Qg. Returns the minutes until Qg reached 95 %
// of the rain and fills the last Qg (m3/s).
double RainOnTheV(int method, double& lastQg)
{
    kelvotest::TempDir dir;
    VCatchment v(dir.path(), false);
    EXPECT_TRUE(v.Start(method)) << v.catchment->console.str();
    const double cells = v.rows * v.columns;
    const double rain = RainRate * cells * VCatchment::L * VCatchment::L;
    EXPECT_NEAR(rain, 4.86, 1e-12);
    const double b = std::exp(-10.0 / 1.0);
    double held = 0.0, inSum = 0.0, outSum = 0.0;
    double minutes = -1;
    // Method 6 keeps the water as heads about 100 m above sea level: each cell's depth is
    // known to a few units of 100 m * 2^-52.
    const double tolerance = method == 6 ? 4 * cells * 100 * 1000 * std::ldexp(1.0, -52) : 0.0;
    for (int step = 1; step <= 18; ++step) {
        const double before = v.OwnSum("SurfStorSiltingUp", false);
        const double input = v.Step(RainPerStep);
        const double bound = std::max(tolerance, 1e-12 * (input + before));
        const double surface = v.OwnSum("SurfStorSiltingUp", false);
        const double river = v.OwnSum("directflow", true);
        EXPECT_NEAR(input + before, surface + river, bound) << "method " << method << " step " << step;
        // Run balance in mm over the subbasin.
        const double QDd = v.module->flowTime.QDd[0][1];
        inSum += input / cells;
        outSum += v.module->GetQg()[0][1];
        held = surface / cells + sr_zones::StorageContent(QDd, b);
        EXPECT_NEAR(held, inSum - outSum, 1e-11 * inSum) << "method " << method << " step " << step;
        lastQg = v.QgCubicMetres();
        if (minutes < 0 && lastQg >= 0.95 * rain) minutes = step * 10;
    }
    return minutes;
}

}  // namespace

TEST(SurfaceRoutingStep, TiltedVReachesTheRainRateAndKeepsItsBalance)
{
    // One thread: the layouts of threads and processes are compared by their own test.
    const int threads = omp_get_max_threads();
    omp_set_num_threads(1);
    for (int method : {1, 2, 6}) {
        double lastQg = 0.0;
        const double minutes = RainOnTheV(method, lastQg);
        EXPECT_NEAR(lastQg, 4.86, 0.01 * 4.86) << "method " << method;
        std::printf("method %d: Qg %.4f m3/s after 3 hours, 95 %% after %.0f minutes\n", method, lastQg, minutes);
    }
    omp_set_num_threads(threads);
}
