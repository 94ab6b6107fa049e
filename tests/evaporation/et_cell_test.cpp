/*
 * Checks the single-cell evaporation formulas against published examples, closed forms written out
 * in the tests and fixed figures. The Penman-Monteith tests start from one common case, alter the
 * fields they need and pass in a carry, into which the cell function writes the radiation left for
 * the layer below, so layers have to be computed from the top down. The other tests call the
 * smaller functions directly: the simpler evaporation methods, the sunshine and radiation
 * conversions and the withdrawal from snow.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "evaporation/et_cell.h"

namespace {
namespace et_cell_test {

namespace {

using namespace et;

// The tolerance is a fraction of the expected value: 3.075 with 0.005 allows about 0.015 either
// way. An expected value of 0 would leave no tolerance at all.
void ExpectWithin(double actual, double expected, double relative)
{
    EXPECT_NEAR(actual, expected, std::fabs(expected) * relative) << "expected " << expected;
}

// Allen et al. (1998), FAO Irrigation and Drainage Paper 56, Examples 2, 3, 17 and 18.
TEST(EtCell, VapourPressureSlopeAndPsychrometricConstantMatchFao56Examples)
{
    // The functions work in hPa and the examples in kPa, hence the division by 10: about 30.75 hPa
    // becomes 3.075 kPa.
    ExpectWithin(SaturationVapourPressure(24.5) / 10.0, 3.075, 0.005);
    ExpectWithin(SaturationVapourPressure(15.0) / 10.0, 1.705, 0.005);
    ExpectWithin(SaturationSlope(16.9) / 10.0, 0.122, 0.005);
    ExpectWithin(SaturationSlope(30.2) / 10.0, 0.246, 0.005);
    // 2.45 MJ/kg at 20 degC: Wh/m2 per mm times 3600 J/Wh per kg of water.
    ExpectWithin(LatentHeat(20.0) * 3600.0 / 1e6, 2.45, 0.005);
    // The pressure needs the wider 1.5 percent: 1.6158 * 1001 / (2500.8 - 2.372 * 20), the form
    // used in the one-layer test, gives 0.0659 kPa/K after the division, about 1 percent below the
    // published 0.0666.
    ExpectWithin(PsychrometricConstant(818.0, 20.0) / 10.0, 0.054, 0.015);
    ExpectWithin(PsychrometricConstant(1001.0, 20.0) / 10.0, 0.0666, 0.015);
}

// Forcing and layer travel together so that a test can take the common case and alter single
// fields. The carry stays separate because the cell function updates it.
struct PenmanCase {
    PenmanMonteithForcing in;
    PenmanMonteithLayer layer;
};

// One layer, daylight part of a 60-minute step, net radiation 400 Wh/m2.
PenmanCase OneLayerCase()
{
    PenmanCase c;
    c.in.part = 1;
    c.in.T = 20.0;
    c.in.p = 1013.0;
    // Half of saturation, so the vapour pressure deficit is 0.5 es as well, which the expected
    // values rely on.
    c.in.e = 0.5 * SaturationVapourPressure(20.0);
    c.in.u = 2.0;
    c.in.f = 1.0;
    c.in.dt = 60.0;
    // With this flag set the given 400 Wh/m2 is used as it stands; the dark test clears it and
    // expects a computed long-wave balance instead.
    c.in.haveNetRadiation = true;
    c.in.Rn = 400.0;
    c.layer.V = 1.0;
    c.layer.LAI = 3.0;
    c.layer.rsc = 60.0;
    c.layer.rss = 200.0;
    c.layer.rsi = 20.0;
    c.layer.z0 = 0.1;
    c.layer.kx = 0.3;
    return c;
}

TEST(EtCell, PenmanMonteithOneLayerMatchesItsClosedForm)
{
    PenmanCase pc = OneLayerCase();
    PenmanMonteithCarry carry;
    const PenmanMonteithResult out = CellLayerEvaporation(pc.in, pc.layer, carry);

    // The closed form written out.
    const double T = 20.0, es = 6.1078 * std::exp(17.269 * T / (T + 237.3)), e = 0.5 * es;
    // Dividing by the latent heat in Wh/kg turns radiation into mm of water: 400 / 681.49 = 0.587
    // mm.
    const double R = 400.0 / (694.67 - 0.6589 * T);
    // Leaf area 3 with extinction 0.3 absorbs 1 - exp(-0.9), or 59 percent: 0.348 mm. The other
    // 0.239 mm goes to the soil term and is what the carry must hold afterwards.
    const double Ra = R * (1.0 - std::exp(-0.3 * 3.0)), rest = R - Ra;
    const double Delta = 25029.0 * std::exp(17.26 * T / (237.3 + T)) / std::pow(237.3 + T, 2);
    const double D = Delta / (1.6158 * 1013.0 / (2500.8 - 2.372 * T));
    const double ra = 4.72 * std::pow(std::log(20.0 / 0.1), 2) / (0.54 * 2.0 + 1.0);
    // Less leaf area means more canopy resistance. Here it is 60 / (1 - 0.216) = 76.5, against an
    // aerodynamic resistance of about 63.7.
    const double rc = 60.0 / (1.0 - std::pow(0.6, 3.0));
    // Seconds in the step times the vapour density deficit over ra: 3600 * 0.00865 / 63.7 = 0.489
    // kg/m2, which equals mm.
    const double AT = 60.0 * 60.0 * 0.216876 * (es - e) / ((T + 273.15) * ra);
    EXPECT_NEAR(out.transpiration, (Ra * D + AT) / (1.0 + D + rc / ra), 1e-12);
    EXPECT_NEAR(out.interception, (Ra * D + AT) / (1.0 + D + 20.0 / ra), 1e-12);
    EXPECT_NEAR(out.soil, (rest * D + AT) / (1.0 + D + 200.0 / ra), 1e-12);
    // The fixed figures still hold the result if the function and the closed form above are
    // changed alike.
    EXPECT_NEAR(out.transpiration, 0.284679, 1e-6);
    EXPECT_NEAR(out.interception, 0.357240, 1e-6);
    EXPECT_NEAR(out.soil, 0.159503, 1e-6);
    EXPECT_NEAR(out.transpiration + out.soil, 0.444182, 1e-6);
    EXPECT_NEAR(carry.day, rest, 1e-12);
    EXPECT_NEAR(carry.ra1, ra, 1e-12);
}

// The Penman-Monteith equation as textbooks give it, in SI units: latent heat flux
// (Delta A + rho cp vpd / ra) / (Delta + gamma (1 + rc / ra)) over one hour.
TEST(EtCell, PenmanMonteithAgreesWithTextbookMonteithEquation)
{
    PenmanCase pc = OneLayerCase();
    PenmanMonteithCarry carry;
    const double transpiration = CellLayerEvaporation(pc.in, pc.layer, carry).transpiration;

    const double T = 20.0, Tk = T + 273.15, p = 101300.0;  // Pa
    const double es = 610.78 * std::exp(17.269 * T / (T + 237.3)), vpd = 0.5 * es;  // Pa
    const double lambda = (694.67 - 0.6589 * T) * 3600.0;                              // J/kg
    const double cp = 1005.0, rho = p / (287.05 * Tk);
    const double gamma = cp * p / (0.622 * lambda);
    const double Delta = 4098.0 * es / std::pow(T + 237.3, 2);
    // 400 Wh/m2 within one hour is a mean flux of 400 W/m2, so the two factors of 3600 cancel and
    // A is about 237 W/m2.
    const double A = 400.0 * (1.0 - std::exp(-0.9)) / 3600.0 * 3600.0;  // W/m2 absorbed over 1 h
    const double ra = 4.72 * std::pow(std::log(200.0), 2) / 2.08;
    const double rc = 60.0 / (1.0 - std::pow(0.6, 3.0));
    const double flux = (Delta * A + rho * cp * vpd / ra) / (Delta + gamma * (1.0 + rc / ra));  // W/m2
    // Flux times seconds over J/kg gives kg/m2, equal to mm. The tolerance is 0.1 percent rather
    // than 1e-12 because the constants here differ slightly from those of the closed form.
    ExpectWithin(transpiration, flux * 3600.0 / lambda, 0.001);
}

TEST(EtCell, DarkPartUsesTheLongWaveLossAndTheDarkCanopyRule)
{
    PenmanCase pc = OneLayerCase();
    pc.in.part = 0;
    pc.in.haveNetRadiation = false;
    pc.in.s = 0.3;
    pc.in.r0 = 0.2;
    PenmanMonteithCarry carry;
    const PenmanMonteithResult out = CellLayerEvaporation(pc.in, pc.layer, carry);
    const double T = 20.0, es = SaturationVapourPressure(T), e = 0.5 * es;
    // A loss of about 47.5 Wh/m2. The next line turns its sign, so the radiation term is negative
    // and only the deficit term AT drives evaporation.
    const double Rl = (0.48 - 0.065 * std::sqrt(e)) * (0.2 + 0.8 * 0.3) * (1.0 * 5.67e-8) * std::pow(T + 273.15, 4);
    const double R = -Rl / LatentHeat(T), Ra = R * (1.0 - std::exp(-0.9));
    const double D = SaturationSlope(T) / PsychrometricConstant(1013.0, T);
    const double ra = 4.72 * std::pow(std::log(200.0), 2) / 2.08;
    // In the dark the expected resistance depends on leaf area alone: 1 / (4e-4 * 3) = 833,
    // against 76.5 by day.
    const double rc = 1.0 / (4e-4 * 3.0);
    const double AT = 3600.0 * 0.216876 * (es - e) / ((T + 273.15) * ra);
    EXPECT_NEAR(out.transpiration, (Ra * D + AT) / (1.0 + D + rc / ra), 1e-12);
    EXPECT_EQ(carry.dark, 0.0);  // a negative balance leaves nothing for the layers below
}

TEST(EtCell, OpenWaterEvaporatesAllRadiationWithoutResistanceAndNoSoilEvaporation)
{
    PenmanCase pc = OneLayerCase();
    // Leaf area and resistances keep their vegetation values, so the flag has to override them:
    // the full radiation counts, no surface resistance applies and the whole result is returned as
    // transpiration.
    pc.layer.openWater = true;
    pc.layer.z0 = 0.001;
    PenmanMonteithCarry carry;
    const PenmanMonteithResult out = CellLayerEvaporation(pc.in, pc.layer, carry);
    const double T = 20.0, es = SaturationVapourPressure(T);
    const double R = 400.0 / LatentHeat(T), D = SaturationSlope(T) / PsychrometricConstant(1013.0, T);
    const double ra = 4.72 * std::pow(std::log(20.0 / 0.001), 2) / 2.08;
    const double AT = 3600.0 * 0.216876 * 0.5 * es / ((T + 273.15) * ra);
    EXPECT_NEAR(out.transpiration, (R * D + AT) / (1.0 + D), 1e-12);
    EXPECT_EQ(out.soil, 0.0);
    EXPECT_EQ(out.interception, 0.0);
}

TEST(EtCell, NegativeWindCountsAsCalmAndLowerLayersAddLeafAreaResistance)
{
    PenmanCase pc = OneLayerCase();
    // Taken literally, 0.54 * -3 + 1 = -0.62 would make the resistance negative. Calm air gives a
    // divisor of 1 and a resistance of about 132.5.
    pc.in.u = -3.0;
    PenmanMonteithCarry carry;
    CellLayerEvaporation(pc.in, pc.layer, carry);
    EXPECT_NEAR(carry.ra1, 4.72 * std::pow(std::log(200.0), 2), 1e-9);
    PenmanMonteithLayer lower = pc.layer;
    lower.k = 2;
    lower.leafAreaAbove = 3.0;
    lower.cl = 10.0;
    // Must be read before the second call, which overwrites the carry with what the lower layer
    // lets through.
    const double above = carry.day;
    CellLayerEvaporation(pc.in, lower, carry);
    EXPECT_NEAR(carry.day, above * std::exp(-0.9), 1e-12);  // the carry was absorbed again
}

TEST(EtCell, HamonWendlingHaudeFollowTheirFormulas)
{
    const double es = 6.1078 * std::exp(17.269 * 15.0 / 252.3);
    EXPECT_NEAR(HamonEvaporation(1.0, 0.5, 15.0, 1440.0), 0.1651 * 216.7 * es / 288.3, 1e-12);
    // The factor 0.36 converts Wh/m2 to J/cm2, and 37 and 138 are 15 + 22 and 15 + 123. The result
    // is about 3.06 mm.
    EXPECT_NEAR(WendlingEvaporation(5000.0, 0.2, 1.0, 15.0, 1440.0),
                (0.36 * 5000.0 * 0.9 + 93.0) * 37.0 / (150.0 * 138.0), 1e-12);
    const double es14 = 6.11 * std::exp(17.62 * 20.0 / 263.12);
    EXPECT_NEAR(HaudeEvaporation(0.22, 20.0, 0.5, 1440.0), 0.22 * es14 * 0.5, 1e-12);
    // 720 minutes are half a day, so the factor 0.22 becomes 0.11.
    EXPECT_NEAR(HaudeEvaporation(0.22, 20.0, 0.5, 720.0), 0.11 * es14 * 0.5, 1e-12);
    // Over ice at -5 degC.
    EXPECT_NEAR(HaudeSaturationVapourPressure(-5.0), 4.015054, 1e-6);
    // The daily value is capped at 7 mm before scaling to the step.
    EXPECT_DOUBLE_EQ(HaudeEvaporation(1.0, 35.0, 1.0, 720.0), 3.5);
    // Vapour above saturation: no deficit; negative vapour: full deficit.
    EXPECT_EQ(HaudeDeficitFromVapour(30.0, 20.0), 0.0);
    EXPECT_EQ(HaudeDeficitFromVapour(-1.0, 20.0), 1.0);
    // Between the two limits the deficit is 1 - 5 / 20 = 0.75.
    EXPECT_DOUBLE_EQ(HaudeDeficitFromVapour(5.0, 20.0), 0.75);
}

TEST(EtCell, CloudinessFromRadiationRatio)
{
    // The curve is not monotonic: it rises from 0.997 at 0 to 1.0 at 0.1 before it falls. Just
    // above a ratio of 1 the result is exactly 0.
    const struct {
        double B, cloudiness;
    } cases[] = {{0.0, 0.997}, {0.5, 0.869175}, {1.0, 0.0384}, {1.01, 0.0}, {0.1, 1.0}};
    for (const auto& c : cases) EXPECT_NEAR(Cloudiness(c.B), c.cloudiness, 1e-12) << c.B;
}

TEST(EtCell, SunshineThresholdOfTheSunshinePolynomial)
{
    const struct {
        // Coefficients in ascending powers. For the cubic, the expected 0.24310 is where the slope
        // -0.808 + 3.498 x - 0.717 x^2 vanishes; the polynomial itself is about -0.0245 there. The
        // linear and quadratic cases expect a root, such as 0.5 for x^2 - 0.25.
        double CS[4];
        // 0 means a threshold was found, 1 that all coefficients are zero, 2 that none is usable:
        // 2 + x has its only root at -2.
        int result;
        double x0;
    } cases[] = {{{0.072, -0.808, 1.749, -0.239}, 0, 0.24310},
                 {{-0.5, 1.0, 0.0, 0.0}, 0, 0.5},
                 {{0.0, 0.0, 0.0, 0.0}, 1, 0.0},
                 {{2.0, 1.0, 0.0, 0.0}, 2, 0.0},
                 {{-0.25, 0.0, 1.0, 0.0}, 0, 0.5}};
    for (const auto& c : cases) {
        double x0 = -1.0;
        EXPECT_EQ(SunshineThreshold(c.CS, x0), c.result) << c.CS[0];
        if (c.result == 0) {
            EXPECT_NEAR(x0, c.x0, 5e-6) << c.CS[0];
        }
    }
}

TEST(EtCell, QuadraticRootsByDiscriminant)
{
    // The last two arguments are p and q of x^2 + p x + q, and the smaller root comes first. The
    // starting 9s show that both outputs are written.
    double a = 9, b = 9;
    EXPECT_EQ(SolveQuadratic(a, b, -3.0, 2.0), 2);
    EXPECT_DOUBLE_EQ(a, 1.0);
    EXPECT_DOUBLE_EQ(b, 2.0);
    EXPECT_EQ(SolveQuadratic(a, b, -2.0, 1.0), 1);
    EXPECT_DOUBLE_EQ(a, 1.0);
    // The discriminant is negative. The first output held 1 from the call before, so the 0 shows
    // it is reset.
    EXPECT_EQ(SolveQuadratic(a, b, 0.0, 1.0), 0);
    EXPECT_EQ(a, 0.0);
}

TEST(EtCell, RadiationIsLimitedAndCorrectedForTheTerrain)
{
    const double r[4] = {0.25, 0.5, 0.25, 0.0};
    const double CS[4] = {0.072, -0.808, 1.749, -0.239};
    RadiationInput in;
    in.r = r;
    in.CS = CS;
    in.x0 = 0.24310;
    in.haveRadiation = true;
    in.radiation = 400.0;
    in.R0 = 800.0;
    in.limit = 1260.0;
    RadiationResult out = CellRadiation(in);
    // The ratio of measured to R0 radiation, 400 / 800.
    EXPECT_DOUBLE_EQ(out.B, 0.5);
    EXPECT_NEAR(out.s, 0.072 - 0.808 * 0.5 + 1.749 * 0.25 - 0.239 * 0.125, 1e-12);
    EXPECT_DOUBLE_EQ(out.G, 400.0);
    // With the correction factor 1.5: G = RG ((1 - r0) s (f - 1) + 1).
    in.haveCorrection = true;
    in.correction = 1.5;
    out = CellRadiation(in);
    EXPECT_NEAR(out.G, 400.0 * (0.75 * out.s * 0.5 + 1.0), 1e-12);
    EXPECT_DOUBLE_EQ(out.correctedInput, out.G);
    // A ratio at or below the threshold gives no sunshine; G never exceeds the limit.
    in.radiation = 100.0;
    // 100 / 800 = 0.125 lies below the threshold 0.2431. Without sunshine the correction factor
    // drops out, leaving 100, which the limit cuts to 50.
    in.limit = 50.0;
    out = CellRadiation(in);
    EXPECT_EQ(out.s, 0.0);
    EXPECT_DOUBLE_EQ(out.G, 50.0);
    // Without a radiation input G is B R0 from the sunshine input.
    RadiationInput sun;
    // A fresh input, so the correction set above does not carry over. Sunshine 0.4 gives B = 0.49
    // and G = 294.
    sun.r = r;
    sun.CS = CS;
    sun.haveSunshine = true;
    sun.sunshine = 0.4;
    sun.R0 = 600.0;
    sun.limit = 1260.0;
    out = CellRadiation(sun);
    EXPECT_NEAR(out.B, 0.25 + 0.2 + 0.25 * 0.16, 1e-12);
    EXPECT_NEAR(out.G, out.B * 600.0, 1e-12);
}

TEST(EtCell, SnowTakesThePotentialsItCanCover)
{
    // 2 mm of snow, 1.5 mm potential transpiration, 1 mm potential evaporation.
    double snow = 2.0, transpiration = 1.5, evaporation = 1.0, evaporated = 0.0;
    // The order decides who gets the snow: transpiration takes its full 1.5 mm, and evaporation
    // finds only 0.5 mm left and keeps 0.5 mm of its demand.
    TakeFromSnow(transpiration, snow, evaporated);
    TakeFromSnow(evaporation, snow, evaporated);
    EXPECT_DOUBLE_EQ(evaporated, 2.0);
    EXPECT_DOUBLE_EQ(transpiration, 0.0);
    EXPECT_DOUBLE_EQ(evaporation, 0.5);
    EXPECT_DOUBLE_EQ(snow, 0.0);
}

}  // namespace

}  // namespace et_cell_test
}  // namespace
