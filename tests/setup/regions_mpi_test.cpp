// The regression regions and their weight grids on any number of processes: the weights of
// the written grids follow the distance to the nearest cells of the other regions, and every
// cell outside the catchment holds nodata.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mpi.h>
#include <string>
#include <vector>

#include "setup/region_record.h"
#include "setup/startup_fixture.h"

namespace {
namespace regions_mpi_test {

namespace {

using namespace startup_fixture;

constexpr double N = Nodata;

// A start-up through step 8 on one row of cells with 100 m cells, the zone grid zones.asc
// (also the elevation model) and, when given, the region grid regions.asc; then the regions
// with the transition distance in metres.
struct RegionRun {
    RegionRun(const std::vector<double>& zoneRow, const std::vector<double>& regionRow, const std::string& distance,
              const std::string& zoneName = "zones.asc")
        : startup(dir)
    {
        const bool regions = !regionRow.empty();
        dir.Write(zoneName, AsciiGrid({zoneRow}));
        if (regions) dir.Write("regions.asc", AsciiGrid({regionRow}));
        dir.Write("control.txt", BaseSections(dir.path) + "[zone_grid]\n" + zoneName + "\n[elevation_model]\n" +
                                     zoneName + "\n[standard_grids]\n" +
                                     (regions ? "1\nregions.asc regression_regions 0\n" : "0\n") +
                                     "[variable_grids]\n0\n[region_transition_distance]\n" + distance + "\n");
        startup.RunThrough(8);
    }
    int Code()
    {
        try {
            startup.settings.ReadRegressionRegions();
        } catch (const KelvoError& error) {
            return error.code();
        }
        return 0;
    }
    // The written grid: rank 0 reads it, every process gets its values.
    std::vector<double> Written(const std::string& name, std::size_t columns)
    {
        std::vector<double> values(columns, 0.0);
        if (WorldRank() == 0) values = ReadAsciiGrid(dir.File(name), columns).at(0);
        MPI_Bcast(values.data(), static_cast<int>(columns), MPI_DOUBLE, 0, MPI_COMM_WORLD);
        return values;
    }
    // The grid of this process: its own cells hold the expected values, every other cell of
    // its rows outside the catchment holds nodata.
    void ExpectHeld(const char* identifier, const std::vector<double>& expected, const std::vector<double>& zoneRow)
    {
        const int index = startup.IndexOf(identifier);
        ASSERT_GT(index, 0) << identifier;
        double** grid = startup.Entry(index).grid;
        const ModelSettings& settings = startup.settings;
        for (int c = 1; c <= settings.ncols; ++c) {
            if (zoneRow[c - 1] == N) {
                EXPECT_EQ(grid[1][c], N) << identifier << " column " << c;
            } else if (settings.MPIRegions[1][c] == settings.mpiRank) {
                EXPECT_NEAR(grid[1][c], expected[c - 1], 1e-12) << identifier << " column " << c;
            }
        }
    }

    SharedDir dir;
    Startup startup;
};

// The row with nodata cells added on the right up to 12 cells: rank 0 keeps a run-length code
// of the owners of every row, which needs room for a run of each process.
std::vector<double> Padded(std::vector<double> row)
{
    row.resize(std::max<std::size_t>(row.size(), 12), N);
    return row;
}

void ExpectValues(const std::vector<double>& actual, const std::vector<double>& expected, const char* what)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t c = 0; c < actual.size(); ++c)
        EXPECT_NEAR(actual[c], expected[c], 1e-5) << what << " column " << c + 1;
}

}  // namespace

TEST(RegionsOnProcesses, TwoRegionsBlendOverTheTransitionDistanceInTheWrittenWeightGrids)
{
    const std::vector<double> zones{N, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, N};
    RegionRun run(zones, {N, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, N}, "400");
    ASSERT_EQ(run.Code(), 0);

    // D = 4 cells: a cell d cells from the other region keeps d/(2D) + 0.5 of its own.
    const std::vector<double> w1{N, 1, 1, 0.875, 0.75, 0.625, 0.625, 0.75, 0.875, 1, 1, N};
    const std::vector<double> r2{N, 0, 2, 2, 2, 2, 1, 1, 1, 1, 0, N};
    std::vector<double> w2(w1);
    for (double& w : w2)
        if (w != N) w = 1.0 - w;
    ExpectValues(run.Written("regions.$w1", 12), w1, "regression_weights1");
    ExpectValues(run.Written("regions.$w2", 12), w2, "regression_weights2");
    ExpectValues(run.Written("regions.$r2", 12), r2, "regression_regions2");
    run.ExpectHeld("regression_weights1", w1, zones);
    run.ExpectHeld("regression_weights2", w2, zones);
    run.ExpectHeld("regression_regions2", r2, zones);
    EXPECT_EQ(run.startup.IndexOf("regression_regions3"), 0);

    const ModelSettings& settings = run.startup.settings;
    ASSERT_EQ(settings.regionCount, 2);
    EXPECT_EQ(settings.regionIndexOfCode[2], 2);
    const RegionRecord& second = settings.regionTable[2];
    EXPECT_EQ(second.cellCount, 5.0);
    EXPECT_EQ(second.meanRow, 1.0);
    EXPECT_EQ(second.meanCol, 9.0);
    EXPECT_EQ(second.centerCol, 9);
    ExpectLogged(run.startup, "ranking regions from regions.asc for defaults");
}

