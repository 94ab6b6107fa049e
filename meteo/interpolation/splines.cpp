/*
 * Resamples values at the nodes of an R by C station mesh onto the target rows, splining first
 * along the mesh columns in y and then across them in x. The constructor lays a regular spline
 * grid over the mesh box and marks the part that the target cells need. For each set of values,
 * SplineColumns must run before SplineRows, which takes the same values together with the
 * derivatives. Gaps travel as NaN and become nodata only when the target grid is written. The
 * intermediate arrays are members overwritten by each SplineRows call, so calls on one object must
 * not overlap.
 */
#include "meteo/interpolation/splines.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "meteo/interpolation/spline_1d.h"

namespace {

constexpr double Gap = std::numeric_limits<double>::quiet_NaN();

// Second derivatives of every maximal run of valid ordinates y[1..n]; gaps get a gap.
void RunDerivatives(const double* x, const double* y, int n, double* y2, double* u)
{
    int start = 0;
    // Runs one past n so that a run reaching the last point is closed too. With n = 4 and a gap at
    // 3, the runs are 1 to 2 and 4 to 4.
    for (int i = 1; i <= n + 1; ++i) {
        const bool valid = i <= n && !std::isnan(y[i]);
        if (valid && start == 0) start = i;
        if (!valid) {
            if (start != 0) SplineSecondDerivatives(x, y, start, i - 1, y2, u);
            if (i <= n) y2[i] = Gap;
            start = 0;
        }
    }
}

}  // namespace

// The order of steps matters: the box gives ny and nx, these bound the window, and the window
// sizes the mask.
Splines::Splines(const MeshCoordinates& mesh_, const Target& target_) : mesh(mesh_), target(target_)
{
    const int R = mesh.R, C = mesh.C;
    c = target.cellsize;
    // The mesh box: x from the first and last columns, y from the first and last rows, and
    // the reference node (R, 1).
    xMin = xMax = mesh.X(R, 1);
    yMin = yMax = mesh.Y(R, 1);
    for (int j = 1; j <= R; ++j) {
        xMin = std::min(xMin, mesh.X(j, 1));
        xMax = std::max(xMax, mesh.X(j, C));
    }
    for (int k = 1; k <= C; ++k) {
        yMin = std::min(yMin, mesh.Y(R, k));
        yMax = std::max(yMax, mesh.Y(1, k));
    }
    // Spline rows lie on lines from yMin upwards, row 1 being the top. A box 1000 high with
    // cellsize 100 gives 10 + 1 = 11 rows, row 11 at yMin and row 1 at yMax.
    ny = static_cast<long>((yMax - yMin) / c + 0.49999) + 1;
    nx = static_cast<long>((xMax - xMin) / c + 0.49999) + 1;
    FindTargetWindow();
    MarkValidCells();
    P1.assign(static_cast<std::size_t>(ny + 2) * static_cast<std::size_t>(C + 2), Gap);
    // ColumnPass writes columns 1 to C only, so entry C + 1 of each X1 row keeps this gap as the
    // end mark for RowPass.
    X1.assign(P1.size(), Gap);
    // The work arrays serve mesh columns and mesh rows in turn, hence the longer of the two, plus
    // the unused entry 0 and the end mark.
    const std::size_t work = static_cast<std::size_t>(std::max(R, C) + 2);
    abscissae.assign(work, Gap);
    ordinates.assign(work, Gap);
    derivatives.assign(work, Gap);
    scratch.assign(work, 0.0);
}

bool Splines::Valid(int r, int col) const
{
    // The test assumes that nodata lies below every real zone code and coordinate. Without a zone
    // grid only the coordinates decide.
    const double limit = target.nodata + 0.01;
    if (target.zone && !(target.zone[r][col] > limit)) return false;
    return target.x[r][col] > limit && target.y[r][col] > limit;
}

