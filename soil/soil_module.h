// The unsaturated zone: soil water of every cell by the Richards equation with sub-steps,
// soil heat and frozen soil, and the runoff of each subbasin into its storages.
#pragma once
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "framework/grid_memory.h"
#include "framework/riverflow_table.h"
#include "framework/sub_model.h"
#include "setup/river_links.h"
#include "soil/soil_config.h"
#include "soil/heat/soil_glacier_temperature.h"
#include "soil/soil_grids.h"
#include "soil/column/soil_substep.h"
#include "soil/column/soil_tracers.h"
#include "soil/heat/soil_heat.h"
#include "soil/soil_layered_snow.h"
#include "soil/soil_river_cells.h"

class DiagnosticsLog;
class StatisticRegistry;
struct SoilEntry;
struct IrrigationEntry;

// The unsaturated zone: soil water by the Richards equation with sub-steps, soil heat and
// runoff generation per subbasin. The constructor does the whole set-up: its sections, the
// grids of other modules, its own grids, stacks, statistics and control-point files, the
// initial soil state, the glacier grids and the lakes. The time loop calls BeginTimeStep,
// RunTimeStep once per sub-step (its cell loop ComputeSoilColumnsRows advances every own
// column) and EndTimeStep, which leaves the runoff of each subbasin in Qg on process 0.
// Per layer 1..LayerCount of a soil or snow type: the conductivity factors and the freezing
// temperature (degC) of the frost front, 0 holding that of layer 1.
struct HeatLayerTable {
    std::vector<ConductivityFactors> factors;
    std::vector<double> freezingTemperature;
};
HeatLayerTable MakeHeatLayerTable(const SoilEntry& entry, const HeatTransferParameters& heat);

class SoilModule : public SubModel {
public:
    static constexpr int PreSpinUpWithoutHeatTransfer = 1040;
    static constexpr int LayeredSnowWithoutHeatTransfer = 1041;

    // The river links of the domain decomposition and the tables of the link cells each
    // process exchanges; subSteps: sub-steps per time step. errorCode receives 0 or the code
    // of a failure (103 for any other exception).
    SoilModule(int& errorCode, DiagnosticsLog* log, StatisticRegistry* registry,
               int registryCapacity, const std::string& sectionName,
               const SubModelSettings& settings, LinkCellTable& linkCellsByLinkOwner,
               LinkCellTable& linkCellsByRegionRank, std::vector<RiverLink>& links,
               int subSteps);
    ~SoilModule() override;

    // Pore volume that drains between saturation and 3.45 m suction below the groundwater level.
    virtual void DrainablePoreVolume();
    // Takes the grid of the water reaching the ground (WaterReachingGround), once. The soil runs
    // on the part of a cell beside a static glacier and takes the grid's depth there, whichever
    // grid it is: the throughfall lies over that part, the snow outflow and the precipitation
    // alike over the whole cell.
    virtual void SetInputGrid(int coupled);
    // maxDumpFiles: 0 for no limit.
    virtual void SetDumpOptions(bool dumpMode, bool closeAfterDump, bool repairAfterDump,
                                long maxDumpFiles);
    virtual bool IsHeatTransferActive();
    virtual bool IsLayeredSnowActive();
    virtual SoilEntry* GetSnowPropertiesTable();
    virtual double GetTOffsetFreshSnow();  // K
    // 1 and 3 read the state grids of an earlier run, 2 the groundwater and ponding grids.
    virtual int GetStorageReadCode();
    // Allocates the exchange arrays for count tracers; errorCode receives 0 or the code.
    void InitTracers(int& errorCode, int count, TracerInfo* tracers, StatisticRegistry* registry,
                     int registryCapacity) override;

