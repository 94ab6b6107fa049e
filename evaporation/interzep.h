#pragma once
#include <string>

#include "framework/teilmod.h"

class DiagnosticsLog;
class StatisticRegistry;

// Interception storage of the canopy, with snow interception for methods above 10. Not built
// yet: it reads no section, stays inactive (method 0) and its step operations do nothing.
class interzeptionsmodellklasse : public teilmodellklasse {
public:
    // errorCode receives 0 or the code of a failure.
    interzeptionsmodellklasse(int& errorCode, DiagnosticsLog* log, StatisticRegistry* registry,
                              int registryCapacity, const std::string& sectionName,
                              const SubModelSettings& settings);

    // 1, 2, 11, 12, 21, 22, 31 or 32 when active, else 0.
    virtual int GetMethod();
    // The tracers are set up with the module's computation; errorCode receives 0.
    void InitTracers(int& errorCode, int count, TracerInfo* tracers, StatisticRegistry* registry,
                     int registryCapacity) override;
    virtual void FlushStatistics();

    // Rain/snow thresholds of the snow model for the canopy snow (methods above 10).
    double transzone = 0.0;  // K, width of the transition range
    double T0R = 0.0;        // degC, threshold temperature
};
