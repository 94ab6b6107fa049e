// The derived grids of a start-up on 1 to 4 processes are byte for byte the files one
// process writes: cell sizes from a given relative cell area (so that the coordinates add up
// cells of different sizes), coordinates, slope and aspect of an elevation model with holes,
// and the maximum elevation.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <mpi.h>
#include <string>
#include <vector>

#include "startup_fixture.h"

namespace {
namespace derived_grids_mpi_test {

namespace {

using namespace startup_fixture;

// 11 rows cannot be shared equally among 2, 3 or 4 processes, so the runs also cover blocks of
// unequal height.
constexpr int Rows = 11, Cols = 9;

// The catchment has an uneven edge and one hole at row 6, column 5. Row 1 is empty, row 2 holds
// columns 2 to 5, and row 11 starts at column 4, so the valid range differs from row to row.
double Zone(int r, int c)
{
    if (c == 1 || r == 1 || (r == 2 && c > 5) || (r == Rows && c < 4) || (r == 6 && c == 5)) return Nodata;
    return r < 5 ? 3.0 : 8.0;
}
double Elevation(int r, int c)
{
    // Holes outside the catchment, beside its cells: a hole inside it is refused at the start-up.
    if ((r == 2 && c == 6) || (r == Rows && c == 2) || (r == 6 && c == 5)) return Nodata;
    // The sine term makes the slope change from cell to cell, so that a wrong neighbour at a block
    // border would show in the result.
    return 1500.0 + 37.0 * r - 13.0 * c + 25.0 * std::sin(0.7 * r * c);
}
// Gives areas from 0.5 to 1.25 in steps of 0.125, for example 1.0 in row 1, column 1. Such values
// are exact in binary.
double Area(int r, int c) { return 0.5 + 0.125 * ((r * 3 + c) % 7); }

// The functions count rows and columns from 1, the raster from 0. The parameter is a plain
// function pointer, so only a lambda without captures fits.
Raster Cells(double (*value)(int, int))
{
    Raster cells(Rows, std::vector<double>(Cols));
    for (int r = 1; r <= Rows; ++r)
        for (int c = 1; c <= Cols; ++c) cells[r - 1][c - 1] = value(r, c);
    return cells;
}

// The first group belongs to files named after the zone grid, the second to files named after the
// elevation model.
const char* const Suffixes[] = {".$csx", ".$csy", ".$cx", ".$cy"};
const char* const ElevationSuffixes[] = {".$sl", ".$ex"};

// Rank 0 alone derives the same grids as a single process from the same input files.
class OneProcess {
public:
    OneProcess(const ModelSettings& model, const SharedDir& input, const std::string& output) : directory(output + "/")
    {
        s.nrows = model.nrows;
        s.ncols = model.ncols;
        s.xllcorner = model.xllcorner;
        s.yllcorner = model.yllcorner;
        s.cellsize = model.cellsize;
        s.nodata = model.nodata;
        s.firstRow = 1;
        s.lastRow = Rows;
        s.mpiRank = 0;
        s.mpiSize = 1;
        // Must agree with the control file of the parallel run, because the files are compared
        // byte for byte.
        s.WriteDoubleGrids = 1;
        // Keeps a pointer into directory, so that string must not change or move while the
        // settings are in use.
        s.DefaultOutputDirectory = directory.c_str();
        // The grids are read back from the files and not taken from the functions, so both runs
        // start from the same values after their passage through text.
        Add(1, "[zone_grid]", "zones.asc", ReadAsciiGrid(input.File("zones.asc"), Cols));
        Add(2, "[elevation_model]", "dem.asc", ReadAsciiGrid(input.File("dem.asc"), Cols));
        s.RelCellArea = Add(3, "RelCellArea", "area.asc", ReadAsciiGrid(input.File("area.asc"), Cols));
        // Each row gets its first and last catchment column. An empty row keeps 0 and -1, so a
        // loop from first to last runs no turn. Row 2 gets 2 and 5; row 6 gets 2 and 9, with the
        // hole at column 5 inside the range.
        ranges.reset(new int[Rows + 1][2]);
        for (int r = 0; r <= Rows; ++r) {
            ranges[r][0] = 0;
            ranges[r][1] = -1;
            for (int c = 1; r > 0 && c <= Cols; ++c)
                if (Zone(r, c) != Nodata) {
                    // The last column is still -1 only at the first valid cell of the row, so the
                    // start is set once while the end moves on.
                    if (ranges[r][1] < 0) ranges[r][0] = c;
                    ranges[r][1] = c;
                }
        }
        s.rowColumnRanges = ranges.get();
        // The cell sizes have to come first, since the coordinates are sums over them.
        s.CheckCellSizes();
        s.CreateCoordGrids();
        maximum = s.GlobalGridMax(2);
        s.CalcSlopeAspect();
    }
    ~OneProcess()
    {
        GridEntry* entries = table.entries();
        // Also frees the grids that the calculations registered themselves, beside the three from
        // Add.
        for (int i = 1; i < GridMemoryTable::GridMemorySize - 1; ++i)
            s.free_matrix(entries[i].grid, entries[i].firstRow, entries[i].lastRow, 1, Cols, Rows);
    }
    // A copy would free the same grids a second time.
    OneProcess(const OneProcess&) = delete;
    OneProcess& operator=(const OneProcess&) = delete;

