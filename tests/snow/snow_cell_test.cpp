// The point model of the snow cover: melt of the index methods against their closed forms,
// the energy-balance components against textbook values, and the cases of one cell.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "snow/snow_cell.h"

namespace {
namespace snow_cell_test {

namespace {

// Stands for "no temperature": Pack starts both temperatures at it, and the tests expect it back
// from the energy-balance methods once no snow is left.
constexpr double Nodata = -9999.0;
// Offset between degC and K for the expected values, so 5 degC is 278.16 K. Another offset would
// shift the fourth-power radiation terms by more than the 1e-9 tolerances allow.
constexpr double Freezing = 273.16;

// The coefficients are chosen so that two formulas agree: C0 = 3, and C1 + C2 * wind = 2 + 0.5 * 2
// = 3 at the wind of Mild. Both give 3 * 5 / 24 = 0.625 mm in an hour at 5 degC.
SnowCellParameters Hourly(int method)
{
    SnowCellParameters p;
    p.method = method;
    // Both fields describe the same step and must be changed together: 60 min with 24 steps a day
    // here, 1440 min with 1 step in the day-long test.
    p.stepMinutes = 60.0;
    p.stepsPerDay = 24.0;
    p.C0 = 3.0;
    p.C1 = 2.0;
    p.C2 = 0.5;
    p.T0 = 0.0;
    p.T0R = 0.0;
    // A zone of zero width makes the split a hard switch: all snow up to and including T0R, all
    // rain just above it.
    p.transzone = 0.0;
    return p;
}

// An albedo of 0.7 leaves 0.3 of the radiation to the snow, so the default 200 becomes the 60 W/m2
// that the energy-balance tests write as 0.3 * 200.
SnowCellForcing Mild(double temperature, double precipitation)
{
    SnowCellForcing f;
    f.temperature = temperature;
    f.precipitation = precipitation;
    f.wind = 2.0;
    f.humidity = 0.7;
    f.radiation = 200.0;
    f.cloudiness = 0.5;
    f.albedo = 0.7;
    return f;
}

// Tests that need a known pack temperature must set it after this call.
SnowCellState Pack(double solid, double liquid)
{
    SnowCellState s;
    s.solid = solid;
    s.liquid = liquid;
    s.snowTemperature = s.surfaceTemperature = Nodata;
    return s;
}

// Forcing and state are taken by value because ComputeSnowCell writes into both. The caller's
// copies stay as they were and just the melt comes back.
double Melt(const SnowCellParameters& p, SnowCellForcing f, SnowCellState s = Pack(50.0, 0.0))
{
    SnowCellResult result;
    return ComputeSnowCell(p, f, s, 1.0, false, result);
}

TEST(SnowCell, IndexMethodsMeltAsTheirClosedForms)
{
    // About 9.15 hPa. The method 3 case passes no vapour pressure and is expected to use this
    // saturation value, while the method 4 cases use the pressure they are given.
    const double es5 = 6.1078 * std::exp(21.874 * 5.0 / (5.0 + 265.5));
    const double factor = 2.0 + 0.5 * 2.0;
    struct Case {
        const char* name;
        int method;
        double precipitation, vapourPressure, rmf;
        bool correction;
        double expected;
    };
    // Precipitation selects the formula of methods 3 and 4: 1 mm takes the rain equation, 0.05 mm
    // or none the radiation index. The rainy method 4 case sums 0.125 + 0.625 + 0.546 + 0.03 =
    // 1.326 mm. With 1 hPa the vapour term is -0.965, the sum falls below zero and the melt is cut
    // to 0.
    const std::vector<Case> cases = {
        {"degree-day", 1, 0.0, 0.0, 0.0, false, 0.625},
        {"degree-day of a slide method", 8, 0.0, 0.0, 0.0, false, 0.625},
        {"wind", 2, 0.0, 0.0, 0.0, false, 0.625},
        {"wind of a deposition method", 13, 0.0, 0.0, 0.0, false, 0.625},
        {"rainy rain-on-snow",
         3, 1.0, 0.0, 2.0, false,
         0.6 * 5.0 / 24.0 + factor * 5.0 / 24.0 + (es5 - 6.11) * factor / (0.662 * 24.0) + 0.006 * 1.0 * 5.0},
        {"rainy with vapour pressure",
         4, 1.0, 9.0, 2.0, false,
         0.6 * 5.0 / 24.0 + factor * 5.0 / 24.0 + (9.0 - 6.11) * factor / (0.662 * 24.0) + 0.006 * 1.0 * 5.0},
        // Air far below saturation at 0 degC would give a negative melt: nothing melts.
        {"rainy with dry air", 4, 1.0, 1.0, 2.0, false, 0.0},
        {"dry radiation index", 3, 0.05, 0.0, 2.0, false, 2.0 * 5.0 / 24.0},
        {"dry with exposure correction", 4, 0.0, 9.0, 2.0, true, 2.0 * 1.2 * 5.0 / 24.0},
    };
    for (const Case& c : cases) {
        SnowCellParameters p = Hourly(c.method);
        p.currentRMF = c.rmf;
        SnowCellForcing f = Mild(5.0, c.precipitation);
        f.vapourPressure = c.vapourPressure;
        f.hasRadiationCorrection = c.correction;
        // Set in all cases, but expected to count only with the flag: the last case then scales by
        // 1.2, halfway between 1 and 1.4, and the other dry case stays uncorrected.
        f.radiationCorrection = 1.4;
        EXPECT_NEAR(Melt(p, f), c.expected, 1e-12) << c.name;
    }
    // The weight scales the melt.
    SnowCellForcing f = Mild(5.0, 0.0);
    SnowCellState s = Pack(50.0, 0.0);
    SnowCellResult result;
    EXPECT_NEAR(ComputeSnowCell(Hourly(1), f, s, 0.25, false, result), 0.25 * 0.625, 1e-15);
}

// A single mean temperature would lose melt: 0.6 * 6 - 0.4 * 2 = 2.8 degC gives 8.4 mm instead of
// 10.8, because the cold part would cancel warmth that has already melted snow.
TEST(SnowCell, EachTemperatureOfADayLongStepMeltsOverItsOwnPart)
{
    // Degree-day, daily, C0 3 mm/(degC day): 6 degC over the lit 0.6 of the day and -2 degC over
    // the dark 0.4 melt 0.6 x 3 x 6 = 10.8 mm (the night melts nothing).
    struct Case {
        double lit, day, night, expected;
    };
    // The second case swaps the temperatures, so the melt comes from the dark part: 0.4 * 3 * 6 =
    // 7.2 mm. The last two give one part a weight of zero, which must add nothing.
    for (const Case c : {Case{0.6, 6.0, -2.0, 10.8}, Case{0.6, -2.0, 6.0, 0.4 * 3 * 6}, Case{1.0, 6.0, -2.0, 18.0},
                         Case{0.0, 6.0, -2.0, 0.0}}) {
        SnowCellParameters p = Hourly(1);
        p.stepMinutes = 1440.0;
        p.stepsPerDay = 1.0;
        StepPart parts[2];
        DayAndNightParts(c.day, c.night, c.lit, 1.0 - c.lit, parts);
        // One state passes through both parts, so the second starts from what the first left. The
        // forcing is built anew for each part because the computation writes into it.
        SnowCellState s = Pack(50.0, 0.0);
        double melt = 0.0;
        for (const StepPart& part : parts) {
            SnowCellForcing f = Mild(part.temperature, 0.0);
            SnowCellResult result;
            // Each melt is already scaled by the weight of its part, so the sum is the melt of the
            // whole day.
            melt += ComputeSnowCell(p, f, s, part.weight, false, result);
        }
        EXPECT_NEAR(melt, c.expected, 1e-12) << "lit " << c.lit << ", day " << c.day << ", night " << c.night;
    }
}

// The air temperature equals T0 and T0R exactly, which checks that both comparisons are strict.
// The 4 mm of water and a CRFR of 2 make a wrong refreezing show up in the storages.
TEST(SnowCell, AtTheMeltThresholdNothingMeltsOrRefreezes)
{
    for (int method : {1, 2, 3, 4, 8, 14}) {
        SnowCellParameters p = Hourly(method);
        p.T0 = 1.0;
        p.T0R = 1.0;
        p.CRFR = 2.0;
        p.currentRMF = 3.0;
        SnowCellForcing f = Mild(1.0, 0.0);
        SnowCellState s = Pack(20.0, 4.0);
        SnowCellResult result;
        EXPECT_EQ(ComputeSnowCell(p, f, s, 1.0, false, result), 0.0) << method;
        EXPECT_EQ(s.solid, 20.0) << method;
        EXPECT_EQ(s.liquid, 4.0) << method;
    }
    // Below the threshold methods 3 and 4 refreeze, at most the water present.
    SnowCellParameters p = Hourly(3);
    p.CRFR = 2.0;
    p.currentRMF = 3.0;
    SnowCellForcing f = Mild(-4.0, 0.0);
    SnowCellState s = Pack(20.0, 4.0);
    SnowCellResult result;
    ComputeSnowCell(p, f, s, 1.0, false, result);
    // Refreezing is CRFR * currentRMF * 4 degC / 24 = 2 * 3 * 4 / 24 = 1 mm, moved from the liquid
    // to the solid storage.
    EXPECT_DOUBLE_EQ(s.liquid, 3.0);
    EXPECT_DOUBLE_EQ(s.solid, 21.0);
    // The same product is now 50 mm, so the limit is the 4 mm of water present, and the sum of 24
    // mm is kept.
    p.CRFR = 100.0;
    // The first run has changed the pack, so it is filled again before the second.
    s = Pack(20.0, 4.0);
    ComputeSnowCell(p, f, s, 1.0, false, result);
    EXPECT_EQ(s.liquid, 0.0);
    EXPECT_EQ(s.solid, 24.0);
}

// The zone reaches transzone to either side of T0R. With T0R = 1 and transzone = 2 it runs from -1
// to 3 degC, and at 0 degC the snow fraction is (3 - 0) / 4 = 0.75, which makes 6 mm of snow and 2
// mm of rain out of 8.
TEST(SnowCell, PrecipitationSplitsAtTheThresholdWithinTheTransitionZone)
{
    struct Case {
        double T0R, transzone, temperature, snowFraction;
    };
    for (const Case& c : std::vector<Case>{{0.0, 0.0, 0.0, 1.0},
                                           {0.0, 0.0, 1e-9, 0.0},
                                           {1.0, 2.0, -1.0, 1.0},
                                           {1.0, 2.0, 0.0, 0.75},
                                           {1.0, 2.0, 3.0, 0.0}}) {
        SnowCellParameters p = Hourly(1);
        p.T0R = c.T0R;
        p.transzone = c.transzone;
        // A melt threshold above all the case temperatures keeps melt out, so the storages can be
        // compared with the split amounts directly.
        p.T0 = 10.0;
        SnowCellForcing f = Mild(c.temperature, 8.0);
        SnowCellState s = Pack(0.0, 0.0);
        SnowCellResult result;
        ComputeSnowCell(p, f, s, 1.0, false, result);
        EXPECT_DOUBLE_EQ(result.snowFraction, c.snowFraction) << c.temperature;
        EXPECT_DOUBLE_EQ(f.snowAmount, 8.0 * c.snowFraction);
        EXPECT_DOUBLE_EQ(f.rainAmount, 8.0 * (1.0 - c.snowFraction));
        EXPECT_DOUBLE_EQ(s.solid, f.snowAmount);
        EXPECT_DOUBLE_EQ(s.liquid, f.rainAmount);
    }
}

TEST(SnowCell, EnergyBalanceComponentsMatchTextbookValues)
{
    // Saturation over water at 5 degC (Sonntag 8.717 hPa) and over ice at -10 degC (2.599).
    EXPECT_NEAR(AirSaturationVapourPressure(5.0), 8.729, 0.0005);
    // The formula may differ from the table value by 0.3 %; the line before pins the formula
    // itself much closer.
    EXPECT_NEAR(AirSaturationVapourPressure(5.0) / 8.717, 1.0, 0.003);
    EXPECT_NEAR(AirSaturationVapourPressure(-10.0), 2.597, 0.0005);
    EXPECT_NEAR(IceSaturationVapourPressure(-10.0), 2.599, 0.003);
    EXPECT_NEAR(StandardPressure(1000.0), 898.76, 0.005);
    EXPECT_DOUBLE_EQ(StandardPressure(0.0), 1013.25);

    // Long wave of the sky at 5 degC, 70 %, cloudiness 0.5 (coefficient 0.17).
    const double Tk = 278.16;
    const double e = 0.7 * 6.1078 * std::exp(17.08085 * 5.0 / (5.0 + 234.175));
    // Clear-sky part. Clouds multiply it by 1 + k * cloudiness squared, with k = 0.08, 0.17 and
    // 0.2 at cloudiness 0.2, 0.5 and 0.6. In the calls below a third argument above zero raises
    // the last k to 0.24, and the fifth argument scales the whole sum.
    const double clear = 5.67e-8 * std::pow(Tk, 4) * (0.61 + 0.05 * std::sqrt(e));
    EXPECT_NEAR(SnowCoverIncomingLongwave(Tk, e, 0.0, 0.5, 1.0), clear * (1.0 + 0.17 * 0.25), 1e-9);
    EXPECT_NEAR(SnowCoverIncomingLongwave(Tk, e, 0.0, 0.5, 1.0), 259.59, 0.005);
    EXPECT_NEAR(SnowCoverIncomingLongwave(Tk, e, 0.0, 0.2, 1.0), clear * (1.0 + 0.08 * 0.04), 1e-9);
    EXPECT_NEAR(SnowCoverIncomingLongwave(Tk, e, 0.0, 0.6, 1.0), clear * (1.0 + 0.2 * 0.36), 1e-9);
    EXPECT_NEAR(SnowCoverIncomingLongwave(Tk, e, 0.3, 0.6, 1.0), clear * (1.0 + 0.24 * 0.36), 1e-9);
    EXPECT_NEAR(SnowCoverIncomingLongwave(Tk, e, 0.0, 0.5, 0.8), 0.8 * 259.59, 0.005);

    // Wet bulb at 5 degC, 50 %, sea level, against the root of the psychrometer equation.
    const double e50 = 0.5 * AirSaturationVapourPressure(5.0);
    int steps = 0;
    const double Tw = WetBulbTemperature(5.0, e50, 0.0, steps);
    EXPECT_NEAR(Tw, 1.3492, 0.00005);
    // Pins the path of the iteration as well as its result: another step size or stopping rule
    // would change the count even if the temperature stayed within tolerance.
    EXPECT_EQ(steps, 13);
    // Positive where t lies above the wet bulb and negative below it, which is what the bisection
    // relies on to choose a side.
    const auto psychrometer = [&](double t) {
        return 6.1115 * std::exp(22.46 * t / (272.62 + t)) - 0.00066 * 1013.25 * (5.0 - t) * (1.0 + 0.00115 * t) -
               e50;
    };
    double lo = -10.0, hi = 5.0;
    // The midpoint replaces the upper bound where the residual is positive, otherwise the lower
    // one. A hundred halvings of a 15 K interval go down to the precision of a double.
    for (int i = 0; i < 100; ++i) (psychrometer(0.5 * (lo + hi)) > 0.0 ? hi : lo) = 0.5 * (lo + hi);
    EXPECT_NEAR(lo, 1.3357, 0.0001);
    // The iteration stops about 0.0135 K from the true root (1.3492 against 1.3357), hence the
    // wide tolerance.
    EXPECT_NEAR(Tw, lo, 0.03);
}

TEST(SnowCell, SeasonalFactorFollowsItsSineWithTheApproximateDay)
{
    // N = day in January, day + (month - 1) * days of the month otherwise.
    const auto expected = [](double N) { return 2.0 + 1.0 * std::sin((N - 80.0) * 0.017214206); };
    // The first two arguments are the ends of the range: 1 and 3 give a mean of 2 and an amplitude
    // of 1. The sine crosses its mean at N = 80 and has a period of 365 days.
    EXPECT_DOUBLE_EQ(SeasonalFactor(1.0, 3.0, 21, 1), expected(21));
    EXPECT_DOUBLE_EQ(SeasonalFactor(1.0, 3.0, 10, 2), expected(10 + 28));
    // The approximate day differs from the calendar: 21 March becomes 21 + 2 * 31 = 83, not 80.
    // Counting true days would break this expectation.
    EXPECT_DOUBLE_EQ(SeasonalFactor(1.0, 3.0, 21, 3), expected(21 + 2 * 31));
    EXPECT_DOUBLE_EQ(SeasonalFactor(1.0, 3.0, 1, 6), expected(1 + 5 * 30));
    // Equal ends leave no amplitude, so the date has no effect.
    EXPECT_DOUBLE_EQ(SeasonalFactor(4.0, 4.0, 17, 9), 4.0);
}

// An energy-balance cell of method 7 with hourly steps.
struct EnergyCell {
    SnowCellParameters p = Hourly(7);
    // At -5 degC the cell lies below the threshold of 0 and takes the cold branch unless a test
    // replaces the forcing.
    SnowCellForcing f = Mild(-5.0, 0.0);
    SnowCellState s = Pack(30.0, 0.0);
    SnowCellResult result;
    // Unlike Melt, this works on the members themselves, so tests can inspect forcing, state and
    // result afterwards. A second call starts from the changed forcing and pack.
    double Run(double w = 1.0, bool glacierPart = false)
    {
        return ComputeSnowCell(p, f, s, w, glacierPart, result);
    }
};

TEST(SnowCell, CellCasesOfTheSnowComputation)
{
    {  // The deposition index raises precipitation and snow; canopy snow adds to the snow.
        EnergyCell cell;
        cell.f.precipitation = 10.0;
        cell.f.depositionIndex = 0.5;
        cell.f.extraSnow = 2.0;
        cell.Run();
        // The raised amount, 10 * (1 + 0.5) = 15, is written back into the forcing. The 2 mm of
        // canopy snow go into the snow amount alone, giving 17.
        EXPECT_DOUBLE_EQ(cell.f.precipitation, 15.0);
        EXPECT_DOUBLE_EQ(cell.f.snowAmount, 17.0);
        EXPECT_DOUBLE_EQ(cell.result.snowAdded, 17.0);
    }
    {  // A method without the deposition index leaves the precipitation as it is.
        EnergyCell cell;
        cell.p.method = 5;
        cell.f.precipitation = 10.0;
        cell.f.depositionIndex = 0.5;
        cell.Run();
        EXPECT_EQ(cell.f.precipitation, 10.0);
        EXPECT_EQ(cell.f.snowAmount, 10.0);
    }
    {  // An open lake takes all precipitation as rain.
        EnergyCell cell;
        cell.f.precipitation = 4.0;
        // At -5 degC the same 4 mm would otherwise be snow.
        cell.f.openLake = true;
        cell.Run();
        EXPECT_EQ(cell.result.snowFraction, 0.0);
        EXPECT_EQ(cell.f.rainAmount, 4.0);
        EXPECT_EQ(cell.f.snowAmount, 0.0);
    }
    {  // Rain without snow: no melt, no temperatures, the rain goes to the liquid storage.
        for (int method : {1, 3, 5, 7, 11}) {
            EnergyCell cell;
            cell.p.method = method;
            cell.f = Mild(4.0, 3.0);
            cell.s = Pack(0.0, 0.0);
            // Temperatures left from an earlier pack; the energy-balance methods must clear them
            // when no snow lies.
            cell.s.snowTemperature = 270.0;
            cell.s.surfaceTemperature = 268.0;
            EXPECT_EQ(cell.Run(), 0.0) << method;
            EXPECT_EQ(cell.s.liquid, 3.0);
            if (method > 4) {
                EXPECT_EQ(cell.s.snowTemperature, Nodata);
                EXPECT_EQ(cell.s.surfaceTemperature, Nodata);
            }
        }
    }
    {  // A glacier part neither splits nor corrects again and ignores the canopy snow.
        EnergyCell cell;
        cell.f.precipitation = 10.0;
        cell.f.depositionIndex = 0.5;
        cell.f.extraSnow = 2.0;
        // The split is handed over ready made. 6 + 1 differs from the 10 mm of precipitation, so a
        // second split or correction would show. The weight of 0.5 applies to what is added: 3 mm
        // of snow and 0.5 mm of rain.
        cell.f.snowAmount = 6.0;
        cell.f.rainAmount = 1.0;
        cell.Run(0.5, true);
        EXPECT_EQ(cell.f.precipitation, 10.0);
        EXPECT_EQ(cell.f.snowAmount, 6.0);
        EXPECT_EQ(cell.result.snowAdded, 3.0);
        EXPECT_EQ(cell.result.rainAdded, 0.5);
    }
}

TEST(SnowCell, SublimationLargerThanTheStorageEmptiesItExactly)
{
    EnergyCell cell;
    cell.f = Mild(-2.0, 0.0);
    cell.f.humidity = 0.05;
    // Strong wind and very dry air demand more than the 0.01 mm of snow, so the storage sets the
    // limit.
    cell.f.wind = 30.0;
    cell.s = Pack(0.01, 0.0);
    cell.Run();
    // Compared with exact zero: a rounding residue would leave a pack that still counts as snow
    // and keeps its temperatures.
    EXPECT_EQ(cell.s.solid, 0.0);
    EXPECT_DOUBLE_EQ(cell.result.sublimated, 0.01);
    EXPECT_DOUBLE_EQ(cell.s.sublimation, 0.01);
    EXPECT_EQ(cell.s.total, 0.0);
    EXPECT_EQ(cell.s.snowTemperature, Nodata);
    // The same above the threshold (a melt step sublimating through dry air).
    EnergyCell warm;
    warm.f = Mild(0.5, 0.0);
    warm.f.humidity = 0.05;
    warm.f.wind = 30.0;
    warm.f.radiation = 1000.0;
    warm.s = Pack(0.01, 0.0);
    warm.Run();
    EXPECT_EQ(warm.s.solid, 0.0);
    EXPECT_DOUBLE_EQ(warm.s.sublimation, 0.01);
}

// The sublimation a computation reports is what it took from (or, negative, gave to) the
// solid storage, whatever the state held before: the two parts of a long step and the
// glacier part's pack add up their own.
TEST(SnowCell, SublimationReportedIsThatOfTheComputation)
{
    struct Case {
        const char* name;
        double temperature, humidity, solid;
    };
    for (const Case c :
         {Case{"condensation in a melt step", 5.0, 1.0, 30.0}, Case{"no snow, warm", 5.0, 0.7, 0.0},
          Case{"no snow, cold", -5.0, 0.7, 0.0}, Case{"sublimation in a cold step", -5.0, 0.3, 30.0}}) {
        EnergyCell cell;
        cell.f = Mild(c.temperature, 0.0);
        cell.f.humidity = c.humidity;
        cell.s = Pack(c.solid, 0.0);
        cell.s.sublimation = 7.0;  // what the grid held from an earlier step
        cell.Run();
        // The 7 mm set before must be overwritten, not added to.
        EXPECT_EQ(cell.s.sublimation, cell.result.sublimated) << c.name;
        // Condensation counts as negative sublimation and so raises the storage. Melt has no term
        // here even in the melt step: ComputeSnowCell returns it and the solid storage still
        // contains it.
        EXPECT_DOUBLE_EQ(c.solid + cell.result.snowAdded - cell.result.sublimated, cell.s.solid) << c.name;
    }
}

TEST(SnowCell, ColdPackWithWaterTakesTheMeltingSurfaceAndRefreezes)
{
    EnergyCell cell;
    cell.f = Mild(-8.0, 0.0);
    cell.f.radiation = 0.0;
    cell.f.cloudiness = 0.0;
    cell.s = Pack(30.0, 2.0);
    cell.s.snowTemperature = 268.0;
    cell.Run();
    // Water in the pack fixes the surface at the melting point, so one evaluation of the balance
    // is enough and no iteration follows.
    EXPECT_EQ(cell.result.evaluations, 1);
    EXPECT_EQ(cell.s.surfaceTemperature, Freezing);
    EXPECT_GT(cell.result.refrozen, 0.0);
    EXPECT_EQ(cell.s.energyBalance, 0.0);
    // Refreezing only moves water between the storages, so their sum of 32 mm changes by
    // sublimation alone.
    EXPECT_NEAR(cell.s.solid + cell.s.liquid, 32.0 - cell.result.sublimated, 1e-12);
    EXPECT_NEAR(cell.s.liquid, 2.0 - cell.result.refrozen, 1e-12);
    // With heat transfer and layered snow the iteration goes on and nothing refreezes here.
    EnergyCell coupled = cell;
    coupled.p.heatTransfer = coupled.p.layeredSnow = true;
    // The copy carries over the state the first run left, so the pack and its temperature are set
    // again.
    coupled.s = Pack(30.0, 2.0);
    coupled.s.snowTemperature = 268.0;
    coupled.Run();
    EXPECT_GT(coupled.result.evaluations, 1);
    EXPECT_EQ(coupled.result.refrozen, 0.0);
    EXPECT_EQ(coupled.s.snowTemperature, 268.0);
}

TEST(SnowCell, ColdSurfaceTemperatureIsBoundedAfterTheIteration)
{
    // Far more absorbed radiation than the iteration's 150 steps of 10 K can balance.
    EnergyCell hot;
    hot.f.radiation = 1e11;
    hot.f.albedo = 0.0;
    hot.Run();
    // The first evaluation plus 150 steps. A count below 151 is how the other tests recognise that
    // the iteration converged.
    EXPECT_EQ(hot.result.evaluations, 151);
    EXPECT_EQ(hot.s.surfaceTemperature, Freezing);

    // A clear, calm, dry night: the surface balances far below the air, and is held at 13 K.
    EnergyCell night;
    night.f = Mild(-5.0, 0.0);
    night.f.radiation = 0.0;
    night.f.cloudiness = 0.0;
    // Without wind the exchange factor 0.098 * wind + 0.18 falls to 0.18, which leaves little heat
    // from the air to hold the surface up.
    night.f.wind = 0.0;
    night.f.humidity = 0.2;
    night.Run();
    const double Tk = -5.0 + Freezing;
    const double e = 0.2 * IceSaturationVapourPressure(-5.0);
    const double longwave = SnowCoverIncomingLongwave(Tk, e, 0.0, 0.0, 1.0);
    // The surface balance without absorbed radiation. It falls as Ts rises, so a positive value
    // means that the root lies higher and the lower bound moves up.
    const auto residual = [&](double Ts) {
        return longwave - 5.67e-8 * std::pow(Ts, 4) + 18.85 * 0.18 * (Tk - Ts) +
               32.82 * 0.18 * (e - IceSaturationVapourPressure(Ts - Freezing)) + 1.0;
    };
    double lo = 150.0, hi = Tk;
    for (int i = 0; i < 100; ++i) (residual(0.5 * (lo + hi)) > 0.0 ? lo : hi) = 0.5 * (lo + hi);
    // Makes sure that the unbounded root really lies below the limit; otherwise the next check
    // would not test the bound.
    ASSERT_LT(lo, Tk - 13.0);
    EXPECT_DOUBLE_EQ(night.s.surfaceTemperature, Tk - 13.0);
    // The iteration did converge, so the value comes from the bound and not from running out of
    // steps.
    EXPECT_LT(night.result.evaluations, 151);
    // The snow temperature moves towards the surface, not past it.
    EXPECT_LT(night.s.snowTemperature, Tk);
    EXPECT_GE(night.s.snowTemperature, Tk - 13.0);
}

TEST(SnowCell, ColdSurfaceConvergesToTheRootOfTheBalance)
{
    EnergyCell cell;
    cell.f = Mild(-6.0, 0.0);
    cell.f.cloudiness = 0.8;
    cell.f.radiation = 50.0;
    cell.Run();
    const double Tk = -6.0 + Freezing;
    const double e = 0.7 * IceSaturationVapourPressure(-6.0);
    // Cloud coefficient for a cloudiness of 0.8, whose square is the 0.64 in the next expression.
    const double k = 0.2;
    const double longwave = 5.67e-8 * std::pow(Tk, 4) * (0.61 + 0.05 * std::sqrt(e)) * (1.0 + k * 0.64);
    const double fu = 0.098 * 2.0 + 0.18;
    const auto residual = [&](double Ts) {
        return 0.3 * 50.0 + longwave - 5.67e-8 * std::pow(Ts, 4) + 18.85 * fu * (Tk - Ts) +
               32.82 * fu * (e - IceSaturationVapourPressure(Ts - Freezing)) + 1.0;
    };
    // The iteration stops at a small remaining balance, so the test puts the surface temperature
    // back into the equation and allows 0.25 W/m2 instead of comparing temperatures.
    EXPECT_LE(std::fabs(residual(cell.s.surfaceTemperature)), 0.25);
    EXPECT_LT(cell.result.evaluations, 151);
    // Sublimation from the final latent heat.
    const double latent = 32.82 * fu * (e - IceSaturationVapourPressure(cell.s.surfaceTemperature - Freezing));
    // A negative latent flux leaves the snow. Dividing its energy over 3600 s by the heat of
    // sublimation gives mm: -10 W/m2 would take about 0.013 mm in the hour.
    EXPECT_NEAR(cell.result.sublimated, -latent * 3600.0 / 2835500.0, 1e-12);
}

TEST(SnowCell, WetBulbBelowZeroTurnsTheSurplusIntoSublimation)
{
    EnergyCell cell;
    cell.f = Mild(1.0, 0.0);
    cell.f.humidity = 0.3;
    cell.f.radiation = 800.0;
    cell.s = Pack(30.0, 0.0);
    int steps = 0;
    const double e = 0.3 * AirSaturationVapourPressure(1.0);
    // The premise of the test: the air is above 0 degC, but dry enough for the wet bulb not to be.
    ASSERT_LE(WetBulbTemperature(1.0, e, 0.0, steps), 0.0);
    EXPECT_EQ(cell.Run(0.5), 0.0);
    EXPECT_EQ(cell.s.energyBalance, 0.0);
    EXPECT_EQ(cell.s.snowTemperature, Freezing);
    EXPECT_EQ(cell.s.surfaceTemperature, Freezing);
    // V = (L*3600*w/2835500 - w*3600*Q/2835500)*w with the step's balance Q at 273.16 K.
    const double fu = 0.098 * 2.0 + 0.18;
    const double Tk = 1.0 + Freezing;
    const double latent = 32.82 * fu * (e - 6.1071);
    const double Q = 0.3 * 800.0 + SnowCoverIncomingLongwave(Tk, e, 0.0, 0.5, 1.0) - 5.67e-8 * std::pow(Freezing, 4) +
                     18.85 * fu * (Tk - Freezing) + latent + 1.0;
    // There has to be a surplus, or the absence of melt would prove nothing.
    ASSERT_GT(Q, 0.0);
    const double V = (latent * 3600.0 * 0.5 / 2835500.0 - 0.5 * 3600.0 * Q / 2835500.0) * 0.5;
    // V is the change of the solid storage and is negative here, so the sublimation is reported
    // with the opposite sign and the pack loses the same amount.
    EXPECT_NEAR(cell.s.sublimation, -V, 1e-12);
    EXPECT_NEAR(cell.s.solid, 30.0 + V, 1e-12);
}

TEST(SnowCell, WarmEnergyBalanceMeltsTheHeatAboveFreezing)
{
    EnergyCell cell;
    cell.f = Mild(6.0, 0.0);
    // Moist air keeps the wet bulb above zero, so the surplus goes into melt and not into
    // sublimation as in the test before.
    cell.f.humidity = 0.9;
    cell.s = Pack(30.0, 0.0);
    // Starting at the melting point means that no heat is spent on warming the pack first.
    cell.s.snowTemperature = Freezing;
    const double fu = 0.098 * 2.0 + 0.18;
    const double Tk = 6.0 + Freezing;
    const double e = 0.9 * AirSaturationVapourPressure(6.0);
    const double Q = 0.3 * 200.0 + SnowCoverIncomingLongwave(Tk, e, 0.0, 0.5, 1.0) - 5.67e-8 * std::pow(Freezing, 4) +
                     18.85 * fu * (Tk - Freezing) + 32.82 * fu * (e - 6.1071) + 1.0;
    // The hour's heat first warms the 30 mm pack on paper: 100 W/m2 would lift it by 360000 /
    // 63000 = 5.7 K. The excess over freezing is then turned into melt, 360000 / 337500 = 1.07 mm
    // in that example.
    const double Tsn = Freezing + 3600.0 * Q / (2100.0 * 30.0);
    EXPECT_NEAR(cell.Run(), (Tsn - Freezing) * 2100.0 * 30.0 / 337500.0, 1e-12);
    EXPECT_NEAR(cell.s.energyBalance, Q, 1e-9);
    // The excess has gone into melt, so the pack is back at the melting point, while the balance
    // itself stays reported.
    EXPECT_EQ(cell.s.snowTemperature, Freezing);
}

}  // namespace

}  // namespace snow_cell_test
}  // namespace
