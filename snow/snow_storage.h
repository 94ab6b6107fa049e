#pragma once
#include <cstdio>
#include <functional>
#include <vector>

#include "snow/glacier/glacier_table.h"

class ModelObject;

// The outflows of the glacier runoff storages (mm per step) of subbasins 1..n at index 1..n;
// an empty vector when glaciers are not modelled.
struct GlacierRunoffStorages {
    std::vector<double>* ice;
    std::vector<double>* firn;
    std::vector<double>* snow;
};

// Writes the section "[snow_model]": the subbasin count, then per subbasin its ice, firn and
// snow storage (0 for an empty vector) with 17 significant digits, and an empty line.
void WriteSnowStorageSection(std::FILE* file, int subbasinCount, const GlacierRunoffStorages& storages);

// Reads the section's lines after its header into the storages (which must hold n + 1
// values). A count or subbasin index other than the run's, or a number that cannot be read,
// logs the mismatch through reader and throws 71.
void ReadSnowStorageSection(const ModelObject& reader, std::FILE* file, int subbasinCount,
                            const GlacierRunoffStorages& storages);

// Writes the section "[glacier_table]" that follows "[snow_model]" on process 0 with dynamic
// glaciers: the glacier count, then per glacier in table order its code, subbasin, area,
// volume and the area and volume of the last update, with 17 significant digits, and an empty
// line. The grids hold the glaciers' cells but not these, nor the order in which the yearly
// update treats the glaciers.
void WriteGlacierTableSection(std::FILE* file, const GlacierList& list);

// Reads the section's lines after its header: the glaciers take the stored order and values,
// a stored glacier without cells is appended with them, glaciers not stored follow in their
// order. A line that cannot be read, or a glacier whose subbasin isSubbasin denies, logs the
// mismatch through reader and throws 71.
void ReadGlacierTableSection(const ModelObject& reader, std::FILE* file, GlacierList& list,
                             const std::function<bool(int)>& isSubbasin);