    // Exchange arrays (null while inactive): per tracer 0..m and subbasin 1..n in mm per step,
    // the storage constants in minutes, the river table per subbasin (only with groundwater).
    // The runoff arrays fail with 57 before InitTracers made them.
    virtual double** GetQBb();
    virtual double** GetQD();
    virtual double** GetQI();
    virtual double** GetQg();
    virtual double* GetKelsqd();
    virtual double* GetKelsqi();
    virtual RiverflowTableEntry* GetRiverflowTable();
    // Storage content file with the process number appended; null while inactive.
    virtual const char* GetStorageFileName();
    // The files the module writes besides its grids and statistics, as it names them, for the
    // check that no two outputs of the run share a file: the control-point files (with a
    // control point) and the storage content file of every process, which the routing, the
    // surface routing and the snow model write into too. None while inactive.
    std::vector<NamedOutput> OutputFilesBesidesGrids() const;
    virtual void SetRunoffPassThrough(int passThrough);
    // With surface routing: the surface water it leaves in "SurfStorSiltingUp" carries the
    // concentrations it keeps in "concstor_tracer_<t>_SiltingUpModel"; the soil takes that
    // water back with them (surface-storage mode only).
    void LinkSurfaceWaterTracers();
    // River cells across processes, with a surface water interaction of 2 or more: gives every
    // grid and stack of the cell state a row 0 holding the river cells of the links this
    // process owns, checks the layout with the other processes and exchanges once there and
    // back. Returns the record length R (0 when the feature is off). Collective.
    virtual long prepareMPIReinfiltration();
    // Enters a grid (returns 1) or a stack of `levels` values per cell (returns levels) into
    // the cell record, with a row 0 of N cells when N > 0; 0 for an absent grid or one
    // already entered.
    virtual int allocateGridElementsInRow0(double** grid, int N);
    virtual int allocateStackElementsInRow0(double*** stack, int N, int levels);
    // Copies the state record of cell (r, c) to or from buffer at offset; returns the offset after it.
    virtual std::size_t PackCellState(int r, int c, double* buffer, std::size_t offset);
    virtual std::size_t UnpackCellState(int r, int c, const double* buffer, std::size_t offset);
    // Around the cell loop of a sub-step: the river cells to the owners of their links, row 0
    // mapped onto the row before the first own row and the river table from process 0; then
    // the results back to the holders' rows and the infiltrated discharge onto process 0.
    // Collective.
    virtual void ExchangeRiverCellsBefore();
    virtual void ExchangeRiverCellsAfter();
    virtual void MapRow0IntoLoop();
    virtual void UnmapRow0FromLoop();
    virtual void BroadcastRiverflowTable();
    virtual void ReduceRiverflowTable();

    // The river grids, statistics and grids of the late initialisation (groundwater model active).
    void SetUpRiverExchange(StatisticRegistry* registry, int registryCapacity);

    // Start of a step: the progress line, the shift of the flow-time zones one zone towards
    // the outlet and the restart of the step's statistics.
    virtual void BeginTimeStep(long hour, long day, long month, long year);
    // One sub-step: the cell loop, the copy to hydrologic-response-unit members, the booking
    // of every own cell's runoff into its flow-time zone and the statistics, the control point.
    void RunTimeStep(long hour, long day, long month, long year) override;
    // End of a step: zone 1 of every subbasin through the two linear storages into Qg (valid on
    // process 0), the statistics and the output grids.
    virtual void EndTimeStep(long hour, long day, long month, long year);
    // Set by the run every step with the subbasins 0..n (1: written) whose glacier runoff the
    // snow model assigned to Qg first; the soil adds to those and starts the others from 0.
    void SetGlacierRunoffWritten(const std::vector<char>& subbasins);
    virtual void AdjustToGroundwaterTable(int externalStepMinutes);
    // Accumulates the degree days of the pre-SpinUp (its four grids made on the first call, 12
    // without four free entries); needs the heat transfer and the air temperature (else 1040).
    virtual void PreSpinUpStep(long hour, long day, long month, long year);
    // The equilibrium soil temperatures from the degree days, written with the degree-day
    // grids; the pre-SpinUp grids are freed and the first step keeps these temperatures.
    virtual void FinishPreSpinUp();
    // First-step temperatures of the own rows: the soil profile between the air and the lower
    // boundary; the snow layers between the soil and the air (with the top snow index).
    void InitSoilTemperatureRows();
    void InitSnowTemperatureRows();
    virtual void FlushStatistics();
    // routingWroteStorage: an earlier module has created the storage content file.
    virtual void CloseModule(bool routingWroteStorage);
    // Lakes and ponds from the section (e.g. "[lake_model]"); run by the constructor.
    virtual void InitLakes(const std::string& sectionName);

