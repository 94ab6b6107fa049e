// Soil temperatures of the glacier cells after the cell loop of a sub-step: each takes the
// end-of-sub-step profile of its nearest computed cell over the whole raster, whichever process
// computes it, so the result does not depend on the threads or the processes.
#include <mpi.h>

#include <algorithm>
#include <map>
#include <utility>

#include "soil/heat/soil_glacier_temperature.h"
#include "soil/soil_module.h"

// Builds the exchange plan from ownComputed, which FillGlacierTemperaturesRows swaps in just
// before the call. It sets up the fills of this process, the donors it receives and the cells it
// has to send. The MPI calls are collective, so all processes must enter together.
void SoilModule::MakeGlacierDonorList(double** riverLinks)
{
    GlacierDonorList& list = glacierDonors;
    const int width = ncols + 2;
    const int size = mpiSize;
    // Every process's rows and computed cells.
    const int range[2] = {firstRow, lastRow};
    std::vector<int> ranges(static_cast<std::size_t>(2 * size));
    MPI_Allgather(range, 2, MPI_INT, ranges.data(), 2, MPI_INT, MPI_COMM_WORLD);
    // One byte per cell of a process's rows; an empty row range counts 0. With ncols = 8 the width
    // is 10, so rows 1..3 and 4..5 give counts 30 and 20 and displacements 0 and 30.
    std::vector<int> counts(static_cast<std::size_t>(size)), displs(static_cast<std::size_t>(size), 0);
    for (int p = 0; p < size; ++p)
        counts[p] = std::max(0, ranges[2 * p + 1] - ranges[2 * p] + 1) * width;
    for (int p = 1; p < size; ++p) displs[p] = displs[p - 1] + counts[p - 1];
    std::vector<unsigned char> all(static_cast<std::size_t>(displs[size - 1] + counts[size - 1]));
    // The size of ownComputed must equal counts[mpiRank]; both follow from the same row range and
    // width.
    MPI_Allgatherv(list.ownComputed.data(), static_cast<int>(list.ownComputed.size()), MPI_UNSIGNED_CHAR, all.data(),
                   counts.data(), displs.data(), MPI_UNSIGNED_CHAR, MPI_COMM_WORLD);
    // The process computing cell (i, j), -1 for none; this process first where rows overlap.
    auto computedBy = [&](int i, int j) {
        // n = -1 stands for this process, which is skipped when its own number comes up again.
        // Among the others the lowest rank wins, and an own donor needs no exchange.
        for (int n = -1; n < size; ++n) {
            const int p = n < 0 ? mpiRank : n;
            if (n == mpiRank || i < ranges[2 * p] || i > ranges[2 * p + 1]) continue;
            if (all[static_cast<std::size_t>(displs[p] + (i - ranges[2 * p]) * width + j)]) return p;
        }
        return -1;
    };

    list.fills.clear();
    std::vector<std::vector<std::pair<int, int>>> requests(static_cast<std::size_t>(size));
    for (int r = firstRow; r <= lastRow; ++r)
        for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c) {
            if (SelectCell(r, c, riverLinks) != CellKind::Glacier) continue;
            int dr = 0, dc = 0;
            // A glacier cell without a donor gets no fill, so the filling step leaves its
            // temperatures as they are.
            if (!FindGlacierDonor(r, c, nrows, ncols, [&](int i, int j) { return computedBy(i, j) >= 0; }, dr, dc))
                continue;
            const int source = computedBy(dr, dc);
            // The slot stays -1 for an own donor, whose profile is read straight from the stacks.
            list.fills.push_back({r, c, dr, dc, source, -1});
            if (source != mpiRank) requests[static_cast<std::size_t>(source)].emplace_back(dr, dc);
        }
    // Each donor once per source, in raster order; the slots follow the order of the exchange.
    list.receiveCounts.assign(static_cast<std::size_t>(size), 0);
    list.receiveDispls.assign(static_cast<std::size_t>(size), 0);
    std::vector<int> requestCells;
    std::map<std::pair<int, int>, int> slots;
    for (int p = 0; p < size; ++p) {
        auto& cells = requests[static_cast<std::size_t>(p)];
        // std::unique drops only adjacent duplicates, hence the sort. Two glacier cells sharing a
        // donor then request it once and share its slot.
        std::sort(cells.begin(), cells.end());
        cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
        // requestCells holds two ints per cell, so half its size is the next free slot. If three
        // processes supply 3, 0 and 2 cells, the displacements are 0, 3, 3 and the last two cells
        // get slots 3 and 4.
        list.receiveDispls[p] = static_cast<int>(requestCells.size() / 2);
        list.receiveCounts[p] = static_cast<int>(cells.size());
        for (const auto& cell : cells) {
            // One map serves all sources, because computedBy gives the same process each time it
            // is asked for a cell.
            slots[cell] = static_cast<int>(requestCells.size() / 2);
            requestCells.insert(requestCells.end(), {cell.first, cell.second});
        }
    }
    for (GlacierDonorList::Fill& f : list.fills)
        if (f.source != mpiRank) f.slot = slots[{f.donorRow, f.donorColumn}];
    // Tell every process which of its cells to send.
    list.sendCounts.assign(static_cast<std::size_t>(size), 0);
    // The counts are transposed: what this process wants from p arrives at p as its send count for
    // this process.
    MPI_Alltoall(list.receiveCounts.data(), 1, MPI_INT, list.sendCounts.data(), 1, MPI_INT, MPI_COMM_WORLD);
    list.sendDispls.assign(static_cast<std::size_t>(size), 0);
    for (int p = 1; p < size; ++p) list.sendDispls[p] = list.sendDispls[p - 1] + list.sendCounts[p - 1];
    list.sendCells.assign(static_cast<std::size_t>(2 * (list.sendDispls[size - 1] + list.sendCounts[size - 1])), 0);
    std::vector<int> pairCountsOut(static_cast<std::size_t>(size)), pairDisplsOut(static_cast<std::size_t>(size));
    std::vector<int> pairCountsIn(static_cast<std::size_t>(size)), pairDisplsIn(static_cast<std::size_t>(size));
    // The requests travel against the later profiles, so the receive lists describe what goes out
    // here. Each cell is a row and a column, which doubles counts and displacements.
    for (int p = 0; p < size; ++p) {
        pairCountsOut[p] = 2 * list.receiveCounts[p];
        pairDisplsOut[p] = 2 * list.receiveDispls[p];
        pairCountsIn[p] = 2 * list.sendCounts[p];
        pairDisplsIn[p] = 2 * list.sendDispls[p];
    }
    MPI_Alltoallv(requestCells.data(), pairCountsOut.data(), pairDisplsOut.data(), MPI_INT, list.sendCells.data(),
                  pairCountsIn.data(), pairDisplsIn.data(), MPI_INT, MPI_COMM_WORLD);
    list.made = true;
}

