// Surface routing: water on the surface flowing over the raster from cell to cell, and the
// flow-travel-time zones that carry it to the subbasin outlets.
#pragma once
#include <mpi.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "framework/glacier_share.h"
#include "framework/sub_model.h"
#include "framework/zone_record.h"
#include "framework/zone_sums.h"
#include "lateral/groundwater/gw_split_rows.h"
#include "lateral/surface_routing/sr_flow.h"
#include "lateral/surface_routing/sr_step.h"
#include "lateral/surface_routing/sr_zones.h"

class DiagnosticsLog;
class StatisticRegistry;
class ZonalStatistic;

// Overland flow on the raster. The constructor reads "[SurfaceRoutingModel]", registers the
// module's grids and stacks, computes the plan curvature once and prepares the per-land-use
// resistance parameters. Every soil sub-step RunTimeStep routes the direct runoff in adaptive
// sub-steps (explicit flow paths or, method 6, an iteration on the head) and hands what
// reaches river cells to the flow-travel-time zones; the end of the step releases zone 1
// through two linear storages into Qg. Zones and storages carry over in the storage file.
// Tracers move with the explicit flow paths as concentrations of the surface water; what
// reaches river cells fills the tracer zones, mixed by water.
class SurfaceRoutingModule : public SubModel {
public:
    static constexpr int StackLevels = 10;  // highest level of the three stacks

    // subSteps: sub-steps per time step. errorCode receives 0 or the code of a failure.
    SurfaceRoutingModule(int& errorCode, DiagnosticsLog* log, StatisticRegistry* registry,
                         int registryCapacity, const std::string& sectionName,
                         const SubModelSettings& settings, int subSteps);
    ~SurfaceRoutingModule() override;

    virtual void SetDumpOptions(bool dumpMode, bool closeAfterDump, bool repairAfterDump,
                                long maxDumpFiles);
    // The tracers and flow-time zones are set up with the time step; errorCode receives 0.
    void InitTracers(int& errorCode, int count, TracerInfo* tracers, StatisticRegistry* registry,
                     int registryCapacity) override;
    // From the unsaturated zone, kept while active: baseflow per tracer and subbasin (mm per
    // step) and the storage constants of direct runoff and interflow (minutes).
    virtual void SetBaseflowArray(double** baseflow);
    virtual void SetKelsqd(double* constants);
    virtual void SetKelsqi(double* constants);
    virtual void ReadStorageContent(const char* fileName, int readCode);
    // Its own runoff per tracer and subbasin (mm per step); null until the time step exists.
    virtual double** GetQg();
    virtual void BeginTimeStep(long hour, long day, long month, long year);
    // One soil sub-step: "directflow" (mm) routed over the raster; on return river cells hold
    // in "directflow" the water handed to the river and every cell its surface water in
    // "SurfStorSiltingUp" (mm).
    void RunTimeStep(long hour, long day, long month, long year) override;
    virtual void EndTimeStep(long hour, long day, long month, long year);
    // The subbasins whose glacier runoff (mm per step) the snow model wrote into Qg this step:
    // the step's end adds the runoff of the surface to it.
    void SetGlacierRunoffWritten(const std::vector<char>& subbasins);
    // Writes the storage section to the storage file named by ReadStorageContent.
    void WriteStorageContent(bool append);
    virtual void FlushStatistics();
    // storageFileWritten: an earlier module has created the storage content file. Releases
    // the module's own grids, statistics and arrays.
    virtual void CloseModule(bool storageFileWritten);

    // Residue cover and stem diameter of every own catchment cell for the date (day of
    // year of the land use); they hold for every sub-step of the step.
    void UpdateSurfaceCover(long day, long month, long year);
    // One explicit sub-step of flow-path methods 1 to 5 over the own catchment cells: halo
    // rows of head and fluxes exchanged, then slope, outflow shares and flow path of every
    // cell. i: sub-step within the soil sub-step, E: refresh mark.
    void ExplicitPass(int i, int E);
    // qIn and qOut (m3) of every own catchment cell over dt seconds.
    void CellFluxesPass(double dt);
    // Largest stable sub-step (s) of this process's cells; 1e36 when nothing moves.
    double MaxStableSubStep(int ignored);

    // Method 6: face coefficients from the heads, one in-place sweep of the heads over dt
    // seconds (returns the largest change, m) and the face fluxes and velocities.
    void PrepareIteration();
    double IterateHead(int j, double dt);
    void UpdateVelocityAndFluxes();
    // Zones per subbasin from "flow_times" (collective).
    void FlowTimeDistribution();
    long DumpCount() const { return dumpCount; }
    // Sub-steps of the last soil sub-step, the time (s) their water moved, and head sweeps
    // so far.
    int LastSubStepCount() const { return lastSubSteps; }
    double RoutedSeconds() const { return routedSeconds; }
    long HeadSweeps() const { return headSweeps; }

