// ModelObject::ReadStack: rank 0 recognises the stack file and checks its header exactly
// against the model geometry; binary stacks are then read by every process for its own rows
// through MPI-IO, ASCII stacks (and stacks kept whole on rank 0) by rank 0 and handed out.
// Whatever rank 0 does alone, it does through the rank-zero failure path, so that a failure
// there ends the reading on every process rather than leaving them waiting for its data.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "framework/diagnostics_log.h"
#include "framework/grid_files.h"
#include "framework/grid_memory.h"
#include "framework/input_origin.h"
#include "framework/kelvo_error.h"
#include "framework/model_object.h"
#include "framework/mpi_grid_distribution.h"
#include "framework/nodata_filling.h"
#include "framework/rank_zero.h"
#include "framework/text_helpers.h"
#include "framework/value_range.h"

namespace {

constexpr double LargestStackRowBytes = 2147480000.0;  // one stack row is one allocation

class StackReading {
public:
    StackReading(ModelObject& reader, const char* fileName, bool keepWholeOnRankZero,
                 NonFiniteValues handling)
        : object(reader),
          fullOnRankZero(keepWholeOnRankZero),
          nonFinite(handling),
          givenName(fileName ? fileName : "")
    {
    }

    int Run(double***& stack);

private:
    bool OnRankZero() const { return object.mpiRank == 0; }
    // Runs work on rank 0 alone; its failure fails every process.
    void ByRankZero(const std::function<void()>& work) const { ::OnRankZero(object.mpiRank, object.mpiSize, work); }
    const char* Name() const { return name.data(); }
    long ValuesPerRow() const { return static_cast<long>(object.ncols) * (levels + 1); }
    // Levels 0..n of cells 1..ncols of a row, one after the other.
    double* RowBlock(double*** stack, long row) const { return stack[row][0] + (levels + 1); }
    void Open();
    void Recognise();
    void CheckLevels();
    void CheckGeometry();
    void Broadcast();
    void CheckFileHoldsRows();
    [[noreturn]] void FailAtRow(long row, const char* after = "") const;
    void ReadRankZero(double*** stack);
    void ReadBinaryRows(double*** stack);
    void ReadAsciiRows(double*** stack);
    void ReadParallel(double*** stack);
    void ReadAndHandOut(double***& stack);
    void Scatter(double*** stack);
    void ClearOtherProcessesCells(double*** stack);
    void KeepOwnRowsOnRankZero(double***& stack);
    void HandleNonFiniteValues(double*** stack);

