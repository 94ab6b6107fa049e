// Glacier shares changed between two steps by the settings (a share grid re-read from dated
// files, or returned to its values as read): the water of the cells' glacier parts and of the
// subbasins' glacier storages follows the new shares, as at the yearly update.
#include <mpi.h>

#include "framework/glacier_share.h"
#include "framework/rank_zero.h"
#include "snow/glacier/glacier_table.h"
#include "snow/snow_module.h"

void SnowModule::RememberGlacierShares()
{
    if (!glacierFraction || lastRow < firstRow) return;
    const std::size_t width = static_cast<std::size_t>(ncols) + 1;
    glacierSharesSeen.assign(static_cast<std::size_t>(lastRow - firstRow + 1) * width, 0.0);
    for (long r = firstRow; r <= lastRow; ++r)
        for (int c = 1; c <= ncols; ++c)
            glacierSharesSeen[static_cast<std::size_t>(r - firstRow) * width + c] = glacierFraction[r][c];
}

void SnowModule::CarryWaterOverReadShares()
{
    if (!glacierFraction) return;
    const std::size_t width = static_cast<std::size_t>(ncols) + 1;
    const auto seen = [&](int r, int c) {
        return glacierSharesSeen[static_cast<std::size_t>(r - firstRow) * width + c];
    };
    int changed = 0;
    if (!glacierSharesSeen.empty())
        ForOwnGlacierCells([&](int r, int c) {
            if (GlacierShare(seen(r, c)) != GlacierShare(glacierFraction[r][c])) changed = 1;
        });
    if (mpiSize > 1) MPI_Allreduce(MPI_IN_PLACE, &changed, 1, MPI_INT, MPI_LOR, MPI_COMM_WORLD);
    if (!changed) return;
    // Static glaciers keep no pack or firn of their own on the glacier part: only their
    // subbasins' storages follow.
    if (firnStack) {
        std::vector<double> sharesBefore;
        ForOwnGlacierCells([&](int r, int c) { sharesBefore.push_back(seen(r, c)); });
        CarryWaterOverShareChanges(sharesBefore);
    }
    RememberGlacierShares();
    OnRankZero(mpiRank, mpiSize, [&] {
        const std::vector<double> before = GlacierSharesOfSubbasins();
        RecountGlacierSubbasins();
        releasedAtReread = CarryGlacierStoragesOver(before);
    });
    BroadcastGlacierSubbasins(glacierSubbasins);
}
