// The land-use parameter grids of every land-use layer, which the modules read by
// identifier: made (or taken from the grid memory) once at start-up and filled for the start
// date, then brought to the date of every step, with the daily mean temperatures and the
// phenology of dynamic land uses and the vegetation-period grids of the balance output.
#include <algorithm>
#include <cmath>
#include <exception>
#include <iomanip>
#include <string>
#include <vector>

#include "framework/diagnostics_log.h"
#include "framework/grid_memory.h"
#include "framework/kelvo_error.h"
#include "setup/day_of_year.h"
#include "setup/defaultini.h"

namespace {

constexpr int NoFreeEntryError = 12;
constexpr int MissingGridError = 33;
constexpr int MovingAverageDays = 7;
constexpr int EndOfDayHour = 24;
constexpr int MinimumParallelRows = 32;
constexpr double ElevationBase = 400.0;  // m; fix-point days move with the height above it
constexpr double MinimumRootDepth = 0.01;   // m
constexpr double MinimumRoughness = 0.01;   // m

// Bits of an entry's useInternalParameters: the grid takes the table value for the date.
constexpr int AlbedoBit = 1, EvaporationBit = 2, CanopyBit = 4, InterceptionBit = 8;
constexpr int LeafAreaBit = 16, CoverBit = 32, RootDepthBit = 64, RoughnessBit = 128;

// Runs body(row) for every row first..last in an OpenMP loop; the first failure is thrown
// after the loop. A few rows are done by one thread: starting the team would cost more.
template <typename Body> void ForRows(int first, int last, Body body)
{
    std::exception_ptr failure;
#pragma omp parallel for schedule(runtime) if (last - first >= MinimumParallelRows)
    for (int r = first; r <= last; ++r) {
        try {
            body(r);
        } catch (...) {
#pragma omp critical(landuse_rows_failure)
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
}

// The cells of one process that the updates touch.
class OwnCells {
public:
    explicit OwnCells(const defaultini& settings)
        : s(settings), zone(settings.gridMemory[1].grid), rank(settings.mpiRank)
    {
    }
    bool Catchment(int r, int c) const { return zone[r][c] > s.nodata && (!s.MPIRegions || s.MPIRegions[r][c] == rank); }
    bool Outside(int r, int c) const { return !(zone[r][c] > s.nodata); }
    int FirstColumn(int r) const { return s.rowColumnRanges ? std::max(1, s.rowColumnRanges[r][0]) : 1; }
    int LastColumn(int r) const { return s.rowColumnRanges ? std::min(s.ncols, s.rowColumnRanges[r][1]) : 0; }

    // One row's cells for the loops of every step.
    struct Row {
        const double* zone;
        const double* owner;  // null: every catchment cell is own
        double nodata, rank;
        int first, last;  // columns
        bool Catchment(int c) const { return zone[c] > nodata && (!owner || owner[c] == rank); }
        bool Outside(int c) const { return !(zone[c] > nodata); }
    };
    Row RowOf(int r) const
    {
        return {zone[r], s.MPIRegions ? s.MPIRegions[r] : nullptr, s.nodata, rank, FirstColumn(r), LastColumn(r)};
    }

private:
    const defaultini& s;
    double** zone;
    double rank;
};

// The table index a land-use layer grid holds at a cell, 0 for nodata or anything else that
// names no entry.
int EntryIndex(const defaultini& settings, int layer, int r, int c)
{
    const double value = settings.landuseLayers[layer][r][c];
    const int count = settings.landuseTable[0].code;
    return value >= 1.0 && value < count + 1.0 ? static_cast<int>(value) : 0;
}

class GridMaker {
public:
    explicit GridMaker(defaultini& settings) : s(settings), rows(settings.SettingsRows()) {}

    // The grid of identifier from the grid memory, or a zeroed one registered in the next
    // free entry.
    int FindOrAdd(const std::string& identifier)
    {
        if (const int index = s.FindGrid(identifier.c_str(), false)) return index;
        const int index = FreeEntry();
        s.AddSettingsGrid(index, identifier, identifier.c_str(), rows);
        return index;
    }
    void AddLayer(LayerGrids& grids, const std::string& stem, int layer)
    {
        const int index = FindOrAdd(stem + std::to_string(layer));
        grids.indexes[layer] = index;
        grids.grids[layer] = s.gridMemory[index].grid;
    }
    int FreeEntry()
    {
        const int index = s.FirstFreeEntry();
        if (!index)
            s.Fatal("FATAL: no free grid found in memory (at position " +
                        std::to_string(GridMemoryTable::GridMemorySize - 1) + ")\n",
                    NoFreeEntryError);
        return index;
    }
    defaultini::HeldRows Rows() const { return rows; }

private:
    defaultini& s;
    defaultini::HeldRows rows;
};

void Resize(LayerGrids& grids, int layers)
{
    grids.grids.assign(static_cast<std::size_t>(layers) + 1, nullptr);
    grids.indexes.assign(static_cast<std::size_t>(layers) + 1, 0);
}

// "TemperatureMOVAVG7": a grid with an 8-level stack (levels 1..7 the last daily means,
// level 0 the count of cold days), 0 on catchment cells and nodata elsewhere.
void AddMovingAverage(defaultini& s, GridMaker& maker, LanduseParameterGrids& p)
{
    const char* identifier = "TemperatureMOVAVG7";
    if (const int found = s.FindGrid(identifier, false)) {
        p.movingAverageIndex = found;
        p.movingAverage = s.gridMemory[found].grid;
        p.movingAverageStack = s.gridMemory[found].stack;
        return;
    }
    const int index = maker.FreeEntry();
    const defaultini::HeldRows rows = maker.Rows();
    double** grid = s.matrix(rows.first, rows.last, 1, s.ncols, s.nrows);
    double*** stack = s.alloc_3_d_matrix(rows.first, rows.last, 1, s.ncols, MovingAverageDays, s.nrows);
    const int averageIndex = s.FindGrid("TemperatureAVG", false);
    s.RegisterGrid(index, identifier, grid, stack, MovingAverageDays, identifier,
                   averageIndex ? s.gridMemory[averageIndex].writeOnes : 0, rows.first, rows.last);
    ++s.settingsGridCount;
    double** zone = s.gridMemory[1].grid;
    for (int r = rows.first; r <= rows.last; ++r)
        for (int c = 1; c <= s.ncols; ++c) {
            const double value = zone[r][c] > s.nodata ? 0.0 : s.nodata;
            grid[r][c] = value;
            std::fill(stack[r][c], stack[r][c] + MovingAverageDays + 1, value);
        }
    p.movingAverageIndex = index;
    p.movingAverage = grid;
    p.movingAverageStack = stack;
}

// "MultipleStartTimes" of one layer: the fix-point days of every own catchment cell at the
// start, moved by the cell's height. The stack is registered together with a grid that holds
// its level 1, so that searches of the grid memory that stop at an entry without a grid go on
// past it.
void AddStartTimes(defaultini& s, GridMaker& maker, LanduseParameterGrids& p, int layer, int startDayOfYear)
{
    const std::string identifier = "MultipleStartTimes" + std::to_string(layer);
    const int levels = p.maxFixPoints;
    if (const int found = s.FindGrid(identifier.c_str(), false)) {
        p.startTimes[layer] = s.gridMemory[found].stack;
        if (layer == 1) p.startTimesIndex = found;
        return;
    }
    const int index = maker.FreeEntry();
    double*** stack = s.alloc_3_d_matrix(1, s.nrows, 1, s.ncols, levels, s.nrows);
    double** firstDays = s.matrix(1, s.nrows, 1, s.ncols, s.nrows);
    s.RegisterGrid(index, identifier.c_str(), firstDays, stack, levels, identifier.c_str(), 3, 1, s.nrows);
    ++s.settingsGridCount;
    for (int r = 1; r <= s.nrows; ++r)
        for (int c = 1; c <= s.ncols; ++c) std::fill(stack[r][c] + 1, stack[r][c] + levels + 1, s.nodata);
    const OwnCells cells(s);
    double** z = s.gridMemory[2].grid;
    for (int r = s.firstRow; r <= s.lastRow; ++r)
        for (int c = cells.FirstColumn(r); c <= cells.LastColumn(r); ++c) {
            const int l = cells.Catchment(r, c) ? EntryIndex(s, layer, r, c) : 0;
            if (!l) continue;
            const landuse_entry& e = s.landuseTable[l];
            double* q = stack[r][c];
            q[0] = 0.0;
            for (int k = 1; k <= e.FixPointCount; ++k) {
                q[k] = e.JulDays[k] + std::trunc((z[r][c] - ElevationBase) * e.AltDep[k]);
                if (e.method != 5) continue;
                const double threshold = e.ForcingThreshold[k];
                if (threshold >= 0.0 && e.JulDays[k] > startDayOfYear) q[k] = -1.0;
                if (threshold > 0.0 && e.JulDays[k] <= startDayOfYear) q[0] = threshold;
            }
        }
    for (int r = 1; r <= s.nrows; ++r)
        for (int c = 1; c <= s.ncols; ++c) firstDays[r][c] = stack[r][c][1];
    p.startTimes[layer] = stack;
    p.firstFixPointDays[layer] = firstDays;
    if (layer == 1) p.startTimesIndex = index;
}

// The parameters of one layer at every cell the settings object holds, for the start date.
void FillLayerAtStart(defaultini& s, LanduseParameterGrids& p, int layer)
{
    const defaultini::HeldRows rows = s.SettingsRows();
    const OwnCells cells(s);
    const double nd = s.nodata;
    double** z = s.gridMemory[2].grid;
    const long day = s.startDay, month = s.startMonth, year = s.startYear;
    const int doy = DayOfYear(day, month, year);
    LayerGrids* all[] = {&p.rootDepth,          &p.vegetationCover, &p.leafAreaIndex,
                         &p.canopyResistance,   &p.interceptionResistance,
                         &p.roughnessLength,    &p.vegetationStart, &p.vegetationStop,
                         &p.vegetationDuration, &p.forcingSum,      &p.phenologyStart,
                         &p.chillingSum,        &p.forcingThreshold};
    // The phenology state first, in one thread: it clears flags of the shared entries.
    for (int r = rows.first; r <= rows.last && p.dynamicPhenology; ++r)
        for (int c = 1; c <= s.ncols; ++c) {
            const int l = cells.Catchment(r, c) ? EntryIndex(s, layer, r, c) : 0;
            if (!l) continue;
            landuse_entry& e = s.landuseTable[l];
            if (!(e.method == 3 || e.method == 4 || e.method == 6)) continue;
            double& sum = p.forcingSum.grids[layer][r][c];
            double& start = p.phenologyStart.grids[layer][r][c];
            double& chilling = p.chillingSum.grids[layer][r][c];
            double& threshold = p.forcingThreshold.grids[layer][r][c];
            if (sum < 0.0) sum = 0.0;
            if (start < 0.0) start = e.StartShift;
            if (chilling < 0.0)
                chilling = 0.0;
            else
                e.StartLimitFlag = false;
            if (threshold < 0.0) threshold = e.FStar;
        }
    ForRows(rows.first, rows.last, [&](int r) {
        for (int c = 1; c <= s.ncols; ++c) {
            const int l = cells.Catchment(r, c) ? EntryIndex(s, layer, r, c) : 0;
            if (!l) {
                for (LayerGrids* grids : all)
                    if (!grids->grids.empty()) grids->grids[layer][r][c] = nd;
                if (layer == 1) p.evaporationResistance[r][c] = nd;
                if (layer == 1 && cells.Catchment(r, c)) p.albedo[r][c] = nd;
                continue;
            }
            const landuse_entry& e = s.landuseTable[l];
            const double h = z[r][c];
            DiagnosticsLog* log = s.log;
            if (e.TestParameterFlag(RootDepthBit))
                p.rootDepth.grids[layer][r][c] = e.RootDepthByJulianDay(log, doy, layer, r, c, h);
            if (e.TestParameterFlag(LeafAreaBit))
                p.leafAreaIndex.grids[layer][r][c] = e.LeafAreaIndexByJulianDay(log, doy, layer, r, c, h);
            if (e.TestParameterFlag(CoverBit))
                p.vegetationCover.grids[layer][r][c] = e.VegetationCoverByJulianDay(log, doy, layer, r, c, h);
            if (e.TestParameterFlag(CanopyBit))
                p.canopyResistance.grids[layer][r][c] = e.CanopyResistanceByDate(log, day, month, year, layer, h, r, c);
            if (e.TestParameterFlag(InterceptionBit))
                p.interceptionResistance.grids[layer][r][c] =
                    e.InterceptionResistanceByDate(log, day, month, year, layer, h, r, c);
            if (e.TestParameterFlag(RoughnessBit))
                p.roughnessLength.grids[layer][r][c] = e.RoughnessLengthByJulianDay(log, doy, layer, r, c, h);
            double& start = p.vegetationStart.grids[layer][r][c];
            if (start <= 0.0) start = e.InVegetationPeriod(log, doy, layer, r, c, h);
            p.vegetationStop.grids[layer][r][c] = -1.0;
            p.vegetationDuration.grids[layer][r][c] = 0.0;
            if (layer == 1) {
                if (e.TestParameterFlag(EvaporationBit))
                    p.evaporationResistance[r][c] = e.EvaporationResistanceByDate(log, day, month, year, 1, h, r, c);
                if (e.TestParameterFlag(AlbedoBit)) p.albedo[r][c] = e.AlbedoByDate(log, day, month, year, 1, h, r, c);
                double& evaporation = p.evaporationResistance[r][c];
                if (evaporation < 0.0) evaporation = 0.0;
            }
            double& root = p.rootDepth.grids[layer][r][c];
            if (root < MinimumRootDepth) root = MinimumRootDepth;
            double& cover = p.vegetationCover.grids[layer][r][c];
            cover = std::clamp(cover, 0.0, 1.0);
            for (LayerGrids* grids : {&p.leafAreaIndex, &p.canopyResistance, &p.interceptionResistance}) {
                double& value = grids->grids[layer][r][c];
                if (value < 0.0) value = 0.0;
            }
            double& roughness = p.roughnessLength.grids[layer][r][c];
            if (roughness < MinimumRoughness) roughness = MinimumRoughness;
        }
    });
    for (LayerGrids* grids : {&p.rootDepth, &p.vegetationCover, &p.leafAreaIndex, &p.canopyResistance,
                              &p.interceptionResistance, &p.roughnessLength})
        s.MPIHaloExchange(grids->indexes[layer], nullptr);
    if (layer == 1) s.MPIHaloExchange(p.evaporationResistanceIndex, nullptr);
}

// TemperatureAVG takes the temperature of the step. With evapotranspiration the day's steps
// are weighted by its interval (minutes of 1440); without it the grid is the running mean of
// the step temperatures since the last daily update, whatever the length of the steps.
void AddStepTemperature(LanduseParameterGrids& p, const OwnCells& cells, int firstRow, int lastRow, int minutes,
                        bool weightedByInterval)
{
    ++p.stepsSinceDailyUpdate;
    double** average = p.temperatureAverage;
    double** temperature = p.temperature;
    if (weightedByInterval) {
        const double weight = minutes / 1440.0;
        ForRows(firstRow, lastRow, [&](int r) {
            const OwnCells::Row row = cells.RowOf(r);
            double* mean = average[r];
            const double* t = temperature[r];
            for (int c = row.first; c <= row.last; ++c)
                if (row.Catchment(c)) mean[c] += weight * t[c];
        });
        return;
    }
    const double share = 1.0 / p.stepsSinceDailyUpdate;
    ForRows(firstRow, lastRow, [&](int r) {
        const OwnCells::Row row = cells.RowOf(r);
        double* mean = average[r];
        const double* t = temperature[r];
        for (int c = row.first; c <= row.last; ++c)
            if (row.Catchment(c)) mean[c] += (t[c] - mean[c]) * share;
    });
}

// The daily update: the day's mean joins the last seven (level 1 the newest) and the 7-day
// mean follows them.
void AddDailyMean(LanduseParameterGrids& p, const OwnCells& cells, int firstRow, int lastRow)
{
    p.dailyMeanCount = std::min(p.dailyMeanCount + 1, MovingAverageDays);
    const double count = p.dailyMeanCount;
    ForRows(firstRow, lastRow, [&](int r) {
        for (int c = cells.FirstColumn(r); c <= cells.LastColumn(r); ++c) {
            if (!cells.Catchment(r, c)) continue;
            double* q = p.movingAverageStack[r][c];
            std::copy_backward(q + 1, q + MovingAverageDays, q + MovingAverageDays + 1);
            q[1] = p.temperatureAverage[r][c];
            double sum = 0.0;
            for (int k = 1; k <= MovingAverageDays; ++k) sum += q[k];
            p.movingAverage[r][c] = sum / count;
        }
    });
}

struct ParameterDate {
    long day, month, year;
    int dayOfYear;
};

// The parameters of one own catchment cell and layer for the date, within their limits, and
// its vegetation period.
void UpdateCellParameters(const defaultini& s, LanduseParameterGrids& p, const ParameterDate& date, int layer,
                          int r, int c)
{
    if (!p.firstFixPointDays.empty() && p.firstFixPointDays[layer])
        p.firstFixPointDays[layer][r][c] = p.startTimes[layer][r][c][1];
    const int l = EntryIndex(s, layer, r, c);
    if (!l) {
        for (LayerGrids* grids : {&p.rootDepth, &p.leafAreaIndex, &p.vegetationCover, &p.interceptionResistance,
                                  &p.canopyResistance, &p.roughnessLength, &p.vegetationStart, &p.vegetationStop})
            grids->grids[layer][r][c] = s.nodata;
        if (layer == 1) p.albedo[r][c] = p.evaporationResistance[r][c] = s.nodata;
        return;
    }
    const landuse_entry& e = s.landuseTable[l];
    const double h = s.gridMemory[2].grid[r][c];
    DiagnosticsLog* log = s.log;
    const long day = date.day, month = date.month, year = date.year;
    const int doy = date.dayOfYear;
    if (layer == 1) {
        if (e.TestParameterFlag(AlbedoBit)) p.albedo[r][c] = e.AlbedoByDate(log, day, month, year, 1, h, r, c);
        if (e.TestParameterFlag(EvaporationBit))
            p.evaporationResistance[r][c] = e.EvaporationResistanceByDate(log, day, month, year, 1, h, r, c);
    }
    double& root = p.rootDepth.grids[layer][r][c];
    double& leafArea = p.leafAreaIndex.grids[layer][r][c];
    double& cover = p.vegetationCover.grids[layer][r][c];
    double& interception = p.interceptionResistance.grids[layer][r][c];
    double& roughness = p.roughnessLength.grids[layer][r][c];
    if (e.TestParameterFlag(RootDepthBit)) root = e.RootDepthByJulianDay(log, doy, layer, r, c, h);
    if (e.TestParameterFlag(LeafAreaBit)) leafArea = e.LeafAreaIndexByJulianDay(log, doy, layer, r, c, h);
    if (e.TestParameterFlag(CoverBit)) cover = e.VegetationCoverByJulianDay(log, doy, layer, r, c, h);
    if (e.TestParameterFlag(CanopyBit))
        p.canopyResistance.grids[layer][r][c] = e.CanopyResistanceByDate(log, day, month, year, layer, h, r, c);
    if (e.TestParameterFlag(InterceptionBit))
        interception = e.InterceptionResistanceByDate(log, day, month, year, layer, h, r, c);
    if (e.TestParameterFlag(RoughnessBit)) roughness = e.RoughnessLengthByJulianDay(log, doy, layer, r, c, h);
    double& start = p.vegetationStart.grids[layer][r][c];
    double& stop = p.vegetationStop.grids[layer][r][c];
    if (doy == e.JDVegetationResetForBalance) {
        start = stop = -1.0;
        p.vegetationDuration.grids[layer][r][c] = 0.0;
    }
    if (start <= 0.0) start = e.InVegetationPeriod(log, doy, layer, r, c, h);
    if (stop < 0.0) stop = e.IsVegetationPeriodEnd(log, doy, layer, r, c, h);
    if (root < MinimumRootDepth) root = MinimumRootDepth;
    cover = std::clamp(cover, 0.0, 1.0);
    if (leafArea < 0.0) leafArea = 0.0;
    if (interception < 0.0) interception = 0.0;
    if (roughness <= 0.0) roughness = MinimumRoughness;
}

// The halo cells of the parameter grids take their owners' values of the day, so that a
// module reading a neighbour's parameter sees the same value on any number of processes.
void ExchangeParameterHalos(defaultini& s, const LanduseParameterGrids& p)
{
    s.MPIHaloExchange(p.albedoIndex, nullptr);
    s.MPIHaloExchange(p.evaporationResistanceIndex, nullptr);
    for (int layer = 1; layer <= p.layerCount; ++layer)
        for (const LayerGrids* grids : {&p.rootDepth, &p.vegetationCover, &p.leafAreaIndex, &p.canopyResistance,
                                        &p.interceptionResistance, &p.roughnessLength})
            s.MPIHaloExchange(grids->indexes[layer], nullptr);
}

}  // namespace

void defaultini::CreateLanduseParamGrids(int layerCount)
{
    if (landuseLayers.size() < 2 || layerCount < 1 || !landuseTable) return;
    LanduseParameterGrids& p = landuseParameters;
    p = LanduseParameterGrids();
    p.layerCount = layerCount;
    const int count = landuseTable[0].code;
    for (int l = 1; l <= count; ++l) {
        landuse_entry& e = landuseTable[l];
        p.maxFixPoints = std::max(p.maxFixPoints, e.FixPointCount);
        p.dynamicPhenology = p.dynamicPhenology || (e.method >= 3 && e.method <= 6);
        p.cellFixPointDays = p.cellFixPointDays || e.method == 5 || e.method == 6;
        e.LimitPhenologyStart(startDay, startMonth, startYear);
    }
    for (LayerGrids* grids : {&p.rootDepth, &p.vegetationCover, &p.leafAreaIndex, &p.canopyResistance,
                              &p.interceptionResistance, &p.roughnessLength, &p.vegetationStart, &p.vegetationStop,
                              &p.vegetationDuration})
        Resize(*grids, layerCount);
    if (p.dynamicPhenology)
        for (LayerGrids* grids : {&p.forcingSum, &p.phenologyStart, &p.chillingSum, &p.forcingThreshold})
            Resize(*grids, layerCount);
    if (p.cellFixPointDays) {
        p.startTimes.assign(static_cast<std::size_t>(layerCount) + 1, nullptr);
        p.firstFixPointDays.assign(static_cast<std::size_t>(layerCount) + 1, nullptr);
    }

    const int albedoIndex = FindGrid("albedo", false);
    if (!albedoIndex)
        Fatal("FATAL: Albedo Grid not found for use within Landuse-Table.\n This grid must be read in as standard or "
              "variable grid (there, it can be created automatically)",
              NoFreeEntryError);
    p.albedoIndex = albedoIndex;
    p.albedo = gridMemory[albedoIndex].grid;
    GridMaker maker(*this);
    maker.FreeEntry();
    p.evaporationResistanceIndex = maker.FindOrAdd("SurfaceEvaporationResistance");
    p.evaporationResistance = gridMemory[p.evaporationResistanceIndex].grid;
    if (p.dynamicPhenology) {
        p.temperatureAverage = gridMemory[maker.FindOrAdd("TemperatureAVG")].grid;
        p.leafFallDay = gridMemory[maker.FindOrAdd("StartDayOfLeaveFall")].grid;
        AddMovingAverage(*this, maker, p);
    }
    const int startDayOfYear = DayOfYear(startDay, startMonth, startYear);
    for (int layer = 1; layer <= layerCount; ++layer) {
        maker.AddLayer(p.rootDepth, "root_depth", layer);
        maker.AddLayer(p.vegetationCover, "vegetation_coverage_degree", layer);
        maker.AddLayer(p.leafAreaIndex, "leaf_area_index", layer);
        maker.AddLayer(p.canopyResistance, "SurfaceCanopyResistance", layer);
        maker.AddLayer(p.interceptionResistance, "SurfaceIntercepResistance", layer);
        maker.AddLayer(p.roughnessLength, "RoughnessLength", layer);
        maker.AddLayer(p.vegetationStart, "VegetationStart", layer);
        maker.AddLayer(p.vegetationStop, "VegetationStop", layer);
        maker.AddLayer(p.vegetationDuration, "VegetationDuration", layer);
        if (p.dynamicPhenology) {
            maker.AddLayer(p.forcingSum, "SumOfForcingUnits", layer);
            maker.AddLayer(p.phenologyStart, "Pheno_start", layer);
            maker.AddLayer(p.chillingSum, "SumOfChillingUnits", layer);
            maker.AddLayer(p.forcingThreshold, "FStar_ForcingThreshold", layer);
        }
        if (p.cellFixPointDays) AddStartTimes(*this, maker, p, layer, startDayOfYear);
        if (layer == 1)
            for (int l = 1; l <= count; ++l) {
                landuse_entry& e = landuseTable[l];
                if (e.method < 3 || e.method > 6) continue;
                e.SetCellPhenologyStart(p.phenologyStart.grids.data());
                e.SetCellForcingThreshold(p.forcingThreshold.grids.data());
                e.SetCellForcingSum(p.forcingSum.grids.data());
                e.SetCellFixPointDays(p.cellFixPointDays ? p.startTimes.data() : nullptr, p.maxFixPoints);
            }
        FillLayerAtStart(*this, p, layer);
    }
}

void defaultini::UpdateLanduseParamsTheta(long hour, long day, long month, long year, int minutes,
                                          bool evapotranspirationActive)
{
    LanduseParameterGrids& p = landuseParameters;
    if (p.layerCount < 1) return;
    const OwnCells cells(*this);
    const int layers = p.layerCount;
    if (p.dynamicPhenology) {
        if (!p.inputsFound) {
            const int temperatureIndex = FindGrid("temperature", false);
            if (!temperatureIndex)
                Fatal("FATAL: could not find grid with label \"temperature\". \nThis grid must be present (either by "
                      "interpolating or by reading or as standard grid) for using dynamic phenology",
                      MissingGridError);
            p.temperature = gridMemory[temperatureIndex].grid;
            const int thetaIndex = FindGrid("MeanThetaInRootZone", false);
            p.meanTheta = thetaIndex ? gridMemory[thetaIndex].grid : nullptr;
            p.inputsFound = true;
        }
        AddStepTemperature(p, cells, firstRow, lastRow, minutes, evapotranspirationActive);
    }

    const long shift = static_cast<long>(std::trunc(GetTimeShift()));
    if (hour + shift == EndOfDayHour) {
        const int divisor = GetStepDivisor();
        if (log && divisor == 1)
            *log << "INFO: " << std::setw(20) << "actual parameters" << " " << day << "." << month << "." << year << " "
                 << hour << ". h" << "[end-entry]";
        else if (log && divisor > 0 && (shift + p.lastHour) % divisor == 0)
            *log << "INFO: " << std::setw(20) << "actual parameters" << " " << day << "." << month << "." << year << " "
                 << hour << ". h " << "(time of meteo data)" << "[end-entry]";
        const int doy = DayOfYear(day, month, year);
        if (p.dynamicPhenology) {
            AddDailyMean(p, cells, firstRow, lastRow);
            OutputGrid(p.movingAverageIndex, 1, 0);
        }
        p.lastDay = day;
        p.lastMonth = month;
        p.lastYear = year;
        p.lastHour = hour;
        if (p.dynamicPhenology) PhenologyStep(doy, layers);
        const ParameterDate date{day, month, year, doy};
        ForRows(firstRow, lastRow, [&](int r) {
            for (int c = cells.FirstColumn(r); c <= cells.LastColumn(r); ++c) {
                if (!cells.Catchment(r, c)) continue;
                for (int layer = 1; layer <= layers; ++layer) UpdateCellParameters(*this, p, date, layer, r, c);
                if (p.dynamicPhenology) p.temperatureAverage[r][c] = 0.0;
            }
        });
        p.stepsSinceDailyUpdate = 0;
        ExchangeParameterHalos(*this, p);
        const landuse_entry& table = landuseTable[0];
        const bool reset = doy == table.JDVegetationResetForBalance;
        const bool write = doy == table.JDVegetationWriteForBalance;
        for (int i = 1; i < GridMemoryTable::GridMemorySize - 1 && gridMemory[i].identifier; ++i) {
            if (reset) gridMemory[i].vegetationResetFlag = 1;
            if (write) gridMemory[i].vegetationWriteFlag = 1;
        }
    }

    // Every step: the steps inside the vegetation period.
    ForRows(firstRow, lastRow, [&](int r) {
        const OwnCells::Row row = cells.RowOf(r);
        for (int layer = 1; layer <= layers; ++layer) {
            double* duration = p.vegetationDuration.grids[layer][r];
            const double* start = p.vegetationStart.grids[layer][r];
            const double* stop = p.vegetationStop.grids[layer][r];
            for (int c = row.first; c <= row.last; ++c) {
                if (row.Outside(c))
                    duration[c] = row.nodata;
                else if (row.Catchment(c) && start[c] >= 0.0 && stop[c] <= 0.0)
                    duration[c] += 1.0;
            }
        }
    });
}
