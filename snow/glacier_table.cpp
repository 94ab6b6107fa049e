// The per-subbasin glacier records and their broadcast.
#include "snow/glacier_table.h"

#include <mpi.h>

#include <cstddef>

// Adds cells to a subbasin's record and copies rank 0's records to all processes through an MPI
// type that matches the struct. The test f != f catches NaN, which counts as no glacier.
void AddGlacierCell(GlacierSubbasinRecord& record, double f)
{
    if (f > 1.0) {
        f = 1.0;
        record.hasGlacier = 1;
    } else if (f < 0.0 || f != f) {
        f = 0.0;
        record.otherFractionSum += 1.0;
    } else {
        record.otherFractionSum += 1.0 - f;
        if (f > 0.0) record.hasGlacier = 1;
    }
    record.glacierFractionSum += f;
}

void BroadcastGlacierSubbasins(std::vector<GlacierSubbasinRecord>& records)
{
    MPI_Barrier(MPI_COMM_WORLD);
    const int lengths[3] = {1, 1, 1};
    const MPI_Aint displacements[3] = {offsetof(GlacierSubbasinRecord, hasGlacier),
                                       offsetof(GlacierSubbasinRecord, glacierFractionSum),
                                       offsetof(GlacierSubbasinRecord, otherFractionSum)};
    const MPI_Datatype types[3] = {MPI_CHAR, MPI_DOUBLE, MPI_DOUBLE};
    MPI_Datatype packed, record;
    MPI_Type_create_struct(3, lengths, displacements, types, &packed);
    // The extent is set to the struct's full size, including any padding at its end, so that each
    // following record in the vector starts at the right byte.
    MPI_Type_create_resized(packed, 0, sizeof(GlacierSubbasinRecord), &record);
    MPI_Type_commit(&record);
    MPI_Bcast(records.data(), static_cast<int>(records.size()), record, 0, MPI_COMM_WORLD);
    MPI_Type_free(&record);
    MPI_Type_free(&packed);
}
