/*
 * Keeps the grids of the latest steps in a ring and averages one cell over them. A caller fills
 * the grid returned by Slot and then calls Push, which counts it or moves oldest on.
 */
#include "evaporation/interception_grid_stack.h"

#include <algorithm>
#include <limits>

GridStack::GridStack(int gridCapacity, long firstRow, long lastRow, int nrows, int ncols)
    : capacity(std::max(gridCapacity, 1)), first(firstRow), last(lastRow), rows(nrows), columns(ncols)
{
    grids.assign(static_cast<std::size_t>(capacity), nullptr);
}

GridStack::~GridStack()
{
    for (double** grid : grids)
        if (grid) free_matrix(grid, first, last, 1, columns, rows);
}

double** GridStack::Slot()
{
    // With capacity 24, oldest 3 and count 24 the slot is 27 % 24 = 3, the oldest grid.
    const int slot = (oldest + count) % capacity;
    if (!grids[slot]) grids[slot] = matrix(first, last, 1, columns, rows);
    return grids[slot];
}

int GridStack::Push()
{
    Slot();
    if (count < capacity)
        ++count;
    else
        oldest = (oldest + 1) % capacity;
    return 1;
}

double GridStack::CellMean(long row, long column) const
{
    if (count == 0) return std::numeric_limits<double>::quiet_NaN();
    double sum = 0.0;
    for (int i = 0; i < count; ++i) sum += grids[(oldest + i) % capacity][row][column];
    return sum / count;
}
