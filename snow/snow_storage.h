#pragma once
#include <cstdio>
#include <vector>

class modelobject;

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
void ReadSnowStorageSection(const modelobject& reader, std::FILE* file, int subbasinCount,
                            const GlacierRunoffStorages& storages);
