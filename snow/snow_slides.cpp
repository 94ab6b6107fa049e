// Gravitational snow slides over the whole raster, in the order of descending elevation.
#include "snow/snow_slides.h"

namespace {

// Shares toward north, west, east and south, and the neighbours' offsets.
constexpr int RowStep[4] = {-1, 0, 0, 1};
constexpr int ColumnStep[4] = {0, -1, 1, 0};

double GlacierShare(const SlideGrids& g, int r, int c)
{
    if (!g.glacierFraction || !g.glacierTotal) return 0.0;
    const double w = g.glacierFraction[r][c];
    return w > 1.0 ? 1.0 : (w < 0.0 ? 0.0 : w);
}

// Removes the share f of a storage, keeping its liquid share; returns the removed depth.
double TakeShare(double& total, double& liquid, double& solid, double f)
{
    const double before = total;
    const double after = before - f * before;
    liquid = liquid / before * after;
    solid = after - liquid;
    total = after;
    return before * f;
}

// Adds depth to a storage, keeping its liquid share; an empty storage takes it all as solid.
void AddDepth(double& total, double& liquid, double& solid, double depth)
{
    if (total > 0.0) {
        const double after = total + depth;
        liquid = liquid / total * after;
        solid = after - liquid;
        total = after;
    } else {
        liquid = 0.0;
        total = depth;
        solid = depth;
    }
}

}  // namespace

void SnowSlides(const SlideGrids& g, const SlideParameters& p)
{
    const int nrows = p.nrows, ncols = p.ncols;
    const double nodata = p.nodata;
    for (int r = 1; r <= nrows; ++r)
        for (int c = 1; c <= ncols; ++c) {
            const double value = g.zone[r][c] == nodata ? nodata : 0.0;
            g.inputMass[r][c] = value;
            g.mobileMass[r][c] = value;
            g.deposition[r][c] = value;
        }

    const bool glacierPart = g.glacierFraction && g.glacierTotal;
    const double f = p.slideMassFrac;
    for (int orderR = 1; orderR <= nrows; ++orderR)
        for (int orderC = 1; orderC <= ncols; ++orderC) {
            if (g.zone[orderR][orderC] == nodata) continue;
            const int r = static_cast<int>(g.orderRow[orderR][orderC]);
            const int c = static_cast<int>(g.orderColumn[orderR][orderC]);
            const double zone = g.zone[r][c];
            const double w = GlacierShare(g, r, c);

            double share[4] = {};
            double sum = 0.0;
            for (int k = 0; k < 4; ++k) {
                const int nr = r + RowStep[k], nc = c + ColumnStep[k];
                if (nr < 1 || nr > nrows || nc < 1 || nc > ncols) continue;
                if (g.zone[nr][nc] == nodata || g.zone[nr][nc] != zone) continue;
                share[k] = g.fraction[k][r][c];
                sum += share[k];
            }
            if (sum > 0.0)
                for (double& s : share) s /= sum;

            double& T = g.total[r][c];
            const bool glacierSnow = glacierPart && g.glacierTotal[r][c] > 0.0;
            if ((T > 0.0 || glacierSnow) && g.slope[r][c] >= p.minSlideSlope) {
                if (w < 1.0 && T > 0.0)
                    g.inputMass[r][c] = TakeShare(T, g.liquid[r][c], g.solid[r][c], f) * (1.0 - w);
                if (glacierSnow && w > 0.0)
                    g.inputMass[r][c] +=
                        TakeShare(g.glacierTotal[r][c], g.glacierLiquid[r][c], g.glacierSolid[r][c], f) * w;
            }
            const double moving = g.inputMass[r][c] + g.mobileMass[r][c];
            if (!(sum > 0.0)) {
                g.mobileMass[r][c] = moving;
                continue;
            }
            g.mobileMass[r][c] = 0.0;
            for (int k = 0; k < 4; ++k) {
                const double part = share[k] * moving;
                if (!(part > 0.0)) continue;
                // share[k] > 0 only for a neighbour inside the raster and in the same zone.
                const int nr = r + RowStep[k], nc = c + ColumnStep[k];
                const double d = g.deposition[nr][nc] + part;
                const double capacity = g.maxDeposition[nr][nc];
                if (capacity >= d) {
                    g.deposition[nr][nc] = d;
                } else {
                    g.mobileMass[nr][nc] += d - capacity;
                    g.deposition[nr][nc] = capacity;
                }
            }
        }

    for (int r = 1; r <= nrows; ++r)
        for (int c = 1; c <= ncols; ++c) {
            if (g.zone[r][c] == nodata) continue;
            const double D = g.deposition[r][c] + g.mobileMass[r][c];
            const double w = GlacierShare(g, r, c);
            if (w < 1.0) AddDepth(g.total[r][c], g.liquid[r][c], g.solid[r][c], D);
            if (w > 0.0) AddDepth(g.glacierTotal[r][c], g.glacierLiquid[r][c], g.glacierSolid[r][c], D);
        }
}
