#include "framework/rank_zero.h"

#include <mpi.h>

#include "framework/kelvo_error.h"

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
    if (failure != 0) throw KelvoError(failure);
}
