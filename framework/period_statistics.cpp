/*
 * Gathers per-step grids into period sums, counts and extremes and turns them into output values,
 * all in grids the caller owns; nothing is kept here between calls. Accumulate builds on whatever
 * the targets hold, so sums and counts have to start at 0 and extremes at nodata or a first value.
 * FinishPeriod and VegetationMean overwrite the accumulators in place, so these need a reset
 * before the next period. Threads share out whole rows and write only to cells of their own rows,
 * so no locking is needed.
 */
#include "framework/period_statistics.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

namespace period_statistics {

namespace {

// Calls cell(row, column) for every cell of the runs that runsOf(row) gives, rows in parallel
// when there are enough of them.
template <typename Runs, typename Cell>
void ForEachCell(const OutputCells& cells, RowSpan rows, Runs runsOf, Cell cell)
{
#pragma omp parallel for schedule(runtime) if (cells.WorthThreads(rows))
    // An exception must not leave the parallel region, so cell may not throw; several threads call
    // it at once, so it may write only to its own cell.
    for (long r = rows.first; r <= rows.last; ++r)
        for (const CellRun& run : runsOf(r))
            for (int c = run.first; c < run.first + run.count; ++c) cell(r, c);
}

template <typename Cell>
void ForEachValidCell(const OutputCells& cells, RowSpan rows, Cell cell)
{
    ForEachCell(cells, rows, [&](long r) { return cells.Valid(r); }, cell);
}

// One pass over the values of a row's runs for the statistics chosen at compile time, so
// that the inner loop holds no test of what is kept.
template <bool Sum, bool Count, bool Minimum, bool Maximum>
void AccumulateRows(const OutputCells& cells, RowSpan rows, double** grid, double nodata, const Accumulators& into)
{
#pragma omp parallel for schedule(runtime) if (cells.WorthThreads(rows))
    for (long r = rows.first; r <= rows.last; ++r) {
        const double* values = grid[r];
        double* sum = Sum ? into.sum[r] : nullptr;
        std::uint32_t* count = Count ? into.counts.Row(r) : nullptr;
        double* minimum = Minimum ? into.minimum[r] : nullptr;
        double* maximum = Maximum ? into.maximum[r] : nullptr;
        for (const CellRun& run : cells.Valid(r)) {
            const int end = run.first + run.count;
            for (int c = run.first; c < end; ++c) {
                const double x = values[c];
                const bool present = x != nodata;
                if constexpr (Sum) sum[c] += present ? x : 0.0;
                if constexpr (Count) count[c] += present ? 1u : 0u;
                // The test against nodata lets the first value in: with nodata -9999 the values 5,
                // -9999, 3 take the minimum from -9999 to 5, 5 and 3, while x < minimum alone
                // would keep -9999.
                if constexpr (Minimum)
                    minimum[c] = present && (minimum[c] == nodata || x < minimum[c]) ? x : minimum[c];
                if constexpr (Maximum)
                    maximum[c] = present && (maximum[c] == nodata || x > maximum[c]) ? x : maximum[c];
            }
        }
    }
}

using AccumulateFunction = void (*)(const OutputCells&, RowSpan, double**, double, const Accumulators&);

template <int Choice>
constexpr AccumulateFunction AccumulateFor()
{
    return AccumulateRows<(Choice & 1) != 0, (Choice & 2) != 0, (Choice & 4) != 0, (Choice & 8) != 0>;
}

// The pack expands in ascending order, so entry i holds the function for choice i.
template <int... Choices>
constexpr std::array<AccumulateFunction, sizeof...(Choices)> AccumulateTable(std::integer_sequence<int, Choices...>)
{
    return {AccumulateFor<Choices>()...};
}

// Indexed by 1 sum, 2 counts, 4 minimum, 8 maximum.
constexpr auto Accumulations = AccumulateTable(std::make_integer_sequence<int, 16>());

}  // namespace

void CopyStackLevel(const OutputCells& cells, RowSpan rows, double** grid, double*** stack, int level)
{
    ForEachValidCell(cells, rows, [&](long r, int c) { grid[r][c] = stack[r][c][level]; });
}

void FillOtherCells(const OutputCells& cells, RowSpan rows, double** target, double value)
{
    ForEachCell(cells, rows, [&](long r) { return cells.Other(r); }, [&](long r, int c) { target[r][c] = value; });
}

// By the calling thread, run by run: a copy is too little work to wake a thread team.
void CopyValidCells(const OutputCells& cells, RowSpan rows, double** grid, double** target)
{
    for (long r = rows.first; r <= rows.last; ++r)
        for (const CellRun& run : cells.Valid(r))
            std::copy(grid[r] + run.first, grid[r] + run.first + run.count, target[r] + run.first);
}

void Accumulate(const OutputCells& cells, RowSpan rows, double** grid, double nodata, const Accumulators& into)
{
    // Counts are kept only beside a sum. Sum, counts and maximum give 1 + 2 + 8 = 11; the largest
    // choice is 15, the last entry of the table.
    const int choice = (into.sum ? 1 : 0) | (into.sum && into.counts.values ? 2 : 0) | (into.minimum ? 4 : 0) |
                       (into.maximum ? 8 : 0);
    if (choice != 0) Accumulations[static_cast<std::size_t>(choice)](cells, rows, grid, nodata, into);
}

void FinishPeriod(const OutputCells& cells, RowSpan rows, double** sum, const PeriodCounts& counts, bool mean,
                  double nodata)
{
    // The counts are read even when only the sum is wanted, so counts.values must be set. With
    // mean, a sum of 12 from 4 values becomes 3; a second call would divide again and give 0.75.
    ForEachValidCell(cells, rows, [&](long r, int c) {
        const std::uint32_t n = counts.Row(r)[c];
        double& value = sum[r][c];
        value = n == 0 ? nodata : mean ? value / n : value;
    });
}

void SetValidCells(const OutputCells& cells, RowSpan rows, double** target, double value)
{
    ForEachValidCell(cells, rows, [&](long r, int c) { target[r][c] = value; });
}

void AccumulateVegetation(const OutputCells& cells, RowSpan rows, double** grid, double** start, double** stop,
                          double** accumulator, double nodata)
{
    // With nodata -9999, a start of 120 and a stop of -9999 let the value in, a stop of 270 keeps
    // it out. An accumulator at nodata stays there until it is set anew.
    ForEachValidCell(cells, rows, [&](long r, int c) {
        const double x = grid[r][c];
        const double begun = start[r][c];
        const double ended = stop[r][c];
        double& sum = accumulator[r][c];
        if (begun >= 0.0 && ended <= 0.0 && x != nodata && sum != nodata) sum += x;
    });
}

void VegetationMean(const OutputCells& cells, RowSpan rows, double** accumulator, double** duration, double nodata)
{
    // A duration of 0 gives nodata instead of a division by zero, and an accumulator already at
    // nodata is not scaled.
    ForEachValidCell(cells, rows, [&](long r, int c) {
        const double length = duration[r][c];
        double& value = accumulator[r][c];
        value = value != nodata && length > 0.0 ? value / length : nodata;
    });
}

}  // namespace period_statistics
