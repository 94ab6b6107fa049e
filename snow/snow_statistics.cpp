// The snow model's statistics at the end of a step: the values of every own cell, the glacier
// mass balance of the glacier part, the snow tracers' records, the completion of the step and
// the flushing of the files.
#include "snow/snow_statistics.h"

#include <cstring>

#include "framework/glacier_share.h"
#include "framework/output_cells.h"
#include "framework/statistic_rows.h"
#include "snow/snow_module.h"

// Feeds one step's cell values into the zonal statistics and advances the glacier mass balance
// grid on the way. AddStepStatistics walks the valid cells of the own rows and weights glacier
// values by the glacier share; CompleteStepStatistics then closes the step, and FlushStatistics
// writes the buffers. CompleteFirnStatistic adds and closes the firn water by itself, using the
// cell runs that AddStepStatistics prepared, so it has to come later. Statistics are found by
// title, and one that is not set up is passed over.
double GlacierMassBalanceChange(double snowfall, double rainfall, double glacierSnowMelt, double firnMelt,
                                double iceMelt, double slideGain, double glacierSublimation)
{
    // Slide gain is signed and may be negative. Snowfall 5, rainfall 1, snow melt 2 and ice melt 3
    // with the other terms 0 give a change of 1.
    return snowfall + rainfall - glacierSnowMelt - firnMelt - iceMelt + slideGain - glacierSublimation;
}

// An evaporating tracer is weighted by snow water, others by area alone. Concentrations -10 and
// -20 in cells of area 1 with 30 and 10 mm of snow give sx = -500 and RelCellSum = 40, thus a mean
// of -12.5; without the snow weight it would be -15.
void AddSnowTracerRecord(ZoneRecord& zone, bool evaporating, double concentration, double area, double snowWater)
{
    if (evaporating) {
        zone.sx += concentration * area * snowWater;
        // Here n gathers snow water and is no count of cells; a cell without snow leaves the
        // record unchanged.
        zone.n += snowWater;
        zone.RelCellSum += snowWater * area;
    } else {
        zone.sx += concentration * area;
        zone.n += 1.0;
        zone.RelCellSum += area;
    }
}

// The records have one element more than there are subbasins because subbasin indices start at 1.
// The two summing members work on the vectors' own memory, so the vectors must not be resized
// afterwards. Members are initialised in the order of their declaration, which therefore has to
// put weightRecords before meltRecords and both before weights and melt.
GlacierMeltSums::GlacierMeltSums(int subbasinCount)
    : weightRecords(static_cast<std::size_t>(subbasinCount) + 1, ZoneRecord{}),
      meltRecords(weightRecords),
      weights(weightRecords.data(), subbasinCount),
      melt(meltRecords.data(), subbasinCount)
{
}

void GlacierMeltSums::SumOnProcessZero()
{
    // The weights are summed only after a step that added them. Clearing the flag keeps the next
    // call from summing them a second time, whereas the melt is summed at each call.
    if (addingWeights) {
        weights.SumOnProcessZero();
        addingWeights = false;
        weightsSummed = true;
    }
    melt.SumOnProcessZero();
}

namespace {
// The statistics in the order their step is completed and their files are flushed; the glacier
// runoff's total is completed after the runoff and flushed with the glacier statistics, the firn
// statistic after the yearly glacier update (CompleteFirnStatistic).
constexpr const char* CompletionOrder[] = {
    "snow_storage_in_mm___",
    "snow_melt_(effective_outflow_from_snow_cover)___",
    "snow_melt_only(effective_outflow_from_snow_cover)___",
    "snow_days____",
    "snow_age____",
    "p_snow____",
    "p_rain____",
    "albedo____",
    "snowtemp____",
    "surftemp____",
    "input_mass____",
    "mobile_mass____",
    "deposition____",
    "snow_storage_in_mm_WITHOUT_GLACIERS_",
    "glacier_melt_from_firn_areas__",
    "glacier_melt_from_ice_areas__",
    "snow_melt_from_ice_areas__",
    "glacier_mass_balance_[mm_per_subbasin]",
    "glacier_mass_balance_[mm_GlacierPartOfSubbasin]",
    "thaw_depth_in_m_",
};
// Titles must equal those of the statistics character for character: a title without a match is
// skipped without any message, and its file would not be flushed here.
constexpr const char* FlushOrder[] = {
    "snow_melt_(effective_outflow_from_snow_cover)___",
    "snow_melt_only(effective_outflow_from_snow_cover)___",
    "snow_storage_in_mm___",
    "snow_days____",
    "snow_age____",
    "p_snow____",
    "p_rain____",
    "albedo____",
    "snowtemp____",
    "surftemp____",
    "input_mass____",
    "mobile_mass____",
    "deposition____",
    "snow_storage_in_mm_WITHOUT_GLACIERS_",
    "glacier_melt_from_firn_areas__",
    "glacier_melt_from_ice_areas__",
    "glacier_melt_total(firn+ice)__",
    "snow_melt_from_ice_areas__",
    "WE_in_firn_[mm_per_subbasin]",
    "glacier_mass_balance_[mm_per_subbasin]",
    "glacier_mass_balance_[mm_GlacierPartOfSubbasin]",
    "thaw_depth_in_m_",
};

}  // namespace

