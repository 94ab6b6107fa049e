#pragma once
#include <string>

#include "framework/teilmod.h"

class DiagnosticsLog;
class StatisticRegistry;

// Correction of radiation and temperature for slope, aspect and shading. Not built yet: it
// reads no section, stays inactive, has no correction grid and its step does nothing.
class expokorrklasse : public teilmodellklasse {
public:
    // errorCode receives 0 or the code of a failure.
    expokorrklasse(int& errorCode, DiagnosticsLog* log, StatisticRegistry* registry,
                   int registryCapacity, const std::string& sectionName,
                   const SubModelSettings& settings);

    // The correction-factor grid "radiation_correction" when active (flag 1), else null.
    virtual double** GetRadiationCorrectionGrid();
};
