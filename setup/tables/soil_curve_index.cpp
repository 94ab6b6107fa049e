// The index of a falling hydraulic table: the count of elements above each bin's lower edge,
// and whether the bin holds an element.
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
        int above = 0;
        while (above < N && table[above + 1] > edge) ++above;
        std::uint8_t start = static_cast<std::uint8_t>(std::clamp(above, 1, N - 1));
        // The last bin holds the arguments that round up to t[1]: never exact.
        if (bin < SoilCurveIndex::Bins) {
            const double next = index.low + (bin + 1) / index.scale;
            const bool empty = std::none_of(table.begin() + 1, table.end(), [&](double t) {
                return t >= edge - margin && t <= next + margin;
            });
            if (empty) start = static_cast<std::uint8_t>(start | SoilCurveIndex::Exact);
        }
        index.start[static_cast<std::size_t>(bin)] = start;
    }
    for (int i = 1; i < N; ++i)
        if (table[i] > table[i + 1])
            index.slope[static_cast<std::size_t>(i)] = (values[i] - values[i + 1]) / (table[i] - table[i + 1]);
    index.usable = true;
    return index;
}
