#pragma once
#include <string>

class ModelObject;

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

// Sets every value of values[0..count-1] that is not a finite number (NaN, infinity) to
// nodata and returns how many there were.
long ReplaceNonFinite(double* values, long count, double nodata);

// A value that is not a finite number and its place: an index in reading order, -1 for none.
struct NonFiniteValue {
    long index = -1;
    double value = 0.0;
};

// The first value of values[0..count-1] that is not a finite number, its index counted from
// offset.
NonFiniteValue FirstNonFinite(const double* values, long count, long offset);

// Of the values found by every process, the one of the lowest index (collective).
NonFiniteValue LowestNonFinite(const NonFiniteValue& own);

// Logs on rank 0 the one warning of a grid or stack whose file held values that are not
// finite numbers. With collective set, every process calls it with the count of its own rows
// and the counts are added on rank 0; otherwise rank 0 alone calls it with the whole count.
void WarnNonFinite(const ModelObject& object, const std::string& name, long count, bool collective);

// Fills the holes of the full grid (rows 1..nrows) of rank 0. The zone grid (grid-memory
// entry 1) marks the catchment. Holes get the default value or, with fill code 1 and
// reportFills, the value of the first valid cell of the ring search; the fills are listed in
// "modell_0.log". When a hole was filled, every cell outside the catchment becomes nodata.
void FillNodataHoles(ModelObject& object, double** grid, const std::string& name, const NodataFilling& filling);
