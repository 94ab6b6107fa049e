// Snow evaporation from the potentials, and the totals of real evapotranspiration after the
// soil model has taken its real transpiration and soil evaporation.
#include <algorithm>
#include <vector>

#include <omp.h>

#include "evaporation/et_cell.h"
#include "evaporation/evapotranspiration_module.h"
#include "framework/parallel_rows.h"
#include "framework/statistic_rows.h"

namespace {
// Snow methods whose snow model computes the sublimation itself.
bool SnowModelSublimates(int method) { return method == 5 || method == 6 || method == 7 || method == 11; }
}  // namespace

// Lets the snow cover meet the potentials before the soil does: layers 1 to L draw on the snow
// first, then the soil evaporation potential. What they take is gathered in snowEvaporation, which
// TotalRealET later adds to the totals. Without a snow storage grid the step does nothing, not
// even the log entry.
void EvapotranspirationModule::SnowEvaporationStep(long stepHour, long stepDay, long stepMonth, long stepYear)
{
    if (!active || !snowStorage) return;
    hour = stepHour;
    day = stepDay;
    month = stepMonth;
    year = stepYear;
    LogStep("snow_evaporation", stepHour, stepDay, stepMonth, stepYear);
    if (glacierLinkPending) {
        if (FindGrid("SnowEvaporation_onGlacier", false) && FindGrid("TotalSnowStorage_onGlacier", false)) {
            snowEvaporationOnGlacier = RequiredGrid("SnowEvaporation_onGlacier");
            snowStorageOnGlacier = RequiredGrid("SolidSnowStorage_onGlacier");
        }
        // The flag is cleared whether or not the grids were found, so later steps do not search
        // for them again.
        glacierLinkPending = false;
    }
    const bool onGlacier = snowEvaporationOnGlacier && snowStorageOnGlacier;
    snowEvaporationStatistic.stat->Reset();

    const int L = layerCount;
    // The body writes only cells of row r, so rows do not depend on each other and can be worked
    // on in parallel.
    parallel_rows::ForEachRow(firstRow, lastRow, lastRow > firstRow, [&](int r) {
        for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c) {
            if (!Computed(r, c)) continue;
            // S and E are references: what is taken below changes the linked snow storage and the
            // potential evaporation grid directly.
            double& S = snowStorage[r][c];
            double& E = potentialEvaporation.grid[r][c];
            // Here the snow model has already done the sublimation, so only the potentials are
            // cleared under snow, to keep the soil and plants from evaporating as well. With S = 3
            // mm they become 0; with S = 0 they stay. Snow storage and snowEvaporation are not
            // touched.
            if (SnowModelSublimates(snowMethod)) {
                if (S > 0.0) {
                    for (int k = 1; k <= L; ++k)
                        if (LanduseValid(k, r, c)) potentialTranspiration[k].grid[r][c] = 0.0;
                    E = 0.0;
                }
                continue;
            }
            // Set to zero first, so that the grid holds the amount of this step and not a running
            // sum, also where there is no snow.
            double& evaporated = snowEvaporation.grid[r][c];
            evaporated = 0.0;
            if (onGlacier) snowEvaporationOnGlacier[r][c] = 0.0;
            const double g = GlacierFraction(r, c);
            if (g < 1.0 && S > 0.0) {
                for (int k = 1; k <= L; ++k)
                    if (LanduseValid(k, r, c)) et::TakeFromSnow(potentialTranspiration[k].grid[r][c], S, evaporated);
                et::TakeFromSnow(E, S, evaporated);
            }
            if (g > 0.0 && onGlacier) {
                // The glacier part sees the potentials the glacier-free part left; it changes
                // only the on-glacier snow.
                for (int k = 1; k <= L; ++k)
                    if (LanduseValid(k, r, c)) {
                        double demand = potentialTranspiration[k].grid[r][c];
                        et::TakeFromSnow(demand, snowStorageOnGlacier[r][c], snowEvaporationOnGlacier[r][c]);
                    }
                double demand = E;
                et::TakeFromSnow(demand, snowStorageOnGlacier[r][c], snowEvaporationOnGlacier[r][c]);
            }
        }
    });

    // The copy has to wait until all rows are finished, because a master may lie in any row, and
    // has to come before the statistics, which read snowEvaporation. The snow storage is copied
    // too, since the loop above changed it.
    if (useHRUs) {
        std::vector<double**> grids;
        for (int k = 0; k <= L; ++k) {
            grids.push_back(potentialTranspiration[k].grid);
            grids.push_back(potentialInterception[k].grid);
        }
        grids.push_back(potentialEvaporation.grid);
        grids.push_back(snowEvaporation.grid);
        grids.push_back(snowStorage);
        if (onGlacier) {
            grids.push_back(snowEvaporationOnGlacier);
            grids.push_back(snowStorageOnGlacier);
        }
        CopyFromMasters(grids);
    }
    statistic_rows::ForEachRow(firstRow, lastRow, true, {snowEvaporationStatistic.stat.get()}, [&](int r) {
        const ZonalStatistic::Row sums = snowEvaporationStatistic.stat->RowOf(r);
        for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c)
            if (Own(r, c)) sums.Add(c, ZoneIndex(r, c), snowEvaporation.grid[r][c], 1.0);
    });
    // The step is completed only after all rows have added their sums.
    snowEvaporationStatistic.stat->CompleteStep(year, month, day, hour, 1);
    OutputGrid(snowEvaporation.index, 1, 0);
}

