#pragma once
#include <memory>
#include <string>
#include <vector>

#include "framework/model_object.h"
#include "routing/abstractions_and_inflows/abstraction.h"
#include "routing/routing_storage.h"
#include "routing/reservoirs_and_lakes/reservoir.h"
#include "routing/time_series_table.h"
#include "routing/channels/wq_table.h"

class DiagnosticsLog;
struct RiverflowTableEntry;
struct TracerInfo;
struct ZoneRecord;

// What a routing description and the routing module give a routing subbasin at construction.
struct RoutingSubbasinSetup {
    DiagnosticsLog* log = nullptr;
    std::string controlFileName;
    std::string inputDirectory, outputDirectory;  // of the abstraction elements
    int subbasinCount = 0;     // n, subbasin indexes 1..n
    double dt = 0.0;           // routing step [min]
    int nsub = 1;              // time sub-intervals of a step
    double tgArea = 0.0;       // area of the routing subbasin with its tributaries [km2]
    double areaFactor = 1.0;   // multiplies the routed outflow
    int tgCode = 0;            // code of the routing subbasin
    int olCount = 0, sumCount = 0, memberCount = 0, zlCount = 0, alCount = 0, spCount = 0;
    double** abfrel = nullptr;          // [0][k] area fraction ([0][0] total area km2), [1][k] weight
    const int* zoneIndexOfCode = nullptr;  // subbasin code -> subbasin index
    int tracerCount = 0;                // m
    const TracerInfo* tracers = nullptr;  // entries 1..m
    int lakeFlag = 0;
    int readStates = 0;
    LakeRaster raster;                  // for the lake elements
};

// One routing subbasin: the channels that bring the runoff of its tributaries, inflows and
// subbasins to its outlet (translation and two linear storages per sub-channel, from their
// water-level/discharge tables), mixed with its own runoff and passed to the abstraction and
// reservoir elements at the outlet. Runs on process 0.
class RoutingSubbasin : public ModelObject {
public:
    enum class ChannelKind { Tributary, SumTributary, Inflow };  // "OL", "SUMTRIB", "ZL"

    // errorCode: 0 on success.
    RoutingSubbasin(int& errorCode, const RoutingSubbasinSetup& setup);
    ~RoutingSubbasin() override;

    // Table of channel i (1..C) from its ten description values (kh, kv, Bh, Bv, Th, Mh, Mv,
    // I, L, AE), the table range qmin, qmax [l/s/km2] and N; code: the tributary's code, the
    // first subbasin of a "SUMTRIB" channel or the inflow number; members: the further
    // subbasin codes of a "SUMTRIB" channel. Returns the channel's storage-element count E.
    int BuildWQTable(int i, int code, const std::vector<int>& members, int substitution,
                     const double values[10], double qmin, double qmax, double N);
    // Inflow channel i (1..C, after the "OL" and "SUMTRIB" channels) with its inflow number
    // and modus (1 constant, 3 intern, 4 extern); an extern reader is opened and placed on the
    // row of the start date (year with four digits). Failures: 37, 38 with "FATAL: " entries.
    void SetInflow(int i, int inflowNumber, int modus, const std::string& fileName, long startRow,
                   double constant, int startColumn, long year, long month, long day, long hour);
    // Writes one row of every extern inflow file into runoff[t][n + inflow number] (water in mm
    // per step, tracers as read) and moves on. Failures: 36, 39, 201.
    void ReadExternalInflows(double** runoff, long year, long month, long day, long hour);
    // Abstraction element i (after the inflow channels): finds the next "AL" from the
    // stream's position, reads its number and lets the element read its entry.
    void SetAblaufModus(std::FILE* controlFile, int i, std::istream& description, long year,
                        long month, long day, long hour);
    // Every abstraction element reads its rule section when its modus has one.
    void ReadAbstractionRules(std::FILE* controlFile);
    // Reservoir element i (after the abstraction elements): finds the next "SP" from the
    // stream's position, reads its number, lets the element read its entry, build its lake
    // table and output file and place its water (lakes take it from the grid with the
    // read-states flag). finder: the module whose grid memory holds the lake grids.
    void SetSpeicherParams(int i, std::istream& description, ModelObject& finder);
    // Every lake places its water over its cells again (with the read-states flag taken from
    // the cells first): for process 0 once it holds the lake cells of every process.
    void PlaceLakeWater();
    // Every lake spreads the volume it holds over its cells as a level surface: a warm start's
    // stored volume is the lake after the last step's routing, which its cells held then.
    void SpreadStoredLakeWater();
    // Every reservoir element reads its rule section.
    void ReadReservoirRules(std::FILE* controlFile);
    // Every reservoir element enters the run's reservoir map.
    void RegisterReservoirs(ReservoirMap& map);
    // The outlet reservoir (the last one) enters the connection map, which the channels consult.
    void RegisterOutletReservoir(ConnectionMap& map);
    // Outflow of every reservoir at inflow 0 before the first step, at most its stored volume
    // per step.
    void InitReservoirOutflow();
    // Abstractions and reservoirs append their buffered output rows.
    void FlushOutputBuffers();
    // Area shares of the channels and the routing subbasin's area from the zone grid.
    void CheckSubbasinAreas();
    // Writes "wq_table.%.3d" / "wq_tabZL.%.3d" per channel into the working directory.
    void WriteWQTables();
    int GetMaxStorageElements(int currentMaximum) const;
    int GetTableRow(int i, double q) const;

