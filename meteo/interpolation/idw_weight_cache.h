#pragma once
#include <vector>

#include "meteo/interpolation/interpolation_inputs.h"

// The inverse-distance weights of file 0's stations at every cell of the own rows, kept from
// step to step: they depend on the positions only, so that a step needs only the stations'
// validity and values. A cell's weights are computed by its first use and again whenever its
// coordinates differ from those they were computed for; all are forgotten when the stations'
// positions, the weighting or the rows change. Without room for them (too many cells times
// stations) every cell is computed as without the cache.
class IdwWeightCache {
public:
    // Before a pass over rows firstRow..lastRow of columns 0..ncols.
    void Prepare(const InterpolationInputs& in, int firstRow, int lastRow, int ncols);
    // The inverse-distance value of cell (r, c), as InterpolationInputs::Idw gives it (which
    // alone leaves the weights in scratch). Cells of different threads may ask at once.
    double Value(const InterpolationInputs& in, double* scratch, int r, int c, double mapX, double mapY,
                 double idwX, double idwY);

private:
    static constexpr double MaximumDoubles = 8e6;  // 64 MB
    bool active = false;
    int firstRow = 0, rows = 0, columns = 0, count = 0;
    std::vector<double> stationX, stationY;
    std::vector<int> valid;  // the stations with a value in the pass
    IdwParameters idw;
    double ratio = 1.0;
    // Per cell: its x and y, then the weights of stations 1..count.
    std::vector<double> cells;
};
