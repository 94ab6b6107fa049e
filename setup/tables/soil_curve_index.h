#pragma once
// A falling hydraulic table of a layer (its water contents) with the values tabulated on it
// (suctions or relative conductivities), laid out for the lookups of the soil column: an index
// of equal bins tells, for a water content, which element decides its interval, and every
// interval holds the straight line of its values, so that a lookup takes one bin, one
// comparison and one line. The index, the table and the lines are held together
// (FallingTable), so that a lookup cannot pair an index with the values of another table.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

// Elements of a hydraulic lookup table of a layer: 0 and the breakpoints 1..30.
constexpr int SoilTableSize = 30;
using SoilCurveTable = std::array<double, SoilTableSize + 1>;

struct SoilCurveIndex {
    // Bins of equal width from t[N] up to t[1]; bin Bins + 1 holds every argument beyond.
    static constexpr int Bins = 128;
    // Added to the entry of a bin that the index does not decide with one comparison: a bin
    // holding more than one element (to rounding), whose lookups walk along the table, the bin
    // beyond, whose lookups test the top of the table, and every bin of a table that is not
    // indexed, whose lookups bisect it.
    static constexpr std::uint8_t Walk = 0x80;
    // Until a table is indexed every bin walks.
    SoilCurveIndex() { entry.fill(Walk | 1); }
    // The table falls without NaN: the interval the index gives is the one a bisection gives.
    // Other tables are bisected.
    bool usable = false;
    // t[N], also on a table that is not indexed, and Bins / (t[1] - t[N]), there 1: the
    // position (x - low) * scale of an argument is above 0 exactly where x lies above t[N].
    double low = 0.0;
    double scale = 1.0;
    // The bin beyond, as the bound of the argument's position (x - low) * scale: a number the
    // compiler does not fold, so that it keeps the bound with one minimum, not a branch.
    double beyond = Bins + 1;
    // Per bin the element m that decides the interval of an argument x in it: the interval is
    // m - 1 when x >= t[m], else m. m is the one element that lies in the bin to rounding, or,
    // in a bin without elements, the last element above it. With Walk added, the number of
    // elements above the bin's lower edge, kept within 1..N - 1, where a walk starts.
    std::array<std::uint8_t, Bins + 2> entry;
};

// A falling table of a layer (water contents t, elements 1..N falling from t[1] to t[N]) with
// the values tabulated on it, their lines and the index.
struct FallingTable {
    FallingTable() = default;
    // above: the value at and above t[1] (a suction of 0, a relative conductivity of 1).
    FallingTable(const SoilCurveTable& table, const SoilCurveTable& values, double above);

    // The value at x on the line of interval i: through the value at its lower end, so that the
    // value there is the tabulated one, bit for bit.
    double Line(std::size_t i, double x) const { return lower[i] + (x - table[i + 1]) * slope[i]; }

    SoilCurveIndex index;
    SoilCurveTable table;
    SoilCurveTable values;
    double above = 0.0;
    // Per interval i (between t[i] and t[i + 1]) of a usable table the line of its values: the
    // value at its lower end, v[i + 1], and its slope; interval 0 holds the arguments from t[1]
    // on, whose value is 'above' (slope 0). Kept apart from each other and from the table, so
    // that a lookup reads each of them by the interval alone.
    std::array<double, SoilTableSize> lower{};
    std::array<double, SoilTableSize> slope{};
};
