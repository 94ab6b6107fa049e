// The snow model's end of step: the statistics of partly glacierized cells, the glacier mass
// balance, the glacier runoff through the three linear storages into Qg and the tracers'
// records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "snow/glacier/glacier_runoff.h"
#include "snow/glacier/glacier_yearly.h"
#include "snow/snow_end_step_fixture.h"
#include "snow/snow_statistics.h"
#include "snow/snow_step_fixture.h"

namespace {
namespace snow_end_step_test {

namespace {

using snowtest::EndRun;
using snowtest::Nodata;

TEST(GlacierRunoff, MeltEntersTheStorageAsADepthOverTheGlacierPart)
{
    // k 10 steps, a subbasin mean of 5 mm over a glacier share of 0.5: 10 mm over the glacier.
    GlacierOutflows s;
    const double outflow = GlacierRunoffStep(s, 10.0, 10.0, 10.0, 5.0, 0.0, 0.0, 0.5);
    EXPECT_NEAR(s.ice, 10.0 * (1.0 - std::exp(-0.1)), 1e-12);
    EXPECT_NEAR(s.ice, 0.951626, 1e-6);
    EXPECT_NEAR(outflow, 0.475813, 1e-6);
    EXPECT_EQ(s.firn, 0.0);
}

TEST(GlacierRunoff, AUnitPulseDrainsAsTheLinearStorageDoes)
{
    for (double k : {1.0, 3.5, 20.0})
        for (int steps : {1, 5, 40}) {
            GlacierOutflows s;
            double drained = 0.0;
            for (int n = 1; n <= steps; ++n) drained += GlacierRunoffStep(s, k, k, k, n == 1 ? 1.0 : 0.0, 0.0, 0.0, 1.0);
            // Outflows y_n = (1 - q) q^(n-1) with q = exp(-1/k) sum to 1 - q^N.
            EXPECT_NEAR(drained, 1.0 - std::exp(-steps / k), 1e-12) << k << " " << steps;
        }
}

TEST(GlacierRunoff, NoGlacierShareEmptiesTheStorages)
{
    GlacierOutflows s{3.0, 2.0, 1.0};
    for (double a : {0.0, -1.0, std::nan("")}) {
        EXPECT_EQ(GlacierRunoffStep(s, 10.0, 10.0, 10.0, 5.0, 5.0, 5.0, a), 0.0);
        EXPECT_EQ(s.ice + s.firn + s.snow, 0.0);
    }
}

// The water a linear storage holds over the subbasin, share times outflow times q / (1 - q)
// (q = exp(-1/k)), stays when the yearly update changes the glacier share of the subbasin; a
// subbasin with no glacier part before held no water, whatever its stored outflows.
TEST(GlacierRunoff, AChangedGlacierShareKeepsTheWaterHeld)
{
    const double q = std::exp(-1.0 / 10.0);
    const auto held = [&](const GlacierOutflows& s, double a) { return a * (s.ice + s.firn + s.snow) * q / (1.0 - q); };
    const double cases[][2] = {{0.5, 0.25}, {0.25, 0.5}, {0.4, 0.4}, {0.0, 0.25}, {-1.0, 0.5}};
    for (const auto& c : cases) {
        GlacierOutflows s{0.5, 0.3, 0.2};
        const double before = held(s, c[0] > 0.0 ? c[0] : 0.0);
        KeepGlacierStorageWater(s, c[0], c[1]);
        EXPECT_NEAR(held(s, c[1]), before, 1e-12) << c[0] << " -> " << c[1];
    }
}

// A subbasin whose glacier part is gone gives off what its storages hold: as much as they would
// give draining without input, step by step, at the share they had.
TEST(GlacierRunoff, AGoneGlacierPartReleasesWhatItsStoragesWouldGiveOff)
{
    const double a = 0.3, kIce = 2.0, kFirn = 10.0, kSnow = 40.0;
    GlacierOutflows draining{0.5, 0.3, 0.2};
    double drained = 0.0;
    for (int step = 0; step < 5000; ++step)
        drained += GlacierRunoffStep(draining, kIce, kFirn, kSnow, 0.0, 0.0, 0.0, a);
    GlacierOutflows gone{0.5, 0.3, 0.2};
    EXPECT_NEAR(ReleaseGlacierStorageWater(gone, a, kIce, kFirn, kSnow), drained, 1e-9 * drained);
    EXPECT_EQ(gone.ice + gone.firn + gone.snow, 0.0);
    GlacierOutflows none{0.5, 0.3, 0.2};
    EXPECT_EQ(ReleaseGlacierStorageWater(none, 0.0, kIce, kFirn, kSnow), 0.0);  // held no water
}

TEST(SnowStatistics, TracerRecordsWeighEvaporatingTracersBySnowWater)
{
    ZoneRecord evaporating{}, other{};
    AddSnowTracerRecord(evaporating, true, 2.0, 0.5, 10.0);
    AddSnowTracerRecord(other, false, 2.0, 0.5, 10.0);
    AddSnowTracerRecord(evaporating, true, 4.0, 1.0, 0.0);  // no snow: nothing to weigh
    AddSnowTracerRecord(other, false, 4.0, 1.0, 0.0);
    EXPECT_DOUBLE_EQ(evaporating.sx, 10.0);
    EXPECT_DOUBLE_EQ(evaporating.n, 10.0);
    EXPECT_DOUBLE_EQ(evaporating.RelCellSum, 5.0);
    EXPECT_DOUBLE_EQ(other.sx, 5.0);
    EXPECT_DOUBLE_EQ(other.n, 2.0);
    EXPECT_DOUBLE_EQ(other.RelCellSum, 1.5);
}

TEST(SnowEndStep, GlacierMeltIsAssignedToQgOverTheValueThere)
{
    EndRun run(0.5);
    double** ice = run.Grid("melt_from_ice");
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 4; ++c) ice[r][c] = 10.0;
    run.End();
    EXPECT_NEAR(run.module->Qice_slr[1], 0.951626, 1e-6);
    EXPECT_NEAR(run.module->iceMeltInput[1], 5.0, 1e-12);
    EXPECT_NEAR(run.runoff[1], 0.475813, 1e-6);
    EXPECT_NEAR(run.Mean("glacier_melt_total(firn+ice)__"), 0.475813, 1e-6);
    EXPECT_EQ(run.module->GlacierRunoffSubbasins().at(1), 1);
}

TEST(SnowEndStep, AGlacierSubbasinWithoutGlacierShareGivesNothing)
{
    EndRun run(0.5);
    run.module->Qice_slr[1] = 4.0;
    run.module->glacierSubbasins[1].glacierFractionSum = 0.0;
    run.End();
    EXPECT_EQ(run.module->Qice_slr[1], 0.0);
    EXPECT_EQ(run.runoff[1], 0.0);
}

TEST(SnowEndStep, StatisticsSplitPartlyGlacierizedCells)
{
    EndRun run(0.0, {{2, 2, 0.6}, {2, 3, 0.5}});
    // Cell (2,2) carries firn, so its snow melt on the glacier counts as firn area melt; the
    // snow melt of (2,3), without firn, counts as snow melt on ice.
    run.Grid("firn_WE_stack")[2][2] = 5.0;
    run.Grid("melt_from_firn")[2][2] = 3.0;
    run.Grid("melt_from_ice")[2][2] = 4.0;
    for (int c : {2, 3}) run.Grid("SnowMelt_onGlacier")[2][c] = 2.0;
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 4; ++c) {
            run.module->snowstorage_solid.grid[r][c] = 8.0;
            run.module->snowstorage_liquid.grid[r][c] = 2.0;
            run.Grid("snow_fraction")[r][c] = 1.0;
            run.Grid("rain_fraction")[r][c] = 0.5;
        }
    run.End();
    // Every catchment cell weighs 1 in the subbasin's glacier statistics.
    EXPECT_DOUBLE_EQ(run.Zone("glacier_melt_from_firn_areas__").RelCellSum, 11.0);
    EXPECT_NEAR(run.Zone("glacier_melt_from_firn_areas__").sx, 0.6 * (3.0 + 2.0), 1e-12);
    EXPECT_NEAR(run.Zone("glacier_melt_from_ice_areas__").sx, 0.6 * 4.0, 1e-12);
    EXPECT_NEAR(run.Zone("snow_melt_from_ice_areas__").sx, 0.5 * 2.0, 1e-12);
    EXPECT_NEAR(run.Mean("snow_storage_in_mm_WITHOUT_GLACIERS_"), 10.0 * (11.0 - 1.1) / 11.0, 1e-12);
    EXPECT_NEAR(run.Mean("snow_storage_in_mm___"), 10.0, 1e-12);
    // Mass balance: snow and rain in, snow melt on the glacier, firn and ice melt out.
    EXPECT_NEAR(run.Grid("GlacierMassBalance")[2][2], 1.5 - 2.0 - 3.0 - 4.0, 1e-12);
    EXPECT_NEAR(run.Grid("GlacierMassBalance")[2][3], 1.5 - 2.0, 1e-12);
    EXPECT_EQ(run.Grid("GlacierMassBalance")[2][4], 0.0);
    const double balance = 0.6 * -7.5 + 0.5 * -0.5;
    EXPECT_NEAR(run.Zone("glacier_mass_balance_[mm_per_subbasin]").sx, balance, 1e-12);
    EXPECT_DOUBLE_EQ(run.Zone("glacier_mass_balance_[mm_per_subbasin]").RelCellSum, 11.0);
    EXPECT_NEAR(run.Zone("glacier_mass_balance_[mm_GlacierPartOfSubbasin]").sx, balance, 1e-12);
    EXPECT_NEAR(run.Zone("glacier_mass_balance_[mm_GlacierPartOfSubbasin]").RelCellSum, 1.1, 1e-12);
    EXPECT_NEAR(run.Zone("WE_in_firn_[mm_per_subbasin]").sx, 0.6 * 5.0, 1e-12);
}

std::vector<TracerInfo> OneTracer(const std::string& path)
{
    std::vector<TracerInfo> tracers(2);
    tracers[1].name = "cl_";
    tracers[1].max_conc = 1000.0;
    tracers[1].half_time = -9999;
    tracers[1].path = path;
    tracers[1].statext = ".stat";
    tracers[1].gridext = ".asc";
    return tracers;
}

TEST(SnowTracers, TheWaterComingInCarriesTheIrrigationConcentrationElseTheInputOne)
{
    struct Case {
        bool irrigation, input;
        const char* bound;  // identifier of the grid bound, null for the failure
    };
    const Case cases[] = {{true, true, "concflux_tracer_1_irrigation"},
                          {false, true, "concflux_tracer_1_input"},
                          {false, false, nullptr}};
    for (const Case& k : cases) {
        EndRun run(0.5);
        if (k.irrigation) run.Add("concflux_tracer_1_irrigation", 1.0);
        if (k.input) run.Add("concflux_tracer_1_input", 2.0);
        std::vector<TracerInfo> tracers = OneTracer(run.directory);
        int code = -1;
        run.module->InitTracers(code, 1, tracers.data(), &run.registry, StatisticRegistry::Capacity);
        if (k.bound) {
            ASSERT_EQ(code, 0) << run.capture.Console();
            EXPECT_EQ(run.module->statisticItems[1].inputFluxGrid, run[k.bound]);
        } else {
            EXPECT_EQ(code, 33);
            EXPECT_NE(run.capture.Console().find("concflux_tracer_1_irrigation, concflux_tracer_1_input"),
                      std::string::npos);
        }
        run.module->FreeStatisticItems();
    }
}

TEST(SnowTracers, RecordsCountTheCellsWithoutGlacierOnly)
{
    EndRun run(0.0, {{2, 2, 0.6}});
    run.Add("concflux_tracer_1_input", 2.0);
    std::vector<TracerInfo> tracers = OneTracer(run.directory);
    tracers[1].statcode = 2001;  // the records are the statistic's
    int code = -1;
    run.module->InitTracers(code, 1, tracers.data(), &run.registry, StatisticRegistry::Capacity);
    ASSERT_EQ(code, 0) << run.capture.Console();
    StatisticItem& item = run.module->statisticItems[1];
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 4; ++c) item.storageGrid[r][c] = 3.0;
    run.End();
    // Ten of the eleven catchment cells hold no glacier.
    EXPECT_DOUBLE_EQ(item.zoneRecords[1].n, 10.0);
    EXPECT_DOUBLE_EQ(item.zoneRecords[1].sx, 30.0);
    EXPECT_DOUBLE_EQ(item.zoneRecords[1].RelCellSum, 10.0);
    run.module->FreeStatisticItems();
}

