#include "lateral/irrigate.h"

irrigationclass::irrigationclass(int& errorCode, DiagnosticsLog* log, StatisticRegistry*, int,
                                 const std::string& sectionName, const SubModelSettings&)
    // Without settings the base reads no section: the module stays inactive.
    : teilmodellklasse(errorCode, log, sectionName, SubModelSettings{}, 0, false)
{
    ModuleName = sectionName;
}

void irrigationclass::InitTracers(int& errorCode, int, TracerInfo*, StatisticRegistry*, int)
{
    errorCode = 0;
}

IrrigationRecord* irrigationclass::GetIrrigationRecord() { return nullptr; }

// An inactive module keeps nothing of the other modules.
void irrigationclass::SetRiverflowTable(RiverflowTableEntry*) {}

void irrigationclass::SetQgLink(double**) {}

void irrigationclass::InitTracerLinks() {}

void irrigationclass::SetMaxIrrig(double**, double**) {}

void irrigationclass::SetRoutingTarget(int**) {}

void irrigationclass::SetAbfrel(double**) {}

void irrigationclass::FlushStatistics() {}
