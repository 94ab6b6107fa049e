#include "framework/value_printer.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

using Wide = unsigned __int128;

constexpr int SignificantDigits = 6;
constexpr std::uint32_t SmallestSixDigits = 100000;
constexpr std::uint32_t SevenDigits = 1000000;
constexpr int LargestPower = 22;  // 10^22 times a 53-bit mantissa still fits 127 bits
constexpr int MantissaBits = 52;
constexpr int ExponentBias = 1075;  // value = mantissa * 2^(biased exponent - 1075)

constexpr std::array<Wide, LargestPower + 1> PowersOfTen()
{
    std::array<Wide, LargestPower + 1> powers{};
    Wide power = 1;
    for (Wide& entry : powers) {
        entry = power;
        power *= 10;
    }
    return powers;
}

constexpr std::array<Wide, LargestPower + 1> Powers = PowersOfTen();

// floor(e * log10(2)) for the binary exponents of doubles.
int FloorLog10OfPowerOfTwo(int e)
{
    const long scaled = static_cast<long>(e) * 78913;  // log10(2) * 2^18
    return static_cast<int>(scaled >= 0 ? scaled / 262144 : -((-scaled + 262143) / 262144));
}

// mantissa * 2^binary * 10^decimal split exactly into its integer part and the fraction
// remainder / divisor; false when the integers would not fit 128 bits.
bool Scale(std::uint64_t mantissa, int binary, int decimal, Wide& integer, Wide& remainder, Wide& divisor)
{
    if (decimal >= 0) {
        // The value is below 10^6, so below 2^53: it has bits below the binary point.
        if (decimal > LargestPower || binary >= 0 || binary < -126) return false;
        const Wide scaled = Wide(mantissa) * Powers[static_cast<std::size_t>(decimal)];
        divisor = Wide(1) << -binary;
        integer = scaled >> -binary;
        remainder = scaled & (divisor - 1);
        return true;
    }
    if (-decimal > LargestPower) return false;
    if (binary >= 0) {
        if (binary > 64) return false;
        const Wide scaled = Wide(mantissa) << binary;
        divisor = Powers[static_cast<std::size_t>(-decimal)];
        integer = scaled / divisor;
        remainder = scaled % divisor;
        return true;
    }
    if (-binary > 52) return false;
    divisor = Powers[static_cast<std::size_t>(-decimal)] << -binary;
    integer = mantissa / divisor;
    remainder = mantissa % divisor;
    return true;
}

// The six significant digits of a finite value above zero, rounded half to even, as an
// integer 100000..999999 with the decimal exponent of its first digit; false for values
// outside the range the exact integer arithmetic covers (and for subnormal values).
bool SixDigits(double magnitude, std::uint32_t& digits, int& exponent)
{
    std::uint64_t bits;
    std::memcpy(&bits, &magnitude, sizeof bits);
    const int biased = static_cast<int>(bits >> MantissaBits);
    if (biased == 0) return false;
    const std::uint64_t mantissa = (bits & ((std::uint64_t{1} << MantissaBits) - 1)) | (std::uint64_t{1} << MantissaBits);
    const int binary = biased - ExponentBias;
    // The estimate is the exponent or one below it.
    exponent = FloorLog10OfPowerOfTwo(binary + MantissaBits);
    Wide integer, remainder, divisor;
    if (!Scale(mantissa, binary, SignificantDigits - 1 - exponent, integer, remainder, divisor)) return false;
    if (integer >= SevenDigits) {
        ++exponent;
        if (!Scale(mantissa, binary, SignificantDigits - 1 - exponent, integer, remainder, divisor)) return false;
    }
    digits = static_cast<std::uint32_t>(integer);
    const Wide twice = remainder << 1;
    if (twice > divisor || (twice == divisor && (digits & 1u))) ++digits;
    if (digits == SevenDigits) {
        digits = SmallestSixDigits;
        ++exponent;
    }
    return true;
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

// The text of six digits with the decimal exponent of the first, as "%g" lays it out.
char* PrintDigits(char* out, std::uint32_t digits, int exponent)
{
    char text[SignificantDigits];
    for (int i = SignificantDigits - 1; i >= 0; --i) {
        text[i] = static_cast<char>('0' + digits % 10);
        digits /= 10;
    }
    int used = SignificantDigits;
    while (used > 1 && text[used - 1] == '0') --used;
    if (exponent < -4 || exponent >= SignificantDigits) {
        *out++ = text[0];
        if (used > 1) {
            *out++ = '.';
            for (int i = 1; i < used; ++i) *out++ = text[i];
        }
        return PrintExponent(out, exponent);
    }
    if (exponent < 0) {
        *out++ = '0';
        *out++ = '.';
        for (int i = -1; i > exponent; --i) *out++ = '0';
        for (int i = 0; i < used; ++i) *out++ = text[i];
        return out;
    }
    for (int i = 0; i <= exponent; ++i) *out++ = text[i];
    if (used > exponent + 1) {
        *out++ = '.';
        for (int i = exponent + 1; i < used; ++i) *out++ = text[i];
    }
    return out;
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
    // NaN, infinities and the values beyond the exact arithmetic.
    return std::to_chars(out, out + MaxPrintedWidth, value, std::chars_format::general, SignificantDigits).ptr;
}

char* ValuePrinter::Print(char* out, double value)
{
    // Not a NaN, and the sign of a zero kept.
    const bool same = length_ > 0 && value == last_ && std::signbit(value) == std::signbit(last_);
    if (!same) {
        length_ = static_cast<std::size_t>(PrintValue(printed_, value) - printed_);
        last_ = value;
    }
    std::memcpy(out, printed_, MaxPrintedWidth);
    return out + length_;
}
