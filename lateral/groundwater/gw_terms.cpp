/*
 * Computes, row by row, the terms that surround the head solution of a layer: leakage and
 * transmissivities from the heads before it, flows and the balance error from the heads after it.
 * Each edge between two cells is stored once, with its western or northern cell, so the balance of
 * row r also reads the transmissivities of row r - 1 and needs them finished. Only own cells of
 * row r are written, while heads of neighbouring rows are read and must be current.
 */
#include "lateral/groundwater/gw_terms.h"

#include "lateral/groundwater/gw_cell.h"

namespace {

// A cell with a glacier share of 1.0 or more drops out like one without a valid zone. The passes
// test Own beforehand, so that cells of other processes are not overwritten with 0.
bool Computed(const GwCellSelection& cells, int r, int c)
{
    return cells.ValidZone(r, c) && cells.Own(r, c) && cells.Glacier(r, c) < 1.0;
}

// A frozen-soil grid takes precedence: once it is given, the thaw depth is not consulted, even
// where the frozen value is nodata and v comes back unchanged.
double Reduced(const GwThicknessReduction* reduction, double v, int r, int c, double nodata)
{
    if (!reduction) return v;
    if (reduction->frozenSoil) {
        const double f = reduction->frozenSoil[r][c];
        return f > nodata ? gw_cell::FrozenReducedThickness(v, f, reduction->frozenDepthScaling)
                          : v;
    }
    if (reduction->thawDepth) {
        const double t = reduction->thawDepth[r][c];
        return t > nodata ? gw_cell::ThawReducedThickness(v, t) : v;
    }
    return v;
}

double Positive(double T) { return T > 0.0 ? T : 0.0; }

}  // namespace

void ComputeLeakageRow(const GwCellSelection& cells, const GwLayerView& upper,
                       const GwLayerView& lower, double** kolmation, double** leakage, int r)
{
    for (int c = cells.columnRange[r][0]; c <= cells.columnRange[r][1]; ++c) {
        if (!cells.Own(r, c)) continue;
        // Own cells that are not computed get 0 instead of keeping an old value, so the balance
        // can add the grid without testing for a marker.
        leakage[r][c] = Computed(cells, r, c)
                            ? gw_cell::Leakage(upper.heads[r][c], lower.heads[r][c],
                                               lower.upperLimit[r][c], kolmation[r][c])
                            : 0.0;
    }
}

// tx[r][c] belongs to the edge between columns c and c + 1, ty[r][c] to the edge between rows r
// and r + 1; a cell's western and northern edges are found at its neighbours.
void ComputeTransmissivitiesRow(const GwCellSelection& cells, const GwLayerView& layer,
                                const GwThicknessReduction* reduction, int r)
{
    const double nodata = cells.nodata;
    // Cell transmissivity of (rn, cn) in one direction with conductivity K.
    auto cellT = [&](int rn, int cn, double K) {
        const double full = layer.thickness[rn][cn];
        return gw_cell::CellTransmissivity(K, layer.heads[rn][cn], layer.upperLimit[rn][cn], full,
                                           Reduced(reduction, full, rn, cn, nodata),
                                           cells.Glacier(rn, cn));
    };
    for (int c = cells.columnRange[r][0]; c <= cells.columnRange[r][1]; ++c) {
        if (!cells.Own(r, c)) continue;
        if (!Computed(cells, r, c)) {
            layer.tx[r][c] = layer.ty[r][c] = 0.0;
            continue;
        }
        const double g = cells.Glacier(r, c);
        const double h = layer.heads[r][c];
        // The column bound is tested first because c + 1 does not exist at the eastern border.
        // With flowControl 3 an edge counts only within one zone.
        const bool eastCounts = c < cells.ncols && cells.ValidZone(r, c + 1) &&
                                (cells.flowControl != 3 || cells.zone[r][c + 1] == cells.zone[r][c]);
        gw_cell::PairSide self{cellT(r, c, layer.kx[r][c]), h, layer.kx[r][c], g};
        gw_cell::PairSide east{0.0, 0.0, 0.0, 0.0};
        if (eastCounts) {
            const bool open = cells.Glacier(r, c + 1) < 1.0;
            east = {open ? cellT(r, c + 1, layer.kx[r][c + 1]) : 0.0, layer.heads[r][c + 1],
                    layer.kx[r][c + 1], cells.Glacier(r, c + 1)};
        }
        layer.tx[r][c] = gw_cell::PairTransmissivity(self, east, eastCounts);

        const bool southCounts = r < cells.nrows && cells.ValidZone(r + 1, c) &&
                                 (cells.flowControl != 3 || cells.zone[r + 1][c] == cells.zone[r][c]);
        self = {cellT(r, c, layer.ky[r][c]), h, layer.ky[r][c], g};
        gw_cell::PairSide south{0.0, 0.0, 0.0, 0.0};
        if (southCounts) {
            const bool open = cells.Glacier(r + 1, c) < 1.0;
            south = {open ? cellT(r + 1, c, layer.ky[r + 1][c]) : 0.0, layer.heads[r + 1][c],
                     layer.ky[r + 1][c], cells.Glacier(r + 1, c)};
        }
        layer.ty[r][c] = gw_cell::PairTransmissivity(self, south, southCounts);
    }
}