    void FindInputGrid(bool coupled);
    // Zone numbers of the cells and the zone records of every subbasin, with the pre-fill.
    void FlowTimeDistribution();
    // Initial Qg: the weighted mean initial base flow of each subbasin over all processes.
    void InitialRunoff();
    // Appends the buffered rows of a control-point file (values first..last) and empties it;
    // "FATAL: \nerror opening file " and 65 when it cannot be opened.
    void FlushSingleCellFile(PointBuffer& buffer, int first, int last);
    // The storage content section: written at the end of a run, read at a warm start.
    void WriteStorageContent(bool append);
    void ReadStorageContent();
    // The base flow a cell gives its subbasin in a sub-step of k (mm per sub-step): with the
    // groundwater model its river exfiltration; else its base flow, with irrigation from
    // groundwater (origin 1) less the cell's irrigation water.
    double CellBaseflow(int r, int c, int k) const;

    // Advances the soil column of every own cell by one sub-step (OpenMP over the rows) and
    // books the terms of the sub-step into the output grids; cells taking in water of a river
    // whose cells lie in several rows follow the loop in cell order. Water steps that needed
    // more than 100 passes are noted in "modell_0.log" (process 0) after the loop, in cell order.
    void ComputeSoilColumnsRows(long hour, long day, long month, long year);

    // Layered snow, run at the end of the construction: [LayeredSnowModel] (returns its switch;
    // a positive switch needs the heat transfer, else 1041), the snow types of
    // [LayeredSnowProperties], and the snow-layer stacks (read on a warm start, else made);
    // InitLayeredSnow returns the grid-memory entry of q_down_Snow.
    virtual int ReadLayeredSnowModel();
    virtual void ReadLayeredSnowProperties();
    virtual int InitLayeredSnow();

    int groundwaterSwitch = 0;  // 1 when the groundwater module is active
    // The groundwater model read its tracer concentrations at a warm start: they stand, where
    // a start otherwise gives its first layer the soil's concentration at the water table.
    bool groundwaterTracersRead = false;
    RiverCellCopies riverCells;

    // Configuration.
    SoilParameters parameters;
    HeatTransferParameters heat;
    SoilTuning tuning;
    double reducedKsat = 1e-9;  // m/s, with permafrost
    std::string storageFileName;  // with "_" and the process rank
    std::string optionTag;        // "+ft,+ir,..." of the progress line
    int lakeFlag = 0;
    int lakeMethod = 0;
    SoilDumpControl dump;      // dump options and the dump count of the process
    SoilDumpGrids dumpGrids;   // the grids the dump files read at a cell
    bool runoffPassThrough = false;
    bool soilTemperaturePending = false;  // the first step initialises the soil temperatures
    bool snowTemperaturePending = false;  // the first step initialises the snow temperatures

    // Soil column and zones of the soil model.
    int L = 0;                           // soil layers
    int V = 1;                           // vegetation layers
    int subbasinCount = 0;               // n
    int largestZoneCode = 0;
    double** soilZoneGrid = nullptr;     // "zonegrid_soilmodel"
    std::vector<ZoneRecord> soilZones;   // 0..n
    std::vector<int> soilZoneIndex;      // zone code -> 1..n, 0 none
    IrrigationEntry* irrigationTable = nullptr;

    SoilInputGrids inputs;
    SoilGrids grids;
    // Layered snow: its section, the snow types (element 0: their count and S), S, the snow
    // model's grids and the snow-layer stacks.
    LayeredSnowParameters layeredSnow;
    std::vector<SoilEntry> snowProperties;
    int S = 0;
    SnowModelGrids snowModel;
    SnowLayerGrids snowLayers;
    // Heat tables per soil type (1..n) and of snow type 1, made when the heat transfer is on.
    std::vector<HeatLayerTable> heatTables;
    HeatLayerTable snowHeatTable;
    // Per soil type and land use the water contents of the layers where dry stress starts.
    DryStressThetas dryStress;
    // Pre-SpinUp: its grids (null outside it) and step counters.
    struct PreSpinUpState {
        std::array<SoilGrid, 4> grids;  // freezing, thawing degree days, day's and period's sums
        long steps = 0;                 // of the period
        long daySteps = 0;              // of the current day
    } preSpinUp;