    // The routing module's arrays: runoff[t][slot] (mm per step; t >= 1 concentrations),
    // subRunoff[t][k][slot], the flow-array table flow[t][slot], the observed window (row 10
    // the current step) and the observed column of every subbasin (0 for none). Makes the
    // shift registers of the object's slots, filled with the current runoff.
    void AllocateFlowArrays(double** runoff, double*** subRunoff, double*** flow,
                            double** observedWindow, const int* observedColumns);
    // Steady sub-channel states at the current runoff.
    void InitFlowStates();
    // Irrigation: maxirrig and maxirrigFromReservoirs [t][subbasin], the routing module's
    // per-subbasin flag (cleared every step with maxirrig) of subbasins served in the step, and
    // the irrigation water owed to each subbasin's river [mm over the subbasin, 0..n], a state.
    void SetIrrigationArrays(double** maxirrig, double** maxirrigFromReservoirs, char* served,
                             double* owed);
    // records[s]: sx the surface-water demand [mm], rel the area field of subbasin s.
    void SetIrrigationRecord(ZoneRecord* records);
    // The routing module's subbasin index of the routing subbasin's outlet.
    int OutletIndex() const { return zoneIndexOfCode[tgCode]; }
    void InitRiverflowTable(RiverflowTableEntry* table, int objectNumber);
    void UpdateRiverflowTable();

    // Routes one step; month < 1 is an initialisation call.
    void RouteTimeStep(long year, long month, long day, long hour);
    double GetReservoirAccumulator() const { return abstractionSum; }

    // Where the block of the storage content file keeps the object's state: the channel
    // contents of every slot, the sub-channels, the river-table entries and the reservoirs.
    StoredBlock StorageLayout();

    // Releases the flow arrays the object placed into the routing module's table and logs the
    // release.
    void DeleteModule() override;

    int ChannelCount() const { return static_cast<int>(channels.size()) - 1; }

    // One channel 1..C.
    struct Channel {
        ChannelKind kind = ChannelKind::Tributary;
        int code = 0;               // see BuildWQTable
        std::vector<int> members;   // further subbasin codes of a "SUMTRIB" channel
        ChannelParameters par;
        WQTable table;
    };

    // Description and set-up (read once).
    int tracerCount = 0;
    int readStates = 0;
    int lakeFlag = 0;
    const TracerInfo* tracers = nullptr;
    double tgArea = 0.0;      // km2, replaced by the zone-grid area
    double givenArea = 0.0;   // km2, the area of the description; not above 0: not given
    double areaFactor = 1.0;
    int subbasinCount = 0;
    int tgCode = 0;
    int olCount = 0, sumCount = 0, memberCount = 0, zlCount = 0, alCount = 0, spCount = 0;
    double dt = 0.0;          // min
    int nsub = 1;
    int substitution = 0;
    std::vector<Channel> channels;     // [1..C]
    std::vector<double> areaShare;     // [0] own area, [i] channel i
    std::vector<int> inflowNumbers;    // [1..N(ZL)]
    std::vector<int> inflowModus;      // [1..N(ZL)]: 1 constant, 3 intern, 4 extern
    std::vector<std::vector<double>> inflowStart;  // [t][1..N(ZL)]: m3/s, tracer values
    std::vector<std::unique_ptr<TimeSeriesTable>> inflowReaders;  // [1..N(ZL)], extern only
    std::vector<int> inflowColumn;                 // [1..N(ZL)] file column of the inflow
    std::vector<std::string> inflowFile;           // [1..N(ZL)]
    std::vector<int> abstractionNumbers;  // [1..N(AL)]
    std::vector<int> reservoirNumbers;    // [1..N(SP)]
    // Elements at the outlet, [1..N]; the last reservoir is the outlet reservoir. Built by the
    // abstraction and reservoir set-up.
    std::vector<std::unique_ptr<Abstraction>> abstractions;
    std::vector<std::unique_ptr<Reservoir>> reservoirs;

