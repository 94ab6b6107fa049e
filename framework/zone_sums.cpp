/*
 * Brings the zone sums of a statistic call together from all processes, in an order that gives the
 * result of a single process. Reset starts a call, EndRows closes a row loop, and SumOnProcessZero
 * gathers the recorded contributions and rebuilds the sums from them on process 0.
 * SumOnEveryProcess also hands that result back to the others. Both summing methods are
 * collective, so with several processes each of them must make the call.
 */
#include "framework/zone_sums.h"

#include <mpi.h>

#include <algorithm>

ZoneSums::ZoneSums(ZoneRecord* zones, int zoneCount) : zones(zones), zoneCount(std::max(zoneCount, 0))
{
    // MPI_Comm_rank and MPI_Comm_size may not be called before MPI is initialized, so an object
    // built earlier keeps its initial rank and process count.
    int mpiStarted = 0;
    MPI_Initialized(&mpiStarted);
    if (mpiStarted) {
        MPI_Comm_rank(MPI_COMM_WORLD, &rank);
        MPI_Comm_size(MPI_COMM_WORLD, &processCount);
    }
}

void ZoneSums::Reset()
{
    // Only the three sums are cleared; zoneCode and rel describe the zone itself and outlast the
    // call.
    if (zones)
        for (int z = 0; z <= zoneCount; ++z) zones[z].n = zones[z].sx = zones[z].RelCellSum = 0.0;
    contributions.clear();
}

void ZoneSums::EndRows()
{
    // The loop is recorded before it is folded, because FoldInto ends the collecting that this
    // test asks for.
    if (rowSums.Collecting() && processCount > 1) rowSums.AppendLoop(contributions);
    rowSums.FoldInto(zones);
}

// The decomposition deals the cells out in raster order from the highest rank down, so the
// processes follow each other from the highest rank to rank 0. The counts and contributions go
// to process 0 only: no process waits for another but process 0 for all.
void ZoneSums::SumOnProcessZero()
{
    if (processCount == 1) return;
    // Markers alone do not count as added, so a process whose row loops met no cell still sends
    // its zone records.
    const bool added = std::any_of(contributions.begin(), contributions.end(), [](const ZoneContribution& c) {
        return c.kind != ZoneContribution::RowsBegin && c.kind != ZoneContribution::RowsEnd;
    });
    // Process 0 sums these when no process added anything.
    if (!added && zones)
        for (int z = 0; z <= zoneCount; ++z)
            contributions.push_back(ZoneContribution{ZoneContribution::Record, 0, z, zones[z].n, zones[z].sx,
                                                     zones[z].RelCellSum});
    const int own[2] = {static_cast<int>(contributions.size()), added ? 1 : 0};
    std::vector<int> all(rank == 0 ? 2 * static_cast<std::size_t>(processCount) : 0);
    MPI_Gather(own, 2, MPI_INT, all.data(), 2, MPI_INT, 0, MPI_COMM_WORLD);
    int total = 0;
    if (rank == 0) {
        gatheredCounts.assign(static_cast<std::size_t>(processCount), 0);
        gatheredOffsets.assign(static_cast<std::size_t>(processCount), 0);
        gatheredAdded.assign(static_cast<std::size_t>(processCount), 0);
        for (int p = 0; p < processCount; ++p) {
            gatheredCounts[p] = all[2 * p];
            // Offsets count contributions, not bytes: counts of 4, 0 and 3 give offsets 0, 4 and 4
            // and a total of 7.
            gatheredOffsets[p] = total;
            gatheredAdded[p] = all[2 * p + 1] != 0;
            total += gatheredCounts[p];
        }
        gathered.resize(static_cast<std::size_t>(total));
    }
    MPI_Datatype contributionType;
    // Contributions travel as raw bytes, which requires the same struct layout on all processes.
    // With one struct as the unit, the counts and offsets above can be used directly.
    MPI_Type_contiguous(static_cast<int>(sizeof(ZoneContribution)), MPI_BYTE, &contributionType);
    MPI_Type_commit(&contributionType);
    MPI_Gatherv(contributions.data(), own[0], contributionType, gathered.data(), gatheredCounts.data(),
                gatheredOffsets.data(), contributionType, 0, MPI_COMM_WORLD);
    MPI_Type_free(&contributionType);
    contributions.clear();
    if (rank != 0) return;
    // Process 0's own share is among the gathered contributions, so its zones restart from zero or
    // that share would count twice.
    for (int z = 0; z <= zoneCount; ++z) zones[z].n = zones[z].sx = zones[z].RelCellSum = 0.0;
    // One process that added cells is enough to take the raster-order path; the records are summed
    // only when none did.
    if (std::none_of(gatheredAdded.begin(), gatheredAdded.end(), [](char a) { return a != 0; })) {
        SumGatheredRecords();
        return;
    }
    // The records of a process that added nothing close its part: left out.
    std::vector<ZoneRowSums::Part> parts;
    for (int p = processCount - 1; p >= 0; --p) {
        const ZoneContribution* begin = gathered.data() + gatheredOffsets[p];
        const ZoneContribution* end = begin + gatheredCounts[p];
        while (end != begin && end[-1].kind == ZoneContribution::Record) --end;
        parts.push_back({begin, end});
    }
    ZoneRowSums::AddInRasterOrder(parts, zones);
}

void ZoneSums::SumGatheredRecords()
{
    for (int p = processCount - 1; p >= 0; --p) {
        const ZoneContribution* begin = gathered.data() + gatheredOffsets[p];
        for (const ZoneContribution* c = begin; c != begin + gatheredCounts[p]; ++c) {
            // Skips the markers of row loops that ran without adding a cell.
            if (c->kind != ZoneContribution::Record) continue;
            ZoneRecord& zone = zones[c->zoneIndex];
            zone.n += c->n;
            zone.sx += c->sx;
            zone.RelCellSum += c->relCellSum;
        }
    }
}

void ZoneSums::SumOnEveryProcess()
{
    SumOnProcessZero();
    if (processCount == 1) return;
    // Each zone takes three consecutive values, so zone 2 uses elements 6, 7 and 8. The other
    // processes overwrite their own sums with these.
    std::vector<double> values(3 * static_cast<std::size_t>(zoneCount + 1));
    if (rank == 0)
        for (int z = 0; z <= zoneCount; ++z) {
            values[3 * z] = zones[z].n;
            values[3 * z + 1] = zones[z].sx;
            values[3 * z + 2] = zones[z].RelCellSum;
        }
    MPI_Bcast(values.data(), static_cast<int>(values.size()), MPI_DOUBLE, 0, MPI_COMM_WORLD);
    for (int z = 0; z <= zoneCount; ++z) {
        zones[z].n = values[3 * z];
        zones[z].sx = values[3 * z + 1];
        zones[z].RelCellSum = values[3 * z + 2];
    }
}
