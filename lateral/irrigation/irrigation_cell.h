#pragma once

struct IrrigationEntry;

// Irrigation of one cell and step: the demand of the cell's irrigation entry, its split by the
// origin of the water, the cut-back when the rivers cannot deliver, and the tracer concentration
// of the water the cell receives. Plain functions, no I/O.
namespace irrigation {

enum Origin { kGroundwater = 1, kSurfaceWater = 2 };

// State of the soil and the step that the demand of methods 3 and 4 depends on.
struct CellSoil {
    double SB = 0.0;          // soil water content of the root zone (fraction of volume)
    double LOW = 0.0;         // content at which irrigation starts
    double HIGH = 0.0;        // content up to which irrigation fills
    double rootDepth = 0.0;   // m, root depth of the first land-use layer
    double etrToEtp = 1.0;    // ratio of real to potential evapotranspiration
};

// Step of the module: length and date (the schedule methods look at month and day).
struct StepDate {
    double dt = 1440.0;  // minutes per step
    long month = 1;
    long day = 1;
};

// Water of the cell for this step [mm per step] from its irrigation entry. `previous` is the
// cell's amount of the last step [mm per step], which methods 3 and 4 keep applying while an
// irrigation runs; an entry with method <= 0 gives 0, a method above 4 keeps `previous`.
double CellDemand(const IrrigationEntry& entry, double previous, const CellSoil& soil,
                  const StepDate& step);

// The demand after its origin and the two statistic values it adds [mm per step].
struct OriginSplit {
    double amount = 0.0;        // water the cell gets
    double groundwater = 0.0;   // added to the groundwater statistic
    double surfaceWater = 0.0;  // added to the surface-water statistic
    bool counted = false;       // false: the origin is neither, nothing is added
};
// Groundwater water is capped at the pumping capacity `maxPumping` [mm per step].
OriginSplit SplitByOrigin(int origin, double demand, double maxPumping);

// Share of the cell's surface water that it still gets after a shortage of its subbasin, so
// that the subbasin receives what reservoirs and rivers deliver: (g + I * (D - g)) / D, with
// D the subbasin's mean demand [mm], g the part the reservoirs served [mm] and I the share of
// the rest that the rivers deliver (at most 1); 1 without demand.
double ShortageFactor(double D, double g, double I);

// Concentration of a tracer in the cell's water input after irrigation. P is the step's
// precipitation [mm], A the irrigation water [mm], F the tracer's input concentration,
// source the concentration in the irrigation water (soil water for origin 1, river water for
// origin 2) and previous the flux grid's value, which stays for other origins.
double MixedConcentration(int origin, double P, double A, double F, double source,
                          double previous);

}  // namespace irrigation
