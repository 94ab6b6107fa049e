#pragma once
#include <string>
#include <vector>

#include "framework/response_units.h"

// One hydrologic response unit of SpinUp mode: cells of equal class key computed once, at the
// master cell, and shared by every cell of the unit.
struct HRUEntry {
    unsigned long id = 0;  // 1, 2, ... in the scan order of the whole grid; 0 for the dummy element 0
    std::string key;       // class key the unit was formed from
    int row = 0;           // master cell: the first cell of the unit in the scan of the whole grid
    int column = 0;
    bool flag = false;
};

// Deletes the entries of a list made by ModelSettings::CreateHRUs and empties the list.
inline void FreeHRUEntries(std::vector<HRUEntry*>& list)
{
    for (HRUEntry* entry : list) delete entry;
    list.clear();
}

// The master cells of the list's units 1..n with the unit grids, for CopyFromMasters.
inline ResponseUnitLayout ResponseUnitsOf(const std::vector<HRUEntry*>& list, double** unitIndex,
                                          double** masterUnits)
{
    ResponseUnitLayout layout;
    layout.masters.resize(list.size());
    for (std::size_t u = 1; u < list.size(); ++u) layout.masters[u] = {list[u]->row, list[u]->column};
    layout.unitIndex = unitIndex;
    layout.masterUnits = masterUnits;
    return layout;
}
