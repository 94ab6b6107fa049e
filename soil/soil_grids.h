#pragma once
#include <memory>
#include <string>
#include <vector>

#include "framework/zonal_statistic.h"
#include "framework/zone_record.h"

// Grids of other modules that the soil model reads, found by identifier at set-up; null when
// absent (optional ones) or not needed under the module's switches. Per-layer lists are
// indexed by the vegetation layer (1..V; the transpiration lists 0..V).
struct SoilInputGrids {
    std::vector<double**> landuse, rootDepth, coverage, leafAreaIndex, canopyResistance,
        interceptionResistance, roughness;     // 1..V
    std::vector<double**> potTranspiration;   // 0..V, mm per step
    std::vector<double**> realTranspiration;  // 0..V, mm per step
    double** evaporationResistance = nullptr;  // s/m
    double** albedo = nullptr;
    double** potentialEvaporation = nullptr;  // mm per step
    double** realEvaporation = nullptr;       // mm per step
    double** slopeAngle = nullptr;            // degrees
    double** soilTypes = nullptr;             // soil-table index per cell
    double** elevation = nullptr;             // m, grid-memory entry 2
    double** gwStorageCoeff = nullptr;
    double** gwKx = nullptr;
    double** gwKy = nullptr;
    double** maxPonding = nullptr;            // mm after the set-up (read in m)
    double** drainageDepth = nullptr;         // m
    double** drainageDistance = nullptr;      // m
    double** clayDepth = nullptr;             // m
    double** snowStorageSolid = nullptr;      // mm
    double** flowTimes = nullptr;             // s
    double** airTemperature = nullptr;        // degC
    bool heatFluxLowerBoundary = false;       // "HeatFlux_Lower_Boundary_Condition" exists
    double** irrigationCodes = nullptr;       // irrigation-table index per cell
    double** siltingUp = nullptr;             // mm per step
    bool siltingUpToSurfaceStorage = false;   // "SurfStorSiltingUp" was taken
    double** colmationFrozen = nullptr;
    double** colmationUnfrozen = nullptr;
    double** gwColmation = nullptr;
    double** glacier = nullptr;               // glacier fraction 0..1
    double** glacierOld = nullptr;            // before the last glacier update
    double** permafrostThawDepth = nullptr;   // m
    double** lakeCodes = nullptr;             // lake number per cell, below 0 none
    double** inputWater = nullptr;            // mm per step entering the soil surface
    // Rivers (surface water interaction other than 0, groundwater model active).
    double** riverDepth = nullptr;            // m, river bed below the surface
    double** riverWidth = nullptr;            // m
    double** riverLinks = nullptr;            // subbasin code of the channel, 0 or below none
    double** riverColmation = nullptr;        // "kolmation", 1/s
};

// A grid or stack of the soil model in the grid memory. Owned ones are made (or read) and
// released by the module; a borrowed one (registered earlier by another module) is not.
struct SoilGrid {
    double** grid = nullptr;    // the grid, or a stack's companion grid
    double*** stack = nullptr;  // levels 0..L
    int index = 0;              // grid-memory entry, 0 when not registered
    long first = 0, last = -1;  // rows held on this process
    bool owned = false;
};

// The grids and stacks the soil model registers: its state (stored for a warm start) and
// its per-step outputs. Stacks hold levels 0..L (level 0 the surface).
struct SoilGrids {
    // State.
    SoilGrid theta;                 // m3/m3 (stack)
    SoilGrid hydraulicHeads;        // m (stack)
    SoilGrid geodeticHeads;         // m, level 0 surface, level i bottom of layer i (stack)
    SoilGrid qDown;                 // m/s at the bottom of each layer (stack)
    SoilGrid soilTemperature;       // degC (stack), heat transfer only
    SoilGrid groundwaterDistance;   // m, negative below the surface
    SoilGrid groundwaterLevel;      // layer index of the groundwater surface, 0 none
    SoilGrid thetaInGWLevel;        // m3/m3
    SoilGrid baseflow;              // mm per step
    SoilGrid ponding;               // mm
    SoilGrid lowerBoundaryTemperature;  // degC, heat transfer only
    // Outputs and work grids.
    SoilGrid qDownExt, SB1, meanThetaInRootZone, irrigationAmounts, maxPumping, SBLOW, SBHIGH,
        ETR2ETP, GWTableExtern, balance, tangensBeta, SB2, macroporeInfiltration, substeps, root,
        groundwaterRecharge, capillaryUprise, percolation, directflow, interflow, infiltrationExcess,
        totalInfiltration, infiltrationSaturation, frozenSoilInGroundwater, thawDepth, drainageFlow,
        drainageLevel;
    SoilGrid riverInfiltration, riverExfiltration;  // mm per sub-step, groundwater model active
};

// A zonal statistic of the soil model with its own zone records (0..n).
struct SoilStatistic {
    std::vector<ZoneRecord> zones;
    std::unique_ptr<ZonalStatistic> stat;
};

// The zonal statistics of the soil model (those of river infiltration and exfiltration made
// by the late initialisation with the groundwater model).
struct SoilStatistics {
    SoilStatistic groundwaterLevel, recharge, SB1, SB2, root, infiltrationExcess, directflow,
        interflow, baseflow, runoff, macropore, infiltration, substeps, thawDepth, drainage, ponding,
        glacierResizing, riverInfiltration, riverExfiltration;
};

// Rows a control-point file keeps before they are appended to the file.
struct PointBuffer {
    struct Row {
        long year = 0, month = 0, day = 0, hour = 0;
        double* values = nullptr;  // valueCount values in the buffer's block
    };
    std::string fileName;
    int valueCount = 0;
    long capacity = 0;  // rows that fit into 2 MiB
    long count = 0;
    std::vector<Row> rows;
    std::vector<double> block;  // capacity * valueCount values
};

// Bytes per control-point buffer.
constexpr long PointBufferBytes = 2097152;

// Rows of a buffer of valueCount values per row: 2 MiB / (8 valueCount + 32), at least 1.
long PointBufferCapacity(int valueCount);

// "_immo" before the last "." of name, or appended when the name has none.
std::string GlacierResizingFileName(const std::string& name);
