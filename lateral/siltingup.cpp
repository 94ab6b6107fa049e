#include "lateral/siltingup.h"

siltingupclass::siltingupclass(int& errorCode, DiagnosticsLog* log, StatisticRegistry*, int,
                               const std::string& sectionName, const SubModelSettings&)
    // Without settings the base reads no section: the module stays inactive.
    : teilmodellklasse(errorCode, log, sectionName, SubModelSettings{}, 0, false)
{
    ModuleName = sectionName;
}

void siltingupclass::SetInputGrid(int) {}

void siltingupclass::InitTracers(int& errorCode, int, TracerInfo*, StatisticRegistry*, int)
{
    errorCode = 0;
}

void siltingupclass::FlushStatistics() {}
