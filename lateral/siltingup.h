#pragma once
#include <string>

#include "framework/teilmod.h"

class DiagnosticsLog;
class StatisticRegistry;

// Silting-up of the soil surface from user expressions. Not built yet: it reads no section,
// stays inactive and its operations do nothing.
class siltingupclass : public teilmodellklasse {
public:
    // errorCode receives 0 or the code of a failure.
    siltingupclass(int& errorCode, DiagnosticsLog* log, StatisticRegistry* registry,
                   int registryCapacity, const std::string& sectionName,
                   const SubModelSettings& settings);

    virtual void SetInputGrid(int canopyCoupled);
    // The tracers are set up with the module's computation; errorCode receives 0.
    void InitTracers(int& errorCode, int count, TracerInfo* tracers, StatisticRegistry* registry,
                     int registryCapacity) override;
    virtual void FlushStatistics();
};
