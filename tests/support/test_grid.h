#pragma once
#include "framework/memory_handling.h"

namespace kelvotest {

// A grid over rows 1..rows and columns 1..columns filled with one value, released with the
// object.
class Grid {
public:
    Grid(int rows, int columns, double value) : rows(rows), columns(columns)
    {
        cells = memory.matrix(1, rows, 1, columns, rows);
        Fill(value);
    }
    ~Grid() { memory.free_matrix(cells, 1, rows, 1, columns, rows); }
    Grid(const Grid&) = delete;
    Grid& operator=(const Grid&) = delete;
    void Fill(double value)
    {
        for (int r = 1; r <= rows; ++r)
            for (int c = 1; c <= columns; ++c) cells[r][c] = value;
    }

    double** cells;

private:
    MemoryHandling memory;
    int rows, columns;
};

}  // namespace kelvotest
