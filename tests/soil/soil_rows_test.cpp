// The cell loop of a sub-step over the module's grids: cell selection, the balance of every
// computed cell from its grids, identical results on any number of threads, the iteration
// notes and the table operations over the own cells.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>
#include <cstdio>

#include "setup/tables/soil_entry.h"
#include "soil_fixture.h"

namespace {
namespace soil_rows_test {

namespace {

using soiltest::Nodata;
using soiltest::Section;
using soiltest::SoilRun;

// A module on rows x columns cells with precipitation, evaporation and transpiration that
// vary from cell to cell.
struct RowsRun {
    RowsRun(int rows, int columns, const Section& section = Section{},
            const std::function<void(SoilRun&)>& addGrids = nullptr)
        : run(rows, columns)
    {
        if (addGrids) addGrids(run);
        precipitation = run.Add("precipitation", 0.0);
        for (int r = 1; r <= rows; ++r)
            for (int c = 1; c <= columns; ++c) {
                precipitation->cells[r][c] = (r * 7 + c * 3) % 11 * 0.8;  // mm per hour
                run["pot_transpiration1"][r][c] = 0.05 * ((r + c) % 5);
                run["potential_evaporation"][r][c] = 0.02 * ((r * c) % 4);
                run["root_depth1"][r][c] = 0.1 * ((r + 2 * c) % 9);
                run["vegetation_coverage_degree1"][r][c] = 0.1 * ((r + c) % 10);
                run["real_transpiration0"][r][c] = run["real_transpiration1"][r][c] = 0.0;
                run["real_evaporation"][r][c] = 0.0;
            }
        int code = -1;
        module = run.Module(section, code);
        EXPECT_EQ(code, 0) << run.capture.Console();
        if (module) module->SetInputGrid(1);
    }
    double Stored(int r, int c) const  // mm in the column
    {
        const SoilEntry& soil = module->SoilType(r, c);
        double s = 0.0;
        for (int k = 1; k <= module->L; ++k) s += module->grids.theta.stack[r][c][k] * soil.thickness[k];
        return 1000.0 * s;
    }
    SoilRun run;
    kelvotest::Grid* precipitation = nullptr;
    std::unique_ptr<SoilModule> module;
};

TEST(SoilRows, EveryComputedCellClosesItsBalanceFromTheGridsAndSkippedCellsStayAsTheyWere)
{
    RowsRun rr(3, 4);
    ASSERT_TRUE(rr.module);
    SoilModule& m = *rr.module;
    // Glacier fractions: exactly 1 makes a glacier cell, 0.999 is computed.
    kelvotest::Grid glacier(3, 4, 0.0);
    glacier.cells[2][2] = 1.0;
    glacier.cells[2][3] = 0.999;
    m.inputs.glacier = glacier.cells;
    for (int step = 0; step < 24; ++step) {
        double stored[4][5] = {};
        for (int r = 1; r <= 3; ++r)
            for (int c = 1; c <= 4; ++c)
                if (m.OwnCell(r, c)) stored[r][c] = rr.Stored(r, c);
        const std::vector<double> skippedTheta(m.grids.theta.stack[1][1] + 1, m.grids.theta.stack[1][1] + 11);
        for (int r = 1; r <= 3; ++r)
            for (int c = 1; c <= 4; ++c)
                for (const char* id : {"real_transpiration0", "real_transpiration1", "real_evaporation"})
                    rr.run[id][r][c] = 0.0;
        m.ComputeSoilColumnsRows(step, 1, 6, 2020);
        EXPECT_EQ(std::vector<double>(m.grids.theta.stack[1][1] + 1, m.grids.theta.stack[1][1] + 11),
                  skippedTheta);
        for (int r = 1; r <= 3; ++r)
            for (int c = 1; c <= 4; ++c) {
                if (!m.OwnCell(r, c)) continue;
                const double in = rr.precipitation->cells[r][c];
                const double out = m.grids.directflow.grid[r][c] + m.grids.interflow.grid[r][c] +
                                   m.grids.baseflow.grid[r][c] + rr.run["real_evaporation"][r][c] +
                                   rr.run["real_transpiration1"][r][c];
                const double change = rr.Stored(r, c) - stored[r][c];
                if (r == 2 && c == 2) {
                    EXPECT_EQ(change, 0.0);
                    EXPECT_EQ(m.grids.directflow.grid[r][c], 0.0);
                    EXPECT_EQ(m.grids.baseflow.grid[r][c], 0.0);
                    EXPECT_EQ(rr.run["real_transpiration0"][r][c], 0.0);
                    continue;
                }
                ASSERT_NEAR(change, in - out, 1e-9 * std::max(1.0, in)) << r << " " << c << " step " << step;
                EXPECT_NEAR(rr.run["real_transpiration0"][r][c],
                            rr.run["real_transpiration1"][r][c] + rr.run["real_evaporation"][r][c], 1e-12);
            }
    }
    // The computed glacier-edge cell drained water like its neighbours.
    EXPECT_GT(m.grids.baseflow.grid[2][3], 0.0);
}

// With heat transfer a profile frozen from the surface (air at -20 degC on the first step) thaws
// from the top under warm air: the columns still close their water balance, and the thaw depth
// lies between the last thawed and the first frozen layer centre.
TEST(SoilRows, HeatTransferThawsAFrozenTopAndReportsTheThawFront)
{
    Section section;
    section.extra = soiltest::HeatSection();
    kelvotest::Grid* air = nullptr;
    RowsRun rr(2, 3, section, [&](SoilRun& run) { air = run.Add("temperature", -20.0); });
    ASSERT_TRUE(rr.module);
    SoilModule& m = *rr.module;
    m.BeginTimeStep(0, 1, 4, 2020);
    const double* T = m.grids.soilTemperature.stack[2][2];
    const double* z = m.grids.geodeticHeads.stack[2][2];
    const double Tf = m.heatTables[1].freezingTemperature[1];
    ASSERT_LT(T[1], Tf);
    for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 3; ++c) air->cells[r][c] = 15.0;
    for (int step = 0; step < 48; ++step) {
        const double stored = rr.Stored(2, 2);
        rr.run["real_transpiration1"][2][2] = rr.run["real_evaporation"][2][2] = 0.0;
        m.BeginTimeStep(step, 1, 4, 2020);
        m.ComputeSoilColumnsRows(step, 1, 4, 2020);
        const double out = m.grids.directflow.grid[2][2] + m.grids.interflow.grid[2][2] +
                           m.grids.baseflow.grid[2][2] + rr.run["real_evaporation"][2][2] +
                           rr.run["real_transpiration1"][2][2];
        ASSERT_NEAR(rr.Stored(2, 2) - stored, rr.precipitation->cells[2][2] - out, 1e-9) << "step " << step;
    }
    EXPECT_GT(T[1], Tf);
    const double thaw = m.grids.thawDepth.grid[2][2];
    ASSERT_LT(thaw, 0.0);
    int front = 0;  // last thawed layer above a frozen one
    for (int k = 1; k < m.L; ++k)
        if (T[k] > Tf && T[k + 1] <= Tf) front = k;
    ASSERT_GT(front, 0);
    const double above = (z[front - 1] + z[front]) / 2.0 - z[0], below = (z[front] + z[front + 1]) / 2.0 - z[0];
    EXPECT_LE(thaw, above);
    EXPECT_GE(thaw, below);
}

// Cells of another process keep their columns, and so do the cells of links that their owner
// computes as copies (re-infiltration); with exfiltration only (mode 1) a river cell is
// computed in its own row. Every cell of the row gets the surface flux of its stack in q_down
// and q_downext.
TEST(SoilRows, CellsOfOtherProcessesAndOfCopiedLinksAreNotComputed)
{
    for (const char* mode : {"1", "2"}) {
        Section section;
        section.surface = mode;
        RowsRun rr(2, 4, section);
        ASSERT_TRUE(rr.module);
        SoilModule& m = *rr.module;
        double** regions = rr.run.Add("MPIRegions", 0.0)->cells;
        regions[1][3] = 1.0;  // another process
        m.MPIRegions = regions;
        double** links = rr.run.Add("river_links", Nodata)->cells;
        links[2][2] = 3.0;
        rr.run.links.emplace_back(3, 0).AddCell(LinkCell{2, 2, 3, 0, 0, 1000.0, 0});
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 4; ++c) m.grids.qDown.stack[r][c][0] = 1e-7 * (r * 4 + c);
        auto column = [&](int r, int c) {
            return std::vector<double>(m.grids.theta.stack[r][c] + 1, m.grids.theta.stack[r][c] + m.L + 1);
        };
        const std::vector<double> other = column(1, 3), link = column(2, 2), computed = column(2, 3);
        m.ComputeSoilColumnsRows(0, 1, 6, 2020);
        EXPECT_EQ(column(1, 3), other) << mode;
        if (std::string(mode) == "1") {
            EXPECT_NE(column(2, 2), link);
        } else {
            EXPECT_EQ(column(2, 2), link);
        }
        EXPECT_NE(column(2, 3), computed) << mode;
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 4; ++c) {
                EXPECT_EQ(m.grids.qDown.grid[r][c], 1e-7 * (r * 4 + c)) << r << " " << c;
                EXPECT_EQ(m.grids.qDownExt.grid[r][c], 1e-7 * (r * 4 + c)) << r << " " << c;
            }
    }
}

