#pragma once
// The ranges the user reference gives for the numeric keys of control-file sections and for
// the cells of grids a module reads by identifier: the one table of documented ranges, which
// the readers take their ranges from; and the check that refuses a grid with cells outside
// its range where the grid is read.
#include <optional>
#include <string>
#include <vector>

#include "framework/value_range.h"

class ModelSettings;

// A numeric key of a control-file section with its physical range: the section with its
// brackets ("[snow_model]"; "[<variable name>]" for the section of every meteorological
// variable), the number of its line in the section's table of docs/control-file.md (0 for a key
// of a table block, "ksat = 3;"), and the key as that row names it ("C0"), or as the reader
// names the value where the row names none.
struct DocumentedKey {
    const char* section;
    int line;
    const char* key;
    ValueRange range;
};

// Every key of the table, in the order of the docs; tests/setup/documented_ranges_test.cpp
// refuses a key that the docs lack or give another range.
const std::vector<DocumentedKey>& DocumentedKeys();
// The range of key in section; throws std::out_of_range for a key the table lacks (a reader
// that names a key of no row).
const ValueRange& DocumentedKeyRange(const std::string& section, const std::string& key);

// The documented range of the cells of the grid with this identifier; none for a grid
// without one.
std::optional<ValueRange> DocumentedGridRange(const std::string& identifier);

// Refuses the grid of entry index when catchment cells (a zone value, not nodata) of the own
// rows lie outside its documented range: "FATAL: <place>: <first value> is out of range for
// the grid <identifier> in <n> cells, the first at row r, column c (<allowed>)", code 22, the
// count and the first cell in row order over every process; place names the file read or the
// section whose default value filled the grid. Collective.
void CheckDocumentedGridRange(ModelSettings& settings, int index, const std::string& place);
