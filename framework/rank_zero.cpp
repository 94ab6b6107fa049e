#include "framework/rank_zero.h"

#include <cstdlib>
#include <exception>
#include <mpi.h>
#include <thread>
#include <vector>

#include "framework/diagnostics_log.h"

namespace {

constexpr int NoticeTag = 1;  // rank 0 to the others: "I failed with this code and end the job"
constexpr std::chrono::milliseconds PollInterval{2};
// How long a process that rank 0 is about to end waits before it ends the job itself.
constexpr std::chrono::seconds EndPatience{120};

// The failure path talks on a communicator of its own, so that its messages never meet
// those of a phase that the processes left at different points.
struct FailureChannel {
    MPI_Comm comm = MPI_COMM_NULL;
    int noticeCode = 0;                // the buffer of rank 0's notices
    std::vector<MPI_Request> notices;  // never completed: the job ends right after
};

FailureChannel& Channel()
{
    static FailureChannel channel;
    return channel;
}

// Lowest failing rank (the world size when none failed) and its code; the layout of
// MPI_2INT for MPI_MINLOC.
struct Agreement {
    int rank;
    int code;
};

int WorldRank()
{
    int rank = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    return rank;
}

int WorldSize()
{
    int size = 1;
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    return size;
}

using Clock = std::chrono::steady_clock;

// Rank 0 tells every other process that it failed and ends the job.
void SendNotice(int code)
{
    FailureChannel& channel = Channel();
    if (channel.comm == MPI_COMM_NULL || !channel.notices.empty()) return;
    channel.noticeCode = code;
    for (int rank = 1; rank < WorldSize(); ++rank) {
        channel.notices.emplace_back();
        MPI_Isend(&channel.noticeCode, 1, MPI_INT, rank, NoticeTag, channel.comm, &channel.notices.back());
    }
}

bool ReceiveNotice(int& code)
{
    FailureChannel& channel = Channel();
    if (channel.comm == MPI_COMM_NULL) return false;
    int arrived = 0;
    MPI_Iprobe(0, NoticeTag, channel.comm, &arrived, MPI_STATUS_IGNORE);
    if (arrived) MPI_Recv(&code, 1, MPI_INT, 0, NoticeTag, channel.comm, MPI_STATUS_IGNORE);
    return arrived != 0;
}

bool Completed(MPI_Request& request)
{
    int done = 0;
    MPI_Test(&request, &done, MPI_STATUS_IGNORE);
    return done != 0;
}

enum class Outcome { Completed, RankZeroFailed, TimedOut };

// Waits, keeping the request in progress, until it completes (when given), rank 0's notice
// arrives (when watched for) or the patience is used up.
Outcome Await(MPI_Request* request, bool watchNotice, int& noticeCode, std::chrono::milliseconds patience)
{
    const Clock::time_point deadline = Clock::now() + patience;
    for (;;) {
        if (request && *request != MPI_REQUEST_NULL && Completed(*request)) return Outcome::Completed;
        if (watchNotice && ReceiveNotice(noticeCode)) return Outcome::RankZeroFailed;
        if (Clock::now() >= deadline) return Outcome::TimedOut;
        std::this_thread::sleep_for(PollInterval);
    }
}

[[noreturn]] void Abort(int code)
{
    MPI_Abort(MPI_COMM_WORLD, code);
    std::_Exit(code);
}

// A process other than rank 0 waits for rank 0 to end the job, keeping its part of the
// closing barrier in progress; should the end not come, it reports by itself and ends the job.
[[noreturn]] void WaitForTheEnd(std::unique_ptr<DiagnosticsLog>& log, int code, MPI_Request* closing)
{
    const Clock::time_point deadline = Clock::now() + EndPatience;
    while (Clock::now() < deadline) {
        if (closing && *closing != MPI_REQUEST_NULL) Completed(*closing);
        std::this_thread::sleep_for(PollInterval);
    }
    if (log) log->ReportOwnFailure();
    Abort(code);
}

}  // namespace

void OpenFailureChannel()
{
    FailureChannel& channel = Channel();
    if (channel.comm == MPI_COMM_NULL) MPI_Comm_dup(MPI_COMM_WORLD, &channel.comm);
}

