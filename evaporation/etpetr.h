#pragma once
#include <string>

#include "framework/teilmod.h"

class DiagnosticsLog;
class StatisticRegistry;

// Potential and real evapotranspiration. Not built yet: it reads no section, stays inactive
// and its step operations do nothing.
class verdunstungsmodellklasse : public teilmodellklasse {
public:
    // errorCode receives 0 or the code of a failure.
    verdunstungsmodellklasse(int& errorCode, DiagnosticsLog* log, StatisticRegistry* registry,
                             int registryCapacity, const std::string& sectionName,
                             const SubModelSettings& settings);

    // Hand-overs of start-up: grids of other modules (null when those are inactive).
    virtual void SetRadiationCorrectionGrid(double** grid);
    virtual void SetSnowStorageGrid(double** grid);  // solid snow storage, mm
    virtual void SetSnowMethod(int method);          // 0 when snow is inactive
    virtual void ReadLakeModelSection(const std::string& sectionName);

    virtual void PotentialETStep(long hour, long day, long month, long year);
    virtual void SnowEvaporationStep(long hour, long day, long month, long year);
    virtual void BeginRealET(long hour, long day, long month, long year);
    virtual void RunSubStep(long hour, long day, long month, long year);
    virtual void EndTimeStep(long hour, long day, long month, long year);
    virtual void FlushStatistics();
};
