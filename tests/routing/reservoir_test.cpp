/*
 * Drives a single reservoir element directly, without the routing module around it. ReservoirRun
 * initialises the element; a test then reads its description, then its rule section, and then
 * computes steps and compares stored volume, outflow and balance terms with values worked out by
 * hand. Draw supplies an abstraction that takes water from the reservoir within the same step. The
 * later tests cover tracer mixing, the parsing of descriptions with their error codes and
 * messages, and the output file.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "framework/kelvo_error.h"
#include "framework/tracer_info.h"
#include "routing/abstractions_and_inflows/abstraction.h"
#include "routing/reservoirs_and_lakes/reservoir.h"
#include "support/test_log.h"

namespace {
namespace reservoir_test {

namespace {

using kelvotest::LogCapture;

// Begins behind the "SP 1" of a description, since ReadParameters receives the number as an
// argument. C0 takes nine concentrations, whatever the tracer count.
constexpr char Entry[] = " file = res.txt V0 = 1e6 C0 = 0 0 0 0 0 0 0 0 0";

// Reads the text of a control file as a rule section or abstraction rules.
template <typename Element>
void ReadRulesFrom(Element& element, std::string text)
{
    // The stream reads straight from the string's buffer. Taking text by value gives fmemopen a
    // writable buffer that lives until after fclose.
    std::FILE* file = fmemopen(&text[0], text.size(), "r");
    element.ReadRules(file);
    std::fclose(file);
}

// A plain reservoir (no lake model) of subbasin 1, its files in a temporary directory.
struct ReservoirRun {
    // Declared before sp and therefore destroyed after it: the reservoir is handed the address of
    // this log and a path in this temporary directory.
    LogCapture capture;
    // Tracers count from 1; entry 0 only fills the place so that numbers can serve as indices.
    std::vector<TracerInfo> tracers;
    int zoneIndex[3] = {0, 1, 2};
    Reservoir sp;
    // Inflow concentrations runoff[t][1].
    std::vector<std::vector<double>> runoffRows;
    // Points into the rows of runoffRows, so tests may change values there but must not resize the
    // rows or copy the struct.
    std::vector<double*> runoff;

    explicit ReservoirRun(int tracerCount = 0) : tracers(tracerCount + 1), runoffRows(tracerCount + 1, {0.0, 0.0})
    {
        for (int t = 1; t <= tracerCount; ++t) tracers[t].name = "tr" + std::to_string(t);
        for (auto& row : runoffRows) runoff.push_back(row.data());
        ReservoirSetup setup;
        setup.log = &capture.log;
        // The reservoir gets the address, not a copy: the tracer test sets radioactive and
        // decay_factor after this constructor has run and expects them to take effect.
        setup.tracers = tracers.data();
        setup.tracerCount = tracerCount;
        setup.subbasinCode = 1;
        setup.raster.zoneIndexOfCode = zoneIndex;
        // The file name is appended as it stands, so the directory needs its closing slash.
        setup.outputDirectory = capture.dir.path() + "/";
        sp.Init(setup);
    }
    // Error code of reading the entry behind "SP 1", 0 without one.
    int Read(const std::string& description)
    {
        std::istringstream in(description);
        try {
            sp.ReadParameters(1, in);
        } catch (const KelvoError& e) {
            return e.code();
        }
        return 0;
    }
    // Call it after Read, which passes the number 1 that this section name carries. A KelvoError
    // from the rules passes through to the test, unlike one from Read.
    void Rules(const std::string& body) { ReadRulesFrom(sp, "[abstraction_rule_reservoir_1]\n" + body); }
    // Inflow is in m3/s and dt in minutes, but irrigation and abstraction are volumes in m3 for
    // the whole step. The default date makes it a regular step; a date of zeros makes it the
    // initialisation step.
    void Step(double inflow, double dt = 60.0, double irrigation = 0.0, double abstraction = 0.0, long year = 2001,
              long month = 3, long day = 1, long hour = 12, Abstraction* const* abstractions = nullptr, int count = 0)
    {
        // Only the first exchange value is set; the other nine are zero.
        double exchange[10] = {inflow};
        sp.ComputeTimeStep(nullptr, runoff.data(), exchange, abstractions, count, dt, irrigation, abstraction, year,
                           month, day, hour);
    }
    double M3(Reservoir::Term term) const { return sp.Balance(term, 0); }
};

// Linear rule q = X / K with K = 1e5 s.
constexpr char LinearRule[] = "2\n0 0\n1e7 100\n";

TEST(Reservoir, LinearRuleFollowsTheClosedFormOfItsSubSteps)
{
    const double K = 1e5, V0 = 1e6, I = 2.0;
    const struct {
        double dt, t;  // step [min], sub-step [s]
        int N;
    } cases[] = {{60.0, 60.0, 60}, {1440.0, 60.0, 1440}, {60.0, 600.0, 6}};
    // N is the step length over the sub-step length, for example 60 min * 60 / 600 s = 6.
    for (const auto& c : cases) {
        ReservoirRun r;
        // The 60 s cases leave dTmin out, so they also check that 60 s is the default.
        ASSERT_EQ(r.Read(std::string(Entry) + (c.t != 60.0 ? " dTmin = " + std::to_string(c.t) : "")), 0);
        r.Rules(LinearRule);
        r.Step(I, c.dt);
        const double f = 1.0 - c.t / K;
        // Each sub-step adds its inflow before it releases: V becomes f * (V + I * t). Repeated N
        // times, this gives f^N * V0 plus the geometric series I * t * (f + f^2 + ... + f^N),
        // which is the second term here. Releasing before adding the inflow would drop the factor
        // f from that term.
        const double VN = std::pow(f, c.N) * V0 + I * c.t * f * (1.0 - std::pow(f, c.N)) / (1.0 - f);
        const double dts = 60.0 * c.dt;
        // The reported outflow is the mean over the whole step: the volume lost per second plus
        // the inflow.
        EXPECT_NEAR(r.sp.outflow, (V0 - VN) / dts + I, 1e-9) << c.N;
        EXPECT_NEAR(r.sp.storedVolume, VN, 1e-6) << c.N;
        EXPECT_DOUBLE_EQ(r.M3(Reservoir::Qin), I * dts);
        // Fixed numbers for one case, so that a slip in the formula above cannot hide the same
        // slip in the element. The volume falls by 28,300.35 m3, which over 3600 s is 7.861208
        // m3/s, plus 2 of inflow.
        if (c.N == 60) {
            EXPECT_NEAR(r.sp.outflow, 9.861208, 1e-6);
            EXPECT_NEAR(r.sp.storedVolume, 971699.65, 0.01);
        }
    }
}

// A modus-8 abstraction drawing 0.5 m3/s above 1e5 m3 from the reservoir.
struct Draw {
    LogCapture capture;
    Abstraction al;
    Draw()
    {
        al.Init(&capture.log, nullptr, 0, 1, "", 10.0, 1.0, 60.0, "");
        std::istringstream in("= intern_with_rule_from_reservoir");
        // The number 3 has to match the section name in the rules read next.
        al.ReadParameters(3, in, 2001, 1, 1, 1);
        // The last two rows carry the same rate, so the draw does not vary with the volume between
        // 1e5 and 1e9 m3.
        ReadRulesFrom(al, "[abstraction_rule_abstraction_3]\n3\n0 0\n1e5 0.5\n1e9 0.5\n");
    }
};

// Inside the table the value is interpolated: 1.5e6 lies halfway between the keys 1e6 and 2e6,
// giving 1.5 m3/s. At the first key nothing flows yet, although its row says 1. Above the last key
// the inflow passes through, limited only by a positive TargetCap. Closed hours stop the table's
// release but not this spill.
TEST(Reservoir, OutflowCasesOfTheRuleTable)
{
    // Keys 1e6..3e6 m3, values 1, 2, 4 m3/s; one sub-step per step (dTmin 3600 s) unless given.
    const std::string table = "3\n1e6 1\n2e6 2\n3e6 4\n";
    // Days count from Monday as 1, so 12345 leaves out the weekend; 2001-03-04 is a Sunday. The
    // start hour itself is already open.
    const std::string hours = "WeekDays = 12345\nstart_hour = 8\nstop_hour = 17\n";
    const struct {
        const char* what;
        std::string rules;
        double V, inflow;
        long day, hour;
        double dTmin, expected;
    } cases[] = {
        {"at the first key", table, 1e6, 0.0, 1, 12, 3600, 0.0},
        {"below the first key", table, 5e5, 0.0, 1, 12, 3600, 0.0},
        {"inside the table", table, 1.5e6, 0.0, 1, 12, 3600, 1.5},
        {"above the table the inflow", table, 3.5e6, 5.0, 1, 12, 3600, 5.0},
        {"above the table capped", table + "TargetCap = 3\n", 3.5e6, 5.0, 1, 12, 3600, 3.0},
        {"TargetCap 0 no cap", table + "TargetCap = 0\n", 3.5e6, 5.0, 1, 12, 3600, 5.0},
        {"TargetCap -1 no cap", table + "TargetCap = -1\n", 3.5e6, 5.0, 1, 12, 3600, 5.0},
        {"Thursday 2001-03-01 h12 open", table + hours, 1.5e6, 0.0, 1, 12, 3600, 1.5},
        {"Thursday h8 open", table + hours, 1.5e6, 0.0, 1, 8, 3600, 1.5},
        {"Thursday h18 closed", table + hours, 1.5e6, 0.0, 1, 18, 3600, 0.0},
        {"Sunday h12 closed", table + hours, 1.5e6, 0.0, 4, 12, 3600, 0.0},
        {"Sunday spills above the table", table + hours, 3.5e6, 5.0, 4, 12, 3600, 5.0},
        {"dTmin above the step", table, 1.5e6, 5.0, 1, 12, 3601, 0.0},
    };
    for (const auto& c : cases) {
        ReservoirRun r;
        ASSERT_EQ(r.Read(" file = res.txt V0 = " + std::to_string(c.V) + " C0 = 0 0 0 0 0 0 0 0 0 dTmin = " +
                         std::to_string(c.dTmin)),
                  0);
        r.Rules(c.rules);
        Draw draw;
        // Abstractions count from 1, so slot 0 stays null and the count passed along is 1, not 2.
        Abstraction* abstractions[] = {nullptr, &draw.al};
        // The outflow must come from the volume before the draw: taking 0.5 * 3600 = 1800 m3 first
        // would lower the 1.5 m3/s case to 1.4982.
        EXPECT_NEAR(r.sp.ComputeOutflow(nullptr, abstractions, 1, 2001, 3, c.day, c.hour, c.inflow, 60.0),
                    c.expected, 1e-12)
            << c.what;
        // The modus-8 draw follows its own rules, but takes nothing without a sub-step.
        EXPECT_EQ(draw.al.abstraction, c.dTmin > 3600 ? 0.0 : 0.5) << c.what;
    }
}

TEST(Reservoir, CappedSpillRaisesTheVolume)
{
    ReservoirRun r;
    ASSERT_EQ(r.Read(" file = res.txt V0 = 3.5e6 C0 = 0 0 0 0 0 0 0 0 0"), 0);
    r.Rules("2\n1e6 1\n2e6 2\nTargetCap = 3\n");
    r.Step(5.0);
    EXPECT_NEAR(r.sp.outflow, 3.0, 1e-12);
    // The volume starts above the last key and only rises, so the cap holds in every sub-step: 5
    // m3/s come in, 3 leave, and 2 * 3600 = 7200 m3 stay.
    EXPECT_NEAR(r.sp.storedVolume, 3.5e6 + 2.0 * 3600.0, 1e-6);
}

TEST(Reservoir, BalanceClosesWithIrrigationAbstractionsAndDraws)
{
    ReservoirRun r;
    Draw draw;
    Abstraction* abstractions[] = {nullptr, &draw.al};
    ASSERT_EQ(r.Read(Entry), 0);
    r.Rules(LinearRule);
    for (int step = 0; step < 40; ++step) {
        const double before = r.sp.storedVolume;
        // The periods 3 and 4 differ, so the 40 steps run through all twelve pairings, including
        // steps without either take.
        const double irrigation = 100.0 * (step % 3), abstraction = 50.0 * (step % 4);
        r.Step(1.0 + 0.2 * step, 60.0, irrigation, abstraction, 2001, 3, 1 + step / 24, step % 24 + 1,
               abstractions, 1);
        const double expected = before + r.M3(Reservoir::Qin) - r.M3(Reservoir::Qout) - r.M3(Reservoir::Irrig) -
                                r.M3(Reservoir::Abstr);
        EXPECT_NEAR(r.sp.storedVolume, expected, 1e-9 * before);
        // Abstr sums the volume handed in and the draw's 1800 m3. The draw keeps its full rate
        // because the inflow exceeds the takes in each step, which holds the volume above 2e5 m3,
        // well over the 1e5 m3 key.
        EXPECT_NEAR(r.M3(Reservoir::Abstr), abstraction + 0.5 * 3600.0, 1e-6);
        EXPECT_NEAR(draw.al.abstraction, 0.5, 1e-12);
        EXPECT_EQ(r.M3(Reservoir::Err), 0.0);
        EXPECT_EQ(r.M3(Reservoir::dV), 0.0);
    }
}

TEST(Reservoir, ADrawAboveTheStoredWaterTakesWhatIsThereAndNoMore)
{
    // 1000 m3 and 0.1 m3/s of inflow over an hour (1360 m3 in all) against a draw of 5 m3/s
    // (18000 m3): the draw empties the reservoir in the fourth minute and then takes the
    // inflow of every minute less the outflow; no flow turns negative.
    ReservoirRun r;
    ASSERT_EQ(r.Read(" file = res.txt V0 = 1000 C0 = 0 0 0 0 0 0 0 0 0"), 0);
    r.Rules(LinearRule);
    Draw draw;
    // Replaces the rules that Draw read in its constructor, with 5 m3/s from an empty reservoir
    // upwards.
    ReadRulesFrom(draw.al, "[abstraction_rule_abstraction_3]\n2\n0 5\n1e9 5\n");
    Abstraction* abstractions[] = {nullptr, &draw.al};
    r.Step(0.1, 60.0, 0.0, 0.0, 2001, 3, 1, 12, abstractions, 1);
    const double there = 1000.0 + 0.1 * 3600.0;
    EXPECT_DOUBLE_EQ(r.M3(Reservoir::Qin), 0.1 * 3600.0);
    EXPECT_GE(r.sp.outflow, 0.0);
    EXPECT_GE(r.sp.storedVolume, 0.0);
    EXPECT_GE(draw.al.abstraction, 0.0);
    EXPECT_LE(r.M3(Reservoir::Abstr), there + 1e-9);
    // What the outflow does not take is drawn: at most the inflow of a minute stays behind.
    EXPECT_GE(r.M3(Reservoir::Abstr), there - r.M3(Reservoir::Qout) - 6.0);
    // The abstraction reports the mean rate it really got over the hour, not the 5 m3/s its rule
    // asks for; otherwise its own record and the reservoir's would disagree.
    EXPECT_NEAR(r.M3(Reservoir::Abstr), draw.al.abstraction * 3600.0, 1e-9);
    EXPECT_NEAR(r.sp.storedVolume, there - r.M3(Reservoir::Qout) - r.M3(Reservoir::Abstr), 1e-9);
}

// Irrigation and abstraction were handed out before the step: 1,500 + 300 m3 from 1,000 m3.
// The element empties and reports the 800 m3 it could not give, so that the volume closes
// with what it really gave; its Irrig and Abstr columns keep the amounts delivered.
TEST(Reservoir, TakesBeyondTheVolumeAreReportedAsItsShortfall)
{
    ReservoirRun r;
    ASSERT_EQ(r.Read(" file = res.txt V0 = 1000 C0 = 0 0 0 0 0 0 0 0 0"), 0);
    r.Rules(LinearRule);
    r.Step(0.1, 60.0, 1500.0, 300.0);
    // The takes are charged against the volume at the start of the step: 1800 - 1000 = 800.
    // Counting the step's 360 m3 of inflow first would give 440.
    EXPECT_DOUBLE_EQ(r.sp.Shortfall(), 800.0);
    EXPECT_DOUBLE_EQ(r.M3(Reservoir::Irrig), 1500.0);
    EXPECT_DOUBLE_EQ(r.M3(Reservoir::Abstr), 300.0);
    const double given = r.M3(Reservoir::Irrig) + r.M3(Reservoir::Abstr) - r.sp.Shortfall();
    EXPECT_NEAR(r.sp.storedVolume, 1000.0 + r.M3(Reservoir::Qin) - r.M3(Reservoir::Qout) - given, 1e-9);
    EXPECT_GT(r.sp.storedVolume, 0.0);  // the inflow of the step stays in part
    // The shortfall belongs to one step only. The 10 m3 fit into what remains of the earlier
    // inflow, so the 800 must not carry over.
    r.Step(0.1, 60.0, 10.0, 0.0);
    EXPECT_EQ(r.sp.Shortfall(), 0.0);
}

TEST(Reservoir, InitialisationStepChangesTheVolumeByIrrigationAndAbstractionOnly)
{
    ReservoirRun r;
    ASSERT_EQ(r.Read(Entry), 0);
    r.Rules("2\n0 0\n1e5 1\n");  // spilling above the table
    // The zero date marks the initialisation step. The volume lies above the last key, so the
    // outflow equals the inflow of 5 m3/s.
    r.Step(5.0, 60.0, 300.0, 200.0, 0, 0, 0, 0);
    EXPECT_DOUBLE_EQ(r.sp.storedVolume, 1e6 - 500.0);
    EXPECT_DOUBLE_EQ(r.sp.outflow, 5.0);
}

TEST(Reservoir, TracersMixByVolumeAndDecayOnlyInRegularSteps)
{
    for (const long year : {2001L, 0L}) {
        ReservoirRun r(2);
        r.tracers[1].radioactive = 1;
        r.tracers[1].decay_factor = 0.5;
        ASSERT_EQ(r.Read(" file = res.txt V0 = 1e4 C0 = 4 10 0 0 0 0 0 0 0"), 0);
        // The first key lies far above the volume, so nothing flows out and the mixture can be
        // worked out in one go instead of per sub-step.
        r.Rules("2\n1e9 0\n2e9 1\n");  // no outflow
        r.runoffRows[1][1] = 2.0;
        r.runoffRows[2][1] = 1.0;
        // The hour is 0 in both runs: with a real year, hour 0 is still a regular step.
        r.Step(1.0, 60.0, 1000.0, 0.0, year, year ? 3 : 0, year ? 1 : 0, 0);
        const double V1 = 1e4 - 1000.0, V2 = 3600.0;
        if (year > 0) {
            // Irrigation leaves before the inflow mixes in, and decay acts on the stored water
            // only: (0.5 * 4 * 9000 + 2 * 3600) / 12600 = 2.0. Decaying the inflow as well would
            // give about 1.71.
            EXPECT_NEAR(r.sp.concentrations[1], (0.5 * 4.0 * V1 + 2.0 * V2) / (V1 + V2), 1e-12);
            EXPECT_NEAR(r.sp.concentrations[2], (10.0 * V1 + 1.0 * V2) / (V1 + V2), 1e-12);
            EXPECT_NEAR(r.sp.storedVolume, V1 + V2, 1e-9);
        } else {
            EXPECT_EQ(r.sp.concentrations[1], 4.0);
            EXPECT_EQ(r.sp.concentrations[2], 10.0);
            // Irrigation is still taken, but the 3600 m3 of inflow and its tracers are not booked.
            EXPECT_EQ(r.sp.storedVolume, V1);
        }
    }
}

TEST(Reservoir, DescriptionKeysAreSoughtWithinTheEntry)
{
    const struct {
        std::string description;
        int code;
        const char* message;
    } cases[] = {
        {" file = res.txt C0 = 0 0 0 0 0 0 0 0 0", 35, "for reservoir 1: no \"V0 =\" found!"},
        {" V0 = 5 C0 = 0 0 0 0 0 0 0 0 0", 35, "for reservoir 1: no \"file =\" found!"},
        {" file = res.txt V0 = 5", 35, "for reservoir 1: no \"C0 =\" found!"},
        // Another element's "file" or "V0" must not stand in for the reservoir's own.
        {" V0 = 5 C0 = 0 0 0 0 0 0 0 0 0 AL 2 = from_file input_file = in.txt 2 out.txt", 35,
         "for reservoir 1: no \"file =\" found!"},
        {" file = res.txt C0 = 0 0 0 0 0 0 0 0 0 SP 2 file = b.txt V0 = 7", 35,
         "for reservoir 1: no \"V0 =\" found!"},
        {" file = res.txt V0 = 5 C0 = 0 0 0 0 0 0 0 0 0 dTmin = 0", 35,
         "for reservoir 1: \"dTmin =\" needs a positive number of seconds"},
        {" file = res.txt V0 = 5 C0 = 0 0 0 0 0 0 0 0 0 dTmin = x", 35,
         "for reservoir 1: \"dTmin =\" needs a positive number of seconds"},
        {" file = res.txt V0 = 5 C0 = 0 0 0 0 0 0 0 0 0 dTmin = 900 SP 2 file = b.txt", 0, ""},
        // Each key is sought behind the value before it.
        {" file = V0C0dTmin.txt V0 = 5 C0 = 0 0 0 0 0 0 0 0 0 dTmin = 900", 0, ""},
    };
    for (const auto& c : cases) {
        ReservoirRun r;
        EXPECT_EQ(r.Read(c.description), c.code) << c.description;
        // Code 0 marks an entry that must be accepted; those entries share V0 = 5 and dTmin = 900,
        // so one set of checks serves them.
        if (c.code) {
            EXPECT_NE(r.capture.Console().find(c.message), std::string::npos) << r.capture.Console();
        } else {
            EXPECT_EQ(r.sp.storedVolume, 5.0);
            EXPECT_EQ(r.sp.dTmin, 900.0);
            EXPECT_EQ(r.sp.outputFileName.substr(0, r.capture.dir.path().size() + 1), r.capture.dir.path() + "/");
        }
    }
}

TEST(Reservoir, ReadingLeavesTheStreamBehindTheEntry)
{
    ReservoirRun r;
    std::istringstream in(" file = a.txt V0 = 5 C0 = 1 2 3 4 5 6 7 8 9 SP 2 file = b.txt");
    r.sp.ReadParameters(1, in);
    std::string rest;
    std::getline(in, rest);
    // The next element is read from the same stream, so the search for the optional dTmin must not
    // use up any of it. Even the blank after the ninth concentration is still there.
    EXPECT_EQ(rest, " SP 2 file = b.txt");
}

TEST(Reservoir, OutputFileHoldsTheBalanceRowOfEveryStep)
{
    ReservoirRun r(1);
    ASSERT_EQ(r.Read(" file = res.txt V0 = 1e6 C0 = 3 0 0 0 0 0 0 0 0"), 0);
    r.Rules(LinearRule);
    r.sp.CreateOutputFile();
    r.Step(2.0, 60.0, 10.0, 20.0, 2001, 3, 1, 5);
    // A row is first buffered and reaches the file only with the flush, so both calls must come
    // before the file is read.
    r.sp.BufferOutputRow(2001, 3, 1, 5);
    r.sp.FlushToDisk(1);
    std::istringstream file(kelvotest::ReadFile(r.sp.outputFileName));
    std::string header, name, again, row;
    std::getline(file, header);
    std::getline(file, name);
    std::getline(file, again);
    std::getline(file, row);
    EXPECT_EQ(name, "reservoir_1");
    EXPECT_EQ(header, again);
    std::istringstream values(row);
    std::vector<double> v;
    for (double x; values >> x;) v.push_back(x);
    // 34 columns for water and one for the single tracer, which comes last. ASSERT stops the test
    // here, since the indices below would otherwise run past the end.
    ASSERT_EQ(v.size(), 35u);
    EXPECT_EQ(v[0], 2001.0);
    EXPECT_EQ(v[3], 5.0);
    EXPECT_EQ(v[4], 0.0);                                        // no level of a plain reservoir
    // The tolerances that scale with the value allow for the digits lost when numbers are written
    // as text.
    EXPECT_NEAR(v[6], r.sp.storedVolume, 1e-6 * v[6]);           // V[m3]
    EXPECT_NEAR(v[7], 7200.0, 1e-9);                             // Qin[m3]
    EXPECT_NEAR(v[9], 2.0, 1e-9);                                // Qin[m3s]
    EXPECT_NEAR(v[10], 3600.0 * r.sp.outflow, 1e-5 * v[10]);     // Qout[m3]
    EXPECT_NEAR(v[13], 10.0, 1e-9);                              // Irrig[m3]
    EXPECT_NEAR(v[28], 20.0, 1e-9);                              // Abstr[m3]
    EXPECT_NEAR(v[34], r.sp.concentrations[1], 1e-5);
}

TEST(Reservoir, HydraulicConnectionNeedsTheLakeModel)
{
    ReservoirRun r;
    ASSERT_EQ(r.Read(Entry), 0);
    try {
        // The section has an empty table, so the connection alone causes the error. It is raised
        // while the rules are read, before a step is computed.
        r.Rules("0\nHydraulicConnection {TargetReservoir = 8; ChannelWidth = 20; ChannelBottom = 100;\n"
                "ChannelLength = 350; RoughnessCoeff = 30; }\n");
        FAIL() << "accepted";
    } catch (const KelvoError& e) {
        EXPECT_EQ(e.code(), 29);
    }
    EXPECT_NE(r.capture.Console().find("reservoir 1: the hydraulic connection to reservoir 8 needs the lake"),
              std::string::npos)
        << r.capture.Console();
}

}  // namespace

}  // namespace reservoir_test
}  // namespace
