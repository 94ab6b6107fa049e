/*
 * Limits grid rows to their catchment columns and builds the twelve-value header of a binary file.
 * RowColumnRange picks the columns, and blanking and statistics both follow it, so they agree on
 * what belongs to a row. Rows go one by one into the object's accumulator; StoreStatistics then
 * puts the results into the header, after FillBinaryHeader, which zeroes those places.
 */
#include "framework/grid_file_statistics.h"

#include <algorithm>

#include "framework/model_object.h"

ColumnRange RowColumnRange(const ModelObject& object, long row)
{
    ColumnRange range;
    if (!object.rowColumnRanges || row < 1 || row > object.nrows) return range;
    const long last = object.rowColumnRanges[row][1];
    if (last < 1) return range;
    // Columns count from 1: a stored range of 0 to 12 with ncols 10 becomes 1 to 10.
    range.first = std::max(1L, static_cast<long>(object.rowColumnRanges[row][0]));
    range.last = std::min(last, static_cast<long>(object.ncols));
    return range;
}

void BlankOutsideRange(const ModelObject& object, double* row, long r)
{
    const ColumnRange range = RowColumnRange(object, r);
    // An empty range gives first = ncols + 1, so the first loop alone reaches every column. With
    // ncols 5 and a range of 2 to 4, columns 1 and 5 are blanked.
    const long first = range.Empty() ? object.ncols + 1 : range.first;
    const long last = range.Empty() ? 0 : range.last;
    for (long c = 1; c < first; ++c) row[c] = object.nodata;
    for (long c = last + 1; c <= object.ncols; ++c) row[c] = object.nodata;
}

void FillBinaryHeader(const ModelObject& object, double lastValue, double header[GridHeaderValues])
{
    const double geometry[] = {static_cast<double>(object.ncols), static_cast<double>(object.nrows),
                               object.xllcorner, object.yllcorner, object.cellsize, object.nodata};
    std::copy(std::begin(geometry), std::end(geometry), header);
    std::fill(header + FirstStatisticsValue, header + GridHeaderValues, 0.0);
    header[GridHeaderValues - 1] = lastValue;
}

void AddRowToStatistics(ModelObject& object, const double* values, long row)
{
    const ColumnRange range = RowColumnRange(object, row);
    if (range.Empty()) {
        for (long c = 1; c <= object.ncols; ++c) object.AddToStatistics(values[c], 1.0);
        return;
    }
    const double* weights = object.RelCellArea ? object.RelCellArea[row] : nullptr;
    if (!weights) {
        for (long c = range.first; c <= range.last; ++c) object.AddToStatistics(values[c], 1.0);
        return;
    }
    // A cell whose weight is nodata lies outside the catchment: it is not counted, whatever
    // the grid holds there.
    const double noWeight = object.nodata + 1.0;
    // With nodata -9999 the limit is -9998: a weight of 0.4 counts its cell as 0.4, a weight of
    // -9999 skips it.
    for (long c = range.first; c <= range.last; ++c)
        if (weights[c] > noWeight) object.AddToStatistics(values[c], weights[c]);
}

void StoreStatistics(ModelObject& object, double header[GridHeaderValues])
{
    // The six results fill indices 6 to 11, so a lastValue stored at index 11 is replaced.
    double* statistics = header + FirstStatisticsValue;
    object.GetStatistics(statistics[0], statistics[1], statistics[2], statistics[3], statistics[4],
                         statistics[5]);
}
