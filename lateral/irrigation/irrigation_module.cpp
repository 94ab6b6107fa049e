// The irrigation module: construction from its section, the links to the soil and routing
// models, and the step that process 0 computes over the whole raster.
#include "lateral/irrigation/irrigation_module.h"

#include <algorithm>

#include "framework/diagnostics_log.h"
#include "framework/grid_memory.h"
#include "framework/rank_zero.h"
#include "framework/riverflow_table.h"
#include "framework/zonal_statistic.h"
#include "lateral/irrigation/irrigation_step.h"
#include "setup/tables/irrigation_table.h"

namespace {
constexpr int RoutingMissing = 60;
// The order must match the enum GridName, because Construct looks up name g for gridIndex[g]; a
// name moved here alone would feed, say, the soil limits in as pumping capacity.
const char* const GridIdentifiers[] = {"precipitation", "irrigation_codes", "Max_Pumping",
                                       "irrigation_amounts", "SB_1_grid", "SBLOW_grid",
                                       "SBHIGH_grid", "ETR2ETP", "root_depth1"};
const char* const StatisticPrompt = "Name des GWSTANDstatfiles fuer ";
const char* const RoutingRequired = "FATAL: if irrigation is modelled, also routing has to be modelled!";

// Without irrigation table (the irrigation switch of the section is 0, which then has no
// interval line) and in a spin-up run the module is made without reading its section.
SubModelSettings SettingsOf(const SubModelSettings& settings)
{
    if (settings.SpinUpSwitch == 0 && settings.irrigationTable) return settings;
    SubModelSettings none = settings;
    // The null goes into a copy, so the caller's settings keep their zone index for the other
    // models.
    none.zoneIndexOfCode = nullptr;
    return none;
}
}  // namespace

// The base class is built first from the filtered settings, and Construct follows only for a
// working module. A failure in Construct comes back as a code, and DeleteModule then clears
// whatever was already made.
IrrigationModule::IrrigationModule(int& errorCode, DiagnosticsLog* diagnostics, StatisticRegistry* registry,
                                   int registryCapacity, const std::string& sectionName,
                                   const SubModelSettings& settings)
    : SubModel(errorCode, diagnostics, sectionName, SettingsOf(settings), 0, false)
{
    if (ModuleName.empty()) ModuleName = sectionName;
    table = settings.irrigationTable;
    if (errorCode != 0 || !Working()) return;
    errorCode = CodeOfFailure([&] { Construct(registry, registryCapacity); });
    if (errorCode != 0) DeleteModule();
}

// Inside a destructor the call resolves to this class's own DeleteModule, so the statistics are
// finished while their records still exist.
IrrigationModule::~IrrigationModule()
{
    if (Working()) DeleteModule();
}

void IrrigationModule::Construct(StatisticRegistry* registry, int registryCapacity)
{
    // The section lists the groundwater statistic first and the surface-water one second, the same
    // order as the indexes 0 and 1 used below.
    for (int s = 0; s < 2; ++s) {
        char name[1201] = {};
        ReadParameterPair(ControlFile, "%s%d", name, &statisticCodes[s], StatisticPrompt, lineBuffer1);
        statisticFiles[s] = name;
    }
    CloseControlFile();
    for (int g = 0; g < GridCount; ++g) gridIndex[g] = RequireGrid(GridIdentifiers[g]);
    // The weight grid is optional: index 0 stands for none, RunTimeStep then passes a null weight
    // and each cell counts with weight 1.
    relCellAreaIndex = FindGrid("RelCellArea", false);
    groundwaterStatistic = MakeZoneStatistic(groundwaterRecords, zoneTable, zoneCount, statisticFiles[0],
                                             statisticCodes[0], 4, "irrigation water amount from groundwater [mm]",
                                             ModuleName.c_str(), registry, registryCapacity);
    surfaceStatistic = MakeZoneStatistic(surfaceRecords, zoneTable, zoneCount, statisticFiles[1], statisticCodes[1], 4,
                                         "irrigation water amount from  surface water [mm]", ModuleName.c_str(),
                                         registry, registryCapacity);
    // Needs zoneCount + 1 records in both vectors, so it has to follow the two MakeZoneStatistic
    // calls that receive them.
    irrigation::ClearSums(groundwaterRecords.data(), zoneCount);
    irrigation::ClearSums(surfaceRecords.data(), zoneCount);
}

