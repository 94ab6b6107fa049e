// Hydrologic response units after a start-up on 1 to 4 processes: every process numbers the
// units of its own cells from 1 in scan order and writes its grids with its rank in the name;
// rank 0 writes the gathered grids under the plain names.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "setup/hru_entry.h"
#include "startup_fixture.h"

namespace {

using namespace startup_fixture;

constexpr int Rows = 8, Cols = 7;

double Zone(int r, int c) { return c == 1 || (r == Rows && c > 4) ? Nodata : 1.0; }
double Height(int r, int c) { return r == 3 && c == 4 ? Nodata : 10.0 * ((r * 3 + c) % 4) + 2.0; }

Raster Cells(double (*value)(int, int))
{
    Raster cells(Rows, std::vector<double>(Cols));
    for (int r = 1; r <= Rows; ++r)
        for (int c = 1; c <= Cols; ++c) cells[r - 1][c - 1] = value(r, c);
    return cells;
}

// The units and masters each process forms, from the owner of every cell: process p gives
// the classes of its cells ids 1, 2, ... in the order they first occur.
struct Expected {
    std::vector<Raster> units, masters;  // per process
    Raster gatheredUnits = Raster(Rows, std::vector<double>(Cols, Nodata));
    Raster gatheredMasters = gatheredUnits;
    std::vector<int> counts;  // entries of each list, the dummy included
};

Expected FromOwners(double** owners, int processes)
{
    Expected e;
    for (int p = 0; p < processes; ++p) {
        Raster units(Rows, std::vector<double>(Cols, Nodata)), masters = units;
        std::map<int, int> ids;
        for (int r = 1; r <= Rows; ++r)
            for (int c = 1; c <= Cols; ++c) {
                if (owners[r][c] != p || Zone(r, c) == Nodata || Height(r, c) == Nodata) continue;
                const int unitClass = static_cast<int>(Height(r, c) / 10.0);
                const bool isNew = ids.count(unitClass) == 0;
                if (isNew) ids[unitClass] = static_cast<int>(ids.size()) + 1;
                units[r - 1][c - 1] = e.gatheredUnits[r - 1][c - 1] = ids[unitClass];
                if (isNew) masters[r - 1][c - 1] = e.gatheredMasters[r - 1][c - 1] = ids[unitClass];
            }
        e.units.push_back(units);
        e.masters.push_back(masters);
        e.counts.push_back(static_cast<int>(ids.size()) + 1);
    }
    return e;
}

}  // namespace

TEST(ResponseUnitsMpi, EachProcessNumbersItsOwnCellsAndRankZeroWritesTheGatheredGrids)
{
    SharedDir dir;
    dir.Write("zones.asc", AsciiGrid(Cells(Zone)));
    dir.Write("dem.asc", AsciiGrid(Cells(Zone)));
    dir.Write("height.asc", AsciiGrid(Cells(Height)));
    dir.Write("control.txt", BaseSections(dir.path) +
                                 "[zone_grid]\nzones.asc\n[elevation_model]\ndem.asc\n[standard_grids]\n1\n"
                                 "height.asc height 0\n[variable_grids]\n0\n"
                                 "[SpinUp]\n1 switch\n0 no pre-SpinUp\n4 repeats\n1 grid\nheight 10 none\n");
    Startup startup(dir);
    ASSERT_EQ(startup.CodeOfRunThrough(19), 0) << startup.Console();
    int spinUpSwitch = 0, preSpinUp = 0, repeats = 0;
    std::vector<HRUEntry*> units;
    startup.settings.CreateHRUs(spinUpSwitch, preSpinUp, repeats, units);
    EXPECT_EQ(spinUpSwitch, 1);
    EXPECT_EQ(preSpinUp, 0);
    EXPECT_EQ(repeats, 4);

    const int size = startup.settings.mpiSize;
    std::vector<int> counts(static_cast<std::size_t>(size), 0);
    Expected expected;
    if (WorldRank() == 0) {
        expected = FromOwners(startup.settings.MPIRegions, size);
        counts = expected.counts;
    }
    MPI_Bcast(counts.data(), size, MPI_INT, 0, MPI_COMM_WORLD);
    EXPECT_EQ(static_cast<int>(units.size()), counts[static_cast<std::size_t>(WorldRank())]);
    for (std::size_t i = 0; i < units.size(); ++i) EXPECT_EQ(units[i]->id, i);
    FreeHRUEntries(units);
    MPI_Barrier(MPI_COMM_WORLD);
    if (WorldRank() != 0) return;

    char suffix[16];
    for (int p = 0; p < size; ++p) {
        std::snprintf(suffix, sizeof suffix, "_%03d", p);
        EXPECT_EQ(ReadAsciiGrid(dir.File(std::string("All_HydrologicResponseUnits") + suffix), Cols), expected.units[p]);
        EXPECT_EQ(ReadAsciiGrid(dir.File(std::string("Master_HydrologicResponseUnits") + suffix), Cols),
                  expected.masters[p]);
    }
    EXPECT_EQ(ReadAsciiGrid(dir.File("All_HydrologicResponseUnits"), Cols), expected.gatheredUnits);
    EXPECT_EQ(ReadAsciiGrid(dir.File("Master_HydrologicResponseUnits"), Cols), expected.gatheredMasters);
}
