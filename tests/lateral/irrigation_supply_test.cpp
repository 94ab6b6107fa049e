#include <gtest/gtest.h>

#include <vector>

#include "lateral/irrigation/irrigation_supply.h"

namespace {
namespace irrigation_supply_test {

namespace {

using namespace irrigation;

// Three subbasins in a chain 1 -> 2 -> 3 (outlet), catchment 100 km2, hourly steps.
struct Chain {
    static constexpr double A0 = 100.0;  // km2
    static constexpr double dt = 60.0;   // minutes
    std::vector<ZoneRecord> records{{0, 0, 0, A0, 0}, {0, 0, 1, 0.2, 0}, {0, 0, 2, 0.3, 0},
                                    {0, 0, 3, 0.5, 0}};
    std::vector<double> maxirrig{0, 10, 10, 10};
    std::vector<double> reservoirs{0, 0, 0, 0};
    std::vector<int> order{0, 1, 2, 3, 0};
    std::vector<int> drainsInto{0, 2, 3, 0};
    std::vector<RiverflowTableEntry> rivers = std::vector<RiverflowTableEntry>(4);

    Chain()
    {
        for (int i = 1; i <= 3; ++i) {
            rivers[i] = RiverflowTableEntry{};
            rivers[i].flowm3s = 100.0;
            rivers[i].area = A0 * records[i].rel;
            rivers[i].tg_index = i;
        }
    }
    // Surface-water demand of subbasin i [mm]: two cells of weight 1 and 0.5.
    void Demand(int i, double mm)
    {
        records[i].n = 2;
        records[i].RelCellSum = 1.5;
        records[i].sx = mm * 1.5;
    }
    SurfaceWaterLinks Links()
    {
        SurfaceWaterLinks links;
        links.n = 3;
        links.maxirrig = maxirrig.data();
        links.maxirrigFromReservoirs = reservoirs.data();
        links.order = order.data();
        links.drainsInto = drainsInto.data();
        links.rivers = rivers.data();
        return links;
    }
    Allocation Run() { return AllocateSurfaceWater(records.data(), Links(), dt); }
    // m3/s of C mm over subbasin v.
    double Rate(int v, double C) const { return A0 * records[v].rel * C / (0.06 * dt); }
};

TEST(IrrigationSupply, WithdrawalLowersOwnRiverAndEveryRiverDownstream)
{
    Chain chain;
    chain.Demand(1, 3.0);
    const Allocation result = chain.Run();
    const double rate = Chain::A0 * 0.2 * 3.0 / (0.06 * 60.0);
    EXPECT_NEAR(rate, 16.6667, 1e-4);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_DOUBLE_EQ(chain.rivers[i].flowm3s, 100.0 - rate) << "river " << i;
        EXPECT_DOUBLE_EQ(chain.rivers[i].flow_mm[0],
                         (100.0 - rate) / chain.rivers[i].area * 60.0 * 0.06);
    }
    // Availability falls downstream only, by rel(v) C / rel(G).
    EXPECT_DOUBLE_EQ(chain.maxirrig[2], 1.0);  // no demand there: ratio 1
    EXPECT_DOUBLE_EQ(chain.maxirrig[1], 1.0);  // 10 mm available for 3 mm: capped at 1
    EXPECT_DOUBLE_EQ(chain.maxirrig[3], 1.0);
    EXPECT_TRUE(result.shortage);  // demand above the (absent) reservoir water
    EXPECT_DOUBLE_EQ(result.reservoirShare[1], 0.0);
}

TEST(IrrigationSupply, DownstreamAvailabilityFallsByAreaRatioAndRiverCutsBack)
{
    Chain chain;
    chain.Demand(1, 3.0);
    chain.Demand(2, 4.0);
    chain.maxirrig = {0, 10, 4.5, 10};
    const Allocation result = chain.Run();
    // Subbasin 2 had 4.5 mm, minus 0.2 * 3 / 0.3 = 2 mm taken upstream: 2.5 mm for 4 mm.
    EXPECT_DOUBLE_EQ(chain.maxirrig[2], 2.5 / 4.0);
    EXPECT_TRUE(result.shortage);
    // River 3 loses both withdrawals; river 2 its own and the one from upstream.
    EXPECT_DOUBLE_EQ(chain.rivers[3].flowm3s, 100.0 - chain.Rate(1, 3.0) - chain.Rate(2, 2.5));
    EXPECT_DOUBLE_EQ(chain.rivers[2].flowm3s, 100.0 - chain.Rate(1, 3.0) - chain.Rate(2, 2.5));
    EXPECT_DOUBLE_EQ(chain.rivers[1].flowm3s, 100.0 - chain.Rate(1, 3.0));
}

TEST(IrrigationSupply, WithdrawalAboveDischargeLeavesEmptyRiverNotNegative)
{
    Chain chain;
    chain.Demand(1, 3.0);
    chain.rivers[3].flowm3s = 5.0;
    chain.rivers[2].tg_index = 0;  // not routed: untouched
    chain.Run();
    EXPECT_EQ(chain.rivers[3].flowm3s, 0.0);
    EXPECT_EQ(chain.rivers[3].flow_mm[0], 0.0);
    EXPECT_EQ(chain.rivers[2].flowm3s, 100.0);
}

TEST(IrrigationSupply, DemandCoveredByReservoirsWithdrawsNothing)
{
    Chain chain;
    chain.Demand(1, 3.0);
    chain.reservoirs[1] = 5.0;
    const Allocation result = chain.Run();
    EXPECT_DOUBLE_EQ(result.reservoirShare[1], 3.0);
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(chain.rivers[i].flowm3s, 100.0);
    EXPECT_DOUBLE_EQ(chain.maxirrig[3], 1.0);
    EXPECT_FALSE(result.shortage);
    // The reservoir water stays as routing gave it: the caller still needs it.
    EXPECT_DOUBLE_EQ(chain.reservoirs[1], 5.0);
}

TEST(IrrigationSupply, PartlyCoveredByReservoirTakesTheRestFromRiver)
{
    Chain chain;
    chain.Demand(1, 3.0);
    chain.reservoirs[1] = 1.0;
    chain.maxirrig[1] = 1.0;
    const Allocation result = chain.Run();
    EXPECT_DOUBLE_EQ(result.reservoirShare[1], 1.0);
    EXPECT_DOUBLE_EQ(chain.maxirrig[1], 0.5);  // 1 mm of river water for 2 mm
    EXPECT_DOUBLE_EQ(chain.rivers[1].flowm3s, 100.0 - chain.Rate(1, 1.0));
    EXPECT_TRUE(result.shortage);
}

TEST(IrrigationSupply, SkipsNonPositiveOrderEntriesAndStopsOnDrainLoop)
{
    Chain chain;
    chain.Demand(1, 3.0);
    chain.order = {0, -1, 1, 0, 0};
    chain.drainsInto = {0, 2, 1, 0};  // 1 and 2 drain into each other
    chain.Run();
    EXPECT_LT(chain.rivers[1].flowm3s, 100.0);
    EXPECT_LT(chain.rivers[2].flowm3s, 100.0);
    EXPECT_EQ(chain.rivers[3].flowm3s, 100.0);
}

}  // namespace

}  // namespace irrigation_supply_test
}  // namespace
