/*
 * Drives one interpolated meteorological variable through a model run. Construction reads the
 * variable's control-file section, makes and registers the result grid, and opens the input files
 * at the start date. For each step ReadNextRecord moves every input the method uses to its next
 * record, and InterpolateTimeStep then checks that the step's date is the date of that record. The
 * current date and endOfData are shared by all of this: the fetch methods set them, IsEndOfData
 * reports the end, and Rewind clears it for another pass. DeleteModule must run while the grid
 * memory still exists, because the destructor no longer touches the memory's entries.
 */
#include "meteo/meteoint.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iomanip>

#include <omp.h>

#include "framework/diagnostics_log.h"
#include "framework/grid_memory.h"
#include "framework/kelvo_error.h"
#include "framework/teilmod.h"
#include "framework/text_helpers.h"
#include "framework/zonalstatistic.h"

namespace {

constexpr int SectionError = 17;
constexpr int ScenarioRowError = 48;
constexpr int InputError = 49;
constexpr int DateMismatch = 52;
constexpr int BadMethod = 53;
constexpr int StationFilesDiffer = 73;
constexpr int NoRelCellArea = 74;
constexpr int OtherFailure = 103;
constexpr double DegreesToRadians = 0.017453292519944444;
// Size of the buffer for the descriptive text. snprintf cuts what does not fit, so at most 8191
// characters remain.
constexpr std::size_t DescriptionSize = 8192;
// Columns are counted from 1, so a row array needs at least 15 elements. ReadScenarioRows uses 16
// and leaves elements 0 and 15 at zero.
constexpr int ScenarioColumns = 14;

// Cuts everything up to the last slash from the path the compiler was given, so
// "meteo/meteoint.cpp" becomes "meteoint.cpp". A path without a slash is returned whole.
std::string SourceFileName()
{
    const std::string path = __FILE__;
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A number of a message in the log's own form.
std::string Number(double value) { return LogNumber(value); }

}  // namespace

// Sets up just the base class, the grid index and the name. The longer constructor delegates to
// it, and once it has finished the object counts as constructed: if the longer one then throws,
// the destructor still runs.
meteointerpol::meteointerpol(DiagnosticsLog* diagnostics, const std::string& variableName,
                             const SubModelSettings& settings, int resultGridIndex)
    : modelobject(diagnostics, settings.controlFile, settings.WriteAsciiGrids,
                  settings.WriteDoubleGrids, settings.WriteNetcdfGrids,
                  settings.InitialStateDirectory, settings.DefaultOutputDirectory),
      gridIndex(resultGridIndex)
{
    ModuleName = variableName;
}

// Does the complete set-up. The order matters: the section supplies the method, file names and
// limits that the later steps use, and the statistic's header needs the finished description. On
// failure errorCode is set and the exception goes on to the caller.
meteointerpol::meteointerpol(int& errorCode, DiagnosticsLog* diagnostics,
                             StatisticRegistry* registry, int registryCapacity,
                             const std::string& variableName, const SubModelSettings& settings,
                             int resultGridIndex)
    : meteointerpol(diagnostics, variableName, settings, resultGridIndex)
{
    errorCode = 0;
    try {
        if (log)
            *log << "file " << SourceFileName() << ", compiled at " << __DATE__ << ", " << __TIME__
                 << "[end-entry]";
        if (log) *log << "DEBUG: initializing interpolator for " << variableName << "[end-entry]";
        StoreSettings(settings);
        TakeGrids();
        ReadControlSection();
        MakeResultGrid();
        if (SzenUse == 1 && (SzenMeth == 5 || SzenMeth == 6)) MakeScenarioGrid();
        // Gives both station inputs an impossible date until a file has been read. All four parts
        // become one below the negative bound; with a bound of 9998 each of them is -9999.
        for (StationInput& input : stations) input.fileDate.hour = input.fileDate.day =
            input.fileDate.month = input.fileDate.year = -nodataBoundInteger - 1;
        CheckMethod();
        WriteDescription();
        MakeStatistic(registry, registryCapacity);
        if (UsesStationFiles()) OpenStationFiles();
        // Places the regression file at the start date and takes its first record into
        // regression[1]. When a method uses both kinds of file, the current date is now that of
        // the regression file and no longer that of the station file.
        if (UsesRegressionFile()) {
            double values[12] = {};
            MeteoDate date;
            SeekRegressionStartDate(*this, ModuleName, regressionInputs[1], startDate, date, values);
            regression[1].SetFromRecord(values);
            SetCurrentDate(date);
        }
        if (method == 9) OpenGridList();
        const std::string scaling = "ScalingGrid_" + ModuleName;
        // An index of 0 means that no such grid exists. The scaling grid is optional, and
        // scalingGrid then stays as it was.
        if (const int index = FindGrid(scaling.c_str(), true)) scalingGrid = gridMemory[index].grid;
    } catch (const KelvoError& error) {
        errorCode = error.code();
        // The grid-memory entries have to be released here. The destructor runs after the rethrow,
        // but it clears the registration marks first and would leave the entries in place.
        ReleaseGrids();
        throw;
    } catch (const std::exception&) {
        // Failures from the standard library, such as exhausted memory, reach the caller as a
        // KelvoError with code 103, so one exception type covers both cases.
        errorCode = OtherFailure;
        ReleaseGrids();
        throw KelvoError(OtherFailure);
    }
}

// Frees just the matrices that are still held. After DeleteModule or a failed construction the
// pointers are null and nothing is left to do.
meteointerpol::~meteointerpol()
{
    resultRegistered = 0;  // the grid memory may be gone already
    scenarioGridIndex = 0;
    ReleaseGrids();
}

// True for methods 1, 3 to 8 and 10 to 12. Method 2 works from the regression file alone, and
// method 9 uses stations[0] for its list of grids.
bool meteointerpol::UsesStationFiles() const
{
    return (method >= 1 && method <= 12) && method != 2 && method != 9;
}

void meteointerpol::StoreSettings(const SubModelSettings& settings)
{
    ncols = settings.ncols;
    nrows = settings.nrows;
    xllcorner = settings.xllcorner;
    yllcorner = settings.yllcorner;
    cellsize = settings.cellsize;
    nodata = settings.nodata;
    firstRow = settings.firstRow;
    lastRow = settings.lastRow;
    rowColumnRanges = settings.rowColumnRanges;
    zoneTable = settings.zoneTable;
    zoneIndexOfCode = settings.zoneIndexOfCode;
    zoneCount = settings.zoneCount;
    maxZoneCode = settings.maxZoneCode;
    outputListCount = settings.outputListCount;
    outputListCodes = settings.outputListCodes;
    gridMemory = settings.gridMemory;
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
    // The start date stands as the current date until an input file has been positioned and
    // supplies its own.
    SetCurrentDate(startDate);
}

void meteointerpol::TakeGrids()
{
    if (SpinUpSwitch) {
        HydrologicResponseUnits = gridMemory[RequireGrid("HydrologicResponseUnits")].grid;
        MasterHydrologicResponseUnits = gridMemory[RequireGrid("MasterHydrologicResponseUnits")].grid;
    }
    // Looked up before RequireGrid so that a missing grid ends with its own message and code 74.
    if (!FindGrid("RelCellArea", true))
        Fatal("FATAL: \n-----------------------------------------------------------\n"
              "Kelvo-Nuv no longer works without a RelCellArea-Grid.\n"
              "If this message appears, then something is wrong with the code,\n"
              "so please contact the author.\n"
              "-----------------------------------------------------------\n\n",
              NoRelCellArea);
    RelCellArea = gridMemory[RequireGrid("RelCellArea")].grid;
    CoordX = gridMemory[RequireGrid("CoordX")].grid;
    CoordY = gridMemory[RequireGrid("CoordY")].grid;
    // Entries 1 and 2 of the grid memory are fixed places, taken without a search by name.
    // WriteDescription also relies on entry 1 being the zone grid. These grids belong to the grid
    // memory, and ReleaseGrids leaves them alone.
    zoneGrid = gridMemory[1].grid;
    elevationGrid = gridMemory[2].grid;
}

// Bundles the four date members into one value, so that dates can be compared as a whole or by
// their key.
MeteoDate meteointerpol::CurrentDate() const
{
    MeteoDate date;
    date.hour = hour;
    date.day = day;
    date.month = month;
    date.year = year;
    return date;
}

void meteointerpol::SetCurrentDate(const MeteoDate& date)
{
    hour = date.hour;
    day = date.day;
    month = date.month;
    year = date.year;
}

// ---------------------------------------------------------------- the control-file section

// The next line of the control file, whole (any length), without its line end.
std::string meteointerpol::ControlLine()
{
    std::string line;
    // Without an open file the result is an empty string. An empty line and the end of the file
    // look the same, so callers notice a missing line when they fail to read a value from it.
    if (!ControlFile) return line;
    // The character is held in an int because EOF must stay distinct from every byte value.
    int c = 0;
    while ((c = std::fgetc(ControlFile)) != EOF && c != '\n') line += static_cast<char>(c);
    // Files with Windows line ends leave a carriage return before the newline. It would otherwise
    // stick to the last word of the line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

void meteointerpol::ReadControlSection()
{
    OpenControlFile("FATAL: error opening ");
    try {
        ReadSectionValues();
    } catch (...) {
        std::fclose(ControlFile);  // the failure is the section's, not the closing's
        // ControlLine tests this pointer, so it must not keep pointing to a closed file.
        ControlFile = nullptr;
        throw;
    }
    CloseControlFile();
}

// Reads the values in the order in which the section lists them. There are no keys, so adding,
// dropping or moving a read shifts the meaning of all lines after it.
void meteointerpol::ReadSectionValues()
{
    const std::string header = "[" + ModuleName + "]";
    FindSection(header.c_str(), true);
    ReadParameter(ControlFile, "%d", &method,
                  "1 [idw], 2 [regress], [3] [idw+regr], 4 [thiessen] 5 [bilinear] 6 [BIGRES] 7 "
                  "[bicubic spline] 8 [SPLINERES] 9 [ReadGrid] 10 [EDR from station data] 11 [IDW "
                  "+ EDR from station data] 12 [Thiessen combines with elevation gradient] for ",
                  lineBuffer1);
    // Methods 6 and 8 combine two files: stations[0] holds the residuals and stations[1] the
    // gradients. All other methods read one file line, even method 2, which does not open that
    // file afterwards.
    stationFileCount = method == 6 || method == 8 ? 2 : 1;
    ReadStationFileLines();
    // One line of the section changes its meaning with the method: a row of parameters for 9 to
    // 12, otherwise the name of a regression file. The name is read even for methods that have no
    // use for it, which keeps the following lines in step.
    if (method >= 9 && method <= 12) {
        ReadMethodLine();
    } else {
        char fileName[MaxFileNameLength + 1] = {};
        ReadParameter(ControlFile, "%s", fileName, "name of the regression file in ", lineBuffer1);
        regressionInputs[1].fileName = fileName;
    }
    char text[MaxFileNameLength + 1] = {};
    ReadParameter(ControlFile, "%s", text, "name of the result grid in ", lineBuffer1);
    resultFileName = text;
    ReadParameter(ControlFile, "%d", &writeCode, "grid write code for result grid in ", lineBuffer1);
    ReadParameter(ControlFile, "%lf", &scalingFactor, "scaling factor for ", lineBuffer1);
    // The buffer still holds the name of the result grid, which is cleared before the next name is
    // read into it.
    std::memset(text, 0, sizeof text);
    ReadParameterPair(ControlFile, "%s%d", text, &statisticCode, "name of the statistic result file in ",
                      lineBuffer1);
    statisticFileName = text;
    ReadParameter(ControlFile, "%lf", &nodataBound, "nodata value in ", lineBuffer1);
    // The bound separates valid values from missing ones and dates the unread files: a
    // positive number within the range of dates.
    if (!(nodataBound > 0.0 && nodataBound <= 1e9))
        Fatal("FATAL: the nodata value in " + ModuleName + " must be a positive number up to 1e9 (here: " +
                  LogNumber(nodataBound) + ")",
              SectionError);
    // The fraction is cut off, so 9998.5 gives 9998. The check above keeps the value well inside
    // the range of long, and a bound below 1 gives 0.
    nodataBoundInteger = static_cast<long>(nodataBound);
    ReadParameter(ControlFile, "%lf", &idwWeight, "idw-weight in ", lineBuffer1);
    ReadParameter(ControlFile, "%lf", &idwFraction, "fraction of idw on weighted interpolation (method 3)",
                  lineBuffer1);
    ReadParameter(ControlFile, "%lf", &maxDistance, "maximum distance in ", lineBuffer1);
    // Read in degrees. OpenStationFiles turns it into radians, so for methods 2 and 9, which do
    // not call it, the value stays in degrees.
    ReadParameter(ControlFile, "%lf", &anisotropySlope,
                  "slope of the main axis of the anisotropy ellipse in ", lineBuffer1);
    ReadParameter(ControlFile, "%lf", &anisotropyRatio, "anisotropy b/a in ", lineBuffer1);
    ReadParameter(ControlFile, "%lf", &lowerLimit, "lower limit of results in ", lineBuffer1);
    ReadParameter(ControlFile, "%lf", &lowerReplacement,
                  "lower replacement for limit-exceeding results in ", lineBuffer1);
    ReadParameter(ControlFile, "%lf", &upperLimit, "upper limit of results in ", lineBuffer1);
    ReadParameter(ControlFile, "%lf", &upperReplacement,
                  "upper replacement for limit-exceeding results in ", lineBuffer1);
    ReadParameter(ControlFile, "%d", &SzenUse, "SzenUse in ", lineBuffer1);
    if (SzenUse == 1) ReadScenario();
    // With a weight of exactly 2 the limit is kept as a squared distance, so 200 becomes 40000 and
    // suits a comparison with squared distances without a root. Code that needs metres has to take
    // the root under the same condition, as WriteDescription does.
    if (idwWeight == 2.0) maxDistance *= maxDistance;
}

void meteointerpol::ReadStationFileLines()
{
    for (int j = 0; j < stationFileCount; ++j) {
        StationInput& input = stations[static_cast<std::size_t>(j)];
        input.controlLine = ControlLine();
        char token[MaxFileNameLength + 2] = {};
        // Reads one character more than a name may have, so that an overlong name shows up in the
        // length test below and is not silently cut. The width in the format and the buffer size
        // both follow MaxFileNameLength and must change with it.
        if (std::sscanf(input.controlLine.c_str(), "%1201s", token) != 1)
            Fatal("FATAL: error reading station data file name nr. " + std::to_string(j) +
                      " for interpolation of " + ModuleName,
                  InputError);
        if (std::strlen(token) > MaxFileNameLength)
            Fatal("FATAL: station data file name nr. " + std::to_string(j) +
                      " for interpolation of " + ModuleName + " is longer than " +
                      std::to_string(MaxFileNameLength) + " characters",
                  InputError);
        input.fileName = token;
        input.extraColumns = 0;
        // The key may stand anywhere in the line. "temp.dat AdditionalColumns=2" gives 2 extra
        // columns and a line without the key gives 0; a missing or negative number is fatal.
        const std::size_t key = input.controlLine.find("AdditionalColumns=");
        if (key != std::string::npos) {
            const char* value = input.controlLine.c_str() + key + std::strlen("AdditionalColumns=");
            if (std::sscanf(value, "%d", &input.extraColumns) != 1 || input.extraColumns < 0)
                Fatal("FATAL: error reading the number after \"AdditionalColumns=\" of station data "
                      "file nr. " + std::to_string(j) + " for interpolation of " + ModuleName,
                      InputError);
        }
    }
}

// The parameter line of methods 9 to 12.
void meteointerpol::ReadMethodLine()
{
    // Takes the line whole and parses it in memory, so a short line cannot draw its missing values
    // from the line after it.
    const std::string line = ControlLine();
    if (method == 9) {
        if (std::sscanf(line.c_str(), "%lf%lf%d%lf%lf", &f1, &x1, &threshold, &f2, &x2) < 5)
            Fatal("FATAL: error reading the required 5 GIF-Mapping parameters f1 "
                  "(default=8.916787e-5), x1 (0.0767528404), threshold (127), f2 (default=6.00e-006), "
                  "x2 (0.098) for interpolation of " + ModuleName,
                  InputError);
    } else if (method == 10 || method == 11) {
        // The sixth number is optional, and the count of values read tells the two forms apart. An
        // empty line gives EOF, which is negative and fails the same test as too few values.
        const int got = std::sscanf(line.c_str(), "%lf%lf%lf%d%lf%lf", &lowerInversion, &upperInversion,
                                    &tolerance, &overlap, &clusterRange, &upperLapseRate);
        if (got < 5)
            Fatal("FATAL: error reading the required 5 or 6 regression parameters <lower inversion> "
                  "<upper inversion> <tolerance> <overlap> <clusterrange> [<lapse rate above upper "
                  "inversion>] for interpolation of " + ModuleName,
                  InputError);
        // -9999 marks that no lapse rate above the upper inversion was given.
        if (got == 5) upperLapseRate = -9999.0;
    } else {
        char fourth[MaxFileNameLength + 1] = {};
        const int got = std::sscanf(line.c_str(), "%lf%lf%lf%1200s", &lapseRate, &inversionHeight,
                                    &fixedUpperLapseRate, fourth);
        // The line may hold the lapse rate alone or all three numbers. Two numbers are refused,
        // because an inversion height without the rate above it is incomplete.
        if (got <= 0 || got == 2)
            Fatal("FATAL: error reading the required parameter \"lapse rate\" and/or optional "
                  "parameters inversion_hight and fix upper lapse rate for interpolation of " +
                      ModuleName,
                  InputError);
        if (got == 1) inversionHeight = fixedUpperLapseRate = -9999.0;
        // The word counts just when it follows three numbers. After the lapse rate alone it stops
        // the parsing, got is 1 and pType becomes 0.
        pType = got == 4 && std::strstr(fourth, "P-type") ? 1 : 0;
    }
}

void meteointerpol::ReadScenario()
{
    ReadParameter(ControlFile, "%d", &SzenMeth, "SzenMeth in ", lineBuffer1);
    // Methods 5 and 6 take twelve grid names, one for each month and stored under 1 to 12, in
    // place of a table. They return before SzenNum is read, so the table stays unread for them.
    if (SzenMeth == 5 || SzenMeth == 6) {
        for (int m = 1; m <= 12; ++m) {
            char name[MaxFileNameLength + 1] = {};
            if (std::fscanf(ControlFile, "%1200s", name) != 1)
                Fatal("FATAL: error in control file: scenario grid for month " + std::to_string(m) +
                          " in " + ModuleName +
                          " not found!\nThere have to be exactly 12 filenames after the sceario "
                          "application mode\nreferring to each of the 12 months if using scenario "
                          "method 5.\nHowever, if methods 0..4 are used, NO FILENAMES are allowed "
                          "there\n (for backwards compatibility reasons)",
                      SectionError);
            scenarioGridNames[static_cast<std::size_t>(m)] = name;
            // Drops the rest of the line after the name, so a remark behind it is not taken for
            // the next month's name.
            ControlLine();
        }
        return;
    }
    ReadParameter(ControlFile, "%d", &SzenNum, "SzenNum in ", lineBuffer1);
    ReadScenarioRows();
}

// SzenNum rows of fourteen numbers, read as a stream; the rest of the line holding the
// fourteenth is skipped. With SzenMeth 3 the monthly percentages become factors.
void meteointerpol::ReadScenarioRows()
{
    // Row 0 is an empty placeholder, so that rows can be addressed as 1 to SzenNum. Assigning also
    // discards a table read earlier.
    scenarioTable.assign(1, {});
    for (int r = 1; r <= SzenNum; ++r) {
        std::array<double, 16> row{};
        for (int c = 1; c <= ScenarioColumns; ++c) {
            if (std::fscanf(ControlFile, "%lf", &row[static_cast<std::size_t>(c)]) != 1)
                Fatal("FATAL: error! scenario-data row " + std::to_string(r) + ", column " +
                          std::to_string(c) + " in " + ModuleName + ": read error!",
                      ScenarioRowError);
            // Turns a percentage change into a factor: 10 becomes 1.1 and -20 becomes 0.8. Columns
            // 1 and 2 are left as read.
            if (SzenMeth == 3 && c >= 3) row[static_cast<std::size_t>(c)] = row[static_cast<std::size_t>(c)] / 100.0 + 1.0;
        }
        ControlLine();
        scenarioTable.push_back(row);
    }
}

// ------------------------------------------------------------------------------ grids

void meteointerpol::MakeResultGrid()
{
    // With method 9 the process of rank 0 holds all rows of the grid, while every other case needs
    // just the process's own rows. The bounds are kept in members because free_matrix must get the
    // same ones as matrix.
    const bool whole = method == 9 && mpiRank == 0;
    resultFirstRow = whole ? 1 : firstRow;
    resultLastRow = whole ? nrows : lastRow;
    resultGrid = matrix(resultFirstRow, resultLastRow, 1, ncols, nrows);
    RegisterGrid(gridIndex, resultFileName.c_str(), resultGrid, nullptr, 0, ModuleName.c_str(), writeCode,
                 resultFirstRow, resultLastRow);
    // Set after RegisterGrid has returned, so ReleaseGrids does not release an entry that was not
    // made.
    resultRegistered = 1;
    for (long r = firstRow; r <= lastRow; ++r)
        for (int c = 1; c <= ncols; ++c) resultGrid[r][c] = nodata;
}

void meteointerpol::MakeScenarioGrid()
{
    scenarioMonth = static_cast<int>(startDate.month);
    // The month serves as an index into the twelve names, so it is checked before use.
    if (scenarioMonth < 1 || scenarioMonth > 12)
        Fatal("FATAL: no scenario grid for month " + std::to_string(scenarioMonth) + " in " + ModuleName,
              SectionError);
    const std::string& name = scenarioGridNames[static_cast<std::size_t>(scenarioMonth)];
    ReadGrid(name.c_str(), scenarioGrid, 1, true, true, 0.0, true, false, false, false);
    // Kept in a member so that the text passed to RegisterGrid outlives this method.
    scenarioIdentifier = "scenariogrid_" + ModuleName;
    // The scenario grid takes the place directly after the result grid. Whoever hands out grid
    // indexes must leave that place free when scenario method 5 or 6 is in use.
    scenarioGridIndex = gridIndex + 1;
    RegisterGrid(scenarioGridIndex, name.c_str(), scenarioGrid, nullptr, 0, scenarioIdentifier.c_str(), 0,
                 firstRow, lastRow);
}

// Frees the grids this object made; their grid-memory entries are released while they are
// registered.
void meteointerpol::ReleaseGrids()
{
    if (scenarioGrid) {
        // The entry goes before the matrix is freed, so the grid memory at no time refers to
        // memory already given back.
        if (scenarioGridIndex > 0) ReleaseGrid(scenarioGridIndex);
        free_matrix(scenarioGrid, firstRow, lastRow, 1, ncols, nrows);
        scenarioGrid = nullptr;
    }
    if (resultGrid) {
        if (resultRegistered) ReleaseGrid(gridIndex);
        free_matrix(resultGrid, resultFirstRow, resultLastRow, 1, ncols, nrows);
        // The null pointer makes a second call do nothing. That happens when a constructor fails
        // and when the object is destroyed after DeleteModule.
        resultGrid = nullptr;
    }
    resultRegistered = 0;
}

// Refuses methods outside the range before any input file is opened. Later code relies on it; the
// default branch in WriteDescription, for one, stands for method 12.
void meteointerpol::CheckMethod()
{
    if (method < 1 || method > 12)
        Fatal("FATAL: error! interpolation method has to range from 1..12 (here: " +
                  std::to_string(method) + ")\n",
              BadMethod);
}

void meteointerpol::WriteDescription()
{
    std::vector<char> text(DescriptionSize, '\0');
    const char* name = ModuleName.c_str();
    const std::string& firstFile = stations[0].fileName;
    const std::string& secondFile = stations[1].fileName;
    const int cols1 = stations[0].extraColumns, cols2 = stations[1].extraColumns;
    // The zone grid may have no file name, and the text is then left empty at that place.
    const std::string zoneFile = gridMemory[1].fileName.value_or("");
    const char* zones = zoneFile.c_str();
    const char* path = ControlFileName.c_str();
    // Undoes the squaring done in ReadSectionValues, so that the text shows the distance as it was
    // entered: 40000 is written as 200 again.
    const double dist = idwWeight == 2.0 ? std::sqrt(maxDistance) : maxDistance;
    char* out = text.data();
    const std::size_t size = text.size();
    switch (method) {
    case 1:
        std::snprintf(out, size,
                      "%s interpolated with idw from %s, zones from %s, weighting = %4.1f,  maxentf = "
                      "%8.0f, control file %s, additional columns: %d",
                      name, firstFile.c_str(), zones, idwWeight, dist, path, cols1);
        break;
    case 2: {
        // Built as a string because the number of regression files varies. It still passes through
        // snprintf, so the same length limit holds as for the other methods.
        std::string line = ModuleName + " interpolated with regression from ";
        for (int r = 1; r <= regressionFileCount; ++r) line += " " + regressionInputs[static_cast<std::size_t>(r)].fileName + ",";
        line += " zones from " + zoneFile + ", control file: " + ControlFileName;
        std::snprintf(out, size, "%s", line.c_str());
        break;
    }
    case 3:
        std::snprintf(out, size,
                      "%s interpolated with idw+regression from %s, zones from %s,weighting = %4.1f, "
                      "fraction distance: = %4.1f max distance = %8.0f, control file %s, additional "
                      "columns: %d",
                      name, firstFile.c_str(), zones, idwWeight, idwFraction, dist, path, cols1);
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
    // The second file is named first here, as the gradients, followed by the first file as the
    // residuals. Method 8 uses the same order.
    case 6:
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
    // Reached by method 12 alone, since CheckMethod has already refused everything outside 1 to
    // 12.
    default:
        std::snprintf(out, size,
                      "%s interpolated with Thiessen plus elevation lapserate, all values taken from "
                      "%s, control file %s",
                      name, firstFile.c_str(), path);
        break;
    }
    description = text.data();
}

void meteointerpol::MakeStatistic(StatisticRegistry* registry, int registryCapacity)
{
    int statisticError = 0;
    statistic = std::make_unique<zonalstatistic>(
        statisticError, log, registry, registryCapacity, RelCellArea, nrows, ncols, zoneTable,
        zoneCount, statisticCode, 3, statisticFileName.c_str(), DefaultOutputDirectory,
        outputListCount, outputListCodes);
    // The statistic reports a failure through its first argument. Throwing here hands it to the
    // constructor's cleanup in the same way as any other failure.
    if (statisticError != 0) throw KelvoError(statisticError);
    statistic->WriteHeader(description.c_str(), "", registry, registryCapacity);
}

// ------------------------------------------------------------------------------ inputs

void meteointerpol::OpenStationFiles()
{
    // Each file's description comes first, since the comparison and the search for the start date
    // work with the stations it lists. The method is meant to run once per object, because the
    // slope conversion at its end changes the member in place.
    for (int j = 0; j < stationFileCount; ++j) {
        StationInput& input = stations[static_cast<std::size_t>(j)];
        ReadStationDescription(*this, ModuleName, input, nodataBound, false);
        // Compares once the second description has been read, before any time is spent on
        // searching that file for the start date.
        if (j > 0) CompareStationFiles();
        SeekStationStartDate(*this, ModuleName, input, startDate, nodataBound);
        SetUpStationBlock(input);
    }
    // The set-up of the station methods (neighbour distances, rotated coordinates,
    // anisotropy, look-up stations, spline mesh) follows here with the methods.
    anisotropySlope *= DegreesToRadians;
    // The first file sets the current date. Whether a second file stands at the same date is
    // tested for each record in ReadNextRecord.
    SetCurrentDate(stations[0].fileDate);
}

// The second station file of methods 6 and 8 must describe the stations of the first.
void meteointerpol::CompareStationFiles()
{
    const StationInput& first = stations[0];
    const StationInput& second = stations[1];
    if (second.count != first.count)
        Fatal("FATAL: \n------- Error 73 in Interpolation input data ---------\nmeteorological station files " +
                  second.fileName + " \nand " + first.fileName +
                  " contain a different number of stations \n(" + std::to_string(second.count) +
                  " and " + std::to_string(first.count) +
                  ", resp.)\nthese data has to be identical in both files for interpolation method 6\n"
                  "------- Program terminated due to input data error ---------\n\n",
              StationFilesDiffer);
    // The counts are equal by now, so one index is valid in both files. Stations are matched by
    // position: the same stations in another order count as different.
    for (int i = 1; i <= first.count; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        // Exact comparison of the doubles is intended, because both files are expected to state
        // the same numbers. The smallest deviation is fatal.
        if (second.altitude[k] == first.altitude[k] && second.x[k] == first.x[k] && second.y[k] == first.y[k])
            continue;
        Fatal("FATAL: \n------- Error 73 in Interpolation input data ---------\nAltitude and/or "
              "coordinates of station " + std::to_string(i) + " are different in\nmeteorological "
              "station files " + second.fileName + "\nH: " + Number(second.altitude[k]) + ",\tX: " +
                  Number(second.x[k]) + "\tY: " + Number(second.y[k]) + "\nand\n" + first.fileName +
                  "\nH: " + Number(first.altitude[k]) + ",\tX: " + Number(first.x[k]) + "\tY: " +
                  Number(first.y[k]) + "\nThese data has to be identical in both files for interpolation "
                  "method 6\n------- Program terminated due to input data error ---------\n\n",
              StationFilesDiffer);
    }
}

void meteointerpol::OpenGridList()
{
    // The list of grids is kept in the first station input, so the date and read position of
    // method 9 are found where the station methods have theirs.
    StationInput& list = stations[0];
    ReadStationDescription(*this, ModuleName, list, nodataBound, true);
    GridList::SeekStartDate(*this, ModuleName, list, startDate, gridName);
    // The first column of the head gives the lower-left corner and cell size of the grids.
    SetInterpolationGrid(zoneGrid, list.x[1], list.y[1], list.altitude[1]);
    // The head describes the geometry of grids and not stations, so the mark for equal station
    // values is switched off.
    list.equalValues = 0;
    SetCurrentDate(list.fileDate);
}

// ---------------------------------------------------------------------- record operations

void meteointerpol::GetDate(long& recordHour, long& recordDay, long& recordMonth, long& recordYear)
{
    recordHour = hour;
    recordDay = day;
    recordMonth = month;
    recordYear = year;
}

// Refills the block through the free function of the same name, hence the leading colons in the
// call. A block without records means that the file is finished, and endOfData then stays set
// until Rewind.
void meteointerpol::ReadStationBlock(int file)
{
    StationInput& input = stations[static_cast<std::size_t>(file)];
    ::ReadStationBlock(*this, input, nodataBound);
    if (input.recordsInBlock == 0) endOfData = 1;
}

void meteointerpol::ReadRegressionBlock(int file)
{
    RegressionInput& input = regressionInputs[static_cast<std::size_t>(file)];
    ::ReadRegressionBlock(*this, input);
    if (input.recordsInBlock == 0) endOfData = 1;
}

// Delivers the next record of one station file from its block and refills the block when it is
// used up. At the end of the data the date and values of the last record stay in place.
void meteointerpol::FetchStationRecord(int file)
{
    StationInput& input = stations[static_cast<std::size_t>(file)];
    // Tests the date of the record delivered last. The record that reaches the end date is
    // therefore still handed out, and the call after it sets endOfData.
    if (input.fileDate.Key() >= endKey) {
        endOfData = 1;
        return;
    }
    // Records are counted from 1, so a nextRecord beyond recordsInBlock means that the block is
    // used up. The test for endOfData after it catches an empty refill as well as an end found
    // earlier.
    if (input.nextRecord > input.recordsInBlock) ReadStationBlock(file);
    if (endOfData) return;
    MeteoDate date = input.blockDates[static_cast<std::size_t>(input.nextRecord)];
    // The marker is looked for in the raw date, before StationYear is applied to the year.
    if (date.IsEndMarker()) {
        endOfData = 1;
        return;
    }
    date.year = StationYear(date.year);
    input.fileDate = date;
    const double* values = input.BlockRecord(input.nextRecord);
    // Stations are numbered from 1 and element 0 is left alone. The mark for equal values must be
    // worked out after this copy, since it describes the new values.
    std::copy(values + 1, values + input.count + 1, input.values.begin() + 1);
    input.equalValues = EqualValuesFlag(input.values, input.count, nodataBound);
    ++input.nextRecord;
}

// Works like FetchStationRecord, but the record's date goes straight into the current date. The
// end test therefore looks at the current date, which for method 2 comes from this file.
void meteointerpol::FetchRegressionRecord(int file)
{
    RegressionInput& input = regressionInputs[static_cast<std::size_t>(file)];
    // With method 3 the station file decides the end.
    if (file == 1 && method != 3 && CurrentDate().Key() >= endKey) {
        endOfData = 1;
        return;
    }
    // With method 3 the station file may already have ended. Returning here leaves the current
    // date untouched, so the comparison of dates in ReadNextRecord still succeeds at the end.
    if (endOfData) return;
    if (input.nextRecord > input.recordsInBlock) {
        ReadRegressionBlock(file);
        if (endOfData) return;
    }
    MeteoDate date = input.blockDates[static_cast<std::size_t>(input.nextRecord)];
    if (date.IsEndMarker()) {
        endOfData = 1;
        return;
    }
    date.year = RegressionYear(date.year);
    SetCurrentDate(date);
    regression[static_cast<std::size_t>(file)].SetFromRecord(input.BlockRecord(input.nextRecord));
    ++input.nextRecord;
}

// Follows the rule of the station files: the record that reaches the end date is still used, and
// the next call ends the data and closes the list.
void meteointerpol::ReadGridListRecord()
{
    StationInput& list = stations[0];
    if (list.fileDate.Key() >= endKey) {
        endOfData = 1;
        gridList.Close(*this, list.fileName);
        return;
    }
    if (endOfData) return;
    if (!gridList.NextRecord(*this, list, gridName)) endOfData = 1;
}

// Moves all inputs of the method on by one record and sets the current date. Must be called before
// InterpolateTimeStep, which accepts no other date than the one set here.
void meteointerpol::ReadNextRecord()
{
    if (UsesStationFiles()) {
        for (int j = 0; j < stationFileCount; ++j) {
            FetchStationRecord(j);
            if (j == 0) SetCurrentDate(stations[0].fileDate);
        }
        const MeteoDate current = CurrentDate();
        bool agree = true;
        // If the first file has ended, neither file moves and the dates still agree. If the second
        // file alone ends, it stays behind the first, and the run stops with an error instead of
        // ending normally.
        for (int j = 0; j < stationFileCount; ++j) agree = agree && stations[static_cast<std::size_t>(j)].fileDate == current;
        if (!agree) {
            if (log) {
                *log << "FATAL: error reading date from stationfiles:" << "[end-entry]";
                for (int j = 0; j < stationFileCount; ++j) {
                    const StationInput& input = stations[static_cast<std::size_t>(j)];
                    *log << "file " << input.fileName << ": YYYY=" << input.fileDate.year
                         << ", MM=" << input.fileDate.month << ", DD=" << input.fileDate.day
                         << ", HH=" << input.fileDate.hour << "[end-entry]";
                }
            }
            Fatal("", StationFilesDiffer);
        }
    }
    if (UsesRegressionFile()) {
        // Kept aside because FetchRegressionRecord overwrites the current date. The comparison
        // below concerns method 3, since method 2 has no station date to compare with.
        const MeteoDate stationDate = CurrentDate();
        FetchRegressionRecord(1);
        const MeteoDate regressionDate = CurrentDate();
        if (method == 3 && regressionDate != stationDate)
            Fatal("FATAL: -----------------------------------------------------------------------------\n"
                  "error in date column of " + ModuleName + " for IDW*Regress \n\nDate from "
                  "station/regress file " + stations[0].fileName + ":\n" + std::to_string(stationDate.day) +
                      "." + std::to_string(stationDate.month) + "." + std::to_string(stationDate.year) +
                      " " + std::to_string(stationDate.hour) + " h\n\nbut date from regres file " +
                      regressionInputs[1].fileName + ":\n" + std::to_string(regressionDate.day) + "." +
                      std::to_string(regressionDate.month) + "." + std::to_string(regressionDate.year) +
                      " " + std::to_string(regressionDate.hour) +
                      " h\n\n-----------------------------------------------------------------------------\n",
                  DateMismatch);
    }
    if (method == 9) {
        ReadGridListRecord();
        SetCurrentDate(stations[0].fileDate);
    }
}

int meteointerpol::IsEndOfData() { return endOfData != 0 ? 1 : 0; }

// Ends the run at the present record: the next fetch finds a date that has reached the end and
// sets endOfData.
void meteointerpol::SetEndToCurrentDate() { SetEndDate(year, month, day, hour); }

// Returns all inputs of the method to their saved start positions for another pass. Apart from
// method 2 the current date keeps its old value until ReadNextRecord is called.
void meteointerpol::Rewind()
{
    endOfData = 0;
    if (UsesStationFiles()) {
        for (int j = 0; j < stationFileCount; ++j) {
            StationInput& input = stations[static_cast<std::size_t>(j)];
            input.readPosition = input.rewindPosition;
            input.readLine = input.rewindLine;
            // Makes the block look used up, so that the next fetch reads from the restored
            // position. With 100 records the value is 101, and with an empty block it is 1, which
            // also lies beyond the count.
            input.nextRecord = input.recordsInBlock + 1;
            // The end test looks at this date. With the old one, which may have reached the end,
            // the next fetch would stop at once.
            input.fileDate = startDate;
        }
    }
    if (UsesRegressionFile()) {
        RegressionInput& input = regressionInputs[1];
        input.readPosition = input.rewindPosition;
        input.readLine = input.rewindLine;
        input.nextRecord = input.recordsInBlock + 1;
        // The regression file alone dates method 2: its end test must see the start again.
        if (method == 2) SetCurrentDate(startDate);
    }
    if (method == 9) {
        StationInput& list = stations[0];
        list.readPosition = list.rewindPosition;
        list.readLine = list.rewindLine;
        list.fileDate = startDate;
        gridList.Close(*this, list.fileName);
    }
}

// A and B must each have room for four values. For a method without regression, or a region
// outside the table, everything is filled with the missing value and no error is raised.
void meteointerpol::GetRegressionParameters(int region, double& L1, double& L2, double* A, double* B)
{
    const bool fitted = method == 2 || method == 3 || method == 10 || method == 11;
    if (!fitted || region < 1 || region >= static_cast<int>(regression.size())) {
        // Lies one below the negative bound, so a bound of 9998 gives -9999.
        const double missing = -nodataBound - 1.0;
        L1 = L2 = missing;
        for (int k = 0; k < 4; ++k) A[k] = B[k] = missing;
        return;
    }
    const RegressionParameters& p = regression[static_cast<std::size_t>(region)];
    L1 = p.L1;
    L2 = p.L2;
    for (int k = 0; k < 4; ++k) {
        A[k] = p.A[k];
        B[k] = p.B[k];
    }
}

// Replaces A, B and L2 of one region and leaves L1 as it is. Region 0 and regions beyond the table
// are ignored without a message.
void meteointerpol::SetRegressionParameters(int region, const double* A, const double* B, double L2)
{
    if (region < 1 || region >= static_cast<int>(regression.size())) return;
    RegressionParameters& p = regression[static_cast<std::size_t>(region)];
    for (int k = 0; k < 4; ++k) {
        p.A[k] = A[k];
        p.B[k] = B[k];
    }
    p.L2 = L2;
}

// ------------------------------------------------------------------------------ the step

void meteointerpol::SetRadiusWarning(int on) { radiusWarning = on != 0 ? 1 : 0; }

void meteointerpol::SetTimeShift(double hours) { timeShift = hours; }

// The cell pass of the interpolation methods joins this step; until then the result grid
// keeps its values.
void meteointerpol::InterpolateTimeStep(long stepHour, long stepDay, long stepMonth, long stepYear)
{
    CheckRecordDate(stepHour, stepDay, stepMonth, stepYear);
    // Inside a parallel region the line is left out, because threads running this step together
    // could repeat or mix it.
    if (!omp_in_parallel()) LogStep();
}

void meteointerpol::CheckRecordDate(long stepHour, long stepDay, long stepMonth, long stepYear)
{
    // All four parts must match exactly, with no tolerance of an hour. A mismatch means that this
    // variable and the calling step have drifted apart, and the run stops.
    if (stepHour == hour && stepDay == day && stepMonth == month && stepYear == year) return;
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
void meteointerpol::LogStep()
{
    if (!log) return;
    const long divisor = stepDivisor;
    // The test for a divisor above 1 comes first and so also guards the remainder against a
    // division by zero. With divisor 6 and no shift the hours 0, 6, 12 and 18 are logged; a shift
    // of 1.9 counts as 1, so hour 5 is logged.
    if (divisor > 1 && (hour + static_cast<long>(timeShift)) % divisor != 0) return;
    *log << std::setw(20) << ModuleName << " " << day << "." << month << "." << year << " " << hour
         << ". h ";
    if (SzenUse == 1) *log << "using scenarios!";
    *log << "[end-entry]";
}

void meteointerpol::FlushStatistics()
{
    // There is no statistic any more after DeleteModule, and the call then does nothing.
    if (statistic) statistic->WriteBuffer();
}

void meteointerpol::ComputeStationRegression(int) {}

void meteointerpol::WriteResultGrid()
{
    // OutputGrid finds the grid through its place in the grid memory, so nothing is written once
    // the entry has been released.
    if (resultRegistered) OutputGrid(gridIndex, 1, 0);
}

// The list is counted from 1 and element 0 is not looked at. A count of 0 gives 0.
int meteointerpol::AnyNonZero(const int* list, int count)
{
    for (int i = 1; i <= count; ++i)
        if (list[i] != 0) return 1;
    return 0;
}

// Ends the object's work while log and grid memory are still available. No record may be fetched
// afterwards, because the block counters keep their values although the blocks are emptied.
void meteointerpol::DeleteModule()
{
    if (log) *log << "DEBUG: deleting interpolator for " << ModuleName << "[end-entry]";
    // Releases the grid-memory entries together with the matrices. Left to the destructor, the
    // entries would stay behind and refer to freed grids.
    ReleaseGrids();
    scenarioTable.clear();
    // Finish must come before the statistic is destroyed. The reset then leaves a null pointer,
    // which FlushStatistics tests.
    if (statistic) statistic->Finish();
    statistic.reset();
    gridList.Close(*this, stations[0].fileName);
    for (StationInput& input : stations) {
        input.blockDates.clear();
        input.blockValues.clear();
    }
    for (RegressionInput& input : regressionInputs) {
        input.blockDates.clear();
        input.blockValues.clear();
    }
    // The base class comes last, since the steps above still use the object as a whole, as when
    // the grid list is closed.
    modelobject::DeleteModule();
}
