// The sub-model base: the head of a module's section, its step line, the floating-point
// report, the per-tracer statistics and grids and the ranking of the soil zone grid.
#include "framework/sub_model.h"
#include "framework/rank_zero.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iomanip>
#include <new>
#include <sstream>

#include <mpi.h>

#include "framework/diagnostics_log.h"
#include "framework/grid_memory.h"
#include "framework/kelvo_error.h"
#include "framework/text_helpers.h"
#include "framework/zone_ranking.h"

namespace {

// SetUpTracer uses the index one above this, 1000, to stand for a full table when it registers a
// flux grid.
constexpr int LastGridEntry = GridMemoryTable::GridMemorySize - 2;  // 999
constexpr double MinutesPerDay = 1440.0;
// 1/ln 2: multiplied by a half-life it gives the mean lifetime that the exponential decay in
// SetUpTracer needs.
constexpr double InverseLn2 = 1.442695041111;

// Moves the state from `from` to `to` in one atomic step; false when it held another value.
// The SIGFPE handler stores into the same volatile sig_atomic_t; the threads of a cell loop
// change it only through these exchanges, so that exactly one of them reports a raised error.
bool ExchangeState(volatile std::sig_atomic_t& state, std::sig_atomic_t from, std::sig_atomic_t to)
{
    // The builtin overwrites this copy with the value it found when the exchange fails, so it has
    // to be a local variable.
    std::sig_atomic_t expected = from;
    // The argument false asks for the strong form, which does not fail spuriously: a false result
    // means that the state really held another value.
    return __atomic_compare_exchange_n(&state, &expected, to, false, __ATOMIC_ACQ_REL,
                                       __ATOMIC_ACQUIRE);
}

// "%s%.3s%.5s.%.3s" of path, tracer name, module name and extension.
std::string TracerFileName(const std::string& path, const std::string& tracerName,
                           const std::string& moduleName, const std::string& extension)
{
    // With path "out/", tracer "tritium", module "groundwater" and extension "grd" this gives
    // "out/trigroun.grd". Shorter names are taken whole. Tracers that share their first three
    // letters get the same file name within a module if path and extension agree too.
    return path + tracerName.substr(0, 3) + moduleName.substr(0, 5) + "." + extension.substr(0, 3);
}

// Tracer 2 of a module SoilModel gets "concstor_tracer_2_SoilModel". The number and the uncut
// module name keep identifiers apart even where the shortened file names coincide.
std::string TracerIdentifier(const char* kind, int tracer, const std::string& moduleName)
{
    return std::string(kind) + "_tracer_" + std::to_string(tracer) + "_" + moduleName;
}

}  // namespace

SubModel::SubModel(int& errorCode, DiagnosticsLog* diagnostics,
                   const std::string& sectionName, const SubModelSettings& settings,
                   int subSteps, bool missingSectionIsFatal)
    : ModelObject(diagnostics, settings.controlFile, settings.WriteAsciiGrids,
                  settings.WriteDoubleGrids, settings.WriteNetcdfGrids,
                  settings.InitialStateDirectory, settings.DefaultOutputDirectory),
      subStepCount(subSteps),
      SpinUpSwitch(settings.SpinUpSwitch),
      HRUList(settings.HRUList)
{
    errorCode = 0;
    CellsPerProcess = settings.CellsPerProcess;
    HaloSendList = settings.HaloSendList;
    HaloReceiveList = settings.HaloReceiveList;
    // Without the zone index table the constructor stops here with error code 0: no geometry is
    // taken and no section is read.
    if (!settings.zoneIndexOfCode) return;
    // The settings must be stored first, because ReadSectionHead checks the module's interval
    // against min_to_int_end.
    errorCode = CodeOfFailure([&] {
        StoreSettings(settings);
        ReadSectionHead(sectionName, missingSectionIsFatal);
    });
    // A failed module stays inactive (and keeps no file open).
    if (errorCode != 0) active = 0;
}