// Refreshes the donor list if needed, exchanges the donors' profiles and then writes the glacier
// cells. It is collective, so a process without glacier cells must call it too.
void SoilModule::FillGlacierTemperaturesRows(double** riverLinks)
{
    GlacierDonorList& list = glacierDonors;
    const int width = ncols + 2;
    std::vector<unsigned char> computed(static_cast<std::size_t>(std::max(0, lastRow - firstRow + 1) * width), 0);
    for (int r = firstRow; r <= lastRow; ++r)
        for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c)
            computed[static_cast<std::size_t>((r - firstRow) * width + c)] =
                SelectCell(r, c, riverLinks) == CellKind::Computed;
    // The maximum makes all processes rebuild as soon as one has changed. A process with unchanged
    // cells still has to join the collective calls, and its donors may have moved.
    int changed = !list.made || computed != list.ownComputed;
    MPI_Allreduce(MPI_IN_PLACE, &changed, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
    if (changed) {
        // The swap must come first, since MakeGlacierDonorList gathers ownComputed.
        list.ownComputed.swap(computed);
        MakeGlacierDonorList(riverLinks);
    }

    // The donors' profiles (levels 0..L) and the elevation of their first layer's lower boundary.
    const int n = L + 2;
    const int size = mpiSize;
    std::vector<double> send(list.sendCells.size() / 2 * static_cast<std::size_t>(n));
    // Profiles are packed in the order of sendCells, which is the requester's slot order, so each
    // lands at its slot. With L = 30 a profile takes 32 doubles: 31 temperatures and one
    // elevation.
    for (std::size_t i = 0; 2 * i < list.sendCells.size(); ++i) {
        const int r = list.sendCells[2 * i], c = list.sendCells[2 * i + 1];
        double* out = send.data() + i * static_cast<std::size_t>(n);
        std::copy(grids.soilTemperature.stack[r][c], grids.soilTemperature.stack[r][c] + L + 1, out);
        out[L + 1] = grids.geodeticHeads.stack[r][c][1];
    }
    std::vector<int> sc(static_cast<std::size_t>(size)), sd(static_cast<std::size_t>(size)),
        rc(static_cast<std::size_t>(size)), rd(static_cast<std::size_t>(size));
    int received = 0;
    for (int p = 0; p < size; ++p) {
        sc[p] = n * list.sendCounts[p];
        sd[p] = n * list.sendDispls[p];
        rc[p] = n * list.receiveCounts[p];
        rd[p] = n * list.receiveDispls[p];
        received += rc[p];
    }
    std::vector<double> profiles(static_cast<std::size_t>(received));
    MPI_Alltoallv(send.data(), sc.data(), sd.data(), MPI_DOUBLE, profiles.data(), rc.data(), rd.data(), MPI_DOUBLE,
                  MPI_COMM_WORLD);

    for (const GlacierDonorList::Fill& f : list.fills) {
        const bool own = f.source == mpiRank;
        const double* T = own ? grids.soilTemperature.stack[f.donorRow][f.donorColumn]
                              : profiles.data() + static_cast<std::size_t>(f.slot) * n;
        // A received profile carries the donor's elevation behind its L + 1 temperatures; an own
        // donor's comes from the stack.
        const double z1 = own ? grids.geodeticHeads.stack[f.donorRow][f.donorColumn][1] : T[L + 1];
        // Donors are computed cells and fills are not, so writing one fill cannot alter the donor
        // of a later one.
        GlacierTemperatureProfile(L, T, z1, grids.geodeticHeads.stack[f.row][f.column][1],
                                  grids.soilTemperature.stack[f.row][f.column]);
    }
}