    SoilStatistics statistics;
    std::vector<PointBuffer> pointBuffers;  // on the process owning the control point

    // Exchange arrays; the pointer lists are what the getters hand out.
    std::vector<std::vector<double>> QgData, QDData, QIData, QBbData, QDdData, QIiData;
    std::vector<double*> Qg, QD, QI, QBb, QDd, QIi;
    std::vector<RiverflowTableEntry> riverflow_table;  // 0..n, only with groundwater
    // Flow-time zones: per tracer 0..m and subbasin 1..n the records of zones 0..lastFlowTimeZone.
    using ZoneRecords = std::vector<std::vector<std::vector<ZoneRecord>>>;
    ZoneRecords zoneFZT_QD, zoneFZT_QI;
    std::vector<double> lastFlowTimeZone;            // zones per subbasin 1..n
    std::vector<ZoneRecord> baseflowSums;   // 0..n, base flow of the step's cells
    // 0..n, water pumped for irrigation beyond its subbasin's base flow (mm over the subbasin),
    // taken from the subbasin's next base flow; on process 0, kept in the storage content file.
    std::vector<double> baseflowOwed;
    // 0..n, set once the subbasin's owed base flow was above OwedBaseflowWarning (warned once a run).
    std::vector<char> owedBaseflowWarned;
    // Logs the WARNING once, when what subbasin i owes first exceeds the bound.
    void WarnOfOwedBaseflow(int i);

    // Tracers 1..m at their number (0 unused): the stack of the soil levels 0..L with its grid
    // (the concentration of one layer), the concentrations of direct flow and interflow of the
    // sub-step, the groundwater model's concentration of aquifer layer 1 and the point buffer.
    struct SoilTracerSet {
        SoilGrid stack;                  // amounts or concentrations
        SoilGrid directflow, interflow;  // loads of the sub-step (amounts) or concentrations
        SoilGrid baseflow;               // the same of the water handed down as base flow
        double** groundwater = nullptr;  // with the groundwater model
        double** surfaceWater = nullptr;  // concentration of the surface water routed back, or none
        SoilTracer properties;
        PointBuffer point;  // on the process owning the control point
    };
    std::vector<SoilTracerSet> soilTracers;  // empty without tracers
    double** aquiferThickness = nullptr;     // m, "aquifer_thickness_1" (groundwater model and tracers)
    double** riverExfiltrationGrid = nullptr;  // "river_exfiltration", groundwater model only