// The base call has to succeed first, since the loop relies on its statisticItemCount and
// statisticItems. Items are numbered from 1: two tracers need the grids concflux_tracer_1_input
// and concflux_tracer_2_input.
void IrrigationModule::InitTracers(int& errorCode, int count, TracerInfo* tracerTable, StatisticRegistry* registry,
                                   int registryCapacity)
{
    errorCode = 0;
    if (!Working()) return;
    SubModel::InitTracers(errorCode, count, tracerTable, registry, registryCapacity);
    if (errorCode != 0) return;
    errorCode = CodeOfFailure([&] {
        for (int k = 1; k <= statisticItemCount; ++k) {
            const std::string identifier = "concflux_tracer_" + std::to_string(k) + "_input";
            statisticItems[k].inputFluxGrid = RequiredGrid(identifier);
        }
    });
}

// Has to run after InitTracers, which settles the tracer count, and before the first step with
// tracers, because groundwater cells take their source concentration from these grids. Element 0
// stays null so that the index equals the tracer number.
void IrrigationModule::InitTracerLinks()
{
    if (!Working() || statisticItemCount == 0) return;
    soilTracerGrids.assign(static_cast<std::size_t>(statisticItemCount) + 1, nullptr);
    for (int k = 1; k <= statisticItemCount; ++k) {
        const std::string identifier = "concstor_tracer_" + std::to_string(k) + "_unsatzon_model";
        soilTracerGrids[k] = RequiredGrid(identifier);
    }
}

// Hands out the module's own storage, not a copy. IrrigationPass rewrites these records in each
// step, and the pointer is no longer valid once DeleteModule has cleared the vector.
IrrigationRecord* IrrigationModule::GetIrrigationRecord()
{
    return Working() ? static_cast<IrrigationRecord*>(surfaceRecords.data()) : nullptr;
}

void IrrigationModule::SetRiverflowTable(RiverflowTableEntry* riverTable)
{
    if (Working()) riverflowTable = riverTable;
}

void IrrigationModule::SetQgLink(double** runoff)
{
    if (Working()) Qg = runoff;
}

// The test sits inside the rank-zero call, so the null arrays that the other processes hold do not
// count as missing.
void IrrigationModule::RequireRoutingArray(bool missing, const std::string& message)
{
    OnRankZero(mpiRank, mpiSize, [&] {
        if (missing) Fatal(message, RoutingMissing);
    });
}

// Row 0 of maxIrrig is the river water per subbasin; row k is read in RunTimeStep as the river
// concentration of tracer k. If both arrays are null, the message names maxirrig.
void IrrigationModule::SetMaxIrrig(double** maxIrrig, double** maxIrrigFromReservoirs)
{
    if (!Working()) return;
    maxirrig = maxIrrig;
    maxirrigFromReservoirs = maxIrrigFromReservoirs;
    RequireRoutingArray(!maxIrrig || !maxIrrigFromReservoirs,
                        std::string(RoutingRequired) + (!maxIrrig ? "\n(Adress of array maxirrig[] is NULL\n"
                                                                  : "\n(Adress of array maxirrigFromReservoirs[] is NULL\n"));
}

// Row 0 lists the subbasins in routing order and row 1 gives the subbasin each one drains into.
void IrrigationModule::SetRoutingTarget(int** targets)
{
    if (!Working()) return;
    routingTarget = targets;
    RequireRoutingArray(!targets, std::string(RoutingRequired) + " \n(Adress of array routing-target is NULL)\n");
}

void IrrigationModule::SetAbfrel(double** abfrelArrays)
{
    if (!Working()) return;
    abfrel = abfrelArrays;
    RequireRoutingArray(!abfrelArrays, std::string(RoutingRequired) + " \n(Adress of array abfrel is NULL)\n");
}

// Without a copy the result is the live grid itself, so writing to it changes the model directly.
// Callers must compare the result with the entry's grid before freeing it.
double** IrrigationModule::Gathered(int index)
{
    double** copy = MPIGatherGridCopy(index, nullptr);
    return copy ? copy : gridMemory[index].grid;
}

