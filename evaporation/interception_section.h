#pragma once
#include <array>
#include <string>

class ModelObject;

// One output of the interception model as its section names it: a grid file with its write
// code and a statistics file with its statistics code.
struct InterceptionOutput {
    std::string gridFile;
    int writeCode = 0;
    std::string statisticsFile;
    int statisticsCode = 0;
};

// The outputs of the snow canopy in the order of the section.
enum CanopyOutput {
    SubCanopyTemperature,
    SubCanopyHumidity,
    SubCanopyRadiation,
    SubCanopyWind,
    CanopyLoad,
    CanopyAge,
    CanopyAlbedo,
    CanopySublimation,
    CanopyUnloadSolid,
    CanopyUnloadLiquid,
    CanopyOutputCount
};

// The outputs of the canopy energy balance in the order of the section.
enum EnergyBalanceOutput {
    EnergyBalanceResidual,
    CanopyTemperatureOutput,
    PreviousCanopyTemperature,
    CanopyMinusAirOutput,
    EnergyBalanceOutputCount
};

// The values of "[interception_model]" after its active flag and interval.
struct InterceptionSection {
    int method = 0;                                        // 1, 2, 11, 12, 21, 22, 31 or 32
    InterceptionOutput throughfall, evaporation, storage;  // of layer 0
    double maxWaterLayerThickness = 0.0;                   // mm per unit of leaf area index
    int readGrid = 0;                                      // 1: the state grids are read from their files
    // Methods above 20.
    std::array<InterceptionOutput, CanopyOutputCount> canopy;
    double minLeafAreaIndex = 0.0;    // the snow canopy runs above both minimums
    double minRoughnessLength = 0.0;  // m
    double leafAreaIndexScale = 0.0;
    // Methods above 30.
    std::array<InterceptionOutput, EnergyBalanceOutputCount> energyBalance;
};

bool ValidInterceptionMethod(int method);

// Reads the section's values from the reader's control file, positioned after the interval
// line. A method other than those of ValidInterceptionMethod fails at once with 1161; a
// missing or unreadable value fails with the control-file error 17.
void ReadInterceptionSection(ModelObject& reader, InterceptionSection& section);
