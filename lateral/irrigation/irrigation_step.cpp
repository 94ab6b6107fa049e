/*
 * Computes one irrigation step over the raster in three passes that share the amounts grid. The
 * first sets each cell's demand and sums it per subbasin; AllocateSurfaceWater then turns those
 * sums into reservoir shares and supply ratios. On a shortage the second pass scales the
 * surface-water cells and rebuilds their sums. The last pass mixes the tracers and adds the final
 * amounts to the precipitation, so it must come after the cut-back.
 */
#include "lateral/irrigation/irrigation_step.h"

#include "setup/tables/irrigation_table.h"

namespace irrigation {

namespace {

double CellWeight(const Raster& raster, int r, int c)
{
    if (!raster.weight) return 1.0;
    const double w = raster.weight[r][c];
    return w > -9999.0 ? w : 1.0;  // a nodata weight counts as 1, as the statistics do
}

// One cell of weight 1 added to record z with the value amount.
void Add(ZoneRecord* records, int z, double amount, double cellWeight)
{
    // n counts cells while RelCellSum adds weights, and the mean is sx / RelCellSum. Amounts of 4
    // and 2 mm with weights 1 and 0.5 give 5 / 1.5 = 3.33 mm.
    records[z].n += 1.0;
    records[z].sx += amount * cellWeight;
    records[z].RelCellSum += cellWeight;
}

int CountOf(const IrrigationEntry* table) { return table ? table[0].code : 0; }

// Entry of the cell's code, null for none.
const IrrigationEntry* EntryOf(const IrrigationEntry* table, double code)
{
    // The cast drops the fraction, so 3.7 selects entry 3. Zero, negative codes such as -9999 and
    // codes above the count give null.
    const int e = static_cast<int>(code);
    return e > 0 && e <= CountOf(table) ? &table[e] : nullptr;
}

int ZoneIndex(const Raster& raster, int r, int c)
{
    return raster.zoneIndexOfCode[static_cast<int>(raster.zone[r][c])];
}

}  // namespace

void ClearSums(ZoneRecord* records, int n)
{
    for (int i = 0; i <= n; ++i) records[i].n = records[i].sx = records[i].RelCellSum = 0.0;
}

void IrrigationPass(const Raster& raster, const CellGrids& grids, const IrrigationEntry* table,
                    const StepDate& step, ZoneRecord* groundwater, ZoneRecord* surface,
                    const SurfaceWaterLinks& links, std::vector<TracerGrids>& tracers)
{
    const int n = links.n;
    ClearSums(groundwater, n);
    ClearSums(surface, n);
    for (TracerGrids& tracer : tracers) ClearSums(tracer.records, n);

    // Demand of every cell and its statistics.
    for (int r = 1; r <= raster.nrows; ++r)
        for (int c = raster.ranges[r][0]; c <= raster.ranges[r][1]; ++c) {
            // Enters as last step's amount, which CellDemand receives as previous, and is
            // overwritten with this step's; the grid must therefore survive between steps.
            double& A = grids.amounts[r][c];
            if (!(raster.zone[r][c] > raster.nodata)) {
                A = raster.nodata;
                continue;
            }
            const int z = ZoneIndex(raster, r, c);
            const double W = CellWeight(raster, r, c);
            const IrrigationEntry* entry = EntryOf(table, grids.codes[r][c]);
            if (!entry || entry->method <= 0) {
                A = 0.0;
                // Zeros are added on purpose: they bring in the cell's weight, so the mean covers
                // dry cells too. One cell with 10 mm among four of equal weight is a demand of 2.5
                // mm.
                Add(groundwater, z, 0.0, W);
                Add(surface, z, 0.0, W);
                continue;
            }
            CellSoil soil;
            soil.SB = grids.SB[r][c];
            soil.LOW = grids.LOW[r][c];
            soil.HIGH = grids.HIGH[r][c];
            soil.rootDepth = grids.rootDepth[r][c];
            soil.etrToEtp = grids.etrToEtp[r][c];
            const OriginSplit split =
                SplitByOrigin(entry->origin, CellDemand(*entry, A, soil, step), grids.maxPumping[r][c]);
            A = split.amount;
            if (!split.counted) continue;
            Add(groundwater, z, split.groundwater, W);
            Add(surface, z, split.surfaceWater, W);
        }

    // Reservoirs, rivers and the supply ratio of every subbasin.
    const Allocation allocation = AllocateSurfaceWater(surface, links, step.dt);
    const std::vector<double>& g = allocation.reservoirShare;

    // Cut-back of the surface water on a shortage; groundwater cells keep theirs.
    if (allocation.shortage) {
        // The demands are saved first, because the next call wipes the sums they are derived from.
        std::vector<double> demand(n + 1, 0.0);
        for (int i = 1; i <= n; ++i) demand[i] = SubbasinDemand(surface[i]);
        // Starting at record 1 with n - 1 clears records 1..n and leaves record 0 alone.
        ClearSums(surface + 1, n - 1);
        for (int r = 1; r <= raster.nrows; ++r)
            for (int c = raster.ranges[r][0]; c <= raster.ranges[r][1]; ++c) {
                if (!(raster.zone[r][c] > 0.0)) continue;
                const int z = ZoneIndex(raster, r, c);
                const IrrigationEntry* entry = EntryOf(table, grids.codes[r][c]);
                const bool irrigated = entry && entry->method > 0;
                const int origin = irrigated ? entry->origin : 0;
                // The cells count as in the demand pass: without code or from groundwater
                // with 0, other origins not at all.
                if (irrigated && origin != kGroundwater && origin != kSurfaceWater) continue;
                double& A = grids.amounts[r][c];
                // maxirrig[z] already holds the supply ratio here. With a demand of 10 mm, 4 mm
                // from reservoirs and a ratio of 0.5 the factor is (4 + 0.5 * 6) / 10 = 0.7, so a
                // cell with 20 mm keeps 14.
                if (origin == kSurfaceWater)
                    A *= ShortageFactor(demand[z], g[z], links.maxirrig[z]);
                Add(surface, z, origin == kSurfaceWater ? A : 0.0, CellWeight(raster, r, c));
            }
    }
    // From here on routing's array holds the reservoir water used instead of the water available,
    // which the allocation had to read before.
    for (int i = 1; i <= n; ++i) links.maxirrigFromReservoirs[i] = g[i];

    // Tracers and the water added to the precipitation.
    for (int r = 1; r <= raster.nrows; ++r)
        for (int c = raster.ranges[r][0]; c <= raster.ranges[r][1]; ++c) {
            if (!(raster.zone[r][c] > 0.0)) continue;
            const int e = static_cast<int>(grids.codes[r][c]);
            // Negative codes and codes above the count got an amount of 0 in the first pass, so
            // skipping them leaves the precipitation right.
            if (e < 0 || e > CountOf(table)) continue;
            const IrrigationEntry* entry = e > 0 ? &table[e] : nullptr;
            const int origin = entry ? entry->origin : 0;
            const double A = grids.amounts[r][c];
            const double P = grids.precipitation[r][c];
            if (!tracers.empty()) {
                const int z = ZoneIndex(raster, r, c);
                const double W = CellWeight(raster, r, c);
                for (TracerGrids& tracer : tracers) {
                    const double river = tracer.river ? tracer.river[z] : 0.0;
                    const double source = origin == kGroundwater ? tracer.soil[r][c] : river;
                    double& H = tracer.flux[r][c];
                    H = MixedConcentration(origin, P, A, tracer.input[r][c], source, H);
                    // Weighted by water, so sx / RelCellSum is a mean concentration: 2 in 10 mm
                    // and 5 in 30 mm give 170 / 40 = 4.25. Here n adds up water, not cells.
                    tracer.records[z].sx += H * W * (A + P);
                    tracer.records[z].n += P + A;
                    tracer.records[z].RelCellSum += (P + A) * W;
                }
            }
            // Done last, since the mixing needs the precipitation without irrigation water.
            grids.precipitation[r][c] = P + A;
        }
}

}  // namespace irrigation
