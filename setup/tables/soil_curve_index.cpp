// The index of a falling hydraulic table (per bin the element that decides the interval of its
// arguments, or where a walk along the table starts) and the lines of its intervals.
#include "setup/tables/soil_curve_index.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int N = SoilTableSize;

SoilCurveIndex IndexFallingTable(const SoilCurveTable& table)
{
    SoilCurveIndex index;
    index.low = table[N];
    for (int i = 1; i < N; ++i)
        if (!(table[i] >= table[i + 1])) return index;  // a rise or a NaN
    const double range = table[1] - table[N];
    if (!(range > 0.0)) return index;
    const double scale = SoilCurveIndex::Bins / range;
    if (!std::isfinite(scale)) return index;
    index.scale = scale;
    // An argument falls into a bin by a product of rounded numbers: it may lie a few steps of
    // rounding beyond the bin's edges, far less than this share of the range.
    const double margin = 1e-9 * range;
    for (int bin = 0; bin <= SoilCurveIndex::Bins; ++bin) {
        const double edge = index.low + bin / scale;
        const double next = index.low + (bin + 1) / scale;
        int above = 0;
        while (above < N && table[above + 1] > edge) ++above;
        // The elements in the bin, to rounding.
        int inside = 0, element = 0;
        for (int i = 1; i <= N; ++i)
            if (table[i] >= edge - margin && table[i] <= next + margin) {
                ++inside;
                element = i;
            }
        // Every element above a bin without elements lies above its arguments, the last one
        // too: its interval is that element's.
        const int entry = inside == 0   ? std::clamp(above, 1, N - 1)
                          : inside == 1 ? element
                                        : std::clamp(above, 1, N - 1) | SoilCurveIndex::Walk;
        index.entry[static_cast<std::size_t>(bin)] = static_cast<std::uint8_t>(entry);
    }
    // The bin beyond keeps its walk: it holds infinity too, whose line would give NaN, and the
    // walk's lookup gives the value above the table.
    index.usable = true;
    return index;
}

}  // namespace

FallingTable::FallingTable(const SoilCurveTable& table, const SoilCurveTable& values, double above)
    : index(IndexFallingTable(table)), table(table), values(values), above(above)
{
    lower[0] = above;
    for (int i = 1; i < N; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        lower[k] = values[k + 1];
        if (table[k] > table[k + 1]) slope[k] = (values[k] - values[k + 1]) / (table[k] - table[k + 1]);
    }
}
