#include "lateral/surfrout.h"

surfaceroutingclass::surfaceroutingclass(int& errorCode, DiagnosticsLog* log, StatisticRegistry*,
                                         int, const std::string& sectionName,
                                         const SubModelSettings&, int subSteps)
    // Without settings the base reads no section: the module stays inactive.
    : teilmodellklasse(errorCode, log, sectionName, SubModelSettings{}, subSteps, false)
{
    ModuleName = sectionName;
}

// An inactive module keeps nothing of the other modules and writes no storage section.
void surfaceroutingclass::SetDumpOptions(bool, bool, bool, long) {}

void surfaceroutingclass::InitTracers(int& errorCode, int, TracerInfo*, StatisticRegistry*, int)
{
    errorCode = 0;
}

void surfaceroutingclass::SetBaseflowArray(double**) {}

void surfaceroutingclass::SetKelsqd(double*) {}

void surfaceroutingclass::SetKelsqi(double*) {}

void surfaceroutingclass::ReadStorageContent(const char*, int) {}

double** surfaceroutingclass::GetQg() { return nullptr; }

void surfaceroutingclass::BeginTimeStep(long, long, long, long) {}

void surfaceroutingclass::EndTimeStep(long, long, long, long) {}

void surfaceroutingclass::FlushStatistics() {}

void surfaceroutingclass::CloseModule(bool) {}
