// Hydrologic response units after a start-up on 1 to 4 processes: ids, keys and master cells
// are those of one scan of the whole grid whatever the number of processes; every process
// writes its grids with its rank in the name and rank 0 writes the gathered grids under the
// plain names.
#include <gtest/gtest.h>

#include <map>
#include <mpi.h>
#include <string>
#include <vector>

#include "setup/hru_entry.h"
#include "startup_fixture.h"

namespace {
namespace spinup_mpi_test {

namespace {

using namespace startup_fixture;

constexpr int Rows = 8, Cols = 7;

// Column 1 and the end of the last row lie outside the catchment, (5,3) is a hole inside it.
double Zone(int r, int c) { return c == 1 || (r == Rows && c > 4) || (r == 5 && c == 3) ? Nodata : 1.0; }
double Height(int r, int c) { return r == 3 && c == 4 ? Nodata : 10.0 * ((r * 3 + c) % 4) + 2.0; }
// A given unit grid: codes 40, 50 and 60, nodata outside the catchment.
double GivenUnits(int r, int c) { return Zone(r, c) == Nodata ? Nodata : 40.0 + 10.0 * ((r + 2 * c) % 3); }

Raster Cells(double (*value)(int, int))
{
    Raster cells(Rows, std::vector<double>(Cols));
    for (int r = 1; r <= Rows; ++r)
        for (int c = 1; c <= Cols; ++c) cells[r - 1][c - 1] = value(r, c);
    return cells;
}

// The units of a single scan of the whole grid: ids 1, 2, ... in the order the keys first
// occur, the master at the first cell of each key.
struct OneScan {
    Raster units = Raster(Rows, std::vector<double>(Cols, Nodata));
    Raster masters = units;
    std::vector<std::string> keys{""};
    std::vector<int> masterRows{0}, masterColumns{0};
    std::map<std::string, int> ids;

