// The per-step update of the land-use parameter grids: the day's mean temperature in every
// step, and once a day the 7-day mean, the phenology of dynamic land uses, every cell's
// parameters for the date, their halo cells and the vegetation-period grids and flags of the
// balance output.
#include <algorithm>
#include <cmath>
#include <iomanip>
#include <optional>
#include <string>
#include <vector>

#include "framework/diagnostics_log.h"
#include "framework/grid_memory.h"
#include "setup/day_of_year.h"
#include "setup/model_settings.h"
#include "setup/landuse_grid_cells.h"

namespace {

using namespace landuse_grid_cells;

constexpr int MissingGridError = 33;
constexpr int EndOfDayHour = 24;

// TemperatureAVG takes the temperature of the step. With evapotranspiration the day's steps
// are weighted by its interval (minutes of 1440); without it the grid is the running mean of
// the step temperatures since the last daily update, whatever the length of the steps. A
// missing temperature (below -bound, the interpolator's nodata bound) enters neither: the
// cell's count of the day's temperatures stays as it is.
void AddStepTemperature(LanduseParameterGrids& p, const OwnCells& cells, int r, int minutes, bool weightedByInterval)
{
    const double lowest = -p.temperatureNodataBound;
    const double weight = minutes / 1440.0;
    const OwnCells::Row row = cells.RowOf(r);
    double* mean = p.temperatureAverage[r];
    const double* t = p.temperature[r];
    int* count = p.TemperatureCounts(r);
    for (int c = row.first; c <= row.last; ++c) {
        if (!row.Catchment(c) || t[c] < lowest) continue;
        ++count[c];
        mean[c] += weightedByInterval ? weight * t[c] : (t[c] - mean[c]) / count[c];
    }
}

// The end of the day's sum: a cell that missed temperatures of the day holds the mean of
// those it had (under the interval weights, each step weighs the same), and a cell that had
// none holds nodata.
void CloseDailyTemperature(LanduseParameterGrids& p, const OwnCells& cells, int r, bool weightedByInterval,
                           double nodata)
{
    const int steps = p.stepsSinceDailyUpdate;
    const OwnCells::Row row = cells.RowOf(r);
    double* mean = p.temperatureAverage[r];
    int* count = p.TemperatureCounts(r);
    for (int c = row.first; c <= row.last; ++c) {
        if (!row.Catchment(c)) continue;
        if (count[c] == 0)
            mean[c] = nodata;
        else if (weightedByInterval && count[c] < steps)
            mean[c] *= static_cast<double>(steps) / count[c];
        count[c] = 0;
    }
}

// The daily update: the day's mean joins the last seven (level 1 the newest) and the 7-day
// mean follows them. Days without a mean (nodata) are left out of it; with none at all the
// 7-day mean is nodata.
void AddDailyMean(LanduseParameterGrids& p, const OwnCells& cells, int r, double nodata)
{
    const int days = p.dailyMeanCount;
    for (int c = cells.FirstColumn(r); c <= cells.LastColumn(r); ++c) {
        if (!cells.Catchment(r, c)) continue;
        double* q = p.movingAverageStack[r][c];
        std::copy_backward(q + 1, q + MovingAverageDays, q + MovingAverageDays + 1);
        q[1] = p.temperatureAverage[r][c];
        double sum = 0.0;
        int count = days;
        for (int k = 1; k <= MovingAverageDays; ++k) {
            if (q[k] != nodata)
                sum += q[k];
            else if (k <= days)
                --count;
        }
        p.movingAverage[r][c] = count > 0 ? sum / count : nodata;
    }
}

// The temperature of the step into the day's mean and, at the end of the day, the day's mean
// into the 7-day mean: one pass over the rows, each cell's updates in this order.
void UpdateTemperatureMeans(LanduseParameterGrids& p, const OwnCells& cells, int firstRow, int lastRow,
                            int minutes, bool weightedByInterval, bool endOfDay, double nodata)
{
    ++p.stepsSinceDailyUpdate;
    if (endOfDay) p.dailyMeanCount = std::min(p.dailyMeanCount + 1, MovingAverageDays);
    ForRows(firstRow, lastRow, [&](int r) {
        AddStepTemperature(p, cells, r, minutes, weightedByInterval);
        if (!endOfDay) return;
        CloseDailyTemperature(p, cells, r, weightedByInterval, nodata);
        AddDailyMean(p, cells, r, nodata);
    });
}

struct ParameterDate {
    long day, month, year;
    int dayOfYear;
};

// The table values of one entry for a cell and day, before the grids' limits: those the
// entry's flags select, queried in this order, so that a failing fix-point search fails at
// the same query as before.
struct DayValues {
    double albedo = 0.0, evaporation = 0.0, root = 0.0, leafArea = 0.0, cover = 0.0, canopy = 0.0,
           interception = 0.0, roughness = 0.0;
    double inPeriod = 0.0, periodEnd = 0.0;  // the vegetation-period tests (shared values only)
};

void QueryDayValues(const LanduseEntry& e, CellDay& cell, const ParameterDate& date, DayValues& v)
{
    const long day = date.day, month = date.month, year = date.year;
    if (cell.layer == 1) {
        if (e.TestParameterFlag(AlbedoBit)) v.albedo = e.ValueOnDay(e.Albedo, cell);
        if (e.TestParameterFlag(EvaporationBit)) v.evaporation = e.ResistanceOnDate(e.rs_evaporation, day, month, year, cell);
    }
    if (e.TestParameterFlag(RootDepthBit)) v.root = e.RootDepthOnDay(cell);
    if (e.TestParameterFlag(LeafAreaBit)) v.leafArea = e.ValueOnDay(e.LAI, cell);
    if (e.TestParameterFlag(CoverBit)) v.cover = e.ValueOnDay(e.VCF, cell);
    if (e.TestParameterFlag(CanopyBit)) v.canopy = e.ResistanceOnDate(e.rsc, day, month, year, cell);
    if (e.TestParameterFlag(InterceptionBit))
        v.interception = e.ResistanceOnDate(e.rs_interception, day, month, year, cell);
    if (e.TestParameterFlag(RoughnessBit)) v.roughness = e.ValueOnDay(e.Z0, cell);
}

// The values of the day of every entry whose cells all share them, once a day instead of once
// per cell (index: entry; layer 1, so that the albedo and evaporation resistance are included).
std::vector<std::optional<DayValues>> SharedDayValues(const ModelSettings& s, const ParameterDate& date)
{
    std::vector<std::optional<DayValues>> values(static_cast<std::size_t>(std::max(0, s.landuseTable[0].code)) + 1);
    for (int l = 1; l < static_cast<int>(values.size()); ++l) {
        const LanduseEntry& e = s.landuseTable[l];
        values[l] = e.SharedDayValue(date.dayOfYear, [&](CellDay& cell) {
                         DayValues v;
                         QueryDayValues(e, cell, date, v);
                         v.inPeriod = e.InVegetationPeriod(cell);
                         v.periodEnd = e.IsVegetationPeriodEnd(cell);
                         return v;
                     });
    }
    return values;
}

// The parameters of one own catchment cell and layer for the date, within their limits, and
// its vegetation period.
void UpdateCellParameters(const ModelSettings& s, LanduseParameterGrids& p, const ParameterDate& date,
                          const std::vector<std::optional<DayValues>>& shared, int layer, int r, int c)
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
    const LanduseEntry& e = s.landuseTable[l];
    const double h = s.gridMemory[2].grid[r][c];
    const bool isShared = shared[l] && std::isfinite(h);
    std::optional<CellDay> cell;
    DayValues own;
    if (!isShared) {
        cell.emplace(e, s.log, date.dayOfYear, layer, r, c, h);
        QueryDayValues(e, *cell, date, own);
    }
    const DayValues& v = isShared ? *shared[l] : own;
    if (layer == 1) {
        if (e.TestParameterFlag(AlbedoBit)) p.albedo[r][c] = v.albedo;
        if (e.TestParameterFlag(EvaporationBit)) p.evaporationResistance[r][c] = v.evaporation;
    }
    double& root = p.rootDepth.grids[layer][r][c];
    double& leafArea = p.leafAreaIndex.grids[layer][r][c];
    double& cover = p.vegetationCover.grids[layer][r][c];
    double& interception = p.interceptionResistance.grids[layer][r][c];
    double& roughness = p.roughnessLength.grids[layer][r][c];
    if (e.TestParameterFlag(RootDepthBit)) root = v.root;
    if (e.TestParameterFlag(LeafAreaBit)) leafArea = v.leafArea;
    if (e.TestParameterFlag(CoverBit)) cover = v.cover;
    if (e.TestParameterFlag(CanopyBit)) p.canopyResistance.grids[layer][r][c] = v.canopy;
    if (e.TestParameterFlag(InterceptionBit)) interception = v.interception;
    if (e.TestParameterFlag(RoughnessBit)) roughness = v.roughness;
    double& start = p.vegetationStart.grids[layer][r][c];
    double& stop = p.vegetationStop.grids[layer][r][c];
    if (date.dayOfYear == e.JDVegetationResetForBalance) {
        start = stop = -1.0;
        p.vegetationDuration.grids[layer][r][c] = 0.0;
    }
    if (start <= 0.0) start = isShared ? v.inPeriod : e.InVegetationPeriod(*cell);
    if (stop < 0.0) stop = isShared ? v.periodEnd : e.IsVegetationPeriodEnd(*cell);
    if (root < MinimumRootDepth) root = MinimumRootDepth;
    cover = std::clamp(cover, 0.0, 1.0);
    if (leafArea < 0.0) leafArea = 0.0;
    if (interception < 0.0) interception = 0.0;
    if (roughness <= 0.0) roughness = MinimumRoughness;
}

