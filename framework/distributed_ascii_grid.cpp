#include "framework/distributed_ascii_grid.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include <mpi.h>

#include "framework/ascii_grid_text.h"
#include "framework/model_object.h"
#include "framework/value_printer.h"

namespace {

// The rows of each process: nrows split evenly, the first processes one row more.
struct RowBlock {
    int first;
    int count;
};

RowBlock BlockOf(int nrows, int processes, int rank)
{
    const int base = nrows / processes, extra = nrows % processes;
    return {1 + rank * base + std::min(rank, extra), base + (rank < extra ? 1 : 0)};
}

// Whether every count and offset of the messages fits an int: the text of a value takes at
// most MaxPrintedWidth characters and a separator.
bool FitsMessages(const ModelObject& object)
{
    const double characters = static_cast<double>(object.nrows) * object.ncols * (MaxPrintedWidth + 1) + 1024.0;
    return characters < static_cast<double>(INT_MAX);
}

}  // namespace

std::string DistributedAsciiGridBytes(ModelObject& object, double** grid, bool ownCellsOnly)
{
    const int processes = object.mpiSize, rank = object.mpiRank;
    if (processes < 2 || !FitsMessages(object)) return rank == 0 ? AsciiGridBytes(object, grid, ownCellsOnly) : "";

    const int stride = object.ncols + 1;  // column 0 of each row travels along, unused
    std::vector<int> counts(static_cast<std::size_t>(processes)), offsets(counts.size());
    for (int p = 0; p < processes; ++p) {
        const RowBlock block = BlockOf(object.nrows, processes, p);
        counts[static_cast<std::size_t>(p)] = block.count * stride;
        offsets[static_cast<std::size_t>(p)] = (block.first - 1) * stride;
    }
    std::vector<double> all;
    if (rank == 0) {
        all.assign(static_cast<std::size_t>(object.nrows) * static_cast<std::size_t>(stride), object.nodata);
        const std::vector<double*> held = AsciiGridRows(object, grid, ownCellsOnly);
        for (std::size_t i = 0; i < held.size(); ++i)
            if (held[i]) std::copy(held[i] + 1, held[i] + stride, all.begin() + static_cast<long>(i) * stride + 1);
    }
    const RowBlock own = BlockOf(object.nrows, processes, rank);
    std::vector<double> values(static_cast<std::size_t>(own.count) * static_cast<std::size_t>(stride));
    MPI_Scatterv(all.data(), counts.data(), offsets.data(), MPI_DOUBLE, values.data(), own.count * stride,
                 MPI_DOUBLE, 0, MPI_COMM_WORLD);
    std::vector<double*> rows(static_cast<std::size_t>(own.count));
    for (int i = 0; i < own.count; ++i) rows[static_cast<std::size_t>(i)] = values.data() + i * stride;

    // Rank 0 prints the header and its rows in place; the lines of the others follow.
    std::string text = rank == 0 ? AsciiGridHeader(object) : std::string();
    AppendAsciiGridLines(text, object, rows.data(), own.count);
    const int length = rank == 0 ? 0 : static_cast<int>(text.size());
    std::vector<int> lengths(counts.size(), 0);
    MPI_Gather(&length, 1, MPI_INT, lengths.data(), 1, MPI_INT, 0, MPI_COMM_WORLD);
    if (rank != 0) {
        MPI_Gatherv(text.data(), length, MPI_CHAR, nullptr, nullptr, nullptr, MPI_CHAR, 0, MPI_COMM_WORLD);
        return std::string();
    }
    std::size_t size = text.size();
    for (int p = 0; p < processes; ++p) {
        offsets[static_cast<std::size_t>(p)] = static_cast<int>(size);
        size += static_cast<std::size_t>(lengths[static_cast<std::size_t>(p)]);
    }
    text.resize(size);
    MPI_Gatherv(MPI_IN_PLACE, 0, MPI_CHAR, &text[0], lengths.data(), offsets.data(), MPI_CHAR, 0, MPI_COMM_WORLD);
    return text;
}