// Returns the first entry with this title that has a statistic object, so callers may use stat
// without a further check once the result is not null.
SnowModule::Statistic* SnowModule::StatisticOf(const char* title)
{
    for (Statistic& s : statistics)
        if (s.stat && std::strcmp(s.title, title) == 0) return &s;
    return nullptr;
}

// Must run once per step: it adds the step's change to GlacierMassBalance, so a second call would
// count that change twice.
void SnowModule::AddStepStatistics()
{
    // The runs of valid cells are kept between steps and rebuilt only when they no longer fit the
    // module. CompleteFirnStatistic reads the same object.
    if (!cells || !cells->Current(*this)) cells = std::make_unique<OutputCells>(*this, true);
    const auto statisticOf = [&](const char* title) {
        // The titles are compared here once per step, which keeps string comparisons out of the
        // cell loop.
        Statistic* s = StatisticOf(title);
        return s ? s->stat.get() : nullptr;
    };
    ZonalStatistic* const storageStat = statisticOf("snow_storage_in_mm___");
    ZonalStatistic* const outflowStat = statisticOf("snow_melt_(effective_outflow_from_snow_cover)___");
    ZonalStatistic* const meltOnlyStat = statisticOf("snow_melt_only(effective_outflow_from_snow_cover)___");
    ZonalStatistic* const snowDaysStat = statisticOf("snow_days____");
    ZonalStatistic* const snowAgeStat = statisticOf("snow_age____");
    ZonalStatistic* const pSnowStat = statisticOf("p_snow____");
    ZonalStatistic* const pRainStat = statisticOf("p_rain____");
    ZonalStatistic* const albedoStat = statisticOf("albedo____");
    ZonalStatistic* const snowTempStat = statisticOf("snowtemp____");
    ZonalStatistic* const surfTempStat = statisticOf("surftemp____");
    ZonalStatistic* const inputStat = statisticOf("input_mass____");
    ZonalStatistic* const mobileStat = statisticOf("mobile_mass____");
    ZonalStatistic* const depositionStat = statisticOf("deposition____");
    ZonalStatistic* const withoutGlaciersStat = statisticOf("snow_storage_in_mm_WITHOUT_GLACIERS_");
    ZonalStatistic* const firnMeltStat = statisticOf("glacier_melt_from_firn_areas__");
    ZonalStatistic* const iceMeltStat = statisticOf("glacier_melt_from_ice_areas__");
    ZonalStatistic* const snowOnIceStat = statisticOf("snow_melt_from_ice_areas__");
    ZonalStatistic* const balanceStat = statisticOf("glacier_mass_balance_[mm_per_subbasin]");
    ZonalStatistic* const balanceGlacierStat = statisticOf("glacier_mass_balance_[mm_GlacierPartOfSubbasin]");
    ZonalStatistic* const thawStat = statisticOf("thaw_depth_in_m_");
    // The grids are tested along with the method because the cell loop reads them without a
    // further check; the same holds for slides and dynamic below.
    const bool energy = EnergyBalanceMethod() && snowtemp.grid && surftemp.grid;
    const bool slides = SlideMethod() && input_mass.grid && mobile_mass.grid && deposition.grid;
    const bool dynamic = glacierMethod > 10 && GlacierMassBalance.grid;
    bool glacierWeights = false;
    if (glacierFraction) {
        if (!glacierMelt) glacierMelt = std::make_unique<GlacierMeltSums>(subbasinCount);
        // The result tells whether this step still has to add the area weights of the subbasins.
        glacierWeights = glacierMelt->BeginStep();
    }

    // The glacier melt sums and the tracer records are added cell after cell: with either the
    // rows run on one thread.
    const bool threads = !glacierFraction && statisticItemCount == 0;
    // Entries without a statistic object go into this list as null pointers.
    std::vector<ZonalStatistic*> collected;
    for (Statistic& s : statistics) collected.push_back(s.stat.get());
    statistic_rows::ForEachRow(firstRow, lastRow, threads, collected, [&](int r) {
        const RunSpan runs = cells->Valid(r);
        if (runs.empty()) return;
        const ZonalStatistic::Row storage = RowOfStatistic(storageStat, r),
                                  outflow = RowOfStatistic(outflowStat, r),
                                  meltOnly = RowOfStatistic(meltOnlyStat, r),
                                  snowDays = RowOfStatistic(snowDaysStat, r),
                                  snowAge = RowOfStatistic(snowAgeStat, r),
                                  pSnow = RowOfStatistic(pSnowStat, r), pRain = RowOfStatistic(pRainStat, r),
                                  albedoSums = RowOfStatistic(albedoStat, r),
                                  snowTemp = RowOfStatistic(snowTempStat, r),
                                  surfTemp = RowOfStatistic(surfTempStat, r),
                                  inputSums = RowOfStatistic(inputStat, r),
                                  mobileSums = RowOfStatistic(mobileStat, r),
                                  depositionSums = RowOfStatistic(depositionStat, r),
                                  withoutGlaciers = RowOfStatistic(withoutGlaciersStat, r),
                                  firnMelt = RowOfStatistic(firnMeltStat, r),
                                  iceMelt = RowOfStatistic(iceMeltStat, r),
                                  snowOnIce = RowOfStatistic(snowOnIceStat, r),
                                  balance = RowOfStatistic(balanceStat, r),
                                  balanceGlacier = RowOfStatistic(balanceGlacierStat, r),
                                  thaw = RowOfStatistic(thawStat, r);
        for (const CellRun& run : runs)
            for (int c = run.first; c < run.first + run.count; ++c) {
                // The zone code itself is the table index, so the runs must cover only cells whose
                // code lies within the table.
                const int z = zoneIndexOfCode[static_cast<int>(zoneGrid[r][c])];
                // This is the pack off the dynamic glacier storages, liquid water included. It
                // serves the storage statistics and is also the weight of evaporating tracers.
                const double snow = snowstorage_solid.grid[r][c] + snowstorage_liquid.grid[r][c];
                storage.Add(c, z, snow, 1.0);
                outflow.Add(c, z, snowcover_outflow.grid[r][c], 1.0);
                meltOnly.Add(c, z, melt_from_snowcover.grid[r][c], 1.0);
                snowDays.Add(c, z, days_snow.grid[r][c], 1.0);
                snowAge.Add(c, z, snow_age.grid[r][c], 1.0);
                pSnow.Add(c, z, snow_fraction.grid[r][c], 1.0);
                pRain.Add(c, z, rain_fraction.grid[r][c], 1.0);
                albedoSums.Add(c, z, albedo[r][c], 1.0);
                if (energy) {
                    // Cells without a temperature are left out instead of being added as nodata,
                    // which would ruin the mean. The margin of 1 avoids an exact comparison: with
                    // nodata -9999, values must exceed -9998.
                    if (snowtemp.grid[r][c] > nodata + 1.0) snowTemp.Add(c, z, snowtemp.grid[r][c], 1.0);
                    if (surftemp.grid[r][c] > nodata + 1.0) surfTemp.Add(c, z, surftemp.grid[r][c], 1.0);
                }
                if (slides) {
                    inputSums.Add(c, z, input_mass.grid[r][c], 1.0);
                    mobileSums.Add(c, z, mobile_mass.grid[r][c], 1.0);
                    depositionSums.Add(c, z, deposition.grid[r][c], 1.0);
                }
                const double w = glacierFraction ? GlacierShare(glacierFraction[r][c]) : 0.0;
                if (glacierFraction) {
                    // The glacier part enters as 0 with weight w, so both weights add up to 1 and
                    // the value refers to the whole cell. With 40 mm of snow and w = 0.25 the cell
                    // contributes 30 mm.
                    withoutGlaciers.Add(c, z, snow, 1.0 - w);
                    withoutGlaciers.Add(c, z, 0.0, w);
                    const double code = subbasinGrid ? subbasinGrid[r][c] : nodata;
                    const int sc = static_cast<int>(code);
                    // The range tests have to come before the table lookup. Without a subbasin
                    // grid the code is nodata and the cell fails the first test; an index of 0 or
                    // less means the code belongs to no subbasin.
                    if (code > nodata && sc >= 0 && sc <= largestSubbasinCode && subbasinIndex[sc] > 0) {
                        const int s = subbasinIndex[sc];
                        // A switch of 0 or 1 that assigns the snow melt on the glacier to firn or
                        // to ice. Without a firn grid it is 0, and the snow melt counts as lying
                        // on ice.
                        const double firnOn = glacier.firnTotal && glacier.firnTotal[r][c] > 0.0 ? 1.0 : 0.0;
                        // Static glaciers have no pack of their own: the cell's pack lies on
                        // the glacier part too, and its outflow there feeds the glacier runoff.
                        const double glacierSnowMelt =
                            glacier.snowMelt ? glacier.snowMelt[r][c] : snowcover_outflow.grid[r][c];
                        // Snow melt over firn is counted with the firn, and over bare ice in
                        // snowValue, never in both. With snow melt 4 and firn melt 2, a cell with
                        // firn gives 6 and 0, one without firn 2 and 4; the sum stays 6.
                        const double firnValue = glacier.meltFromFirn[r][c] + firnOn * glacierSnowMelt;
                        const double iceValue = glacier.meltFromIce[r][c];
                        const double snowValue = (1.0 - firnOn) * glacierSnowMelt;
                        // A missing or nodata relative area counts as 1, an ordinary cell.
                        const double area =
                            RelCellArea && RelCellArea[r][c] > ZonalStatistic::WeightNodata ? RelCellArea[r][c] : 1.0;
                        // Weights are added before the test of w, so glacier-free cells count too
                        // and the weight covers the subbasin's whole area.
                        if (glacierWeights) glacierMelt->AddWeight(r, s, area);
                        if (w > 0.0) {
                            // Melt depths refer to the glacier part, hence the factor w next to
                            // the area.
                            glacierMelt->AddMelt(r, s, area * w * iceValue, area * w * firnValue,
                                                 area * w * snowValue);
                            firnMelt.Add(c, s, firnValue, w);
                            firnMelt.Add(c, s, 0.0, 1.0 - w);
                            iceMelt.Add(c, s, iceValue, w);
                            iceMelt.Add(c, s, 0.0, 1.0 - w);
                            snowOnIce.Add(c, s, snowValue, w);
                            snowOnIce.Add(c, s, 0.0, 1.0 - w);
                            if (dynamic) {
                                // Net gain of the cell by slides: what was deposited or came to
                                // rest here less what it set in motion. Deposition 3, mobile mass
                                // 1 and input 2 give a gain of 2.
                                const double slideGain =
                                    slides ? deposition.grid[r][c] + mobile_mass.grid[r][c] - input_mass.grid[r][c]
                                           : 0.0;
                                // The balance accumulates over the steps and is updated before the
                                // statistics below read it. The firn melt is passed without the
                                // snow melt on firn; firnValue contains both, and using it would
                                // subtract that snow melt twice.
                                GlacierMassBalance.grid[r][c] += GlacierMassBalanceChange(
                                    snow_fraction.grid[r][c], rain_fraction.grid[r][c], glacierSnowMelt,
                                    glacier.meltFromFirn[r][c], iceValue, slideGain,
                                    glacier.sublimation ? glacier.sublimation[r][c] : 0.0);
                                balance.Add(c, s, GlacierMassBalance.grid[r][c], w);
                                balance.Add(c, s, 0.0, 1.0 - w);
                                // No zero is added for the ice-free part, so this mean refers to
                                // the glacier area alone. Take two cells of equal area, one with
                                // balance -100 and w = 0.25, the other without glacier: the
                                // subbasin mean is -25 / 2 = -12.5, the glacier mean -100.
                                balanceGlacier.Add(c, s, GlacierMassBalance.grid[r][c], w);
                            }
                        } else {
                            // Glacier-free cells enter with 0 at full weight; without them the
                            // means would refer only to the cells with ice instead of the
                            // subbasin.
                            firnMelt.Add(c, s, 0.0, 1.0);
                            iceMelt.Add(c, s, 0.0, 1.0);
                            snowOnIce.Add(c, s, 0.0, 1.0);
                            if (dynamic) balance.Add(c, s, 0.0, 1.0);
                        }
                    }
                }
                if (SnowFreeDaysGrid && PermafrostThawDepth) thaw.Add(c, z, PermafrostThawDepth[r][c], 1.0);
                // Tracers are recorded only in cells entirely free of glacier; even a small
                // glacier share leaves the cell out.
                if (w == 0.0)
                    for (int k = 1; k <= statisticItemCount; ++k) {
                        StatisticItem& item = statisticItems[k];
                        if (!item.statistic) continue;
                        const double area = RelCellArea ? RelCellArea[r][c] : 1.0;
                        // The record starts from zero for each cell and tracer, so it carries this
                        // cell's contribution alone. Item k and tracer k belong together, counted
                        // from 1.
                        ZoneRecord cell{};
                        AddSnowTracerRecord(cell, tracers[k].evaporating == 1, item.storageGrid[r][c], area, snow);
                        item.statistic->AddRecord(r, c, z, cell.n, cell.sx, cell.RelCellSum);
                    }
            }
    });
}

