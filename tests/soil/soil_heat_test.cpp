// Heat conduction kernels of the soil column against closed forms: the conductivity mixture,
// the steady and the periodic solutions of conduction, the heat balance of every scheme, the
// neighbour limits, the frost front and the thaw depth.
#include <algorithm>
#include <cmath>
#include <complex>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include "soil/heat/soil_heat.h"

namespace {
namespace soil_heat_test {

namespace {

constexpr double Pi = 3.14159265358979323846;

// A column array indexed -S..L+1 through a pointer at index 0.
class ColumnArray {
public:
    // The S + L + 2 entries cover -S..L+1; with S = 2 and L = 1 there are five, at indexes -2 to
    // 2. Index 0 lies at offset S_, so nothing below -S may be addressed.
    ColumnArray(int S, int L, double value = 0.0) : data_(static_cast<std::size_t>(S + L + 2), value), S_(S) {}
    // Overloading the address operator lets `&T` hand a kernel a plain `double*` at index 0, from
    // which negative indexes reach the snow layers. The address of the object itself can therefore
    // not be taken with `&`.
    double* operator&() { return data_.data() + S_; }
    double& operator[](int k) { return data_[static_cast<std::size_t>(k + S_)]; }

private:
    std::vector<double> data_;
    int S_;
};

struct Tridiagonal {
    explicit Tridiagonal(int L) : a(0, L), b(0, L), c(0, L), r(0, L) {}
    // The pointers lead into this object's own arrays, so it must outlive every solve that uses
    // them. Nothing is carried from one solve to the next on purpose: the tests reuse the same
    // work space for successive steps.
    TridiagonalWork Work() { return {&a, &b, &c, &r}; }
    ColumnArray a, b, c, r;
};

// Uniform layers of one soil: thickness d, conductivity lambda, heat capacity C.
struct UniformColumn {
    // The parameters hide the members of the same name, so each initializer reads the argument and
    // not the member being built.
    UniformColumn(int L, double d, double lambda, double C) : L(L), d(0, L, d), lambda(0, L, lambda), C(0, L, C), work(L)
    {
    }
    int L;
    ColumnArray d, lambda, C;
    Tridiagonal work;
};

TEST(SoilHeatConductivity, MixesDryWaterIceAndAirAsTheClosedForm)
{
    const double n = 0.4, lamDry = 0.58, lamWat = 0.5562, lamIce = 2.33;
    struct Case {
        double theta, liquid, expected;
    };
    // Two expected values by hand: dry soil has a solid share of 0.6 and an air share of 0.4,
    // giving 0.6 * 0.58 + 0.0262 * 0.4 = 0.35848. Saturated and thawed, it is 0.58^0.6 *
    // 0.5562^0.4 = 0.57036.
    const Case cases[] = {{0.0, 1.0, 0.358480},  {0.2, 1.0, 0.464405}, {0.4, 1.0, 0.570360},
                          {0.4, 0.0, 1.011578},  {0.2, 0.5, 0.554445}};
    const ConductivityFactors factors = MakeConductivityFactors(n, lamDry, lamWat);
    for (const Case& c : cases) {
        // Snow layers -1 and 0 are out of use (top 0); soil layer 1 carries the case.
        ColumnArray porosity(2, 1, n), dry(2, 1, lamDry), liquid(2, 1, c.liquid), theta(2, 1, c.theta),
            lambda(2, 1, 7.0);
        // A plain vector needs the offset by hand: four entries from data() + 2 serve the indexes
        // -2..1. The start value 7.0 in lambda shows that the call itself writes NoHeatValue into
        // the two unused layers.
        std::vector<ConductivityFactors> f(4, factors);
        const HeatLayerProperties layers{&porosity, &dry, f.data() + 2};
        ThermalConductivity(-1, 0, 1, &lambda, layers, &liquid, &theta, lamWat, lamIce);
        EXPECT_NEAR(lambda[1], c.expected, 1e-6) << "theta " << c.theta << " liquid " << c.liquid;
        EXPECT_EQ(lambda[-1], NoHeatValue);
        EXPECT_EQ(lambda[0], NoHeatValue);
    }
}

TEST(SoilHeatConductivity, SnowAndSoilLayersFollowThePowerFormToRounding)
{
    // Each layer of a column against the mixture written with powers: snow (porosity 0.9) and
    // soil layers, dry to saturated, thawed to frozen, in every branch.
    const double lamWat = 0.5562, lamIce = 2.33;
    struct Layer {
        double n, lamDry, theta, liquid;
    };
    // The rows straddle the two limits used below, air 0.01 and liquid fraction 0.99. Rows 4 and 7
    // leave 0.005 of air and take the saturated form with ice, row 8 the saturated form without
    // ice. A liquid fraction of 0.98 still counts ice, while 0.995 drops it.
    const Layer layers[] = {{0.9, 0.25, 0.12, 0.0},  {0.9, 0.25, 0.3, 0.4},   {0.9, 0.05, 0.5, 0.995},
                            {0.9, 0.25, 0.895, 0.2}, {0.4, 0.58, 0.05, 0.98}, {0.45, 1.2, 0.3, 1.0},
                            {0.45, 1.2, 0.445, 0.3}, {0.45, 1.2, 0.45, 1.0}};
    const int L = static_cast<int>(std::size(layers));
    ColumnArray porosity(0, L), dry(0, L), liquid(0, L), theta(0, L), lambda(0, L);
    std::vector<ConductivityFactors> factors(static_cast<std::size_t>(L) + 2);
    for (int k = 1; k <= L; ++k) {
        const Layer& l = layers[k - 1];
        porosity[k] = l.n;
        dry[k] = l.lamDry;
        liquid[k] = l.liquid;
        theta[k] = l.theta;
        factors[static_cast<std::size_t>(k)] = MakeConductivityFactors(l.n, l.lamDry, lamWat);
    }
    ThermalConductivity(0, 0, L, &lambda, HeatLayerProperties{&porosity, &dry, factors.data()}, &liquid,
                        &theta, lamWat, lamIce);
    for (int k = 1; k <= L; ++k) {
        const Layer& l = layers[k - 1];
        // g is the share of solids and water, capped at 1. For the second layer g = 1 - 0.9 + 0.3
        // = 0.4, and the exponents of solids, water and ice are 0.25, 0.3 and 0.45. They add up to
        // 1, which makes the power product a weighted geometric mean; the air is then added
        // linearly.
        const double g = std::min(1.0 - l.n + l.theta, 1.0), air = l.n - l.theta, lf = l.liquid, w = l.theta;
        double expected;
        if (air >= 0.01) {
            expected = g * std::pow(l.lamDry, (1.0 - l.n) / g) * std::pow(lamWat, w * lf / g) *
                           (lf < 0.99 ? std::pow(lamIce, (1.0 - lf) * w / g) : 1.0) +
                       0.0262 * air;
        } else {
            expected = std::pow(l.lamDry, 1.0 - l.n) *
                       (lf < 0.99 ? std::pow(lamWat, lf * w) * std::pow(lamIce, (1.0 - lf) * w)
                                  : std::pow(lamWat, l.n));
        }
        // The tolerance is relative and only some tens of rounding units wide, so the factors
        // computed in advance must reproduce the power form and not merely approximate it.
        EXPECT_NEAR(lambda[k], expected, 1e-14 * expected) << "layer " << k;
    }
}

TEST(SoilHeatConductivity, LatentHeatCapacityIsZeroAtOrBelowResidualWater)
{
    // The slope array is both input and output: it enters as the change of liquid fraction per
    // degree and leaves as a heat capacity. Layer 3 gives 334000 * 1000 * (0.25 - 0.05) * 0.3 =
    // 2.004e7, and layer 2 tests equality with the residual water.
    ColumnArray theta(0, 3), thetaRes(0, 3, 0.05), slope(0, 3, 0.3);
    theta[1] = 0.04;
    theta[2] = 0.05;
    theta[3] = 0.25;
    LatentHeat(0, 3, &theta, &thetaRes, &slope, 334000.0, 1000.0);
    EXPECT_EQ(slope[1], 0.0);
    EXPECT_EQ(slope[2], 0.0);
    EXPECT_NEAR(slope[3], 334000.0 * 1000.0 * 0.2 * 0.3, 1e-3);
}

TEST(SoilHeatImplicit, ReachesTheSteadyLinearProfileBetweenItsBoundaries)
{
    UniformColumn col(3, 1.0, 1.0, 1e6);
    ColumnArray T(0, 3, 0.0);
    // Over 1e12 s the storage term C d / dt is 1e-6 against conductances near 1, so one step is
    // practically the steady state. The centres at 0.5, 1.5 and 2.5 m then lie on the line from 0
    // to 3 degC. T is both input and output here, so the solver has to work in place.
    SolveHeatConduction(0, 3, &col.lambda, &col.C, 1e12, 1.0, 0.0, 3.0, &col.d, &T, col.work.Work(), &T, nullptr);
    EXPECT_NEAR(T[1], 0.5, 1e-5);
    EXPECT_NEAR(T[2], 1.5, 1e-5);
    EXPECT_NEAR(T[3], 2.5, 1e-5);
}

TEST(SoilHeatImplicit, KeepsAUniformTemperatureWithOrWithoutMovingWater)
{
    UniformColumn col(5, 0.3, 1.3, 2.2e6);
    ColumnArray T(0, 5, 4.25), Tout(0, 5), q(0, 5), macro(0, 5, 2e-7);
    // The flows differ from boundary to boundary, so layers gain or lose water. A uniform
    // temperature survives this only if carried heat is counted by the temperature difference to
    // the neighbour.
    const double flows[] = {-3e-6, 1e-6, -2e-6, 4e-6, -1e-6, 2e-6};
    for (int k = 0; k <= 5; ++k) q[k] = flows[k];
    const HeatAdvection water{&q, &macro, 4.25, 4.25};
    // The cast gives both list entries the same pointer type; a bare nullptr would keep the type
    // of the list from being deduced.
    for (const HeatAdvection* advection : {static_cast<const HeatAdvection*>(nullptr), &water}) {
        // The boundary factor 0.5 times 8.5 gives the column's own temperature above it.
        SolveHeatConduction(0, 5, &col.lambda, &col.C, 3600.0, 0.5, 8.5, 4.25, &col.d, &T, col.work.Work(), &Tout,
                            advection);
        for (int k = 1; k <= 5; ++k) EXPECT_NEAR(Tout[k], 4.25, 1e-12) << "layer " << k;
    }
}

// A surface temperature 5 + 10 sin(wt) penetrates a half-space with amplitude 10 exp(-z/D) and
// phase lag z/D, D = sqrt(2 lambda / (C w)). Backward Euler in time damps a little more: its
// half-space wave exp(i w t - k z) has k^2 = (1 - exp(-i w dt)) / (kappa dt); the column follows
// that closely and the continuous wave within the damping of 10-minute steps.
TEST(SoilHeatImplicit, DailySurfaceWaveDampsAndLagsAsInTheHalfSpace)
{
    // The column is 2 m deep, about 17 damping depths, so the fixed 5 degC at its bottom does not
    // disturb the wave at the depths compared.
    const int L = 100;
    const double lambda = 1.0, C = 2e6, d = 0.02, dt = 600.0;
    const double w = 2.0 * Pi / 86400.0;
    const double D = std::sqrt(2.0 * lambda / (C * w));
    EXPECT_NEAR(D, 0.11726, 1e-5);
    UniformColumn col(L, d, lambda, C);
    ColumnArray T(0, L, 5.0);
    // A day has 144 steps. Only the last 5 of 20 days are sampled, which lets the uniform start
    // fade; sampling whole days is also what makes the sine and cosine sums independent of each
    // other.
    const int steps = 20 * 144, fitSteps = 5 * 144;
    const int depthsCm[] = {10, 20, 30};
    double sinSum[3] = {}, cosSum[3] = {};
    for (int n = 1; n <= steps; ++n) {
        // The surface value belongs to the end of the step, as backward Euler requires; taking it
        // at the start would add a lag of one step.
        const double t = n * dt;
        SolveHeatConduction(0, L, &col.lambda, &col.C, dt, 1.0, 5.0 + 10.0 * std::sin(w * t), 5.0, &col.d, &T,
                            col.work.Work(), &T, nullptr);
        if (n <= steps - fitSteps) continue;
        for (int i = 0; i < 3; ++i) {
            const int upper = depthsCm[i] / 2;  // the depth is the boundary of layers upper and upper + 1
            const double value = (T[upper] + T[upper + 1]) / 2.0 - 5.0;
            sinSum[i] += value * std::sin(w * t);
            cosSum[i] += value * std::cos(w * t);
        }
    }
    for (int i = 0; i < 3; ++i) {
        const double z = depthsCm[i] / 100.0;
        // Over whole periods the mean of sin^2 is 1/2, hence the factor 2. With the signal written
        // A sin(wt - lag), a = A cos(lag) and b = -A sin(lag), which gives the lag as atan2(-b,
        // a). The lag at 0.3 m is about 2.56, below Pi; depths beyond Pi * D, about 0.37 m, would
        // wrap round.
        const double a = 2.0 * sinSum[i] / fitSteps, b = 2.0 * cosSum[i] / fitSteps;
        const double amplitude = std::hypot(a, b);
        const double lag = std::atan2(-b, a);
        // The principal root has a positive real part, the decaying wave. Here k is about 8.62 +
        // 8.43i against 1/D = 8.53, so at 0.3 m the stepped wave is some 3 % smaller than the
        // continuous one. That is why the checks against D below have wider tolerances.
        const std::complex<double> k =
            std::sqrt((1.0 - std::exp(std::complex<double>(0.0, -w * dt))) / (lambda / C * dt));
        EXPECT_NEAR(amplitude / (10.0 * std::exp(-k.real() * z)), 1.0, 0.01) << "depth " << z;
        EXPECT_NEAR(lag, k.imag() * z, 0.02) << "depth " << z;
        EXPECT_NEAR(amplitude / (10.0 * std::exp(-z / D)), 1.0, 0.04) << "depth " << z;
        EXPECT_NEAR(lag, z / D, 0.05) << "depth " << z;
    }
}

// Heat stored in the column after a step equals what crossed its boundaries in the step.
struct BalanceCase {
    const char* name;
    bool advection;
};

TEST(SoilHeatBalance, StorageChangeEqualsBoundaryAndCarriedHeatInTheImplicitStep)
{
    // Water enters at 2 degC while the surface conducts at -3 degC, so confusing the two
    // temperatures would upset the balance. Thickness, conductivity and capacity change with every
    // layer to expose a wrong index.
    const int L = 6;
    const double dt = 1800.0, Tt = -3.0, Tb = 6.0, Twater = 2.0;
    ColumnArray d(0, L), lambda(0, L), C(0, L), T(0, L), Tout(0, L), q(0, L), macro(0, L);
    Tridiagonal work(L);
    for (int k = 1; k <= L; ++k) {
        d[k] = 0.05 * k;
        lambda[k] = 0.6 + 0.2 * k;
        C[k] = 1.5e6 + 1e5 * k;
        T[k] = 4.0 * std::sin(k) + 1.0;
        macro[k] = k % 2 ? 3e-7 : 0.0;
    }
    const double flows[] = {-4e-6, -2e-6, 1e-6, 3e-6, -5e-6, 2e-6, 6e-6};
    for (int k = 0; k <= L; ++k) q[k] = flows[k];
    const HeatAdvection water{&q, &macro, Twater, Tb};
    for (const BalanceCase& c : {BalanceCase{"conduction", false}, BalanceCase{"with water", true}}) {
        SolveHeatConduction(0, L, &lambda, &C, dt, 1.0, Tt, Tb, &d, &T, work.Work(), &Tout,
                            c.advection ? &water : nullptr);
        double stored = 0.0, crossed = 0.0;
        for (int k = 1; k <= L; ++k) stored += C[k] * d[k] * (Tout[k] - T[k]);
        // The fluxes use the new temperatures because the step is implicit. The factor 2 stands
        // for the half layer between a boundary and the nearest centre; conduction between layers
        // cancels in the sum.
        crossed += 2.0 * lambda[1] / d[1] * (Tt - Tout[1]) + 2.0 * lambda[L] / d[L] * (Tb - Tout[L]);
        if (c.advection) {
            // Carried heat is counted relative to the receiving layer and does not cancel between
            // layers, so every layer is summed. Flow is positive upward: q[0] = -4e-6 brings
            // surface water into layer 1, while q[1] = -2e-6 leaves it and counts for layer 2
            // alone.
            for (int k = 1; k <= L; ++k) {
                const double above = k == 1 ? Twater : Tout[k - 1];
                const double below = k == L ? Tb : Tout[k + 1];
                if (q[k - 1] < 0.0) crossed += WaterHeatCapacity * -q[k - 1] * (above - Tout[k]);
                if (q[k] > 0.0) crossed += WaterHeatCapacity * q[k] * (below - Tout[k]);
                crossed += WaterHeatCapacity * macro[k] * (Twater - Tout[k]);
            }
        }
        EXPECT_NEAR(stored, dt * crossed, 1e-9 * std::fabs(stored)) << c.name;
        // Guards against a balance that holds only because hardly any heat has moved.
        EXPECT_GT(std::fabs(stored), 1e3) << c.name;
    }
}

TEST(SoilHeatBalance, StorageChangeEqualsBoundaryFluxesInTheUnlimitedExplicitStep)
{
    const int L = 4;
    ColumnArray d(1, L), lambda(1, L), C(1, L), T(1, L), G(1, L), dT(1, L), Tnew(1, L);
    for (int k = 1; k <= L; ++k) {
        d[k] = 0.1 * k;
        lambda[k] = 1.0 + 0.1 * k;
        C[k] = 2e6;
        T[k] = 3.0 - k;
        Tnew[k] = T[k];
    }
    // A step of 600.7 s counts 600 whole seconds.
    HeatFluxes(0, L, &G, &lambda, &d, &T, 5.0, 4.0, 0.5, NoHeatValue);
    // The top layer is also at 2 degC, so the expected flux is zero; an unscaled 4 degC would give
    // -44.
    EXPECT_NEAR(G[0], -2.0 * lambda[1] / d[1] * (2.0 - T[1]), 1e-12);  // surface at 0.5 * 4 degC
    TemperatureChange(0, L, &dT, &G, &d, &C, 600.7);
    // The limits are off because a clipped temperature change would no longer match the fluxes.
    ApplyTemperatureChange(0, L, &Tnew, &T, &dT, &G, 5.0, 4.0, NoHeatValue, false);
    double stored = 0.0;
    for (int k = 1; k <= L; ++k) stored += C[k] * d[k] * (Tnew[k] - T[k]);
    // Fluxes are positive upward, so G[L] brings heat in and G[0] takes it out.
    EXPECT_NEAR(stored, 600.0 * (G[L] - G[0]), 1e-9 * std::fabs(stored));
    EXPECT_GT(std::fabs(stored), 1e3);
}

TEST(SoilHeatExplicit, NeighbourLimitsFollowTheFluxDirections)
{
    struct Case {
        const char* name;
        double Gu, Gl, above, below, change, expected;
    };
    // One layer at 0 degC between the surface (above) and the lower boundary (below).
    const Case cases[] = {
        {"heat from below, leaving above: not above the lower neighbour", 1.0, 1.0, -5.0, 1.0, 5.0, 1.0},
        {"heat leaving on both sides: not below the colder neighbour", 1.0, -1.0, -2.0, -1.0, -5.0, -2.0},
        {"heat from above, leaving below: not above the upper neighbour", -1.0, -1.0, 1.0, -5.0, 5.0, 1.0},
        {"heat entering on both sides: not above the warmer neighbour", -1.0, 1.0, 1.0, 2.0, 5.0, 2.0},
        {"a change within the limit stays", -1.0, 1.0, 1.0, 2.0, 0.5, 0.5},
    };
    // Gu and Gl are the fluxes through the layer's top and bottom, positive upward. In the second
    // case heat leaves on both sides, and the change of -5 stops at the colder neighbour, -2.
    for (const Case& c : cases) {
        ColumnArray T(0, 1), Tnew(0, 1), dT(0, 1), G(0, 1);
        G[0] = c.Gu;
        G[1] = c.Gl;
        dT[1] = c.change;
        // The 99.0 in the place of the air temperature must have no effect, since a surface
        // temperature is given; used as a limit, it would let the third case reach 5 instead of 1.
        ApplyTemperatureChange(0, 1, &Tnew, &T, &dT, &G, c.below, 99.0, c.above, true);
        EXPECT_DOUBLE_EQ(Tnew[1], c.expected) << c.name;
        Tnew[1] = 0.0;
        ApplyTemperatureChange(0, 1, &Tnew, &T, &dT, &G, c.below, 99.0, c.above, false);
        EXPECT_DOUBLE_EQ(Tnew[1], c.change) << c.name << " (limits off)";
    }
}

TEST(SoilHeatExplicit, ExplicitAndImplicitStepsAgreeForShortSteps)
{
    const int L = 10;
    UniformColumn col(L, 0.1, 1.2, 2.4e6);
    ColumnArray Te(0, L), Ti(0, L), G(0, L), dT(0, L), Tnew(0, L);
    for (int k = 1; k <= L; ++k) Te[k] = Ti[k] = 8.0 - 0.5 * k;
    for (int n = 0; n < 1440; ++n) {
        // Mind the argument order: the explicit kernels take the lower temperature before the air
        // temperature, the implicit solver the other way round. The 60 s step is far below the
        // roughly 6700 s (C d over the summed conductances, 2.4e5 / 36) at which the explicit top
        // layer would begin to overshoot.
        HeatFluxes(0, L, &G, &col.lambda, &col.d, &Te, 10.0, -6.0, 1.0, NoHeatValue);
        TemperatureChange(0, L, &dT, &G, &col.d, &col.C, 60.0);
        for (int k = 1; k <= L; ++k) Tnew[k] = Te[k];
        ApplyTemperatureChange(0, L, &Tnew, &Te, &dT, &G, 10.0, -6.0, NoHeatValue, true);
        for (int k = 1; k <= L; ++k) Te[k] = Tnew[k];
        SolveHeatConduction(0, L, &col.lambda, &col.C, 60.0, 1.0, -6.0, 10.0, &col.d, &Ti, col.work.Work(), &Ti,
                            nullptr);
    }
    EXPECT_LT(Te[1], 0.0);  // the cold surface has reached the top layer
    for (int k = 1; k <= L; ++k) EXPECT_NEAR(Te[k], Ti[k], 0.02) << "layer " << k;
}

TEST(SoilHeatBoundary, FluxBoundaryTemperatureGivesTheFluxOutOfTheLowestLayer)
{
    const double lambda = 1.7, d = 0.4, TL = 3.0, flux = 0.06;
    // A positive flux is upward, so the boundary must be warmer than the layer: 3 + 0.06 * 0.4 /
    // (2 * 1.7) = 3.00706 degC.
    const double Tb = FluxBoundaryTemperature(flux, d, lambda, TL);
    EXPECT_NEAR(-2.0 * lambda / d * (TL - Tb), flux, 1e-14);
}

TEST(SoilHeatSteps, CountGrowsWithTheTopLayerChangeAndTheStepLimits)
{
    struct Case {
        const char* name;
        double rate, Ttop, air, seconds, shortest, longest;
        int expected;
    };
    // In the third case the count grows until a quarter of the 1 K difference per step covers the
    // 2 K change: 2 / 0.25 = 8. In the fourth the change would ask for 400 steps, but growth ends
    // once 3600 / 6 reaches the shortest step of 600 s.
    const Case cases[] = {
        {"small change, step within the longest", 0.1, 0.0, 1.0, 1800.0, 60.0, 1800.0, 1},
        {"longest step 1800 s splits a day step", 0.0, 0.0, 0.0, 86400.0, 60.0, 1800.0, 48},
        {"change of 2 K against 1 K difference", 2.0, 0.0, 1.0, 3600.0, 60.0, 3600.0, 8},
        {"the shortest step stops the growth", 100.0, 0.0, 1.0, 3600.0, 600.0, 3600.0, 6},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HeatStepCount(c.rate, c.Ttop, c.air, c.seconds, c.shortest, c.longest), c.expected) << c.name;
}

TEST(SoilFrostFront, FreezingTemperatureIsTheFirstTableStepAtOrBelowTheThreshold)
{
    const int N = 10;
    // Entry k belongs to -k degC. Entry 4 equals the threshold 0.5 and already counts, giving -4.
    const double table[N + 1] = {1.0, 0.9, 0.8, 0.6, 0.5, 0.45, 0.3, 0.2, 0.1, 0.05, 0.01};
    EXPECT_DOUBLE_EQ(FreezingTemperature(table, N, 0.5), -4.0);
    EXPECT_DOUBLE_EQ(FreezingTemperature(table, N, 0.95), -1.0);
    EXPECT_DOUBLE_EQ(FreezingTemperature(table, N, 0.0), -10.0);  // never reached: the last step
}

TEST(SoilFrostFront, ThawDepthInterpolatesTheCrossingBetweenLayerCentres)
{
    // Layers of 0.2 m below the ground at 100 m; freezing temperature -0.5 everywhere.
    const int L = 5;
    double z[L + 1], Tf[L + 1];
    for (int k = 0; k <= L; ++k) {
        z[k] = 100.0 - 0.2 * k;
        Tf[k] = -0.5;
    }
    struct Case {
        const char* name;
        double T[L + 1];
        double Tb, expected;
    };
    // A linear profile 4 - 10 * depth (degC) reaches -0.5 at 0.45 m; layer 2's centre is 0.3 m
    // deep (1 degC), layer 3's 0.5 m (-1 degC).
    const Case cases[] = {
        {"linear profile", {0, 3.0, 1.0, -1.0, -3.0, -5.0}, -5.0, -0.45},
        {"thawed to the bottom", {0, 3.0, 2.0, 1.0, 0.5, 0.2}, -1.0, -1.0},
        {"thawed layer over colder boundary with a lower freezing point", {0, 3.0, 2.0, 1.0, 0.5, 0.2}, 0.0, 0.0},
        {"frozen from the top: no front", {0, -3.0, -2.0, -1.0, -0.8, -0.6}, -1.0, 0.0},
        {"two fronts: the lower one counts", {0, 1.0, -1.0, 1.0, -1.0, -2.0}, -2.0, -0.65},
    };
    for (const Case& c : cases) EXPECT_NEAR(ThawDepth(L, c.T, Tf, z, c.Tb), c.expected, 1e-12) << c.name;
}

TEST(SoilFrostFront, FrozenSoilInGroundwaterCountsFrozenLayersBelowTheFrontAndTheTable)
{
    const int L = 5;
    double z[L + 1], Tf[L + 1];
    for (int k = 0; k <= L; ++k) {
        z[k] = 10.0 - 0.5 * k;
        Tf[k] = -0.2;
    }
    const double T[L + 1] = {0, 1.0, -1.0, -1.0, -1.0, -1.0};
    const double front = -0.75;  // within layer 2: its upper boundary (0.5 m) lies above the front
    // The last argument is the layer holding the groundwater table. With the table in layer 1 the
    // front decides, leaving three layers of 0.5 m; with it in layer 4 the table decides, leaving
    // two.
    EXPECT_DOUBLE_EQ(FrozenSoilInGroundwater(L, T, Tf, z, front, 1), 1.5);  // layers 3..5
    EXPECT_DOUBLE_EQ(FrozenSoilInGroundwater(L, T, Tf, z, front, 4), 1.0);  // layers 4 and 5
    EXPECT_DOUBLE_EQ(FrozenSoilInGroundwater(L, T, Tf, z, front, 0), 0.0);  // no groundwater in the column
}

}  // namespace

}  // namespace soil_heat_test
}  // namespace
