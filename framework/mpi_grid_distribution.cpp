// ModelObject's MPI operations: grids and stacks move between rank 0 and the owners of their
// cells along the runs of "MPIHelper", halo cells move along the halo lists, and the values
// of selected cells travel packed per process.
#include "framework/mpi_grid_distribution.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include <mpi.h>

#include "framework/diagnostics_log.h"
#include "framework/grid_memory.h"
#include "framework/model_object.h"

namespace {

using mpi_distribution::OwnerRank;
using mpi_distribution::StripsApply;
using mpi_distribution::TruncatedValue;

// One run of cells of a grid row that rank 0 exchanges with peer.
struct StripRun {
    int row;
    int firstColumn;
    int count;
    int peer;
};

// What can keep a strip walk from starting; a smaller value is reported first in a row.
enum StripFault : int {
    NoFault = 0,
    MissingGrid = 1,    // no grid or stack to exchange
    CorruptList = 2,    // a run beyond the row or naming no process
    MissingRow = 3,     // the grid or stack lacks a row of a run
};

// The runs of this process in walking order, or the first row whose list is faulty.
struct StripWalk {
    std::vector<StripRun> runs;
    int faultRow = INT_MAX;
    StripFault fault = NoFault;

    void Fail(int row, StripFault kind)
    {
        faultRow = row;
        fault = kind;
    }
};

enum class Direction { Scatter, Gather };

// The data a strip operation moves: a grid, or a stack with valuesPerCell levels.
struct StripData {
    double** grid = nullptr;
    double*** stack = nullptr;
    int valuesPerCell = 1;

