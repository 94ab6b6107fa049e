#pragma once
// The text of ASCII grid files: the header of the object's geometry and the lines of the
// rows, printed by the threads in parallel (each row into a slot of its own) and joined in
// row order. Printing the numbers is most of the cost of a text grid.
#include <string>
#include <vector>

class ModelObject;

std::string AsciiGridHeader(const ModelObject& object);

// Appends the lines of count rows to text: rows[i] holds the values of columns 1..ncols of
// the i-th row (index 0 unused), or is null for a row of nodata.
void AppendAsciiGridLines(std::string& text, const ModelObject& object, double* const* rows, int count);

// The rows 1..nrows of a full-size grid, null for a row the grid does not hold; with
// ownCellsOnly the cells outside each row's column range are first set to nodata in the
// grid itself.
std::vector<double*> AsciiGridRows(const ModelObject& object, double** grid, bool ownCellsOnly);

// A whole file of a full-size grid: header and rows 1..nrows (rows the grid does not hold
// are nodata). With ownCellsOnly the cells outside each row's column range are first set to
// nodata in the grid itself.
std::string AsciiGridBytes(const ModelObject& object, double** grid, bool ownCellsOnly);