TEST(RegionsOnProcesses, WithoutRegionGridEveryZoneCellIsRegionOneWithWeightOne)
{
    const std::vector<double> zones = Padded({N, 3, 3, 4, 4, 4});
    RegionRun run(zones, {}, "400");
    ASSERT_EQ(run.Code(), 0);
    const int regions = run.startup.IndexOf("regression_regions");
    ASSERT_GT(regions, 0);
    EXPECT_EQ(run.startup.Entry(regions).fileName.value_or(""), "zones.$r1");
    const std::vector<double> ones = Padded({N, 1, 1, 1, 1, 1});
    run.ExpectHeld("regression_regions", ones, zones);
    run.ExpectHeld("regression_weights1", ones, zones);
    ExpectValues(run.Written("zones.$w1", 12), ones, "regression_weights1");
    EXPECT_EQ(run.startup.settings.regionCount, 1);
    EXPECT_EQ(run.startup.IndexOf("regression_weights2"), 0);
}

TEST(RegionsOnProcesses, RegionFileNamesReplaceOnlyAnExtensionOfTheLastPathComponent)
{
    const std::vector<double> zones = Padded({N, 3, 3, 4, 4, 4});
    RegionRun run(zones, {}, "400", "./zones");
    ASSERT_EQ(run.Code(), 0);
    EXPECT_EQ(run.startup.Entry(run.startup.IndexOf("regression_regions")).fileName.value_or(""), "./zones.$r1");
    EXPECT_EQ(run.startup.Entry(run.startup.IndexOf("regression_weights1")).fileName.value_or(""), "./zones.$w1");
    ExpectValues(run.Written("zones.$w1", 12), Padded({N, 1, 1, 1, 1, 1}), "regression_weights1");
}

TEST(RegionsOnProcesses, AWeightGridWithoutFreeEntryNamesThePositionItNeeded)
{
    RegionRun run(Padded({N, 1, 1, 1, 1, 1, 1}), Padded({N, 1, 1, 1, 2, 2, 2}), "400");
    const int first = run.startup.settings.FirstFreeEntry();
    ASSERT_GT(first, 0);
    run.startup.settings.gridMemory[first + 1].fileName = "taken.asc";  // where regions2 would go
    EXPECT_EQ(run.Code(), 12);
    ExpectLogged(run.startup, "no free grid found in memory (at position " + std::to_string(first + 1) + ")");
    EXPECT_EQ(run.startup.settings.gridMemory[first + 1].fileName.value_or(""), "taken.asc");
}

TEST(RegionsOnProcesses, ThreeRegionsShareTheWeightsByTheDistancesToTheNearestOtherCells)
{
    const std::vector<double> zones = Padded(std::vector<double>(9, 1.0));
    RegionRun run(zones, Padded({1, 1, 1, 2, 2, 2, 3, 3, 3}), "400");
    ASSERT_EQ(run.Code(), 0);
    const std::vector<double> w1 = run.Written("regions.$w1", 12), w2 = run.Written("regions.$w2", 12),
                              w3 = run.Written("regions.$w3", 12), r2 = run.Written("regions.$r2", 12),
                              r3 = run.Written("regions.$r3", 12);
    for (std::size_t c = 0; c < 9; ++c) EXPECT_NEAR(w1[c] + w2[c] + w3[c], 1.0, 1e-5) << "column " << c + 1;

    // Column 1: region 2 lies 3 cells away, region 3 beyond D = 4.
    EXPECT_NEAR(w1[0], 3.0 / 8.0 + 0.5, 1e-5);
    EXPECT_NEAR(w2[0], 1.0 - (3.0 / 8.0 + 0.5), 1e-5);
    EXPECT_EQ(w3[0], 0.0);
    EXPECT_EQ(r2[0], 2.0);
    EXPECT_EQ(r3[0], 0.0);
    // Column 5: regions 1 and 3 lie 2 cells away (E = F = 2): m = 2, a = (1/2, 1/6, 1/6),
    // q = 2, H = (0.9 - 0.5 cos(pi/4)) / 8.
    const double H = (0.9 - 0.5 * std::cos(1.5707963 * 2.0 / 4.0)) / 8.0;
    const double b1 = 0.5 - H, b2 = 1.0 / 6.0 - H, S = b1 + 2.0 * b2;
    EXPECT_NEAR(w1[4], b1 / S, 1e-5);
    EXPECT_NEAR(w2[4], b2 / S, 1e-5);
    EXPECT_NEAR(w3[4], b2 / S, 1e-5);
    EXPECT_EQ(r2[4], 1.0);
    EXPECT_EQ(r3[4], 3.0);
}

TEST(RegionsOnProcesses, ATransitionDistanceOfZeroLeavesEveryCellWithItsOwnRegion)
{
    RegionRun run(Padded({1, 1, 1, 1}), Padded({1, 1, 2, 2}), "0");
    ASSERT_EQ(run.Code(), 0);
    ExpectValues(run.Written("regions.$w1", 12), Padded({1, 1, 1, 1}), "regression_weights1");
    ExpectValues(run.Written("regions.$w2", 12), Padded({0, 0, 0, 0}), "regression_weights2");
}

TEST(RegionsOnProcesses, ARegionCodeOutside1To32767OrAThirtyFirstRegionEndsTheStartUp)
{
    struct Case {
        std::vector<double> regions;
        int code;
        const char* message;
    };
    std::vector<double> many;
    for (int k = 1; k <= 31; ++k) many.push_back(k);
    const Case cases[] = {
        {{1, N, 2, 2}, 3, "invalid region code in regions.asc!\n (codes has to be between 1 and 32767)!\n"},
        {{1, 0, 2, 2}, 3, "invalid region code in regions.asc!"},
        {many, 4, "too much zones in regions.asc, (max. 30)!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        RegionRun run(Padded(std::vector<double>(c.regions.size(), 1.0)), Padded(c.regions), "400");
        EXPECT_EQ(run.Code(), c.code);
        ExpectLogged(run.startup, c.message);
    }
}

}  // namespace regions_mpi_test
}  // namespace
