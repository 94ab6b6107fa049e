// Seven interpolators (methods 1, 3, 4, 5, 9, 11 and 12) on a catchment of 200 x 150 cells with
// 40 stations and hydrologic response units whose masters lie on other processes, ten hourly
// steps. Writes the result grids after steps 5 and 10, the values at points near the stations
// and the statistics into the directory KELVO_METEO_OUTPUT (a shared temporary directory
// without it); interpolation_layouts.sh compares them over process and thread counts.
#include <gtest/gtest.h>
#include <mpi.h>

#include <cmath>
#include <cstdlib>
#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "evaporation/interception_fixture.h"
#include "meteo/interpolation/meteo_interpolation.h"
#include "setup/hru_entry.h"
#include "support/mpi_world.h"

namespace {

// Rank 0 writes stations, regression coefficients, two rasters with their list and a control file;
// every process then builds the catchment with its response units and seven interpolators, one per
// method. Each hour a record is read and every interpolator fills its grid, which is gathered on
// rank 0 after hours 4 and 9. At the end the interpolators are asked for values at points, and
// follower cells are compared with their master cells. Barriers separate the writing of files from
// their reading, and all processes have to make the collective calls in the same order.
constexpr int Rows = 200, Columns = 150, Stations = 40, Steps = 10;
constexpr double Cellsize = 100.0;

struct Station {
    double x, y, altitude;
};

// The stations, from a fixed linear congruential sequence.
std::vector<Station> MakeStations()
{
    // Every process runs the same sequence and so gets the same stations without any exchange. The
    // numbers lie in [0, 1): the first state, 1406932606, gives 0.65515 and thus x = 9827.
    unsigned long state = 12345;
    const auto next = [&state] {
        state = (state * 1103515245UL + 12345UL) % 2147483648UL;
        return static_cast<double>(state) / 2147483648.0;
    };
    std::vector<Station> stations;
    for (int i = 0; i < Stations; ++i) {
        // The draws have to stay in the order x, y, altitude. Whole metres print exactly, so the
        // file holds the very coordinates that the point queries start from.
        const double x = std::round(next() * Columns * Cellsize), y = std::round(next() * Rows * Cellsize);
        stations.push_back({x, y, std::round(600.0 + 1800.0 * next())});
    }
    return stations;
}

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// Temperature-like values falling with altitude; station 7 misses steps 3 and 4, and step 6
// has no valid value at all.
std::string StationFileText(const std::vector<Station>& stations)
{
    std::ostringstream text;
    text.precision(10);
    text << "stations of the layout test\n";
    for (int line = 0; line < 3; ++line) {
        text << "YY MM DD HH";
        for (const Station& s : stations) text << " " << (line == 0 ? s.altitude : line == 1 ? s.x : s.y);
        text << "\n";
    }
    text << "YY MM DD HH";
    for (int i = 1; i <= Stations; ++i) text << " S" << i;
    text << "\n";
    for (int h = 0; h < Steps; ++h) {
        text << "2000 1 1 " << h;
        for (int i = 1; i <= Stations; ++i) {
            const Station& s = stations[static_cast<std::size_t>(i - 1)];
            double v = 14.0 - 0.0065 * s.altitude + 0.8 * std::sin(1.7 * i + 0.9 * h);
            // Hour 4 is dumped later, so the first dump is computed without station 7.
            if ((i == 7 && (h == 3 || h == 4)) || h == 6) v = -99999.0;
            text << " " << v;
        }
        text << "\n";
    }
    return text.str();
}

std::string RegressionFileText()
{
    std::ostringstream text;
    text << "jr mo\n";
    // The leading coefficients drift from hour to hour (12.0 and 9.0 in hour 0, 12.5 and 8.75 in
    // hour 5), so a skipped or repeated record brings other coefficients.
    for (int h = 0; h < Steps; ++h)
        text << "2000 1 1 " << h << " " << 12.0 + 0.1 * h << " -0.006 1000 " << 9.0 - 0.05 * h
             << " -0.003 1800 8.0 -0.0025 0.5 0.00001 -0.00002\n";
    return text.str();
}

// Values run from 0 to 24 in quarters, which text and binary both hold exactly. Cell (1, 1) gets
// 0.25 * 8 = 2 with k = 5 and 0.25 * 14 = 3.5 with k = 11, so the two rasters differ.
std::string AsciiGrid(int k)
{
    std::ostringstream text;
    text << "ncols " << Columns << "\nnrows " << Rows << "\nxllcorner 0\nyllcorner 0\ncellsize " << Cellsize
         << "\nNODATA_value -9999\n";
    for (int r = 1; r <= Rows; ++r) {
        for (int c = 1; c <= Columns; ++c) text << 0.25 * ((r * 3 + c * k) % 97) << " ";
        text << "\n";
    }
    return text.str();
}

std::string Section(const std::string& name, int method, const std::string& inputLine, const std::string& secondLine,
                    const std::string& idw, const std::string& scenario)
{
    return "[" + name + "]\n" + std::to_string(method) + "\n" + inputLine + "\n" + secondLine + "\n" + name +
           "_grid\n0\n1.0\n" + name + ".sta 2001\n9000\n" + idw + "\n-30\n-30\n60\n60\n" + scenario + "\n";
}

// Rank 0 writes the values of every process's own cells, row by row, as raw doubles; the
// other cells hold 0.
void WriteOwnCells(const kelvotest::InterceptionCatchment& world, const MeteoInterpolation& m, const std::string& name)
{
    std::vector<double> mine(static_cast<std::size_t>(Rows) * Columns, 0.0), all(mine.size(), 0.0);
    for (int r = world.ownFirst; r <= world.ownLast; ++r)
        for (int c = 1; c <= Columns; ++c)
            if (world.Own(r, c)) mine[static_cast<std::size_t>(r - 1) * Columns + (c - 1)] = m.resultGrid[r][c];
    MPI_Reduce(mine.data(), all.data(), static_cast<int>(mine.size()), MPI_DOUBLE, MPI_SUM, 0, MPI_COMM_WORLD);
    if (world.rank == 0)
        std::ofstream(name, std::ios::binary)
            .write(reinterpret_cast<const char*>(all.data()), static_cast<std::streamsize>(all.size() * sizeof(double)));
}

// Keeps the catchment and its response units together, because the settings point to the units
// member. An object must therefore not be copied or moved, and it has to outlive the
// interpolators, which are given these settings. It owns the unit entries and frees them in its
// destructor.
class Layout {
public:
    explicit Layout(const std::string& directory)
        : catchment(directory, Options()), dir(directory + "/")
    {
        const auto in = [this](int r, int c) { return catchment.In(r, c); };
        constexpr double Nodata = kelvotest::InterceptionCatchment::Nodata;
        catchment.Add("RelCellArea", [in](int r, int c) { return in(r, c) ? 1.0 : Nodata; });
        // Lower-left corners of the cells: column 1 has x = 0, row 200 has y = 0 and row 1 has y =
        // 19900.
        catchment.Add("CoordX", [](int, int c) { return (c - 1) * Cellsize; });
        catchment.Add("CoordY", [](int r, int) { return (Rows - r) * Cellsize; });
        if (!catchment.Grid("MPIRegions"))
            catchment.Add("MPIRegions", [in](int r, int c) { return in(r, c) ? 0.0 : Nodata; });
        // Units of scattered cells; a unit's master is its first cell in the scan of the raster,
        // so most followers lie on other processes than their masters.
        std::vector<int> master(Units + 1, 0);
        // Takes index 0, so that real units start at 1 and a 0 in master can mean that no master
        // has been found yet.
        units.push_back(new HRUEntry());
        // Every process scans the whole raster and not just its own rows, so that the unit numbers
        // agree between processes.
        for (int r = 1; r <= Rows; ++r)
            for (int c = 1; c <= Columns; ++c) {
                if (!in(r, c)) continue;
                const int u = Unit(r, c);
                if (master[u] == 0) {
                    // Taken before the entry is added, so the number is also the entry's index in
                    // units. Numbers follow the order of first appearance, not the value of
                    // Unit().
                    master[u] = static_cast<int>(units.size());
                    units.push_back(new HRUEntry{static_cast<unsigned long>(units.size()), "", r, c, false});
                }
            }
        // Refers to the local master, so it can be used only while the constructor runs.
        const auto index = [in, &master](int r, int c) { return in(r, c) ? master[Unit(r, c)] : Nodata; };
        unitGrid = catchment.Add("HydrologicResponseUnits", index);
        // Holds a unit's number at its master cell and nodata at the followers, which is how the
        // test tells them apart. The check u > 0 comes first to keep a nodata value from being
        // used as an index.
        masterGrid = catchment.Add("MasterHydrologicResponseUnits", [this, index](int r, int c) {
            const double u = index(r, c);
            return u > 0 && units[static_cast<std::size_t>(u)]->row == r &&
                           units[static_cast<std::size_t>(u)]->column == c
                       ? u
                       : kelvotest::InterceptionCatchment::Nodata;
        });
        SubModelSettings& s = catchment.settings;
        s.SpinUpSwitch = 1;
        s.HRUList = &units;
        s.startDay = s.startMonth = 1;
        s.startYear = 2000;
        s.endDay = 1, s.endMonth = 1, s.endYear = 2000, s.endHour = Steps - 1;
        s.stepDivisor = 1;
        s.controlFile = "run.ctl";
    }
    ~Layout() { FreeHRUEntries(units); }

