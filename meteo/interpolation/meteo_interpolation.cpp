// The interpolator as a whole: construction (settings, grids, section, result and scenario
// grids, description, statistics, opening of the inputs), the step's date check and log,
// output and release.
#include "meteo/interpolation/meteo_interpolation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iomanip>

#include "framework/diagnostics_log.h"
#include "framework/grid_memory.h"
#include "framework/kelvo_error.h"
#include "framework/rank_zero.h"
#include "framework/sub_model.h"
#include "framework/text_helpers.h"
#include "framework/zonal_statistic.h"
#include "setup/hru_entry.h"

namespace {

// Error codes handed to Fatal along with the message.
constexpr int SectionError = 17;
constexpr int DateMismatch = 52;
constexpr int BadMethod = 53;
constexpr int StationFilesDiffer = 73;
constexpr int NoRelCellArea = 74;
// Size of the description buffer in characters, closing zero included; snprintf cuts longer text.
constexpr std::size_t DescriptionSize = 8192;

}  // namespace

// The public constructor delegates to this one. Once it has finished, the object counts as
// constructed, so the destructor also runs when the body of the public constructor throws.
MeteoInterpolation::MeteoInterpolation(DiagnosticsLog* diagnostics, const std::string& variableName,
                                       const SubModelSettings& settings, int resultGridIndex)
    : ModelObject(diagnostics, settings.controlFile, settings.WriteAsciiGrids,
                  settings.WriteDoubleGrids, settings.WriteNetcdfGrids,
                  settings.InitialStateDirectory, settings.DefaultOutputDirectory),
      gridIndex(resultGridIndex)
{
    ModuleName = variableName;
}

// Builds the interpolator in a fixed order, since each step uses what earlier ones stored:
// settings and geometry, shared grids, control section, result grid, description, statistics and
// finally the input files. A failure is reported twice, through errorCode and as a KelvoError.
MeteoInterpolation::MeteoInterpolation(int& errorCode, DiagnosticsLog* diagnostics,
                                       StatisticRegistry* registry, int registryCapacity,
                                       const std::string& variableName, const SubModelSettings& settings,
                                       int resultGridIndex)
    : MeteoInterpolation(diagnostics, variableName, settings, resultGridIndex)
{
    errorCode = 0;
    try {
        if (log)
            *log << "file meteoint.cpp, compiled at " << __DATE__ << ", " << __TIME__
                 << "[end-entry]";
        if (log) *log << "DEBUG: initializing interpolator for " << variableName << "[end-entry]";
        StoreSettings(settings);
        TakeGrids();
        ReadControlSection();
        // Has to be set before OpenStationFiles, which copies these bounds into the station
        // inputs.
        variableBounds = BoundsOfVariable(ModuleName, scalingFactor);
        MakeResultGrid();
        // Only scenario methods 5 and 6 work with a monthly grid; the first one loaded is that of
        // the start month.
        if (SzenUse == 1 && (SzenMeth == 5 || SzenMeth == 6)) LoadScenarioGrid(static_cast<int>(startDate.month));
        // Marks the file dates as not yet read with a number below the negative nodata bound: a
        // bound of 9998 gives -9999.
        for (StationInput& input : stations) input.fileDate.hour = input.fileDate.day =
            input.fileDate.month = input.fileDate.year = -nodataBoundInteger - 1;
        // Must precede WriteDescription, whose default branch would describe any unknown number as
        // method 12.
        CheckMethod();
        WriteDescription();
        // Needs the finished description, which goes into the header of the statistic file.
        MakeStatistic(registry, registryCapacity);
        if (UsesStationFiles()) OpenStationFiles();
        if (UsesRegressionFile()) {
            double values[12] = {};
            MeteoDate date;
            SeekRegressionStartDate(*this, ModuleName, regressionInputs[1], startDate, date, values);
            regression[1].SetFromRecord(values);
            // If station files were opened as well, the date of the regression record replaces
            // theirs as the current date.
            SetCurrentDate(date);
        }
        if (method == 9) OpenGridList();
        const std::string scaling = "ScalingGrid_" + ModuleName;
        // The grid is looked up by variable name; InterpolateRows leaves the factor out when the
        // pointer is null.
        scalingGrid = OptionalGrid(scaling, true);
    } catch (const KelvoError& error) {
        errorCode = error.code();
        // The destructor will call ReleaseGrids again after the throw. That does no harm, because
        // each pointer is set to null when its grid is freed.
        ReleaseGrids();
        throw;
    } catch (const std::exception&) {
        // Any other exception is replaced by a KelvoError, so callers have a single type to catch
        // from here.
        errorCode = OtherFailure;
        ReleaseGrids();
        throw KelvoError(OtherFailure);
    }
}

