#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>

#include "framework/riverflow_table.h"
#include "framework/zone_record.h"
#include "routing/channels/channel_kernels.h"
#include "routing_fixture.h"
#include "support/error_code.h"
#include "support/test_log.h"

namespace {
namespace routing_step_test {

namespace {

using namespace routingtest;
using kelvotest::LogCapture;

// A channel whose table has one row repeated (qmin = qmax): the same travel time, above one
// sub-interval, at every discharge; no flood plains.
ChannelDescription OneDeltaChannel(RoutingSubbasin::ChannelKind kind, int code, std::vector<int> members, double AE)
{
    return {kind, code, std::move(members), {{3.0, 3.0, 5, 5, 100, 25, 25, 0.001, 20000, AE}}, 50, 50, 4};
}

// Five subbasins routed by three routing subbasins: 1 -> 2 by a tributary channel, 2 and 3
// -> 4 by one channel for both, 4 -> 5. A pulse of water and two tracers in the first step
// leaves the outlet with its whole volume and mass.
TEST(RoutingStep, PulseThroughThreeRoutingSubbasinsKeepsWaterAndTracerMass)
{
    RoutingArrays a(5, 2, 4);
    a.area = {200.0, 0.1, 0.2, 0.3, 0.25, 0.15};
    const std::vector<double> fraction(a.area);
    LogCapture log;
    std::vector<std::unique_ptr<RoutingSubbasin>> objects;
    objects.push_back(Build(a, &log.log, 2, 60.0, {OneDeltaChannel(OL, 1, {}, 20)}));
    objects.push_back(Build(a, &log.log, 4, 170.0, {OneDeltaChannel(SUM, 2, {3}, 120)}));
    objects.push_back(Build(a, &log.log, 5, 200.0, {OneDeltaChannel(OL, 4, {}, 170)}));
    for (auto& object : objects) {
        const WQTable& table = object->channels[1].table;
        ASSERT_GE(table.delta[1], 5);
        ASSERT_EQ(table.delta[table.Rows()], table.delta[1]);
    }
    ASSERT_NEAR(a.area[5], 1.0, 1e-15);

    const double q[] = {0, 5.0, 3.0, 8.0, 2.0, 1.0};
    const double c1[] = {0, 1.0, 2.0, 3.0, 4.0, 5.0};
    const double c2[] = {0, 0.5, 0.0, 7.0, 1.0, 2.0};
    double waterIn = 0.0, massIn1 = 0.0, massIn2 = 0.0;
    for (int s = 1; s <= 5; ++s) {
        waterIn += q[s] * fraction[s];
        massIn1 += q[s] * fraction[s] * c1[s];
        massIn2 += q[s] * fraction[s] * c2[s];
    }
    double waterOut = 0.0, massOut1 = 0.0, massOut2 = 0.0;
    for (int step = 0; step < 500; ++step) {
        for (int s = 1; s <= 5; ++s) a.SetRunoff(s, step == 0 ? q[s] : 0.0, {c1[s], c2[s]});
        for (auto& object : objects) object->RouteTimeStep(2020, 1, 1, 0);
        waterOut += a.R()[0][5];
        massOut1 += a.R()[0][5] * a.R()[1][5];
        massOut2 += a.R()[0][5] * a.R()[2][5];
    }
    EXPECT_NEAR(waterOut, waterIn, 1e-9 * waterIn);
    EXPECT_NEAR(massOut1, massIn1, 1e-9 * massIn1);
    EXPECT_NEAR(massOut2, massIn2, 1e-9 * massIn2);
}

// A flood wave that moves the travel time of both sub-channels up and down: the water that
// enters leaves, none is made or lost when the registers change their length.
TEST(RoutingStep, FloodWaveAcrossTravelTimeChangesKeepsItsVolume)
{
    RoutingArrays a(2, 1, 2);
    a.area = {1000.0, 0.1, 0.9};
    LogCapture log;
    ChannelValues values = SlowChannel();
    values.v[0] = values.v[1] = 2.0;
    auto object = Build(a, &log.log, 2, 1000.0, {{OL, 1, {}, values, 10, 100, 4}});
    const WQTable& table = object->channels[1].table;
    ASSERT_EQ(table.SubChannels(), 2);
    std::set<int> travelTimes;
    double in = 0.0, out = 0.0, massIn = 0.0, massOut = 0.0;
    for (int step = 0; step < 400; ++step) {
        const double q = step < 40 ? 0.4 * std::sin(3.14159265 * step / 40.0) : 0.0;
        const double c = 1.0 + step % 7;
        a.SetRunoff(1, q, {c});
        a.SetRunoff(2, 0.0);
        in += q * 0.1;
        massIn += q * 0.1 * c;
        object->RouteTimeStep(2020, 1, 1, 0);
        out += a.R()[0][2];
        massOut += a.R()[0][2] * a.R()[1][2];
        travelTimes.insert(table.endIndex[1]);
    }
    EXPECT_GE(travelTimes.size(), 3u);
    EXPECT_NEAR(out, in, 1e-12 * in);
    EXPECT_NEAR(massOut, massIn, 1e-12 * massIn);
}

// A tracer without decay keeps its concentration through a channel with travel time; a
// radioactive one loses by its decay over the travel time at every shift of the register.
TEST(RoutingStep, TracersWithoutHalfLifeKeepTheirConcentration)
{
    RoutingArrays a(2, 2, 4);
    a.area = {100.0, 0.5, 0.5};
    a.tracers[2].half_time = 1.0;  // days
    LogCapture log;
    a.SetRunoff(1, 1.0, {4.0, 4.0});
    auto object = Build(a, &log.log, 2, 100.0, {OneDeltaChannel(OL, 1, {}, 50)});
    const int d = object->channels[1].table.delta[1];
    for (int step = 0; step < 150; ++step) {
        a.SetRunoff(1, 1.0, {4.0, 4.0});
        a.SetRunoff(2, 0.0);
        object->RouteTimeStep(2020, 1, 1, 0);
    }
    EXPECT_DOUBLE_EQ(a.R()[1][2], 4.0);
    // The inflow of sub-interval k is shifted ceil((d + k) / nsub) times before it leaves.
    const double decay = DecayOverTravelTime(d, 60.0, 4, 1.0);
    double mean = 0.0;
    for (int k = 1; k <= 4; ++k) mean += 4.0 * std::pow(decay, (d + k + 3) / 4) / 4.0;
    EXPECT_LT(a.R()[2][2], 4.0);
    EXPECT_NEAR(a.R()[2][2], mean, 1e-12);
}

TEST(RoutingStep, RiverflowTableAfterAStepAndInfiltrationTakenFromTheChannel)
{
    RoutingArrays a(3, 1, 2);
    a.area = {100.0, 0.2, 0.3, 0.5};
    LogCapture log;
    a.SetRunoff(1, 5.0, {2.0});
    a.SetRunoff(2, 1.0, {6.0});
    auto object = Build(a, &log.log, 3, 100.0, {{OL, 1, {}, ShortChannel(0.01, 20)}, {SUM, 2, {}, ShortChannel(0.01, 30)}});
    std::vector<RiverflowTableEntry> table(4, RiverflowTableEntry{});
    object->InitRiverflowTable(table.data(), 7);
    EXPECT_EQ(table[1].tg_index, 7);
    EXPECT_EQ(table[1].channel_index, 1);
    EXPECT_EQ(table[2].channel_index, 2);
    EXPECT_EQ(table[3].tg_index, 0);  // the routing subbasin's own subbasin is routed downstream

    table[1].infiltrated = 1.0;  // m3/s taken by the soil along channel 1
    table[1].spare = 3.0;
    object->RouteTimeStep(2020, 1, 1, 0);
    // 1 m3/s for 60 minutes over the channel's 20 km2 is 0.06 * 60 / 20 mm.
    const double channel1 = 5.0 - 0.06 * 60.0 / 20.0;
    EXPECT_NEAR(a.R()[0][3], 0.2 * channel1 + 0.3 * 1.0, 1e-12);
    EXPECT_NEAR(table[1].infiltrated, 0.06 * 60.0 / 20.0, 1e-15);  // converted in place

    object->UpdateRiverflowTable();
    const struct { int s; double q, c, AE; int channel; } expected[] = {{1, 5.0, 2.0, 20, 1}, {2, 1.0, 6.0, 30, 2}};
    for (const auto& e : expected) {
        const RiverflowTableEntry& entry = table[e.s];
        EXPECT_EQ(entry.flow_mm[0], e.q);
        EXPECT_EQ(entry.flow_mm[1], e.c);
        EXPECT_EQ(entry.flow_mm[2], 0.0);
        EXPECT_NEAR(entry.flowm3s, e.q * e.AE / 3.6, 1e-6);
        EXPECT_EQ(entry.speed, object->channels[e.channel].table.v[object->GetTableRow(e.channel, e.q)]);
        EXPECT_GT(entry.speed, 0.0);
        EXPECT_EQ(entry.area, e.AE);
        EXPECT_EQ(entry.infiltrated, 0.0);
        EXPECT_EQ(entry.spare, 0.0);
        EXPECT_EQ(entry.tg_index, 7);
        EXPECT_EQ(entry.channel_index, e.channel);
    }
    // An initialisation step takes no infiltration.
    table[1].infiltrated = 1.0;
    a.SetRunoff(1, 5.0, {2.0});
    a.SetRunoff(3, 0.0);
    object->RouteTimeStep(0, 0, 0, 0);
    EXPECT_NEAR(a.R()[0][3], 0.2 * 5.0 + 0.3 * 1.0, 1e-12);
}

// Irrigation demand: a withdrawal takes at most the water that is there (a tributary's runoff
// never turns negative, so it cannot eat into the water of the others), a subbasin without area
// takes nothing, and a subbasin is served once in a step even when nothing was available to it.
TEST(RoutingStep, IrrigationWithdrawsAtMostTheWaterThereOncePerSubbasin)
{
    const struct {
        double outletArea;   // area fraction in the irrigation record of subbasin 2
        double available;    // maxirrig of subbasin 2 [mm over subbasin 2]
        double outflow;      // mm over the routing subbasin of 2
    } cases[] = {
        // 2 mm over 0.2 of the tributary are all withdrawn: 0.6 * 4 mm of subbasin 2 reach the
        // outlet, where 1 mm over 0.3 (0.6 mm over 0.5) is withdrawn.
        {0.3, 0.5 / 0.3 * 2.4, 2.4 - 0.6},
        {0.0, 0.0, 2.4},
    };
    for (const auto& c : cases) {
        RoutingArrays a(3, 1, 2);
        a.area = {100.0, 0.2, 0.3, 0.5};
        std::vector<ZoneRecord> records(4, ZoneRecord{0, 0, 0, 0, 0});
        for (int s = 1; s <= 3; ++s) records[s].rel = a.area[s];
        records[2].rel = c.outletArea;
        std::vector<std::vector<double>> available(2, std::vector<double>(4, 0.0)), fromReservoirs(available);
        double* maxirrig[] = {available[0].data(), available[1].data()};
        double* maxirrigFromReservoirs[] = {fromReservoirs[0].data(), fromReservoirs[1].data()};
        std::vector<char> served(4, 0);
        std::vector<double> owed(4, 0.0);
        LogCapture log;
        auto upstream = Build(a, &log.log, 2, 50.0, {{OL, 1, {}, ShortChannel(0.01, 20)}});
        auto downstream = Build(a, &log.log, 3, 100.0, {{OL, 2, {}, ShortChannel(0.01, 50)}});
        for (auto* object : {upstream.get(), downstream.get()}) {
            object->SetIrrigationArrays(maxirrig, maxirrigFromReservoirs, served.data(), owed.data());
            object->SetIrrigationRecord(records.data());
        }

        // Subbasin 1: 2 mm runoff, 5 mm demand; subbasin 2: 4 mm runoff, 1 mm demand at its outlet.
        records[1].sx = 5.0;
        records[2].sx = 1.0;
        a.SetRunoff(1, 2.0, {3.0});
        a.SetRunoff(2, 4.0);
        a.SetRunoff(3, 4.0);
        upstream->RouteTimeStep(2020, 6, 1, 0);
        EXPECT_EQ(available[0][1], 2.0);
        EXPECT_EQ(available[1][1], 3.0);
        for (int k = 1; k <= 2; ++k) EXPECT_EQ(a.S()[0][k][1], 0.0);
        EXPECT_NEAR(available[0][2], c.available, 1e-12) << c.outletArea;
        EXPECT_NEAR(a.R()[0][2], c.outflow, 1e-12) << c.outletArea;
        EXPECT_EQ(served[1], 1);
        EXPECT_EQ(served[2], 1);

        // Downstream, subbasin 2 is a tributary: served already, its runoff stays untouched.
        downstream->RouteTimeStep(2020, 6, 1, 0);
        for (int k = 1; k <= 2; ++k) EXPECT_NEAR(a.S()[0][k][2], c.outflow, 1e-12);
    }

    // Without irrigation records nothing is withdrawn.
    RoutingArrays b(2, 0, 1);
    b.area = {10.0, 0.5, 0.5};
    LogCapture log;
    auto plain = Build(b, &log.log, 2, 10.0, {{OL, 1, {}, ShortChannel(0.01, 5)}});
    b.SetRunoff(1, 2.0);
    b.SetRunoff(2, 2.0);
    plain->RouteTimeStep(2020, 6, 1, 0);
    EXPECT_NEAR(b.R()[0][2], 2.0, 1e-12);
}

// Irrigation fixes its allowance from the last step's flow; the river may carry less in the
// step itself. Subbasin 1 (a tributary, 0.2 of the catchment) and subbasin 2 (the outlet of
// routing subbasin 2, which holds 1 and 2: 0.5 of the catchment) are irrigated in turn while
// their runoff falls and then recovers. In every step the water the cells received is the
// water taken from the flow plus the change of what is owed to the river; no flow turns
// negative; over the run every mm received was taken, once the river recovered; the next
// step's allowance is the step's flow.
TEST(RoutingStep, IrrigationTakesFromTheFlowExactlyWhatTheCellsReceivedOwingWhatItCannotGiveYet)
{
    const struct {
        int subbasin;                 // irrigated: 1 a tributary, 2 at the outlet
        double toFlow;                // mm over the subbasin -> the unit of its flow
        std::vector<double> runoff;   // of the subbasin per step [mm over the subbasin]
        std::vector<double> demand;   // what the cells received per step [mm over the subbasin]
    } cases[] = {
        {1, 1.0, {3.0, 1.0, 0.5, 0.0, 4.0, 6.0}, {2.0, 2.0, 1.0, 0.5, 1.0, 0.0}},
        {2, 0.3 / 0.5, {3.0, 1.0, 0.25, 0.0, 5.0, 6.0}, {2.0, 2.5, 1.0, 0.5, 0.0, 0.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subbasin);
        // Two identical routing set-ups, one irrigated and one not, fed the same runoff.
        RoutingArrays a(3, 0, 2), plain(3, 0, 2);
        for (RoutingArrays* arrays : {&a, &plain}) arrays->area = {100.0, 0.2, 0.3, 0.5};
        std::vector<ZoneRecord> records(4, ZoneRecord{0, 0, 0, 0, 0});
        for (int s = 1; s <= 3; ++s) records[s].rel = a.area[s];
        std::vector<double> available(4, 0.0), fromReservoirs(4, 0.0), owed(4, 0.0);
        double* maxirrig[] = {available.data()};
        double* maxirrigFromReservoirs[] = {fromReservoirs.data()};
        std::vector<char> served(4, 0);
        LogCapture log;
        auto irrigated = Build(a, &log.log, 2, 50.0, {{OL, 1, {}, ShortChannel(0.01, 20)}});
        auto twin = Build(plain, &log.log, 2, 50.0, {{OL, 1, {}, ShortChannel(0.01, 20)}});
        irrigated->SetIrrigationArrays(maxirrig, maxirrigFromReservoirs, served.data(), owed.data());
        irrigated->SetIrrigationRecord(records.data());

        double received = 0.0, taken = 0.0;
        for (size_t step = 0; step < c.runoff.size(); ++step) {
            SCOPED_TRACE(step);
            std::fill(available.begin(), available.end(), 0.0);
            std::fill(served.begin(), served.end(), 0);
            records[c.subbasin].sx = c.demand[step];
            const double owedBefore = owed[c.subbasin];
            for (RoutingArrays* arrays : {&a, &plain}) {
                arrays->SetRunoff(1, c.subbasin == 1 ? c.runoff[step] : 0.0);
                arrays->SetRunoff(2, c.subbasin == 2 ? c.runoff[step] : 0.0);
            }
            irrigated->RouteTimeStep(2020, 6, 1 + static_cast<long>(step), 0);
            twin->RouteTimeStep(2020, 6, 1 + static_cast<long>(step), 0);

            // Water taken from the flow this step [mm over the subbasin], per sub-interval.
            double fromFlow = 0.0;
            for (int k = 1; k <= 2; ++k) {
                const double left = a.S()[0][k][c.subbasin];
                const double before = c.subbasin == 1 ? c.runoff[step] : plain.S()[0][k][2];
                EXPECT_GE(left, 0.0);
                fromFlow += (before - left) / c.toFlow / 2.0;
            }
            if (c.subbasin == 2) {
                EXPECT_GE(a.R()[0][2], 0.0);
                EXPECT_NEAR(a.R()[0][2], plain.R()[0][2] - fromFlow * c.toFlow, 1e-12);
            }
            EXPECT_GE(owed[c.subbasin], 0.0);
            EXPECT_NEAR(c.demand[step], fromFlow + owed[c.subbasin] - owedBefore, 1e-12);
            const double flow = c.subbasin == 1 ? c.runoff[step] : plain.R()[0][2] / c.toFlow;
            EXPECT_NEAR(available[c.subbasin], flow, 1e-12);
            received += c.demand[step];
            taken += fromFlow;
        }
        EXPECT_GT(received, 0.0);
        EXPECT_NEAR(taken, received, 1e-12);
        EXPECT_EQ(owed[c.subbasin], 0.0);
    }
}

TEST(RoutingStep, InflowChannelAddsItsWaterOverTheRoutingSubbasin)
{
    RoutingArrays a(1, 0, 2, 4);  // inflow 3 fills slot n + 3 = 4
    a.area = {50.0, 1.0};
    LogCapture log;
    auto object = Build(a, &log.log, 1, 50.0, {{ZL, 3, {}, ShortChannel(0.01, 10)}}, 2.0);
    EXPECT_EQ(object->inflowNumbers[1], 3);
    object->inflowModus[1] = 3;  // "intern": the slot holds m3/s
    a.SetRunoff(1, 0.0);
    for (int k = 1; k <= 2; ++k) a.S()[0][k][4] = 1.0;  // 1 m3/s
    object->RouteTimeStep(2020, 1, 1, 0);
    EXPECT_NEAR(a.R()[0][4], 0.06 * 60.0 / 10.0, 1e-15);  // converted over the channel's area
    // mm over 10 km2 as mm over 50 km2, times the area factor.
    EXPECT_NEAR(a.R()[0][1], 0.06 * 60.0 / 10.0 * 10.0 / 50.0 * 2.0, 1e-12);
}

TEST(RoutingStep, TributaryTableDischargesAreDividedByTheAreaFactorAndInflowTablesAreNot)
{
    RoutingArrays a(2, 0, 1, 1);
    a.area = {10.0, 0.5, 0.5};
    LogCapture log;
    const ChannelValues values = ShortChannel(1.0, 8);
    auto object = Build(a, &log.log, 2, 10.0, {{OL, 1, {}, values}, {ZL, 1, {}, values}}, 4.0);
    const WQTable& tributary = object->channels[1].table;
    const WQTable& inflow = object->channels[2].table;
    for (int r = 1; r <= tributary.Rows(); ++r) EXPECT_DOUBLE_EQ(tributary.Q[r] * 4.0, inflow.Q[r]);
}

TEST(RoutingStep, TableWithoutFiniteTravelTimeEndsTheSetUpNamingChannelAndRow)
{
    RoutingArrays a(2, 0, 1);
    a.area = {10.0, 0.5, 0.5};
    LogCapture log;
    ChannelValues values = ShortChannel(1.0, 8);
    values.v[8] = INFINITY;  // channel length
    const int code = kelvotest::ErrorCodeOf([&] { Build(a, &log.log, 2, 10.0, {{OL, 1, {}, ShortChannel(1, 8)}, {OL, 1, {}, values}}); });
    EXPECT_EQ(code, 1);
    EXPECT_NE(log.Console().find("routing: channel 2 of subbasin 2: the travel time of row 11 is not finite"),
              std::string::npos)
        << log.Console();
}

}  // namespace

namespace {

// The outlet lake of subbasin 1 drains through a hydraulic channel of its own: the channel
// from subbasin 1 passes that outflow on in the same step, with no travel time or storage.
TEST(RoutingStep, ChannelFromALakeWithAHydraulicConnectionPassesItsRunoffUnrouted)
{
    const struct {
        bool connected;
        double expected;  // mm over the routing subbasin in the first step
    } cases[] = {{true, 0.5 * 4.0}, {false, 0.0}};
    for (const auto& c : cases) {
        RoutingArrays a(2, 0, 2);
        a.area = {100.0, 0.5, 0.5};
        LogCapture log;
        auto object = Build(a, &log.log, 2, 100.0, {OneDeltaChannel(OL, 1, {}, 50)});
        const ConnectionMap connections{{1, c.connected}, {2, false}};
        object->connectionMap = &connections;
        a.SetRunoff(1, 4.0);
        a.SetRunoff(2, 0.0);
        object->RouteTimeStep(2020, 1, 1, 1);
        EXPECT_NEAR(a.R()[0][2], c.expected, 1e-12) << c.connected;
        for (int k = 1; k <= 2 && c.connected; ++k) EXPECT_EQ(a.F()[0][1][k], 4.0);
    }
}

}  // namespace

}  // namespace routing_step_test
}  // namespace
