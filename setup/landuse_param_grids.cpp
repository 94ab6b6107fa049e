// The land-use parameter grids of every land-use layer, which the modules read by
// identifier: made (or taken from the grid memory) once at start-up and filled for the start
// date (the per-step update is in landuse_param_update.cpp).
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "framework/diagnostics_log.h"
#include "framework/grid_memory.h"
#include "framework/kelvo_error.h"
#include "setup/day_of_year.h"
#include "setup/model_settings.h"
#include "setup/landuse_grid_cells.h"

namespace {

using namespace landuse_grid_cells;

constexpr int NoFreeEntryError = 12;
constexpr double ElevationBase = 400.0;  // m; fix-point days move with the height above it

// Gives the callers below their grids by identifier, so a grid that already exists in the grid
// memory is reused with its contents and only a lacking one takes a new entry. The row range is
// taken once from SettingsRows() and used for every grid made through the same object.
class GridMaker {
public:
    explicit GridMaker(ModelSettings& settings) : s(settings), rows(settings.SettingsRows()) {}

    // The grid of identifier from the grid memory, or a zeroed one registered in the next
    // free entry.
    int FindOrAdd(const std::string& identifier)
    {
        // Index 0 means that no grid has this identifier, so entry 0 can never be a valid result
        // here.
        if (const int index = s.FindGrid(identifier.c_str(), false)) return index;
        const int index = FreeEntry();
        s.AddSettingsGrid(index, identifier, identifier.c_str(), rows);
        return index;
    }
    // The layer number is appended to the stem, so "root_depth" and layer 2 give "root_depth2".
    // Resize must have run on grids before, because the elements are assigned by index. Both the
    // index and the grid pointer are kept; the pointer is a copy that does not follow if the entry
    // later gets another grid.
    void AddLayer(LayerGrids& grids, const std::string& stem, int layer)
    {
        const int index = FindOrAdd(stem + std::to_string(layer));
        grids.indexes[layer] = index;
        grids.grids[layer] = s.gridMemory[index].grid;
    }
    int FreeEntry()
    {
        // FirstFreeEntry reports a full grid memory as 0, which ends in the fatal error with code
        // 12 instead of a registration in entry 0.
        const int index = s.FirstFreeEntry();
        if (!index)
            s.Fatal("FATAL: no free grid found in memory (at position " +
                        std::to_string(GridMemoryTable::GridMemorySize - 1) + ")\n",
                    NoFreeEntryError);
        return index;
    }
    ModelSettings::HeldRows Rows() const { return rows; }

private:
    ModelSettings& s;
    ModelSettings::HeldRows rows;
};

// Layers count from 1, so the vectors get one element more and element 0 stays unused: 3 layers
// give 4 elements. A group that is never resized stays empty, and FillLayerAtStart relies on that
// to skip it.
void Resize(LayerGrids& grids, int layers)
{
    grids.grids.assign(static_cast<std::size_t>(layers) + 1, nullptr);
    grids.indexes.assign(static_cast<std::size_t>(layers) + 1, 0);
}

// "TemperatureMOVAVG7": a grid with an 8-level stack (levels 1..7 the last daily means,
// level 0 the count of cold days), 0 on catchment cells and nodata elsewhere.
void AddMovingAverage(ModelSettings& s, GridMaker& maker, LanduseParameterGrids& p)
{
    const char* identifier = "TemperatureMOVAVG7";
    // A grid found under the identifier keeps its averages and cold-day counts; only the pointers
    // to it are taken.
    if (const int found = s.FindGrid(identifier, false)) {
        p.movingAverageIndex = found;
        p.movingAverage = s.gridMemory[found].grid;
        p.movingAverageStack = s.gridMemory[found].stack;
        return;
    }
    const int index = maker.FreeEntry();
    const ModelSettings::HeldRows rows = maker.Rows();
    double** grid = s.matrix(rows.first, rows.last, 1, s.ncols, s.nrows);
    double*** stack = s.alloc_3_d_matrix(rows.first, rows.last, 1, s.ncols, MovingAverageDays, s.nrows);
    // The write code is copied from "TemperatureAVG", which the caller therefore has to find or
    // add first; without that grid the code is 0.
    const int averageIndex = s.FindGrid("TemperatureAVG", false);
    s.RegisterGrid(index, identifier, grid, stack, MovingAverageDays, identifier,
                   averageIndex ? s.gridMemory[averageIndex].writeOnes : 0, rows.first, rows.last);
    ++s.settingsGridCount;
    double** zone = s.gridMemory[1].grid;
    for (int r = rows.first; r <= rows.last; ++r)
        for (int c = 1; c <= s.ncols; ++c) {
            const double value = zone[r][c] > s.nodata ? 0.0 : s.nodata;
            grid[r][c] = value;
            // The end of the fill is exclusive, so the + 1 takes in level 7 and all 8 levels, 0 to
            // 7, are set.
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
void AddStartTimes(ModelSettings& s, GridMaker& maker, LanduseParameterGrids& p, int layer, int startDayOfYear)
{
    const std::string identifier = "MultipleStartTimes" + std::to_string(layer);
    // The stack is as deep as the largest FixPointCount of the whole table, so the entry of any
    // cell fits; levels above a cell's own count stay nodata.
    const int levels = p.maxFixPoints;
    if (const int found = s.FindGrid(identifier.c_str(), false)) {
        p.startTimes[layer] = s.gridMemory[found].stack;
        if (layer == 1) p.startTimesIndex = found;
        return;
    }
    const int index = maker.FreeEntry();
    // Stack and grid span all rows 1..nrows, unlike the other grids made here, which span the rows
    // of SettingsRows(). Only the own catchment cells of firstRow..lastRow get days below.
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
            const LanduseEntry& e = s.landuseTable[l];
            double* q = stack[r][c];
            q[0] = 0.0;
            for (int k = 1; k <= e.FixPointCount; ++k) {
                // The shift is cut to whole days towards zero. With JulDays 100 and AltDep 0.025,
                // a cell at 650 m gets 100 + trunc(6.25) = 106, and one at 330 m gets 100 +
                // trunc(-1.75) = 99.
                q[k] = e.JulDays[k] + std::trunc((z[r][c] - ElevationBase) * e.AltDep[k]);
                if (e.method != 5) continue;
                // For method 5, a fix point with a threshold of 0 or more that lies after the
                // start day is marked -1 instead of holding a day. One already reached leaves its
                // positive threshold in level 0, where the last such point wins. Both tests use
                // the table's day without the height shift. With start day 120 and points at day
                // 100 (threshold 50) and day 150 (threshold 80), q[0] is 50, q[1] is the shifted
                // day 100 and q[2] is -1.
                const double threshold = e.ForcingThreshold[k];
                if (threshold >= 0.0 && e.JulDays[k] > startDayOfYear) q[k] = -1.0;
                if (threshold > 0.0 && e.JulDays[k] <= startDayOfYear) q[0] = threshold;
            }
        }
    // The copy of level 1 has to follow the loop above, or the grid would hold only nodata.
    for (int r = 1; r <= s.nrows; ++r)
        for (int c = 1; c <= s.ncols; ++c) firstDays[r][c] = stack[r][c][1];
    p.startTimes[layer] = stack;
    // Set only for a stack made here; when the stack was found in the grid memory, the element
    // keeps its null pointer.
    p.firstFixPointDays[layer] = firstDays;
    if (layer == 1) p.startTimesIndex = index;
}

// The parameters of one layer at every cell the settings object holds, for the start date.
void FillLayerAtStart(ModelSettings& s, LanduseParameterGrids& p, int layer)
{
    // Works in three steps whose order matters: the phenology state, then the table values with
    // their limits, then the halo exchange of the finished grids. The grids of this layer must
    // have been added before.
    const ModelSettings::HeldRows rows = s.SettingsRows();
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
            LanduseEntry& e = s.landuseTable[l];
            // Method 5 also counts as dynamic phenology but is left out here; its start state is
            // in the stack made by AddStartTimes.
            if (!(e.method == 3 || e.method == 4 || e.method == 6)) continue;
            double& sum = p.forcingSum.grids[layer][r][c];
            double& start = p.phenologyStart.grids[layer][r][c];
            double& chilling = p.chillingSum.grids[layer][r][c];
            double& threshold = p.forcingThreshold.grids[layer][r][c];
            // A negative value counts as not set and gets its start value; zero or more is kept,
            // so state already present in a grid of the grid memory survives the start-up.
            if (sum < 0.0) sum = 0.0;
            if (start < 0.0) start = e.StartShift;
            if (chilling < 0.0)
                chilling = 0.0;
            else
                e.StartLimitFlag = false;
            if (threshold < 0.0) threshold = e.FStar;
        }
    // Each call writes only cells of its own row, which lets the rows run in parallel. Anything
    // added here that changes a shared table entry would break that.
    ForRows(rows.first, rows.last, [&](int r) {
        for (int c = 1; c <= s.ncols; ++c) {
            const int l = cells.Catchment(r, c) ? EntryIndex(s, layer, r, c) : 0;
            if (!l) {
                // The four phenology groups are empty when no entry uses methods 3 to 6, so they
                // must be tested before the layer is indexed.
                for (LayerGrids* grids : all)
                    if (!grids->grids.empty()) grids->grids[layer][r][c] = nd;
                // Evaporation resistance and albedo have one grid for all layers, so only layer 1
                // may write them; a later layer without an entry at this cell would otherwise wipe
                // the value.
                if (layer == 1) p.evaporationResistance[r][c] = nd;
                // Narrower than the line above: albedo outside the catchment, or on cells of
                // another process, is left as it was.
                if (layer == 1 && cells.Catchment(r, c)) p.albedo[r][c] = nd;
                continue;
            }
            const LanduseEntry& e = s.landuseTable[l];
            const double h = z[r][c];
            DiagnosticsLog* log = s.log;
            // Where an entry's bit is not set, the grid keeps the value it already had at this
            // cell, and only the limits further down apply to it.
            if (e.TestParameterFlag(RootDepthBit))
                p.rootDepth.grids[layer][r][c] = e.RootDepthByJulianDay(log, doy, layer, r, c, h);
            if (e.TestParameterFlag(LeafAreaBit))
                p.leafAreaIndex.grids[layer][r][c] = e.LeafAreaIndexByJulianDay(log, doy, layer, r, c, h);
            if (e.TestParameterFlag(CoverBit))
                p.vegetationCover.grids[layer][r][c] = e.VegetationCoverByJulianDay(log, doy, layer, r, c, h);
            // The ...ByDate methods take the height before row and column, the ...ByJulianDay
            // methods after them.
            if (e.TestParameterFlag(CanopyBit))
                p.canopyResistance.grids[layer][r][c] = e.CanopyResistanceByDate(log, day, month, year, layer, h, r, c);
            if (e.TestParameterFlag(InterceptionBit))
                p.interceptionResistance.grids[layer][r][c] =
                    e.InterceptionResistanceByDate(log, day, month, year, layer, h, r, c);
            if (e.TestParameterFlag(RoughnessBit))
                p.roughnessLength.grids[layer][r][c] = e.RoughnessLengthByJulianDay(log, doy, layer, r, c, h);
            double& start = p.vegetationStart.grids[layer][r][c];
            // Only a start of 0 or less is replaced, so a positive start already in the grid is
            // kept, while stop and duration are reset in any case.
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
            // The limits also act on values that did not come from the table: a root depth of 0
            // becomes 0.01 m, a cover of 1.2 becomes 1, and a negative resistance or leaf area
            // index becomes 0.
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
    // The loop above set the cells owned by other processes to nodata, so the exchange must come
    // after it. Albedo and the vegetation start, stop and duration grids are not exchanged here.
    for (LayerGrids* grids : {&p.rootDepth, &p.vegetationCover, &p.leafAreaIndex, &p.canopyResistance,
                              &p.interceptionResistance, &p.roughnessLength})
        s.MPIHaloExchange(grids->indexes[layer], nullptr);
    if (layer == 1) s.MPIHaloExchange(p.evaporationResistanceIndex, nullptr);
}

}  // namespace

// First scans the land-use table to learn which optional grids are needed, then sizes the vectors,
// then makes and fills the grids layer by layer.
void ModelSettings::CreateLanduseParamGrids(int layerCount)
{
    // Element 0 of landuseLayers is unused, so fewer than two elements means no layer;
    // landuseParameters then stays unchanged.
    if (landuseLayers.size() < 2 || layerCount < 1 || !landuseTable) return;
    LanduseParameterGrids& p = landuseParameters;
    p = LanduseParameterGrids();
    p.layerCount = layerCount;
    // Element 0 of the table is no land use; its code holds the number of entries, which run from
    // 1 to count.
    const int count = landuseTable[0].code;
    for (int l = 1; l <= count; ++l) {
        LanduseEntry& e = landuseTable[l];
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

    // Albedo is the one grid here that is never created: it must already be in the grid memory.
    const int albedoIndex = FindGrid("albedo", false);
    if (!albedoIndex)
        Fatal("FATAL: Albedo Grid not found for use within Landuse-Table.\n This grid must be read in as standard or "
              "variable grid (there, it can be created automatically)",
              NoFreeEntryError);
    p.albedoIndex = albedoIndex;
    p.albedo = gridMemory[albedoIndex].grid;
    GridMaker maker(*this);
    // Called only for its check: a full grid memory stops the start-up here, before any grid is
    // added.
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
                LanduseEntry& e = landuseTable[l];
                if (e.method < 3 || e.method > 6) continue;
                // The entries get the address of the vectors' element arrays, not of one layer's
                // grid. Setting them once at layer 1 is therefore enough, as the pointers of later
                // layers appear in the same arrays. The vectors must not be resized afterwards, or
                // the entries would point to freed memory.
                e.SetCellPhenologyStart(p.phenologyStart.grids.data());
                e.SetCellForcingThreshold(p.forcingThreshold.grids.data());
                e.SetCellForcingSum(p.forcingSum.grids.data());
                e.SetCellFixPointDays(p.cellFixPointDays ? p.startTimes.data() : nullptr, p.maxFixPoints);
            }
        // Comes last in the pass, since it writes through the grid pointers that the calls above
        // put in place for this layer.
        FillLayerAtStart(*this, p, layer);
    }
}
