/*
 * Turns the command line into a sequence of model runs, with reports on processes and threads at
 * the start and a common way out on failure. ReadProgramOptions has to come first, because
 * RunControlFiles passes its recorded argument indices to IsControlFile to tell options from
 * control files. Each control file gets its own ModelApplication, to which the signal handlers are
 * attached only while it exists. A usage error leaves as a KelvoError, while AbortProgram logs a
 * code and ends the whole job.
 */
#include "app/program_entry.h"

#include <mpi.h>
#include <omp.h>
#include <sched.h>

#include <cstdio>
#include <iostream>
#include <vector>

#include "app/model_application.h"
#include "framework/diagnostics_log.h"
#include "framework/kelvo_error.h"
#include "framework/rank_zero.h"
#include "framework/signal_handling.h"

namespace {

constexpr int UsageError = 2;
// The value follows the colon directly within the same argument, as in "-diaglevel:INFO".
constexpr const char* LevelOption = "-diaglevel:";
constexpr const char* FileOption = "-diagfile:";

bool StartsWith(const std::string& text, const std::string& head)
{
    // compare copes with a text shorter than head: it then compares unequal, so no length test is
    // needed.
    return text.compare(0, head.size(), head) == 0;
}

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Detaches the signal handlers from a run that ends, also on the failure path.
class CurrentRun {
public:
    // Hands out pointers into the run, so the run has to outlive this object.
    explicit CurrentRun(ModelApplication& run)
    {
        SetCurrentRun(&run.commandState, run.FloatingPointStates(),
                      ModelApplication::FloatingPointModules);
    }
    ~CurrentRun() { SetCurrentRun(nullptr, nullptr, 0); }
    CurrentRun(const CurrentRun&) = delete;
    CurrentRun& operator=(const CurrentRun&) = delete;
};

}  // namespace

int DiagnosticsLevelOf(const std::string& text)
{
    // Only the letters a to z are converted, independent of the locale. The whole word must match:
    // "warning" gives 2, but "warn" falls through to 4, as does an empty text.
    std::string upper = text;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    static const char* const Levels[] = {"FATAL", "ERROR", "WARNING", "INFO", "DEBUG"};
    for (int level = 0; level < 5; ++level)
        if (upper == Levels[level]) return level;
    return 4;
}

ProgramOptions ReadProgramOptions(int argc, char** argv)
{
    ProgramOptions options;
    const std::string levelOption = LevelOption;
    const std::string fileOption = FileOption;
    // Argument 0 is the program's name. A later repetition overwrites both the value and the index
    // of an earlier one.
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i] ? argv[i] : "";
        if (StartsWith(argument, levelOption)) {
            options.diagnosticsLevel = DiagnosticsLevelOf(argument.substr(levelOption.size()));
            options.levelArgument = i;
        } else if (StartsWith(argument, fileOption)) {
            options.diagnosticsFile = argument.substr(fileOption.size());
            options.fileArgument = i;
        }
    }
    return options;
}

bool IsControlFile(const ProgramOptions& options, int index, const std::string& argument)
{
    // An absent option has index 0, which no argument scanned from 1 on can match.
    if (index == options.levelArgument || index == options.fileArgument) return false;
    return !Contains(argument, "-dumpmode") && !Contains(argument, "-closeAfterDump") &&
           !Contains(argument, "-repairAfterDump");
}

void WriteStartBanner(DiagnosticsLog& log, int rank, int processCount)
{
    log << "-------------------------------------------------------------------------------"
        << "[end-entry]";
    log << "Kelvo, a distributed, physically based hydrological catchment model" << "[end-entry]";
    log << "platform: Linux, MPI processes sharing the raster by rows, OpenMP threads in each"
        << "[end-entry]";
    log << "version 0.1" << "[end-entry]";
    log << "water balance of river catchments on a raster of square cells:\n"
           "meteorological interpolation, evapotranspiration, snow and glaciers,\n"
           "soil water and heat, groundwater, surface and discharge routing"
        << "[end-entry]";
    std::cout.flush();
    // Process 0 writes through the log, the others straight to the console. Instances count from
    // 1, so rank 2 of 4 processes reports itself as 3 of 4.
    if (rank == 0)
        log << "\n this is the MPI-Version of Kelvo, here is instance " << 1 << " of "
            << processCount << "[end-entry]";
    else
        std::printf("\n this is the MPI-Version of Kelvo, here is instance %d of %d\n", rank + 1,
                    processCount);
}

