// Stack writer. A binary stack is written by every process through MPI-IO: each process
// writes one contiguous block of cells, from its first own cell up to the first own cell of
// the next process in file order, so that the blocks cover the whole file whatever the
// number of processes. ASCII stacks and netCDF stacks are written by rank 0 alone.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include <mpi.h>

#include "framework/grid_file_statistics.h"
#include "framework/grid_files.h"
#include "framework/model_object.h"
#include "framework/mpi_grid_distribution.h"
#include "framework/signal_handling.h"
#include "framework/value_printer.h"

namespace {

constexpr int OpenError = 26;
constexpr int WriteErrorNumber = 18;
constexpr int CloseError = 27;
constexpr int MissingRegions = 33;  // as for any required grid that is absent
constexpr long long LargestWriteCount = 1LL << 30;  // values of one MPI-IO write call
constexpr long long NoCell = LLONG_MAX;             // first own cell of a process without cells

// Failures of one process, combined over all processes before anyone throws, so that every
// process leaves the collective file operations together.
enum StackWriteFailure : int { WriteFailed = 1, CellsOutOfOrder = 2 };

void WriteAsciiStack(ModelObject& object, const std::string& name, double*** stack, int levels)
{
    FilePointer file(std::fopen(name.c_str(), "w"));
    if (!file) object.Fatal("FATAL: error opening " + name, OpenError);
    FillBinaryHeader(object, levels, object.gridHeader);
    const double* h = object.gridHeader;
    if (std::fprintf(file.get(),
                     "stack_ncols\t%lf\nnrows\t%lf\nxll\t%lf\nyll\t%lf\ncs\t%lf\nnodata\t%lf\ncnt\t%lf\nmin\t%lf\n"
                     "max\t%lf\nsum\t%lf\naverage\t%lf\nnumlevels\t%lf\n",
                     h[0], h[1], h[2], h[3], h[4], h[5], h[6], h[7], h[8], h[9], h[10], h[11]) < 0)
        object.WriteError(name.c_str(), WriteErrorNumber);
    // A row's lines at their widest: every value and its newline.
    const std::size_t columns = static_cast<std::size_t>(object.ncols > 0 ? object.ncols : 0);
    std::vector<char> lines(columns * (static_cast<std::size_t>(levels) + 1) * (MaxPrintedWidth + 1));
    ValuePrinter printer;
    for (long r = 1; r <= object.nrows; ++r) {
        double** cells = stack ? stack[r] : nullptr;
        char* end = lines.data();
        for (long c = 1; c <= object.ncols; ++c) {
            for (int level = 0; level <= levels; ++level) {
                end = printer.Print(end, cells ? cells[c][level] : object.nodata);
                *end++ = '\n';
            }
        }
        const auto length = static_cast<std::size_t>(end - lines.data());
        if (std::fwrite(lines.data(), 1, length, file.get()) != length)
            object.WriteError(name.c_str(), WriteErrorNumber);
    }
    if (!CloseFile(file)) object.Fatal("FATAL: error closing " + name, CloseError);
}

// Which cells of the file this process writes and where its values come from.
class StackBlock {
public:
    StackBlock(const ModelObject& object, double** regions, double*** stack, int levels)
        : object(object), regions(regions), stack(stack), cellValues(levels + 1)
    {
    }

    // File index (row by row from cell (1, 1)) of the first own cell, or NoCell.
    long long FirstOwnCell() const
    {
        const long first = std::max(1L, static_cast<long>(object.firstRow));
        const long last = std::min(static_cast<long>(object.lastRow), static_cast<long>(object.nrows));
        for (long r = first; r <= last; ++r)
            for (long c = 1; c <= object.ncols; ++c)
                if (Owned(r, c)) return CellIndex(r, c);
        return NoCell;
    }

    // Values of the cells begin..end-1: own cells from the stack, every other cell nodata.
    // Records a valid cell of another process among them as a failure.
    template <typename T>
    void Fill(long long begin, long long end, std::vector<T>& values, int& failures) const
    {
        values.assign(static_cast<std::size_t>((end - begin) * cellValues), static_cast<T>(object.nodata));
        auto out = values.begin();
        for (long long k = begin; k < end; ++k, out += cellValues) {
            const long r = static_cast<long>(k / object.ncols) + 1;
            const long c = static_cast<long>(k % object.ncols) + 1;
            if (Foreign(r, c)) failures |= CellsOutOfOrder;
            if (!Owned(r, c) || !stack || !stack[r]) continue;
            std::copy(stack[r][c], stack[r][c] + cellValues, out);
        }
    }

private:
    long long CellIndex(long r, long c) const { return static_cast<long long>(r - 1) * object.ncols + (c - 1); }

    int Owner(long r, long c) const
    {
        return regions[r] ? mpi_distribution::OwnerRank(regions[r][c], object.mpiSize) : -1;
    }

    // Without a region grid the only process owns every cell.
    bool Owned(long r, long c) const { return !regions || Owner(r, c) == object.mpiRank; }

    // A cell of the catchment that another process owns.
    bool Foreign(long r, long c) const
    {
        if (!regions) return false;
        const int owner = Owner(r, c);
        return owner >= 0 && owner != object.mpiRank;
    }

