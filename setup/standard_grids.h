#pragma once
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/zonal_statistic.h"
#include "framework/zone_record.h"

class ModelSettings;

// What the settings object keeps for a grid of [zone_grid], [elevation_model] or
// [standard_grids] beside its grid-memory entry (which holds the file name, identifier,
// fill code, read code and output name).
struct StandardGridControl {
    int writeCode = 0;          // handed to the registration of the grid
    double defaultValue = 0.0;  // value of a grid that is not read, and of fill code 2
    // Listed under the identifier "landuse", "soil_types" or "irrigation_codes": its files
    // hold the codes of the parameter tables, which the start-up replaces by table indices.
    bool landuse = false;
    bool soilTypes = false;
    bool irrigationCodes = false;

    // Periodic re-reading from dated files: periodicity = periodCount periodUnit
    // periodPosition; periodCount -1 without periodicity.
    int periodCount = -1;
    std::string periodUnit;
    int periodPosition = -1;
    int rolloverCount = 0;   // roll-overs of the unit since the last re-reading
    int positionCount = 0;   // increases of the counted date part within the unit
    int lastDatePart = 9999;
    std::string periodicFileName;

    // A grid that is not persistent returns to its values as created persistSteps steps
    // after a re-reading.
    bool persistent = true;
    int persistSteps = 0;
    bool restorePending = false;
    int stepsSinceRead = 0;
    std::vector<double> savedValues;  // rows savedFirstRow.., columns 1..ncols each
    long savedFirstRow = 0;

    // Zonal statistics of the grid.
    int statcode = 0;
    std::optional<std::string> statfile;
    std::vector<ZoneRecord> statZoneRecords;  // 0..zoneCount, a copy of the zone table
    std::unique_ptr<ZonalStatistic> statistic;
};

namespace standard_grids {

// The preprocessed control file opened as the object's control file for a section read
// after the start-up closed it ("FATAL: error opening", 28); the object's handle is given
// back at the end. Close reports a failing close ("FATAL: error closing", 11).
class ControlFileReading {
public:
    explicit ControlFileReading(ModelSettings& settings);
    ~ControlFileReading();
    ControlFileReading(const ControlFileReading&) = delete;
    ControlFileReading& operator=(const ControlFileReading&) = delete;
    void Close();

private:
    ModelSettings& settings;
    std::FILE* outer;
};

// Start-up of the grids that describe the catchment (standard_grids_startup.cpp).

// A grid over the rows of the settings object's grids that holds value on the zone cells
// (zone value above nodata) and nodata elsewhere.
double** ZoneFilledGrid(ModelSettings& settings, double value);

// What named the file of grid-memory entry index, for the entry of a file that cannot be
// opened: "the zone grid of [zone_grid]", "the grid elevation of [standard_grids]" ...
std::string GridOrigin(const ModelSettings& settings, int index);

// Step 6: rank 0 reads the header of the zone grid (sent to every process), then the zone
// grid, the elevation model and a listed "river_links" in full size; every process then
// takes part in the domain decomposition.
void ReadCatchmentGrids(ModelSettings& settings);
// Step 7: ranks the zones, writes "MPIRegions_0" (rank 0) and hands every process its rows
// of the grids read in step 6.
void DistributeCatchmentGrids(ModelSettings& settings);
// Step 8: reads or fills every other standard grid, then the variable grids.
void CreateStandardGrids(ModelSettings& settings);
// Releases the statistics, the grids of entries 1..settingsGridCount+2 and their entries,
// the zone and region tables and the read control of the standard and variable grids.
void ReleaseGrids(ModelSettings& settings);

}  // namespace standard_grids