// Runs a set-up step and turns its exceptions into an error code, 0 for success, so that
// constructor and InitTracers report failures alike. The handler for bad_alloc must stand before
// the one for std::exception, its base class, or memory errors would get the general code.
// Exceptions of types not listed here pass through to the caller.
int SubModel::CodeOfFailure(const std::function<void()>& setUp)
{
    int code = 0;
    try {
        setUp();
    } catch (const KelvoError& error) {
        // Here only the code is taken over; unlike the two handlers below, this one writes no log
        // entry.
        code = error.code();
    } catch (const std::bad_alloc&) {
        if (log) *log << "FATAL: memory allocation error in " << ModuleName << "[end-entry]";
        code = MemoryErrorCode;
    } catch (const std::exception& error) {
        if (log) *log << "FATAL: " << ModuleName << ": " << error.what() << "[end-entry]";
        code = OtherFailure;
    }
    // After a failure nobody reads on in the control file. Setting the pointer to null keeps later
    // code from closing it a second time.
    if (code != 0 && ControlFile) {
        std::fclose(ControlFile);
        ControlFile = nullptr;
    }
    return code;
}

// Frees the grids that are still held, for example when InitTracers failed halfway. After
// FreeStatisticItems the pointers of the released items are null already.
SubModel::~SubModel()
{
    for (StatisticItem& item : statisticItems) FreeItemGrids(item);
}

void SubModel::StoreSettings(const SubModelSettings& settings)
{
    TakeGridGeometry(settings);
    outputListCount = settings.outputListCount;
    outputListCodes = settings.outputListCodes;
    // Element 0 of the caller's own array receives the count, so a list that is passed must have
    // room for at least that element.
    if (outputListCodes) outputListCodes[0] = outputListCount;
    SetStepDivisor(settings.stepDivisor);
    min_to_int_end = settings.min_to_int_end;
    // Entry 1 of the grid memory is taken as the zone grid. SetUpTracer uses it to find the nodata
    // cells of a tracer grid that is not read from file.
    zoneGrid = gridMemory ? gridMemory[1].grid : nullptr;
    SetEndDate(settings.endYear, settings.endMonth, settings.endDay, settings.endHour);
    zoneIndexOfCode = settings.zoneIndexOfCode;
    zoneTable = settings.zoneTable;
    zoneCount = settings.zoneCount;
    maxZoneCode = settings.maxZoneCode;
    landuseTable = settings.landuseTable;
    soilTable = settings.soilTable;
    multilayerLanduseTable = settings.multilayerLanduseTable;
    latitude = settings.latitude;
    longitude = settings.longitude;
    referenceMeridian = settings.referenceMeridian;
    if (gridMemory) RelCellArea = OptionalGrid("RelCellArea");
}

// The switch of a module: 0 off, 1 on; surface routing also 3 (method 6 without exchange between
// the subbasins).
ValueRange SubModel::SwitchValues(const std::string& sectionName)
{
    return sectionName == "SurfaceRoutingModel" ? ValueRange::OneOf({0, 1, 3}) : ValueRange::OneOf({0, 1});
}

// A switched-off module computes nothing, and the regional superposition and the point output
// run with every step whatever interval their sections give: their intervals decide nothing.
bool SubModel::IntervalIsUsed(const std::string& sectionName) const
{
    return active != 0 && sectionName != "RegionalSuperposition" && sectionName != "special_output";
}

