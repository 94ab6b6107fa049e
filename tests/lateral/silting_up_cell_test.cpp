/*
 * Checks the silting-up computation for single cells, without a raster or control file. Most tests
 * take the input of LoamCell, change a few values and pass it to ComputeCell, which updates the
 * CellState carried from step to step and fills a CellOutput. The result is -1 on success,
 * otherwise the index of the statement that failed. Method 1 runs with empty Statements, method 3
 * with the list and parser held by a StatementRun. Rain energy, time since tillage and the tracer
 * functions are called directly with literal values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "lateral/silting_up/formula_parser.h"
#include "lateral/silting_up/silting_up_cell.h"

namespace {
namespace silting_up_cell_test {

namespace {

using namespace silting_up;

// Sand, silt and clay 0.4, 0.4, 0.2; 10 mm in 60 minutes on a cover of 0.2, 30 days after tillage.
CellInput LoamCell()
{
    CellInput in;
    in.Win = 10.0;
    in.dt = 60.0;
    in.cover = 0.2;
    in.sand = 0.4;
    in.silt = 0.4;
    in.clay = 0.2;
    // The first three classes repeat sand, silt and clay from above. SoilTermsOf sees just this
    // array, so a change to one set must be made in the other too, or the soil terms and the
    // cell's fractions describe different soils.
    const double fractions[7] = {0.4, 0.4, 0.2, 0, 0, 0, 0};
    in.soil = SoilTermsOf(fractions, Parameters{});
    in.TSBB = 30.0;
    // In days, like the rain pause in CellState, which grows by dt / 1440 in a dry step.
    in.minRainPause = 1.0;
    in.tillage = true;
    return in;
}

TEST(SiltingUpCell, MethodOneFollowsTheBuiltInFormulasOverThreeRainySteps)
{
    // The formulas written out here: Dg = 10^(0.5 sum(coefficient fraction)), I_inf = 12.2 Dg^0.52
    // (100 sand)^-0.64, C_v = 0.013 (100 sand)^-1.03 Dg^0.7 TSBB^-0.19, e_kin = 11.89 + 8.73 log10(P).
    const double Dg = std::pow(10.0, 0.5 * (5.100385157531412 * 0.4 + 2.1003620619491743 * 0.4 -
                                            1.0969100130080562 * 0.2));
    const double Iinf = 12.2 * std::pow(Dg, 0.52) * std::pow(40.0, -0.64);
    const double Cv = 0.013 * std::pow(40.0, -1.03) * std::pow(Dg, 0.7) * std::pow(30.0, -0.19);
    const double ekin = 11.89 + 8.73 * std::log10(10.0);
    EXPECT_NEAR(Dg, 21.4022, 1e-4);
    EXPECT_NEAR(Iinf, 5.66083, 1e-5);
    EXPECT_NEAR(Cv, 0.00130164, 1e-8);

    CellInput in = LoamCell();
    EXPECT_NEAR(in.soil.Dg, Dg, 1e-12);
    CellState state;
    CellOutput out;
    const double expectedV[3] = {53.5338, 44.283, 36.820};
    for (int step = 1; step <= 3; ++step) {
        ASSERT_EQ(ComputeCell(in, state, out, 1, Parameters{}, Statements{}), -1);
        // Energy adds up over the steps because state lives outside the loop: intensity 10 mm/h
        // times 20.62 times the uncovered share 1 - 0.2 over one hour gives 164.96 a step, 494.88
        // after three. The capacity V falls accordingly from 53.5 to 36.8.
        const double EKIN = step * 10.0 * ekin * 0.8;
        EXPECT_NEAR(out.Iinf, Iinf, 1e-12);
        EXPECT_NEAR(out.Cv, Cv, 1e-15);
        EXPECT_NEAR(out.ekin, 20.62, 1e-12);
        EXPECT_NEAR(state.EKIN, EKIN, 1e-9);
        EXPECT_NEAR(out.V, Iinf + (65.0 - Iinf) * std::exp(-Cv * EKIN), 1e-9);
        EXPECT_NEAR(out.V, expectedV[step - 1], 1e-3) << "step " << step;
        EXPECT_EQ(state.RP, 0.0);
        EXPECT_EQ(out.DR, 0.0);  // 10 mm stay below the capacity
    }
    EXPECT_NEAR(state.EKIN / 3.0, 164.96, 1e-9);

    // 60 mm in 30 minutes: 120 mm/h, above 76.2, so e_kin is 28.33; the capacity halves.
    in.Win = 60.0;
    in.Ssurf = 5.0;
    in.dt = 30.0;
    // A new state keeps the energy of the three steps above out of the expected value: 120 * 28.33
    // * 0.8 * 0.5 h = 1359.84.
    CellState fresh;
    ASSERT_EQ(ComputeCell(in, fresh, out, 1, Parameters{}, Statements{}), -1);
    EXPECT_EQ(out.ekin, 28.33);
    EXPECT_NEAR(fresh.EKIN, 120.0 * 28.33 * 0.8 * 0.5, 1e-9);
    EXPECT_NEAR(out.V, (Iinf + (65.0 - Iinf) * std::exp(-Cv * fresh.EKIN)) * 0.5, 1e-9);
    // U is rain plus water already on the surface, 60 + 5 mm. Runoff and infiltration are compared
    // without tolerance, since the rest must be formed by subtraction from U.
    EXPECT_EQ(out.U, 65.0);
    EXPECT_EQ(out.DR, 65.0 - out.V);
    EXPECT_EQ(out.toSoil, 65.0 - out.DR);
}

TEST(SiltingUpCell, RainEnergyOfIntensities)
{
    // Both limits are tested from either side. At 0.05 mm/h the energy is still 0, just above it
    // jumps to about 0.53; at 76.2 the constant 28.33 already applies, while just below it the
    // logarithm gives about 28.32.
    const std::vector<std::pair<double, double>> cases = {
        {0.0, 0.0}, {0.05, 0.0}, {0.0500001, 11.89 + 8.73 * std::log10(0.0500001)},
        {10.0, 20.62}, {76.1999, 11.89 + 8.73 * std::log10(76.1999)}, {76.2, 28.33}, {500.0, 28.33}, {-3.0, 0.0}};
    for (const auto& [P, e] : cases) EXPECT_NEAR(RainEnergy(P), e, 1e-12) << P;
}

TEST(SiltingUpCell, IntensityOfExactlyTheThresholdIsARainPause)
{
    CellInput in = LoamCell();
    in.Win = 0.05;  // mm in 60 minutes: 0.05 mm/h
    CellState state{0.25, 100.0};
    CellOutput out;
    ASSERT_EQ(ComputeCell(in, state, out, 1, Parameters{}, Statements{}), -1);
    EXPECT_EQ(out.ekin, 0.0);
    // One dry hour adds 60 / 1440 = 0.0417 days to the pause, giving about 0.29, well under the
    // minimum of one day.
    EXPECT_EQ(state.RP, 0.25 + 60.0 / 1440.0);
    EXPECT_EQ(state.EKIN, 100.0);  // nothing added, the pause stays below the minimum
    state.RP = 1.0;                // the pause reaches the minimum: the accumulation restarts
    ASSERT_EQ(ComputeCell(in, state, out, 1, Parameters{}, Statements{}), -1);
    EXPECT_EQ(state.EKIN, 0.0);
}

TEST(SiltingUpCell, TimeSinceTillageCountsFromTheLastTillageDay)
{
    // The list has one entry more than the count: in front stands the last tillage day of the year
    // before, less 366. Day 50 precedes both tillage days, so it counts from 250 - 366 = -116 and
    // gives 166. On a tillage day itself the result is 0.3, not 0, and without tillage days it is
    // 0, even for a null list.
    const int days[3] = {250 - 366, 100, 250};
    const int none[1] = {-9999};
    const int once[2] = {200 - 366, 200};
    struct Case {
        int jd, count;
        const int* list;
        double expected;
    };
    const std::vector<Case> cases = {
        {100, 2, days, 0.3}, {180, 2, days, 80}, {50, 2, days, 166}, {300, 2, days, 50}, {250, 2, days, 0.3},
        {99, 2, days, 215},  {1, 0, none, 0},    {1, 0, nullptr, 0}, {10, 1, once, 176}, {366, 1, once, 166},
    };
    for (const Case& c : cases) EXPECT_EQ(TimeSinceTillage(c.jd, c.count, c.list), c.expected) << c.jd;
}

TEST(SiltingUpCell, WithoutTillageAllWaterGoesToTheSoil)
{
    CellInput in = LoamCell();
    in.TSBB = 0.0;
    in.tillage = false;
    // 200 mm in an hour is far above the 65 mm/h at which the capacity starts, so zero runoff can
    // come from the missing tillage alone. The stored energy of 50 is cleared as well.
    in.Win = 200.0;
    in.Ssurf = 3.0;
    CellState state{0.0, 50.0};
    CellOutput out;
    ASSERT_EQ(ComputeCell(in, state, out, 1, Parameters{}, Statements{}), -1);
    EXPECT_EQ(out.Cv, 0.0);
    EXPECT_EQ(state.EKIN, 0.0);
    EXPECT_EQ(out.DR, 0.0);
    EXPECT_EQ(out.toSoil, 203.0);
    EXPECT_EQ(out.U, 203.0);
}

TEST(SiltingUpCell, NoAccumulationWithoutMinimumPauseAndNoEnergyOnCoveredSoil)
{
    CellInput in = LoamCell();
    in.minRainPause = 0.0;
    CellState state{0.0, 500.0};
    CellOutput out;
    ASSERT_EQ(ComputeCell(in, state, out, 1, Parameters{}, Statements{}), -1);
    // With a minimum pause of 0 the earlier 500 is dropped and just this step's 164.96 remains.
    // The second call accumulates again, but a cover of 1 makes the added energy 0, so the value
    // stays.
    EXPECT_NEAR(state.EKIN, 164.96, 1e-9);
    in.cover = 1.0;
    in.minRainPause = 1.0;
    ASSERT_EQ(ComputeCell(in, state, out, 1, Parameters{}, Statements{}), -1);
    EXPECT_NEAR(state.EKIN, 164.96, 1e-9);
}

// Keeps the statements, variables and parser of one method 3 run together. Make hands out pointers
// into this object and the parser points to its variables, so the object has to outlive the calls
// and must not be copied or moved once built.
struct StatementRun {
    explicit StatementRun(std::vector<std::string> statements) : list(std::move(statements)) {}
    std::vector<std::string> list;
    VariableList variables;
    FormulaParser parser{&variables};
    Statements Make()
    {
        return Statements{&list, SecondGroupStart(list), &parser};
    }
};

TEST(SiltingUpCell, MethodThreeTakesDispositionEnergyAndCapacityFromStatements)
{
    StatementRun run{{"Z=K*0.1", "W=10", "V=Q"}};
    const Statements statements = run.Make();
    // Index of the first statement containing "V=". Statements before it run ahead of the energy
    // update, those from it on run after, which is why V=Q yields 7 + 10 * 10 * 0.8 = 87.
    EXPECT_EQ(statements.secondGroup, 2u);
    CellInput in = LoamCell();
    CellState state{0.0, 7.0};
    CellOutput out;
    ASSERT_EQ(ComputeCell(in, state, out, 3, Parameters{}, statements), -1);
    EXPECT_EQ(out.Cv, in.soil.Dg * 0.1);
    EXPECT_EQ(out.ekin, 10.0);
    EXPECT_EQ(state.EKIN, 7.0 + 10.0 * 10.0 * 0.8);
    EXPECT_EQ(out.V, state.EKIN);
    EXPECT_EQ(out.I0, 0.0);  // X and Y were not set

    // The variables handed over: A..J the SU_PAR values, K..R the cell's values, Q before the
    // update in the first group and after it in the second.
    const double suPar[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    in.suPar = suPar;
    // The factors 1000, 100 and 10 give the variables different weights, so a swap of unequal
    // values shows up: L, M, N as 0.4, 0.2, 0.4 make 424, and O, P, R as 30, 10, 60 make 30160.
    // W=Q reads the old energy 7, V=Q the new one, 7 + 56 = 63.
    StatementRun all{{"Z=A+B+C+D+E+F+G+H+I+J", "X=L*1000+M*100+N*10", "Y=O*1000+P*10+R", "W=Q", "V=Q"}};
    CellState s2{0.0, 7.0};
    ASSERT_EQ(ComputeCell(in, s2, out, 3, Parameters{}, all.Make()), -1);
    EXPECT_EQ(out.Cv, 55.0);
    EXPECT_EQ(out.I0, 0.4 * 1000 + 0.2 * 100 + 0.4 * 10);
    EXPECT_EQ(out.Iinf, 30.0 * 1000 + 10.0 * 10 + 60.0);
    EXPECT_EQ(out.ekin, 7.0);
    EXPECT_EQ(out.V, 7.0 + 10.0 * 7.0 * 0.8);
}

TEST(SiltingUpCell, MethodThreeGroupsAndFailures)
{
    CellInput in = LoamCell();
    CellOutput out;
    // A lower-case v starts no second group, but sets the V read at the end.
    StatementRun lower{{"Z=0.01", "W=10", "v=Q*0+3"}};
    CellState state;
    ASSERT_EQ(ComputeCell(in, state, out, 3, Parameters{}, lower.Make()), -1);
    EXPECT_EQ(out.V, 3.0);
    // Without any statement setting V the whole water runs off.
    StatementRun none{{"Z=0.01", "W=10"}};
    ASSERT_EQ(ComputeCell(in, state, out, 3, Parameters{}, none.Make()), -1);
    EXPECT_EQ(out.V, 0.0);
    EXPECT_EQ(out.DR, 10.0);
    EXPECT_EQ(out.toSoil, 0.0);
    // "V=" anywhere in a statement starts the second group.
    StatementRun inside{{"W=10", "Y=Q", "ZV=Q"}};
    // The energy is set back to a known 5, as the runs above have added to it. ZV=Q opens the
    // second group yet assigns ZV, so V keeps its 0.
    state = CellState{0.0, 5.0};
    ASSERT_EQ(ComputeCell(in, state, out, 3, Parameters{}, inside.Make()), -1);
    EXPECT_EQ(out.Iinf, 5.0);  // Y took the energy before the update
    EXPECT_EQ(out.V, 0.0);
    // A rejected statement: its index and the parser's text.
    StatementRun broken{{"W=10", "Z=2*", "V=Q"}};
    EXPECT_EQ(ComputeCell(in, state, out, 3, Parameters{}, broken.Make()), 1);
    EXPECT_STREQ(broken.parser.Parse("Z=2*"), "Error: Unexpected end of expression (col 5)");
    StatementRun empty{{"W=10", "V=Q", ""}};
    // An empty statement is an error as well. The index counts through the whole list and does not
    // restart with the second group, which begins at 1 here.
    EXPECT_EQ(ComputeCell(in, state, out, 3, Parameters{}, empty.Make()), 2);
    // A statement whose value is no finite number fails too, in either group.
    StatementRun divided{{"W=10", "X=A/0", "V=Q"}};
    EXPECT_EQ(ComputeCell(in, state, out, 3, Parameters{}, divided.Make()), 1);
    StatementRun undefined{{"W=10", "V=0/0"}};
    EXPECT_EQ(ComputeCell(in, state, out, 3, Parameters{}, undefined.Make()), 1);
}

TEST(SiltingUpCell, WaterToTheSoilAndDirectRunoffAddUpToTheWaterAtTheSurfaceExactly)
{
    // The fixed seed repeats the same draws with a given standard library, so a failure can be
    // reproduced.
    std::mt19937 random(42);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < 100000; ++i) {
        CellInput in = LoamCell();
        // Rain between 0 and 100 mm: the power spans 0.1 to 100 and the second factor pushes many
        // values towards zero.
        in.Win = std::pow(10.0, 3.0 * unit(random) - 1.0) * unit(random);
        in.Ssurf = 20.0 * unit(random) * unit(random);
        in.dt = unit(random) < 0.5 ? 60.0 : 1440.0 * unit(random) + 1.0;
        in.cover = unit(random);
        in.TSBB = unit(random) < 0.1 ? 0.0 : 300.0 * unit(random);
        in.tillage = unit(random) < 0.9;
        CellState state{unit(random), 1000.0 * unit(random)};
        CellOutput out;
        ASSERT_EQ(ComputeCell(in, state, out, 1, Parameters{}, Statements{}), -1);
        // Exact equality is intended. In floating point, U - DR added to DR need not give U again,
        // so a change in how the two parts are formed can break the water balance in the last bit.
        ASSERT_EQ(out.toSoil + out.DR, in.Win + in.Ssurf) << in.Win << " " << in.Ssurf;
        ASSERT_GE(out.DR, 0.0);
        ASSERT_GE(out.toSoil, 0.0);
    }
}

TEST(SiltingUpCell, TracersMixIntoTheSurfaceAndLeaveWithTheRunoff)
{
    // Decay, then mixing by volume for an evaporating tracer, adding mass for the others.
    EXPECT_DOUBLE_EQ(TracerIntoSurface(2.0, 5.0, 3.0, 1.0, true, true, 0.5), (1.0 * 1.0 + 5.0 * 3.0) / 4.0);
    // With the sixth argument false the decay factor 0.5 is ignored: 2 + 5 * 3 = 17, not 16. The
    // next two calls have no incoming water: decay still acts, and a total volume of zero leaves
    // the value as it was instead of dividing by zero.
    EXPECT_DOUBLE_EQ(TracerIntoSurface(2.0, 5.0, 3.0, 1.0, false, false, 0.5), 17.0);
    EXPECT_EQ(TracerIntoSurface(2.0, 5.0, 0.0, 1.0, false, true, 0.5), 1.0);
    EXPECT_EQ(TracerIntoSurface(2.0, 5.0, 0.0, 0.0, true, false, 1.0), 2.0);
    double storage = 12.0, flux = -1.0;
    // The share 10 / 15 of the stored 12 leaves, which is 8, and the flux is that mass over the
    // runoff of 5, so 1.6. With the maximum of 0.5 below, 10 * 0.5 = 5 leaves instead and the flux
    // is 1.
    TracerOut(storage, flux, 10.0, 5.0, false, 100.0);
    EXPECT_DOUBLE_EQ(storage, 12.0 - 10.0 * 12.0 / 15.0);
    EXPECT_DOUBLE_EQ(flux, 8.0 / 5.0);
    storage = 12.0;
    TracerOut(storage, flux, 10.0, 5.0, false, 0.5);  // limited by U times the maximum
    EXPECT_DOUBLE_EQ(storage, 7.0);
    EXPECT_DOUBLE_EQ(flux, 1.0);
    TracerOut(storage, flux, 10.0, 0.0, false, 0.5);  // no runoff: nothing changes
    EXPECT_EQ(storage, 7.0);
    EXPECT_EQ(flux, 1.0);
    // For an evaporating tracer the flux takes the stored value 7 itself; neither the storage nor
    // the maximum of 0.5 plays a part.
    TracerOut(storage, flux, 10.0, 2.0, true, 0.5);
    EXPECT_EQ(flux, 7.0);
    EXPECT_EQ(storage, 7.0);
}

}  // namespace

}  // namespace silting_up_cell_test
}  // namespace
