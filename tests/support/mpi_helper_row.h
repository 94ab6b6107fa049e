#pragma once
#include <functional>

namespace kelvotest {

// One row of the "MPIHelper" grid as the decomposition writes it, from the owner of each cell
// (cellOwner(c): the process of column c, -1 outside the catchment). Rank 0: the leading
// outside run in column 0, then owner (or nodata) and length of every further run of the row;
// other ranks: first column and length of every run of their own cells.
inline void FillMpiHelperRow(double* helperRow, int columns, int rank, double nodata,
                             const std::function<int(int)>& cellOwner)
{
    int pair = 0;
    if (rank == 0) {
        int c = 1;
        while (c <= columns && cellOwner(c) < 0) ++c;
        helperRow[0] = c - 1;
        while (c <= columns) {
            const int value = cellOwner(c);
            int length = 0;
            for (; c <= columns && cellOwner(c) == value; ++c) ++length;
            helperRow[2 * pair + 1] = value < 0 ? nodata : value;
            helperRow[2 * pair + 2] = length;
            ++pair;
        }
        if (2 * pair + 2 <= columns) helperRow[2 * pair + 2] = 0;  // a pair of length 0 ends the list
        return;
    }
    for (int c = 1; c <= columns; ++c) {
        if (cellOwner(c) != rank || (c > 1 && cellOwner(c - 1) == rank)) continue;
        int length = 0;
        while (c + length <= columns && cellOwner(c + length) == rank) ++length;
        helperRow[2 * pair + 1] = c;
        helperRow[2 * pair + 2] = length;
        ++pair;
    }
    if (2 * pair + 1 <= columns) helperRow[2 * pair + 1] = 0;  // a first column of 0 ends the list
}

}  // namespace kelvotest