TEST(GlacierUpdate, IsDueInTheLastStepOfTheDay)
{
    struct Case {
        double hour, interval, shift;
        bool due;
    };
    const Case cases[] = {
        {24, 60, 0, true},  {23, 60, 0, false},  // hours stamped at the end of the step
        {23, 60, 1, true},  {22, 60, 1, false},  // stamped at its start (min_to_int_end 60)
        {0, 1440, 0, true}, {24, 1440, 0, true}, {12, 1440, 0, true},  // daily steps always
        {18, 360, 0, false}, {24, 360, 0, true},
    };
    for (const Case& k : cases)
        EXPECT_EQ(LastStepOfDay(k.hour, k.interval, k.shift), k.due) << k.hour << " " << k.interval << " " << k.shift;
}

// A share change carries the snow and firn of a cell over: the water (1 - K) T + K (TG + firn)
// of the cell stays, whichever way the share goes, also where the glacier vanishes or covers
// the whole cell (shares taken clamped to 0..1, a nodata firn level holding nothing).
TEST(GlacierUpdate, ShareChangesKeepTheWaterOfTheCell)
{
    struct Case {
        double K, Knew;
    };
    const Case cases[] = {{0.5, 0.8}, {0.5, 0.2}, {0.5, 0.0}, {0.5, 1.0}, {0.0, 0.3},
                          {1.0, 0.4}, {1.4, 0.5}, {0.3, -9999.0}};
    for (const Case& k : cases) {
        double T = 120.0, L = 20.0, S = 100.0, TG = 40.0, LG = 10.0, SG = 30.0;
        double firn[4] = {0.0, 30.0, Nodata, 50.0};  // level 0 the sum of the levels with firn
        firn[0] = 80.0;
        const auto water = [&](double share) {
            const double g = std::clamp(share, 0.0, 1.0);
            return (1.0 - g) * T + g * (TG + firn[0]);
        };
        const double before = water(k.K);
        ASSERT_TRUE(CarryWaterOverShareChange({T, L, S, &TG, &LG, &SG}, firn, 3, k.K, k.Knew)) << k.K << " " << k.Knew;
        EXPECT_NEAR(water(k.Knew), before, 1e-12 * before) << k.K << " to " << k.Knew;
        EXPECT_NEAR(firn[0], firn[1] + firn[2] + firn[3], 1e-12) << k.K << " to " << k.Knew;
        EXPECT_NEAR(S + L, T, 1e-12) << k.K << " to " << k.Knew;
        if (!(k.Knew > 0.0)) {
            EXPECT_EQ(TG + firn[0], 0.0) << "a vanished glacier part keeps water";
        }
        if (k.Knew >= 1.0) {
            EXPECT_EQ(T, 0.0) << "a whole-glacier cell keeps snow beside its glacier";
        }
    }
}

