// The snow model's end of step: the response-unit copy, the snow slides of process 0, the
// layered snow of the soil model brought in step with the moved snow, the statistics, the
// glacier runoff into Qg, the yearly glacier update and the grids of the step.
#include <algorithm>
#include <cstdlib>

#include <mpi.h>

#include "framework/grid_memory.h"
#include "framework/output_cells.h"
#include "snow/glacier/glacier_runoff.h"
#include "snow/glacier/glacier_yearly.h"
#include "snow/snow_slides.h"
#include "snow/snow_module.h"

namespace {
// Smallest difference [mm] between the solid snow and the layered snow that is handed over.
constexpr double LayerMismatch = 5e-4;
}  // namespace

// Closes a step once the base class has run its own; an inactive model stops there. Slides come
// first because they move snow between cells, and the layered snow is then adjusted to the moved
// storages before statistics and output. The slides and the glacier runoff are computed on process
// 0 alone, with gather, scatter and summing steps around them that the other processes also enter.
// The yearly glacier update follows the runoff on the last step of the evaluation day, and the
// grids go out last.
void SnowModule::EndTimeStep(long stepHour, long stepDay, long stepMonth, long stepYear)
{
    SubModel::RunTimeStep(stepHour, stepDay, stepMonth, stepYear);
    if (active == 0) return;
    CopyMasterCellState();
    if (SpinUpSwitch <= 0 && SlideMethod()) {
        RunSnowSlides();
        AlignSnowLayers();
    }
    AddStepStatistics();
    CompleteStepStatistics();
    GlacierRunoff();
    if (glacierFraction && glacierMethod > 10 && stepDay == GMBEvalDay && stepMonth == GMBEvalMonth &&
        LastStepOfDay(static_cast<double>(stepHour), timeInterval, timeShift))
        YearlyGlacierUpdate();
    CompleteFirnStatistic();
    OutputStepGrids();
}

// Each process must enter all three calls: SlidePass returns at once away from process 0, but
// gathering and scattering involve the others too.
void SnowModule::RunSnowSlides()
{
    GatherSlideGrids();
    SlidePass();
    ScatterSlideGrids();
}

// Gathering, the pass and scattering all ask this one question, so they handle the same set of
// glacier grids. A condition changed in only one of them would leave processes with storages that
// do not match.
bool SnowModule::SlideGlacierStorages() const
{
    return glacierMethod > 10 && glacier.total && glacier.liquid && glacier.solid;
}

void SnowModule::GatherSlideGrids()
{
    MPIGatherGrid(snow_storage_total.index, snow_storage_total.grid);
    MPIGatherGrid(snowstorage_liquid.index, snowstorage_liquid.grid);
    MPIGatherGrid(snowstorage_solid.index, snowstorage_solid.grid);
    if (SlideGlacierStorages()) {
        MPIGatherGrid(FindGrid("TotalSnowStorage_onGlacier", false), glacier.total);
        MPIGatherGrid(FindGrid("LiquidSnowStorage_onGlacier", false), glacier.liquid);
        MPIGatherGrid(FindGrid("SolidSnowStorage_onGlacier", false), glacier.solid);
    }
}

void SnowModule::SlidePass()
{
    // Process 0 alone holds the gathered grids, and the slides need the whole area since snow
    // crosses the borders between processes.
    if (mpiRank != 0 || nrows < 1) return;
    SlideGrids grids;
    grids.zone = zoneGrid;
    grids.total = snow_storage_total.grid;
    grids.liquid = snowstorage_liquid.grid;
    grids.solid = snowstorage_solid.grid;
    // The storages on the glacier part move with the plain ones for dynamic glaciers.
    if (SlideGlacierStorages()) {
        grids.glacierFraction = glacierFraction;
        grids.glacierTotal = glacier.total;
        grids.glacierLiquid = glacier.liquid;
        grids.glacierSolid = glacier.solid;
    }
    std::copy(std::begin(slideFraction), std::end(slideFraction), std::begin(grids.fraction));
    grids.slope = slopeAngle;
    grids.maxDeposition = max_deposition.grid;
    grids.orderRow = elev_order_row.grid;
    grids.orderColumn = elev_order_col.grid;
    grids.inputMass = input_mass.grid;
    grids.mobileMass = mobile_mass.grid;
    grids.deposition = deposition.grid;
    // Grids and parameters are filled anew at each call, while the plan lives on in the module.
    // Pointers to reallocated grids therefore reach Run without a new plan.
    const SlideParameters parameters{nrows, ncols, nodata, minSlideSlope, slideMassFrac};
    // The terrain of the slides does not change during a run: its plan is made once.
    if (!slidePlan) slidePlan = std::make_unique<SlidePlan>(grids, parameters);
    slidePlan->Run(grids, parameters);
}

