/*
 * Checks how ten raw channel values become parameters and then a table of discharges, depths,
 * velocities and travel times. ChannelParametersFromValues puts in the defaults, BuildTable fills
 * the rows and also rewrites parameters it is given, and GetTableRow finds the row of a runoff
 * from the parameters alone. Rows count from 1, and N intervals give N + 1 rows.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "routing/channels/wq_table.h"

namespace {
namespace wq_table_test {

namespace {

ChannelParameters Parameters(double Th, double qmin = 1.0, double qmax = 1000.0, double N = 10.0)
{
    const double values[10] = {2.0, 6.0, 10.0, 40.0, Th, 30.0, 15.0, 0.001, 20000.0, 500.0};
    return ChannelParametersFromValues(values, qmin, qmax, N);
}

TEST(WQTable, ValuesNotAboveZeroTakeTheirDefaults)
{
    const double values[10] = {0, -1, 0, 0, 0, 0, 0, 0, 0, 0};
    const ChannelParameters p = ChannelParametersFromValues(values, 1, 100, 4);
    // The eighth default is already a square root: 0.0316 belongs to a slope of about 0.001. A
    // given slope is rooted in the same way, as 0.0004 becomes 0.02 below.
    const double expected[] = {0.01, 0.01, 0.1, 0.1, 0.1, 1, 1, 0.0316, 1, 0.000001};
    const double got[] = {p.kh, p.kv, p.Bh, p.Bv, p.Th, p.Mh, p.Mv, p.sqrtI, p.L, p.AE};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(got[i], expected[i]) << "value " << i + 1;
    const double slope[10] = {1, 1, 1, 1, 1, 1, 1, 0.0004, 1, 1};
    EXPECT_DOUBLE_EQ(ChannelParametersFromValues(slope, 1, 100, 4).sqrtI, 0.02);
    EXPECT_NEAR(p.logInterval, std::log(100.0) / 4, 1e-15);
}

TEST(WQTable, RowsSpanTheSpecificDischargesAndFollowManning)
{
    ChannelParameters p = Parameters(100.0);  // the water never leaves the main channel
    WQTable w;
    BuildTable(w, p, 60.0, 4, 2.0);
    ASSERT_EQ(w.Rows(), 11);
    EXPECT_NEAR(w.qspec[1], 1.0, 1e-12);
    EXPECT_NEAR(w.qspec[11], 1000.0, 1e-9);
    for (int r = 1; r <= 11; ++r) {
        // The rows are equal steps in the logarithm: row 4 lies at 10 to the power of 0.9, about
        // 7.94, and row 11 at 1000.
        EXPECT_NEAR(w.qspec[r], std::pow(10.0, 3.0 * (r - 1) / 10.0), 1e-9 * w.qspec[r]);
        // 1 l/s per km2 over 60 minutes is a water depth of 0.0036 mm.
        EXPECT_NEAR(w.q[r], 0.0036 * w.qspec[r], 1e-15);
        EXPECT_NEAR(w.Q[r], w.qspec[r] / 1000.0 * 500.0 / 2.0, 1e-12);  // divided by the area divisor
        EXPECT_EQ(w.share[r], 0.0);
        EXPECT_EQ(w.df[r], 0.0);
        EXPECT_EQ(w.vf[r], 0.0);
        EXPECT_EQ(w.v[r], w.vm[r]);
        EXPECT_NEAR(w.t[r], 20000.0 / w.v[r] / 3600.0, 1e-12);
        // Continuity of the section within the solver's tolerance of 0.005 m/s.
        EXPECT_NEAR(w.Q[r] / (10.0 * w.dm[r]), w.v[r], 0.01);
        const long J = w.SubChannels();
        // The travel time in hours is divided among J sub-channels and counted in sub-intervals,
        // four to a step of 60 minutes. With t = 5.6 and J = 1 this gives int(22.4) = 22.
        EXPECT_EQ(w.delta[r], static_cast<int>(w.t[r] / J / 60.0 * 60.0 * 4));
    }
    // BuildTable has replaced the storage constants by their decay over one step of one hour: 2
    // becomes exp(-1/2), about 0.61. After the call p no longer holds the raw values.
    EXPECT_NEAR(p.kh, std::exp(-1.0 / 2.0), 1e-15);
    EXPECT_NEAR(p.kv, std::exp(-1.0 / 6.0), 1e-15);
}

TEST(WQTable, HighDischargesSpreadOntoTheFloodPlainsWithLevelsThDepthApart)
{
    ChannelParameters p = Parameters(0.5);
    WQTable w;
    BuildTable(w, p, 60.0, 1, 1.0);
    int flooded = 0;
    for (int r = 1; r <= w.Rows(); ++r) {
        if (w.share[r] == 0.0) continue;
        ++flooded;
        EXPECT_GT(w.share[r], 0.0);
        EXPECT_LT(w.share[r], 1.0);
        EXPECT_NEAR(w.dm[r] - w.df[r], 0.5, 0.011) << "row " << r;
        EXPECT_NEAR(w.v[r], (1 - w.share[r]) * w.vm[r] + w.share[r] * w.vf[r], 1e-12);
    }
    // Without this the test would pass even if no row were flooded and the loop had checked
    // nothing.
    EXPECT_GT(flooded, 0);
    EXPECT_GT(w.share[w.Rows()], 0.0);
}

TEST(WQTable, TableRowOfARunoff)
{
    const double values[10] = {};
    // Three intervals from 1 to 1000 put four rows at 1, 10, 100 and 1000. A runoff of 4.32 mm in
    // 1440 minutes is 50 l/s per km2, which lies between rows 2 and 3 and takes the lower one;
    // 8640 lies far above the range and stays at row 4.
    const ChannelParameters p = ChannelParametersFromValues(values, 1.0, 1000.0, 3.0);
    const ChannelParameters flat = ChannelParametersFromValues(values, 1000.0, 1000.0, 3.0);
    const ChannelParameters reversed = ChannelParametersFromValues(values, 1000.0, 1.0, 3.0);
    struct Case { const ChannelParameters* p; double q; int row; } cases[] = {
        {&p, 0.0, 1}, {&p, -3.0, 1}, {&p, 0.864, 2}, {&p, 4.32, 2}, {&p, 43.2, 3}, {&p, 8640.0, 4},
        {&p, NAN, 1}, {&p, 1e300, 4}, {&p, INFINITY, 4}, {&flat, 50.0, 1}, {&reversed, 50.0, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(GetTableRow(*c.p, 1440.0, c.q), c.row) << c.q;
}

TEST(WQTable, TravelTimesThatAreNotFiniteOrTooLongAreRefused)
{
    struct Case { double L, Mh; int row; } cases[] = {
        {INFINITY, 30.0, 11},  // the first row built (the highest discharge) fails
        {1e15, 30.0, 1},       // finite, but more sub-intervals than an int holds
    };
    for (const Case& c : cases) {
        const double values[10] = {1, 1, 10, 10, 100, c.Mh, 30, 0.001, c.L, 100};
        ChannelParameters p = ChannelParametersFromValues(values, 1, 1000, 10);
        WQTable w;
        try {
            BuildTable(w, p, 60.0, 24, 1.0);
            ADD_FAILURE() << "no fault for L " << c.L;
        } catch (const WQTableFault& fault) {
            EXPECT_EQ(fault.row, c.row) << c.L;
        }
    }
}

}  // namespace

}  // namespace wq_table_test
}  // namespace