// With the flag and the indices at zero, ReleaseGrids frees the arrays without touching their
// grid-memory entries. After DeleteModule the pointers are null and no grid is left to free.
MeteoInterpolation::~MeteoInterpolation()
{
    resultRegistered = 0;  // the grid memory may be gone already
    scenarioGridIndex = rotatedXIndex = rotatedYIndex = 0;
    ReleaseGrids();
}

// True for 1, 3 to 8 and 10 to 12. Method 2 works from regression files and method 9 from a list
// of grids.
bool MeteoInterpolation::UsesStationFiles() const
{
    return (method >= 1 && method <= 12) && method != 2 && method != 9;
}

// Has to run before TakeGrids, which already reads the spin-up switch and the HRU list stored
// here.
void MeteoInterpolation::StoreSettings(const SubModelSettings& settings)
{
    TakeGridGeometry(settings);
    zoneTable = settings.zoneTable;
    zoneIndexOfCode = settings.zoneIndexOfCode;
    zoneCount = settings.zoneCount;
    maxZoneCode = settings.maxZoneCode;
    outputListCount = settings.outputListCount;
    outputListCodes = settings.outputListCodes;
    min_to_int_end = settings.min_to_int_end;
    stepDivisor = settings.stepDivisor;
    HaloSendList = settings.HaloSendList;
    HaloReceiveList = settings.HaloReceiveList;
    CellsPerProcess = settings.CellsPerProcess;
    SpinUpSwitch = settings.SpinUpSwitch;
    HRUList = settings.HRUList;
    startDate.hour = settings.startHour;
    startDate.day = settings.startDay;
    startDate.month = settings.startMonth;
    startDate.year = settings.startYear;
    SetEndDate(settings.endYear, settings.endMonth, settings.endDay, settings.endHour);
    // A provisional date: opening the inputs later replaces it with the date of the record found.
    SetCurrentDate(startDate);
}

void MeteoInterpolation::TakeGrids()
{
    if (SpinUpSwitch) {
        HydrologicResponseUnits = RequiredGrid("HydrologicResponseUnits");
        MasterHydrologicResponseUnits = RequiredGrid("MasterHydrologicResponseUnits");
        // The response units are built from both grids, so these must have been fetched first.
        if (HRUList) responseUnits = ResponseUnitsOf(*HRUList, HydrologicResponseUnits, MasterHydrologicResponseUnits);
    }
    // Looked up here before RequiredGrid asks for it, so that a missing grid ends with this
    // message and its own error code.
    if (!FindGrid("RelCellArea", true))
        Fatal("FATAL: \n-----------------------------------------------------------\n"
              "Kelvo-Nuv no longer works without a RelCellArea-Grid.\n"
              "If this message appears, then something is wrong with the code,\n"
              "so please contact the author.\n"
              "-----------------------------------------------------------\n\n",
              NoRelCellArea);
    RelCellArea = RequiredGrid("RelCellArea");
    CoordX = RequiredGrid("CoordX");
    CoordY = RequiredGrid("CoordY");
    // Entries 1 and 2 of the grid memory are the zone and elevation grids; WriteDescription takes
    // the zone file's name from entry 1 as well.
    zoneGrid = gridMemory[1].grid;
    elevationGrid = gridMemory[2].grid;
}

MeteoDate MeteoInterpolation::CurrentDate() const
{
    MeteoDate date;
    date.hour = hour;
    date.day = day;
    date.month = month;
    date.year = year;
    return date;
}

