#include "framework/fail_together.h"

#include <mpi.h>

#include <cstring>

#include "framework/model_object.h"

void FailTogether(const ModelObject& object, long key, const std::string& entry, int code)
{
    const long none = static_cast<long>(object.nrows + 1) * (object.ncols + 1L);
    long mine = key < 0 ? none : key, first = mine;
    MPI_Allreduce(&mine, &first, 1, MPI_LONG, MPI_MIN, MPI_COMM_WORLD);
    if (first == none) return;
    int ownerCandidate = first == mine ? object.mpiRank : object.mpiSize, owner = ownerCandidate;
    MPI_Allreduce(&ownerCandidate, &owner, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
    char text[1024] = {};
    if (owner == object.mpiRank) std::strncpy(text, entry.c_str(), sizeof text - 1);
    MPI_Bcast(text, sizeof text, MPI_CHAR, owner, MPI_COMM_WORLD);
    object.Fatal(text, code);
}