void OnRankZero(int rank, int size, const std::function<void()>& work)
{
    int failure = 0;
    if (rank == 0) {
        try {
            work();
        } catch (const KelvoError& error) {
            failure = error.code();
        }
    }
    if (size > 1) MPI_Bcast(&failure, 1, MPI_INT, 0, MPI_COMM_WORLD);
    if (failure == 0) return;
    if (rank == 0) throw KelvoError(failure);
    throw AgreedFailure(failure, 0, FailureEnding::ByRankZero, false);
}

void RunCollectivePhase(DiagnosticsLog* log, const std::function<void()>& phase,
                        std::chrono::milliseconds patience)
{
    const int size = WorldSize();
    if (size > 1) OpenFailureChannel();
    int code = 0;
    std::exception_ptr failure;
    try {
        phase();
    } catch (const AgreedFailure&) {
        throw;  // agreed on already, in an inner phase or by rank 0's broadcast
    } catch (const KelvoError& error) {
        code = error.code();
        failure = std::current_exception();
    } catch (const std::exception& error) {
        if (log) *log << "FATAL: " << error.what() << "[end-entry]";
        code = OtherFailure;
        failure = std::make_exception_ptr(KelvoError(OtherFailure));
    }
    const int rank = WorldRank();
    // Rank 0 has its own entries: it ends the job without waiting for anyone.
    if (failure && (size == 1 || rank == 0)) std::rethrow_exception(failure);
    if (size == 1) return;

    const Agreement own{failure ? rank : size, code};
    Agreement agreed{size, 0};
    MPI_Request request = MPI_REQUEST_NULL;
    MPI_Iallreduce(&own, &agreed, 1, MPI_2INT, MPI_MINLOC, Channel().comm, &request);
    if (!failure) {
        MPI_Wait(&request, MPI_STATUS_IGNORE);
        if (agreed.rank == size) return;
        if (rank == 0 && log)
            *log << "FATAL: process " << agreed.rank << " failed with error code " << agreed.code
                 << "; its own entries are in " << log->FileNameOfRank(agreed.rank) << "[end-entry]";
        throw AgreedFailure(agreed.code, agreed.rank, FailureEnding::Together, false);
    }
    int noticeCode = 0;
    switch (Await(&request, true, noticeCode, patience)) {
        case Outcome::Completed:
            throw AgreedFailure(agreed.code, agreed.rank, FailureEnding::Together, true);
        case Outcome::RankZeroFailed:
            throw AgreedFailure(noticeCode, 0, FailureEnding::ByRankZero, true);
        case Outcome::TimedOut:
            break;
    }
    throw AgreedFailure(code, rank, FailureEnding::ByThisProcess, true);
}

void EndJobAfterFailure(std::unique_ptr<DiagnosticsLog>& log, int code, const AgreedFailure* agreed,
                        std::chrono::milliseconds patience)
{
    const int rank = WorldRank();
    const bool together = agreed && agreed->Ending() == FailureEnding::Together;
    if (WorldSize() == 1) {
        log.reset();
        Abort(code);
    }
    FailureChannel& channel = Channel();
    if (rank == 0) {
        if (!together) SendNotice(code);
        log.reset();
        // The processes that failed write their own entries before the job ends.
        if (together) {
            MPI_Request closing = MPI_REQUEST_NULL;
            MPI_Ibarrier(channel.comm, &closing);
            int unused = 0;
            Await(&closing, false, unused, patience);
        }
        Abort(code);
    }

    FailureEnding ending = agreed ? agreed->Ending() : FailureEnding::ByThisProcess;
    if (!agreed) {
        int noticeCode = 0;
        if (Await(nullptr, true, noticeCode, patience) == Outcome::RankZeroFailed)
            ending = FailureEnding::ByRankZero;
    }
    switch (ending) {
        case FailureEnding::ByRankZero:
            WaitForTheEnd(log, code, nullptr);
        case FailureEnding::Together: {
            if (agreed->OwnFailure() && log) log->ReportOwnFailure();
            MPI_Request closing = MPI_REQUEST_NULL;
            MPI_Ibarrier(channel.comm, &closing);
            WaitForTheEnd(log, code, &closing);
        }
        case FailureEnding::ByThisProcess:
            break;
    }
    if (log) log->ReportOwnFailure();
    Abort(code);
}
