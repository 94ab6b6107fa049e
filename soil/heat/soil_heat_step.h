#pragma once
// The heat steps of one cell inside the soil column step: the thermal properties of the
// column, the upper boundary (n-factor, snow surface), the trial evaluation that fixes the
// number of heat steps and one explicit or implicit heat step. Column arrays are indexed
// -S..L (snow layers -S+1..0, soil layers 1..L); t is the column's top index (t = 1 without
// snow layers, -b with b + 1 snow layers), the heat operations work on top = t - 1.
#include <vector>

#include "soil/soil_config.h"
#include "soil/heat/soil_heat.h"

struct SoilEntry;

// The heat work arrays of one column, sized once per row (S + L + 2 values each); the
// pointers address index 0.
class HeatColumn {
public:
    HeatColumn(int S, int L);
    HeatColumn(const HeatColumn&) = delete;
    HeatColumn& operator=(const HeatColumn&) = delete;
    void Clear();  // every array back to 0, as made

    int S, L;
    double* T;        // degC, current state
    double* Tnew;     // degC after a heat step
    double* liquid;   // liquid fraction of the layer water
    double* latent;   // slope of the liquid fraction (1/K), then the latent heat capacity J/(m3 K)
    double* lambda;   // W/(m K)
    double* C;        // J/(m3 K)
    double* G;        // W/m2, positive upwards
    double* rate;     // K per step
    TridiagonalWork work;

private:
    std::vector<double> storage_;
};

// What the upper boundary of one cell needs for a heat evaluation.
struct SurfaceInputs {
    double airTemperature = 0.0;     // degC
    double landuseNFactor = -9999.9;  // n-factor of the land use for the date; below -9999: none
    double landuseFreezing = -9999.9;  // freezing n-factor of the land use; below -9999: none
    double landuseThawing = -9999.9;   // thawing n-factor of the land use; below -9999: none
    // Snow surface: layered snow on, the energy balance grid exists and the cell has snow.
    bool snowSurface = false;
    double* energyBalance = nullptr;  // W/m2, the cell's value; limited in place with one snow layer
    double surftempKelvin = 0.0;      // K, snow surface temperature of the snow model
    double stepMinutes = 0.0;         // length of the model step
};

struct UpperBoundary {
    double nFactor = 1.0;
    double surfaceTemperature = NoHeatValue;  // degC; NoHeatValue: nFactor times the air temperature
};

// n-factor from the land use, falling back to the section's defaults; freezing below 0 degC air.
double NFactorOfCell(const SurfaceInputs& in, const HeatTransferParameters& heat);

// The upper boundary of the column for top index t: without a snow surface the n-factor and the
// air temperature; with one, from the snow model's energy balance E: E = 0 with a surface below
// the melting point: that surface temperature (not below air - 13) with the freezing n-factor;
// E > 0: E * dz / (2 lambda_t) above the heat-weighted mean of the top two snow layers (with one
// snow layer E is first limited to the energy that the layer can take in the step and written
// back), limited to 0..air + 13, with the thawing n-factor; otherwise the top layer's temperature.
UpperBoundary SurfaceBoundary(const SurfaceInputs& in, const HeatTransferParameters& heat, int t, const double* T,
                              const double* d, const double* theta, const double* liquid, const double* lambda);

// Largest energy balance (W/m2) a single snow layer of water mass m (kg/m2), liquid fraction SE
// and temperature T0 (degC) takes in a step of stepMinutes.
double SnowLayerEnergyLimit(double m, double SE, double T0, double stepMinutes);

// The cell's inputs of a heat step.
struct HeatCellInputs {
    const SoilEntry* soil = nullptr;  // soil type of the cell
    const SoilEntry* snow = nullptr;  // snow type 1 of the layered snow, null without it
    const HeatTransferParameters* heat = nullptr;
    HeatLayerProperties layers{};      // column-indexed porosity, dry conductivity, factors
    const double* d = nullptr;         // m, column-indexed
    const double* theta = nullptr;     // m3/m3, column-indexed
    const double* thetaRes = nullptr;  // m3/m3, column-indexed
    double lowerTemperature = 0.0;     // degC, T_Lower_Boundary_Condition
    const double* lowerFlux = nullptr;  // W/m2 upwards when the flux boundary grid exists
    SurfaceInputs surface;
    const HeatAdvection* advection = nullptr;  // heat methods 12 and above
};

// Temperature below layer L (degC): the lower boundary, or with a heat flux boundary the
// temperature that carries that flux at the conductivity lambda[L] and temperatures T.
double LowerBoundaryTemperature(const HeatColumn& h, const HeatCellInputs& in, const double* T);

// Liquid fractions, conductivities, latent and total heat capacities of layers t..L at the
// temperatures T.
void HeatProperties(HeatColumn& h, const HeatCellInputs& in, int t, const double* T);

// The trial evaluation before the water steps: one explicit change over the whole step
// (stepSeconds) without limits; returns the number of heat steps per model step. The
// temperatures T are unchanged.
int TrialHeatStepCount(HeatColumn& h, const HeatCellInputs& in, int t, double stepSeconds);

// One heat step of stepSeconds on layers t..L: properties, upper boundary, then explicitly
// (heat method below 11, with neighbour limits) or implicitly. T and Tnew hold the result.
// Returns the upper boundary used (for the dump snapshot).
UpperBoundary SoilHeatStep(HeatColumn& h, const HeatCellInputs& in, int t, double stepSeconds);
