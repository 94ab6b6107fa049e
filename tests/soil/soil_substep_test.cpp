// The sub-step of one column (water steps, sums, root-zone values), the uptake of roots below
// the table and the infiltration kernel.
#include "soil/column/soil_substep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "setup/tables/soil_entry.h"
#include "soil/column/soil_infiltration.h"
#include "soil/column/soil_root_zone.h"
#include "soil_fixture.h"

namespace {
namespace soil_substep_test {

namespace {

// A loam column of L layers of dz m in a thread's work space, the surface at 100 m.
struct Column {
    Column(int L, double dz, int V = 1) : w(L, V)
    {
        soil.ReadSoilBlock(nullptr, soiltest::LoamBlock(L, dz));
        SoilColumnArrays& c = w.c;
        c.z[0] = 100.0;
        for (int k = 1; k <= L; ++k) {
            c.d[k] = dz;
            c.z[k] = c.z[k - 1] - dz;
            c.thetaSat[k] = soil.theta_sat[k];
            c.thetaRes[k] = soil.theta_res[k];
        }
    }
    double Stored() const  // mm
    {
        double s = 0.0;
        for (int k = 1; k <= w.c.L; ++k) s += w.c.theta[k] * w.c.d[k];
        return 1000.0 * s;
    }
    SoilEntry soil;
    SoilCellWork w;
};

// Roots reaching below the table take their demand from the groundwater layer and the layers
// below it, each down to its water content at 3.45 m of suction; what they cannot find is not
// booked.
TEST(SoilUptake, RootsBelowTheTableDrawOnTheGroundwaterLayersDownTo345mSuction)
{
    const int L = 8, G = 2;
    struct Case {
        const char* what;
        double groundwaterSurplus;  // water content above theta(3.45) of layer G after its own uptake
        double belowSurplus;        // the same for the layers below G
        bool allSupplied;
    };
    const Case cases[] = {
        {"wet groundwater layers supply every root layer", 0.2, 0.2, true},
        {"layers at theta(3.45) supply nothing below the table", 0.0, 0.0, false},
        {"a small surplus of the groundwater layer is all the deep roots get", 1e-4, 0.0, false},
    };
    for (const Case& cs : cases) {
        Column col(L, 0.2);
        SoilColumnArrays& c = col.w.c;
        const double f = col.soil.ThetaFromSuction(1, 3.45);
        for (int k = 1; k <= L; ++k) c.theta[k] = k < G ? 0.3 : f + (k == G ? 0.0 : cs.belowSurplus);
        VegetationLayerStep veg;
        veg.demand.cover = 1.0;
        veg.demand.HReduDry = 3.45;        // no dry stress at or above theta(3.45)
        veg.potentialTranspiration = 0.5;  // mm per hour
        veg.rootDepth = 1.0;               // layers 1..5
        const double dt = 3600.0, F = 1000.0 * dt;
        // The demand per layer, as the step sees it.
        SoilColumnArrays probe = c;
        std::vector<double> fr(L + 1), tau(L + 1, 0.0), ev(L + 1, 0.0), x(L + 1, 0.0), wts(L + 1);
        RootZoneDemand v = veg.demand;
        v.potential = veg.potentialTranspiration / F;
        double rd = veg.rootDepth;
        const int n = DistributeTranspiration(col.soil, v, dt, G, probe, rd, fr.data(), tau.data(), ev.data(),
                                              x.data(), wts.data())
                            .roots;
        ASSERT_EQ(n, 5);
        // Layer G holds its own demand plus the surplus.
        c.theta[G] = f + tau[G] * dt / c.d[G] + cs.groundwaterSurplus;
        double above = 0.0, below = 0.0;
        for (int k = 1; k <= n; ++k) (k <= G ? above : below) += tau[k] * F;
        WaterStepForcing fo;
        fo.vegetation = &veg;
        fo.vegetationLayers = 1;
        fo.macropores = false;
        WaterStepState state;
        state.groundwaterLevel = G;
        state.groundwaterDistance = c.z[G] + 0.1 - c.z[0];
        std::vector<double> uptake(2);
        const WaterStepTerms t =
            SoilWaterStep(col.soil, LayerFluxSettings{}, fo, dt, c, state, col.w.work.data(), uptake.data());
        const double expected =
            cs.allSupplied ? above + below : above + std::min(below, 1000.0 * cs.groundwaterSurplus * c.d[G]);
        EXPECT_NEAR(t.transpiration, expected, 1e-9) << cs.what;
        EXPECT_NEAR(uptake[1], t.transpiration, 1e-12) << cs.what;
    }
}

// Storage change of column and pond over a sub-step against every term it books.
TEST(SoilSubStep, RandomColumnsCloseTheirBalanceOverSubStepsOfSeveralWaterSteps)
{
    std::mt19937 random(77);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int severalSteps = 0;
    for (int trial = 0; trial < 200; ++trial) {
        const int L = 6 + trial % 10;
        Column col(L, 0.005 + 0.1 * unit(random), 2);
        SoilColumnArrays& c = col.w.c;
        SubStepState state;
        const int G = 2 + static_cast<int>(unit(random) * (L - 2));
        for (int k = 1; k <= L; ++k) c.theta[k] = k > G ? col.soil.theta_sat[k] : 0.1 + 0.3 * unit(random);
        state.groundwaterLevel = G;
        state.groundwaterDistance = c.z[G] + 0.5 * c.d[G] - c.z[0];
        state.ponding = trial % 2 ? 0.0 : 3.0 * unit(random);
        VegetationLayerStep veg[2];
        for (VegetationLayerStep& layer : veg) {
            layer.demand.cover = unit(random);
            layer.potentialTranspiration = unit(random);
            layer.rootDepth = trial % 9 == 0 ? 0.0 : 1.5 * unit(random);
        }
        SubStepInput in;
        in.input = trial % 3 == 0 ? 0.0 : 30.0 * unit(random);
        in.potentialEvaporation = 0.5 * unit(random);
        in.vegetation = veg;
        in.vegetationLayers = 2;
        in.siltingUp = trial % 4 == 1 ? unit(random) : 0.0;
        in.siltingUpToSurfaceStorage = trial % 8 == 1;
        in.snowRunoffShare = trial % 5 == 2 ? 0.3 : 0.0;
        in.maxPonding = trial % 2 ? 0.0 : 5.0;
        in.maxBaseflow = 2.0;
        in.kelsqlat = 0.5 + unit(random);
        in.computedBaseflow = trial % 7 != 0;
        in.baseflowRate = -1e-6;  // inflow from below where the base flow is given
        in.settings.drainageDensity = 0.005;
        in.settings.slope = 0.1;
        SubStepControl control;
        control.dynamic = trial % 2 == 0;
        control.minStep = 60.0;
        std::vector<double> uptake(3);
        std::vector<IterationNote> notes;
        const double before = col.Stored() + state.ponding;
        const SubStepResult r =
            SoilColumnSubStep(col.soil, control, in, col.w, state, uptake.data(), notes, -9999.0);
        severalSteps += r.waterSteps > 1;
        const double storage = col.Stored() + state.ponding - before;
        const double booked = in.input + r.siltingUp - r.directflow - r.interflow - r.baseflow -
                              r.evaporation - uptake[1] - uptake[2];
        const double largest =
            std::max({std::fabs(storage), in.input, r.directflow, r.interflow, std::fabs(r.baseflow), 1e-9});
        ASSERT_NEAR(storage, booked, 1e-9 * largest) << "trial " << trial << " steps " << r.waterSteps;
        EXPECT_NEAR(uptake[0], uptake[1] + uptake[2] + r.evaporation, 1e-12);
        EXPECT_DOUBLE_EQ(r.percolation + r.capillaryRise, r.recharge);
        EXPECT_GE(r.percolation, 0.0);
        EXPECT_LE(r.capillaryRise, 0.0);
        EXPECT_NEAR(r.SB2, col.Stored(), 1e-9);  // the whole column, to its base
        if (veg[0].rootDepth == 0.0 && veg[1].rootDepth == 0.0) {
            EXPECT_EQ(r.SB1, c.theta[1]);
            EXPECT_EQ(r.root, 0.0);
        }
        EXPECT_GE(r.gwStorageCoeff, 0.01);
    }
    EXPECT_GT(severalSteps, 10);  // the dynamic method chose several water steps for thin layers
}

// The base flow of a sub-step is the sum drained in its water steps, each Q0 exp(k gwd) /
// (n_w n_sub) of the maximum Q0 per time step.
TEST(SoilSubStep, BaseflowIsTheSumDrainedOverTheWaterSteps)
{
    Column col(10, 0.05);
    SoilColumnArrays& c = col.w.c;
    for (int k = 1; k <= 10; ++k) c.theta[k] = col.soil.theta_sat[k];
    SubStepState state;
    state.groundwaterLevel = 1;
    state.groundwaterDistance = -1.0;
    VegetationLayerStep veg;
    SubStepInput in;
    in.vegetation = &veg;
    in.vegetationLayers = 1;
    in.maxBaseflow = 2.0;
    in.kelsqlat = 2.0;  // held reciprocal of the 0.5 read
    SubStepControl control;
    control.subSteps = 1;
    std::vector<double> uptake(2);
    std::vector<IterationNote> notes;
    const SubStepResult r =
        SoilColumnSubStep(col.soil, control, in, col.w, state, uptake.data(), notes, -9999.0);
    EXPECT_EQ(r.waterSteps, 1);
    EXPECT_NEAR(r.baseflow, 0.270671, 1e-6);  // 2 e^-2
}

// The root-zone moisture of the step is the mean water content over the root depth, and over
// the profile (1.5 m here) when the roots reach to or below its base, as at the start of the run.
TEST(SoilSubStep, RootZoneMoistureIsTheMeanOverRootsInsideAtAndBelowTheProfile)
{
    const struct {
        double rootDepth;  // m
        double depth;      // m over which the mean is taken
    } cases[] = {{0.75, 0.75}, {1.5, 1.5}, {4.0, 1.5}, {9999.0, 1.5}};
    for (const auto& cs : cases) {
        Column col(3, 0.5);
        SoilColumnArrays& c = col.w.c;
        c.theta[1] = 0.2, c.theta[2] = 0.3, c.theta[3] = 0.4;
        SubStepState state;
        state.groundwaterLevel = 3;
        state.groundwaterDistance = -1.5;
        VegetationLayerStep veg;
        veg.rootDepth = cs.rootDepth;
        SubStepInput in;
        in.vegetation = &veg;
        in.vegetationLayers = 1;
        SubStepControl control;
        std::vector<double> uptake(2);
        std::vector<IterationNote> notes;
        const SubStepResult r = SoilColumnSubStep(col.soil, control, in, col.w, state, uptake.data(), notes, -9999.0);
        // The water contents after the step, integrated layer by layer.
        const double inLayer3 = std::max(0.0, cs.depth - 1.0);
        const double mean = (0.5 * c.theta[1] + std::min(0.5, cs.depth - 0.5) * c.theta[2] + inLayer3 * c.theta[3]) /
                            cs.depth;
        EXPECT_NEAR(r.SB1, mean, 1e-8) << "root depth " << cs.rootDepth;
        EXPECT_EQ(r.root, 1000.0 * cs.rootDepth);
    }
}

// A table that leaves its layer within the water step: the recharge is the storage change from
// the old table in its old layer to the new one plus the base flow, recomputed here from the
// column after the step; a negative recharge is capillary rise, a positive one percolation.
// Once coupled to an external table the recharge is the flux into the groundwater layer.
TEST(SoilSubStep, ATableCrossingALayerBoundaryBooksTheRechargeOfItsOldAndNewLayer)
{
    const int L = 6, Go = 3;
    const double dz = 0.2, dt = 3600.0, zo = 99.5;  // old table in the middle of layer 3
    const struct {
        const char* what;
        double fill;  // m of water the base flow moves: > 0 enters from below, < 0 drains
        int Gn;       // layer of the new table
        bool coupled;
    } cases[] = {
        {"rising into layer 2", 0.024, 2, false},
        {"falling into layer 4", -0.073, 4, false},  // layer 3 drained to theta(3.45), layer 4 in part
        {"rising, coupled", 0.024, 2, true},
    };
    for (const auto& cs : cases) {
        Column col(L, dz);
        SoilColumnArrays& c = col.w.c;
        for (int k = 1; k <= L; ++k) c.theta[k] = k < Go ? 0.25 : k == Go ? 0.4 : col.soil.theta_sat[k];
        const double B = -cs.fill / dt;  // m/s leaving at the base
        SubStepState state;
        state.groundwaterLevel = Go;
        state.groundwaterDistance = zo - c.z[0];
        VegetationLayerStep veg;
        SubStepInput in;
        in.vegetation = &veg;
        in.vegetationLayers = 1;
        in.computedBaseflow = false;
        in.baseflowRate = B;
        in.coupledToExternalTable = cs.coupled;
        SubStepControl control;
        std::vector<double> uptake(2);
        std::vector<IterationNote> notes;
        const SubStepResult r = SoilColumnSubStep(col.soil, control, in, col.w, state, uptake.data(), notes, -9999.0);
        ASSERT_EQ(r.waterSteps, 1);
        const int Gn = static_cast<int>(state.groundwaterLevel);
        ASSERT_EQ(Gn, cs.Gn) << cs.what;
        const double zn = c.z[0] + state.groundwaterDistance;
        double W = 0.0;  // mm
        if (cs.coupled) {
            W = -1000.0 * dt * c.q[Gn - 1];
        } else if (Gn < Go) {
            W = 1000.0 * (zn - c.z[Gn]) * (c.thetaSat[Gn] - c.theta[Gn]);
            for (int j = Gn + 1; j <= Go; ++j) W += 1000.0 * (c.theta[j] - c.theta0[j]) * c.d[j];
            W += 1000.0 * dt * B;
        } else {
            W = 1000.0 * (c.z[Go] - zo) * (c.thetaSat[Go] - c.theta[Go]);
            for (int j = Go + 1; j <= Gn; ++j) W += 1000.0 * (c.theta[j] - c.theta0[j]) * c.d[j];
            W += 1000.0 * dt * B;
        }
        EXPECT_NEAR(r.recharge, W, 1e-9) << cs.what;
        EXPECT_EQ(r.percolation, W > 0.0 ? r.recharge : 0.0) << cs.what;
        EXPECT_EQ(r.capillaryRise, W < 0.0 ? r.recharge : 0.0) << cs.what;
        EXPECT_NE(W, 0.0) << cs.what;
    }
}

// Green-Ampt infiltration with a saturation flag, in mm per water step.
TEST(SoilInfiltration, PondingTimeCapacityAndPoreVolumeBoundTheInfiltration)
{
    Column col(10, 0.1);
    SoilColumnArrays& c = col.w.c;
    col.soil.suction = 0.1;                             // m
    const double dt = 3600.0, Kf = 1e-5 * 1000.0 * dt;  // 36 mm per step
    struct Case {
        const char* what;
        double theta, gwd, p, flag;
        double infiltration, excess, flagAfter;  // < 0: computed below
    };
    const double m = 0.2 / 0.43;  // relative saturation of the wetting zone
    const double V = (1.0 - m) * 0.43, Vmm = 1000.0 * V, Vs = Vmm * 0.1;
    const double capacity = Kf / 2.0 + std::sqrt(Kf * Kf / 4.0 + 2.0 * Vs * Kf);
    const Case cases[] = {
        {"below the conductivity everything enters", 0.2, -2.0, 20.0, 0.0, 20.0, 0.0, 0.0},
        {"a saturated surface keeps its flag and infiltrates the capacity", 0.2, -2.0, 1000.0, 1.0, capacity,
         1000.0 - capacity, 1.0},
        {"the table at the surface leaves no pores", 0.2, 0.0, 10.0, 0.0, 0.0, 10.0, 1.0},
        {"the pore volume of a wet zone bounds the infiltration", 0.42, -2.0, 40.0, 0.0, -1, -1, 1.0},
    };
    for (const Case& cs : cases) {
        for (int k = 1; k <= 10; ++k) c.theta[k] = cs.theta;
        double flag = cs.flag;
        const InfiltrationResult r = Infiltration(col.soil, -9999, cs.gwd, 1.0, c.d.data(), c.z.data(),
                                                  c.theta.data(), cs.p, dt, flag);
        const double expected =
            cs.infiltration >= 0.0 ? cs.infiltration : 1000.0 * (1.0 - cs.theta / 0.43) * 0.43;
        EXPECT_NEAR(r.infiltration, expected, 1e-9) << cs.what;
        EXPECT_NEAR(r.infiltration + r.excess, cs.p, 1e-9) << cs.what;
        EXPECT_EQ(flag, cs.flagAfter) << cs.what;
    }
    // A rate above the conductivity on dry soil saturates the surface late in the step: the
    // ponding time D = Vs/p/(p/Kf - 1) beyond the step leaves the flag down.
    for (int k = 1; k <= 10; ++k) c.theta[k] = 0.1;
    double flag = 0.0;
    const InfiltrationResult late =
        Infiltration(col.soil, -9999, -2.0, 1.0, c.d.data(), c.z.data(), c.theta.data(), 40.0, dt, flag);
    EXPECT_EQ(late.excess, 0.0);
    EXPECT_EQ(flag, 0.0);
    // A clay layer limits the wetting zone to its top, at least layer 1 plus 1 cm.
    const InfiltrationResult clay =
        Infiltration(col.soil, 1, -2.0, 1.0, c.d.data(), c.z.data(), c.theta.data(), 10.0, dt, flag);
    EXPECT_NEAR(clay.depth, 0.11, 1e-12);
}

}  // namespace

}  // namespace soil_substep_test
}  // namespace