// Opens the step for the real values: stores the time and clears the sums that TotalRealET fills
// and completes at the end of the step.
void EvapotranspirationModule::BeginRealET(long stepHour, long stepDay, long stepMonth, long stepYear)
{
    if (!active) return;
    hour = stepHour;
    day = stepDay;
    month = stepMonth;
    year = stepYear;
    // Logs only outside a parallel region, so that a call made by several threads does not write
    // the entry from each of them.
    if (!omp_in_parallel()) LogStep("real evapotranspir.", stepHour, stepDay, stepMonth, stepYear);
    // The search is repeated each step until the grid is found. From then on TotalRealET builds
    // the total from its parts instead of adding to the grid.
    if (!interceptionLinked) {
        interceptionEvaporation = OptionalGrid("interception_evaporation0");
        interceptionLinked = interceptionEvaporation != nullptr;
    }
    for (Statistic& s : etrStatistics) s.stat->Reset();
    realEvaporationStatistic.stat->Reset();
}

void EvapotranspirationModule::EndTimeStep(long stepHour, long stepDay, long stepMonth, long stepYear)
{
    if (!active) return;
    hour = stepHour;
    day = stepDay;
    month = stepMonth;
    year = stepYear;
    TotalRealET();
}

// Sums up the step per cell, then completes the statistics with the stored time. The callers
// EndTimeStep and RunRealET therefore set the time first, and BeginRealET must have cleared the
// sums.
void EvapotranspirationModule::TotalRealET()
{
    const int L = layerCount;
    const bool onGlacier = snowEvaporationOnGlacier && snowStorageOnGlacier;
    std::vector<ZonalStatistic*> statistics{realEvaporationStatistic.stat.get()};
    for (Statistic& s : etrStatistics) statistics.push_back(s.stat.get());
    statistic_rows::ForEachRow(firstRow, lastRow, true, statistics, [&](int r) {
        if (rowColumnRanges[r][0] > rowColumnRanges[r][1]) return;
        std::vector<ZonalStatistic::Row> layerSums;  // of etrStatistics, 0..L
        for (Statistic& s : etrStatistics) layerSums.push_back(s.stat->RowOf(r));
        const ZonalStatistic::Row realSums = realEvaporationStatistic.stat->RowOf(r);
        for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c) {
            if (!Own(r, c)) continue;
            const int z = ZoneIndex(r, c);
            const double g = GlacierFraction(r, c), u = 1.0 - g;
            double layers = 0.0;
            for (int k = 1; k <= L; ++k) {
                const double value = LanduseValid(k, r, c) ? realTranspiration[k].grid[r][c] : 0.0;
                layers += value;
                // The glacier-free share u counts with its value and the glacier share g with
                // zero, so both weights add up to 1. With g = 0.25 and 2 mm the cell contributes
                // 1.5 mm.
                layerSums[k].Add(c, z, value, u);
                layerSums[k].Add(c, z, 0.0, g);
            }
            double& total = realTranspiration[0].grid[r][c];
            const double snow = snowEvaporation.grid[r][c];
            // With the interception grid the total is written anew, e.g. 0.2 + 0.1 + 0.5 + 1.5 =
            // 2.3 mm. Without it only the snow part is added to what layer 0 already holds.
            if (interceptionLinked)
                total = interceptionEvaporation[r][c] + snow + realEvaporation.grid[r][c] + layers;
            else
                total += snow;
            const double glacierSnow = onGlacier ? snowEvaporationOnGlacier[r][c] : snow;
            // On the glacier share only snow evaporates. With a total of 2 mm, g = 0.25 and 0.4 mm
            // of glacier snow evaporation the sum gets 1.5 + 0.1 = 1.6 mm.
            layerSums[0].Add(c, z, total * u + g * glacierSnow, 1.0);
            realSums.Add(c, z, realEvaporation.grid[r][c], u);
            realSums.Add(c, z, 0.0, g);
        }
    });
    for (int k = 0; k <= L; ++k) {
        etrStatistics[k].stat->CompleteStep(year, month, day, hour, 1);
        OutputGrid(realTranspiration[k].index, 1, 0);
    }
    realEvaporationStatistic.stat->CompleteStep(year, month, day, hour, 1);
    OutputGrid(realEvaporation.index, 1, 0);
}

