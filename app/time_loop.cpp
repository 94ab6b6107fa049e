// The time loop of a model run: one pass per record of the meteorological input, every
// module called in a fixed order with an inner loop of sub-steps, and the SpinUp repetitions.
#include <mpi.h>

#include <limits>
#include <string>
#include <vector>


#include "app/model_application.h"
#include "app/run_settings.h"
#include "app/point_output.h"
#include "app/progress_line.h"
#include "evaporation/evapotranspiration_module.h"
#include "evaporation/radiation_correction.h"
#include "evaporation/interception_module.h"
#include "framework/diagnostics_log.h"
#include "framework/grid_memory.h"
#include "framework/kelvo_error.h"
#include "framework/rank_zero.h"
#include "lateral/groundwater/groundwater_module.h"
#include "lateral/irrigation/irrigation_module.h"
#include "lateral/silting_up/silting_up_module.h"
#include "lateral/surface_routing/surface_routing_module.h"
#include "meteo/interpolation/meteo_interpolation.h"
#include "meteo/precipitation_correction.h"
#include "meteo/superposition/regional_superposition.h"
#include "routing/routing_module.h"
#include "snow/snow_module.h"
#include "soil/soil_module.h"

namespace {

// Drives a model run from the first record to the end of the input. Each pass of run() dates the
// step, interpolates the inputs, calls the modules before, during and after the sub-steps of the
// soil, and only then reads the next record. The step methods share the date in stepHour to
// stepYear, so ReadStepDate() has to run before them. Reading on sets endFlag, which ends the loop
// unless RepeatForSpinUp() clears it again.
constexpr int MinutesPerDay = 1440;

}  // namespace

int ModelApplication::run()
{
    try {
        MPI_Comm_rank(MPI_COMM_WORLD, &rank);
        if (SpinUpSwitch > 0) {
            if (doTemperaturePreSpinUp > 0) TemperaturePreSpinUp();
            // With fewer than one repetition no time step is run: the temperature pre-SpinUp,
            // where it is switched on, is all that happens.
            if (repeatCnt < 1) {
                endFlag = 1;
                return commandState;
            }
        }
        if (endFlag) return commandState;
        int repetition = 1;
        ProgressLine progress(globalSettings.progressInterval);
        // Each step ends with the processes agreeing on whether one of them failed in it.
        do {
            RunCollectivePhase(log, [&] {
                SynchroniseCommand();
                ReadStepDate();
                if (settings->IsCouplingActive()) SynchroniseWithExternalModel();
                ActOnCommand();
                RunMeteorologicalInput();
                RunModulesBeforeSubSteps();
                RunSubSteps();
                EndTimeStep();
                if (log && progress.Due(stepHour, stepDay, stepMonth, stepYear))
                    *log << "simulated up to " << stepDay << "." << stepMonth << "." << stepYear << " " << stepHour
                         << ". h" << "[end-entry]";
                // Reading on comes after the modules and their output, because the interpolators
                // then hold the next record; the step itself keeps its own copy of the date.
                ReadNextRecords();
                // The check waits for a next record, so an input with a single record never gets
                // to it.
                if (!intervalsChecked && !endFlag) CheckModuleIntervals();
                FlushAtEndOfMonth();
                if (settings->IsCouplingActive()) WriteCouplingOutput();
                // Has to follow ReadNextRecords(), which sets endFlag, and precede the loop
                // condition, which reads it.
                RepeatForSpinUp(repetition);
            });
        } while (!endFlag);
        return commandState;
    } catch (const KelvoError&) {
        LogEntry("FATAL: Exception in Modellapplication::run() caught!");
        throw;
    }
}

// The current record of the first variable dates the step; without variables it is -9999.
void ModelApplication::ReadStepDate()
{
    if (interpolators.size() > 1) {
        interpolators[1]->GetDate(stepHour, stepDay, stepMonth, stepYear);
        return;
    }
    stepHour = stepDay = stepMonth = stepYear = MeteoInterpolation::NoDate;
}

// The names run parallel to the interpolators, so index i means the same variable in both lists,
// and the shorter list ends the search. Without a temperature the result is infinity, a bound that
// no finite value exceeds.
double ModelApplication::TemperatureNodataBound() const
{
    const std::vector<std::string>& names = globalSettings.meteoNames;
    for (std::size_t i = 1; i < interpolators.size() && i < names.size(); ++i)
        if (names[i] == "temperature") return interpolators[i]->nodataBound;
    return std::numeric_limits<double>::infinity();
}

// Turns the current records into the grids of the step. The regressions of methods 10 and 11 come
// before any interpolation, and the result grids are written last, after superposition and the
// precipitation correction.
void ModelApplication::RunMeteorologicalInput()
{
    const long h = stepHour, d = stepDay, m = stepMonth, y = stepYear;
    for (std::size_t i = 1; i < interpolators.size(); ++i)
        if (interpolators[i]->method == 10 || interpolators[i]->method == 11)
            interpolators[i]->ComputeStationRegression(0);
    const bool superposing = superposition->active > 0;
    // With superposition active the stations are left as they are and the grid is corrected once
    // the superposition has run. Without it the stations are corrected before the interpolation,
    // and the grid correction follows only in grid mode.
    if (!superposing) precipitationCorrection->CorrectStations();
    for (std::size_t i = 1; i < interpolators.size(); ++i) interpolators[i]->InterpolateTimeStep(h, d, m, y);
    superposition->RunTimeStep(h, d, m, y);
    if (superposing || precipitationCorrection->gridMode) precipitationCorrection->CorrectGrid();

    const bool evapotranspirationActive = evapotranspiration->IsActive() != 0;
    // The periodic grids and land-use parameters are advanced by the interval of the
    // evapotranspiration module, or by a whole day of 1440 minutes when that module is off.
    const int minutes = evapotranspirationActive ? evapotranspiration->GetTimeInterval() : MinutesPerDay;
    settings->ReadPeriodicGrids(h, d, m, y, minutes);
    settings->UpdateLanduseParamsTheta(h, d, m, y, minutes, evapotranspirationActive, TemperatureNodataBound());
    for (std::size_t i = 1; i < interpolators.size(); ++i) interpolators[i]->WriteResultGrid();
    superposition->WriteResults();
}