void IrrigationModule::ScatterBack(int index, double** full)
{
    // With one process the grid was computed in place.
    if (!Distributed()) return;
    MPIScatterGrid(index, mpiRank == 0 ? full : nullptr);
    if (mpiRank != 0) return;
    // Process 0 computed on the gathered copy, so its own rows are copied back too. Cells outside
    // the catchment columns keep their values.
    double** own = gridMemory[index].grid;
    for (int r = firstRow; r <= lastRow; ++r)
        for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c) own[r][c] = full[r][c];
}

// Resets the statistics, gathers the grids, lets process 0 run IrrigationPass, scatters the
// changed grids and completes the statistics. The gathers and scatters stand outside the rank-zero
// call because the other processes must take part in them, in the same order.
void IrrigationModule::RunTimeStep(long hourOfDay, long dayOfMonth, long monthOfYear, long calendarYear)
{
    if (!Working()) return;
    SubModel::RunTimeStep(hourOfDay, dayOfMonth, monthOfYear, calendarYear);
    for (int k = 1; k <= statisticItemCount; ++k) statisticItems[k].statistic->Reset();
    groundwaterStatistic->Reset();
    surfaceStatistic->Reset();

    // Process 0 needs every row of what it reads: each grid is gathered to it.
    double** full[GridCount] = {};
    for (int g = 0; g < GridCount; ++g) full[g] = Gathered(gridIndex[g]);
    double** relCellArea = relCellAreaIndex ? Gathered(relCellAreaIndex) : nullptr;
    // Entry 1 of the grid memory is the zone grid.
    double** zones = Gathered(1);
    std::vector<double**> tracerFull;  // per tracer: input, soil, flux
    for (int k = 1; k <= statisticItemCount; ++k) {
        // Three entries per tracer, starting at 3 * (k - 1): tracer 2 has its input at 3, soil at
        // 4 and flux at 5. Input and soil are passed as plain grids with index -1, and their
        // entries are null when no copy was made.
        tracerFull.push_back(MPIGatherGridCopy(-1, statisticItems[k].inputFluxGrid));
        tracerFull.push_back(MPIGatherGridCopy(-1, soilTracerGrids.empty() ? nullptr : soilTracerGrids[k]));
        tracerFull.push_back(Gathered(statisticItems[k].fluxIndex));
    }
    // Copies made by the gathers; with one process the grids themselves, which stay.
    auto release = [&](double** copy, double** own) {
        if (copy && copy != own) free_matrix(copy, 1, nrows, 1, ncols, nrows);
    };
    auto releaseAll = [&] {
        for (int g = 0; g < GridCount; ++g) release(full[g], gridMemory[gridIndex[g]].grid);
        if (relCellAreaIndex) release(relCellArea, gridMemory[relCellAreaIndex].grid);
        release(zones, gridMemory[1].grid);
        for (int k = 1; k <= statisticItemCount; ++k) {
            // Input and soil entries are either null or a copy, never the model's grid, so there
            // is nothing to compare them with.
            release(tracerFull[3 * (k - 1)], nullptr);
            release(tracerFull[3 * (k - 1) + 1], nullptr);
            release(tracerFull[3 * (k - 1) + 2], gridMemory[statisticItems[k].fluxIndex].grid);
        }
    };
    try {
        std::vector<irrigation::TracerGrids> tracers(statisticItemCount);
        for (int k = 1; k <= statisticItemCount; ++k) {
            irrigation::TracerGrids& t = tracers[k - 1];
            double** input = tracerFull[3 * (k - 1)];
            double** soil = tracerFull[3 * (k - 1) + 1];
            // A null entry means that no copy was made, so the tracer's own grid is used.
            t.input = input ? input : statisticItems[k].inputFluxGrid;
            t.soil = soil ? soil : (soilTracerGrids.empty() ? nullptr : soilTracerGrids[k]);
            t.flux = tracerFull[3 * (k - 1) + 2];
            t.river = maxirrig ? maxirrig[k] : nullptr;
            t.records = statisticItems[k].zoneRecords.data();
        }
        // The routing arrays are dereferenced only in here, as they may be null on the other
        // processes.
        OnRankZero(mpiRank, mpiSize, [&] {
            irrigation::Raster raster;
            raster.nrows = nrows;
            raster.ranges = rowColumnRanges;
            raster.nodata = nodata;
            raster.zone = zones;
            raster.zoneIndexOfCode = zoneIndexOfCode;
            raster.weight = relCellArea;
            irrigation::CellGrids grids;
            grids.precipitation = full[Precipitation];
            grids.codes = full[Codes];
            grids.maxPumping = full[MaxPumping];
            grids.amounts = full[Amounts];
            grids.SB = full[SB];
            grids.LOW = full[LOW];
            grids.HIGH = full[HIGH];
            grids.etrToEtp = full[ETR2ETP];
            grids.rootDepth = full[RootDepth];
            // The routing-target arrays hold subbasin indexes.
            std::vector<int> order(zoneCount + 2, 0), drainsInto(zoneCount + 1, 0);
            // Element 0 stays 0 in both vectors. A routingTarget[0][1] of 3 puts subbasin 3 first,
            // and a routingTarget[1][3] of 5 lets it drain into subbasin 5.
            for (int i = 1; i <= zoneCount; ++i) {
                order[i] = routingTarget[0][i];
                drainsInto[i] = routingTarget[1][i];
            }
            irrigation::SurfaceWaterLinks links;
            links.n = zoneCount;
            // This is routing's own row, changed in place: it enters as available water in mm and
            // leaves as a supply ratio, so it needs new amounts before the next step.
            links.maxirrig = maxirrig[0];
            links.maxirrigFromReservoirs = maxirrigFromReservoirs[0];
            links.order = order.data();
            links.drainsInto = drainsInto.data();
            links.rivers = riverflowTable;
            const irrigation::StepDate step{timeInterval, month, day};
            irrigation::IrrigationPass(raster, grids, table, step, groundwaterRecords.data(), surfaceRecords.data(),
                                       links, tracers);
        });
        // Precipitation, amounts and tracer fluxes are the grids that IrrigationPass writes; the
        // others are input and need no way back.
        ScatterBack(gridIndex[Precipitation], full[Precipitation]);
        ScatterBack(gridIndex[Amounts], full[Amounts]);
        for (int k = 1; k <= statisticItemCount; ++k)
            ScatterBack(statisticItems[k].fluxIndex, tracerFull[3 * (k - 1) + 2]);
    } catch (...) {
        // The copies are raw matrices that no object owns, so they are freed here before the
        // failure travels on.
        releaseAll();
        throw;
    }
    releaseAll();

    // The amounts are the soil's grid, written by the soil with its step.
    groundwaterStatistic->CompleteStep(year, month, day, hour, 1);
    surfaceStatistic->CompleteStep(year, month, day, hour, 1);
    for (int k = 1; k <= statisticItemCount; ++k) {
        statisticItems[k].statistic->CompleteStep(year, month, day, hour, 1);
        OutputGrid(statisticItems[k].fluxIndex, 1, 0);
    }
}

