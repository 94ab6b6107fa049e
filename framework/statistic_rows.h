#pragma once
// The row loop of a pass that adds cells to zone statistics: the rows are shared among the
// threads and each statistic sums per row, adding the rows in row order after the loop, so
// that its sums do not depend on the number of threads.
#include <vector>

#include "framework/parallel_rows.h"
#include "framework/zonal_statistic.h"

namespace statistic_rows {

// Runs body(row) for rows first..last, on the threads when threads is true; body may add to
// the listed statistics (null entries are skipped) and to no other. The sums are the same
// with and without threads. Failures as parallel_rows::ForEachRow.
template <typename Body>
void ForEachRow(int first, int last, bool threads, const std::vector<ZonalStatistic*>& statistics, Body body)
{
    struct Collecting {
        const std::vector<ZonalStatistic*>& statistics;
        Collecting(const std::vector<ZonalStatistic*>& list, int first, int last) : statistics(list)
        {
            for (ZonalStatistic* statistic : statistics)
                if (statistic) statistic->BeginRows(first, last);
        }
        ~Collecting()
        {
            for (ZonalStatistic* statistic : statistics)
                if (statistic) statistic->EndRows();
        }
    } collecting(statistics, first, last);
    parallel_rows::ForEachRow(first, last, threads && last > first, body);
}

}  // namespace statistic_rows
