// The yearly glacier update of process 0: volume from the mass balance, area by volume-area
// scaling, the area change spread over the elevation bands, and the mass balance of lost area
// moved onto the remaining cells.
#include "snow/glacier/glacier_update.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "framework/diagnostics_log.h"

namespace {
constexpr double PlacementTolerance = 1e-5;  // cells
// A pass that places cells and then rebuilds the bands counts once, so bands that keep leaving a
// remainder end the loop after 31 passes.
constexpr int PlacementPasses = 31;

// The elevation limits start inverted, so the first cell that widens the range replaces both. Area
// and count start from 0 because the scans add to them.
void ResetCount(Glacier& g)
{
    g.cellCount = 0;
    g.area = 0.0;
    g.maxElevation = -10000.0;
    g.minElevation = 10000.0;
}

bool Unscanned(const Glacier& g)
{
    // The exact comparison holds because 10000.0 is the literal that ResetCount assigns; change
    // both together.
    return g.minElevation == 10000.0;
}

// Recounts the glacier; one that the first scan finds no cell of is scanned again with the
// full elevation range. Then its bands are made.
void RecountWithBands(Glacier& g, const GlacierScans& scans)
{
    scans.ScanGlacierCells(g.code, false);
    if (Unscanned(g)) {
        // Clears the first scan's result so that no cell is counted twice.
        ResetCount(g);
        scans.ScanGlacierCells(g.code, true);
    }
    g.CreateElevationBands();
}

// Spreads J cells of area change over the bands of glacier l, rebuilding them when they cannot
// take it all.
void PlaceAreaChange(GlacierList& list, const GlacierRaster& raster, const GlacierScans& scans, int l,
                     double J, DiagnosticsLog* log)
{
    for (int pass = 0; pass < PlacementPasses; ++pass) {
        if (std::abs(J) <= PlacementTolerance) return;
        // Looked up by index l, which keeps naming the same glacier because the table only grows
        // at its end.
        Glacier& g = list.glacierTable[static_cast<std::size_t>(l)];
        const std::int64_t n = g.CountAllChangeableCells(J);
        // Without bands or a changeable cell there is nothing to place J on, so control goes
        // straight to the rebuild below.
        if (!g.bands.empty() && n >= 1) {
            const double d = g.CountChangeableCells(J).fraction;
            if (log)
                *log << "DEBUG: "
                     << "glacier " << g.code << ", number of cells to add: \t" << J << "\n"
                     << "number of changeable cells: \t" << static_cast<long>(n) << "\n"
                     << "fraction of cells to add per iteration: \t" << d << "[end-entry]";
            double rest = 0.0;
            // Each call returns what its bands could not take; the sum is the J that the next pass
            // tries to place.
            for (int k = 0; k < g.numElevBands; ++k) rest += g.ChangeBandsUpTo(k, d);
            J = g.numElevBands < 1 ? 0.0 : rest;
            // Skips the rebuild once the remainder is within tolerance.
            if (std::abs(J) <= PlacementTolerance) continue;
        }
        ResetCount(g);
        // Only a positive J takes in free cells. When shrinking, the glacier is just recounted and
        // its bands are made again from the cells it still has.
        if (J > 0.0) {
            if (log)
                *log << "DEBUG: "
                     << "growing the glacier..."
                     << "[end-entry]";
            scans.GrowGlacierCells(g.code);
        } else if (log) {
            *log << "DEBUG: "
                 << "shrinking the glacier..."
                 << "[end-entry]";
        }
        Glacier& again = list.glacierTable[static_cast<std::size_t>(l)];
        RecountWithBands(again, scans);
        // Must follow RecountWithBands, which makes the bands that this call fills.
        AssignGlacierCellsToBands(list, raster, again.code);
    }
    if (log)
        *log << "WARNING: \n----------- WARNING: ----------\nThere were too many iterations when trying to "
                "remove or "
                "add glacier areas for glacier"
             << " " << list.glacierTable[static_cast<std::size_t>(l)].code << "\n-----------------------------\n"
             << "[end-entry]";
}
}  // namespace

