// The spline interpolation against closed forms: the natural cubic spline of a cubic, the
// station mesh of regular layouts, and the two passes reproducing a linear field.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "framework/kelvo_error.h"
#include "framework/memory_handling.h"
#include "meteo/interpolation/spline_1d.h"
#include "meteo/interpolation/splines.h"
#include "meteo/interpolation/station_mesh.h"

namespace {
namespace spline_test {

namespace {

const double Gap = std::numeric_limits<double>::quiet_NaN();

TEST(SplineOneDimensional, NaturalSplineOfACubicHasTheClosedFormDerivativesAndValue)
{
    // y = x^3 at x = 0..3, natural ends: the tridiagonal system 4 M1 + M2 = 6 * 6,
    // M1 + 4 M2 = 6 * 12 gives M1 = 4.8, M2 = 16.8.
    const double x[] = {0, 0, 1, 2, 3, Gap};
    const double y[] = {0, 0, 1, 8, 27, Gap};
    double y2[6] = {}, u[6] = {};
    SplineSecondDerivatives(x, y, 1, 4, y2, u);
    EXPECT_NEAR(y2[1], 0.0, 1e-12);
    EXPECT_NEAR(y2[2], 4.8, 1e-12);
    EXPECT_NEAR(y2[3], 16.8, 1e-12);
    EXPECT_NEAR(y2[4], 0.0, 1e-12);
    // At 1.5: A = B = 0.5, 0.5 * 1 + 0.5 * 8 + (-0.375 * 4.8 - 0.375 * 16.8) / 6 = 3.15.
    int klo = 1;
    EXPECT_NEAR(SplineValue(x, y, y2, 4, 1.5, klo, -1.0), 3.15, 1e-12);
    // The derivatives do not depend on the direction of the abscissae.
    const double xr[] = {0, 3, 2, 1, 0};
    const double yr[] = {0, 27, 8, 1, 0};
    double r2[5] = {}, ur[5] = {};
    SplineSecondDerivatives(xr, yr, 1, 4, r2, ur);
    EXPECT_NEAR(r2[2], 16.8, 1e-12);
    EXPECT_NEAR(r2[3], 4.8, 1e-12);
}

TEST(SplineOneDimensional, PointsOutsideARunOrAtItsLastNodeGetTheFallback)
{
    const double x[] = {0, 0, 1, 2, 3, Gap};
    const double y[] = {0, 5, 5, Gap, 5, Gap};
    const double y2[] = {0, 0, 0, Gap, 0, Gap};
    struct Case {
        double t;
        double expected;
    };
    // 0.5 inside the run 1..2; 1.5 between a value and a gap; -1 before, 3 at the last node.
    for (const Case& c :
         {Case{0.5, 5.0}, Case{1.5, -1.0}, Case{-1.0, -1.0}, Case{3.0, -1.0}, Case{0.0, 5.0}}) {
        int klo = 1;
        EXPECT_EQ(SplineValue(x, y, y2, 4, c.t, klo, -1.0), c.expected) << "t = " << c.t;
    }
    // The bracket resumes from the previous one, also after a point before the first node.
    int klo = 1;
    EXPECT_EQ(SplineValue(x, y, y2, 4, -1.0, klo, -1.0), -1.0);
    EXPECT_EQ(SplineValue(x, y, y2, 4, 0.5, klo, -1.0), 5.0);
}

TEST(SplineOneDimensional, EqualAbscissaeAtABracketFailWith82AndTheConsoleText)
{
    const double x[] = {0, 0, 1, 1, 2};
    testing::internal::CaptureStdout();
    try {
        RequireDistinctAbscissae(x, 2, 3);
        ADD_FAILURE() << "no failure";
    } catch (const KelvoError& e) {
        EXPECT_EQ(e.code(), 82);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "The two input coordinates 1 (index 2) \nand 1 (index 3) for the 1-D-Splineevaluation are the "
              "same!\n");
    EXPECT_NO_THROW(RequireDistinctAbscissae(x, 3, 4));
}

// Stations on a regular layout, given west to east per row from the south, shuffled.
struct Layout {
    std::vector<double> x{0.0}, y{0.0};  // element 0 unused
    void Add(double px, double py) { x.push_back(px), y.push_back(py); }
    int Count() const { return static_cast<int>(x.size()) - 1; }
};

TEST(StationMesh, NineStationsFormThreeColumnsWestToEastEachNorthToSouth)
{
    Layout s;
    // Station numbers 1..9 in an order that is neither by column nor by row.
    const double points[9][2] = {{1000, 0},    {0, 1000},    {2000, 2000}, {0, 0},      {2000, 0},
                                 {1000, 2000}, {1000, 1000}, {0, 2000},    {2000, 1000}};
    for (const auto& p : points) s.Add(p[0], p[1]);
    const StationMesh mesh =
        BuildStationMesh(s.Count(), s.x.data(), s.y.data(), 1000.0, 1000.0, 0.25, nullptr);
    ASSERT_EQ(mesh.R, 3);
    ASSERT_EQ(mesh.C, 3);
    for (int k = 1; k <= 3; ++k)
        for (int j = 1; j <= 3; ++j) {
            const int station = mesh.At(j, k);
            EXPECT_EQ(s.x[station], 1000.0 * (k - 1)) << j << "," << k;
            EXPECT_EQ(s.y[station], 1000.0 * (3 - j)) << j << "," << k;
        }
}

TEST(StationMesh, ColumnsOfUnequalLengthFailWith70)
{
    Layout s;
    for (double y : {0.0, 1000.0, 2000.0}) s.Add(0, y);
    for (double y : {0.0, 1000.0}) s.Add(1000, y);
    for (double y : {0.0, 1000.0, 2000.0}) s.Add(2000, y);
    try {
        BuildStationMesh(s.Count(), s.x.data(), s.y.data(), 1000.0, 1000.0, 0.25, nullptr);
        ADD_FAILURE() << "3 + 2 + 3 stations accepted";
    } catch (const KelvoError& e) {
        EXPECT_EQ(e.code(), 70);
    }
}

// A model raster of rows x columns cells of size 100 with its lower left corner at (x0, y0);
// row 1 is the northernmost.
class Raster {
public:
    Raster(int rows, int cols, double x0, double y0) : rows_(rows), cols_(cols)
    {
        x = memory.matrix(1, rows, 1, cols, rows);
        y = memory.matrix(1, rows, 1, cols, rows);
        out = memory.matrix(1, rows, 1, cols, rows);
        for (int r = 1; r <= rows; ++r)
            for (int c = 1; c <= cols; ++c) {
                x[r][c] = x0 + (c - 0.5) * 100.0;
                y[r][c] = y0 + (rows - r + 0.5) * 100.0;
            }
    }
    ~Raster()
    {
        for (double** g : {x, y, out}) memory.free_matrix(g, 1, rows_, 1, cols_, rows_);
    }
    Splines::Target Target(int firstRow, int lastRow) const
    {
        Splines::Target t;
        t.x = x, t.y = y;
        t.firstRow = firstRow, t.lastRow = lastRow, t.ncols = cols_;
        t.cellsize = 100.0;
        return t;
    }
    MemoryHandling memory;
    double** x;
    double** y;
    double** out;
    int rows_, cols_;
};

// A 4 x 4 mesh with spacing 1000 from (0, 0), its columns leaning east to the south, and values of
// f(x, y) = 2 + 0.003 x - 0.002 y.
struct LinearField {
    Splines::MeshCoordinates mesh;
    std::vector<double> values;
    static double F(double x, double y) { return 2.0 + 0.003 * x - 0.002 * y; }
    LinearField()
    {
        mesh.R = mesh.C = 4;
        for (int j = 1; j <= 4; ++j)
            for (int k = 1; k <= 4; ++k) {
                const double px = 1000.0 * (k - 1) + 30.0 * j, py = 1000.0 * (4 - j);
                mesh.x.push_back(px);
                mesh.y.push_back(py);
                values.push_back(F(px, py));
            }
    }
};

TEST(SplinePasses, ALinearFieldIsReproducedAtTheCentreOfEverySplineCell)
{
    LinearField field;
    // Cells from -250 to 3250 in x and y: some outside the mesh, most inside.
    Raster raster(35, 35, -250.0, -250.0);
    Splines splines(field.mesh, raster.Target(1, 35));
    std::vector<double> work(field.values.size());
    splines.SplineColumns(field.values, work);
    splines.SplineRows(field.values, work, raster.out);
    int inside = 0;
    for (int r = 1; r <= 35; ++r)
        for (int c = 1; c <= 35; ++c) {
            const double X = raster.x[r][c], Y = raster.y[r][c];
            long g = 0, k = 0;
            splines.SplineCell(X, Y, g, k);
            const double cx = splines.XMin() + (k - 0.5) * 100.0;
            const double cy = splines.YMin() + (splines.SplineGridRows() - g) * 100.0;
            // Inside the mesh: between the columns' nodes and below the northernmost row.
            const bool within = cx > 120.0 && cx < 3030.0 && cy >= 0.0 && cy < 3000.0;
            if (!within) continue;
            ++inside;
            EXPECT_NEAR(raster.out[r][c], LinearField::F(cx, cy), 1e-9) << r << "," << c;
        }
    EXPECT_GT(inside, 800);
    // Cells beyond the spline grid get nodata.
    EXPECT_EQ(raster.out[35][1], -9999.0);
}

TEST(SplinePasses, AMissingStationSplitsItsColumnAndLeavesNodataBetweenItsNeighbours)
{
    LinearField field;
    field.values[1 * 4 + 1] = Gap;  // node (2, 2) at x = 1060, y = 2000
    Raster raster(35, 35, -250.0, -250.0);
    Splines splines(field.mesh, raster.Target(1, 35));
    std::vector<double> work(field.values.size());
    splines.SplineColumns(field.values, work);
    EXPECT_TRUE(std::isnan(work[1 * 4 + 1]));
    splines.SplineRows(field.values, work, raster.out);
    // Row pass between columns 1 and 3 around y 2000 lacks column 2: cells there are nodata;
    // far from the gap the field is still reproduced.
    long g = 0, k = 0;
    const int r = 35 - static_cast<int>((2500.0 + 250.0) / 100.0),
              c = static_cast<int>((1500.0 + 250.0) / 100.0) + 1;
    splines.SplineCell(raster.x[r][c], raster.y[r][c], g, k);
    EXPECT_EQ(raster.out[r][c], -9999.0) << raster.x[r][c] << " " << raster.y[r][c];
    const int r2 = 35 - static_cast<int>((500.0 + 250.0) / 100.0);
    splines.SplineCell(raster.x[r2][c], raster.y[r2][c], g, k);
    EXPECT_NEAR(raster.out[r2][c],
                LinearField::F(splines.XMin() + (k - 0.5) * 100.0,
                               splines.YMin() + (splines.SplineGridRows() - g) * 100.0),
                1e-9);
}

TEST(SplinePasses, ACellsValueDoesNotDependOnTheRowsTheProcessHolds)
{
    LinearField field;
    for (std::size_t n = 0; n < field.values.size(); ++n) field.values[n] += std::sin(1.7 * n);  // not linear
    Raster whole(35, 35, -250.0, -250.0), part(35, 35, -250.0, -250.0);
    std::vector<double> work(field.values.size());
    Splines all(field.mesh, whole.Target(1, 35));
    all.SplineColumns(field.values, work);
    all.SplineRows(field.values, work, whole.out);
    for (auto [first, last] : {std::pair<int, int>{1, 12}, {13, 24}, {25, 35}}) {
        Splines rows(field.mesh, part.Target(first, last));
        rows.SplineColumns(field.values, work);
        rows.SplineRows(field.values, work, part.out);
    }
    for (int r = 1; r <= 35; ++r)
        for (int c = 1; c <= 35; ++c) EXPECT_EQ(whole.out[r][c], part.out[r][c]) << r << "," << c;
}

}  // namespace

}  // namespace spline_test
}  // namespace
