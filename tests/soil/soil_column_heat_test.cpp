// Heat steps inside the sub-step of one column: how many heat steps each water step runs, their
// length, and that they act on the water contents the water step left.
#include <gtest/gtest.h>

#include <vector>

#include "setup/tables/soil_entry.h"
#include "soil/column/soil_substep.h"
#include "soil_fixture.h"

namespace {
namespace soil_column_heat_test {

namespace {

// A loam column of L layers of dz m at T0 degC under freezing air, with its thread work space
// and the heat inputs of the sub-step.
struct HeatedColumn {
    HeatedColumn(int L, double dz, double T0, double longestStep)
        : L(L), w(L, 1), h(0, L), porosity(L + 2), lamDry(L + 2), factors(L + 2)
    {
        heat.heatSwitch = 1;
        heat.method = 11;
        heat.dTModLongestStep = longestStep;
        soil.ReadSoilBlock(nullptr, soiltest::LoamBlock(L, dz));
        CompleteForHeatTransfer(soil, heat);
        SoilColumnArrays& c = w.c;
        c.z[0] = 100.0;
        for (int k = 1; k <= L; ++k) {
            c.d[k] = dz;
            c.z[k] = c.z[k - 1] - dz;
            c.thetaSat[k] = soil.theta_sat[k];
            c.thetaRes[k] = soil.theta_res[k];
            c.theta[k] = k > L / 2 ? soil.theta_sat[k] : 0.25;
            porosity[k] = soil.theta_sat[k];
            lamDry[k] = soil.DryThermalConduct[k];
            factors[k] = MakeConductivityFactors(porosity[k], lamDry[k], heat.dTModLamWat);
        }
        for (int k = 0; k <= L; ++k) h.T[k] = T0;
        in.soil = &soil;
        in.heat = &heat;
        in.layers = {porosity.data(), lamDry.data(), factors.data()};
        in.d = c.d.data();
        in.theta = c.theta.data();
        in.thetaRes = c.thetaRes.data();
        in.lowerTemperature = T0;
        in.surface.airTemperature = -10.0;
        cell.column = &h;
        cell.inputs = &in;
        cell.stepSeconds = 3600.0;
        state.groundwaterLevel = L / 2 + 1;
        state.groundwaterDistance = c.z[L / 2] - c.z[0];
        veg.demand.cover = 1.0;
        veg.potentialTranspiration = 0.1;
        veg.rootDepth = 0.3;
        sub.vegetation = &veg;
        sub.vegetationLayers = 1;
        sub.input = 2.0;
        sub.potentialEvaporation = 0.05;
        control.subStep = 3600.0;
    }
    SubStepResult Run(bool withHeat)
    {
        sub.heat = withHeat ? &cell : nullptr;
        std::vector<double> uptake(2);
        std::vector<IterationNote> notes;
        return SoilColumnSubStep(soil, control, sub, w, state, uptake.data(), notes, -9999.0);
    }
    int L;
    HeatTransferParameters heat;
    SoilEntry soil;
    SoilCellWork w;
    HeatColumn h;
    std::vector<double> porosity, lamDry;
    std::vector<ConductivityFactors> factors;
    HeatCellInputs in;
    SubStepHeat cell;
    SubStepState state;
    VegetationLayerStep veg;
    SubStepInput sub;
    SubStepControl control;
};

// The trial asks for n_h heat steps (here by the longest heat step allowed); with one water step
// of the fixed method n_h 5 becomes 6 heat steps of 600 s after the water step, n_h 2 two water
// steps of one heat step each. The temperatures equal water steps followed by the heat steps
// on the water contents they left.
TEST(SoilColumnHeat, HeatStepsFollowEachWaterStepOnItsWaterContents)
{
    struct Case {
        double longestStep;  // s
        int waterSteps, heatSteps;
    };
    const Case cases[] = {{720.0, 1, 6}, {1800.0, 2, 2}, {3600.0, 1, 1}};
    for (const Case& cs : cases) {
        HeatedColumn heated(12, 0.1, 2.0, cs.longestStep);
        const SubStepResult r = heated.Run(true);
        EXPECT_EQ(r.waterSteps, cs.waterSteps) << cs.longestStep;
        EXPECT_EQ(r.heatSteps, cs.heatSteps) << cs.longestStep;

        // The same column stepped by hand: each water step alone, then its heat steps.
        HeatedColumn byHand(12, 0.1, 2.0, cs.longestStep);
        byHand.control.subStep = 3600.0 / cs.waterSteps;
        byHand.sub.input /= cs.waterSteps;
        byHand.sub.potentialEvaporation /= cs.waterSteps;
        byHand.veg.potentialTranspiration /= cs.waterSteps;
        for (int s = 0; s < cs.waterSteps; ++s) {
            ASSERT_EQ(byHand.Run(false).waterSteps, 1);
            for (int i = 0; i < cs.heatSteps / cs.waterSteps; ++i)
                SoilHeatStep(byHand.h, byHand.in, 1, 3600.0 / cs.heatSteps);
        }
        for (int k = 1; k <= 12; ++k) {
            EXPECT_NEAR(heated.w.c.theta[k], byHand.w.c.theta[k], 1e-12) << cs.longestStep << " layer " << k;
            EXPECT_NEAR(heated.h.T[k], byHand.h.T[k], 1e-9) << cs.longestStep << " layer " << k;
        }
        EXPECT_LT(heated.h.T[1], 1.0) << "the freezing air cools the top layer";
    }
}

}  // namespace

}  // namespace soil_column_heat_test
}  // namespace
