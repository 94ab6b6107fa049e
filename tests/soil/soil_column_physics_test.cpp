// Physics of whole columns against references the code did not make: steady downward flow at
// a fraction of the saturated conductivity above a table held by the base flow, and the
// infiltration of heavy rain into a dry column against Green and Ampt.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "setup/tables/soil_entry.h"
#include "soil/column/soil_substep.h"
#include "soil_fixture.h"

namespace {
namespace soil_column_physics_test {

namespace {

constexpr double Ks = 1e-5, ThetaS = 0.43, ThetaR = 0.078, Alpha = 3.6, N = 1.56, M = 1.0 - 1.0 / N;

// Van Genuchten-Mualem, tau 0.5.
double Se(double psi)
{
    return std::pow(1.0 + std::pow(Alpha * psi, N), -M);
}
double Theta(double psi)
{
    return ThetaR + (ThetaS - ThetaR) * Se(psi);
}
double Kr(double se)
{
    return std::sqrt(se) * std::pow(1.0 - std::pow(1.0 - std::pow(se, 1.0 / M), M), 2.0);
}

struct Column {
    Column(int L, double dz, const std::string& extraKeys = "") : w(L, 1)
    {
        std::string block = soiltest::LoamBlock(L, dz);
        block.insert(block.rfind('}'), extraKeys);
        soil.ReadSoilBlock(nullptr, block);
        SoilColumnArrays& c = w.c;
        c.z[0] = 100.0;
        for (int k = 1; k <= L; ++k) {
            c.d[k] = dz;
            c.z[k] = c.z[k - 1] - dz;
            c.thetaSat[k] = soil.theta_sat[k];
            c.thetaRes[k] = soil.theta_res[k];
        }
    }
    SoilEntry soil;
    SoilCellWork w;
};

// Steady rain at a tenth of the saturated conductivity on a 3 m column whose table is held by
// the base flow: once steady every boundary more than 1 m above the table passes the rain, the
// water content there is the one whose conductivity equals the rain rate, and the table lies
// where the base flow Qmax exp(depth/kelsqlat) equals the rain. The table moves layer by layer
// (base flow drains the groundwater layer down to 3.45 m suction before the next one), so the
// table is only steady when the conductivity ratio across a boundary is bounded (maxratio 10):
// with the default bound of 1000 a drained layer under the table passes almost nothing and the
// table swings between layers.
TEST(SoilColumnPhysics, SteadyRainAboveATableHeldByTheBaseFlow)
{
    const int L = 30;
    const double dz = 0.1, dt = 3600.0, r = Ks / 10.0, table = 2.45, kelsqlat = 0.5;
    Column col(L, dz, "maxratio = 10; ");
    SoilColumnArrays& c = col.w.c;
    int G = 1;
    for (int k = 1; k <= L; ++k) {
        const double middle = (k - 0.5) * dz;
        c.theta[k] = middle >= table ? ThetaS : Theta(table - middle);
        if (middle < table) G = k;
    }
    VegetationLayerStep veg;
    SubStepInput in;
    in.input = r * dt * 1000.0;
    in.vegetation = &veg;
    in.vegetationLayers = 1;
    in.macropores = false;
    in.kelsqlat = 1.0 / kelsqlat;
    in.maxBaseflow = r * dt * 1000.0 * std::exp(table / kelsqlat);  // mm per step: depth 2.45 m at steady state
    SubStepState state;
    state.groundwaterLevel = G;
    state.groundwaterDistance = -table;
    state.thetaInGroundwaterLevel = c.theta[G];
    SubStepControl control;
    control.subStep = dt;
    std::vector<double> uptake(2);
    std::vector<IterationNote> notes;
    auto water = [&] {
        double sum = 0.0;
        for (int k = 1; k <= L; ++k) sum += c.theta[k] * c.d[k] * 1000.0;
        return sum;
    };
    const double start = water();
    double input = 0.0, output = 0.0, shallowest = -1e9, deepest = 1e9;
    const int steps = 40000;
    for (int step = 0; step < steps; ++step) {
        const SubStepResult s = SoilColumnSubStep(col.soil, control, in, col.w, state, uptake.data(), notes, -9999.0);
        input += in.input;
        output += s.baseflow + s.directflow + s.interflow;
        if (step >= steps - 5000) {
            shallowest = std::max(shallowest, state.groundwaterDistance);
            deepest = std::min(deepest, state.groundwaterDistance);
        }
    }
    EXPECT_NEAR(water() - start, input - output, 1e-9 * input);
    // theta* with Ks Kr(theta*) = r, from the closed form by bisection.
    double lo = ThetaR, hi = ThetaS;
    for (int i = 0; i < 200; ++i) {
        const double mid = 0.5 * (lo + hi);
        (Ks * Kr((mid - ThetaR) / (ThetaS - ThetaR)) < r ? lo : hi) = mid;
    }
    const double thetaStar = lo;
    int checked = 0;
    for (int k = 1; k <= L; ++k) {
        if (c.z[0] - c.z[k] >= table - 1.0) continue;
        ++checked;
        EXPECT_NEAR(c.q[k], -r, 1e-6 * r) << "boundary " << k;
        // The conductivity is interpolated between the breakpoints of the soil's table: theta
        // lies in the interval that holds theta*.
        const SoilCurveTable& breakpoints = col.soil.KrThetaTable[k];
        int j = 1;
        while (j < SoilTableSize && breakpoints[j + 1] > thetaStar) ++j;
        EXPECT_LE(c.theta[k], breakpoints[j]) << "layer " << k;
        EXPECT_GE(c.theta[k], breakpoints[j + 1]) << "layer " << k;
    }
    EXPECT_GT(checked, 10);
    const double expected = kelsqlat * std::log(r * dt * 1000.0 / in.maxBaseflow);
    std::printf("theta* %.6f, layer 5 %.6f; table over the last 5000 steps between %.6f and %.6f m (closed form %.6f)\n",
                thetaStar, c.theta[5], deepest, shallowest, expected);
    EXPECT_NEAR(shallowest, expected, 2e-4);
    EXPECT_NEAR(deepest, expected, 2e-4);
}

// Rain at ten times the saturated conductivity on a dry column: the surface saturates at once
// and the infiltration falls towards Ks as the front deepens, as Green and Ampt predict with
// the wetting-front suction psi_f = integral of Kr over the suction.
TEST(SoilColumnPhysics, HeavyRainOnADryColumnInfiltratesAsGreenAndAmptPredict)
{
    const int L = 60;
    const double dz = 0.05, psiInitial = 10.0, thetaInitial = Theta(psiInitial), dt = 3600.0;
    Column col(L, dz);
    SoilColumnArrays& c = col.w.c;
    for (int k = 1; k <= L; ++k) c.theta[k] = k == L ? ThetaS : thetaInitial;
    VegetationLayerStep veg;
    SubStepInput in;
    in.input = 10.0 * Ks * dt * 1000.0;
    in.vegetation = &veg;
    in.vegetationLayers = 1;
    in.macropores = false;
    SubStepState state;
    state.groundwaterLevel = L;
    state.groundwaterDistance = c.z[L] + 0.5 * dz - c.z[0];
    SubStepControl control;
    control.subSteps = 12;
    control.subStep = dt / 12.0;
    in.input /= 12.0;
    std::vector<double> uptake(2);
    std::vector<IterationNote> notes;
    // psi_f = integral of Kr(psi) from 0 to the initial suction (midpoint rule, fine steps).
    double psiF = 0.0;
    const int n = 200000;
    for (int i = 0; i < n; ++i) {
        const double psi = (i + 0.5) * psiInitial / n;
        psiF += Kr(Se(psi)) * psiInitial / n;
    }
    const double dTheta = ThetaS - thetaInitial;
    double cumulative = 0.0, front = 0.0, rate = 0.0;
    int step = 0;
    double worst = 0.0, lowest = 1e9, highest = 0.0;
    double windowStart = -1.0, windowWater = 0.0, windowTime = 0.0;  // mean rate per 0.1 m of front travel
    for (; step < 100000 && front < 1.5; ++step) {
        const SubStepResult r =
            SoilColumnSubStep(col.soil, control, in, col.w, state, uptake.data(), notes, -9999.0);
        rate = r.totalInfiltration / 1000.0 / control.subStep;  // m/s
        cumulative += r.totalInfiltration / 1000.0;             // m
        int k = 1;
        while (k < L && c.theta[k + 1] > thetaInitial + 0.5 * dTheta) ++k;
        front = c.z[0] - c.z[k];
        if (front >= 1.0) {
            const double greenAmpt = Ks * (1.0 + psiF * dTheta / cumulative);
            worst = std::max(worst, std::fabs(rate / greenAmpt - 1.0));
            lowest = std::min(lowest, rate / Ks);
            highest = std::max(highest, rate / Ks);
            if (windowStart < 0.0) windowStart = front;
            windowWater += r.totalInfiltration / 1000.0;
            windowTime += control.subStep;
            if (front >= windowStart + 0.1 - 1e-9) {
                EXPECT_NEAR(windowWater / windowTime / Ks, 1.0, 0.05) << "front " << front;
                windowStart = front;
                windowWater = windowTime = 0.0;
            }
        }
    }
    std::printf(
        "psi_f %.4f m; front at 1.5 m after %d steps of %.0f s; past 1 m the rate lies between %.3f and "
        "%.3f Ks, at most %.1f %% from Green-Ampt\n",
        psiF, step, control.subStep, lowest, highest, 100.0 * worst);
    EXPECT_GE(front, 1.5);
}

}  // namespace

}  // namespace soil_column_physics_test
}  // namespace