// Positive flow runs east or south: heads of 10.0 and 9.5 m, kx 1e-4 m/s and Dx 50 m give 0.5 *
// 1e-4 / 50 = 1e-6 m/s.
void ComputeFlowsRow(const GwCellSelection& cells, const GwLayerView& layer, int r)
{
    const double nodata = cells.nodata;
    for (int c = cells.columnRange[r][0]; c <= cells.columnRange[r][1]; ++c) {
        if (!cells.Own(r, c)) continue;
        if (!Computed(cells, r, c)) {
            layer.flowX[r][c] = layer.flowY[r][c] = 0.0;
            continue;
        }
        const double h = layer.heads[r][c];
        // The grid border and a fully glaciated neighbour give 0, an invalid neighbour gives
        // nodata; MixTracerRow skips edges marked nodata.
        if (c >= cells.ncols)
            layer.flowX[r][c] = 0.0;
        else if (!cells.ValidZone(r, c + 1))
            layer.flowX[r][c] = nodata;
        else if (cells.Glacier(r, c + 1) >= 1.0)
            layer.flowX[r][c] = 0.0;
        else
            layer.flowX[r][c] = (h - layer.heads[r][c + 1]) * layer.kx[r][c] / cells.Dx(r, c);
        if (r >= cells.nrows)
            layer.flowY[r][c] = 0.0;
        else if (!cells.ValidZone(r + 1, c))
            layer.flowY[r][c] = nodata;
        else if (cells.Glacier(r + 1, c) >= 1.0)
            layer.flowY[r][c] = 0.0;
        else
            layer.flowY[r][c] = (h - layer.heads[r + 1][c]) * layer.ky[r][c] / cells.Dy(r, c);
    }
}

void ComputeBalanceRow(const GwCellSelection& cells, const GwLayerView& layer, double dt, int r)
{
    const double nodata = cells.nodata;
    double** h = layer.heads;
    for (int c = cells.columnRange[r][0]; c <= cells.columnRange[r][1]; ++c) {
        if (!cells.Own(r, c)) continue;
        if (!Computed(cells, r, c)) {
            layer.balance[r][c] = 0.0;
            continue;
        }
        const double dx = cells.Dx(r, c), dy = cells.Dy(r, c), area = dx * dy;
        const double hc = h[r][c];
        // Inflow volumes of the sub-step [m3] from the four neighbours, the layers and the
        // fixed inflow.
        double inflow = 0.0;
        // A northern head 0.2 m higher, dx = dy = 100 m, ty 0.01 m2/s and dt 3600 s bring 0.2 /
        // 100 * 0.01 * 100 * 3600 = 7.2 m3.
        if (r > 1 && cells.ValidZone(r - 1, c))
            inflow += (h[r - 1][c] - hc) / dy * Positive(layer.ty[r - 1][c]) * dx * dt;
        if (c < cells.ncols && cells.ValidZone(r, c + 1))
            inflow -= (hc - h[r][c + 1]) / dx * Positive(layer.tx[r][c]) * dy * dt;
        if (r < cells.nrows && cells.ValidZone(r + 1, c))
            inflow -= (hc - h[r + 1][c]) / dy * Positive(layer.ty[r][c]) * dx * dt;
        if (c > 1 && cells.ValidZone(r, c - 1))
            inflow += (h[r][c - 1] - hc) / dx * Positive(layer.tx[r][c - 1]) * dy * dt;
        // Leakage counts upward, so the flux through the top leaves this cell and the flux through
        // the bottom enters it.
        if (layer.leakageAbove) inflow -= layer.leakageAbove[r][c] * area * dt;
        if (layer.leakageBelow) inflow += layer.leakageBelow[r][c] * area * dt;
        const double q = layer.fixedFlux[r][c];
        if (q > nodata) inflow += q * area * dt;
        const double h0 = layer.oldHeads[r][c];
        // The coefficient follows the start head, as in SorSweepRow, so a head that crosses the
        // upper limit during the sub-step does not switch it.
        const double S = gw_cell::StorageCoefficient(h0, layer.upperLimit[r][c],
                                                     layer.storage[r][c], layer.firstStorage[r][c]);
        layer.balance[r][c] = gw_cell::BalanceError(hc, h0, S, inflow, area);
    }
}
