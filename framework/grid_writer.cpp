// Grid writers: one grid file from the calling process alone, as ASCII grid, binary float
// or double grid (with the statistics of the grid in its header) or netCDF record.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "framework/grid_file_statistics.h"
#include "framework/grid_files.h"
#include "framework/grid_memory.h"
#include "framework/modelobject.h"
#include "framework/netcdf_grid_files.h"
#include "framework/parallel_rows.h"
#include "framework/signal_handling.h"
#include "framework/text_helpers.h"

namespace {

constexpr int CreateError = 26;
constexpr int WriteErrorNumber = 18;
constexpr int CloseError = 27;
constexpr int NetCDFError = 26;

// Sets the cells of a held row outside the row's column range to nodata; every cell when
// the range is empty.
void BlankOutsideRange(const modelobject& object, double* row, long r)
{
    const ColumnRange range = RowColumnRange(object, r);
    const long first = range.Empty() ? object.ncols + 1 : range.first;
    const long last = range.Empty() ? 0 : range.last;
    for (long c = 1; c < first; ++c) row[c] = object.nodata;
    for (long c = last + 1; c <= object.ncols; ++c) row[c] = object.nodata;
}

// Rows are printed a block at a time, the rows of a block by the threads in parallel, and
// written in row order: printing the numbers is most of the cost of a text grid.
constexpr int AsciiRowsPerBlock = 64;

void WriteAsciiGrid(modelobject& object, const std::string& name, double** grid, bool ownCellsOnly)
{
    FilePointer file(std::fopen(name.c_str(), "w"));
    if (!file) object.Fatal("FATAL: error creating " + name + " for writing in text mode.", CreateError);
    if (std::fprintf(file.get(),
                     "ncols\t%d\nnrows\t%d\nxllcorner\t%lf\nyllcorner\t%lf\ncellsize\t%lf\nnodata_value\t%lf\n",
                     object.ncols, object.nrows, object.xllcorner, object.yllcorner, object.cellsize,
                     object.nodata) < 0)
        object.WriteError(name.c_str(), WriteErrorNumber);
    std::vector<std::string> lines(AsciiRowsPerBlock);
    for (int first = 1; first <= object.nrows; first += AsciiRowsPerBlock) {
        const int last = std::min(object.nrows, first + AsciiRowsPerBlock - 1);
        const bool parallel = static_cast<long>(last - first + 1) * object.ncols >= 4096;
        parallel_rows::ForEachRow(first, last, parallel, [&](int r) {
            std::string& line = lines[static_cast<std::size_t>(r - first)];
            double* row = grid ? grid[r] : nullptr;
            if (row && ownCellsOnly) BlankOutsideRange(object, row, r);
            ValuePrinter printer;
            line.clear();
            for (long c = 1; c <= object.ncols; ++c) {
                if (c > 1) line += '\t';
                printer.Append(line, row ? row[c] : object.nodata);
            }
            line += '\n';
        });
        for (int r = first; r <= last; ++r) {
            const std::string& line = lines[static_cast<std::size_t>(r - first)];
            if (std::fwrite(line.data(), 1, line.size(), file.get()) != line.size())
                object.WriteError(name.c_str(), WriteErrorNumber);
        }
    }
    if (!CloseFile(file)) object.Fatal("FATAL: error closing " + name, CloseError);
}

// Writes count values as doubles, or as floats through the reused buffer.
bool WriteValues(std::FILE* file, const double* values, long count, bool doublePrecision,
                 std::vector<float>& floats)
{
    const auto n = static_cast<std::size_t>(count);
    if (doublePrecision) return std::fwrite(values, sizeof(double), n, file) == n;
    for (std::size_t i = 0; i < n; ++i) floats[i] = static_cast<float>(values[i]);
    return std::fwrite(floats.data(), sizeof(float), n, file) == n;
}

// Header values first..first+count-1: doubles in one write, floats one by one.
void WriteHeaderValues(modelobject& object, std::FILE* file, const std::string& name, int first, int count,
                       bool doublePrecision)
{
    const double* values = object.gridHeader + first;
    bool written = true;
    if (doublePrecision) {
        written = std::fwrite(values, sizeof(double), static_cast<std::size_t>(count), file) ==
                  static_cast<std::size_t>(count);
    } else {
        for (int i = 0; i < count && written; ++i) {
            const float value = static_cast<float>(values[i]);
            written = std::fwrite(&value, sizeof value, 1, file) == 1;
        }
    }
    if (!written) object.WriteError(name.c_str(), WriteErrorNumber);
}

void WriteBinaryGrid(modelobject& object, const std::string& name, double** grid, bool doublePrecision,
                     bool ownCellsOnly)
{
    FilePointer file(std::fopen(name.c_str(), "wb"));
    if (!file) object.Fatal("FATAL: error creating " + name + " for writing in binary mode.", CreateError);
    FillBinaryHeader(object, 0.0, object.gridHeader);
    WriteHeaderValues(object, file.get(), name, 0, GridHeaderValues, doublePrecision);
    object.ResetStatistics(object.nodata);
    const std::vector<double> nodataRow(static_cast<std::size_t>(object.ncols) + 1, object.nodata);
    std::vector<float> floats(static_cast<std::size_t>(object.ncols) + 1);
    for (long r = 1; r <= object.nrows; ++r) {
        double* row = grid ? grid[r] : nullptr;
        if (row) {
            if (ownCellsOnly) BlankOutsideRange(object, row, r);
            AddRowToStatistics(object, row, r);
        }
        const double* values = row ? row : nodataRow.data();
        if (!WriteValues(file.get(), values + 1, object.ncols, doublePrecision, floats))
            object.WriteError(name.c_str(), WriteErrorNumber);
    }
    StoreStatistics(object, object.gridHeader);
    const long valueSize = doublePrecision ? sizeof(double) : sizeof(float);
    if (std::fseek(file.get(), FirstStatisticsValue * valueSize, SEEK_SET) != 0)
        object.WriteError(name.c_str(), WriteErrorNumber);
    WriteHeaderValues(object, file.get(), name, FirstStatisticsValue, StatisticsValueCount, doublePrecision);
    if (!CloseFile(file)) object.Fatal("FATAL: error closing " + name, CloseError);
}

void WriteGridFile(modelobject& object, const std::string& name, double** grid, bool ascii,
                   bool doublePrecision, bool ownCellsOnly)
{
    if (ascii)
        WriteAsciiGrid(object, name, grid, ownCellsOnly);
    else
        WriteBinaryGrid(object, name, grid, doublePrecision, ownCellsOnly);
}

// Values of a grid, or of one level of a stack, column by column with row 1 first: element
// (j-1)*nrows + (i-1) holds row i, column j; rows not held give nodata.
template <typename T>
void ColumnOrder(const modelobject& object, double** grid, double*** stack, int level, std::vector<T>& values)
{
    const auto rows = static_cast<std::size_t>(object.nrows);
    values.assign(rows * static_cast<std::size_t>(object.ncols), static_cast<T>(object.nodata));
    for (long i = 1; i <= object.nrows; ++i) {
        const double* row = grid ? grid[i] : nullptr;
        double** cells = stack ? stack[i] : nullptr;
        if (!row && !cells) continue;
        for (long j = 1; j <= object.ncols; ++j) {
            const double value = row ? row[j] : cells[j][level];
            values[static_cast<std::size_t>(j - 1) * rows + static_cast<std::size_t>(i - 1)] = static_cast<T>(value);
        }
    }
}

// The registered grid of a grid-memory index, or null.
double** EntryGrid(const modelobject& object, int index)
{
    if (!object.gridMemory || index < 1 || index >= GridMemoryTable::GridMemorySize) return nullptr;
    return object.gridMemory[index].grid;
}

}  // namespace

