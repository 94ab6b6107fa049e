#pragma once
#include <string>

#include "framework/teilmod.h"

class DiagnosticsLog;
class StatisticRegistry;
struct RiverflowTableEntry;

// Two-dimensional groundwater flow. Not built yet: it reads no section, stays inactive and
// its operations do nothing.
class gwflowclass : public teilmodellklasse {
public:
    // subSteps: sub-steps per time step. errorCode receives 0 or the code of a failure.
    gwflowclass(int& errorCode, DiagnosticsLog* log, StatisticRegistry* registry,
                int registryCapacity, const std::string& sectionName,
                const SubModelSettings& settings, int subSteps);

    // The tracers are set up with the module's computation; errorCode receives 0.
    void InitTracers(int& errorCode, int count, TracerInfo* tracers, StatisticRegistry* registry,
                     int registryCapacity) override;
    virtual void SetRiverflowTable(RiverflowTableEntry* table);
    virtual void SetQgLink(double** runoff);
    virtual void BeginTimeStep(long hour, long day, long month, long year);
    virtual void EndTimeStep(long hour, long day, long month, long year);
    virtual void FlushStatistics();
};