// Lying snow above 10 mm sends the subbasin's share of the input to the direct flow; 10 mm
// exactly does not.
TEST(SoilRows, SnowAboveTenMillimetresSendsTheSnowmeltShareToTheDirectFlow)
{
    RowsRun rr(1, 4);
    ASSERT_TRUE(rr.module);
    SoilModule& m = *rr.module;
    kelvotest::Grid snow(1, 4, 0.0);
    snow.cells[1][2] = 10.0;
    snow.cells[1][3] = 10.5;
    m.inputs.snowStorageSolid = snow.cells;
    for (int c = 2; c <= 3; ++c) rr.precipitation->cells[1][c] = 1.0;  // infiltrates entirely
    m.ComputeSoilColumnsRows(0, 1, 3, 2020);
    const double share = m.parameters.subbasins.SnowRunoff_fraction[2];  // zone of cell (1, 3)
    ASSERT_GT(share, 0.0);
    EXPECT_EQ(m.grids.directflow.grid[1][2], 0.0);
    EXPECT_NEAR(m.grids.directflow.grid[1][3], share * 1.0, 1e-12);
}

// The silting-up's direct runoff is a depth over the whole cell: on a cell a quarter under a
// static glacier the part without glacier, on which the column runs, takes all of it, so that
// its direct flow there is 4/3 of it.
TEST(SoilRows, SiltingUpWaterOfACellPartlyUnderGlacierGoesToThePartWithoutGlacier)
{
    RowsRun rr(1, 4);
    ASSERT_TRUE(rr.module);
    SoilModule& m = *rr.module;
    kelvotest::Grid glacier(1, 4, 0.0), siltingUp(1, 4, 0.0);
    glacier.cells[1][2] = 0.25;
    siltingUp.cells[1][2] = siltingUp.cells[1][3] = 3.0;
    m.inputs.glacier = glacier.cells;
    m.inputs.siltingUp = siltingUp.cells;
    m.inputs.siltingUpToSurfaceStorage = false;  // the silting-up's direct runoff
    for (int c = 1; c <= 4; ++c) rr.precipitation->cells[1][c] = 0.0;
    m.ComputeSoilColumnsRows(0, 1, 6, 2020);
    EXPECT_NEAR(m.grids.directflow.grid[1][2], 4.0, 1e-12);
    EXPECT_NEAR(m.grids.directflow.grid[1][3], 3.0, 1e-12);
}

