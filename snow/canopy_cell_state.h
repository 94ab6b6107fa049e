#pragma once

// One canopy cell and step, handed from the interception model to the canopy snow
// routines. Every field starts at the value the interception model creates it with; the
// model then fills the cell's data. Temperatures in K (0 degC = 273.16 K), water in mm per
// step, radiation in W/m2.
struct CanopyCellState {
    double airTemperature = 273.16;        // K; in: above the canopy, out: below the canopy
    double airDensity = 1.257;             // kg/m3
    double heatCapacityAir = 1005;         // J/(kg K)
    double dailyMeanTemperature = 273.16;  // K, mean of the last day
    double dailyTemperatureShift = 0;      // K, (daily mean - 273.16)/3 within -2..2
    double relativeHumidity = 90;          // %; out: below the canopy
    double stepPrecipitation = 0;          // mm
    double snowfall = 0;                   // mm; in: snow part, out: snow reaching the ground
    double rainfall = 0;                   // mm; in: rain part, out: liquid water leaving the canopy
    double shortwave = 0;                  // in: above the canopy, out: below it
    double windSpeed = 0;                  // m/s; in: above the canopy, out: below it
    double longwave = 316;                 // W/m2, out: incoming long wave below the canopy
    double cloudCover = 0;                 // 0..1
    double stepSeconds = 3600;             // s
    double elevation = 0;                  // m
    double minAlbedo = 0.1;                // albedo of old canopy snow, and of a canopy without snow
    double albedoRange = 0.7;              // fresh snow gets minAlbedo + albedoRange
    double warmAlbedoDecay = 0.3;          // 1/day at or above 273.16 K
    double coldAlbedoDecay = 0.1;          // 1/day below 273.16 K
    double leafAreaIndex = 4;
    double canopyHeight = 10;              // m
    double meltTemperatureFactor = 0.025;  // mm/(K h)
    double meltRadiationFactor = 0.005;    // mm/(h W/m2)
    double canopySnowAlbedo = 0.2;
    double canopyLoad = 0;                      // mm, out: intercepted snow after the step
    double previousLoad = 0;                    // mm, intercepted snow before the step
    double meltDrip = 0;                        // mm, out: liquid part of melt unloading
    double meltUnloading = 0;                   // mm, out: solid part of melt unloading
    double sublimation = 0;                     // mm, out
    double canopySnowAge = 0;                   // days
    double canopyAlbedo = 0.1;                  // canopy albedo for the energy balance
    double groundAlbedo = 0.75;                 // albedo of the surface below
    double surfaceTemperatureBelow = 273.16;    // K, snow surface below the canopy
    double canopyTemperature = 273.16;          // K, trial value and result
    double previousCanopyTemperature = 273.15;  // K, of the previous step
    double shortwaveAbove = 0;                  // short wave above the canopy (energy balance)
    double aboveCanopyTemperature = 272.16;     // K, out of the interception step
    double aboveCanopyHumidity = 0;             // %, out of the interception step
    double aboveCanopyWindSpeed = 0;            // m/s, out of the interception step
    double canopyResistance = 0;                // s/m
    double interceptionResistance = 0;          // s/m
    double roughnessLength = 2;                 // m
    double largestInterceptionStorage = 0;      // mm
    double interceptionCapacity = 0;            // mm, not used by the energy balance
    double balanceResidual = -2000;             // W/m2 at the solution; 666: no solution bracketed
    double canopyMinusAir = 0;                  // K, canopy minus air temperature above
    int residualEvaluations = 0;                // residuals evaluated by the last solve
};