    // Set-up steps (one file each: configuration, grids, initial state, lakes).
    // Soil zone valid and this process's cell; inline for the loops over every cell of a step.
    bool OwnCell(int r, int c) const
    {
        return soilZoneGrid && soilZoneGrid[r] && soilZoneGrid[r][c] != nodata &&
               (!MPIRegions || (MPIRegions[r] && MPIRegions[r][c] == mpiRank));
    }
    const SoilEntry& SoilType(int r, int c) const;

private:
    void Construct(StatisticRegistry* registry, int registryCapacity);
    void ReadSections();
    // Grids of other modules, converting the ponding capacity to mm.
    void LookUpGrids();
    void ConvertPondingCapacity();
    void MakeStatistic(SoilStatistic& s, const NamedCode& line, int decimals, const char* title,
                       StatisticRegistry* registry, int registryCapacity);
    void MakeStatistics(StatisticRegistry* registry, int registryCapacity);
    void CheckSoilTypes();
    // Registration with the initial state.
    void RegisterStateGrids();
    void RegisterOtherGrids();
    void RowsOf(char kind, long& first, long& last) const;
    SoilGrid NewGrid(char kind, double ownValue, double otherValue);
    // Stacks of levels 0..levels (L when levels < 0), over the rows of kind (as NewGrid).
    SoilGrid NewStack(double ownValue, double otherValue, int levels = -1, char kind = 'o');
    void Register(SoilGrid& g, const std::string& fileName, const char* identifier, int writeCode, int levels = -1);
    void ReadStateGrid(SoilGrid& g, const std::string& fileName, char kind);
    // A stack of other than `levels` levels fails with 13: failureText, the file name and counts.
    void ReadStateStack(SoilGrid& g, const std::string& fileName, int levels = -1,
                        const char* failureText = "FATAL: wrong number of levels in stack ");
    void FreeGrid(SoilGrid& g);
    void ReleaseGrids();
    // Initial state.
    void GeodeticHeads(bool everyZoneColumn);
    void RefuseImpossibleWarmState();
    void ColdStartProfile(bool fromGroundwaterGrid);
    void GroundwaterLevelFromTheta(bool fromGroundwaterGrid);
    void LowerBoundaryTemperature();
    void IrrigationGrids();
    void CompleteSoilTableForHeat();
    void MakeHeatTables();
    // dryStress of every soil type at the suction HReduDry of every land use (land use 0, a
    // cell without an entry of the table, at the default suction).
    void MakeDryStressThetas();
    void StartOfRunWater();
    void WriteMeanSoilWaterLines(const char* moment);  // "model-start" or "model-end"
    // Glaciers and control point.
    void SetUpGlaciers(StatisticRegistry* registry, int registryCapacity);
    bool OwnsControlPoint() const;
    void SetUpControlPoint();
    void BuildOptionTag();
    // Lakes.
    void SaturateLakeCell(int r, int c);
    void LowerLakeCell(int r, int c);
    void ColdLakeHeads(int r, int c);
    // Pre-SpinUp.
    void CreatePreSpinUpGrids();
    void AccumulateDegreeDaysRows(bool endOfDay);
    void PreSpinUpTemperatureRows(double years);
    void MakeSnowLayerStacks();
    void ReadSnowLayerStacks();
    double** ExchangeArray(std::vector<double*>& array, const char* name);

    // The river table entry of the channel of cell (r, c) when it takes river water; a link code
    // without a subbasin is noted as the lowest failing cell and its code.
    RiverflowTableEntry* RiverOfCell(int r, int c, long& failingKey, double& failingCode);
    static std::string InvalidRiverLinkEntry(double code);
    void CollectRow0Record(int N, long& R);
    // The lists of the domain decomposition, borrowed from the run.
    LinkCellTable* linkCellsByLinkOwner = nullptr;   // send lists, by owner
    LinkCellTable* linkCellsByRegionRank = nullptr;  // receive lists, by holder
    std::vector<RiverLink>* riverLinks = nullptr;
    long riverFailureKey = -1;     // first cell of the loop with a link code of no subbasin
    double riverFailureCode = 0.0;  // its "river_links" value