// With ponds the pond content joins the storage: heavy rain fills the pond up to its capacity
// and the rest runs off, and every cell's water still closes.
TEST(SoilRows, PondsHoldUpToTheirCapacityAndTheBalanceIncludesThem)
{
    Section section;
    section.pond = "1";
    RowsRun rr(2, 4, section, [](SoilRun& run) { run.Add("max_ponding_storage", 0.004); });  // m
    ASSERT_TRUE(rr.module);
    SoilModule& m = *rr.module;
    for (int step = 0; step < 4; ++step) {
        double stored[3][5] = {}, pond[3][5] = {};
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 4; ++c) {
                rr.precipitation->cells[r][c] = 60.0;  // mm per hour, far above the conductivity
                for (const char* id : {"real_transpiration0", "real_transpiration1", "real_evaporation"})
                    rr.run[id][r][c] = 0.0;
                if (m.OwnCell(r, c)) stored[r][c] = rr.Stored(r, c), pond[r][c] = m.grids.ponding.grid[r][c];
            }
        m.ComputeSoilColumnsRows(step, 1, 6, 2020);
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 4; ++c) {
                if (!m.OwnCell(r, c)) continue;
                EXPECT_NEAR(m.grids.ponding.grid[r][c], 4.0, 1e-12);  // mm
                const double out = m.grids.directflow.grid[r][c] + m.grids.interflow.grid[r][c] +
                                   m.grids.baseflow.grid[r][c] + rr.run["real_evaporation"][r][c] +
                                   rr.run["real_transpiration1"][r][c];
                const double change =
                    rr.Stored(r, c) - stored[r][c] + m.grids.ponding.grid[r][c] - pond[r][c];
                EXPECT_NEAR(change, 60.0 - out, 1e-9 * 60.0) << r << " " << c << " step " << step;
                EXPECT_GT(m.grids.directflow.grid[r][c], 0.0);
            }
    }
}