    void Add(int r, int c, const std::string& key)
    {
        if (!ids.count(key)) {
            ids[key] = static_cast<int>(keys.size());
            keys.push_back(key);
            masterRows.push_back(r);
            masterColumns.push_back(c);
            masters[r - 1][c - 1] = ids[key];
        }
        units[r - 1][c - 1] = ids[key];
    }
};

// Classification by height with width 10: the class key "000k'" of every catchment cell
// with a height.
OneScan Classified()
{
    OneScan scan;
    char key[16];
    for (int r = 1; r <= Rows; ++r)
        for (int c = 1; c <= Cols; ++c) {
            if (Zone(r, c) == Nodata || Height(r, c) == Nodata) continue;
            std::snprintf(key, sizeof key, "%04d'", static_cast<int>(Height(r, c) / 10.0));
            scan.Add(r, c, key);
        }
    return scan;
}

// Renumbering of the given unit grid: every cell from the first to the last catchment
// column of each row, the hole too (key "-9999").
OneScan Renumbered()
{
    OneScan scan;
    for (int r = 1; r <= Rows; ++r) {
        int first = 0, last = -1;
        for (int c = 1; c <= Cols; ++c)
            if (Zone(r, c) != Nodata) {
                if (first == 0) first = c;
                last = c;
            }
        for (int c = first; first > 0 && c <= last; ++c)
            scan.Add(r, c, std::to_string(static_cast<int>(GivenUnits(r, c))));
    }
    return scan;
}

// Only the cells process p owns, nodata elsewhere.
Raster OwnedBy(const Raster& cells, double** owners, int p)
{
    Raster own(Rows, std::vector<double>(Cols, Nodata));
    for (int r = 1; r <= Rows; ++r)
        for (int c = 1; c <= Cols; ++c)
            if (owners[r][c] == p) own[r - 1][c - 1] = cells[r - 1][c - 1];
    return own;
}

void ExpectOneScanList(const std::vector<HRUEntry*>& units, const OneScan& scan)
{
    ASSERT_EQ(units.size(), scan.keys.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        EXPECT_EQ(units[i]->id, i);
        EXPECT_EQ(units[i]->key, scan.keys[i]) << "unit " << i;
        EXPECT_EQ(units[i]->row, scan.masterRows[i]) << "unit " << i;
        EXPECT_EQ(units[i]->column, scan.masterColumns[i]) << "unit " << i;
    }
}

void WriteCatchment(const SharedDir& dir, const std::string& standardGrids, const std::string& spinUp)
{
    dir.Write("zones.asc", AsciiGrid(Cells(Zone)));
    dir.Write("height.asc", AsciiGrid(Cells(Height)));
    dir.Write("hru.asc", AsciiGrid(Cells(GivenUnits)));
    dir.Write("control.txt", BaseSections(dir.path) + "[zone_grid]\nzones.asc\n[elevation_model]\nzones.asc\n" +
                                 standardGrids + "[variable_grids]\n0\n" + spinUp);
}

}  // namespace

TEST(ResponseUnitsMpi, ClassifiedUnitsAreNumberedAsInOneScanOfTheWholeGrid)
{
    SharedDir dir;
    WriteCatchment(dir, "[standard_grids]\n1\nheight.asc height 0\n",
                   "[SpinUp]\n1 switch\n0 no pre-SpinUp\n4 repeats\n1 grid\nheight 10 none\n");
    Startup startup(dir);
    ASSERT_EQ(startup.CodeOfRunThrough(19), 0) << startup.Console();
    int spinUpSwitch = 0, preSpinUp = 0, repeats = 0;
    std::vector<HRUEntry*> units;
    startup.settings.CreateHRUs(spinUpSwitch, preSpinUp, repeats, units);
    EXPECT_EQ(spinUpSwitch, 1);
    EXPECT_EQ(preSpinUp, 0);
    EXPECT_EQ(repeats, 4);

    const OneScan expected = Classified();
    ExpectOneScanList(units, expected);
    FreeHRUEntries(units);
    MPI_Barrier(MPI_COMM_WORLD);
    if (WorldRank() != 0) return;

    double** owners = startup.settings.MPIRegions;
    char suffix[16];
    for (int p = 0; p < startup.settings.mpiSize; ++p) {
        std::snprintf(suffix, sizeof suffix, "_%03d", p);
        EXPECT_EQ(ReadAsciiGrid(dir.File(std::string("All_HydrologicResponseUnits") + suffix), Cols),
                  OwnedBy(expected.units, owners, p))
            << "process " << p;
        EXPECT_EQ(ReadAsciiGrid(dir.File(std::string("Master_HydrologicResponseUnits") + suffix), Cols),
                  OwnedBy(expected.masters, owners, p))
            << "process " << p;
    }
    EXPECT_EQ(ReadAsciiGrid(dir.File("All_HydrologicResponseUnits"), Cols), expected.units);
    EXPECT_EQ(ReadAsciiGrid(dir.File("Master_HydrologicResponseUnits"), Cols), expected.masters);
}

TEST(ResponseUnitsMpi, AGivenUnitGridIsRenumberedAsInOneScanOfTheWholeGrid)
{
    SharedDir dir;
    WriteCatchment(dir, "[standard_grids]\n1\nhru.asc HydrologicResponseUnits 0\n",
                   "[SpinUp]\n1 switch\n0 no pre-SpinUp\n2 repeats\n0 grids\n");
    Startup startup(dir);
    ASSERT_EQ(startup.CodeOfRunThrough(19), 0) << startup.Console();
    int spinUpSwitch = 0, preSpinUp = 0, repeats = 0;
    std::vector<HRUEntry*> units;
    startup.settings.CreateHRUs(spinUpSwitch, preSpinUp, repeats, units);
    EXPECT_EQ(repeats, 2);

    const OneScan expected = Renumbered();
    EXPECT_EQ(expected.keys.size(), 5u) << "the dummy, three codes and the hole";
    ExpectOneScanList(units, expected);
    FreeHRUEntries(units);
    MPI_Barrier(MPI_COMM_WORLD);
    if (WorldRank() != 0) return;
    EXPECT_EQ(ReadAsciiGrid(dir.File("All_HydrologicResponseUnits"), Cols), expected.units);
    EXPECT_EQ(ReadAsciiGrid(dir.File("MasterHydrologicResponseUnits"), Cols), expected.masters);
}

}  // namespace spinup_mpi_test
}  // namespace
