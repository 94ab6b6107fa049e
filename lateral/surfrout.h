#pragma once
#include <string>

#include "framework/teilmod.h"

class DiagnosticsLog;
class StatisticRegistry;

// Overland flow on the raster with flow-travel-time zones. Not built yet: it reads no
// section, stays inactive, has no runoff array and its operations do nothing.
class surfaceroutingclass : public teilmodellklasse {
public:
    // subSteps: sub-steps per time step. errorCode receives 0 or the code of a failure.
    surfaceroutingclass(int& errorCode, DiagnosticsLog* log, StatisticRegistry* registry,
                        int registryCapacity, const std::string& sectionName,
                        const SubModelSettings& settings, int subSteps);

    virtual void SetDumpOptions(bool dumpMode, bool closeAfterDump, bool repairAfterDump,
                                long maxDumpFiles);
    // The tracers and flow-time zones are set up with the module's computation; errorCode
    // receives 0.
    void InitTracers(int& errorCode, int count, TracerInfo* tracers, StatisticRegistry* registry,
                     int registryCapacity) override;
    // From the unsaturated zone: baseflow per tracer and subbasin (mm per step) and the
    // storage constants of direct runoff and interflow (minutes).
    virtual void SetBaseflowArray(double** baseflow);
    virtual void SetKelsqd(double* constants);
    virtual void SetKelsqi(double* constants);
    virtual void ReadStorageContent(const char* fileName, int readCode);
    // Its own runoff per tracer and subbasin (mm per step); null while inactive.
    virtual double** GetQg();
    virtual void BeginTimeStep(long hour, long day, long month, long year);
    virtual void EndTimeStep(long hour, long day, long month, long year);
    virtual void FlushStatistics();
    // storageFileWritten: an earlier module has created the storage content file.
    virtual void CloseModule(bool storageFileWritten);
};
