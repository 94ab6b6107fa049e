#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ios>
#include <limits>
#include <random>
#include <string>

#include "framework/value_printer.h"

namespace {
namespace value_printer_test {

namespace {

std::string Printed(double value)
{
    char text[MaxPrintedWidth];
    return std::string(text, PrintValue(text, value));
}

std::string PrintfText(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

}  // namespace

TEST(ValuePrinter, HardValuesPrintAsPercentGPrintsThem)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0"},
        {-0.0, "-0"},
        {-9999.0, "-9999"},
        {1.5, "1.5"},
        {-273.15, "-273.15"},
        {100000.0, "100000"},
        {123456.0, "123456"},
        {1e6, "1e+06"},
        {1234567.0, "1.23457e+06"},
        // Exact ties at the sixth digit round to the even digit.
        {100000.5, "100000"},
        {100001.5, "100002"},
        {1234565.0, "1.23456e+06"},
        {1234575.0, "1.23458e+06"},
        {0.125, "0.125"},
        {999999.5, "1e+06"},
        {999999.4999999999, "999999"},
        // The bounds of fixed notation, and rounding that moves a value across one.
        {0.0001, "0.0001"},
        {0.000123456, "0.000123456"},
        {0.0000999999, "9.99999e-05"},
        {0.00009999995, "0.0001"},
        {1e-5, "1e-05"},
        {1e-7, "1e-07"},
        {2.5e-5, "2.5e-05"},
        {1e15, "1e+15"},
        {-1.234567e-100, "-1.23457e-100"},
        {1e300, "1e+300"},
        // Beyond the range of exact integer arithmetic.
        {std::numeric_limits<double>::max(), "1.79769e+308"},
        {std::numeric_limits<double>::denorm_min(), "4.94066e-324"},
        {-std::numeric_limits<double>::min(), "-2.22507e-308"},
        {inf, "inf"},
        {-inf, "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
    };
    for (const auto& c : cases) EXPECT_EQ(Printed(c.value), c.text) << "value " << c.value;
}

TEST(ValuePrinter, AnyValuePrintsAsPrintfPrintsIt)
{
    // Random bit patterns cover every exponent; values spread over the decimal exponents of
    // grids, their neighbours and exact halves of small integers cover rounding.
    std::mt19937_64 random(20261217);
    std::uniform_real_distribution<double> decimalExponent(-20.0, 30.0);
    long mismatches = 0;
    auto check = [&](double value) {
        const std::string printed = Printed(value), expected = PrintfText(value);
        if (printed != expected && mismatches++ == 0)
            ADD_FAILURE() << "value " << std::hexfloat << value << " printed " << printed << ", expected " << expected;
    };
    for (int i = 0; i < 200000; ++i) {
        const std::uint64_t bits = random();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        check(value);
        const double spread = std::pow(10.0, decimalExponent(random));
        check(spread);
        check(-std::nextafter(spread, 0.0));
        check(std::ldexp(static_cast<double>(random() % 20000000) + 0.5, -static_cast<int>(random() % 40)));
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(ValuePrinter, ValuesThatRepeatPrintAsEachAloneWithTheSignOfZeroKept)
{
    // The printer reuses the text of the value before it when the bits are the same (before
    // the first value it holds the text of +0): a zero of the other sign is printed anew.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double values[] = {0.0, -9999.0, -9999.0, 0.0, -0.0, -0.0, 0.0, 1.5, 1.5, 1.5000001, nan, nan, 1e-5,
                             1234567.0, 1234567.0, -9999.0};
    ValuePrinter printer;
    std::string printed, expected;
    for (const double value : values) {
        char text[MaxPrintedWidth];
        printed.append(text, printer.Print(text, value));
        printed += '\t';
        expected += PrintfText(value) + '\t';
    }
    EXPECT_EQ(printed, expected);
}

}  // namespace value_printer_test
}  // namespace