// Runs the modules that act once per step and opens the step of those that go on in RunSubSteps():
// soil, surface routing, evapotranspiration and groundwater get their begin call here, their
// sub-steps there and their end call in EndTimeStep().
void ModelApplication::RunModulesBeforeSubSteps()
{
    const long h = stepHour, d = stepDay, m = stepMonth, y = stepYear;
    radiationCorrection->RunTimeStep(h, d, m, y);
    evapotranspiration->PotentialETStep(h, d, m, y);
    irrigation->RunTimeStep(h, d, m, y);
    evapotranspiration->SnowEvaporationStep(h, d, m, y);
    // With snow interception the canopy takes the snow before the snow cover does.
    if (canopyCoupling) {
        interception->RunTimeStep(h, d, m, y);
        snow->ComputeTimeStep(h, d, m, y);
    } else {
        snow->ComputeTimeStep(h, d, m, y);
        interception->RunTimeStep(h, d, m, y);
    }
    siltingUp->RunTimeStep(h, d, m, y);
    soil->BeginTimeStep(h, d, m, y);
    surfaceRouting->BeginTimeStep(h, d, m, y);
    evapotranspiration->BeginRealET(h, d, m, y);
    groundwater->BeginTimeStep(h, d, m, y);
}

// Repeats the four coupled modules in a fixed order, as often as the soil asks for. The count is
// taken once, after the soil has begun its step, so a change during the loop has no effect on this
// step.
void ModelApplication::RunSubSteps()
{
    const long h = stepHour, d = stepDay, m = stepMonth, y = stepYear;
    const int subSteps = soil->GetSubStepCount();
    for (int j = 1; j <= subSteps; ++j) {
        soil->RunTimeStep(h, d, m, y);
        surfaceRouting->RunTimeStep(h, d, m, y);
        evapotranspiration->RunSubStep(h, d, m, y);
        groundwater->RunTimeStep(h, d, m, y);
        // Sub-steps are marked by 1 and their number j; EndTimeStep() makes the same call with 0
        // and 0 once the step is closed.
        pointOutput->CollectValues(h, d, m, y, 1, j);
    }
}

// Closes the step in the modules, then routes, then writes grids and points. Snow goes first
// because its glacier subbasins are handed to surface routing or soil before either of them is
// closed.
void ModelApplication::EndTimeStep()
{
    const long h = stepHour, d = stepDay, m = stepMonth, y = stepYear;
    snow->EndTimeStep(h, d, m, y);
    // The glacier runoff joins the runoff of the module whose Qg the routing reads.
    if (surfaceRouting->active > 0)
        surfaceRouting->SetGlacierRunoffWritten(snow->GlacierRunoffSubbasins());
    else
        soil->SetGlacierRunoffWritten(snow->GlacierRunoffSubbasins());
    soil->DrainablePoreVolume();
    soil->EndTimeStep(h, d, m, y);
    surfaceRouting->EndTimeStep(h, d, m, y);
    evapotranspiration->EndTimeStep(h, d, m, y);
    groundwater->EndTimeStep(h, d, m, y);
    routing->RunTimeStep(h, d, m, y);
    settings->WriteStandardGrids(h, d, m, y);
    settings->WriteVariableGrids(h, d, m, y);
    settings->ResetGridStatistics();
    settings->AddGridStatistics();
    settings->StoreGridStatistics(h, d, m, y);
    pointOutput->CollectValues(h, d, m, y, 0, 0);
}

// The run ends when every input is at its end; without inputs after one step.
void ModelApplication::ReadNextRecords()
{
    // All inputs read on before any is asked for its end, so they advance by the same number of
    // records.
    for (std::size_t i = 1; i < interpolators.size(); ++i) interpolators[i]->ReadNextRecord();
    // The run ends with the first input at its end: the others have no values for its variable.
    endFlag = interpolators.size() <= 1 ? 1 : 0;
    for (std::size_t i = 1; i < interpolators.size(); ++i)
        if (interpolators[i]->IsEndOfData() != 0) endFlag = 1;
}

// The modules keep their states: the next pass starts from those at the end of the last.
void ModelApplication::RepeatForSpinUp(int& repetition)
{
    // The count starts at 1: with repeatCnt = 3 the ends of passes 1 and 2 rewind the inputs, and
    // the end of pass 3 leaves endFlag set. A run ended by a signal is not started again.
    if (SpinUpSwitch != 1 || !endFlag || repeatCnt <= repetition || endedBySignal) return;
    if (log)
        *log << "INFO: SpinUp reached end of defined time range for run #" << repetition
             << ", resetting inputs and starting again now (repetition " << repetition + 1 << " of "
             << repeatCnt << ")" << "[end-entry]";
    endFlag = 0;
    for (std::size_t i = 1; i < interpolators.size(); ++i) {
        // The read after the rewind is needed because a step begins by taking its date from a
        // record already loaded.
        interpolators[i]->Rewind();
        interpolators[i]->ReadNextRecord();
    }
    if (gridMemoryTable) gridMemoryTable->StartNextPass();
    ++repetition;
}
