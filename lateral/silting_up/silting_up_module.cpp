// The silting-up module: construction from its section, the grids it finds and owns, its
// statistics and tracers, the time step with its cell loop, and the release.
#include "lateral/silting_up/silting_up_module.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include <mpi.h>

#include "framework/diagnostics_log.h"
#include "framework/fail_together.h"
#include "framework/glacier_share.h"
#include "framework/grid_memory.h"
#include "framework/rank_zero.h"
#include "framework/response_units.h"
#include "framework/value_range.h"
#include "framework/water_reaching_ground.h"
#include "lateral/silting_up/formula_parser.h"
#include "setup/hru_entry.h"
#include "setup/tables/landuse_entry.h"
#include "setup/tables/multilayer_landuse.h"
#include "setup/tables/soil_entry.h"

namespace {
constexpr int StatementError = 403;
constexpr int LastGridEntry = GridMemoryTable::GridMemorySize - 2;  // 999
// The position of a name is the grid number g used in RegisterOwnGrids, in the section's file
// names and write codes, in gridIndexes and in ReleaseOwnGrids; all must change together. The
// first four are states that can be read from files, the last is not.
const char* const GridIdentifiers[SiltingUpModule::GridCount] = {
    "SiltingUpDisposition", "RainPause", "KineticEnergy", "TimeSinceLastSoilTillage", "DirectRunoffSiltingUp"};
}  // namespace

// CodeOfFailure runs Construct and returns its failure as a code. A partly built module is then
// released at once; DeleteModule clears active, so the destructor does not release it again.
SiltingUpModule::SiltingUpModule(int& errorCode, DiagnosticsLog* diagnostics, StatisticRegistry* registry,
                                 int registryCapacity, const std::string& sectionName,
                                 const SubModelSettings& settings)
    : SubModel(errorCode, diagnostics, sectionName, settings, 1, true)
{
    if (ModuleName.empty()) ModuleName = sectionName;
    if (errorCode != 0 || active == 0) return;
    errorCode = CodeOfFailure([&] { Construct(registry, registryCapacity); });
    if (errorCode != 0) DeleteModule();
}

SiltingUpModule::~SiltingUpModule()
{
    if (active != 0) DeleteModule();
}

// The section must be read before the statement group and the soil terms are derived from it.
// Statistics and own grids come last because they need its file names and codes.
void SiltingUpModule::Construct(StatisticRegistry* registry, int registryCapacity)
{
    if (log) *log << "file siltingup, compiled at " << __DATE__ << ", " << __TIME__ << "[end-entry]";
    if (FindGrid("GlacierizedCells", false) || FindGrid("GlacierCodes", false))
        Fatal("FATAL: error: Silting-Up module cannot be used when glacier model is active. Remove grids for "
              "glacier codes and glaciated cell fractions from the grid list",
              2);
    useHRUs = SpinUpSwitch != 0;
    if (useHRUs) {
        if (!HydrologicResponseUnits) HydrologicResponseUnits = RequiredGrid("HydrologicResponseUnits");
        if (!MasterHydrologicResponseUnits) MasterHydrologicResponseUnits = RequiredGrid("MasterHydrologicResponseUnits");
    }
    // Entry 2 is taken by position and not by identifier, so the elevation use in ComputeCell
    // depends on the order of the grid table.
    demGrid = gridMemory[2].grid;
    landuseLayerCount = multilayerLanduseTable && multilayerLanduseTable[0].code > 0
                            ? multilayerLanduseTable[1].LanduseLayerCount
                            : 1;
    // Layers count from 1, as in the grid names, so element 0 stays null.
    landuseLayerGrids.assign(static_cast<std::size_t>(landuseLayerCount) + 1, nullptr);
    vegetationCoverageGrids.assign(static_cast<std::size_t>(landuseLayerCount) + 1, nullptr);
    for (int k = 1; k <= landuseLayerCount; ++k) {
        landuseLayerGrids[k] = RequiredGrid("landuse" + std::to_string(k));
        vegetationCoverageGrids[k] = RequiredGrid("vegetation_coverage_degree" + std::to_string(k));
    }
    soilTypeGrid = RequiredGrid("soil_types");
    surfStorGrid = RequiredGrid("SurfStorSiltingUp");
    glacierShare = OptionalGrid("ice_firn");

    ReadSiltingUpSection(*this, section);
    tracerFileFlag = section.storageReadCode;
    siltingMethod = section.method;
    secondGroup = silting_up::SecondGroupStart(section.expressions);
    if (soilTable) {
        // The code of record 0 serves as the number of soil types, which are numbered from 1; a
        // negative one counts as none.
        soilTerms.resize(static_cast<std::size_t>(std::max(0, soilTable[0].code)) + 1);
        for (std::size_t i = 1; i < soilTerms.size(); ++i)
            soilTerms[i] = silting_up::SoilTermsOf(soilTable[i].GrainSizeDist.data(), section.parameters);
    }
    if (ControlFile && std::fclose(ControlFile) != 0) {
        // After fclose the stream is gone even if closing failed, so the pointer is cleared before
        // the error is raised and cannot be closed twice.
        ControlFile = nullptr;
        Fatal("FATAL: error closing control file \"" + ControlFileName + "\"", 11);
    }
    ControlFile = nullptr;

    MakeStatistic(statSDISP, zonesSDISP, section.statFileSDISP, section.statCodeSDISP, "Silting_up_disposition_",
                  registry, registryCapacity);
    MakeStatistic(statQDSU, zonesQDSU, section.statFileQDSU, section.statCodeQDSU, "Direct_Discharge_Silting_Up",
                  registry, registryCapacity);
    RegisterOwnGrids();
}

