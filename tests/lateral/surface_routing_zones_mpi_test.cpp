// The flow-travel-time zones of the surface routing on 1 to 4 processes: process 0 holds the
// zones, bit for bit those one process forms (each soil sub-step's cells summed row by row,
// the rows in row order, added to the zones carried over), and the other processes none.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lateral/sr_fixture.h"
#include "support/mpi_world.h"
#include "support/order_sensitive_raster.h"

namespace {
namespace surface_routing_zones_mpi_test {

using kelvotest::OrderGridColumns;
using kelvotest::OrderGridRows;
using kelvotest::SurfaceCatchment;
using kelvotest::ZoneOfCell;

namespace {

constexpr int Zones = 3;  // flow-travel-time zones of both subbasins

// Subbasin index (1: code 11, 2: code 22) and travel-time zone of a cell: a row lies in one
// zone, so the rows of order-sensitive values keep their sums.
int Subbasin(int r, int c) { return ZoneOfCell(r, c); }
int FlowTimeZone(int r) { return 1 + (r + 1) % Zones; }

struct Sums {
    double n = 0, sx = 0, relCellSum = 0;
};
using ZoneSumTable = std::vector<std::vector<Sums>>;  // [subbasin][zone]

// One soil sub-step's interflow as one process adds it into the zones: row by row, each
// row's cells of a zone in column order, the rows in row order; reversed: the rows and cells
// the other way round.
void AddStep(const std::vector<std::vector<double>>& interflow, ZoneSumTable& zones, bool reversed)
{
    ZoneSumTable step(3, std::vector<Sums>(Zones + 1));
    for (int k = 0; k < OrderGridRows; ++k) {
        const int r = reversed ? OrderGridRows - k : k + 1;
        ZoneSumTable row(3, std::vector<Sums>(Zones + 1));
        bool started[3] = {false, false, false};
        for (int j = 0; j < OrderGridColumns; ++j) {
            const int c = reversed ? OrderGridColumns - j : j + 1;
            Sums& s = row[Subbasin(r, c)][FlowTimeZone(r)];
            const int x = Subbasin(r, c);
            if (!started[x]) {
                s = {1.0, interflow[r][c], 1.0};
                started[x] = true;
                continue;
            }
            s.n += 1.0;
            s.sx += interflow[r][c];
            s.relCellSum += 1.0;
        }
        for (int x = 1; x <= 2; ++x)
            if (started[x]) {
                Sums& target = step[x][FlowTimeZone(r)];
                const Sums& part = row[x][FlowTimeZone(r)];
                target.n += part.n;
                target.sx += part.sx;
                target.relCellSum += part.relCellSum;
            }
    }
    for (int x = 1; x <= 2; ++x)
        for (int l = 0; l <= Zones; ++l) {
            zones[x][l].n += step[x][l].n;
            zones[x][l].sx += step[x][l].sx;
            zones[x][l].relCellSum += step[x][l].relCellSum;
        }
}

// The start of a step: zone l takes zone l + 1's sums, the last zone is emptied.
void Advance(ZoneSumTable& zones)
{
    for (int x = 1; x <= 2; ++x) {
        for (int l = 2; l <= Zones; ++l) zones[x][l - 1] = zones[x][l];
        zones[x][Zones] = Sums{};
    }
}

}  // namespace

TEST(SurfaceRoutingZonesMpi, ProcessZeroHoldsTheOneProcessZonesBitForBitWhateverTheProcesses)
{
    const int rank = kelvotest::WorldRank();
    kelvotest::SharedTempDir dir;
    kelvotest::SurfaceTerrain terrain;
    terrain.inside = [](int, int) { return true; };
    terrain.zone = [](int r, int c) { return Subbasin(r, c) == 1 ? 11.0 : 22.0; };
    terrain.owner = kelvotest::OwnerOfCell;  // as the decomposition deals the cells out
    SurfaceCatchment catchment(dir.path(), OrderGridRows, OrderGridColumns, true, {"flow_times"}, terrain);
    double** times = catchment.Grid("flow_times");
    for (int r = 1; r <= OrderGridRows; ++r)
        for (int c = 1; c <= OrderGridColumns; ++c) times[r][c] = FlowTimeZone(r);
    int code = 0;
    auto module = catchment.Module(SurfaceCatchment::Section(1, 1), code);
    ASSERT_EQ(code, 0) << catchment.console.str();
    module->InitTracers(code, 0, nullptr, &catchment.registry, StatisticRegistry::Capacity);
    ASSERT_EQ(code, 0) << catchment.console.str();
    std::vector<double> baseflow(3, 0.0), constants(3, 1.0);
    double* baseflowRows[] = {baseflow.data()};
    module->SetBaseflowArray(baseflowRows);
    module->SetKelsqd(constants.data());
    module->SetKelsqi(constants.data());

    // Set up: each zone weighs its cells and those of the zones beyond it.
    ZoneSumTable expected(3, std::vector<Sums>(Zones + 1)), reversed;
    for (int r = 1; r <= OrderGridRows; ++r)
        for (int c = 1; c <= OrderGridColumns; ++c)
            for (int l = 1; l <= FlowTimeZone(r); ++l) {
                expected[Subbasin(r, c)][l].n += 1.0;
                expected[Subbasin(r, c)][l].relCellSum += 1.0;
            }
    reversed = expected;

    double** interflow = catchment.Grid("interflow");
    bool orderShows = false;
    for (int step = 1; step <= 5; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        module->BeginTimeStep(1, 15, 6, 2020);
        Advance(expected);
        Advance(reversed);
        const std::vector<std::vector<double>> values = kelvotest::OrderSensitiveValues(std::uint64_t(77) + step);
        for (int r = 1; r <= OrderGridRows; ++r)
            for (int c = 1; c <= OrderGridColumns; ++c) interflow[r][c] = values[r][c];
        AddStep(values, expected, false);
        AddStep(values, reversed, true);
        module->RunTimeStep(1, 15, 6, 2020);
        for (int x = 1; x <= 2; ++x)
            for (int l = 1; l <= Zones; ++l) {
                SCOPED_TRACE("subbasin " + std::to_string(x) + ", zone " + std::to_string(l));
                orderShows = orderShows || expected[x][l].sx != reversed[x][l].sx;
                const ZoneRecord& got = module->flowTime.zoneFZT_QI[0][x][l];
                const Sums want = rank == 0 ? expected[x][l] : Sums{};
                EXPECT_EQ(got.n, want.n);
                EXPECT_EQ(got.sx, want.sx);
                EXPECT_EQ(got.RelCellSum, want.relCellSum);
            }
        module->EndTimeStep(1, 15, 6, 2020);
        if (rank == 0) {
            EXPECT_EQ(module->flowTime.QIin[0][1], expected[1][1].sx / expected[1][1].relCellSum);
        }
    }
    // The values show the order: the reverse order gives other sums.
    EXPECT_TRUE(orderShows);
    module->CloseModule(false);
}

}  // namespace surface_routing_zones_mpi_test
}  // namespace
