#include "framework/zone_sums.h"

#include <mpi.h>

#include <algorithm>

void SumZoneRecords(void* input, void* inputOutput, int* count, MPI_Datatype*)
{
    const ZoneRecord* in = static_cast<const ZoneRecord*>(input);
    ZoneRecord* inOut = static_cast<ZoneRecord*>(inputOutput);
    for (int i = 0; i < *count; ++i) {
        inOut[i].n += in[i].n;
        inOut[i].sx += in[i].sx;
        inOut[i].RelCellSum += in[i].RelCellSum;
    }
}

ZoneSums::ZoneSums(ZoneRecord* zones, int zoneCount) : zones(zones), zoneCount(std::max(zoneCount, 0))
{
    int mpiStarted = 0;
    MPI_Initialized(&mpiStarted);
    if (mpiStarted) {
        MPI_Comm_rank(MPI_COMM_WORLD, &rank);
        MPI_Comm_size(MPI_COMM_WORLD, &processCount);
    }
}

void ZoneSums::Reset()
{
    if (zones)
        for (int z = 0; z <= zoneCount; ++z) zones[z].n = zones[z].sx = zones[z].RelCellSum = 0.0;
    contributions.clear();
}

void ZoneSums::EndRows()
{
    if (rowSums.Collecting() && processCount > 1) rowSums.AppendLoop(contributions);
    rowSums.FoldInto(zones);
}

// The decomposition deals the cells out in raster order from the highest rank down, so the
// processes follow each other from the highest rank to rank 0.
void ZoneSums::SumOnProcessZero()
{
    if (processCount == 1) return;
    // Per process: the number of contributions and whether any of them is more than a marker.
    const bool added = std::any_of(contributions.begin(), contributions.end(), [](const ZoneContribution& c) {
        return c.kind != ZoneContribution::RowsBegin && c.kind != ZoneContribution::RowsEnd;
    });
    const int own[2] = {static_cast<int>(contributions.size()), added ? 1 : 0};
    std::vector<int> all(2 * static_cast<std::size_t>(processCount), 0);
    MPI_Allgather(own, 2, MPI_INT, all.data(), 2, MPI_INT, MPI_COMM_WORLD);
    gatheredCounts.assign(static_cast<std::size_t>(processCount), 0);
    gatheredOffsets.assign(static_cast<std::size_t>(processCount), 0);
    bool anyAdded = false;
    for (int p = 0; p < processCount; ++p) {
        gatheredCounts[p] = all[2 * p];
        if (p > 0) gatheredOffsets[p] = gatheredOffsets[p - 1] + gatheredCounts[p - 1];
        anyAdded = anyAdded || all[2 * p + 1] != 0;
    }
    if (!anyAdded) {
        contributions.clear();
        SumRecordsOverProcesses();
        return;
    }
    const int total = gatheredOffsets.back() + gatheredCounts.back();
    MPI_Datatype contributionType;
    MPI_Type_contiguous(static_cast<int>(sizeof(ZoneContribution)), MPI_BYTE, &contributionType);
    MPI_Type_commit(&contributionType);
    if (rank == 0) gathered.resize(static_cast<std::size_t>(total));
    MPI_Gatherv(contributions.data(), own[0], contributionType, gathered.data(), gatheredCounts.data(),
                gatheredOffsets.data(), contributionType, 0, MPI_COMM_WORLD);
    MPI_Type_free(&contributionType);
    contributions.clear();
    if (rank != 0) return;
    std::vector<ZoneRowSums::Part> parts;
    for (int p = processCount - 1; p >= 0; --p) {
        const ZoneContribution* begin = gathered.data() + gatheredOffsets[p];
        parts.push_back({begin, begin + gatheredCounts[p]});
    }
    for (int z = 0; z <= zoneCount; ++z) zones[z].n = zones[z].sx = zones[z].RelCellSum = 0.0;
    ZoneRowSums::AddInRasterOrder(parts, zones);
}

void ZoneSums::SumRecordsOverProcesses()
{
    MPI_Datatype recordType;
    MPI_Type_contiguous(5, MPI_DOUBLE, &recordType);
    MPI_Type_commit(&recordType);
    MPI_Op sum;
    MPI_Op_create(SumZoneRecords, 1, &sum);
    if (rank == 0)
        MPI_Reduce(MPI_IN_PLACE, zones, zoneCount + 1, recordType, sum, 0, MPI_COMM_WORLD);
    else
        MPI_Reduce(zones, nullptr, zoneCount + 1, recordType, sum, 0, MPI_COMM_WORLD);
    MPI_Op_free(&sum);
    MPI_Type_free(&recordType);
}
