#include "lateral/surface_routing/sr_flow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {
namespace sr_flow_test {

using namespace sr_flow;
using sr_terrain::Neighbourhood;

namespace {

SurfaceLanduse Landuse(int cultivation)
{
    SurfaceLanduse lu;
    lu.cultivation = cultivation;
    lu.strickler = 12.5;
    lu.rough1[0] = 1.0;
    lu.rough1[2] = 0.5;
    lu.rough2[0] = 2.0;
    lu.rough2[2] = 0.5;
    lu.cropDistX = 0.2;
    lu.cropDistY = 0.15;
    lu.dragCoefficient = 0.9;
    return lu;
}

}  // namespace

TEST(SurfaceRoutingResistance, LawsByCultivationAndTheirLimits)
{
    ResistanceLimits limits{0.001, 0.0001, 20};
    SurfaceLanduse other = Landuse(3), residue = Landuse(1), stems = Landuse(2);
    // Other cultivation: the plain Strickler value whatever the flow.
    EXPECT_EQ(FlowResistance(limits, {&other, 0.3, 0.01}, 0.7, 0.02, 0.1), 12.5);
    // Residue law: Re^c / (a (100 r)^b), coefficients 2 from Re = 20000 on.
    const double v = 0.005, d = 1.0;
    ASSERT_EQ(4000000 * v * d, 20000.0);
    EXPECT_DOUBLE_EQ(FlowResistance(limits, {&residue, 0.3, 0}, v, d, 0.1), std::sqrt(20000.0) / 2);
    EXPECT_DOUBLE_EQ(FlowResistance(limits, {&residue, 0.3, 0}, v, 0.9, 0.1), std::sqrt(18000.0) / 1);
    EXPECT_EQ(FlowResistance(limits, {&residue, 0.3, 0}, v, 0.0, 0.1), 0.0);  // depth 0
    EXPECT_EQ(FlowResistance(limits, {&residue, 0.0, 0}, v, d, 0.1), 12.5);   // no residues
    // Stem drag: a depth of 0 gives 0.001, no drag (thin stems, shallow flow) exactly K.
    EXPECT_EQ(FlowResistance(limits, {&stems, 0.5, 0.005}, 0.1, 0.0, 0.1), 0.001);
    EXPECT_EQ(FlowResistance(limits, {&stems, 0.5, 0.0009}, 0.1, 0.05, 0.1), 12.5);
    EXPECT_EQ(FlowResistance(limits, {&stems, 0.5, 0.005}, 0.1, 0.0005, 0.1), 12.5);
}

TEST(SurfaceRoutingResistance, StemDragCoefficientSteps)
{
    EXPECT_DOUBLE_EQ(StemDragCoefficient(100, 0.9), 3.07 * std::pow(100.0, -0.168));
    EXPECT_EQ(StemDragCoefficient(800, 0.9), 1.0);
    EXPECT_EQ(StemDragCoefficient(8000, 0.9), 1.2);
    EXPECT_EQ(StemDragCoefficient(10000, 0.9), 0.9);
}

TEST(SurfaceRoutingResistance, StemDragWithoutIterationsUsesFixedWakeAndDepthRatio)
{
    // maxIterStepsANL 0: the wake length stays 50 dp and H is 0.4; the rest in closed form.
    const ResistanceLimits limits{0.001, 0.0001, 0};
    SurfaceLanduse stems = Landuse(2);
    const double v = 0.3, d = 0.04, dp = 0.004, sq = 0.1, K = 12.5;
    const double cw = 1.0;  // Rd = 1200
    const double aNL = 50 * dp;
    const double aNB = 0.24 * std::pow(aNL, 0.59) * std::pow(cw * dp, 0.41);
    const double Sv = 1.15 * std::pow(aNL / 0.2, -0.48) + 0.5 * std::pow(aNB / 0.15, 1.1);
    double Fr = v / std::sqrt(9.8159 * d);
    const double E = 0.15 / (0.15 - dp);
    if (E * E * E * Fr > 0.666) Fr = 2 / (3 * E * E * E);
    const double Phi = Fr >= 0.05 ? 2 / (Fr * Fr) : 799.9999999999999;
    const double lambda = 4 * d * dp / (0.2 * 0.15) * (1.31 * cw * Sv + Phi * 0.4);
    const double d3 = std::pow(d, 0.3333);
    const double expected = std::sqrt(78.5272 / (d3 * (78.5272 / (d3 * K * K) + lambda)));
    EXPECT_DOUBLE_EQ(FlowResistance(limits, {&stems, 0.5, dp}, v, d, sq), expected);
    EXPECT_LT(expected, K);
}

namespace {

// An interior cell on a plane falling 1 m per 100 m to the east (square root of the slope 0.1), all neighbours valid.
Neighbourhood EastwardPlane(double depth, bool countHeads)
{
    Neighbourhood n;
    for (int k = 0; k <= 8; ++k) {
        n.dem[k] = 100 - 0.01 * sr_terrain::ColumnOffset[k] * 10.0;
        n.head[k] = countHeads ? depth : 0.0;
        n.exists[k] = n.zonePositive[k] = n.zoneValid[k] = true;
    }
    n.interior = true;
    return n;
}

FlowPathSettings Settings(int method)
{
    FlowPathSettings s;
    s.method = method;
    s.cellSize = 10.0;
    s.maxIterErrorVelocity = 1e-6;
    s.maxIterStepsVelocity = 30;
    s.minSubStep = 10;
    s.maxSubStep = 600;
    s.limits = {0.001, 0.0001, 20};
    return s;
}

}  // namespace

TEST(SurfaceRoutingFlowPath, MethodFiveUsesTheCourantBoundAndIsNeverScaled)
{
    for (double depth : {0.002, 2.0}) {
        const Neighbourhood n = EastwardPlane(depth, true);
        SurfaceLanduse lu = Landuse(3);
        double weights[9] = {0, 0, 0, 1, 0, 0, 0, 0, 0};
        FlowPathInput in{&n, depth, sr_terrain::Interior, weights, 3, 0.9, {&lu, 0.5, 0}};
        double velocity[9] = {}, flux[9] = {};
        long calls = 0;
        const double q = FlowPathStep(Settings(5), in, velocity, flux, calls);
        const double expectedV = std::min(10.0 / (20 * 10), 10 * std::pow(depth, 0.66667) * 0.1);
        EXPECT_NEAR(velocity[3], expectedV, 1e-12);
        EXPECT_NEAR(flux[3], expectedV * 10 * depth, 1e-12);  // no limit by the cell's water
        EXPECT_EQ(q, flux[3]);
        EXPECT_EQ(calls, 0);
    }
}

TEST(SurfaceRoutingFlowPath, StricklerVelocityOfOtherCultivationAndZeroIterations)
{
    const double depth = 0.01;
    const Neighbourhood n = EastwardPlane(depth, false);
    SurfaceLanduse lu = Landuse(3);
    double weights[9] = {0, 0, 0, 1, 0, 0, 0, 0, 0};
    FlowPathInput in{&n, depth, sr_terrain::Interior, weights, 3, 1e9, {&lu, 0.5, 0}};
    double velocity[9] = {}, flux[9] = {};
    long calls = 0;
    FlowPathStep(Settings(1), in, velocity, flux, calls);
    // Converged: v = sq d^0.66667 K with d = Qmax / v / S.
    const double sq = 0.1, L = 10.0;
    const double Qmax = std::min(0.1 * 2 * L * L / 600, L * L * depth / 600);
    const double d = Qmax / velocity[3] / L;
    EXPECT_NEAR(velocity[3], sq * std::pow(d, 0.66667) * 12.5, 1e-5);
    EXPECT_GT(calls, 1);
    EXPECT_GT(flux[3], 0.0);
    EXPECT_LE(flux[3], Qmax * (1 + 1e-12));

    FlowPathSettings none = Settings(1);
    none.maxIterStepsVelocity = 0;
    double v0[9] = {}, f0[9] = {};
    calls = 0;
    EXPECT_EQ(FlowPathStep(none, in, v0, f0, calls), 0.0);
    EXPECT_EQ(f0[3], 0.0);
    EXPECT_EQ(calls, 0);
    // A dry cell sends nothing.
    FlowPathInput dry = in;
    dry.depth = 0;
    EXPECT_EQ(FlowPathStep(Settings(1), dry, v0, f0, calls), 0.0);
    EXPECT_EQ(v0[3], 0.0);
}

TEST(SurfaceRoutingFlowPath, EachDirectionIsLimitedByItsOwnDrop)
{
    // A border cell (10 m cells) under 1 cm of water sends 0.6 of its water south down 0.5 m
    // and 0.2 to each of the diagonals beside it: one falls 0.3 m, the other lies nearly level
    // (0.1 mm). Method 3 counts the neighbours' water, a sheet of 1 cm on every cell: the level
    // side may carry only what levels the 0.1 mm between the water surfaces. Method 1 sees the
    // neighbours' ground alone, 1.01 cm below the cell's water surface: the level side carries
    // its Strickler flux on the 0.1 mm fall. The other directions keep their outflow, and the
    // mirrored terrain gives the mirrored fluxes.
    const double depth = 0.01, L = 10.0, maxSub = 600.0;
    SurfaceLanduse lu = Landuse(3);
    const auto run = [&](int method, int levelSide, double flux[9]) {
        Neighbourhood n;
        for (int k = 0; k <= 8; ++k) {
            n.dem[k] = 100.0;
            n.head[k] = method == 3 ? depth : 0.0;
            n.exists[k] = n.zonePositive[k] = n.zoneValid[k] = true;
        }
        n.dem[5] = 99.5;
        n.dem[levelSide] = 100.0 - 1e-4;
        n.dem[levelSide == 6 ? 4 : 6] = 99.7;
        double weights[9] = {0, 0, 0, 0, 0.2, 0.6, 0.2, 0, 0};
        FlowPathInput in{&n, depth, sr_terrain::Border, weights, 5, 1e9, {&lu, 0.5, 0}};
        double velocity[9] = {};
        long calls = 0;
        return FlowPathStep(Settings(method), in, velocity, flux, calls);
    };
    const double diagonal = 1.4142135 * L;
    // Strickler's flux of the 1 cm sheet down 0.1 mm across the diagonal.
    const double strickler = 12.5 * std::pow(depth, 0.66667) * std::sqrt(1e-4 / diagonal) * diagonal * depth;
    const double levelling = 1e-4 * 0.2 * 2 * L * L / maxSub;  // m3/s
    ASSERT_GT(strickler, 10 * levelling);
    for (int method : {1, 3}) {
        double west[9] = {}, east[9] = {};
        const double south = run(method, 6, west);
        if (method == 3) {
            EXPECT_LE(west[6], levelling * (1 + 1e-12));
            EXPECT_GT(west[6], 0.99 * levelling);
        } else {
            EXPECT_NEAR(west[6], strickler, 1e-3 * strickler);
        }
        // South: the share of its water within the longest sub-step, 0.6 * L^2 * h / maxSub.
        EXPECT_EQ(south, west[5]) << method;
        EXPECT_NEAR(west[5], 0.6 * L * L * depth / maxSub, 1e-3 * west[5]) << method;
        EXPECT_NEAR(west[4], 0.2 * L * L * depth / maxSub, 1e-3 * west[4]) << method;
        run(method, 4, east);
        const auto mirrored = [](int j) { return j == 1 || j == 5 ? j : 10 - j; };  // across the north-south axis
        for (int j = 1; j <= 8; ++j) EXPECT_EQ(east[j], west[mirrored(j)]) << method << " " << j;
    }
}

TEST(SurfaceRoutingFlowPath, RecomputationRule)
{
    EXPECT_FALSE(RecomputeVelocities(8, 3, 7, 1));
    EXPECT_TRUE(RecomputeVelocities(7, 3, 7, 1));
    EXPECT_TRUE(RecomputeVelocities(8, 0, 7, 1));
    EXPECT_TRUE(RecomputeVelocities(8, 7, 7, 1));
    EXPECT_TRUE(RecomputeVelocities(8, 3, 7, 5));
}

TEST(SurfaceRoutingHydraulics, StableSubStepAndCellFluxes)
{
    const double velocity[9] = {0, 0.5, 2.0, 0, 0, 0, 0, 0, 0};
    const double weights[9] = {0, 0.5, 0.00005, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(MaxStableSubStep(1, 10.0, velocity, weights), 20.0);  // direction 2 carries nothing
    EXPECT_EQ(MaxStableSubStep(6, 10.0, velocity, weights), 5.0);
    const double still[9] = {};
    EXPECT_EQ(MaxStableSubStep(1, 10.0, still, weights), 1e36);

    const double inflow[9] = {0, 1.0, 2.0, 0, 0, 0, 0, 0, 4.0};
    const bool valid[9] = {false, true, true, true, true, true, true, true, false};
    const double own[9] = {9, 0.5, -0.25, 0, 0, 0, 0, 0, 0.25};
    const CellExchange e = ComputeCellFluxes(inflow, valid, own, 10.0);
    EXPECT_EQ(e.qIn, 30.0);   // the nodata neighbour in direction 8 adds nothing
    EXPECT_EQ(e.qOut, 7.5);   // the negative own flux does not reduce the outflow
}

TEST(SurfaceRoutingHydraulics, TracerInflowWeighsEachNeighbourFluxWithItsConcentration)
{
    const double inflow[9] = {0, 0.5, 0, 1.0, 0, -0.25, 0, 0, 2.0};
    const double conc[9] = {99, 2.0, 7.0, 3.0, 0, 4.0, 0, 0, 5.0};
    bool valid[9] = {false, true, true, true, true, true, true, true, false};
    // 1000 * 10 * (0.5*2 + 1*3 - 0.25*4); the invalid north-west neighbour and the cell's own
    // concentration add nothing.
    EXPECT_DOUBLE_EQ(TracerInflow(inflow, valid, conc, 10.0), 30000.0);
    valid[8] = true;
    EXPECT_DOUBLE_EQ(TracerInflow(inflow, valid, conc, 10.0), 130000.0);
    EXPECT_EQ(TracerInflow(inflow, valid, conc, 0.0), 0.0);
}

// The head iteration moves the water implicitly: what leaves a land cell leaves at the mixed
// concentration of the water it held and the water that came in, so the concentration of its new
// water is that mix whatever left, and lies between the concentrations that mixed. A cell that
// lets nearly all of it pass keeps the mix: by the water its faces left it (0.001 mm), the load
// of 10 mm at 2 plus 5 mm at 4 less 14.999 mm at 2 would be 10,002.
TEST(SurfaceRoutingHydraulics, HeadMixedConcentrationIsTheMeanOfTheHeldAndTheInflowingWater)
{
    const struct {
        const char* what;
        double held, C;
        double face[4], faceConcentration[4];
        double expected;
    } cases[] = {
        {"nearly all passes on", 10, 2, {5, -14.999, 0, 0}, {4, 2, 2, 2}, 40.0 / 15},
        {"all passes on", 10, 2, {5, 0, -15, 0}, {4, 2, 2, 2}, 40.0 / 15},
        {"a dry cell fed by two faces", 0, 0, {2, 0, 0, 6}, {1, 0, 0, 3}, 20.0 / 8},
        {"outflow only keeps the concentration", 10, 2, {0, -3, -4, 0}, {2, 2, 2, 2}, 2.0},
        {"more flows out than was there", 1, 3, {0.5, -4, 0, 0}, {1, 3, 3, 3}, 3.5 / 1.5},
        {"nothing there", 0, 5, {0, -1, 0, 0}, {7, 5, 5, 5}, 0.0},
    };
    for (const auto& k : cases) {
        const double mixed = HeadMixedConcentration(k.held, k.C, k.face, k.faceConcentration);
        EXPECT_NEAR(mixed, k.expected, 1e-12 * k.expected) << k.what;
        double lowest = k.held > 0 ? k.C : 1e300, highest = k.held > 0 ? k.C : 0.0;
        for (int f = 0; f < 4; ++f)
            if (k.face[f] > 0) {
                lowest = std::min(lowest, k.faceConcentration[f]);
                highest = std::max(highest, k.faceConcentration[f]);
            }
        if (mixed > 0) {
            EXPECT_GE(mixed, lowest * (1 - 1e-12)) << k.what;
            EXPECT_LE(mixed, highest * (1 + 1e-12)) << k.what;
        }
    }
}

TEST(SurfaceRoutingHydraulics, InflowOfInteriorCellsBalancesTheOutflow)
{
    // A 5 x 5 field of fluxes (m3/s), the corner (1,1) nodata: every positive flux of a cell
    // to a neighbour arrives there, so over the cells whose neighbours all exist the inflows
    // add up to the outflows sent between them.
    constexpr int N = 5;
    double flux[N + 2][N + 2][9] = {};
    bool valid[N + 2][N + 2] = {};
    for (int r = 1; r <= N; ++r)
        for (int c = 1; c <= N; ++c) {
            valid[r][c] = !(r == 1 && c == 1);
            for (int k = 1; k <= 8; ++k) flux[r][c][k] = valid[r][c] ? 0.01 * ((r * 3 + c * 5 + k) % 4) - 0.005 : 0.0;
        }
    double inSum = 0.0, outSum = 0.0;
    for (int r = 1; r <= N; ++r)
        for (int c = 1; c <= N; ++c) {
            if (!valid[r][c]) continue;
            double inflow[9] = {};
            bool from[9] = {};
            for (int k = 1; k <= 8; ++k) {
                const int rr = r + sr_terrain::RowOffset[k], cc = c + sr_terrain::ColumnOffset[k];
                from[k] = rr >= 1 && rr <= N && cc >= 1 && cc <= N && valid[rr][cc];
                if (from[k]) inflow[k] = std::max(0.0, flux[rr][cc][sr_terrain::Opposite(k)]);
            }
            const CellExchange e = ComputeCellFluxes(inflow, from, flux[r][c], 2.0);
            inSum += e.qIn;
            // Outflow towards cells that exist and are valid.
            double sent = 0.0;
            for (int k = 1; k <= 8; ++k) {
                const int rr = r + sr_terrain::RowOffset[k], cc = c + sr_terrain::ColumnOffset[k];
                if (rr >= 1 && rr <= N && cc >= 1 && cc <= N && valid[rr][cc] && flux[r][c][k] > 0)
                    sent += flux[r][c][k] * 2.0;
            }
            outSum += sent;
            EXPECT_LE(sent, e.qOut + 1e-15);  // qOut also counts what leaves the field
        }
    EXPECT_NEAR(inSum, outSum, 1e-12);
    EXPECT_GT(inSum, 0.0);
}

}  // namespace sr_flow_test
}  // namespace
