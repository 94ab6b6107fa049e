// The glacier cell scans of process 0: recount and new glacier cells, and glacier growth.
#include "snow/glacier/glacier_scans.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double SquareMetresPerKm2 = 1e6;
constexpr double FirnFreeLimit = 1e-4;  // mm: a neighbour with less firn counts as firn-free

// Neighbours in the order a new glacier cell looks for a code: above, right, below, left, then
// above right, below right, below left, above left.
constexpr int NeighbourRow[8] = {-1, 0, 1, 0, -1, 1, 1, -1};
constexpr int NeighbourColumn[8] = {0, 1, 0, -1, 1, 1, -1, -1};

bool Inside(const GlacierRaster& raster, int i, int j)
{
    return i >= 1 && i <= raster.nrows && j >= 1 && j <= raster.ncols;
}

// The code of the first neighbour of (i, j) in the same subbasin that names a glacier, else 0.
int NeighbourCode(const GlacierRaster& raster, int i, int j)
{
    for (int k = 0; k < 8; ++k) {
        const int ni = i + NeighbourRow[k], nj = j + NeighbourColumn[k];
        if (!Inside(raster, ni, nj)) continue;
        const double c = raster.codes[ni][nj];
        if (c > 0.0 && raster.subbasin[ni][nj] == raster.subbasin[i][j]) return static_cast<int>(c);
    }
    return 0;
}

// The first of the four direct neighbours (above, right, below, left) of (i, j) through which
// the cell borders glacier g: same subbasin, fully glacierized, g's code; with firnFree only
// neighbours with less than FirnFreeLimit of firn count. Null when there is none.
const double* BorderingNeighbourFirn(const GlacierRaster& raster, const Glacier& g, int i, int j,
                                     bool firnFree)
{
    for (int k = 0; k < 4; ++k) {
        const int ni = i + NeighbourRow[k], nj = j + NeighbourColumn[k];
        if (!Inside(raster, ni, nj)) continue;
        if (raster.subbasin[ni][nj] != raster.subbasin[i][j] || raster.fraction[ni][nj] != 1.0 ||
            !(raster.codes[ni][nj] > 0.0) || static_cast<int>(raster.codes[ni][nj]) != g.code)
            continue;
        const double* firn = &raster.firnTotal[ni][nj];
        if (firnFree && !(*firn < FirnFreeLimit)) continue;
        return firn;
    }
    return nullptr;
}

// One growth stage: the cells of fraction 0 (or 0 and less) with a negative code (or any code)
// that border g take g's code with fraction 0; without the firn condition they take the firn
// of the first bordering neighbour, spread over the levels. Returns the number of cells taken.
long GrowStage(const GlacierRaster& raster, Glacier& g, bool andBelowZero, bool anyCode)
{
    long taken = 0;
    const bool firnFree = !anyCode;
    for (int i = 1; i <= raster.nrows; ++i)
        for (int j = raster.columnRange[i][0]; j <= raster.columnRange[i][1]; ++j) {
            if (!raster.RasterCell(i, j)) continue;
            double& f = raster.fraction[i][j];
            double& c = raster.codes[i][j];
            if (!(andBelowZero ? f <= 0.0 : f == 0.0) || (!anyCode && !(c < 0.0))) continue;
            const double* neighbourFirn = BorderingNeighbourFirn(raster, g, i, j, firnFree);
            if (!neighbourFirn) continue;
            const double F = firnFree ? 0.0 : *neighbourFirn;
            raster.firnTotal[i][j] = F;
            // Every level takes the share of one level, level 0 included; with no level but
            // level 0, that level takes the whole firn.
            const double level = raster.firnLevels > 0 ? F / raster.firnLevels : F;
            for (int k = 0; k <= raster.firnLevels; ++k) raster.firnStack[i][j][k] = level;
            f = 0.0;
            c = g.code;
            g.AssignCellToBand(&f, &c, raster.elevation[i][j]);
            ++taken;
        }
    return taken;
}

}  // namespace

void AddNewGlacierArea(Glacier& g, double area)
{
    if (!(g.volume > 0.0)) return;
    const double A = std::max(g.oldArea + area, 0.0);
    const double dV = g.VAscaling * std::pow(A, g.VAexponent) - g.oldVolume;
    g.oldVolume += dV;
    g.volume += dV;
    g.oldArea += area;
}

void ScanGlacierCells(GlacierList& list, const GlacierRaster& raster, int code, bool fullRange,
                      double relSizeNewGlacier)
{
    const double cellArea = raster.cellSize * raster.cellSize;  // m2
    const double newArea = cellArea / SquareMetresPerKm2 * relSizeNewGlacier;
    for (int i = 1; i <= raster.nrows; ++i)
        for (int j = raster.columnRange[i][0]; j <= raster.columnRange[i][1]; ++j) {
            if (!raster.RasterCell(i, j)) continue;
            double& c = raster.codes[i][j];
            double& f = raster.fraction[i][j];
            const double elevation = raster.elevation[i][j];
            // Codes below -1 and code 0 mark no glacier.
            if (!(c >= -1.0) || (c != -1.0 && !(c >= 1.0))) continue;
            if (Glacier* g = list.Find(c)) {
                if (code >= 0 && g->code != code) continue;
                if (f == raster.nodata) {
                    raster.codesOld[i][j] = c;
                    f = relSizeNewGlacier;
                    g->AddCell(fullRange, f, elevation, cellArea);
                    AddNewGlacierArea(*g, newArea);
                } else {
                    g->AddCell(fullRange, f, elevation, cellArea);
                }
                continue;
            }
            if (c == -1.0) {
                const int neighbour = NeighbourCode(raster, i, j);
                c = neighbour > 0 ? neighbour : list.LargestCode() + 1;
            }
            raster.codesOld[i][j] = c;
            f = relSizeNewGlacier;
            Glacier* g = list.Find(c);
            if (!g) g = &list.Append(static_cast<int>(c), static_cast<int>(raster.subbasin[i][j]), raster.cellSize);
            AddNewGlacierArea(*g, newArea);
            g->AddCell(raster.firnTotal[i][j] == 0.0, relSizeNewGlacier, elevation, cellArea);
        }
}

void GrowGlacierCells(GlacierList& list, const GlacierRaster& raster, int code)
{
    Glacier* g = list.Find(code);
    if (!g) return;
    g->ResetBands();
    GrowStage(raster, *g, false, false);
    if (g->assignedCells != 0) return;
    const long stageTwo = GrowStage(raster, *g, false, true);
    if (g->assignedCells != 0) return;
    if (stageTwo == 0) GrowStage(raster, *g, true, false);
    if (g->assignedCells != 0) return;
    GrowStage(raster, *g, true, true);
}
