#pragma once

// Point physics of snow shared by the snow model and the canopy snow of the interception
// model. Pure functions apart from their output arguments; safe to call from any thread.
// Temperatures in kelvin unless an argument says otherwise, vapour pressure in hPa,
// radiation in W/m2, water in mm (kg/m2).

// Albedo of aged snow: fresh snow above 1.389e-4 mm/s resets albedo to minAlbedo +
// albedoRange and age to 0; otherwise an albedo above minAlbedo with an age above 0 decays
// towards minAlbedo at the warm rate (air at or above 273.16 K) or the cold rate [1/day].
// The age then grows by one step [days]. Returns 1.
int AlbedoAgeing(double& albedo, double& ageDays, double minAlbedo, double albedoRange,
                 double warmDecayPerDay, double coldDecayPerDay, double snowfallMm, double airTemperatureK,
                 double stepSeconds);

// Melt of one step [mm] by a temperature index extended by net radiation:
// (tempFactor/3600 (T - 273.16) + radFactor/3600 (1 - albedo)(shortwave + longwave)) * step.
// tempFactor in mm/(h K), radFactor in mm/(h W/m2).
double MeltTerm(int stepSeconds, double airTemperatureK, double albedo, double shortwave, double longwave,
                double tempFactor, double radFactor);

// Actual vapour pressure [hPa] by the Magnus formula, over water at or above 273.15 K and
// over ice below; relative humidity in %.
double VapourPressureFromHumidity(double airTemperatureK, double relativeHumidityPercent);

// Linear rain/snow split: all snow at or below T0R - transzone, all rain above
// T0R + transzone, linear in between; temperature, T0R and transzone in one unit.
// With transzone 0 the split is sharp at T0R (T0R itself gives snow). Returns the snow.
double SplitRainSnow(double& snow, double& rain, double temperature, double T0R, double transzone,
                     double precipitation);

// Cloud coefficient of the incoming long-wave radiation: 0.24 with precipitation, else
// 0.2 from cloudiness 0.6 up, 0.08 up to 0.2 and 0.17 in between.
double CloudCoefficient(double precipitationIndicator, double cloudiness);

// Incoming long-wave radiation of the sky [W/m2]: 5.67e-8 T^4 (0.61 + 0.05 sqrt(e))
// (1 + k c^2), e the vapour pressure, k the cloud coefficient, c the cloudiness (0..1).
double IncomingLongwave(double airTemperatureK, double relativeHumidityPercent, double precipitationIndicator,
                        double cloudiness);
