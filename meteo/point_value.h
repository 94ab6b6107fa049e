#pragma once

#include "meteo/interpolation/interpolation_inputs.h"

// The interpolated value of a variable at an arbitrary point, as the precipitation correction
// asks for it.

struct GridGeometry {
    double xll = 0.0, yll = 0.0, cellsize = 1.0;
    int nrows = 0, ncols = 0;
};

struct PointCell {
    int row = 1, column = 1;
};

// The cell of map point (x, y), limited to the raster: rows count from the top.
PointCell LocatePointCell(const GridGeometry& geometry, double x, double y);

// What the process holding the point's cell knows of it; only the methods named read a field.
struct PointCellData {
    LookupCorners corners = {0, 0, 0, 0};  // look-up stations (methods 5, 6)
    double elevation = 0.0;                // [m] (method 6)
    double coordX = 0.0, coordY = 0.0;     // map coordinates of the cell (methods 7, 8)
    double resultValue = 0.0;              // the result grid's value (method 9)
    double scenarioGridValue = 0.0;        // the scenario grid's value (SzenMeth 5, 6)
};

// Value at map point (x, y) and altitude z [m] after scaling, limits and scenario; a raw value
// below -N is returned as it is. x and y equal to the grid nodata switch off the rotation of
// the point and the regression trend. The scenario values of the current date must be up to
// date (UpdateScenarioValues); scratch holds one more element than the larger station count.
double ValueAtPoint(const InterpolationInputs& in, const Rotation& rotation, const PointCellData& cell,
                    double* scratch, double x, double y, double z);