    ModelObject& object;
    bool fullOnRankZero;
    NonFiniteValues nonFinite;
    std::string givenName;
    std::array<char, NameBufferSize> name{};
    FilePointer file;
    int format = UnrecognisedGridFile;
    int levels = 0;  // n, the highest level
    bool parallel = false;
    long firstRow = 0, lastRow = 0;
    double bytesLeft = 0.0;  // the file's bytes after the header, found by rank 0
};

int StackReading::Run(double***& stack)
{
    if (givenName.size() > MaxFileNameLength) object.Fatal("FATAL: file name too long: " + givenName, 17);
    std::strcpy(name.data(), givenName.c_str());
    PrependDefaultPath(&object, object.InitialStateDirectory, name.data());
    ByRankZero([&] {
        Open();
        *object.log << "reading " << Name() << " for " << object.ModuleName << "..."
                    << "[end-entry]";
        Recognise();
        CheckLevels();
        CheckGeometry();
    });
    Broadcast();
    parallel = (format == FloatGridFile || format == DoubleGridFile) && !fullOnRankZero;
    firstRow = object.firstRow;
    lastRow = object.lastRow;
    if (!parallel && OnRankZero()) {
        firstRow = 1;
        lastRow = object.nrows;
    }
    CheckFileHoldsRows();
    if (parallel)
        ByRankZero([&] {
            if (!CloseFile(file)) object.Fatal(std::string("FATAL: error closing grid ") + Name(), 23);
        });
    stack = object.alloc_3_d_matrix(firstRow, lastRow, 1, object.ncols, levels, object.nrows);
    try {
        ReadAndHandOut(stack);
    } catch (const KelvoError&) {
        // The stack made here is released, so that a caller that goes on holds no partial stack.
        object.free_3_d_matrix(stack, firstRow, lastRow);
        stack = nullptr;
        throw;
    }
    return levels;
}

void StackReading::ReadAndHandOut(double***& stack)
{
    if (parallel) {
        ReadParallel(stack);
        HandleNonFiniteValues(stack);
        return;
    }
    RequireRegionGrids(object, Name());
    ByRankZero([&] {
        ReadRankZero(stack);
        HandleNonFiniteValues(stack);
        if (!CloseFile(file)) object.Fatal(std::string("FATAL: error closing stack (2) ") + Name(), 23);
    });
    Scatter(stack);
    if (!OnRankZero()) ClearOtherProcessesCells(stack);
    if (OnRankZero() && !fullOnRankZero) KeepOwnRowsOnRankZero(stack);
}

// A stack of level 0 has the layout of a grid, row by row; the stack scatter refuses a level
// count of 0 without a grid-memory entry, so such a stack is handed out as a grid.
void StackReading::Scatter(double*** stack)
{
    if (levels > 0) {
        object.MPIScatterStack(0, stack, levels);
        return;
    }
    std::vector<double*> rows(static_cast<std::size_t>(object.nrows) + 1, nullptr);
    for (long r = firstRow; r <= lastRow; ++r) rows[r] = stack[r][0];
    object.MPIScatterGrid(0, rows.data());
}

// Cells of the own rows that belong to another process (or to none) become nodata.
void StackReading::ClearOtherProcessesCells(double*** stack)
{
    if (!object.MPIRegions) return;
    for (long r = firstRow; r <= lastRow; ++r) {
        if (!object.MPIRegions[r]) continue;
        for (int c = 1; c <= object.ncols; ++c) {
            if (mpi_distribution::OwnerRank(object.MPIRegions[r][c], object.mpiSize) == object.mpiRank) continue;
            for (int level = 0; level <= levels; ++level) stack[r][c][level] = object.nodata;
        }
    }
}

void StackReading::Open()
{
    file.reset(std::fopen(Name(), "rb"));
    if (!file) object.Fatal(std::string("FATAL: error opening ") + Name() + WhereLookedFor(object, givenName), 21);
}

// "stack" at the start makes an ASCII stack; otherwise the sixth value of a double header,
// then of a float header, must be exactly -9999.
void StackReading::Recognise()
{
    double* header = object.gridHeader;
    char word[5] = {};
    if (std::fread(word, 1, sizeof word, file.get()) == sizeof word && std::memcmp(word, "stack", sizeof word) == 0) {
        format = AsciiGridFile;
        file.reset(std::fopen(Name(), "r"));
        if (!file) object.Fatal(std::string("FATAL: error opening ") + Name(), 21);
        if (std::string found; const int failed = ReadAsciiStackHeader(file.get(), header, &found))
            object.Fatal("FATAL: error reading ascii value #" + std::to_string(failed) + " from the header of stack " +
                             Name() + ": it holds " + found + " where a key and its number belong",
                         22);
        return;
    }
    std::rewind(file.get());
    if (std::fread(header, sizeof(double), GridHeaderValues, file.get()) != GridHeaderValues)
        object.Fatal(std::string("FATAL: error reading from ") + Name(), 22);
    if (header[5] == BinaryNodataMark) {
        format = DoubleGridFile;
        return;
    }
    std::rewind(file.get());
    if (ReadFloatHeader(file.get(), header) == 0 && header[5] == BinaryNodataMark) {
        format = FloatGridFile;
        return;
    }
    object.Fatal(
        std::string("FATAL: could not recognise file format (ascii, single float or double float) for stack ") + Name(),
        22);
}

// n = header value 12 rounded down; a row of ncols cells of n+1 levels must be allocatable.
void StackReading::CheckLevels()
{
    const double n = std::floor(object.gridHeader[11]);
    const double rowBytes = 8.0 * (object.ncols + 1.0) * (n + 1.0);
    if (!(n >= 0.0) || !(rowBytes <= LargestStackRowBytes)) {
        std::ostringstream message;
        message << "FATAL: invalid number of levels " << object.gridHeader[11] << " in the header of stack " << Name();
        object.Fatal(message.str(), 22);
    }
    levels = static_cast<int>(n);
}

void StackReading::CheckGeometry()
{
    const GridGeometry model{object.ncols,     object.nrows,    object.xllcorner,
                             object.yllcorner, object.cellsize, object.nodata};
    if (StackHeaderMatches(model, object.gridHeader)) return;
    const std::string zoneName = object.gridMemory ? object.gridMemory[1].fileName.value_or("") : "";
    const std::string message =
        GeometryMismatchMessage(Name(), object.ModuleName, ")\n", zoneName, model, object.gridHeader);
    if (!CloseFile(file)) {
        *object.log << message << "[end-entry]";
        object.Fatal(std::string("FATAL: error closing stack (1) ") + Name(), 23);
    }
    object.Fatal(message, 24);
}

void StackReading::Broadcast()
{
    MPI_Bcast(name.data(), NameBufferSize, MPI_CHAR, 0, MPI_COMM_WORLD);
    MPI_Bcast(&format, 1, MPI_INT, 0, MPI_COMM_WORLD);
    MPI_Bcast(object.gridHeader, 6, MPI_DOUBLE, 0, MPI_COMM_WORLD);
    MPI_Bcast(&levels, 1, MPI_INT, 0, MPI_COMM_WORLD);
    if (OnRankZero()) bytesLeft = BytesLeft(file.get());
    MPI_Bcast(&bytesLeft, 1, MPI_DOUBLE, 0, MPI_COMM_WORLD);
    MPI_Barrier(MPI_COMM_WORLD);
}

// Before the stack is made, the file must hold the values its header announces, so that a
// header with an enormous level count fails at once rather than after a huge allocation. A
// binary file that ends within the rows to be read fails with the entry its reading gives:
// the first row it does not hold, or through MPI-IO the first row of the lowest process
// whose rows it does not hold.
void StackReading::CheckFileHoldsRows()
{
    const double rowValues = static_cast<double>(ValuesPerRow());
    const double rowBytes = rowValues * (format == FloatGridFile ? sizeof(float) : sizeof(double));
    const double rowsHeld = std::floor(bytesLeft / rowBytes);
    if (parallel) {
        const bool missing = lastRow >= firstRow && rowsHeld < lastRow;
        if (const long failed = LowestFailedRow(missing ? std::max(firstRow, 1L) : 0)) FailAtRow(failed, " through MPI-IO");
        return;
    }
    ByRankZero([&] {
        if (format != AsciiGridFile) {
            if (rowsHeld < lastRow) FailAtRow(static_cast<long>(std::max(rowsHeld, 0.0)) + 1);
            return;
        }
        if (FileCanHoldValues(file.get(), AsciiGridFile, rowValues * object.nrows)) return;
        std::ostringstream message;
        message << "FATAL: " << Name() << " is too short for the stack of its header (ncols " << object.gridHeader[0]
                << ", nrows " << object.gridHeader[1] << ", levels 0 to " << levels << ")";
        object.Fatal(message.str(), 22);
    });
}

void StackReading::FailAtRow(long row, const char* after) const
{
    object.Fatal(std::string(format == FloatGridFile ? "FATAL: error reading float stack "
                                                     : "FATAL: error reading double stack ") +
                     Name() + "at row " + std::to_string(row) + after,
                 22);
}

void StackReading::ReadRankZero(double*** stack)
{
    if (format == AsciiGridFile)
        ReadAsciiRows(stack);
    else
        ReadBinaryRows(stack);
}

// A row of the file is the row block of the stack: cells 1..ncols, each with levels 0..n.
void StackReading::ReadBinaryRows(double*** stack)
{
    const auto count = static_cast<std::size_t>(ValuesPerRow());
    const bool isFloat = format == FloatGridFile;
    std::vector<float> row(isFloat ? count : 0);
    for (long r = firstRow; r <= lastRow; ++r) {
        double* block = RowBlock(stack, r);
        const std::size_t read = isFloat ? std::fread(row.data(), sizeof(float), count, file.get())
                                         : std::fread(block, sizeof(double), count, file.get());
        if (read != count) FailAtRow(r);
        for (std::size_t i = 0; isFloat && i < count; ++i) block[i] = row[i];
    }
}

void StackReading::ReadAsciiRows(double*** stack)
{
    AsciiValueReader values(file.get());
    for (long r = firstRow; r <= lastRow; ++r)
        for (int c = 1; c <= object.ncols; ++c)
            for (int level = 0; level <= levels; ++level)
                if (!values.Next(stack[r][c][level]))
                    object.Fatal(std::string("FATAL: error reading ascii stack ") + Name() + "at row " +
                                     std::to_string(r) + ", column " + std::to_string(c) + ", level " +
                                     std::to_string(level) + ": " + values.LastToken(),
                                 22);
}

// Every process reads its rows with one read; a failure on any process fails all of them.
void StackReading::ReadParallel(double*** stack)
{
    const bool isFloat = format == FloatGridFile;
    const MPI_Offset valueSize = isFloat ? sizeof(float) : sizeof(double);
    const long perRow = ValuesPerRow();
    const long long count = lastRow >= firstRow ? static_cast<long long>(lastRow - firstRow + 1) * perRow : 0;
    std::vector<float> floats(isFloat ? static_cast<std::size_t>(count) : 0);
    std::vector<double> doubles(isFloat ? 0 : static_cast<std::size_t>(count));
    void* buffer = isFloat ? static_cast<void*>(floats.data()) : static_cast<void*>(doubles.data());
    const MPI_Offset offset = (static_cast<MPI_Offset>(firstRow - 1) * perRow + GridHeaderValues) * valueSize;
    ParallelFile parallelFile;
    const bool read =
        parallelFile.Open(Name()) && parallelFile.ReadAt(offset, buffer, count, isFloat ? MPI_FLOAT : MPI_DOUBLE);
    const bool closed = parallelFile.Close();
    if (const long failed = LowestFailedRow(read && closed ? 0 : std::max(firstRow, 1L)))
        FailAtRow(failed, " through MPI-IO");
    for (long r = firstRow; r <= lastRow; ++r) {
        const std::size_t start = static_cast<std::size_t>(r - firstRow) * perRow;
        double* block = RowBlock(stack, r);
        for (long i = 0; i < perRow; ++i) block[i] = isFloat ? floats[start + i] : doubles[start + i];
    }
}

// Values that are not finite numbers become nodata, with one warning for the stack; in a
// state the first of them (in file order) is refused instead, naming its cell and level.
void StackReading::HandleNonFiniteValues(double*** stack)
{
    if (nonFinite == NonFiniteValues::Refused) {
        const long perRow = ValuesPerRow();
        NonFiniteValue found;
        for (long r = firstRow; r <= lastRow && found.index < 0; ++r)
            found = FirstNonFinite(RowBlock(stack, r), perRow, (r - 1) * perRow);
        if (parallel) found = LowestNonFinite(found);
        if (found.index < 0) return;
        const long cell = found.index % perRow;
        RefuseValue(object.log, Name(),
                    "the value of row " + std::to_string(found.index / perRow + 1) + ", column " +
                        std::to_string(cell / (levels + 1) + 1) + ", level " +
                        std::to_string(cell % (levels + 1)),
                    ValueText(found.value), ValueRange::Finite().Text(), 22);
    }
    long count = 0;
    for (long r = firstRow; r <= lastRow; ++r) count += ReplaceNonFinite(RowBlock(stack, r), ValuesPerRow(), object.nodata);
    WarnNonFinite(object, Name(), count, parallel);
}

// Rank 0 keeps only its own rows of the full stack.
void StackReading::KeepOwnRowsOnRankZero(double***& stack)
{
    const long first = object.firstRow, last = object.lastRow;
    double*** own = object.alloc_3_d_matrix(first, last, 1, object.ncols, levels, object.nrows);
    for (long r = first; r <= last; ++r)
        std::memcpy(RowBlock(own, r), RowBlock(stack, r), sizeof(double) * static_cast<std::size_t>(ValuesPerRow()));
    object.free_3_d_matrix(stack, 1, object.nrows);
    stack = own;
    firstRow = first;
    lastRow = last;
}

}  // namespace

int ModelObject::ReadStack(const char* fileName, double***& stack, bool fullOnRankZero,
                           NonFiniteValues nonFinite)
{
    const CtrlCSuspension signals;
    return StackReading(*this, fileName, fullOnRankZero, nonFinite).Run(stack);
}
