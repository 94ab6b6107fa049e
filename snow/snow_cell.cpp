// The point model of the snow cover: split, storages, melt by method, energy balance with
// cold content, refreezing and sublimation.
#include "snow/snow_cell.h"

#include <algorithm>
#include <cmath>

#include "snow/snow_point_functions.h"

namespace {

// Books one cell's snow for one step: the precipitation is split and added to the storages, then
// air above the melt threshold yields a potential melt and colder air refreezes water or cools the
// pack. ComputeSnowCell drives this and changes forcing and state in place. For the energy balance
// methods it passes the warm case to EnergyBalanceMelt and the cold case to ColdContent, which
// share the heat terms of SurfaceTerms. Changes for the layered snow are not applied here but
// listed in the result in the order they occur.
constexpr double FreezingK = 273.16;          // K, 0 degC
constexpr double IceHeat = 2100.0;            // J/(kg K), specific heat of ice
constexpr double WaterHeat = 4180.0;          // J/(kg K), specific heat of water
constexpr double FusionHeat = 337500.0;       // J/kg, latent heat of fusion
constexpr double SublimationHeat = 2835500.0; // J/kg, latent heat of sublimation
constexpr double StefanBoltzmann = 5.67e-8;   // W/(m2 K4)
constexpr double SaturationAtZero = 6.1071;   // hPa over ice at 0 degC
constexpr double ResidualTolerance = 0.25;    // W/m2
constexpr int MaxEvaluations = 151;           // of the cold-content residual
constexpr double FirstSurfaceStep = -10.0;    // K
constexpr double LargestSurfaceDeficit = 13.0;  // K, air minus surface at most
constexpr double RainyStepPerDay = 2.4;       // mm per day: a rainy step of methods 3 and 4

// Heat terms of the surface balance that do not depend on the surface temperature.
struct SurfaceForcing {
    double Tk;              // K, air
    double e;               // hPa, air vapour pressure
    double windFunction;    // f(u)
    double shortwave;       // W/m2, absorbed
    double longwaveIn;      // W/m2
    double precipitationHeat;  // W/m2
};

SurfaceForcing SurfaceTerms(const SnowCellParameters& p, const SnowCellForcing& f, double Tk)
{
    const double stepSeconds = 60.0 * p.stepMinutes;
    SurfaceForcing s;
    s.Tk = Tk;
    s.e = AirSaturationVapourPressure(f.temperature) * f.humidity;
    double longwave = SnowCoverIncomingLongwave(Tk, s.e, f.precipitation, f.cloudiness, p.LWINcorr);
    if (f.hasCanopyLongwave && p.LWINcorr * f.canopyLongwave > 0.0) longwave = p.LWINcorr * f.canopyLongwave;
    s.longwaveIn = longwave;
    s.windFunction = 0.098 * f.wind + 0.18;
    // Dividing by the step in hours turns the step's sum into a mean rate: a sum of 300 over 30
    // minutes counts as 600 before the albedo is taken off.
    s.shortwave = (1.0 - f.albedo) * f.radiation * 60.0 / p.stepMinutes;
    // 1 mm is 1 kg/m2, so 3.6 mm of rain at 5 degC within an hour brings 5 * 4180 * 3.6 / 3600 =
    // 20.9 W/m2. Below 0 degC the term is negative.
    s.precipitationHeat = (Tk - FreezingK) * (WaterHeat * f.rainAmount + IceHeat * f.snowAmount) / stepSeconds;
    return s;
}

double FourthPower(double t)
{
    const double t2 = t * t;
    return t2 * t2;
}

// For a coupled pack both energy balance functions leave snowTemperature alone, except for setting
// nodata once the snow is gone.
bool CoupledPack(const SnowCellParameters& p, bool glacierPart)
{
    return p.heatTransfer && p.layeredSnow && !glacierPart;
}

// The amount already contains the step's weight, hence the 1.0. The array has three places and no
// bounds check: one computation adds at most snowfall, sublimation and refreezing, so a further
// kind of change needs a larger array.
void HandToLayers(SnowCellResult& result, double amount)
{
    result.layerChanges[result.layerChangeCount++] = SnowLayerChange{1.0, amount};
}

// Melt above the threshold by the energy balance; returns the potential melt [mm].
double EnergyBalanceMelt(const SnowCellParameters& p, const SnowCellForcing& f, SnowCellState& s, double w,
                         bool glacierPart, double Tk, double Ts0, double Tsn, SnowCellResult& result)
{
    const double stepSeconds = 60.0 * p.stepMinutes;
    const bool coupled = CoupledPack(p, glacierPart);
    const double Ts = f.hasSurfaceTemperature ? Ts0 : FreezingK;
    const SurfaceForcing t = SurfaceTerms(p, f, Tk);
    const double sensible = 18.85 * t.windFunction * (Tk - Ts);
    const double latent = 32.82 * t.windFunction * (t.e - SaturationAtZero);
    const double longwaveOut = -p.LWOUTcorr * StefanBoltzmann * FourthPower(Ts);
    double Q = (t.shortwave + t.longwaveIn + longwaveOut + sensible + latent + t.precipitationHeat + 1.0) *
               p.EnBalScaling;
    // Turns the latent heat into a water depth: -100 W/m2 for an hour at weight 1 is -0.127 mm, a
    // loss from the pack.
    double V = latent * stepSeconds * w / SublimationHeat;
    // The surplus warms the pack on paper, even past 0 degC, and the excess becomes melt below.
    // For 10 mm of dry snow at 0 degC and weight 1, 100 W/m2 over an hour gives 17.14 K, then
    // 17.14 * 2100 * 10 / 337500 = 1.07 mm.
    if (!coupled && Q > 0.0 && (s.liquid > 0.0 || s.solid > 0.0))
        Tsn += w * stepSeconds * Q / (IceHeat * s.solid + WaterHeat * s.liquid);
    int steps = 0;
    // The wet bulb decides where the energy goes: above 0 degC into melt, otherwise into V, with M
    // left at 0.
    const double Tw = WetBulbTemperature(f.temperature, t.e, f.elevation, steps);
    double M = 0.0;
    if (Tw > 0.0) {
        if (!coupled) M = std::max(0.0, (Tsn - FreezingK) * IceHeat * s.solid / FusionHeat);
    } else {
        // Kept as the model has it: the weight enters twice.
        V = (V - w * stepSeconds * Q / SublimationHeat) * w;
        Q = 0.0;
    }
    if (!coupled) Tsn = FreezingK;
    // Only a loss is booked here, at most the solid storage. For V of 0 or more the sublimation
    // stays at the 0 set by ComputeSnowCell.
    if (V < 0.0) {
        if (s.solid + V < 0.0) V = -s.solid;
        s.solid += V;
        if (s.solid < 0.0) s.solid = 0.0;
        s.total = s.solid + s.liquid;
        s.sublimation = -V;
        result.sublimated = -V;
        if (p.layeredSnow) HandToLayers(result, V);
    }
    s.surfaceTemperature = Ts;
    if (!coupled) s.snowTemperature = Tsn;
    if (s.total <= 0.0) s.snowTemperature = s.surfaceTemperature = p.nodata;
    s.energyBalance = Q;
    return M;
}

// Cold content, sublimation and refreezing at or below the threshold.
void ColdContent(const SnowCellParameters& p, const SnowCellForcing& f, SnowCellState& s, double w,
                 bool glacierPart, double Tk, double Ts0, double Tsn, SnowCellResult& result)
{
    const double stepSeconds = 60.0 * p.stepMinutes;
    const bool coupled = CoupledPack(p, glacierPart);
    const bool bothOn = p.heatTransfer && p.layeredSnow;
    const SurfaceForcing t = SurfaceTerms(p, f, Tk);
    const double totalAfterInput = s.total;

    // Start of the search, and the final value if the loop stops at its first residual. Liquid
    // water puts it at 0 degC even when a temperature is prescribed.
    double Ts;
    if (s.liquid > 0.0 || Tk > FreezingK + 2.0)
        Ts = FreezingK;
    else if (f.hasSurfaceTemperature)
        Ts = Ts0;
    else
        Ts = Tk - 2.0;

    double latent = 0.0;
    // The call also leaves the latent heat of its surface temperature in the outer variable, which
    // the sublimation uses. Whoever changes Ts without calling it must renew latent, as the two
    // limits after the loop do.
    const auto residual = [&](double surface) {
        latent = 32.82 * t.windFunction * (t.e - IceSaturationVapourPressure(surface - FreezingK));
        return t.shortwave + t.longwaveIn - p.LWOUTcorr * StefanBoltzmann * FourthPower(surface) +
               18.85 * t.windFunction * (Tk - surface) + latent + t.precipitationHeat + 1.0;
    };
    double step = FirstSurfaceStep, Qp = 0.0;
    bool bracketed = false;
    int evaluations = 0;
    double Q = 0.0;
    // Searches the surface temperature at which the heat terms cancel. A warmer surface loses more
    // heat, so a negative first residual steps down and a positive one up, 10 K at a time until
    // the sign changes.
    for (;;) {
        Q = residual(Ts);
        ++evaluations;
        // Each exit comes before Ts moves on, so Ts, Q and latent belong together after the loop.
        if (std::fabs(Q) <= ResidualTolerance || evaluations == MaxEvaluations) break;
        // With liquid water the surface is held at 0 degC, and the deficit Q found there drives
        // the refreezing below.
        if (evaluations == 1 && s.liquid > 0.0 && !bothOn) break;
        if (f.hasSurfaceTemperature) break;
        const bool signChanged = evaluations > 1 && ((Q < 0.0 && Qp > 0.0) || (Q >= 0.0 && Qp <= 0.0));
        if (signChanged) {
            // Goes back by linear interpolation: residuals of -60 and then 40 across a step of -10
            // K give r = 0.4 and a new step of +4 K.
            const double r = std::fabs(Q / (Q - Qp));
            step = r < 1.0 ? -r * step : -0.5 * step;
            bracketed = true;
        } else if (evaluations == 1 && Q >= 0.0) {
            step = -step;
        } else if (bracketed) {
            step *= 0.5;
        }
        Qp = Q;
        Ts += step;
    }
    result.evaluations = evaluations;
    if (!f.hasSurfaceTemperature) {
        if (Tk - Ts > LargestSurfaceDeficit) {
            Ts = Tk - LargestSurfaceDeficit;
            latent = 32.82 * t.windFunction * (t.e - IceSaturationVapourPressure(Ts - FreezingK));
        }
        if (Ts > FreezingK) {
            Ts = FreezingK;
            latent = 32.82 * t.windFunction * (t.e - SaturationAtZero);
        }
    }
    s.energyBalance = 0.0;

    // Conduction from the surface into the pack, never past the surface temperature.
    double snowT = Tsn + 0.3 * (Ts - Tsn) * 600.0 * w * stepSeconds / (IceHeat * totalAfterInput * totalAfterInput);
    // Needed for thin packs: at weight 1 over an hour, 10 mm of snow gives 0.3 * 600 * 3600 /
    // (2100 * 10 * 10) = 3.1 times the temperature difference, far past Ts.
    snowT = Ts >= Tsn ? std::min(snowT, Ts) : std::max(snowT, Ts);
    snowT = std::min(snowT, FreezingK);

    // Unlike the warm case, a positive V is booked too and adds solid snow by deposition.
    double V = latent * stepSeconds * w / SublimationHeat;
    if (s.solid + V < 0.0) {
        V = -s.solid;
        s.solid = 0.0;
    } else {
        s.solid += V;
    }
    result.sublimated = -V;
    if (p.layeredSnow && V != 0.0) HandToLayers(result, V);

    if (!bothOn || glacierPart) {
        // The heat deficit as ice: -93.75 W/m2 over an hour at weight 1 freezes 1 mm. A surplus
        // makes F negative and nothing freezes.
        const double F = -w * stepSeconds * Q / FusionHeat;
        if (F > 0.0 && s.liquid > 0.0) {
            double moved;
            if (s.liquid >= F) {
                moved = F;
                s.liquid -= F;
                s.solid += F;
            } else {
                moved = s.liquid;
                s.solid += moved;
                s.liquid = 0.0;
                // The water ran out before the deficit did, so its heat of fusion warms the pack:
                // 0.1 mm frozen, with 20 mm solid afterwards, adds 33750 / 42000 = 0.8 K.
                snowT += FusionHeat * moved / (IceHeat * s.solid);
                snowT = std::min(std::max(snowT, Ts - 3.0), FreezingK);
            }
            result.refrozen = moved;
            if (p.layeredSnow) HandToLayers(result, moved);
        }
    }
    s.sublimation = -V;
    s.total = s.solid + s.liquid;
    s.surfaceTemperature = Ts;
    if (!coupled) s.snowTemperature = snowT;
    if (s.total <= 0.0) s.snowTemperature = s.surfaceTemperature = p.nodata;
}

}  // namespace

