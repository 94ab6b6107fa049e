// The routing module: its section and descriptions, the connection of internal inflows, the
// initial routing, the step with inflows, demand and the comparison with observed discharge.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "framework/kelvo_error.h"
#include "framework/statistic_registry.h"
#include "framework/zone_record.h"
#include "routing_module_fixture.h"
#include "support/test_files.h"
#include "support/test_log.h"

namespace {
namespace routing_module_test {

namespace {

using namespace routingmodule;

TEST(RoutingSection, SumtribRoutingTargetAbfrelAndTotals)
{
    // The SUMTRIB channel stands before the OL channel on purpose, so the numbering checked below
    // cannot simply follow the order of the text.
    RoutingRun run;
    ASSERT_EQ(run.Build("TG 2 (A = 100, AF = 1) SUMTRIB 3&4&5 " + Short + "\n OL 1 " + Short + "\n"), 0)
        << run.Log();
    int** target = run.module->GetRoutingTarget();
    ASSERT_NE(target, nullptr);
    // The OL channel is numbered first, then the SUMTRIB channel with its members in order.
    EXPECT_EQ(target[0][1], 1);
    // Row 0 lists the tributary codes in channel order and ends with a 0 behind the last one; row
    // 1 gives for a subbasin the one it flows into, with 0 for subbasin 2, which is the outlet.
    EXPECT_EQ(target[0][2], 3);
    EXPECT_EQ(target[0][3], 4);
    EXPECT_EQ(target[0][4], 5);
    EXPECT_EQ(target[0][5], 0);
    for (int k : {1, 3, 4, 5}) EXPECT_EQ(target[1][k], 2);
    EXPECT_EQ(target[1][2], 0);
    EXPECT_EQ(target[2][2], 1);
    double** abfrel = run.module->GetAbfrel();
    EXPECT_DOUBLE_EQ(abfrel[0][0], 100.0);
    EXPECT_NEAR(abfrel[0][2], 1.0, 1e-12);  // the routing subbasin with all its tributaries
    // Subbasin 3 keeps its own share of 0.2, while subbasin 2 has grown to 5 * 0.2 = 1.0 by the
    // four tributaries.
    EXPECT_DOUBLE_EQ(abfrel[0][3], 0.2);
    // The four tributaries split into one OL and three SUMTRIB members. The members share one
    // channel, so only 1 + 1 = 2 channels are counted.
    for (const char* line : {"number inbetween areas (routings)    : 1", "number tributaries  total      (OL)  : 4",
                             " - flowing into another at the end   : 1", " - flowing into another at the start : 3",
                             "so the total of routingchannels is   : 2", "number of inflows              (ZL)  : 0"})
        EXPECT_TRUE(run.Logged(line)) << line;
}

TEST(RoutingSection, FlowControlZeroReadsNothingMore)
{
    RoutingRun run;
    run.settings.controlFile = run.capture.dir.file("run.ini");
    // The section stops after the interval, so a constructor that read on in spite of the 0 would
    // find no discharge range and could not return 0.
    kelvotest::WriteFile(run.settings.controlFile, "[routing_model]\n0\n60\n");
    // Starts at -1 so that the 0 expected below must have been set by the constructor.
    int code = -1;
    RoutingModule module(code, &run.capture.log, &run.registry, 200, "routing_model", run.settings, 0, nullptr, 0);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(module.active, 0);
    EXPECT_EQ(module.GetRoutingTarget(), nullptr);
}

TEST(RoutingSection, ColumnDescriptorsOnOneLineOrEach)
{
    // The leading 2 is the number of pairs, each a subbasin code and its column. Both spellings
    // must give column 1 for subbasin 2 and column 2 for subbasin 3.
    for (const char* descriptors : {"2\n2 1\n3 2\n", "2\n2 1 3 2\n"}) {
        RoutingRun run;
        // none.txt is not created. The run must still be accepted, only without a comparison.
        const std::string head = std::string("1 1000 50 2\nqstat.txt 2001\nnone.txt\n") + descriptors + "0\n";
        ASSERT_EQ(run.Build("TG 2 (A = 40, AF = 1) OL 1 " + Short + "\n", head), 0) << run.Log();
        // No observed file: the columns stay as read.
        EXPECT_EQ(run.module->ObservedColumns()[2], 1);
        EXPECT_EQ(run.module->ObservedColumns()[3], 2);
        EXPECT_TRUE(run.Logged("Routing will be done without comparison"));
        // The fifth line counts from below the section name: flag, interval, discharge range with
        // sub-intervals, statistics file, observed file.
        EXPECT_TRUE(run.Logged("error opening none.txt (the observed discharge file of line 5 of [routing_model]"));
    }
}

TEST(RoutingSection, RefusesBrokenSectionsWithTheirCodes)
{
    // A valid description and a valid head, so that a case combines one broken half with one sound
    // half and the expected code can be traced to a single cause.
    const std::string ok = "TG 2 (A = 40, AF = 1) OL 1 " + Short + "\n";
    const std::string good = "1 1000 50 2\nqstat.txt 2001\nobs.txt\n0\n0\n";
    // The text is a fragment looked up in the console output; together with the code it tells
    // apart the many cases that share 17, 41 or 42.
    struct Case {
        std::string head, descriptions;
        int code;
        std::string text;
    } cases[] = {
        {"1 1000 50\n", ok, 17, "values for min/max specific discharge and/or discharge and time interval splitting"},
        {"0 1000 50 2\nq 2001\no\n0\n0\n", ok, 17, "[routing_model]: 0 is out of range for the minimum specific discharge (> 0)"},
        {"1 1000 50 0\nq 2001\no\n0\n0\n", ok, 17, "[routing_model]: 0 is out of range for the number of time sub-intervals (a whole number 1 to 100000)"},
        {"1 1000 50 2\nq 2001\no\n1\n2\n", ok, 17, "error reading a column number for column indexing"},
        {good, "TG 2 (A = 40, AF = 0) OL 1 " + Short + "\n", 17, "the area factor of routing subbasin 2 is 0"},
        {good, "TG 9 (A = 40, AF = 1) OL 1 " + Short + "\n", 42, "there is no subbasin with code 9"},
        {good, "TG 2 (A = 40, AF = 1) OL 2 " + Short + "\n", 41, "code of tributary 1 (2) is equal to subbasin code!"},
        {good, "TG 2 (A = 40, AF = 1) OL 7 " + Short + "\n", 41, "there cant be a tributary with code 7 for no subbasin"},
        {good, ok + "TG 3 (A = 40, AF = 1) OL 1 " + Short + "\n", 41, "subbasin 1 is named as a tributary twice"},
        {good, ok + "TG 2 (A = 40, AF = 1) OL 3 " + Short + "\n", 41, "is the routing subbasin of descriptions 1 and 2"},
        {good, "TG 2 (A = 40, AF = 1) OL 3 " + Short + "\nTG 3 (A = 40, AF = 1) OL 1 " + Short + "\n", 41,
         "comes later; descriptions must follow the flow"},
        {good, "TG 2 (A = 40, AF = 1) SUMTRIB 1&3&4&5&1&3&4&5&1&3&4 " + Short + "\n", 41, "more than nine further"},
        {good, "TG 2 (A = 40, AF = 1) SUMTRIB 1&8 " + Short + "\n", 41, "there cant be a tributary with code 8"},
        {good, "TG 2 (A = 40, AF = 1) OL 1 " + Short + " Z\nL 1 = constant 0 " + Short + " OL 3 " + Short + "\n", 41, "differ when its lines are joined"},
        {good, "TG 2 (A = 40, AF = 1) ZL 2 = constant 5 " + Short + "\n", 42,
         "there is/are only 1 inflow(s) for the entire basin,\n but the codes ranges from 1 to at least 2! in routing_model"},
        {good, "TG 2 (A = 40, AF = 1) ZL 1 = pumped " + Short + "\n", 42, "the modus \"pumped\" is not supported for inflow 1"},
        {good, "TG 2 (A = 40, AF = 1) ZL 1 = extern q.txt 1 4 " + Short + "\n", 38, "start column of inflow 1 in q.txt is 4"},
        {good, "TG 2 (A = 40, AF = 1) OL 1 (kh = x) \n", 41, "no number after \"=\" for kh"},
        {good, "TG 2 (A = 40, AF = 1) OL 1 (kh = 0x10) \n", 41,
         "kh in routing description 1: 0x10 is no number"},
        {good, "TG 2 (A = 40, AF = 1) " + std::string(1300, ' ') + "\n", 40, "string is too long (max. 1200 chars)"},
        {good, std::string(), 38, "error reading a routing description from control file! (eof reached)."},
    };
    for (const Case& c : cases) {
        RoutingRun run;
        std::string control = c.descriptions;
        // An empty description marks the end-of-file case. It cannot go through Build, which would
        // append descriptions for the unrouted subbasins and a closing line, so the reader would
        // never meet the end of the file inside a description.
        const int code = c.descriptions.empty()
                             ? [&] {
                                   run.settings.controlFile = run.capture.dir.file("run.ini");
                                   kelvotest::WriteFile(run.settings.controlFile,
                                                        "[routing_model]\n1\n60\n" + c.head + "TG 2 OL 1\n");
                                   // Starts at 0, so the expected 38 has to come from the
                                   // constructor.
                                   int e = 0;
                                   RoutingModule m(e, &run.capture.log, &run.registry, 200, "routing_model",
                                                   run.settings, 0, nullptr, 0);
                                   return e;
                               }()
                             : run.Build(control, c.head);
        EXPECT_EQ(code, c.code) << c.text << "\n" << run.Log();
        EXPECT_TRUE(run.Logged(c.text)) << c.text << "\n" << run.Log();
    }
}

TEST(RoutingSection, RefusesSubbasinsThatNoDescriptionRoutes)
{
    // The zone grid holds subbasins 1..5; a subbasin counts as routed as a routing subbasin, an
    // OL tributary or a member of a SUMTRIB channel.
    struct Case {
        std::string descriptions;
        std::string unrouted;  // empty: every subbasin routed
    } cases[] = {
        {"TG 2 (A = 40, AF = 1) OL 1 " + Short + "\n", "3 subbasin(s) of the zone grid routed by no description of "
                                                      "[routing_model] (neither TG nor tributary), their runoff would "
                                                      "be lost: 3, 4, 5"},
        {"TG 2 (A = 40, AF = 1) OL 1 " + Short + "\nTG 4 (A = 20, AF = 1)\n", ": 3, 5"},
        {"TG 3 (A = 40, AF = 1) SUMTRIB 1&2&5 " + Short + "\n", "1 subbasin(s) of the zone grid routed by no "
                                                             "description of [routing_model] (neither TG nor "
                                                             "tributary), their runoff would be lost: 4"},
        {"TG 3 (A = 40, AF = 1) SUMTRIB 1&2&5 " + Short + "\nTG 4 (A = 20, AF = 1)\n", ""},
        {"TG 5 (A = 100, AF = 1) OL 1 " + Short + " OL 2 " + Short + " OL 3 " + Short + " OL 4 " + Short + "\n", ""},
    };
    for (const Case& c : cases) {
        RoutingRun run;
        // Without this, Build would add a description for each subbasin left out, and none of the
        // refusals could occur.
        run.routeEverySubbasin = false;
        const int code = run.Build(c.descriptions);
        if (c.unrouted.empty()) {
            EXPECT_EQ(code, 0) << c.descriptions << run.Log();
            // The accepted cases must not leave the message in the log either, so a mere warning
            // would also be noticed.
            EXPECT_FALSE(run.Logged("routed by no description")) << c.descriptions;
        } else {
            EXPECT_EQ(code, 42) << c.descriptions << run.Log();
            // The codes are expected in ascending order. With TG 2, OL 1 and TG 4, the subbasins 3
            // and 5 are left.
            EXPECT_TRUE(run.Logged(c.unrouted)) << c.unrouted << "\n" << run.Log();
        }
    }
}

TEST(RoutingConnection, InternalInflowsTakeExactlyOneAbstractionElsewhere)
{
    // Number 2 is used because the descriptions also hold ZL 1: inflow numbers may not exceed the
    // number of inflows, or the section is refused with 42 before any connection is checked.
    const std::string inflow = "ZL 2 = intern " + Short;
    // The abstraction is tied to its inflow by the shared number 2. The 0 is the flow above which
    // water is taken and 0.5 the share taken of it.
    const std::string take = "AL 2 = intern 0 0.5 100 mm\n";
    // The first case connects properly. The others break the pairing in turn: two abstractions for
    // one inflow (300), both ends in one routing subbasin (301), an inflow without abstraction
    // (302) and an abstraction without inflow (303).
    struct Case {
        std::string descriptions;
        int code;
        std::string text;
    } cases[] = {
        {"TG 2 (A = 40, AF = 1) OL 1 " + Short + " " + take + "TG 4 (A = 40, AF = 1) OL 3 " + Short +
             " ZL 1 = constant 0 " + Short + " " + inflow + "\n",
         0, "checking connection of internal inflows and abstractions"},
        {"TG 2 (A = 40, AF = 1) OL 1 " + Short + " " + take + "TG 4 (A = 40, AF = 1) OL 3 " + Short + " " + take +
             "TG 5 (A = 40, AF = 1) ZL 1 = constant 0 " + Short + " " + inflow + "\n",
         300, "in routing description 2 for TG 4:\nInflow 2 is already connected to an internal abstraction.\n"
              "Each abstaction (AL-element) must be conencted to exactly one internal inflow(ZL-element)\n"},
        {"TG 2 (A = 40, AF = 1) OL 1 " + Short + " ZL 1 = constant 0 " + Short + " " + inflow + " " + take, 301,
         "Abstraction AL 2 from routing description 1 and inflow ZL 2 are both defined for the same routing-subbasin "
         "TG 2.\nthis is not allowed\n"},
        {"TG 2 (A = 40, AF = 1) OL 1 " + Short + " ZL 1 = constant 0 " + Short + " " + inflow + "\n", 302,
         "in routing description 1 for TG 2:\nInternal Inflow ZL 2 has no conenction to an internal abstraction.\n"},
        {"TG 2 (A = 40, AF = 1) OL 1 " + Short + " " + take, 303,
         "in routing description 1 for TG 2:\nInternal abstraction AL 2 is not connected to any internal inflow.\n"},
    };
    for (const Case& c : cases) {
        RoutingRun run;
        int code = 0;
        // Build returns the constructor's code, but what follows the constructor, such as
        // ConnectAndInitialize, can report a failure only by throwing. Both ways end in the same
        // variable, so the table needs no distinction between them.
        try {
            code = run.Build(c.descriptions);
        } catch (const KelvoError& e) {
            code = e.code();
        }
        EXPECT_EQ(code, c.code) << c.text << "\n" << run.Log();
        EXPECT_TRUE(run.Logged(c.text)) << c.text << "\n" << run.Log();
        // A connection error is introduced by this common heading, whichever of the four codes
        // follows.
        if (c.code != 0) {
            EXPECT_TRUE(run.Logged("FATAL: \n ---> Error in connecting internal abstractions with internal inflows:\n"));
        }
    }
}

// An internal and an external abstraction of one number: the number given twice is the fault
// the user is told of, not the connection that the second element leaves without an inflow (303)
// or with its internal inflow in the same description (301).
TEST(RoutingConnection, AbstractionNumberOfAnInternalAndAnExternalElementIsRefusedAsGivenTwice)
{
    const std::string twice = "TG 2 (A = 40, AF = 1) OL 1 " + Short + " AL 2 = intern 0 0.5 100 mm";
    const std::string external = "\nTG 4 (A = 40, AF = 1) OL 3 " + Short + " AL 2 = extern al2.txt 0 0.5 100 mm\n";
    // The first text alone would leave AL 2 without an inflow, the second would put it beside its
    // inflow in the same description. Both must give the same answer, which shows that the number
    // is checked before the connection.
    for (const std::string& descriptions : {twice + external, twice + " ZL 1 = constant 0 " + Short + " ZL 2 = intern " + Short + external}) {
        RoutingRun run;
        int code = 0;
        try {
            code = run.Build(descriptions);
        } catch (const KelvoError& e) {
            code = e.code();
        }
        // 300 also stands for an inflow that is already connected, so the code alone would not
        // prove the point; the logged text does.
        EXPECT_EQ(code, 300) << descriptions << "\n" << run.Log();
        EXPECT_TRUE(run.Logged("[routing_model]: abstraction AL 2 stands in routing descriptions 1 (TG 2) and 2 (TG "
                               "4): every abstraction needs a number of its own"))
            << descriptions << "\n" << run.Log();
    }
}

TEST(RoutingInitialisation, RoutesLongChannelsSeveralTimesAndNoneWithReadStates)
{
    RoutingRun run;
    ASSERT_EQ(run.Build("TG 2 (A = 40, AF = 1) OL 1 " + Long + "\nTG 4 (A = 40, AF = 1) OL 3 " + Short + "\n"), 0)
        << run.Log();
    // Travel time of the long channel at the table's first row: length over velocity.
    const WQTable& table = run.module->RoutingSubbasins()[1]->channels[1].table;
    // v[1] is the velocity in the table's first row in m/s; 20000 m divided by it gives seconds,
    // and 3600 turns them into hours.
    const double hours = 20000.0 / table.v[1] / 3600.0;
    // Only whole hours count, converted to minutes and divided by the 60-minute step, with one
    // routing as the least. A travel time of 5.7 h would give 5 routings, one of 0.3 h would give
    // 1.
    const int expected = std::max(1, int(std::ceil(std::floor(hours) * 60.0 / 60.0)));
    EXPECT_GT(hours, 1.0);
    EXPECT_EQ(run.module->InitialRoutingCount(), expected);
    EXPECT_TRUE(run.Logged("routing the initialization discharges (" + std::to_string(expected) + " times)"));

    // With a short channel the whole hours are 0, so the lower bound of one routing applies.
    RoutingRun shortOnly;
    ASSERT_EQ(shortOnly.Build("TG 4 (A = 40, AF = 1) OL 3 " + Short + "\n"), 0);
    EXPECT_TRUE(shortOnly.Logged("routing the initialization discharges (1 times)"));

    // The last argument asks for stored states. Even with the long channel, the initial routing
    // must then be left out, as it would route over the states.
    RoutingRun warm;
    ASSERT_EQ(warm.Build("TG 2 (A = 40, AF = 1) OL 1 " + Long + "\n", "", 1, 1), 0);
    EXPECT_FALSE(warm.Logged("routing the initialization discharges ("));
}

// A pulse of runoff on three chained subbasins leaves the outlet in full over the following
// steps (travel times of several steps), and a constant runoff reaches a steady outflow equal
// to the runoff.
TEST(RoutingStep, WaterPassesThroughSeveralRoutingSubbasinsWithoutLoss)
{
    // Subbasins 1, 2 and 3 form a chain through two deep channels, while 4 and 5 form a separate
    // basin that must not mix with it.
    RoutingRun run;
    ASSERT_EQ(run.Build("TG 2 (A = 40, AF = 1) OL 1 " + Deep + "\nTG 3 (A = 60, AF = 1) OL 2 " + Deep +
                        "\nTG 5 (A = 80, AF = 1) OL 4 " + Short + "\n"),
              0)
        << run.Log();
    // No runoff at the start means dry channels, so the balance below needs no term for water
    // already stored.
    for (int k = 1; k <= N; ++k) run.runoffData[0][k] = 0.0;
    const double pulse = 2.0;  // mm on subbasins 1..3 in the first step
    double in = 0.0, out = 0.0;
    // The long run lets the slowly draining channel storage empty until what is left lies below
    // the tolerance of one millionth of the input.
    for (int step = 0; step < 3000; ++step) {
        for (int k = 1; k <= 3; ++k) run.runoffData[0][k] = step == 0 ? pulse : 0.0;
        in += step == 0 ? 3 * pulse * 20.0 * 1000.0 : 0.0;  // m3
        // The hour wraps while the date stays at 1 March, which is possible because this run has
        // no element that reads dated rows.
        run.Step(step % 24);
        out += run.module->SimulatedDischarge(3) * 3600.0;  // m3/s over the hour
    }
    // 2 mm on three subbasins of 20 km2 are 120,000 m3, and the hourly outflows at subbasin 3 must
    // add up to the same volume.
    EXPECT_NEAR(out, in, 1e-6 * in);

    for (int k = 1; k <= N; ++k) run.runoffData[0][k] = 1.0;
    for (int step = 0; step < 400; ++step) run.Step(step % 24);
    // 1 mm per hour on 60 km2 are 60,000 m3 per hour, or 16.67 m3/s.
    EXPECT_NEAR(run.module->SimulatedDischarge(3), 3 * 20.0 * 1000.0 / 3600.0, 1e-6);
    // Only subbasins 4 and 5 drain here: 40 km2 give 11.11 m3/s, untouched by the chain above.
    EXPECT_NEAR(run.module->SimulatedDischarge(5), 2 * 20.0 * 1000.0 / 3600.0, 1e-6);
}

TEST(RoutingInflows, ConstantInflowIntoDryRoutingSubbasin)
{
    RoutingRun run;
    ASSERT_EQ(run.Build("TG 2 (A = 20, AF = 1) ZL 1 = constant 5 " + Short + "\n"), 0) << run.Log();
    // The runoff stays 0, so the outlet carries nothing but the inflow; 50 steps give the channel
    // time to fill until it passes on the full 5 m3/s.
    for (int step = 0; step < 50; ++step) run.Step(step % 24);
    EXPECT_NEAR(run.module->SimulatedDischarge(2), 5.0, 1e-6);
}

TEST(RoutingInflows, ExternFilesFromHeaderOrDataRowAndTheirFailures)
{
    // Year, month, day and hour fill columns 1 to 4, so the discharge is in column 5. The middle
    // row holds the missing value.
    const std::string rows = "2001 3 1 1 4.0\n2001 3 1 2 -9999\n2001 3 1 3 6.0\n";
    // Row 1 is the first of three heading lines and row 4 the first data row. Both starts must
    // lead to the row of hour 1.
    for (int startRow : {1, 4}) {
        RoutingRun run;
        // In the working folder: a temporary folder's random name may hold a keyword.
        const std::string file = "extern_inflow.txt";
        kelvotest::WriteFile(file, "inflow\nm3/s\nYY MM DD HH Q\n" + rows);
        ASSERT_EQ(run.Build("TG 2 (A = 20, AF = 1) ZL 1 = extern " + file + " " + std::to_string(startRow) + " 5 " +
                            Short + "\n"),
                  0)
            << run.Log();
        // Inflow slots follow those of the subbasins, so inflow 1 is found at N + 1 = 6.
        const int slot = N + 1;
        run.Step(1);
        // 4 m3/s for an hour are 14,400 m3, which spread over the channel's 20 km2 make 0.72 mm.
        EXPECT_NEAR(run.module->Input()[0][slot], 4.0 * 0.06 * 60.0 / 20.0, 1e-12);
        run.Step(2);
        // A missing value counts as no inflow; neither the previous value nor -9999 may reach the
        // channel.
        EXPECT_EQ(run.module->Input()[0][slot], 0.0);  // missing value
        run.Step(3);
        EXPECT_NEAR(run.module->Input()[0][slot], 6.0 * 0.06 * 60.0 / 20.0, 1e-12);
        int hour = 4;
        try {
            run.Step(hour);
            // Reached only if the step returns normally, which would mean that the end of the file
            // went unnoticed.
            ADD_FAILURE() << "no failure at the end of the file";
        } catch (const KelvoError& e) {
            EXPECT_EQ(e.code(), 39);
            EXPECT_TRUE(run.Logged("FATAL: error reading from " + file +
                                     " (or from its buffer) for inflow 1\nreached end of file!"));
        }
    }
    // The operands are the start row and the value column. In the order of the table: no file, a
    // start row beyond the data, a first date later than the run's start, a column that is not
    // there, and a step whose hour differs from the row's.
    struct Case {
        std::string content, operands;
        long stepHour;
        int code;
        std::string text;
    } cases[] = {
        {"", " 1 5 ", 1, 37, "FATAL: error opening FILE for inflow 1"},
        {rows, " 9 5 ", 1, 38, "for row 9\nactual reached row: 2"},
        {"2001 3 1 5 4.0\n", " 1 5 ", 1, 38, "FATAL: starting date 1.3.2001, 1. h in FILE not found (search started at row 1)"},
        {rows, " 1 6 ", 1, 38,
         "FATAL: there is not the required number of columns in FILE for reading ZL[1] and the follwoing 0 tracer "
         "values starting from column 6"},
        {rows, " 1 5 ", 2, 36, "FATAL: error comparing dates in FILE:\n     read: 2001.3.1, 1. h,\nshould be: 2001.3.1, 2. h.\n"},
    };
    for (const Case& c : cases) {
        RoutingRun run;
        // Empty content stands for a file that does not exist; it gets a name of its own because
        // the other cases leave extern_inflow.txt in the working folder.
        std::string file = c.content.empty() ? "missing_inflow.txt" : "extern_inflow.txt";
        if (!c.content.empty()) kelvotest::WriteFile(file, c.content);
        std::string text = c.text;
        // FILE in an expected text is a placeholder for the name chosen above, and its first
        // occurrence is replaced.
        if (text.find("FILE") != std::string::npos) text.replace(text.find("FILE"), 4, file);
        int code = run.Build("TG 2 (A = 20, AF = 1) ZL 1 = extern " + file + c.operands + Short + "\n");
        // Some failures show only while stepping. In the last case the file opens at hour 1 as it
        // should, but the first step asks for hour 2 and meets the row of hour 1.
        if (code == 0) {
            try {
                run.Step(c.stepHour);
            } catch (const KelvoError& e) {
                code = e.code();
            }
        }
        EXPECT_EQ(code, c.code) << text << "\n" << run.Log();
        EXPECT_TRUE(run.Logged(text)) << text << "\n" << run.Log();
    }
}

// The efficiency table's value of a measure line for subbasin k (codes = indexes, every zone a column).
double TableValue(const std::string& table, const std::string& line, int k)
{
    // The line break in front and the tab behind pin the match to a whole measure name and lag, so
    // a name inside a longer one is not taken. The search respects case, which separates the
    // upper-case lines of lag 0 from the lower-case ones of other lags.
    const size_t at = table.find("\n" + line + "\t");
    // NAN makes the callers' checks fail, because a comparison with it is false; an absent line
    // can therefore not pass as a result.
    if (at == std::string::npos) return NAN;
    std::string rest = table.substr(at + 1, table.find('\n', at + 1) - at - 1);
    std::vector<std::string> fields;
    // Splits at tabs and keeps empty fields, so the columns do not shift. After the last field q
    // is npos, p takes that value and the loop ends.
    for (size_t p = 0, q; p != std::string::npos; p = q == std::string::npos ? q : q + 1) {
        q = rest.find('\t', p);
        fields.push_back(rest.substr(p, q == std::string::npos ? q : q - p));
    }
    // Field 0 is the measure's name and field 1 the lag, so subbasin 3 stands in field 4. A row
    // that is too short makes at() throw.
    return std::stod(fields.at(1 + k));
}

// Observed values o, simulated s of subbasin 3 (no routing subbasin, unit mm), one step each.
std::string RunComparison(const std::vector<double>& o, const std::vector<double>& s, int offset)
{
    RoutingRun run;
    std::string rows;
    // One row per hour from 1 March, hour 0, on: t = 30 becomes day 2, hour 6. The steps below
    // derive their dates in the same way, as the rows must match them.
    for (size_t t = 0; t < o.size(); ++t) rows += "2001 3 " + std::to_string(1 + t / 24) + " " + std::to_string(t % 24) +
                                                 " " + std::to_string(o[t]) + "\n";
    const std::string obs = run.capture.dir.file("observed.txt");
    kelvotest::WriteFile(obs, "observed\n" + rows);
    // The fixture starts at hour 1, but the first row is dated hour 0. This has to be set before
    // Build, where the module receives the settings.
    run.settings.startHour = 0;
    // One column descriptor, subbasin 3 in column 1, followed by the number of steps left out at
    // the start.
    const std::string head = "1 1000 50 2\nqstat.txt 2001\n" + obs + "\n1\n3 1\n" + std::to_string(offset) + "\n";
    // On failure the log is returned in place of the table. The lookup then yields NAN, and the
    // test that prints the text shows the reason.
    if (run.Build("TG 2 (A = 40, AF = 1) OL 1 " + Short + "\n", head, 0) != 0) return run.Log();
    for (size_t t = 0; t < s.size(); ++t) {
        // Build gives subbasin 3 a description without channels, so the runoff set here reaches
        // its outlet unrouted and is the simulated value itself.
        run.runoffData[0][3] = s[t];
        run.module->RunTimeStep(long(t % 24), long(1 + t / 24), 3, 2001);
    }
    // Has to come before the file is read, as the efficiency table is looked for after the module
    // has been released.
    run.module->DeleteModule();
    return kelvotest::ReadFile(run.capture.dir.file("qstat.txt"));
}

// Nash-Sutcliffe efficiency and coefficient of explained variance from their definitions.
double Nse(const std::vector<double>& s, const std::vector<double>& o)
{
    double mean = 0.0, num = 0.0, den = 0.0;
    for (double x : o) mean += x / o.size();
    // The squared errors are set against the spread of the observed values around their mean.
    // Equal series give 1; a simulation no better than that mean gives 0.
    for (size_t i = 0; i < o.size(); ++i) num += (s[i] - o[i]) * (s[i] - o[i]), den += (o[i] - mean) * (o[i] - mean);
    return 1.0 - num / den;
}
double Cev(const std::vector<double>& s, const std::vector<double>& o)
{
    // Sample variance with n - 1, so at least two values are needed. The divisor cancels in the
    // ratio below, as both series have the same length.
    const auto variance = [](const std::vector<double>& v) {
        double mean = 0.0, sum = 0.0;
        for (double x : v) mean += x / v.size();
        for (double x : v) sum += (x - mean) * (x - mean);
        return sum / (v.size() - 1);
    };
    std::vector<double> d;
    for (size_t i = 0; i < o.size(); ++i) d.push_back(s[i] - o[i]);
    // The variance of the differences ignores a constant offset, so a simulation that is too high
    // by the same amount everywhere still reaches 1, unlike with Nse.
    return 1.0 - variance(d) / variance(o);
}
std::vector<double> Ln(std::vector<double> v)
{
    // The vector is passed by value, so the caller's series stays as it was. The values must be
    // above 0 for a finite logarithm.
    for (double& x : v) x = std::log(x);
    return v;
}

TEST(RoutingObserved, EfficiencyMeasuresMatchTheirDefinitions)
{
    const std::vector<double> o = {2, 4, 6, 8, 10}, s = {3, 3, 7, 7, 11};
    const std::string table = RunComparison(o, s, 0);
    // The tolerance is half a unit of the fourth decimal, which allows for values rounded to four
    // places in the table.
    EXPECT_NEAR(TableValue(table, "LIN. R-SQUARE\t0", 3), Nse(s, o), 5e-5) << table;
    EXPECT_NEAR(TableValue(table, "COEFF.VAR.LIN\t0", 3), Cev(s, o), 5e-5);
    EXPECT_NEAR(TableValue(table, "LOG. R-SQUARE\t0", 3), Nse(Ln(s), Ln(o)), 5e-5);
    EXPECT_NEAR(TableValue(table, "COEFF.VAR.LOG\t0", 3), Cev(Ln(s), Ln(o)), 5e-5);
    // Checks the helper itself: the five errors of 1 or -1 give 5, the spread around the mean 6
    // gives 40, and 1 - 5 / 40 = 0.875.
    EXPECT_NEAR(Nse(s, o), 0.8750, 5e-5);
    // The differences have the mean 0.2 and the variance 4.8 / 4 = 1.2, the observed values 40 / 4
    // = 10, so the result is 1 - 0.12 = 0.88.
    EXPECT_NEAR(Cev(s, o), 0.8800, 5e-5);
    // A subbasin without observed column has no efficiency: nodata, not a perfect 1.
    EXPECT_EQ(TableValue(table, "LIN. R-SQUARE\t0", 4), -9999.0);
}

TEST(RoutingObserved, SimulationOneStepLateFitsOnLagMinusOne)
{
    std::vector<double> o, s;
    // Wave and trend make neighbouring values differ, so a shift by one step costs efficiency at
    // lag 0. The values stay above 0, as the logarithmic measures need.
    for (int t = 0; t < 40; ++t) o.push_back(5.0 + 3.0 * std::sin(0.7 * t) + 0.1 * t);
    s.push_back(o[0]);
    // Each simulated value repeats the observation of the step before. The first has no
    // predecessor and is left out by the offset of 1.
    for (int t = 1; t < 40; ++t) s.push_back(o[t - 1]);
    const std::string table = RunComparison(o, s, 1);
    EXPECT_NEAR(TableValue(table, "lin. R-square\t-1", 3), 1.0, 1e-9) << table;
    EXPECT_LT(TableValue(table, "LIN. R-SQUARE\t0", 3), 0.9);
    // With the start offset of 5 the first five steps are left out: only later pairs count.
    std::vector<double> late = s;
    // Steps 0 to 4 are spoilt with a value far off the series. An offset of 5 skips them all,
    // while 4 still lets step 4 in and must lower the efficiency; the two checks together fix the
    // boundary exactly.
    for (int t = 0; t < 5; ++t) late[t] = 100.0;
    EXPECT_NEAR(TableValue(RunComparison(o, late, 5), "lin. R-square\t-1", 3), 1.0, 1e-9);
    EXPECT_LT(TableValue(RunComparison(o, late, 4), "lin. R-square\t-1", 3), 0.9);
}

TEST(RoutingObserved, ComparisonEndsWithTheDataAndAtARowOfAnotherDate)
{
    RoutingRun run;
    const std::string obs = run.capture.dir.file("observed.txt");
    // Hour 3 is left out, so the third step meets a row dated hour 4.
    kelvotest::WriteFile(obs, "2001 3 1 1 5\n2001 3 1 2 6\n2001 3 1 4 7\n");
    const std::string head = "1 1000 50 2\nqstat.txt 2001\n" + obs + "\n1\n3 1\n0\n";
    ASSERT_EQ(run.Build("TG 2 (A = 40, AF = 1) OL 1 " + Short + "\n", head, 0), 0) << run.Log();
    run.Step(1);
    run.Step(2);
    EXPECT_TRUE(run.module->Observed()->Comparing());
    run.Step(3);  // the table's next row is dated hour 4
    // A row of another date ends the comparison without ending the run; the step itself must
    // return normally.
    EXPECT_FALSE(run.module->Observed()->Comparing());
    EXPECT_TRUE(run.Logged("WARNING: observed runoff in " + obs + " is dated 1.3.2001 4h at the step of 1.3.2001 3h"))
        << run.Log();
    // The file does hold a row for hour 4, yet the date is reported as not found: after the
    // mismatch the comparison is not taken up again.
    run.Step(4);
    EXPECT_TRUE(run.Logged("INFO: observed runoff: actual date 1.3.2001 4h not found"));
    // Rows beyond the data are nodata in the window.
    EXPECT_EQ(run.module->Observed()->Value(20, 1), ObservedDischarge::Missing);
}

TEST(RoutingObserved, MalformedObservedFileFails203)
{
    RoutingRun run;
    const std::string obs = run.capture.dir.file("observed.txt");
    kelvotest::WriteFile(obs, "2001 3 1 1 5\n2001 3 1 2 x\n");
    const std::string head = "1 1000 50 2\nqstat.txt 2001\n" + obs + "\n1\n3 1\n0\n";
    // The x stands in the value column of the second row. The failure comes back as Build's return
    // code, so no exception has to be caught here.
    EXPECT_EQ(run.Build("TG 2 (A = 40, AF = 1) OL 1 " + Short + "\n", head, 0), 203);
    EXPECT_TRUE(run.Logged("FATAL: error analysing or reading " + obs + " at row ")) << run.Log();
}

TEST(RoutingObserved, UnitOneDoublesTheDischargeOfAreaFactorOneHalf)
{
    RoutingRun full, half;
    ASSERT_EQ(full.Build("TG 2 (A = 40, AF = 1) OL 1 " + Short + "\n"), 0);
    ASSERT_EQ(half.Build("TG 2 (A = 40, AF = 0.5) OL 1 " + Short + "\n"), 0);
    // Both runs receive the same 1 mm on subbasins 1 and 2 and differ only in the area factor; 30
    // steps bring the short channel to a steady state.
    for (RoutingRun* run : {&full, &half}) {
        run->runoffData[0][1] = run->runoffData[0][2] = 1.0;
        for (int step = 0; step < 30; ++step) run->Step(step % 24);
    }
    // The routed depth of the half-weighted subbasin counts twice against its area.
    const double fromArea = 100.0 * 0.4 * 16.6666667 / 60.0 * half.module->Input()[0][2];
    // The discharge is the depth times the area divided by the factor, and 1 / 0.5 gives the 2.
    // Reading the depth from Input keeps the check independent of how the tributary's water was
    // weighted on its way.
    EXPECT_NEAR(half.module->SimulatedDischarge(2), 2.0 * fromArea, 1e-9);
    // With factor 1 nothing is scaled: 1 mm per hour on 40 km2 is 11.11 m3/s.
    EXPECT_NEAR(full.module->SimulatedDischarge(2), 40.0 * 1000.0 / 3600.0, 1e-6);
}

}  // namespace

namespace {

// Demand of 4 mm in subbasin 1 (record area 0.1), a routing subbasin without channels that
// flows into routing subbasin 2 (0.4) and on into 3 (0.2); no runoff, so none is served.
double TransferredDemand(double weight, int into)
{
    RoutingRun run;
    // Entry 0 is the catchment area in km2, the others are shares of it that add up to 1. They
    // replace the fixture's equal shares before Build, so that the transfer between unequal areas
    // can be seen.
    const double rel[] = {100.0, 0.1, 0.4, 0.2, 0.2, 0.1};
    for (int k = 0; k <= N; ++k) run.zones[k].rel = rel[k];
    EXPECT_EQ(run.Build("TG 1 (A = 10, AF = 1)\nTG 2 (A = 50, AF = 1) OL 1 " + Short + "\nTG 3 (A = 70, AF = 1) OL 2 " +
                        Short + "\n"),
              0)
        << run.Log();
    std::vector<IrrigationRecord> records(N + 1, IrrigationRecord{0, 0, 0, 0, 0});
    for (int k = 1; k <= N; ++k) records[k] = {0, 0, double(k), rel[k], 1.0};
    // The sum grows with the weight, so sum divided by weight stays at 4 mm for any weight other
    // than 0.
    records[1].sx = 4.0 * weight;
    records[1].RelCellSum = weight;
    run.module->SetIrrigationRecord(records.data());
    // A single step has to carry the demand through the whole chain, from subbasin 1 to 2 and on
    // to 3.
    run.Step(1);
    return run.module->GetMaxIrrig()[0][into];
}

TEST(RoutingDemand, DemandMovesDownTheChainScaledByArea)
{
    // The volume is kept, not the depth: 4 mm on a share of 0.1 are 4 * 0.1 / 0.4 = 1 mm on
    // subbasin 2.
    EXPECT_NEAR(TransferredDemand(1.0, 2), 1.0, 1e-12);
    // Passed on from 0.4 to 0.2 of the area, the 1 mm becomes 2 mm.
    EXPECT_NEAR(TransferredDemand(1.0, 3), 2.0, 1e-12);
    EXPECT_NEAR(TransferredDemand(3.0, 2), 1.0, 1e-12);  // the mean over the weight
    // Without any weight there is no mean to form, and the result must be 0 instead of a division
    // by zero.
    EXPECT_EQ(TransferredDemand(0.0, 2), 0.0);
}

TEST(RoutingObserved, RegistryReceivesTheObservedValueOfTheNextStep)
{
    RoutingRun run;
    const std::string obs = run.capture.dir.file("observed.txt");
    // Column 1 belongs to subbasin 3 and column 2 to subbasin 4. All values differ between the
    // rows, so the one received shows which row it came from.
    kelvotest::WriteFile(obs, "2001 3 1 1 5 1\n2001 3 1 2 6 2\n2001 3 1 3 7 3\n");
    const std::string head = "1 1000 50 2\nqstat.txt 2001\n" + obs + "\n2\n3 1\n4 2\n0\n";
    ASSERT_EQ(run.Build("TG 2 (A = 40, AF = 1) OL 1 " + Short + "\n", head, 0), 0) << run.Log();
    int observedEntry = -1;
    // The entry is looked up by its caption, as its place in the registry is not fixed here.
    // Entries without a caption are skipped, since a string cannot be made from a null pointer.
    for (int i = 0; i < StatisticRegistry::Capacity; ++i)
        if (run.registry[i].caption && std::string(run.registry[i].caption).find("observed") != std::string::npos)
            observedEntry = i;
    ASSERT_GE(observedEntry, 0);
    run.Step(1);
    // After the step of hour 1 the registry holds 6 and 2, the values of the row of hour 2, not
    // the 5 and 1 of the hour just routed.
    EXPECT_EQ(run.registry[observedEntry].lastValues[3], 6.0);
    EXPECT_EQ(run.registry[observedEntry].lastValues[4], 2.0);
    // Subbasin 1 has no observed column and shows 0.
    EXPECT_EQ(run.registry[observedEntry].lastValues[1], 0.0);
}

}  // namespace

namespace {

// Half the discharge of routing subbasin 2 goes by an internal abstraction to the inflow of
// routing subbasin 4: the inflow carries what the outlet of 2 lost.
TEST(RoutingInflows, InternalInflowCarriesWhatItsAbstractionTakes)
{
    RoutingRun run;
    ASSERT_EQ(run.Build("TG 2 (A = 40, AF = 1) OL 1 " + Short + " AL 1 = intern 0 0.5 1000 mm\nTG 4 (A = 40, AF = 1) OL 3 " +
                        Short + " ZL 1 = intern " + Short + "\n"),
              0)
        << run.Log();
    for (int k = 1; k <= N; ++k) run.runoffData[0][k] = 1.0;
    for (int step = 0; step < 30; ++step) run.Step(step % 24);
    // The slot holds the inflow as a depth over the channel's 20 km2, so it is turned back into
    // m3/s to compare it with the discharge that stayed at subbasin 2.
    const double inflow = run.module->Input()[0][N + 1] * 20.0 * 16.6666667 / 60.0;  // mm over AE -> m3/s
    const double left = run.module->SimulatedDischarge(2);
    // 1 mm per hour on 40 km2 gives 11.11 m3/s, of which half, 5.56 m3/s, stays. The other half
    // appears as 1 mm over the 20 km2 of the inflow channel.
    EXPECT_NEAR(left, 40.0 * 1000.0 / 3600.0 / 2.0, 1e-6);
    // The tolerance is relative and leaves room for the rounded factor 16.6666667 in the
    // conversion.
    EXPECT_NEAR(inflow, left, 1e-8 * left);
}

}  // namespace

namespace {

// An abstraction of all the flow above 0 at routing subbasin 2, whose channel brings a pulse
// that fills the step's two sub-intervals unequally: the abstraction takes the step's mean, and
// no sub-interval turns negative (taking the mean from each made the emptier one negative,
// water the channel downstream then carried). Everything the pulse brings is taken.
TEST(RoutingInflows, AnAbstractionOfAllTheFlowLeavesNoSubIntervalBelowZero)
{
    struct Outlet {
        // lowest starts at 0 and can only fall, so a final 0 means that no sub-interval was
        // negative. left adds up the depth leaving the outlet.
        double lowest = 0.0, left = 0.0;
        bool uneven = false;
    };
    const auto route = [](const std::string& abstraction) {
        RoutingRun run;
        Outlet outlet;
        EXPECT_EQ(run.Build("TG 2 (A = 40, AF = 1) OL 1 " + Long + abstraction + "\n"), 0) << run.Log();
        const RoutingSubbasin* two = nullptr;
        // The routing subbasin is found by its code, and empty entries of the list are passed
        // over.
        for (const auto& subbasin : run.module->RoutingSubbasins())
            if (subbasin && subbasin->tgCode == 2) two = subbasin.get();
        if (!two) return outlet;
        for (int step = 0; step < 48; ++step) {
            // 10 mm fall on subbasin 1 in the first step only; the remaining 47 steps let the long
            // channel deliver the pulse.
            run.runoffData[0][1] = step == 0 ? 10.0 : 0.0;
            run.Step(step % 24 + 1);
            const int T = two->OutletIndex();
            // Sub-intervals are numbered from 1, and the smallest value is followed over all
            // steps, since a later step could hide a negative one in the sum.
            for (int k = 1; k <= two->nsub; ++k) outlet.lowest = std::min(outlet.lowest, two->subRunoff[0][k][T]);
            outlet.left += two->runoff[0][T];
            outlet.uneven = outlet.uneven || two->subRunoff[0][1][T] != two->subRunoff[0][two->nsub][T];
        }
        return outlet;
    };
    // The run without abstraction proves the setup: if the pulse arrived evenly or hardly at all,
    // the checks of the second run would hold without testing anything.
    const Outlet free = route("");
    EXPECT_TRUE(free.uneven) << "the pulse should reach the outlet unevenly within a step";
    EXPECT_GT(free.left, 1.0);
    // Threshold 0 and share 1 ask for all the water. The abstraction is external because an
    // internal one without its inflow would be refused.
    const Outlet taken = route(" AL 1 = extern taken.txt 0 1 1000 mm");
    EXPECT_GE(taken.lowest, 0.0);
    // What leaves is summed over all 48 steps, so even water released late would show up.
    EXPECT_NEAR(taken.left, 0.0, 1e-12);
}

}  // namespace

}  // namespace routing_module_test
}  // namespace
