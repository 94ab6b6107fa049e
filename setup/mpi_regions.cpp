// Domain decomposition of a run: every process measures its speed (or reads it from
// "MpiSpeedFactor.dat"), rank 0 gives each process a quota of valid cells by its weight,
// keeps river links whole and deals the cells out in row-major order from the highest rank
// down; then every process gets its region rows, its strip lists and its halo lists.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <mpi.h>

#include "framework/diagnostics_log.h"
#include "framework/rank_zero.h"
#include "framework/grid_memory.h"
#include "framework/integer_reading.h"
#include "framework/kelvo_error.h"
#include "framework/mpi_grid_distribution.h"
#include "setup/model_settings.h"
#include "setup/speed_test.h"

namespace {

constexpr const char* SpeedFactorFile = "MpiSpeedFactor.dat";
constexpr double ShortestTime = 1e-12;  // s; shorter positive speed figures count as this
constexpr int NoFreeGridError = 12;
constexpr int TagLimitError = 123;      // more rows than message tags
constexpr int MissingZoneGridError = 33;
constexpr int AllNodataZoneError = 7;  // every cell of the zone grid is nodata

int HeldFirst(int first) { return first >= 2 ? first - 1 : first; }
int HeldLast(int last, int nrows) { return last < nrows ? last + 1 : last; }

// Seconds this process needs for the speed test (at the speed of its fastest pass), or the first number of the speed file in
// the working directory (0 when it holds none). A first word that is not wholly a finite number
// ("3,5", "nan") counts as none, with a WARNING: the figure only weighs the processes' shares.
double SpeedFigure(ModelSettings& object)
{
    if (FILE* file = std::fopen(SpeedFactorFile, "r")) {
        double time = 0.0;
        std::string token;
        if (!ReadNumber(file, time, token)) time = 0.0;
        std::fclose(file);
        if (!token.empty() && object.log)
            *object.log << "WARNING: " << SpeedFactorFile << ": \"" << token
                        << "\" is no number; the figure 0 is taken (the process weighs 1)[end-entry]";
        return time;
    }
    const double time = speed_test::MeasureSpeed(object);
    if (object.log) *object.log << "MPI wtime: " << time << " s for instance: " << object.mpiRank << "[end-entry]";
    return time;
}

// Rank 0 gathers the speed figures of all processes (tag = rank).
std::vector<double> CollectTimes(ModelSettings& object, double ownTime)
{
    std::vector<double> times(object.mpiSize, 0.0);
    if (object.mpiRank != 0) {
        MPI_Send(&ownTime, 1, MPI_DOUBLE, 0, object.mpiRank, MPI_COMM_WORLD);
        return times;
    }
    times[0] = ownTime;
    for (int l = 1; l < object.mpiSize; ++l)
        MPI_Recv(&times[l], 1, MPI_DOUBLE, l, l, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    for (int l = 0; l < object.mpiSize; ++l)
        if (object.log) *object.log << "received MPI wtime: " << times[l] << " s for instance: " << l << "[end-entry]";
    return times;
}

// Every process looks for three free grid-memory entries from the first free one on and
// checks that row numbers can serve as message tags; when any process fails, all fail
// with the same entry. Returns the first free entry.
int AgreeOnPreconditions(ModelSettings& object)
{
    enum Problem { Fine = 0, NoFreeEntry = 1, NoRoomForThree = 2, TooFewTags = 3 };
    const int limit = GridMemoryTable::GridMemorySize - 1;
    int index = 0;
    for (int i = 1; i < limit && index == 0; ++i)
        if (!object.gridMemory[i].identifier) index = i;
    int* tagUpperBound = nullptr;
    int known = 0;
    MPI_Comm_get_attr(MPI_COMM_WORLD, MPI_TAG_UB, &tagUpperBound, &known);
    const int largestTag = known ? *tagUpperBound : 32767;
    int problem = Fine;
    if (index == 0)
        problem = NoFreeEntry;
    else if (index + 2 >= limit)
        problem = NoRoomForThree;
    else if (object.nrows > largestTag)
        problem = TooFewTags;
    int worst = Fine;
    MPI_Allreduce(&problem, &worst, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
    switch (worst) {
    case NoFreeEntry:
        object.Fatal("FATAL: when trying to create MPI-Regions: no free grid found in memory (at position " +
                         std::to_string(limit) + ")",
                     NoFreeGridError);
    case NoRoomForThree:
        object.Fatal("FATAL: no free grid in memory,(max. " + std::to_string(limit) + ")!", NoFreeGridError);
    case TooFewTags:
        object.Fatal("FATAL: MPI-Regions: " + std::to_string(object.nrows) +
                         " grid rows exceed the largest message tag " + std::to_string(largestTag) +
                         " of the MPI library",
                     TagLimitError);
    default:
        return index;
    }
}

double** NewRegionGrid(ModelSettings& object, int first, int last, double value)
{
    double** grid = object.matrix(first, last, 1, object.ncols, object.nrows);
    for (int r = first; r <= last; ++r) std::fill(grid[r] + 1, grid[r] + object.ncols + 1, value);
    return grid;
}

// "MPIRegions" and "MPIHalo" filled with nodata and "MPIHelper" with 0, rows first..last,
// registered at index, index+1 and index+2.
void RegisterRegionGrids(ModelSettings& object, int index, int first, int last)
{
    object.MPIRegions = NewRegionGrid(object, first, last, object.nodata);
    object.RegisterGrid(index, "", object.MPIRegions, nullptr, 0, "MPIRegions", 0, first, last);
    object.MPIHelper = object.matrix(first, last, 1, mpi_distribution::HelperColumns(object.ncols), object.nrows);
    object.RegisterGrid(index + 1, "", object.MPIHelper, nullptr, 0, "MPIHelper", 0, first, last);
    object.MPIHalo = NewRegionGrid(object, first, last, object.nodata);
    object.RegisterGrid(index + 2, "", object.MPIHalo, nullptr, 0, "MPIHalo", 0, first, last);
    object.settingsGridCount += 3;
}

// Normalised weights: 1/time for a positive finite time, else 1.
std::vector<double> Weights(ModelSettings& object, const std::vector<double>& times)
{
    std::vector<double> weights(times.size());
    double sum = 0.0;
    for (std::size_t l = 0; l < times.size(); ++l) {
        const double time = times[l];
        weights[l] = time > 0.0 && std::isfinite(time) ? 1.0 / std::max(time, ShortestTime) : 1.0;
        sum += weights[l];
    }
    for (std::size_t l = 0; l < weights.size(); ++l) {
        weights[l] /= sum;
        if (object.log)
            *object.log << "MPI performance weight: " << weights[l] << " for instance: " << static_cast<int>(l)
                        << "[end-entry]";
    }
    return weights;
}

// Quota of regular cells of every process; each process takes its river links on the way.
std::vector<long> Quotas(ModelSettings& object, const std::vector<double>& weights)
{
    RiverLinks& links = object.riverLinks;
    const int size = object.mpiSize;
    const long total = links.regularCells + links.linkCells;
    std::vector<long> quotas(size, 0);
    long quotaSum = 0, assignedLinkCells = 0;
    for (int p = 0; p < size; ++p) {
        long quota = p < size - 1 ? static_cast<long>(std::floor(static_cast<double>(total) * weights[p] + 0.4999))
                                  : total - quotaSum - assignedLinkCells;
        long linkCellsOfP = 0;
        quota = links.Assign(p, quota, linkCellsOfP);
        quotas[p] = quota;
        quotaSum += quota;
        assignedLinkCells += linkCellsOfP;
        if (!object.log) continue;
        *object.log << "MPI num cells: " << quota << " for instance: " << p << "[end-entry]";
        for (std::size_t k = links.LastAssignedBegin(); k < links.LastAssignedEnd(); ++k)
            *object.log << " + link cells: " << links.links[k].cellCount << " for river link " << links.links[k].id
                        << "[end-entry]";
        if (linkCellsOfP > 0)
            *object.log << "        total: " << quota + linkCellsOfP << " for instance " << p << "[end-entry]";
    }
    return quotas;
}

// Deals the valid cells out in row-major order, from the highest rank down; link cells go
// to the process whose run they lie in without counting against its quota. A process whose
// quota is below 1 (more processes than cells, or a small speed figure) gets no cell: it holds
// the row where the scan passed it (the last row of the catchment when the cells ran out
// before it), owns no cell of it and takes part in every exchange with nothing to give.
void ScanRows(ModelSettings& object, double** zone, std::vector<long>& quotas, std::vector<int>& firstRows,
              std::vector<int>& lastRows)
{
    int a = object.mpiSize - 1;
    int row = 1;  // the row of the scan: a process passed without a cell holds it
    std::vector<bool> dealt(object.mpiSize, false);
    auto passEmpty = [&] {
        while (a > 0 && quotas[a] < 1) {
            if (firstRows[a] == -1) firstRows[a] = lastRows[a] = row;
            --a;
        }
    };
    passEmpty();
    for (int r = 1; r <= object.nrows; ++r)
        for (int c = 1; c <= object.ncols; ++c) {
            if (!(zone[r][c] > object.nodata)) continue;
            row = r;
            if (firstRows[a] == -1) firstRows[a] = r;
            lastRows[a] = r;
            object.MPIRegions[r][c] = a;
            dealt[a] = true;
            if (!object.riverLinks.IsLinkCell(r, c)) --quotas[a];
            passEmpty();
        }
    for (int p = 0; p < object.mpiSize; ++p) {
        if (dealt[p]) continue;
        if (firstRows[p] == -1) firstRows[p] = lastRows[p] = row;
        if (object.log)
            *object.log << "WARNING: MPI-Regions: process " << p << " gets no cell of the catchment ("
                        << object.riverLinks.regularCells + object.riverLinks.linkCells << " cells for "
                        << object.mpiSize << " processes): it waits for the others[end-entry]";
    }
}

// Fills the "MPIHelper" row of row r: on rank 0 the run-length code of the "MPIRegions" row
// (column 0: the leading nodata run; then {value, length} pairs), elsewhere the
// {first column, length} pairs of the runs of own cells. Every run holds a cell, so a row's
// pairs fit its HelperColumns(ncols) columns.
void FillHelperRow(ModelSettings& object, int r)
{
    const int ncols = object.ncols;
    const double* regions = object.MPIRegions[r];
    double* pairs = object.MPIHelper[r];
    const double own = object.mpiRank;
    int pair = 0;  // pair being lengthened; 0 is the leading nodata run on rank 0
    double previous = object.nodata;
    for (int c = 1; c <= ncols; ++c) {
        const double value = regions[c];
        if (object.mpiRank == 0) {
            if (value != previous) {
                pairs[2 * ++pair - 1] = value;
                previous = value;
            }
            pairs[pair == 0 ? 0 : 2 * pair] += 1.0;
        } else if (value == own) {
            if (previous != own) pairs[2 * ++pair - 1] = c;
            pairs[2 * pair] += 1.0;
            previous = value;
        } else {
            previous = value;
        }
    }
}

void FillHelperRows(ModelSettings& object, int first, int last)
{
    for (int r = first; r <= last; ++r) FillHelperRow(object, r);
}

// Rank 0's share of the split: weights, river links, quotas, the row scan and its
// "MPIHelper" rows.
void SplitOnRankZero(ModelSettings& object, const std::vector<double>& times, std::vector<int>& firstRows,
                     std::vector<int>& lastRows)
{
    const std::vector<double> weights = Weights(object, times);
    double** zone = object.gridMemory[1].grid;
    if (!zone)
        object.Fatal("FATAL: when trying to create MPI-Regions: no zone grid in grid memory", MissingZoneGridError);
    RiverLinks& links = object.riverLinks;
    links.Collect(object, zone, object.RiverLinkGridKeptWhole(), object.gridMemory[2].grid, object.nrows,
                  object.ncols, object.nodata);
    if (object.log)
        *object.log << "MPI regular cells: " << links.regularCells << "\nMPI river cells: " << links.linkCells
                    << "[end-entry]";
    // A zone grid without a catchment cell is no fault of the number of processes.
    if (links.regularCells + links.linkCells == 0)
        object.Fatal("FATAL: every cell of the zone grid " + object.gridMemory[1].fileName.value_or("") +
                         " is nodata: the catchment has no cell",
                     AllNodataZoneError);
    std::vector<long> quotas = Quotas(object, weights);
    ScanRows(object, zone, quotas, firstRows, lastRows);
    FillHelperRows(object, 1, object.nrows);
}

// Rank 0 sends every other process the "MPIRegions" rows it holds (tag = row).
void DistributeRegions(ModelSettings& object, const std::vector<int>& firstRows, const std::vector<int>& lastRows)
{
    const int ncols = object.ncols;
    if (object.mpiRank != 0) {
        for (int r = HeldFirst(object.firstRow); r <= HeldLast(object.lastRow, object.nrows); ++r)
            MPI_Recv(object.MPIRegions[r] + 1, ncols, MPI_DOUBLE, 0, r, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
        return;
    }
    for (int p = 1; p < object.mpiSize; ++p)
        for (int r = HeldFirst(firstRows[p]); r <= HeldLast(lastRows[p], object.nrows); ++r)
            MPI_Send(object.MPIRegions[r] + 1, ncols, MPI_DOUBLE, p, r, MPI_COMM_WORLD);
}

// Marks in "MPIHalo" every cell of another process that touches an own cell by side or
// corner, with its owner.
void MarkHalo(ModelSettings& object)
{
    const double own = object.mpiRank;
    const int first = object.mpiRank == 0 ? 1 : object.firstRow;
    const int last = object.mpiRank == 0 ? object.nrows : object.lastRow;
    for (int r = first; r <= last; ++r)
        for (int c = 1; c <= object.ncols; ++c) {
            if (object.MPIRegions[r][c] != own) continue;
            for (int nr = std::max(r - 1, 1); nr <= std::min(r + 1, object.nrows); ++nr)
                for (int nc = std::max(c - 1, 1); nc <= std::min(c + 1, object.ncols); ++nc) {
                    const double value = object.MPIRegions[nr][nc];
                    if (value != own && value != object.nodata) object.MPIHalo[nr][nc] = value;
                }
        }
}

// Valid cells of every process, counted on rank 0 and sent to all.
std::shared_ptr<long[]> CountCells(ModelSettings& object)
{
    std::shared_ptr<long[]> cells(new long[object.mpiSize]());
    if (object.mpiRank == 0)
        for (int r = 1; r <= object.nrows; ++r)
            for (int c = 1; c <= object.ncols; ++c) {
                const int owner = mpi_distribution::OwnerRank(object.MPIRegions[r][c], object.mpiSize);
                if (owner >= 0) ++cells[owner];
            }
    MPI_Bcast(cells.get(), object.mpiSize, MPI_LONG, 0, MPI_COMM_WORLD);
    return cells;
}

// Runs of halo cells per row and peer, in row-major order; runs of one peer in a row are
// joined across the cells between them. Counts the segments of every peer.
std::shared_ptr<std::vector<HaloSegment>> ReceiveList(ModelSettings& object, std::vector<int>& segmentsOfPeer)
{
    auto list = std::make_shared<std::vector<HaloSegment>>();
    for (int r = HeldFirst(object.firstRow); r <= HeldLast(object.lastRow, object.nrows); ++r) {
        // A segment never continues into the next row.
        double previousRegion = -1.0, previousHalo = -1.0;
        for (int c = 1; c <= object.ncols; ++c) {
            const double halo = object.MPIHalo[r][c];
            const double region = object.MPIRegions[r][c];
            const int peer = mpi_distribution::OwnerRank(halo, object.mpiSize);
            if (peer < 0) {
                previousRegion = previousHalo = -1.0;
                continue;
            }
            if (region == previousRegion && halo == previousHalo) {
                ++list->back().count;
            } else if (!list->empty() && list->back().row == r && list->back().peer == peer) {
                list->back().count = c - list->back().firstColumn + 1;
            } else {
                list->push_back({r, c, 1, peer});
                ++segmentsOfPeer[peer];
            }
            previousRegion = region;
            previousHalo = halo;
        }
    }
    return list;
}

// Every process tells each peer how many segments it will ask for, sends the segments and
// turns the segments the peers ask for into its send list: grouped by peer in ascending
// rank, each group in the order of that peer's receive list.
std::shared_ptr<std::vector<HaloSegment>> SendList(ModelSettings& object, const std::vector<HaloSegment>& receives,
                                                   const std::vector<int>& segmentsOfPeer)
{
    const int size = object.mpiSize;
    std::vector<int> peers;
    for (int q = 0; q < size; ++q)
        if (segmentsOfPeer[q] > 0) peers.push_back(q);

    std::vector<std::array<int, 2>> announced(peers.size()), announcing(peers.size());
    std::vector<MPI_Request> requests(2 * peers.size());
    for (std::size_t i = 0; i < peers.size(); ++i) {
        announcing[i] = {peers[i], segmentsOfPeer[peers[i]]};
        MPI_Isend(announcing[i].data(), 2, MPI_INT, peers[i], 0, MPI_COMM_WORLD, &requests[2 * i]);
        MPI_Irecv(announced[i].data(), 2, MPI_INT, peers[i], 0, MPI_COMM_WORLD, &requests[2 * i + 1]);
    }
    MPI_Waitall(static_cast<int>(requests.size()), requests.data(), MPI_STATUSES_IGNORE);

    std::size_t asked = 0;
    for (const std::array<int, 2>& a : announced) asked += static_cast<std::size_t>(std::max(a[1], 0));
    std::vector<std::array<int, 4>> outgoing(receives.size()), incoming(asked);
    requests.assign(receives.size() + asked, MPI_REQUEST_NULL);
    std::size_t next = 0;
    for (std::size_t i = 0; i < receives.size(); ++i) {
        const HaloSegment& s = receives[i];
        outgoing[i] = {s.row, s.firstColumn, s.count, object.mpiRank};
        MPI_Isend(outgoing[i].data(), 4, MPI_INT, s.peer, 0, MPI_COMM_WORLD, &requests[next++]);
    }
    std::size_t slot = 0;
    for (std::size_t i = 0; i < peers.size(); ++i)
        for (int j = 0; j < announced[i][1]; ++j)
            MPI_Irecv(incoming[slot++].data(), 4, MPI_INT, peers[i], 0, MPI_COMM_WORLD, &requests[next++]);
    MPI_Waitall(static_cast<int>(requests.size()), requests.data(), MPI_STATUSES_IGNORE);

    auto list = std::make_shared<std::vector<HaloSegment>>();
    list->reserve(incoming.size());
    for (const std::array<int, 4>& record : incoming) list->push_back({record[0], record[1], record[2], record[3]});
    return list;
}

}  // namespace

void ModelSettings::MakeMPIRegions(std::shared_ptr<long[]>& cellsPerProcess,
                                   std::shared_ptr<std::vector<HaloSegment>>& sendList,
                                   std::shared_ptr<std::vector<HaloSegment>>& receiveList, int& firstOwnRow,
                                   int& lastOwnRow)
{
    firstRow = 1;
    lastRow = nrows;
    std::vector<int> firstRows(mpiSize, -1), lastRows(mpiSize, -1);
    const int regionIndex = AgreeOnPreconditions(*this);
    if (mpiRank == 0) RegisterRegionGrids(*this, regionIndex, 1, nrows);

    const std::vector<double> times = CollectTimes(*this, SpeedFigure(*this));

    // Rank 0 splits alone; its failure reaches every process before the next exchange.
    OnRankZero(mpiRank, mpiSize, [&] { SplitOnRankZero(*this, times, firstRows, lastRows); });

    if (mpiRank == 0) riverLinks.Complete(MPIRegions);
    riverLinks.Broadcast(*this, mpiRank);
    riverLinks.BuildTables(mpiRank, mpiSize);

    MPI_Bcast(firstRows.data(), mpiSize, MPI_INT, 0, MPI_COMM_WORLD);
    MPI_Bcast(lastRows.data(), mpiSize, MPI_INT, 0, MPI_COMM_WORLD);
    firstRow = firstRows[mpiRank];
    lastRow = lastRows[mpiRank];

    if (mpiRank != 0) {
        RegisterRegionGrids(*this, regionIndex, HeldFirst(firstRow), HeldLast(lastRow, nrows));
        DistributeRegions(*this, firstRows, lastRows);
        FillHelperRows(*this, firstRow, lastRow);
    } else {
        DistributeRegions(*this, firstRows, lastRows);
    }
    MarkHalo(*this);
    std::shared_ptr<long[]> cells = CountCells(*this);

    std::vector<int> segmentsOfPeer(mpiSize, 0);
    std::shared_ptr<std::vector<HaloSegment>> receives = ReceiveList(*this, segmentsOfPeer);
    sendList = SendList(*this, *receives, segmentsOfPeer);
    receiveList = std::move(receives);
    cellsPerProcess = std::move(cells);
    firstOwnRow = firstRow;
    lastOwnRow = lastRow;
}
