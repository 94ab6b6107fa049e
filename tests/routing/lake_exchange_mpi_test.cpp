// A lake whose cells lie in the rows of every process: process 0 routes it from the cells the
// others hand it each step and hands the ponding water back. Every process count gives the
// ponding water, the precipitation on the lake and the reservoir file of a lake routed on
// process 0 from full grids without any exchange.
#include <gtest/gtest.h>

#include <mpi.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "routing_module_fixture.h"
#include "support/module_fixture.h"
#include "support/mpi_world.h"
#include "support/test_grid.h"

namespace {
namespace lake_exchange_mpi_test {

namespace {

using kelvotest::Grid;
using routingmodule::RoutingRun;

constexpr int Rows = 6, Columns = 4;
constexpr double Nodata = -9999.0;
constexpr double Poison = -7777.0;  // what a process holds in cells it does not own

// Elevations between the rows of the lake table, 0.01 m apart.
double Elevation(int r, int c) { return 100.0 + 0.0537 * r + 0.0213 * c; }
bool LakeCell(int, int c) { return c == 2 || c == 3; }
// The other cells carry the lake code -1 (no lake, but not nodata: their values are exchanged
// too) and keep their ponding water.
constexpr double OtherPonding = 3.0;
// Precipitation and evaporation the soil model leaves on a lake cell in a step [mm].
double Precipitation(int r, int c, int step) { return 0.5 * ((r + c + step) % 4); }
double Evaporation(int r, int c, int step) { return 0.1 + 0.01 * ((r * c + step) % 3); }

// The routing module and the grids of one process. exchanged: the grids carry only the own
// rows' values and "MPIRegions" is in the grid memory; else process 0 holds every cell and
// nothing is exchanged.
struct LakeProcess {
    RoutingRun run;
    bool exchanged;
    int rank = kelvotest::WorldRank(), size = kelvotest::WorldSize();
    Grid lake{Rows, Columns, Nodata}, maxPonding{Rows, Columns, 0.0}, ponding{Rows, Columns, 0.0},
        zone{Rows, Columns, 2.0}, elevation{Rows, Columns, 0.0}, evaporation{Rows, Columns, 0.0},
        precipitation{Rows, Columns, 0.0}, regions{Rows, Columns, 0.0};
    int ranges[Rows + 1][2];

    int Owner(int r) const { return exchanged ? (r - 1) * size / Rows : 0; }
    bool Own(int r) const { return Owner(r) == rank; }

    explicit LakeProcess(bool exchange) : exchanged(exchange)
    {
        ranges[0][0] = ranges[0][1] = 0;
        for (int r = 1; r <= Rows; ++r) {
            ranges[r][0] = 1;
            ranges[r][1] = Columns;
            for (int c = 1; c <= Columns; ++c) {
                elevation.cells[r][c] = Elevation(r, c);
                maxPonding.cells[r][c] = (105.0 - Elevation(r, c)) * 1000.0;
                lake.cells[r][c] = LakeCell(r, c) ? 7.0 : -1.0;
                regions.cells[r][c] = (r - 1) * size / Rows;
                ponding.cells[r][c] = !Own(r) ? Poison : LakeCell(r, c) ? 0.0 : OtherPonding;
            }
        }
        run.settings.ncols = Columns;
        run.settings.nrows = Rows;
        run.settings.cellsize = 200.0;
        run.settings.rowColumnRanges = ranges;
        run.settings.firstRow = Rows + 1;
        run.settings.lastRow = 0;
        for (int r = 1; r <= Rows; ++r)
            if (Own(r)) {
                run.settings.firstRow = std::min(run.settings.firstRow, r);
                run.settings.lastRow = r;
            }
        std::vector<std::pair<const char*, double**>> grids = {
            {"lake_codes", lake.cells},           {"ponding_storage", ponding.cells},
            {"max_ponding_storage", maxPonding.cells}, {"zonegrid_soilmodel", zone.cells},
            {"[elevation_model]", elevation.cells}, {"real_transpiration0", evaporation.cells},
            {"precipitation", precipitation.cells}};
        if (exchanged) grids.emplace_back("MPIRegions", regions.cells);
        int index = 0;
        for (const auto& [identifier, grid] : grids)
            kelvotest::PutGrid(run.table.entries(), ++index, identifier, grid, 1, Rows);
    }
    ~LakeProcess()
    {
        if (run.module) run.module->DeleteModule();
    }

    // What the soil model does to the cells it computes before routing; the cells of other
    // processes hold poison.
    void SoilStep(int step)
    {
        for (int r = 1; r <= Rows; ++r)
            for (int c = 1; c <= Columns; ++c) {
                if (!Own(r)) {
                    precipitation.cells[r][c] = evaporation.cells[r][c] = ponding.cells[r][c] = Poison;
                    continue;
                }
                precipitation.cells[r][c] = Precipitation(r, c, step);
                evaporation.cells[r][c] = Evaporation(r, c, step);
                if (LakeCell(r, c) && ponding.cells[r][c] > 0.0)
                    ponding.cells[r][c] += Precipitation(r, c, step) - Evaporation(r, c, step);
            }
    }

