#include <gtest/gtest.h>

#include <vector>

#include "lateral/irrigation/irrigation_step.h"
#include "setup/tables/irrigation_table.h"

namespace {
namespace irrigation_step_test {

namespace {

using namespace irrigation;

constexpr double X = -9999.0;  // nodata
constexpr int Rows = 3, Columns = 4;

// Grid of rows 1..3 and columns 1..4 from a table of values.
struct Grid {
    std::vector<std::vector<double>> cells;
    std::vector<double*> rows;
    explicit Grid(std::vector<std::vector<double>> values) : cells(Rows + 1, std::vector<double>(Columns + 1, 0.0))
    {
        for (int r = 1; r <= Rows; ++r)
            for (int c = 1; c <= Columns; ++c) cells[r][c] = values[r - 1][c - 1];
        for (auto& row : cells) rows.push_back(row.data());
    }
    explicit Grid(double value) : Grid(std::vector<std::vector<double>>(Rows, std::vector<double>(Columns, value))) {}
    double** operator()() { return rows.data(); }
    double at(int r, int c) const { return cells[r][c]; }
};

IrrigationEntry Schedule(int origin, double mmPerDay)
{
    IrrigationEntry entry;
    entry.method = 1;
    entry.origin = origin;
    entry.month = {0, 7};
    entry.day = {0, 1};
    entry.amount = {0.0, mmPerDay};
    entry.tabcnt = 1;
    return entry;
}

// Two subbasins, 1 draining into 2, catchment 10 km2, hourly steps on July 1st. Entry 1 gives
// 1 mm of river water, entry 2 2 mm of groundwater (pumping capacity 1.5 mm), entry 3 3 mm of
// river water per step. Subbasin 1 may take 0.5 mm from its river, subbasin 2 100 mm.
struct TwoSubbasins {
    static constexpr double A0 = 10.0, dt = 60.0;
    Grid zone{{{1, 1, 1, X}, {1, 1, 2, 2}, {2, 2, 2, 2}}};
    Grid codes{{{1, 2, 0, 0}, {1, 1, 3, 2}, {3, 3, 0, 1}}};
    Grid weight{{{1, 0.5, 1, X}, {1, 0.25, 1, 1}, {0.5, 1, 1, 1}}};
    Grid pumping{1.5}, amounts{0.0}, SB{0.3}, LOW{0.2}, HIGH{0.4}, ratio{1.0}, root{0.5};
    Grid precipitation{2.0};
    Grid before{2.0};
    std::vector<IrrigationEntry> table{IrrigationEntry{}, Schedule(kSurfaceWater, 24.0),
                                        Schedule(kGroundwater, 48.0), Schedule(kSurfaceWater, 72.0)};
    int ranges[Rows + 1][2] = {{0, -1}, {1, 4}, {1, 4}, {1, 4}};
    int zoneIndexOfCode[3] = {0, 1, 2};
    std::vector<ZoneRecord> groundwater{{0, 0, 0, A0, 0}, {0, 0, 1, 0.4, 0}, {0, 0, 2, 0.6, 0}};
    std::vector<ZoneRecord> surface = groundwater;
    std::vector<double> maxirrig{0, 0.5, 100.0};
    std::vector<double> reservoirs{0, 0, 0};
    std::vector<int> order{0, 1, 2, 0};
    std::vector<int> drainsInto{0, 2, 0};
    std::vector<RiverflowTableEntry> rivers = std::vector<RiverflowTableEntry>(3);
    std::vector<TracerGrids> tracers;

