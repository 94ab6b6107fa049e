// Inverse distances and Thiessen over a raster against GDAL's gdal_grid (Debian's gdal-bin,
// installed by scripts/bootstrap): the same stations, evaluated by gdal_grid at the cells'
// CoordX/CoordY points (their lower-left corners), which gdal_grid takes as pixel centres.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "meteo/interpolation/interpolation_rows.h"
#include "tests/meteo/station_fixture.h"
#include "tests/support/test_files.h"

namespace {
namespace gdal_grid_comparison_test {

namespace {

using kelvotest::Stations;

// The same random stations take two routes to a raster: through a CSV file and the gdal_grid tool,
// and through the project's own per-cell pass run as a single process. The test then compares the
// results cell by cell for two inverse distance exponents and for the nearest station. This works
// only while both routes use the same points, search distance and nodata value, which is why they
// share these constants.
constexpr int Rows = 80, Columns = 100;
constexpr double Xll = 1000.0, Yll = 2000.0, CellSize = 50.0, GridNodata = -9999.0;
constexpr double MaximumDistance = 1200.0;

// 40 stations scattered over the raster and a margin around it; every seventh value missing.
Stations RandomStations()
{
    std::mt19937 random(20261214);
    std::uniform_real_distribution<double> x(Xll - 400, Xll + Columns * CellSize + 400);
    std::uniform_real_distribution<double> y(Yll - 400, Yll + Rows * CellSize + 400);
    std::uniform_real_distribution<double> v(-5.0, 25.0);
    Stations s;
    for (int i = 1; i <= 40; ++i) {
        // All three numbers are drawn for a missing station too, so the gaps do not shift the
        // sequence. Stations 7, 14, 21, 28 and 35 are missing, which leaves 35 valid ones.
        const double sx = x(random), sy = y(random), sv = v(random);
        s.Add(sx, sy, i % 7 == 0 ? s.Missing() : sv);
    }
    return s;
}

// gdal_grid's grid of the valid stations, rows from the top; empty when the tool failed.
std::vector<double> GdalGrid(const kelvotest::TempDir& dir, const Stations& s, const std::string& algorithm)
{
    std::ofstream csv(dir.file("stations.csv"));
    csv << "x,y,v\n";
    // Seventeen digits bring each double back unchanged, so both routes start from identical
    // stations.
    csv.precision(17);
    for (int i = 1; i <= s.count(); ++i)
        if (s.value[i] >= -s.nodataBound) csv << s.x[i] << "," << s.y[i] << "," << s.value[i] << "\n";
    // Flushes the file, which the tool reads while this function is still running.
    csv.close();
    kelvotest::WriteFile(dir.file("stations.vrt"),
                         "<OGRVRTDataSource><OGRVRTLayer name=\"stations\"><SrcDataSource>" + dir.file("stations.csv") +
                             "</SrcDataSource><GeometryType>wkbPoint</GeometryType>"
                             "<GeometryField encoding=\"PointFromColumns\" x=\"x\" y=\"y\" z=\"v\"/>"
                             "</OGRVRTLayer></OGRVRTDataSource>");
    // Pixel centres on the lower-left corners of the cells.
    char extent[256];
    // The extent is moved by half a cell: x runs from 975 to 5975 over 100 pixels, which puts the
    // first centre at 1000 = Xll. In y, 1975 to 5975 over 80 pixels puts the lowest centre at 2000
    // = Yll.
    std::snprintf(extent, sizeof extent, "-txe %.17g %.17g -tye %.17g %.17g -outsize %d %d", Xll - CellSize / 2,
                  Xll - CellSize / 2 + Columns * CellSize, Yll - CellSize / 2, Yll - CellSize / 2 + Rows * CellSize,
                  Columns, Rows);
    const std::string out = dir.file("grid.bin");
    const std::string command = "gdal_grid -q -of ENVI -ot Float64 -zfield v -a " + algorithm + " " + extent + " '" +
                                dir.file("stations.vrt") + "' '" + out + "' > '" + dir.file("gdal.log") + "' 2>&1";
    if (kelvotest::RunCommand(command) != 0) return {};
    std::vector<double> grid(Rows * Columns);
    std::ifstream in(out, std::ios::binary);
    // A result shorter than 8000 doubles, or 64000 bytes, sets the stream's fail state and counts
    // as a failed run.
    in.read(reinterpret_cast<char*>(grid.data()), static_cast<std::streamsize>(grid.size() * sizeof(double)));
    if (!in) return {};
    return grid;
}

// Rows 1..Rows of double, columns 0..Columns.
struct Grid {
    std::vector<std::vector<double>> data;
    // These point into the inner vectors of data. Returning a Grid by value keeps them valid,
    // since a moved vector hands over its buffers, but a copy would still point into the original.
    std::vector<double*> rows;
    explicit Grid(double fill) : data(Rows + 1, std::vector<double>(Columns + 1, fill)), rows(Rows + 1)
    {
        for (int r = 0; r <= Rows; ++r) rows[r] = data[r].data();
    }
    double** get() { return rows.data(); }
};

// The per-cell pass of one method over the whole raster as one process.
Grid RunPass(const Stations& s, int method, double power)
{
    static int ranges[Rows + 1][2];
    for (int r = 1; r <= Rows; ++r) ranges[r][0] = 1, ranges[r][1] = Columns;
    // Zone 1 and owner 0 in every cell, together with rank 0 below, give the whole raster to this
    // one process.
    Grid zone(1.0), owner(0.0), x(0.0), y(0.0), elevation(0.0), result(GridNodata);
    for (int r = 1; r <= Rows; ++r)
        for (int c = 1; c <= Columns; ++c) {
            x.rows[r][c] = Xll + (c - 1) * CellSize;
            y.rows[r][c] = Yll + (Rows - r) * CellSize;
        }
    InterpolationInputs in;
    in.method = method;
    in.nodataBound = s.nodataBound;
    in.gridNodata = GridNodata;
    // Map and rotated stations are the same set here, as are the two pairs of cell coordinates
    // below, so the distances are plain map distances.
    in.stations[0] = in.rotatedStations[0] = s.Set();
    in.idw = MakeIdwParameters(power, MaximumDistance);
    in.post = PostProcessing{1.0, -1e300, -1e300, 1e300, 1e300};
    CellGrids g;
    g.firstRow = 1, g.lastRow = Rows, g.columnRanges = ranges, g.rank = 0;
    g.zone = zone.get(), g.mpiRegions = owner.get(), g.coordX = g.idwX = x.get(), g.coordY = g.idwY = y.get();
    g.elevation = elevation.get(), g.result = result.get();
    InterpolateRows(in, g, false);
    return result;
}

TEST(GdalGridComparison, InverseDistancesAndThiessenEqualGdalGridAtTheCellCorners)
{
    kelvotest::TempDir dir;
    const Stations s = RandomStations();
    struct Case {
        const char* name;
        int method;
        double power;
        std::string algorithm;
    };
    // Equal radii make the tool's search ellipse a circle of 1200, the maximum distance that
    // RunPass uses. The nearest-station case gets no radius, so there every cell should have a
    // value.
    char radius[64];
    std::snprintf(radius, sizeof radius, ":radius1=%g:radius2=%g:nodata=%g", MaximumDistance, MaximumDistance,
                  GridNodata);
    const std::vector<Case> cases = {
        {"idw p 2", 1, 2.0, std::string("invdist:power=2:smoothing=0") + radius},
        {"idw p 1.5", 1, 1.5, std::string("invdist:power=1.5:smoothing=0") + radius},
        {"thiessen", 4, 2.0, "nearest:nodata=-9999"},
    };
    for (const Case& c : cases) {
        const std::vector<double> reference = GdalGrid(dir, s, c.algorithm);
        ASSERT_FALSE(reference.empty()) << c.name << ": gdal_grid (Debian's gdal-bin) failed:\n"
                                        << kelvotest::ReadFile(dir.file("gdal.log"));
        Grid ours = RunPass(s, c.method, c.power);
        int missing = 0, compared = 0;
        for (int r = 1; r <= Rows; ++r)
            for (int c2 = 1; c2 <= Columns; ++c2) {
                const double expected = reference[(r - 1) * Columns + (c2 - 1)], actual = ours.rows[r][c2];
                // A cell has to be missing on both sides: if only the pass lacks a value, the
                // other branch compares -9999 with the reference and fails.
                if (expected == GridNodata) {
                    ++missing;
                    EXPECT_EQ(actual, GridNodata) << c.name << " row " << r << " column " << c2;
                } else {
                    ++compared;
                    // The tolerance is relative: 2e-8 for a reference value of 20.
                    ASSERT_LE(std::fabs(actual - expected), 1e-9 * std::fabs(expected))
                        << c.name << " row " << r << " column " << c2 << ": " << actual << " vs " << expected;
                }
            }
        EXPECT_GT(compared, Rows * Columns / 2) << c.name;
        if (c.method == 1) {
            EXPECT_GT(missing, 0) << c.name << ": the fixture should leave cells out of reach";
        }
    }
}

}  // namespace

}  // namespace gdal_grid_comparison_test
}  // namespace
