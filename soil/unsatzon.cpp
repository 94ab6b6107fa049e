/*
 * Provides the soil module in an inactive form: pointer getters answer null, the other getters
 * false or zero, and the step operations return without touching state. A caller has to test a
 * returned pointer before using it. PreSpinUpStep is the one operation that can refuse, and it
 * decides by IsHeatTransferActive.
 */
#include "soil/unsatzon.h"

// Only errorCode, the log, the section name and the sub-step count go on to the base; the
// settings, registry, link tables and river links are ignored.
unsatzonmodellklasse::unsatzonmodellklasse(int& errorCode, DiagnosticsLog* log, StatisticRegistry*,
                                           int, const std::string& sectionName,
                                           const SubModelSettings&, LinkCellTable&,
                                           LinkCellTable&, std::vector<RiverLink>&, int subSteps)
    // Without settings the base reads no section: the module stays inactive.
    : teilmodellklasse(errorCode, log, sectionName, SubModelSettings{}, subSteps, false)
{
    ModuleName = sectionName;
}

void unsatzonmodellklasse::DrainablePoreVolume() {}

void unsatzonmodellklasse::SetInputGrid(int) {}

void unsatzonmodellklasse::SetDumpOptions(bool, bool, bool, long) {}

bool unsatzonmodellklasse::IsHeatTransferActive() { return false; }

bool unsatzonmodellklasse::IsLayeredSnowActive() { return false; }

soil_entry* unsatzonmodellklasse::GetSnowPropertiesTable() { return nullptr; }

double unsatzonmodellklasse::GetTOffsetFreshSnow() { return 0.0; }

int unsatzonmodellklasse::GetStorageReadCode() { return 0; }

void unsatzonmodellklasse::InitTracers(int& errorCode, int, TracerInfo*, StatisticRegistry*, int)
{
    // Reports success whatever the tracer count; otherwise the caller would read the value
    // errorCode held before.
    errorCode = 0;
}

double** unsatzonmodellklasse::GetQBb() { return nullptr; }

double* unsatzonmodellklasse::GetKelsqd() { return nullptr; }

double* unsatzonmodellklasse::GetKelsqi() { return nullptr; }

double** unsatzonmodellklasse::GetQg() { return nullptr; }

RiverflowTableEntry* unsatzonmodellklasse::GetRiverflowTable() { return nullptr; }

const char* unsatzonmodellklasse::GetStorageFileName() { return nullptr; }

void unsatzonmodellklasse::SetRunoffPassThrough(int) {}

void unsatzonmodellklasse::prepareMPIReinfiltration() {}

void unsatzonmodellklasse::BeginTimeStep(long, long, long, long) {}

void unsatzonmodellklasse::EndTimeStep(long, long, long, long) {}

void unsatzonmodellklasse::AdjustToGroundwaterTable(int) {}

void unsatzonmodellklasse::PreSpinUpStep(long, long, long, long)
{
    // Asks the virtual method, so a derived class that answers true passes; here the answer is
    // false and Fatal receives 1040 whatever the date.
    if (!IsHeatTransferActive())
        Fatal("FATAL: heat transfer model not active in unsatzon_model. This is required for "
              "pre-SpinUp!",
              PreSpinUpWithoutHeatTransfer);
}

void unsatzonmodellklasse::FinishPreSpinUp() {}

void unsatzonmodellklasse::FlushStatistics() {}

// An inactive module has no storage section to write.
void unsatzonmodellklasse::CloseModule(bool) {}