void GlacierBalance(GlacierList& list, const GlacierRaster& raster, const GlacierScans& scans,
                    double volumeFactor, DiagnosticsLog* log)
{
    if (!raster.fraction) return;
    for (Glacier& g : list.glacierTable) {
        ResetCount(g);
        // The volume restarts from the last update's, since only the balance gained since then is
        // added below.
        g.volume = g.oldVolume;
    }
    // Runs before the volume sum because Find gives null for a code without a table entry, and
    // such a cell's balance would be left out.
    scans.ScanGlacierCells(-1, false);
    // The scan may have appended glaciers for new codes.
    for (std::size_t l = 0; l < list.glacierTable.size(); ++l) {
        // Indexed because a scan inside the loop may append as well: that invalidates a deque's
        // iterators but not references such as g.
        Glacier& g = list.glacierTable[l];
        if (Unscanned(g)) {
            ResetCount(g);
            scans.ScanGlacierCells(g.code, true);
        }
        g.CreateElevationBands();
    }
    AssignGlacierCellsToBands(list, raster, -1);

    // A cell size of 100 m gives 0.01 km2. With volumeFactor 1, a half glacierized cell that
    // gained 500 mm then adds 500 * 0.5 / 1000 * 0.01 = 0.0025 m km2.
    const double cellArea = raster.cellSize * raster.cellSize / 1e6;  // km2
    for (int i = 1; i <= raster.nrows; ++i)
        for (int j = raster.columnRange[i][0]; j <= raster.columnRange[i][1]; ++j) {
            if (!raster.RasterCell(i, j)) continue;
            const double f = raster.fraction[i][j];
            const double c = raster.codes[i][j];
            // Written as a negation so that NaN is skipped along with nodata and negative codes.
            if (!(f >= 0.0 && c >= 0.0)) continue;
            Glacier* g = list.Find(c);
            if (!g) continue;
            // mm of balance over the glacier part of the cell [km2] give m km2 of volume.
            g->volume +=
                (raster.balance[i][j] - raster.oldBalance[i][j]) / volumeFactor * f / 1000.0 * cellArea;
        }

    if (log)
        *log << "DEBUG: Glacierbalance\n"
             << "[end-entry]";
    for (std::size_t l = 0; l < list.glacierTable.size(); ++l) {
        Glacier& g = list.glacierTable[l];
        g.AreaFromVolume();
        // J is in cells and signed: positive grows the glacier, negative shrinks it.
        const double J = g.ComputeCellsToAdd();
        if (log)
            *log << "DEBUG: "
                 << "Glacier:\t" << g.code << "\n"
                 << "Old Volume:\t" << g.oldVolume << " m km2\n"
                 << "New Volume:\t" << g.volume << " m km2\n"
                 << "Old Area:\t" << g.oldArea << " km2\n"
                 << "New Area:\t" << g.area << " km2\n"
                 << "[end-entry]";
        PlaceAreaChange(list, raster, scans, static_cast<int>(l), J, log);
        if (log)
            *log << "DEBUG: "
                 << "---------------------------------\n\n"
                 << "[end-entry]";
        Glacier& placed = list.glacierTable[l];
        // Read after the placement because a rebuild resets the area and counts it anew, so it can
        // differ from the scaled one.
        placed.oldArea = placed.area;
        placed.oldVolume = placed.volume;
    }
}

// Sums the lost balance by old code, then the fractions by new code, and adds their quotient as
// one depth to each remaining cell. If a cell at -400 mm shrinks from 1.0 to 0.5 beside an
// unchanged cell of 0.5, the loss is -200, the fractions sum to 1.0 and both cells get -200 mm,
// which keeps the fraction-weighted total.
void GlacierMassBalanceSums(GlacierList& list, const GlacierRaster& raster, int code)
{
    if (!raster.fraction) return;
    const auto selectedGlacier = [&](double c) -> Glacier* {
        if (!(c >= 0.0)) return nullptr;
        Glacier* g = list.Find(c);
        return g && (code < 0 || g->code == code) ? g : nullptr;
    };
    for (Glacier& g : list.glacierTable)
        if (code < 0 || g.code == code) {
            g.lostBalanceSum = 0.0;
            g.newFractionSum = 0.0;
        }
    const auto forRasterCells = [&](auto&& visit) {
        for (int i = 1; i <= raster.nrows; ++i)
            for (int j = raster.columnRange[i][0]; j <= raster.columnRange[i][1]; ++j)
                if (raster.RasterCell(i, j)) visit(i, j);
    };
    forRasterCells([&](int i, int j) {
        const double cOld = raster.codesOld[i][j];
        Glacier* g = selectedGlacier(cOld);
        if (!g) return;
        const double fOld = raster.fractionOld[i][j];
        const double B = raster.balance[i][j];
        // With the same code only the change in fraction counts. It is negative for a cell that
        // grew, which offsets the balance its added area now carries.
        if (raster.codes[i][j] == cOld)
            g->lostBalanceSum += (fOld - raster.fraction[i][j]) * B;
        else
            g->lostBalanceSum += B * fOld;  // the cell left the glacier or went to another one
    });
    forRasterCells([&](int i, int j) {
        if (Glacier* g = selectedGlacier(raster.codes[i][j])) g->newFractionSum += raster.fraction[i][j];
    });
    // A glacier with no fraction left gets 0 instead of a division by zero, and its lost balance
    // goes to no cell.
    for (Glacier& g : list.glacierTable)
        if (code < 0 || g.code == code)
            g.balanceAddition = g.newFractionSum > 0.0 ? g.lostBalanceSum / g.newFractionSum : 0.0;
    // Comes last because it changes the balance grid that the first pass reads.
    forRasterCells([&](int i, int j) {
        if (Glacier* g = selectedGlacier(raster.codes[i][j])) raster.balance[i][j] += g->balanceAddition;
    });
}