std::string modelobject::OutputFileName(const char* fileName)
{
    const std::string given = fileName ? fileName : "";
    if (given.size() > MaxFileNameLength) Fatal("FATAL: file name too long: " + given, 17);
    char buffer[NameBufferSize] = {};
    std::memcpy(buffer, given.c_str(), given.size() + 1);
    PrependDefaultPath(this, DefaultOutputDirectory, buffer);
    return buffer;
}

void modelobject::WriteNetCDFLevels(const std::string& fileName, double** grid, double*** stack, int levels,
                                    bool doublePrecision)
{
    const std::string file = NetCDFFileName(fileName);
    if (!netcdfWriter)
        Fatal("FATAL: error creating " + file + " for writing in netCDF: no netCDF writer", NetCDFError);
    netcdfWriter->SetGeoReference(xllcorner, yllcorner, cellsize);
    std::vector<double> latitudes, longitudes;
    if (gridMemory && gridMemory[1].latitudePresent) {
        ColumnOrder(*this, EntryGrid(*this, gridMemory[1].latitudeIndex), nullptr, 0, latitudes);
        netcdfWriter->SetLatitudes(latitudes.data());
    }
    if (gridMemory && gridMemory[1].longitudePresent) {
        ColumnOrder(*this, EntryGrid(*this, gridMemory[1].longitudeIndex), nullptr, 0, longitudes);
        netcdfWriter->SetLongitudes(longitudes.data());
    }
    const std::string variable = NetCDFVariableName(fileName);
    std::vector<double> doubles;
    std::vector<float> floats;
    for (int level = 0; level <= levels; ++level) {
        if (doublePrecision)
            ColumnOrder(*this, grid, stack, level, doubles);
        else
            ColumnOrder(*this, grid, stack, level, floats);
        netcdfWriter->WriteLayer(doublePrecision, doubles.data(), floats.data(), file, variable, nodata, nrows,
                                 ncols);
    }
}

void modelobject::WriteGrid(const char* fileName, double** grid, bool ascii, bool doublePrecision, bool netcdf)
{
    IgnoreCtrlC();
    const std::string name = OutputFileName(fileName);
    if (netcdf)
        WriteNetCDFLevels(name, grid, nullptr, 0, doublePrecision);
    else
        WriteGridFile(*this, name, grid, ascii, doublePrecision, false);
    InstallCtrlCHandler();
}

void modelobject::WriteOwnCellsGrid(const char* fileName, double** grid, bool ascii, bool doublePrecision,
                                    bool netcdf)
{
    IgnoreCtrlC();
    const std::string name = OutputFileName(fileName);
    if (netcdf)
        WriteNetCDFLevels(name, grid, nullptr, 0, doublePrecision);
    else
        WriteGridFile(*this, name, grid, ascii, doublePrecision, true);
    InstallCtrlCHandler();
}
