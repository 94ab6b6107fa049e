// The soil set-up on 1 to 4 processes: the start-of-run soil water equals that of the
// whole raster, and every process names its own files.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <mpi.h>

#include "soil_fixture.h"
#include "support/mpi_world.h"

namespace {
namespace soil_setup_mpi_test {

namespace {

using kelvotest::WorldRank;
using kelvotest::WorldSize;
using soiltest::Nodata;

constexpr int Rows = 6, Columns = 5;

int Owner(int r) { return std::min(WorldSize() - 1, (r - 1) * WorldSize() / Rows); }

std::vector<std::string> LastLines(const std::string& path, std::size_t n)
{
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    if (lines.size() > n) lines.erase(lines.begin(), lines.end() - static_cast<long>(n));
    return lines;
}

struct StartState {
    std::vector<std::string> lines;  // rank 0: the start-of-run lines
    double sums[4] = {0, 0, 0, 0};  // W_u, W_g, A_u, A_g over the own cells, summed over processes
    std::string storageFile;
    bool lowerBoundaryFile = false;
};

StartState SetUpSoil(bool split)
{
    soiltest::SoilRun run(Rows, Columns, 4);
    for (int r = 1; r <= Rows; ++r)
        for (int c = 1; c <= Columns; ++c) {
            run["zonegrid_soilmodel"][r][c] = run.zones->cells[r][c] = 1.0 + (c + r) % 3;
            run["[elevation_model]"][r][c] = 900.0 + 10.0 * r + c;
        }
    run["zonegrid_soilmodel"][1][1] = run.zones->cells[1][1] = Nodata;
    run.settings.maxZoneCode = 3;
    run.settings.zoneCount = 3;
    run.codeIndex = {0, 1, 2, 3};
    run.settings.zoneIndexOfCode = run.codeIndex.data();
    double** ice = run.Add("ice_firn", 0.0)->cells;
    ice[2][3] = 0.4;
    ice[5][5] = 1.0;
    ice[6][2] = 0.25;
    double** weights = run.Add("RelCellArea", 1.0)->cells;
    weights[3][3] = 0.5;
    weights[6][1] = 0.75;
    run.Add("temperature", 0.0);
    if (split) {
        run.DealRows(Owner);
    }
    soiltest::Section section;
    section.codes = "1 3";
    section.table = {"1 1 1", "1 1 1", "1 1 1", "1 1 1", "1 1 1", "1 1 1"};
    section.extra = soiltest::HeatSection();
    soiltest::WorkingDirectory here(run.capture.dir.path());
    int code = -1;
    auto m = run.Module(section, code);
    EXPECT_EQ(code, 0) << run.capture.Console();
    StartState s;
    if (code != 0) return s;
    double own[4] = {0, 0, 0, 0};
    for (int r = m->firstRow; r <= m->lastRow; ++r)
        for (int c = 1; c <= Columns; ++c) {
            if (r == 1 && c == 1) continue;
            const double f = ice[r][c], w = weights[r][c];
            for (int i = 1; i <= 4; ++i) {
                own[0] += m->grids.theta.stack[r][c][i] * 0.2 * (1 - f);
                own[1] += 0.43 * 0.2 * f;
            }
            own[2] += w * (1 - f) + f;
            own[3] += w * f + (1 - f);
        }
    MPI_Allreduce(own, s.sums, 4, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
    if (WorldRank() == 0) s.lines = LastLines("modell_0.log", 5);
    s.storageFile = m->GetStorageFileName();
    char name[64];
    std::snprintf(name, sizeof name, "T_Lower_Boundary_Condition_%03d", WorldRank());
    s.lowerBoundaryFile = kelvotest::FileExists(run.directory + name);
    MPI_Barrier(MPI_COMM_WORLD);
    return s;
}

double ValueAfterColon(const std::string& line)
{
    return std::stod(line.substr(line.find(": ") + 2));
}

TEST(SoilSetUpMpi, StartOfRunWaterDoesNotDependOnTheSplit)
{
    const StartState whole = SetUpSoil(false);
    const StartState split = SetUpSoil(true);
    // The whole-raster run counts every cell once per process: the means are the same.
    const double Wu = split.sums[0] / split.sums[2], Wg = split.sums[1] / split.sums[3];
    EXPECT_NEAR(whole.sums[0] / whole.sums[2], Wu, 1e-12);
    EXPECT_NEAR(whole.sums[1] / whole.sums[3], Wg, 1e-12);
    if (WorldRank() == 0) {
        // All cells and the cells beside the glaciers to the last bit and to six decimals, then
        // the glacierized cells. The whole raster adds its cells in another order: the last bits
        // of the full-precision means may differ from those of the split.
        ASSERT_EQ(split.lines.size(), 5u);
        ASSERT_EQ(whole.lines.size(), 5u);
        for (std::size_t k : {1u, 3u, 4u}) EXPECT_EQ(split.lines[k], whole.lines[k]);
        for (std::size_t k : {0u, 2u})
            EXPECT_NEAR(ValueAfterColon(split.lines[k]), ValueAfterColon(whole.lines[k]), 1e-15);
        EXPECT_NEAR(ValueAfterColon(split.lines[0]), Wu + Wg, 1e-12);
        EXPECT_NEAR(ValueAfterColon(split.lines[1]), Wu + Wg, 1e-6);
        EXPECT_NEAR(ValueAfterColon(split.lines[2]), Wu, 1e-12);
        EXPECT_NEAR(ValueAfterColon(split.lines[3]), Wu, 1e-6);
        EXPECT_NEAR(ValueAfterColon(split.lines[4]), Wg, 1e-6);
    }
    EXPECT_EQ(split.storageFile, "store.txt_" + std::to_string(WorldRank()));
    EXPECT_TRUE(split.lowerBoundaryFile);
}

}  // namespace

}  // namespace soil_setup_mpi_test
}  // namespace
