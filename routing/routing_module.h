// Discharge routing: the subbasins' runoff routed through channels, lakes, reservoirs and
// abstractions to the outlets, and compared with observed discharge.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "framework/discharge_statistic.h"
#include "framework/grid_memory.h"
#include "framework/sub_model.h"
#include "framework/zone_record.h"
#include "routing/observations/observed_discharge.h"
#include "routing/routing_description.h"
#include "routing/channels/routing_subbasin.h"

class DiagnosticsLog;
class StatisticRegistry;
struct RiverflowTableEntry;

// Discharge routing through the channels of the routing descriptions to the subbasin outlets,
// on process 0: reads "[routing_model]" and its descriptions, builds one routing subbasin per
// description, routes the initial discharges and, each step, the runoff of the subbasins and
// the inflows; writes the routed discharge and compares it with observed discharge. On the
// other processes it stays inactive.
class RoutingModule : public SubModel {
public:
    // tracerCount, tracers: the run's tracer table; storageReadCode: that of the unsaturated
    // zone (non-zero: no initial routing). errorCode receives 0 or the code of a failure.
    RoutingModule(int& errorCode, DiagnosticsLog* log, StatisticRegistry* registry,
                  int registryCapacity, const std::string& sectionName,
                  const SubModelSettings& settings, int tracerCount, TracerInfo* tracers,
                  int storageReadCode);
    ~RoutingModule() override;

    // Runoff per tracer and subbasin, mm per step (null: 43).
    virtual void SetQgLink(double** runoff);
    // The balance files of the reservoirs and abstractions, in the order of the descriptions,
    // for the check that no two outputs of the run share a file.
    std::vector<NamedOutput> ElementOutputFiles() const;
    // The storage content file the routing writes its section into, as written: the soil
    // model's name or, without one, the routing's own (see WriteStorageContent); none while
    // inactive. Known after ReadStorageContent.
    std::vector<NamedOutput> StorageContentFile() const;
    // On every process: takes process 0's lake activity, finds the grids of the lake-cell
    // exchange, counts the lake cells of every process and gathers them on process 0, which
    // places the lakes' water over them again. canopyCoupled: the interception model runs
    // before the snow model, which makes "snowcover_outflow" the first precipitation source.
    // Collective among the processes that take part (routing active and a "lake_codes"
    // grid, known alike on every process); no communication otherwise.
    virtual void InitLakeModel(bool canopyCoupled);
    // Process 0 hands the ponding water of the lake cells and its tracer concentrations to their
    // owners: at the start after the initial routing (which spreads each lake's water over its
    // cells once more), then after every step. Collective among the processes that take part in
    // the exchange.
    virtual void ReturnLakePonding();
    // Reads the lake activity and the read-states flag of the section when the grid memory
    // holds "lake_codes"; a SpinUp run keeps the lake model off.
    void ReadLakeModelSection(const char* section);
    // Lake cells owned by every process [0..processes-1] (empty without lake exchange).
    const std::vector<long>& LakeCellsPerProcess() const { return lakeCellsPerProcess; }
    // Channels filled from the runoff, internal inflows connected with their abstractions
    // (300..303), the initial discharges routed.
    virtual void ConnectAndInitialize();
    virtual void SetIrrigationRecord(IrrigationRecord* records);
    virtual void SetRiverflowTable(RiverflowTableEntry* table);
    // Keeps the name (null: none) for the writing at the end of the run and, unless the read
    // code is 0, 2 or 4, reads the routing section of the file (64, 71).
    virtual void ReadStorageContent(const char* fileName, int readCode);
    // Writes the routing section into a new file (the kept name or "storage.ftz" in the output
    // directory); a file that cannot be written costs a WARNING, not the run.
    virtual void WriteStorageContent();
    // Whether the release of the module created the storage content file.
    virtual bool StorageFileCreated() const { return storageFileCreated; }
    virtual void SetDischargeUnit(int unit);
    void RunTimeStep(long hour, long day, long month, long year) override;
    // Arrays for irrigation when active, else null.
    virtual double** GetMaxIrrig();
    virtual double** GetMaxIrrigFromReservoirs();
    virtual int** GetRoutingTarget();
    virtual double** GetAbfrel();
    // Radioactive tracers get their decay factors per step and per sub-interval; every tracer
    // one statistic of its routed concentration per subbasin. Only when active.
    void InitTracers(int& errorCode, int count, TracerInfo* tracers, StatisticRegistry* registry,
                     int registryCapacity) override;
    virtual void FlushStatistics();
    void DeleteModule() override;

    // Routing subbasins 1..D in description order (entry 0 empty).
    const std::vector<std::unique_ptr<RoutingSubbasin>>& RoutingSubbasins() const { return subbasins; }
    // Input array [t][slot]: after a step the routed discharge (mm per step) at every routing
    // subbasin's outlet and the runoff of the other subbasins; slots n+1.. the inflows.
    double** Input() { return inputRows.data(); }
    const std::vector<int>& ObservedColumns() const { return observedColumns; }
    const ObservedDischarge* Observed() const { return observed.get(); }
    // Discharge of subbasin k after the step in the statistics' unit (m3/s for unit 1, else mm).
    double SimulatedDischarge(int k) const;
    int InitialRoutingCount() const { return initialRoutings; }
    int ReadStates() const { return readStates; }
    int DischargeUnit() const { return dischargeUnit; }

