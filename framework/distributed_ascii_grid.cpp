#include "framework/distributed_ascii_grid.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include <mpi.h>

#include "framework/ascii_grid_text.h"
#include "framework/grid_file_statistics.h"
#include "framework/model_object.h"
#include "framework/mpi_grid_distribution.h"
#include "framework/value_printer.h"

using mpi_distribution::OwnedRun;

namespace {

const char* const Operation = "DistributedAsciiGrid";
constexpr int CellsTag = 1;
constexpr int IntsPerRun = 3;

// Whether every count and offset of the messages fits an int: the text of a value takes at
// most MaxPrintedWidth characters and a separator.
bool FitsMessages(const ModelObject& object)
{
    const double characters = static_cast<double>(object.nrows) * object.ncols * (MaxPrintedWidth + 1) + 1024.0;
    return characters < static_cast<double>(INT_MAX);
}

std::size_t Index(int value) { return static_cast<std::size_t>(value); }

// The runs of every process, rank by rank.
std::vector<std::vector<OwnedRun>> RunsOfEveryProcess(const std::vector<OwnedRun>& own, int processes)
{
    const int count = static_cast<int>(own.size());
    std::vector<int> counts(Index(processes)), offsets(Index(processes));
    MPI_Allgather(&count, 1, MPI_INT, counts.data(), 1, MPI_INT, MPI_COMM_WORLD);
    int total = 0;
    for (int p = 0; p < processes; ++p) {
        counts[Index(p)] *= IntsPerRun;
        offsets[Index(p)] = total;
        total += counts[Index(p)];
    }
    std::vector<int> mine, all(Index(total));
    for (const OwnedRun& run : own) mine.insert(mine.end(), {run.row, run.firstColumn, run.count});
    MPI_Allgatherv(mine.data(), count * IntsPerRun, MPI_INT, all.data(), counts.data(), offsets.data(), MPI_INT,
                   MPI_COMM_WORLD);
    std::vector<std::vector<OwnedRun>> runs(Index(processes));
    for (int p = 0; p < processes; ++p)
        for (int k = offsets[Index(p)]; k < offsets[Index(p)] + counts[Index(p)]; k += IntsPerRun)
            runs[Index(p)].push_back({all[Index(k)], all[Index(k + 1)], all[Index(k + 2)]});
    return runs;
}

}  // namespace

// Who prints which rows and which cells travel to the printer of their row.
struct DistributedAsciiGrid::Layout {
    // What the layout was found from.
    double** regions = nullptr;
    double** helper = nullptr;
    int nrows = 0, ncols = 0, rank = 0, processes = 0;

    std::vector<OwnedRun> owned;  // this process's cells
    // Rows first..last of each process (empty when last < first), and the processes in the
    // order of their blocks.
    std::vector<int> blockFirst, blockLast, blockOrder;
    std::vector<OwnedRun> kept;                             // own cells in the own block
    std::vector<std::vector<OwnedRun>> sent, received;      // by peer, in the owner's order
    std::vector<std::vector<double>> sendValues, receiveValues;
    // The rows of the own block with every cell nodata but those owned, stride ncols + 1.
    std::vector<double> staged;
    std::vector<double*> stagedRows;

    bool Current(const ModelObject& object) const
    {
        return regions == object.MPIRegions && helper == object.MPIHelper && nrows == object.nrows &&
               ncols == object.ncols && rank == object.mpiRank && processes == object.mpiSize;
    }