// Sets the date that CheckRecordDate compares with the step's and that LogStep prints.
void MeteoInterpolation::SetCurrentDate(const MeteoDate& date)
{
    hour = date.hour;
    day = date.day;
    month = date.month;
    year = date.year;
}


void MeteoInterpolation::MakeResultGrid()
{
    // With method 9, rank 0 holds all rows of the grid; in every other case a process holds just
    // its own. The row limits are kept in members because ReleaseGrids must free the array with
    // the limits it was made with.
    const bool whole = method == 9 && mpiRank == 0;
    resultFirstRow = whole ? 1 : firstRow;
    resultLastRow = whole ? nrows : lastRow;
    resultGrid = matrix(resultFirstRow, resultLastRow, 1, ncols, nrows);
    RegisterGrid(gridIndex, resultFileName.c_str(), resultGrid, nullptr, 0, ModuleName.c_str(), writeCode,
                 resultFirstRow, resultLastRow);
    // ReleaseGrids and WriteResultGrid go by this flag, so it may be set only after the grid is
    // registered.
    resultRegistered = 1;
    // Nodata marks a cell that has had no value yet; a cell without a value in a step keeps it,
    // and InterpolateRows counts such cells.
    for (long r = firstRow; r <= lastRow; ++r)
        for (int c = 1; c <= ncols; ++c) resultGrid[r][c] = nodata;
}

// The scenario grid of a month, read anew (nearest valid cell for holes) and registered at the
// slot after the result grid.
void MeteoInterpolation::LoadScenarioGrid(int newMonth)
{
    // The entry is released before the array is freed, so the grid memory does not keep a pointer
    // to freed memory.
    if (scenarioGrid) {
        ReleaseGrid(scenarioGridIndex);
        free_matrix(scenarioGrid, firstRow, lastRow, 1, ncols, nrows);
        scenarioGrid = nullptr;
    }
    scenarioMonth = newMonth;
    // The old grid is already gone at this point, so a month outside 1 to 12 leaves the object
    // without a scenario grid.
    if (scenarioMonth < 1 || scenarioMonth > 12)
        Fatal("FATAL: no scenario grid for month " + std::to_string(scenarioMonth) + " in " + ModuleName,
              SectionError);
    // The names are indexed by the month itself, January being 1.
    const std::string& name = scenarioGridNames[static_cast<std::size_t>(scenarioMonth)];
    ReadGrid(name.c_str(), scenarioGrid, 1, true, true, 0.0, true, false, false, false);
    scenarioIdentifier = "scenariogrid_" + ModuleName;
    // The caller has to leave this slot free: a result grid at 40 puts the scenario grid at 41.
    scenarioGridIndex = gridIndex + 1;
    RegisterGrid(scenarioGridIndex, name.c_str(), scenarioGrid, nullptr, 0, scenarioIdentifier.c_str(), 0,
                 firstRow, lastRow);
    // Raised anew with every grid loaded for scenario method 5, and lowered for method 6.
    scenarioGridUnchecked = SzenMeth == 5;
}

// Frees the grids this object made; their grid-memory entries are released while they are
// registered.
void MeteoInterpolation::ReleaseGrids()
{
    // Both rotated grids are handled alike through pointers to the members, so that pointer and
    // index can be cleared here. An index of 0 means that the grid has no entry to release.
    for (auto [grid, index] : {std::pair<double***, int*>{&CoordXRot, &rotatedXIndex}, {&CoordYRot, &rotatedYIndex}}) {
        if (!*grid) continue;
        if (*index > 0) ReleaseGrid(*index);
        free_matrix(*grid, firstRow, lastRow, 1, ncols, nrows);
        *grid = nullptr;
        *index = 0;
    }
    if (scenarioGrid) {
        // The index is not reset, unlike those above; the null pointer alone keeps a second call
        // from releasing the entry again.
        if (scenarioGridIndex > 0) ReleaseGrid(scenarioGridIndex);
        free_matrix(scenarioGrid, firstRow, lastRow, 1, ncols, nrows);
        scenarioGrid = nullptr;
    }
    for (double*** spline : {&firstSpline, &secondSpline})
        if (*spline) {
            free_matrix(*spline, firstRow, lastRow, 1, ncols, nrows);
            *spline = nullptr;
        }
    splines.reset();
    if (resultGrid) {
        // As with the other grids, the entry goes first and the array after it.
        if (resultRegistered) ReleaseGrid(gridIndex);
        free_matrix(resultGrid, resultFirstRow, resultLastRow, 1, ncols, nrows);
        resultGrid = nullptr;
    }
    resultRegistered = 0;
}

