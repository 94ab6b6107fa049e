#pragma once
// The row loop of the per-cell passes: OpenMP over contiguous rows with the run-time
// schedule, and a failure in a row raised after the loop, never inside the parallel region.
#include <exception>

namespace parallel_rows {

// Runs body(row) for rows first..last; threads start only when parallel is true (a team
// costs more than a few rows). Of several failing rows the lowest one's failure is thrown,
// so the error does not depend on the number of threads.
template <typename Body> void ForEachRow(int first, int last, bool parallel, Body body)
{
    std::exception_ptr failure;
    int failedRow = last + 1;
#pragma omp parallel for schedule(runtime) if (parallel)
    for (int r = first; r <= last; ++r) {
        try {
            body(r);
        } catch (...) {
#pragma omp critical(parallel_rows_failure)
            if (r < failedRow) {
                failedRow = r;
                failure = std::current_exception();
            }
        }
    }
    if (failure) std::rethrow_exception(failure);
}

}  // namespace parallel_rows
