// The irrigation module: water taken from groundwater, rivers or reservoirs and given to the
// cells of each irrigation type on its schedule.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "framework/zone_record.h"
#include "framework/sub_model.h"
#include "framework/zone_record.h"

class DiagnosticsLog;
class StatisticRegistry;
class ZonalStatistic;
struct RiverflowTableEntry;

// Irrigation from groundwater, reservoirs and rivers. Every step process 0 gathers the grids it
// needs, computes the water of every cell and the withdrawals over the whole raster, and
// scatters the irrigation amounts and the precipitation with the water added. Routing runs on
// process 0 only, so the other processes receive null routing arrays.
class IrrigationModule : public SubModel {
public:
    // errorCode receives 0 or the code of a failure. settings.irrigationTable: entries 0..count.
    IrrigationModule(int& errorCode, DiagnosticsLog* log, StatisticRegistry* registry,
                     int registryCapacity, const std::string& sectionName,
                     const SubModelSettings& settings);
    ~IrrigationModule() override;

    void InitTracers(int& errorCode, int count, TracerInfo* tracers, StatisticRegistry* registry,
                     int registryCapacity) override;
    void RunTimeStep(long hour, long day, long month, long year) override;
    void FreeStatisticItems() override;
    void DeleteModule() override;

    // One record per subbasin 0..n when active, else null.
    virtual IrrigationRecord* GetIrrigationRecord();
    virtual void SetRiverflowTable(RiverflowTableEntry* table);
    virtual void SetQgLink(double** runoff);
    virtual void InitTracerLinks();
    // Routing's "maxirrig", "maxirrigFromReservoirs", "routing-target" and "abfrel"; null fails
    // with 60 on process 0, where routing runs, and that failure reaches every process.
    virtual void SetMaxIrrig(double** maxIrrig, double** maxIrrigFromReservoirs);
    virtual void SetRoutingTarget(int** targets);
    virtual void SetAbfrel(double** abfrel);
    virtual void FlushStatistics();

private:
    enum GridName { Precipitation, Codes, MaxPumping, Amounts, SB, LOW, HIGH, ETR2ETP, RootDepth, GridCount };
    void Construct(StatisticRegistry* registry, int registryCapacity);
    bool Working() const { return active != 0 && SpinUpSwitch == 0; }
    // Failure 60 with message on process 0 when missing; the other processes follow.
    void RequireRoutingArray(bool missing, const std::string& message);
    // The grids are spread over several processes (else process 0 holds them whole).
    bool Distributed() const { return mpiSize > 1 && MPIRegions && MPIHelper; }
    // The grid of entry index over all rows on process 0 (a copy with several processes).
    double** Gathered(int index);
    // Scatters full (process 0) to every process's grid of entry index.
    void ScatterBack(int index, double** full);
    void ComputeOnProcessZero(double** full[GridCount], double** relCellArea);

    const IrrigationEntry* table = nullptr;  // borrowed, entries 0..count
    int gridIndex[GridCount] = {};
    int relCellAreaIndex = 0;
    std::string statisticFiles[2];  // groundwater, surface water
    int statisticCodes[2] = {};
    std::vector<ZoneRecord> groundwaterRecords, surfaceRecords;  // 0..zoneCount
    std::unique_ptr<ZonalStatistic> groundwaterStatistic, surfaceStatistic;
    std::vector<double**> soilTracerGrids;  // 1..m: "concstor_tracer_k_unsatzon_model"

    // Links of the model run (borrowed).
    RiverflowTableEntry* riverflowTable = nullptr;
    double** Qg = nullptr;  // kept, not read
    double** maxirrig = nullptr;
    double** maxirrigFromReservoirs = nullptr;
    int** routingTarget = nullptr;
    double** abfrel = nullptr;  // kept, not read
};
