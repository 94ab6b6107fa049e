#pragma once
#include <vector>

class ModelObject;

// Hydrologic response units: cells of one unit are computed once, at the unit's master cell,
// and every other cell of the unit (a follower) takes the master's values. Units are numbered
// over the whole raster, so a master may lie on another process.
struct ResponseUnitCell {
    int row = 0, column = 0;  // the unit's master cell
};

struct ResponseUnitLayout {
    std::vector<ResponseUnitCell> masters;  // [u]: master cell of unit u = 1..count; [0] unused
    double** unitIndex = nullptr;           // "HydrologicResponseUnits": unit index of every cell
    double** masterUnits = nullptr;         // "MasterHydrologicResponseUnits": nodata at followers

    int Count() const { return masters.empty() ? 0 : static_cast<int>(masters.size()) - 1; }
};

// A stack copied with levels 0..highestLevel.
struct ResponseUnitStack {
    double*** stack = nullptr;
    int highestLevel = 0;
};

// Every follower among the object's own cells (zone value not the nodata value, owner grid
// value equal to the rank; owners null: every zone cell) takes, in each of grids, the value of
// its unit's master cell, and likewise every level of stacks. Collective: the masters' values reach every process by one sum over
// the processes. A follower whose unit index lies outside 1..Count() fails with a "FATAL: "
// entry naming the cell and failureCode.
void CopyFromMasters(const ModelObject& object, double** zone, double** owners, const ResponseUnitLayout& layout,
                     const std::vector<double**>& grids, int failureCode,
                     const std::vector<ResponseUnitStack>& stacks = {});