    // Arrays of the routing module and of other modules (borrowed).
    double** abfrel = nullptr;
    const int* zoneIndexOfCode = nullptr;
    double** runoff = nullptr;
    double*** subRunoff = nullptr;
    double*** flow = nullptr;
    double** observedWindow = nullptr;
    const int* observedColumns = nullptr;
    double** maxirrig = nullptr;
    double** maxirrigFromReservoirs = nullptr;
    char* irrigationServed = nullptr;
    double* irrigationOwed = nullptr;
    ZoneRecord* irrigationRecords = nullptr;
    RiverflowTableEntry* riverflowTable = nullptr;
    // Subbasins whose outlet reservoir drains through a hydraulic connection: their channels
    // pass the runoff on unrouted. The routing module's, set when outlet reservoirs register.
    const ConnectionMap* connectionMap = nullptr;

    // Step values (no meaning between steps).
    std::vector<std::vector<double>> outflow;      // O[t][k]: water mm over the routing subbasin, concentrations
    std::vector<std::vector<double>> channelFlow;  // P[t][k] of the channel being routed
    std::vector<double> exchange;                  // [0] m3/s, [t] concentrations
    double availableWater = 0.0;                   // mm over the routing subbasin
    double abstractionSum = 0.0;                   // mm over the routing subbasin

private:
    // A lake's water from its cells with the read-states flag, then over its cells.
    void PlaceWater(Reservoir& element) const;
    int SlotOfChannel(int i) const;
    // Subbasin slots a tributary channel carries: its members, then its own subbasin.
    void ChannelSlots(int i, std::vector<int>& slots) const;
    bool Substituted(int s, double& observed) const;
    void ServeIrrigation(int s);
    void SubtractInfiltration(int s);
    // The area (km2, of the zone grid) over which the flow of slot s is a depth: a subbasin's own
    // runoff over its cells, a routed subbasin's outflow over its cells upstream (times its area
    // factor).
    double SlotArea(int s) const;
    void MixSumTributary(int i, int M, double& weightSum);
    bool DrainsThroughConnection(const Channel& ch) const;
    void RouteChannel(int i, int M);
    void AddChannelOutflow(int i, double weightSum);
    void FinishOutflow(int T);
    void IrrigateAtOutlet(int T);
    // mm over subbasin T (what irrigation counts in) -> mm over the routing subbasin's area
    // divided by its area factor (the unit of its flow and reservoirs); 1 without area.
    double IrrigationToFlow(int T) const;
    // The volume the outlet reservoir gives the cells of subbasin T for their irrigation [m3]:
    // the reservoir share of the step, maxirrigFromReservoirs[0][T] [mm over subbasin T].
    double ReservoirIrrigationVolume(int T) const;
    void Abstract(int T, bool irrigation, long year, long month, long day, long hour);
    // Takes X [mm per step] from the outflow of routing subbasin slot T and its sub-intervals.
    void TakeFromTheSubIntervals(double X, int T);
    void PassReservoirs(int T, long year, long month, long day, long hour);
    void FillInflowSlot(int v, int T);
    void FillRiverflowEntries();

    std::vector<std::vector<double>> ownedFlow;  // the shift registers placed into flow[t][slot]
    std::vector<std::pair<int, int>> ownedSlots;   // (t, slot) of each, in the same order
    // Work arrays of the step, sized once the tables are known.
    std::vector<double> decay;         // [t] decay over the current travel time
    std::vector<double> mixingMass;    // [t] sum of weight * water * concentration of a SUMTRIB channel
    std::vector<double> resampleScratch;
    std::vector<double*> registerRows;  // [t] register of the slot being routed
    std::vector<double*> inflowRows;    // [t] channel flow rows
    std::vector<double*> translatedRows;     // [t] water leaving the translation of a sub-channel
    std::vector<double*> mainConcentrationRows, floodConcentrationRows;  // [t] tracer values of its storages
    std::vector<int> slotList;
    std::vector<Abstraction*> abstractionPointers;  // [1..N(AL)] for the reservoir elements
    int riverflowObject = 0;
    std::string inputDirectory, outputDirectory;
    LakeRaster raster;
};