    const ModelObject& object;
    double** regions;
    double*** stack;
    long long cellValues;
};

// The cells [begin, end) of this process: from its first own cell (the first cell of the
// file for the process that comes first) up to the next process's first own cell (the end
// of the file for the last). Without own cells a process writes nothing, unless no process
// has any: then rank 0 writes the whole file.
void BlockRange(long long firstOwn, long long cellCount, int rank, int size, long long& begin, long long& end)
{
    std::vector<long long> firsts(static_cast<std::size_t>(size));
    MPI_Allgather(&firstOwn, 1, MPI_LONG_LONG, firsts.data(), 1, MPI_LONG_LONG, MPI_COMM_WORLD);
    const long long earliest = *std::min_element(firsts.begin(), firsts.end());
    begin = end = 0;
    if (earliest == NoCell) {
        if (rank == 0) end = cellCount;
        return;
    }
    if (firstOwn == NoCell) return;
    begin = firstOwn == earliest ? 0 : firstOwn;
    end = cellCount;
    for (long long other : firsts)
        if (other > firstOwn && other < end) end = other;
}

// Opens the file on every process of the world communicator; false on every process when
// any process failed. A handle opened where others failed stays open, since only a close by
// every process together could release it.
bool OpenOnEveryProcess(const std::string& name, MPI_File& file)
{
    const int failed = MPI_File_open(MPI_COMM_WORLD, name.c_str(), MPI_MODE_CREATE | MPI_MODE_WRONLY,
                                     MPI_INFO_NULL, &file) != MPI_SUCCESS;
    int anyFailed = 0;
    MPI_Allreduce(&failed, &anyFailed, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
    return anyFailed == 0;
}

// Writes count values at the byte offset, in parts that MPI's int counts can hold.
bool WriteAt(MPI_File file, MPI_Offset offset, const void* buffer, long long count, MPI_Datatype type)
{
    int typeSize = 0;
    MPI_Type_size(type, &typeSize);
    const auto* source = static_cast<const char*>(buffer);
    while (count > 0) {
        const int part = static_cast<int>(std::min(count, LargestWriteCount));
        MPI_Status status;
        if (MPI_File_write_at(file, offset, source, part, type, &status) != MPI_SUCCESS) return false;
        int written = 0;
        if (MPI_Get_count(&status, type, &written) != MPI_SUCCESS || written != part) return false;
        offset += static_cast<MPI_Offset>(part) * typeSize;
        source += static_cast<std::size_t>(part) * static_cast<std::size_t>(typeSize);
        count -= part;
    }
    return true;
}

template <typename T>
void WriteBinaryStackAs(ModelObject& object, const std::string& name, double*** stack, int levels,
                        MPI_Datatype type)
{
    // The owner rank of every cell, nodata outside the catchment.
    object.BindRegionGrids();
    double** regions = object.MPIRegions;
    if (!regions && object.mpiSize > 1)
        object.Fatal("FATAL: error writing stack " + name + ": grid MPIRegions not found in memory", MissingRegions);
    FillBinaryHeader(object, levels, object.gridHeader);

    MPI_File file = MPI_FILE_NULL;
    if (!OpenOnEveryProcess(name, file)) object.Fatal("FATAL: error opening " + name, OpenError);

    int failures = 0;
    if (object.mpiRank == 0) {
        T header[GridHeaderValues];
        std::copy(object.gridHeader, object.gridHeader + GridHeaderValues, header);
        if (!WriteAt(file, 0, header, GridHeaderValues, type)) failures |= WriteFailed;
    }

    const StackBlock block(object, regions, stack, levels);
    const long long cellCount = static_cast<long long>(object.nrows) * object.ncols;
    long long begin = 0, end = 0;
    BlockRange(block.FirstOwnCell(), cellCount, object.mpiRank, object.mpiSize, begin, end);
    const long long cellValues = levels + 1;
    if (end > begin) {
        std::vector<T> values;
        block.Fill(begin, end, values, failures);
        const auto offset = static_cast<MPI_Offset>((GridHeaderValues + begin * cellValues) * sizeof(T));
        if (!WriteAt(file, offset, values.data(), static_cast<long long>(values.size()), type))
            failures |= WriteFailed;
    }

    int allFailures = 0;
    MPI_Allreduce(&failures, &allFailures, 1, MPI_INT, MPI_BOR, MPI_COMM_WORLD);
    int closeFailed = 0;
    if (allFailures == 0) {
        const auto size = static_cast<MPI_Offset>((GridHeaderValues + cellCount * cellValues) * sizeof(T));
        closeFailed = MPI_File_set_size(file, size) != MPI_SUCCESS;
    }
    closeFailed |= MPI_File_close(&file) != MPI_SUCCESS;
    if (allFailures & CellsOutOfOrder)
        object.Fatal("FATAL: error writing stack " + name +
                         ": the cells of the processes (MPIRegions) do not follow each other in row order",
                     WriteErrorNumber);
    if (allFailures & WriteFailed) object.WriteError(name.c_str(), WriteErrorNumber);
    int anyCloseFailed = 0;
    MPI_Allreduce(&closeFailed, &anyCloseFailed, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
    if (anyCloseFailed) object.Fatal("FATAL: error closing " + name, CloseError);
}

}  // namespace

void ModelObject::WriteStack(const char* fileName, double*** stack, int levels, bool ascii, bool doublePrecision,
                             bool netcdf)
{
    IgnoreCtrlC();
    const std::string name = OutputFileName(fileName);
    if (levels < 0)
        Fatal("FATAL: error writing stack " + name + ": highest level " + std::to_string(levels) + " below 0",
              WriteErrorNumber);
    if (netcdf) {
        if (mpiRank == 0) WriteNetCDFLevels(name, nullptr, stack, levels, doublePrecision);
    } else if (ascii) {
        if (mpiRank == 0) WriteAsciiStack(*this, name, stack, levels);
    } else if (doublePrecision) {
        WriteBinaryStackAs<double>(*this, name, stack, levels, MPI_DOUBLE);
    } else {
        WriteBinaryStackAs<float>(*this, name, stack, levels, MPI_FLOAT);
    }
    InstallCtrlCHandler();
}
