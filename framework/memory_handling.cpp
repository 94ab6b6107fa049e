#include "framework/memory_handling.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "framework/diagnostics_log.h"
#include "framework/kelvo_error.h"

namespace {

constexpr double LargestBlock = 2147480000.0;  // bytes, the largest block of one allocation
constexpr double BlockOverhead = 24.0;          // bytes kept free in every power-of-two block

// Walks the blocks of whole rows into which a matrix of rows first..last with ncols+1
// doubles per row is packed: each block but the last holds as many rows as fit into a
// power of two below the bytes still to place, until the rest is at most a tenth of the
// whole. Calls block(startRow, rowCount) for every block in order.
template <typename BlockFn>
void ForEachMatrixBlock(MemoryHandling& memory, long first, long last, long ncols, BlockFn block)
{
    const double rowBytes = 8.0 * static_cast<double>(ncols + 1);
    const double total = static_cast<double>(last - first + 2) * rowBytes;
    const double limit = std::floor(total / 10.0);
    double remaining = total;
    long row = first;
    while (row <= last) {
        const double k = std::ceil(memory.count_halvings(remaining + BlockOverhead));
        const double power = std::ldexp(1.0, static_cast<int>(k));
        const double half = std::ldexp(1.0, static_cast<int>(k) - 1);
        if ((remaining <= limit && power < LargestBlock) || rowBytes + BlockOverhead > half) {
            block(row, last - row + 1);
            return;
        }
        long rows = static_cast<long>(std::floor(std::min(half - BlockOverhead, LargestBlock) / rowBytes));
        rows = std::clamp(rows, 1L, last - row + 1);
        block(row, rows);
        row += rows;
        remaining = static_cast<double>(last - row + 1) * rowBytes;
        if (remaining <= 0.0) return;
    }
}

long TableEntries(long lastRow, long rowCapacity)
{
    return (rowCapacity > 0 ? std::max(rowCapacity, lastRow) : lastRow) + 1;
}

}  // namespace

void MemoryHandling::Fatal(const std::string& message, int code) const
{
    // A refusal's cause is a FATAL entry whatever its text begins with ("ERROR:" without a
    // blank is no level at all), so that it reaches the diagnostics file at every level.
    const std::string fatal = "FATAL: ";
    if (log && !message.empty()) *log << (message.compare(0, fatal.size(), fatal) == 0 ? message : fatal + message) << "[end-entry]";
    throw KelvoError(code);
}

double MemoryHandling::count_halvings(double x)
{
    double halvings = 0.0;
    while (x > 1.0) {
        x /= 2.0;
        halvings += 1.0;
    }
    return halvings;
}

double** MemoryHandling::matrix(long firstRow, long lastRow, long, long ncols, long rowCapacity)
{
    if (8.0 * static_cast<double>(ncols + 1) + BlockOverhead > LargestBlock)
        Fatal("FATAL: too long matrix rows", 1);
    auto** table = static_cast<double**>(std::calloc(TableEntries(lastRow, rowCapacity), sizeof(double*)));
    if (!table) Fatal("FATAL: memory allocation error 1 in matrix()", 1);
    const long stride = ncols + 1;
    ForEachMatrixBlock(*this, firstRow, lastRow, ncols, [&](long start, long rows) {
        auto* block = static_cast<double*>(std::calloc(static_cast<size_t>(rows * stride), sizeof(double)));
        if (!block) Fatal("FATAL: memory allocation error 2 in matrix()", 1);
        for (long r = 0; r < rows; ++r) table[start + r] = block + r * stride;
    });
    return table;
}

void MemoryHandling::free_matrix(double** m, long firstRow, long lastRow, long, long ncols, long)
{
    if (!m) return;
    ForEachMatrixBlock(*this, firstRow, lastRow, ncols, [&](long start, long) {
        std::free(m[start]);
        m[start] = nullptr;
    });
    std::free(m);
}

double*** MemoryHandling::alloc_3_d_matrix(long firstRow, long lastRow, long firstColumn, long ncols,
                                           long levels, long rowCapacity)
{
    auto*** table = static_cast<double***>(std::calloc(TableEntries(lastRow, rowCapacity), sizeof(double**)));
    if (!table) Fatal("FATAL: memory allocation error (1) in 3_d_matrix()", 1);
    const long cellValues = levels + 1;
    for (long r = firstRow; r <= lastRow; ++r) {
        auto** columns = static_cast<double**>(std::calloc(static_cast<size_t>(ncols + 1), sizeof(double*)));
        if (!columns) Fatal("FATAL: memory allocation error (2) in 3_d_matrix()", 1);
        table[r] = columns;
        auto* block = static_cast<double*>(std::calloc(static_cast<size_t>((ncols + 1) * cellValues), sizeof(double)));
        if (!block) Fatal("FATAL: memory allocation error (3) in 3_d_matrix()", 1);
        columns[0] = block;
        for (long c = firstColumn; c <= ncols; ++c) columns[c] = block + c * cellValues;
    }
    return table;
}

void MemoryHandling::free_3_d_matrix(double*** array, long firstRow, long lastRow)
{
    if (!array) return;
    for (long r = firstRow; r <= lastRow; ++r) {
        if (!array[r]) continue;
        std::free(array[r][0]);
        std::free(array[r]);
    }
    std::free(array);
}

void* MemoryHandling::alloc_memory(long size, int errorNumber)
{
    void* buffer = size >= 0 ? std::calloc(static_cast<size_t>(size > 0 ? size : 1), 1) : nullptr;
    if (!buffer) memory_error(errorNumber);
    return buffer;
}

void MemoryHandling::memory_error(int errorNumber)
{
    Fatal("FATAL: memory allocation error in " + ModuleName + " (" + std::to_string(errorNumber) + ")",
          MemoryErrorCode);
}
