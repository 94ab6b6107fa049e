#pragma once
#include <string>

#include "framework/teilmod.h"

class DiagnosticsLog;
class StatisticRegistry;
struct soil_entry;

// Snow accumulation and melt, snow slides and glaciers. Not built yet: it reads no section,
// stays inactive (method 0, no snow storage grid) and its operations do nothing.
class schneemodellklasse : public teilmodellklasse {
public:
    // errorCode receives 0 or the code of a failure.
    schneemodellklasse(int& errorCode, DiagnosticsLog* log, StatisticRegistry* registry,
                       int registryCapacity, const std::string& sectionName,
                       const SubModelSettings& settings);

    virtual void SetRadiationCorrectionGrid(double** grid);
    // Solid snow storage (mm) when active, else null.
    virtual double** GetSnowStorageGrid();
    // The snow method when active, else 0.
    virtual int GetMethod();
    // canopyCoupled: the input is the throughfall of the canopy, else precipitation.
    virtual void SetInputGrid(bool canopyCoupled);
    virtual void ReadLakeModelSection(const std::string& sectionName);
    virtual void SetHeatTransfer(bool soilHeatTransfer);
    // The layered snow of the soil model: its switch, its snow property table and the
    // temperature offset of fresh snow (K).
    virtual void LinkLayeredSnow(bool layeredSnow, soil_entry* snowProperties,
                                 double freshSnowTemperatureOffset);
    virtual void SetDumpOptions(bool dumpMode, bool closeAfterDump, bool repairAfterDump,
                                long maxDumpFiles);
    // The tracers are set up with the module's computation; errorCode receives 0.
    void InitTracers(int& errorCode, int count, TracerInfo* tracers, StatisticRegistry* registry,
                     int registryCapacity) override;
    // Runoff per tracer and subbasin (mm per step), into which the glacier runoff goes.
    virtual void SetQgLink(double** runoff);
    virtual void ReadStorageContent(const char* fileName, int readCode);
    virtual void ComputeTimeStep(long hour, long day, long month, long year);
    // After the sub-steps: snow slides, glacier runoff and glacier update.
    virtual void EndTimeStep(long hour, long day, long month, long year);
    virtual void FlushStatistics();

    double transzone = 0.0;  // K, width of the rain/snow transition range
    double T0R = 0.0;        // degC, rain/snow threshold temperature
};
