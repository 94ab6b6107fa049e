#include "framework/signal_handling.h"

#include <atomic>
#include <unistd.h>

namespace {

// The run the handlers act on. Lock-free atomics, so that a handler may read them.
std::atomic<volatile std::sig_atomic_t*> currentCommandState{nullptr};
std::atomic<volatile std::sig_atomic_t* const*> currentFloatingPointStates{nullptr};
std::atomic<int> currentStateCount{0};
volatile std::sig_atomic_t terminationSignal = 0;

void SetDisposition(int signalNumber, void (*handler)(int), int flags = 0)
{
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
}

void WriteNotice(const char* text, std::size_t length)
{
    const ssize_t written = write(STDOUT_FILENO, text, length);
    (void)written;  // nothing more a handler can do when the console is gone
}

}  // namespace

void SetCurrentRun(volatile std::sig_atomic_t* commandState,
                   volatile std::sig_atomic_t* const* floatingPointStates, int stateCount)
{
    currentStateCount = 0;
    currentFloatingPointStates = floatingPointStates;
    currentCommandState = commandState;
    currentStateCount = floatingPointStates ? stateCount : 0;
}

void OnCtrlC(int)
{
    SetDisposition(SIGINT, SIG_IGN);
    volatile std::sig_atomic_t* state = currentCommandState.load();
    if (!state) {
        // No run to hand the menu to: Ctrl-C ends the process as it would without handler.
        SetDisposition(SIGINT, SIG_DFL);
        raise(SIGINT);
        return;
    }
    if (*state != 0) return;
    *state = 1;
    static const char notice[] = "\nCntr-C pressed! please wait...\n\n";
    WriteNotice(notice, sizeof notice - 1);
}

void OnFloatingPointError(int)
{
    SetDisposition(SIGFPE, OnFloatingPointError);
    volatile std::sig_atomic_t* const* states = currentFloatingPointStates.load();
    const int count = currentStateCount.load();
    if (!states || count < 1 || !states[0] || *states[0] != 0) return;
    for (int i = 0; i < count; ++i)
        if (states[i]) *states[i] = 1;
    static const char notice[] = "floating point error\n";
    WriteNotice(notice, sizeof notice - 1);
}

// Silent: the run says so in its WARNING at the end of the step. A notice here would also come
// when mpirun sends SIGTERM to the processes of a job that failed at start.
void OnTermination(int signalNumber) { terminationSignal = signalNumber; }

int TerminationSignal() { return terminationSignal; }

void InstallCtrlCHandler() { SetDisposition(SIGINT, OnCtrlC); }

void ResetCtrlCHandler() { SetDisposition(SIGINT, SIG_DFL); }

void IgnoreCtrlC() { SetDisposition(SIGINT, SIG_IGN); }

void InstallRunHandlers()
{
    SetDisposition(SIGINT, OnCtrlC);
    SetDisposition(SIGFPE, OnFloatingPointError);
}

// Interrupted reads and writes go on: the run only ends at the end of its step.
void InstallTerminationHandler() { SetDisposition(SIGTERM, OnTermination, SA_RESTART); }
