#pragma once
#include <vector>

#include "setup/tables/soil_entry.h"

class ModelObject;

// The soil table: element 0 carries the number of soil types in its code, elements 1..count
// the soil types in control-file order.
using SoilTable = std::vector<SoilEntry>;

// Reads the required section "[soil_table]" of the reader's open control file: the number of
// soil types, then per type a block (a first line holding "MultipleHorizons", "method" or "{",
// through the line with "}") or an old one-line entry. All types must have the same number of
// layers (else code 30). Failures log their "FATAL: " entries and throw.
SoilTable ReadSoilTable(ModelObject& reader, int modelVariant);