// The zone records stay in the module beside the statistic made with them, and DeleteModule
// destroys the statistic first. A failed allocation is reported as memory error 81.
void SiltingUpModule::MakeStatistic(std::unique_ptr<ZonalStatistic>& statistic, std::vector<ZoneRecord>& zones,
                                    const std::string& fileName, int code, const char* title,
                                    StatisticRegistry* registry, int registryCapacity)
{
    try {
        statistic = MakeZoneStatistic(zones, zoneTable, zoneCount, fileName, code, 4, title, ModuleName.c_str(),
                                      registry, registryCapacity);
    } catch (const std::bad_alloc&) {
        memory_error(81);
    }
}

// Takes GridCount neighbouring entries of the grid table, starting at the first without an
// identifier; each of them must be free. With storage read code 1 the first four grids come from
// files; grids not read start at 0 where the zone grid has data.
void SiltingUpModule::RegisterOwnGrids()
{
    int first = 1;
    while (first <= LastGridEntry && gridMemory[first].identifier) ++first;
    if (first > LastGridEntry)
        Fatal("FATAL: no free grid left, allowed number of grids is (contact the author)" +
                  std::to_string(LastGridEntry + 1) + "!",
              12);
    for (int g = 0; g < GridCount; ++g) {
        const int index = first + g;
        if (index > LastGridEntry || gridMemory[index].identifier)
            Fatal("FATAL: no free grid left, allowed number of grids is (contact the author)" +
                      std::to_string(LastGridEntry + 1) + "!",
                  12);
        const bool read = g < 4 && section.storageReadCode == 1;
        double** grid = nullptr;
        if (read) {
            ReadGrid(section.gridFileNames[g].c_str(), grid, 0, true, true, 0.0, false, false, false, false,
                     NonFiniteValues::Refused);
        } else {
            grid = matrix(firstRow, lastRow, 1, ncols, nrows);
        }
        // The pointer is kept before the grid is registered, so that ReleaseOwnGrids can free the
        // memory if registering fails.
        switch (g) {
        case 0: dispositionGrid = grid; break;
        case 1: rainPauseGrid = grid; break;
        case 2: kineticEnergyGrid = grid; break;
        case 3: tillageTimeGrid = grid; break;
        default: directRunoffGrid = grid; break;
        }
        RegisterGrid(index, section.gridFileNames[g].c_str(), grid, nullptr, 0, GridIdentifiers[g],
                     section.gridWriteCodes[g], firstRow, lastRow);
        // Set only after registering: an index of 0 tells ReleaseOwnGrids that there is no table
        // entry to release.
        gridIndexes[g] = index;
        if (read) continue;
        for (int r = firstRow; r <= lastRow; ++r)
            for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c)
                grid[r][c] = zoneGrid[r][c] == nodata ? nodata : 0.0;
    }
}

