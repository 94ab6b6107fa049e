#pragma once
#include "framework/grid_files.h"

class ModelObject;

// Header values 7..12 of a binary grid file: count (sum of weights), minimum, maximum,
// weighted sum, mean and standard deviation of the grid as written.
constexpr int FirstStatisticsValue = 6;  // index of the count among the header values
constexpr int StatisticsValueCount = 6;

// Columns of a grid row that belong to the catchment, clipped to 1..ncols. A row whose
// range ends before column 1 (or an object without column ranges) has an empty range.
struct ColumnRange {
    long first = 1;
    long last = 0;
    bool Empty() const { return last < 1; }
};
ColumnRange RowColumnRange(const ModelObject& object, long row);

// Sets the cells of a grid row (row number r) outside the row's column range to nodata;
// every cell when the range is empty.
void BlankOutsideRange(const ModelObject& object, double* row, long r);

// Fills header with the object's ncols, nrows, xllcorner, yllcorner, cellsize and nodata
// value, then five zeros and lastValue (0 for a grid, the highest level for a stack).
void FillBinaryHeader(const ModelObject& object, double lastValue, double header[GridHeaderValues]);

// Adds the cells of grid row `row` to the object's statistics accumulator: the columns of
// the row's column range, each weighted by RelCellArea when that grid exists (a cell whose
// weight is nodata is left out), or every column with weight 1 when the range is empty. The
// accumulator itself leaves out values not above nodata + 1.
void AddRowToStatistics(ModelObject& object, const double* values, long row);

// Reads the accumulator out into header values 7..12.
void StoreStatistics(ModelObject& object, double header[GridHeaderValues]);
