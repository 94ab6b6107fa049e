#pragma once
#include <vector>

#include "meteo/interpolation/idw_weight_cache.h"
#include "meteo/interpolation/interpolation_inputs.h"

// The per-cell pass of a step over the process's own rows.

// The grids of the pass, borrowed; all are addressed [row][column] over the own rows,
// columns 1..ncols.
struct CellGrids {
    int firstRow = 1, lastRow = 0;
    const int (*columnRanges)[2] = nullptr;  // own first and last column of every row
    int rank = 0;
    double** zone = nullptr;
    double** mpiRegions = nullptr;          // owner rank of every cell
    double** masterUnits = nullptr;         // "MasterHydrologicResponseUnits"; null without SpinUp
    double** coordX = nullptr;              // map coordinates [m]
    double** coordY = nullptr;
    double** idwX = nullptr;                // rotated coordinates, or coordX/coordY with ratio 1
    double** idwY = nullptr;
    double** elevation = nullptr;           // [m]
    double** scalingGrid = nullptr;         // null: none
    double** spline = nullptr;              // methods 7, 8: the first file's spline values
    double** secondSpline = nullptr;        // method 8: the second file's spline values
    double** result = nullptr;              // in: the last step's or read (9) values; out: the step
    IdwWeightCache* idwWeights = nullptr;   // prepared for the pass; null: weights computed per cell
};

// A cell without a valid station within the maximum distance, for the radius warning.
struct RadiusWarning {
    int row = 0, column = 0;
    double x = 0.0, y = 0.0;     // the cell's IDW coordinates
    const char* prefix = "";     // "WARNING:  at x=" (method 1) or "WARNING: at x=" (3, 11)
};

struct RowPassReport {
    bool computed = false;                // the step computed values (else cells kept theirs)
    long cellsWithoutValue = 0;           // computed cells the method gave no value: they kept theirs
    long cellsNeverValued = 0;            // of the own master cells, those still at the grid nodata
    long cellsKeptWithinBounds = 0;       // cells the scenario change or the scaling grid took
                                          // beyond the physical bounds: they took the bound
    std::vector<RadiusWarning> warnings;  // in row and column order; empty unless asked for
};

// Computes and post-processes every own master cell, sets the other cells of the own rows'
// column ranges that are not own master cells to the grid nodata; with nothing to compute in
// the step (methods 2 and 10 without regression, or a record without a valid value) the
// computed cells keep their values, and so does a cell the method gives no value (no station
// within the maximum distance), without post-processing; an own master cell that so keeps
// the grid nodata (no value yet) is counted apart. A value the scenario change or the scaling
// grid takes beyond the variable's physical bounds takes the bound, counted too. OpenMP over
// contiguous rows, one scratch array per thread.
RowPassReport InterpolateRows(const InterpolationInputs& in, const CellGrids& grids, bool radiusWarning);