void SiltingUpModule::SetInputGrid(int canopyCoupled)
{
    if (active) FindInputGrid(canopyCoupled);
}

void SiltingUpModule::FindInputGrid(int canopyCoupled)
{
    // The coupling flag follows each call, but the grid is sought only until one has been found.
    interceptionCoupled = canopyCoupled != 0;
    if (inputWater.grid) return;
    inputWater = WaterReachingGround(*this, interceptionCoupled);
}

void SiltingUpModule::InitTracers(int& errorCode, int count, TracerInfo* tracerTable, StatisticRegistry* registry,
                                  int registryCapacity)
{
    errorCode = 0;
    if (!active) return;
    SubModel::InitTracers(errorCode, count, tracerTable, registry, registryCapacity);
    if (errorCode != 0) return;
    errorCode = CodeOfFailure([&] {
        for (int n = 1; n <= statisticItemCount; ++n) {
            // For tracer 1 the candidates are "concflux_tracer_1_" followed by interception_model,
            // snow_model, irrigation or input; the chosen grid supplies the concentration of the
            // inflowing water.
            const std::string stem = "concflux_tracer_" + std::to_string(n) + "_";
            const int index = RequireOneOf4Grids((stem + "interception_model").c_str(), (stem + "snow_model").c_str(),
                                                 (stem + "irrigation").c_str(), (stem + "input").c_str());
            statisticItems[n].inputFluxGrid = gridMemory[index].grid;
        }
    });
}

void SiltingUpModule::FlushStatistics()
{
    if (!active) return;
    if (statSDISP) statSDISP->WriteBuffer();
    if (statQDSU) statQDSU->WriteBuffer();
    // The vector size limits the loop besides the count, and null statistics are skipped, so the
    // call also works before the tracer items are complete.
    for (int n = 1; n <= statisticItemCount && n < static_cast<int>(statisticItems.size()); ++n)
        if (statisticItems[n].statistic) statisticItems[n].statistic->WriteBuffer();
}

void SiltingUpModule::FreeStatisticItems()
{
    if (active) SubModel::FreeStatisticItems();
}

// Without a region grid this process owns each cell that has a zone.
bool SiltingUpModule::Own(int r, int c) const
{
    return zoneGrid[r][c] != nodata && (!MPIRegions || MPIRegions[r][c] == mpiRank);
}

// Leaves out cells wholly under ice and, with response units, all but the master cells.
// AddToStatistics tests Own instead, so it also counts cells that only received copied values.
bool SiltingUpModule::Computed(int r, int c) const
{
    const bool glacier = glacierShare && GlacierShare(glacierShare[r][c]) >= 1.0;
    return Own(r, c) && !glacier && (!useHRUs || MasterHydrologicResponseUnits[r][c] != nodata);
}

// The order follows the data: cells first, then the copies from the master cells, then the
// statistics, which read the copied values too, and at last the output. The base class step runs
// even for an inactive module.
void SiltingUpModule::RunTimeStep(long hour, long dayOfMonth, long monthOfYear, long calendarYear)
{
    SubModel::RunTimeStep(hour, dayOfMonth, monthOfYear, calendarYear);
    if (!active) return;
    // Looked up once, in the first active step, and kept for the run; it decides whether stored
    // surface water enters the cell balance.
    if (!surfaceRoutingWeightsChecked) {
        surfaceRoutingWeightsFound = FindGrid("SurfaceRoutingWeights", false) != 0;
        surfaceRoutingWeightsChecked = true;
    }
    statSDISP->Reset();
    statQDSU->Reset();
    for (int n = 1; n <= statisticItemCount; ++n) statisticItems[n].statistic->Reset();
    ComputeCellsRows(day, month, year);
    if (useHRUs) CopyResponseUnits();
    AddToStatistics();
    statSDISP->CompleteStep(year, month, day, this->hour, 1);
    statQDSU->CompleteStep(year, month, day, this->hour, 1);
    for (int g : {0, 1, 2, 3, 4}) OutputGrid(gridIndexes[g], 1, 0);
    for (int n = 1; n <= statisticItemCount; ++n) {
        statisticItems[n].statistic->CompleteStep(year, month, day, this->hour, 1);
        OutputGrid(statisticItems[n].fluxIndex, 1, 0);
        // Without surface routing the step ends with the surface's tracers as they are now:
        // written by the tracer's gridcode, a warm start reads them back. Surface routing
        // changes them later in its step, so they are not written then.
        if (!surfaceRoutingWeightsFound) OutputGrid(statisticItems[n].storageIndex, 1, 0);
    }
}