void SnowModule::ScatterSlideGrids()
{
    MPIScatterGrid(snow_storage_total.index, snow_storage_total.grid);
    MPIScatterGrid(snowstorage_liquid.index, snowstorage_liquid.grid);
    MPIScatterGrid(snowstorage_solid.index, snowstorage_solid.grid);
    if (SlideGlacierStorages()) {
        MPIScatterGrid(FindGrid("TotalSnowStorage_onGlacier", false), glacier.total);
        MPIScatterGrid(FindGrid("LiquidSnowStorage_onGlacier", false), glacier.liquid);
        MPIScatterGrid(FindGrid("SolidSnowStorage_onGlacier", false), glacier.solid);
    }
    // These three are not gathered beforehand: the other processes simply receive what process 0
    // holds after the pass.
    MPIScatterGrid(input_mass.index, input_mass.grid);
    MPIScatterGrid(mobile_mass.index, mobile_mass.grid);
    MPIScatterGrid(deposition.index, deposition.grid);
}

// Gives the temperature handed over with moved snow: the air's, at most 0 degC, or with heat
// transfer on that of a layer halfway between the top snow layer and the lowest index.
double SnowModule::LayerAirTemperature(int r, int c) const
{
    double air = std::min(0.0, temperatureInput[r][c]);
    if (heatTransfer && layerTemperature && upperIndexSnow) {
        const int top = static_cast<int>(upperIndexSnow[r][c]);
        // A top index beyond the layer count leaves the air value in place. With 10 layers and a
        // top index of 5 the middle is 7.5, cut to layer 7.
        if (snowLayers.layers >= top)
            air = layerTemperature[r][c][static_cast<int>((snowLayers.layers + upperIndexSnow[r][c]) * 0.5)];
    }
    return air;
}

void SnowModule::AlignSnowLayers()
{
    if (!layeredSnow || !layerSolid) return;
    // The list of valid cells is kept between steps and rebuilt only when it no longer fits the
    // module.
    if (!cells || !cells->Current(*this)) cells = std::make_unique<OutputCells>(*this, true);
    for (int r = firstRow; r <= lastRow; ++r)
        for (const CellRun& run : cells->Valid(r))
            for (int c = run.first; c < run.first + run.count; ++c) {
                // Index 0 of a layer column is compared as the column's total. A solid storage of
                // 12 mm against 15 mm in the layers gives -3, so the layers lose snow; a positive
                // difference adds it.
                const double difference = snowstorage_solid.grid[r][c] - layerSolid[r][c][0];
                // Written as a negated comparison so that a NaN difference is skipped as well.
                if (!(std::abs(difference) > LayerMismatch)) continue;
                AddToSnowLayers(r, c, false, 0, 1.0, difference, LayerAirTemperature(r, c));
            }
}