// Only the range is checked here; whether the inputs fit the method shows when they are opened.
void MeteoInterpolation::CheckMethod()
{
    if (method < 1 || method > 12)
        Fatal("FATAL: error! interpolation method has to range from 1..12 (here: " +
                  std::to_string(method) + ")\n",
              BadMethod);
}

// Writes one sentence on method and sources into description, which MakeStatistic passes on to the
// statistic header. The branches differ in what they name, since each method has its own inputs
// and parameters.
void MeteoInterpolation::WriteDescription()
{
    std::vector<char> text(DescriptionSize, '\0');
    const char* name = ModuleName.c_str();
    const std::string& firstFile = stations[0].fileName;
    const std::string& secondFile = stations[1].fileName;
    const int cols1 = stations[0].extraColumns, cols2 = stations[1].extraColumns;
    // Kept as a local string because zones points into it until the last snprintf. Without a file
    // name the text is empty.
    const std::string zoneFile = gridMemory[1].fileName.value_or("");
    const char* zones = zoneFile.c_str();
    const char* path = ControlFileName.c_str();
    char* out = text.data();
    const std::size_t size = text.size();
    switch (method) {
    case 1:
        std::snprintf(out, size,
                      "%s interpolated with idw from %s, zones from %s, weighting = %4.1f,  maxentf = "
                      "%8.0f, control file %s, additional columns: %d",
                      name, firstFile.c_str(), zones, idwWeight, maxDistance, path, cols1);
        break;
    case 2: {
        // The number of regression files varies, so the line is put together piece by piece; the
        // files are numbered from 1.
        std::string line = ModuleName + " interpolated with regression from ";
        for (int r = 1; r <= regressionFileCount; ++r) line += " " + regressionInputs[static_cast<std::size_t>(r)].fileName + ",";
        line += " zones from " + zoneFile + ", control file: " + ControlFileName;
        // The line is passed as an argument and not as the format, so a percent sign in a file
        // name is printed as it stands.
        std::snprintf(out, size, "%s", line.c_str());
        break;
    }
    case 3:
        std::snprintf(out, size,
                      "%s interpolated with idw+regression from %s, zones from %s,weighting = %4.1f, "
                      "fraction distance: = %4.1f max distance = %8.0f, control file %s, additional "
                      "columns: %d",
                      name, firstFile.c_str(), zones, idwWeight, idwFraction, maxDistance, path, cols1);
        break;
    case 4:
        std::snprintf(out, size,
                      "%s interpolated with Thiessen from %s, zones from %s, control file %s, "
                      "additional columns: %d",
                      name, firstFile.c_str(), zones, path, cols1);
        break;
    case 5:
        std::snprintf(out, size,
                      "%s interpolated with bilinear interpolation from %s, zones from %s, control "
                      "file %s, additional columns: %d",
                      name, firstFile.c_str(), zones, path, cols1);
        break;
    case 6:
        // The second file is named first: it holds the gradients, the first file the residuals.
        // This matches the order in which MethodValue hands them to WithAltitude, residual before
        // gradient.
        std::snprintf(out, size,
                      "%s interpolated with bilinear interpolation of gradients (%s, add. col.: %d) "
                      "and residuals (%s, add. col.: %d), linearly combined, zones from %s, control "
                      "file %s",
                      name, secondFile.c_str(), cols2, firstFile.c_str(), cols1, zones, path);
        break;
    case 7:
        std::snprintf(out, size,
                      "%s interpolated with bicubic spline interpolation (%s, add. col.: %d), zones "
                      "from %s, control file %s",
                      name, firstFile.c_str(), cols1, zones, path);
        break;
    case 8:
        // As for method 6, the gradients come from the second file and the residuals from the
        // first.
        std::snprintf(out, size,
                      "%s interpolated with bicubic spline interpolation of gradients (%s, add. col.: "
                      "%d) and residuals (%s, add. col.: %d), linearly combined, zones from %s, "
                      "control file %s",
                      name, secondFile.c_str(), cols2, firstFile.c_str(), cols1, zones, path);
        break;
    case 9:
        std::snprintf(out, size,
                      "%s read in from grids containing already interpolated data (%s, add. col.: %d) "
                      "zones from %s, control file %s",
                      name, firstFile.c_str(), cols1, zones, path);
        break;
    case 10:
        std::snprintf(out, size,
                      "%s interpolated with elevation dependent regression for values taken from %s, "
                      "control file %s",
                      name, firstFile.c_str(), path);
        break;
    case 11:
        std::snprintf(out, size,
                      "%s interpolated with elevation dependent regression + idw, all values taken "
                      "from %s, control file %s",
                      name, firstFile.c_str(), path);
        break;
    // Reached only by method 12, since CheckMethod has already refused numbers outside 1 to 12.
    default:
        std::snprintf(out, size,
                      "%s interpolated with Thiessen plus elevation lapserate, all values taken from "
                      "%s, control file %s",
                      name, firstFile.c_str(), path);
        break;
    }
    description = text.data();
}

