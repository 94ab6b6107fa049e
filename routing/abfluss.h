#pragma once
#include <string>

#include "framework/teilmod.h"

class DiagnosticsLog;
class StatisticRegistry;
struct IrrigationRecord;
struct RiverflowTableEntry;

// Discharge routing through channels, lakes and reservoirs to the subbasin outlets, on
// process 0. Not built yet: it reads no section, stays inactive, hands out no arrays and its
// operations do nothing.
class abflussmodellklasse : public teilmodellklasse {
public:
    // tracerCount, tracers: the run's tracer table; storageReadCode: that of the unsaturated
    // zone. errorCode receives 0 or the code of a failure.
    abflussmodellklasse(int& errorCode, DiagnosticsLog* log, StatisticRegistry* registry,
                        int registryCapacity, const std::string& sectionName,
                        const SubModelSettings& settings, int tracerCount, TracerInfo* tracers,
                        int storageReadCode);

    // Runoff per tracer and subbasin, mm per step.
    virtual void SetQgLink(double** runoff);
    // Lake grids and the lake-cell exchange; collective. The coupling flag is not used.
    virtual void InitLakeModel(bool canopyCoupled);
    virtual void ConnectAndInitialize();
    virtual void SetIrrigationRecord(IrrigationRecord* records);
    virtual void SetRiverflowTable(RiverflowTableEntry* table);
    virtual void ReadStorageContent(const char* fileName, int readCode);
    // Arrays for irrigation when active, else null.
    virtual double** GetMaxIrrig();
    virtual double** GetMaxIrrigFromReservoirs();
    virtual double** GetRoutingTarget();
    virtual double** GetAbfrel();
    virtual void FlushStatistics();
};