void SnowModule::GlacierRunoff()
{
    if (!glacierFraction) return;
    // The melt sums of every process on process 0 (non-glacier area counting 0 in the means).
    if (!glacierMelt) glacierMelt = std::make_unique<GlacierMeltSums>(subbasinCount);
    const GlacierMeltSums& sums = *glacierMelt;
    // Must come before the sums are read, and outside the test for process 0 because each process
    // contributes its melt. The reference above sees the new sums, as it names the same object.
    glacierMelt->SumOnProcessZero();
    Statistic* totalStatistic = StatisticOf("glacier_melt_total(firn+ice)__");
    // Subbasins count from 1, hence the extra element. Both arrays are reset each step so that no
    // mark or scale of an earlier step survives.
    glacierRunoffWritten.assign(static_cast<std::size_t>(subbasinCount) + 1, 0);
    glacierRunoffScale.assign(static_cast<std::size_t>(subbasinCount) + 1, 0.0);
    if (mpiRank == 0)
        for (int i = 1; i <= subbasinCount; ++i) {
            const double n = sums.N(i), relCellSum = sums.RelCellSum(i);
            const auto mean = [&](double sx) { return relCellSum != 0.0 ? sx / relCellSum : 0.0; };
            ZoneRecord* G = totalStatistic ? &totalStatistic->zones[i] : nullptr;
            if (G) {
                G->n = n;
                G->RelCellSum = relCellSum;
                G->sx = 0.0;
            }
            // The statistic was set to 0 just above, so a subbasin without glacier still reports
            // no runoff. Its Qg entry is left as it is and not marked as written.
            if (!glacierSubbasins[i].hasGlacier) continue;
            iceMeltInput[i] = mean(sums.Ice(i));
            firnMeltInput[i] = mean(sums.Firn(i));
            glacierSnowMeltInput[i] = mean(sums.Snow(i));
            const GlacierSubbasinRecord& record = glacierSubbasins[i];
            const double fractions = record.otherFractionSum + record.glacierFractionSum;
            // Glacier share of the subbasin: sums of 3 for other land and 1 for glacier give 0.25;
            // an empty subbasin gives 0.
            const double a = fractions != 0.0 ? record.glacierFractionSum / fractions : 0.0;
            GlacierOutflows storages{Qice_slr[i], Qfirn_slr[i], Qsnow_slr[i]};
            const double outflow = GlacierRunoffStep(storages, kice_els, kfirn_els, ksnow_els, iceMeltInput[i],
                                                     firnMeltInput[i], glacierSnowMeltInput[i], a);
            // The storages carry the glacier water over to the next step, so the values after the
            // runoff step must be written back.
            Qice_slr[i] = storages.ice;
            Qfirn_slr[i] = storages.firn;
            Qsnow_slr[i] = storages.snow;
            // The statistic's sum over the subbasin's cells; its mean is the depth over the subbasin.
            const double sx = outflow * n;
            if (G) G->sx = sx;
            if (Qg && Qg[0]) {
                // Qg equals the outflow times this scale: 2 mm with n = 100 and a relative cell
                // sum of 80 gives sx = 200, a scale of 1.25 and Qg = 2.5.
                glacierRunoffScale[i] = relCellSum != 0.0 ? n / relCellSum : 0.0;
                Qg[0][i] = relCellSum != 0.0 ? sx / relCellSum : 0.0;
                glacierRunoffWritten[i] = 1;
            }
        }
    // The water of glacier parts that a re-read share grid took away this step.
    if (mpiRank == 0 && !releasedAtReread.empty()) {
        GiveReleasedGlacierWater(releasedAtReread);
        // Cleared so that the released water is given only once.
        releasedAtReread.clear();
    }
    // Stands outside the test for process 0, so each process completes the statistic after the
    // zone sums are set.
    if (totalStatistic) totalStatistic->stat->CompleteStep(year, month, day, hour, 1);
}

void SnowModule::OutputStepGrids()
{
    const auto out = [&](const SnowGrid& g) {
        // Grids that were not allocated or have no positive index are skipped, so the lists below
        // may name optional ones.
        if (g.grid && g.index > 0) OutputGrid(g.index, 1, 0);
    };
    for (const SnowGrid* g : {&snow_storage_total, &snowstorage_solid, &snowstorage_liquid, &days_snow, &snow_age,
                              &snow_fraction, &rain_fraction, &snowcover_outflow, &melt_from_snowcover})
        out(*g);
    if (SlideMethod())
        for (const SnowGrid* g : {&input_mass, &mobile_mass, &deposition}) out(*g);
    if (EnergyBalanceMethod())
        for (const SnowGrid* g : {&snowtemp, &surftemp}) out(*g);
    if (glacierFraction) {
        out(melt_from_firn);
        out(melt_from_ice);
        if (glacierMethod > 10) {
            if (firn_WE_stack.index > 0) OutputStack(firn_WE_stack.index);
            for (const SnowGrid* g : {&GlacierMassBalance, &OldGlacierMassBalance, &SolidSnowStorage_onGlacier,
                                      &LiquidSnowStorage_onGlacier, &TotalSnowStorage_onGlacier, &SnowMelt_onGlacier})
                out(*g);
            if (EnergyBalanceMethod()) {
                out(surftemp_onGlacier);
                out(snowtemp_onGlacier);
            }
            out(SnowEvaporation_onGlacier);
        }
    }
    for (int k = 1; k <= statisticItemCount; ++k) {
        StatisticItem& item = statisticItems[k];
        // The statistic completes its step before the item's storage grid is put out.
        if (item.statistic) item.statistic->CompleteStep(year, month, day, hour, 1);
        if (item.storageIndex > 0) OutputGrid(item.storageIndex, 1, 0);
    }
}
