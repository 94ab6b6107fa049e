// River cells in the cell loop, with the groundwater model and re-infiltration, their links
// not kept whole: each cell books its exchange into the river grids and the river table of
// its subbasin; a link code that names no subbasin stops the loop with 199.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "framework/kelvo_error.h"
#include "soil_fixture.h"

namespace {
namespace soil_river_rows_test {

namespace {

using soiltest::Nodata;

soiltest::Section RiverSection()
{
    soiltest::Section section;
    section.surface = "2";
    return section;
}

// The link code (0 or nodata for none) and the bed depth [m] of the river of cell (r, c).
using RiverPlace = std::function<std::pair<double, double>(int r, int c)>;

// rows x columns cells with the rivers that `place` puts; 2 mm of input per step.
struct RiverRows {
    RiverRows(int rows, int columns, const RiverPlace& place,
              const soiltest::Section& section = RiverSection())
        : run(rows, columns, 10)
    {
        run.Add("precipitation", 2.0);
        double** depth = run.Add("river_depth", 0.0)->cells;
        run.Add("river_width", 5.0);
        run.Add("kolmation", 1e-5);
        double** codes = run.Add("river_links", Nodata)->cells;
        for (int r = 1; r <= rows; ++r)
            for (int c = 1; c <= columns; ++c) std::tie(codes[r][c], depth[r][c]) = place(r, c);
        int code = -1;
        module = run.Module(section, code);
        EXPECT_EQ(code, 0) << run.capture.Console();
        if (!module) return;
        module->SetInputGrid(1);
        module->groundwaterSwitch = 1;
        int error = -1;
        module->InitTracers(error, 0, nullptr, &run.registry, StatisticRegistry::Capacity);
        EXPECT_EQ(error, 0) << run.capture.Console();
    }
    // 3 x 4 cells; a river in column 2 (subbasin 1) and column 3 (code3), beds 0.3 to 1.5 m deep.
    explicit RiverRows(double code3 = 2.0, const soiltest::Section& section = RiverSection())
        : RiverRows(
              3, 4,
              [code3](int r, int c) {
                  if (c == 2) return std::pair{1.0, 0.3 + 0.6 * (r - 1)};
                  if (c == 3) return std::pair{code3, 1.5 - 0.6 * (r - 1)};
                  return std::pair{Nodata, 0.0};
              },
              section)
    {
    }
    void SetRiver(int subbasin, double flow)  // m3/s, at 0.5 m/s
    {
        module->riverflow_table[static_cast<std::size_t>(subbasin)].flowm3s = flow;
        module->riverflow_table[static_cast<std::size_t>(subbasin)].speed = 0.5;
    }
    soiltest::SoilRun run;
    std::unique_ptr<SoilModule> module;
};

TEST(SoilRiverRows, RiverCellsBookTheirExchangeIntoTheRiverGridsAndTheRiverTable)
{
    RiverRows rows;
    ASSERT_TRUE(rows.module);
    SoilModule& m = *rows.module;
    soiltest::WorkingDirectory here(rows.run.capture.dir.path());
    const double flow[3] = {0.0, 0.5, 2e-4};  // m3/s; subbasin 2's river runs dry
    for (int s : {1, 2}) rows.SetRiver(s, flow[s]);
    m.ComputeSoilColumnsRows(0, 1, 6, 2020);
    const SoilGrids& g = m.grids;
    double taken[3] = {0.0, 0.0, 0.0};  // m3/s per subbasin from the cells' mm
    int exfiltrating = 0;
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 4; ++c) {
            if (!m.OwnCell(r, c)) continue;
            const double in = g.riverInfiltration.grid[r][c], ex = g.riverExfiltration.grid[r][c];
            if (c == 1 || c == 4) {
                EXPECT_EQ(in, 0.0) << r << " " << c;
                EXPECT_EQ(ex, 0.0) << r << " " << c;
                continue;
            }
            taken[c - 1] += in / (1000.0 * 3600.0) * 100.0 * 100.0;
            exfiltrating += ex > 0.0;
        }
    for (int s : {1, 2}) {
        const double infiltrated = m.riverflow_table[static_cast<std::size_t>(s)].infiltrated;
        EXPECT_GT(infiltrated, 0.0) << s;
        EXPECT_NEAR(infiltrated, taken[s], 1e-12 * flow[s]) << s;
        EXPECT_LE(infiltrated, flow[s]) << s;
    }
    EXPECT_DOUBLE_EQ(m.riverflow_table[2].infiltrated, flow[2]);
    EXPECT_GT(exfiltrating, 0);
}

// Two sub-steps of several water steps each: `infiltrated` holds the river water taken over
// the step as a mean discharge, so that in every sub-step it grows by the cells' river water
// (m3) over the step length, and routing, which takes infiltrated x step length out of the
// channel, takes what the cells took in; it stays below the discharge where the river runs dry.
TEST(SoilRiverRows, TheRiverLosesOverTheStepWhatItsCellsTookInOverEveryWaterStepAndSubStep)
{
    soiltest::Section section = RiverSection();
    section.method = "3";  // dynamic water steps, at least 30 s
    RiverRows rows(2.0, section);
    ASSERT_TRUE(rows.module);
    SoilModule& m = *rows.module;
    soiltest::WorkingDirectory here(rows.run.capture.dir.path());
    m.SetSubStepCount(2);
    for (double& k : rows.run.soils[1].ksat) k = 1e-3;  // 0.2 m layers drain in 200 s: 9 water steps
    ASSERT_NE(m.grids.substeps.grid, nullptr);
    const double flow[3] = {0.0, 0.5, 2e-4};  // m3/s; subbasin 2's river runs dry
    for (int s : {1, 2}) {
        m.riverflow_table[static_cast<std::size_t>(s)].flowm3s = flow[s];
        m.riverflow_table[static_cast<std::size_t>(s)].speed = 0.5;
    }
    const double step = 3600.0, area = 100.0 * 100.0;  // s, m2 of a cell
    m.BeginTimeStep(0, 1, 6, 2020);
    double taken[3] = {0.0, 0.0, 0.0};  // m3 per subbasin over the step
    double waterSteps = 0.0;
    for (int sub = 1; sub <= 2; ++sub) {
        double before[3], now[3] = {0.0, 0.0, 0.0};
        for (int s : {1, 2}) before[s] = m.riverflow_table[static_cast<std::size_t>(s)].infiltrated;
        m.RunTimeStep(0, 1, 6, 2020);
        for (int r = 1; r <= 3; ++r)
            for (int c = 2; c <= 3; ++c) {
                now[c - 1] += m.grids.riverInfiltration.grid[r][c] / 1000.0 * area;  // mm per sub-step
                waterSteps = std::max(waterSteps, m.grids.substeps.grid[r][c]);
            }
        for (int s : {1, 2}) {
            const double grown = m.riverflow_table[static_cast<std::size_t>(s)].infiltrated - before[s];
            EXPECT_NEAR(grown, now[s] / step, 1e-9 * now[s] / step) << "subbasin " << s << " sub-step " << sub;
            taken[s] += now[s];
        }
    }
    EXPECT_GT(waterSteps, 1.0);
    for (int s : {1, 2}) {
        const double infiltrated = m.riverflow_table[static_cast<std::size_t>(s)].infiltrated;
        EXPECT_GT(taken[s], 0.0) << s;
        EXPECT_NEAR(infiltrated * step, taken[s], 1e-9 * taken[s]) << s;
        EXPECT_LE(infiltrated, flow[s]) << s;
    }
    // The dry river gave its cells more than half its discharge over the step.
    EXPECT_GT(m.riverflow_table[2].infiltrated, 0.5 * flow[2]);
}

// With the groundwater model the base flow of a subbasin is the water its cells exfiltrate
// into the rivers; the water leaving the columns at their base goes to the aquifer.
TEST(SoilRiverRows, WithTheGroundwaterModelTheBaseFlowIsTheRiverExfiltration)
{
    RiverRows rows;
    ASSERT_TRUE(rows.module);
    SoilModule& m = *rows.module;
    soiltest::WorkingDirectory here(rows.run.capture.dir.path());
    for (int s : {1, 2}) {
        m.riverflow_table[static_cast<std::size_t>(s)].flowm3s = 0.5;
        m.riverflow_table[static_cast<std::size_t>(s)].speed = 0.5;
    }
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 4; ++c) m.grids.baseflow.grid[r][c] = 2e-8;  // m/s to the aquifer
    m.BeginTimeStep(0, 1, 6, 2020);
    m.RunTimeStep(0, 1, 6, 2020);
    double exfiltration[3] = {0.0, 0.0, 0.0}, baseflow[3] = {0.0, 0.0, 0.0}, cells[3] = {0.0, 0.0, 0.0};
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 4; ++c)
            if (m.OwnCell(r, c)) {
                const int s = c <= 2 ? 1 : 2;
                exfiltration[s] += m.grids.riverExfiltration.grid[r][c];
                baseflow[s] += m.grids.baseflow.grid[r][c];
                cells[s] += 1.0;
            }
    m.EndTimeStep(0, 1, 6, 2020);
    double** QBb = m.GetQBb();
    double** Qg = m.GetQg();
    for (int s : {1, 2}) {
        EXPECT_GT(exfiltration[s], 0.0) << s;
        EXPECT_GT(baseflow[s], 0.0) << s;
        EXPECT_NEAR(QBb[0][s], exfiltration[s] / cells[s], 1e-12 * exfiltration[s]) << s;
        EXPECT_DOUBLE_EQ(Qg[0][s], m.QDd[0][s] + m.QIi[0][s] + QBb[0][s]) << s;
        const ZoneRecord& z = m.statistics.baseflow.zones[static_cast<std::size_t>(s)];
        EXPECT_DOUBLE_EQ(z.sx, z.rel * QBb[0][s]) << s;
    }
}

