// The index of a falling hydraulic table: the count of elements above each bin's lower edge.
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
    for (int bin = 0; bin <= SoilCurveIndex::Bins; ++bin) {
        const double edge = index.low + bin / index.scale;
        int above = 0;
        while (above < N && table[above + 1] > edge) ++above;
        index.start[static_cast<std::size_t>(bin)] = static_cast<std::uint8_t>(std::clamp(above, 1, N - 1));
    }
    for (int i = 1; i < N; ++i)
        if (table[i] > table[i + 1])
            index.slope[static_cast<std::size_t>(i)] = (values[i] - values[i + 1]) / (table[i] - table[i + 1]);
    index.usable = true;
    return index;
}
