#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <unistd.h>
#include <sys/stat.h>

#include "framework/riverflow_table.h"
#include "framework/zone_record.h"
#include "routing/channels/channel_kernels.h"
#include "routing/channels/routing_subbasin.h"
#include "routing_fixture.h"
#include "support/error_code.h"
#include "support/test_log.h"

namespace {
namespace routing_subbasin_test {

namespace {

using namespace routingtest;
using kelvotest::LogCapture;

TEST(RoutingSubbasin, AreaSharesAndTheZoneGridAreaOfTheRoutingSubbasin)
{
    struct Case { double tgArea; bool message; double areaAfter; } cases[] = {
        {120.0, true, 100.0}, {100.0005, false, 100.0005}, {99.9995, false, 99.9995}, {99.0, true, 100.0},
    };
    for (const Case& c : cases) {
        RoutingArrays a(3, 0, 1);
        a.area = {100.0, 0.2, 0.3, 0.5};
        LogCapture log;
        auto object = Build(a, &log.log, 3, c.tgArea,
                            {{OL, 1, {}, ShortChannel(1, 20)}, {OL, 2, {}, ShortChannel(1, 30)}});
        EXPECT_NEAR(object->areaShare[0], 0.5, 1e-15);
        EXPECT_NEAR(object->areaShare[1], 0.2, 1e-15);
        EXPECT_NEAR(object->areaShare[2], 0.3, 1e-15);
        EXPECT_NEAR(a.area[3], 1.0, 1e-15);
        EXPECT_EQ(a.weight[3], 1.0);
        EXPECT_NEAR(object->tgArea, c.areaAfter, 1e-12);
        // The file form of the entry: level 3, the text with its markup escaped.
        const std::string entry = "<line level=\"3\" description= \"Basin 3: area in contr.file: " +
                                  LogNumber(c.tgArea) + " km2 &lt;-&gt; zone-grid 100 km2 (adjusted to the latter)\"";
        const bool logged = kelvotest::ReadFile(log.dir.file("diag_0.xml")).find(entry) != std::string::npos;
        EXPECT_EQ(logged, c.message) << kelvotest::ReadFile(log.dir.file("diag_0.xml"));
    }
}

// A description's area A of 0 or below (-1 is written for "not given") is the zone grid's, with a
// WARNING; an abstraction given in m3/s holds its amounts in mm over that area: 2 and 3 m3/s
// over 40 km2 in 60 minutes are 0.18 and 0.27 mm. Without a catchment area there is none to take.
TEST(RoutingSubbasin, AnAreaNotAboveZeroIsTakenFromTheZoneGridWithAWarning)
{
    struct Case { double given, catchmentArea; int code; } cases[] = {{-1.0, 40.0, 0}, {0.0, 40.0, 0}, {-1.0, 0.0, 41}};
    for (const Case& c : cases) {
        RoutingArrays a(1, 0, 1);
        a.area = {c.catchmentArea, 1.0};
        LogCapture log;
        RoutingSubbasinSetup setup = a.Setup(&log.log, 1, c.given);
        setup.alCount = 1;
        int error = -1;
        RoutingSubbasin object(error, setup);
        ASSERT_EQ(error, 0);
        std::istringstream description("AL 1 = intern 2 0.5 3 m3/s");
        object.SetAblaufModus(nullptr, 1, description, 2020, 1, 1, 24);
        EXPECT_EQ(kelvotest::ErrorCodeOf([&] { object.CheckSubbasinAreas(); }), c.code) << c.given;
        if (c.code != 0) continue;
        EXPECT_EQ(object.tgArea, 40.0);
        EXPECT_NEAR(object.abstractions[1]->minimumDischarge, 0.18, 1e-12) << c.given;
        EXPECT_NEAR(object.abstractions[1]->maximumAbstraction, 0.27, 1e-12) << c.given;
        EXPECT_EQ(object.abstractions[1]->area, 40.0);
        EXPECT_NE(log.Console().find("A of routing subbasin 1: " + LogNumber(c.given) +
                                     " is not above 0; the area on the zone grid, 40 km2, is taken"),
                  std::string::npos)
            << log.Console();
    }
}

TEST(RoutingSubbasin, SumChannelSharesCoverAllTheirSubbasinsAndTheAreaFactor)
{
    RoutingArrays a(4, 0, 1);
    a.area = {0.0, 0.1, 0.2, 0.3, 0.4};  // no total area: the area check is skipped
    LogCapture log;
    auto object = Build(a, &log.log, 4, 55.0, {{SUM, 1, {2, 3}, ShortChannel(1, 60)}}, 2.0);
    EXPECT_NEAR(object->areaShare[0], 0.4 * 2.0, 1e-15);
    EXPECT_NEAR(object->areaShare[1], 0.6 * 2.0, 1e-15);
    EXPECT_EQ(object->tgArea, 55.0);
    EXPECT_EQ(a.weight[4], 2.0);
    EXPECT_EQ(log.Console().find("INFO"), std::string::npos);
}

TEST(RoutingSubbasin, SteadyStatesFillTheRegistersAndEndAtTheTravelTimeOfTheRunoff)
{
    RoutingArrays a(2, 1, 2);
    a.area = {1000.0, 0.1, 0.9};
    a.SetRunoff(1, 0.3, {5.0});
    LogCapture log;
    auto object = Build(a, &log.log, 2, 1000.0, {{OL, 1, {}, SlowChannel(), 10, 100, 4}});
    const WQTable& table = object->channels[1].table;
    ASSERT_EQ(table.SubChannels(), 2);
    ASSERT_EQ(table.delta[1], 3);
    ASSERT_EQ(table.delta[object->GetTableRow(1, 0.3)], 1);
    EXPECT_EQ(table.endIndex[1], 3);
    EXPECT_EQ(table.endIndex[2], 8);
    EXPECT_EQ(table.storageElements, 10);
    for (int x = 1; x <= 12; ++x) {
        EXPECT_EQ(a.flowRows[0][1][x], 0.3);
        EXPECT_EQ(a.flowRows[1][1][x], 5.0);
    }
    EXPECT_EQ(object->GetMaxStorageElements(4), 10);
    EXPECT_EQ(object->GetMaxStorageElements(40), 40);

    // Steady: a step at the same runoff gives the same outflow.
    a.SetRunoff(2, 0.3, {5.0});
    object->RouteTimeStep(2020, 1, 1, 0);
    EXPECT_NEAR(a.R()[0][2], 0.3, 1e-12);
    EXPECT_NEAR(a.R()[1][2], 5.0, 1e-12);
}

TEST(RoutingSubbasin, SubstitutionStartsGaugedWaterAtTheObservedValueAndTracersSimulated)
{
    RoutingArrays a(2, 1, 1);
    a.area = {10.0, 0.5, 0.5};
    a.SetRunoff(1, 2.0, {3.0});
    std::vector<double> current(4, 0.0);
    current[2] = 7.5;  // observed column 2 belongs to subbasin 1
    std::vector<double*> window(11, nullptr);
    window[10] = current.data();
    const int columns[] = {0, 2, 0};
    LogCapture log;
    auto object = Build(a, &log.log, 2, 10.0, {{OL, 1, {}, ShortChannel(0.01, 5)}}, 1.0, window.data(), columns);
    const int E = object->channels[1].table.storageElements;
    for (int x = 1; x <= E + 1; ++x) {
        EXPECT_EQ(a.flowRows[0][1][x], 7.5);
        EXPECT_EQ(a.flowRows[1][1][x], 3.0);
    }
    // In the step the observed value replaces the simulated runoff; at nodata it does not.
    a.SetRunoff(2, 0.0);
    object->RouteTimeStep(2020, 1, 1, 0);
    EXPECT_NEAR(a.R()[0][2], 0.5 * 7.5, 1e-9);
    current[2] = -9999.0;
    a.SetRunoff(1, 2.0, {3.0});
    a.SetRunoff(2, 0.0);
    object->RouteTimeStep(2020, 1, 1, 0);
    EXPECT_NEAR(a.R()[0][2], 0.5 * 2.0, 1e-9);
}

// Steady runoff 10, 20, 30 mm on area fractions 0.2, 0.3, 0.5 is 23 mm at the outlet,
// through a chain of tributary channels or through one channel that carries two subbasins.
TEST(RoutingSubbasin, SteadyNetworkDeliversTheAreaWeightedRunoff)
{
    for (bool sum : {false, true}) {
        RoutingArrays a(3, 0, 3);
        a.area = {100.0, 0.2, 0.3, 0.5};
        LogCapture log;
        std::vector<std::unique_ptr<RoutingSubbasin>> objects;
        auto setRunoff = [&] {
            a.SetRunoff(1, 10.0);
            a.SetRunoff(2, 20.0);
            a.SetRunoff(3, 30.0);
        };
        setRunoff();
        if (sum) {
            objects.push_back(Build(a, &log.log, 3, 100.0, {{SUM, 1, {2}, ShortChannel(2.0, 50)}}));
        } else {
            a.SetRunoff(2, 16.0);  // the routed steady outflow of subbasin 2
            objects.push_back(Build(a, &log.log, 2, 50.0, {{OL, 1, {}, ShortChannel(2.0, 20)}}));
            objects.push_back(Build(a, &log.log, 3, 100.0, {{OL, 2, {}, ShortChannel(3.0, 50)}}));
        }
        // The registers of a SUMTRIB channel start at the runoff of its first subbasin, not at
        // the mixed runoff: it settles within the storage's memory.
        for (int step = 0; step < 100; ++step) {
            setRunoff();
            for (auto& object : objects) object->RouteTimeStep(2020, 1, 1, 0);
        }
        EXPECT_NEAR(a.R()[0][3], 23.0, 1e-12) << (sum ? "SUMTRIB" : "OL chain");
        for (int k = 1; k <= 3; ++k) EXPECT_NEAR(a.S()[0][k][3], 23.0, 1e-12);
    }
}

double BinomialCoefficient(int n, int k)
{
    double c = 1.0;
    for (int i = 1; i <= k; ++i) c = c * (n - k + i) / i;
    return c;
}

// Without translation (delta 0 in every row) and flood plains, J sub-channels of storage
// factor f answer an impulse with the negative binomial (1-f)^J C(n+J-1, J-1) f^n.
TEST(RoutingSubbasin, SubChannelsFormACascadeOfLinearStorages)
{
    struct Case { int J; ChannelValues values; } cases[] = {
        {1, ShortChannel(2.0, 10)},
        {2, {{2.0, 2.0, 5, 5, 100, 25, 25, 0.001, 900, 100}}},
    };
    for (const Case& c : cases) {
        RoutingArrays a(2, 0, 1);
        a.area = {10.0, 0.5, 0.5};
        LogCapture log;
        auto object = Build(a, &log.log, 2, 10.0, {{OL, 1, {}, c.values}});
        const WQTable& table = object->channels[1].table;
        ASSERT_EQ(table.SubChannels(), c.J);
        for (int r = 1; r <= table.Rows(); ++r) ASSERT_EQ(table.delta[r], 0);
        const double f = std::exp(-1.0 / 2.0);
        for (int n = 0; n < 30; ++n) {
            a.SetRunoff(1, n == 0 ? 1.0 : 0.0);
            a.SetRunoff(2, 0.0);
            object->RouteTimeStep(2020, 1, 1, 0);
            const double expected = std::pow(1 - f, c.J) * BinomialCoefficient(n + c.J - 1, c.J - 1) * std::pow(f, n);
            EXPECT_NEAR(a.R()[0][2] / 0.5, expected, 1e-12) << "J " << c.J << " step " << n;
            const double published[] = {0.3934693, 0.2386512, 0.1447493};
            if (c.J == 1 && n < 3) {
                EXPECT_NEAR(a.R()[0][2] / 0.5, published[n], 5e-8);
            }
        }
    }
}

}  // namespace

}  // namespace routing_subbasin_test
}  // namespace
