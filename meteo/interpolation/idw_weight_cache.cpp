/*
 * Keeps the inverse-distance weights of each grid cell between passes, so that an unchanged layout
 * costs only a weighted sum per cell. Prepare must run before the cells of a pass are asked for:
 * it compares the layout with the stored one, refreshes the list of valid stations and clears the
 * weights if something differs. Value then fills a cell's slot on demand and combines its weights
 * with the current station values.
 */
#include "meteo/interpolation/idw_weight_cache.h"

#include <algorithm>
#include <limits>

namespace {

// The station set and the ratio InterpolationInputs::Idw weights with.
const StationSet& WeightedStations(const InterpolationInputs& in)
{
    return in.anisotropyRatio < 1.0 ? in.rotatedStations[0] : in.stations[0];
}

}  // namespace

void IdwWeightCache::Prepare(const InterpolationInputs& in, int first, int last, int ncols)
{
    const StationSet& s = WeightedStations(in);
    const double ratio = in.anisotropyRatio < 1.0 ? in.anisotropyRatio : 1.0;
    const int rowCount = std::max(0, last - first + 1);
    // Testing active and the count first keeps std::equal from reading past the station arrays.
    const bool same = active && first == firstRow && rowCount == rows && ncols + 1 == columns && s.count == count &&
                      std::equal(stationX.begin(), stationX.end(), s.x + 1) &&
                      std::equal(stationY.begin(), stationY.end(), s.y + 1) && in.idw.power == idw.power &&
                      in.idw.powerCode == idw.powerCode && in.idw.bound == idw.bound && ratio == this->ratio;
    // Renewed even when the weights stay, because a station can gain or lose its value without
    // moving.
    valid = ValidStations(s);
    if (same) return;
    firstRow = first;
    rows = rowCount;
    columns = ncols + 1;
    count = std::max(0, s.count);
    stationX.assign(s.x ? s.x + 1 : nullptr, s.x ? s.x + 1 + count : nullptr);
    stationY.assign(s.y ? s.y + 1 : nullptr, s.y ? s.y + 1 + count : nullptr);
    idw = in.idw;
    this->ratio = ratio;
    // Computed in double, so a large grid cannot overflow int: 1000 rows of 1000 columns with 18
    // stations need 2e7 doubles, above the limit, and switch the cache off.
    const double size = static_cast<double>(rows) * columns * (count + 2);
    active = count > 0 && size <= MaximumDoubles;
    // NaN coordinates: no cell has weights yet.
    cells.assign(active ? static_cast<std::size_t>(size) : 0, std::numeric_limits<double>::quiet_NaN());
}

double IdwWeightCache::Value(const InterpolationInputs& in, double* scratch, int r, int c, double mapX, double mapY,
                             double idwX, double idwY)
{
    if (!active) return in.Idw(scratch, mapX, mapY, idwX, idwY);
    const bool rotated = in.anisotropyRatio < 1.0;
    const double x = rotated ? idwX : mapX, y = rotated ? idwY : mapY;
    double* cell = cells.data() + (static_cast<std::size_t>(r - firstRow) * columns + c) * (count + 2);
    double* weights = cell + 1;  // weights[1..count] follow x and y
    // NaN equals nothing, so the negated test also catches a cell not yet filled.
    if (!(cell[0] == x && cell[1] == y)) {
        StationWeights(WeightedStations(in), in.idw, ratio, x, y, weights);
        cell[0] = x;
        cell[1] = y;
    }
    return IdwValueOfWeights(WeightedStations(in), valid, weights);
}