void Splines::SplineCell(double X, double Y, long& row, long& column) const
{
    // Rows go to the nearest row line, columns to the cell that contains X. With both minima 0,
    // cellsize 100 and ny = 11, Y = 130 gives row 10, Y = 160 row 9, and X = 130 column 2. The
    // result may lie outside the grid, so callers check the range.
    row = ny - static_cast<long>((Y - yMin) / c + 0.4999);
    column = static_cast<long>((X - xMin) / c) + 1;
}

// The smallest part of the spline grid holding the valid cells of the target rows, one cell
// wider on every side where the grid allows.
void Splines::FindTargetWindow()
{
    // Starts reversed, so that the first hit sets both ends. Without a hit and with ny = 11, the
    // widening below leaves rows 10 to 2, which MarkValidCells counts as none.
    firstWindowRow = ny, lastWindowRow = 1, firstWindowColumn = nx, lastWindowColumn = 1;
    for (int r = target.firstRow; r <= target.lastRow; ++r)
        for (int col = 1; col <= target.ncols; ++col) {
            if (!Valid(r, col)) continue;
            long g = 0, k = 0;
            SplineCell(target.x[r][col], target.y[r][col], g, k);
            if (g < 1 || g > ny || k < 1 || k > nx) continue;
            firstWindowRow = std::min(firstWindowRow, g), lastWindowRow = std::max(lastWindowRow, g);
            firstWindowColumn = std::min(firstWindowColumn, k),
            lastWindowColumn = std::max(lastWindowColumn, k);
        }
    if (firstWindowRow > 1) --firstWindowRow;
    if (lastWindowRow < ny) ++lastWindowRow;
    if (firstWindowColumn > 1) --firstWindowColumn;
    if (lastWindowColumn < nx) ++lastWindowColumn;
}

// Marks the spline cells that some target cell falls into, so that RowPass evaluates no others.
// The window must be final, since it fixes the layout of mask and windowValues.
void Splines::MarkValidCells()
{
    windowColumns = std::max(0L, lastWindowColumn - firstWindowColumn + 1);
    const long rows = std::max(0L, lastWindowRow - firstWindowRow + 1);
    mask.assign(static_cast<std::size_t>(rows * windowColumns), 0);
    windowValues.assign(mask.size(), Gap);
    for (int r = target.firstRow; r <= target.lastRow; ++r)
        for (int col = 1; col <= target.ncols; ++col) {
            if (!Valid(r, col)) continue;
            long g = 0, k = 0;
            SplineCell(target.x[r][col], target.y[r][col], g, k);
            // Cells outside the mesh box did not shape the window and would index beyond the mask.
            if (g >= firstWindowRow && g <= lastWindowRow && k >= firstWindowColumn && k <= lastWindowColumn)
                mask[WindowIndex(g, k)] = 1;
        }
}

void Splines::SplineColumns(const std::vector<double>& values, std::vector<double>& work) const
{
    const int R = mesh.R, C = mesh.C;
    std::vector<double> y(static_cast<std::size_t>(R) + 2), v(y.size()), y2(y.size()), u(y.size());
    for (int k = 1; k <= C; ++k) {
        for (int j = 1; j <= R; ++j) {
            // Here y runs from the top mesh row down, whereas ColumnPass reads the nodes
            // bottom-up. The second derivatives are the same in either direction, so they can be
            // stored per node.
            y[static_cast<std::size_t>(j)] = mesh.Y(j, k);
            v[static_cast<std::size_t>(j)] = values[static_cast<std::size_t>((j - 1) * C + (k - 1))];
        }
        RunDerivatives(y.data(), v.data(), R, y2.data(), u.data());
        for (int j = 1; j <= R; ++j)
            work[static_cast<std::size_t>((j - 1) * C + (k - 1))] = y2[static_cast<std::size_t>(j)];
    }
}

void Splines::SplineRows(const std::vector<double>& values, const std::vector<double>& work, double** grid)
{
    // P1 and X1 must be complete before RowPass reads them, and windowValues before the
    // resampling.
    ColumnPass(values, work);
    RowPass();
    ResampleToGrid(grid);
}

