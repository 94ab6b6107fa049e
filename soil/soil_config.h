#pragma once
#include <array>
#include <string>
#include <vector>

class ModelObject;
struct SoilEntry;

// A file name read from the control file with its statistics or write code.
struct NamedCode {
    std::string name;
    int code = 0;
};

// The per-subbasin table of [unsatzon_model], indexes 1..n of the soil model's zones (0 unused).
struct SubbasinParameters {
    std::vector<int> code;                     // zone code of each index
    std::vector<double> kelsqd;                // minutes, direct-flow storage constant
    std::vector<double> kelsqi;                // minutes, interflow storage constant
    std::vector<double> channelDensity;        // channel network density, as read
    std::vector<double> kelsqlat;              // reciprocal of the value read, 0 when negative or 0
    std::vector<double> maxBaseflow;           // maximum base flow, as read
    std::vector<double> SnowRunoff_fraction;   // share of snowmelt running off at the surface
};

// The zones the subbasin table refers to: count n, code -> index (0 for no zone) over codes
// 0..largestCode, and the code of zone 1 (the smallest).
struct SubbasinZones {
    int count = 0;
    const int* indexOfCode = nullptr;
    int largestCode = 0;
    int firstCode = 0;
};

// Statistics lines of [unsatzon_model], in the order they are read.
enum SoilStatisticLine {
    StatQDRAIN, StatGWSTAND, StatGWN, StatSB1, StatSB2, StatROOT, StatINFEX, StatPOND, StatQD,
    StatQI, StatQB, StatQg, StatGWIN, StatGWEX, StatMACRO, StatINFILT, SoilStatisticCount
};

// Grid and stack lines of [unsatzon_model], in the order they are read.
enum SoilOutputLine {
    OutSB1, OutSB2, OutROOT, OutTheta, OutHH, OutHGeo, OutQDown, OutGWSTAND, OutGWTheta, OutGWN,
    OutGWLEVEL, OutQDRAIN, OutSaturation, OutINFEX, OutQD, OutQI, OutDELTAGW, OutGWIN, OutGWEX,
    OutPOND, OutUprise, OutPercolation, OutMacropore, OutIRRIG, SoilOutputCount
};

// Control-point files of [unsatzon_model], in the order they are read.
enum SoilPointFile { PointQbottom, PointTheta, PointHhyd, PointOtherdata, PointEtr, PointInterflow, PointFileCount };

// The values of [unsatzon_model] after its interval line.
struct SoilParameters {
    int method = 0;            // 2 fixed sub-steps, 3 dynamic sub-steps
    int surfaceWaterMode = 0;  // surface water interaction: 0 none
    int pondSwitch = 0;        // 1 ponding on
    int drainageSwitch = 0;    // 1 drainage on
    int claySwitch = 0;        // 1 clay layer on
    double claySat = 0.0;      // m/s, conductivity of the clay layer
    double ini_gw_level = 0.0;
    std::array<NamedCode, SoilStatisticCount> statistics;
    std::array<NamedCode, SoilOutputCount> grids;
    int controlRow = 0, controlColumn = 0;  // 0 0: no control point
    std::array<std::string, PointFileCount> pointFiles;
    SubbasinParameters subbasins;
    int storageReadCode = 0;  // 1, 3 warm start; 2 groundwater grid; else cold
    std::string storageFileName;
    double minDynamicStep = 0.0;  // s, method 3
    NamedCode substepsStatistic, substepsGrid;  // method 3
};

