#pragma once
#include <array>
#include <string>
#include <vector>

#include "setup/tables/soil_curve_index.h"

class DiagnosticsLog;

// Most layers a soil or snow type may have; larger counts are refused when read.
constexpr int MaxSoilLayers = 1000;

// One soil type (or snow type of the layered snow model): its layers, grouped into horizons,
// with van Genuchten parameters, conductivity, thickness and heat parameters per layer, the
// hydraulic lookup tables and the freezing curves. Per-layer arrays have LayerCount + 1
// elements; index 1 is the top layer and index 0 holds a copy of index 1 after a list was read.
struct SoilEntry {
    // Block reading (the block text runs from the entry's first line through the closing
    // brace). Failures log their "FATAL: " entries and throw 29.
    void ReadSoilBlock(DiagnosticsLog* log, const std::string& blockText);
    // Old one-line entry; failures log and throw 30.
    void ReadOldSoilLine(DiagnosticsLog* log, const std::string& line, int modelVariant);

    // Key readers on the block text from its first "{" on. A value that cannot be read
    // throws ValueListError naming the key.
    // With horizonCount below 1 defines the horizons from the key "layers" and returns
    // LayerCount; otherwise spreads one number per horizon over the horizon's layers of
    // target and returns the number of layers written. A missing key throws too.
    int ReadLayerList(const std::string& text, const char* key, std::vector<double>* target,
                      int& horizonCount);
    // Reads the one number of the key into target; false (target unchanged) when absent.
    bool ReadScalarKey(const std::string& text, const char* key, double& target);
    // Reads the seven fractions of "GrainSizeDist" (it must be present).
    void ReadGrainSizeDist(const std::string& text);

    // Hydraulic tables of layer j from its van Genuchten parameters.
    void InitLayerTables(int j);
    // Water content [m3/m3] of layer j at the suction psi [m].
    double ThetaFromSuction(int j, double psi) const;
    // ThetaFromSuction(j, 3.45), read from the table: the lookup interpolates to the end of the
    // interval 2.6..3.45 m exactly.
    double ThetaAt345(int j) const;
    // Suction [m] of layer j at the water content theta [m3/m3].
    double SuctionFromTheta(int j, double theta) const;
    // Relative conductivity (0..1) of layer j at the smaller of two water contents [m3/m3].
    double RelativeConductivity(int j, double thetaA, double thetaB) const;
    // Saturated conductivity per layer [m/s], index = layer.
    const double* GetKsat() const { return ksat.data(); }

    // Freezing curves of layer j for the freezing factor f [m of suction per K].
    void BuildFreezingCurveTables(int j, double f);
    // Per layer i = 1..LayerCount, from T[k+i] [degC] and W[k+i] [m3/m3]: liquid fraction
    // L[k+i] and the magnitude of its slope D[k+i] [1/K]. Nothing happens when T is null.
    void FreezingFractions(int k, double* L, double* D, const double* T, const double* W) const;
    // Per layer i: C[k+i] = W*a*(F*b + (1-F)*g) + DryDensity*DryHeatCapacity + E[k+i], with
    // the ice value g linear between c at 0 degC and d at -20 degC.
    void MixThermalProperty(int k, const double* T, double* C, const double* F, const double* E, double a,
                            double b, double c, double d, const double* W) const;

    std::string name;   // one word, at most 199 characters
    int code = 0;       // soil type code; in entry 0 the number of entries
    int method = 0;     // method of an old one-line entry
    double FCap = 0.0;  // lumped soil description
    double mSB = 0.0;
    double FCapStep = 0.0;       // (mSB - FCap) * 0.01
    double ksat_topmodel = 0.0;  // m/s
    double suction = 0.0;
    int ThetaTableSize = 0;    // intervals of KrThetaTable and KrTable
    int SuctionTableSize = 0;  // intervals of ThetaTable and SuctionTable
    int LayerCount = 0;
    int HorizonCount = 0;
    std::vector<int> HorizonLayers;  // [h] layers of horizon h; [0] LayerCount

    std::vector<SoilCurveTable> KrThetaTable;  // per layer: theta at the breakpoints
    std::vector<SoilCurveTable> KrTable;       // per layer: relative conductivity there
    std::vector<SoilCurveTable> ThetaTable;    // per layer: theta; [0] theta_sat, [30] theta_res
    std::vector<SoilCurveTable> SuctionTable;  // per layer: 0 and the breakpoints [m]
    // Per layer: the suctions and the relative conductivities on the water contents with their
    // indexes, as InitLayerTables built them, for the lookups of the soil column.
    std::vector<FallingTable> SuctionCurve;
    std::vector<FallingTable> KrCurve;

    std::vector<double> ksat;         // m/s
    std::vector<double> thickness;    // m
    std::vector<double> theta_sat;    // m3/m3
    std::vector<double> theta_res;    // m3/m3
    std::vector<double> Par_n;        // van Genuchten n
    std::vector<double> Par_m;        // van Genuchten m
    std::vector<double> alpha;        // van Genuchten alpha, 1/m
    std::vector<double> Par_tau;      // pore-connectivity exponent
    std::vector<double> k_recession;  // recession factor of ksat per metre within a horizon

    double KsatReduction = 0.0;  // per metre, old one-line entry
    double maxratio = 0.0;
    double EvapMaxDepth = 0.1;       // m
    double MaxInterflowDepth = 2.0;  // m
    double ThicknessScaling = 1.0;
    double TotalThickness = 0.0;  // m, the thicknesses of layers 1..LayerCount added from the top
    double PMacroThresh = 1.0;    // m/s (read in mm/h)
    double MacroCapacity = 0.0;   // m/s (read in mm/h)
    double MacroDepth = 0.0;      // m
    double CapacityRedu = 1.0;
    // sand, silt, clay, stones1..stones4
    std::array<double, 7> GrainSizeDist{0.3333, 0.3333, 0.3334, 0.0, 0.0, 0.0, 0.0};
    // SU_PAR00..SU_PAR10: free parameters of the silting-up model (01..10 are A..J there)
    std::array<double, 11> SU_PAR{};

    std::vector<double> DryHeatCapacity;         // negative: not given
    std::vector<double> DryDensity;              // negative: not given
    std::vector<double> DryThermalConduct;       // negative: not given
    double KMinFrozenSoil = -1.0;                // negative: not given
    double FreezingTableMinTemperature = -10.0;  // degC
    double ConductivityCacheA = -1.0;            // cached by the heat conduction of the soil model
    double ConductivityCacheB = -1.0;
    int FreezingTableLength = 1000;                            // intervals of the freezing tables
    std::vector<std::vector<double>> FrozenLiquidTable;        // per layer: S at i*dT
    std::vector<std::vector<double>> FrozenLiquidSlopeTable;   // per layer: |dS/dT| at i*dT
    std::vector<std::vector<double>> FreezingDepressionTable;  // per layer: P at saturation i/N

private:
    void ReadBlockValues(DiagnosticsLog* log, const std::string& text);
    void ApplyConductivityRecession();
    void ReadOldLineValues(DiagnosticsLog* log, const std::string& line, int modelVariant);
    // Refuses a layer value outside its physical range (a ValueListError naming it).
    void CheckLayerValues() const;
    // Refuses a value of the other keys outside its range, as CheckLayerValues does.
    void CheckBlockValues(DiagnosticsLog* log) const;
    // Sizes and fills the hydraulic tables of every layer and sizes the freezing tables.
    void BuildLayerTables();
};
