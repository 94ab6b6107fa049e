/*
 * Decays tracer concentrations in place and mixes each cell's stored water with the volumes
 * exchanged during a sub-step. Mixing takes the volumes from heads and transmissivities and the
 * upstream side from the sign of the flows and leakages, so all of these must belong to the same
 * sub-step. Results go to a separate grid, so neighbours still see the concentrations from before
 * the mixing, whatever the order of the rows.
 */
#include "lateral/groundwater/gw_tracers.h"

#include <algorithm>

namespace {

bool Computed(const GwCellSelection& cells, int r, int c)
{
    return cells.ValidZone(r, c) && cells.Own(r, c) && cells.Glacier(r, c) < 1.0;
}

}  // namespace

// The factor is applied in place, so a second call in the same sub-step would decay the tracer
// twice.
void DecayTracerRow(const GwCellSelection& cells, double** concentration, double factor, int r)
{
    for (int c = cells.columnRange[r][0]; c <= cells.columnRange[r][1]; ++c)
        if (Computed(cells, r, c)) concentration[r][c] *= factor;
}

void MixTracerRow(const GwCellSelection& cells, const GwLayerView& layer, double dt,
                  const GwTracerLayer& tracer, double** weights, const int* zoneIndex, ZonalStatistic* statistic,
                  int r)
{
    const double nodata = cells.nodata;
    double** h = layer.heads;
    double** conc = tracer.own;
    for (int c = cells.columnRange[r][0]; c <= cells.columnRange[r][1]; ++c) {
        if (!Computed(cells, r, c)) continue;
        const double dx = cells.Dx(r, c), dy = cells.Dy(r, c), area = dx * dy;
        const double hc = h[r][c], h0 = layer.oldHeads[r][c], own = conc[r][c];
        const double top = layer.upperLimit[r][c], b = layer.thickness[r][c];
        // With top 100 m and b 20 m, a start head of 95 m leaves 15 m saturated; one of 75 m gives
        // -5 m, which is cut to 0 below.
        const double saturated = h0 >= top ? b : h0 - top + b;
        const double V0 = area * layer.firstStorage[r][c] * std::max(saturated, 0.0);
        double H = V0, mass = own * V0;
        // Inflow volumes [m3] with the concentration of their upstream side.
        if (r > 1 && cells.ValidZone(r - 1, c) && layer.flowY[r - 1][c] != nodata) {
            const double N = (h[r - 1][c] - hc) / dy * layer.ty[r - 1][c] * dx * dt;
            H += N;
            // A positive flow from the northern row enters with that row's concentration;
            // otherwise the water leaves with the cell's own.
            mass += N * (layer.flowY[r - 1][c] > 0.0 ? conc[r - 1][c] : own);
        }
        if (c < cells.ncols && cells.ValidZone(r, c + 1) && layer.flowX[r][c] != nodata) {
            const double E = -(hc - h[r][c + 1]) / dx * layer.tx[r][c] * dy * dt;
            H += E;
            mass += E * (layer.flowX[r][c] > 0.0 ? own : conc[r][c + 1]);
        }
        if (r < cells.nrows && cells.ValidZone(r + 1, c) && layer.flowY[r][c] != nodata) {
            const double S = -(hc - h[r + 1][c]) / dy * layer.ty[r][c] * dx * dt;
            H += S;
            mass += S * (layer.flowY[r][c] > 0.0 ? own : conc[r + 1][c]);
        }
        if (c > 1 && cells.ValidZone(r, c - 1) && layer.flowX[r][c - 1] != nodata) {
            const double W = (h[r][c - 1] - hc) / dx * layer.tx[r][c - 1] * dy * dt;
            H += W;
            mass += W * (layer.flowX[r][c - 1] > 0.0 ? conc[r][c - 1] : own);
        }
        if (layer.leakageAbove && tracer.above) {
            // Negative leakage means water sinking from the layer above, which makes U a gain.
            const double U = -layer.leakageAbove[r][c] * area * dt;
            H += U;
            mass += U * (layer.leakageAbove[r][c] < 0.0 ? tracer.above[r][c] : own);
        }
        if (layer.leakageBelow && tracer.below) {
            const double D = layer.leakageBelow[r][c] * area * dt;
            H += D;
            mass += D * (layer.leakageBelow[r][c] < 0.0 ? own : tracer.below[r][c]);
        }
        // 100 m3 at concentration 2 with an inflow of 50 m3 at 5 give 450 / 150 = 3.
        const double mixed = H > 0.0 ? mass / H : 0.0;
        tracer.mixed[r][c] = mixed;
        if (!statistic) continue;
        const int zone = zoneIndex[static_cast<int>(cells.zone[r][c])];
        if (weights) {
            const double w = weights[r][c];
            // With w 0.5, H 150 and mixed 3 the record receives 75, 1.5 and 0.5.
            statistic->AddRecord(r, c, zone, w * H, mixed * w, w);
        } else {
            statistic->AddRecord(r, c, zone, H, mixed, H);
        }
    }
}
