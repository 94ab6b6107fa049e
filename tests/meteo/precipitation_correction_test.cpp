// The laws of the precipitation correction and the refit of the altitude regression.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "meteo/precipitation_factor.h"
#include "meteo/regression_refit.h"

namespace {

const CorrectionLaws Laws{1.0, 1.05, 0.01, 1.2, 0.1};

TEST(PrecipitationCorrection, FactorFollowsTheRainLawOnlyAboveTheThreshold)
{
    struct Case {
        double T, W, factor;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Case& c : {Case{1.5, 4.0, 1.05 + 0.04}, Case{1.0, 4.0, 1.2 + 0.4}, Case{-5.0, 0.0, 1.2},
                          Case{nan, 2.0, 1.2 + 0.2}, Case{1.0000001, 0.0, 1.05}})
        EXPECT_DOUBLE_EQ(CorrectionFactor(Laws, c.T, c.W), c.factor) << "T " << c.T << " W " << c.W;
}

TEST(PrecipitationCorrection, GridCellTreatsMissingValuesAsCalmRainAndLeavesMissingPrecipitation)
{
    const MissingTest bound{-999.0, -9999.0};
    const double cold = -3.0, wind = 5.0, missingT = -1000.0, missingW = -1000.0, nodata = -9999.0;
    struct Case {
        double P;
        const double* T;
        const double* W;
        double expected;
    };
    for (const Case& c : {
             Case{10.0, &cold, &wind, 10.0 * (1.2 + 0.5)},
             Case{10.0, &missingT, &wind, 10.0 * (1.05 + 0.05)},  // a missing temperature: rain
             Case{10.0, &cold, &missingW, 10.0 * 1.2},            // a missing wind: calm
             Case{10.0, nullptr, nullptr, 10.0 * 1.05},           // neither in the run: rain constant
             Case{10.0, &nodata, &nodata, 10.0 * 1.05},
             Case{-1000.0, &cold, &wind, -1000.0},  // missing precipitation stays
             Case{nodata, &cold, &wind, nodata},
         })
        EXPECT_DOUBLE_EQ(CorrectedCell(Laws, c.P, bound, c.T, bound, c.W, bound), c.expected) << c.P;
}

TEST(RegressionRefit, SamplesOfTheThirdSegmentCoverTwiceL2OrTheHighestCell)
{
    // L2 = 1000 and maximum elevation 1500: up to 2000 in steps of 50; 3000: steps of 200.
    const std::vector<double> low = SampleAltitudes(1000.0, (1500.0 - 1000.0) / 10.0, std::max(2000.0, 1500.0));
    ASSERT_EQ(low.size(), 21u);
    EXPECT_EQ(low.back(), 2000.0);
    const std::vector<double> high = SampleAltitudes(1000.0, (3000.0 - 1000.0) / 10.0, std::max(2000.0, 3000.0));
    ASSERT_EQ(high.size(), 11u);
    EXPECT_EQ(high.back(), 3000.0);
    // A step that repeated additions would round past the end keeps the last sample.
    EXPECT_EQ(SampleAltitudes(0.0, 0.1, 1.0).size(), 11u);
    EXPECT_TRUE(SampleAltitudes(0.0, 0.0, 0.0).empty());
    EXPECT_TRUE(SampleAltitudes(0.0, -10.0, -100.0).empty());
}

// Regression with a continuous segment 2 between L1 = 500 and L2 = 1500.
RegressionParameters Continuous()
{
    RegressionParameters p;
    p.L1 = 500.0, p.L2 = 1500.0;
    p.A[1] = 1.0, p.B[1] = 0.002;  // 2.0 at 500
    p.A[3] = 2.0, p.B[3] = 0.001;  // 3.5 at 1500
    p.B[2] = (3.5 - 2.0) / 1000.0;
    p.A[2] = 2.0 - p.B[2] * 500.0;
    p.A[0] = 7.0, p.B[0] = 8.0;
    return p;
}

TEST(RegressionRefit, AConstantFactorScalesEveryRefittedLine)
{
    const double c = 1.3;
    RegressionParameters p = Continuous();
    const RegressionParameters before = p;
    int calls = 0;
    RefitRegression(p, 999.0, 2500.0, [&](const std::vector<double>& z) {
        ++calls;
        return std::vector<double>(z.size(), c);
    });
    EXPECT_EQ(calls, 2);
    for (int k = 1; k <= 3; ++k) {
        EXPECT_NEAR(p.A[k], c * before.A[k], 1e-12) << k;
        EXPECT_NEAR(p.B[k], c * before.B[k], 1e-15) << k;
    }
    EXPECT_EQ(p.A[0], 7.0);
    EXPECT_EQ(p.B[0], 8.0);
    EXPECT_EQ(p.L1, 500.0);
    EXPECT_EQ(p.L2, 1500.0);
}

TEST(RegressionRefit, WithoutASegmentOneL2MovesToWhereSegmentsTwoAndThreeMeet)
{
    RegressionParameters p;
    p.L1 = 0.0, p.L2 = 1000.0;
    p.A[2] = 1.0, p.B[2] = 0.002;
    p.A[3] = 2.0, p.B[3] = 0.0005;
    // Factor 2 below 1000 m, 1 above: segment 2 doubles, segment 3 stays.
    RefitRegression(p, 999.0, 3000.0, [](const std::vector<double>& z) {
        std::vector<double> f;
        for (double a : z) f.push_back(a < 1000.0 ? 2.0 : 1.0);
        return f;
    });
    // Samples 0..900 at factor 2 and 1000 at factor 1 are not on one line: compute the least
    // squares line of the eleven samples independently.
    double sz = 0, sc = 0, szc = 0, szz = 0;
    for (int k = 0; k <= 10; ++k) {
        const double z = 100.0 * k, v = (k < 10 ? 2.0 : 1.0) * (1.0 + 0.002 * z);
        sz += z, sc += v, szc += z * v, szz += z * z;
    }
    const double B2 = (11 * szc - sz * sc) / (11 * szz - sz * sz), A2 = (sc - B2 * sz) / 11;
    EXPECT_NEAR(p.B[2], B2, 1e-12);
    EXPECT_NEAR(p.A[2], A2, 1e-9);
    EXPECT_NEAR(p.B[3], 0.0005, 1e-15);
    EXPECT_NEAR(p.A[3], 2.0, 1e-9);
    EXPECT_NEAR(p.L2, (A2 - 2.0) / (0.0005 - B2), 1e-6);
}

TEST(RegressionRefit, AnUpperLimitNotAboveZeroKeepsSegmentTwo)
{
    for (double L2 : {0.0, -200.0}) {
        RegressionParameters p;
        p.L1 = 0.0, p.L2 = L2;
        p.A[1] = 1.0, p.A[2] = 1.0, p.B[2] = 0.002, p.A[3] = 1.0, p.B[3] = 0.002;  // equal slopes: L2 stays
        RefitRegression(p, 999.0, 0.0, [](const std::vector<double>& z) { return std::vector<double>(z.size(), 2.0); });
        EXPECT_EQ(p.A[2], 1.0) << L2;
        EXPECT_EQ(p.B[2], 0.002) << L2;
        EXPECT_FALSE(std::isnan(p.L2)) << L2;
    }
}

TEST(RegressionRefit, NothingChangesWithoutAValidRegressionOrWhenL1EqualsL2)
{
    RegressionParameters missing = Continuous();
    missing.A[1] = -1000.0;
    const RegressionParameters kept = missing;
    RefitRegression(missing, 999.0, 2500.0, [](const std::vector<double>& z) { return std::vector<double>(z.size(), 2.0); });
    for (int k = 0; k <= 3; ++k) EXPECT_EQ(missing.B[k], kept.B[k]);

    RegressionParameters equal = Continuous();
    equal.L2 = equal.L1;
    const double A2 = equal.A[2], B2 = equal.B[2];
    RefitRegression(equal, 999.0, 2500.0, [](const std::vector<double>& z) { return std::vector<double>(z.size(), 2.0); });
    EXPECT_EQ(equal.A[2], A2);
    EXPECT_EQ(equal.B[2], B2);
    EXPECT_NEAR(equal.B[1], 2.0 * 0.002, 1e-15);
}

}  // namespace