double SeasonalFactor(double minimum, double maximum, long day, long month)
{
    static constexpr int monthDays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const long m = std::min(std::max(month, 1L), 12L);
    const double N = m == 1 ? double(day) : double(day + (m - 1) * monthDays[m]);
    // The sine turns once in 365 days: the mean falls on N = 80 and the maximum about 91 days
    // later, near N = 171.
    return (maximum + minimum) / 2.0 + (maximum - minimum) / 2.0 * std::sin((N - 80.0) * 0.017214206);
}

double SnowSaturationVapourPressure(double T) { return 6.1078 * std::exp(21.874 * T / (T + 265.5)); }

double IceSaturationVapourPressure(double T) { return 6.1071 * std::exp(22.4429 * T / (T + 272.44)); }

double AirSaturationVapourPressure(double T)
{
    return T > 0.0 ? 6.1078 * std::exp(17.08085 * T / (T + 234.175)) : IceSaturationVapourPressure(T);
}

double StandardPressure(double z) { return 1013.25 * std::pow(1.0 - 0.0065 * z / 288.15, 5.255); }

double SnowCoverIncomingLongwave(double Tk, double e, double precipitation, double cloudiness, double LWINcorr)
{
    const double k = CloudCoefficient(precipitation, cloudiness);
    return LWINcorr * StefanBoltzmann * FourthPower(Tk) * (0.61 + 0.05 * std::sqrt(e)) *
           (1.0 + k * cloudiness * cloudiness);
}

