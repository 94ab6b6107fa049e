/*
 * Advances the groundwater heads of a stack of layers by one sub-step. RunSubStep drives the
 * phases in a fixed order: leakage, start heads, transmissivities, the iteration of each layer,
 * then fluxes, baseflow and balance. Each phase runs row by row, possibly in threads, and halo
 * exchanges follow where a later phase needs cells of neighbouring processes. The start heads
 * saved at the beginning serve later to judge oscillations and to derive the baseflow.
 */
#include "lateral/groundwater/gw_substep.h"

#include <algorithm>
#include <cmath>

#include "framework/parallel_rows.h"
#include "lateral/groundwater/gw_cell.h"

void InitStepHeadsRow(const GwCellSelection& cells, const GwLayerView& layer, int i,
                      const GwSoilCoupling& soil, int r)
{
    for (int c = cells.columnRange[r][0]; c <= cells.columnRange[r][1]; ++c) {
        if (!cells.ValidZone(r, c) || !cells.Own(r, c) || cells.Glacier(r, c) >= 1.0) continue;
        // Must come before oldHeads is overwritten below: the two start heads give the change of
        // the previous sub-step, which CountOscillationsRow needs.
        layer.prevStepHeads[r][c] = layer.oldHeads[r][c];
        double start = layer.heads[r][c];
        if (i == 1) {
            const double d = soil.groundwaterDistance[r][c];
            // The distance is added, so a water table below the surface has a negative d.
            // Elevation 250 and d = -0.5 start at 249.5, and ponding is ignored; d = 0 with
            // ponding 20 starts at 250.02.
            start = soil.elevation[r][c] + d;
            // Water standing on the surface raises a full first layer.
            if (soil.ponding && std::fabs(d) < 0.001)
                start += soil.ponding[r][c] / 1000.0;
            else if (!soil.ponding && soil.surfaceStorage && soil.surfaceStorage[r][c] > 0.0 &&
                     std::fabs(d) < 0.001)
                start += soil.surfaceStorage[r][c] / 1000.0;
            layer.heads[r][c] = start;
        }
        // Deeper layers start from their current heads. Setting iterHeads to the same value means
        // that the first sweep sees no change from an earlier one.
        layer.iterHeads[r][c] = layer.oldHeads[r][c] = start;
    }
}

GwOscillations CountOscillationsRow(const GwCellSelection& cells, const GwLayerView& layer,
                                    double maxErrorAllowed, int r)
{
    GwOscillations o;
    for (int c = cells.columnRange[r][0]; c <= cells.columnRange[r][1]; ++c) {
        if (!cells.ValidZone(r, c) || !cells.Own(r, c)) continue;
        const double start = layer.oldHeads[r][c];
        const double change = layer.heads[r][c] - start;
        // Passes the change of the previous sub-step and that of this one. Start heads 10.0 and
        // then 10.4 with a final head of 10.1 give +0.4 and -0.3; if that counts as an
        // oscillation, 0.3 enters the sum and the maximum.
        if (!gw_cell::Oscillates(start - layer.prevStepHeads[r][c], change, maxErrorAllowed)) continue;
        o.count += 1.0;
        o.sum += std::fabs(change);
        o.maximum = std::max(o.maximum, std::fabs(change));
    }
    return o;
}