    // The land-use table index of a cell (top valid layer), 0 when none.
    int LanduseIndex(int row, int col) const;
    bool OwnCatchmentCell(int row, int col) const
    {
        return col >= rowColumnRanges[row][0] && col <= rowColumnRanges[row][1] &&
               zoneGrid[row][col] != nodata && (!MPIRegions || MPIRegions[row][col] == mpiRank);
    }
    // FlowResistance calls of the explicit passes so far.
    long ResistanceCalls() const { return resistanceCalls; }

    // Configuration.
    int flowPathMethod = 0;
    double maxIterErrorANL = 0.0;       // m
    int maxIterStepsANL = 0;
    double maxIterErrorVelocity = 0.0;  // m/s
    int maxIterStepsVelocity = 0;
    double minSubStep = 0.0, maxSubStep = 0.0;  // s
    double cropRoughnessDepth = 0.0;            // m
    double concentrationFactor = 1.0;
    int statisticCodes[5] = {};
    std::string statisticFiles[5];
    std::string velocityFile, fluxesFile;
    int velocityWriteCode = 0, fluxesWriteCode = 0;

    // Grids found in the grid memory (borrowed).
    double** dem = nullptr;
    int landuseLayerCount = 1;
    std::vector<double**> landuseLayers;       // 1..L
    std::vector<double**> vegetationCoverage;  // 1..L
    double** soilTypes = nullptr;
    double** surfStorSiltingUp = nullptr;      // mm
    double** directflowGrid = nullptr;         // mm per sub-step
    double** interflowGrid = nullptr;          // mm
    double** riverDepth = nullptr;             // m
    double** riverWidth = nullptr;             // m
    double** riverLinks = nullptr;
    double** flowTimes = nullptr;              // optional
    double** glacierShare = nullptr;           // static glaciers' share of a cell 0..1, optional
    // The share of a cell the soil runs on: 1 less its static glacier's share. The soil's
    // direct flow and interflow are depths over that part, the surface water over the cell.
    double SoilShare(int row, int col) const
    {
        return glacierShare ? ShareBesideGlacier(glacierShare[row][col]) : 1.0;
    }
    // With the silting-up's direct runoff the soil takes the surface water once a step, through
    // the silting-up: the water a sub-step leaves on the land then waits for the next sub-step.
    bool surfaceWaterThroughSiltingUp = false;
    int soilSubStepsDone = 0;  // of the time step
    double** cellSizeX = nullptr;              // with RelCellArea only
    double** cellSizeY = nullptr;

    // Grids and stacks of the module (own when gridIndex is positive).
    double*** velocityStack = nullptr;   // level 0 main direction, 1..8 m/s, 9 water surface m
    double** velocityGrid = nullptr;
    double*** fluxesStack = nullptr;     // level 0 main-direction flux, 1..8 m3/s
    double** fluxesGrid = nullptr;
    double*** weightsStack = nullptr;    // level 0 stable directions, 1..8 shares
    double** weightsGrid = nullptr;
    double** head = nullptr;             // m
    double** headOld = nullptr;
    double** roughnessX = nullptr;
    double** roughnessY = nullptr;
    double** manningCoeff = nullptr;     // m^(1/3)/s
    double** planCurvature = nullptr;    // 1/m
    double** qIn = nullptr;              // m3 per sub-step
    double** qOut = nullptr;
    double** criticalShearStress = nullptr;  // N/m2
    double** residueCover = nullptr;     // fraction of the day
    double** stemDiameter = nullptr;     // m of the day

    // Exchange arrays of the unsaturated zone (borrowed).
    double** QBb = nullptr;
    double* kelsqd = nullptr;
    double* kelsqi = nullptr;

    // Per-subbasin sums of a sub-step, in four blocks of zoneCount + 1 records (SubStepSum):
    // the surface water at its start and at its end, the water arriving at river cells and the
    // water of the land cells at the start (mm), summed in raster order and known to every
    // process.
    std::vector<ZoneRecord> subStepRecords;
    ZoneSums subStepSums{nullptr, 0};
    std::vector<double> storageLoss;
    std::vector<double> riverShare;  // water handed on per mm of river-cell outflow, method 6

    // Statistics QDSR, QISR, QBSR, QGSR and surface storage with their zone records.
    std::unique_ptr<ZonalStatistic> statistics[5];
    std::vector<ZoneRecord> statisticZones[5];

    bool dumpMode = false, closeAfterDump = false, repairAfterDump = false;
    long maxDumpFiles = 0;
    double dtSub = 0.0;  // s

