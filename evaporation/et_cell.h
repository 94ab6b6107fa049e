#pragma once
// Physics of one cell and step of the evapotranspiration module, as plain functions of their
// inputs: vapour pressure, the four potential-evapotranspiration methods, the radiation and
// cloudiness of a cell and the snow evaporation. Units: temperatures degC, vapour pressure
// and air pressure hPa, radiation Wh/m2 per step, water mm per step, wind m/s,
// resistances s/m, the interval dt in minutes.

namespace et {

// Saturation vapour pressure over water [hPa] at T [degC] (Magnus form).
double SaturationVapourPressure(double T);

// Slope of the saturation vapour pressure curve [hPa/K] at T [degC].
double SaturationSlope(double T);

// Psychrometric constant [hPa/K] at air pressure p [hPa] and T [degC].
double PsychrometricConstant(double p, double T);

// Latent heat of vaporisation as radiation per mm of water [Wh/m2 per mm] at T [degC].
double LatentHeat(double T);

// Saturation vapour pressure of the HAUDE method [hPa]: over ice below 0 degC.
double HaudeSaturationVapourPressure(double T);

// Real roots of x*x + p*x + q = 0: 2 roots (x1 < x2), 1 double root or 0 (both set to 0).
int SolveQuadratic(double& x1, double& x2, double p, double q);

// Air pressure [hPa] at elevation z [m] and temperature T [degC] by the barometric formula.
double BarometricPressure(double z, double T);

// Day of year with February always 28 days (the annual terms use a 365-day year).
int DayOfYear365(long day, long month);

// HAMON [mm per step]: PEC_d the day's interpolated coefficient, fd the daylight fraction.
double HamonEvaporation(double PEC_d, double fd, double T, double dt);

// WENDLING [mm per step]: G the global radiation of the step, fk the coast factor.
double WendlingEvaporation(double G, double albedo, double fk, double T, double dt);

// HAUDE [mm per step] from the 14 h temperature, the month's factor fh and the saturation
// deficit factor; the daily value is capped at 7 mm.
double HaudeEvaporation(double fh, double T14, double deficitFactor, double dt);

// Saturation deficit factor 1 - q of HAUDE from a vapour pressure e and es: 1 below 0, 0 above 1.
double HaudeDeficitFromVapour(double e, double es);

// Cloudiness 0..1 from the radiation ratio B (0 above 1).
double Cloudiness(double B);

// S(x) = c[0] + c[1] x + c[2] x^2 + c[3] x^3.
double Cubic(const double c[4], double x);

// Sunshine threshold x0 of the sunshine polynomial CS: the ratio at or below which the
// relative sunshine is 0. Returns 0 on success; 1 when CS1..CS3 are all 0; 2 when no
// candidate lies in [0, 1].
int SunshineThreshold(const double CS[4], double& x0);

// Clear-sky radiation [Wh/m2] of the step: the sum over n daylight sub-intervals of length
// Dt [h] with cosines cosZenith[1..n] of the solar zenith angle, transmissivity tau and air
// pressure p [hPa].
double ClearSkyRadiation(const double* cosZenith, int n, double Dt, double tau, double p);

// Inputs of one cell's radiation; a missing input is marked by its flag.
struct RadiationInput {
    bool haveRadiation = false;    // global radiation input present
    double radiation = 0.0;        // RG [Wh/m2 per step]
    bool haveSunshine = false;     // relative sunshine duration input present
    double sunshine = 0.0;         // [0..1]
    bool haveCorrection = false;   // radiation correction factor grid present
    double correction = 1.0;       // factor f of the terrain
    double R0 = 0.0;               // clear-sky radiation [Wh/m2 per step]
    double limit = 0.0;            // 1260 dt/60 fd, the largest G [Wh/m2]
    double x0 = 0.0;               // sunshine threshold
    const double* r = nullptr;     // r0..r3, radiation coefficients
    const double* CS = nullptr;    // CS0..CS3, sunshine coefficients
};

struct RadiationResult {
    double s = 0.0;           // relative sunshine 0..1
    double B = 0.0;           // radiation ratio
    double G = 0.0;           // global radiation reaching the cell [Wh/m2 per step]
    double correctedInput = 0.0;  // the radiation input after the terrain correction
    double cloudiness = 0.5;
};

// Relative sunshine, ratio, global radiation and cloudiness of a daylight step.
RadiationResult CellRadiation(const RadiationInput& in);

// Forcing of one part (daylight or dark) of the step for the Penman-Monteith kernel.
struct PenmanMonteithForcing {
    int part = 1;                   // 1 daylight, 0 dark
    double T = 0.0;                 // air temperature of the part [degC]
    double p = 1013.0;              // air pressure [hPa]
    double e = 0.0;                 // vapour pressure [hPa]
    double u = 0.0;                 // wind speed [m/s]; below 0 counts as 0
    double f = 1.0;                 // fraction of the step this part covers
    double dt = 60.0;               // interval [min]
    double s = 0.0;                 // relative sunshine
    double Rns = 0.0;               // net short-wave radiation [Wh/m2 per step]
    bool haveNetRadiation = false;  // the radiation input is net radiation
    double Rn = 0.0;                // net radiation input [Wh/m2 per step]
    double r0 = 0.2;                // diffuse fraction
};

// Parameters of one vegetation layer.
struct PenmanMonteithLayer {
    int k = 1;               // layer number, 1 = top
    bool lowest = true;      // the lowest layer gives the soil evaporation
    bool openWater = false;  // lowest layer of a lake cell
    double V = 1.0;          // vegetation coverage 0..1
    double LAI = 0.0;        // leaf area index
    double rsc = 0.0;        // surface canopy resistance [s/m]
    double rsi = 0.0;        // surface interception resistance [s/m]
    double rss = 0.0;        // soil surface resistance [s/m]
    double z0 = 0.1;         // roughness length [m]
    double kx = 0.3;         // extinction coefficient
    double cl = 10.0;        // leaf-area resistance factor
    double leafAreaAbove = 0.0;
};

// What passes from one layer to the next within a cell: ra of layer 1 and the radiation
// [mm] not yet absorbed, apart for the daylight and dark parts.
struct PenmanMonteithCarry {
    double ra1 = 0.0;
    double dark = 0.0;
    double day = 0.0;
};

struct PenmanMonteithResult {
    double transpiration = 0.0;  // mm
    double interception = 0.0;   // mm
    double soil = 0.0;           // mm
};

// Penman-Monteith for one layer and one part of a step; updates the carry.
PenmanMonteithResult CellLayerEvaporation(const PenmanMonteithForcing& in,
                                          const PenmanMonteithLayer& layer,
                                          PenmanMonteithCarry& carry);

// Takes demand [mm] from the snow storage [mm]: what is taken is added to evaporated and
// removed from both.
inline void TakeFromSnow(double& demand, double& snow, double& evaporated)
{
    if (demand > snow) {
        evaporated += snow;
        demand -= snow;
        snow = 0.0;
    } else {
        evaporated += demand;
        snow -= demand;
        demand = 0.0;
    }
}

}  // namespace et
