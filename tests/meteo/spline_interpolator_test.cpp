// Methods 7 and 8 of the interpolator: the station mesh built at construction and the spline
// values of every step on the cells of MeteoRun's raster, which all lie at (1000, 2000).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "meteo_fixture.h"

namespace {
namespace spline_interpolator_test {

namespace {

using meteotest::Columns;
using meteotest::MeteoRun;
using meteotest::Rows;
using meteotest::Section;
using meteotest::StationFile;

// F and G are planes, so the value expected from the spline between the stations can be written
// down directly.
double F(double x, double y)
{
    return 1.0 + 0.002 * x + 0.001 * y;
}
double G(double x, double y)
{
    return 0.01 - 0.000001 * x + 0.000002 * y;
}

// Stations on a 3 x 3 layout from (0, 1000) to (2000, 3000) with a record of field f.
std::string MeshFile(double (*f)(double, double), const std::vector<int>& perColumn = {3, 3, 3})
{
    // Each entry of perColumn is the number of stations in one column, filled from y = 1000
    // upwards: {3, 2, 3} leaves out (1000, 3000), and {1, 1, 1} is a single row.
    std::vector<double> altitudes, x, y;
    std::string record = "2000 1 1 0";
    for (std::size_t k = 0; k < perColumn.size(); ++k)
        for (int j = 0; j < perColumn[k]; ++j) {
            const double px = 1000.0 * static_cast<double>(k), py = 1000.0 + 1000.0 * j;
            altitudes.push_back(500), x.push_back(px), y.push_back(py);
            // to_string keeps six decimals. That loses nothing here, since at multiples of 1000 F
            // is a whole number and G a multiple of 0.001.
            record += " " + std::to_string(f(px, py));
        }
    return StationFile(altitudes, x, y, {record});
}

TEST(SplineMethods, MethodSevenGivesEveryCellTheValueOfItsSplineCellCentre)
{
    MeteoRun run;
    run.Write("stations.txt", MeshFile(F));
    Section section;
    section.method = "7";
    section.stationLines = {run.File("stations.txt")};
    int code = 0;
    const auto m = run.Make(section, code);
    ASSERT_EQ(code, 0) << run.Console();
    EXPECT_EQ(m->mesh.R, 3);
    EXPECT_EQ(m->mesh.C, 3);
    // The expected value is 1 + 2.1 + 2 = 5.1, not the 5.0 of the cell's own position, because the
    // value is taken at the centre of the spline cell.
    m->InterpolateTimeStep(0, 1, 1, 2000);
    // Column trunc(1000 / 100) + 1 = 11 has its centre at 1050; row 11 of 21 lies at 2000.
    for (int r = 1; r <= Rows; ++r)
        for (int c = 1; c <= Columns; ++c) EXPECT_NEAR(m->resultGrid[r][c], F(1050.0, 2000.0), 1e-6);
}

TEST(SplineMethods, MethodEightAddsTheSplinedGradientTimesTheAltitude)
{
    MeteoRun run;
    run.Write("a.txt", MeshFile(F));
    run.Write("b.txt", MeshFile(G));
    Section section;
    section.method = "8";
    // The order matters: the first file holds the base values, the second the change per metre of
    // altitude. At the cell this gives 0.01295 * 500 + 5.1 = 11.575.
    section.stationLines = {run.File("a.txt"), run.File("b.txt")};
    int code = 0;
    const auto m = run.Make(section, code);
    ASSERT_EQ(code, 0) << run.Console();
    m->InterpolateTimeStep(0, 1, 1, 2000);
    EXPECT_NEAR(m->resultGrid[1][1], G(1050.0, 2000.0) * 500.0 + F(1050.0, 2000.0), 1e-6);
}

TEST(SplineMethods, AnIrregularMeshFailsWith70AndASingleRowFallsBackToInverseDistances)
{
    {
        MeteoRun run;
        // The middle column lacks a station, so rows and columns can't form a full mesh and
        // construction fails.
        run.Write("stations.txt", MeshFile(F, {3, 2, 3}));
        Section section;
        section.method = "7";
        section.stationLines = {run.File("stations.txt")};
        int code = 0;
        EXPECT_EQ(run.Make(section, code), nullptr);
        EXPECT_EQ(code, 70);
        EXPECT_TRUE(run.FatalEntry("Error converting the station coordinates into a grid"));
    }
    {
        MeteoRun run;
        run.Write("stations.txt", MeshFile(F, {1, 1, 1}));
        Section section;
        section.method = "7";
        section.stationLines = {run.File("stations.txt")};
        int code = 0;
        const auto m = run.Make(section, code);
        ASSERT_EQ(code, 0) << run.Console();
        EXPECT_NE(run.Console().find("every cell is interpolated by inverse distances"), std::string::npos);
        m->InterpolateTimeStep(0, 1, 1, 2000);
        // Inverse distances (weight 2) of the stations at (0, 1000), (1000, 1000), (2000, 1000).
        const double d1 = 1000.0 * 1000.0 * 2.0, d2 = 1000.0 * 1000.0;
        // The weights are divided by their sum. The stations hold 2, 4 and 6 and the outer two are
        // equally far away, so the result is 4.
        const double expected =
            (F(0, 1000) / d1 + F(1000, 1000) / d2 + F(2000, 1000) / d1) / (2.0 / d1 + 1.0 / d2);
        EXPECT_NEAR(m->resultGrid[1][1], expected, 1e-9);
    }
}

}  // namespace

}  // namespace spline_interpolator_test
}  // namespace
