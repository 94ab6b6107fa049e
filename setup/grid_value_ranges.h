#pragma once
// The ranges the user reference gives for the cells of grids a module reads by identifier, and
// the check that refuses a grid with cells outside them where the grid is read.
#include <optional>
#include <string>

#include "framework/value_range.h"

class ModelSettings;

// The documented range of the cells of the grid with this identifier; none for a grid
// without one.
std::optional<ValueRange> DocumentedGridRange(const std::string& identifier);

// Refuses the grid of entry index when catchment cells (a zone value, not nodata) of the own
// rows lie outside its documented range: "FATAL: <place>: <first value> is out of range for
// the grid <identifier> in <n> cells, the first at row r, column c (<allowed>)", code 22, the
// count and the first cell in row order over every process; place names the file read or the
// section whose default value filled the grid. Collective.
void CheckDocumentedGridRange(ModelSettings& settings, int index, const std::string& place);
