/*
 * Computes albedo decay, melt, the rain and snow shares and sky radiation for one point from plain
 * numbers. No state is kept here: albedo and age belong to the caller, who passes both back in at
 * the next step. IncomingLongwave builds on two of the other functions, taking the vapour pressure
 * for the clear-sky emissivity and the cloud coefficient for the increase under clouds.
 */
#include "snow/snow_point_functions.h"

#include <cmath>

namespace {

constexpr double FreezingK = 273.16;        // melting point of the snow physics
constexpr double MagnusZeroK = 273.15;      // zero of the Magnus formula
constexpr double FreshSnowRate = 1.389e-4;  // mm/s, 0.5 mm per hour
constexpr double SecondsPerDay = 86400.0;
constexpr double StefanBoltzmann = 5.67e-8;  // W/(m2 K4)

}  // namespace

int AlbedoAgeing(double& albedo, double& ageDays, double minAlbedo, double albedoRange,
                 double warmDecayPerDay, double coldDecayPerDay, double snowfallMm, double airTemperatureK,
                 double stepSeconds)
{
    // Exactly 0.5 mm in 3600 s gives 1.3889e-4, just under the limit, so the albedo is not reset.
    // stepSeconds must not be 0.
    if (snowfallMm / stepSeconds > FreshSnowRate) {
        albedo = minAlbedo + albedoRange;
        ageDays = 0.0;
    } else if (albedo > minAlbedo && ageDays > 0.0) {
        const double rate = airTemperatureK >= FreezingK ? warmDecayPerDay : coldDecayPerDay;
        // Only the part above minAlbedo decays: 0.8 with a minimum of 0.4 and 0.1 per day becomes
        // 0.4 * 0.905 + 0.4 = 0.762 after one day.
        albedo = (albedo - minAlbedo) * std::exp(-rate * stepSeconds / SecondsPerDay) + minAlbedo;
    }
    ageDays += stepSeconds / SecondsPerDay;
    return 1;
}

double MeltTerm(int stepSeconds, double airTemperatureK, double albedo, double shortwave, double longwave,
                double tempFactor, double radFactor)
{
    // Below 273.16 K the first term is negative, and the sum is not cut off at 0.
    return (tempFactor / 3600.0 * (airTemperatureK - FreezingK) +
            radFactor / 3600.0 * (1.0 - albedo) * (shortwave + longwave)) *
           stepSeconds;
}

double VapourPressureFromHumidity(double airTemperatureK, double relativeHumidityPercent)
{
    const double t = airTemperatureK - MagnusZeroK;
    const double saturation = airTemperatureK >= MagnusZeroK ? 6.112 * std::exp(17.62 * t / (243.12 + t))
                                                             : 6.112 * std::exp(22.46 * t / (272.62 + t));
    return saturation * relativeHumidityPercent / 100.0;
}

double SplitRainSnow(double& snow, double& rain, double temperature, double T0R, double transzone,
                     double precipitation)
{
    double fraction;
    // With transzone 0 the two tests catch every number, so the division by 2 * transzone is not
    // reached. With T0R 0, transzone 1 and temperature 0.5 the snow share is (0 + 1 - 0.5) / 2 =
    // 0.25.
    if (temperature <= T0R - transzone)
        fraction = 1.0;
    else if (temperature > T0R + transzone)
        fraction = 0.0;
    else
        fraction = (T0R + transzone - temperature) / (2.0 * transzone);
    snow = fraction * precipitation;
    rain = (1.0 - fraction) * precipitation;
    return snow;
}

double CloudCoefficient(double precipitationIndicator, double cloudiness)
{
    if (precipitationIndicator != 0.0) return 0.24;
    if (cloudiness >= 0.6) return 0.2;
    if (cloudiness <= 0.2) return 0.08;
    return 0.17;
}

double IncomingLongwave(double airTemperatureK, double relativeHumidityPercent, double precipitationIndicator,
                        double cloudiness)
{
    const double e = VapourPressureFromHumidity(airTemperatureK, relativeHumidityPercent);
    const double emissivity = 0.61 + 0.05 * std::sqrt(e);
    const double k = CloudCoefficient(precipitationIndicator, cloudiness);
    const double t2 = airTemperatureK * airTemperatureK;
    return StefanBoltzmann * t2 * t2 * emissivity * (1.0 + k * cloudiness * cloudiness);
}