// Rows run in parallel, each with its own variable list and parser, so threads share no parser
// state, and ComputeCell writes its grids at [r][c] only. Failures are collected and raised after
// the loop, because an exception must not leave an OpenMP region.
void SiltingUpModule::ComputeCellsRows(long stepDay, long stepMonth, long stepYear)
{
    // The first failure in row-major order: its cell key, the statement and the parser's text.
    long failedKey = -1;
    int failedStatement = -1;
    std::string failedResult;
    double failedValue = 0.0;
    std::exception_ptr otherFailure;
#pragma omp parallel for schedule(runtime)
    for (int r = firstRow; r <= lastRow; ++r) {
        try {
            VariableList variables;
            FormulaParser parser(&variables);
            const silting_up::Statements statements{&section.expressions, secondGroup, &parser};
            for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c) {
                int failed = -1;
                if (Computed(r, c)) failed = ComputeCell(r, c, stepDay, stepMonth, stepYear, statements);
                if (failed >= 0) {
                    // Columns lie in 1..ncols, so the factor ncols + 1 makes the key unique and
                    // reversible: with 100 columns, row 3 and column 7 give 310, and 310 / 101 is
                    // 3 with remainder 7.
                    const long key = static_cast<long>(r) * (ncols + 1L) + c;
#pragma omp critical(silting_up_failure)
                    // Threads finish in no fixed order; keeping the smallest key makes the
                    // reported cell independent of their number.
                    if (failedKey < 0 || key < failedKey) {
                        failedKey = key;
                        failedStatement = failed;
                        // Text and value are copied now because the parser ends with this row. For
                        // a negative capacity the last statement's value may be another one, so V
                        // is read from the list.
                        failedResult = parser.Result();
                        failedValue = parser.Ans();
                        if (failed == silting_up::NegativeCapacity) variables.GetVariable("V", failedValue);
                    }
                    break;  // the rest of the row lies after this cell
                }
                // No variable, "Ans" included, passes from one cell to the next.
                if (siltingMethod == 3) variables.Clear();
            }
        } catch (...) {
#pragma omp critical(silting_up_failure)
            if (!otherFailure) otherFailure = std::current_exception();
        }
    }
    if (otherFailure) std::rethrow_exception(otherFailure);
    if (siltingMethod != 3) return;  // only statements fail; every process has the same method
    std::string entry;
    const bool negative = failedStatement == silting_up::NegativeCapacity;
    // NegativeCapacity is no index, so the list must not be read with it.
    const std::string statement =
        failedKey >= 0 && !negative ? section.expressions[static_cast<std::size_t>(failedStatement)] : "";
    const std::string cell = SectionPlace("[" + ModuleName + "]") + ", row " + std::to_string(failedKey / (ncols + 1L)) +
                             ", column " + std::to_string(failedKey % (ncols + 1L)) + ": ";
    // A result that does not begin with "Error" belongs to a statement that was parsed but gave no
    // finite value, which Evaluate reports as a failure as well.
    if (failedKey >= 0 && negative)
        entry = "FATAL: " + cell +
                OutOfRangeText("the infiltration capacity V of the statements", failedValue, ValueRange::NonNegative());
    else if (failedKey >= 0 && failedResult.rfind("Error", 0) == 0)
        entry = "FATAL: \n-----------------error------------\nin instance " + ModuleName + "\nexpression " +
                statement + " could not be parsed correctly. Parser message: " + failedResult;
    else if (failedKey >= 0)
        entry = "FATAL: " + cell + OutOfRangeText("the value of " + statement, failedValue, ValueRange::Finite());
    // Reached without a failure too, with key -1 and an empty entry, so each process makes this
    // call.
    FailTogether(*this, failedKey, entry, StatementError);
}

