// Sub-step control, zone arithmetic, linear storages, the storage section and the head
// update of one cell of the surface routing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "framework/model_object.h"
#include "lateral/surface_routing/sr_head_iteration.h"
#include "lateral/surface_routing/sr_step.h"
#include "lateral/surface_routing/sr_storage.h"
#include "lateral/surface_routing/sr_zones.h"
#include "support/error_code.h"
#include "support/test_log.h"

namespace {
namespace sr_step_test {

using kelvotest::ErrorCodeOf;

namespace {

struct ClockRun {
    double first;   // length of the first sub-step (s)
    double later;   // length of the later ones
    int count;      // sub-steps run
    int U;          // stable sub-steps counted
};

ClockRun RunClock(double M, double minSub, double maxSub, double stable)
{
    sr_step::SubStepClock clock(M, minSub, maxSub);
    ClockRun run{clock.Length(), 0.0, 0, 0};
    while (clock.Running()) {
        if (run.count == 0) run.U = clock.SetStableLength(stable);
        run.later = clock.Length();
        clock.Advance();
        ++run.count;
    }
    return run;
}

}  // namespace

TEST(SurfaceRoutingSubSteps, FirstSubStepIsTheShortestAndTheRestFitTheSoilSubStep)
{
    const ClockRun hour = RunClock(3600, 10, 600, 100);
    EXPECT_EQ(hour.first, 10.0);
    EXPECT_EQ(hour.later, 3600.0 / 37);
    EXPECT_EQ(hour.count, 37);
    EXPECT_EQ(hour.U, 38);  // 3600 / (3600 / 37) counts as 37 whole sub-steps
    // The shortest allowed sub-step is the soil sub-step: one sub-step of its whole length.
    const ClockRun whole = RunClock(3600, 3600, 3600, 100);
    EXPECT_EQ(whole.first, 3600.0);
    EXPECT_EQ(whole.count, 1);
    // Nothing moving: the longest allowed; a stable length below the shortest: the shortest.
    EXPECT_EQ(RunClock(3600, 10, 600, 1e36).later, 600.0);
    const ClockRun fast = RunClock(3600, 10, 600, 2);
    EXPECT_EQ(fast.later, 10.0);
    EXPECT_EQ(fast.count, 360);
    // The river exchange counts the first sub-step with the shortest length, later ones with
    // the fitted one.
    sr_step::SubStepClock clock(3600, 10, 600);
    EXPECT_EQ(clock.Used(), 10.0);
    clock.SetStableLength(100);
    clock.Advance();
    EXPECT_EQ(clock.Used(), 3600.0 / 37);
    EXPECT_EQ(clock.Elapsed(), 3600.0 / 37);
}

TEST(SurfaceRoutingSubSteps, HeadIterationRoutesTheWholeSoilSubStep)
{
    // The head iteration moves the first sub-step's water over the shortest length; the rest
    // of the hour goes in equal sub-steps no longer than the fitted stable length, and the
    // lengths add up to the hour.
    const struct {
        double stable, later;
        int count;
    } cases[] = {{100, 3590.0 / 37, 38}, {1e36, 3590.0 / 6, 7}, {2, 10.0, 360}};
    for (const auto& k : cases) {
        sr_step::SubStepClock clock(3600, 10, 600, true);
        double routed = 0.0, first = 0.0, later = 0.0;
        int count = 0;
        while (clock.Running()) {
            const double length = clock.Length();
            if (count == 0) {
                clock.SetStableLength(k.stable);
                first = length;
                EXPECT_EQ(clock.Length(), length) << "the running sub-step keeps its length";
            } else {
                later = length;
            }
            EXPECT_EQ(clock.Used(), length);
            routed += length;
            clock.Advance();
            ++count;
        }
        EXPECT_EQ(first, 10.0) << k.stable;
        EXPECT_NEAR(later, k.later, 1e-9) << k.stable;
        EXPECT_EQ(count, k.count) << k.stable;
        EXPECT_NEAR(routed, 3600.0, 1e-9) << k.stable;
    }
    // The shortest sub-step is the whole soil sub-step: one sub-step.
    sr_step::SubStepClock whole(3600, 3600, 3600, true);
    whole.SetStableLength(100);
    whole.Advance();
    EXPECT_FALSE(whole.Running());
    EXPECT_EQ(whole.Elapsed(), 3600.0);
}

TEST(SurfaceRoutingSubSteps, RefreshMarkAndOutflowCap)
{
    EXPECT_EQ(sr_step::NextRefreshMark(0, 38, 3600, 600), 6);  // 0 + 38 / 6
    EXPECT_EQ(sr_step::NextRefreshMark(6, 38, 3600, 600), 12);
    const struct {
        double held, outflow, factor;
    } cases[] = {{2.0, 1.0, 1.0}, {1.0, 4.0, 0.25}, {0.0, 3.0, 0.0}, {0.0, 0.0, 1.0}, {-1.0, 2.0, 0.0}};
    for (const auto& c : cases) EXPECT_EQ(sr_step::OutflowCap(c.held, c.outflow), c.factor) << c.held;
}

// Three subbasins: the surface water at the start and end of a sub-step (m summed over their
// cells) and the outflow of their river cells (mm). The river cells hand on what the
// catchment's surface lost: a subbasin's own loss by its outflow while each keeps its water;
// the loss of one without outflow, or the gain of one from another, spread over all. What
// the shares cannot place (a loss no river cell receives, a gain beyond what they would
// receive) stays with the land's water, so that the water of the start is the land's water
// at the end and what the river cells received.
TEST(SurfaceRoutingSubSteps, RiverCellsHandOnWhatTheSurfaceOfTheCatchmentLostAndTheLandKeepsTheRest)
{
    const struct {
        const char* what;
        double start[3], end[3], river[3];
        double share[3];  // expected, 1/1
        double unplaced;  // expected, mm
    } cases[] = {
        {"each keeps its water", {0.010, 0.004, 0.0}, {0.006, 0.003, 0.0}, {2.0, 0.5, 0.0}, {2.0, 2.0, 0.0}, 0.0},
        {"the third has no river",
         {0.010, 0.004, 0.003},
         {0.006, 0.003, 0.0},
         {2.0, 0.5, 0.0},
         {2.0 + 1.2, 2.0 + 1.2, 0.0},
         0.0},
        {"the second gains from the third",
         {0.010, 0.004, 0.003},
         {0.006, 0.005, 0.0},
         {2.0, 0.5, 0.0},
         {2.0 + 0.8, 0.8, 0.0},
         0.0},
        {"the second gains from the first",
         {0.010, 0.004, 0.0},
         {0.006, 0.005, 0.0},
         {2.0, 0.5, 0.0},
         {1.5, 0.0, 0.0},
         0.0},
        {"nothing flows", {0.010, 0.004, 0.0}, {0.010, 0.004, 0.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, 0.0},
        {"the surface loses and no river cell receives",
         {0.010, 0.004, 0.0},
         {0.006, 0.003, 0.0},
         {0.0, 0.0, 0.0},
         {0.0, 0.0, 0.0},
         5.0},
        {"the surface gains and no river cell receives",
         {0.004, 0.004, 0.0},
         {0.005, 0.004, 0.0},
         {0.0, 0.0, 0.0},
         {0.0, 0.0, 0.0},
         -1.0},
        {"the surface gains more than its river cells would receive",
         {0.010, 0.004, 0.0},
         {0.009, 0.007, 0.0},
         {2.0, 0.5, 0.0},
         {0.0, 0.0, 0.0},
         -2.0},
    };
    for (const auto& k : cases) {
        ZoneRecord river[4] = {};
        double lost[4] = {}, share[4] = {}, total = 0.0, start = 0.0, held = 0.0;
        for (int i = 1; i <= 3; ++i) {
            lost[i] = (k.start[i - 1] - k.end[i - 1]) * 1000;
            river[i].sx = k.river[i - 1];
            total += lost[i];
            start += k.start[i - 1] * 1000;
            held += k.end[i - 1] * 1000;
        }
        const double unplaced = sr_step::RiverShares(lost, river, 3, share);
        EXPECT_NEAR(unplaced, k.unplaced, 1e-12) << k.what;
        double handed = 0.0;
        for (int i = 1; i <= 3; ++i) {
            EXPECT_NEAR(share[i], k.share[i - 1], 1e-12) << k.what << " " << i;
            handed += share[i] * k.river[i - 1];
        }
        EXPECT_NEAR(handed + unplaced, total, 1e-12) << k.what;
        const double factor = sr_step::LandWaterFactor(unplaced, held);
        EXPECT_GE(factor, 0.0) << k.what;
        EXPECT_NEAR(held * factor + handed, start, 1e-12) << k.what;
    }
    // Without water on the land nothing is scaled.
    EXPECT_EQ(sr_step::LandWaterFactor(3.0, 0.0), 1.0);
}

// A land cell keeps the load its own faces leave it over the water it keeps, within the
// concentrations of what it held and got; the land's load is then made whole by each cell's
// room towards its bounds, and only beyond the room of all cells past them.
TEST(SurfaceRoutingSubSteps, TheLandKeepsItsLoadWithinEachCellsBounds)
{
    const struct {
        double load, water, lowest, highest;
        double target;  // expected
    } cells[] = {
        {5.0, 2.0, 1.0, 3.0, 2.5},  // within its bounds
        {9.0, 3.0, 1.0, 2.5, 2.5},  // 3 above its highest
        {0.5, 1.0, 1.0, 2.0, 1.0},  // 0.5 below its lowest
        {4.0, 0.0, 1.0, 2.0, 1.0},  // keeps no water
        {-1.0, 2.0, 1.0, 0.0, 0.0}, // nothing bounds it: no water held, none brought in
    };
    sr_step::LandCellTracer own[5];
    sr_step::LandTracerSums land{};
    for (int i = 0; i < 5; ++i) {
        own[i] = sr_step::OwnFaceTracer(cells[i].load, cells[i].water, cells[i].lowest, cells[i].highest);
        EXPECT_EQ(own[i].target, cells[i].target) << i;
        land.water += cells[i].water;
        land.load += own[i].target * cells[i].water;
        land.roomUp += (own[i].highest - own[i].target) * cells[i].water;
        land.roomDown += (own[i].target - own[i].lowest) * cells[i].water;
    }
    ASSERT_DOUBLE_EQ(land.load, 13.5);
    ASSERT_DOUBLE_EQ(land.roomUp, 2.0);
    ASSERT_DOUBLE_EQ(land.roomDown, 7.5);
    const struct {
        const char* what;
        double residual;
        bool withinBounds;
    } cases[] = {
        {"nothing to make whole", 0.0, true},     {"a gain within the room", 1.5, true},
        {"a gain filling the room", 2.0, true},   {"a loss within the room", -3.0, true},
        {"a gain beyond the room", 3.2, false},   {"a loss beyond the room", -8.0, false},
        {"a loss of all the load", -13.5, false},
    };
    for (const auto& k : cases) {
        double kept = 0.0;
        for (int i = 0; i < 5; ++i) {
            const double C = sr_step::KeptConcentration(own[i], k.residual, land);
            kept += C * cells[i].water;
            EXPECT_GE(C, 0.0) << k.what << " cell " << i;
            if (k.residual == 0) {
                EXPECT_EQ(C, own[i].target) << k.what << " cell " << i;
            }
            if (k.withinBounds) {
                EXPECT_GE(C, own[i].lowest) << k.what << " cell " << i;
                EXPECT_LE(C, own[i].highest) << k.what << " cell " << i;
            } else if (k.residual > 0) {
                EXPECT_GT(C, own[i].highest) << k.what << " cell " << i;
            } else {
                EXPECT_LE(C, own[i].lowest) << k.what << " cell " << i;
            }
        }
        EXPECT_NEAR(kept, land.load + k.residual, 1e-12) << k.what;
    }
}

// Two subbasins with two land cells each; the surface's load at the start of the sub-step,
// what the land cells hold at the end, and the load arriving at each subbasin's river cells.
// The load the river shares cannot place stays on the land, also when the land's water is
// scaled to keep the water they cannot place: land load before = land load after + what the
// river cells receive.
TEST(SurfaceRoutingSubSteps, TheLandKeepsTheTracerLoadTheRiverSharesCannotPlace)
{
    const struct {
        const char* what;
        double start[2];     // concentration x mm
        double arriving[2];  // concentration x mm
        double factor;       // on the land's water (LandWaterFactor)
        double unplaced;     // expected
    } cases[] = {
        {"nothing unplaced", {14.0, 12.0}, {2.0, 0.5}, 1.0, 0.0},
        {"a loss while no river cell receives", {20.0, 14.0}, {0.0, 0.0}, 1.0, 13.0},
        {"a gain while no river cell receives", {6.0, 4.0}, {0.0, 0.0}, 1.0, -11.0},
        {"a gain beyond the river shares", {14.0, 5.0}, {2.0, 0.5}, 1.0, -2.0},
        {"a loss, the land's water kept by a factor", {20.0, 14.0}, {0.0, 0.0}, 1.2, 13.0},
        {"a loss, the land's water scaled down", {20.0, 14.0}, {0.0, 0.0}, 0.5, 13.0},
        {"a gain, the land's water scaled down", {6.0, 4.0}, {0.0, 0.0}, 0.9, -11.0},
    };
    // Per subbasin two cells: mixed concentration and water held at the end (mm); the faces of
    // each cell leave it its mixed concentration, between 0 and 3.
    const double mixed[2][2] = {{2.0, 1.0}, {0.0, 2.0}};
    const double held[2][2] = {{4.0, 3.0}, {5.0, 5.0}};  // loads 11 and 10
    for (const auto& k : cases) {
        double lost[3] = {}, share[3] = {}, landLoad = 0.0, before = 0.0;
        ZoneRecord river[3] = {};
        sr_step::LandCellTracer own[2][2];
        sr_step::LandTracerSums land{};
        for (int i = 0; i < 2; ++i) {
            lost[i + 1] = k.start[i];
            river[i + 1].sx = k.arriving[i];
            before += k.start[i];
            for (int j = 0; j < 2; ++j) {
                lost[i + 1] -= mixed[i][j] * held[i][j];
                landLoad += mixed[i][j] * held[i][j];
                const double w = held[i][j] * k.factor;
                own[i][j] = sr_step::OwnFaceTracer(mixed[i][j] * w, w, 0.0, 3.0);
                land.water += w;
                land.load += own[i][j].target * w;
                land.roomUp += (own[i][j].highest - own[i][j].target) * w;
                land.roomDown += (own[i][j].target - own[i][j].lowest) * w;
            }
        }
        const double unplaced = sr_step::RiverShares(lost, river, 2, share);
        EXPECT_NEAR(unplaced, k.unplaced, 1e-12) << k.what;
        double after = share[1] * k.arriving[0] + share[2] * k.arriving[1];
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j) {
                const double C = sr_step::KeptConcentration(own[i][j], landLoad + unplaced - land.load, land);
                EXPECT_GE(C, 0.0) << k.what;
                if (unplaced == 0 && k.factor == 1.0) {
                    EXPECT_EQ(C, mixed[i][j]) << k.what;
                }
                after += C * held[i][j] * k.factor;
            }
        EXPECT_NEAR(after, before, 1e-12) << k.what;
    }
}

// The land's water ran off in a sub-step while no river cell received any: the land holds
// nothing at the end, and gets the water back by what each cell held at the start, each cell
// its own load with it. Three land cells, the first two in subbasin 1.
TEST(SurfaceRoutingSubSteps, TheLandGetsBackTheWaterThatRanOffWhileNoRiverCellReceived)
{
    const double start[3] = {3.0, 0.0, 7.0};          // mm
    const double concentration[3] = {2.0, 5.0, 1.0};  // at the start; loads 6, 0 and 7
    const double lost[3] = {0.0, 3.0, 7.0}, loadLost[3] = {0.0, 6.0, 7.0};  // per subbasin
    double share[3] = {};
    double loadShare[3] = {};
    const ZoneRecord river[3] = {};
    const double unplaced = sr_step::RiverShares(lost, river, 2, share);
    const double unplacedLoad = sr_step::RiverShares(loadLost, river, 2, loadShare);
    const sr_step::LandWater land = sr_step::KeepOnLand(unplaced, 0.0, 10.0);
    sr_step::LandCellTracer own[3];
    sr_step::LandTracerSums sums{};
    for (int i = 0; i < 3; ++i) {
        const double v = start[i] * land.givenBack;  // it held nothing at the end
        // No face carried anything: what the cell held at the start bounds it.
        own[i] = sr_step::OwnFaceTracer(start[i] * concentration[i], v, start[i] > 0 ? concentration[i] : 1.0,
                                        start[i] > 0 ? concentration[i] : 0.0);
        sums.water += v;
        sums.load += own[i].target * v;
    }
    double water = 0.0, load = 0.0;
    for (int i = 0; i < 3; ++i) {
        const double v = start[i] * land.givenBack;
        const double C = v > 0 ? sr_step::KeptConcentration(own[i], unplacedLoad - sums.load, sums) : 0.0;
        if (v > 0) {
            EXPECT_DOUBLE_EQ(C, concentration[i]) << i;
        }
        water += v;
        load += C * v;
    }
    EXPECT_NEAR(start[0] + start[1] + start[2] - water, 0.0, 1e-12);
    EXPECT_NEAR(land.held, water, 1e-12);
    double loadBefore = 0.0;
    for (int i = 0; i < 3; ++i) loadBefore += start[i] * concentration[i];
    EXPECT_NEAR(loadBefore - load, 0.0, 1e-12);
    // A land that holds water at the end keeps it by LandWaterFactor; a loss of water the land
    // held at neither time stays lost.
    const sr_step::LandWater wet = sr_step::KeepOnLand(2.0, 8.0, 10.0);
    EXPECT_EQ(wet.factor, sr_step::LandWaterFactor(2.0, 8.0));
    EXPECT_EQ(wet.givenBack, 0.0);
    EXPECT_DOUBLE_EQ(wet.held, 10.0);
    const sr_step::LandWater dry = sr_step::KeepOnLand(2.0, 0.0, 0.0);
    EXPECT_EQ(dry.factor, 1.0);
    EXPECT_EQ(dry.givenBack, 0.0);
}

TEST(SurfaceRoutingZones, AdvanceMovesEveryZoneOneOnAndCumulationCountsFromTheFarEnd)
{
    ZoneRecord z[4] = {{1, 1, 0, 0.1, 1}, {2, 20, 1, 0.2, 2}, {3, 30, 2, 0.3, 3}, {4, 40, 3, 0.4, 4}};
    sr_zones::AdvanceZones(z, 3);
    EXPECT_EQ(z[0].sx, 1.0);  // zone 0 never moves
    EXPECT_EQ(z[1].sx, 30.0);
    EXPECT_EQ(z[1].n, 3.0);
    EXPECT_EQ(z[1].zoneCode, 1.0);
    EXPECT_EQ(z[1].rel, 0.2);
    EXPECT_EQ(z[2].RelCellSum, 4.0);
    EXPECT_EQ(z[3].sx, 0.0);
    EXPECT_EQ(z[3].n, 0.0);
    EXPECT_EQ(z[3].rel, 0.4);
    ZoneRecord c[4] = {{9, 0, 0, 0, 9}, {1, 0, 1, 0, 1}, {2, 0, 2, 0, 2}, {4, 0, 3, 0, 4}};
    sr_zones::CumulateZones(c, 3);
    EXPECT_EQ(c[1].n, 7.0);
    EXPECT_EQ(c[2].RelCellSum, 6.0);
    EXPECT_EQ(c[3].n, 4.0);
    EXPECT_EQ(c[0].n, 9.0);
    EXPECT_EQ(sr_zones::ZoneMean({0, 5, 1, 1, 0}), 0.0);  // no weight: nothing released
    EXPECT_EQ(sr_zones::ZoneMean({0, 5, 1, 1, 2}), 2.5);
}

TEST(SurfaceRoutingStorages, LinearStorageReleasesAPulseAsOneMinusBToTheN)
{
    // A constant equal to the step: 1 - e^-1 of the first inflow leaves in the first step.
    const double b = std::exp(-60.0 / 60.0);
    EXPECT_NEAR(sr_zones::StorageOutflow(1.0, 0.0, b), 0.632121, 1e-6);
    // A unit pulse: released after N steps 1 - b^N, held b^N, and the content formula
    // closes the balance step by step.
    const double bb = std::exp(-60.0 / 300.0);
    double out = 0.0, released = 0.0, content = 0.0;
    for (int N = 1; N <= 40; ++N) {
        const double before = content;
        const double in = N == 1 ? 1.0 : 0.0;
        out = sr_zones::StorageOutflow(in, out, bb);
        released += out;
        content = sr_zones::StorageContent(out, bb);
        EXPECT_NEAR(released, 1 - std::pow(bb, N), 1e-12) << N;
        EXPECT_NEAR(content - before, in - out, 1e-12) << N;
    }
    // Very short constant: outflow equals inflow.
    EXPECT_NEAR(sr_zones::StorageOutflow(2.5, 7.0, std::exp(-60.0 / 1e-3)), 2.5, 1e-15);
    // Tracers: the water-weighted mix, 0 without water.
    EXPECT_DOUBLE_EQ(sr_zones::StorageTracer(1.0, 4.0, 2.0, 1.0, 0.5, 1.5), (1 * 4 * 0.5 + 2 * 1 * 0.5) / 1.5);
    EXPECT_EQ(sr_zones::StorageTracer(0.0, 4.0, 0.0, 1.0, 0.5, 0.0), 0.0);
}

namespace {

FlowTimeState SampleState()
{
    FlowTimeState s;
    s.lastFlowTimeZone = {0.0, 3.0, 1.0};
    s.Allocate(1);
    for (int t = 0; t <= 1; ++t)
        for (int k = 1; k <= 2; ++k) {
            for (int l = 0; l <= s.Zones(k); ++l) {
                s.zoneFZT_QD[t][k][l] = {l + 0.1 * t, 1.0 / 3 + l, double(l), 0.1 * l, 7.0 / 11 * l};
                s.zoneFZT_QI[t][k][l] = {2.0 * l, std::sqrt(2.0) * l, double(l), 0.2 * l, l * 1e-17};
            }
            s.QDd[t][k] = 1.0 / 7 + k;
            s.QIi[t][k] = 1e300 / 3 * t;
        }
    return s;
}

struct StorageReader {
    kelvotest::LogCapture capture;
    ModelObject reader;
    StorageReader()
    {
        reader.log = &capture.log;
        reader.ModuleName = "SurfaceRoutingModel";
    }
    // Reads text (after its header line) into state.
    int Read(const std::string& text, FlowTimeState& state)
    {
        std::FILE* file = std::tmpfile();
        std::fputs(text.c_str(), file);
        std::rewind(file);
        char header[1201];
        if (!std::fgets(header, sizeof header, file)) header[0] = '\0';
        const int code = ErrorCodeOf([&] { ReadSurfaceRoutingStorage(reader, file, state); });
        std::fclose(file);
        return code;
    }
};

std::string Written(const FlowTimeState& s)
{
    std::FILE* file = std::tmpfile();
    WriteSurfaceRoutingStorage(file, s);
    std::string text(static_cast<std::size_t>(std::ftell(file)), '\0');
    std::rewind(file);
    const std::size_t read = std::fread(&text[0], 1, text.size(), file);
    std::fclose(file);
    text.resize(read);
    return text;
}

}  // namespace

TEST(SurfaceRoutingStorageSection, WrittenSectionReadsBackBitForBit)
{
    const FlowTimeState written = SampleState();
    const std::string text = Written(written);
    EXPECT_EQ(text.rfind("[SurfaceRoutingModel]\n2 (number of subasins)\n1 (number of tracers)\n0 (0=runoff", 0), 0u);
    EXPECT_NE(text.find("2 1 (zone 2 and maxzeit)\n"), std::string::npos);
    EXPECT_NE(text.find("(QDd[1][2])\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 3), ")\n\n");
    FlowTimeState read;
    read.lastFlowTimeZone = written.lastFlowTimeZone;
    read.Allocate(1);
    StorageReader r;
    ASSERT_EQ(r.Read(text, read), 0) << r.capture.Console();
    for (int t = 0; t <= 1; ++t)
        for (int k = 1; k <= 2; ++k) {
            // Zone 0 is not stored.
            for (int l = 1; l <= written.Zones(k); ++l) {
                EXPECT_EQ(std::memcmp(&read.zoneFZT_QD[t][k][l], &written.zoneFZT_QD[t][k][l], sizeof(ZoneRecord)), 0);
                EXPECT_EQ(std::memcmp(&read.zoneFZT_QI[t][k][l], &written.zoneFZT_QI[t][k][l], sizeof(ZoneRecord)), 0);
            }
            EXPECT_EQ(read.zoneFZT_QD[t][k][0].sx, 0.0);
            EXPECT_EQ(read.QDd[t][k], written.QDd[t][k]);
            EXPECT_EQ(read.QIi[t][k], written.QIi[t][k]);
        }
}

TEST(SurfaceRoutingStorageSection, MismatchesAndUnreadableValuesFailWith71NamingTheField)
{
    const std::string good = Written(SampleState());
    const auto replace = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // The value before a line's comment made unreadable.
    const auto unreadable = [&](const std::string& comment, const std::string& values = "x ") {
        std::string text = good;
        const std::size_t end = text.find(comment), start = text.rfind('\n', end) + 1;
        text.replace(start, end - start, values);
        return text;
    };
    const struct {
        std::string text, message;
    } cases[] = {
        {replace("2 (number of subasins)", "3 (number of subasins)"),
         "reading number of subbasins:\nvalue in actual control is:   2\nbut value in storage file is: 3"},
        {replace("1 (number of tracers)", "0 (number of tracers)"), "reading number of tracers:"},
        {replace("1 (0=runoff, 1...9", "2 (0=runoff, 1...9"), "reading actual tracers(0=runoff)"},
        {replace("2 1 (zone 2 and maxzeit)", "2 2 (zone 2 and maxzeit)"),
         "reading maxzeit of actual subbasin:\nvalue in actual control is:   1\nbut value in storage file is: 2"},
        {replace("1 3 (zone 1 and maxzeit)", "2 3 (zone 1 and maxzeit)"), "reading actual zone:"},
        {unreadable("(zoneFZT_QI.n", "1 2 3 4 "),
         "number of fields for zonal statistics QI:\nvalue in actual control is:   5\nbut value in storage file is: 4"},
        {unreadable("(QDd[0][1])"), "reading QDd[0][1]: unreadable value"},
        {unreadable("(QIi[1][1])"), "reading QIi[1][1]: unreadable value"},
        {good.substr(0, good.find("(QIi[1][2])") - 30), "QIi[1][2]"},
    };
    for (const auto& c : cases) {
        FlowTimeState state = SampleState();
        StorageReader r;
        EXPECT_EQ(r.Read(c.text, state), 71) << c.message;
        EXPECT_NE(r.capture.Console().find("error in storage file content reading "), std::string::npos);
        EXPECT_NE(r.capture.Console().find(c.message), std::string::npos) << r.capture.Console();
    }
}

TEST(SurfaceRoutingStorageSection, NumbersReadInPartAreRefusedWith71NamingFieldAndText)
{
    const std::string good = Written(SampleState());
    // The first value of the line that ends with comment, given as value.
    const auto first = [&](const std::string& comment, const std::string& value) {
        std::string text = good;
        const std::size_t end = text.find(comment), start = text.rfind('\n', end) + 1;
        text.replace(start, text.find(' ', start) - start, value);
        return text;
    };
    const struct {
        std::string text, message;
    } refused[] = {
        {first("(QDd[0][1])", "3,5"), "3,5 is out of range for QDd[0][1] (a finite number)"},
        {first("(QIi[1][2])", "1.2.3"), "1.2.3 is out of range for QIi[1][2]"},
        {first("(QIi[1][2])", "nan"), "nan is out of range for QIi[1][2]"},
        {first("(zoneFZT_QD.n", "0x"), "0x is out of range for number of fields for zonal statistics QD"},
        {first("(number of subasins)", "2,0"), "2,0 is out of range for number of subbasins (a whole number)"},
        {first("(zone 2 and maxzeit)", "2x"), "2x is out of range for actual zone (a whole number)"},
    };
    for (const auto& c : refused) {
        FlowTimeState state = SampleState();
        StorageReader r;
        EXPECT_EQ(r.Read(c.text, state), 71) << c.message;
        EXPECT_NE(r.capture.Console().find("storage content file, section [SurfaceRoutingModel]: " + c.message),
                  std::string::npos)
            << r.capture.Console();
    }
    // Other spellings of the same numbers read as written.
    for (const std::string& text : {first("(number of subasins)", "2.0"), first("(QDd[0][1])", "+1e-3")}) {
        FlowTimeState state = SampleState();
        StorageReader r;
        EXPECT_EQ(r.Read(text, state), 0) << r.capture.Console();
    }
}

TEST(SurfaceRoutingHeadIteration, EffectiveLevelsOfNeighbours)
{
    const double S = 10.3, V = 10.0;  // the cell: head and ground
    const struct {
        bool missing, river;
        double P, R, level, depth;
    } cases[] = {
        {true, false, 0, 0, S, S - V},         // outside the raster: the cell's own level
        {false, true, 99, 98, V, 0.0},         // river: the cell's ground
        {false, false, 11.2, 11.0, S + 0.2, 0.2},  // ground above the cell's water: its depth on our level
        {false, false, 9.5, 9.4, V, 0.0},      // our ground above its water
        {false, false, 10.2, 10.1, 10.2, 0.1}, // else its head
    };
    for (const auto& c : cases) {
        const sr_head::EffectiveLevel e = sr_head::Effective(S, V, c.missing, c.river, c.P, c.R);
        EXPECT_NEAR(e.level, c.level, 1e-12) << c.P;
        EXPECT_NEAR(e.depth, c.depth, 1e-12) << c.P;
    }
    const double K[4] = {0.0, 2.0, 0.0, 0.5}, l[4] = {0.0, 10.0, 0.0, 12.0};
    EXPECT_DOUBLE_EQ(sr_head::NewHead(400, 10, 11.0, K, l, 9.0), (40 * 11.0 + 20 + 6) / (40 + 2.5));
    const double none[4] = {}, negative[4] = {-40, 0, 0, 0};
    EXPECT_EQ(sr_head::NewHead(400, 10, 11.0, none, l, 9.0), 11.0);
    EXPECT_EQ(sr_head::NewHead(400, 10, 11.0, negative, l, 9.0), 9.0);  // a zero denominator: the ground
    EXPECT_EQ(sr_head::FaceCoefficient(0.0, 0.0), 0.0);
    EXPECT_DOUBLE_EQ(sr_head::FaceCoefficient(1.0, 3.0), 1.5);
}

}  // namespace sr_step_test
}  // namespace
