#pragma once
// Silting-up of the soil surface in one cell and step: rain energy on the uncovered soil,
// silting disposition, infiltration capacity and the split of the water reaching the surface
// into infiltration and direct runoff. Plain functions of explicit inputs.
#include <climits>
#include <string>
#include <vector>

class FormulaParser;

namespace silting_up {

// Parameters of the built-in formulas: I_0 = A; I_inf = B Dg^C (100 sand)^D;
// C_v = E (100 sand)^F Dg^G TSBB^H.
struct Parameters {
    double A = 65.0, B = 12.2, C = 0.52, D = -0.64;
    double E = 0.013, F = -1.03, G = 0.7, H = -0.19;
};

// User statements (method 3): the list, the index of the first statement holding "V=" (the
// second group starts there; the list size when none does) and the parser that evaluates them,
// whose variable list the cell fills and reads.
struct Statements {
    const std::vector<std::string>* list = nullptr;
    std::size_t secondGroup = 0;
    FormulaParser* parser = nullptr;
};

// The index of the first statement containing an upper-case "V=", or the list size.
std::size_t SecondGroupStart(const std::vector<std::string>& list);

// Grain-size index Dg from sand, silt, clay, stones1..stones4 (fractions).
double GrainSizeIndex(const double fractions[7]);

// The terms of the built-in formulas that depend on the soil alone, computed once per soil type.
struct SoilTerms {
    double Dg = 0.0;      // grain-size index
    double Iinf = 0.0;    // B Dg^C (100 sand)^D [mm/h]
    double CvSoil = 0.0;  // E (100 sand)^F Dg^G; C_v is CvSoil TSBB^H
};
SoilTerms SoilTermsOf(const double fractions[7], const Parameters& p);

// Days since the last soil tillage on day of year jd; days[0..count] as the land-use table
// gives them (days[0] the last day minus 366, -9999 without tillage days), null for none.
double TimeSinceTillage(int jd, int count, const int* days);

// Specific kinetic energy of rain of intensity P [mm/h], per mm of rain.
double RainEnergy(double P);

struct CellInput {
    double Win = 0.0;           // water reaching the surface in the step [mm]
    double Ssurf = 0.0;         // water held on the surface [mm]
    double dt = 60.0;           // step [min]
    double cover = 0.0;         // covered fraction of the surface, at most 1
    double sand = 0.0, silt = 0.0, clay = 0.0;  // fractions
    SoilTerms soil;             // of the cell's soil type
    double TSBB = 0.0;          // days since the last tillage
    double minRainPause = 0.0;  // days
    bool tillage = false;       // the land use has a tillage list
    const double* suPar = nullptr;  // SU_PAR01..SU_PAR10 (method 3)
};

struct CellState {
    double RP = 0.0;    // rain pause [days]
    double EKIN = 0.0;  // accumulated rain energy on the uncovered surface
};

struct CellOutput {
    double Cv = 0.0;      // silting disposition, per unit of EKIN
    double ekin = 0.0;    // specific rain energy, per mm
    double I0 = 0.0, Iinf = 0.0;  // infiltration rates [mm/h]
    double V = 0.0;       // infiltration capacity of the step [mm]
    double U = 0.0;       // Win + Ssurf [mm], also the new surface storage
    double DR = 0.0;      // direct runoff [mm]
    double toSoil = 0.0;  // U - DR [mm], the new input water
};

// What ComputeCell returns when the statements leave a negative infiltration capacity V: it
// would take more water off the surface than reaches it and make the rest.
constexpr int NegativeCapacity = INT_MAX;

// One cell and step with method 1 or 2 (built-in formulas) or 3 (statements). Returns -1, the
// index of the first statement the parser rejected (its result text stays in the parser) or
// NegativeCapacity.
int ComputeCell(const CellInput& in, CellState& state, CellOutput& out, int method,
                const Parameters& p, const Statements& statements);

// Tracer storage of the surface after the decay of the step and the inflow of concentration
// cin with Win: evaporating tracers mix by volume, the others add Win*cin.
double TracerIntoSurface(double storage, double cin, double Win, double Ssurf, bool evaporating,
                         bool radioactive, double decayPerStep);

// With direct runoff DR > 0 from U: the concentration carried off (the flux value) and the
// storage left; an evaporating tracer leaves with its storage concentration.
void TracerOut(double& storage, double& flux, double U, double DR, bool evaporating, double maxConc);

}  // namespace silting_up
