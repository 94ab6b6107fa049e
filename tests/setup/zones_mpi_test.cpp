// The zone table of a real catchment, the Cucharas subbasins, on any number of processes.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "setup/startup_fixture.h"

namespace {
namespace zones_mpi_test {

namespace {

using namespace startup_fixture;

// Builds the path from the place of this source file, two directories up and then down into the
// examples. If the file moves to another depth, the "/../../" has to change with it.
std::string ExampleFile(const std::string& name)
{
    const std::string source = __FILE__;
    return source.substr(0, source.rfind('/')) + "/../../examples/cucharas/" + name;
}

}  // namespace

TEST(ZonesOnProcesses, CucharasSubbasinsGiveSevenZonesWithTheirCellCountsAndTheCatchmentArea)
{
    SharedDir dir;
    dir.Write("control.txt", BaseSections(dir.path) + "[zone_grid]\n" + ExampleFile("cucharas_zones100.asc") +
                                 "\n[elevation_model]\n" + ExampleFile("cucharas_dem100.asc") +
                                 "\n[standard_grids]\n0\n[variable_grids]\n0\n");
    // A second reading of the same file, apart from the start-up, gives the reference for the
    // column ranges and the cells below.
    const Raster zones = ReadAsciiGrid(ExampleFile("cucharas_zones100.asc"), 226);
    ASSERT_EQ(zones.size(), 264u);

    Startup startup(dir);
    startup.RunThrough(7);
    ModelSettings& settings = startup.settings;
    ASSERT_EQ(settings.zoneCount, 7);
    EXPECT_EQ(settings.maxZoneCode, 7);
    // Cells per subbasin as counted when the grid was made.
    const double cells[8] = {0, 818, 295, 4987, 6934, 1961, 6775, 1905};
    for (int z = 1; z <= 7; ++z) {
        EXPECT_EQ(settings.zoneTable[z].zoneCode, z);
        EXPECT_EQ(settings.zoneTable[z].sx, cells[z]) << "zone " << z;
        // The seven counts add up to 23675 cells, so zone 1 has the share 818 / 23675. With cells
        // of 100 m by 100 m this is also the 236.75 km2 expected in record 0.
        EXPECT_DOUBLE_EQ(settings.zoneTable[z].rel, cells[z] / 23675.0);
        EXPECT_EQ(settings.zoneIndexOfCode[z], z);
    }
    EXPECT_NEAR(settings.zoneTable[0].rel, 236.75, 1e-9) << "km2";

    // Column ranges of the rows this process works on; none elsewhere.
    for (int r = 0; r <= settings.nrows; ++r) {
        // The pair 0 and -1 stands for a row without cells, and a loop from first to last then
        // runs zero times. The negative last also tells the search below that no cell has been
        // found yet.
        int first = 0, last = -1;
        // Rank 0 has the ranges of all rows, the other ranks those of firstRow to lastRow. Row 0
        // is no raster row and stays empty on each rank.
        const bool own = settings.mpiRank == 0 || (r >= settings.firstRow && r <= settings.lastRow);
        for (int c = 1; own && r >= 1 && c <= settings.ncols; ++c)
            if (zones[r - 1][c - 1] != Nodata) {
                if (last < 0) first = c;
                last = c;
            }
        ASSERT_EQ(settings.rowColumnRanges[r][0], first) << "row " << r;
        ASSERT_EQ(settings.rowColumnRanges[r][1], last) << "row " << r;
    }
    // Every process holds the zone codes of its own cells.
    double** held = startup.Entry(1).grid;
    for (int r = settings.firstRow; r <= settings.lastRow; ++r)
        for (int c = 1; c <= settings.ncols; ++c)
            if (settings.MPIRegions[r][c] == settings.mpiRank) {
                ASSERT_EQ(held[r][c], zones[r - 1][c - 1]);
            }
    if (settings.mpiRank == 0) {
        EXPECT_TRUE(kelvotest::FileExists(dir.File("MPIRegions_0")));
    }
    ExpectLogged(startup, "ranking zones from " + ExampleFile("cucharas_zones100.asc") + " for defaults");
}

}  // namespace zones_mpi_test
}  // namespace
