#include "lateral/surface_routing/sr_depressions.h"

#include <cstddef>
#include <functional>
#include <limits>
#include <queue>
#include <utility>

namespace sr_depressions {

namespace {

constexpr int RowStep[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
constexpr int ColumnStep[8] = {0, 1, 1, 1, 0, -1, -1, -1};

// Calls visit(neighbour index) for every catchment cell among the eight neighbours of i.
template <class Visit>
void ForCatchmentNeighbours(const Raster& raster, std::size_t i, Visit visit)
{
    const int r = static_cast<int>(i / raster.ncols), c = static_cast<int>(i % raster.ncols);
    for (int k = 0; k < 8; ++k) {
        const int rr = r + RowStep[k], cc = c + ColumnStep[k];
        if (rr < 0 || rr >= raster.nrows || cc < 0 || cc >= raster.ncols) continue;
        const std::size_t j = static_cast<std::size_t>(rr) * raster.ncols + cc;
        if (raster.kind[j] != CellKind::Outside) visit(j);
    }
}

// Spill level of every cell: flooded from the outlet cells, the lowest level first; a cell
// keeps the lowest of max(own elevation, level of the neighbour it was reached from).
// Infinite where no outlet is reached.
std::vector<double> SpillLevels(const Raster& raster)
{
    const double unreached = std::numeric_limits<double>::infinity();
    std::vector<double> level(raster.kind.size(), unreached);
    using Entry = std::pair<double, std::size_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> front;
    for (std::size_t i = 0; i < raster.kind.size(); ++i)
        if (raster.kind[i] == CellKind::Outlet) {
            level[i] = raster.elevation[i];
            front.push({level[i], i});
        }
    while (!front.empty()) {
        const auto [at, i] = front.top();
        front.pop();
        if (at > level[i]) continue;  // reached lower since
        ForCatchmentNeighbours(raster, i, [&](std::size_t j) {
            const double reached = raster.elevation[j] > at ? raster.elevation[j] : at;
            if (reached < level[j]) {
                level[j] = reached;
                front.push({reached, j});
            }
        });
    }
    return level;
}

// A land cell none of whose catchment neighbours lies lower.
bool WithoutLowerNeighbour(const Raster& raster, std::size_t i)
{
    bool lower = false;
    ForCatchmentNeighbours(
        raster, i, [&](std::size_t j) { lower = lower || raster.elevation[j] < raster.elevation[i]; });
    return !lower;
}

}  // namespace

Depressions FindClosedDepressions(const Raster& raster, bool levelsCount)
{
    Depressions found;
    for (CellKind k : raster.kind) found.outlets = found.outlets || k == CellKind::Outlet;
    if (!found.outlets) return found;
    const std::vector<double> level = SpillLevels(raster);
    const auto trapped = [&](std::size_t i) {
        if (raster.kind[i] != CellKind::Land) return false;
        return levelsCount ? level[i] > raster.elevation[i] : WithoutLowerNeighbour(raster, i);
    };
    std::vector<bool> seen(raster.kind.size(), false);
    std::vector<std::size_t> group;
    for (std::size_t i = 0; i < raster.kind.size(); ++i) {
        if (seen[i] || !trapped(i)) continue;
        ++found.count;
        seen[i] = true;
        group.assign(1, i);
        while (!group.empty()) {
            const std::size_t j = group.back();
            group.pop_back();
            ++found.cells;
            // A group cut off from every outlet has no spill level: it counts, its depth not.
            const double depth = level[j] - raster.elevation[j];
            const bool deeper =
                found.row == 0 || depth > found.deepest ||
                (depth == found.deepest &&
                 j < static_cast<std::size_t>(found.row - 1) * raster.ncols + (found.column - 1));
            if (depth != std::numeric_limits<double>::infinity() && deeper) {
                found.deepest = depth;
                found.row = static_cast<int>(j / raster.ncols) + 1;
                found.column = static_cast<int>(j % raster.ncols) + 1;
            }
            ForCatchmentNeighbours(raster, j, [&](std::size_t n) {
                if (!seen[n] && trapped(n)) {
                    seen[n] = true;
                    group.push_back(n);
                }
            });
        }
    }
    return found;
}

}  // namespace sr_depressions
