#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "routing/channels/channel_kernels.h"

namespace {
namespace channel_kernels_test {

namespace {

// Velocity of a rectangular section from Manning's formula Q = B h M R^(2/3) sqrt(I),
// R = B h / (B + 2h), solved for h by bisection.
double ManningVelocityByBisection(double Q, double B, double M, double I)
{
    double low = 0.0, high = 100.0;
    for (int i = 0; i < 200; ++i) {
        const double h = 0.5 * (low + high);
        const double R = B * h / (B + 2.0 * h);
        const double q = B * h * M * std::pow(R, 2.0 / 3.0) * std::sqrt(I);
        (q < Q ? low : high) = h;
    }
    return Q / (B * 0.5 * (low + high));
}

TEST(ChannelKernels, SolveManningMeetsManningsFormulaSolvedByBisection)
{
    struct Case { double Q, B, M, I; } cases[] = {{10, 10, 30, 0.001}, {1, 5, 25, 0.01}, {100, 20, 35, 0.0005}};
    for (const Case& c : cases) {
        double h = 0, R = 0, v = 1.0;
        const double result = SolveManning(c.Q, c.B, h, R, v, c.M, std::sqrt(c.I), 0.005, 50);
        EXPECT_NEAR(result, ManningVelocityByBisection(c.Q, c.B, c.M, c.I), 0.005) << c.Q;
        EXPECT_EQ(result, v);
    }
    double h = 0, R = 0, v = 1.0;
    int iterations = 0;
    SolveManning(10, 10, h, R, v, 30, std::sqrt(0.001), 0.005, 50, &iterations);
    EXPECT_NEAR(v, 0.892258, 5e-7);
    EXPECT_NEAR(h, 1.115647, 5e-7);
    EXPECT_EQ(iterations, 7);
}

TEST(ChannelKernels, SolveManningWithoutFlowOrWidthGivesZeroVelocity)
{
    double h = 1, R = 1, v = 0.0;
    EXPECT_EQ(SolveManning(5, 10, h, R, v, 30, 0.03, 0.005, 50), 0.0);  // no starting velocity
    EXPECT_EQ(h, 0.0);
    v = 1.0;
    EXPECT_EQ(SolveManning(0, 10, h, R, v, 30, 0.03, 0.005, 50), 0.0);
    EXPECT_EQ(R, 0.0);
}

TEST(ChannelKernels, ConversionsAndMixing)
{
    // 1 m3/s for 60 minutes over 1 km2 is 3.6 mm.
    EXPECT_NEAR(CubicMetersToMillimeters(1.0, 1.0, 60.0), 3.6, 1e-12);
    EXPECT_NEAR(MillimetersToCubicMeters(3.6, 1.0, 60.0), 1.0, 1e-7);
    EXPECT_NEAR(MillimetersToCubicMeters(CubicMetersToMillimeters(7.5, 12.0, 1440.0), 12.0, 1440.0), 7.5, 1e-6);
    EXPECT_DOUBLE_EQ(MixConcentration(2.0, 5.0, 1.0, 2.0), 4.0);
    EXPECT_DOUBLE_EQ(MixConcentration(2.0, 5.0, -1.0, 2.0), 4.0);  // volumes count by magnitude
    EXPECT_EQ(MixConcentration(2.0, 5.0, 0.0, 0.0), 0.0);
    EXPECT_DOUBLE_EQ(ConcentrationAfterLoss(3.0, 4.0, 1.0), 4.0);
    EXPECT_EQ(ConcentrationAfterLoss(3.0, 4.0, 4.0), 0.0);
    const double values[] = {0, 3, 9, 4};
    EXPECT_EQ(MaxOfSubIntervals(values, 3), 9.0);
    EXPECT_EQ(MaxOfSubIntervals(values, 1), 3.0);
    EXPECT_EQ(MaxOfSubIntervals(values, 0), 3.0);
}

TEST(ChannelKernels, DecayHalvesOverOneHalfLifeAndLeavesTracersWithoutDecay)
{
    // 48 sub-intervals of a daily step split in 24 are two days: one half-life of 2 days.
    EXPECT_NEAR(DecayOverTravelTime(48, 1440.0, 24, 2.0), 0.5, 1e-10);
    EXPECT_EQ(DecayOverTravelTime(48, 1440.0, 24, -9999.0), 1.0);
    EXPECT_EQ(DecayOverTravelTime(48, 1440.0, 24, 0.0), 1.0);
    EXPECT_EQ(DecayOverTravelTime(0, 1440.0, 24, 2.0), 1.0);
}

TEST(ChannelKernels, SubChannelsKeepTheSpreadOfTravelTimesWithinOneStep)
{
    struct Case { double slow, fast, dt; long J; } cases[] = {
        {2.5, 2.0, 60, 1}, {3.0, 2.0, 60, 1}, {10.0, 2.0, 60, 8}, {10.0, 2.0, 120, 4},
        {10.5, 2.0, 60, 9}, {1000.0, 0.0, 1, 60000},
    };
    for (const Case& c : cases) {
        const long J = SubChannelCount(c.slow, c.fast, c.dt);
        EXPECT_EQ(J, c.J) << c.slow << " " << c.fast << " " << c.dt;
        if (J > 1) {
            EXPECT_LE(c.slow / J, c.fast / J + c.dt / 60.0);
            EXPECT_GT(c.slow / (J - 1), c.fast / (J - 1) + c.dt / 60.0);
        }
    }
    EXPECT_EQ(SubChannelCount(NAN, 1.0, 60), -1);
    EXPECT_EQ(SubChannelCount(INFINITY, 1.0, 60), -1);
    EXPECT_EQ(SubChannelCount(1e300, 1.0, 60), -1);
}

// One sub-channel register of water and one tracer, as the routing subbasin holds it.
struct Register {
    int nsub, largestDelta, endIndex;
    std::vector<double> water, tracer, inWater, inTracer, scratch;
    double* rows[2];
    double* inflow[2];
    double decay[2] = {1.0, 1.0};

