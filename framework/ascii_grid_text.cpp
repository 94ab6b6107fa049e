#include "framework/ascii_grid_text.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "framework/grid_file_statistics.h"
#include "framework/model_object.h"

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
    std::vector<std::string> lines(lineCount);
    std::vector<std::size_t> at(lineCount + 1, text.size());
    const bool parallel = static_cast<long>(count) * object.ncols >= ParallelPrintingValues;
    // One team prints the lines, joins them into a text of the right size at once (growing
    // it line by line copies it over and over into fresh memory) and copies each line to its
    // place. Only memory can fail (in printing or sizing): the lowest failing row's failure
    // is thrown after the team, the one of sizing when no row failed.
    std::exception_ptr failure;
    int failedRow = count;
#pragma omp parallel if (parallel)
    {
#pragma omp for schedule(runtime)
        for (int i = 0; i < count; ++i) {
            try {
                const double* row = rows[i];
                ValuePrinter printer;
                std::string line;
                line.reserve(static_cast<std::size_t>(object.ncols) * 8);
                for (long c = 1; c <= object.ncols; ++c) {
                    if (c > 1) line += '\t';
                    printer.Append(line, row ? row[c] : object.nodata);
                }
                line += '\n';
                lines[static_cast<std::size_t>(i)] = std::move(line);
            } catch (...) {
#pragma omp critical(ascii_grid_lines_failure)
                if (i < failedRow) {
                    failedRow = i;
                    failure = std::current_exception();
                }
            }
        }
#pragma omp single
        if (!failure) {
            try {
                for (std::size_t i = 0; i < lineCount; ++i) at[i + 1] = at[i] + lines[i].size();
                text.resize(at.back());
            } catch (...) {
                failure = std::current_exception();
            }
        }
        if (!failure) {
#pragma omp for schedule(runtime)
            for (int i = 0; i < count; ++i) {
                const std::string& line = lines[static_cast<std::size_t>(i)];
                line.copy(&text[at[static_cast<std::size_t>(i)]], line.size());
            }
        }
    }
    if (failure) std::rethrow_exception(failure);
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