// The values of [heat_transfer]; the initial values hold while it is off.
struct HeatTransferParameters {
    int heatSwitch = 0;
    int method = 0;
    double dTModLowBoundBase = 12.0;     // degC
    double dTModLapseRate = -0.007;      // K per m of elevation
    double dTModCDrySoil = 800.0;        // J/(kg K)
    double dTModRhoDrySoil = 1500.0;     // kg/m3
    double dTModLamDrySoil = 0.58;       // W/(m K)
    double dTModKmin = 1e-10;            // m/s
    double dTModLamWat = 0.5562;         // W/(m K)
    double dTModLamIce = 2.33;           // W/(m K)
    double dTModCWater = 4187.0;         // J/(kg K)
    double dTModCIce20 = 1940.0;         // J/(kg K) at -20 degC and below
    double dTModCIce0 = 2090.0;          // J/(kg K) at 0 degC
    double dTModLatHeat = 334000.0;      // J/kg
    double dTModRhoWater = 1000.0;       // kg/m3
    double dTModFactor = 1.22;           // freezing-curve factor
    double dTModSEForStat = 0.5;
    double dTModShortestStep = 60.0;     // s
    double dTModLongestStep = 1800.0;    // s
    double dTModNFactorFreezing = 1.0;
    double dTModNFactorThawing = 1.0;
    std::string temperatureFile;         // control-point file of the soil temperatures
    NamedCode thawDepthStatistic;
    NamedCode temperatureStack;
    NamedCode thawDepthGrid;
};

// The values of [LayeredSnowModel]; the initial values hold while it is absent.
struct LayeredSnowParameters {
    int layeredSnowSwitch = 0;          // on when > 0
    int method = 0;                     // no further effect
    double maxDensity1 = 0.0;           // no further effect
    double maxDensity2 = 0.0;           // no further effect
    double dTOffsetFreshSnow = 0.0;     // K, handed to the snow model
    double dDrainageDensitiySnow = 0.0;  // drainage density of lateral flow in snow layers
    double dWaterHoldingCapacity = 0.1;  // liquid water held, fraction of the ice
    double dSEeffectiveness = 0.0;       // effect of ice on the water flow in snow layers
    double dSEeffectivenessSoil = 0.0;   // the same for soil layers
    NamedCode solid, liquid, temperature, theta, hydraulicHeads, geodeticHeights, qDown, thickness, density,
        upperIndex;  // file names and write codes of the snow-layer stacks and the top-index grid
};

// Iteration control of the soil water solver.
struct SoilTuning {
    double max_error = 1e-5;
    double max_iterations = 100.0;
};

// Reads [unsatzon_model] from its method line (line 3) to its end from reader.ControlFile,
// positioned after the interval line, and checks the control point against reader's raster
// (8, 9), the method (91), the subbasin table (10) and the minimum dynamic step (17). The
// storage file name is stored as read.
void ReadSoilSection(ModelObject& reader, const SubbasinZones& zones, SoilParameters& p);

// Reads the subbasin table (codes line and six parameter lines); failures 10.
void ReadSubbasinTable(ModelObject& reader, const SubbasinZones& zones, SubbasinParameters& s);

// Reads [heat_transfer] from reader.ControlFile positioned after its header; with a positive
// switch all lines, and the heat solver's step limits must be positive (17).
void ReadHeatTransferSection(ModelObject& reader, HeatTransferParameters& h);

// Reads [LayeredSnowModel] from reader.ControlFile positioned after its header: the switch
// and, when it is positive, the remaining lines.
void ReadLayeredSnowSection(ModelObject& reader, LayeredSnowParameters& p);

// Reads the snow types of [LayeredSnowProperties] from reader.ControlFile positioned after its
// header: element 0 carries the number of types in its code, elements 1..N the types, each a
// MultipleHorizons block (else 30), all with the same number of layers (else 30).
std::vector<SoilEntry> ReadLayeredSnowTypes(ModelObject& reader);

// Completes a soil or snow type for the heat transfer: negative dry density, heat capacity and
// thermal conductivity of a layer and a negative KMinFrozenSoil take the section's values, and
// the freezing curves of every layer are built.
void CompleteForHeatTransfer(SoilEntry& entry, const HeatTransferParameters& heat);

// Reads the "key = value" lines of [unsatzon_tuning] from reader.ControlFile positioned
// after its header, up to an empty line, the next section or the end of the file. A value
// that is no number or outside its documented range (max_error above 0, max_iterations
// 1..1000000) fails with 17.
void ReadTuningSection(ModelObject& reader, SoilTuning& t);

// Reads the five lines of [permafrost] after its header and returns the reduced k_sat (m/s).
double ReadPermafrostSection(ModelObject& reader);