    bool Present() const { return grid || stack; }
    // Without data (a walk that only reads the lists) every row counts as held.
    bool HoldsRow(int row) const { return grid ? grid[row] != nullptr : !stack || stack[row] != nullptr; }
    double* RunStart(const StripRun& run) const
    {
        return grid ? grid[run.row] + run.firstColumn : stack[run.row][run.firstColumn];
    }
};

GridEntry* EntryAt(const ModelObject& object, int index)
{
    if (!object.gridMemory || index < 1 || index >= GridMemoryTable::GridMemorySize) return nullptr;
    return &object.gridMemory[index];
}

std::string IdentifierOf(const ModelObject& object, int index)
{
    const GridEntry* entry = EntryAt(object, index);
    return entry && entry->identifier ? *entry->identifier : std::string();
}

// Rank 0 walks every row from its first valid column (the leading run of nodata cells is
// counted in column 0) through the pairs {owner, length}; runs of other processes are kept.
// A list ends at a pair of length 0 or where its runs reach the end of the row; as every
// run covers a cell, it ends within ncols pairs.
void WalkRankZeroRows(const ModelObject& object, const StripData& data, StripWalk& walk)
{
    const int ncols = object.ncols;
    for (int r = 1; r <= object.nrows; ++r) {
        if (object.rowColumnRanges && object.rowColumnRanges[r][0] <= 0) continue;
        const double* pairs = object.MPIHelper[r];
        if (!pairs) return walk.Fail(r, CorruptList);
        int column = 1 + TruncatedValue(pairs[0], -1);
        for (int m = 1; column != ncols + 1; ++m) {
            const int length = TruncatedValue(pairs[2 * m], 0);
            if (length < 1) break;
            if (column < 1 || length > ncols - column + 1) return walk.Fail(r, CorruptList);
            const double value = pairs[2 * m - 1];
            const int owner = value == object.nodata ? -1 : TruncatedValue(value, -1);
            if (owner >= object.mpiSize) return walk.Fail(r, CorruptList);
            if (owner > 0) {
                if (!data.HoldsRow(r)) return walk.Fail(r, MissingRow);
                walk.runs.push_back({r, column, length, owner});
            }
            column += length;
        }
    }
}

// Every other process walks its own rows through the pairs {first column, count}; a list
// ends at a first column of 0, at a run that leaves no room for another (a cell of another
// process or nodata, then an own cell) or at the end of the helper row.
void WalkOwnRows(const ModelObject& object, const StripData& data, StripWalk& walk)
{
    const int ncols = object.ncols;
    const long helperColumns = mpi_distribution::HelperColumns(ncols);
    for (int r = std::max(object.firstRow, 1); r <= std::min(object.lastRow, object.nrows); ++r) {
        const double* pairs = object.MPIHelper[r];
        if (!pairs) return walk.Fail(r, CorruptList);
        for (int m = 1; 2 * m <= helperColumns; ++m) {
            const int column = TruncatedValue(pairs[2 * m - 1], 0);
            if (column < 1) break;
            const int length = TruncatedValue(pairs[2 * m], 0);
            if (length < 1 || column > ncols || length > ncols - column + 1)
                return walk.Fail(r, CorruptList);
            if (!data.HoldsRow(r)) return walk.Fail(r, MissingRow);
            walk.runs.push_back({r, column, length, 0});
            if (column + length >= ncols) break;
        }
    }
}

// Every process learns the first faulty row of all processes, so that either all of them
// exchange their runs or all of them fail with the same entry before any message is sent.
void AgreeOnStripWalk(const ModelObject& object, const StripWalk& walk, const std::string& operation,
                      int index)
{
    const long long local = walk.fault == NoFault ? LLONG_MAX
                                                  : static_cast<long long>(walk.faultRow) * 8 + walk.fault;
    long long first = LLONG_MAX;
    MPI_Allreduce(&local, &first, 1, MPI_LONG_LONG, MPI_MIN, MPI_COMM_WORLD);
    if (first == LLONG_MAX) return;
    const std::string row = std::to_string(first / 8);
    switch (static_cast<StripFault>(first % 8)) {
    case MissingGrid:
        object.Fatal("FATAL: " + operation + ": no grid given and grid-memory entry " +
                         std::to_string(index) + " holds none",
                     mpi_distribution::MissingGridError);
    case MissingRow:
        object.Fatal("FATAL: " + operation + ": a process does not hold row " + row +
                         " of the grid it exchanges",
                     mpi_distribution::MissingGridError);
    default:
        object.Fatal("FATAL: MPI-Regions: the strip list of row " + row + " runs beyond column " +
                         std::to_string(object.ncols) + " or names no process",
                     mpi_distribution::StripListError);
    }
}

// Walks the strips of this process and exchanges every run as one message (tag = row):
// rank 0 with each owner, every other process with rank 0, in ascending row order.
void ExchangeStrips(const ModelObject& object, const StripData& data, Direction direction,
                    const std::string& operation, int index)
{
    StripWalk walk;
    if (!data.Present())
        walk.Fail(0, MissingGrid);
    else if (object.mpiRank == 0)
        WalkRankZeroRows(object, data, walk);
    else
        WalkOwnRows(object, data, walk);
    AgreeOnStripWalk(object, walk, operation, index);

    const bool sends = (direction == Direction::Scatter) == (object.mpiRank == 0);
    for (const StripRun& run : walk.runs) {
        double* start = data.RunStart(run);
        const int count = run.count * data.valuesPerCell;
        if (sends)
            MPI_Send(start, count, MPI_DOUBLE, run.peer, run.row, MPI_COMM_WORLD);
        else
            MPI_Recv(start, count, MPI_DOUBLE, run.peer, run.row, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    }
}

double** GridOf(const ModelObject& object, int index, double** grid)
{
    if (grid) return grid;
    const GridEntry* entry = EntryAt(object, index);
    return entry ? entry->grid : nullptr;
}

double*** StackOf(const ModelObject& object, int index, double*** stack)
{
    if (stack) return stack;
    const GridEntry* entry = EntryAt(object, index);
    return entry ? entry->stack : nullptr;
}

int LevelsOf(const ModelObject& object, int index)
{
    const GridEntry* entry = EntryAt(object, index);
    return entry ? entry->levelCount : 0;
}

// Rank 0's new full-size grid: its own cells from grid, nodata elsewhere.
double** PreparedGridCopy(ModelObject& object, double** grid)
{
    double** copy = object.matrix(1, object.nrows, 1, object.ncols, object.nrows);
    for (int r = 1; r <= object.nrows; ++r)
        for (int c = 1; c <= object.ncols; ++c)
            copy[r][c] = object.MPIRegions[r][c] == 0.0 ? grid[r][c] : object.nodata;
    return copy;
}

double*** PreparedStackCopy(ModelObject& object, double*** stack, int levels)
{
    double*** copy = object.alloc_3_d_matrix(1, object.nrows, 1, object.ncols, levels, object.nrows);
    for (int r = 1; r <= object.nrows; ++r)
        for (int c = 1; c <= object.ncols; ++c) {
            const bool own = object.MPIRegions[r][c] == 0.0;
            for (int l = 0; l <= levels; ++l) copy[r][c][l] = own ? stack[r][c][l] : object.nodata;
        }
    return copy;
}

// The owner grid that a halo exchange filters its receipts by; null when the run has none.
double** HaloRegionGrid(ModelObject& object)
{
    object.BindRegionGrids();
    return object.MPIRegions;
}

// Whether every cell of the segment belongs to its peer; without an early exit the loop
// vectorises, which keeps the check cheap beside the message.
bool PeerOwnsWholeSegment(double** regions, const HaloSegment& s)
{
    const double peer = s.peer;
    const double* owners = regions[s.row] + s.firstColumn;
    double others = 0.0;  // a count, exact far beyond any row length
    for (int k = 0; k < s.count; ++k) others += owners[k] != peer ? 1.0 : 0.0;
    return others == 0.0;
}

// Halo exchange of a grid (one value per cell, tag = row, receives posted first) or of a
// stack (valuesPerCell values, tag 0, sends posted first): one message per segment, straight
// from or into the rows, completed by one wait on all requests. cellAddress(row, column)
// gives the first value of a cell, or null for a row not held. A receive segment may span
// cells between two runs of its peer (invalid cells, cells of others): it lands in a staging
// buffer and only the cells that regions gives to the peer are written, so that no process
// overwrites cells with what the sender holds there.
template <typename CellAddress>
void ExchangeHalo(const ModelObject& object, double** regions, bool present, CellAddress cellAddress,
                  int valuesPerCell, bool stackOrder, const std::string& operation)
{
    static const std::vector<HaloSegment> none;
    const std::vector<HaloSegment>& receives = object.HaloReceiveList ? *object.HaloReceiveList : none;
    const std::vector<HaloSegment>& sends = object.HaloSendList ? *object.HaloSendList : none;
    if (receives.empty() && sends.empty()) return;
    if (!present)
        object.Fatal("FATAL: " + operation + ": no grid or stack to exchange", mpi_distribution::MissingGridError);
    for (const std::vector<HaloSegment>* list : {&receives, &sends})
        for (const HaloSegment& s : *list)
            if (s.row < 1 || s.row > object.nrows || s.firstColumn < 1 || s.count < 1 ||
                s.count > object.ncols - s.firstColumn + 1 || !cellAddress(s.row, s.firstColumn))
                object.Fatal("FATAL: " + operation + ": the halo segment in row " + std::to_string(s.row) +
                                 " lies outside the rows and columns held",
                             mpi_distribution::MissingGridError);
    for (const HaloSegment& s : receives)
        if (!regions || !regions[s.row])
            object.Fatal("FATAL: " + operation + ": no grid \"MPIRegions\" holds row " + std::to_string(s.row) +
                             " to tell the owners of the halo cells received",
                         mpi_distribution::MissingGridError);

    // Where each receive lands: -1 straight into the rows, else its offset in staging.
    std::vector<long> stagingOffset(receives.size(), -1);
    long staged = 0;
    for (std::size_t i = 0; i < receives.size(); ++i)
        if (!PeerOwnsWholeSegment(regions, receives[i])) {
            stagingOffset[i] = staged;
            staged += static_cast<long>(receives[i].count) * valuesPerCell;
        }
    std::vector<double> staging(static_cast<std::size_t>(staged));

    std::vector<MPI_Request> requests(receives.size() + sends.size());
    std::size_t next = 0;
    auto post = [&](const HaloSegment& s, double* start, bool send) {
        const int count = s.count * valuesPerCell;
        const int tag = stackOrder ? 0 : s.row;
        MPI_Request* request = &requests[next++];
        if (send)
            MPI_Isend(start, count, MPI_DOUBLE, s.peer, tag, MPI_COMM_WORLD, request);
        else
            MPI_Irecv(start, count, MPI_DOUBLE, s.peer, tag, MPI_COMM_WORLD, request);
    };
    auto postReceives = [&] {
        for (std::size_t i = 0; i < receives.size(); ++i) {
            const HaloSegment& s = receives[i];
            post(s, stagingOffset[i] < 0 ? cellAddress(s.row, s.firstColumn) : staging.data() + stagingOffset[i],
                 false);
        }
    };
    auto postSends = [&] {
        for (const HaloSegment& s : sends) post(s, cellAddress(s.row, s.firstColumn), true);
    };
    if (stackOrder) {
        postSends();
        postReceives();
    } else {
        postReceives();
        postSends();
    }
    MPI_Waitall(static_cast<int>(requests.size()), requests.data(), MPI_STATUSES_IGNORE);

    for (std::size_t i = 0; i < receives.size(); ++i) {
        if (stagingOffset[i] < 0) continue;
        const HaloSegment& s = receives[i];
        const double peer = s.peer;
        const double* from = staging.data() + stagingOffset[i];
        for (int k = 0; k < s.count; ++k, from += valuesPerCell)
            if (regions[s.row][s.firstColumn + k] == peer)
                std::copy(from, from + valuesPerCell, cellAddress(s.row, s.firstColumn + k));
    }
}

// The cells of the cell-value operations: in row-major order, the columns of each row's
// column range; rank 0 visits rows 1..nrows, the other processes their own rows.
template <typename Visit>
bool ForEachSelectedCell(const ModelObject& object, double** selection, Visit visit)
{
    const bool rankZero = object.mpiRank == 0;
    const int firstRow = rankZero ? 1 : std::max(object.firstRow, 1);
    const int lastRow = rankZero ? object.nrows : std::min(object.lastRow, object.nrows);
    for (int r = firstRow; r <= lastRow; ++r) {
        int first = 1, last = object.ncols;
        if (object.rowColumnRanges) {
            first = std::max(first, object.rowColumnRanges[r][0]);
            last = std::min(last, object.rowColumnRanges[r][1]);
        }
        if (first > last) continue;
        if (!selection[r] || !object.MPIRegions[r]) return false;
        for (int c = first; c <= last; ++c)
            if (selection[r][c] > object.nodata) visit(r, c, OwnerRank(object.MPIRegions[r][c], object.mpiSize));
    }
    return true;
}

}  // namespace

// The selected cells in the order of ForEachSelectedCell, with their owners.
struct SelectedCellList {
    double** selection = nullptr;
    double** regions = nullptr;
    const int (*ranges)[2] = nullptr;
    int rank = -1, firstRow = 0, lastRow = -1;
    bool complete = false;  // every row to visit was held
    std::vector<int> rows, columns, owners;
};

namespace {

// The cached cells of selection, found again only for another selection or split.
const SelectedCellList& SelectedCells(const ModelObject& object, double** selection)
{
    std::shared_ptr<SelectedCellList>& cache = object.selectedCells;
    if (!cache) cache = std::make_shared<SelectedCellList>();
    SelectedCellList& list = *cache;
    if (list.selection == selection && list.regions == object.MPIRegions && list.ranges == object.rowColumnRanges &&
        list.rank == object.mpiRank && list.firstRow == object.firstRow && list.lastRow == object.lastRow)
        return list;
    list = SelectedCellList{};
    list.selection = selection;
    list.regions = object.MPIRegions;
    list.ranges = object.rowColumnRanges;
    list.rank = object.mpiRank;
    list.firstRow = object.firstRow;
    list.lastRow = object.lastRow;
    list.complete = ForEachSelectedCell(object, selection, [&](int r, int c, int owner) {
        list.rows.push_back(r);
        list.columns.push_back(c);
        list.owners.push_back(owner);
    });
    return list;
}

// Every process counts the selected cells it owns (rank 0: those of every process) and
// rank 0 compares them with counts; on a difference every process fails with 122, before
// any value is sent.
void CheckCellCounts(ModelObject& object, double** values, double** selection, const long* counts,
                     const std::string& operation, int selectionIndex)
{
    const int size = object.mpiSize;
    const int rank = object.mpiRank;
    std::vector<long> selected(size, 0);  // rank 0: per owner; others: entry rank
    bool complete = values && selection && counts;
    if (complete) {
        const SelectedCellList& cells = SelectedCells(object, selection);
        complete = cells.complete;
        for (int owner : cells.owners)
            if (owner >= 0 && (rank == 0 || owner == rank)) ++selected[owner];
    }
    const long own = complete ? selected[rank] : -1;
    std::vector<long> reported(size, 0);
    MPI_Gather(&own, 1, MPI_LONG, reported.data(), 1, MPI_LONG, 0, MPI_COMM_WORLD);

    int code = 0;
    std::string message;
    if (rank == 0) {
        for (int q = 0; q < size && code == 0; ++q) {
            if (reported[q] < 0) {
                code = mpi_distribution::MissingGridError;
                message = "FATAL: " + operation + ": process " + std::to_string(q) +
                          " lacks the value grid, the selection grid or the counts";
            } else if (q > 0 && (reported[q] != counts[q] || selected[q] != counts[q])) {
                code = mpi_distribution::CellCountError;
                message = "FATAL: " + operation + ": " + std::to_string(counts[q]) +
                          " cells given for process " + std::to_string(q) + ", but it owns " +
                          std::to_string(reported[q]) + " cells selected by \"" +
                          IdentifierOf(object, selectionIndex) + "\" (rank 0 finds " +
                          std::to_string(selected[q]) + ")";
            }
        }
    }
    MPI_Bcast(&code, 1, MPI_INT, 0, MPI_COMM_WORLD);
    if (code != 0) object.Fatal(rank == 0 ? message : "FATAL: " + operation + ": cell counts differ", code);
}

}  // namespace

bool mpi_distribution::StripsApply(const ModelObject& object)
{
    return object.mpiSize > 1 && object.MPIRegions && object.MPIHelper;
}

std::vector<mpi_distribution::OwnedRun> mpi_distribution::OwnedRuns(const ModelObject& object,
                                                                    const std::string& operation)
{
    std::vector<OwnedRun> owned;
    if (!StripsApply(object)) return owned;
    const StripData listsOnly;
    StripWalk walk;
    if (object.mpiRank == 0) {
        WalkRankZeroRows(object, listsOnly, walk);
        for (int r = 1; r <= object.nrows; ++r) {
            const double* regions = object.MPIRegions[r];
            for (int c = 1; regions && c <= object.ncols;) {
                if (regions[c] != 0.0) {
                    ++c;
                    continue;
                }
                const int first = c;
                while (c <= object.ncols && regions[c] == 0.0) ++c;
                owned.push_back({r, first, c - first});
            }
        }
    } else {
        WalkOwnRows(object, listsOnly, walk);
        for (const StripRun& run : walk.runs) owned.push_back({run.row, run.firstColumn, run.count});
    }
    AgreeOnStripWalk(object, walk, operation, 0);
    return owned;
}

void mpi_distribution::AgreeOnHeldRows(const ModelObject& object, double** grid, const std::vector<OwnedRun>& runs,
                                       const std::string& operation, int index)
{
    StripWalk walk;
    if (!grid) {
        walk.Fail(0, MissingGrid);
    } else {
        for (const OwnedRun& run : runs)
            if (!grid[run.row]) {
                walk.Fail(run.row, MissingRow);
                break;
            }
    }
    AgreeOnStripWalk(object, walk, operation, index);
}

void ModelObject::MPIScatterGrid(int index, double** grid)
{
    if (!StripsApply(*this)) return;
    ExchangeStrips(*this, {GridOf(*this, index, grid), nullptr, 1}, Direction::Scatter, "MPIScatterGrid",
                   index);
}

void ModelObject::MPIGatherGrid(int index, double** grid)
{
    if (!StripsApply(*this)) return;
    ExchangeStrips(*this, {GridOf(*this, index, grid), nullptr, 1}, Direction::Gather, "MPIGatherGrid",
                   index);
}

double** ModelObject::MPIGatherGridCopy(int index, double** grid)
{
    if (!StripsApply(*this)) return nullptr;
    double** source = GridOf(*this, index, grid);
    double** copy = nullptr;
    if (mpiRank == 0 && source) copy = PreparedGridCopy(*this, source);
    try {
        ExchangeStrips(*this, {mpiRank == 0 ? copy : source, nullptr, 1}, Direction::Gather,
                       "MPIGatherGridCopy", index);
    } catch (...) {
        free_matrix(copy, 1, nrows, 1, ncols, nrows);
        throw;
    }
    return copy;
}

void ModelObject::MPIGatherStack(int index, double*** stack)
{
    if (!StripsApply(*this)) return;
    if (log) *log << "synchronising stack " << IdentifierOf(*this, index) << " for mpi-rank " << mpiRank << "[end-entry]";
    ExchangeStrips(*this, {nullptr, StackOf(*this, index, stack), LevelsOf(*this, index) + 1},
                   Direction::Gather, "MPIGatherStack", index);
}

double*** ModelObject::MPIGatherStackCopy(int index, double*** stack)
{
    if (!StripsApply(*this)) return nullptr;
    if (log) *log << "synchronising stack " << IdentifierOf(*this, index) << " for mpi-rank " << mpiRank << "[end-entry]";
    double*** source = StackOf(*this, index, stack);
    const int levels = LevelsOf(*this, index);
    double*** copy = nullptr;
    if (mpiRank == 0 && source) copy = PreparedStackCopy(*this, source, levels);
    try {
        ExchangeStrips(*this, {nullptr, mpiRank == 0 ? copy : source, levels + 1}, Direction::Gather,
                       "MPIGatherStackCopy", index);
    } catch (...) {
        free_3_d_matrix(copy, 1, nrows);
        throw;
    }
    return copy;
}

void ModelObject::MPIScatterStack(int index, double*** stack, int levels)
{
    if (index <= 0 && levels <= 0)
        Fatal("FATAL: no level-count given as (optional) parameter to MPIScatterStack. Please report to the author.",
              mpi_distribution::LevelCountError);
    if (!StripsApply(*this)) return;
    if (index > 0) {
        levels = LevelsOf(*this, index);
        if (log)
            *log << "re-distributing stack " << IdentifierOf(*this, index) << " for mpi-rank " << mpiRank
                 << "[end-entry]";
    }
    ExchangeStrips(*this, {nullptr, StackOf(*this, index, stack), levels + 1}, Direction::Scatter,
                   "MPIScatterStack", index);
}

void ModelObject::MPIHaloExchange(int index, double** grid)
{
    if (index < 0) return;
    double** values = GridOf(*this, index, grid);
    ExchangeHalo(
        *this, HaloRegionGrid(*this), values != nullptr,
        [values](int row, int column) -> double* { return values[row] ? values[row] + column : nullptr; }, 1,
        false, "MPIHaloExchange");
}

void ModelObject::MPIHaloExchangeStack(int index, double*** stack)
{
    double*** cells = StackOf(*this, index, stack);
    ExchangeHalo(
        *this, HaloRegionGrid(*this), cells != nullptr,
        [cells](int row, int column) -> double* { return cells[row] ? cells[row][column] : nullptr; },
        LevelsOf(*this, index) + 1, true, "MPIHaloExchangeStack");
}

void ModelObject::MPIGatherCellValues(int valueIndex, int selectionIndex, const long* counts, double** target)
{
    if (mpiSize <= 1 || !MPIRegions) return;
    double** values = GridOf(*this, valueIndex, nullptr);
    double** selection = GridOf(*this, selectionIndex, nullptr);
    CheckCellCounts(*this, values, selection, counts, "MPIGatherCellValues", selectionIndex);

    if (mpiRank != 0) {
        const SelectedCellList& cells = SelectedCells(*this, selection);
        std::vector<double> packed;
        packed.reserve(static_cast<std::size_t>(counts[mpiRank]));
        for (std::size_t i = 0; i < cells.owners.size(); ++i)
            if (cells.owners[i] == mpiRank) packed.push_back(values[cells.rows[i]][cells.columns[i]]);
        MPI_Send(packed.data(), static_cast<int>(packed.size()), MPI_DOUBLE, 0, mpiRank, MPI_COMM_WORLD);
        return;
    }
    std::vector<std::vector<double>> received(mpiSize);
    std::vector<std::size_t> position(mpiSize, 0);
    for (int q = 1; q < mpiSize; ++q) {
        received[q].resize(static_cast<std::size_t>(counts[q]));
        MPI_Recv(received[q].data(), static_cast<int>(counts[q]), MPI_DOUBLE, q, q, MPI_COMM_WORLD,
                 MPI_STATUS_IGNORE);
    }
    const SelectedCellList& cells = SelectedCells(*this, selection);
    for (std::size_t i = 0; i < cells.owners.size(); ++i) {
        const int r = cells.rows[i], c = cells.columns[i], owner = cells.owners[i];
        if (owner > 0)
            (target ? target : values)[r][c] = received[owner][position[owner]++];
        else if (target)
            target[r][c] = values[r][c];
    }
}

void ModelObject::MPIScatterCellValues(int valueIndex, int selectionIndex, const long* counts)
{
    if (mpiSize <= 1 || !MPIRegions) return;
    double** values = GridOf(*this, valueIndex, nullptr);
    double** selection = GridOf(*this, selectionIndex, nullptr);
    CheckCellCounts(*this, values, selection, counts, "MPIScatterCellValues", selectionIndex);

    if (mpiRank == 0) {
        const SelectedCellList& cells = SelectedCells(*this, selection);
        std::vector<std::vector<double>> packed(mpiSize);
        for (std::size_t i = 0; i < cells.owners.size(); ++i)
            if (cells.owners[i] > 0) packed[cells.owners[i]].push_back(values[cells.rows[i]][cells.columns[i]]);
        for (int q = 1; q < mpiSize; ++q)
            MPI_Send(packed[q].data(), static_cast<int>(packed[q].size()), MPI_DOUBLE, q, q, MPI_COMM_WORLD);
        return;
    }
    std::vector<double> received(static_cast<std::size_t>(counts[mpiRank]));
    MPI_Recv(received.data(), static_cast<int>(received.size()), MPI_DOUBLE, 0, mpiRank, MPI_COMM_WORLD,
             MPI_STATUS_IGNORE);
    const SelectedCellList& cells = SelectedCells(*this, selection);
    std::size_t next = 0;
    for (std::size_t i = 0; i < cells.owners.size(); ++i)
        if (cells.owners[i] == mpiRank) values[cells.rows[i]][cells.columns[i]] = received[next++];
}

long ModelObject::CountOwnSelectedCells(int selectionIndex) const
{
    double** selection = GridOf(*this, selectionIndex, nullptr);
    if (!selection) return 0;
    long count = 0;
    if (!MPIRegions) {
        for (int r = std::max(firstRow, 1); r <= std::min(lastRow, nrows); ++r) {
            if (!selection[r]) continue;
            const int first = rowColumnRanges ? std::max(1, rowColumnRanges[r][0]) : 1;
            const int last = rowColumnRanges ? std::min(ncols, rowColumnRanges[r][1]) : ncols;
            for (int c = first; c <= last; ++c) count += selection[r][c] > nodata ? 1 : 0;
        }
        return count;
    }
    for (int owner : SelectedCells(*this, selection).owners) count += owner == mpiRank ? 1 : 0;
    return count;
}
