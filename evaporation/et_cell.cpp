/*
 * Turns the weather and surface values of one cell into radiation and potential
 * evapotranspiration. The vapour, pressure and latent-heat formulas feed the HAMON, WENDLING,
 * HAUDE and Penman-Monteith functions. ClearSkyRadiation and SunshineThreshold supply the R0 and
 * x0 that CellRadiation works with, and its result leads to the energy term of the evaporation.
 * Nothing is stored here: what CellLayerEvaporation hands on lies in the caller's carry, so the
 * layers of a cell have to be passed from the top down with the same carry.
 */
#include "evaporation/et_cell.h"

#include <algorithm>
#include <cmath>

namespace et {

namespace {
constexpr double DaysBefore[13] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
constexpr double HaudeDailyCap = 7.0;  // mm per day

double Clamp01(double x) { return std::min(1.0, std::max(0.0, x)); }
}  // namespace

double LatentHeat(double T) { return 694.67 - 0.6589 * T; }

double SaturationSlope(double T)
{
    return 25029.0 * std::exp(17.26 * T / (237.3 + T)) / ((237.3 + T) * (237.3 + T));
}

double PsychrometricConstant(double p, double T) { return 1.6158 * p / (2500.8 - 2.372 * T); }

double SaturationVapourPressure(double T) { return 6.1078 * std::exp(17.269 * T / (T + 237.3)); }

double HaudeSaturationVapourPressure(double T)
{
    return T < 0.0 ? 6.11 * std::exp(22.46 * T / (T + 272.46))
                   : 6.11 * std::exp(17.62 * T / (T + 243.12));
}

int SolveQuadratic(double& x1, double& x2, double p, double q)
{
    const double d = p * p / 4.0 - q;
    if (d > 0.0) {
        x1 = -p / 2.0 - std::sqrt(d);
        x2 = -p / 2.0 + std::sqrt(d);
        return 2;
    }
    if (d == 0.0) {
        x1 = x2 = -p / 2.0;
        return 1;
    }
    x1 = x2 = 0.0;
    return 0;
}

double BarometricPressure(double z, double T) { return 1013.0 * std::exp(-z / (29.33 * T + 7991.0)); }

// The month is clamped to 1..12 and leap days are not added, so 29 February gives 29 + 31 = 60,
// the same as 1 March with 1 + 59.
int DayOfYear365(long day, long month)
{
    const long m = std::min(12L, std::max(1L, month));
    return static_cast<int>(day + DaysBefore[m]);
}

double HamonEvaporation(double PEC_d, double fd, double T, double dt)
{
    return 0.1651 * PEC_d * 2.0 * fd * 216.7 * SaturationVapourPressure(T) / (273.3 + T) * dt / 1440.0;
}

double WendlingEvaporation(double G, double albedo, double fk, double T, double dt)
{
    return (0.36 * G * (1.1 - albedo) + 93.0 * fk) * (22.0 + T) / (150.0 * (123.0 + T)) * dt / 1440.0;
}

double HaudeDeficitFromVapour(double e, double es)
{
    const double q = e / es;
    if (q < 0.0) return 1.0;
    if (q > 1.0) return 0.0;
    return 1.0 - q;
}

double HaudeEvaporation(double fh, double T14, double deficitFactor, double dt)
{
    const double es = HaudeSaturationVapourPressure(T14);
    // The cap acts on the daily value, before the share of the step is taken: an hourly step
    // yields at most 7 * 60 / 1440 = 0.29 mm.
    return std::min(HaudeDailyCap, fh * es * deficitFactor) * dt / 1440.0;
}

double Cloudiness(double B)
{
    if (B > 1.0) return 0.0;
    return std::min(1.0, 0.997 + 0.4473 * B - 1.4059 * B * B);
}

double Cubic(const double c[4], double x) { return c[0] + c[1] * x + c[2] * x * x + c[3] * x * x * x; }

int SunshineThreshold(const double CS[4], double& x0)
{
    x0 = 0.0;
    auto inside = [](double x) { return x >= 0.0 && x <= 1.0; };
    if (CS[3] == 0.0 && CS[2] == 0.0) {
        if (CS[1] == 0.0) return 1;
        x0 = -CS[0] / CS[1];
        return inside(x0) ? 0 : 2;
    }
    double a = 0.0, b = 0.0;
    // A cubic is searched for its stationary points, the roots of its derivative divided by 3 *
    // CS[3], while a parabola is searched for its own zeros.
    const int roots = CS[3] != 0.0 ? SolveQuadratic(a, b, 2.0 * CS[2] / (3.0 * CS[3]), CS[1] / (3.0 * CS[3]))
                                   : SolveQuadratic(a, b, CS[1] / CS[2], CS[0] / CS[2]);
    if (roots == 2) {
        const double larger = std::max(a, b), smaller = std::min(a, b);
        if (inside(larger)) {
            x0 = larger;
            return 0;
        }
        if (inside(smaller)) {
            x0 = smaller;
            return 0;
        }
        return 2;
    }
    if (roots == 1 && inside(a)) {
        x0 = a;
        return 0;
    }
    return 2;
}

double ClearSkyRadiation(const double* cosZenith, int n, double Dt, double tau, double p)
{
    double R0 = 0.0;
    for (int i = 1; i <= n; ++i) {
        const double c = cosZenith[i];
        // The cosine counts twice: it lengthens the path through the air and spreads the beam over
        // the ground. With tau = 0.7, p = 1013, c = 0.5 and Dt = 1 the term is 1367 * 0.7^2 * 0.5
        // = 335 Wh/m2.
        R0 += 1367.0 * Dt * std::pow(tau, p / 1013.0 / c) * c;
    }
    return R0;
}

RadiationResult CellRadiation(const RadiationInput& in)
{
    RadiationResult out;
    const double* r = in.r;
    if (in.haveSunshine) {
        out.s = in.sunshine;
        out.B = r[0] + r[1] * out.s + r[2] * out.s * out.s + r[3] * out.s * out.s * out.s;
    } else if (in.R0 > 0.0) {
        out.B = Clamp01(in.radiation / in.R0);
        out.s = out.B <= in.x0 ? 0.0 : Clamp01(Cubic(in.CS, out.B));
    }
    const double f = in.correction;
    if (in.haveRadiation) {
        // The factor f scales just the direct share and leaves the diffuse share r0 as it is: with
        // r0 = 0.2, s = 0.5 and f = 1.5 the input is multiplied by 0.8 * 0.5 * 0.5 + 1 = 1.2.
        out.G = in.haveCorrection ? in.radiation * ((1.0 - r[0]) * out.s * (f - 1.0) + 1.0) : in.radiation;
        out.correctedInput = out.G;
    } else {
        out.G = in.haveCorrection ? (r[0] + f * out.s * (r[1] + r[2] * out.s + r[3] * out.s * out.s)) * in.R0
                                  : out.B * in.R0;
    }
    out.G = std::min(out.G, in.limit);
    out.cloudiness = Cloudiness(out.B);
    return out;
}

PenmanMonteithResult CellLayerEvaporation(const PenmanMonteithForcing& in,
                                          const PenmanMonteithLayer& layer,
                                          PenmanMonteithCarry& carry)
{
    double V = layer.V, LAI = layer.LAI, rsc = layer.rsc, z0 = layer.z0;
    if (layer.openWater) V = LAI = rsc = 0.0;
    const double T = in.T;
    const double es = SaturationVapourPressure(T);
    const double lambda = LatentHeat(T);

    // Radiation reaching the layer [mm] and what it absorbs.
    double& partCarry = in.part == 1 ? carry.day : carry.dark;
    double R;
    if (layer.k == 1) {
        if (in.haveNetRadiation) {
            R = in.Rn / lambda;
        } else {
            const double Tk = T + 273.15;
            const double Rl = (0.48 - 0.065 * std::sqrt(in.e)) * (in.r0 + (1.0 - in.r0) * in.s) * in.f *
                              (in.dt / 60.0 * 5.67e-8) * Tk * Tk * Tk * Tk;
            R = in.part == 1 ? 0.9 * (in.Rns - Rl) / lambda : -Rl / lambda;
        }
    } else {
        R = partCarry;
    }
    const double Ra = V * R * (1.0 - std::exp(-layer.kx * LAI));
    // A net loss in the dark part makes R negative; the layers below then start from 0 and not
    // from a loss.
    partCarry = std::max(0.0, R - Ra);

    const double D = SaturationSlope(T) / PsychrometricConstant(in.p, T);
    const double vpd = std::max(0.0, es - in.e);

    double ra;
    if (layer.k == 1) {
        const double wind = 0.54 * std::max(0.0, in.u) + 1.0;
        // The two forms meet at z0 = 2, where 4.72 * ln(10)^2 = 25.0.
        if (z0 > 2.0) {
            ra = 25.0 / wind;
        } else {
            const double l = std::log(20.0 / z0);
            ra = 4.72 * l * l / wind;
        }
        carry.ra1 = ra;
    } else {
        ra = carry.ra1 + layer.cl * layer.leafAreaAbove;
    }

    double rc = 0.0;
    if (LAI > 0.0 && V > 0.0 && rsc > 0.0) {
        const bool dayRule = in.part == 1 || (layer.lowest && layer.openWater);
        // With LAI * V = 1 the daylight resistance is rsc / 0.4 and the dark one 2500 s/m, the
        // value also used below for a layer without leaves.
        rc = dayRule ? rsc / (1.0 - std::pow(0.6, LAI * V)) : 1.0 / (4e-4 * LAI * V);
    } else if ((LAI <= 0.0 || V <= 0.0) && rsc > 0.0) {
        rc = 2500.0;
    }

    const double AT = in.f * in.dt * 60.0 * 0.216876 * vpd / ((T + 273.15) * ra);

    PenmanMonteithResult out;
    if (layer.openWater) {
        // V was set to 0, so Ra is 0 and the whole radiation drives the evaporation, reported as
        // transpiration with soil and interception left at 0.
        out.transpiration = ((Ra + partCarry) * D + AT) / (1.0 + D);
        return out;
    }
    if (layer.lowest) out.soil = (partCarry * D + AT) / (1.0 + D + layer.rss / ra);
    out.interception = (Ra * D + AT) / (1.0 + D + layer.rsi / ra);
    out.transpiration = (Ra * D + AT) / (1.0 + D + rc / ra);
    return out;
}

}  // namespace et
