#pragma once
// An index on the water contents of a falling hydraulic table of a layer: it tells, for an
// argument, which element of the table decides its interval, so that the lookups of the soil
// column find their interval with one comparison instead of a bisection. The table, the values
// tabulated on it and the index are held together (FallingTable), so that a lookup cannot pair
// an index with the values of another table.
#include <array>
#include <cstdint>

// Elements of a hydraulic lookup table of a layer: 0 and the breakpoints 1..30.
constexpr int SoilTableSize = 30;
using SoilCurveTable = std::array<double, SoilTableSize + 1>;

struct SoilCurveIndex {
    // Bins of equal width between t[N] and t[1].
    static constexpr int Bins = 128;
    // Added to the entry of a bin that holds more than one element, to rounding: the search
    // walks along the table from the entry.
    static constexpr std::uint8_t Walk = 0x80;
    // The table falls without NaN: the interval the index gives is the one a bisection gives.
    // On other tables the index is not used (they are bisected).
    bool usable = false;
    double low = 0.0;    // t[N]
    double scale = 0.0;  // Bins / (t[1] - t[N])
    // Per bin (and its upper edge) the element m that decides the interval of an argument x
    // in it: the interval is m - 1 when x >= t[m], else m. m is the one element that lies in
    // the bin to rounding, or, in a bin without elements, the last element above it. With
    // Walk added, the number of elements above the bin's lower edge, kept within 1..N - 1,
    // where the walk starts.
    std::array<std::uint8_t, Bins + 1> entry{};
    // Per interval (i, i + 1) of a falling step: the slope of the looked-up values over it,
    // (v[i] - v[i + 1]) / (t[i] - t[i + 1]), so that a lookup multiplies where it divided.
    std::array<double, SoilTableSize> slope{};
};

// The index of a table whose elements 1..N fall from t[1] to t[N], for looking up values.
SoilCurveIndex IndexFallingTable(const SoilCurveTable& table, const SoilCurveTable& values);

// A falling table of a layer (water contents) with the values tabulated on it (suctions or
// relative conductivities) and its index.
struct FallingTable {
    FallingTable() = default;
    FallingTable(const SoilCurveTable& table, const SoilCurveTable& values)
        : table(table), values(values), index(IndexFallingTable(table, values))
    {
    }
    SoilCurveTable table;
    SoilCurveTable values;
    SoilCurveIndex index;
};