    std::string ReservoirFile() const
    {
        std::ifstream file(run.directory + "lake7.txt");
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }
};

const std::string Lake = "TG 2 (A = 20, AF = 1) SP 7 file = lake7.txt V0 = 900000 C0 = 0\n";
const std::string Rules =
    "[abstraction_rule_reservoir_7]\n2\n0 0\n1e7 10\n[lake_model]\n1 flow control\n1 method\nx\ny\n0 readgrids\n";

TEST(LakeExchange, LakeAcrossEveryProcessRoutesAsFromFullGrids)
{
    std::string before;
    {
        char buffer[4096];
        before = getcwd(buffer, sizeof buffer);
    }
    kelvotest::SharedTempDir work;  // the lake tables go there
    ASSERT_EQ(chdir(work.path().c_str()), 0);
    {
        LakeProcess shared(true), full(false);
        ASSERT_EQ(shared.run.Build(Lake, "", 1, 0, Rules, true), 0) << shared.run.Log();
        ASSERT_EQ(full.run.Build(Lake, "", 1, 0, Rules, true), 0) << full.run.Log();

        // The counts of every process sum to the 24 cells with a lake code (the lake's 12 and
        // those of code -1); each is the owner's.
        const std::vector<long>& counts = shared.run.module->LakeCellsPerProcess();
        ASSERT_EQ(static_cast<int>(counts.size()), shared.size + 1);
        long sum = 0, own = 0;
        for (int q = 0; q < shared.size; ++q) sum += counts[q];
        for (int r = 1; r <= Rows; ++r) own += shared.Own(r) ? Columns : 0;
        EXPECT_EQ(sum, Rows * Columns);
        EXPECT_EQ(counts[shared.rank], own);
        if (shared.rank == 0) {
            EXPECT_TRUE(shared.run.Logged("lakeCellsPerMPIRank[0] " + std::to_string(counts[0])))
                << shared.run.Log();
        }

        for (int step = 0; step < 12; ++step) {
            shared.SoilStep(step);
            full.SoilStep(step);
            shared.run.Step(step % 24);
            full.run.Step(step % 24);

            std::vector<double> reference(static_cast<size_t>(Rows) * Columns);
            for (int r = 1; r <= Rows; ++r)
                for (int c = 1; c <= Columns; ++c) reference[(r - 1) * Columns + c - 1] = full.ponding.cells[r][c];
            MPI_Bcast(reference.data(), Rows * Columns, MPI_DOUBLE, 0, MPI_COMM_WORLD);
            for (int r = 1; r <= Rows; ++r)
                for (int c = 1; c <= Columns; ++c)
                    if (shared.Own(r)) {
                        EXPECT_EQ(shared.ponding.cells[r][c], reference[(r - 1) * Columns + c - 1])
                            << "step " << step << " row " << r << " column " << c;
                        if (!LakeCell(r, c)) {
                            EXPECT_EQ(shared.ponding.cells[r][c], OtherPonding) << r << " " << c;
                        }
                    }
            if (shared.rank == 0) {
                const int entry = shared.run.module->FindGrid("PrecOnLakes", false);
                ASSERT_GT(entry, 0);
                double** prec = shared.run.table.entries()[entry].grid;
                double** fullPrec = full.run.table.entries()[full.run.module->FindGrid("PrecOnLakes", false)].grid;
                for (int r = 1; r <= Rows; ++r)
                    for (int c = 1; c <= Columns; ++c)
                        if (LakeCell(r, c)) {
                            EXPECT_EQ(prec[r][c], Precipitation(r, c, step)) << r << " " << c;
                            EXPECT_EQ(fullPrec[r][c], Precipitation(r, c, step)) << r << " " << c;
                        }
                const Reservoir& lake = *shared.run.module->RoutingSubbasins()[1]->reservoirs[1];
                EXPECT_GT(lake.Balance(Reservoir::PREC, 0), 0.0);
                EXPECT_GT(lake.outflow, 0.0);
            }
        }
        shared.run.module->FlushStatistics();
        full.run.module->FlushStatistics();
        if (shared.rank == 0) {
            const std::string routed = shared.ReservoirFile();
            EXPECT_GT(std::count(routed.begin(), routed.end(), '\n'), 12);
            EXPECT_EQ(routed, full.ReservoirFile());
        }
    }
    ASSERT_EQ(chdir(before.c_str()), 0);
}

}  // namespace

}  // namespace lake_exchange_mpi_test
}  // namespace
