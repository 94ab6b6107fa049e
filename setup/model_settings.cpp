/*
 * Builds the settings object and later hands its collected run settings to the caller in one go.
 * The constructor reports failure through an error code instead of an exception, so the code has
 * to be checked before the object is used. The handover works a single time, because it gives away
 * the control file name and the output list codes. An optional holding that name doubles as the
 * marker for whether the handover has happened.
 */
#include "setup/model_settings.h"

#include <exception>

#include "framework/diagnostics_log.h"
#include "framework/kelvo_error.h"
#include "framework/rank_zero.h"

ModelSettings::ModelSettings(int& errorCode, DiagnosticsLog* diagnostics, const std::string& controlFileName,
                             StatisticRegistry* registry, int capacity, int variant, GridEntry* grids)
    : ModelObject(diagnostics, controlFileName, 0, 0, 0, nullptr, nullptr),
      statisticRegistry(registry),
      registryCapacity(capacity)
{
    errorCode = 0;
    // Covers the body only: an exception from the base class or a member initializer still leaves
    // the constructor.
    try {
        if (log)
            *log << "file defaultini.cpp, compiled at " << __DATE__ << ", " << __TIME__
                 << "[end-entry]";
        ModuleName = "defaults";
        ModelVariant = variant;
        gridMemory = grids;
        // Engages the optional with an empty name, which is enough for the handover check to pass.
        preprocessedControlFile.emplace();
    } catch (const KelvoError& error) {
        // A KelvoError keeps its own code; other standard exceptions are reduced to OtherFailure.
        errorCode = error.code();
    } catch (const std::exception&) {
        errorCode = OtherFailure;
    }
}

void ModelSettings::GetGlobalSettings(GlobalSettings& settings)
{
    // Must precede the dereference below, which relies on Fatal not returning.
    if (!preprocessedControlFile)
        Fatal("FATAL: the global settings were handed over already; the name of the preprocessed "
              "control file is no longer held",
              OtherFailure);
    settings.controlFile = *preprocessedControlFile;
    // From here on a second call ends in the Fatal above.
    preprocessedControlFile.reset();

    settings.progressInterval = outputControl.progressInterval;
    settings.radiusWarning = outputControl.radiusWarning;
    settings.min_to_int_end = outputControl.min_to_int_end;
    settings.meteoCount = outputControl.meteoCount;
    settings.latitude = outputControl.latitude;
    settings.longitude = outputControl.longitude;
    settings.referenceMeridian = outputControl.referenceMeridian;
    settings.timeShift = outputControl.timeShift;
    settings.meteoNames = outputControl.meteoNames;
    settings.outputListCount = outputControl.outputListCount;
    // Moved, not copied, so outputControl's list should not be read afterwards, although its count
    // stays set.
    settings.outputListCodes = std::move(outputControl.outputListCodes);
    settings.settingsGridCount = settingsGridCount;
    settings.zoneIndexOfCode = zoneIndexOfCode;
    settings.zoneTable = zoneTable;
    settings.rowColumnRanges = rowColumnRanges;
    settings.zoneCount = zoneCount;
    settings.maxZoneCode = maxZoneCode;
    settings.regionTable = regionTable;
    settings.regionCount = regionCount;
    settings.maxRegionCode = maxRegionCode;
    settings.regionIndexOfCode = regionIndexOfCode;
    settings.ncols = ncols;
    settings.nrows = nrows;
    // Both bounds are inclusive: rows 5 to 9 are five rows.
    settings.firstRow = firstRow;
    settings.lastRow = lastRow;
    settings.xllcorner = xllcorner;
    settings.yllcorner = yllcorner;
    settings.cellsize = cellsize;
    settings.nodata_value = nodata;
    settings.startHour = startHour;
    settings.startDay = startDay;
    settings.startMonth = startMonth;
    settings.startYear = startYear;
    settings.endHour = endHour;
    settings.endDay = endDay;
    settings.endMonth = endMonth;
    settings.endYear = endYear;
    // Element 0 is a header whose code is the highest entry index; entries start at 1.
    settings.landuseTable = landuseTable;
    settings.soilTable = soilTable;
    // Irrigation exists in model variant 2 only, and only when its switch is on.
    settings.irrigationTable = ModelVariant == 2 && irrigationSwitch != 0 ? irrigationTable : nullptr;
    settings.multilayerLanduseTable = multilayerLanduseTable;
    // The switches are numbers here; any nonzero value counts as on.
    settings.WriteAsciiGrids = WriteAsciiGrids != 0;
    settings.WriteDoubleGrids = WriteDoubleGrids != 0;
    settings.WriteNetcdfGrids = WriteNetcdfGrids != 0;
    settings.InitialStateDirectory = InitialStateDirectory;
    settings.DefaultOutputDirectory = DefaultOutputDirectory;
    settings.CellsPerProcess = CellsPerProcess;
    settings.HaloSendList = HaloSendList;
    settings.HaloReceiveList = HaloReceiveList;
}