TEST(GlacierUpdate, DeepSnowBecomesGlacierAndTheGlacierSnowBecomesFirn)
{
    // Cells of 1 km2: a new glacier cell of a quarter cell is above the smallest glacier area,
    // so the geometry update leaves its share as it is.
    EndRun run(0.0, {{1, 2, 1.0}, {1, 3, 0.5}}, 1000.0);
    SnowModule& m = *run.module;
    run.Pack(3, 4, 1200.0, 0.0);   // no glacier, 200 mm above the largest pack
    run.Pack(1, 3, 1000.0, 400.0);  // half glacier, 400 mm above it
    m.glacier.solid[1][3] = m.glacier.total[1][3] = 100.0;
    for (int level = 1; level <= 3; ++level) m.firnStack[1][3][level] = 10.0 * level;
    m.firnStack[1][3][0] = 60.0;
    run.End(24, 29, 9);  // the day before the evaluation date
    EXPECT_EQ(m.snow_storage_total.grid[3][4], 1200.0);
    EXPECT_EQ(m.GlacierCodes[3][4], Nodata);

    run.End(24, 30, 9);
    // The new glacier cell: a new glacier of its own, the excess on its glacier part turned
    // into the youngest firn and the mass balance of that firn.
    EXPECT_EQ(m.GlacierCodes[3][4], 8.0);
    EXPECT_EQ(m.glacierFraction[3][4], 0.25);
    EXPECT_EQ(m.GlacierizedCellsOld.grid[3][4], 0.25);
    EXPECT_EQ(m.snow_storage_total.grid[3][4], 1000.0);
    EXPECT_EQ(m.snowstorage_solid.grid[3][4], 1000.0);
    EXPECT_EQ(m.glacier.total[3][4], 0.0);
    const double* firn = m.firnStack[3][4];
    EXPECT_EQ(firn[1], 1800.0);
    EXPECT_EQ(firn[2] + firn[3], 0.0);
    EXPECT_EQ(firn[0], 1800.0);
    EXPECT_EQ(m.firn_WE_stack.grid[3][4], 1800.0);
    EXPECT_EQ(m.GlacierMassBalance.grid[3][4], 1800.0);
    EXPECT_EQ(m.OldGlacierMassBalance.grid[3][4], 1800.0);
    // The cell keeps its water: 0.75 of the cell under 1000 mm, 0.25 under 1800 mm of firn.
    EXPECT_DOUBLE_EQ(0.75 * m.snow_storage_total.grid[3][4] + 0.25 * firn[0], 1200.0);

    // The partly glacierized cell: 400 mm move onto the glacier part (100 + 400 mm there) and
    // become the youngest firn; the older layers move down and the oldest is dropped.
    EXPECT_EQ(m.snow_storage_total.grid[1][3], 1000.0);
    EXPECT_NEAR(m.snowstorage_liquid.grid[1][3], 400.0 * 1000.0 / 1400.0, 1e-9);
    EXPECT_NEAR(m.snowstorage_solid.grid[1][3], 1000.0 * 1000.0 / 1400.0, 1e-9);
    EXPECT_EQ(m.firnStack[1][3][1], 500.0);
    EXPECT_EQ(m.firnStack[1][3][2], 10.0);
    EXPECT_EQ(m.firnStack[1][3][3], 20.0);
    EXPECT_EQ(m.firnStack[1][3][0], 530.0);
    EXPECT_EQ(m.firn_WE_stack.grid[1][3], 530.0);
    EXPECT_EQ(m.glacier.total[1][3], 0.0);
    EXPECT_EQ(m.glacierSubbasins[1].hasGlacier, 1);
}

