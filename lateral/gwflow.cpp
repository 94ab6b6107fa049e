#include "lateral/gwflow.h"

gwflowclass::gwflowclass(int& errorCode, DiagnosticsLog* log, StatisticRegistry*, int,
                         const std::string& sectionName, const SubModelSettings&, int subSteps)
    // Without settings the base reads no section: the module stays inactive.
    : teilmodellklasse(errorCode, log, sectionName, SubModelSettings{}, subSteps, false)
{
    ModuleName = sectionName;
}

void gwflowclass::InitTracers(int& errorCode, int, TracerInfo*, StatisticRegistry*, int)
{
    errorCode = 0;
}

// An inactive module keeps nothing of the other modules.
void gwflowclass::SetRiverflowTable(RiverflowTableEntry*) {}

void gwflowclass::SetQgLink(double**) {}

void gwflowclass::BeginTimeStep(long, long, long, long) {}

void gwflowclass::EndTimeStep(long, long, long, long) {}

void gwflowclass::FlushStatistics() {}
