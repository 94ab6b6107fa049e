#include "framework/value_printer.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

constexpr int SignificantDigits = 6;
constexpr double SmallestSixDigits = 1e5;
constexpr double SevenDigits = 1e6;
constexpr int MantissaBits = 52;
constexpr int ExponentBias = 1023;

// The powers of ten that doubles hold exactly.
constexpr double Powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int LargestPower = static_cast<int>(sizeof Powers / sizeof Powers[0]) - 1;

// floor(e * log10(2)) for the binary exponents of doubles.
int FloorLog10OfPowerOfTwo(int e)
{
    const long scaled = static_cast<long>(e) * 78913;  // log10(2) * 2^18
    return static_cast<int>(scaled >= 0 ? scaled / 262144 : -((-scaled + 262143) / 262144));
}

// The six significant digits of a finite value above zero, rounded half to even, as an
// integer 100000..999999 with the decimal exponent of its first digit. The value is scaled
// by an exact power of ten into 100000..999999.x: the scaled double is within half its unit
// in the last place (a unit of at most 2^-33) of the exact product, and its fraction is a
// multiple of that unit, so a fraction above or below one half decides the rounding as the
// exact product would. False for an exact half, which needs the exact product, for subnormal values and
// for values beyond the exact powers of ten.
bool SixDigits(double magnitude, std::uint32_t& digits, int& exponent)
{
    std::uint64_t bits;
    std::memcpy(&bits, &magnitude, sizeof bits);
    const int biased = static_cast<int>(bits >> MantissaBits);
    if (biased == 0) return false;
    // The estimate is the exponent or one below it.
    exponent = FloorLog10OfPowerOfTwo(biased - ExponentBias);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int decimal = SignificantDigits - 1 - exponent;
        if (decimal > LargestPower || decimal < -LargestPower) return false;
        const double scaled = decimal >= 0 ? magnitude * Powers[decimal] : magnitude / Powers[-decimal];
        if (scaled >= SevenDigits) {
            ++exponent;
            continue;
        }
        if (scaled < SmallestSixDigits) return false;
        digits = static_cast<std::uint32_t>(scaled);
        const double fraction = scaled - digits;
        if (fraction == 0.5) return false;
        if (fraction > 0.5) ++digits;
        if (digits == static_cast<std::uint32_t>(SevenDigits)) {
            digits = static_cast<std::uint32_t>(SmallestSixDigits);
            ++exponent;
        }
        return true;
    }
    return false;
}

char* PrintExponent(char* out, int exponent)
{
    *out++ = 'e';
    *out++ = exponent < 0 ? '-' : '+';
    const int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude >= 100) *out++ = static_cast<char>('0' + magnitude / 100);
    *out++ = static_cast<char>('0' + magnitude / 10 % 10);
    *out++ = static_cast<char>('0' + magnitude % 10);
    return out;
}

// "00" to "99".
constexpr char DigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The text of six digits with the decimal exponent of the first, as "%g" lays it out. Parts
// are copied in blocks of fixed size (the bytes past a part are overwritten or lie beyond the
// end): the text takes at most 12 of the MaxPrintedWidth characters, a sign before it 13.
char* PrintDigits(char* out, std::uint32_t digits, int exponent)
{
    char text[12] = {};
    std::memcpy(text, DigitPairs + 2 * (digits / 10000), 2);
    std::memcpy(text + 2, DigitPairs + 2 * (digits / 100 % 100), 2);
    std::memcpy(text + 4, DigitPairs + 2 * (digits % 100), 2);
    int used = SignificantDigits;
    while (used > 1 && text[used - 1] == '0') --used;
    if (exponent < -4 || exponent >= SignificantDigits) {
        out[0] = text[0];
        out[1] = '.';
        std::memcpy(out + 2, text + 1, SignificantDigits - 1);
        return PrintExponent(out + (used > 1 ? used + 1 : 1), exponent);
    }
    if (exponent < 0) {
        // "0." and the zeros after the point.
        std::memcpy(out, "0.0000", 6);
        std::memcpy(out + 1 - exponent, text, SignificantDigits);
        return out + 1 - exponent + used;
    }
    std::memcpy(out, text, SignificantDigits);
    if (used <= exponent + 1) return out + exponent + 1;
    out[exponent + 1] = '.';
    std::memcpy(out + exponent + 2, text + exponent + 1, SignificantDigits - 1);
    return out + used + 1;
}

}  // namespace

char* PrintValue(char* out, double value)
{
    std::uint32_t digits = 0;
    int exponent = 0;
    const double magnitude = std::fabs(value);
    if (value == 0.0 || (std::isfinite(value) && SixDigits(magnitude, digits, exponent))) {
        if (std::signbit(value)) *out++ = '-';
        if (value == 0.0) {
            *out++ = '0';
            return out;
        }
        return PrintDigits(out, digits, exponent);
    }
    // NaN, infinities, exact halves and the values beyond the exact powers of ten.
    return std::to_chars(out, out + MaxPrintedWidth, value, std::chars_format::general, SignificantDigits).ptr;
}

void ValuePrinter::Remember(double value, std::uint64_t bits)
{
    length_ = static_cast<std::size_t>(PrintValue(printed_, value) - printed_);
    lastBits_ = bits;
}