void SubModel::ReadSectionHead(const std::string& sectionName, bool missingSectionIsFatal)
{
    // The stored name is cut to 100 characters, while the section search and the comparisons below
    // use the full name. It is set before anything can fail, since the messages of CodeOfFailure
    // name the module.
    ModuleName = sectionName.substr(0, 100);
    if (log) *log << "DEBUG: initializing module " << ModuleName << "[end-entry]";

    OpenControlFile("FATAL: error opening ");
    // A missing section that is not fatal ends the set-up without an error; switch, interval and
    // stepsPerDay then keep the values they had.
    if (!FindSection(("[" + sectionName + "]").c_str(), missingSectionIsFatal)) {
        CloseControlFile();
        return;
    }
    // The switch stands before the interval in the section, so the two reads must keep this order.
    // The switch also decides below whether the interval is checked at all.
    active = static_cast<int>(ReadCode(ControlFile, "flow control parameter for ", lineBuffer1, SwitchValues(sectionName)));
    ReadParameter(ControlFile, "%lf", &timeInterval, "time interval for ", lineBuffer1);

    // Minutes become hours: 1440 gives a shift of 24 hours.
    timeShift = min_to_int_end / 60.0;
    // Both sides are in hours, and the small tolerance lets equal values pass despite rounding.
    // With min_to_int_end 1440, an interval of 1440 passes (24 against 24.00001), while an
    // interval of 60 stops the run (24 against 1.00001).
    if (IntervalIsUsed(sectionName) && timeShift > timeInterval / 60.0 + 1e-5)
        Fatal("FATAL: \n-------- error --------\n\nthe time step " + LogNumber(timeInterval) +
                  " minutes as given in the section for the module " + sectionName +
                  " \nis shorter than the parameter min_to_int_end with " + LogNumber(min_to_int_end) +
                  " minutes\nfrom the [program_output]-section which gives the shift from \n"
                  "the hour entry of meteo-data to the time step end\n"
                  "this parameter (the 4-th in the section [program_output])\n"
                  "should be set to 0 if the hour markes the end of the time step\n"
                  "e.g. like in \"1984 01 01 24\" for daily time steps -> parameter set to 0\n"
                  "and it should set to the variable $time, if the hour marks the time step start\n"
                  "e.g. like in \"1984 01 01 00\" for daily time steps -> parameter set to 1440 or "
                  "$time\n\n-------- error --------",
              63);
    // Steps per day, the decay per step and the lit part of a step all divide by the interval.
    if (active != 0 && !(timeInterval > 0.0 && std::isfinite(timeInterval)))
        Fatal("FATAL: error in control file, time interval for " + ModuleName +
                  " must be a positive number of minutes, read here: " + LogNumber(timeInterval),
              17);
    // An interval of 60 minutes gives 24 steps. The zero case is left for switched-off modules,
    // whose interval was not checked above.
    stepsPerDay = timeInterval > 0.0 ? MinutesPerDay / timeInterval : 0.0;
    // An active module keeps the control file open, positioned behind the interval, so that the
    // rest of its section can be read.
    if (active == 0) CloseControlFile();
}


int SubModel::IsActive() { return active; }

// Fractions of a minute are cut off: 7.5 is returned as 7.
int SubModel::GetTimeInterval() { return static_cast<int>(timeInterval); }

int SubModel::GetSubStepCount() { return subStepCount; }

void SubModel::SetSubStepCount(int count) { subStepCount = count; }

// Reports a pending floating-point error with the caller's indices and values. State 1 is an error
// not yet reported, 2 one that has been reported, 0 none; a reported error is cleared by the next
// call, which logs nothing.
void SubModel::ReportFPE(int i1, int i2, int i3, int i4, double a1, double a2, double a3,
                         double a4, double a5)
{
    // Nothing pending is the common case of a cell loop: one plain atomic read.
    if (__atomic_load_n(&floatingPointState, __ATOMIC_ACQUIRE) == 0) return;
    // Of several threads that see state 1, one moves it to 2 and writes the report. The others
    // fail here and try to move 2 back to 0. If a new error has set the state to 1 meanwhile, that
    // second exchange fails as well and the new error stays pending for a later call.
    if (!ExchangeState(floatingPointState, 1, 2)) {
        ExchangeState(floatingPointState, 2, 0);
        return;
    }
    if (log)
        *log << "INFO: fpe in i1: " << i1 << ", i2: " << i2 << ", i3: " << i3 << ", i4: " << i4
             << "\na1: " << a1 << " a2: " << a2 << " a3: " << a3 << " a4: " << a4 << " a5: " << a5
             << " " << "[end-entry]";
}

