#include <gtest/gtest.h>

#include <mpi.h>
#include <sstream>
#include <stdexcept>
#include <string>

#include "framework/diagnostics_log.h"
#include "framework/rank_zero.h"
#include "support/mpi_world.h"
#include "support/test_files.h"

namespace {
namespace rank_zero_mpi_test {

namespace {

using kelvotest::WorldRank;
using kelvotest::WorldSize;

// What a phase left on this process: the code thrown, and for an agreed failure its
// failing rank, its ending and whether this process failed itself.
struct PhaseResult {
    int code = 0;
    bool agreed = false;
    int failingRank = -1;
    FailureEnding ending = FailureEnding::ByThisProcess;
    bool ownFailure = false;
};

PhaseResult RunPhase(DiagnosticsLog& log, const std::function<void()>& phase)
{
    PhaseResult result;
    try {
        RunCollectivePhase(&log, phase);
    } catch (const AgreedFailure& failure) {
        result = {failure.code(), true, failure.FailingRank(), failure.Ending(), failure.OwnFailure()};
    } catch (const KelvoError& error) {
        result.code = error.code();
    }
    return result;
}

// A log of this process in a directory that every process shares; rank 0 keeps its console.
struct SharedLog {
    kelvotest::SharedTempDir dir;
    std::ostringstream console;
    DiagnosticsLog log{dir.file("diag.xml"), 4, &console};
};

}  // namespace

TEST(FailureAgreement, EveryProcessThrowsTheCodeOfTheLowestFailingProcessAndRankZeroNamesIt)
{
    const int rank = WorldRank();
    const int size = WorldSize();
    SharedLog shared;
    // Every process but rank 0 fails with a code of its own; on one process rank 0 fails.
    const int lowest = size == 1 ? 0 : 1;
    const PhaseResult result = RunPhase(shared.log, [&] {
        if (rank >= lowest) {
            shared.log << "FATAL: grid of process " << rank << " unreadable"
                       << "[end-entry]";
            throw KelvoError(40 + rank);
        }
    });
    EXPECT_EQ(result.code, 40 + lowest);
    if (size == 1) {
        EXPECT_FALSE(result.agreed) << "one process ends by itself";
        return;
    }
    EXPECT_TRUE(result.agreed);
    EXPECT_EQ(result.failingRank, 1);
    EXPECT_EQ(result.ending, FailureEnding::Together);
    EXPECT_EQ(result.ownFailure, rank >= 1);
    if (rank == 0) {
        EXPECT_NE(shared.console.str().find("process 1 failed with error code 41; its own entries are in " +
                                            shared.dir.file("diag_1.xml")),
                  std::string::npos)
            << shared.console.str();
    }

    // The processes go on together: a phase without failure passes everywhere.
    EXPECT_EQ(RunPhase(shared.log, [] {}).code, 0);
}

TEST(FailureAgreement, AStandardExceptionIsAgreedOnAs103AfterAFatalEntryOfItsText)
{
    const int rank = WorldRank();
    const int size = WorldSize();
    SharedLog shared;
    const int failing = size - 1;
    const PhaseResult result = RunPhase(shared.log, [&] {
        if (rank == failing) throw std::runtime_error("table index out of range");
    });
    EXPECT_EQ(result.code, OtherFailure);
    EXPECT_EQ(result.agreed, size > 1);
    if (rank == 0) {
        const std::string expected =
            size == 1 ? "table index out of range"
                      : "process " + std::to_string(failing) + " failed with error code 103";
        EXPECT_NE(shared.console.str().find(expected), std::string::npos) << shared.console.str();
    }
}

TEST(FailureAgreement, AFailureOfRankZeroHandedOutByItsBroadcastPassesThePhaseWithoutAgreement)
{
    const int rank = WorldRank();
    const int size = WorldSize();
    SharedLog shared;
    const PhaseResult result =
        RunPhase(shared.log, [&] { OnRankZero(rank, size, [] { throw KelvoError(23); }); });
    EXPECT_EQ(result.code, 23);
    // Rank 0 ends the job with its own failure; the others know it will.
    EXPECT_EQ(result.agreed, rank != 0);
    if (rank != 0) {
        EXPECT_EQ(result.failingRank, 0);
        EXPECT_EQ(result.ending, FailureEnding::ByRankZero);
        EXPECT_FALSE(result.ownFailure);
    }
    // No process joined an agreement, so the next phase finds them all in step.
    const PhaseResult next = RunPhase(shared.log, [&] {
        if (rank == size - 1) throw KelvoError(5);
    });
    EXPECT_EQ(next.code, 5);
    EXPECT_EQ(next.failingRank, size == 1 ? -1 : size - 1);
}

}  // namespace rank_zero_mpi_test
}  // namespace