    // Blocks of up to three rows by five columns share a unit, and each further block of rows
    // shifts the numbering by 7. Cell (4, 12) gives (7 + 2) % 53 + 1 = 10, and cell (1, 45) gives
    // (0 + 9) % 53 + 1 = 10 as well, so one unit lies in separate places.
    static int Unit(int r, int c) { return ((r / 3) * 7 + c / 5) % Units + 1; }

    kelvotest::InterceptionCatchment catchment;
    std::string dir;
    std::vector<HRUEntry*> units;
    double** unitGrid = nullptr;
    double** masterGrid = nullptr;

private:
    static constexpr int Units = 53;
    static kelvotest::InterceptionCatchment::Options Options()
    {
        kelvotest::InterceptionCatchment::Options o;
        o.rows = Rows;
        o.columns = Columns;
        o.distributed = true;
        return o;
    }
};

TEST(InterpolationLayouts, SevenMethodsFillTheirGridsAndFollowersShowTheirMasters)
{
    const char* target = std::getenv("KELVO_METEO_OUTPUT");
    kelvotest::SharedTempDir shared;
    const std::string dir = target ? std::string(target) : shared.path();
    const int rank = kelvotest::WorldRank();
    const std::vector<Station> stations = MakeStations();
    if (rank == 0) {
        std::filesystem::create_directories(dir);
        WriteText(dir + "/stations.txt", StationFileText(stations));
        WriteText(dir + "/regression.txt", RegressionFileText());
        WriteText(dir + "/g1.asc", AsciiGrid(5));
        WriteText(dir + "/g2.asc", AsciiGrid(11));
        std::string list = "grids\nYY MM DD HH 100\nYY MM DD HH 0\nYY MM DD HH 0\nYY MM DD HH G\n";
        // Hours 2 and 6 have no raster. Hour 4 uses g1.asc and hour 9 uses g2.asc, so the two
        // dumps of m9 rest on different inputs.
        for (int h = 0; h < Steps; ++h)
            list += "2000 1 1 " + std::to_string(h) + " " +
                    (h == 2 || h == 6 ? "-9999" : h < 5 ? "g1.asc" : "g2.asc") + "\n";
        WriteText(dir + "/grids.txt", list);
    }
    MPI_Barrier(MPI_COMM_WORLD);
    // Relative file names, so that the statistics headers are alike in every directory.
    const std::filesystem::path home = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    Layout layout(dir);
    const std::string st = "stations.txt";
    // Two points, given to m1 alone; the other six sections have a single 0 in this place.
    const std::string points = "1\n1\n2\n2000 3000 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5\n"
                               "12000 15000 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1";
    const std::string control =
        Section("m1", 1, st, "regression.txt", "2\n0.5\n6000\n30\n0.7", points) +
        Section("m3", 3, st, "regression.txt", "1.5\n0.4\n8000\n0\n1", "0") +
        Section("m4", 4, st, "regression.txt", "2\n0.5\n50000\n0\n1", "0") +
        Section("m5", 5, st, "regression.txt", "2\n0.5\n50000\n0\n1", "0") +
        Section("m9", 9, "grids.txt", "8.9e-5 0.0767 127 6e-6 0.098", "2\n0.5\n50000\n0\n1", "0") +
        Section("m11", 11, st, "800 1500 100 0 50", "2\n0.3\n7000\n0\n1", "0") +
        Section("m12", 12, st, "-0.0065 1500 0.002", "2\n0.5\n50000\n0\n1", "0") + "[end]\n";
    // Written only now because the name comes from the settings that layout holds. The barrier
    // after it keeps the other processes from reading the file too early.
    if (rank == 0) WriteText(layout.catchment.settings.controlFile, control);
    MPI_Barrier(MPI_COMM_WORLD);

    kelvotest::InterceptionCatchment& world = layout.catchment;
    std::vector<std::unique_ptr<MeteoInterpolation>> interpolators;
    for (const char* name : {"m1", "m3", "m4", "m5", "m9", "m11", "m12"}) {
        int code = 0;
        const int index = ModelObject::FirstFreeEntry(world.memory.entries());
        interpolators.push_back(std::make_unique<MeteoInterpolation>(code, world.log.get(), &world.registry,
                                                                     StatisticRegistry::Capacity, name,
                                                                     world.settings, index));
        ASSERT_EQ(code, 0) << name << world.console.str();
        interpolators.back()->SetRadiusWarning(1);
    }
    for (int h = 0; h < Steps; ++h) {
        // Hour 0 works on the record already there after construction; a read before it would
        // shift every step by one record.
        if (h > 0)
            for (auto& m : interpolators) m->ReadNextRecord();
        for (auto& m : interpolators) {
            // The regression of method 11 rests on the station values, which change with each
            // record, so it is computed anew after the read and before the interpolation.
            if (m->method == 11) m->ComputeStationRegression(0);
            m->InterpolateTimeStep(h, 1, 1, 2000);
        }
        if (h == 4 || h == Steps - 1)
            for (auto& m : interpolators)
                WriteOwnCells(world, *m, m->ModuleName + "_" + std::to_string(h + 1));
    }

    // Values at the stations and at points between them, asked of every interpolator at once.
    std::vector<std::array<double, 3>> queries;
    // Each point lies about 65 m from its own station, the root of 37 * 37 + 53 * 53 = 4178, so
    // that distance is not zero. Near the edges a point may fall just outside the raster.
    for (const Station& p : stations) queries.push_back({p.x + 37.0, p.y - 53.0, p.altitude});
    for (auto& m : interpolators) {
        // Every process asks, though only rank 0 writes the answers. They belong to hour 9, the
        // last record read.
        const std::vector<double> values = m->ValuesAtPoints(queries);
        ASSERT_EQ(values.size(), queries.size());
        if (rank == 0) {
            std::ofstream out(m->ModuleName + "_points");
            // Seventeen digits keep doubles that differ in their last bit apart in the text as
            // well.
            out.precision(17);
            for (double v : values) out << v << "\n";
        }
    }

    // Followers whose masters this process holds show the masters' values; every own master
    // cell has a value.
    int followers = 0;
    for (auto& m : interpolators)
        for (int r = world.ownFirst; r <= world.ownLast; ++r)
            for (int c = 1; c <= Columns; ++c) {
                if (!world.Own(r, c)) continue;
                const HRUEntry& unit = *layout.units[static_cast<std::size_t>(layout.unitGrid[r][c])];
                // A follower whose master cell belongs to another process is passed over, because
                // the comparison needs both cells among this process's own.
                if (layout.masterGrid[r][c] == world.Nodata && world.Own(unit.row, unit.column)) {
                    EXPECT_EQ(m->resultGrid[r][c], m->resultGrid[unit.row][unit.column]) << m->ModuleName;
                    ++followers;
                }
                // Applies to followers as well as masters, including followers whose masters lie
                // on other processes.
                EXPECT_NE(m->resultGrid[r][c], world.Nodata) << m->ModuleName << " " << r << "," << c;
            }
    if (rank == 0) {
        // Without this the comparison above could pass by never running. The count covers only
        // rank 0's own cells, added up over the interpolators.
        EXPECT_GT(followers, 0);
    }
    for (auto& m : interpolators) {
        m->FlushStatistics();
        m->DeleteModule();
    }
    interpolators.clear();
    // The other processes have to be finished before rank 0 checks which files exist.
    MPI_Barrier(MPI_COMM_WORLD);
    std::filesystem::current_path(home);
    if (rank == 0)
        for (const char* name : {"m1", "m3", "m4", "m5", "m9", "m11", "m12"}) {
            EXPECT_TRUE(std::filesystem::exists(dir + "/" + name + ".sta")) << name;
            EXPECT_TRUE(std::filesystem::exists(dir + "/" + name + std::string("_10"))) << name;
        }
}

}  // namespace