    TwoSubbasins()
    {
        table[0].code = 3;
        for (int i = 1; i <= 2; ++i) {
            rivers[i] = RiverflowTableEntry{};
            rivers[i].flowm3s = 50.0;
            rivers[i].area = A0 * surface[i].rel;
            rivers[i].tg_index = i;
        }
    }
    void Run()
    {
        Raster raster;
        raster.nrows = Rows;
        raster.ranges = ranges;
        raster.zone = zone();
        raster.zoneIndexOfCode = zoneIndexOfCode;
        raster.weight = weight();
        CellGrids grids;
        grids.codes = codes();
        grids.maxPumping = pumping();
        grids.amounts = amounts();
        grids.SB = SB();
        grids.LOW = LOW();
        grids.HIGH = HIGH();
        grids.etrToEtp = ratio();
        grids.rootDepth = root();
        grids.precipitation = precipitation();
        SurfaceWaterLinks links;
        links.n = 2;
        links.maxirrig = maxirrig.data();
        links.maxirrigFromReservoirs = reservoirs.data();
        links.order = order.data();
        links.drainsInto = drainsInto.data();
        links.rivers = rivers.data();
        IrrigationPass(raster, grids, table.data(), StepDate{dt, 7, 1}, groundwater.data(), surface.data(),
                       links, tracers);
    }
    // Mean surface water of subbasin z before any cut [mm], from the cells.
    double Demand(int z) const
    {
        double sum = 0.0, weights = 0.0;
        for (int r = 1; r <= Rows; ++r)
            for (int c = 1; c <= Columns; ++c) {
                if (zone.at(r, c) != z) continue;
                const double w = weight.at(r, c) > X ? weight.at(r, c) : 1.0;
                const int e = static_cast<int>(codes.at(r, c));
                sum += (e == 1 ? 1.0 : e == 3 ? 3.0 : 0.0) * w;
                weights += w;
            }
        return sum / weights;
    }
};

TEST(IrrigationStep, RiverShortageCutsSurfaceWaterOnlyAndBalanceCloses)
{
    TwoSubbasins s;
    const double D1 = s.Demand(1), D2 = s.Demand(2);
    ASSERT_GT(D1, 0.5);  // subbasin 1 asks more than its river gives
    s.Run();

    // Subbasin 1 gets 0.5 mm of its river, I = 0.5 / D1; subbasin 2 all it asked.
    const double I1 = 0.5 / D1;
    EXPECT_DOUBLE_EQ(s.maxirrig[1], I1);
    EXPECT_DOUBLE_EQ(s.maxirrig[2], 1.0);
    EXPECT_DOUBLE_EQ(s.amounts.at(1, 1), 1.0 * I1);
    EXPECT_DOUBLE_EQ(s.amounts.at(2, 3), 3.0);
    // Groundwater cells keep their pumped water in a short subbasin, counted as groundwater.
    EXPECT_DOUBLE_EQ(s.amounts.at(1, 2), 1.5);
    EXPECT_DOUBLE_EQ(s.amounts.at(2, 4), 1.5);
    EXPECT_DOUBLE_EQ(s.groundwater[1].sx, 1.5 * 0.5);
    EXPECT_DOUBLE_EQ(s.groundwater[2].sx, 1.5 * 1.0);
    // No code: 0, counted in both statistics; outside the catchment nodata.
    EXPECT_EQ(s.amounts.at(1, 3), 0.0);
    EXPECT_EQ(s.amounts.at(1, 4), X);
    EXPECT_DOUBLE_EQ(s.groundwater[1].n, 5.0);
    EXPECT_DOUBLE_EQ(s.surface[1].n, 5.0);

    // Delivered surface water per subbasin = withdrawn from its river.
    EXPECT_NEAR(SubbasinDemand(s.surface[1]), 0.5, 1e-12);
    EXPECT_NEAR(SubbasinDemand(s.surface[2]), D2, 1e-12);
    // The outlet's river lost both withdrawals [m3/s], the upper river its own.
    const double toM3s = TwoSubbasins::A0 / (0.06 * TwoSubbasins::dt);
    EXPECT_NEAR(s.rivers[1].flowm3s, 50.0 - toM3s * 0.4 * 0.5, 1e-12);
    EXPECT_NEAR(s.rivers[2].flowm3s, 50.0 - toM3s * (0.4 * 0.5 + 0.6 * D2), 1e-12);

    // Precipitation grows by the cell's water exactly; nodata cells stay.
    for (int r = 1; r <= Rows; ++r)
        for (int c = 1; c <= Columns; ++c) {
            const double A = s.amounts.at(r, c);
            EXPECT_EQ(s.precipitation.at(r, c), A == X ? 2.0 : 2.0 + A) << r << "," << c;
        }
}

TEST(IrrigationStep, ReservoirShareAndRiverShareAddUpToDeliveredWater)
{
    TwoSubbasins s;
    const double D1 = s.Demand(1);
    s.reservoirs[1] = 0.3;
    s.maxirrig[1] = 0.2;
    s.Run();
    // 0.3 mm from the reservoir, 0.2 mm from the river: the subbasin receives 0.5 mm.
    EXPECT_DOUBLE_EQ(s.reservoirs[1], 0.3);
    EXPECT_NEAR(SubbasinDemand(s.surface[1]), 0.3 + 0.2, 1e-12);
    EXPECT_NEAR(s.rivers[1].flowm3s, 50.0 - TwoSubbasins::A0 * 0.4 * 0.2 / 3.6, 1e-12);
    EXPECT_DOUBLE_EQ(s.maxirrig[1], 0.2 / (D1 - 0.3));
}

TEST(IrrigationStep, FullyServedSubbasinsKeepTheirWaterAndTouchNoRiver)
{
    TwoSubbasins s;
    s.reservoirs = {0, 50.0, 50.0};
    s.Run();
    EXPECT_DOUBLE_EQ(s.amounts.at(1, 1), 1.0);
    EXPECT_DOUBLE_EQ(s.amounts.at(3, 1), 3.0);
    EXPECT_EQ(s.rivers[1].flowm3s, 50.0);
    EXPECT_EQ(s.rivers[2].flowm3s, 50.0);
    EXPECT_DOUBLE_EQ(s.reservoirs[1], s.Demand(1));
    EXPECT_DOUBLE_EQ(s.reservoirs[2], s.Demand(2));
}

TEST(IrrigationStep, TracerOfIrrigatedCellMixesSourceWithPrecipitation)
{
    TwoSubbasins s;
    s.maxirrig[1] = 100.0;  // no shortage in subbasin 1
    Grid input{4.0}, soil{10.0}, flux{-1.0};
    std::vector<ZoneRecord> records = s.surface;
    const std::vector<double> river{0.0, 20.0, 30.0};
    TracerGrids tracer;
    tracer.input = input();
    tracer.soil = soil();
    tracer.flux = flux();
    tracer.river = river.data();
    tracer.records = records.data();
    s.tracers.push_back(tracer);
    s.Run();
    EXPECT_DOUBLE_EQ(flux.at(1, 1), (4.0 * 2.0 + 20.0 * 1.0) / 3.0);   // river water of subbasin 1
    EXPECT_DOUBLE_EQ(flux.at(1, 2), (4.0 * 2.0 + 10.0 * 1.5) / 3.5);   // soil water
    EXPECT_DOUBLE_EQ(flux.at(1, 3), 4.0);                              // no water: input
    EXPECT_DOUBLE_EQ(flux.at(1, 4), -1.0);                             // outside: untouched
    EXPECT_DOUBLE_EQ(records[1].n, 3.0 + 3.5 + 2.0 + 3.0 + 3.0);
}

}  // namespace

}  // namespace irrigation_step_test
}  // namespace