// Every value the sub-steps write, cell by cell, for comparison.
std::vector<double> Results(SoilModule& m, int rows, int columns)
{
    std::vector<double> v;
    SoilGrids& g = m.grids;
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= columns; ++c) {
            for (int k = 1; k <= m.L; ++k)
                v.insert(v.end(),
                         {g.theta.stack[r][c][k], g.hydraulicHeads.stack[r][c][k], g.qDown.stack[r][c][k]});
            for (SoilGrid* grid : {&g.directflow, &g.interflow, &g.baseflow, &g.groundwaterDistance,
                                   &g.groundwaterLevel, &g.groundwaterRecharge, &g.SB1, &g.SB2, &g.qDownExt})
                v.push_back(grid->grid[r][c]);
        }
    return v;
}

TEST(SoilRows, ResultsAreBitIdenticalOnOneAndOnFourThreads)
{
    std::vector<double> results[2];
    const int threads[2] = {1, 4};
    for (int i = 0; i < 2; ++i) {
        soiltest::OmpThreads team(threads[i]);
        RowsRun rr(50, 50);
        ASSERT_TRUE(rr.module);
        for (int step = 0; step < 3; ++step) rr.module->ComputeSoilColumnsRows(step, 1, 6, 2020);
        results[i] = Results(*rr.module, 50, 50);
    }
    ASSERT_EQ(results[0].size(), results[1].size());
    EXPECT_TRUE(std::equal(results[0].begin(), results[0].end(), results[1].begin(),
                           [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }));
}

// Cells of two soil types (layers of other thicknesses and water contents) mixed along the rows
// on one thread: every cell gives the results of a run whose cells all have its type, so that
// nothing of the type of the cell computed before it stays in the column.
TEST(SoilRows, EachCellKeepsTheLayersOfItsOwnSoilTypeAfterACellOfAnother)
{
    const int rows = 3, columns = 7;
    const auto typeOf = [](int r, int c) { return (c + r) % 3 == 0 ? 2 : 1; };
    const auto resultsOf = [&](int onlyType) {
        soiltest::OmpThreads team(1);
        RowsRun rr(rows, columns, Section{}, [&](SoilRun& run) {
            run.soils.assign(3, SoilEntry{});
            run.soils[1].ReadSoilBlock(nullptr, soiltest::LoamBlock(10));
            run.soils[2].ReadSoilBlock(nullptr,
                                       "2 sandy { method = MultipleHorizons; layers = 10; ksat = 1e-4; "
                                       "theta_sat = 0.38; theta_res = 0.05; alpha = 14.5; Par_n = 2.68; "
                                       "thickness = 0.1; }");
            run.soils[0].code = 2;
            run.settings.soilTable = run.soils.data();
            for (int r = 1; r <= rows; ++r)
                for (int c = 1; c <= columns; ++c)
                    run["soil_types"][r][c] = onlyType > 0 ? onlyType : typeOf(r, c);
        });
        EXPECT_TRUE(rr.module);
        if (!rr.module) return std::vector<double>();
        for (int step = 0; step < 3; ++step) rr.module->ComputeSoilColumnsRows(step, 1, 6, 2020);
        return Results(*rr.module, rows, columns);
    };
    const std::vector<double> mixed = resultsOf(0), ofType[2] = {resultsOf(1), resultsOf(2)};
    ASSERT_EQ(mixed.size(), ofType[0].size());
    ASSERT_EQ(mixed.size(), ofType[1].size());
    const std::size_t perCell = mixed.size() / (rows * columns);
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= columns; ++c) {
            const std::size_t first = static_cast<std::size_t>((r - 1) * columns + c - 1) * perCell;
            const std::vector<double>& expected = ofType[typeOf(r, c) - 1];
            for (std::size_t i = first; i < first + perCell; ++i)
                ASSERT_TRUE(mixed[i] == expected[i] || (std::isnan(mixed[i]) && std::isnan(expected[i])))
                    << "cell " << r << " " << c << ", value " << i - first << ": " << mixed[i] << " against "
                    << expected[i];
        }
    // The types tell apart: the water content of the top layer of cell (2, 2) differs.
    const std::size_t cell22 = static_cast<std::size_t>(columns + 1) * perCell;
    EXPECT_NE(ofType[0][cell22], ofType[1][cell22]);
}

