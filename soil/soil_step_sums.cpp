// The files of the soil model's flux grids with sub-steps: each holds the whole step, the sum
// of the step's sub-steps (mm per step), while the grid itself holds the sub-step just computed
// for the modules that run in the sub-steps after the soil. With the groundwater model the
// base-flow grid holds the rate its lateral flow hands to the soil (m/s, taken in the next
// sub-step): its file holds the mean rate of the step's sub-steps, the water of the whole step
// per second of the step.
#include <algorithm>
#include <utility>

#include "framework/parallel_rows.h"
#include "soil/soil_module.h"

// The values a row of the sums holds: columns 0..ncols + 1, wider than any range of a row.
std::size_t SoilModule::RowStride() const
{
    return static_cast<std::size_t>(ncols) + 2;
}

// A sub-step's fluxes once every module of the sub-step is done with them (at the start of the
// next sub-step, or at the end of the step for the last): the first sub-step of a step starts
// the sums, the later ones add to them. A cell holding nodata in a sub-step keeps nodata.
void SoilModule::AddToStepSums(bool first)
{
    if (subStepCount <= 1) return;
    if (stepSumGrids.empty()) {
        SoilGrids& g = grids;
        for (SoilGrid* flux :
             {&g.directflow, &g.interflow, &g.drainageFlow, &g.macroporeInfiltration, &g.groundwaterRecharge,
              &g.percolation, &g.capillaryUprise, &g.infiltrationExcess, &g.totalInfiltration,
              &g.riverInfiltration, &g.riverExfiltration})
            if (flux->grid && !flux->stack) stepSumGrids.push_back(flux);
        stepSumScale.assign(stepSumGrids.size(), 1.0);
        if (g.baseflow.grid) {
            stepSumGrids.push_back(&g.baseflow);
            stepSumScale.push_back(groundwaterSwitch ? 1.0 / subStepCount : 1.0);
        }
        const int rows = std::max(0, lastRow - firstRow + 1);  // a process may hold no rows
        stepSums.assign(stepSumGrids.size(), std::vector<double>(static_cast<std::size_t>(rows) * RowStride(), 0.0));
    }
    parallel_rows::ForEachRow(firstRow, lastRow, true, [&](int r) {
        const std::size_t row = static_cast<std::size_t>(r - firstRow) * RowStride();
        for (std::size_t i = 0; i < stepSumGrids.size(); ++i) {
            const double* value = stepSumGrids[i]->grid[r];
            double* sum = stepSums[i].data() + row;
            for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c) {
                if (!OwnCell(r, c)) continue;
                if (first || value[c] == nodata || sum[c] == nodata)
                    sum[c] = value[c];
                else
                    sum[c] += value[c];
            }
        }
    });
}

// Exchanges the sums and the grids' values of the own cells: before the output of the step
// (intoGrids) the grids hold the sums (a rate their mean), after it again the last sub-step.
void SoilModule::SwapStepSums(bool intoGrids)
{
    if (subStepCount <= 1 || stepSumGrids.empty()) return;
    parallel_rows::ForEachRow(firstRow, lastRow, true, [&](int r) {
        const std::size_t row = static_cast<std::size_t>(r - firstRow) * RowStride();
        for (std::size_t i = 0; i < stepSumGrids.size(); ++i) {
            double* value = stepSumGrids[i]->grid[r];
            double* sum = stepSums[i].data() + row;
            const double scale = intoGrids ? stepSumScale[i] : 1.0;
            for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c) {
                if (!OwnCell(r, c)) continue;
                std::swap(value[c], sum[c]);
                if (value[c] != nodata) value[c] *= scale;
            }
        }
    });
}
