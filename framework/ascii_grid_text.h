#pragma once
// The text of ASCII grid files: the header of the object's geometry and the lines of the
// rows, printed by the threads in parallel (each row into a text of its own) and joined in
// row order. Printing the numbers is most of the cost of a text grid.
#include <string>
#include <vector>

class modelobject;

std::string AsciiGridHeader(const modelobject& object);

// Appends the lines of count rows to text: rows[i] holds the values of columns 1..ncols of
// the i-th row (index 0 unused), or is null for a row of nodata.
void AppendAsciiGridLines(std::string& text, const modelobject& object, double* const* rows, int count);

// The rows 1..nrows of a full-size grid, null for a row the grid does not hold; with
// ownCellsOnly the cells outside each row's column range are first set to nodata in the
// grid itself.
std::vector<double*> AsciiGridRows(const modelobject& object, double** grid, bool ownCellsOnly);

// A whole file of a full-size grid: header and rows 1..nrows (rows the grid does not hold
// are nodata). With ownCellsOnly the cells outside each row's column range are first set to
// nodata in the grid itself.
std::string AsciiGridBytes(const modelobject& object, double** grid, bool ownCellsOnly);
