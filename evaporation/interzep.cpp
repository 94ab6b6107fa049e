/*
 * Keeps the interception module switched off: the base class gets empty settings instead of the
 * caller's, and the operations return fixed results without touching their arguments, apart from
 * the error code.
 */
#include "evaporation/interzep.h"

interzeptionsmodellklasse::interzeptionsmodellklasse(int& errorCode, DiagnosticsLog* log,
                                                     StatisticRegistry*, int,
                                                     const std::string& sectionName,
                                                     const SubModelSettings&)
    // Without settings the base reads no section: the module stays inactive.
    : teilmodellklasse(errorCode, log, sectionName, SubModelSettings{}, 0, false)
{
    ModuleName = sectionName;
}

int interzeptionsmodellklasse::GetMethod() { return 0; }

void interzeptionsmodellklasse::InitTracers(int& errorCode, int, TracerInfo*, StatisticRegistry*,
                                            int)
{
    // Reports success, so callers that test the code go on, although the tracers stay as they
    // were.
    errorCode = 0;
}

void interzeptionsmodellklasse::FlushStatistics() {}