// A river of 2e-4 m3/s (0.072 mm per hour on a cell of 100 m) runs past cell (1, 8) and the
// first cell of rows 2 to 4; each of them could take in more. In cell order (1, 8) takes it
// all, on one thread and on four, where row 1's thread reaches the river after seven cells and
// the others at once.
TEST(SoilRiverRows, CellsTakeTheRiversWaterInCellOrderOnAnyNumberOfThreads)
{
    const int rows = 4, columns = 8;
    const auto place = [](int r, int c) {
        const bool river = r == 1 ? c == columns : c == 1;
        return river ? std::pair{2.0, 0.3} : std::pair{Nodata, 0.0};
    };
    const double flow = 2e-4;
    std::vector<double> cells[2];  // the river grids and water contents of every own cell
    const int threads[2] = {1, 4};
    for (int i = 0; i < 2; ++i) {
        RiverRows run(rows, columns, place);
        ASSERT_TRUE(run.module);
        SoilModule& m = *run.module;
        soiltest::WorkingDirectory here(run.run.capture.dir.path());
        run.SetRiver(2, flow);
        m.tuning.max_error = 0.0;  // every water step runs its passes, and is noted in the log
        m.tuning.max_iterations = 2000.0;
        {
            soiltest::OmpThreads team(threads[i]);
            m.ComputeSoilColumnsRows(0, 1, 6, 2020);
        }
        EXPECT_DOUBLE_EQ(m.riverflow_table[2].infiltrated, flow) << threads[i];
        EXPECT_NEAR(m.grids.riverInfiltration.grid[1][columns], 0.072, 1e-12) << threads[i];
        for (int r = 1; r <= rows; ++r)
            for (int c = 1; c <= columns; ++c) {
                if (!m.OwnCell(r, c)) continue;
                const SoilGrids& g = m.grids;
                cells[i].insert(cells[i].end(),
                                {g.riverInfiltration.grid[r][c], g.riverExfiltration.grid[r][c]});
                cells[i].insert(cells[i].end(), g.theta.stack[r][c] + 1, g.theta.stack[r][c] + m.L + 1);
            }
        // The river cells' notes stand in cell order among the others.
        const std::string log = kelvotest::ReadFile("modell_0.log");
        const std::size_t before = log.find("r=  1, c=  8"), river = log.find("r=  2, c=  1"),
                          after = log.find("r=  2, c=  2");
        EXPECT_TRUE(before < river && river < after && after != std::string::npos) << log;
    }
    EXPECT_TRUE(cells[0] == cells[1]);
}

