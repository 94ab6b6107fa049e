#pragma once
// A 5 x 13 grid of two zones interleaved along the rows whose values show the order in which
// they are added, for tests of sums over processes. The cells are dealt out as the domain
// decomposition deals them: in raster order from the highest rank down, in runs that split
// rows 2 to 4 between processes on 2, 3 and 4 processes.
#include <cmath>
#include <cstdint>
#include <vector>

namespace kelvotest {

constexpr int OrderGridRows = 5, OrderGridColumns = 13, OrderGridZones = 2;

inline int ZoneOfCell(int r, int c) { return 1 + (r + c + c / 3) % OrderGridZones; }

inline int OwnerOfCell(int r, int c, int size)
{
    const int cells = OrderGridRows * OrderGridColumns, index = (r - 1) * OrderGridColumns + (c - 1);
    return size - 1 - index * size / cells;
}

// Values of a pass, cell (r, c) at [r][c]. Row 1: values over fourteen orders of magnitude
// (seeded), so that the zone sums carry low bits. Rows 2 on: along each zone 2^13, then
// 2^-40 (half a unit in the last place of 2^13), then -2^13, so that a row's sum is 0 when its
// cells are added in column order; a row added as two parts, or onto the zone sum part by
// part, leaves other bits.
inline std::vector<std::vector<double>> OrderSensitiveValues(std::uint64_t seed)
{
    const double big = 8192.0, halfUnit = std::ldexp(1.0, -40);
    std::vector<std::vector<double>> values(OrderGridRows + 1, std::vector<double>(OrderGridColumns + 1, 0.0));
    std::uint64_t state = seed;
    for (int c = 1; c <= OrderGridColumns; ++c) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const double unit = static_cast<double>(state >> 11) / 9007199254740992.0;
        values[1][c] = (unit - 0.3) * std::pow(10.0, static_cast<int>(state % 15) - 12);
    }
    for (int r = 2; r <= OrderGridRows; ++r)
        for (int z = 1; z <= OrderGridZones; ++z) {
            std::vector<int> columns;
            for (int c = 1; c <= OrderGridColumns; ++c)
                if (ZoneOfCell(r, c) == z) columns.push_back(c);
            for (int c : columns) values[r][c] = halfUnit;
            values[r][columns.front()] = big;
            values[r][columns.back()] = -big;
        }
    return values;
}

}  // namespace kelvotest