    FlowTimeState flowTime;       // zones, storages and Qg of every tracer and subbasin
    std::vector<char> glacierRunoffWritten;  // per subbasin 0..n, for the current step
    // Tracers 1..m: the soil model's concentrations of direct flow and interflow, and the
    // concentration of the surface water at the end of a soil sub-step (the silting-up
    // model's concentration-storage grid when it has one for every tracer).
    std::vector<double**> concQD, concQI, concSurface;
    std::vector<int> concSurfaceIndex;  // grid-memory index, -1 for the silting-up model's
    bool concFromSiltingUp = true;
    std::string storageFileName;  // the storage content file, read and written

private:
    // One grid or stack of the module: its entry and whether the module made it.
    struct OwnedGrid {
        double*** stack = nullptr;
        double** grid = nullptr;
        int index = 0;   // negative: found in the grid memory
        long first = 0, last = 0;
    };

    void Construct(StatisticRegistry* registry, int registryCapacity);
    void ReadSection();
    void AdjustSubStepBounds();
    void RegisterGrids();
    // At a warm start (the module's read code 1), methods 1 to 4: the velocities of the velocity
    // stack the run before wrote at its end, from which the first velocity iteration starts; a
    // WARNING without that stack.
    void ReadStartVelocities();
    double** MakeGrid(const char* identifier, bool haloRows, double own, double other,
                      bool optionalInput);
    double*** MakeStack(const char* identifier, const std::string& fileName, int writeCode,
                        bool haloRows, double** companion, double other);
    double** WholeRasterOnRankZero(int index, double** grid);
    void ComputePlanCurvature();
    void FillManningCoefficients();
    void MakeStatistics(StatisticRegistry* registry, int registryCapacity);
    void PrepareLanduses();
    sr_terrain::Neighbourhood CellNeighbourhood(int row, int col, bool countHeads) const;
    void ReleaseAll(bool releaseEntries);

    // Pieces of a soil sub-step.
    void InitSubStepRows();
    void CapOutflowRows(double dt);
    // land: how the cells that are no river cells keep the water the river shares cannot
    // place (head iteration).
    void AccumulateZonesRows(double B, const sr_step::LandWater& land);
    void CollectZones();
    // Tracers: set-up of their grids, the soil's direct-flow tracer taken as the surface
    // water's concentration, the loads carried in from the neighbours, a cell's mix after
    // its water balance, the booking into the zones and the statistics of the step.
    void SetUpTracerGrids();
    // The tracers of the soil's direct flow [mm over its part], which brings d [mm over the
    // cell] to the kept surface water [mm].
    void TakeTracerInput(int r, int c, double soilDirectflow, double d, double kept);
    void TracerInflowRows(double dt);
    void MixTracers(int r, int c, double before, bool river);
    void HeadTracerLoadsRows(double B, const sr_step::LandWater& land);
    // held: the cell's water (mm) at the end of the iteration, v: after the land kept the
    // water the river shares cannot place as water tells; arrival: the water arriving at a river
    // cell (mm, RiverCellArrival).
    void MixHeadTracers(int r, int c, double held, double v, double arrival, bool land,
                        const sr_step::LandWater& water);
    void CollectTracerZones(int r, int c, int x, int z, double w);
    void CompleteTracerStep();
    int TracerCount() const { return static_cast<int>(concQD.size()) - 1; }
    enum SubStepSum { StartStorage, EndStorage, RiverArrival, LandStartWater };
    ZoneRecord& SubStepRecord(SubStepSum sum, int k)
    {
        return subStepRecords[static_cast<std::size_t>(sum) * (zoneCount + 1) + k];
    }
    enum TracerSum { LoadLost, LoadArriving, LandLoad, OwnFaceLoad, RoomUp, RoomDown, TracerSumCount };
    int TracerRecordIndex(int t, TracerSum sum, int k) const
    {
        return (TracerSumCount * (t - 1) + static_cast<int>(sum)) * (zoneCount + 1) + k;
    }
    sr_step::LandCellTracer& LandCellTracerAt(int t, int r, int c)
    {
        const std::size_t rows = static_cast<std::size_t>(lastRow - firstRow + 1);
        return landCellTracers[((t - 1) * rows + static_cast<std::size_t>(r - firstRow)) * (ncols + 1) + c];
    }
    ZoneRecord& TracerRecord(int t, TracerSum sum, int k) { return tracerRecords[TracerRecordIndex(t, sum, k)]; }
    // Index of zone l of subbasin k of tracer t in flowTimeStepRecords, of QD or QI.
    int FlowTimeRecord(bool interflow, int t, int k, int l) const
    {
        return flowTimeFirstRecord[t][k] + l + (interflow ? static_cast<int>(flowTimeStepRecords.size()) / 2 : 0);
    }
    void SetUpFlowTimeStepSums();
    void AddFlowTimeStepSums();
    void SumStorage(SubStepSum sum, double B);
    double RiverCellArrival(int r, int c, double B) const;
    void ExchangeGrid(double** grid);
    void ExchangeStack(double*** stack);
    void ExchangeHeadsAndFluxes();
    bool RiverCell(int r, int c) const { return riverWidth[r][c] > 0 && riverDepth[r][c] > 0; }
    bool RiverGridCell(int r, int c) const { return riverWidth[r][c] != nodata && riverDepth[r][c] != nodata; }
    double CellLengthX(int r, int c) const { return cellSizeX ? cellSizeX[r][c] : cellsize; }
    double CellLengthY(int r, int c) const { return cellSizeY ? cellSizeY[r][c] : cellsize; }
    int ZoneIndex(int r, int c) const { return zoneIndexOfCode[static_cast<int>(zoneGrid[r][c])]; }
    sr_flow::CellExchange CellExchange(int r, int c, double dt) const;
    // Fluxes (m3/s) of the valid neighbours towards cell (r, c), directions 1..8.
    void NeighbourInflows(int r, int c, double inflow[9], bool valid[9]) const;
    // What the terrain makes of each cell, found once per step so that the cell loops test a
    // byte instead of several grids: rows firstRow-1..lastRow+1, columns 0..ncols+1.
    enum CellClass : unsigned char {
        OwnClass = 1,        // own catchment cell (own rows only)
        RiverGridClass = 2,  // neither river grid holds nodata
        RiverClass = 4,      // both river grids above 0
        ZoneClass = 8,       // zone-grid value not nodata
    };
    void ClassifyCells();
    void WarnOfStillRiverGridCells();
    void WarnOfClosedDepressions();
    const unsigned char* ClassRow(int r) const
    {
        return cellClasses.data() + static_cast<std::size_t>(r - firstRow + 1) * (ncols + 2);
    }
    // Method 6 helpers.
    bool NeighbourExcluded(int r, int c, int rr, int cc) const;
    void ReportNonFiniteHead(int r, int c, int j, double dt, double before, double next, const double* levels,
                             const double* K);

