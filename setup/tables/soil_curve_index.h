#pragma once
// An index on the water contents of a falling hydraulic table of a layer: it tells, for an
// argument, where near its interval a search along the table starts, so that the lookups of
// the soil column find their interval in a step or two instead of a bisection.
#include <array>
#include <cstdint>

// Elements of a hydraulic lookup table of a layer: 0 and the breakpoints 1..30.
constexpr int SoilTableSize = 30;
using SoilCurveTable = std::array<double, SoilTableSize + 1>;

struct SoilCurveIndex {
    // Bins of equal width between t[N] and t[1].
    static constexpr int Bins = 128;
    // Added to the start of a bin that holds no element, not even to rounding: every argument
    // in it lies in the same interval, the start, and the lookup takes it without a walk.
    static constexpr std::uint8_t Exact = 0x80;
    // The table falls without NaN: the search from the index ends where a bisection ends. On
    // other tables the index is not used (the lookups take none).
    bool usable = false;
    double low = 0.0;    // t[N]
    double scale = 0.0;  // Bins / (t[1] - t[N])
    // Per bin (and its upper edge): the number of elements above its lower edge, kept within
    // 1..N - 1, where the search starts; with Exact added where no element lies in the bin.
    std::array<std::uint8_t, Bins + 1> start{};
    // Per interval (i, i + 1) of a falling step: the slope of the looked-up values over it,
    // (v[i] - v[i + 1]) / (t[i] - t[i + 1]), so that a lookup multiplies where it divided.
    std::array<double, SoilTableSize> slope{};
};

// The index of a table whose elements 1..N fall from t[1] to t[N], for looking up values.
SoilCurveIndex IndexFallingTable(const SoilCurveTable& table, const SoilCurveTable& values);

// The index for the lookups: null where the table is bisected.
inline const SoilCurveIndex* UsableIndex(const SoilCurveIndex& index)
{
    return index.usable ? &index : nullptr;
}
