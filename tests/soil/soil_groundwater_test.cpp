#include "soil/column/soil_groundwater.h"

#include <gtest/gtest.h>

#include <vector>

#include "setup/tables/soil_entry.h"
#include "soil_fixture.h"

namespace {
namespace soil_groundwater_test {

namespace {

// A column of L layers of 0.2 m below a surface at 100 m.
struct Column {
    explicit Column(int L) : L(L), z(L + 1), d(L + 1, 0.2), theta(L + 1, 0.3)
    {
        soil.ReadSoilBlock(nullptr, soiltest::LoamBlock(L, 0.2));
        z[0] = 100.0;
        for (int k = 1; k <= L; ++k) z[k] = z[k - 1] - d[k];
    }
    double Yield(int j) const { return soil.theta_sat[j] - soil.ThetaFromSuction(j, 3.45); }
    double Stored() const
    {
        double s = 0.0;
        for (int k = 1; k <= L; ++k) s += theta[k] * d[k];
        return s;
    }
    int L;
    SoilEntry soil;
    std::vector<double> z, d, theta;
};

TEST(SoilGroundwater, AFallingTableReleasesTheSpecificYieldOfTheLayersItLeaves)
{
    Column c(10);
    // Table at 99.5 m (layer 3) falls to 99.1 m (layer 5): half of layer 3, layer 4, half of layer 5.
    const double before = c.Stored();
    const TableAdjustment a = AdjustToGroundwaterTable(c.soil, 3, 99.5, 99.1, c.z.data(), c.d.data(), c.theta.data());
    const double h = c.Yield(3) * 0.1 + c.Yield(4) * 0.2 + c.Yield(5) * 0.1;
    EXPECT_EQ(a.layer, 5);
    EXPECT_NEAR(a.balance, -1000.0 * h, 1e-9);
    EXPECT_NEAR(1000.0 * (c.Stored() - before), a.balance, 1e-9);
}

TEST(SoilGroundwater, AnExternalTableBelowTheProfileDrainsDownToTheLowestBoundary)
{
    Column c(10);
    const TableAdjustment a = AdjustToGroundwaterTable(c.soil, 9, 98.3, 90.0, c.z.data(), c.d.data(), c.theta.data());
    EXPECT_EQ(a.layer, 10);
    EXPECT_DOUBLE_EQ(a.table, c.z[10]);
    EXPECT_NEAR(a.balance, -1000.0 * (c.Yield(9) * (98.3 - c.z[9]) + c.Yield(10) * 0.2), 1e-9);
}

TEST(SoilGroundwater, AnEqualTableMovesNoWater)
{
    Column c(10);
    const TableAdjustment a = AdjustToGroundwaterTable(c.soil, 4, 99.3, 99.3, c.z.data(), c.d.data(), c.theta.data());
    EXPECT_EQ(a.layer, 4);
    EXPECT_EQ(a.balance, 0.0);
    EXPECT_EQ(c.theta[4], 0.3);
}

TEST(SoilGroundwater, ARisingTableSaturatesTheLayersItEntersAndBooksTheWaterMoved)
{
    Column c(10);
    const double ts = c.soil.theta_sat[1];
    // From layer 5 (99.1 m) to 99.7 m inside layer 2: layers 3..5 saturated, layer 2 partly filled.
    const TableAdjustment a = AdjustToGroundwaterTable(c.soil, 5, 99.1, 99.7, c.z.data(), c.d.data(), c.theta.data());
    EXPECT_EQ(a.layer, 2);
    for (int k = 3; k <= 5; ++k) EXPECT_EQ(c.theta[k], ts);
    EXPECT_NEAR(c.theta[2], 0.3 + 0.1 * (ts - 0.3) / 0.2, 1e-14);
    EXPECT_NEAR(a.balance, 1000.0 * ((ts - 0.3) * 0.6 + 0.1 * (ts - 0.3)), 1e-9);

    // A table rising above the ground in layer 1 fills layer 1 to saturation, no further.
    Column top(10);
    const TableAdjustment b =
        AdjustToGroundwaterTable(top.soil, 1, 99.9, 100.5, top.z.data(), top.d.data(), top.theta.data());
    EXPECT_EQ(b.layer, 1);
    EXPECT_EQ(top.theta[1], ts);
    EXPECT_NEAR(b.balance, 1000.0 * (ts - 0.3) * 0.2, 1e-9);
}

TEST(SoilGroundwater, DrainablePoreVolumeCountsTheLayersFromTheTableToTheSecondToLast)
{
    Column c(6);
    EXPECT_EQ(DrainablePoreVolume(c.soil, 6, c.d.data()), 0.0);
    EXPECT_NEAR(DrainablePoreVolume(c.soil, 4, c.d.data()), 1000.0 * 0.2 * (c.Yield(4) + c.Yield(5)), 1e-9);
}

TEST(SoilGroundwater, LevelChangeVolumeBooksStorageChangeAndOutflows)
{
    Column c(10);
    std::vector<double> theta0 = c.theta, X(11, 0.0), q(11, 0.0);
    const std::vector<double>& ts = c.soil.theta_sat;
    const double dt = 3600.0, cf = 1000.0 * dt;
    GroundwaterExchange ex;
    ex.baseflow = 1e-8;
    ex.extraction = 2e-9;
    ex.riverInfiltration = 3e-9;
    ex.riverExfiltration = 1e-9;
    // Coupled to an external table: the flux across the top of the groundwater layer only.
    q[3] = -2e-7;
    EXPECT_DOUBLE_EQ(GroundwaterLevelChangeVolume(true, true, 4, 4, 99.3, 99.3, dt, c.z.data(), c.theta.data(),
                                                  ts.data(), theta0.data(), X.data(), c.d.data(), q.data(), ex),
                     cf * 2e-7);
    EXPECT_EQ(GroundwaterLevelChangeVolume(true, true, 1, 1, 99.9, 99.9, dt, c.z.data(), c.theta.data(), ts.data(),
                                           theta0.data(), X.data(), c.d.data(), q.data(), ex),
              0.0);
    // An unmoved table: outflows only; river terms only with the groundwater model.
    EXPECT_NEAR(GroundwaterLevelChangeVolume(false, true, 4, 4, 99.3, 99.3, dt, c.z.data(), c.theta.data(), ts.data(),
                                             theta0.data(), X.data(), c.d.data(), q.data(), ex),
                cf * (1e-8 + 2e-9 + 1e-9 - 3e-9), 1e-12);
    EXPECT_NEAR(GroundwaterLevelChangeVolume(false, false, 4, 4, 99.3, 99.3, dt, c.z.data(), c.theta.data(), ts.data(),
                                             theta0.data(), X.data(), c.d.data(), q.data(), ex),
                cf * 1.2e-8, 1e-12);
    // A table falling within layer 4 (99.4..99.2 m) from 99.3 to 99.25 m: with the layer's
    // water unchanged, the 0.15 m above the new table hold (0.2*0.3 - 0.05*ts)/0.15.
    ex = GroundwaterExchange{};
    const double unsat = (0.2 * 0.3 - (99.25 - c.z[4]) * ts[4]) / (c.z[3] - 99.25);
    EXPECT_NEAR(GroundwaterLevelChangeVolume(false, false, 4, 4, 99.3, 99.25, dt, c.z.data(), c.theta.data(),
                                             ts.data(), theta0.data(), X.data(), c.d.data(), q.data(), ex),
                1000.0 * -0.05 * (ts[4] - unsat), 1e-9);
    // A table rising into layer 2 from layer 4: the unfilled part of layer 2 below the new table
    // plus the water gained by layers 3 and 4.
    c.theta[3] = 0.35;
    c.theta[4] = 0.4;
    EXPECT_NEAR(GroundwaterLevelChangeVolume(false, false, 4, 2, 99.3, 99.7, dt, c.z.data(), c.theta.data(),
                                             ts.data(), theta0.data(), X.data(), c.d.data(), q.data(), ex),
                1000.0 * (0.1 * (ts[2] - 0.3) + 0.05 * 0.2 + 0.1 * 0.2), 1e-9);
}

}  // namespace

}  // namespace soil_groundwater_test
}  // namespace
