#include "framework/ascii_grid_text.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "framework/grid_file_statistics.h"
#include "framework/model_object.h"
#include "framework/value_printer.h"

namespace {

// Fewer values than this are printed by the calling thread alone: a team costs more.
constexpr long ParallelPrintingValues = 4096;

}  // namespace

std::string AsciiGridHeader(const ModelObject& object)
{
    char header[512];
    std::snprintf(header, sizeof header,
                  "ncols\t%d\nnrows\t%d\nxllcorner\t%lf\nyllcorner\t%lf\ncellsize\t%lf\nnodata_value\t%lf\n",
                  object.ncols, object.nrows, object.xllcorner, object.yllcorner, object.cellsize, object.nodata);
    return header;
}

void AppendAsciiGridLines(std::string& text, const ModelObject& object, double* const* rows, int count)
{
    const std::size_t lineCount = static_cast<std::size_t>(count > 0 ? count : 0);
    const long ncols = object.ncols;
    const double nodata = object.nodata;
    const std::size_t columns = static_cast<std::size_t>(ncols > 0 ? ncols : 0);
    // Each row is printed into a slot of its own with room for the longest line (every value
    // at its widest, its separator and the newline); only the part a line uses is touched.
    const std::size_t slotSize = columns * (MaxPrintedWidth + 1) + 1;
    const std::unique_ptr<char[]> slots(new char[lineCount * slotSize]);
    std::vector<std::size_t> lengths(lineCount);
    const bool parallel = static_cast<long>(count) * ncols >= ParallelPrintingValues;
#pragma omp parallel for schedule(runtime) if (parallel)
    for (int i = 0; i < count; ++i) {
        const double* row = rows[i];
        char* const start = slots.get() + static_cast<std::size_t>(i) * slotSize;
        char* end = start;
        ValuePrinter printer;
        // Each value with a tab after it; the last tab (the first character of a line
        // without values) becomes the newline.
        for (long c = 1; c <= ncols; ++c) {
            end = printer.Print(end, row ? row[c] : nodata);
            *end++ = '\t';
        }
        if (end == start) ++end;
        end[-1] = '\n';
        lengths[static_cast<std::size_t>(i)] = static_cast<std::size_t>(end - start);
    }
    // The text grows once to its final size, and the threads copy the lines to their places.
    std::vector<std::size_t> starts(lineCount);
    std::size_t size = text.size();
    for (std::size_t i = 0; i < lineCount; ++i) {
        starts[i] = size;
        size += lengths[i];
    }
    text.resize(size);
    char* const joined = &text[0];
#pragma omp parallel for schedule(static) if (parallel)
    for (int i = 0; i < count; ++i) {
        const auto line = static_cast<std::size_t>(i);
        std::memcpy(joined + starts[line], slots.get() + line * slotSize, lengths[line]);
    }
}

std::vector<double*> AsciiGridRows(const ModelObject& object, double** grid, bool ownCellsOnly)
{
    std::vector<double*> rows(static_cast<std::size_t>(object.nrows), nullptr);
    for (long r = 1; r <= object.nrows; ++r) {
        double* row = grid ? grid[r] : nullptr;
        if (row && ownCellsOnly) BlankOutsideRange(object, row, r);
        rows[static_cast<std::size_t>(r - 1)] = row;
    }
    return rows;
}

std::string AsciiGridBytes(const ModelObject& object, double** grid, bool ownCellsOnly)
{
    const std::vector<double*> rows = AsciiGridRows(object, grid, ownCellsOnly);
    std::string bytes = AsciiGridHeader(object);
    AppendAsciiGridLines(bytes, object, rows.data(), object.nrows);
    return bytes;
}
