#pragma once
// The scans of process 0 that bring the glacier table in line with the glacier grids between
// and during the yearly updates: the recount of glaciers that also gives new glacier cells a
// code and their volume, and the growth of a glacier into the free cells beside it.
#include "snow/glacier/glacier_table.h"

// Recounts the cells, area and elevation range of the glacier of the code (negative: of every
// glacier) and takes in every new glacier cell (code -1) anywhere: it gets the code of a glacier
// neighbour of its subbasin (above, right, below, left, then the diagonals) or a new one, the
// fraction relSizeNewGlacier and, with it, the volume that the volume-area relation gives the
// new area. fullRange: every counted cell widens the elevation range, else only the first sets
// it. The caller empties the counts of the glaciers it scans; cells of code 0 are no glacier.
void ScanGlacierCells(GlacierList& list, const GlacierRaster& raster, int code, bool fullRange,
                      double relSizeNewGlacier);

// Lets the glacier of the code take in the free cells beside its fully glacierized cells of
// its subbasin, in four stages of weaker conditions, as cells of fraction 0 in its bands. A
// code without a glacier changes nothing.
void GrowGlacierCells(GlacierList& list, const GlacierRaster& raster, int code);

// The volume that new glacier area [km2] brings to glacier g by the volume-area relation, added
// to its volume and its reference pair; nothing for a glacier of volume 0 or less.
void AddNewGlacierArea(Glacier& g, double area);
