#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "lateral/irrigation/irrigation_cell.h"
#include "setup/tables/irrigation_table.h"

namespace {
namespace irrigation_cell_test {

namespace {

using namespace irrigation;

IrrigationEntry Entry(int method, int origin, double minRatio = 0.0)
{
    IrrigationEntry entry;
    entry.method = method;
    entry.origin = origin;
    entry.MinETRtoETP = minRatio;
    entry.month.assign(1, 0);
    entry.day.assign(1, 0);
    entry.amount.assign(1, 0.0);
    return entry;
}

void AddEvent(IrrigationEntry& entry, long long month, long long day, double amount)
{
    entry.month.push_back(month);
    entry.day.push_back(day);
    entry.amount.push_back(amount);
    ++entry.tabcnt;
}

CellSoil Soil(double SB, double LOW, double HIGH, double R, double ratio = 1.0)
{
    CellSoil soil;
    soil.SB = SB;
    soil.LOW = LOW;
    soil.HIGH = HIGH;
    soil.rootDepth = R;
    soil.etrToEtp = ratio;
    return soil;
}

// Hourly steps: (HIGH - SB) * R * 1000 / 24 = 0.15 * 0.5 * 1000 / 24 = 3.125 mm per hour,
// started below LOW, kept while SB is between LOW and HIGH, stopped once SB reaches HIGH.
TEST(IrrigationDemand, SoilMoistureMethodHourlyRunsUntilRootZoneReachesHigh)
{
    const IrrigationEntry entry = Entry(3, 2);
    const StepDate hour{60.0, 7, 1};
    const double start = (0.35 - 0.2) * 0.5 * 1000.0 / 24.0;
    EXPECT_DOUBLE_EQ(CellDemand(entry, 0.0, Soil(0.2, 0.25, 0.35, 0.5), hour), start);
    EXPECT_DOUBLE_EQ(start, 3.125);
    // Still below LOW with a running irrigation: the amount of the start stays.
    EXPECT_DOUBLE_EQ(CellDemand(entry, start, Soil(0.22, 0.25, 0.35, 0.5), hour), start);
    // Between LOW and HIGH: still running; not started when none runs.
    EXPECT_DOUBLE_EQ(CellDemand(entry, start, Soil(0.3, 0.25, 0.35, 0.5), hour), start);
    EXPECT_DOUBLE_EQ(CellDemand(entry, 0.0, Soil(0.3, 0.25, 0.35, 0.5), hour), 0.0);
    // HIGH reached: stops.
    EXPECT_DOUBLE_EQ(CellDemand(entry, start, Soil(0.35, 0.25, 0.35, 0.5), hour), 0.0);
}

// Daily steps: the full fill 0.15 * 0.5 * 1000 = 75 mm, repeated each day SB is below LOW and
// stopped on the first day at or above LOW although SB is still below HIGH.
TEST(IrrigationDemand, SoilMoistureMethodDailyRepeatsWhileBelowLow)
{
    const IrrigationEntry entry = Entry(3, 2);
    const StepDate day{1440.0, 7, 1};
    EXPECT_DOUBLE_EQ(CellDemand(entry, 0.0, Soil(0.2, 0.25, 0.35, 0.5), day), 75.0);
    EXPECT_DOUBLE_EQ(CellDemand(entry, 75.0, Soil(0.24, 0.25, 0.35, 0.5), day), 75.0);
    EXPECT_DOUBLE_EQ(CellDemand(entry, 75.0, Soil(0.26, 0.25, 0.35, 0.5), day), 0.0);
}

TEST(IrrigationDemand, RatioMethodStartsBelowThresholdAndStopsAtHighOrDailyAtThreshold)
{
    const IrrigationEntry entry = Entry(4, 1, 0.6);
    const StepDate hour{60.0, 7, 1};
    const StepDate day{1440.0, 7, 1};
    const double hourly = (0.35 - 0.2) * 0.5 * 1000.0 * 60.0 / 1440.0;
    struct Case {
        double previous, SB, ratio;
        StepDate step;
        double expected;
    };
    const std::vector<Case> cases = {
        {0.0, 0.2, 0.5, hour, hourly},    // below the threshold: starts
        {2.0, 0.2, 0.5, hour, 2.0},       // running: keeps its amount
        {2.0, 0.3, 0.6, hour, 2.0},       // at the threshold, below HIGH: keeps running
        {2.0, 0.35, 0.7, hour, 0.0},      // at HIGH: stops
        {0.0, 0.3, 0.6, hour, 0.0},       // at the threshold, none running
        {75.0, 0.2, 0.6, day, 0.0},       // daily: stops at the threshold whatever SB
        {0.0, 0.2, 0.5, day, 75.0},       // daily start
        {0.0, 0.4, 0.5, hour, 0.0},       // below the threshold, wetter than HIGH: nothing, not less
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(CellDemand(entry, c.previous, Soil(c.SB, 0.25, 0.35, 0.5, c.ratio), c.step),
                         c.expected)
            << "previous " << c.previous << " SB " << c.SB << " ratio " << c.ratio;
}

TEST(IrrigationDemand, ScheduleTakesFirstElementOfTheDayAndZeroOnOtherDays)
{
    IrrigationEntry entry = Entry(1, 2);
    AddEvent(entry, 6, 15, 24.0);
    AddEvent(entry, 6, 15, 48.0);  // same date: the first wins
    AddEvent(entry, 7, 1, 12.0);
    EXPECT_DOUBLE_EQ(CellDemand(entry, 9.0, CellSoil{}, StepDate{60.0, 6, 15}), 1.0);
    EXPECT_DOUBLE_EQ(CellDemand(entry, 9.0, CellSoil{}, StepDate{1440.0, 7, 1}), 12.0);
    EXPECT_DOUBLE_EQ(CellDemand(entry, 9.0, CellSoil{}, StepDate{60.0, 6, 16}), 0.0);
    entry.method = 2;
    EXPECT_DOUBLE_EQ(CellDemand(entry, 9.0, CellSoil{}, StepDate{720.0, 6, 15}), 12.0);
}

TEST(IrrigationDemand, MethodZeroGivesNothingAndUnknownMethodKeepsGridValue)
{
    EXPECT_DOUBLE_EQ(CellDemand(Entry(0, 2), 5.0, CellSoil{}, StepDate{}), 0.0);
    EXPECT_DOUBLE_EQ(CellDemand(Entry(7, 2), 5.0, CellSoil{}, StepDate{}), 5.0);
}

TEST(IrrigationOrigin, GroundwaterIsCappedAtPumpingAndEachOriginFeedsItsStatistic)
{
    const OriginSplit ground = SplitByOrigin(kGroundwater, 8.0, 5.0);
    EXPECT_DOUBLE_EQ(ground.amount, 5.0);
    EXPECT_DOUBLE_EQ(ground.groundwater, 5.0);
    EXPECT_DOUBLE_EQ(ground.surfaceWater, 0.0);
    EXPECT_TRUE(ground.counted);
    EXPECT_DOUBLE_EQ(SplitByOrigin(kGroundwater, 3.0, 5.0).amount, 3.0);

    const OriginSplit surface = SplitByOrigin(kSurfaceWater, 8.0, 5.0);
    EXPECT_DOUBLE_EQ(surface.amount, 8.0);
    EXPECT_DOUBLE_EQ(surface.groundwater, 0.0);
    EXPECT_DOUBLE_EQ(surface.surfaceWater, 8.0);

    const OriginSplit other = SplitByOrigin(3, 8.0, 5.0);
    EXPECT_DOUBLE_EQ(other.amount, 8.0);
    EXPECT_FALSE(other.counted);
}

// The subbasin gets its reservoir share g and the delivered share I of the rest D - g.
TEST(IrrigationShortage, FactorDeliversReservoirShareAndRiverShareOfTheRest)
{
    struct Case {
        double D, g, I;
    };
    const std::vector<Case> cases = {{3.0, 0.0, 0.4}, {3.0, 1.0, 0.5}, {3.0, 3.0, 1.0}, {2.0, 0.5, 0.0}};
    for (const Case& k : cases)
        EXPECT_DOUBLE_EQ(ShortageFactor(k.D, k.g, k.I) * k.D, k.g + k.I * (k.D - k.g))
            << "D " << k.D << " g " << k.g << " I " << k.I;
    // Fully served by reservoirs: no cut; without demand nothing to cut.
    EXPECT_DOUBLE_EQ(ShortageFactor(3.0, 3.0, 1.0), 1.0);
    EXPECT_DOUBLE_EQ(ShortageFactor(0.0, 0.0, 0.3), 1.0);
}

TEST(IrrigationTracer, MixingIsThePrecipitationAndIrrigationWeightedMean)
{
    // Origin 1 mixes with the soil water, origin 2 with the river water: (F P + S A) / (P + A).
    EXPECT_DOUBLE_EQ(MixedConcentration(kGroundwater, 3.0, 1.0, 2.0, 10.0, -1.0),
                     (2.0 * 3.0 + 10.0 * 1.0) / 4.0);
    EXPECT_DOUBLE_EQ(MixedConcentration(kSurfaceWater, 0.0, 2.0, 2.0, 7.0, -1.0), 7.0);
    // Other origins keep the flux grid's value.
    EXPECT_DOUBLE_EQ(MixedConcentration(5, 3.0, 1.0, 2.0, 10.0, -1.0), -1.0);
    // Without water: the input concentration when it rains, else 0.
    EXPECT_DOUBLE_EQ(MixedConcentration(kSurfaceWater, 3.0, 0.0, 2.0, 10.0, -1.0), 2.0);
    EXPECT_DOUBLE_EQ(MixedConcentration(kSurfaceWater, 0.0, 0.0, 2.0, 10.0, -1.0), 0.0);
}

}  // namespace

}  // namespace irrigation_cell_test
}  // namespace
