// The spline methods 7 and 8, the precipitation correction of stations and grid and a
// two-input regional superposition on a catchment of 200 x 150 cells, ten hourly steps.
// Writes the result grids after steps 5 and 10 and the statistics into the directory
// KELVO_METEO_OUTPUT (a shared temporary directory without it); correction_layouts.sh compares
// them over process and thread counts.
#include <gtest/gtest.h>
#include <mpi.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "evaporation/interception_fixture.h"
#include "meteo/interpolation/meteo_interpolation.h"
#include "meteo/precipitation_correction.h"
#include "meteo/superposition/regional_superposition.h"
#include "support/mpi_world.h"

namespace {

// Rank 0 turns four station formulas and a control text into files; every process then builds a
// catchment, three interpolators, a superposition and a precipitation correction from them and
// steps through ten hours. Each hour the interpolators fill their result grids, the superposition
// mixes temperature and wind from these, and the correction acts on the stations before the
// interpolation or on the grid after it. Results are gathered on rank 0, so all processes have to
// make the same calls in the same order. File names are relative, which ties the modules to the
// working directory.
constexpr int Rows = 200, Columns = 150, Steps = 10;
constexpr double Cellsize = 100.0;
constexpr double Nodata = kelvotest::InterceptionCatchment::Nodata;

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path) << text;
}

// A mesh of 6 columns x 8 rows of stations over the raster, shifted a little from node to
// node; the values follow f(station, x, y, altitude, hour), station 9 misses steps 3 and 4.
std::string MeshStations(double (*f)(int, double, double, double, int))
{
    std::vector<std::array<double, 3>> s;
    // Station 8k + j + 1 belongs to column k and row j of the mesh. Station 9 has k = 1 and j = 0,
    // which gives x = 300 + 2800 + 40 = 3140, y = 535 and altitude 700 + 450 = 1150. The shifts
    // reach only 80 in x and 35 in y, so rows and columns stay apart.
    for (int k = 0; k < 6; ++k)
        for (int j = 0; j < 8; ++j)
            s.push_back({300.0 + 2800.0 * k + 40.0 * ((j * 3 + k) % 3),
                         500.0 + 2700.0 * j + 35.0 * ((k + j) % 2), 700.0 + 90.0 * ((k * 5 + j * 3) % 11)});
    std::ostringstream text;
    text.precision(10);
    text << "mesh stations\n";
    for (int line = 0; line < 3; ++line) {
        text << "YY MM DD HH";
        for (const auto& p : s) text << " " << p[line == 0 ? 2 : line == 1 ? 0 : 1];
        text << "\n";
    }
    text << "YY MM DD HH";
    for (std::size_t i = 1; i <= s.size(); ++i) text << " S" << i;
    text << "\n";
    for (int h = 0; h < Steps; ++h) {
        text << "2000 1 1 " << h;
        for (std::size_t i = 0; i < s.size(); ++i) {
            double v = f(static_cast<int>(i + 1), s[i][0], s[i][1], s[i][2], h);
            // The gap goes into all four station files, as they share this function. Hour 4 is
            // also one of the two dumped hours, so the first dump is computed without station 9.
            if (i + 1 == 9 && (h == 3 || h == 4)) v = -99999.0;
            text << " " << v;
        }
        text << "\n";
    }
    return text.str();
}

double Temperature(int i, double, double, double z, int h)
{
    return 6.0 - 0.0065 * z + 2.0 * std::sin(1.3 * i + h);
}
// Station 7 (x = 300, y = 16700) in hour 0 gives 2 + 0.03 - 0.835 - 1.474 = -0.279, which the
// lower bound turns into 0.
double Precipitation(int i, double x, double y, double, int h)
{
    return std::max(0.0, 2.0 + 0.0001 * x - 0.00005 * y + 1.5 * std::sin(0.7 * i + 0.5 * h));
}
double Gradient(int i, double, double, double, int h)
{
    return 0.0005 + 0.0001 * std::cos(0.9 * i + h);
}
double Wind(int i, double, double, double, int h)
{
    return 1.0 + 2.0 * std::fabs(std::sin(2.1 * i + 0.3 * h));
}

// The files argument may hold a line break: precipitation passes two file names, so its section is
// one line longer than the others.
std::string Section(const std::string& name, int method, const std::string& files)
{
    return "[" + name + "]\n" + std::to_string(method) + "\n" + files + "\nnone\n" + name +
           "_grid\n0\n1.0\n" + name + ".sta 2001\n9000\n2\n0.5\n50000\n0\n1\n-100\n-100\n500\n500\n0\n";
}

