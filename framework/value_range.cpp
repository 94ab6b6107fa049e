/*
 * Describes which numbers are allowed and refuses the rest with a logged entry and a thrown code.
 * The factories fill one plain record whose kind decides which bounds or codes Admits and Text
 * look at, so the test and the wording of the message come from the same fields. ReadRangedValue
 * and CheckOrdered pass their numbers through CheckValue, and a refusal ends in RefuseValue, which
 * does not return. The conductivity check stands apart, as it only warns.
 */
#include "framework/value_range.h"

#include <cmath>
#include <cstdio>

#include "framework/diagnostics_log.h"
#include "framework/integer_reading.h"
#include "framework/kelvo_error.h"

namespace {

std::string Number(double value)
{
    // Ten significant digits show a whole number of up to ten digits in full, such as 2147483647.
    // The longest result, such as -1.234567891e-300, has 17 characters and fits the buffer.
    char text[40];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

}  // namespace

ValueRange ValueRange::Finite() { return ValueRange(); }

ValueRange ValueRange::Positive() { return Above(0.0); }

ValueRange ValueRange::NonNegative() { return AtLeast(0.0); }

ValueRange ValueRange::AtLeast(double low)
{
    ValueRange range;
    range.kind = Kind::Lower;
    range.low = low;
    return range;
}

ValueRange ValueRange::Above(double low)
{
    ValueRange range = AtLeast(low);
    range.lowIncluded = false;
    return range;
}

ValueRange ValueRange::AtMost(double high)
{
    ValueRange range;
    range.kind = Kind::Upper;
    range.high = high;
    return range;
}

ValueRange ValueRange::Within(double low, double high)
{
    ValueRange range;
    range.kind = Kind::Between;
    range.low = low;
    range.high = high;
    return range;
}

ValueRange ValueRange::AboveUpTo(double low, double high)
{
    ValueRange range = Within(low, high);
    range.lowIncluded = false;
    return range;
}

ValueRange ValueRange::Count(long low, long high)
{
    ValueRange range = Within(static_cast<double>(low), static_cast<double>(high));
    range.whole = true;
    return range;
}

// The explicit vector picks the other overload; passing list on as it is would call this function
// again without end.
ValueRange ValueRange::OneOf(std::initializer_list<long> list) { return OneOf(std::vector<long>(list)); }

ValueRange ValueRange::OneOf(const std::vector<long>& list)
{
    ValueRange range;
    range.kind = Kind::Codes;
    range.whole = true;
    range.codes = list;
    return range;
}

bool ValueRange::Admits(double value) const
{
    // Must come first: infinity equals its own floor and would pass both the whole-number test and
    // a lower bound.
    if (!std::isfinite(value)) return false;
    if (whole && value != std::floor(value)) return false;
    const bool aboveLow = lowIncluded ? value >= low : value > low;
    const bool belowHigh = highIncluded ? value <= high : value < high;
    switch (kind) {
    case Kind::Finite: return true;
    case Kind::Lower: return aboveLow;
    case Kind::Upper: return belowHigh;
    case Kind::Between: return aboveLow && belowHigh;
    case Kind::Codes:
        // An empty list admits nothing.
        for (const long code : codes)
            if (value == static_cast<double>(code)) return true;
        return false;
    }
    return false;
}

// Mirrors the lower test in Admits, so for Above(0.0) the value 0 counts as below. NaN compares
// false and is not reported as below.
bool ValueRange::IsBelowLowerBound(double value) const
{
    if (kind != Kind::Lower && kind != Kind::Between) return false;
    return lowIncluded ? value < low : value <= low;
}

std::string ValueRange::Text() const
{
    switch (kind) {
    case Kind::Finite: return "a finite number";
    case Kind::Lower: return (lowIncluded ? ">= " : "> ") + Number(low);
    case Kind::Upper: return (highIncluded ? "<= " : "< ") + Number(high);
    case Kind::Between:
        if (whole) return "a whole number " + Number(low) + " to " + Number(high);
        return lowIncluded ? Number(low) + " to " + Number(high) : "above " + Number(low) + " up to " + Number(high);
    case Kind::Codes: {
        std::string text = "one of ";
        for (std::size_t i = 0; i < codes.size(); ++i) text += (i ? ", " : "") + std::to_string(codes[i]);
        return text;
    }
    }
    return "";
}

std::string ValueText(double value)
{
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    return Number(value);
}

std::string SectionPlace(const std::string& section) { return "error in control file, " + section; }

std::string StoragePlace(const std::string& section) { return "storage content file, section " + section; }

std::string FilePlace(const std::string& file, long line)
{
    return line > 0 ? file + ", line " + std::to_string(line) : file;
}

std::string OutOfRangeText(const std::string& key, const std::string& valueText, const std::string& allowed)
{
    return valueText + " is out of range for " + key + " (" + allowed + ")";
}

std::string OutOfRangeText(const std::string& key, double value, const ValueRange& range)
{
    return OutOfRangeText(key, ValueText(value), range.Text());
}

void RefuseValue(DiagnosticsLog* log, const std::string& place, const std::string& key, const std::string& valueText,
                 const std::string& allowed, int code)
{
    // The entry is written before the throw, so the cause is on record when the code reaches a
    // handler; with a null log the code alone tells of it.
    if (log) *log << "FATAL: " << place << ": " << OutOfRangeText(key, valueText, allowed) << "[end-entry]";
    throw KelvoError(code);
}

double CheckValue(DiagnosticsLog* log, const std::string& place, const std::string& key, double value,
                  const ValueRange& range, int code)
{
    if (!range.Admits(value)) RefuseValue(log, place, key, ValueText(value), range.Text(), code);
    return value;
}

void CheckOrdered(DiagnosticsLog* log, const std::string& place, const std::string& lowKey, double lowValue,
                  const std::string& highKey, double highValue, bool equalAllowed, int code)
{
    // Both values must be finite before they are compared, or an infinite high value would pass as
    // ordered.
    CheckValue(log, place, lowKey, lowValue, ValueRange::Finite(), code);
    CheckValue(log, place, highKey, highValue, ValueRange::Finite(), code);
    if (equalAllowed ? highValue >= lowValue : highValue > lowValue) return;
    // The high value is refused with the low one as its limit: 0.3 for key a and 0.2 for key b,
    // equality allowed, give "0.2 is out of range for b (>= a (0.3))".
    RefuseValue(log, place, highKey, ValueText(highValue),
                (equalAllowed ? ">= " : "> ") + lowKey + " (" + ValueText(lowValue) + ")", code);
}

namespace {
constexpr double LowestConductivity = 1e-12, HighestConductivity = 0.01;  // m/s
}  // namespace

// Zero, negative numbers and the two limits themselves are not reported. A soil of 1e-5 m/s given
// in m/day reads 0.864, which is above 0.01 and is reported.
bool IsUnusualConductivity(double value)
{
    return value > 0.0 && (value < LowestConductivity || value > HighestConductivity);
}

bool WarnUnusualConductivity(DiagnosticsLog* log, const std::string& place, const std::string& key, double value)
{
    if (!IsUnusualConductivity(value)) return false;
    if (log)
        *log << "WARNING: " << place << ": " << key << " = " << ValueText(value)
         << " m/s lies outside the conductivities of real soils and rocks (" << ValueText(LowestConductivity)
         << " to " << ValueText(HighestConductivity) << " m/s): is it given in another unit (m/day, cm/s)?" << "[end-entry]";
    return true;
}

double ReadRangedValue(DiagnosticsLog* log, std::FILE* file, const std::string& place, const std::string& key,
                       const ValueRange& range, int code, char next)
{
    double value = 0.0;
    std::string token;
    // A word that is no number is refused by its raw text, as value then holds nothing to show; an
    // empty token stands for the end of the file.
    if (!ReadNumber(file, value, token, next))
        RefuseValue(log, place, key, token.empty() ? "end of file" : token, range.Text(), code);
    return CheckValue(log, place, key, value, range, code);
}