// The zonal statistics of river infiltration and exfiltration sum the cells' values of the
// sub-step per subbasin.
TEST(SoilRiverRows, TheRiverStatisticsSumTheCellsOfEachSubbasin)
{
    soiltest::Section section = RiverSection();
    section.statistics[12] = "gwin.stat 2001";
    section.statistics[13] = "gwex.stat 2001";
    RiverRows rows(2.0, section);
    ASSERT_TRUE(rows.module);
    SoilModule& m = *rows.module;
    soiltest::WorkingDirectory here(rows.run.capture.dir.path());
    ASSERT_NE(m.statistics.riverInfiltration.stat, nullptr);
    ASSERT_NE(m.statistics.riverExfiltration.stat, nullptr);
    for (int s : {1, 2}) rows.SetRiver(s, 0.5);
    m.BeginTimeStep(0, 1, 6, 2020);
    m.RunTimeStep(0, 1, 6, 2020);
    double in[3] = {0.0, 0.0, 0.0}, ex[3] = {0.0, 0.0, 0.0};
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 4; ++c)
            if (m.OwnCell(r, c)) {
                const int s = c <= 2 ? 1 : 2;
                in[s] += m.grids.riverInfiltration.grid[r][c];
                ex[s] += m.grids.riverExfiltration.grid[r][c];
            }
    for (int s : {1, 2}) {
        EXPECT_DOUBLE_EQ(m.statistics.riverInfiltration.zones[static_cast<std::size_t>(s)].sx, in[s]) << s;
        EXPECT_DOUBLE_EQ(m.statistics.riverExfiltration.zones[static_cast<std::size_t>(s)].sx, ex[s]) << s;
    }
    EXPECT_GT(in[1] + in[2], 0.0);
    EXPECT_GT(ex[1] + ex[2], 0.0);
}

TEST(SoilRiverRows, ALinkCodeWithoutSubbasinStopsTheLoopWith199)
{
    const struct {
        double code;
        bool fails;
    } cases[] = {{0.5, true}, {3.0, true}, {0.0, false}, {-1.0, false}};
    for (const auto& k : cases) {
        RiverRows rows(k.code);
        ASSERT_TRUE(rows.module);
        soiltest::WorkingDirectory here(rows.run.capture.dir.path());
        int thrown = 0;
        try {
            rows.module->ComputeSoilColumnsRows(0, 1, 6, 2020);
        } catch (const KelvoError& e) {
            thrown = e.code();
        }
        EXPECT_EQ(thrown, k.fails ? 199 : 0) << k.code;
        const std::string text =
            "There is a river link \"" + std::to_string(static_cast<long>(k.code)) +
            "\" from the river link grid\nwhich is not valid for the current routing structure";
        EXPECT_EQ(rows.run.capture.Console().find(text) != std::string::npos, k.fails)
            << k.code << rows.run.capture.Console();
    }
}

}  // namespace

}  // namespace soil_river_rows_test
}  // namespace
