/*
 * Passes the calls a model run makes on its settings object to a defaultini object that is created
 * in the constructor and owned here. Arguments and results go through unchanged, except that
 * ReadPeriodicGrids() drops its last argument and GetRiverLinks() hands out a member instead of
 * calling a method. Nothing is checked on the way, so preconditions and failures are those of
 * defaultini. Date arguments need care: most methods take the hour first, some the year first, and
 * since all are long the compiler accepts a mix-up.
 */
#include "app/defaultini_settings.h"

#include "setup/defaultini.h"

// make_unique forwards errorCode as the caller's own variable, not a copy, so a code stored there
// by defaultini can reach the caller. The log, registry and grid memory pointers are only handed
// on; nothing here frees them.
DefaultiniSettings::DefaultiniSettings(int& errorCode, DiagnosticsLog* log,
                                       const std::string& controlFile,
                                       StatisticRegistry* registry, int registryCapacity,
                                       int modelVariant, GridEntry* gridMemory)
    : settings(std::make_unique<defaultini>(errorCode, log, controlFile, registry,
                                            registryCapacity, modelVariant, gridMemory))
{
}

// Defined here because deleting the defaultini object needs its complete type, which
// setup/defaultini.h supplies.
DefaultiniSettings::~DefaultiniSettings() = default;

void DefaultiniSettings::InitializeStepwise(int& done) { settings->InitializeStepwise(done); }

void DefaultiniSettings::CreateGridStatistics() { settings->CreateGridStatistics(); }

void DefaultiniSettings::GetGlobalSettings(GlobalSettings& global)
{
    settings->GetGlobalSettings(global);
}

void DefaultiniSettings::CreateHRUs(int& spinUpSwitch, int& doTemperaturePreSpinUp,
                                    int& repeatCount, std::vector<HRUEntry*>& responseUnits)
{
    settings->CreateHRUs(spinUpSwitch, doTemperaturePreSpinUp, repeatCount, responseUnits);
}

double DefaultiniSettings::GetMaxElevation() { return settings->GetMaxElevation(); }

int DefaultiniSettings::ReadSubstepCount() { return settings->ReadSubstepCount(); }

// No copy is made, so the caller works on the links held by defaultini and must drop the reference
// before this object is destroyed.
RiverLinks& DefaultiniSettings::GetRiverLinks() { return settings->riverLinks; }

void DefaultiniSettings::ResolveExternalNames(StatisticRegistry* registry, int registryCapacity)
{
    settings->ResolveExternalNames(registry, registryCapacity);
}

// The re-reading of the standard grids does not depend on the interval of the step.
void DefaultiniSettings::ReadPeriodicGrids(long hour, long day, long month, long year, int)
{
    settings->ReadPeriodicGrids(hour, day, month, year);
}

void DefaultiniSettings::UpdateLanduseParamsTheta(long hour, long day, long month, long year,
                                                  int minutes, bool evapotranspirationActive,
                                                  double temperatureNodataBound)
{
    settings->UpdateLanduseParamsTheta(hour, day, month, year, minutes, evapotranspirationActive,
                                       temperatureNodataBound);
}

void DefaultiniSettings::WriteStandardGrids(long hour, long day, long month, long year)
{
    settings->WriteStandardGrids(hour, day, month, year);
}

void DefaultiniSettings::WriteVariableGrids(long hour, long day, long month, long year)
{
    settings->WriteVariableGrids(hour, day, month, year);
}

void DefaultiniSettings::ResetGridStatistics() { settings->ResetGridStatistics(); }

void DefaultiniSettings::AddGridStatistics() { settings->AddGridStatistics(); }

void DefaultiniSettings::StoreGridStatistics(long hour, long day, long month, long year)
{
    settings->StoreGridStatistics(hour, day, month, year);
}

void DefaultiniSettings::FlushGridStatistics() { settings->FlushGridStatistics(); }

bool DefaultiniSettings::IsCouplingActive() { return settings->IsCouplingActive(); }

// ModelApplication::SynchronisationDue() reads the letter: 'I' is due at every step, 'H', 'D', 'M'
// and 'Y' when that part of the date has changed, any other letter never.
char DefaultiniSettings::GetCouplingModeChar() { return settings->GetCouplingModeChar(); }

std::string DefaultiniSettings::GetSemaphoreFile() { return settings->GetSemaphoreFile(); }

// In milliseconds; WaitForFile() raises values below 1 to 1.
long DefaultiniSettings::GetCouplingWaitInterval() { return settings->GetCouplingWaitInterval(); }

// Year first, unlike WriteExternalGrids().
void DefaultiniSettings::ReadExternalGrids(long year, long month, long day, long hour)
{
    settings->ReadExternalGrids(year, month, day, hour);
}

bool DefaultiniSettings::HasExternalGWTable() { return settings->HasExternalGWTable(); }

int DefaultiniSettings::GetExternalTimeStep() { return settings->GetExternalTimeStep(); }

void DefaultiniSettings::AccumulateExternalGrids() { settings->AccumulateExternalGrids(); }

// The four flags are 1 where the date differs from the last synchronisation: from 31 January 23h
// to 1 February 0h, hour, day and month give 1 and year 0. At the end of the run all four are 1.
void DefaultiniSettings::WriteExternalGrids(long hour, long day, long month, long year, int newHour,
                                            int newDay, int newMonth, int newYear)
{
    settings->WriteExternalGrids(hour, day, month, year, newHour, newDay, newMonth, newYear);
}

std::string DefaultiniSettings::GetInformSemaphoreFile() { return settings->GetInformSemaphoreFile(); }

std::string DefaultiniSettings::GetInformSemaphoreContent()
{
    return settings->GetInformSemaphoreContent();
}

void DefaultiniSettings::SetMode(int mode) { settings->SetMode(mode); }

void DefaultiniSettings::SetEndDate(long year, long month, long day, long hour)
{
    settings->SetEndDate(year, month, day, hour);
}

// Closes the settings but keeps the defaultini object, which lives until the destructor runs.
void DefaultiniSettings::DeleteModule() { settings->DeleteModule(); }
