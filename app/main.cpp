// The kelvo program: starts MPI, keeps the diagnostics log and runs every control file of the
// command line as one model run; the last run's result is the exit status.
#include <cstdlib>
#include <exception>
#include <malloc.h>
#include <memory>
#include <mpi.h>

#include "app/model_application.h"
#include "app/program_entry.h"
#include "framework/diagnostics_log.h"
#include "framework/kelvo_error.h"
#include "framework/rank_zero.h"
#include "framework/signal_handling.h"

namespace {

constexpr int LargestKeptFree = 32 << 20;  // bytes; the largest mmap threshold glibc takes

}  // namespace

int main(int argc, char** argv)
{
    // A process that waits in a blocking MPI call yields its core to the threads that compute,
    // unless the launch chose otherwise (Open MPI reads this when it starts).
    setenv("OMPI_MCA_mpi_yield_when_idle", "1", 0);
    // Memory freed in the time loop stays with the process for the next step: giving the top
    // of the heap (or a large block) back to the system and taking it again at every step
    // costs page faults and a TLB flush on every core the process ran on, which on a virtual
    // machine is as dear as printing the grid that needed the memory.
    mallopt(M_TRIM_THRESHOLD, LargestKeptFree);
    mallopt(M_MMAP_THRESHOLD, LargestKeptFree);
    MPI_Init(&argc, &argv);
    int rank = 0;
    int processCount = 1;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &processCount);
    MPI_Barrier(MPI_COMM_WORLD);
    OpenFailureChannel();

    std::unique_ptr<DiagnosticsLog> log;
    try {
        const ProgramOptions options = ReadProgramOptions(argc, argv);
        log = std::make_unique<DiagnosticsLog>(options.diagnosticsFile, options.diagnosticsLevel);
        SetCurrentRun(nullptr, nullptr, 0);
        InstallTerminationHandler();
        WriteStartBanner(*log, rank, processCount);
        PrintOpenMPThreads(rank);
        WarnAboutThreadBinding(*log, rank, processCount);
        if (argc < 2) FailWithUsage(*log);

        RunEnvironment environment;
        // "Cancel now without saving buffers": the log is closed, MPI is not finalised.
        environment.endProcess = [&log](int status) {
            log.reset();
            std::exit(status);
        };
        const int result = RunControlFiles(*log, argc, argv, options, environment);
        *log << "exitcode " << result << "[end-entry]";
        *log << "o.k.\n\nthe end." << "[end-entry]";
        // mpirun ends a job that it was signalled to end soon after with SIGKILL, also while
        // its processes finalise: the log of a run ended by a signal is closed first.
        if (TerminationSignal() != 0) log.reset();
        MPI_Finalize();
        log.reset();
        return result;
    } catch (const AgreedFailure& failure) {
        AbortProgram(log, failure.code(), &failure);
    } catch (const KelvoError& error) {
        AbortProgram(log, error.code(), nullptr);
    } catch (const std::exception& error) {
        if (log) *log << "FATAL: " << error.what() << "[end-entry]";
        AbortProgram(log, OtherFailure, nullptr);
    }
}