// Needs the cell runs built by AddStepStatistics, and the firn storage must already have its final
// value for the step when this is called.
void SnowModule::CompleteFirnStatistic()
{
    Statistic* statistic = StatisticOf("WE_in_firn_[mm_per_subbasin]");
    if (!statistic) return;
    ZonalStatistic& firnWater = *statistic->stat;
    if (glacierFraction && glacierMethod > 10 && GlacierMassBalance.grid && glacier.firnTotal && subbasinGrid)
        statistic_rows::ForEachRow(firstRow, lastRow, false, {&firnWater}, [&](int r) {
            for (const CellRun& run : cells->Valid(r))
                for (int c = run.first; c < run.first + run.count; ++c) {
                    const double code = subbasinGrid[r][c];
                    const int sc = static_cast<int>(code);
                    // The same subbasin test as in AddStepStatistics, turned round: cells outside
                    // the known subbasins add nothing.
                    if (code <= nodata || sc < 0 || sc > largestSubbasinCode || subbasinIndex[sc] <= 0) continue;
                    const int s = subbasinIndex[sc];
                    const double w = GlacierShare(glacierFraction[r][c]);
                    if (w > 0.0) {
                        // Firn water is spread over the whole cell by the pair of weights: 800 mm
                        // on a glacier share of 0.5 counts as 400 mm.
                        firnWater.AddValue(r, c, s, glacier.firnTotal[r][c], w);
                        firnWater.AddValue(r, c, s, 0.0, 1.0 - w);
                    } else {
                        firnWater.AddValue(r, c, s, 0.0, 1.0);
                    }
                }
        });
    // This stands outside the condition, so the step is completed even when no cell could be
    // added.
    firnWater.CompleteStep(year, month, day, hour, 1);
}

// Belongs after AddStepStatistics of the same step, since completing closes the step under the
// current date and hour.
void SnowModule::CompleteStepStatistics()
{
    for (const char* title : CompletionOrder)
        if (Statistic* s = StatisticOf(title)) s->stat->CompleteStep(year, month, day, hour, 1);
}

// Does nothing for an inactive module. Only buffers are written here; the steps must have been
// completed before.
void SnowModule::FlushStatistics()
{
    if (!active) return;
    for (const char* title : FlushOrder)
        if (Statistic* s = StatisticOf(title)) s->stat->WriteBuffer();
    // The tracer statistics are not found by title and need their own loop, which starts at 1 like
    // the one that fills them.
    for (int k = 1; k <= statisticItemCount; ++k)
        if (statisticItems[k].statistic) statisticItems[k].statistic->WriteBuffer();
}
