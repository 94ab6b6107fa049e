#pragma once
// Heat conduction in one soil column (with its snow layers): conductivity, latent heat,
// explicit and implicit temperature steps, and the frost front. Every function works on
// column arrays indexed by layer: the pointers given point at index 0, so that snow layers
// use the indexes -S+1..0 and soil layers 1..L; top + 1 is the uppermost layer in use.
// Temperatures in degC, thicknesses in m, conductivities in W/(m K), heat capacities in
// J/(m3 K), heat fluxes in W/m2 (positive upwards; G[k] crosses the lower boundary of layer
// k, G[top] the surface). No function allocates memory.

// Marks a layer without a value (a snow layer without snow, an unset temperature).
constexpr double NoHeatValue = -9999.0;
// Volumetric heat capacity of liquid water carried by the water fluxes, J/(m3 K).
constexpr double WaterHeatCapacity = 4187000.0;

// The factors of the conductivity of a layer that depend only on its soil type and layer:
// lamDry^(1 - n) and lamWat^n, n the porosity, and ln(lamDry).
struct ConductivityFactors {
    double dryPower = 0.0;
    double waterPower = 0.0;
    double logDry = 0.0;
};

ConductivityFactors MakeConductivityFactors(double porosity, double lamDry /* W/(m K) */, double lamWat /* W/(m K) */);

// Per-layer soil (or snow) properties of the heat conduction, column-indexed.
struct HeatLayerProperties {
    const double* porosity;             // saturated water content
    const double* lamDry;               // dry conductivity, W/(m K)
    const ConductivityFactors* factors;  // from MakeConductivityFactors
};

// Conductivity lambda of layers top+1..L from their water content theta and liquid fraction
// liquid; the snow layers firstIndex..top get NoHeatValue. The powers of the dry, water and ice
// conductivities that depend on the water are taken together as one exponential of the sum of
// their logarithms (conductivities above 0).
void ThermalConductivity(int firstIndex, int top, int L, double* lambda, const HeatLayerProperties& layers,
                         const double* liquid, const double* theta, double lamWat, double lamIce);

// Replaces the slope of the liquid fraction dLiquid (1/K) of layers top+1..L by the latent
// part of the heat capacity, J/(m3 K): latHeat (J/kg) * rhoWater (kg/m3) * (theta - thetaRes) * slope,
// 0 when theta <= thetaRes.
void LatentHeat(int top, int L, const double* theta, const double* thetaRes, double* dLiquid, double latHeat,
                double rhoWater);

// The surface temperature of the boundary: surfaceTemperature when above NoHeatValue, else
// airTemperature * nFactor.
double BoundaryTemperature(double airTemperature, double nFactor, double surfaceTemperature);

// Conductive fluxes G[top..L] from the temperatures T; Tb the temperature below the profile.
void HeatFluxes(int top, int L, double* G, const double* lambda, const double* d, const double* T, double Tb,
                double airTemperature, double nFactor, double surfaceTemperature);

// Temperature change dT[k] (K per step) of layers top+1..L over stepSeconds, truncated to whole
// seconds.
void TemperatureChange(int top, int L, double* dT, const double* G, const double* d, const double* C,
                       double stepSeconds);

// Tnew[k] += dT[k] for k = L..top+1; with limit, each new value is bounded by its neighbours at
// the start of the step (Tstart; Tb below the profile, the surface or air temperature above)
// according to the directions of the fluxes at its two boundaries.
void ApplyTemperatureChange(int top, int L, double* Tnew, const double* Tstart, const double* dT, const double* G,
                            double Tb, double airTemperature, double surfaceTemperature, bool limit);

// Water moving through the column during an implicit step (heat methods 12 and above).
struct HeatAdvection {
    const double* q;          // m/s across the lower boundary of each layer, positive upwards; q[top] the surface
    const double* macropore;  // m/s of macropore water entering each layer (>= 0); may be null
    double waterTemperature;  // degC of the water entering at the surface and through macropores
    double bottomTemperature;  // degC of water rising into layer L from below the profile
};

// Work arrays of the tridiagonal solver, column-indexed like the layers.
struct TridiagonalWork {
    double* a;
    double* b;
    double* c;
    double* r;
};

// One backward-Euler step of stepSeconds for layers top+1..L (at least one): Tt = boundaryFactor *
// boundaryTemperature above the surface, Tb below layer L. With advection the water entering a
// layer (from the neighbour it flows from, through the surface or through macropores) brings
// its temperature: upwind, each boundary with its own flux, so a uniform temperature with water
// of that temperature stays uniform. The solution goes to Tout (it may be Tstart).
void SolveHeatConduction(int top, int L, const double* lambda, const double* C, double stepSeconds,
                         double boundaryFactor, double boundaryTemperature, double Tb, const double* d,
                         const double* Tstart, const TridiagonalWork& work, double* Tout,
                         const HeatAdvection* advection);

// Temperature below the profile that makes the conductive flux out of layer L equal fluxUp
// (W/m2, positive upwards: heat entering the profile from below).
double FluxBoundaryTemperature(double fluxUp, double dL, double lambdaL, double TL);

// Number of heat steps in a step of stepSeconds: grows from 1 while the top layer's trial
// change rateTop (K per step) exceeds 0.25 * n * |airTemperature - Ttop| and the heat step is
// longer than shortestSeconds, or while it is longer than longestSeconds (> 0).
int HeatStepCount(double rateTop, double Ttop, double airTemperature, double stepSeconds, double shortestSeconds,
                  double longestSeconds);

// Freezing temperature (degC) of a layer from its liquid-fraction table S[0..N] (S[i] at
// i * tableMin / N): -10 * m / N, m the first position from 1 whose entry is not above
// threshold, at most N.
double FreezingTemperature(const double* liquidTable, int N, double threshold);

// Depth of the thaw front as an elevation difference (m, negative below the surface): the
// last crossing of the freezing temperature Tf[k] from a thawed layer k to a frozen layer k+1,
// interpolated between the layer centres; the whole profile z[L] - z[0] when layer L is thawed
// and its freezing temperature is not below Tb; 0 without a front. z[k]: elevation of the
// lower boundary of layer k, z[0] the ground.
double ThawDepth(int L, const double* T, const double* Tf, const double* z, double Tb);

// Thickness (m) of the frozen layers (T <= Tf) whose upper boundary lies below the thaw front
// and that lie in the groundwater: layers groundwaterLayer..L (the layer of the groundwater
// surface and below; none when groundwaterLayer < 1).
double FrozenSoilInGroundwater(int L, const double* T, const double* Tf, const double* z, double thawDepth,
                               int groundwaterLayer);
