#pragma once
#include <cstdint>
#include <vector>

// The resampling of station values on a mesh onto the model grid by two passes of cubic
// splines: every mesh column is splined along y onto the rows of a regular spline grid laid
// over the mesh, every spline row along x through the columns, and every model cell takes the
// value of its spline cell. The spline grid has the model's cell size; row g lies at
// y_min + (ny - g) * c (row 1 northernmost), column k is evaluated at its centre
// x_min + (k - 0.5) * c. Only the window of the spline grid that holds model cells of the
// process's rows is computed.
class Splines {
public:
    // Mesh coordinates of node (j, k), j = 1..R north to south, k = 1..C west to east.
    struct MeshCoordinates {
        int R = 0, C = 0;
        std::vector<double> x, y;  // node (j, k) at (j - 1) * C + (k - 1), rotated frame [m]
        double X(int j, int k) const { return x[static_cast<std::size_t>((j - 1) * C + (k - 1))]; }
        double Y(int j, int k) const { return y[static_cast<std::size_t>((j - 1) * C + (k - 1))]; }
    };
    // The model cells of the process: rows firstRow..lastRow, columns 1..ncols, with their
    // coordinates in the frame of the mesh; a cell lies outside when its zone value (with a
    // zone grid) or a coordinate is not above nodata + 0.01.
    struct Target {
        double** x = nullptr;
        double** y = nullptr;
        double** zone = nullptr;  // may be null
        int firstRow = 1, lastRow = 0, ncols = 0;
        double cellsize = 0.0;  // m
        double nodata = -9999.0;
    };

    Splines(const MeshCoordinates& mesh, const Target& target);

    // Second derivatives of every column's runs of valid values (NaN: gap) along y;
    // values and work at (j - 1) * C + (k - 1).
    void SplineColumns(const std::vector<double>& values, std::vector<double>& work) const;
    // Both passes through the values and the work of SplineColumns, then ResampleToGrid:
    // every cell of the target rows gets its spline cell's value, nodata without one.
    void SplineRows(const std::vector<double>& values, const std::vector<double>& work, double** grid);

    // Spline grid and window, for tests and benchmarks.
    int SplineGridRows() const { return ny; }
    int SplineGridColumns() const { return nx; }
    double XMin() const { return xMin; }
    double YMin() const { return yMin; }
    // Spline row and column of a point; outside 1..ny or 1..nx when it lies beyond the grid.
    void SplineCell(double X, double Y, long& row, long& column) const;

private:
    bool Valid(int r, int c) const;
    void FindTargetWindow();
    void MarkValidCells();
    void ColumnPass(const std::vector<double>& values, const std::vector<double>& work);
    void RowPass();
    void ResampleToGrid(double** grid) const;
    std::size_t WindowIndex(long g, long k) const
    {
        return static_cast<std::size_t>((g - firstWindowRow) * windowColumns + (k - firstWindowColumn));
    }

    MeshCoordinates mesh;
    Target target;
    double c = 0.0;  // spline cell size [m]
    double xMin = 0.0, xMax = 0.0, yMin = 0.0, yMax = 0.0;
    long ny = 0, nx = 0;
    long firstWindowRow = 0, lastWindowRow = 0, firstWindowColumn = 0, lastWindowColumn = 0;
    long windowColumns = 0;
    std::vector<double> windowValues;  // window cells, row-major
    std::vector<std::uint8_t> mask;    // 1 where a model cell falls into the window cell
    // Column pass: P1 value and X1 abscissa of column k at spline row g, at g * (C + 2) + k.
    std::vector<double> P1, X1;
    // Work arrays of one column (R + 2) or one row (C + 2).
    std::vector<double> abscissae, ordinates, derivatives, scratch;
};
