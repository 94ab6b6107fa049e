// The radiation correction module: its section, the grids it finds and registers, the
// computed cells with their surface normals, and the release of its grids.
#include "evaporation/radiation_correction.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>
#include <limits>
#include <string>

#include "framework/diagnostics_log.h"
#include "framework/grid_memory.h"
#include "framework/kelvo_error.h"
#include "framework/text_helpers.h"
#include "setup/grid_value_ranges.h"

namespace {

constexpr int NoFreeGridError = 12;
constexpr int MissingGridError = 33;
constexpr int NoFreeEntry = GridMemoryTable::GridMemorySize - 1;  // 1000
constexpr double LongStepMinutes = 720.0;  // longer steps keep the uncorrected temperature
constexpr int TextCapacity = 1201;

}  // namespace

// Sets up the module in dependent steps: the input search reads the section and finds the grid
// indexes, the computed cells need those indexes, and the shadow raster needs the elevation. A
// failure in one of them becomes the error code and switches the module off.
RadiationCorrection::RadiationCorrection(int& errorCode, DiagnosticsLog* diagnostics, StatisticRegistry*, int,
                                         const std::string& sectionName, const SubModelSettings& settings)
    : SubModel(errorCode, diagnostics, sectionName, settings, 0, true),
      dataToLocalHours(settings.dataToLocalHours)
{
    ModuleName = sectionName;
    if (errorCode != 0 || !settings.zoneIndexOfCode) return;
    errorCode = CodeOfFailure([&] {
        FindInputGrids(settings);
        FindComputedCells();
        RegisterOwnGrids();
        if (active && Shading()) PrepareShadowRaster();
    });
    if (errorCode != 0) active = 0;
}

RadiationCorrection::~RadiationCorrection() { FreeGrids(); }

// Returns null while the module is inactive, so callers must test the result.
double** RadiationCorrection::GetRadiationCorrectionGrid() { return active == 1 ? radiationCorrection : nullptr; }

// Reads the values one after another from the open control file, so the order of the calls is the
// order of the section. The file names are kept in members until RegisterOwnGrids has used them.
void RadiationCorrection::ReadSection()
{
    char tkorrName[TextCapacity] = {};
    char exkorrName[TextCapacity] = {};
    char shapeName[TextCapacity] = {};
    FILE* file = ControlFile;
    method = static_cast<int>(ReadInteger(file, "methode of correction for ", lineBuffer1));
    ReadParameter(file, "%s", tkorrName, "name of the TKORR-Grid for", lineBuffer1);
    TKORR = static_cast<int>(ReadInteger(file, "Writegrid EXKORR for ", lineBuffer1));
    ReadParameter(file, "%lf", &TkorrScaling, "scaling factor for Tkorr for ", lineBuffer1);
    ReadParameter(file, "%s", exkorrName, "name of the EXKORR-Grids for", lineBuffer1);
    EXKORR = static_cast<int>(ReadInteger(file, "Writegrid EXKORR for ", lineBuffer1));
    ReadParameter(file, "%s", shapeName, "name of the SHAPE-Grid for", lineBuffer1);
    SHAPE = static_cast<int>(ReadInteger(file, "Writegrid SHAPE for ", lineBuffer1));
    // The correction is computed on every stepCount-th step, and every step is divided into
    // S sub-intervals of interval/S minutes.
    stepCount = static_cast<int>(ReadCode(file, "number if timesteps for ", lineBuffer1,
                                          DocumentedKeyRange("[radiation_correction]", "number if timesteps")));
    splittings = static_cast<int>(ReadCode(file, "number of splittings for ", lineBuffer1,
                                           DocumentedKeyRange("[radiation_correction]", "number of splittings")));
    tkorrFileName = tkorrName;
    exkorrFileName = exkorrName;
    shapeFileName = shapeName;

    // An unknown method is replaced, not refused: 7 becomes 2 with a warning. Later code can rely
    // on a value from 1 to 4.
    if (method < 1 || method > 4) {
        if (log)
            *log << "WARNING: " << ModuleName << ": method of correction " << method
                 << " is not one of 1 to 4; method 2 is used" << "[end-entry]";
        method = 2;
    }
    CloseControlFile("FATAL: error closing control file ");
}

