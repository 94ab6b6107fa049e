#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "routing/channels/channel_kernels.h"
#include "routing_fixture.h"
#include "support/test_log.h"

namespace {
namespace routing_elements_test {

namespace {

using namespace routingtest;
using kelvotest::LogCapture;

// An abstraction that takes a fixed depth and records what the routing subbasin hands it.
struct FixedAbstraction : Abstraction {
    double take = 0.0;  // mm over the routing subbasin
    double availableSeen = 0.0;
    std::vector<double> rows;  // exchange[0] of every buffered row
    // Works through the two references: the depth is added to the caller's sum and removed from
    // what is still available. availableSeen is stored before the subtraction, so it holds the
    // full offer.
    double ComputeAbstraction(double**, double& sum, double& available, long, long, long, long) override
    {
        availableSeen = available;
        sum += take;
        available -= take;
        return take;
    }
    void BufferOutputRow(long, long, long, long, const double* exchange) override { rows.push_back(exchange[0]); }
};

// A reservoir that releases half its inflow and keeps the rest.
struct HalfReservoir : Reservoir {
    double abstractionVolumeSeen = 0.0;
    int rows = 0;
    // exchange[0] arrives as a rate in m3/s and dt in minutes, so 60 * dt turns the kept half into
    // m3 before the abstraction's volume is removed.
    void ComputeTimeStep(double***, double**, double* exchange, Abstraction* const*, int, double dt, double,
                         double abstractionVolume, long, long, long, long) override
    {
        abstractionVolumeSeen = abstractionVolume;
        outflow = 0.5 * exchange[0];
        storedVolume += 0.5 * exchange[0] * 60.0 * dt - abstractionVolume;
        // A marker unlike the 6.0 of the runoff, so a 9.0 at the outlet can only stem from the
        // reservoir.
        concentrations[1] = 9.0;
    }
    void BufferOutputRow(long, long, long, long) override { ++rows; }
};

std::unique_ptr<RoutingSubbasin> WithoutChannels(RoutingArrays& a, DiagnosticsLog* log, int al, int sp)
{
    // Code 1, 40 km2 and area factor 2: runoff depths double, and the area used for conversions is
    // 40 / 2 = 20 km2.
    RoutingSubbasinSetup setup = a.Setup(log, 1, 40.0, 2.0);
    setup.alCount = al;
    setup.spCount = sp;
    int error = -1;
    auto object = std::make_unique<RoutingSubbasin>(error, setup);
    EXPECT_EQ(error, 0);
    object->CheckSubbasinAreas();
    object->AllocateFlowArrays(a.R(), a.S(), a.F(), nullptr, nullptr);
    object->InitFlowStates();
    return object;
}

TEST(RoutingElements, InternalAbstractionFeedsItsInflowSlotAndLowersTheOutflow)
{
    RoutingArrays a(1, 1, 2, 2);
    a.area = {40.0, 1.0};
    LogCapture log;
    auto object = WithoutChannels(a, &log.log, 1, 0);
    auto element = std::make_unique<FixedAbstraction>();
    // The reference is taken before the move; ownership passes to the subbasin, but the object
    // stays at its address.
    FixedAbstraction& abstraction = *element;
    abstraction.modus = 3;
    abstraction.abstractionNumber = 2;
    abstraction.take = 1.5;
    object->abstractions[1] = std::move(element);

    a.SetRunoff(1, 4.0, {6.0});
    object->RouteTimeStep(2020, 3, 1, 0);
    // Own runoff times the area factor (share 2), then the abstraction.
    EXPECT_NEAR(abstraction.availableSeen, 8.0, 1e-12);
    EXPECT_NEAR(a.R()[0][1], 8.0 - 1.5, 1e-12);
    EXPECT_NEAR(a.S()[0][2][1], 8.0 - 1.5, 1e-12);
    const double m3s = MillimetersToCubicMeters(1.5, 40.0 / 2.0, 60.0);
    // 1.5 mm on 20 km2 are 30,000 m3, about 8.33 m3/s over the hour. Abstraction number 2 with n =
    // 1 gives slot 3.
    EXPECT_NEAR(a.R()[0][3], m3s, 1e-12);  // slot n + 2
    EXPECT_NEAR(a.S()[0][1][3], m3s, 1e-12);
    EXPECT_EQ(a.S()[1][2][3], 6.0);
    EXPECT_EQ(object->GetReservoirAccumulator(), 1.5);
    ASSERT_EQ(abstraction.rows.size(), 1u);
    EXPECT_NEAR(abstraction.rows[0], m3s, 1e-12);

    // The first step left 6.5 mm in slot 1, so the runoff has to be set again.
    a.SetRunoff(1, 4.0, {6.0});
    object->RouteTimeStep(0, 0, 0, 0);  // initialisation: no output row
    EXPECT_EQ(abstraction.rows.size(), 1u);
}

TEST(RoutingElements, OutletReservoirTakesTheRoutedWaterAndTheAbstractionVolume)
{
    RoutingArrays a(1, 1, 2, 1);
    a.area = {40.0, 1.0};
    LogCapture log;
    auto object = WithoutChannels(a, &log.log, 1, 1);
    auto abstraction = std::make_unique<FixedAbstraction>();
    abstraction->modus = 1;
    abstraction->take = 0.5;
    FixedAbstraction& taken = *abstraction;
    object->abstractions[1] = std::move(abstraction);
    auto reservoir = std::make_unique<HalfReservoir>();
    reservoir->storedVolume = 7200.0;  // m3
    HalfReservoir& lake = *reservoir;
    object->reservoirs[1] = std::move(reservoir);

    a.SetRunoff(1, 4.0, {6.0});
    object->RouteTimeStep(2020, 3, 1, 0);
    const double area = 40.0 / 2.0;
    // With a reservoir the abstraction sees the stored volume and leaves the outflow to it.
    EXPECT_NEAR(taken.availableSeen, CubicMetersToMillimeters(7200.0 / 60.0 / 60.0, area, 60.0), 1e-12);
    // 0.5 mm on 20 km2 makes 10,000 m3 for the step.
    EXPECT_NEAR(lake.abstractionVolumeSeen, 60.0 * 60.0 * MillimetersToCubicMeters(0.5, area, 60.0), 1e-9);
    // 8 mm flow in and half is released, so 4 mm remain at the outlet.
    EXPECT_NEAR(a.R()[0][1], CubicMetersToMillimeters(0.5 * MillimetersToCubicMeters(8.0, area, 60.0), area, 60.0), 1e-9);
    EXPECT_EQ(a.R()[1][1], 9.0);
    EXPECT_EQ(a.S()[1][2][1], 9.0);
    EXPECT_EQ(lake.rows, 1);
}

TEST(RoutingElements, ReleaseLogsTheObjectAndEmptiesItsFlowArraySlots)
{
    RoutingArrays a(3, 1, 2, 4);
    a.area = {10.0, 0.3, 0.3, 0.4};
    LogCapture log;
    auto object = Build(a, &log.log, 3, 10.0,
                        {{OL, 1, {}, ShortChannel(1, 3)}, {SUM, 2, {1}, ShortChannel(1, 6)}, {ZL, 4, {}, ShortChannel(1, 1)}});
    EXPECT_NE(a.F()[1][2], nullptr);
    EXPECT_NE(a.F()[0][7], nullptr);  // inflow 4 in slot n + 4
    // The flow table belongs to the fixture, so its slots can still be read after the release.
    object->DeleteModule();
    EXPECT_EQ(a.F()[0][1], nullptr);
    EXPECT_EQ(a.F()[1][2], nullptr);
    EXPECT_EQ(a.F()[0][7], nullptr);
    EXPECT_NE(log.Console().find(" free memory TG 3, OL 1 (Subb. 1), OL 2 (Subb. 2, 1), (only ZL's), --> ZLs... 4, Rest..."),
              std::string::npos)
        << log.Console();
    EXPECT_NE(log.Console().find(" ok"), std::string::npos);
}

}  // namespace

}  // namespace routing_elements_test
}  // namespace
