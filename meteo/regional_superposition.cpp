#include "meteo/regional_superposition.h"

RegionalSuperposition::RegionalSuperposition(int& errorCode, DiagnosticsLog* log,
                                             StatisticRegistry*, int,
                                             const std::string& sectionName,
                                             const SubModelSettings&)
    // Without settings the base reads no section: the module stays inactive.
    : teilmodellklasse(errorCode, log, sectionName, SubModelSettings{}, 0, false)
{
    ModuleName = sectionName;
}

// The entities and their outputs come with the superposition's section.
void RegionalSuperposition::WriteResults() {}

void RegionalSuperposition::FlushStatistics() {}
