// The index of a falling hydraulic table: per bin the element that decides the interval of its
// arguments, or where a walk along the table starts.
#include "setup/tables/soil_curve_index.h"

#include <algorithm>
#include <cmath>

SoilCurveIndex IndexFallingTable(const SoilCurveTable& table, const SoilCurveTable& values)
{
    constexpr int N = SoilTableSize;
    SoilCurveIndex index;
    for (int i = 1; i < N; ++i)
        if (!(table[i] >= table[i + 1])) return index;  // a rise or a NaN
    const double range = table[1] - table[N];
    if (!(range > 0.0)) return index;
    index.low = table[N];
    index.scale = SoilCurveIndex::Bins / range;
    if (!std::isfinite(index.scale)) return index;
    // An argument falls into a bin by a product of rounded numbers: it may lie a few steps of
    // rounding beyond the bin's edges, far less than this share of the range.
    const double margin = 1e-9 * range;
    for (int bin = 0; bin <= SoilCurveIndex::Bins; ++bin) {
        const double edge = index.low + bin / index.scale;
        const double next = index.low + (bin + 1) / index.scale;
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
    for (int i = 1; i < N; ++i)
        if (table[i] > table[i + 1])
            index.slope[static_cast<std::size_t>(i)] = (values[i] - values[i + 1]) / (table[i] - table[i + 1]);
    index.usable = true;
    return index;
}