GwSubStepFigures RunSubStep(GwStack& stack, const GwSolveSettings& settings,
                            const GwCollectives& collectives)
{
    // Layers are numbered from 1 and entry 0 is a placeholder, so four entries mean L = 3. At
    // least one real layer is needed, because layer 1 is read unconditionally below.
    const int L = static_cast<int>(stack.layers.size()) - 1;
    const GwCellSelection& cells = stack.cells;
    const int first = stack.firstRow, last = stack.lastRow;
    const bool parallel = stack.parallel;
    GwSubStepFigures figures;
    figures.sweeps.assign(L + 1, 0);
    figures.error.assign(L + 1, 0.0);
    figures.lastSweep.assign(L + 1, SweepFigures{});
    figures.oscillations.assign(L + 1, GwOscillations{});

    // Entry i belongs to the interface between layers i and i+1, so the bottom layer has none.
    // This runs before InitStepHeadsRow replaces the heads of layer 1.
    for (int i = 1; i < L; ++i)
        parallel_rows::ForEachRow(first, last, parallel, [&](int r) {
            ComputeLeakageRow(cells, stack.layers[i], stack.layers[i + 1], stack.kolmation[i],
                              stack.leakage[i], r);
        });
    for (int i = 1; i <= L; ++i) {
        GwLayerView& layer = stack.layers[i];
        parallel_rows::ForEachRow(first, last, parallel, [&](int r) {
            InitStepHeadsRow(cells, layer, i, stack.soil, r);
        });
        // The row function writes own cells only; without the exchange the halo cells would keep
        // heads from before this initialisation.
        collectives.exchange(layer.heads);
        collectives.exchange(layer.oldHeads);
        collectives.exchange(layer.prevStepHeads);
    }
    for (int i = 1; i <= L; ++i) {
        const GwThicknessReduction* reduction = i == 1 ? &stack.reduction : nullptr;
        parallel_rows::ForEachRow(first, last, parallel, [&](int r) {
            ComputeTransmissivitiesRow(cells, stack.layers[i], reduction, r);
        });
        // A cell stores the values towards its east and south neighbours, so those towards west
        // and north lie in the neighbouring cells, which may belong to another process.
        collectives.exchange(stack.layers[i].tx);
        collectives.exchange(stack.layers[i].ty);
    }

    std::vector<SweepFigures> rowFigures;
    // Indexed by row number: rows 5..8 need 9 entries, of which 0..4 stay unused. A process
    // without rows gets an empty vector.
    std::vector<GwOscillations> rowOscillations(static_cast<std::size_t>(last >= first ? last + 1 : 0));
    for (int i = 1; i <= L; ++i) {
        GwLayerView& layer = stack.layers[i];
        double error = 0.0;
        int sweeps = 0;
        SweepFigures sweep;
        do {
            // Over-relaxation repeats until the error is within the limit or maxIter sweeps are
            // done, so the loop can end unconverged; figures.error then still shows the excess.
            // The line method makes exactly one sweep.
            ++sweeps;
            double local;
            if (settings.method == 1) {
                sweep = SorSweepRows(cells, layer, settings.sweep, first, last, parallel, rowFigures,
                                     [&] { collectives.exchange(layer.heads); }, stack.split);
                local = sweep.maxError;
            } else {
                // This method returns only the error, so sweep keeps its initial zeros and
                // lastSweep reports no relaxation factors.
                local = LineSweepRows(cells, layer, settings.sweep.dt, first, last, parallel,
                                      stack.split);
            }
            collectives.exchange(layer.heads);
            // The loop tests the combined error, not the local one, so that the processes stop
            // after the same sweep and their exchanges keep matching.
            error = collectives.maximum(local);
            // An error that is not a number does not count as converged.
        } while (settings.method == 1 && sweeps < settings.maxIter &&
                 !(error <= settings.maxErrorAllowed));
        figures.sweeps[i] = sweeps;
        figures.error[i] = error;
        figures.lastSweep[i] = sweep;
        parallel_rows::ForEachRow(first, last, parallel, [&](int r) {
            // Each row writes its own entry, so threads do not collide. Adding the entries in row
            // order afterwards keeps the rounding of the sum independent of the threads.
            rowOscillations[r] = CountOscillationsRow(cells, layer, settings.maxErrorAllowed, r);
        });
        GwOscillations& total = figures.oscillations[i];
        for (int r = first; r <= last; ++r) {
            total.count += rowOscillations[r].count;
            total.sum += rowOscillations[r].sum;
            total.maximum = std::max(total.maximum, rowOscillations[r].maximum);
        }
    }

    // The fluxes of the neighbours across a process border count in the balance and the
    // tracer mixing: their halos are exchanged.
    for (int i = 1; i <= L; ++i) {
        parallel_rows::ForEachRow(first, last, parallel,
                                  [&](int r) { ComputeFlowsRow(cells, stack.layers[i], r); });
        collectives.exchange(stack.layers[i].flowX);
        collectives.exchange(stack.layers[i].flowY);
    }

    // The first layer's change goes back to the soil model.
    const GwLayerView& top = stack.layers[1];
    const double dt = settings.sweep.dt;
    if (stack.soil.baseflow)
        parallel_rows::ForEachRow(first, last, parallel, [&](int r) {
            for (int c = cells.columnRange[r][0]; c <= cells.columnRange[r][1]; ++c) {
                if (!cells.ValidZone(r, c) || !cells.Own(r, c)) continue;
                // Positive when the head falls: a drop of 0.2 m with storage 0.1 over 100 s gives
                // 0.0002 m/s. Cells fully under glacier get 0, which also clears an older value.
                stack.soil.baseflow[r][c] =
                    cells.Glacier(r, c) < 1.0
                        ? (top.oldHeads[r][c] - top.heads[r][c]) * top.storage[r][c] / dt
                        : 0.0;
            }
        });
    for (int i = 1; i <= L; ++i)
        parallel_rows::ForEachRow(first, last, parallel,
                                  [&](int r) { ComputeBalanceRow(cells, stack.layers[i], dt, r); });
    return figures;
}
