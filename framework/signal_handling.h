#pragma once
#include <csignal>

// Ctrl-C and floating-point signals while a model run exists. The handler of SIGINT does
// not stop the process: it sets the command state of the current run, which the time loop
// turns into its menu. File readers and writers put SIGINT back to the Ctrl-C handler or
// to its default action when their file work is done.

// The run the handlers act on: its command state and the floating-point-error states of its
// modules (the unsaturated zone's first; it decides whether the error is new). Pass nulls to
// detach the handlers from a run that ends.
void SetCurrentRun(volatile std::sig_atomic_t* commandState,
                   volatile std::sig_atomic_t* const* floatingPointStates, int stateCount);

void OnCtrlC(int signalNumber);
void OnFloatingPointError(int signalNumber);

// SIGTERM (a batch system's time limit, or mpirun ending the job on SIGTERM or SIGINT) does not
// stop the process at once: the handler records the signal, and the time loop ends the run after
// the current step, writing its statistics, with a non-zero result; no later control file is
// run, with a WARNING that says so. 0 while no such signal arrived.
void OnTermination(int signalNumber);
int TerminationSignal();
// Installs OnTermination for SIGTERM: the program entry does so at its start, so that a signal
// that arrives while a run is set up ends that run after its first step.
void InstallTerminationHandler();

void InstallCtrlCHandler();
void ResetCtrlCHandler();
// Ignores SIGINT while a file is read or written.
void IgnoreCtrlC();
// Installs OnCtrlC for SIGINT and OnFloatingPointError for SIGFPE.
void InstallRunHandlers();