// The water of the snow model's stores on the cells: the snow of each cell's part without
// glacier, the snow and the firn of its glacier part, each over its share [mm times cells].
double CellWater(SnowModule& m)
{
    double water = 0.0;
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 4; ++c) {
            if (m.subbasinGrid[r][c] == Nodata) continue;
            const double K = std::clamp(m.glacierFraction[r][c], 0.0, 1.0);
            water += (1.0 - K) * m.snow_storage_total.grid[r][c];
            if (K > 0.0) water += K * (m.glacier.total[r][c] + m.firnStack[r][c][0]);
        }
    return water;
}

TEST(GlacierUpdate, ChangingGlacierSharesKeepTheWaterOfSnowFirnAndGlacierStorages)
{
    // Cells of 100 m: a mass balance of 50 m of water on the glacier of 1.5 cells raises its
    // volume by 0.88 m km2 and its area to 0.078 km2, so the update grows it over the cells
    // beside it. The snow of every part, the firn and the glacier storages of the subbasin keep
    // their water (the oldest firn layer, which becomes ice, is empty).
    EndRun run(0.0, {{1, 2, 1.0}, {1, 3, 0.5}}, 100.0);
    SnowModule& m = *run.module;
    m.GlacierMassBalance.grid[1][2] = m.GlacierMassBalance.grid[1][3] = 50000.0;
    std::vector<double> before;
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 4; ++c) {
            before.push_back(m.glacierFraction[r][c]);
            if (m.subbasinGrid[r][c] == Nodata) continue;
            run.Pack(r, c, 100.0 + 10.0 * r + c, 5.0);
            m.glacier.solid[r][c] = m.glacier.total[r][c] = m.glacierFraction[r][c] > 0.0 ? 20.0 : 0.0;
            double* firn = m.firnStack[r][c];
            firn[1] = 30.0;
            firn[2] = 40.0;
            firn[3] = 0.0;
            firn[0] = 70.0;
        }
    m.Qice_slr[1] = 2.0;
    m.Qfirn_slr[1] = 1.0;
    m.Qsnow_slr[1] = 0.5;
    const auto share = [&] {
        const GlacierSubbasinRecord& g = m.glacierSubbasins[1];
        return g.glacierFractionSum / (g.glacierFractionSum + g.otherFractionSum);
    };
    const double water = CellWater(m), a = share();
    run.End(24, 30, 9);
    int changed = 0;
    for (int r = 1, i = 0; r <= 3; ++r)
        for (int c = 1; c <= 4; ++c, ++i) changed += m.glacierFraction[r][c] != before[i];
    ASSERT_GT(changed, 0) << "the update changed no glacier share";
    EXPECT_NEAR(CellWater(m), water, 1e-9 * water);
    // The glacier runoff step of the day drains each storage by its recession first.
    const double aNew = share();
    ASSERT_NE(aNew, a);
    EXPECT_NEAR(aNew * m.Qice_slr[1], a * 2.0 * std::exp(-1.0 / 10.0), 1e-12);
    EXPECT_NEAR(aNew * m.Qfirn_slr[1], a * 1.0 * std::exp(-1.0), 1e-12);
    EXPECT_NEAR(aNew * m.Qsnow_slr[1], a * 0.5 * std::exp(-1.0), 1e-12);
}

}  // namespace

}  // namespace snow_end_step_test
}  // namespace