void IrrigationModule::FlushStatistics()
{
    if (!Working()) return;
    if (groundwaterStatistic) groundwaterStatistic->WriteBuffer();
    if (surfaceStatistic) surfaceStatistic->WriteBuffer();
    // Items count from 1, so the vector needs statisticItemCount + 1 elements. The second test
    // covers a vector that is shorter, for instance empty.
    for (int k = 1; k <= statisticItemCount && k < static_cast<int>(statisticItems.size()); ++k)
        if (statisticItems[k].statistic) statisticItems[k].statistic->WriteBuffer();
}

void IrrigationModule::FreeStatisticItems()
{
    if (!Working()) return;
    SubModel::FreeStatisticItems();
    // Drops only the borrowed pointers; the grids themselves are not freed here.
    soilTracerGrids.clear();
}

// Also runs after a failed Construct, when a statistic may still be null. Each statistic is
// finished before it is destroyed, and the records are cleared after the statistics made over
// them.
void IrrigationModule::DeleteModule()
{
    if (Working()) {
        if (groundwaterStatistic) groundwaterStatistic->Finish();
        if (surfaceStatistic) surfaceStatistic->Finish();
        groundwaterStatistic.reset();
        surfaceStatistic.reset();
        groundwaterRecords.clear();
        surfaceRecords.clear();
    }
    SubModel::DeleteModule();
}