    int nextSlot = 0;  // grid-memory entry of the next registration
    std::vector<SoilGrid*> registered;  // in registration order, for the release
    // Cell loop of the sub-step.
    enum class CellKind { Skipped, Computed, Glacier };
    struct RowIterationNote {
        int column;
        IterationNote note;
    };
    CellKind SelectCell(int r, int c, double** riverLinks) const;
    void ComputeCell(int r, int c, SoilCellWork& w, std::vector<double>& uptake, long day, long month, long year);
    // Stages of ComputeCell: the column loaded from the stacks, the cell's subbasin zone (0 for
    // none), the water inputs of the sub-step (mm per sub-step of n; ponding the pond's content,
    // mm), the vegetation layers, the layer fluxes' settings, the river exchange (false without
    // one), then the state and terms written back (each booked term replacing the last one's).
    void LoadColumn(int r, int c, const SoilEntry& soil, SoilCellWork& w) const;
    int CellZone(int r, int c) const;
    void LoadWaterInputs(int r, int c, int n, int zone, double ponding, SoilCellWork& w, SubStepInput& in);
    void LoadVegetationLayers(int r, int c, int n, SoilCellWork& w) const;
    void LoadLayerFluxSettings(int r, int c, int zone, const SoilColumnArrays& a, LayerFluxSettings& s) const;
    bool LoadRiverCell(int r, int c, double ponding, RiverCell& river);
    void StoreColumnState(int r, int c, const SoilCellWork& w, const SubStepInput& in,
                          const SubStepState& state, const SubStepResult& res);
    void BookCellTerms(int r, int c, const std::vector<double>& uptake, const SubStepResult& res);
    // The heat inputs of a cell for the step's date, its temperatures loaded into w.heat.
    void LoadHeatCell(int r, int c, SoilCellWork& w, HeatCellInputs& in, HeatAdvection& advection, long day,
                      long month, long year);
    // Temperatures, thaw depth, frozen ground below the table and the colmation after the sub-step.
    void StoreHeatCell(int r, int c, const SoilCellWork& w, int groundwaterLayer);
    // Layered snow: the snow layers entering the column (after LoadHeatCell) and leaving it,
    // with the totals handed back to the snow model.
    void LoadSnowCell(int r, int c, SoilCellWork& w, HeatCellInputs& heatInputs, SnowLayersInColumn& snow);
    void StoreSnowCell(int r, int c, const SoilCellWork& w, const SubStepResult& res);
    void ClearGlacierCell(int r, int c);
    // Glacier cells with heat transfer, after the cell loop: the profile of the nearest
    // computed cell of the whole raster (collective over the processes).
    void FillGlacierTemperaturesRows(double** riverLinks);
    void MakeGlacierDonorList(double** riverLinks);
    GlacierDonorList glacierDonors;
    std::vector<SoilCellWork> cellWork;            // one per thread, made on the first sub-step
    std::vector<std::vector<double>> layerUptake;  // one per thread, vegetation layers 0..V
    std::vector<std::vector<RowIterationNote>> iterationNotes;  // per own row
    SubStepControl subStepControl;
    double** lowerHeatFlux = nullptr;  // W/m2 upwards below the profile, when that grid exists
    bool coupledToExternalTable = false;  // set by the first AdjustToGroundwaterTable

    bool useHRUs = false;
    bool flowTimesFound = false;

    std::vector<char> glacierRunoffWritten;  // per subbasin 0..n, for the current step
    std::vector<ZoneRecord> reductionBuffer;  // the records of the end of a step, on the wire
    bool gridsLookedUp = false;
    // With sub-steps the flux grids hold the sub-step just computed, which the other modules
    // of the sub-step read, and their files the whole step: the sums of the own cells over the
    // step's sub-steps (per flux grid, row-major over the process's rows) are swapped into the
    // grids around the output of the step (soil_step_sums.cpp). A sub-step is added when the
    // modules after the soil are done with it; first starts the step's sums. A rate (the base
    // flow of the groundwater model, m/s) is written as the mean over the sub-steps.
    void AddToStepSums(bool first);
    void SwapStepSums(bool intoGrids);
    std::size_t RowStride() const;
    std::vector<SoilGrid*> stepSumGrids;
    std::vector<double> stepSumScale;  // per grid: 1 for a flux, 1 / sub-steps for a rate
    std::vector<std::vector<double>> stepSums;
    int subStepOfStep = 0;  // 1.. in the step, counted by RunTimeStep
    double** groundwaterHead = nullptr;     // "gw_head_1", null when absent
    double** glacierOld = nullptr;

    // Tracers: set-up, initial runoff, the cell's binding, the booking, the end of a step, the
    // control point and the flush.
    void SetUpSoilTracers(int count, StatisticRegistry* registry, int registryCapacity);
    void SetUpSoilTracer(int t, StatisticRegistry* registry, int registryCapacity);
    void InitialTracerRunoff();
    void BindTracers(int r, int c, TracerCell& cell);
    void StoreTracerOutputs(int r, int c, const TracerCell& cell);
    void BookTracerShare(int r, int c, int s, double u, int zone);
    // Tracer inflows and storage outflows of subbasin i before the water's outflow moves on.
    void MixTracerOutflows(std::vector<double*>& outflow, std::vector<double*>& inflow, ZoneRecords& zones, int i,
                           double a);
    void EndTracerStep();
    void AddTracerControlRows();
    void FlushTracerOutputs();
    void ResetTracerStatistics();
    void FinishTracerStatistics();