// Has to be called by every process. The other processes' cells stay 0 in each buffer, so the sum
// on rank 0 restores the whole raster, provided no cell is owned twice. Rows and columns count
// from 1, the buffer from 0: row 2, column 3 goes to index 150 + 2 = 152.
void WriteOwnCells(const kelvotest::InterceptionCatchment& world, double** grid, const std::string& name)
{
    std::vector<double> mine(static_cast<std::size_t>(Rows) * Columns, 0.0), all(mine.size(), 0.0);
    for (int r = world.ownFirst; r <= world.ownLast; ++r)
        for (int c = 1; c <= Columns; ++c)
            if (world.Own(r, c)) mine[static_cast<std::size_t>(r - 1) * Columns + (c - 1)] = grid[r][c];
    MPI_Reduce(mine.data(), all.data(), static_cast<int>(mine.size()), MPI_DOUBLE, MPI_SUM, 0,
               MPI_COMM_WORLD);
    if (world.rank == 0)
        std::ofstream(name, std::ios::binary)
            .write(reinterpret_cast<const char*>(all.data()),
                   static_cast<std::streamsize>(all.size() * sizeof(double)));
}

kelvotest::InterceptionCatchment::Options Options()
{
    kelvotest::InterceptionCatchment::Options o;
    o.rows = Rows;
    o.columns = Columns;
    o.distributed = true;
    o.skipGrids = {"precipitation", "temperature", "wind_speed"};
    return o;
}

