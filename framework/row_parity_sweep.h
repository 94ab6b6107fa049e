#pragma once
// In-place sweeps over the rows of a grid whose cells read the rows above and below: the odd
// rows first, then a step between the halves (a halo exchange), then the even rows. Rows of
// one parity read only rows of the other, so the threads that share a half cannot change
// its result, and the sweep is the same on any number of threads.
#include <algorithm>
#include <vector>

#include "framework/parallel_rows.h"

namespace row_parity_sweep {

// Runs body(row) for the odd rows of first..last, then between(), then body(row) for the
// even rows. The rows listed in alone that fall in a half run first, one after the other on
// the calling thread and in the order listed (rows that exchange messages with other
// processes); the other rows of the half follow, in parallel when parallel is set. A failure
// in a row is raised after its half (lowest row first); between() is not run after a
// failing half.
template <typename Body, typename Between>
void OddThenEvenRows(int first, int last, bool parallel, const std::vector<int>& alone, Body body,
                     Between between)
{
    auto isAlone = [&](int r) { return std::find(alone.begin(), alone.end(), r) != alone.end(); };
    for (int parity = 1; parity >= 0; --parity) {
        for (const int r : alone)
            if (r >= first && r <= last && r % 2 == parity) body(r);
        const int start = (first % 2 == parity) ? first : first + 1;
        const int count = start <= last ? (last - start) / 2 + 1 : 0;
        parallel_rows::ForEachRow(0, count - 1, parallel, [&](int k) {
            const int r = start + 2 * k;
            if (!isAlone(r)) body(r);
        });
        if (parity == 1) between();
    }
}

template <typename Body, typename Between>
void OddThenEvenRows(int first, int last, bool parallel, Body body, Between between)
{
    OddThenEvenRows(first, last, parallel, std::vector<int>{}, body, between);
}

}  // namespace row_parity_sweep