// Creates the zonal statistic and writes its header. It needs the RelCellArea grid from TakeGrids
// and the finished description.
void MeteoInterpolation::MakeStatistic(StatisticRegistry* registry, int registryCapacity)
{
    int statisticError = 0;
    statistic = std::make_unique<ZonalStatistic>(
        statisticError, log, registry, registryCapacity, RelCellArea, nrows, ncols, zoneTable,
        zoneCount, statisticCode, 3, statisticFileName.c_str(), DefaultOutputDirectory,
        outputListCount, outputListCodes);
    // The constructor reports its failure through a number; the throw brings it to the catch
    // blocks of the interpolator's constructor.
    if (statisticError != 0) throw KelvoError(statisticError);
    statistic->WriteHeader(description.c_str(), "", registry, registryCapacity);
}


// Reads the head of each station file, checks it, moves to the start date and sets up the block of
// records. The files are taken in order, because the second one is compared with the first.
void MeteoInterpolation::OpenStationFiles()
{
    for (int j = 0; j < stationFileCount; ++j) {
        StationInput& input = stations[static_cast<std::size_t>(j)];
        ReadStationDescription(*this, ModuleName, input, nodataBound, false);
        CheckStationAltitudes(*this, input);
        WarnDistantStations(input);
        // Methods 6 and 8 read the two coefficients of a value linear in the altitude, no values.
        if (method != 6 && method != 8) input.bounds = variableBounds;
        // Called once the second file's head has been read, and before its records are searched
        // for the start date.
        if (j > 0) CompareStationFiles();
        SeekStationStartDate(*this, ModuleName, input, startDate, nodataBound);
        SetUpStationBlock(input);
    }
    // Placed after the loop so that the stations of all files are known.
    SetUpStationMethods();
    // The first file sets the current date, also where a second one is read.
    SetCurrentDate(stations[0].fileDate);
}

