#pragma once
#include <string>

#include "framework/teilmod.h"

class DiagnosticsLog;
class StatisticRegistry;

// Regional superposition of interpolation results: per entity, grids combined from the
// results of several interpolators. Not built yet: it reads no section, stays inactive and
// its step operations do nothing.
class RegionalSuperposition : public teilmodellklasse {
public:
    // Throws its failures itself; errorCode is set to 0.
    RegionalSuperposition(int& errorCode, DiagnosticsLog* log, StatisticRegistry* registry,
                          int registryCapacity, const std::string& sectionName,
                          const SubModelSettings& settings);

    virtual void WriteResults();
    virtual void FlushStatistics();
};
