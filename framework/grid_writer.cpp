// Grid writers: one grid file from the calling process alone, as ASCII grid, binary float
// or double grid (with the statistics of the grid in its header) or netCDF record.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "framework/ascii_grid_text.h"
#include "framework/grid_file_batch.h"
#include "framework/grid_file_statistics.h"
#include "framework/grid_files.h"
#include "framework/grid_memory.h"
#include "framework/model_object.h"
#include "framework/netcdf_grid_files.h"
#include "framework/signal_handling.h"
#include "framework/text_helpers.h"

namespace {

constexpr int NetCDFError = 26;

// Appends count values as doubles or floats.
void AppendValues(std::string& bytes, const double* values, long count, bool doublePrecision)
{
    const std::size_t at = bytes.size();
    const auto n = static_cast<std::size_t>(count);
    // Doubles are copied as one block. Floats are converted one at a time and placed with memcpy,
    // since a position inside the string need not be aligned for a float.
    if (doublePrecision) {
        bytes.append(reinterpret_cast<const char*>(values), n * sizeof(double));
        return;
    }
    bytes.resize(at + n * sizeof(float));
    for (std::size_t i = 0; i < n; ++i) {
        const float value = static_cast<float>(values[i]);
        std::memcpy(&bytes[at + i * sizeof value], &value, sizeof value);
    }
}

// The header, then the rows; the statistics of the written cells go into the header last.
std::string BinaryGridBytes(ModelObject& object, double** grid, bool doublePrecision, bool ownCellsOnly)
{
    // The statistics are known only after the last row, yet they stand in the header. The header
    // is therefore written first to hold the space, and its statistics part is overwritten at the
    // end.
    const std::size_t valueSize = doublePrecision ? sizeof(double) : sizeof(float);
    std::string bytes;
    bytes.reserve(valueSize * (GridHeaderValues + static_cast<std::size_t>(object.nrows) *
                                                      static_cast<std::size_t>(object.ncols)));
    FillBinaryHeader(object, 0.0, object.gridHeader);
    AppendValues(bytes, object.gridHeader, GridHeaderValues, doublePrecision);
    object.ResetStatistics(object.nodata);
    // One element longer than a row, because the shared + 1 further down skips element 0 of real
    // rows and of this substitute alike.
    const std::vector<double> nodataRow(static_cast<std::size_t>(object.ncols) + 1, object.nodata);
    for (long r = 1; r <= object.nrows; ++r) {
        double* row = grid ? grid[r] : nullptr;
        if (row) {
            // Works on the caller's row itself, not on a copy, and comes before the statistics and
            // the output so that both see the blanked cells.
            if (ownCellsOnly) BlankOutsideRange(object, row, r);
            AddRowToStatistics(object, row, r);
        }
        // A row that is not held is still written, as nodata, because a reader finds row r by its
        // distance from the header. It stays out of the statistics.
        AppendValues(bytes, (row ? row : nodataRow.data()) + 1, object.ncols, doublePrecision);
    }
    // Uses the object's own gridHeader as work space, the array that ReadGrid fills too, so a
    // header read earlier is gone after writing a binary grid.
    StoreStatistics(object, object.gridHeader);
    std::string statistics;
    AppendValues(statistics, object.gridHeader + FirstStatisticsValue, StatisticsValueCount, doublePrecision);
    // Replaces exactly as many bytes as it inserts, so the cells behind the header keep their
    // place.
    bytes.replace(FirstStatisticsValue * valueSize, statistics.size(), statistics);
    return bytes;
}

// The bytes of a grid file are written now, or handed to the batch open on the object.
void StoreGridFile(ModelObject& object, const std::string& name, std::string bytes, bool ascii)
{
    // With a batch open, nothing is written here and a write error cannot show up in this call;
    // without one, it ends in Fatal right away.
    if (object.gridFileBatch) {
        object.gridFileBatch->Add(name, std::move(bytes), ascii);
        return;
    }
    const GridFileFailure failure = WriteGridFileBytes(name, bytes, ascii);
    if (failure.code != 0) object.Fatal(failure.entry, failure.code);
}

// doublePrecision has no effect on ASCII output.
void WriteGridFile(ModelObject& object, const std::string& name, double** grid, bool ascii,
                   bool doublePrecision, bool ownCellsOnly)
{
    StoreGridFile(object, name,
                  ascii ? AsciiGridBytes(object, grid, ownCellsOnly)
                        : BinaryGridBytes(object, grid, doublePrecision, ownCellsOnly),
                  ascii);
}

// Values of a grid, or of one level of a stack, column by column with row 1 first: element
// (j-1)*nrows + (i-1) holds row i, column j; rows not held give nodata.
template <typename T>
void ColumnOrder(const ModelObject& object, double** grid, double*** stack, int level, std::vector<T>& values)
{
    const auto rows = static_cast<std::size_t>(object.nrows);
    // Sizes the vector and presets nodata in one step, so rows skipped below need no further care.
    // With 4 rows, row 2 of column 3 is element 2 * 4 + 1 = 9, the same layout ReadNetCDF expects
    // from its reader.
    values.assign(rows * static_cast<std::size_t>(object.ncols), static_cast<T>(object.nodata));
    for (long i = 1; i <= object.nrows; ++i) {
        const double* row = grid ? grid[i] : nullptr;
        double** cells = stack ? stack[i] : nullptr;
        if (!row && !cells) continue;
        for (long j = 1; j <= object.ncols; ++j) {
            // A plain grid takes precedence over a stack and ignores level; in a stack the level
            // is the last index, after row and column.
            const double value = row ? row[j] : cells[j][level];
            values[static_cast<std::size_t>(j - 1) * rows + static_cast<std::size_t>(i - 1)] = static_cast<T>(value);
        }
    }
}

// The registered grid of a grid-memory index, or null.
double** EntryGrid(const ModelObject& object, int index)
{
    // Index 0 is refused along with those past the table. ColumnOrder turns the null result into a
    // field of nodata.
    if (!object.gridMemory || index < 1 || index >= GridMemoryTable::GridMemorySize) return nullptr;
    return object.gridMemory[index].grid;
}

}  // namespace