// A station farther from the grid's rectangle than ten times the grid's larger side and than
// 100 km (x and y swapped, degrees for metres: thousands of km) still takes part in every
// method: a WARNING names it and its distance.
void MeteoInterpolation::WarnDistantStations(const StationInput& input) const
{
    // Only rank 0 writes, so a parallel run names each station once.
    if (!log || mpiRank != 0) return;
    constexpr double ExtentFactor = 10.0, LeastDistance = 100000.0;  // m
    const double east = xllcorner + ncols * cellsize, north = yllcorner + nrows * cellsize;
    // A grid of 200 by 150 cells of 100 m has a larger side of 20 km, which gives a limit of 200
    // km. For 50 by 40 such cells, ten times the side is only 50 km and the 100 km apply.
    const double extent = std::max(ExtentFactor * std::max(ncols, nrows) * cellsize, LeastDistance);
    for (int i = 1; i <= input.count; ++i) {
        const double x = input.x[static_cast<std::size_t>(i)], y = input.y[static_cast<std::size_t>(i)];
        // Distance to the nearest edge in each direction, 0 between the edges. For a grid from x =
        // 600000 to 620000, a station at 900000 has dx = 280000.
        const double dx = std::max({xllcorner - x, 0.0, x - east}), dy = std::max({yllcorner - y, 0.0, y - north});
        const double distance = std::hypot(dx, dy);
        // Written as a negation so that a distance that is not a number is passed over too.
        if (!(distance > extent)) continue;
        *log << "WARNING: " << ModuleName << ": station " << i << " of " << input.fileName << " at x=" << LogNumber(x)
             << ", y=" << LogNumber(y) << " lies " << std::lround(distance) << " m outside the grid, more than "
             << std::lround(extent) << " m (x and y swapped, or degrees for metres?)[end-entry]";
    }
}

// The second station file of methods 6 and 8 must describe the stations of the first.
void MeteoInterpolation::CompareStationFiles()
{
    const StationInput& first = stations[0];
    const StationInput& second = stations[1];
    // The counts come first, because the loop below uses the first file's count to index both
    // files.
    if (second.count != first.count)
        Fatal("FATAL: \n------- Error 73 in Interpolation input data ---------\nmeteorological station files " +
                  second.fileName + " \nand " + first.fileName +
                  " contain a different number of stations \n(" + std::to_string(second.count) +
                  " and " + std::to_string(first.count) +
                  ", resp.)\nthese data has to be identical in both files for interpolation method 6\n"
                  "------- Program terminated due to input data error ---------\n\n",
              StationFilesDiffer);
    for (int i = 1; i <= first.count; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        // The comparison is exact, without a tolerance: altitudes of 100 and 100.01 count as
        // different. Station i must also be the same station in both files, so a different order
        // fails as well.
        if (second.altitude[k] == first.altitude[k] && second.x[k] == first.x[k] && second.y[k] == first.y[k])
            continue;
        Fatal("FATAL: \n------- Error 73 in Interpolation input data ---------\nAltitude and/or "
              "coordinates of station " + std::to_string(i) + " are different in\nmeteorological "
              "station files " + second.fileName + "\nH: " + LogNumber(second.altitude[k]) + ",\tX: " +
                  LogNumber(second.x[k]) + "\tY: " + LogNumber(second.y[k]) + "\nand\n" + first.fileName +
                  "\nH: " + LogNumber(first.altitude[k]) + ",\tX: " + LogNumber(first.x[k]) + "\tY: " +
                  LogNumber(first.y[k]) + "\nThese data has to be identical in both files for interpolation "
                  "method 6\n------- Program terminated due to input data error ---------\n\n",
              StationFilesDiffer);
    }
}

// Method 9 uses the first station input for its list of grids: the head is read by the same
// routine as a station file, but with the last argument true.
void MeteoInterpolation::OpenGridList()
{
    StationInput& list = stations[0];
    ReadStationDescription(*this, ModuleName, list, nodataBound, true);
    GridList::SeekStartDate(*this, ModuleName, list, startDate, gridName);
    // The first column of the head gives the lower-left corner and cell size of the grids.
    SetInterpolationGrid(zoneGrid, list.x[1], list.y[1], list.altitude[1]);
    // Each cell has its own value in a grid read in, so no single record value may stand for all
    // cells.
    list.equalValues = 0;
    SetCurrentDate(list.fileDate);
}


// Any number other than 0 switches the warning on and is stored as 1.
void MeteoInterpolation::SetRadiusWarning(int on) { radiusWarning = on != 0 ? 1 : 0; }

// LogStep adds these hours to the hour of the record when it decides whether a step is logged.
void MeteoInterpolation::SetTimeShift(double hours) { timeShift = hours; }

