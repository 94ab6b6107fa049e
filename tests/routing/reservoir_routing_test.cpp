// Reservoir elements built by the routing module from the "SP" entries of its descriptions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "routing_module_fixture.h"
#include "support/test_files.h"

namespace {
namespace reservoir_routing_test {

namespace {

using routingmodule::Deep;
using routingmodule::N;
using routingmodule::RoutingRun;
using routingmodule::Short;

// Linear rule q = X / K with K = 1e5 s.
const std::string LinearRule = "[abstraction_rule_reservoir_7]\n2\n0 0\n1e7 100\n";

Reservoir& ReservoirOf(RoutingRun& run, int description, int element = 1)
{
    return *run.module->RoutingSubbasins()[description]->reservoirs[element];
}

// Data rows of an element output file (three header lines) as numbers.
std::vector<std::vector<double>> DataRows(const std::string& fileName)
{
    std::istringstream file(kelvotest::ReadFile(fileName));
    std::string line;
    for (int header = 0; header < 3; ++header) std::getline(file, line);
    std::vector<std::vector<double>> rows;
    while (std::getline(file, line)) {
        std::istringstream values(line);
        rows.emplace_back();
        for (double x; values >> x;) rows.back().push_back(x);
    }
    return rows;
}

// A reservoir with an external abstraction at the outlet of subbasin 2, between two long
// channels: the water of a runoff pulse and the reservoir's initial volume leave through the
// outlet of subbasin 3 or the abstraction, and the reservoir and abstraction files record
// every step, flushed by the module and by its release.
TEST(ReservoirRouting, ChainBalanceClosesAndElementFilesHoldEveryStep)
{
    RoutingRun run;
    const double V0 = 1e6;
    // Read-states flag: no initial routing, so the channels start empty.
    ASSERT_EQ(run.Build("TG 2 (A = 40, AF = 1) OL 1 " + Deep +
                            " AL 1 = extern al1.txt 0 0.1 1000 mm SP 7 file = res7.txt V0 = 1e6 C0 = 0\n"
                            "TG 3 (A = 60, AF = 1) OL 2 " + Deep + "\n",
                        "", 1, 1, LinearRule),
              0)
        << run.Log();
    Reservoir& reservoir = ReservoirOf(run, 1);
    EXPECT_EQ(reservoir.reservoirNumber, 7);
    EXPECT_DOUBLE_EQ(reservoir.storedVolume, V0);
    // Before the first step (date 0) the rule table releases nothing.
    EXPECT_EQ(reservoir.outflow, 0.0);

    const int steps = 3000;
    const double pulse = 2.0;  // mm on subbasins 1..3 in the first step
    double in = 0.0, out = 0.0, abstracted = 0.0;
    for (int step = 0; step < steps; ++step) {
        for (int k = 1; k <= N; ++k) run.runoffData[0][k] = step == 0 && k <= 3 ? pulse : 0.0;
        in += step == 0 ? 3 * pulse * 20.0 * 1000.0 : 0.0;  // m3
        const double before = reservoir.storedVolume;
        run.Step(step % 24);
        out += run.module->SimulatedDischarge(3) * 3600.0;
        abstracted += reservoir.Balance(Reservoir::Abstr, 0);
        EXPECT_NEAR(reservoir.storedVolume - before,
                    reservoir.Balance(Reservoir::Qin, 0) - reservoir.Balance(Reservoir::Qout, 0) -
                        reservoir.Balance(Reservoir::Abstr, 0),
                    1e-9 * V0)
            << step;
        if (step == 10) run.module->FlushStatistics();
    }
    // The channels and the reservoir have emptied (K = 1e5 s, abstraction 10 % of the volume).
    EXPECT_LT(std::fabs(reservoir.storedVolume), 1e-6);
    EXPECT_GT(abstracted, 0.3 * (V0 + in));
    EXPECT_GT(out, 0.2 * (V0 + in));
    EXPECT_NEAR(in + V0, out + abstracted + reservoir.storedVolume, 1e-9 * (in + V0));

    run.module->FlushStatistics();
    const auto rows = DataRows(run.directory + "res7.txt");
    ASSERT_EQ(rows.size(), size_t(steps));
    EXPECT_EQ(rows[0].size(), 34u);  // no tracer columns
    double recorded = 0.0;
    for (const auto& row : rows) recorded += row[28];  // Abstr[m3]
    EXPECT_NEAR(recorded, abstracted, 1e-5 * abstracted);
    double taken = 0.0;
    for (const auto& row : DataRows(run.directory + "al1.txt")) taken += row[4] * 3600.0;  // m3/s
    EXPECT_NEAR(taken, abstracted, 1e-5 * abstracted);

    // Rows buffered after the last flush reach the file when the module is released.
    for (int step = 0; step < 5; ++step) run.Step(step);
    run.module->DeleteModule();
    EXPECT_EQ(DataRows(run.directory + "res7.txt").size(), size_t(steps + 5));
    EXPECT_EQ(DataRows(run.directory + "al1.txt").size(), size_t(steps + 5));
}

// Irrigation of subbasin 2 (20 km2) from the reservoir at the outlet of routing subbasin 2
// (40 km2 with subbasin 1): the reservoir water on offer and the share irrigation takes are mm
// over subbasin 2, so the reservoir gives exactly the volume its cells receive, and offers its
// whole stored volume. Irrigation takes min(demand, offer) each step, as the irrigation module.
TEST(ReservoirRouting, IrrigationFromTheReservoirReleasesWhatTheCellsOfItsSubbasinReceive)
{
    RoutingRun run;
    ASSERT_EQ(run.Build("TG 2 (A = 40, AF = 1) OL 1 " + Deep + " SP 7 file = res7.txt V0 = 1e6 C0 = 0\n"
                            "TG 3 (A = 60, AF = 1) OL 2 " + Deep + "\n",
                        "", 1, 1, LinearRule),
              0)
        << run.Log();
    std::vector<IrrigationRecord> records(N + 1, IrrigationRecord{0, 0, 0, 0, 0});
    run.module->SetIrrigationRecord(records.data());
    double* offer = run.module->GetMaxIrrigFromReservoirs()[0];
    Reservoir& reservoir = ReservoirOf(run, 1);
    const double subbasinArea = 0.2 * 100.0;  // km2
    const double demand = 2.0;                // mm over subbasin 2 each step
    double received = 0.0;
    for (int step = 0; step < 8; ++step) {
        for (int k = 1; k <= N; ++k) {
            run.runoffData[0][k] = 0.1;
            records[k] = {1.0, k == 2 ? demand : 0.0, double(k), 0.2, 1.0};
        }
        const double share = std::min(demand, offer[2]);  // mm over subbasin 2
        offer[2] = share;
        run.Step(step);
        const double released = reservoir.Balance(Reservoir::Irrig, 0);  // m3
        // The routing converts mm to m3/s with 16.6666667 (1 / 0.06 to 9 digits): 2e-9 of the volume.
        EXPECT_NEAR(released, share * subbasinArea * 1000.0, 5e-9 * released + 1e-9) << step;
        EXPECT_NEAR(offer[2], reservoir.storedVolume / (subbasinArea * 1000.0), 1e-12 * offer[2]) << step;
        received += share;
    }
    EXPECT_GT(received, 3.0 * demand);
}

// The cells receive their reservoir irrigation before the routing step; where the reservoir
// then holds less than that (a lake that evaporated since), the water it could not give is
// owed by the subbasin and taken from its next flow, which is the reservoir's inflow. Two
// runs that differ only by 1,000 m3 of irrigation beyond the volume: the second reservoir
// receives 1,000 m3 less in the next step.
TEST(ReservoirRouting, IrrigationBeyondTheReservoirVolumeIsTakenFromTheNextInflow)
{
    const double subbasinArea = 20.0;  // km2
    const double beyond = 1000.0;      // m3
    double inflowAfter[2] = {};
    for (int run = 0; run < 2; ++run) {
        RoutingRun r;
        ASSERT_EQ(r.Build("TG 2 (A = 20, AF = 1) SP 7 file = res7.txt V0 = 1e5 C0 = 0\n", "", 1, 1, LinearRule), 0)
            << r.Log();
        std::vector<IrrigationRecord> records(N + 1, IrrigationRecord{0, 0, 0, 0, 0});
        r.module->SetIrrigationRecord(records.data());
        double* offer = r.module->GetMaxIrrigFromReservoirs()[0];
        Reservoir& reservoir = ReservoirOf(r, 1);
        const double volume = reservoir.storedVolume;
        ASSERT_GT(volume, 10.0 * beyond);
        // mm over subbasin 2 that its cells received from the reservoir in the first step.
        const double given = (volume + run * beyond) / (subbasinArea * 1000.0);
        for (int step = 0; step < 2; ++step) {
            for (int k = 1; k <= N; ++k) {
                r.runoffData[0][k] = 0.1;  // 2,000 m3 an hour over subbasin 2
                records[k] = {1.0, k == 2 && step == 0 ? given : 0.0, double(k), 0.2, 1.0};
            }
            offer[2] = step == 0 ? given : 0.0;
            r.Step(step);
            if (step == 0) {
                EXPECT_NEAR(reservoir.Balance(Reservoir::Irrig, 0), volume + run * beyond, 1e-8 * volume) << run;
                EXPECT_NEAR(reservoir.Shortfall(), run * beyond, 1e-8 * volume) << run;
            }
        }
        inflowAfter[run] = reservoir.Balance(Reservoir::Qin, 0);
    }
    // To the rounding of the routing's unit conversions (1e-7 of the flow).
    EXPECT_NEAR(inflowAfter[0], 2000.0, 1e-6 * 2000.0);
    EXPECT_NEAR(inflowAfter[0] - inflowAfter[1], beyond, 1e-6 * 2000.0);
}

// Two reservoirs in one description pass the water on in their order; reservoirs of two
// descriptions each take their own rule section.
TEST(ReservoirRouting, ReservoirsInOrderAndAcrossDescriptions)
{
    RoutingRun run;
    ASSERT_EQ(run.Build("TG 2 (A = 20, AF = 1) SP 7 file = r7.txt V0 = 0 C0 = 0 SP 8 file = r8.txt V0 = 0 C0 = 0\n"
                        "TG 3 (A = 60, AF = 1) OL 2 " + Short + " SP 9 file = r9.txt V0 = 0 C0 = 0\n",
                        "", 1, 1,
                        LinearRule + "[abstraction_rule_reservoir_8]\n2\n0 0\n1e7 50\n"
                                     "[abstraction_rule_reservoir_9]\n2\n0 0\n1e7 10\n"),
              0)
        << run.Log();
    Reservoir &first = ReservoirOf(run, 1, 1), &second = ReservoirOf(run, 1, 2), &third = ReservoirOf(run, 2, 1);
    EXPECT_EQ(second.reservoirNumber, 8);
    EXPECT_EQ(third.reservoirNumber, 9);
    for (int k = 1; k <= N; ++k) run.runoffData[0][k] = 1.0;
    for (int step = 0; step < 3; ++step) {
        run.Step(step);
        // Subbasin 2's runoff (20,000 m3 per hour) enters the first; each passes its outflow on.
        // To the rounding of the unit conversions (16.6666667 for 1/0.06).
        EXPECT_NEAR(first.Balance(Reservoir::Qin, 0), 20000.0, 1e-8 * 20000.0);
        EXPECT_NEAR(second.Balance(Reservoir::Qin, 0), first.Balance(Reservoir::Qout, 0),
                    1e-8 * first.Balance(Reservoir::Qout, 0));
    }
    EXPECT_GT(second.storedVolume, 0.0);
    EXPECT_GT(third.storedVolume, 0.0);
    // The rules differ: 1e5 s, 2e5 s and 1e6 s.
    EXPECT_GT(first.Balance(Reservoir::Qout, 0) / first.storedVolume,
              1.5 * second.Balance(Reservoir::Qout, 0) / second.storedVolume);
}

TEST(ReservoirRouting, SetUpFailuresKeepTheirCodesAndTexts)
{
    const std::string tg = "TG 2 (A = 40, AF = 1) OL 1 " + Short;
    const struct {
        std::string entry, after;
        int code;
        const char* text;
    } cases[] = {
        {" SP 7 file = r.txt V0 = 1e6 C0 = 0", "", 34, "abstraction_rule_reservoir_7"},
        {" SP 7 file = r.txt C0 = 0", LinearRule, 35, "for reservoir 7: no \"V0 =\" found!"},
        {" SP 7 V0 = 1e6 C0 = 0", LinearRule, 35, "for reservoir 7: no \"file =\" found!"},
        {" SP x file = r.txt V0 = 1e6 C0 = 0", LinearRule, 35,
         "the number of reservoir element 1 of routing subbasin 2 cannot be read"},
        // The number fills its word ("7.0" is 7): ">>" took "7,5" as 7.
        {" SP 7,5 file = r.txt V0 = 1e6 C0 = 0", LinearRule, 35,
         "the number of reservoir element 1 of routing subbasin 2 cannot be read: \"7,5\""},
        {" SP 7.0 file = r.txt V0 = 1e6 C0 = 0", "", 34, "abstraction_rule_reservoir_7"},
        {" SP 7 file = missing/r.txt V0 = 1e6 C0 = 0", LinearRule, 37, "missing/r.txt"},
        {" SP 7 file = r.txt V0 = 1e6 C0 = 0",
         "[abstraction_rule_reservoir_7]\n0\nHydraulicConnection {TargetReservoir = 9; ChannelWidth = 20; "
         "ChannelBottom = 100;\nChannelLength = 350; RoughnessCoeff = 30; }\n",
         29, "reservoir 7: the hydraulic connection to reservoir 9 needs the lake model"},
    };
    for (const auto& c : cases) {
        RoutingRun run;
        EXPECT_EQ(run.Build(tg + c.entry + "\n", "", 1, 0, c.after), c.code) << c.entry;
        EXPECT_TRUE(run.Logged(c.text)) << c.entry << "\n" << run.Log();
    }
}

}  // namespace

}  // namespace reservoir_routing_test
}  // namespace
