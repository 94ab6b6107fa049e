#include "app/defaultini_settings.h"

#include "setup/defaultini.h"

DefaultiniSettings::DefaultiniSettings(int& errorCode, DiagnosticsLog* log,
                                       const std::string& controlFile,
                                       StatisticRegistry* registry, int registryCapacity,
                                       int modelVariant, GridEntry* gridMemory)
    : settings(std::make_unique<defaultini>(errorCode, log, controlFile, registry,
                                            registryCapacity, modelVariant, gridMemory))
{
}

DefaultiniSettings::~DefaultiniSettings() = default;

void DefaultiniSettings::InitializeStepwise(int& done) { settings->InitializeStepwise(done); }

// The standard grids carry statistics once [standard_grids] is read; none is registered yet.
void DefaultiniSettings::CreateGridStatistics() {}

void DefaultiniSettings::GetGlobalSettings(GlobalSettings& global)
{
    settings->GetGlobalSettings(global);
}

// [SpinUp] is read with the hydrologic response units; until then a run has no SpinUp.
void DefaultiniSettings::CreateHRUs(int& spinUpSwitch, int& doTemperaturePreSpinUp,
                                    int& repeatCount, std::vector<HRUEntry*>& responseUnits)
{
    spinUpSwitch = 0;
    doTemperaturePreSpinUp = 0;
    repeatCount = 0;
    responseUnits.clear();
}

// The elevation model is read with the zone grid; until then there is no elevation.
double DefaultiniSettings::GetMaxElevation() { return 0.0; }

int DefaultiniSettings::ReadSubstepCount() { return settings->ReadSubstepCount(); }

RiverLinks& DefaultiniSettings::GetRiverLinks() { return settings->riverLinks; }

// The names of the exchanged grids belong to the external coupling, which is not read yet.
void DefaultiniSettings::ResolveExternalNames(StatisticRegistry*, int) {}

// Periodic, land-use and output grids are registered by the standard and variable grids of
// the start-up; none is registered yet.
void DefaultiniSettings::ReadPeriodicGrids(long, long, long, long, int) {}

void DefaultiniSettings::UpdateLanduseParamsTheta(long, long, long, long, int) {}

void DefaultiniSettings::WriteStandardGrids(long, long, long, long) {}

void DefaultiniSettings::WriteVariableGrids(long, long, long, long) {}

void DefaultiniSettings::ResetGridStatistics() {}

void DefaultiniSettings::AddGridStatistics() {}

void DefaultiniSettings::StoreGridStatistics(long, long, long, long) {}

void DefaultiniSettings::FlushGridStatistics() {}

// [ExternalCoupling] is not read yet: a run is never coupled, and the time loop asks nothing
// else of the coupling.
bool DefaultiniSettings::IsCouplingActive() { return false; }

char DefaultiniSettings::GetCouplingModeChar() { return settings->couplingIntervalLetter; }

std::string DefaultiniSettings::GetSemaphoreFile() { return std::string(); }

long DefaultiniSettings::GetCouplingWaitInterval() { return settings->couplingWaitInterval; }

void DefaultiniSettings::ReadExternalGrids(long, long, long, long) {}

bool DefaultiniSettings::HasExternalGWTable() { return false; }

int DefaultiniSettings::GetExternalTimeStep() { return 0; }

void DefaultiniSettings::AccumulateExternalGrids() {}

void DefaultiniSettings::WriteExternalGrids(long, long, long, long, int, int, int, int) {}

std::string DefaultiniSettings::GetInformSemaphoreFile() { return std::string(); }

std::string DefaultiniSettings::GetInformSemaphoreContent() { return std::string(); }

void DefaultiniSettings::SetMode(int mode) { settings->SetMode(mode); }

void DefaultiniSettings::SetEndDate(long year, long month, long day, long hour)
{
    settings->SetEndDate(year, month, day, hour);
}

void DefaultiniSettings::DeleteModule() { settings->DeleteModule(); }
