// The spline methods of the interpolator: the station mesh, built once, and the resampling of
// each step's station values onto the own rows.
#include <cmath>
#include <limits>

#include "framework/diagnostics_log.h"
#include "meteo/interpolation/meteo_interpolation.h"

// The mesh comes from station file 0 alone and needs the spacing and any rotated coordinates, so
// SetUpStationMethods calls this last.
void MeteoInterpolation::BuildStationMesh()
{
    const StationSet rotated = RotatedStations(0);
    mesh = ::BuildStationMesh(rotated.count, rotated.x, rotated.y, spacing.horizontal, spacing.vertical,
                              spacing.windowFactor, log);
    // The splines go to grids of their own: the result grid keeps the last step's values for
    // cells that get none.
    firstSpline = matrix(firstRow, lastRow, 1, ncols, nrows);
    if (method == 8) secondSpline = matrix(firstRow, lastRow, 1, ncols, nrows);
    const std::size_t nodes = static_cast<std::size_t>(mesh.R) * static_cast<std::size_t>(mesh.C);
    meshValues.assign(nodes, 0.0);
    meshWork.assign(nodes, 0.0);
    // ColumnPass starts from mesh rows 1 and 2, so a thinner mesh gets no Splines object. The
    // spline grids are already allocated by then, because SplineStations still fills them with
    // nodata.
    if (mesh.R < 2 || mesh.C < 2) {
        if (log)
            *log << "WARNING: the stations of " << ModuleName << " form a mesh of " << mesh.R
                 << " row(s) and " << mesh.C
                 << " column(s): every cell is interpolated by inverse distances[end-entry]";
        return;
    }
    Splines::MeshCoordinates coordinates;
    coordinates.R = mesh.R;
    coordinates.C = mesh.C;
    coordinates.x.resize(nodes);
    coordinates.y.resize(nodes);
    for (std::size_t n = 0; n < nodes; ++n) {
        coordinates.x[n] = rotated.x[mesh.station[n]];
        coordinates.y[n] = rotated.y[mesh.station[n]];
    }
    // The target must lie in the same frame as the nodes: rotated cell coordinates if they exist,
    // plain ones otherwise.
    Splines::Target target;
    target.x = CoordXRot ? CoordXRot : CoordX;
    target.y = CoordYRot ? CoordYRot : CoordY;
    target.zone = zoneGrid;
    target.firstRow = firstRow;
    target.lastRow = lastRow;
    target.ncols = ncols;
    target.cellsize = cellsize;
    target.nodata = nodata;
    splines = std::make_unique<Splines>(coordinates, target);
}

void MeteoInterpolation::SplineStations(int file, double** grid)
{
    if (!splines) {
        for (int r = firstRow; r <= lastRow; ++r)
            for (int c = 1; c <= ncols; ++c) grid[r][c] = nodata;
        return;
    }
    // Method 8 also passes file 1, whose values are read at the station indices of file 0's mesh.
    // Both files must therefore list the same stations in the same order.
    const StationInput& input = stations[static_cast<std::size_t>(file)];
    for (std::size_t n = 0; n < meshValues.size(); ++n) {
        const double v = input.values[static_cast<std::size_t>(mesh.station[n])];
        // The test is strict: with a bound of 100, -101 becomes a gap and -100 stays a value.
        meshValues[n] = v < -nodataBound ? std::numeric_limits<double>::quiet_NaN() : v;
    }
    // Fills meshWork with the second derivatives that SplineRows reads next, so both calls need
    // the same meshValues.
    splines->SplineColumns(meshValues, meshWork);
    splines->SplineRows(meshValues, meshWork, grid);
}