// Every mesh column, bottom-up with increasing y, evaluated at every spline row; X1 follows
// the column's course between its nodes.
void Splines::ColumnPass(const std::vector<double>& values, const std::vector<double>& work)
{
    const int R = mesh.R, C = mesh.C;
    const std::size_t stride = static_cast<std::size_t>(C + 2);
    double* x = abscissae.data();
    double* y = ordinates.data();
    double* y2 = derivatives.data();
    for (int k = 1; k <= C; ++k) {
        for (int i = R; i >= 1; --i) {
            const int e = R - i + 1;
            const std::size_t node = static_cast<std::size_t>((i - 1) * C + (k - 1));
            x[e] = mesh.Y(i, k);
            y[e] = values[node];
            y2[e] = work[node];
        }
        // The end mark makes SplineValue return a gap for a spline row at or above the column's
        // top node.
        x[R + 1] = y[R + 1] = y2[R + 1] = Gap;
        int klo = 1, h = 2;
        for (long g = 1; g <= ny; ++g) {
            const double yg = yMin + static_cast<double>(ny - g) * c;
            if (h < R && yg < mesh.Y(h, k)) ++h;
            // With nodes at y = 200 and 100, yg = 125 gives lambda 0.75, so X1 takes a quarter of
            // the upper node's x and three quarters of the lower one's. Beyond the end nodes the
            // line is extended, so X1 can hold a number where P1 has a gap.
            const double lambda = (yg - mesh.Y(h - 1, k)) / (mesh.Y(h, k) - mesh.Y(h - 1, k));
            const std::size_t at = static_cast<std::size_t>(g) * stride + static_cast<std::size_t>(k);
            X1[at] = (1.0 - lambda) * mesh.X(h - 1, k) + lambda * mesh.X(h, k);
            P1[at] = SplineValue(x, y, y2, R, yg, klo, Gap);
        }
    }
}

// Every window row along x through the columns, at the centres of the window's masked cells.
void Splines::RowPass()
{
    const int C = mesh.C;
    const std::size_t stride = static_cast<std::size_t>(C + 2);
    double* y2 = derivatives.data();
    for (long g = firstWindowRow; g <= lastWindowRow; ++g) {
        double* x = X1.data() + static_cast<std::size_t>(g) * stride;
        double* p = P1.data() + static_cast<std::size_t>(g) * stride;
        // The column derivatives in this array are already used up. Mesh columns with a gap at
        // this row split it into separate runs, and nothing is interpolated across them.
        RunDerivatives(x, p, C, y2, scratch.data());
        p[C + 1] = y2[C + 1] = Gap;
        int klo = 1;
        for (long k = firstWindowColumn; k <= lastWindowColumn; ++k) {
            const std::size_t cell = WindowIndex(g, k);
            if (!mask[cell]) continue;
            // Column k covers one cell from xMin + (k - 1) * c, so column 2 at cellsize 100 is
            // evaluated at xMin + 150.
            const double xk = xMin + (static_cast<double>(k) - 0.5) * c;
            windowValues[cell] = SplineValue(x, p, y2, C, xk, klo, Gap);
        }
    }
}

void Splines::ResampleToGrid(double** grid) const
{
    const double nodata = target.nodata;
    for (int r = target.firstRow; r <= target.lastRow; ++r)
        for (int col = 1; col <= target.ncols; ++col) {
            // Each cell of the own rows is written, so no value of an earlier call survives.
            // Target cells that share a spline cell get the same value.
            double value = nodata;
            if (Valid(r, col)) {
                long g = 0, k = 0;
                SplineCell(target.x[r][col], target.y[r][col], g, k);
                if (g >= firstWindowRow && g <= lastWindowRow && k >= firstWindowColumn &&
                    k <= lastWindowColumn) {
                    const double v = windowValues[WindowIndex(g, k)];
                    if (!std::isnan(v)) value = v;
                }
            }
            grid[r][col] = value;
        }
}
