// Response units: every follower cell takes the values of its unit's master cell, which may
// lie on another process. Each process puts the values of the masters it owns into a table
// of all units; a sum over the processes gives every process the whole table.
#include <mpi.h>

#include "evaporation/etpetr.h"
#include "setup/hru_entry.h"

void verdunstungsmodellklasse::CopyFromMasters(const std::vector<double**>& grids)
{
    const std::size_t fields = grids.size();
    const std::size_t units = HRUList->size() - 1;
    std::vector<double> own(units * fields, 0.0), all(units * fields, 0.0);
    for (std::size_t u = 1; u <= units; ++u) {
        const HRUEntry* unit = (*HRUList)[u];
        const int r = unit->row, c = unit->column;
        if (r < firstRow || r > lastRow || c < rowColumnRanges[r][0] || c > rowColumnRanges[r][1]) continue;
        if (!Computed(r, c)) continue;
        for (std::size_t f = 0; f < fields; ++f) own[(u - 1) * fields + f] = grids[f][r][c];
    }
    MPI_Allreduce(own.data(), all.data(), static_cast<int>(own.size()), MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
    for (int r = firstRow; r <= lastRow; ++r)
        for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c) {
            if (!Own(r, c) || MasterHydrologicResponseUnits[r][c] != nodata) continue;
            // Indexes were checked at construction.
            const std::size_t u = static_cast<std::size_t>(HydrologicResponseUnits[r][c]);
            for (std::size_t f = 0; f < fields; ++f) grids[f][r][c] = all[(u - 1) * fields + f];
        }
}
