#pragma once
#include <vector>

#include "framework/model_object.h"

// A bounded first-in first-out stack of grids over rows firstRow..lastRow: the interception
// model keeps the air temperatures of the last day in it. The grids form a ring made as the
// stack first fills; a push beyond the capacity reuses the oldest grid, so that a full stack
// allocates nothing more.
class GridStack : private ModelObject {
public:
    // A capacity below 1 is taken as 1 (a step of more than a day keeps its own grid).
    GridStack(int capacity, long firstRow, long lastRow, int nrows, int ncols);
    ~GridStack() override;

    // The grid that the next Push adds: a new one while the stack is not full, else the
    // oldest, which that push drops.
    double** Slot();
    // Adds the slot as the newest grid, dropping the oldest beyond the capacity; returns 1.
    int Push();
    // Mean of the cell over the grids held, oldest first; NaN when none is held.
    double CellMean(long row, long column) const;

    int Count() const { return count; }
    int Capacity() const { return capacity; }

private:
    int capacity;
    long first, last;
    int rows, columns;
    std::vector<double**> grids;  // ring, grid (oldest + i) % capacity is the i-th oldest
    int oldest = 0;
    int count = 0;
};