// Must run before RunRealET, which returns at once while either grid is not linked.
void EvapotranspirationModule::LinkSoilStorageGrids()
{
    if (!active) return;
    soilMoisture = RequiredGrid("soil_storage");
    soilCapacity = RequiredGrid("available_soil_moisture");
}

// Does the whole real step alone, from BeginRealET to TotalRealET, with a simple soil store in
// place of a soil model.
void EvapotranspirationModule::RunRealET(long stepHour, long stepDay, long stepMonth, long stepYear)
{
    if (!active || !soilMoisture || !soilCapacity) return;
    BeginRealET(stepHour, stepDay, stepMonth, stepYear);
    const int L = layerCount;
    // Takes up to demand mm from a store of store mm; returns what was taken.
    auto take = [](double demand, double& store) {
        // A negative demand or an empty store gives 0, and the store cannot be overdrawn: a demand
        // of 3 on a store of 2 takes 2 and leaves 0.
        const double taken = std::max(0.0, std::min(demand, store));
        store -= taken;
        return taken;
    };
    for (int r = firstRow; r <= lastRow; ++r)
        for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c) {
            if (!Computed(r, c)) {
                for (int k = 0; k <= L; ++k) realTranspiration[k].grid[r][c] = nodata;
                continue;
            }
            // A fully glacierized cell has no soil share that could give water, so its soil
            // moisture stays as it is.
            if (GlacierFraction(r, c) >= 1.0) continue;
            // Decided once per cell, so all layers draw on the same store even if the pond falls
            // to 1 or less on the way. LakeCell comes first because it also checks that ponding is
            // linked.
            const bool lakeWater = lake.flag != 0 && LakeCell(r, c) && ponding[r][c] > 1.0;
            const double capacity = soilCapacity[r][c];
            double& theta = soilMoisture[r][c];
            double water = capacity > 0.0 ? theta * capacity : 0.0;  // mm
            for (int k = 1; k <= L; ++k) {
                if (!LanduseValid(k, r, c)) continue;
                // Below a relative moisture of 0.6 the demand falls linearly: theta = 0.3 halves
                // it, 0.6 and more leave it whole. theta is written back only after the last
                // layer, so all layers see the same reduction.
                const double demand = std::min(1.0, theta / 0.6) * potentialTranspiration[k].grid[r][c];
                realTranspiration[k].grid[r][c] += lakeWater ? take(demand, ponding[r][c]) : take(demand, water);
            }
            // The soil evaporation gets only what the layers left in the store; over lake water
            // none is taken here.
            if (!lakeWater) realEvaporation.grid[r][c] += take(potentialEvaporation.grid[r][c], water);
            // Turns the mm left back into relative moisture; the test avoids a division by zero
            // and leaves theta alone where there is no capacity.
            if (capacity > 0.0) theta = water / capacity;
        }
    TotalRealET();
}