TEST(CorrectionLayouts, SplinesCorrectionAndSuperpositionFillTheirGrids)
{
    const char* target = std::getenv("KELVO_METEO_OUTPUT");
    kelvotest::SharedTempDir shared;
    const std::string dir = target ? std::string(target) : shared.path();
    const int rank = kelvotest::WorldRank();
    if (rank == 0) {
        std::filesystem::create_directories(dir);
        WriteText(dir + "/temperature.txt", MeshStations(Temperature));
        WriteText(dir + "/precipitation.txt", MeshStations(Precipitation));
        WriteText(dir + "/gradient.txt", MeshStations(Gradient));
        WriteText(dir + "/wind.txt", MeshStations(Wind));
        // In both regions the two weights add up to 1: 0.25 + 0.75 in region 1 and 0.8 + 0.2 in
        // region 2. The first input separates its lists by commas, the second by blanks, so both
        // spellings are parsed.
        const std::string control =
            Section("temperature", 7, "temperature.txt") +
            Section("precipitation", 8, "precipitation.txt\ngradient.txt") +
            Section("wind_speed", 1, "wind.txt") +
            "[precipitation_correction]\n1\n0.5\n1.03\n0.02\n1.15\n0.12\n"
            "[RegionalSuperposition]\n1\n60\nNumberOfEntities = 1;\n"
            "mix {\n entityinputgrid = temperature; regions = 1, 2; weights = 0.25, 0.8;\n"
            " entityinputgrid = wind_speed; regions = 1 2; weights = 0.75 0.2;\n"
            " outputgrid = mix_grid; writecode = 0; outputtable = mix.sta; statcode = 2001;\n}\n[end]\n";
        WriteText(dir + "/run.ctl", control);
    }
    // The other processes may enter the directory only once rank 0 has made it and written the
    // files.
    MPI_Barrier(MPI_COMM_WORLD);
    const std::filesystem::path home = std::filesystem::current_path();
    std::filesystem::current_path(dir);

    kelvotest::InterceptionCatchment world(dir, Options());
    const auto in = [&world](int r, int c) { return world.In(r, c); };
    world.Add("RelCellArea", [in](int r, int c) { return in(r, c) ? 1.0 : Nodata; });
    // Coordinates are cell centres, with rows counted from the top: column 1 has x = 50, row 1 has
    // y = 19950.
    world.Add("CoordX", [](int, int c) { return (c - 0.5) * Cellsize; });
    world.Add("CoordY", [](int r, int) { return (Rows - r + 0.5) * Cellsize; });
    if (!world.Grid("MPIRegions"))
        world.Add("MPIRegions", [in](int r, int c) { return in(r, c) ? 0.0 : Nodata; });
    // Region 1 west, 2 east, blended over the ten columns around column 75.
    const auto share = [](int c) { return std::min(1.0, std::max(0.0, (80.0 - c) / 10.0)); };
    // The region with the larger share comes first, so its weight is at least 0.5. Column 73 has
    // share 0.7 and gets region 1 with 0.7 and region 2 with 0.3; column 76 has share 0.4 and gets
    // region 2 with 0.6 and region 1 with 0.4. Column 75 is a tie and goes to region 1.
    world.Add("regression_regions", [share](int, int c) { return share(c) >= 0.5 ? 1.0 : 2.0; });
    world.Add("regression_weights1",
              [share](int, int c) { return share(c) >= 0.5 ? share(c) : 1.0 - share(c); });
    world.Add("regression_regions2", [share](int, int c) { return share(c) >= 0.5 ? 2.0 : 1.0; });
    world.Add("regression_weights2",
              [share](int, int c) { return share(c) >= 0.5 ? 1.0 - share(c) : share(c); });
    // Indexed by region code, so it needs maxRegionCode + 1 = 3 entries. The settings only point
    // to this local array, which has to live as long as they are used.
    int rankOfCode[3] = {0, 1, 2};
    SubModelSettings& s = world.settings;
    s.startDay = s.startMonth = 1;
    s.startYear = 2000;
    s.endDay = 1, s.endMonth = 1, s.endYear = 2000, s.endHour = Steps - 1;
    s.stepDivisor = 1;
    s.controlFile = "run.ctl";
    s.min_to_int_end = 60.0;
    s.regionCount = 2;
    s.maxRegionCode = 2;
    s.regionIndexOfCode = rankOfCode;

    std::vector<std::unique_ptr<MeteoInterpolation>> interpolators;
    // Entry 0 is a placeholder in both lists, so the modules are numbered 1 to 3 and the
    // correction is given 3, not 4. The raw pointers stay valid while interpolators grows, since
    // only its unique_ptrs move.
    std::vector<MeteoInterpolation*> table{nullptr};
    std::vector<std::string> names{""};
    for (const char* name : {"temperature", "precipitation", "wind_speed"}) {
        int code = 0;
        const int index = ModelObject::FirstFreeEntry(world.memory.entries());
        interpolators.push_back(std::make_unique<MeteoInterpolation>(code, world.log.get(), &world.registry,
                                                                     StatisticRegistry::Capacity, name, s, index));
        ASSERT_EQ(code, 0) << name << world.console.str();
        table.push_back(interpolators.back().get());
        names.push_back(name);
    }
    int code = 0;
    RegionalSuperposition superposition(code, world.log.get(), &world.registry, StatisticRegistry::Capacity,
                                        "RegionalSuperposition", s);
    PrecipitationCorrection correction(code, world.log.get(), table.data(), names, s.controlFile, 3, s);
    ASSERT_EQ(code, 0) << world.console.str();
    ASSERT_FALSE(correction.gridMode);
    ASSERT_EQ(superposition.entities.size(), 1u);
    correction.SetMaxElevation(1800.0);

    double** precipitation = interpolators[1]->resultGrid;
    for (int h = 0; h < Steps; ++h) {
        if (h > 0)
            for (auto& m : interpolators) m->ReadNextRecord();
        // Even steps correct the stations, odd steps the grid (as with an active superposition).
        if (h % 2 == 0) correction.CorrectStations();
        // Corrected station values have to be in place before this call, whereas the grid
        // correction needs the grid that it fills. The superposition follows because it reads this
        // hour's temperature and wind.
        for (auto& m : interpolators) m->InterpolateTimeStep(h, 1, 1, 2000);
        superposition.RunTimeStep(h, 1, 1, 2000);
        if (h % 2 == 1) correction.CorrectGrid();
        superposition.WriteResults();
        // Hour 4 is an even step and hour 9 an odd one, so the two dumps, with suffixes 5 and 10,
        // cover both the correction of the stations and that of the grid.
        if (h == 4 || h == Steps - 1) {
            for (auto& m : interpolators)
                WriteOwnCells(world, m->resultGrid, m->ModuleName + "_" + std::to_string(h + 1));
            WriteOwnCells(world, superposition.entities[0]->ResultGrid(), "mix_" + std::to_string(h + 1));
        }
    }
    // The stations form a mesh of 8 rows and 6 columns; every own cell has a value.
    EXPECT_EQ(interpolators[0]->mesh.R, 8);
    EXPECT_EQ(interpolators[0]->mesh.C, 6);
    EXPECT_TRUE(interpolators[0]->splines);
    for (int r = world.ownFirst; r <= world.ownLast; ++r)
        for (int c = 1; c <= Columns; ++c)
            if (world.Own(r, c)) {
                EXPECT_NE(interpolators[0]->resultGrid[r][c], Nodata);
                // Not implied by the station values: a spline can swing below zero between
                // stations that are all at or above it.
                EXPECT_GE(precipitation[r][c], 0.0);
            }

    for (auto& m : interpolators) m->FlushStatistics();
    superposition.FlushStatistics();
    superposition.DeleteModule();
    correction.DeleteModule();
    for (auto& m : interpolators) m->DeleteModule();
    interpolators.clear();
    // All processes have to be done with the files before rank 0 looks for them.
    MPI_Barrier(MPI_COMM_WORLD);
    std::filesystem::current_path(home);
    if (rank == 0) {
        for (const char* name : {"temperature", "precipitation", "wind_speed", "mix"})
            EXPECT_TRUE(std::filesystem::exists(dir + "/" + name + ".sta")) << name;
    }
}

}  // namespace
