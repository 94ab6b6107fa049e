// The command state of a run: made equal on every process at the start of each step, turned
// into the Ctrl-C menu on process 0 after a Ctrl-C, and acted on.
#include <cctype>
#include <cstdlib>
#include <iostream>
#include <mpi.h>

#include "app/model_application.h"
#include "app/run_settings.h"
#include "app/point_output.h"
#include "evaporation/evapotranspiration_module.h"
#include "evaporation/radiation_correction.h"
#include "evaporation/interception_module.h"
#include "framework/diagnostics_log.h"
#include "framework/signal_handling.h"
#include "lateral/groundwater/groundwater_module.h"
#include "lateral/irrigation/irrigation_module.h"
#include "lateral/silting_up/silting_up_module.h"
#include "lateral/surface_routing/surface_routing_module.h"
#include "meteo/interpolation/meteo_interpolation.h"
#include "meteo/superposition/regional_superposition.h"
#include "routing/routing_module.h"
#include "snow/snow_module.h"
#include "soil/soil_module.h"

namespace {

const char* const Menu =
    "SKIP: \n\nCtrl-C: cancel the model? \n0 = no (continue)\n1 = cancel with next interval "
    "(writing all grids and buffers)\n2 = cancel now without saving buffers!\n3 = flush buffers "
    "and go on\n\nchoose one of the above options: ";

}  // namespace

// Maximum of the command states of all processes, known to every process.
int ModelApplication::ReduceCommandState() const
{
    const int local = TerminationSignal() != 0 ? EndBySignal : commandState;
    int result = 0;
    MPI_Reduce(&local, &result, 1, MPI_INT, MPI_MAX, 0, MPI_COMM_WORLD);
    MPI_Bcast(&result, 1, MPI_INT, 0, MPI_COMM_WORLD);
    return result;
}

// A Ctrl-C on any process shows the menu on process 0; a state other than 1 that is pending
// at the start of a step is dropped, but for a signal to end the run.
void ModelApplication::SynchroniseCommand()
{
    const int pending = ReduceCommandState();
    commandState = NothingToDo;
    if (pending == CtrlCPressed && rank == 0) commandState = ShowMenu();
    if (pending == EndBySignal) commandState = EndBySignal;
    commandState = ReduceCommandState();
}

int ModelApplication::ShowMenu()
{
    LogEntry(Menu);
    return ReadMenuChoice();
}

// One character, white space skipped: a digit gives its value, anything else and a closed
// or empty console give 0. A Ctrl-C whose standard input has ended (a batch job, a signal
// sent by another program) can never be answered: it ends the run as a signal to end it does.
int ModelApplication::ReadMenuChoice()
{
    std::istream& console = environment.console ? *environment.console : std::cin;
    char choice = 0;
    if (!(console >> choice)) return !environment.console && console.eof() ? EndBySignal : NothingToDo;
    return std::isdigit(static_cast<unsigned char>(choice)) ? choice - '0' : NothingToDo;
}

void ModelApplication::ActOnCommand()
{
    switch (commandState) {
    case NothingToDo: return;
    case CtrlCPressed: CancelWithNextInterval(); break;
    case EndBySignal:
        LogEntry("WARNING: the run was asked to end by a signal: it ends after this step, with its statistics "
                 "and grids written");
        endedBySignal = true;
        CancelWithNextInterval();
        break;
    case StopWithoutSaving: StopProcess();
    case FlushAndGoOn:
        FlushAllStatistics();
        commandState = NothingToDo;
        break;
    default: commandState = NothingToDo; break;
    }
    InstallCtrlCHandler();
}

// The inputs end after the current record, so that the run completes this step and ends.
void ModelApplication::CancelWithNextInterval()
{
    for (std::size_t i = 1; i < interpolators.size(); ++i) interpolators[i]->SetEndToCurrentDate();
    if (interpolators.size() > 1) interpolators[1]->GetDate(stepHour, stepDay, stepMonth, stepYear);
    const long h = stepHour, d = stepDay, m = stepMonth, y = stepYear;
    radiationCorrection->SetEndDate(y, m, d, h);
    superposition->SetEndDate(y, m, d, h);
    evapotranspiration->SetEndDate(y, m, d, h);
    snow->SetEndDate(y, m, d, h);
    interception->SetEndDate(y, m, d, h);
    siltingUp->SetEndDate(y, m, d, h);
    irrigation->SetEndDate(y, m, d, h);
    soil->SetEndDate(y, m, d, h);
    surfaceRouting->SetEndDate(y, m, d, h);
    groundwater->SetEndDate(y, m, d, h);
    routing->SetEndDate(y, m, d, h);
    settings->SetEndDate(y, m, d, h);
    pointOutput->SetEndDate(y, m, d, h);
    commandState = Cancelled;
}

// Ends the process at once: no clearing of the run, no end-of-run files.
void ModelApplication::StopProcess()
{
    LogEntry("WARNING: program manually killed by pressing Ctrl-C and selecting 2!");
    if (environment.endProcess) environment.endProcess(StoppedExitStatus);
    std::exit(StoppedExitStatus);
}

void ModelApplication::FlushAtEndOfMonth()
{
    if (endFlag || interpolators.size() < 2) return;  // the clearing writes the last month
    long h = 0, d = 0, m = 0, y = 0;
    interpolators[1]->GetDate(h, d, m, y);
    if (m != stepMonth || y != stepYear) FlushAllStatistics();
}

void ModelApplication::FlushAllStatistics()
{
    for (std::size_t i = 1; i < interpolators.size(); ++i) interpolators[i]->FlushStatistics();
    superposition->FlushStatistics();
    evapotranspiration->FlushStatistics();
    snow->FlushStatistics();
    interception->FlushStatistics();
    siltingUp->FlushStatistics();
    irrigation->FlushStatistics();
    soil->FlushStatistics();
    surfaceRouting->FlushStatistics();
    groundwater->FlushStatistics();
    routing->FlushStatistics();
    settings->FlushGridStatistics();
    pointOutput->FlushAll();
}
