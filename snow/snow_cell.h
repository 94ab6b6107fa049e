#pragma once
// The snow cover of one cell and step: the rain/snow split, the snowfall correction, the
// storages, and the potential melt by the cell's snow method (degree-day, wind, rain-on-snow
// and radiation indices, or the surface energy balance with cold content, refreezing and
// sublimation). Plain functions of explicit inputs and outputs: no grids, no I/O, no state.
// Temperatures of the energy balance in K (0 degC = 273.16 K), water in mm (kg/m2),
// vapour pressure in hPa, radiation in W/m2.
#include <algorithm>

// Parameters of the module for one step.
struct SnowCellParameters {
    int method = 1;            // snow method 1..14
    double T0R = 0.0;          // degC, rain/snow threshold
    double transzone = 0.0;    // K, half width of the mixed range
    double T0 = 0.0;           // degC, melt threshold
    double CRFR = 0.0;         // refreezing coefficient (methods 3, 4)
    double C0 = 0.0;           // mm/(degC day), degree-day factor
    double C1 = 0.0, C2 = 0.0; // mm/(degC day), mm/(degC day m/s): factor C1 + C2 u
    double LWINcorr = 1.0, LWOUTcorr = 1.0, EnBalScaling = 1.0;
    double stepMinutes = 60.0;  // module interval
    double stepsPerDay = 24.0;  // 1440 / interval
    double currentRMF = 0.0;    // seasonal radiation melt factor of the day
    bool heatTransfer = false;  // heat transfer of the unsaturated zone on
    bool layeredSnow = false;   // layered snow of the soil model on
    double nodata = -9999.0;
};

// Forcing of one cell and step.
struct SnowCellForcing {
    double precipitation = 0.0;  // mm per step; raised in place by the snowfall correction
    double temperature = 0.0;    // degC, air
    double wind = 0.0;           // m/s
    double humidity = 0.0;       // relative humidity, fraction of 1
    double radiation = 0.0;      // short-wave sum of the step (divided by the step in hours)
    double cloudiness = 0.0;     // 0..1
    double vapourPressure = 0.0;  // hPa, method 4
    double albedo = 0.0;
    double depositionIndex = 0.0;  // snowfall correction factor d
    bool hasRadiationCorrection = false;
    double radiationCorrection = 0.0;  // exposure factor
    bool hasSurfaceTemperature = false;
    double surfaceTemperature = 0.0;  // prescribed: below 100 degC, else K
    bool hasCanopyLongwave = false;
    double canopyLongwave = 0.0;  // W/m2 under the canopy
    double elevation = 0.0;       // m
    bool openLake = false;        // lake cell with ponded water: all precipitation is rain
    double extraSnow = 0.0;       // mm, snow unloaded from the canopy
    // Snow and rain of the step [mm]: written by the first computation of a cell, read by the
    // computation of a glacier part.
    double snowAmount = 0.0, rainAmount = 0.0;
};

// State of the cell, in and out.
struct SnowCellState {
    double solid = 0.0;               // mm w.e., S
    double liquid = 0.0;              // mm, W
    double total = 0.0;               // mm, out: S + W
    double snowTemperature = 0.0;     // K, Tsn; nodata without snow
    double surfaceTemperature = 0.0;  // K, Ts; nodata without snow
    double sublimation = 0.0;         // mm, out: sublimation of this computation (negative: deposition)
    double energyBalance = 0.0;       // W/m2, out
};

// A change of the layered snow to hand over: weight * amount [mm], in this order.
struct SnowLayerChange {
    double weight = 0.0;
    double amount = 0.0;
};

// What one computation did, for the caller's books.
struct SnowCellResult {
    double snowFraction = 0.0;  // f, snow part of the precipitation
    double snowAdded = 0.0;     // mm added to S by snowfall
    double rainAdded = 0.0;     // mm added to W by rain
    double sublimated = 0.0;    // mm taken from S by sublimation (negative: deposition)
    double refrozen = 0.0;      // mm moved from W to S
    int evaluations = 0;        // residuals of the cold-content iteration
    SnowLayerChange layerChanges[3];
    int layerChangeCount = 0;
};

// The computation of one cell: weight w (1, or the lit or dark part of a long step) scales
// the additions, refreezing, sublimation and the returned melt. glacierPart: the amounts in
// forcing are used as they are, the precipitation is neither split nor corrected again.
// Returns w times the potential melt [mm]; the melt is not limited to the stored snow.
double ComputeSnowCell(const SnowCellParameters& p, SnowCellForcing& forcing, SnowCellState& state, double weight,
                       bool glacierPart, SnowCellResult& result);

// One part of a step longer than 12 hours: its air temperature [degC] and its share of the step.
struct StepPart {
    double temperature = 0.0;
    double weight = 0.0;
};

// Snow and rain [mm] of each part of a step as the cell's pack received them (before the
// part's weight); the glacier part's pack receives the same.
struct StepAmounts {
    double snow[2] = {0.0, 0.0};
    double rain[2] = {0.0, 0.0};
};

// The parts of a long step in the order they are computed: the night temperature over the dark
// part, then the day's air temperature over the lit part.
inline void DayAndNightParts(double airTemperature, double nightTemperature, double litFraction,
                             double darkFraction, StepPart parts[2])
{
    parts[0] = {nightTemperature, darkFraction};
    parts[1] = {airTemperature, litFraction};
}

// Moves the potential melt [mm], at most the solid storage, into the liquid storage; the
// water beyond CWH times the solid storage leaves the pack. melted receives the melt moved;
// returns the outflow [mm].
inline double ReleaseMeltWater(double& solid, double& liquid, double potentialMelt, double CWH,
                               double& melted)
{
    melted = std::min(solid, potentialMelt);
    liquid += melted;
    solid -= melted;
    const double capacity = CWH * solid;
    if (liquid <= capacity) return 0.0;
    const double outflow = liquid - capacity;
    liquid = capacity;
    return outflow;
}

// The methods' groups.
inline bool EnergyBalanceSnowMethod(int method)
{
    return method == 5 || method == 6 || method == 7 || method == 11;
}
inline bool DepositionIndexSnowMethod(int method)
{
    return method == 7 || method == 9 || method == 10 || method == 11 || method == 13 || method == 14;
}

// Seasonal factor between min and max with one sine a year; day of year approximated as
// day + (month - 1) * (days of the month), February with 28.
double SeasonalFactor(double minimum, double maximum, long day, long month);

// Saturation vapour pressure of the rain-on-snow melt [hPa], T in degC.
double SnowSaturationVapourPressure(double temperatureC);
// Saturation vapour pressure over ice [hPa], T in degC.
double IceSaturationVapourPressure(double temperatureC);
// Saturation vapour pressure of the air [hPa]: over water above 0 degC, over ice otherwise.
double AirSaturationVapourPressure(double temperatureC);
// Pressure of the standard atmosphere at elevation z [m], hPa.
double StandardPressure(double elevation);
// Incoming long wave of the snow cover [W/m2]: LWINcorr sigma Tk^4 (0.61 + 0.05 sqrt(e))
// (1 + k c^2), k from the precipitation indicator and the cloudiness.
double SnowCoverIncomingLongwave(double airTemperatureK, double vapourPressure, double precipitation,
                                 double cloudiness, double LWINcorr);
// Wet-bulb temperature [degC] by a step search of at most 15 steps; steps receives their count.
double WetBulbTemperature(double temperatureC, double vapourPressure, double elevation, int& steps);