    std::string directory;
    double maximum = 0.0;

private:
    double** Add(int index, const char* identifier, const char* file, const Raster& cells)
    {
        double** grid = s.matrix(1, Rows, 1, Cols, Rows);
        for (int r = 1; r <= Rows; ++r)
            for (int c = 1; c <= Cols; ++c) grid[r][c] = cells[r - 1][c - 1];
        s.RegisterGrid(index, file, grid, nullptr, 0, identifier, 0, 1, Rows);
        return grid;
    }

    kelvotest::LogCapture capture;
    GridMemoryTable table;
    StatisticRegistry registry;
    int code = -1;
    // Built from the members above it, which must therefore stay declared before it.
    ModelSettings s{code, &capture.log, capture.dir.file("control.txt"), &registry, 10, 1, table.entries()};
    std::unique_ptr<int[][2]> ranges;
};

}  // namespace

TEST(DerivedGridsMpi, EveryDerivedGridIsTheFileOneProcessWrites)
{
    SharedDir dir;
    dir.Write("zones.asc", AsciiGrid(Cells(Zone)));
    dir.Write("dem.asc", AsciiGrid(Cells(Elevation)));
    dir.Write("area.asc", AsciiGrid(Cells(Area)));
    std::string control = BaseSections(dir.path) +
                          "[zone_grid]\nzones.asc\n[elevation_model]\ndem.asc\n[standard_grids]\n1\narea.asc RelCellArea 0\n"
                          "[variable_grids]\n0\n";
    // 19 is the length of the text replaced. The line must occur in the base sections: if find
    // fails, replace throws std::out_of_range.
    control.replace(control.find("WriteAsciiGrids = 1"), 19, "WriteDoubleGrids = 1");
    dir.Write("control.txt", control);
    Startup startup(dir);
    ASSERT_EQ(startup.CodeOfRunThrough(19), 0) << startup.Console();
    const double maximum = startup.settings.maxElevation;
    // Rank 0 reads files to which the other processes may still be writing, so all of them must
    // have finished their steps first.
    MPI_Barrier(MPI_COMM_WORLD);
    if (WorldRank() != 0) return;

    kelvotest::TempDir reference;
    // The constructor does the whole calculation, so the reference files are there once this line
    // is done.
    const OneProcess one(startup.settings, dir, reference.path());
    // Compared without tolerance: a maximum taken over several processes is one of the input
    // values and is not rounded on the way.
    EXPECT_EQ(maximum, one.maximum);
    auto compare = [&](const std::string& stem, const char* suffix) {
        const std::string expected = kelvotest::ReadFile(one.directory + stem + suffix);
        const std::string written = kelvotest::ReadFile(dir.File(stem + suffix));
        // Two empty texts would compare as equal, so an empty reference must fail by itself.
        EXPECT_FALSE(expected.empty()) << stem << suffix;
        // Comparing inside EXPECT_TRUE keeps the contents of both files out of the failure
        // message.
        EXPECT_TRUE(written == expected) << stem << suffix << " differs from the one-process file";
    };
    for (const char* suffix : Suffixes) compare("zones", suffix);
    for (const char* suffix : ElevationSuffixes) compare("dem", suffix);
    ExpectLogged(startup, "make_Slope_and_Aspect...");
}

TEST(StartupMpi, TheStepsRunInTheirOrderAndTheLandUseGridBecomesTheFirstLayerWithItsParameterGrids)
{
    SharedDir dir;
    dir.Write("zones.asc", AsciiGrid(Cells(Zone)));
    // Near 400 m, where the fix-point days of the land uses keep their table values.
    dir.Write("dem.asc", AsciiGrid(Cells([](int r, int c) { return 400.0 + (r + c) % 3; })));
    dir.Write("landuse.asc", AsciiGrid(Cells([](int r, int) { return r < 6 ? 7.0 : 1.0; })));
    dir.Write("soil.asc", AsciiGrid(Cells([](int, int) { return 3.0; })));
    dir.Write("control.txt", BaseSections(dir.path) +
                                 "[zone_grid]\nzones.asc\n[elevation_model]\ndem.asc\n[standard_grids]\n3\n"
                                 "landuse.asc landuse 0\nsoil.asc soil_types 0\n"
                                 "albedo albedo fillcode = 0; readcode = 0; defaultValue = 0.2;\n"
                                 "[variable_grids]\n0\n[region_transition_distance]\n100\n");
    Startup startup(dir);
    ASSERT_EQ(startup.CodeOfRunThrough(23), 0) << startup.Console();
    ModelSettings& settings = startup.settings;
    // An index of 0 means that no grid has this name: the grid is now found as landuse1, the first
    // layer.
    EXPECT_EQ(settings.FindGrid("landuse", true), 0);
    const int layer = settings.FindGrid("landuse1", true);
    ASSERT_NE(layer, 0);
    EXPECT_EQ(settings.landuseLayerCount, 1);
    // Two elements for one layer, because layer numbers start at 1.
    ASSERT_EQ(settings.landuseLayers.size(), 2u);
    EXPECT_EQ(settings.landuseLayers[1], startup.Entry(layer).grid);
    const int r = settings.firstRow, c = settings.rowColumnRanges[r][1];
    // Each process looks at a cell in its own first row. Code 7, in rows 1 to 5, has the index 2,
    // and code 1, from row 6 on, has the index 1.
    EXPECT_EQ(startup.Entry(layer).grid[r][c], r < 6 ? 2.0 : 1.0);
    EXPECT_EQ(startup.Entry(settings.FindGrid("soil_types", true)).grid[r][c], 1.0);
    for (const char* identifier : {"root_depth1", "leaf_area_index1", "VegetationDuration1", "SurfaceEvaporationResistance",
                                   "CellSizeX", "CoordY", "slope_aspect"})
        EXPECT_NE(settings.FindGrid(identifier, true), 0) << identifier;
    if (WorldRank() != 0) return;
    const std::string log = startup.Console();
    std::size_t at = 0;
    for (const char* entry : {"before reading variable grids", "Checking cell sizes for variable Cells...",
                              "1.: checking codes in land use grid", "generateMultiLayerParameterGrids...", "...ok",
                              "check_SOIL_Codes...", "1.: checking soil type codes", "...ok",
                              "make_nFK_kWert_and_Na...", "...ok", "make_Slope_and_Aspect...",
                              "calculating the lokal topography", "...ok", "check_ice_firn_grid...",
                              "ice-grid not found in memory", "...ok", "MakeRegionWeightGrids...", "...ok",
                              "GetCouplingParameters...", "...ok"}) {
        // The search starts behind the previous hit, so the entries must appear in this order, and
        // each "...ok" is matched by one that comes after the step named before it. Other lines
        // may stand between them.
        const std::size_t found = log.find(entry, at);
        ASSERT_NE(found, std::string::npos) << "missing after position " << at << ": " << entry << "\n" << log;
        at = found + 1;
    }
}

}  // namespace derived_grids_mpi_test
}  // namespace