    void ShiftZones();
    // The zone records of every tracer and subbasin (direct flow, interflow) and the base-flow
    // sums, in one order, into all and back.
    void PackRunoffRecords(std::vector<ZoneRecord>& all) const;
    void UnpackRunoffRecords(const std::vector<ZoneRecord>& all);
    // Books body's cells into the runoff records in raster order over all processes, so that the
    // sums do not depend on the rows each process holds: process 0 hands its records to the
    // process holding the first cells, every process continues the records of the one before
    // it in raster order and hands them on; the completed records end on process 0, the others
    // keep zeros. The tracers' base-flow sums and the further sums, when given, travel and end
    // the same way.
    void BookInRasterOrder(const std::function<void()>& body, std::vector<double>* further = nullptr);
    std::vector<int> rasterOrder;  // the processes by their first own cell, made on first use
    // A sub-step's booking of the own cells: the rows form each cell's terms and add the soil
    // statistics on the threads, then the terms go into the runoff records of their subbasin in
    // raster order, the subbasins side by side on the threads (the records' bits depend on the
    // order of the additions; with several processes only this second pass waits for the
    // processes before in raster order).
    void BookCells(int k);
    // A cell's terms of the runoff records in a sub-step of k: its non-glacier share u, its
    // glacier share g, with RelCellArea A.
    struct BookedCell {
        int row, column;
        int subbasin;            // 1..n
        int runoffZone, zone;    // flow-time zone of the non-glacier share, of the glacier share
        double u, areaU;         // u, A * u
        double direct, inter;    // A * flow * u * k, mm per step
        double base;             // A * u * k * the cell's base flow (CellBaseflow)
        double g, areaG;         // g, A * g
    };
    void IndexBookedCells();
    void FormBookedRow(int r, int k);
    void BookCell(const BookedCell& cell);
    // The rows of the soil statistics that a booked row adds its cells to, found once per row
    // (that of the thaw depth with heat transfer only).
    struct ShareStatisticRows {
        ZonalStatistic::Row SB1, SB2, root, infiltrationExcess, recharge, macropore, substeps, infiltration,
            groundwaterLevel, baseflow, riverInfiltration, riverExfiltration, ponding, drainage, thawDepth;
    };
    ShareStatisticRows ShareStatisticRowsOf(int r);
    void AddShareStatistics(const ShareStatisticRows& rows, int r, int c, int s, double u, int k,
                            double baseflow);
    void AddGlacierShareStatistics(const ShareStatisticRows& rows, int c, int s, double g);
    void BookGlacierResizing();
    std::vector<BookedCell> bookedCells;      // the own cells by subbasin, each's in raster order
    std::vector<std::size_t> subbasinStart;   // subbasin s (0..n): its cells from subbasinStart[s] on
    std::vector<std::size_t> bookedRowStart;  // row firstRow + i: raster index of its first own cell
    std::vector<std::size_t> bookedSlot;      // raster index of an own cell: its place in bookedCells
    bool glacierSharesBooked = false;         // bookedCells hold the shares the step was booked with
    void AddControlPointRows();
    // The control-point cell's column after its sub-step, taken by the cell loop for the
    // etr-detail, interflow and Otherdata rows that AddControlPointRows appends: the
    // extraction per layer 0..L (level 0 the soil evaporation) and the interflow per layer
    // 1..L of the last water step and the flux through the soil surface, all in mm of that
    // water step. A cell the loop did not compute leaves zeros.
    struct ControlPointColumn {
        bool computed = false;
        double surfaceInflow = 0.0;
        std::vector<double> extraction, interflow;
    } controlPointColumn;
    bool IsControlPointCell(int r, int c) const;
    void CaptureControlPointColumn(const SoilCellWork& w, int waterSteps);
    void AddCellControlPointRows();
    void CopyHruMasterResultsRows();
    void CompleteStatistics();
    void WriteModelEndLines();
    void FlushPointBuffers();
};
