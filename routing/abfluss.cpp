#include "routing/abfluss.h"

abflussmodellklasse::abflussmodellklasse(int& errorCode, DiagnosticsLog* log, StatisticRegistry*,
                                         int, const std::string& sectionName,
                                         const SubModelSettings&, int, TracerInfo*, int)
    // Without settings the base reads no section: the module stays inactive.
    : teilmodellklasse(errorCode, log, sectionName, SubModelSettings{}, 0, false)
{
    ModuleName = sectionName;
}

// An inactive module keeps nothing of the other modules and has no lakes.
void abflussmodellklasse::SetQgLink(double**) {}

void abflussmodellklasse::InitLakeModel(bool) {}

void abflussmodellklasse::ConnectAndInitialize() {}

void abflussmodellklasse::SetIrrigationRecord(IrrigationRecord*) {}

void abflussmodellklasse::SetRiverflowTable(RiverflowTableEntry*) {}

void abflussmodellklasse::ReadStorageContent(const char*, int) {}

double** abflussmodellklasse::GetMaxIrrig() { return nullptr; }

double** abflussmodellklasse::GetMaxIrrigFromReservoirs() { return nullptr; }

double** abflussmodellklasse::GetRoutingTarget() { return nullptr; }

double** abflussmodellklasse::GetAbfrel() { return nullptr; }

void abflussmodellklasse::FlushStatistics() {}
