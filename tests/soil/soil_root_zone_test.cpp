#include "soil/column/soil_root_zone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "setup/tables/soil_entry.h"
#include "soil/column/soil_column.h"
#include "soil_fixture.h"

namespace {
namespace soil_root_zone_test {

namespace {

struct Column {
    Column(int L, double wet) : c(L), fraction(L + 1), T(L + 1), E(L + 1), X(L + 1), w(L + 1)
    {
        soil.ReadSoilBlock(nullptr, soiltest::LoamBlock(L, 0.2));
        c.z[0] = 100.0;
        for (int k = 1; k <= L; ++k) {
            c.d[k] = 0.2;
            c.z[k] = c.z[k - 1] - 0.2;
            c.thetaSat[k] = soil.theta_sat[k];
            c.thetaRes[k] = soil.theta_res[k];
            c.theta[k] = wet;
        }
    }
    RootZoneLayers Layers(const RootZoneDemand& v, double& rootDepth, int G = 99)
    {
        return DistributeTranspiration(soil, v, 3600.0, G, c, rootDepth, fraction.data(), T.data(), E.data(),
                                       X.data(), w.data());
    }
    int Run(const RootZoneDemand& v, double& rootDepth, int G = 99) { return Layers(v, rootDepth, G).roots; }
    SoilEntry soil;
    SoilColumnArrays c;
    std::vector<double> fraction, T, E, X, w;
};

TEST(SoilRootZone, AnUnstressedRootZoneTakesThePotentialTranspirationByNormalisedWeights)
{
    Column col(10, 0.3);
    RootZoneDemand v;
    v.rootDistribution = 1.0;
    v.cover = 0.8;
    v.potential = 1e-7;
    double depth = 0.7;
    const int n = col.Run(v, depth);
    EXPECT_EQ(n, 4);
    double weights = 0.0, fractions = 0.0, taken = 0.0;
    for (int j = 1; j <= n; ++j) {
        weights += col.w[j];
        fractions += col.fraction[j];
        taken += col.T[j];
        EXPECT_EQ(col.X[j], col.T[j]);
    }
    EXPECT_NEAR(weights, 1.0, 1e-12);
    EXPECT_NEAR(fractions, 1.0, 1e-4);
    EXPECT_NEAR(taken, 0.8e-7, 1e-19);
    // Deeper layers weigh less.
    EXPECT_GT(col.w[1], col.w[3]);
    // No demand is left for the soil surface.
    EXPECT_EQ(col.X[0], 0.0);
}

TEST(SoilRootZone, AShallowRootDepthIsRaisedToTheFirstLayer)
{
    Column col(5, 0.3);
    RootZoneDemand v;
    v.potential = 1e-7;
    double depth = 0.05;
    EXPECT_EQ(col.Run(v, depth), 1);
    EXPECT_EQ(depth, 0.2);
    EXPECT_NEAR(col.T[1], 1e-7, 1e-19);
}

TEST(SoilRootZone, DryRootsLeaveTheirDemandToSoilEvaporation)
{
    Column col(6, 0.0);
    for (int k = 1; k <= 6; ++k) col.c.theta[k] = col.soil.theta_res[k];
    RootZoneDemand v;
    v.cover = 0.5;
    v.potential = 1e-7;
    double depth = 0.6;
    const int n = col.Run(v, depth);
    for (int j = 1; j <= n; ++j) EXPECT_EQ(col.T[j], 0.0);
    // The whole demand goes to evaporation, which the dry surface can give only in part.
    EXPECT_GT(col.E[1], 0.0);
    EXPECT_LE(col.E[1], 0.5e-7);
    EXPECT_EQ(col.X[0], col.E[1] + col.E[2] + col.E[3] + col.E[4] + col.E[5] + col.E[6]);
}

TEST(SoilRootZone, EvaporationIsDrawnFromTheLayersItReportsDownToTheEvaporationDepth)
{
    // Layers of 0.2 m: the first always, then each whose top lies above the depth.
    struct Case {
        double depth;
        int layers;
    };
    for (const Case& k : {Case{0.0, 1}, Case{0.2, 1}, Case{0.5, 3}, Case{5.0, 6}}) {
        Column col(6, 0.3);
        RootZoneDemand v;
        v.cover = 0.5;
        v.potential = 1e-7;
        v.extraEvaporation = 1e-7;
        v.evaporationDepth = k.depth;
        double rootDepth = 0.4;
        std::fill(col.E.begin(), col.E.end(), -1.0);  // what the layers not written keep
        const RootZoneLayers written = col.Layers(v, rootDepth);
        EXPECT_EQ(written.roots, 2) << k.depth;
        ASSERT_EQ(written.evaporating, k.layers) << k.depth;
        double evaporation = 0.0;
        for (int j = 1; j <= written.evaporating; ++j) {
            EXPECT_GE(col.E[j], 0.0) << k.depth << " layer " << j;
            evaporation += col.E[j];
        }
        for (int j = written.evaporating + 1; j <= 6; ++j) EXPECT_EQ(col.E[j], -1.0) << k.depth << " layer " << j;
        EXPECT_EQ(col.X[0], evaporation) << k.depth;
    }
}

TEST(SoilRootZone, AWetThresholdAtSaturationGivesFiniteUptake)
{
    Column col(5, 0.0);
    // Slightly over-saturated: above a wet threshold that lies at saturation.
    for (int k = 1; k <= 5; ++k) col.c.theta[k] = col.soil.theta_sat[k] + 0.001;
    RootZoneDemand v;
    v.TReduWet = 1.0;
    v.LimitReduWet = 0.5;
    v.potential = 1e-7;
    double depth = 0.4;
    const int n = col.Run(v, depth, 1);
    double taken = col.X[0];
    for (int j = 1; j <= n; ++j) {
        EXPECT_TRUE(std::isfinite(col.T[j]));
        taken += col.T[j];
    }
    // Half the uptake is withheld and evaporates from the wet surface instead.
    EXPECT_NEAR(col.X[0], 0.5e-7, 1e-12);
    EXPECT_NEAR(taken, 1e-7, 1e-12);
}

// The water contents where dry stress starts, taken once per soil type and suction, are the
// lookups of every layer bit for bit, whichever land use shares a suction with another; and a
// root zone between the residual and the dry water content takes the same uptake by them.
TEST(SoilRootZone, DryStressThetasAreTheLookupsOfEverySoilTypeAndSuction)
{
    std::vector<SoilEntry> soils(3);
    soils[1].ReadSoilBlock(nullptr, soiltest::LoamBlock(4, 0.2));
    soils[2].ReadSoilBlock(nullptr,
                           "2 sandy { method = MultipleHorizons; layers = 6; ksat = 1e-4; theta_sat = 0.38; "
                           "theta_res = 0.05; alpha = 14.5; Par_n = 2.68; thickness = 0.1; }");
    // Land use 0 at the default suction, the others sharing it or not, below and beyond the table.
    const std::vector<double> suctions{150.0, 3.45, 150.0, 0.0, 1e6, 0.37, 3.45};
    const DryStressThetas table(soils.data(), 2, suctions);
    for (int t = 1; t <= 2; ++t)
        for (std::size_t u = 0; u < suctions.size(); ++u)
            for (int j = 1; j <= soils[t].LayerCount; ++j)
                EXPECT_EQ(table.Of(t, static_cast<int>(u))[j], soils[t].ThetaFromSuction(j, suctions[u]))
                    << "type " << t << ", land use " << u << ", layer " << j;

    Column looked(10, 0.0), cached(10, 0.0);
    for (int k = 1; k <= 10; ++k)
        looked.c.theta[k] = cached.c.theta[k] = looked.soil.theta_res[k] + 0.01 * k;
    RootZoneDemand v;
    v.HReduDry = 3.45;
    v.potential = 1e-7;
    double lookedDepth = 1.5, cachedDepth = 1.5;
    const int n = looked.Run(v, lookedDepth);
    const std::vector<SoilEntry> column{SoilEntry{}, looked.soil};
    const DryStressThetas loam(column.data(), 1, {v.HReduDry});
    v.dryTheta = loam.Of(1, 0);
    EXPECT_EQ(cached.Run(v, cachedDepth), n);
    double taken = 0.0;
    for (int j = 1; j <= n; ++j) taken += looked.T[j];
    EXPECT_LT(taken, 0.95e-7);  // dry stress withheld uptake
    for (int j = 0; j <= 10; ++j) EXPECT_EQ(cached.X[j], looked.X[j]) << "layer " << j;
}

}  // namespace

TEST(SoilRootZone, RootZoneMoistureOfDepthsAtTheEdges)
{
    SoilEntry soil;
    soil.ReadSoilBlock(nullptr, soiltest::LoamBlock(3, 0.5));
    const double theta[] = {0.43, 0.2, 0.3, 0.4};
    EXPECT_NEAR(RootZoneMoisture(soil, 3, theta, 0.75), (0.2 * 0.5 + 0.3 * 0.25) / 0.75, 1e-12);
    EXPECT_NEAR(RootZoneMoisture(soil, 3, theta, 9999.0), (0.1 + 0.15 + 0.2) / 1.5, 1e-8);
    EXPECT_NEAR(RootZoneMoisture(soil, 3, theta, 4.0), (0.1 + 0.15 + 0.2) / 1.5, 1e-8);
    EXPECT_EQ(RootZoneMoisture(soil, 3, theta, 1e-8), 0.2);
    EXPECT_EQ(RootZoneMoisture(soil, 3, theta, -1.0), 0.2);
}

}  // namespace soil_root_zone_test
}  // namespace
