// The radiation correction on 1 to 4 processes: rank 0 traces the shadows of the whole raster
// and every process receives those of its own cells, so that each cell's shadow and factor
// are those of the whole raster, whatever the number of processes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <mpi.h>

#include "evaporation/radiation_correction.h"
#include "evaporation/terrain_shading.h"
#include "setup/startup_fixture.h"

namespace {
namespace radiation_correction_mpi_test {

namespace {

using namespace startup_fixture;

constexpr int Rows = 9, Cols = 10;

// Rows and columns count from 1. One hole lies in the corner, the other directly south of the
// block's western end, amid catchment cells.
bool Inside(int r, int c) { return !((r == 1 && c == 1) || (r == 5 && c == 3)); }
// Flat at 1000 m with a 2000 m wall along the south edge and a 1300 m block in the middle.
double Height(int r, int c)
{
    if (r == Rows) return 2000.0;
    return r == 4 && c >= 3 ? 1300.0 : 1000.0;
}

// The callback gets 1-based indices while the raster is 0-based, so value(1, 1) lands in
// cells[0][0].
Raster Cells(double (*value)(int, int))
{
    Raster cells(Rows, std::vector<double>(Cols));
    for (int r = 1; r <= Rows; ++r)
        for (int c = 1; c <= Cols; ++c) cells[r - 1][c - 1] = value(r, c);
    return cells;
}

// Active, 60-minute steps, method 2, no grids written, scaling 1.0. One step and one splitting
// give a single sun position per call, so the angles left in the module describe the whole step.
const std::string Section =
    "[radiation_correction]\n1\n60\n2 method\nct.asc\n0\n1.0\nrc.asc\n0\nsh.asc\n0\n1 N\n1 S\n";

TEST(RadiationCorrectionMpi, EveryProcessGetsTheShadowsOfTheWholeRasterForItsCells)
{
    SharedDir dir;
    dir.Write("zones.asc", AsciiGrid(Cells([](int r, int c) { return Inside(r, c) ? 1.0 : Nodata; })));
    dir.Write("dem.asc", AsciiGrid(Cells(Height)));
    // Level cells: the factor is 1 in the sun and 0 in shadow.
    dir.Write("flat.asc", AsciiGrid(Cells([](int, int) { return 0.0; })));
    std::string control = BaseSections(dir.path) +
                          "[zone_grid]\nzones.asc\n[elevation_model]\ndem.asc\n[standard_grids]\n2\n"
                          "flat.asc slope_angle 0\nflat.asc slope_aspect 0\n[variable_grids]\n0\n"
                          "[region_transition_distance]\n100\n";
    // The header's 22 characters plus "\n0\n" make the 25 replaced, so the inactive section gives
    // way entirely to the active one. Text that is not found would make replace throw.
    control.replace(control.find("[radiation_correction]\n0\n"), 25, Section);
    dir.Write("control.txt", control);
    Startup startup(dir);
    ASSERT_EQ(startup.CodeOfRunThrough(30), 0) << startup.Console();
    ModelSettings& s = startup.settings;

    // A stand-in temperature of 10 degC on the own rows.
    MemoryHandling memory;
    double** temperature = memory.matrix(s.firstRow, s.lastRow, 1, Cols, Rows);
    for (int r = s.firstRow; r <= s.lastRow; ++r)
        for (int c = 1; c <= Cols; ++c) temperature[r][c] = 10.0;
    // Takes the first entry without an identifier; the same index releases the grid at the end.
    int index = 1;
    while (startup.Entry(index).identifier) ++index;
    // Must precede the module's construction, which looks up the temperature grid in the table it
    // shares through gridMemory.
    s.RegisterGrid(index, "temperature", temperature, nullptr, 0, "temperature", 0, s.firstRow, s.lastRow);

    SubModelSettings settings;
    settings.controlFile = dir.File("control.txt");
    settings.cellsize = s.cellsize;
    settings.nodata = s.nodata;
    settings.gridMemory = startup.table.entries();
    settings.zoneIndexOfCode = s.zoneIndexOfCode;
    settings.zoneTable = s.zoneTable;
    settings.zoneCount = s.zoneCount;
    settings.rowColumnRanges = s.rowColumnRanges;
    settings.ncols = s.ncols;
    settings.nrows = s.nrows;
    settings.firstRow = s.firstRow;
    settings.lastRow = s.lastRow;
    settings.latitude = 37.5;
    settings.longitude = -105.0;
    // Equal to the longitude, so the clock needs no shift for the distance from the meridian.
    settings.referenceMeridian = -105.0;
    settings.DefaultOutputDirectory = s.DefaultOutputDirectory;
    int code = -1;
    RadiationCorrection module(code, &startup.capture.log, nullptr, 0, "radiation_correction", settings);
    ASSERT_EQ(code, 0) << startup.Console();
    // Rank 0 holds shadow rows 1 to 9 because it traces for everyone; the others hold just their
    // own rows.
    EXPECT_EQ(module.shadowFirstRow, WorldRank() == 0 ? 1 : s.firstRow);
    EXPECT_EQ(module.shadowLastRow, WorldRank() == 0 ? Rows : s.lastRow);

    // Winter afternoons, with the sun in the south-west and low.
    int shadedCells = 0, litCells = 0;
    for (const long hour : {13L, 15L}) {
        module.RunTimeStep(hour, 21, 12, 2020);
        std::vector<double> height(Rows * Cols);
        // Row-major and 0-based: cell (2,1) is element 10. Minus infinity keeps cells outside the
        // catchment below any sun ray, so they cast no shadow.
        for (int r = 1; r <= Rows; ++r)
            for (int c = 1; c <= Cols; ++c)
                height[(r - 1) * Cols + (c - 1)] = Inside(r, c) ? Height(r, c) : -std::numeric_limits<double>::infinity();
        std::vector<unsigned char> expected(height.size(), 0);
        // Each process traces the full raster itself, using the sun angles that RunTimeStep has
        // just set.
        TraceShadows({Rows, Cols, 100.0, height.data()}, module.sunAzimuth, module.sunElevation, expected.data());
        for (int r = s.firstRow; r <= s.lastRow; ++r)
            for (int c = 1; c <= Cols; ++c) {
                // A process's row range may include cells of another region; skipping them counts
                // a cell once per hour in the totals, at most 2 * 88 = 176.
                if (!Inside(r, c) || s.MPIRegions[r][c] != WorldRank()) continue;
                const bool shaded = expected[(r - 1) * Cols + (c - 1)] == 1;
                (shaded ? shadedCells : litCells) += 1;
                EXPECT_EQ(module.Shadow[r][c], shaded ? 1.0 : 0.0) << hour << " h, " << r << "," << c;
                EXPECT_NEAR(module.radiationCorrection[r][c], shaded ? 0.0 : 1.0, 1e-12) << r << "," << c;
                // Factor 0 has no logarithm, so a constant replaces it: 10 - 1.6094 * 0.5 =
                // 9.1953. In the sun ln(1) = 0 leaves 10.
                EXPECT_NEAR(module.correctedTemperature[r][c], shaded ? 10.0 - 1.6094 * 0.5 : 10.0, 1e-12);
            }
    }
    int counts[2] = {shadedCells, litCells}, totals[2] = {0, 0};
    // One process may own no shaded or no lit cells, so the minimum counts apply to the sums. The
    // EXPECT checks above do not return, so a mismatch still lets its process reach this
    // collective call.
    MPI_Allreduce(counts, totals, 2, MPI_INT, MPI_SUM, MPI_COMM_WORLD);
    EXPECT_GT(totals[0], 10) << "the wall shades the cells north of it";
    EXPECT_GT(totals[1], 10);

    // The module goes first, while the temperature grid it uses still exists; then the table entry
    // is released, and last the memory is freed with the bounds it was allocated with.
    module.DeleteModule();
    s.ReleaseGrid(index);
    memory.free_matrix(temperature, s.firstRow, s.lastRow, 1, Cols, Rows);
    // Keeps dir alive on every process until all have finished with the shared files.
    MPI_Barrier(MPI_COMM_WORLD);
}

}  // namespace

}  // namespace radiation_correction_mpi_test
}  // namespace