double WetBulbTemperature(double T, double e, double z, int& steps)
{
    const double p = StandardPressure(z);
    const double q = 0.622 * e / (p - e);
    // p * q / (q + 0.622) gives back e, so x is ln(e / 6.112), and Tw starts a third of the way
    // from T to the temperature at which e saturates. This needs e above 0.
    const double x = std::log(p * q / ((q + 0.622) * 6.112));
    double Tw = (272.62 * x / (22.46 - x) + 2.0 * T) / 3.0;
    double s = (T + Tw) / 2.0;
    steps = 0;
    while (steps < 15) {
        ++steps;
        if (6.1115 * std::exp(22.46 * Tw / (272.62 + Tw)) - 0.00066 * p * (T - Tw) * (1.0 + 0.00115 * Tw) > e)
            s = -s;
        else
            s = std::fabs(s) / 2.0;
        Tw += s;
        if (std::fabs(s) <= 0.025) break;
    }
    return Tw;
}

// Without glacierPart the call raises f.precipitation in place, so repeating it on the same
// forcing would correct the snowfall twice. A glacier part needs snowAmount and rainAmount already
// filled in.
double ComputeSnowCell(const SnowCellParameters& p, SnowCellForcing& f, SnowCellState& s, double w,
                       bool glacierPart, SnowCellResult& result)
{
    result = SnowCellResult{};
    s.sublimation = 0.0;
    const double T = f.temperature;
    const double n = p.stepsPerDay;
    const bool energyBalance = EnergyBalanceSnowMethod(p.method);

    // Phase and amounts of the precipitation.
    double fraction = 0.0, rainFraction = 0.0;
    SplitRainSnow(fraction, rainFraction, T, p.T0R, p.transzone, 1.0);
    if (f.openLake) fraction = 0.0;
    result.snowFraction = fraction;
    if (!glacierPart) {
        double snow = fraction * f.precipitation;
        f.rainAmount = (1.0 - fraction) * f.precipitation;
        if (DepositionIndexSnowMethod(p.method)) {
            // Only the snow is corrected: 10 mm, half of it snow, with an index of 0.2 becomes 6
            // mm of snow, 5 mm of rain and 11 mm in total.
            const double correction = f.depositionIndex * snow;
            f.precipitation += correction;
            snow += correction;
        }
        f.snowAmount = snow + f.extraSnow;
    }

    // Storages.
    result.snowAdded = w * f.snowAmount;
    result.rainAdded = w * f.rainAmount;
    s.solid += result.snowAdded;
    s.liquid += result.rainAdded;
    s.total = s.solid + s.liquid;
    if (p.layeredSnow && f.snowAmount > 0.0) result.layerChanges[result.layerChangeCount++] = {w, f.snowAmount};

    double Tk = 0.0, Ts0 = 0.0, Tsn = 0.0;
    if (p.method > 4) {
        Tk = T + FreezingK;
        if (f.hasSurfaceTemperature) {
            Ts0 = f.surfaceTemperature < 100.0 ? f.surfaceTemperature + FreezingK : f.surfaceTemperature;
            Ts0 = std::min(Ts0, FreezingK);
        }
        Tsn = s.snowTemperature;
        // Without a stored pack temperature, as after a snow-free step, the pack starts at the air
        // temperature, at most 0 degC.
        if (Tsn == p.nodata || Tsn == 0.0) Tsn = std::min(Tk, FreezingK);
    }

    if (T > p.T0) {
        if (s.solid <= 0.0) {
            if (energyBalance) s.snowTemperature = s.surfaceTemperature = p.nodata;
            return 0.0;
        }
        const double factor = p.C1 + p.C2 * f.wind;  // mm/(degC day)
        double M = 0.0;
        switch (p.method) {
        case 1: case 8: case 9: case 10:
            M = p.C0 * (T - p.T0) / n;
            break;
        case 2: case 12: case 13: case 14:
            M = factor * (T - p.T0) / n;
            break;
        case 3: case 4:
            if (f.precipitation > RainyStepPerDay / n) {
                const double es = p.method == 3 ? SnowSaturationVapourPressure(T) : f.vapourPressure;
                // Air drier than saturation at 0 degC makes the condensation term negative;
                // the step then melts nothing rather than taking water the pack may not hold.
                M = std::max(0.0, 0.6 * T / n + factor * T / n + (es - 6.11) * factor / (0.662 * n) +
                                      0.006 * f.precipitation * T);
            } else {
                const double r = f.hasRadiationCorrection ? (1.0 + f.radiationCorrection) / 2.0 : 1.0;
                M = p.currentRMF * r * (T - p.T0) / n;
            }
            break;
        // Keep this list equal to EnergyBalanceSnowMethod, which selects the methods for
        // ColdContent and for the nodata temperatures.
        case 5: case 6: case 7: case 11:
            M = EnergyBalanceMelt(p, f, s, w, glacierPart, Tk, Ts0, Tsn, result);
            break;
        default:
            break;
        }
        return w * M;
    }

    if (p.method == 3 || p.method == 4) {
        // T is at or below T0 here, so the absolute value makes an amount of the negative
        // degree-day term. At most the liquid storage freezes.
        const double R = std::fabs(p.CRFR * p.currentRMF * (T - p.T0) / n) * w;
        const double moved = std::min(R, s.liquid);
        s.liquid -= moved;
        s.solid += moved;
        if (s.liquid < 0.0) s.liquid = 0.0;
        result.refrozen = moved;
        if (!p.heatTransfer && !glacierPart && p.layeredSnow && R != 0.0) HandToLayers(result, moved);
    } else if (energyBalance) {
        if (s.solid <= 0.0)
            s.snowTemperature = s.surfaceTemperature = p.nodata;
        else
            ColdContent(p, f, s, w, glacierPart, Tk, Ts0, Tsn, result);
    }
    return 0.0;
}
