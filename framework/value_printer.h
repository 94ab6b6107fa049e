#pragma once
// Values in ASCII grid and stack files are printed as "%g" prints them: six significant
// digits rounded half to even, fixed notation for decimal exponents -4..5 and exponent
// notation otherwise, trailing zeros and a bare decimal point dropped. Printing is most of
// the cost of a text grid, so the common values are printed with exact integer arithmetic
// rather than by the general formatter of the library.
#include <cstddef>

// Characters of the longest printed value, and the room a print needs at its target.
constexpr std::size_t MaxPrintedWidth = 16;

// Prints value at out (room for MaxPrintedWidth characters) and returns the end of its text.
char* PrintValue(char* out, double value);

// Prints values one after another; a value equal to the one before it (the same bits) takes
// that one's text again: runs of nodata and of one parameter value fill most grids.
class ValuePrinter {
public:
    // Prints value at out (room for MaxPrintedWidth characters) and returns the end of its text.
    char* Print(char* out, double value);

private:
    double last_ = 0.0;
    std::size_t length_ = 0;  // of the text of last_; 0 before the first value
    char printed_[MaxPrintedWidth] = {};
};