// A water step that needs more than 100 passes leaves a line in the log of process 0; the
// default limit of 100 passes never does.
TEST(SoilRows, IterationsBeyondHundredPassesAreNotedInCellOrder)
{
    for (const double limit : {100.0, 150.0}) {
        RowsRun rr(2, 4);
        ASSERT_TRUE(rr.module);
        soiltest::WorkingDirectory here(rr.run.directory);
        std::remove("modell_0.log");
        rr.module->tuning.max_error = 0.0;  // never reached while water moves
        rr.module->tuning.max_iterations = limit;
        rr.module->ComputeSoilColumnsRows(7, 3, 5, 2020);
        std::ifstream log("modell_0.log");
        std::stringstream text;
        text << log.rdbuf();
        if (limit == 100.0) {
            EXPECT_EQ(text.str().find("ziter"), std::string::npos);
            continue;
        }
        EXPECT_NE(text.str().find(" 3. 5.,  7 h r=  1, c=  2 : ziter=150, max_err = "), std::string::npos)
            << text.str();
        EXPECT_LT(text.str().find("r=  1, c=  2"), text.str().find("r=  2, c=  1"));
    }
    // A log that cannot be opened fails the sub-step with code 5.
    RowsRun rr(2, 4);
    ASSERT_TRUE(rr.module);
    soiltest::WorkingDirectory here(rr.run.directory);
    std::remove("modell_0.log");
    ASSERT_EQ(mkdir("modell_0.log", 0700), 0);
    rr.module->tuning.max_error = 0.0;
    rr.module->tuning.max_iterations = 150.0;
    EXPECT_EQ(kelvotest::ErrorCodeOf([&] { rr.module->ComputeSoilColumnsRows(7, 3, 5, 2020); }), 5);
    EXPECT_NE(rr.run.capture.Console().find("error opening log-file modell_0.log"), std::string::npos);
    rmdir("modell_0.log");
}

// The external table moves the own cells' tables and books the water moved; afterwards the
// base flow is no longer derived from the table depth.
TEST(SoilRows, AdjustingToAnExternalTableMovesOwnCellsAndBooksTheWater)
{
    RowsRun rr(2, 4);
    ASSERT_TRUE(rr.module);
    SoilModule& m = *rr.module;
    double** external = m.grids.GWTableExtern.grid;
    const double surface = m.grids.geodeticHeads.stack[1][2][0];
    const double bottom = m.grids.geodeticHeads.stack[1][2][m.L];
    external[1][2] = Nodata;          // no table given
    external[1][3] = surface - 0.5;   // inside the profile
    external[1][4] = bottom - 50.0;   // below the profile
    external[2][1] = surface - 0.05;  // near the surface
    std::vector<double> stored(9);
    for (int c : {2, 3, 4}) stored[c] = rr.Stored(1, c);
    stored[5] = rr.Stored(2, 1);
    m.AdjustToGroundwaterTable(60);
    EXPECT_EQ(m.grids.balance.grid[1][1], Nodata);  // outside the catchment
    EXPECT_EQ(m.grids.balance.grid[1][2], 0.0);
    EXPECT_EQ(rr.Stored(1, 2), stored[2]);
    EXPECT_NEAR(m.grids.groundwaterDistance.grid[1][3], -0.5, 1e-12);
    EXPECT_DOUBLE_EQ(external[1][4], bottom);
    EXPECT_EQ(m.grids.groundwaterLevel.grid[1][4], m.L);
    for (auto [r, c, i] : {std::tuple{1, 3, 3}, std::tuple{1, 4, 4}, std::tuple{2, 1, 5}}) {
        EXPECT_NEAR(m.grids.balance.grid[r][c], rr.Stored(r, c) - stored[i], 1e-9) << r << " " << c;
        EXPECT_EQ(m.grids.baseflow.grid[r][c], 0.0);
    }
    EXPECT_LT(m.grids.balance.grid[1][4], 0.0);
    // Coupled: the sub-step takes the base flow of the grid (0) instead of the table depth.
    m.ComputeSoilColumnsRows(0, 1, 6, 2020);
    for (int c = 2; c <= 4; ++c) EXPECT_EQ(m.grids.baseflow.grid[1][c], 0.0);
    // The recharge is then the flux into the groundwater layer across its upper boundary over
    // the one water step of an hour (downwards, negative, counts as gain). In cell 4 the table
    // lies at the bottom of the profile and the flux limit stops the flux into the last layer.
    for (int c : {3, 4}) {
        const int G = static_cast<int>(m.grids.groundwaterLevel.grid[1][c]);
        ASSERT_GE(G, 2);
        const double q = m.grids.qDown.stack[1][c][G - 1];
        if (c == 3) {
            EXPECT_NE(q, 0.0);
        }
        EXPECT_DOUBLE_EQ(m.grids.groundwaterRecharge.grid[1][c], -1000.0 * 3600.0 * q) << c;
    }
}

