#pragma once
// Values in ASCII grid and stack files are printed as "%g" prints them: six significant
// digits rounded half to even, fixed notation for decimal exponents -4..5 and exponent
// notation otherwise, trailing zeros and a bare decimal point dropped. Printing is most of
// the cost of a text grid, so the common values are printed from their product with a
// power of ten, whose rounding cannot change the sixth digit, rather than by the general
// formatter of the library.
#include <cstddef>
#include <cstdint>
#include <cstring>

// Characters of the longest printed value, and the room a print needs at its target.
constexpr std::size_t MaxPrintedWidth = 16;

// Prints value at out (room for MaxPrintedWidth characters) and returns the end of its text.
char* PrintValue(char* out, double value);

// Prints values one after another; a value with the same bits as the one before it takes
// that one's text again: runs of nodata and of one parameter value fill most grids.
class ValuePrinter {
public:
    // Prints value at out (room for MaxPrintedWidth characters) and returns the end of its text.
    char* Print(char* out, double value)
    {
        std::uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        if (bits != lastBits_) Remember(value, bits);
        std::memcpy(out, printed_, MaxPrintedWidth);
        return out + length_;
    }

private:
    void Remember(double value, std::uint64_t bits);

    std::uint64_t lastBits_ = 0;  // those of +0, printed "0"
    std::size_t length_ = 1;
    char printed_[MaxPrintedWidth] = {'0'};
};
