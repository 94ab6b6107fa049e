// Cells a start-up check picks out, counted and the first found over the processes.
#include "framework/picked_cells.h"

#include <mpi.h>

#include <vector>

PickedCells PickCellsOverProcesses(int firstRow, int lastRow, int ncols, const std::function<bool(int, int)>& picks,
                                   const std::function<double(int, int)>& valueOf)
{
    // Cells picked, the first (row-major index from 0) and its value: each exact in a double.
    double own[3] = {0.0, -1.0, 0.0};
    for (int r = firstRow; r <= lastRow; ++r)
        for (int c = 1; c <= ncols; ++c) {
            if (!picks(r, c)) continue;
            if (own[0] == 0.0) {
                // Row 3, column 7 of 10 columns gives 2 * 10 + 6 = 26. The cast comes before the
                // product, so a large raster does not overflow int.
                own[1] = static_cast<double>(r - 1) * ncols + (c - 1);
                own[2] = valueOf ? valueOf(r, c) : 0.0;
            }
            own[0] += 1.0;
        }
    int size = 1;
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    std::vector<double> all(3 * static_cast<std::size_t>(size));
    // A process that picked nothing takes part too, as the gather needs all of them.
    MPI_Allgather(own, 3, MPI_DOUBLE, all.data(), 3, MPI_DOUBLE, MPI_COMM_WORLD);
    PickedCells picked;
    double first = -1.0;
    for (int p = 0; p < size; ++p) {
        const double* part = &all[3 * static_cast<std::size_t>(p)];
        picked.count += static_cast<long>(part[0]);
        // Processes without a pick carry index -1, which would otherwise win as the smallest;
        // first below 0 means that none is taken yet.
        if (part[0] > 0.0 && (first < 0.0 || part[1] < first)) {
            first = part[1];
            picked.value = part[2];
        }
    }
    // Row and column stay 0 here, and the index -1 never reaches the division.
    if (picked.count == 0) return picked;
    // Undoes the index: 26 with 10 columns gives row 2 + 1 = 3 and column 6 + 1 = 7.
    const long at = static_cast<long>(first);
    picked.row = static_cast<int>(at / ncols) + 1;
    picked.column = static_cast<int>(at % ncols) + 1;
    return picked;
}

std::string PickedCellsText(const PickedCells& picked)
{
    return " in " + std::to_string(picked.count) + " cells, the first at row " + std::to_string(picked.row) +
           ", column " + std::to_string(picked.column);
}
