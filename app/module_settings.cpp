/*
 * Flattens the run-wide settings into the SubModelSettings that module constructors receive, and
 * adds the grid memory, SpinUpSwitch and HRUList, which come in as separate arguments. It copies
 * fields and converts a few of them but checks nothing, so ranges and null pointers have to be
 * right in the source.
 */
#include "app/module_settings.h"

#include "setup/global_settings.h"

SubModelSettings MakeSubModelSettings(const GlobalSettings& global, GridEntry* gridMemory,
                                      int SpinUpSwitch, std::vector<HRUEntry*>* HRUList)
{
    // Filled as a local and returned by value: plain numbers are a snapshot, so a later change to
    // them in global does not reach settings already made.
    SubModelSettings settings;
    settings.controlFile = global.controlFile;
    // Source and target names differ here, and again for timeShift and nodata_value below, so a
    // search for one name misses the other.
    settings.stepDivisor = global.progressInterval;
    settings.latitude = global.latitude;
    settings.longitude = global.longitude;
    settings.referenceMeridian = global.referenceMeridian;
    settings.min_to_int_end = global.min_to_int_end;
    settings.dataToLocalHours = global.timeShift;
    settings.xllcorner = global.xllcorner;
    settings.yllcorner = global.yllcorner;
    settings.cellsize = global.cellsize;
    settings.nodata = global.nodata_value;
    settings.outputListCount = global.outputListCount;
    // get() lends the raw pointer and leaves ownership with global, so the list has to outlive the
    // use of these settings.
    settings.outputListCodes = global.outputListCodes.get();
    settings.gridMemory = gridMemory;
    settings.zoneIndexOfCode = global.zoneIndexOfCode;
    settings.zoneTable = global.zoneTable;
    settings.rowColumnRanges = global.rowColumnRanges;
    settings.zoneCount = global.zoneCount;
    settings.maxZoneCode = global.maxZoneCode;
    settings.regionCount = global.regionCount;
    settings.maxRegionCode = global.maxRegionCode;
    settings.regionIndexOfCode = global.regionIndexOfCode;
    settings.ncols = global.ncols;
    settings.nrows = global.nrows;
    settings.firstRow = global.firstRow;
    settings.lastRow = global.lastRow;
    settings.startHour = global.startHour;
    settings.startDay = global.startDay;
    settings.startMonth = global.startMonth;
    settings.startYear = global.startYear;
    settings.endHour = global.endHour;
    settings.endDay = global.endDay;
    settings.endMonth = global.endMonth;
    settings.endYear = global.endYear;
    settings.landuseTable = global.landuseTable;
    settings.soilTable = global.soilTable;
    settings.multilayerLanduseTable = global.multilayerLanduseTable;
    settings.irrigationTable = global.irrigationTable;
    // The three grid switches become exactly 1 or 0, so a set switch arrives as 1 whatever nonzero
    // value it held.
    settings.WriteAsciiGrids = global.WriteAsciiGrids ? 1 : 0;
    settings.WriteDoubleGrids = global.WriteDoubleGrids ? 1 : 0;
    settings.WriteNetcdfGrids = global.WriteNetcdfGrids ? 1 : 0;
    settings.InitialStateDirectory = global.InitialStateDirectory;
    settings.DefaultOutputDirectory = global.DefaultOutputDirectory;
    settings.CellsPerProcess = global.CellsPerProcess;
    settings.HaloSendList = global.HaloSendList;
    settings.HaloReceiveList = global.HaloReceiveList;
    settings.SpinUpSwitch = SpinUpSwitch;
    settings.HRUList = HRUList;
    return settings;
}
