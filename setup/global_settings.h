#pragma once
#include <memory>
#include <string>
#include <vector>

#include "framework/halo_segment.h"
#include "framework/zone_record.h"

struct RegionRecord;
class LanduseEntry;
struct SoilEntry;
struct IrrigationEntry;
class MultilayerLanduseEntry;

// The run's global settings as the settings object hands them to the model run, which passes
// them on to every module. Apart from controlFile, the fields refer to data that stays with
// the settings object, except outputListCodes, CellsPerProcess, HaloSendList and
// HaloReceiveList, which the model run and its modules share once handed over. Tables and
// arrays are indexed as noted; element 0 of a table holds its count unless noted otherwise.
struct GlobalSettings {
    std::string controlFile;         // the preprocessed control file (name + ".$$$"), a copy
    int progressInterval = 0;        // hours; a module logs its step line every so many hours
    int radiusWarning = 0;           // 0 or 1: warn when no station lies within the search radius
    double min_to_int_end = 0.0;     // minutes from the data's hour stamp to the end of the step
    int meteoCount = 0;              // number of meteorological variables
    double latitude = 0.0;           // degrees
    double longitude = 0.0;          // degrees
    double referenceMeridian = 0.0;  // degrees
    double timeShift = 0.0;          // hours from the data time to local time
    std::vector<std::string> meteoNames;      // 1..meteoCount, section names; element 0 empty
    int outputListCount = 0;                  // subbasin codes in the output list
    std::shared_ptr<int[]> outputListCodes;   // 1..outputListCount, strictly rising; null
                                              // without codes; modules keep the count in 0
    int settingsGridCount = 0;        // grids of the settings object after entries 1 and 2
    int* zoneIndexOfCode = nullptr;   // 0..maxZoneCode: zone code -> zoneTable index, 0 none
    ZoneRecord* zoneTable = nullptr;  // 0..zoneCount; record 0 holds the catchment totals
    int (*rowColumnRanges)[2] = nullptr;  // 0..nrows: first and last zone column of a row
    int zoneCount = 0;
    int maxZoneCode = 0;
    RegionRecord* regionTable = nullptr;  // 0..regionCount
    int regionCount = 0;
    int maxRegionCode = 0;
    int* regionIndexOfCode = nullptr;     // 0..maxRegionCode: region code -> regionTable index
    int ncols = 0;
    int nrows = 0;
    int firstRow = 0;  // first own row of this process
    int lastRow = 0;   // last own row of this process
    double xllcorner = 0.0;  // map units
    double yllcorner = 0.0;  // map units
    double cellsize = 0.0;   // map units
    double nodata_value = 0.0;
    long startHour = 0, startDay = 0, startMonth = 0, startYear = 0;
    long endHour = 0, endDay = 0, endMonth = 0, endYear = 0;
    LanduseEntry* landuseTable = nullptr;
    SoilEntry* soilTable = nullptr;
    IrrigationEntry* irrigationTable = nullptr;  // null when irrigation is switched off
    MultilayerLanduseEntry* multilayerLanduseTable = nullptr;  // null when not given
    bool WriteAsciiGrids = false;
    bool WriteDoubleGrids = false;  // binary grids with doubles instead of floats
    bool WriteNetcdfGrids = false;
    const char* InitialStateDirectory = nullptr;   // put before relative input names; may be null
    const char* DefaultOutputDirectory = nullptr;  // put before relative output names; may be null
    std::shared_ptr<long[]> CellsPerProcess;  // valid cells of every process, 0..processes-1
    std::shared_ptr<std::vector<HaloSegment>> HaloSendList;     // own cells other processes receive
    std::shared_ptr<std::vector<HaloSegment>> HaloReceiveList;  // halo cells this process receives
};
