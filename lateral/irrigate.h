#pragma once
#include <string>

#include "framework/teilmod.h"
#include "framework/zone_record.h"

class DiagnosticsLog;
class StatisticRegistry;
struct RiverflowTableEntry;

// Irrigation from groundwater and rivers. Not built yet: it reads no section, stays inactive,
// has no irrigation records and its operations do nothing. Routing runs on process 0 only, so
// on the other processes the routing arrays handed to the setters are null; the setters take
// them as they come and leave the run going.
class irrigationclass : public teilmodellklasse {
public:
    // errorCode receives 0 or the code of a failure.
    irrigationclass(int& errorCode, DiagnosticsLog* log, StatisticRegistry* registry,
                    int registryCapacity, const std::string& sectionName,
                    const SubModelSettings& settings);

    // The tracers are set up with the module's computation; errorCode receives 0.
    void InitTracers(int& errorCode, int count, TracerInfo* tracers, StatisticRegistry* registry,
                     int registryCapacity) override;
    // One record per subbasin when active, else null.
    virtual IrrigationRecord* GetIrrigationRecord();
    virtual void SetRiverflowTable(RiverflowTableEntry* table);
    virtual void SetQgLink(double** runoff);
    virtual void InitTracerLinks();
    // Routing's "maxirrig", "maxirrigFromReservoirs", "routing-target" and "abfrel".
    virtual void SetMaxIrrig(double** maxIrrig, double** maxIrrigFromReservoirs);
    virtual void SetRoutingTarget(int** targets);
    virtual void SetAbfrel(double** abfrel);
    virtual void FlushStatistics();
};
