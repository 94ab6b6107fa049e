// River cells across 1 to 3 processes: two links cross the rows of every process and their
// cells take river water in link order, bounded by the discharge. The soil grids and the
// infiltrated discharge end bit-identical to those of the whole raster computed by process 0
// on one thread, with 4 threads on the split raster and with 1 and 2 sub-steps, and with two
// tracers the tracer stacks too.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <mpi.h>
#include <omp.h>

#include "framework/kelvo_error.h"
#include "framework/tracer_info.h"
#include "soil_fixture.h"
#include "support/mpi_world.h"

namespace {
namespace soil_river_cells_mpi_test {

namespace {

using kelvotest::WorldRank;
using kelvotest::WorldSize;

constexpr int Rows = 12, Columns = 8, Layers = 8;
constexpr double Discharge = 0.02;  // m3/s of each river in every step

struct RiverRun {
    std::vector<double> cells;        // per cell of the raster: theta, table, river terms (process 0)
    std::vector<double> infiltrated;  // subbasins 1 and 2 after every sub-step (process 0)
    int exfiltratingCells = 0;        // over the run, on process 0
};

// The river links: 1 up column 3 from the last row to the first, 2 down column 6 over rows
// 2..11; their owners (last and first process) or process 0 for the whole raster.
RiverLinks MakeLinks(bool split, int (*holder)(bool, int))
{
    RiverLinks links;
    const int P = WorldSize();
    RiverLink& up = links.links.emplace_back(1, split ? P - 1 : 0);
    for (int r = Rows, i = 0; r >= 1; --r, ++i)
        up.AddCell(LinkCell{r, 3, 1, holder(split, r), up.owner, 0.0, i});
    RiverLink& down = links.links.emplace_back(2, 0);
    for (int r = 2, i = 0; r <= 11; ++r, ++i) down.AddCell(LinkCell{r, 6, 2, holder(split, r), 0, 0.0, i});
    links.BuildTables(WorldRank(), P);
    return links;
}

int Holder(bool split, int r)
{
    return split ? std::min(WorldSize() - 1, (r - 1) * WorldSize() / Rows) : 0;
}

// Every value of the own rows of every grid and stack of the grid memory.
std::vector<double> OwnRows(soiltest::SoilRun& run)
{
    std::vector<double> v;
    for (int i = 1; i < GridMemoryTable::GridMemorySize; ++i) {
        const GridEntry& e = run.table.entries()[i];
        for (int r = run.settings.firstRow; r <= run.settings.lastRow; ++r)
            for (int c = 1; c <= Columns; ++c) {
                if (e.grid && e.grid[r]) v.push_back(e.grid[r][c]);
                if (e.stack && e.stack[r])
                    for (int k = 0; k <= e.levelCount; ++k) v.push_back(e.stack[r][c][k]);
            }
    }
    return v;
}

RiverRun RunRivers(bool split, int threads, int subSteps, int tracers = 0)
{
    omp_set_num_threads(threads);
    soiltest::SoilRun run(Rows, Columns, Layers);
    double** rain = run.Add("precipitation", 0.0)->cells;
    run.DealRows([split](int r) { return Holder(split, r); });
    double** depth = run.Add("river_depth", 0.0)->cells;
    run.Add("river_width", 4.0);
    run.Add("kolmation", 1e-4);
    double** codes = run.Add("river_links", soiltest::Nodata)->cells;
    for (int r = 1; r <= Rows; ++r)
        for (int c = 1; c <= Columns; ++c) {
            rain[r][c] = (r * 5 + c * 3) % 7 * 0.6;
            run["pot_transpiration1"][r][c] = 0.04 * ((r + c) % 6);
            run["[elevation_model]"][r][c] = 900.0 + 3.0 * r + c;
        }
    for (int r = 1; r <= Rows; ++r) {
        codes[r][3] = 1.0;
        depth[r][3] = 0.3 + 0.25 * (r % 5);  // beds above and below the table
        if (r >= 2 && r <= 11) {
            codes[r][6] = 2.0;
            depth[r][6] = 0.4 + 0.2 * (r % 4);
        }
    }
    // Tracers: one held as an amount, one evaporating; the aquifer below at 2 and 0.5.
    std::vector<TracerInfo> table(static_cast<std::size_t>(tracers) + 1);
    for (int t = 1; t <= tracers; ++t) {
        TracerInfo& info = table[static_cast<std::size_t>(t)];
        info.name = t == 1 ? "chl" : "o18";
        info.evaporating = t == 2;
        info.max_conc = t == 2 ? 0.0 : 1e6;
        info.half_time = -9999.0;
        info.path = run.capture.dir.path() + "/";
        info.statext = info.gridext = "stat";
        const std::string number = std::to_string(t);
        run.Add(("concstor_tracer_" + number + "_layer_1_groundwater_flow").c_str(), t == 1 ? 2.0 : 0.5);
        run.Add(("concflux_tracer_" + number + "_input").c_str(), 0.1 * t);
    }
    if (tracers > 0) run.Add("aquifer_thickness_1", 5.0);
    RiverLinks links = MakeLinks(split, Holder);
    soiltest::WorkingDirectory here(run.capture.dir.path());
    soiltest::Section section;
    section.surface = "2";
    run.settings.controlFile = run.capture.dir.file("run.ini");
    kelvotest::WriteFile(run.settings.controlFile, section.Text());
    int code = -1;
    auto m = std::make_unique<SoilModule>(
        code, &run.capture.log, &run.registry, StatisticRegistry::Capacity, "unsatzon_model", run.settings,
        links.LinkCellsByLinkOwner, links.LinkCellsByRegionRank, links.links, subSteps);
    EXPECT_EQ(code, 0) << run.capture.Console();
    RiverRun result;
    if (code != 0) return result;
    m->SetInputGrid(1);
    m->groundwaterSwitch = 1;
    int error = -1;
    m->InitTracers(error, tracers, tracers > 0 ? table.data() : nullptr, &run.registry,
                   StatisticRegistry::Capacity);
    EXPECT_EQ(error, 0) << run.capture.Console();
    if (error != 0) return result;
    m->SetMode(1);
    const std::vector<double> before = OwnRows(run);
    m->prepareMPIReinfiltration();
    EXPECT_EQ(OwnRows(run), before) << "the exchange there and back changes the cells";

    for (long h = 0; h < 3; ++h) {
        if (WorldRank() == 0)
            for (int s : {1, 2}) {
                RiverflowTableEntry& e = m->riverflow_table[static_cast<std::size_t>(s)];
                e.flowm3s = Discharge * s;
                for (int t = 1; t <= tracers; ++t) e.flow_mm[t] = 10.0 * s + t;  // the river's tracer values
                e.speed = 0.4;
                e.infiltrated = 0.0;  // routing takes it out of the channel
            }
        m->BeginTimeStep(h, 3, 4, 2020);
        for (int s = 0; s < subSteps; ++s) {
            m->RunTimeStep(h, 3, 4, 2020);
            if (WorldRank() == 0)
                for (int i : {1, 2})
                    result.infiltrated.push_back(m->riverflow_table[static_cast<std::size_t>(i)].infiltrated);
            for (int r = m->firstRow; r <= m->lastRow; ++r)
                for (int c = 1; c <= Columns; ++c)
                    result.exfiltratingCells +=
                        m->OwnCell(r, c) && m->grids.riverExfiltration.grid[r][c] > 0.0;
        }
    }
    // Each process fills the values of its own rows; the sum over the processes is exact.
    const int per = Layers + 4 + tracers * (Layers + 1);
    std::vector<double> mine(static_cast<std::size_t>(Rows * Columns * per), 0.0);
    SoilGrids& g = m->grids;
    for (int r = m->firstRow; r <= m->lastRow; ++r)
        for (int c = 1; c <= Columns; ++c) {
            double* v = &mine[static_cast<std::size_t>(((r - 1) * Columns + c - 1) * per)];
            for (int k = 1; k <= Layers; ++k) v[k - 1] = g.theta.stack[r][c][k];
            v[Layers] = g.groundwaterDistance.grid[r][c];
            v[Layers + 1] = g.riverInfiltration.grid[r][c];
            v[Layers + 2] = g.riverExfiltration.grid[r][c];
            v[Layers + 3] = g.directflow.grid[r][c];
            for (int t = 1; t <= tracers; ++t)
                for (int k = 0; k <= Layers; ++k)
                    v[Layers + 4 + (t - 1) * (Layers + 1) + k] =
                        m->soilTracers[static_cast<std::size_t>(t)].stack.stack[r][c][k];
        }
    result.cells.assign(mine.size(), 0.0);
    MPI_Reduce(mine.data(), result.cells.data(), static_cast<int>(mine.size()), MPI_DOUBLE, MPI_SUM, 0,
               MPI_COMM_WORLD);
    int exfiltrating = 0;
    MPI_Reduce(&result.exfiltratingCells, &exfiltrating, 1, MPI_INT, MPI_SUM, 0, MPI_COMM_WORLD);
    result.exfiltratingCells = exfiltrating;
    return result;
}

TEST(SoilRiverCellsMpi, RiverCellsAndTheRiverTableEqualThoseOfTheWholeRasterOnOneProcess)
{
    for (int subSteps : {1, 2}) {
        const RiverRun whole = RunRivers(false, 1, subSteps);
        const RiverRun split = RunRivers(true, 4, subSteps);
        if (WorldRank() != 0) continue;
        ASSERT_EQ(whole.infiltrated.size(), static_cast<std::size_t>(6 * subSteps));
        EXPECT_EQ(split.cells, whole.cells) << subSteps << " sub-steps";
        EXPECT_EQ(split.infiltrated, whole.infiltrated) << subSteps << " sub-steps";
        // The rivers feed the soil up to their discharge, and groundwater drains into them.
        for (std::size_t i = 0; i < whole.infiltrated.size(); ++i) {
            const double flow = Discharge * (1 + static_cast<double>(i % 2));
            EXPECT_GT(whole.infiltrated[i], 0.0) << i;
            EXPECT_LE(whole.infiltrated[i], flow) << i;
        }
        // River 1 runs dry in the first step. A water step books its take as its share of the
        // step's mean, each take bounded by the discharge not yet taken: in one sub-step the
        // first cells take it all; in two, each sub-step's cells halve what is left.
        const double step1 = whole.infiltrated[static_cast<std::size_t>(2 * subSteps - 2)];
        if (subSteps == 1)
            EXPECT_DOUBLE_EQ(step1, Discharge);
        else
            EXPECT_GT(step1, 0.99 * Discharge);
        EXPECT_GT(whole.exfiltratingCells, 0);
        EXPECT_EQ(split.exfiltratingCells, whole.exfiltratingCells);
    }
}

// River water carries its tracers into the river cells' copies, and the copies bring the
// stacks back to the processes holding the cells: the stacks equal those of the whole raster.
TEST(SoilRiverCellsMpi, TracerStacksOfRiverCellsEqualThoseOfTheWholeRaster)
{
    const RiverRun whole = RunRivers(false, 1, 1, 2);
    const RiverRun split = RunRivers(true, 4, 1, 2);
    if (WorldRank() != 0) return;
    ASSERT_FALSE(whole.cells.empty());
    EXPECT_EQ(split.cells, whole.cells);
    EXPECT_EQ(split.infiltrated, whole.infiltrated);
    // The river's tracer (11 in river 1) reached its cells: a layer of column 3 holds more than
    // a concentration of 1, which no cell off the rivers (column 1, rain at 0.1) reaches.
    const int per = Layers + 4 + 2 * (Layers + 1);
    const auto largest = [&](int c) {
        double most = 0.0;
        for (int r = 1; r <= Rows; ++r) {
            const double* v = &whole.cells[static_cast<std::size_t>(((r - 1) * Columns + c - 1) * per)];
            for (int k = 1; k <= Layers; ++k)
                most = std::max(most, v[Layers + 4 + k] / (1000.0 * 0.2 * v[k - 1]));
        }
        return most;
    };
    EXPECT_GT(largest(3), 1.0);
    EXPECT_LE(largest(1), 1.0);
}

}  // namespace

}  // namespace soil_river_cells_mpi_test
}  // namespace
