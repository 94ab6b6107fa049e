#pragma once
#include <memory>
#include <string>

class AgreedFailure;
class DiagnosticsLog;
struct RunEnvironment;

// The two diagnostics options of the command line. Only the last of each is an option; an
// earlier repetition is taken as a control file.
struct ProgramOptions {
    int diagnosticsLevel = 4;     // 0 FATAL .. 4 DEBUG
    std::string diagnosticsFile;  // empty: the log's default name
    int levelArgument = 0;        // index of the last "-diaglevel:" argument, 0 when absent
    int fileArgument = 0;         // index of the last "-diagfile:" argument, 0 when absent
};

// Scans arguments 1..argc-1 for "-diaglevel:<level>" and "-diagfile:<name>".
ProgramOptions ReadProgramOptions(int argc, char** argv);
// FATAL 0, ERROR 1, WARNING 2, INFO 3, DEBUG 4 in any case of the letters; anything else 4.
int DiagnosticsLevelOf(const std::string& text);
// Every argument is a control file except the two diagnostics options and any argument that
// contains "-dumpmode", "-closeAfterDump" or "-repairAfterDump".
bool IsControlFile(const ProgramOptions& options, int index, const std::string& argument);

// The start banner of five entries and the instance line (printed by processes other than 0).
void WriteStartBanner(DiagnosticsLog& log, int rank, int processCount);
// Every OpenMP thread of the process reports itself, then thread 0 the count.
void PrintOpenMPThreads(int rank);
// Rank 0 logs a WARNING for every process whose OpenMP threads may run on fewer cores than
// there are threads (its CPU affinity, as mpirun's default binding to one core leaves it).
// Called by every process together.
void WarnAboutThreadBinding(DiagnosticsLog& log, int rank, int processCount);
// Logs the usage and the dump options, then fails with code 2.
[[noreturn]] void FailWithUsage(DiagnosticsLog& log);

// Runs every control file of the command line as one model run, in order, with the signal
// handlers installed for each; returns the last run's result.
int RunControlFiles(DiagnosticsLog& log, int argc, char** argv, const ProgramOptions& options,
                    const RunEnvironment& environment);

// The top-level failure path: logs the code twice (unless there is no log), closes the log
// and aborts every process of the job with the code, once rank 0 has closed its log.
// agreed: how the processes agreed to end, null when the failure left no phase agreed.
[[noreturn]] void AbortProgram(std::unique_ptr<DiagnosticsLog>& log, int code, const AgreedFailure* agreed);