// Tracer inflow is mixed in before surfStorGrid receives the new storage, and tracer outflow comes
// after the split, whose U and DR it needs. Rain pause, energy and the water grids are written
// only if the statements succeed.
int SiltingUpModule::ComputeCell(int r, int c, long stepDay, long stepMonth, long stepYear,
                                 const silting_up::Statements& statements)
{
    // The silting-up works on the whole cell; its input may be a depth over the part beside the
    // glacier only (the throughfall), where the soil takes what passes on as a depth.
    const double share = glacierShare ? inputWater.ShareOfCell(glacierShare[r][c]) : 1.0;
    silting_up::CellInput in;
    in.Win = inputWater.grid[r][c] * share;
    // Without surface routing the amount stored in the former step is not counted again as water
    // of this one.
    in.Ssurf = surfaceRoutingWeightsFound ? surfStorGrid[r][c] : 0.0;
    in.dt = timeInterval;

    for (int n = 1; n <= statisticItemCount; ++n) {
        const TracerInfo& info = tracers[n];
        StatisticItem& item = statisticItems[n];
        item.storageGrid[r][c] =
            silting_up::TracerIntoSurface(item.storageGrid[r][c], item.inputFluxGrid[r][c], in.Win, in.Ssurf,
                                          info.evaporating == 1, info.radioactive == 1, info.decay_factor);
    }

    // Tillage and residue come from the first layer alone, the vegetation cover from the highest
    // layer that has a land use.
    const LanduseEntry& landuse1 = landuseTable[static_cast<int>(landuseLayerGrids[1][r][c])];
    int tillageCount = 0;
    const int* tillageDays = nullptr;
    landuse1.GetSoilTillage(tillageCount, tillageDays);
    in.tillage = tillageDays && tillageDays[0] >= -9997;

    // The search ends at layer 1 without testing it, so k is always a valid index.
    int k = landuseLayerCount;
    while (k > 1 && static_cast<int>(landuseLayerGrids[k][r][c]) == static_cast<int>(nodata)) --k;
    const double vegetationCover = vegetationCoverageGrids[k][r][c];
    // Residue and plants can add up to more than 1; the limit keeps 1 - cover, the factor of the
    // rain energy, from going negative.
    in.cover = std::min(1.0, landuse1.ResidueCoverByDate(log, stepDay, stepMonth, stepYear, 1, demGrid[r][c], r, c) +
                                 vegetationCover);

    const int soilIndex = static_cast<int>(soilTypeGrid[r][c]);
    const SoilEntry& soil = soilTable[soilIndex];
    in.sand = soil.GrainSizeDist[0];
    in.silt = soil.GrainSizeDist[1];
    in.clay = soil.GrainSizeDist[2];
    in.soil = soilIndex >= 1 && soilIndex < static_cast<int>(soilTerms.size())
                  ? soilTerms[static_cast<std::size_t>(soilIndex)]
                  : silting_up::SoilTermsOf(soil.GrainSizeDist.data(), section.parameters);
    // Skips element 0, so that the ten values the cell reads as A to J are elements 1 to 10.
    in.suPar = soil.SU_PAR.data() + 1;

    const int jd = LanduseEntry::JulianDay(stepDay, stepMonth, stepYear);
    in.TSBB = silting_up::TimeSinceTillage(jd, tillageCount, tillageDays);
    tillageTimeGrid[r][c] = in.TSBB;
    const int zone = zoneIndexOfCode[static_cast<int>(zoneGrid[r][c])];
    in.minRainPause = section.minRainPause[static_cast<std::size_t>(zone)];

    silting_up::CellState state{rainPauseGrid[r][c], kineticEnergyGrid[r][c]};
    silting_up::CellOutput out;
    const int failed = silting_up::ComputeCell(in, state, out, siltingMethod, section.parameters, statements);
    if (failed >= 0) return failed;
    rainPauseGrid[r][c] = state.RP;
    kineticEnergyGrid[r][c] = state.EKIN;
    dispositionGrid[r][c] = out.Cv;
    surfStorGrid[r][c] = out.U;
    directRunoffGrid[r][c] = out.DR;
    // This overwrites the module's input with what is left for the soil. Dividing by share
    // restores the depth over the part beside the glacier: 10 mm over half a cell enter as 5, and
    // after 2 mm of runoff the 3 left are stored as 6.
    inputWater.grid[r][c] = out.toSoil / share;

    for (int n = 1; n <= statisticItemCount; ++n) {
        StatisticItem& item = statisticItems[n];
        silting_up::TracerOut(item.storageGrid[r][c], item.fluxGrid[r][c], out.U, out.DR, tracers[n].evaporating == 1,
                              tracers[n].max_conc);
    }
    return -1;
}