void RadiationCorrection::FindInputGrids(const SubModelSettings&)
{
    if (active) {
        ReadSection();
        // For methods 1 and 2 process 0 holds the shadow grid of the whole raster, the other
        // processes only their own rows. This needs the method, so the section must be read first.
        const bool wholeRaster = mpiRank == 0 && (method == 1 || method == 2);
        shadowFirstRow = wholeRaster ? 1 : firstRow;
        shadowLastRow = wholeRaster ? nrows : lastRow;
        elevationIndex = RequireGrid("[elevation_model]");
        aspectIndex = RequireGrid("slope_aspect");
        slopeIndex = RequireGrid("slope_angle");
    }
    if (SpinUpSwitch > 0) {
        // The inactive module needs the master cells only for "temperature_night".
        double** units =
            active ? RequiredGrid("HydrologicResponseUnits") : OptionalGrid("HydrologicResponseUnits", true);
        double** masters = active ? RequiredGrid("MasterHydrologicResponseUnits")
                                  : OptionalGrid("MasterHydrologicResponseUnits", true);
        if (!HydrologicResponseUnits) HydrologicResponseUnits = units;
        if (!MasterHydrologicResponseUnits) MasterHydrologicResponseUnits = masters;
    }
    if (active) {
        const int sunshine = FindGrid("sunshine_duration", false);
        // A missing grid is marked by -1 here and for the temperature below, so later tests ask
        // for an index above 0.
        sunshineIndex = sunshine > 0 ? sunshine : -1;
    }
    int temperature = FindGrid("temperature", false);
    // The temperature at 14 hours stands in when no plain temperature grid is registered.
    if (temperature == 0) temperature = FindGrid("temperature_14", false);
    temperatureIndex = temperature > 0 ? temperature : -1;
}

// Allocates the rows first to last and marks nodata where the zone grid does; other cells start at
// 0. Rows that the zone grid does not hold on this process, as can happen with the whole-raster
// shadow grid, are zero throughout.
double** RadiationCorrection::NewGrid(long first, long last)
{
    double** grid = matrix(first, last, 1, ncols, nrows);
    double** zones = zoneGrid;
    const GridEntry& zoneEntry = gridMemory[1];
    for (long r = first; r <= last; ++r) {
        const bool held = zones && r >= zoneEntry.firstRow && r <= zoneEntry.lastRow && zones[r];
        for (long c = 1; c <= ncols; ++c) grid[r][c] = held && zones[r][c] == nodata ? nodata : 0.0;
    }
    return grid;
}

int RadiationCorrection::RegisterOwn(double**& grid, long first, long last, const std::string& fileName,
                                 const char* identifier, int writeCode, bool fullTableMessage)
{
    // The first free entry: three consecutive entries in a table without gaps, and never an
    // entry that another grid holds.
    // 0 from the search means 1..999 are taken: the registration then refuses entry 1000.
    const int free = FirstFreeEntry();
    const int index = free ? free : NoFreeEntry;
    if (fullTableMessage && index >= NoFreeEntry)
        Fatal("FATAL: no free grid left " + std::to_string(NoFreeEntry), NoFreeGridError);
    // The member is set before the registration, so FreeGrids can still release the memory if the
    // registration fails.
    grid = NewGrid(first, last);
    RegisterGrid(index, fileName.c_str(), grid, nullptr, 0, identifier, writeCode, first, last);
    return index;
}

void RadiationCorrection::RegisterOwnGrids()
{
    if (active) {
        radiationCorrectionIndex = RegisterOwn(radiationCorrection, firstRow, lastRow, exkorrFileName,
                                               "radiation_correction", EXKORR, true);
        // Falling on entry 1000, these two are refused by the registration itself.
        shadowIndex = RegisterOwn(Shadow, shadowFirstRow, shadowLastRow, shapeFileName, "Shadow", SHAPE, false);
        IeffMaxIndex = RegisterOwn(IeffMax, firstRow, lastRow, "Ieff_max", "Ieff_max", 0, false);
        stepCounter = stepCount;
        // A corrected temperature exists only for methods 2 and 4, and only if there is a
        // temperature to correct.
        if ((method == 2 || method == 4) && temperatureIndex > 0)
            correctedTemperatureIndex = RegisterOwn(correctedTemperature, firstRow, lastRow, tkorrFileName,
                                                    "corr_temperature", TKORR, true);
        tkorrFileName.clear();
        exkorrFileName.clear();
        shapeFileName.clear();
    }
    // The uncorrected temperature of steps over 720 min. A switched-off module's interval
    // decides nothing: it keeps the copy whatever its interval, and the modules that read it
    // decide by their own intervals whether they need it.
    const bool longSteps = active == 0 || timeInterval > LongStepMinutes;
    if (temperatureIndex > 0 && longSteps) {
        temperatureNightIndex = RegisterOwn(temperatureNight, firstRow, lastRow, "$$temperature_night$$",
                                            "temperature_night", 0, true);
    } else if (!longSteps) {
        // Short steps need no copy: the index refers to the temperature grid itself.
        // temperatureNight is not allocated here, which tells DeleteModule that the entry belongs
        // to another owner.
        temperatureNightIndex = temperatureIndex;
    }
}