// The halo cells of the parameter grids take their owners' values of the day, so that a
// module reading a neighbour's parameter sees the same value on any number of processes.
void ExchangeParameterHalos(ModelSettings& s, const LanduseParameterGrids& p)
{
    s.MPIHaloExchange(p.albedoIndex, nullptr);
    s.MPIHaloExchange(p.evaporationResistanceIndex, nullptr);
    for (int layer = 1; layer <= p.layerCount; ++layer)
        for (const LayerGrids* grids : {&p.rootDepth, &p.vegetationCover, &p.leafAreaIndex, &p.canopyResistance,
                                        &p.interceptionResistance, &p.roughnessLength})
            s.MPIHaloExchange(grids->indexes[layer], nullptr);
}

}  // namespace

void ModelSettings::UpdateLanduseParamsTheta(long hour, long day, long month, long year, int minutes,
                                             bool evapotranspirationActive, double temperatureNodataBound)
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
            p.meanTheta = OptionalGrid("MeanThetaInRootZone");
            p.inputsFound = true;
            p.temperatureCountStride = ncols + 1;
            p.temperatureCountFirstRow = firstRow;
            p.temperatureCounts.assign(
                static_cast<std::size_t>(std::max(0, lastRow - firstRow + 1)) * p.temperatureCountStride, 0);
        }
        p.temperatureNodataBound = temperatureNodataBound;
    }

    const long shift = static_cast<long>(std::trunc(GetTimeShift()));
    const bool endOfDay = hour + shift == EndOfDayHour;
    if (p.dynamicPhenology)
        UpdateTemperatureMeans(p, cells, firstRow, lastRow, minutes, evapotranspirationActive, endOfDay, nodata);
    ParameterDate date{day, month, year, 0};
    if (endOfDay) {
        const int divisor = GetStepDivisor();
        if (log && divisor == 1)
            log->FileOnly() << "INFO: " << std::setw(20) << "actual parameters" << " " << day << "." << month << "." << year << " "
                 << hour << ". h" << "[end-entry]";
        else if (log && divisor > 0 && (shift + p.lastHour) % divisor == 0)
            log->FileOnly() << "INFO: " << std::setw(20) << "actual parameters" << " " << day << "." << month << "." << year << " "
                 << hour << ". h " << "(time of meteo data)" << "[end-entry]";
        date.dayOfYear = DayOfYear(day, month, year);
        if (p.dynamicPhenology) OutputGrid(p.movingAverageIndex, 1, 0);
        p.lastDay = day;
        p.lastMonth = month;
        p.lastYear = year;
        p.lastHour = hour;
        if (p.dynamicPhenology) PhenologyStep(date.dayOfYear, layers);
    }

    const std::vector<std::optional<DayValues>> shared =
        endOfDay ? SharedDayValues(*this, date) : std::vector<std::optional<DayValues>>();
    // Once a day the parameters of the date, then in every step the steps inside the
    // vegetation period (which count from the day's start and stop): one pass over the rows.
    ForRows(firstRow, lastRow, [&](int r) {
        if (endOfDay)
            for (int c = cells.FirstColumn(r); c <= cells.LastColumn(r); ++c) {
                if (!cells.Catchment(r, c)) continue;
                for (int layer = 1; layer <= layers; ++layer) UpdateCellParameters(*this, p, date, shared, layer, r, c);
                if (p.dynamicPhenology) p.temperatureAverage[r][c] = 0.0;
            }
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
    if (!endOfDay) return;
    p.stepsSinceDailyUpdate = 0;
    ExchangeParameterHalos(*this, p);
    const LanduseEntry& table = landuseTable[0];
    const bool reset = date.dayOfYear == table.JDVegetationResetForBalance;
    const bool write = date.dayOfYear == table.JDVegetationWriteForBalance;
    for (int i = 1; i < GridMemoryTable::GridMemorySize - 1 && gridMemory[i].identifier; ++i) {
        if (reset) gridMemory[i].vegetationResetFlag = 1;
        if (write) gridMemory[i].vegetationWriteFlag = 1;
    }
}