    explicit Layout(const ModelObject& object)
        : regions(object.MPIRegions), helper(object.MPIHelper), nrows(object.nrows), ncols(object.ncols),
          rank(object.mpiRank), processes(object.mpiSize)
    {
        owned = mpi_distribution::OwnedRuns(object, Operation);
        const std::vector<std::vector<OwnedRun>> runs = RunsOfEveryProcess(owned, processes);
        PlaceBlocks(runs);
        std::vector<int> printer(Index(nrows) + 1, -1);
        for (int p = 0; p < processes; ++p)
            for (int r = blockFirst[Index(p)]; r <= blockLast[Index(p)]; ++r) printer[Index(r)] = p;
        sent.resize(Index(processes));
        received.resize(Index(processes));
        for (int q = 0; q < processes; ++q)
            for (const OwnedRun& run : runs[Index(q)]) {
                const int p = printer[Index(run.row)];
                if (q == rank && p == rank)
                    kept.push_back(run);
                else if (q == rank)
                    sent[Index(p)].push_back(run);
                else if (p == rank)
                    received[Index(q)].push_back(run);
            }
        sendValues = ValueBuffers(sent);
        receiveValues = ValueBuffers(received);
        const int first = blockFirst[Index(rank)], count = std::max(0, blockLast[Index(rank)] - first + 1);
        const std::size_t stride = Index(ncols) + 1;
        staged.assign(Index(count) * stride, object.nodata);
        for (int i = 0; i < count; ++i) stagedRows.push_back(staged.data() + Index(i) * stride);
    }

    // The blocks follow the first rows the processes own cells in: each from that row to the
    // row before the next one's, the first from row 1 and the last to nrows. Without any
    // owned cell rank 0 prints every row.
    void PlaceBlocks(const std::vector<std::vector<OwnedRun>>& runs)
    {
        blockFirst.assign(Index(processes), 1);
        blockLast.assign(Index(processes), 0);
        for (int p = 0; p < processes; ++p)
            if (!runs[Index(p)].empty()) blockOrder.push_back(p);
        auto firstRow = [&](int p) { return runs[Index(p)].front().row; };
        std::stable_sort(blockOrder.begin(), blockOrder.end(),
                         [&](int a, int b) { return firstRow(a) < firstRow(b); });
        if (blockOrder.empty()) blockOrder.push_back(0);
        for (std::size_t i = 0; i < blockOrder.size(); ++i) {
            const int p = blockOrder[i];
            blockFirst[Index(p)] = i == 0 ? 1 : firstRow(p);
            blockLast[Index(p)] = i + 1 < blockOrder.size() ? firstRow(blockOrder[i + 1]) - 1 : nrows;
        }
    }

    static std::vector<std::vector<double>> ValueBuffers(const std::vector<std::vector<OwnedRun>>& runs)
    {
        std::vector<std::vector<double>> buffers(runs.size());
        for (std::size_t p = 0; p < runs.size(); ++p) {
            std::size_t values = 0;
            for (const OwnedRun& run : runs[p]) values += Index(run.count);
            buffers[p].resize(values);
        }
        return buffers;
    }

    double* StagedCell(const OwnedRun& run) const
    {
        return stagedRows[Index(run.row - blockFirst[Index(rank)])] + run.firstColumn;
    }

    // Copies the values of an own run to to; with ownCellsOnly those outside the row's column
    // range become nodata. The range of a row is known on every process that owns cells in
    // it, the same as on rank 0.
    static double* CopyRun(const ModelObject& object, double** grid, const OwnedRun& run, bool ownCellsOnly,
                           double* to)
    {
        const double* from = grid[run.row] + run.firstColumn;
        double* const end = std::copy(from, from + run.count, to);
        if (!ownCellsOnly) return end;
        const ColumnRange range = RowColumnRange(object, run.row);
        for (int k = 0; k < run.count; ++k) {
            const long column = run.firstColumn + k;
            if (range.Empty() || column < range.first || column > range.last) to[k] = object.nodata;
        }
        return end;
    }

