#pragma once
#include <string>

class modelobject;

// How ReadGrid fills the holes of a grid: cells without data inside the catchment.
struct NodataFilling {
    int fillCode = 0;           // 1 nearest valid cell, 2 the default value
    double defaultValue = 0.0;  // fill value of code 2, and of code 1 without reportFills
    bool reportFills = false;   // code 1: log every fill; a hole out of reach is fatal
    bool announce = false;      // log the announcement of the check
};

// Sets every value equal to the file's nodata value to the model's nodata value, in rows
// firstRow..lastRow, columns 1..ncols.
void ReplaceFileNodata(double** grid, long firstRow, long lastRow, int ncols, double fileNodata, double nodata);

// Fills the holes of the full grid (rows 1..nrows) of rank 0. The zone grid (grid-memory
// entry 1) marks the catchment. Holes get the default value or, with fill code 1 and
// reportFills, the value of the first valid cell of the ring search; the fills are listed in
// "modell_0.log". When a hole was filled, every cell outside the catchment becomes nodata.
void FillNodataHoles(modelobject& object, double** grid, const std::string& name, const NodataFilling& filling);
