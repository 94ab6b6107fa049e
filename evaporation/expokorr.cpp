#include "evaporation/expokorr.h"

expokorrklasse::expokorrklasse(int& errorCode, DiagnosticsLog* log, StatisticRegistry*, int,
                               const std::string& sectionName, const SubModelSettings&)
    // Without settings the base reads no section: the module stays inactive.
    : teilmodellklasse(errorCode, log, sectionName, SubModelSettings{}, 0, false)
{
    ModuleName = sectionName;
}

double** expokorrklasse::GetRadiationCorrectionGrid() { return nullptr; }
