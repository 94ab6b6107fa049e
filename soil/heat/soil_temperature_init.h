#pragma once
// Initial soil and snow temperatures of one cell and the pre-SpinUp equilibrium profile with
// permafrost. Soil arrays are indexed by layer 0..L (z[k] the elevation of the lower boundary
// of layer k in m, z[0] the ground); snow arrays by snow level 0..S.

// First-step profile: T[0] = Tb and, for each layer, Tb * w + Ta * (1 - w), w the relative depth
// of the layer's middle in the profile.
void InitialSoilTemperatures(int L, const double* z, double Tb /* degC */, double Ta /* degC */, double* T);

// First-step snow temperatures. Returns the uppermost snow level u (S + 1 without ice on level S,
// else the smallest level reached from S upwards through levels holding ice); levels u..S get
// temperatures between min(T1, 0) at the ground and Ta at the snow surface by the depth of their
// middle, levels 0..u-1 NoHeatValue. ice, height (lower boundary elevation, m) and thickness (m)
// per level.
int InitialSnowTemperatures(int S, const double* ice, const double* height, const double* thickness,
                            double T1 /* degC, soil layer 1 */, double Ta /* degC */, double* T);

// One step of the degree-day accumulation of a cell: the air temperature goes into the day's
// and the period's sums; at the end of a day the daily mean over stepsOfDay is added to the
// thawing degree days (mean >= 0) or its magnitude to the freezing degree days, and the day's
// sum restarts.
struct DegreeDays {
    double freezing = 0.0;  // K days
    double thawing = 0.0;   // K days
    double daily = 0.0;     // sum of the day's air temperatures
    double annual = 0.0;    // sum of the period's air temperatures
};
void AccumulateDegreeDays(DegreeDays& cell, double airTemperature, bool endOfDay, int stepsOfDay);

// Per-layer inputs of the equilibrium profile (soil layers 1..L; index 0 unused except z).
struct PreSpinUpColumn {
    int L = 0;
    const double* z = nullptr;         // m, lower boundary elevations 0..L
    const double* porosity = nullptr;  // saturated water content
    const double* theta = nullptr;     // water content
    const double* lamDry = nullptr;    // W/(m K)
};

struct PreSpinUpClimate {
    double freezingDegreeDays = 0.0;
    double thawingDegreeDays = 0.0;
    double meanTemperature = 0.0;  // degC over the period
    double years = 1.0;            // length of the period
    double nFreezing = 1.0;
    double nThawing = 1.0;
    double geothermalFlux = 0.06;  // W/m2
};

// Temperature at the top of the permanently frozen ground (TTOP) from the thawed and frozen
// conductivities and the climate.
double TemperatureAtPermafrostTop(double lamThawed, double lamFrozen, const PreSpinUpClimate& climate);

// Conductivity of a layer of porosity p, water content theta and dry conductivity lamDry with
// its water as water (lamX = lamWat) or ice (lamX = lamIce).
double PreSpinUpConductivity(double p, double theta, double lamDry, double lamX);

// The equilibrium profile T[0..L]: TTOP at the reference layer (the first whose lower boundary
// lies 1 m or more below ground, L at most) with the geothermal gradient below it and a linear
// rise from the mean temperature at the ground above it when TTOP < 0; else the mean temperature
// in layer 1 rising by the geothermal gradient (T[0] unchanged).
void PreSpinUpProfile(const PreSpinUpColumn& column, const PreSpinUpClimate& climate, double lamWat, double lamIce,
                      double* T);