std::string ModelObject::OutputFileName(const char* fileName)
{
    const std::string given = fileName ? fileName : "";
    if (given.size() > MaxFileNameLength) Fatal("FATAL: file name too long: " + given, 17);
    return OutputPath(this, InitialStateDirectory, DefaultOutputDirectory, given);
}

// Writes the layers 0 to levels, so levels is the highest index and not a count: 0 gives the
// single layer of a plain grid, 5 gives six layers of a stack. The georeference and coordinates
// are set before the first layer.
void ModelObject::WriteNetCDFLevels(const std::string& fileName, double** grid, double*** stack, int levels,
                                    bool doublePrecision)
{
    const std::string file = NetCDFFileName(fileName);
    if (!netcdfWriter)
        Fatal("FATAL: error creating " + file + " for writing in netCDF: no netCDF writer", NetCDFError);
    netcdfWriter->SetGeoReference(xllcorner, yllcorner, cellsize);
    // Declared outside the two blocks below, so the arrays whose addresses go to the writer last
    // until the final layer is written.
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
    // Only the vector matching doublePrecision is filled; the other stays empty, and the flag
    // passed to WriteLayer says which one to read. Both are reused from level to level.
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

void ModelObject::WriteGrid(const char* fileName, double** grid, bool ascii, bool doublePrecision, bool netcdf)
{
    IgnoreCtrlC();
    const std::string name = OutputFileName(fileName);
    // netcdf overrides ascii; ascii and doublePrecision then choose between the other formats.
    if (netcdf)
        WriteNetCDFLevels(name, grid, nullptr, 0, doublePrecision);
    else
        WriteGridFile(*this, name, grid, ascii, doublePrecision, false);
    InstallCtrlCHandler();
}

// Differs from WriteGrid in the final true: for ASCII and binary files, cells outside the
// process's range are blanked before writing. In the binary case this happens in the grid passed
// in.
void ModelObject::WriteOwnCellsGrid(const char* fileName, double** grid, bool ascii, bool doublePrecision,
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

// For text the caller has already composed. It takes the same route as the other files, so an open
// batch receives it too.
void ModelObject::WriteAsciiGridBytes(const char* fileName, std::string bytes)
{
    IgnoreCtrlC();
    StoreGridFile(*this, OutputFileName(fileName), std::move(bytes), true);
    InstallCtrlCHandler();
}
