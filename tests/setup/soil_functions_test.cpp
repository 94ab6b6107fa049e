/*
 * Compares the tabulated soil curves with the van Genuchten-Mualem formulas they are built from. A
 * soil is written as a text block, read by a SoilEntry that fills its suction, water content and
 * conductivity tables, and then queried in both directions. The tests go from the breakpoints to
 * the space between them, the table ends and the round trip. The indexed lookup is then held
 * against plain bisection on the same tables, and a layered soil shows that parameters follow the
 * horizon.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "setup/tables/soil_entry.h"
#include "setup/tables/soil_table_lookup.h"

namespace {
namespace soil_functions_test {

namespace {

// Reference curves computed directly, without tables. Suctions must not be negative, since a
// negative base with a fractional exponent gives NaN.
struct VanGenuchten {
    const char* name;
    double thetaR, thetaS, alpha, n, tau;
    double m() const { return 1.0 - 1.0 / n; }
    double Se(double psi) const { return std::pow(1.0 / (1.0 + std::pow(alpha * psi, n)), m()); }
    double Theta(double psi) const { return thetaR + (thetaS - thetaR) * Se(psi); }
    // At psi = 0 the saturation is 1, so inner = 1 - 0 = 1 and the relative conductivity is
    // exactly 1. It falls towards 0 as the soil dries.
    double Kr(double psi) const
    {
        const double se = Se(psi);
        const double inner = 1.0 - std::pow(1.0 - std::pow(se, 1.0 / m()), m());
        return std::pow(se, tau) * inner * inner;
    }
};

// The values stand in the order thetaR, thetaS, alpha, n, tau. The exponent m ranges from about
// 0.08 for the clay to 0.63 for the sand, so flat and steep curves are both covered.
const VanGenuchten Loam{"loam", 0.078, 0.43, 3.6, 1.56, 0.5};
const VanGenuchten Sand{"sand", 0.045, 0.43, 14.5, 2.68, 0.5};
const VanGenuchten Clay{"clay", 0.068, 0.38, 0.8, 1.09, 0.5};

// Breakpoints 1..29 of the suction tables [m].
const std::vector<double> Breakpoints = {0.0,  0.0005, 0.001, 0.002, 0.005, 0.007, 0.01, 0.02,  0.03, 0.05,
                                         0.07, 0.1,    0.15,  0.2,   0.3,   0.4,   0.6,  0.8,   1.2,  1.6,
                                         2.6,  3.45,   6.9,   20.0,  35.0,  50.0,  75.0, 100.0, 125.0};

// 17 significant digits bring a double back unchanged when parsed, so the soil block carries the
// same parameters as the closed form. The text also serves for bit-like comparison: it tells -0
// from 0 and lets NaN match NaN.
std::string Number(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// A one-layer soil (layer 1; layer 0 is a copy) read from a block.
SoilEntry Soil(const VanGenuchten& p)
{
    SoilEntry soil;
    soil.ReadSoilBlock(nullptr, "1 " + std::string(p.name) +
                                    " { method = MultipleHorizons; layers = 1; ksat = 1e-5;" +
                                    " theta_sat = " + Number(p.thetaS) + "; theta_res = " + Number(p.thetaR) +
                                    "; alpha = " + Number(p.alpha) + "; Par_n = " + Number(p.n) +
                                    "; Par_tau = " + Number(p.tau) + "; thickness = 0.1; }");
    return soil;
}

// An expected value of 0 leaves no tolerance and demands an exact 0. A NaN result fails, because
// its comparison is false.
void ExpectRelative(double actual, double expected, double tolerance, const std::string& what)
{
    EXPECT_LE(std::fabs(actual - expected), tolerance * std::fabs(expected))
        << what << ": " << actual << " vs " << expected;
}

TEST(SoilFunctions, AtTheBreakpointsWaterContentAndConductivityEqualTheVanGenuchtenMualemClosedForm)
{
    // Published-style check values of the loam.
    EXPECT_NEAR(Loam.Theta(1.2), 0.227806, 1e-6);
    // Fixed numbers check the closed form first, so that a slip in the reference is not mistaken
    // for one in the tables.
    EXPECT_NEAR(Loam.Kr(1.2), 7.660965e-4, 1e-10);
    EXPECT_NEAR(Loam.Theta(3.45), 0.163271, 1e-6);
    EXPECT_NEAR(Loam.Kr(3.45), 2.382898e-5, 1e-11);
    for (const VanGenuchten& p : {Loam, Sand, Clay}) {
        const SoilEntry soil = Soil(p);
        for (std::size_t i = 0; i < Breakpoints.size(); ++i) {
            const double psi = Breakpoints[i];
            const std::string what = std::string(p.name) + " at " + Number(psi) + " m";
            // Breakpoint i stands at table element i + 1, because element 0 is an extra entry
            // holding theta_sat.
            EXPECT_EQ(soil.SuctionTable[1][i + 1], psi) << what;
            ExpectRelative(soil.ThetaTable[1][i + 1], p.Theta(psi), 1e-12, what);
            ExpectRelative(soil.KrTable[1][i + 1], p.Kr(psi), 1e-12, what);
            // The intervals up to 0.001 m are steps that keep the value of their lower end.
            if (psi > 0.001) ExpectRelative(soil.ThetaFromSuction(1, psi), p.Theta(psi), 1e-12, what);
            const double theta = p.Theta(psi);
            // The conductivity follows the smaller of the two water contents, so the second one,
            // 0.01 wetter, must not change the result.
            ExpectRelative(soil.RelativeConductivity(1, theta, theta + 0.01), p.Kr(psi), 1e-12, what);
            // Near saturation the water content hardly changes with suction, so inverting it
            // magnifies rounding; hence 1e-9 instead of 1e-12. Zero suction is left to the test of
            // the table ends, as a relative tolerance would allow no deviation there.
            if (psi > 0.0) ExpectRelative(soil.SuctionFromTheta(1, theta), psi, 1e-9, what);
        }
        EXPECT_EQ(soil.ThetaTable[1][0], p.thetaS);
        EXPECT_EQ(soil.ThetaTable[1][30], p.thetaR) << "element 30 is theta_res, not theta at 150 m";
        EXPECT_EQ(soil.KrTable[1][30], 0.0);
        EXPECT_EQ(soil.ThetaTable[0], soil.ThetaTable[1]) << "layer 0 copies layer 1";
    }
}

TEST(SoilFunctions, BetweenBreakpointsTheLookupsInterpolateLinearly)
{
    const SoilEntry soil = Soil(Loam);
    const double theta12 = Loam.Theta(1.2), theta16 = Loam.Theta(1.6);
    // 1.3 m lies a quarter of the way from 1.2 to 1.6 m, and 38 m a fifth of the way from 35 to 50
    // m.
    ExpectRelative(soil.ThetaFromSuction(1, 1.3), 0.75 * theta12 + 0.25 * theta16, 1e-12, "theta at 1.3 m");
    ExpectRelative(soil.ThetaFromSuction(1, 38.0), 0.8 * Loam.Theta(35.0) + 0.2 * Loam.Theta(50.0), 1e-12,
                   "theta at 38 m");
    // The same straight line read backwards: three quarters of the way from theta(1.2 m) to
    // theta(1.6 m) must give 1.5 m.
    const double between = 0.25 * theta12 + 0.75 * theta16;
    ExpectRelative(soil.SuctionFromTheta(1, between), 0.25 * 1.2 + 0.75 * 1.6, 1e-12, "suction");
    ExpectRelative(soil.RelativeConductivity(1, between, 0.43), 0.25 * Loam.Kr(1.2) + 0.75 * Loam.Kr(1.6),
                   1e-12, "conductivity at the smaller water content");
}

TEST(SoilFunctions, EndsOfTheTablesFollowTheirOwnRules)
{
    const SoilEntry soil = Soil(Loam);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        double actual, expected;
    };
    // Beyond the ends the values are held, not extrapolated. At 140 m the weight of theta_res is
    // (140 - 125) / (150 - 125) = 0.6. NaN arguments end at the dry side in all three lookups:
    // theta_res, 150 m and conductivity 0.
    const Case cases[] = {
        {"theta at 150 m is theta_res", soil.ThetaFromSuction(1, 150.0), 0.078},
        {"theta beyond 150 m", soil.ThetaFromSuction(1, 1e6), 0.078},
        {"theta at 140 m between theta(125 m) and theta_res", soil.ThetaFromSuction(1, 140.0),
         0.4 * Loam.Theta(125.0) + 0.6 * 0.078},
        {"theta at 0 m", soil.ThetaFromSuction(1, 0.0), 0.43},
        {"theta at a negative suction", soil.ThetaFromSuction(1, -2.0), 0.43},
        {"0.0003 m lies in the first step interval", soil.ThetaFromSuction(1, 0.0003), 0.43},
        {"0.0008 m lies in the second step interval", soil.ThetaFromSuction(1, 0.0008), Loam.Theta(0.0005)},
        {"theta at 3.45 m is element 22", soil.ThetaFromSuction(1, 3.45), soil.ThetaTable[1][22]},
        {"the index of 3.45 m", soil.SuctionTable[1][soil_table::Suction345Index], 3.45},
        {"suction at theta_sat", soil.SuctionFromTheta(1, 0.43), 0.0},
        {"suction above theta_sat", soil.SuctionFromTheta(1, 0.5), 0.0},
        {"suction at theta_res", soil.SuctionFromTheta(1, 0.078), 150.0},
        {"suction below theta_res", soil.SuctionFromTheta(1, 0.01), 150.0},
        {"conductivity at saturation", soil.RelativeConductivity(1, 0.43, 0.5), 1.0},
        {"conductivity at theta_res", soil.RelativeConductivity(1, 0.3, 0.078), 0.0},
        {"conductivity below theta_res", soil.RelativeConductivity(1, 0.05, 0.3), 0.0},
        {"theta of a suction that is not a number", soil.ThetaFromSuction(1, nan), 0.078},
        {"suction of a water content that is not a number", soil.SuctionFromTheta(1, nan), 150.0},
        {"conductivity of a water content that is not a number", soil.RelativeConductivity(1, nan, nan), 0.0},
    };
    // Exact equality is meant here, since these results are table elements or fixed end values,
    // apart from the one interpolated at 140 m.
    for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.what;
}

TEST(SoilFunctions, WaterContentToSuctionAndBackReturnsTheWaterContent)
{
    for (const VanGenuchten& p : {Loam, Sand, Clay}) {
        const SoilEntry soil = Soil(p);
        // Above theta(0.001 m) the two narrow intervals are steps, so the range ends there.
        const double top = p.Theta(0.001);
        // Running i from 1 to 999 keeps theta strictly between theta_res and top. There both
        // directions use the same straight line, so only rounding separates the returned value
        // from the start.
        for (int i = 1; i < 1000; ++i) {
            const double theta = p.thetaR + (top - p.thetaR) * i / 1000.0;
            const double back = soil.ThetaFromSuction(1, soil.SuctionFromTheta(1, theta));
            EXPECT_NEAR(back, theta, 1e-12) << p.name << " at " << theta;
        }
    }
}

TEST(SoilFunctions, AnIndexedLookupFindsTheIntervalOfTheBisectionAndItsValueToRounding)
{
    // The tables of three soils, one with a plateau of equal elements, one drying out to 0,
    // one out of order and one holding a NaN (the last two not indexed: they are bisected).
    // Arguments: every element and every edge of the index's bins (the bin beyond too) with
    // their neighbours one step of rounding away (a bin of one element or none is taken without
    // a walk), both ends and beyond them, -0, NaN, and a walk of small and large moves. Inside
    // the table the indexed value is the line of the interval the plain bisection finds, bit for
    // bit, and equals the value interpolated by weights to rounding (a few steps of rounding of
    // the values at the interval's ends: a value of the wrong interval is off by far more); at
    // the ends, beyond them and on the tables that are not indexed the values are the same bit
    // for bit.
    struct Case {
        const char* name;
        SoilCurveTable theta;
        // Whether the index is expected to accept the table; it also decides below which
        // comparison applies.
        bool indexed;
    };
    std::vector<Case> cases;
    for (const VanGenuchten* p : {&Loam, &Sand, &Clay})
        cases.push_back({p->name, Soil(*p).ThetaTable[1], true});
    SoilCurveTable plateau = Soil(Loam).ThetaTable[1];
    // Elements 13 to 16 become equal, giving three intervals without width. The table still never
    // rises, so it stays usable for the index.
    for (int i : {14, 15, 16}) plateau[i] = plateau[13];
    cases.push_back({"plateau", plateau, true});
    SoilCurveTable unordered = Soil(Loam).ThetaTable[1];
    // The swap puts a drier value before wetter ones, which breaks the falling order.
    std::swap(unordered[9], unordered[20]);
    cases.push_back({"unordered", unordered, false});
    SoilCurveTable dryAtZero = Soil(Loam).ThetaTable[1];
    dryAtZero[SoilTableSize] = 0.0;
    cases.push_back({"theta_res of 0", dryAtZero, true});
    SoilCurveTable holed = Soil(Loam).ThetaTable[1];
    // NaN compares false with every number, so no order can be established around it.
    holed[16] = std::numeric_limits<double>::quiet_NaN();
    cases.push_back({"NaN", holed, false});

    // The suction and conductivity columns of the loam serve all the cases, even with another
    // soil's water contents. Only the lookups are compared, so the columns need not describe one
    // real soil.
    const SoilEntry loam = Soil(Loam);
    const SoilCurveTable& suctions = loam.SuctionTable[1];
    const SoilCurveTable& kr = loam.KrTable[1];
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double eps = std::numeric_limits<double>::epsilon();
    // The fixed seed repeats the same walk on every run, so a failure can be reproduced.
    std::mt19937 random(3);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (const Case& c : cases) {
        // The last arguments, 0.0 and 1.0, agree with the suction and relative conductivity
        // expected at saturation.
        const FallingTable curve(c.theta, suctions, 0.0), krCurve(c.theta, kr, 1.0);
        const SoilCurveIndex& index = curve.index;
        EXPECT_EQ(index.usable, c.indexed) << c.name;
        std::vector<double> arguments = {
            std::numeric_limits<double>::quiet_NaN(), -inf, inf, -1.0, -0.0, 0.0, 2.0};
        std::vector<double> points(c.theta.begin(), c.theta.end());
        // The bin edges are derived from low and scale, so they are added only for tables where
        // the index is expected to be usable.
        if (c.indexed)
            for (int bin = 0; bin <= SoilCurveIndex::Bins + 1; ++bin)
                points.push_back(index.low + bin / index.scale);
        for (double point : points)
            for (double x : {point, std::nextafter(point, -inf), std::nextafter(point, inf)})
                arguments.push_back(x);
        double theta = 0.2;
        for (int i = 0; i < 20000; ++i) {
            const double move = unit(random);
            // About one move in twenty jumps anywhere between 0 and 0.5; the others shift theta by
            // at most 0.0005.
            theta = move < 0.05 ? 0.5 * unit(random) : theta + (unit(random) - 0.5) * 1e-3 * move;
            arguments.push_back(theta);
        }
        // The layer is given the addresses of both curves, so they have to stay alive while it is
        // used.
        const soil_table::LayerCurves layer{&curve, &krCurve};
        for (double x : arguments) {
            const double indexed = layer.Suction(x), indexedKr = layer.RelativeConductivity(x);
            const double plain = soil_table::SuctionFromThetaTable(suctions, c.theta, x);
            const double plainKr = soil_table::RelativeConductivityTable(c.theta, kr, x);
            // Both bounds are strict, and NaN fails them, so the end elements and NaN go to the
            // exact comparison.
            const bool inside = c.indexed && x > c.theta[SoilTableSize] && x < c.theta[1];
            if (!inside) {
                EXPECT_EQ(Number(indexed), Number(plain)) << c.name << " suction at " << Number(x);
                EXPECT_EQ(Number(indexedKr), Number(plainKr)) << c.name << " conductivity at " << Number(x);
                continue;
            }
            // The interval hi runs from element hi to hi + 1, which is why the rounding bound
            // below uses these two elements.
            const int hi = soil_table::BisectedInterval(c.theta, x);
            const std::size_t interval = static_cast<std::size_t>(hi);
            // ASSERT ends the test at the first difference; with more than 20000 arguments per
            // table, a wrong interval would otherwise flood the output.
            ASSERT_EQ(indexed, curve.Line(interval, x)) << c.name << " suction at " << Number(x);
            ASSERT_EQ(indexedKr, krCurve.Line(interval, x)) << c.name << " conductivity at " << Number(x);
            // Both interpolations round to a few steps of the values at the interval's ends.
            auto Rounding = [&](const SoilCurveTable& v) {
                // Between 1.2 and 1.6 m the bound is about 16 * 2.2e-16 * 2.8 = 1e-14 m, tiny
                // against the interval's width of 0.4 m.
                return 16.0 * eps * (std::fabs(v[hi]) + std::fabs(v[hi + 1]));
            };
            EXPECT_LE(std::fabs(indexed - plain), Rounding(suctions))
                << c.name << " suction at " << Number(x) << ": " << indexed << " vs " << plain;
            EXPECT_LE(std::fabs(indexedKr - plainKr), Rounding(kr))
                << c.name << " conductivity at " << Number(x) << ": " << indexedKr << " vs " << plainKr;
        }
    }
}

TEST(SoilFunctions, EveryLayerUsesTheParametersOfItsHorizon)
{
    SoilEntry soil;
    // The layer counts 1 and 2 give layer 1 to the loam and layers 2 and 3 to the clay. Par_tau is
    // left out, yet the conductivity is still expected to follow tau = 0.5.
    soil.ReadSoilBlock(nullptr,
                       "2 layered { MultipleHorizons; layers = 1 2; ksat = 1e-5 2e-6; theta_sat = 0.43 0.38; "
                       "theta_res = 0.078 0.068; alpha = 3.6 0.8; Par_n = 1.56 1.09; thickness = 0.1 0.3; }");
    for (int j : {2, 3}) {
        ExpectRelative(soil.ThetaFromSuction(j, 3.45), Clay.Theta(3.45), 1e-12, "clay horizon");
        ExpectRelative(soil.RelativeConductivity(j, Clay.Theta(3.45), 1.0), Clay.Kr(3.45), 1e-12,
                       "clay horizon");
    }
    ExpectRelative(soil.ThetaFromSuction(1, 3.45), Loam.Theta(3.45), 1e-12, "loam horizon");
    // The conductivities are stored per layer, not per horizon: element 3 repeats the value of the
    // second horizon.
    EXPECT_EQ(soil.GetKsat()[3], 2e-6);
}

}  // namespace

}  // namespace soil_functions_test
}  // namespace