void SiltingUpModule::CopyResponseUnits()
{
    CopyFromMasters(*this, zoneGrid, MPIRegions, ResponseUnitsOf(*HRUList, HydrologicResponseUnits, MasterHydrologicResponseUnits),
                    {surfStorGrid, tillageTimeGrid, rainPauseGrid, kineticEnergyGrid, dispositionGrid, inputWater.grid,
                     directRunoffGrid},
                    OtherFailure);
}

void SiltingUpModule::AddToStatistics()
{
    for (int r = firstRow; r <= lastRow; ++r)
        for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c) {
            if (!Own(r, c)) continue;
            const int zone = zoneIndexOfCode[static_cast<int>(zoneGrid[r][c])];
            statSDISP->AddValue(r, c, zone, dispositionGrid[r][c], 1.0);
            statQDSU->AddValue(r, c, zone, directRunoffGrid[r][c], 1.0);
            const double DR = directRunoffGrid[r][c];
            // The flux is a concentration, so it is weighted by runoff and relative area: flux 4,
            // DR 5 and area 0.5 pass 10 and 2.5. A cell without runoff adds 0, whatever older flux
            // its grid still holds.
            const double w = RelCellArea ? RelCellArea[r][c] : 1.0;
            for (int n = 1; n <= statisticItemCount; ++n)
                statisticItems[n].statistic->AddRecord(r, c, zone, DR, statisticItems[n].fluxGrid[r][c] * w * DR,
                                                       DR * w);
        }
}

// The memory goes first because its row bounds are read from table entries that ReleaseGrid then
// gives up. Pointers and indexes are cleared at the end, so a second call finds nothing to free.
void SiltingUpModule::ReleaseOwnGrids()
{
    double** grids[GridCount] = {dispositionGrid, rainPauseGrid, kineticEnergyGrid, tillageTimeGrid,
                                 directRunoffGrid};
    for (int g = 0; g < GridCount; ++g) {
        if (!grids[g]) continue;
        const GridEntry& entry = gridMemory[gridIndexes[g]];
        // The rows must be those the grid was made with; the table entry supplies them if it still
        // holds this grid, otherwise the module's own range is used.
        const long first = gridIndexes[g] > 0 && entry.grid == grids[g] ? entry.firstRow : firstRow;
        const long last = gridIndexes[g] > 0 && entry.grid == grids[g] ? entry.lastRow : lastRow;
        free_matrix(grids[g], first, last, 1, ncols, nrows);
    }
    // Released in the order disposition, rain pause, direct runoff, kinetic energy, tillage.
    for (int g : {0, 1, 4, 2, 3})
        if (gridIndexes[g] > 0) ReleaseGrid(gridIndexes[g]);
    dispositionGrid = rainPauseGrid = kineticEnergyGrid = tillageTimeGrid = directRunoffGrid = nullptr;
    std::fill(std::begin(gridIndexes), std::end(gridIndexes), 0);
}

// Each statistic is finished before it is destroyed, and both go before their zone records.
// Clearing active keeps this part from running twice, while the base release runs in any case.
void SiltingUpModule::DeleteModule()
{
    if (active) {
        for (std::unique_ptr<ZonalStatistic>* statistic : {&statSDISP, &statQDSU}) {
            if (*statistic) (*statistic)->Finish();
            statistic->reset();
        }
        // Swapping with an empty vector gives the memory back, which clear alone would not do.
        std::vector<ZoneRecord>().swap(zonesSDISP);
        std::vector<ZoneRecord>().swap(zonesQDSU);
        ReleaseOwnGrids();
        landuseLayerGrids.clear();
        vegetationCoverageGrids.clear();
        section.expressions.clear();
        active = 0;
    }
    ModelObject::DeleteModule();
}
