#pragma once
#include <chrono>
#include <functional>
#include <memory>

#include "framework/kelvo_error.h"

class DiagnosticsLog;

// The failure path shared by all processes. Rank 0 alone writes the diagnostics log, so a
// failure must end the job only once rank 0 has written and closed it:
// - a failure of rank 0 ends the job from rank 0 (it tells the others so, and they wait);
// - a failure of another process is agreed on at the end of the collective phase in which
//   it happened, so that rank 0 logs which process failed with which code and ends the job
//   once the failing processes have written their own entries;
// - a process that fails while the others cannot reach that agreement (they wait in a
//   message of the phase) reports by itself, on its console and in its own diagnostics file,
//   and aborts the job.

// How a failure that left its phase ends the job.
enum class FailureEnding {
    ByRankZero,     // rank 0 failed itself: it logs, closes its log and aborts the job
    Together,       // agreed on: rank 0 logs, the failing processes report, rank 0 aborts
    ByThisProcess,  // no agreement was reached: this process reports and aborts
};

// A failure every process knows how to end; thrown on every process in place of the
// failure of the phase.
class AgreedFailure : public KelvoError {
public:
    AgreedFailure(int code, int failingRank, FailureEnding ending, bool ownFailure)
        : KelvoError(code), failingRank_(failingRank), ending_(ending), ownFailure_(ownFailure)
    {
    }
    int FailingRank() const { return failingRank_; }  // the lowest process that failed
    FailureEnding Ending() const { return ending_; }
    bool OwnFailure() const { return ownFailure_; }  // this process failed itself

private:
    int failingRank_;
    FailureEnding ending_;
    bool ownFailure_;
};

// The code of a failure that was no KelvoError (a standard exception).
constexpr int OtherFailure = 103;

// Prepares the communicator of the failure path. Collective: the program calls it once
// after starting MPI; a phase calls it at its start when the program has not.
void OpenFailureChannel();

// Runs work on rank 0 alone; a failure there reaches every process, which all throw its
// code (only rank 0 has written the entry; the others wait for rank 0 to end the job).
// Collective when size > 1.
void OnRankZero(int rank, int size, const std::function<void()>& work);

// How long a failing process waits for the others to agree before it reports by itself.
constexpr std::chrono::seconds AgreementPatience{30};

// Runs one phase that every process enters together (start-up step, construction of a
// module, time step). A failure inside it, on any process, is agreed on at its end: every
// process then throws an AgreedFailure with the code of the lowest failing process, and
// rank 0 logs which process that was. A standard exception counts as code 103 after a
// "FATAL: " entry of its text. Collective when there is more than one process.
void RunCollectivePhase(DiagnosticsLog* log, const std::function<void()>& phase,
                        std::chrono::milliseconds patience = AgreementPatience);

// The end of the top-level failure path: ends the job with the code of the failure once
// rank 0 has closed its log (log may be empty). ending is that of an AgreedFailure, or
// null for a failure that no phase agreed on.
[[noreturn]] void EndJobAfterFailure(std::unique_ptr<DiagnosticsLog>& log, int code,
                                     const AgreedFailure* agreed,
                                     std::chrono::milliseconds patience = AgreementPatience);
