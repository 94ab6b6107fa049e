// The standard grids on any number of processes: grids made from a default value, zonal
// statistics of the own cells without nodata, and the periodic re-reading from dated files
// with the return of a grid that is not persistent.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "setup/startup_fixture.h"

namespace {
namespace standard_grids_mpi_test {

namespace {

using namespace startup_fixture;

constexpr double N = Nodata;

// Builds the path from the location of this source file, two directories up from tests/setup, so
// the result does not depend on the working directory but needs the source tree at run time.
std::string ExampleFile(const std::string& name)
{
    const std::string source = __FILE__;
    return source.substr(0, source.rfind('/')) + "/../../examples/cucharas/" + name;
}

// The values of the last line of a statistics file (after its four date columns).
std::vector<double> LastStatisticLine(const std::string& path)
{
    // Keeps the last line that is not empty, so a trailing blank line does not hide the values. An
    // empty file gives an empty vector, which the size checks of the callers then report.
    std::istringstream lines(kelvotest::ReadFile(path));
    std::string line, last;
    while (std::getline(lines, line))
        if (!line.empty()) last = line;
    std::istringstream fields(last);
    std::vector<double> values;
    std::string field;
    // k counts the columns from 0, so the first value kept is the fifth column; a line with twelve
    // columns gives eight values.
    for (int k = 0; fields >> field; ++k)
        if (k >= 4) values.push_back(std::stod(field));
    return values;
}

// Every own cell of the grid holds the expected value of its zone cell, every cell outside
// the catchment nodata.
void ExpectOwnCells(Startup& startup, const char* identifier, const Raster& zones, double value)
{
    // The assertions in this helper end only the helper, not the calling test. An index of 0 or
    // below is treated as grid not found.
    const int index = startup.IndexOf(identifier);
    ASSERT_GT(index, 0) << identifier;
    const GridEntry& entry = startup.Entry(index);
    const ModelSettings& settings = startup.settings;
    // Only the rows that this process holds are visited. Grid rows and columns count from 1 while
    // the raster counts from 0, hence the - 1 in the raster indices.
    for (long r = entry.firstRow; r <= entry.lastRow; ++r)
        for (int c = 1; c <= settings.ncols; ++c) {
            // Nodata is tested before ownership, so cells outside the catchment are checked in
            // every held row. Catchment cells of other processes are left unchecked, because their
            // content is not part of what the test promises.
            if (zones[r - 1][c - 1] == N) {
                ASSERT_EQ(entry.grid[r][c], N) << identifier << " row " << r << " column " << c;
            } else if (settings.MPIRegions[r][c] == settings.mpiRank) {
                ASSERT_EQ(entry.grid[r][c], value) << identifier << " row " << r << " column " << c;
            }
        }
}

}  // namespace

TEST(StandardGridsOnProcesses, CucharasZoneMeansSkipNodataAndEqualThoseOfTheGridFile)
{
    SharedDir dir;
    const Raster zones = ReadAsciiGrid(ExampleFile("cucharas_zones100.asc"), 226);
    Raster holes = ReadAsciiGrid(ExampleFile("cucharas_dem100.asc"), 226);
    // Every fifth catchment cell loses its elevation; the independent zone means skip them.
    std::map<int, double> sums, counts;
    // Counts catchment cells only, in scan order, so cells outside the catchment do not shift
    // which ones lose their elevation: the 5th, 10th, 15th and so on.
    int catchmentCell = 0;
    for (std::size_t r = 0; r < zones.size(); ++r)
        for (std::size_t c = 0; c < zones[r].size(); ++c) {
            if (zones[r][c] == N) continue;
            if (++catchmentCell % 5 == 0) {
                holes[r][c] = N;
                continue;
            }
            // Each remaining cell is added twice, once to its own zone and once to key 0, which
            // collects the whole catchment.
            for (const int zone : {static_cast<int>(zones[r][c]), 0}) {
                sums[zone] += holes[r][c];
                counts[zone] += 1.0;
            }
        }
    dir.Write("holes.asc", AsciiGrid(holes, 484400, 4126500));
    // The grid seven has no input file: with readcode = 0 its cells come from defaultValue. The
    // grid elevation reads the raster with the holes, while the elevation model section keeps the
    // complete one.
    dir.Write("control.txt",
              BaseSections(dir.path) + "[zone_grid]\n" + ExampleFile("cucharas_zones100.asc") +
                  "\n[elevation_model]\n" + ExampleFile("cucharas_dem100.asc") +
                  "\n[standard_grids]\n2\n"
                  "holes.asc elevation fillcode = 0 statfile = elevation.txt statcode = 2001\n"
                  "none seven fillcode = 0 readcode = 0 defaultValue = 7 statfile = seven.txt statcode = 1001\n"
                  "[variable_grids]\n0\n");

    Startup startup(dir);
    startup.RunThrough(8);
    ModelSettings& settings = startup.settings;
    ExpectOwnCells(startup, "seven", zones, 7.0);
    // The control line says none in place of a file name, and the entry is expected to carry the
    // identifier as its file name instead.
    EXPECT_EQ(startup.Entry(startup.IndexOf("seven")).fileName.value_or(""), "seven");

    // The order matters: the statistics are created and reset before the single addition, so the
    // stored means are those of one time step, and the flush has to come before the file is read.
    settings.CreateGridStatistics();
    settings.ResetGridStatistics();
    settings.AddGridStatistics();
    settings.StoreGridStatistics(24, 1, 1, 2020);
    settings.FlushGridStatistics();
    // The return comes after the last statistics call, so all processes take part in those calls
    // and only rank 0 goes on to read the files.
    if (settings.mpiRank != 0) return;
    const std::vector<double> means = LastStatisticLine(dir.File("elevation.txt"));
    // Seven zones in columns 0 to 6, then the catchment in column 7, which is compared with the
    // sums kept under key 0.
    ASSERT_EQ(means.size(), 8u);
    for (int zone = 1; zone <= 7; ++zone) EXPECT_NEAR(means[zone - 1], sums[zone] / counts[zone], 1e-5) << zone;
    EXPECT_NEAR(means[7], sums[0] / counts[0], 1e-5) << "catchment";
    const std::vector<double> seven = LastStatisticLine(dir.File("seven.txt"));
    // The line for seven is expected to hold a single value, unlike the eight of the elevation
    // file, which was requested with another statcode.
    ASSERT_EQ(seven.size(), 1u);
    EXPECT_NEAR(seven[0], 7.0, 1e-9);
}

TEST(StandardGridsOnProcesses, APeriodicGridIsReadOnItsDatesAndRestoredAfterItsSteps)
{
    SharedDir dir;
    // Rank 0 keeps a run-length code of the owners of every row: the rows leave room for it.
    const Raster zones{{N, 1, 1, 1, 2, 2, N, N, N, N, N, N}, {N, 1, 1, 2, 2, 2, N, N, N, N, N, N}};
    // Copies the zone raster and replaces its catchment cells by one value, so each file has the
    // same nodata cells as the zone grid.
    auto filled = [&](double value) {
        Raster grid = zones;
        for (std::vector<double>& row : grid)
            for (double& cell : row)
                if (cell != N) cell = value;
        return AsciiGrid(grid);
    };
    dir.Write("zones.asc", AsciiGrid(zones));
    dir.Write("alb.asc", filled(1));
    // The suffix is year, month, day and hour without separators: 2019031524 is 15 March 2019,
    // hour 24, the arguments of the first ReadPeriodicGrids call below. The values 1, 2 and 3 tell
    // which file a cell came from.
    dir.Write("alb.asc_2019031524", filled(2));
    dir.Write("alb.asc_2019040124", filled(3));
    // All three grids name alb.asc, so the dated files exist for each of them; only albedo is
    // expected to pick them up. Its persistent = 0 2 limits a re-read to two steps.
    dir.Write("control.txt", BaseSections(dir.path) +
                                 "[zone_grid]\nzones.asc\n[elevation_model]\nzones.asc\n[standard_grids]\n3\n"
                                 "alb.asc albedo 0 writecode = 2 periodicity = 1 M 1 persistent = 0 2\n"
                                 "alb.asc weekly 0 periodicity = 1 w 1 writecode = 0 outname = weekly.asc\n"
                                 "alb.asc hourly 0 periodicity = 1 H 2\n"
                                 "[variable_grids]\n0\n");
    Startup startup(dir);
    startup.RunThrough(8);
    ModelSettings& settings = startup.settings;

    // Daily steps from 15 March: re-read on the first step and on 1 April, back to the values
    // as read at start-up at the start of the second step after each.
    struct Step {
        // These are long because the file name below prints them with a long format.
        long day, month;
        double albedo;
    };
    // The file of 15 March holds for the 15th and 16th, then the start value 1 returns from the
    // 17th to the 31st. The file of 1 April holds for two steps in the same way.
    std::vector<Step> steps{{15, 3, 2}, {16, 3, 2}};
    for (long d = 17; d <= 31; ++d) steps.push_back({d, 3, 1});
    for (const Step step : {Step{1, 4, 3}, Step{2, 4, 3}, Step{3, 4, 1}, Step{4, 4, 1}}) steps.push_back(step);
    for (const Step& step : steps) {
        SCOPED_TRACE(std::to_string(step.day) + "." + std::to_string(step.month));
        // Reading comes before writing within a step, so the file of a day contains the value
        // valid on that day. The cells are checked afterwards, which also shows that writing
        // leaves them as they are.
        settings.ReadPeriodicGrids(24, step.day, step.month, 2019);
        settings.WriteStandardGrids(24, step.day, step.month, 2019);
        ExpectOwnCells(startup, "albedo", zones, step.albedo);
        ExpectOwnCells(startup, "weekly", zones, 1.0);
        // Daily steps never advance the hour after the first step.
        ExpectOwnCells(startup, "hourly", zones, 1.0);
    }
    if (settings.mpiRank != 0) return;
    for (const Step& step : steps) {
        char name[64];
        // Month comes before day and both have two digits, then the hour with three: the step of
        // 15 March gives alb_20190315.024.
        std::snprintf(name, sizeof name, "alb_2019%02ld%02ld.024", step.month, step.day);
        const Raster written = ReadAsciiGrid(dir.File(name), 12);
        // Zero-based row 1 and column 3 lie in the catchment; column 0 of that row lies outside
        // and must be written as nodata.
        EXPECT_EQ(written.at(1).at(3), step.albedo) << name;
        EXPECT_EQ(written.at(1).at(0), N) << name;
    }
    EXPECT_FALSE(kelvotest::FileExists(dir.File("weekly.asc"))) << "write code 0 writes nothing";
}

TEST(StandardGridsOnProcesses, ARereadLandUseOrSoilGridHoldsTableIndicesAsAfterTheStartUp)
{
    SharedDir dir;
    const Raster zones{{1, 1, 1, 1, 2, 2, 2, 2, N, N}};
    dir.Write("zones.asc", AsciiGrid(zones));
    dir.Write("lu.asc", AsciiGrid({{7, 7, 7, 7, 7, 7, 7, 7, N, N}}));
    // The dated file alternates the codes 1 and 7, so the re-read can be told from the start grid,
    // which holds 7 throughout.
    dir.Write("lu.asc_2019031524", AsciiGrid({{1, 7, 1, 7, 1, 7, 1, 7, N, N}}));
    dir.Write("soil.asc", AsciiGrid({{3, 3, 3, 3, 3, 3, 3, 3, N, N}}));
    dir.Write("soil.asc_2019031524", AsciiGrid({{3, 3, 3, 3, 3, 3, 3, 3, N, N}}));
    dir.Write("control.txt", BaseSections(dir.path) +
                                 "[zone_grid]\nzones.asc\n[elevation_model]\nzones.asc\n[standard_grids]\n2\n"
                                 "lu.asc landuse 0 periodicity = 1 M 1\n"
                                 "soil.asc soil_types 0 periodicity = 1 M 1\n"
                                 "[variable_grids]\n0\n");
    Startup startup(dir);
    startup.RunThrough(8);
    ModelSettings& settings = startup.settings;
    const int landuse = startup.IndexOf("landuse"), soil = startup.IndexOf("soil_types");
    // The two checks replace the codes read at start-up by table indices: land-use code 7 becomes
    // 2.
    settings.CheckLanduseGrid(landuse);
    settings.CheckSoilCodes(soil);
    ExpectOwnCells(startup, "landuse", zones, 2.0);

    settings.ReadPeriodicGrids(24, 15, 3, 2019);
    const GridEntry& entry = startup.Entry(landuse);
    for (int c = 1; c <= 8; ++c)
        if (settings.MPIRegions[1][c] == settings.mpiRank) {
            // Odd columns hold code 1, which is index 1, and even columns hold code 7, which is
            // index 2. A 7 here would mean that the re-read left the codes unconverted.
            EXPECT_EQ(entry.grid[1][c], c % 2 == 1 ? 1.0 : 2.0) << "land-use index of column " << c;
        }
    // The dated soil file repeats code 3 everywhere, so an index of 1 shows that the conversion
    // was done again after the re-read.
    ExpectOwnCells(startup, "soil_types", zones, 1.0);
}

TEST(StandardGridsOnProcesses, ARereadIrrigationCodesGridHoldsTablePositionsAsAfterTheStartUp)
{
    SharedDir dir;
    const Raster zones{{1, 1, 1, 1, 2, 2, 2, 2, N, N}};
    dir.Write("zones.asc", AsciiGrid(zones));
    dir.Write("irr.asc", AsciiGrid({{12, 12, 12, 12, 12, 12, 12, 12, N, N}}));
    dir.Write("irr.asc_2019031524", AsciiGrid({{11, 12, 11, 12, 11, 12, 11, 12, N, N}}));
    std::string sections = BaseSections(dir.path);
    const std::string off = "[irrigation]\n0\n";
    // If the section were not in the base text, find would give npos and replace would throw, so
    // the test cannot go on with irrigation switched off unnoticed.
    sections.replace(sections.find(off), off.size(),
                     "[irrigation]\n1\n[irrigation_table]\n2\n11 by_suction 3 1 25 4\n12 by_ratio 4 1 0.7\n");
    dir.Write("control.txt", sections +
                                 "[zone_grid]\nzones.asc\n[elevation_model]\nzones.asc\n[standard_grids]\n1\n"
                                 "irr.asc irrigation_codes 0 periodicity = 1 M 1\n"
                                 "[variable_grids]\n0\n");
    Startup startup(dir);
    ModelSettings& settings = startup.settings;
    // Must be set before the start-up runs, because the table is read during it.
    settings.ModelVariant = 2;  // a variant that reads the irrigation table
    startup.RunThrough(8);
    ASSERT_EQ(settings.irrigationSwitch, 1);
    const int index = startup.IndexOf("irrigation_codes");
    settings.CheckIrrigationCodes(index);
    // Code 12 is the second line of the table, hence position 2; code 11 is the first.
    ExpectOwnCells(startup, "irrigation_codes", zones, 2.0);

    settings.ReadPeriodicGrids(24, 15, 3, 2019);
    const GridEntry& entry = startup.Entry(index);
    for (int c = 1; c <= 8; ++c)
        if (settings.MPIRegions[1][c] == settings.mpiRank) {
            EXPECT_EQ(entry.grid[1][c], c % 2 == 1 ? 1.0 : 2.0) << "irrigation table position of column " << c;
        }
}

TEST(StandardGridsOnProcesses, ARereadMultilayerLandUseGridRebuildsTheLayerGrids)
{
    SharedDir dir;
    const Raster zones{{1, 1, 1, 1, 2, 2, 2, 2, N, N}};
    dir.Write("zones.asc", AsciiGrid(zones));
    dir.Write("lu.asc", AsciiGrid({{21, 21, 21, 21, 21, 21, 21, 21, N, N}}));
    dir.Write("lu.asc_2019031524", AsciiGrid({{21, 22, 21, 22, 21, 22, 21, 22, N, N}}));
    // Land-use codes 1 and 7 are table entries 1 and 2.
    dir.Write("control.txt", BaseSections(dir.path) +
                                 "[multilayer_landuse]\n2\n21 forest { Landuse_Layers = 7, 1; }\n"
                                 "22 meadow { Landuse_Layers = 1, -9999; }\n"
                                 "[zone_grid]\nzones.asc\n[elevation_model]\nzones.asc\n[standard_grids]\n1\n"
                                 "lu.asc landuse 0 periodicity = 1 M 1\n"
                                 "[variable_grids]\n0\n");
    Startup startup(dir);
    startup.RunThrough(8);
    ModelSettings& settings = startup.settings;
    settings.CheckLanduseGrid(startup.IndexOf("landuse"));
    // The layer grids landuse1 and landuse2 are looked up only after this call, which creates
    // them.
    settings.CreateLanduseLayerGrids();
    ExpectOwnCells(startup, "landuse1", zones, 2.0);
    ExpectOwnCells(startup, "landuse2", zones, 1.0);

    // CreateLanduseLayerGrids is not called again, so the new layer values checked below must come
    // from the re-read itself.
    settings.ReadPeriodicGrids(24, 15, 3, 2019);
    const GridEntry& landuse = startup.Entry(startup.IndexOf("landuse"));
    const GridEntry& first = startup.Entry(startup.IndexOf("landuse1"));
    const GridEntry& second = startup.Entry(startup.IndexOf("landuse2"));
    for (int c = 1; c <= 8; ++c) {
        if (settings.MPIRegions[1][c] != settings.mpiRank) continue;
        const bool forest = c % 2 == 1;
        // The main grid holds the position in the multilayer table, 1 for code 21 and 2 for code
        // 22, while the layer grids hold land-use indices.
        EXPECT_EQ(landuse.grid[1][c], forest ? 1.0 : 2.0) << "column " << c;
        EXPECT_EQ(first.grid[1][c], forest ? 2.0 : 1.0) << "column " << c;
        EXPECT_EQ(second.grid[1][c], forest ? 1.0 : -9999.0) << "column " << c;
    }
}

}  // namespace standard_grids_mpi_test
}  // namespace
