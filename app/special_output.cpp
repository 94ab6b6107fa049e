#include "app/special_output.h"

SpecialOutputClass::SpecialOutputClass(int& errorCode, DiagnosticsLog* log, StatisticRegistry*,
                                       int, const std::string& sectionName,
                                       const SubModelSettings&, int subSteps)
    // Without settings the base reads no section: the module stays inactive.
    : teilmodellklasse(errorCode, log, sectionName, SubModelSettings{}, subSteps, false)
{
    ModuleName = sectionName;
}

void SpecialOutputClass::CollectValues(long, long, long, long, int, int) {}

void SpecialOutputClass::FlushAll() {}
