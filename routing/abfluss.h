#pragma once
#include <memory>
#include <string>
#include <vector>

#include "framework/routstatistic.h"
#include "framework/teilmod.h"
#include "framework/zone_record.h"
#include "routing/observed_discharge.h"
#include "routing/routing_description.h"
#include "routing/routing_subbasin.h"

class DiagnosticsLog;
class StatisticRegistry;
struct RiverflowTableEntry;

// Discharge routing through the channels of the routing descriptions to the subbasin outlets,
// on process 0: reads "[routing_model]" and its descriptions, builds one routing subbasin per
// description, routes the initial discharges and, each step, the runoff of the subbasins and
// the inflows; writes the routed discharge and compares it with observed discharge. On the
// other processes it stays inactive.
class abflussmodellklasse : public teilmodellklasse {
public:
    // tracerCount, tracers: the run's tracer table; storageReadCode: that of the unsaturated
    // zone (non-zero: no initial routing). errorCode receives 0 or the code of a failure.
    abflussmodellklasse(int& errorCode, DiagnosticsLog* log, StatisticRegistry* registry,
                        int registryCapacity, const std::string& sectionName,
                        const SubModelSettings& settings, int tracerCount, TracerInfo* tracers,
                        int storageReadCode);
    ~abflussmodellklasse() override;

    // Runoff per tracer and subbasin, mm per step (null: 43).
    virtual void SetQgLink(double** runoff);
    // Lake grids and the lake-cell exchange; collective. On one process the lakes read the
    // grids directly: nothing to exchange.
    virtual void InitLakeModel(bool canopyCoupled);
    // Reads the lake activity and the read-states flag of the section when the grid memory
    // holds "lake_codes"; a SpinUp run keeps the lake model off.
    void ReadLakeModelSection(const char* section);
    // Channels filled from the runoff, internal inflows connected with their abstractions
    // (300..303), the initial discharges routed.
    virtual void ConnectAndInitialize();
    virtual void SetIrrigationRecord(IrrigationRecord* records);
    virtual void SetRiverflowTable(RiverflowTableEntry* table);
    virtual void ReadStorageContent(const char* fileName, int readCode);
    virtual void SetDischargeUnit(int unit);
    void RunTimeStep(long hour, long day, long month, long year) override;
    // Arrays for irrigation when active, else null.
    virtual double** GetMaxIrrig();
    virtual double** GetMaxIrrigFromReservoirs();
    virtual int** GetRoutingTarget();
    virtual double** GetAbfrel();
    virtual void FlushStatistics();
    void DeleteModule() override;

    // Routing subbasins 1..D in description order (entry 0 empty).
    const std::vector<std::unique_ptr<routingclass>>& RoutingSubbasins() const { return subbasins; }
    // Input array [t][slot]: after a step the routed discharge (mm per step) at every routing
    // subbasin's outlet and the runoff of the other subbasins; slots n+1.. the inflows.
    double** Input() { return inputRows.data(); }
    const std::vector<int>& ObservedColumns() const { return observedColumns; }
    const ObservedDischarge* Observed() const { return observed.get(); }
    // Discharge of subbasin k after the step in the statistics' unit (m3/s for unit 1, else mm).
    double SimulatedDischarge(int k) const;
    int InitialRoutingCount() const { return initialRoutings; }
    // Whether the release wrote the routing section, creating the storage content file of this
    // run (process 0); later modules then append their sections to it.
    virtual bool StorageSectionWritten() const { return storageSectionWritten; }
    int ReadStates() const { return readStates; }
    int DischargeUnit() const { return dischargeUnit; }

    int substitution = 0;     // 1: observed discharge replaces simulated where observed
    int lakeExchange = 0;     // the section's activity flag, for the lake-cell exchange
    int lakeActivity = 0;     // "[lake_model]": 0 = no lake model; handed to the reservoirs
    double qmin = 0.0, qmax = 0.0;  // specific discharge range of the tables [l/s/km2]
    double wqIntervals = 0.0;
    int subIntervals = 0;
    int statisticCode = 0;
    int rSquareOffset = 0;
    std::string statisticFileName, observedFileName;
    RoutingKeywordCounts totals;  // first pass over the descriptions

private:
    void Construct(StatisticRegistry* registry, int registryCapacity, int storageReadCode);
    void ReadSectionValues();
    void FirstPass();
    void SecondPass();
    std::string CollectDescription(std::string& current);
    void BuildRoutingSubbasin(const std::string& text, int d);
    void CheckRoutingTree() const;
    void SetUpStatistics(StatisticRegistry* registry, int registryCapacity);
    void ConnectInternalInflows();
    void RouteInitialDischarges();
    void CopyInputIntoSubIntervals();
    void TransferDemand();
    void WriteRoutedDischarge();
    [[noreturn]] void ConnectionError(int code, const std::string& text) const;

    int n = 0;                 // subbasins
    int m = 0;                 // tracers
    int totalInflows = 0;      // Z
    int totalAbstractions = 0; // A
    int readStates = 0;
    int dischargeUnit = 0;
    int initialRoutings = 0;
    bool storageSectionWritten = false;  // set by the writer of the routing section
    long startDate[4] = {0, 0, 0, 0};  // year, month, day, hour of the run
    int registryIndex = -1;

    std::vector<std::unique_ptr<routingclass>> subbasins;  // [1..D]
    ReservoirMap reservoirMap;    // every reservoir of the run by its number
    ConnectionMap connectionMap;  // subbasins whose outlet reservoir drains through a hydraulic channel
    std::vector<int> observedColumns;                      // [1..n]
    std::vector<std::vector<int>> routingTargetData;       // RoutingTarget [0..2]
    std::vector<int*> routingTarget;
    std::vector<std::vector<double>> abfrelData, maxirrigData, maxirrigFromReservoirsData;
    std::vector<double*> abfrel, maxirrig, maxirrigFromReservoirs;
    std::vector<char> irrigationServed;                    // [0..n]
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
    std::unique_ptr<routstatistic> statistic;
    StatisticRegistry* registry = nullptr;
    int observedRegistryIndex = -1;
    double** precOnLakes = nullptr;
    int precOnLakesEntry = 0;
};
