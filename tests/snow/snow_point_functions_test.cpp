#include <gtest/gtest.h>

#include <cmath>

#include "snow/snow_point_functions.h"

namespace {
namespace snow_point_functions_test {

namespace {

TEST(SplitRainSnow, SnowFractionFallsLinearlyAcrossTheTransitionRange)
{
    struct Case {
        double temperature, T0R, transzone, snow;
    };
    const Case cases[] = {
        {-1.0, 0.0, 1.0, 10.0},   // at T0R - transzone: all snow
        {1.0, 0.0, 1.0, 0.0},     // at T0R + transzone: no snow by the middle formula
        {0.5, 0.0, 1.0, 2.5},     // a quarter snow
        {-5.0, 0.0, 1.0, 10.0},   // far below
        {1.0001, 0.0, 1.0, 0.0},  // just above
        {2.0, 2.0, 0.0, 10.0},    // sharp split: T0R itself gives snow
        {2.001, 2.0, 0.0, 0.0},  {273.66, 273.16, 1.0, 2.5},  // kelvin throughout works the same
    };
    for (const Case& c : cases) {
        double snow = -1.0, rain = -1.0;
        const double returned = SplitRainSnow(snow, rain, c.temperature, c.T0R, c.transzone, 10.0);
        EXPECT_NEAR(snow, c.snow, 1e-9) << c.temperature;
        EXPECT_NEAR(rain, 10.0 - c.snow, 1e-9) << c.temperature;
        EXPECT_EQ(returned, snow);
        EXPECT_TRUE(std::isfinite(snow));
    }
}

TEST(VapourPressure, AgreesWithPublishedSaturationValuesOverWaterAndIce)
{
    // FAO-56, Table 2.3: saturation vapour pressure at 15 degC is 1.705 kPa.
    EXPECT_NEAR(VapourPressureFromHumidity(288.15, 100.0), 17.05, 17.05 * 0.003);
    EXPECT_NEAR(VapourPressureFromHumidity(288.15, 50.0), 17.05 / 2, 17.05 / 2 * 0.003);
    // Over ice the Magnus constants 22.46 and 272.62 apply below 273.15 K.
    const double t = -10.0;
    const double ice = 6.112 * std::exp(22.46 * t / (272.62 + t));
    EXPECT_NEAR(VapourPressureFromHumidity(263.15, 80.0), ice * 0.8, 1e-9);
    // Published value over ice at -10 degC: 2.60 hPa.
    EXPECT_NEAR(ice, 2.60, 0.02);
    // Both branches meet at 0 degC.
    EXPECT_NEAR(VapourPressureFromHumidity(273.15, 100.0), 6.112, 1e-12);
}

TEST(IncomingLongwave, CloudClassesAtTheirBoundsAndWithPrecipitation)
{
    struct Case {
        double precipitation, cloudiness, k;
    };
    const Case cases[] = {{0.0, 0.2, 0.08}, {0.0, 0.6, 0.2}, {0.0, 0.4, 0.17},
                          {0.0, 0.0, 0.08}, {0.0, 1.0, 0.2}, {1.5, 0.1, 0.24}};
    for (const Case& c : cases) {
        EXPECT_EQ(CloudCoefficient(c.precipitation, c.cloudiness), c.k) << c.cloudiness;
        const double t = 270.0, rh = 70.0;
        const double e = 6.112 * std::exp(22.46 * (t - 273.15) / (272.62 + t - 273.15)) * rh / 100.0;
        const double expected = 5.67e-8 * std::pow(t, 4) * (0.61 + 0.05 * std::sqrt(e)) *
                                (1.0 + c.k * c.cloudiness * c.cloudiness);
        EXPECT_NEAR(IncomingLongwave(t, rh, c.precipitation, c.cloudiness), expected, 1e-9);
    }
}

TEST(AlbedoAgeing, DecaysExponentiallyAndResetsOnlyAboveTheFreshSnowRate)
{
    const double dt = 3600.0, amin = 0.1, range = 0.7;
    // Warm decay.
    double albedo = 0.6, age = 2.0;
    AlbedoAgeing(albedo, age, amin, range, 0.3, 0.1, 0.0, 275.0, dt);
    EXPECT_NEAR(albedo, (0.6 - amin) * std::exp(-0.3 * dt / 86400.0) + amin, 1e-15);
    EXPECT_NEAR(age, 2.0 + dt / 86400.0, 1e-15);
    // Cold decay.
    albedo = 0.6;
    AlbedoAgeing(albedo, age, amin, range, 0.3, 0.1, 0.0, 260.0, dt);
    EXPECT_NEAR(albedo, (0.6 - amin) * std::exp(-0.1 * dt / 86400.0) + amin, 1e-15);
    // Snowfall of exactly the threshold rate decays, a little more resets.
    albedo = 0.6;
    AlbedoAgeing(albedo, age, amin, range, 0.3, 0.1, 1.389e-4 * dt, 260.0, dt);
    EXPECT_LT(albedo, 0.6);
    albedo = 0.3;
    age = 5.0;
    AlbedoAgeing(albedo, age, amin, range, 0.3, 0.1, 1.39e-4 * dt, 260.0, dt);
    EXPECT_DOUBLE_EQ(albedo, amin + range);
    EXPECT_DOUBLE_EQ(age, dt / 86400.0);
    // At the minimum or with age 0 the albedo stays, the age still grows.
    albedo = amin;
    age = 1.0;
    AlbedoAgeing(albedo, age, amin, range, 0.3, 0.1, 0.0, 275.0, dt);
    EXPECT_EQ(albedo, amin);
    albedo = 0.5;
    age = 0.0;
    AlbedoAgeing(albedo, age, amin, range, 0.3, 0.1, 0.0, 275.0, dt);
    EXPECT_EQ(albedo, 0.5);
    EXPECT_DOUBLE_EQ(age, dt / 86400.0);
}

TEST(MeltTerm, TemperatureIndexExtendedByNetRadiation)
{
    const double melt = MeltTerm(7200, 275.16, 0.4, 300.0, 20.0, 0.025, 0.005);
    EXPECT_NEAR(melt, (0.025 / 3600 * 2.0 + 0.005 / 3600 * 0.6 * 320.0) * 7200, 1e-12);
    EXPECT_NEAR(MeltTerm(3600, 270.16, 0.0, 0.0, 0.0, 0.025, 0.005), -0.075, 1e-12);
}

}  // namespace

}  // namespace snow_point_functions_test
}  // namespace