void PrintOpenMPThreads(int rank)
{
#pragma omp parallel
    {
        const int thread = omp_get_thread_num();
        std::printf("This is OpenMP thread %d\n", thread);
#pragma omp barrier
        // The barrier above lets every thread print its line before the total appears.
        // omp_get_num_threads has to be called inside the parallel region, as it returns 1
        // outside.
        if (thread == 0)
            std::printf("*** There are %d OpenMP threads total for MPI process %d\n",
                        omp_get_num_threads(), rank);
    }
    std::fflush(nullptr);
    std::cout.flush();
}

void WarnAboutThreadBinding(DiagnosticsLog& log, int rank, int processCount)
{
    cpu_set_t cores;
    CPU_ZERO(&cores);
    // The pair sent is the number of usable cores, or -1 if the affinity cannot be read, and the
    // number of threads.
    const int own[2] = {sched_getaffinity(0, sizeof(cores), &cores) == 0 ? CPU_COUNT(&cores) : -1,
                        omp_get_max_threads()};
    std::vector<int> all(2 * static_cast<std::size_t>(processCount));
    // Every process must take part before the others return below. On process 0 the pair of
    // process p lands at 2p and 2p + 1.
    MPI_Gather(own, 2, MPI_INT, all.data(), 2, MPI_INT, 0, MPI_COMM_WORLD);
    if (rank != 0) return;
    for (int process = 0; process < processCount; ++process) {
        const int count = all[2 * process], threads = all[2 * process + 1];
        // An unknown core count gives no warning. With 8 threads, 1 core is reported and 8 cores
        // are not.
        if (count < 0 || count >= threads) continue;
        log << "WARNING: the " << threads << " OpenMP threads of MPI process " << process << " are bound to "
            << count << (count == 1 ? " core" : " cores")
            << ": start the processes with a binding that gives each of them as many cores as it has threads "
               "(mpirun --bind-to none, or --map-by slot:PE=<threads>)"
            << "[end-entry]";
    }
}

void FailWithUsage(DiagnosticsLog& log)
{
    // Both texts are logged before the throw, since nothing after it is reached.
    log << "FATAL: \nusage: kelvovz[o]<32|64>|dadadeva64 <1-st cntrl-file> [<2-nd cntrl-file> ... "
           "[n-th cntrl-file]] [-diagfile:<diagnostics_file> "
           "[-diaglevel:<FATAL|ERROR|WARNING|INFO|DEBUG>]] [-dumpmode "
           "[-closeAfterDump|-repairAfterDump]]\n"
        << "[end-entry]";
    log << "INFO: \n-dumpmode: if soil moisture or soil temperatures or hydraulic head (all in "
           "Richards approach only) leave the expected range, a dumpfile is written containing "
           "the actual internal registers (can be used for debugging) "
        << "\n-closeAfterDump: Kelvo stops the program execution immediately (usefull to prevent "
           "the hard disk from being filled up with dumpfiles)"
        << "\n-repairAfterDump: let Kelvo try to repair the unexpected results, e.g. a soil "
           "temperature that is higher or lower than that of both neighboring soil layers will be "
           "set to the maxumum/minimum of the neighboring layers etc. Although the error is "
           "repaired it may well happen that the hard disk is flooded with other dump files."
        << "[end-entry]";
    throw KelvoError(UsageError);
}

int RunControlFiles(DiagnosticsLog& log, int argc, char** argv, const ProgramOptions& options,
                    const RunEnvironment& environment)
{
    int lastResult = 0;
    for (int i = 1; i < argc; ++i) {
        if (!IsControlFile(options, i, argv[i] ? argv[i] : "")) continue;
        // A fresh object per control file keeps the state of one run out of the next; it is
        // released at the end of each pass.
        auto run = std::make_unique<ModelApplication>(environment);
        run->init(&log, argc, argv, i);
        // Declared after run and so destroyed before it, also when run() throws: the handlers
        // never keep pointers to a deleted run. It also precedes InstallRunHandlers, so the
        // handlers find a current run from the start.
        const CurrentRun current(*run);
        lastResult = 0;
        InstallRunHandlers();
        lastResult = run->run();
        run->ClearMemory();
        // A signal to end the run ends the program: the later control files are not run.
        if (run->endedBySignal) break;
    }
    // Stays 0 if no argument was a control file.
    return lastResult;
}

void AbortProgram(std::unique_ptr<DiagnosticsLog>& log, int code, const AgreedFailure* agreed)
{
    // A failure may come before the log exists; the job is ended in either case.
    if (log) {
        *log << "FATAL: Exception " << code << " caught at top level!" << "[end-entry]";
        *log << "FATAL: Program aborted with exit code " << code << "[end-entry]";
    }
    EndJobAfterFailure(log, code, agreed);
}
