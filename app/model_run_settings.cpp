/*
 * Forwards the calls of the model run to a ModelSettings object that this class creates and owns.
 * The run sees only the RunSettings interface, so it does not depend on the concrete settings
 * class. Almost every method passes its arguments on unchanged and adds no state or checks of its
 * own. The exceptions are the lookup of a grid's default value, which tests its index, and the
 * periodic reading, which drops one argument. The order of calls the run keeps, with the step-wise
 * start-up first, therefore applies directly to the inner object.
 */
#include "app/model_run_settings.h"

#include "setup/model_settings.h"

// The inner object is built in the initialiser list and writes its result into errorCode. The
// wrapper exists even after a failure, so the caller has to test the code before calling anything
// else.
ModelRunSettings::ModelRunSettings(int& errorCode, DiagnosticsLog* log,
                                   const std::string& controlFile,
                                   StatisticRegistry* registry, int registryCapacity,
                                   int modelVariant, GridEntry* gridMemory)
    : settings(std::make_unique<ModelSettings>(errorCode, log, controlFile, registry,
                                               registryCapacity, modelVariant, gridMemory))
{
}

// Defined here because destroying the unique_ptr needs the complete type ModelSettings, which the
// header only declares.
ModelRunSettings::~ModelRunSettings() = default;

// The inner object sets done through the reference; the caller repeats the call until it is no
// longer 0.
void ModelRunSettings::InitializeStepwise(int& done) { settings->InitializeStepwise(done); }

void ModelRunSettings::CreateGridStatistics() { settings->CreateGridStatistics(); }

void ModelRunSettings::GetGlobalSettings(GlobalSettings& global)
{
    settings->GetGlobalSettings(global);
}

void ModelRunSettings::CreateHRUs(int& spinUpSwitch, int& doTemperaturePreSpinUp,
                                  int& repeatCount, std::vector<HRUEntry*>& responseUnits)
{
    settings->CreateHRUs(spinUpSwitch, doTemperaturePreSpinUp, repeatCount, responseUnits);
}

// Looks up the default value of a standard grid and gives 0.0 for an index outside the list. With
// five grids, index 4 is the last valid one; 5 and -1 both give 0.0. The test for negative values
// has to come before the cast, which would turn -1 into a huge unsigned number.
double ModelRunSettings::UnreadGridValue(int index)
{
    const auto& controls = settings->standardGrids;
    return index >= 0 && static_cast<std::size_t>(index) < controls.size() ? controls[index].defaultValue : 0.0;
}

double ModelRunSettings::GetMaxElevation() { return settings->GetMaxElevation(); }

int ModelRunSettings::ReadSubstepCount() { return settings->ReadSubstepCount(); }

// Hands out the inner object's own member, so the reference is valid only as long as this settings
// object lives.
RiverLinks& ModelRunSettings::GetRiverLinks() { return settings->riverLinks; }

void ModelRunSettings::ResolveExternalNames(StatisticRegistry* registry, int registryCapacity)
{
    settings->ResolveExternalNames(registry, registryCapacity);
}

// The re-reading of the standard grids does not depend on the interval of the step.
void ModelRunSettings::ReadPeriodicGrids(long hour, long day, long month, long year, int)
{
    settings->ReadPeriodicGrids(hour, day, month, year);
}

void ModelRunSettings::UpdateLanduseParamsTheta(long hour, long day, long month, long year,
                                                int minutes, bool evapotranspirationActive,
                                                double temperatureNodataBound)
{
    settings->UpdateLanduseParamsTheta(hour, day, month, year, minutes, evapotranspirationActive,
                                       temperatureNodataBound);
}

void ModelRunSettings::WriteStandardGrids(long hour, long day, long month, long year)
{
    settings->WriteStandardGrids(hour, day, month, year);
}

void ModelRunSettings::WriteVariableGrids(long hour, long day, long month, long year)
{
    settings->WriteVariableGrids(hour, day, month, year);
}

void ModelRunSettings::ResetGridStatistics() { settings->ResetGridStatistics(); }

void ModelRunSettings::AddGridStatistics() { settings->AddGridStatistics(); }

void ModelRunSettings::StoreGridStatistics(long hour, long day, long month, long year)
{
    settings->StoreGridStatistics(hour, day, month, year);
}

void ModelRunSettings::FlushGridStatistics() { settings->FlushGridStatistics(); }

bool ModelRunSettings::IsCouplingActive() { return settings->IsCouplingActive(); }

char ModelRunSettings::GetCouplingModeChar() { return settings->GetCouplingModeChar(); }

std::string ModelRunSettings::GetSemaphoreFile() { return settings->GetSemaphoreFile(); }

long ModelRunSettings::GetCouplingWaitInterval() { return settings->GetCouplingWaitInterval(); }

// The date runs from year to hour here, while the other grid methods start with the hour. All four
// values are of type long, so the compiler does not notice a mix-up.
void ModelRunSettings::ReadExternalGrids(long year, long month, long day, long hour)
{
    settings->ReadExternalGrids(year, month, day, hour);
}

bool ModelRunSettings::HasExternalGWTable() { return settings->HasExternalGWTable(); }

int ModelRunSettings::GetExternalTimeStep() { return settings->GetExternalTimeStep(); }

void ModelRunSettings::AccumulateExternalGrids() { settings->AccumulateExternalGrids(); }

void ModelRunSettings::WriteExternalGrids(long hour, long day, long month, long year, int newHour,
                                          int newDay, int newMonth, int newYear)
{
    settings->WriteExternalGrids(hour, day, month, year, newHour, newDay, newMonth, newYear);
}

std::string ModelRunSettings::GetInformSemaphoreFile() { return settings->GetInformSemaphoreFile(); }

std::string ModelRunSettings::GetInformSemaphoreContent()
{
    return settings->GetInformSemaphoreContent();
}

void ModelRunSettings::SetMode(int mode) { settings->SetMode(mode); }

// Takes the year first, like ReadExternalGrids.
void ModelRunSettings::SetEndDate(long year, long month, long day, long hour)
{
    settings->SetEndDate(year, month, day, hour);
}

void ModelRunSettings::DeleteModule() { settings->DeleteModule(); }
