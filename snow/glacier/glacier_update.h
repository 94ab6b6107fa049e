#pragma once
#include <functional>

#include "snow/glacier/glacier_table.h"

class DiagnosticsLog;

// The cell scans that bring the glacier table in line with the grids: the recount of the
// glacier of a code (negative: of all) that also takes in new glacier cells, with every cell
// widening the elevation range or only the first, and the growth of a glacier into the free
// cells beside it.
struct GlacierScans {
    std::function<void(int code, bool fullRange)> ScanGlacierCells;
    std::function<void(int code)> GrowGlacierCells;
};

// The yearly volume-area update on process 0: every glacier's volume changes by the mass
// balance since the last update (mm, divided by volumeFactor), its area follows by
// volume-area scaling, and the area change is spread over its elevation bands in up to 31
// passes, rebuilding the bands (and growing the glacier) where they cannot take it. Leaves
// area, volume, oldArea = area and oldVolume = volume in the table and the new geometry in
// the raster's fraction, code and firn grids.
void GlacierBalance(GlacierList& list, const GlacierRaster& raster, const GlacierScans& scans,
                    double volumeFactor, DiagnosticsLog* log);

// Moves the mass balance that the lost glacier area of the glacier of the code (negative: of
// every glacier) carried onto its remaining cells in proportion to their fractions.
void GlacierMassBalanceSums(GlacierList& list, const GlacierRaster& raster, int code);