// Stores the date of the step and writes the module's log line. The date is stored before the
// divisor test, so it is current even in steps that log nothing.
void SubModel::RunTimeStep(long stepHour, long stepDay, long stepMonth, long stepYear)
{
    if (active == 0) return;
    hour = stepHour;
    day = stepDay;
    month = stepMonth;
    year = stepYear;
    // The shift counts in whole hours here: 90 minutes are 1.5 hours and add 1.
    const long shiftedHour = stepHour + static_cast<long>(timeShift);
    // With divisor 24 and a shift of 24 hours, hour 0 gives 24 and is logged, hour 1 gives 25 and
    // is not. A divisor of 1 or less logs every step.
    if (stepDivisor > 1 && shiftedHour % stepDivisor != 0) return;
    if (log)
        log->FileOnly() << std::setw(20) << ModuleName << " " << stepDay << "." << stepMonth << "." << stepYear
             << " " << stepHour << ". h " << "(time of meteo data)" << "[end-entry]";
}

double SubModel::Product(double a, double b) { return a * b; }

double SubModel::WeightedMean(double a, double b, double weightA, double weightB)
{
    const double weights = weightA + weightB;
    // Weights that add up to zero give 0 instead of a division by zero. Values 2 and 5 with
    // weights 1 and 3 give 17 / 4 = 4.25.
    return weights == 0.0 ? 0.0 : (a * weightA + b * weightB) / weights;
}

double SubModel::RatioProduct(double a, double b, double c)
{
    // Equal b and c would divide by zero and give 0 instead. For a = 2, b = 6, c = 3 the result is
    // 12 / 3 = 4.
    return b == c ? 0.0 : a * b / (b - c);
}

void SubModel::TakeTracerTable(int count, TracerInfo* tracerTable)
{
    // A negative count is treated as no tracers; the loops over 1..statisticItemCount then do
    // nothing.
    statisticItemCount = std::max(count, 0);
    if (statisticItemCount < 1) return;
    tracers = tracerTable;
    // Clearing drops the raw grid pointers of the items without freeing the grids, so items of an
    // earlier call must have gone through FreeStatisticItems before.
    statisticItems.clear();
    // Tracers count from 1, hence one item more than tracers; item 0 stays empty.
    statisticItems.resize(static_cast<std::size_t>(statisticItemCount) + 1);
}

void SubModel::InitTracers(int& errorCode, int count, TracerInfo* tracerTable,
                           StatisticRegistry* registry, int registryCapacity)
{
    errorCode = CodeOfFailure([&] {
        TakeTracerTable(count, tracerTable);
        // The first tracer that fails ends the loop. What was made up to then stays in the items
        // until FreeStatisticItems or the destructor releases it.
        for (int i = 1; i <= statisticItemCount; ++i) SetUpTracer(i, registry, registryCapacity);
    });
}

void SubModel::SetUpTracerStatistic(int tracer, StatisticRegistry* registry, int registryCapacity)
{
    const TracerInfo& info = tracers[tracer];
    StatisticItem& item = statisticItems[tracer];
    try {
        // The records get their final size before the statistic is made, because it borrows their
        // address: resizing them while it lives would leave it with a dangling pointer.
        item.zoneRecords.assign(static_cast<std::size_t>(zoneCount) + 1, ZoneRecord{});
    } catch (const std::bad_alloc&) {
        memory_error(1);
    }
    // Code and rel are the two fields taken from the zone table; the others keep their initial
    // values, as do all of them when there is no table.
    for (int z = 0; z <= zoneCount && zoneTable; ++z) {
        item.zoneRecords[z].zoneCode = zoneTable[z].zoneCode;
        item.zoneRecords[z].rel = zoneTable[z].rel;
    }

    const std::string statisticName =
        TracerFileName(info.path, info.name, ModuleName, info.statext);
    int statisticError = 0;
    item.statistic = std::make_unique<ZonalStatistic>(
        statisticError, log, registry, registryCapacity, RelCellArea, nrows, ncols,
        item.zoneRecords.data(), zoneCount, info.statcode, 99, statisticName.c_str(),
        DefaultOutputDirectory, outputListCount, outputListCodes);
    // The constructor reports failure through its argument; throwing the code brings it to
    // CodeOfFailure like any other error of the set-up.
    if (statisticError != 0) throw KelvoError(statisticError);
    char completedName[MaxFileNameLength + 1] = {};
    // At most MaxFileNameLength characters are copied into a zeroed array one longer, so the name
    // is always terminated, if need be cut.
    std::strncpy(completedName, statisticName.c_str(), MaxFileNameLength);
    PrependDefaultPath(this, DefaultOutputDirectory, completedName);
    item.statisticFileName = completedName;
    const std::string header =
        "tracer concentration for tracer " + std::to_string(tracer) + " (" + info.name + ") ";
    item.statistic->WriteHeader(header.c_str(), ModuleName.c_str(), registry, registryCapacity);
}

