// The groundwater module: two-dimensional flow in the saturated zone between cells, and its
// exchange with the soil and the rivers.
#pragma once
#include <mpi.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/grid_memory.h"
#include "framework/sub_model.h"
#include "lateral/groundwater/gw_output.h"
#include "lateral/groundwater/gw_section.h"
#include "lateral/groundwater/gw_split_rows.h"
#include "lateral/groundwater/gw_substep.h"

class DiagnosticsLog;
class StatisticRegistry;
struct RiverflowTableEntry;

// Groundwater flow in stacked aquifer layers, solved every soil sub-step by over-relaxation
// or row-wise tridiagonal sweeps, with leakage between the layers. The first layer starts
// each sub-step from the soil model's groundwater level ("groundwater_distance") and hands
// its change back through "baseflow".
class GroundwaterModule : public SubModel {
public:
    // Code of a head that is no finite number after a sub-step.
    static constexpr int NonFiniteHeadError = 216;

    // subSteps: sub-steps per time step. errorCode receives 0 or the code of a failure (103
    // for any other exception).
    GroundwaterModule(int& errorCode, DiagnosticsLog* log, StatisticRegistry* registry, int registryCapacity,
                      const std::string& sectionName, const SubModelSettings& settings, int subSteps);
    ~GroundwaterModule() override;

    void DeleteModule() override;
    void SetSubStepCount(int count) override;
    void InitTracers(int& errorCode, int count, TracerInfo* tracers, StatisticRegistry* registry,
                     int registryCapacity) override;
    void FreeStatisticItems() override;
    // One soil sub-step of every layer; the arguments are not used.
    void RunTimeStep(long hour, long day, long month, long year) override;

    virtual void ReadLakeModelSection(const std::string& section);
    // The control-point file (with a control point), as written, for the check that no two
    // outputs of the run share a file; none while inactive.
    std::vector<NamedOutput> OutputFilesBesidesGrids() const;
    virtual void BeginTimeStep(long hour, long day, long month, long year);
    virtual void EndTimeStep(long hour, long day, long month, long year);
    virtual void FlushStatistics();
    // Threads over the rows whatever the raster's size; by default a sub-step starts them for
    // large rasters only.
    void UseThreads(bool always) { stack.parallel = always || WorthThreads(firstRow, lastRow, ncols); }
    // The soil model's arrays, kept but not read.
    virtual void SetRiverflowTable(RiverflowTableEntry* table);
    virtual void SetQgLink(double** runoff);

    GroundwaterSection section;
    double frozenDepthScaling = 1.0;
    int lakeFlowControl = 0, lakeInitMethod = 0;
    bool pondUsed = false;

    // Grids found in the grid memory (borrowed); per-layer vectors use entries 1..L.
    double** elevationGrid = nullptr;   // [m]
    double** rechargeGrid = nullptr;    // required, not read
    double** gwDistanceGrid = nullptr;  // soil model's groundwater table below the surface [m]
    double** soilTypeGrid = nullptr;
    double** baseflowGrid = nullptr;  // written every sub-step [m/s]
    double** glacierGrid = nullptr;   // glacier fraction, or none
    double** pondGrid = nullptr;      // [mm], or none
    double** lakeGrid = nullptr;
    double** thawDepthGrid = nullptr;   // [m], or none
    double** frozenSoilGrid = nullptr;  // [m], or none
    double** surfStorGrid = nullptr;    // [mm], or none
    std::vector<double**> thickness, kx, ky, storageCoeff, fixedHead, fixedFlux, kolmation;

    // Grids owned and registered. Halo matrices: heads, oldHeads, prevStepHeads, tx, ty,
    // flowX, flowY, upperLimit; own rows: iterHeads, balance, leakage.
    std::vector<double**> heads, oldHeads, prevStepHeads, iterHeads, tx, ty, flowX, flowY, balance, leakage,
        upperLimit;

    // Figures of the last sub-step, per layer 1..L.
    GwSubStepFigures lastFigures;
    bool toleranceWarned = false;  // a sub-step ended without reaching the tolerance, logged once

    // Control point: records 1..capacity.
    std::vector<ControlPointRecord> controlRecords;
    long controlCapacity = 0, controlCount = 0;
    std::string controlFileName;
    bool controlHere = false;  // the control cell is an own cell

private:
    void Construct();
    void ReadSections();
    void FindGrids();
    void FirstLayerThickness();
    void RegisterOwnGrids();
    void StartHeads();
    void OpenControlPointFile();
    void BuildStack();
    double** HaloMatrix();
    double** OwnMatrix();
    void FreeOwnGrids();
    void ExchangeInputHalos();
    void SetUpTracers(int count, TracerInfo* table, StatisticRegistry* registry, int registryCapacity);
    void DecayTracers();
    void ReleaseTracers();
    void MixTracers();
    void CheckHeads();
    // A WARNING, once per run, when the over-relaxation of a layer stopped at its sweep limit
    // without reaching the tolerance: every sub-step then runs all its sweeps.
    void WarnOfUnreachedTolerance();
    void LogLayers();
    void RecordControlPoint();
    bool OwnCatchmentCell(int r, int c) const;
    // The raster is shared by several processes.
    bool Distributed() const { return mpiSize > 1 && MPIRegions; }

    int haloFirst = 0, haloLast = 0;  // rows of the halo matrices
    int firstOwnEntry = 0;            // first grid-memory entry registered
    std::vector<int> headIndex, oldHeadIndex, flowXIndex, flowYIndex, balanceIndex;
    bool built = false;

    GwStack stack;
    GwSolveSettings solve;
    SplitRowsComm comm;  // the split rows' own messages
    std::unique_ptr<GwSplitRows> splitRows;
    RiverflowTableEntry* riverflowLink = nullptr;
    double** qgLink = nullptr;
};