    // Per tracer t and subbasin (TracerSum, blocks of zoneCount + 1 records), the head
    // iteration's load lost by the surface in a sub-step, the load arriving at the river cells,
    // the load of the land cells at the end of the iteration, and the load their own faces leave
    // the land cells (with the water they keep as RelCellSum) and its room towards their bounds
    // (sr_step::LandTracerSums), sx in concentration x mm, summed in raster order and known to
    // every process.
    std::vector<ZoneRecord> tracerRecords;
    ZoneSums tracerSums{nullptr, 0};
    // What a soil sub-step adds to the flow-travel-time zones (FlowTimeRecord), summed in
    // raster order on process 0, which alone holds the zones and adds these to them: the zones
    // carry over from step to step, and this sum of the step's cells makes them the same for
    // any number of processes.
    std::vector<ZoneRecord> flowTimeStepRecords;
    ZoneSums flowTimeStepSums{nullptr, 0};
    std::vector<std::vector<int>> flowTimeFirstRecord;  // [t][k]: zone 0 of QD; QI's follow all QD
    // Per tracer and subbasin, the load a river cell hands on per load arriving there, or per mm
    // of water arriving there when the tracer follows the water (tracerWithWater).
    std::vector<std::vector<double>> tracerShare;
    std::vector<char> tracerWithWater;
    std::vector<double> tracerLost;          // per subbasin, the load lost of one tracer
    // Per tracer, the load the river shares cannot place and the land's load at the end of the
    // iteration, of the sub-step.
    std::vector<double> tracerUnplaced, tracerLandLoad;
    // Per tracer, own row and column (LandCellTracerAt), what a land cell's own faces leave it in
    // a sub-step of the head iteration, and per tracer their sums over the land cells.
    std::vector<sr_step::LandCellTracer> landCellTracers;
    std::vector<sr_step::LandTracerSums> landTracerSums;
    std::vector<unsigned char> cellClasses;  // CellClass bits, see ClassRow
    std::vector<OwnedGrid> owned;
    std::vector<sr_flow::SurfaceLanduse> landuses;  // per land-use table index
    sr_flow::FlowPathSettings flowSettings;
    long resistanceCalls = 0;
    long dumpCount = 0;  // non-finite heads since the start of the run
    int lastSubSteps = 0;
    double routedSeconds = 0.0;
    long headSweeps = 0;
    // Rows shared with other processes, whose head sweeps pass the head west of each part
    // on (method 6), and the communicator of those messages; null on one process.
    SplitRowsComm splitComm;
    std::unique_ptr<GwSplitRows> splitRows;
};
