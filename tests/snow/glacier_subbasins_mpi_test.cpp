// The per-subbasin glacier records: rank 0 counts its cells and every process receives the
// same records, byte flag and sums in their places.
#include <gtest/gtest.h>

#include <vector>

#include "snow/glacier/glacier_table.h"
#include "support/mpi_world.h"

namespace {
namespace glacier_subbasins_mpi_test {

namespace {

using kelvotest::WorldRank;

TEST(GlacierSubbasins, RankZeroCountsAndEveryProcessReceives)
{
    std::vector<GlacierSubbasinRecord> records(3);
    if (WorldRank() == 0) {
        // Subbasin 1: fractions 1.4, nodata and 0.3; subbasin 2: two ice-free cells.
        for (double f : {1.4, -9999.0, 0.3}) AddGlacierCell(records[1], f);
        AddGlacierCell(records[2], 0.0);
        AddGlacierCell(records[2], 0.0);
    } else {
        records[1].hasGlacier = 0;
        records[2].otherFractionSum = -1.0;
    }
    BroadcastGlacierSubbasins(records);
    EXPECT_EQ(records[1].hasGlacier, 1);
    EXPECT_NEAR(records[1].glacierFractionSum, 1.3, 1e-12);
    EXPECT_NEAR(records[1].otherFractionSum, 1.7, 1e-12);
    EXPECT_EQ(records[2].hasGlacier, 0);
    EXPECT_EQ(records[2].glacierFractionSum, 0.0);
    EXPECT_EQ(records[2].otherFractionSum, 2.0);
    EXPECT_EQ(records[0].hasGlacier, 0);
    EXPECT_EQ(records[0].otherFractionSum, 0.0);
}

}  // namespace

}  // namespace glacier_subbasins_mpi_test
}  // namespace