    // The values of the cells of the own block: own cells from grid, those of the peers
    // from their messages, sent at the same time as the own cells of the peers' blocks.
    void StageCells(const ModelObject& object, double** grid, bool ownCellsOnly)
    {
        std::vector<MPI_Request> requests;
        for (int p = 0; p < processes; ++p) {
            std::vector<double>& values = receiveValues[Index(p)];
            if (values.empty()) continue;
            requests.emplace_back();
            MPI_Irecv(values.data(), static_cast<int>(values.size()), MPI_DOUBLE, p, CellsTag, MPI_COMM_WORLD,
                      &requests.back());
        }
        for (int p = 0; p < processes; ++p) {
            std::vector<double>& values = sendValues[Index(p)];
            if (values.empty()) continue;
            double* to = values.data();
            for (const OwnedRun& run : sent[Index(p)]) to = CopyRun(object, grid, run, ownCellsOnly, to);
            requests.emplace_back();
            MPI_Isend(values.data(), static_cast<int>(values.size()), MPI_DOUBLE, p, CellsTag, MPI_COMM_WORLD,
                      &requests.back());
        }
        for (const OwnedRun& run : kept) CopyRun(object, grid, run, ownCellsOnly, StagedCell(run));
        MPI_Waitall(static_cast<int>(requests.size()), requests.data(), MPI_STATUSES_IGNORE);
        for (int p = 0; p < processes; ++p) {
            const double* from = receiveValues[Index(p)].data();
            for (const OwnedRun& run : received[Index(p)]) {
                std::copy(from, from + run.count, StagedCell(run));
                from += run.count;
            }
        }
    }

    // Rank 0: the lines of every block joined after the header, each block received where
    // it belongs. The other processes send their lines.
    std::string JoinLines(const ModelObject& object, const std::string& lines) const
    {
        const int length = static_cast<int>(lines.size());
        std::vector<int> lengths(Index(processes), 0), offsets(Index(processes), 0);
        MPI_Gather(&length, 1, MPI_INT, lengths.data(), 1, MPI_INT, 0, MPI_COMM_WORLD);
        if (rank != 0) {
            MPI_Gatherv(lines.data(), length, MPI_CHAR, nullptr, nullptr, nullptr, MPI_CHAR, 0, MPI_COMM_WORLD);
            return std::string();
        }
        std::string text = AsciiGridHeader(object);
        std::size_t size = text.size();
        for (const int p : blockOrder) {
            offsets[Index(p)] = static_cast<int>(size);
            size += Index(lengths[Index(p)]);
        }
        text.resize(size);
        MPI_Gatherv(lines.data(), length, MPI_CHAR, &text[0], lengths.data(), offsets.data(), MPI_CHAR, 0,
                    MPI_COMM_WORLD);
        return text;
    }
};

DistributedAsciiGrid::DistributedAsciiGrid() = default;
DistributedAsciiGrid::~DistributedAsciiGrid() = default;

DistributedAsciiGrid::Layout& DistributedAsciiGrid::CurrentLayout(ModelObject& object)
{
    const int stale = layout_ && layout_->Current(object) ? 0 : 1;
    int anyStale = 0;
    MPI_Allreduce(&stale, &anyStale, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
    if (anyStale) {
        layout_.reset();
        layout_ = std::make_unique<Layout>(object);
    }
    return *layout_;
}

std::string DistributedAsciiGrid::Bytes(ModelObject& object, int index, double** grid, bool ownCellsOnly)
{
    const bool rankZero = object.mpiRank == 0;
    if (!mpi_distribution::StripsApply(object)) return rankZero ? AsciiGridBytes(object, grid, ownCellsOnly) : "";
    if (!FitsMessages(object)) {
        const auto release = [&object](double** copy) {
            object.free_matrix(copy, 1, object.nrows, 1, object.ncols, object.nrows);
        };
        const std::unique_ptr<double*, decltype(release)> gathered(object.MPIGatherGridCopy(index, grid), release);
        return rankZero ? AsciiGridBytes(object, gathered.get(), ownCellsOnly) : "";
    }
    Layout& layout = CurrentLayout(object);
    mpi_distribution::AgreeOnHeldRows(object, grid, layout.owned, Operation, index);
    layout.StageCells(object, grid, ownCellsOnly);
    std::string lines;
    AppendAsciiGridLines(lines, object, layout.stagedRows.data(), static_cast<int>(layout.stagedRows.size()));
    return layout.JoinLines(object, lines);
}
