#pragma once
// Closed depressions of the elevation model as the surface routing sees it: surface water
// leaves a catchment only through river cells (and stays in lakes), and it moves from cell
// to cell of the catchment, diagonals included, only downhill. Land that lies lower than
// every path from it to a river or lake cell holds the water that reaches it for good: such
// land is a closed depression. Found once at start-up from the whole raster.

#include <vector>

namespace sr_depressions {

// What a cell of the raster is to the surface water.
enum class CellKind : unsigned char {
    Outside = 0,  // not in the catchment
    Land = 1,     // catchment cell the water flows over
    Outlet = 2,   // river or lake cell: the water leaves the surface there
};

struct Raster {
    int nrows = 0, ncols = 0;
    std::vector<double> elevation;  // m, row by row from the north-west, nrows * ncols
    std::vector<CellKind> kind;     // same layout
};

struct Depressions {
    long count = 0;           // closed depressions: 8-connected groups of land cells that keep water
    long cells = 0;           // land cells in them
    double deepest = 0.0;     // m, largest depth below the spill level
    int row = 0, column = 0;  // of the deepest cell (1-based, row 1 north; the first in raster order)
    bool outlets = false;     // the raster has a river or lake cell
};

// The spill level of every cell is the lowest level the water has to rise to on its way to
// an outlet cell (the flooding of the raster from the outlets, lowest first); a cell's depth
// is how far it lies below it. levelsCount: the water surface steers the flow (it rises and
// spills over), and a land cell below its spill level lies in a closed depression. Otherwise
// the ground alone steers it, to lower neighbours only: a land cell without a lower neighbour
// keeps its water, at the bottom of a pit or on a flat (depth 0). Without an outlet cell no
// water leaves, and nothing is counted.
Depressions FindClosedDepressions(const Raster& raster, bool levelsCount);

}  // namespace sr_depressions
