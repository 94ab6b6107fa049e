#pragma once
#include <functional>
#include <string>

#include "framework/value_range.h"

class ModelObject;

// Ends a collective pass over the cells of every process in one agreed failure: key is the
// row-major position of this process's first failing cell (-1 when none), entry its "FATAL: "
// text. The lowest key over all processes wins; every process throws code, and the entry of
// the process that holds that cell is the one logged. Returns when no process failed.
// Collective.
void FailTogether(const ModelObject& object, long key, const std::string& entry, int code);

// A state read at a warm start, checked cell by cell over the catchment cells (those of the zone
// grid) of the own rows:
// refusal(row, column) gives the text of a value no store can hold ("" when it can). The first
// such cell in raster order over every process is refused with "FATAL: " + the file's place
// + ": " + its text, code 22. Collective.
void RefuseImpossibleState(const ModelObject& object, double** zoneGrid, const std::string& fileName,
                           const std::function<std::string(long row, int column)>& refusal);

// RefuseImpossibleState for a state grid whose catchment cells must lie within range (a cell
// holding the nodata value is left to the reader's filling): "<value> is out of range for the
// state grid <identifier> at row <r>, column <c> (<range>)". Collective.
void RefuseStateOutside(const ModelObject& object, double** zoneGrid, const std::string& fileName,
                        const std::string& identifier, double** grid, const ValueRange& range);

// The same for the levels first..last of a state stack: "... for level <l> of the state stack
// <identifier> at row <r>, column <c> (<range>)". Collective.
void RefuseStackStateOutside(const ModelObject& object, double** zoneGrid, const std::string& fileName,
                             const std::string& identifier, double*** stack, int first, int last,
                             const ValueRange& range);