    int substitution = 0;     // 1: observed discharge replaces simulated where observed
    int lakeExchange = 0;     // the section's activity flag, for the lake-cell exchange
    int lakeActivity = 0;     // "[lake_model]": 0 = no lake model; handed to the reservoirs
    double qmin = 0.0, qmax = 0.0;  // specific discharge range of the tables [l/s/km2]
    double wqIntervals = 0.0;
    int subIntervals = 0;
    // Largest number of intervals of a channel's table and of sub-intervals of a step.
    static constexpr long MaxTableIntervals = 100000;
    static constexpr long MaxSubIntervals = 100000;
    int statisticCode = 0;
    int rSquareOffset = 0;
    std::string statisticFileName, observedFileName;
    RoutingKeywordCounts totals;  // first pass over the descriptions

private:
    void Construct(StatisticRegistry* registry, int registryCapacity, int storageReadCode);
    void ReadSectionValues();
    void CheckObservedColumns();
    void FirstPass();
    void SecondPass();
    std::string CollectDescription(std::string& current);
    void BuildRoutingSubbasin(const std::string& text, int d);
    void CheckRoutingTree() const;
    void CheckEverySubbasinRouted() const;
    void RefuseElementNumbersGivenTwice() const;
    void SetUpStatistics(StatisticRegistry* registry, int registryCapacity);
    void ConnectInternalInflows();
    void RouteInitialDischarges();
    void CopyInputIntoSubIntervals();
    void TransferDemand();
    void WriteRoutedDischarge();
    void WriteTracerConcentrations();
    [[noreturn]] void ConnectionError(int code, const std::string& text) const;
    // Process 0 collects the values of the lake cells of every process (the precipitation
    // source into "PrecOnLakes"); every process takes part.
    void GatherLakeCells();

    int n = 0;                 // subbasins
    int m = 0;                 // tracers
    int totalInflows = 0;      // Z
    int totalAbstractions = 0; // A
    int readStates = 0;
    int dischargeUnit = 0;
    int initialRoutings = 0;
    long startDate[4] = {0, 0, 0, 0};  // year, month, day, hour of the run
    int registryIndex = -1;

    std::vector<std::unique_ptr<RoutingSubbasin>> subbasins;  // [1..D]
    ReservoirMap reservoirMap;    // every reservoir of the run by its number
    ConnectionMap connectionMap;  // subbasins whose outlet reservoir drains through a hydraulic channel
    std::vector<int> observedColumns;                      // [1..n]
    std::vector<std::vector<int>> routingTargetData;       // RoutingTarget [0..2]
    std::vector<int*> routingTarget;
    std::vector<std::vector<double>> abfrelData, maxirrigData, maxirrigFromReservoirsData;
    std::vector<double*> abfrel, maxirrig, maxirrigFromReservoirs;
    std::vector<char> irrigationServed;                    // [0..n]
    std::vector<double> irrigationOwed;                    // [0..n] mm over the subbasin
    std::vector<std::vector<double>> inputData;            // [t][0..n+Z+A+2]
    std::vector<double*> inputRows;
    std::vector<std::vector<double>> subIntervalData;      // [t * (S+1) + s][0..n+Z]
    std::vector<std::vector<double*>> subIntervalRows;     // [t][s]
    std::vector<double**> subIntervals_;                   // [t]
    std::vector<std::vector<double*>> channelRows;         // [t][0..n+Z]
    std::vector<double**> channels;                        // [t]
    std::vector<double> simulated;                         // [0..n] step values for the comparison

    double** runoffLink = nullptr;
    IrrigationRecord* irrigationRecords = nullptr;
    RiverflowTableEntry* riverflowTable = nullptr;
    std::unique_ptr<ObservedDischarge> observed;
    std::vector<ZoneRecord> statisticZones;
    std::unique_ptr<DischargeStatistic> statistic;
    StatisticRegistry* registry = nullptr;
    int observedRegistryIndex = -1;
    double** precOnLakes = nullptr;
    int precOnLakesEntry = 0;

    // Lake-cell exchange: grid-memory entries of the exchanged grids (0: absent).
    struct LakeExchangeEntries {
        int lake = 0, ponding = 0, transpiration = 0, surfaceFlux = 0, baseflow = 0, precipitation = 0;
        std::vector<int> concentration;  // [1..m]
    };
    std::string storageFileName;   // of the soil model; written at the end of the run
    bool storageFileNamed = false;
    bool storageFileCreated = false;
    int sectionActivity = 0;   // activity flag of the section, read on every process
    bool lakeCellsExchanged = false;
    LakeExchangeEntries lakeEntries;
    std::vector<long> lakeCellsPerProcess;
};
