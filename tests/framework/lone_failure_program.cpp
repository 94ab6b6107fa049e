// A job in which process 1 fails while the others wait for a message of the phase that it
// will never send: it cannot reach an agreement, so it reports by itself and ends the job.
// Run under mpirun on two or more processes by lone_failure_test.sh.
#include <chrono>
#include <memory>
#include <mpi.h>

#include "framework/diagnostics_log.h"
#include "framework/rank_zero.h"

int main(int argc, char** argv)
{
    MPI_Init(&argc, &argv);
    OpenFailureChannel();
    int rank = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    auto log = std::make_unique<DiagnosticsLog>("", 4);
    constexpr std::chrono::seconds Patience{1};
    try {
        RunCollectivePhase(
            log.get(),
            [&] {
                if (rank == 1) {
                    *log << "FATAL: rows 5 to 8 of process 1 unreadable"
                         << "[end-entry]";
                    throw KelvoError(61);
                }
                int row = 0;
                MPI_Recv(&row, 1, MPI_INT, 1, 0, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
            },
            Patience);
    } catch (const AgreedFailure& failure) {
        *log << "FATAL: Exception " << failure.code() << " caught at top level!"
             << "[end-entry]";
        EndJobAfterFailure(log, failure.code(), &failure, Patience);
    }
    MPI_Finalize();
    return 0;
}