void SubModel::SetUpTracer(int tracer, StatisticRegistry* registry, int registryCapacity)
{
    TracerInfo& info = tracers[tracer];
    StatisticItem& item = statisticItems[tracer];
    // The factor per step is 0.5 to the power of step length over half-life, both in days. A step
    // of 1440 minutes with a half-life of one day gives exp(-1 / 1.4427) = 0.5. It is stored in
    // the caller's tracer table; for other tracers the field is left as it is.
    if (info.radioactive == 1)
        info.decay_factor =
            std::exp(-(timeInterval / 60.0 / 24.0) / (InverseLn2 * info.half_time));

    SetUpTracerStatistic(tracer, registry, registryCapacity);

    // Index 0 means that no entry is free. This is checked before the grids are allocated.
    const int storageIndex = FirstFreeEntry();
    if (storageIndex == 0)
        Fatal("FATAL: no free grid left. Please contact the author to set the number of "
              "available grids to a larger value " +
                  std::to_string(LastGridEntry + 1),
              12);
    item.gridFileName = TracerFileName(info.path, info.name, ModuleName, info.gridext);

    // Both grids cover all rows, so that they are released alike whatever filled them.
    item.storageGrid = matrix(1, nrows, 1, ncols, nrows);
    if (tracerFileFlag == 1) {
        ReadGrid(item.gridFileName.c_str(), item.storageGrid, 0, false, true, 0.0, false, false,
                 false, false, NonFiniteValues::Refused);
    } else {
        // Without a file the tracer starts at zero concentration in this process's rows, with
        // nodata wherever the zone grid has none.
        for (int r = firstRow; r <= lastRow; ++r)
            for (int c = 1; c <= ncols; ++c)
                item.storageGrid[r][c] = zoneGrid[r][c] == nodata ? nodata : 0.0;
    }
    // The storage grid must be registered before the next search for a free entry, which could
    // otherwise find the same index again.
    RegisterGrid(storageIndex, item.gridFileName.c_str(), item.storageGrid, nullptr, 1,
                 TracerIdentifier("concstor", tracer, ModuleName).c_str(), info.gridcode, 1, nrows);
    // The index is noted after the registration has succeeded, so FreeStatisticItems does not
    // release an entry that this item failed to take.
    item.storageIndex = storageIndex;

    // The next free entry; after the last one the registration fails with its own message.
    const int free = FirstFreeEntry();
    const int fluxIndex = free != 0 ? free : LastGridEntry + 1;
    item.fluxGrid = matrix(1, nrows, 1, ncols, nrows);
    // Storage and flux grid are registered under the same file name; the identifiers concstor and
    // concflux tell them apart.
    RegisterGrid(fluxIndex, item.gridFileName.c_str(), item.fluxGrid, nullptr, 1,
                 TracerIdentifier("concflux", tracer, ModuleName).c_str(), 0, 1, nrows);
    item.fluxIndex = fluxIndex;
}

void SubModel::FreeItemGrids(StatisticItem& item)
{
    // The bounds must equal those given to matrix in SetUpTracer, so nrows and ncols may not
    // change while the grids exist.
    free_matrix(item.storageGrid, 1, nrows, 1, ncols, nrows);
    item.storageGrid = nullptr;
    free_matrix(item.fluxGrid, 1, nrows, 1, ncols, nrows);
    item.fluxGrid = nullptr;
}