// Sorts the cells of each row into computed runs and others and counts the computed ones, so that
// every row knows where its normals start. An inactive module gets the runs but no normals, as it
// has looked up neither slope nor aspect.
void RadiationCorrection::FindComputedCells()
{
    const OutputCells own(*this, true);
    RadiationCells& k = cells;
    k.firstRow = firstRow;
    k.lastRow = lastRow;
    // A process without rows counts as zero rows; the start lists then still hold their closing
    // entry.
    const std::size_t rows = static_cast<std::size_t>(std::max(0, lastRow - firstRow + 1));
    k.runStart.assign(rows + 1, 0);
    k.otherStart.assign(rows + 1, 0);
    k.cellStart.assign(rows + 1, 0);
    double** masters = SpinUpSwitch > 0 ? MasterHydrologicResponseUnits : nullptr;
    std::size_t cellCount = 0;
    for (long r = firstRow; r <= lastRow; ++r) {
        const std::size_t i = static_cast<std::size_t>(r - firstRow);
        k.runStart[i] = k.runs.size();
        k.otherStart[i] = k.others.size();
        k.cellStart[i] = cellCount;
        // These come before the non-master cells found below, so the other runs of a row are not
        // sorted by column.
        for (const CellRun& run : own.Other(r)) k.others.push_back(run);
        for (const CellRun& run : own.Valid(r)) {
            // With response units only the master cells are computed.
            int c = run.first;
            const int end = run.first + run.count;
            // Cuts a run wherever master and other cells change. If columns 3 to 8 have masters at
            // 3, 4 and 7, the computed runs are 3-4 and 7, the others 5-6 and 8, and the cell
            // count grows by 3.
            while (c < end) {
                const bool master = !masters || masters[r][c] != nodata;
                int next = c + 1;
                while (next < end && (!masters || masters[r][next] != nodata) == master) ++next;
                (master ? k.runs : k.others).push_back({c, next - c});
                if (master) cellCount += static_cast<std::size_t>(next - c);
                c = next;
            }
        }
    }
    // The closing entries give the last row its end, since a row's span reaches up to the start of
    // the next one.
    k.runStart[rows] = k.runs.size();
    k.otherStart[rows] = k.others.size();
    k.cellStart[rows] = cellCount;
    k.threaded = own.WorthThreads({firstRow, lastRow});
    if (!active) return;

    // Surface normals of the computed cells, from slope and aspect in degrees.
    k.normals.resize(cellCount);
    double** slope = gridMemory[slopeIndex].grid;
    double** aspect = gridMemory[aspectIndex].grid;
    const double radians = pi / 180.0;
    for (long r = firstRow; r <= lastRow; ++r) {
        // Filling from the row's start in run order matches the way AddIncidence walks through the
        // normals.
        std::size_t n = k.cellStart[static_cast<std::size_t>(r - firstRow)];
        for (const CellRun& run : k.Runs(r))
            for (int c = run.first; c < run.first + run.count; ++c)
                k.normals[n++] = NormalOfSlope(slope[r][c] * radians, aspect[r][c] * radians);
    }
}

// Copies the elevation of the whole raster to process 0 for tracing shadows. A row that contains
// catchment cells but is not held there ends the setup; a missing row without such cells does no
// harm.
void RadiationCorrection::PrepareShadowRaster()
{
    if (mpiRank != 0) return;
    shadowRaster = std::make_unique<ShadowRaster>(*this);
    double** elevation = gridMemory[elevationIndex].grid;
    const GridEntry& entry = gridMemory[elevationIndex];
    for (long r = 1; r <= nrows; ++r) {
        const bool held = r >= entry.firstRow && r <= entry.lastRow && elevation && elevation[r];
        if (!shadowRaster->catchment.Valid(r).empty() && !held)
            Fatal("FATAL: " + ModuleName + ": the elevation model holds no row " + std::to_string(r) +
                      " on process 0, which traces the terrain shadows of the whole raster",
                  MissingGridError);
        // The heights are stored row by row from index 0, while rows and columns count from 1:
        // with 10 columns, row 2 and column 3 give index 12.
        for (const CellRun& run : shadowRaster->catchment.Valid(r))
            for (int c = run.first; c < run.first + run.count; ++c)
                shadowRaster->height[static_cast<std::size_t>((r - 1) * ncols + (c - 1))] = elevation[r][c];
    }
}

// The row bounds must be those used for the allocation, which for the shadow grid may span the
// whole raster.
void RadiationCorrection::FreeGrids()
{
    free_matrix(temperatureNight, firstRow, lastRow, 1, ncols, nrows);
    free_matrix(correctedTemperature, firstRow, lastRow, 1, ncols, nrows);
    free_matrix(Shadow, shadowFirstRow, shadowLastRow, 1, ncols, nrows);
    free_matrix(radiationCorrection, firstRow, lastRow, 1, ncols, nrows);
    free_matrix(IeffMax, firstRow, lastRow, 1, ncols, nrows);
    // The destructor calls this function again after DeleteModule, so the pointers must not keep
    // freed addresses.
    temperatureNight = correctedTemperature = Shadow = radiationCorrection = IeffMax = nullptr;
    shadowRaster.reset();
}

void RadiationCorrection::DeleteModule()
{
    // Only a copy of its own is released; otherwise the index may be that of the shared
    // temperature grid, which must stay registered.
    if (temperatureNight) {
        ReleaseGrid(temperatureNightIndex);
        temperatureNightIndex = -1;
    }
    // The table entries are released before the memory they point to is freed, so the table never
    // refers to a freed grid.
    for (int* index : {&correctedTemperatureIndex, &shadowIndex, &radiationCorrectionIndex, &IeffMaxIndex}) {
        if (*index > 0) ReleaseGrid(*index);
        *index = -1;
    }
    FreeGrids();
    SubModel::DeleteModule();
}
