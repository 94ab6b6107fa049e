// A day of hourly Penman-Monteith steps over two vegetation layers on 1 to 4 processes and
// with 1 and 4 threads: every cell's values equal, bit for bit, those of a run in which each
// process computes the whole raster alone; response-unit followers take the values of
// masters that lie on other processes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include <mpi.h>
#include <omp.h>

#include "et_fixture.h"
#include "setup/hru_entry.h"
#include "setup/tables/multilayer_landuse.h"
#include "support/mpi_world.h"

namespace {
namespace et_module_mpi_test {

namespace {

using ettest::EtRun;
using ettest::Nodata;
using kelvotest::WorldRank;
using kelvotest::WorldSize;

constexpr int Rows = 6, Columns = 5;

int Owner(int r) { return std::min(WorldSize() - 1, (r - 1) * WorldSize() / Rows); }

// Follower cells and their masters: (1,2) and (1,3) follow (6,5); (6,1) and (6,2) follow (2,2).
struct Follow {
    int r, c, masterR, masterC;
};
const Follow Followers[] = {{1, 2, 6, 5}, {1, 3, 6, 5}, {6, 1, 2, 2}, {6, 2, 2, 2}};

bool IsFollower(int r, int c)
{
    for (const Follow& f : Followers)
        if (f.r == r && f.c == c) return true;
    return false;
}

// Day sums of the module's grids, whole raster, cell (r, c) at (r - 1) * Columns + c - 1.
struct DaySums {
    std::vector<std::vector<double>> grids;
    std::vector<std::string> files;  // rank 0: the grid files of the last step
};

// output: the grids and statistics are written every step (each a collective operation).
DaySums RunDay(bool split, bool responseUnits, int threads, bool output)
{
    MultilayerLanduseTable table(2);
    table[0].code = 1;
    table[1].LanduseLayerCount = 2;
    table[1].k_extinct = 0.5;
    table[1].LAI_scale = 5.0;

    EtRun run(Rows, Columns);
    run.settings.multilayerLanduseTable = table.data();
    run.PenmanMonteithInputs(2);
    for (int r = 1; r <= Rows; ++r)
        for (int c = 1; c <= Columns; ++c) {
            run["temperature"][r][c] = 8.0 + 0.7 * r + 0.3 * c;
            run["air_humidity"][r][c] = 0.4 + 0.05 * c;
            run["wind_speed"][r][c] = 1.0 + 0.2 * r;
            run["leaf_area_index2"][r][c] = 1.0 + 0.25 * c;
            run["[elevation_model]"][r][c] = 1500.0 + 20.0 * r * c;
        }
    run["landuse2"][3][4] = Nodata;  // a cell without a lower layer
    std::vector<HRUEntry*> units(1, nullptr);
    std::vector<HRUEntry> unitStore(Rows * Columns + 1);
    if (split) {
        run.DealRows(Owner);
        // Runs of own cells per row: on rank 0 {owner, length} pairs after the leading
        // count, elsewhere {first column, count} pairs.
        ettest::Grid* helper = run.Add("MPIHelper", 0.0);
        for (int r = 1; r <= Rows; ++r) {
            helper->cells[r][0] = 0.0;
            helper->cells[r][1] = WorldRank() == 0 ? Owner(r) : 1.0;
            helper->cells[r][2] = Columns;
        }
    }
    if (responseUnits) {
        ettest::Grid* unitGrid = run.Add("HydrologicResponseUnits", Nodata);
        ettest::Grid* masters = run.Add("MasterHydrologicResponseUnits", Nodata);
        std::vector<std::vector<int>> unitOf(Rows + 1, std::vector<int>(Columns + 1, 0));
        for (int r = 1; r <= Rows; ++r)
            for (int c = 1; c <= Columns; ++c) {
                if ((r == 1 && c == 1) || IsFollower(r, c)) continue;
                HRUEntry& u = unitStore[units.size()];
                u.id = units.size();
                u.row = r;
                u.column = c;
                unitOf[r][c] = static_cast<int>(u.id);
                units.push_back(&u);
                masters->cells[r][c] = static_cast<double>(u.id);
                unitGrid->cells[r][c] = static_cast<double>(u.id);
            }
        for (const Follow& f : Followers) unitGrid->cells[f.r][f.c] = unitOf[f.masterR][f.masterC];
        run.settings.SpinUpSwitch = 1;
        run.settings.HRUList = &units;
    }
    ettest::Section section;
    if (output) {
        section.etpCode = "1";
        section.etrCode = "1";
        section.eipCode = "1";
        section.evapCode = "1";
        section.etpStat = "etp.stat 2001";
        section.etrStat = "etr.stat 2001";
    }
    int code = -1;
    auto m = run.Module(section, code);
    EXPECT_EQ(code, 0) << run.capture.Console();
    m->SetMode(1);

    std::vector<double**> grids = {m->potentialTranspiration[0].grid, m->potentialTranspiration[1].grid,
                                   m->potentialTranspiration[2].grid, m->potentialInterception[0].grid,
                                   m->potentialInterception[2].grid,  m->potentialEvaporation.grid,
                                   m->correctedRadiation.grid,        m->cloudiness.grid,
                                   m->SSDTemp.grid,                   m->realTranspiration[0].grid};
    DaySums sums;
    sums.grids.assign(grids.size(), std::vector<double>(Rows * Columns, 0.0));
    omp_set_num_threads(threads);
    for (long hour = 1; hour <= 24; ++hour) {
        m->PotentialETStep(hour, 21, 6, 2001);
        m->SnowEvaporationStep(hour, 21, 6, 2001);
        m->BeginRealET(hour, 21, 6, 2001);
        m->RunSubStep(hour, 21, 6, 2001);
        m->EndTimeStep(hour, 21, 6, 2001);
        for (std::size_t g = 0; g < grids.size(); ++g)
            for (int r = run.settings.firstRow; r <= run.settings.lastRow; ++r)
                for (int c = 1; c <= Columns; ++c)
                    if (!(r == 1 && c == 1)) sums.grids[g][(r - 1) * Columns + c - 1] += grids[g][r][c];
    }
    m->FlushStatistics();
    if (output && WorldRank() == 0)
        for (const char* name : {"etp.asc", "etp_Layer_1.asc", "etp_Layer_2.asc", "etr.asc", "eip_Layer_2.asc",
                                 "evap.asc", "etp.stat", "etp_Layer_2.stat", "etr.stat"})
            sums.files.push_back(kelvotest::ReadFile(run.directory + name));
    if (split) {
        // Every cell has exactly one owner: a sum over the processes puts the raster together.
        for (auto& values : sums.grids) {
            std::vector<double> all(values.size());
            MPI_Allreduce(values.data(), all.data(), static_cast<int>(values.size()), MPI_DOUBLE, MPI_SUM,
                          MPI_COMM_WORLD);
            values = all;
        }
    }
    return sums;
}

bool BitEqual(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The run in which every process computes the whole raster, with its output files.
const DaySums& Whole()
{
    static const DaySums whole = RunDay(false, false, 1, true);
    return whole;
}

TEST(EtModuleMpi, SplitRasterAndThreadsGiveTheValuesOfAWholeRaster)
{
    const DaySums& whole = Whole();
    for (int threads : {1, 4}) {
        const DaySums split = RunDay(true, false, threads, threads == 1);
        for (std::size_t g = 0; g < whole.grids.size(); ++g)
            for (std::size_t i = 0; i < whole.grids[g].size(); ++i)
                EXPECT_TRUE(BitEqual(split.grids[g][i], whole.grids[g][i]))
                    << "grid " << g << " cell " << i << " threads " << threads << ": " << split.grids[g][i]
                    << " vs " << whole.grids[g][i];
        // Rank 0 writes the same grid and statistics files from the gathered rows.
        for (std::size_t f = 0; f < split.files.size(); ++f) {
            EXPECT_FALSE(whole.files[f].empty()) << f;
            EXPECT_EQ(split.files[f], whole.files[f]) << "file " << f << " threads " << threads;
        }
    }
    if (WorldRank() == 0) {
        // A statistics line per hourly step after the header.
        EXPECT_GE(std::count(whole.files[6].begin(), whole.files[6].end(), '\n'), 24);
    }
    // The cells differ from one another, so equal values are no accident.
    EXPECT_NE(whole.grids[0][7], whole.grids[0][8]);
    EXPECT_GT(whole.grids[0][7], 0.0);
}

TEST(EtModuleMpi, ResponseUnitFollowersTakeTheirMastersValuesAcrossProcesses)
{
    const DaySums& whole = Whole();
    const DaySums units = RunDay(true, true, 2, false);
    for (std::size_t g = 0; g < whole.grids.size(); ++g) {
        if (g == 8 || g == 9) continue;  // SSDTemp and the real total are not copied
        for (int r = 1; r <= Rows; ++r)
            for (int c = 1; c <= Columns; ++c) {
                if (r == 1 && c == 1) continue;
                int sr = r, sc = c;
                for (const Follow& f : Followers)
                    if (f.r == r && f.c == c) sr = f.masterR, sc = f.masterC;
                EXPECT_TRUE(BitEqual(units.grids[g][(r - 1) * Columns + c - 1],
                                     whole.grids[g][(sr - 1) * Columns + sc - 1]))
                    << "grid " << g << " cell " << r << "," << c;
            }
    }
}

TEST(EtModuleMpi, ResponseUnitIndexOutsideTheListIsFatalOnEveryProcess)
{
    EtRun run(Rows, Columns);
    run.PenmanMonteithInputs();
    std::vector<HRUEntry> store(2);
    std::vector<HRUEntry*> units = {&store[0], &store[1]};
    store[1].row = 2;
    store[1].column = 2;
    run.Add("HydrologicResponseUnits", 1.0)->cells[5][3] = 7.0;
    ettest::Grid* masters = run.Add("MasterHydrologicResponseUnits", Nodata);
    masters->cells[2][2] = 1.0;
    run.settings.SpinUpSwitch = 1;
    run.settings.HRUList = &units;
    int code = -1;
    run.Module(ettest::Section{}, code);
    EXPECT_EQ(code, 103);
    if (WorldRank() == 0) {
        EXPECT_NE(run.capture.Console().find("response unit index 7 of the cell in row 5, column 3"), std::string::npos)
            << run.capture.Console();
    }
}

}  // namespace

}  // namespace et_module_mpi_test
}  // namespace