// Compares the date of the current record with that of the step, hour included. Any difference is
// fatal, because the values would otherwise be used for the wrong time.
void MeteoInterpolation::CheckRecordDate(long stepHour, long stepDay, long stepMonth, long stepYear)
{
    if (stepHour == hour && stepDay == day && stepMonth == month && stepYear == year) return;
    // The file and record first: a record missing or out of place in this variable's file.
    if (log)
        *log << "FATAL: the record of " << day << "." << month << "." << year << " " << hour << " h in file "
             << stations[0].fileName << ", line " << stations[0].fileLine << " is not the step's record of " << stepDay
             << "." << stepMonth << "." << stepYear << " " << stepHour << " h: a record missing or out of place"
             << "[end-entry]";
    // The first date in this message is that of the step, the second that of this variable's
    // record.
    Fatal("FATAL: -----------------------------------------------------------------------------\n"
          "error in date columns of " + ModuleName + "\n\nfirst Meteo data set (this is the set "
          "from which data is get:\n" + std::to_string(stepDay) + "." + std::to_string(stepMonth) +
              "." + std::to_string(stepYear) + " " + std::to_string(stepHour) + ". h\n\nbut in " +
              ModuleName + ":\n" + std::to_string(day) + "." + std::to_string(month) + "." +
              std::to_string(year) + " " + std::to_string(hour) +
              ". h\n\n-----------------------------------------------------------------------------\n",
          DateMismatch);
}

// The step line every step divisor hours (every step for a divisor below 2).
void MeteoInterpolation::LogStep()
{
    if (!log) return;
    const long divisor = stepDivisor;
    // With a divisor of 6 and a shift of 1, the record of hour 5 is logged, as 5 + 1 is divisible
    // by 6. Fractions of the shift are cut off: 0.5 counts as 0.
    if (divisor > 1 && (hour + static_cast<long>(timeShift)) % divisor != 0) return;
    log->FileOnly() << std::setw(20) << ModuleName << " " << day << "." << month << "." << year << " " << hour
         << ". h ";
    if (SzenUse == 1) *log << "using scenarios!";
    *log << "[end-entry]";
}

void MeteoInterpolation::FlushStatistics()
{
    // The statistic is gone after DeleteModule; a later call then does nothing.
    if (statistic) statistic->WriteBuffer();
}

// Methods 10 and 11 derive their regression from the station values of the step. The result goes
// into regression[1], the set that the constructor fills from the first regression file for
// methods that read one.
void MeteoInterpolation::ComputeStationRegression(int)
{
    if (method != 10 && method != 11) return;
    const StationRegressionSettings settings{lowerInversion, upperInversion, tolerance,
                                             overlap,        clusterRange,   upperLapseRate};
    ::ComputeStationRegression(Stations(0), settings, regression[1]);
}

void MeteoInterpolation::WriteResultGrid()
{
    // Without a registered grid there is no entry to write from, and the call has no effect.
    if (resultRegistered) OutputGrid(gridIndex, 1, 0);
}

// The list is read from element 1 to count; element 0 is ignored, and a count of 0 gives 0.
int MeteoInterpolation::AnyNonZero(const int* list, int count)
{
    for (int i = 1; i <= count; ++i)
        if (list[i] != 0) return 1;
    return 0;
}

// Releases everything while the grid memory still exists, so the entries are properly removed
// here, which the destructor no longer attempts. The base class comes last, after the members of
// this class have been dealt with.
void MeteoInterpolation::DeleteModule()
{
    if (log) *log << "DEBUG: deleting interpolator for " << ModuleName << "[end-entry]";
    ReleaseGrids();
    scenarioTable.clear();
    // Finish has to run before the reset, which destroys the statistic object.
    if (statistic) statistic->Finish();
    statistic.reset();
    gridList.Close(*this, stations[0].fileName);
    // Drops the blocks of records read ahead; the descriptions of the stations are left as they
    // are.
    for (StationInput& input : stations) {
        input.blockDates.clear();
        input.blockValues.clear();
    }
    for (RegressionInput& input : regressionInputs) {
        input.blockDates.clear();
        input.blockValues.clear();
    }
    ModelObject::DeleteModule();
}
