// The glacier melt sums that feed the glacier runoff on 1 to 4 processes: process 0 holds the
// sums one process forms from all cells, bit for bit.
#include <gtest/gtest.h>

#include <vector>

#include "snow/snow_statistics.h"
#include "support/mpi_world.h"
#include "support/order_sensitive_raster.h"

namespace {
namespace glacier_melt_sums_mpi_test {

namespace {

using kelvotest::OrderGridColumns;
using kelvotest::OrderGridRows;
using kelvotest::OrderGridZones;

// Row 1's even columns have no glacier; a cell's area weight is 0.7 to 1.3.
bool Glacier(int r, int c) { return r > 1 || c % 2 == 1; }
double Area(int r, int c) { return 0.7 + 0.1 * ((r * 5 + c) % 7); }

struct Expected {
    double n = 0.0, relCellSum = 0.0, ice = 0.0, firn = 0.0, snow = 0.0;
};

TEST(GlacierMeltSumsMpi, SumsOnProcessZeroAreTheOneProcessSumsBitForBitWhateverTheProcesses)
{
    const int rank = kelvotest::WorldRank(), size = kelvotest::WorldSize();
    const auto ice = kelvotest::OrderSensitiveValues(11), firn = kelvotest::OrderSensitiveValues(12),
               snow = kelvotest::OrderSensitiveValues(13);
    GlacierMeltSums sums(OrderGridZones);
    // Two steps: the second adds its melt anew, and no weights (they stay).
    for (int step = 1; step <= 2; ++step) {
        const bool weights = sums.BeginStep();
        EXPECT_EQ(weights, step == 1);
        for (int r = 1; r <= OrderGridRows; ++r)
            for (int c = 1; c <= OrderGridColumns; ++c) {
                if (kelvotest::OwnerOfCell(r, c, size) != rank) continue;
                const int s = kelvotest::ZoneOfCell(r, c);
                if (weights) sums.AddWeight(r, s, Area(r, c));
                if (Glacier(r, c)) sums.AddMelt(r, s, step * ice[r][c], firn[r][c], snow[r][c]);
            }
        sums.SumOnProcessZero();
    }
    // One process, written out: the cells in raster order, and in reverse to show that the
    // values make the order count.
    std::vector<Expected> expected(OrderGridZones + 1), reversed(OrderGridZones + 1);
    const auto add = [&](std::vector<Expected>& into, int r, int c) {
        Expected& e = into[kelvotest::ZoneOfCell(r, c)];
        e.n += 1.0;
        e.relCellSum += Area(r, c);
        if (!Glacier(r, c)) return;
        e.ice += 2 * ice[r][c];
        e.firn += firn[r][c];
        e.snow += snow[r][c];
    };
    for (int r = 1; r <= OrderGridRows; ++r)
        for (int c = 1; c <= OrderGridColumns; ++c) {
            add(expected, r, c);
            add(reversed, OrderGridRows + 1 - r, OrderGridColumns + 1 - c);
        }
    bool orderShows = false;
    for (int s = 1; s <= OrderGridZones; ++s)
        orderShows = orderShows || reversed[s].ice != expected[s].ice || reversed[s].firn != expected[s].firn ||
                     reversed[s].snow != expected[s].snow;
    EXPECT_TRUE(orderShows);
    if (rank != 0) return;
    for (int s = 1; s <= OrderGridZones; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(sums.N(s), expected[s].n);
        EXPECT_EQ(sums.RelCellSum(s), expected[s].relCellSum);
        EXPECT_EQ(sums.Ice(s), expected[s].ice);
        EXPECT_EQ(sums.Firn(s), expected[s].firn);
        EXPECT_EQ(sums.Snow(s), expected[s].snow);
    }
}

}  // namespace

}  // namespace glacier_melt_sums_mpi_test
}  // namespace
