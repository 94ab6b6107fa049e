#pragma once
#include <array>
#include <vector>

#include "meteo/interpolation/station_interpolation.h"

// The station network of the bilinear methods: its prevailing orientation, the mean spacing of
// neighbouring stations, the four look-up stations of every cell and the bilinear value
// between them.

// Prevailing direction of the lines joining every station to its nearest neighbour.
struct NetworkOrientation {
    double slopeDegrees = 0.0;  // main axis, -45..45 degrees
    double ratio = 1.0;         // 0.995 when the network is turned, else 1
};

// x, y: map coordinates of stations 1..count [m]. A station that gets no neighbour stays out
// of the direction count.
NetworkOrientation OrientStationNetwork(int count, const double* x, const double* y);

// Mean distance [m] of every station to its nearest eastern (H) and northern (V) neighbour in
// the rotated frame; -9999 when no station has such a neighbour.
struct AverageDistances {
    double horizontal = -9999.0;
    double vertical = -9999.0;
    double windowFactor = 0.25;  // f: half-width of the look-up windows in units of H and V
};
AverageDistances ComputeAverageDistances(int count, const double* xRotated, const double* yRotated);

// First station 1..count whose rotated coordinates lie strictly inside
// (px + xLow, px + xHigh) x (py + yLow, py + yHigh); 0 when none.
int FindStationInWindow(int count, const double* xRotated, const double* yRotated, double px, double py,
                        double xLow, double xHigh, double yLow, double yHigh);

// Corner stations of one cell: [0] north-east, [1] north-west, [2] south-west, [3] south-east;
// 0 where no station was found.
using LookupCorners = std::array<int, 4>;

// Corners of a cell at rotated position (cx, cy), searched from its nearest station.
LookupCorners ChooseLookupStations(int count, const double* xRotated, const double* yRotated,
                                   const AverageDistances& spacing, double cx, double cy);

// The look-up stations of every cell of rows firstRow..lastRow, columns 1..ncols; fixed for a
// run. Cells never chosen hold four zeros.
class LookupStations {
public:
    LookupStations() = default;
    LookupStations(int firstRow, int lastRow, int ncols)
        : firstRow_(firstRow), ncols_(ncols), corners_(static_cast<std::size_t>(lastRow - firstRow + 1) * ncols)
    {
    }
    LookupCorners& at(int row, int column) { return corners_[Index(row, column)]; }
    const LookupCorners& at(int row, int column) const { return corners_[Index(row, column)]; }

private:
    std::size_t Index(int row, int column) const
    {
        return static_cast<std::size_t>(row - firstRow_) * ncols_ + (column - 1);
    }
    int firstRow_ = 0, ncols_ = 0;
    std::vector<LookupCorners> corners_;
};

// Fills the look-up stations of the cells where computed[row][column] is true (the own cells),
// with the cells' IDW coordinates cellX, cellY; columnRanges[row] gives the row's own columns.
// Rows are shared out over the threads.
void ChooseLookupStationRows(const StationSet& rotated, const AverageDistances& spacing, double** cellX,
                             double** cellY, int firstRow, int lastRow, const int (*columnRanges)[2],
                             double** zone, double** mpiRegions, double gridNodata, int rank,
                             LookupStations& lookup);

// Bilinear value between the corners of a cell at its rotated position (x, y). values: the
// current values of the station file (with nodata bound); rotated: the rotated coordinates of
// station file 0 (the corners' positions). Falls back to the anisotropic inverse-distance
// value of the file when a corner is missing or the corners do not span a rectangle.
double BilinearValue(const StationSet& rotatedValues, const LookupCorners& corners, const IdwParameters& idw,
                     double ratio, double* scratch, double x, double y);