void SubModel::FreeStatisticItems()
{
    // The second condition keeps the loop inside the vector if the count is larger than the number
    // of items made.
    for (int i = 1; i <= statisticItemCount && i < static_cast<int>(statisticItems.size()); ++i) {
        StatisticItem& item = statisticItems[i];
        FreeItemGrids(item);
        // Index 0 marks a grid that was not registered, as after a set-up that broke off.
        if (item.storageIndex > 0) ReleaseGrid(item.storageIndex);
        if (item.fluxIndex > 0) ReleaseGrid(item.fluxIndex);
        item.storageIndex = item.fluxIndex = 0;
        item.gridFileName.clear();
        // The statistic is finished and destroyed before its zone records are freed below, since
        // it borrows them.
        if (item.statistic) item.statistic->Finish();
        item.statistic.reset();
        item.statisticFileName.clear();
        // Swapping with an empty vector gives the memory back, which clear alone need not do.
        std::vector<ZoneRecord>().swap(item.zoneRecords);
    }
}

void SubModel::RankZones(double**& zoneGridOut, std::vector<ZoneRecord>& records,
                         std::vector<int>& codeTable, int& count, int& highestCode)
{
    // The results are emptied first, so that a failure further down leaves no ranking of an
    // earlier call behind.
    records.clear();
    codeTable.clear();
    count = 0;
    highestCode = 0;
    const GridEntry& entry = gridMemory[RequireGrid("zonegrid_soilmodel")];
    // The caller gets the grid memory's own grid, not a copy, and must not free it through this
    // pointer.
    zoneGridOut = entry.grid;

    zone_ranking::Ranking ranking;
    OnRankZero(mpiRank, mpiSize, [&] { ranking = RankZonesOnProcessZero(entry); });
    // The other processes hold an empty ranking until this call, so it must come before the
    // results are moved out. Every process has to reach it.
    zone_ranking::Broadcast(ranking, mpiRank, mpiSize);
    records = std::move(ranking.records);
    codeTable = std::move(ranking.codeTable);
    count = ranking.count;
    highestCode = ranking.highestCode;
}

zone_ranking::Ranking SubModel::RankZonesOnProcessZero(const GridEntry& entry)
{
    const std::string fileName = entry.fileName.value_or("");
    if (log) *log << "ranking zones from " << fileName << " for " << ModuleName << "[end-entry]";

    zone_ranking::RankedCells cells;
    // The zone grid serves both as the mask and as the source of the codes, so its nodata cells
    // drop out of the ranking.
    cells.mask = cells.values = entry.grid;
    cells.nrows = nrows;
    cells.columnRanges = rowColumnRanges;
    cells.nodata = nodata;
    cells.weights = RelCellArea;
    cells.cellsize = cellsize;
    zone_ranking::RankingRules rules;
    rules.codeOf = zone_ranking::RoundedCode;
    // This limit applies while the codes are collected; the limit on subbasins is tested on the
    // finished count below.
    rules.mostCodes = MaxRankedZones;
    rules.recordValue = false;
    rules.invalidCode = "FATAL: wrong zone index in " + fileName + "!\n Zones have to range from 0 to " +
                        std::to_string(MaxZoneCode) + "!";
    rules.tooManyCodes =
        "FATAL: too much zones in " + fileName + ", (max. " + std::to_string(MaxRankedZones) + "!)";
    rules.noCells = "FATAL: all cells in " + fileName + " are NODATA!";
    zone_ranking::Ranking ranking = zone_ranking::RankCells(*this, cells, rules);
    // Record 0 gets code 1 whatever the ranking put there; this happens on rank 0 before the
    // broadcast, so all processes receive the same value.
    ranking.records[0].zoneCode = 1.0;
    if (ranking.count > MaxSubbasins)
        Fatal("FATAL: too much subbasins (" + std::to_string(ranking.count) + ") in " + ModuleName +
                  " (max. " + std::to_string(MaxSubbasins) + "). Ende!",
              4);
    return ranking;
}