// A year of hourly sub-steps on 20 x 20 cells with storms, dry spells and a daily cycle of
// evaporation: every cell's water closes over the run to 1e-9 of its input. About half a
// minute on one core, so it is left out of the suite; run it by hand with
//   build/tests/soil_tests --gtest_also_run_disabled_tests --gtest_filter='*YearOfHourly*'
TEST(SoilRows, DISABLED_AYearOfHourlyStepsClosesEveryCellsBalance)
{
    const int side = 20;
    RowsRun rr(side, side);
    ASSERT_TRUE(rr.module);
    SoilModule& m = *rr.module;
    std::vector<double> start(side * side + side + 1), input(start.size()), output(start.size());
    for (int r = 1; r <= side; ++r)
        for (int c = 1; c <= side; ++c)
            if (m.OwnCell(r, c)) start[r * side + c] = rr.Stored(r, c);
    for (int hour = 0; hour < 8760; ++hour) {
        const int day = hour / 24, h = hour % 24;
        const double daylight = std::max(0.0, std::sin(3.14159265 * (h - 6) / 12.0));
        for (int r = 1; r <= side; ++r)
            for (int c = 1; c <= side; ++c) {
                // A storm of a few hours every nine days, heavier towards the east.
                const bool storm = (day + r / 5) % 9 == 0 && h >= 14 && h < 15 + (c % 5);
                rr.precipitation->cells[r][c] = storm ? 2.0 + 0.8 * c : 0.0;
                rr.run["potential_evaporation"][r][c] = 0.1 * daylight;
                rr.run["pot_transpiration1"][r][c] =
                    0.25 * daylight * (0.5 + 0.5 * std::sin(6.2832 * day / 365.0));
                for (const char* id : {"real_transpiration0", "real_transpiration1", "real_evaporation"})
                    rr.run[id][r][c] = 0.0;
            }
        m.ComputeSoilColumnsRows(h, day % 28 + 1, day / 31 + 1, 2021);
        for (int r = 1; r <= side; ++r)
            for (int c = 1; c <= side; ++c) {
                if (!m.OwnCell(r, c)) continue;
                input[r * side + c] += rr.precipitation->cells[r][c];
                output[r * side + c] += m.grids.directflow.grid[r][c] + m.grids.interflow.grid[r][c] +
                                        m.grids.baseflow.grid[r][c] + rr.run["real_evaporation"][r][c] +
                                        rr.run["real_transpiration1"][r][c];
            }
    }
    for (int r = 1; r <= side; ++r)
        for (int c = 1; c <= side; ++c) {
            if (!m.OwnCell(r, c)) continue;
            const std::size_t i = static_cast<std::size_t>(r * side + c);
            ASSERT_GT(input[i], 100.0);
            EXPECT_NEAR(rr.Stored(r, c) - start[i], input[i] - output[i], 1e-9 * input[i]) << r << " " << c;
        }
}

}  // namespace

}  // namespace soil_rows_test
}  // namespace
