/*
 * Checks the snow interception step of a forest canopy and the solver for the canopy temperature,
 * one cell at a time. ColdCell supplies the weather, CanopySnowInterceptionStep changes the cell
 * in place, and Imbalance compares the water before and after. The step overwrites inputs such as
 * snowfall, rainfall and humidity, so the tests keep the starting values they need in variables of
 * their own. The solver tests start from BalanceCell, which runs the interception step first and
 * then adds the values for the energy balance.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "snow/canopy_cell_state.h"
#include "snow/canopy_snow.h"
#include "snow/snow_point_functions.h"

namespace {
namespace canopy_snow_test {

namespace {

// A cold forest cell of LAI 4 with the given snowfall and no snow in the canopy.
CanopyCellState ColdCell(double snowfall)
{
    // The leaf area index of 4 is not set here; it is the default of CanopyCellState, and the
    // expected values below rely on it.
    CanopyCellState cell;
    cell.airTemperature = 263.16;
    cell.dailyMeanTemperature = 265.16;
    // The daily mean lies 8 degrees below freezing, and -8 / 3 = -2.67 is held at the lower bound
    // of -2.
    cell.dailyTemperatureShift = std::clamp((cell.dailyMeanTemperature - 273.16) / 3.0, -2.0, 2.0);
    cell.relativeHumidity = 80.0;
    cell.stepPrecipitation = snowfall;
    cell.snowfall = snowfall;
    cell.shortwave = 150.0;
    cell.windSpeed = 3.0;
    cell.cloudCover = 0.5;
    return cell;
}

// Water of the step: what came in and was stored equals what left and is stored now.
double Imbalance(const CanopyCellState& after, double precipitation, double previousLoad)
{
    // After the step, snowfall and rainfall are what reaches the ground, with unloaded snow and
    // drip already in them. Adding meltUnloading or meltDrip here would count that water twice.
    return precipitation + previousLoad -
           (after.snowfall + after.rainfall + after.sublimation + after.canopyLoad);
}

TEST(CanopySnowInterception, BareCanopyInterceptsTheClosedFormShareOfSnowfall)
{
    for (const double p : {0.5, 5.0, 30.0}) {
        CanopyCellState cell = ColdCell(p);
        CanopySnowInterceptionStep(cell);
        // 17.6 is the capacity of 4.4 per unit of leaf area times 4. For a snowfall of 5 the
        // canopy catches 12.32 * (1 - exp(-5 / 17.6)) = 3.05 and the ground gets 1.95.
        const double intercepted = 0.7 * 17.6 * (1.0 - std::exp(-p / 17.6));
        // Cold: no melt, so the ground gets the snowfall less the interception.
        EXPECT_NEAR(cell.snowfall, p - intercepted, 1e-12) << p;
        // Sublimation is taken out of the caught snow within the same step, so only the sum of
        // both equals the interception.
        EXPECT_NEAR(cell.canopyLoad + cell.sublimation, intercepted, 1e-12) << p;
        EXPECT_GT(cell.sublimation, 0.0);
        EXPECT_EQ(cell.meltDrip, 0.0);
        EXPECT_NEAR(Imbalance(cell, p, 0.0), 0.0, 1e-12);
    }
}

TEST(CanopySnowInterception, NoLoadMeansNoSublimationAndASnowFreeAlbedo)
{
    CanopyCellState cell = ColdCell(0.0);
    // Age and albedo start away from their snow-free values, so the checks below fail if the step
    // leaves them alone when there is no load.
    cell.canopySnowAlbedo = 0.5;
    cell.canopySnowAge = 3.0;
    CanopySnowInterceptionStep(cell);
    EXPECT_EQ(cell.sublimation, 0.0);
    EXPECT_EQ(cell.canopyLoad, 0.0);
    EXPECT_EQ(cell.canopySnowAge, 0.0);
    EXPECT_EQ(cell.canopySnowAlbedo, cell.minAlbedo);
}

TEST(CanopySnowInterception, MeltUnloadsTwoPointThreePartsOfSnowPerPartOfDrip)
{
    CanopyCellState cell = ColdCell(0.0);
    // Air at 7 degrees above freezing, strong sun and an old load of 10 make sure that there is
    // melt; without it the ratio below would divide by zero.
    cell.airTemperature = 280.16;
    cell.dailyMeanTemperature = 279.16;
    cell.previousLoad = 10.0;
    cell.shortwave = 400.0;
    cell.relativeHumidity = 60.0;
    cell.rainfall = 1.0;
    cell.stepPrecipitation = 1.0;
    CanopySnowInterceptionStep(cell);
    ASSERT_GT(cell.meltDrip, 0.0);
    EXPECT_NEAR(cell.meltUnloading / cell.meltDrip, 2.3, 1e-12);
    EXPECT_EQ(cell.relativeHumidity, 100.0);
    EXPECT_NEAR(cell.rainfall, 1.0 + cell.meltDrip, 1e-12);
    EXPECT_NEAR(cell.snowfall, cell.meltUnloading, 1e-12);  // no snowfall: all ground snow is unloaded
    EXPECT_NEAR(Imbalance(cell, 1.0, 10.0), 0.0, 1e-12);
}

TEST(CanopySnowInterception, WaterBalanceClosesOverRandomCells)
{
    // The fixed seed repeats the same cells in each run, so an index printed on failure can be
    // looked at again.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < 500; ++i) {
        CanopyCellState cell;
        const double p = 20.0 * unit(random);
        // Runs from about 15 degrees below freezing to 10 above, so that cells with and without
        // melt are met.
        cell.airTemperature = 258.0 + 25.0 * unit(random);
        cell.dailyMeanTemperature = cell.airTemperature + 4.0 * (unit(random) - 0.5);
        cell.relativeHumidity = 30.0 + 70.0 * unit(random);
        cell.stepPrecipitation = p;
        // Snowfall and rainfall have to add up to p, because Imbalance takes p as the water that
        // came in.
        SplitRainSnow(cell.snowfall, cell.rainfall, cell.airTemperature - 273.16, 0.5, 1.0, p);
        cell.shortwave = 600.0 * unit(random);
        cell.windSpeed = 8.0 * unit(random);
        cell.cloudCover = unit(random);
        cell.leafAreaIndex = 0.2 + 6.0 * unit(random);
        // The old load starts within the capacity, for example at most 8.8 for a leaf area index
        // of 2; otherwise the upper bound checked below need not hold.
        cell.previousLoad = 4.4 * cell.leafAreaIndex * unit(random);
        cell.canopySnowAlbedo = 0.1 + 0.7 * unit(random);
        cell.canopySnowAge = 3.0 * unit(random);
        const double previous = cell.previousLoad;
        CanopySnowInterceptionStep(cell);
        ASSERT_NEAR(Imbalance(cell, p, previous), 0.0, 1e-10) << i;
        ASSERT_GE(cell.canopyLoad, 0.0);
        ASSERT_LE(cell.canopyLoad, 4.4 * cell.leafAreaIndex + 1e-12);
    }
}

TEST(CanopySnowInterception, SparseCanopyWithoutClosurePassesTheSkyLongwave)
{
    CanopyCellState cell = ColdCell(0.0);
    cell.leafAreaIndex = 0.1;  // 0.29 ln(0.1) + 0.55 < 0
    // Computed before the step, from the air above the canopy. The closure would be 0.29 ln(0.1) +
    // 0.55 = -0.12 and counts as none, so the sky's long wave arrives undiminished.
    const double sky = IncomingLongwave(cell.airTemperature, cell.relativeHumidity, 0.0, cell.cloudCover);
    const double air = cell.airTemperature;
    CanopySnowInterceptionStep(cell);
    EXPECT_NEAR(cell.longwave, sky, 1e-12);
    EXPECT_EQ(cell.airTemperature, air);  // no closure: sub-canopy air as above
}

// A cell after its canopy step, ready for the energy balance.
CanopyCellState BalanceCell()
{
    CanopyCellState cell = ColdCell(2.0);
    CanopySnowInterceptionStep(cell);
    cell.canopyAlbedo = 0.3;
    cell.groundAlbedo = 0.8;
    cell.surfaceTemperatureBelow = 268.0;
    cell.shortwaveAbove = 250.0;
    // The present and previous canopy temperatures are equal, so there is no change of stored heat
    // at the starting point.
    cell.canopyTemperature = cell.airTemperature + 0.5;
    cell.previousCanopyTemperature = cell.airTemperature + 0.5;
    return cell;
}

TEST(SolveCanopyTemperature, BisectionEndsWithASmallResidualWithinFortyEvaluations)
{
    CanopyCellState cell = BalanceCell();
    SolveCanopyTemperature(cell);
    // 666 marks a search that found no sign change, so it is ruled out before the residual is
    // judged.
    ASSERT_NE(cell.balanceResidual, 666.0);
    CanopyCellState check = cell;
    // Evaluated on a copy so that the solver's result stays as it is. Exact equality requires the
    // stored residual to belong to the final temperature and not to an earlier step of the
    // bisection.
    const double residual = CanopyEnergyBalanceResidual(check);
    EXPECT_LT(std::fabs(residual), 1.0);
    EXPECT_EQ(residual, cell.balanceResidual);
    EXPECT_LE(cell.residualEvaluations, 40);
    EXPECT_NEAR(cell.canopyMinusAir, cell.canopyTemperature - cell.aboveCanopyTemperature, 1e-12);
    // Long wave below: emitted by the canopy plus the sky's share that the canopy lets through.
    const double tau = std::exp(-0.41 * cell.leafAreaIndex);
    const double sky = IncomingLongwave(cell.aboveCanopyTemperature, cell.aboveCanopyHumidity,
                                        cell.stepPrecipitation, cell.cloudCover);
    // With a leaf area index of 4, tau is exp(-1.64) = 0.19: a fifth of the sky's long wave
    // passes, and the canopy emits the rest at its own temperature by the Stefan-Boltzmann law.
    EXPECT_NEAR(cell.longwave, (1 - tau) * 0.98 * 5.67e-8 * std::pow(cell.canopyTemperature, 4) + tau * sky,
                1e-9);
}

TEST(SolveCanopyTemperature, WithoutASignChangeTheCanopyTakesTheAirTemperatureAndResidual666)
{
    CanopyCellState cell = BalanceCell();
    // With the residual positive over the whole search range, bisection has no interval to halve.
    cell.previousCanopyTemperature = 2000.0;  // heat storage keeps the residual positive
    SolveCanopyTemperature(cell);
    EXPECT_EQ(cell.balanceResidual, 666.0);
    EXPECT_EQ(cell.canopyTemperature, cell.airTemperature);
}

TEST(SolveCanopyTemperature, LowCanopyKeepsItsStartingTemperature)
{
    CanopyCellState cell = BalanceCell();
    // Low enough for the solver to skip the search. The residual of -2000 marks this case, but the
    // long wave below is still worked out, from the starting temperature.
    cell.canopyHeight = 3.0;
    const double start = cell.canopyTemperature;
    SolveCanopyTemperature(cell);
    EXPECT_EQ(cell.canopyTemperature, start);
    EXPECT_EQ(cell.balanceResidual, -2000.0);
    const double tau = std::exp(-0.41 * cell.leafAreaIndex);
    const double sky = IncomingLongwave(cell.aboveCanopyTemperature, cell.aboveCanopyHumidity,
                                        cell.stepPrecipitation, cell.cloudCover);
    EXPECT_NEAR(cell.longwave, (1 - tau) * 0.98 * 5.67e-8 * std::pow(start, 4) + tau * sky, 1e-9);
}

}  // namespace

}  // namespace canopy_snow_test
}  // namespace