    Register(int subIntervals, int largest, int delta, double steadyWater, double steadyTracer)
        : nsub(subIntervals), largestDelta(largest), endIndex(subIntervals + delta),
          water(2 * subIntervals + largest + 1, steadyWater),
          tracer(2 * subIntervals + largest + 1, steadyTracer), inWater(subIntervals + 1),
          inTracer(subIntervals + 1), scratch(2 * (subIntervals + largest))
    {
        rows[0] = water.data();
        rows[1] = tracer.data();
        inflow[0] = inWater.data();
        inflow[1] = inTracer.data();
    }
    // One step with inflow q (concentration c) in every sub-interval; returns the outflow.
    std::vector<double> Step(int delta, const std::vector<double>& q, double c)
    {
        for (int k = 1; k <= nsub; ++k) {
            inWater[k] = q[k - 1];
            inTracer[k] = c;
        }
        TranslateSubChannel({rows, 0, nsub + largestDelta, endIndex}, inflow, 1, nsub, delta, decay,
                            scratch.data());
        return std::vector<double>(water.begin() + 1, water.begin() + 1 + nsub);
    }
};

TEST(ChannelKernels, ConstantTravelTimeDeliversTheInflowThatManySubIntervalsLater)
{
    for (int d : {0, 1, 3, 4, 7}) {
        const int nsub = 4;
        Register r(nsub, 8, d, 0.0, 0.0);
        std::vector<double> series;  // outflow per sub-interval over all steps
        for (int step = 0; step < 5; ++step) {
            std::vector<double> in(nsub, 0.0);
            if (step == 0) in = {1.0, 2.0, 3.0, 4.0};
            for (double value : r.Step(d, in, 0.0)) series.push_back(value);
        }
        for (int x = 0; x < static_cast<int>(series.size()); ++x) {
            const double expected = x >= d && x < d + 4 ? x - d + 1.0 : 0.0;
            EXPECT_EQ(series[x], expected) << "delta " << d << " sub-interval " << x;
        }
        EXPECT_EQ(r.endIndex, nsub + d);
    }
}

TEST(ChannelKernels, ChangedTravelTimeKeepsTheWaterAndTracerMassInTransit)
{
    struct Case { int from, to; std::vector<double> transit; } cases[] = {
        {2, 4, {0.5, 0.5, 1.0, 1.0}},   // growing: every old value spreads over two positions
        {4, 2, {3.0, 7.0}},             // shrinking: pairs join
        {3, 2, {1.5 + 1.5, 1.5 + 4.5}}, // 3 -> 2: the middle value splits in halves
        {0, 3, {0.0, 0.0, 0.0}},        // nothing was in transit
    };
    for (const Case& c : cases) {
        const int nsub = 2;
        Register r(nsub, 6, c.from, 0.0, 0.0);
        const double old[] = {1.0, 2.0, 3.0, 4.0};
        for (int x = 0; x < c.from; ++x) {
            r.water[nsub + 1 + x] = old[x];
            r.tracer[nsub + 1 + x] = 10.0 * (x + 1);
        }
        if (c.from == 3) {  // 1.5, 3 and 4.5 in transit
            r.water[3] = 1.5, r.water[4] = 3.0, r.water[5] = 4.5;
        }
        double volume = 0.0, mass = 0.0;
        for (int x = nsub + 1; x <= r.endIndex; ++x) {
            volume += r.water[x];
            mass += r.water[x] * r.tracer[x];
        }
        // Without inflow the shift only moves the transit values on by nsub positions.
        const std::vector<double> out = r.Step(c.to, {0.0, 0.0}, 0.0);
        std::vector<double> after(out);
        for (int x = nsub + 1; x <= r.endIndex; ++x) after.push_back(r.water[x]);
        std::vector<double> expected(c.transit);
        expected.resize(c.to + nsub, 0.0);
        ASSERT_EQ(after.size(), expected.size());
        for (size_t x = 0; x < after.size(); ++x)
            EXPECT_NEAR(after[x], expected[x], 1e-12) << c.from << "->" << c.to << " at " << x;
        double massAfter = 0.0;
        for (int x = 1; x <= r.endIndex; ++x) massAfter += r.water[x] * r.tracer[x];
        EXPECT_NEAR(std::accumulate(after.begin(), after.end(), 0.0), volume, 1e-12);
        EXPECT_NEAR(massAfter, mass, 1e-9);
    }
}

TEST(ChannelKernels, WaterInTransitLeavesWithTheInflowWhenTheTravelTimeDropsToZero)
{
    Register r(2, 4, 3, 0.0, 0.0);
    r.water[3] = 1.0, r.water[4] = 2.0, r.water[5] = 3.0;
    r.tracer[3] = r.tracer[4] = r.tracer[5] = 4.0;
    const std::vector<double> out = r.Step(0, {1.0, 1.0}, 1.0);
    EXPECT_DOUBLE_EQ(out[0], 4.0);
    EXPECT_DOUBLE_EQ(out[1], 4.0);
    EXPECT_DOUBLE_EQ(r.tracer[1], (1.0 * 1.0 + 3.0 * 4.0) / 4.0);
    EXPECT_EQ(r.endIndex, 2);
}

// One sub-interval: each part of the flow passes its own storage, out = (1 - f) in + f out(previous
// step), main channel by fh and flood plains by fv.
TEST(ChannelKernels, MainChannelAndFloodPlainsAreTwoLinearStorages)
{
    const double fh = std::exp(-1.0 / 2.0), fv = std::exp(-1.0 / 5.0);
    double water[] = {0, 10.0}, tracer[] = {0, 3.0};
    double main[] = {0, 1.0}, flood[] = {0, 3.0}, mainTracer[] = {0, 8.0}, floodTracer[] = {0, 2.0};
    double outWater[2], outTracer[2];
    const double* translated[] = {water, tracer};
    double* mainConcentration[] = {nullptr, mainTracer};
    double* floodConcentration[] = {nullptr, floodTracer};
    double* out[] = {outWater, outTracer};
    StoreSubChannel(translated, {main, flood, mainConcentration, floodConcentration}, out, 1, 1, 0.25, fh, fv);
    const double freshMain = (1 - fh) * 0.75 * 10, keptMain = fh * 1.0;
    const double freshFlood = (1 - fv) * 0.25 * 10, keptFlood = fv * 3.0;
    EXPECT_NEAR(main[1], freshMain + keptMain, 1e-12);
    EXPECT_NEAR(flood[1], freshFlood + keptFlood, 1e-12);
    EXPECT_EQ(outWater[1], main[1] + flood[1]);
    EXPECT_NEAR(mainTracer[1], (freshMain * 3.0 + keptMain * 8.0) / main[1], 1e-12);
    EXPECT_NEAR(floodTracer[1], (freshFlood * 3.0 + keptFlood * 2.0) / flood[1], 1e-12);
    EXPECT_NEAR(outTracer[1], (main[1] * mainTracer[1] + flood[1] * floodTracer[1]) / outWater[1], 1e-12);
}

// A wave whose flood-plain share rises and falls with it, through storages of 2 h and 20 h and
// the reverse: all the water and tracer mass that enter leave again (a total outflow split by the
// share of the last inflow lost or made up to a third of such a wave).
TEST(ChannelKernels, LinearStoragesGiveOffWhatEntersWhileTheFloodPlainShareChanges)
{
    for (const double kh : {2.0, 20.0}) {
        const double kv = 22.0 - kh, fh = std::exp(-1.0 / kh), fv = std::exp(-1.0 / kv);
        constexpr int nsub = 2;
        double water[nsub + 1], tracer[nsub + 1], main[nsub + 1] = {}, flood[nsub + 1] = {};
        double mainTracer[nsub + 1] = {}, floodTracer[nsub + 1] = {}, outWater[nsub + 1], outTracer[nsub + 1];
        const double* translated[] = {water, tracer};
        double* mainConcentration[] = {nullptr, mainTracer};
        double* floodConcentration[] = {nullptr, floodTracer};
        double* out[] = {outWater, outTracer};
        double in = 0.0, massIn = 0.0, left = 0.0, massLeft = 0.0;
        for (int step = 0; step < 2000; ++step) {
            const double peak = step < 48 ? std::sin(3.14159265358979 * step / 48.0) : 0.0;
            for (int k = 1; k <= nsub; ++k) {
                water[k] = 10.0 * peak * peak + 0.1 * k * (step < 48);
                tracer[k] = 1.0 + (step + k) % 5;
                in += water[k];
                massIn += water[k] * tracer[k];
            }
            // Above 4 mm the water spreads onto the flood plains.
            const double share = water[1] > 4.0 ? 0.6 * (water[1] - 4.0) / water[1] : 0.0;
            StoreSubChannel(translated, {main, flood, mainConcentration, floodConcentration}, out, 1, nsub, share,
                            fh, fv);
            for (int k = 1; k <= nsub; ++k) {
                left += outWater[k];
                massLeft += outWater[k] * outTracer[k];
            }
        }
        EXPECT_NEAR(left, in, 1e-12 * in) << "kh " << kh;
        EXPECT_NEAR(massLeft, massIn, 1e-12 * massIn) << "kh " << kh;
    }
}

}  // namespace

}  // namespace channel_kernels_test
}  // namespace
