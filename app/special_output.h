#pragma once
#include <string>

#include "framework/teilmod.h"

class DiagnosticsLog;
class StatisticRegistry;

// Point output: time series of chosen cells of any grid or stack, per block of
// [special_output]. Not built yet: it reads no section, stays inactive and collects and
// writes nothing.
class SpecialOutputClass : public teilmodellklasse {
public:
    static constexpr int OtherFailure = 104;

    // subSteps: sub-steps per time step. errorCode receives 0 or the code of a failure (104
    // for any other exception).
    SpecialOutputClass(int& errorCode, DiagnosticsLog* log, StatisticRegistry* registry,
                       int registryCapacity, const std::string& sectionName,
                       const SubModelSettings& settings, int subSteps);

    // inSubSteps 1: called inside the sub-step loop with its number subStep; 0 at the end of
    // the step (subStep 0).
    virtual void CollectValues(long hour, long day, long month, long year, int inSubSteps,
                               int subStep);
    virtual void FlushAll();
};
