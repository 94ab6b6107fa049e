#pragma once
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

class DiagnosticsLog;

// The values a number read from a control-file section, a table or a file may take, and the
// one form of the "FATAL: " entry that refuses any other:
//   "FATAL: <place>: <value read> is out of range for <key> (<what is allowed>)"
// where the place is "error in control file, [section]" or "<file>, line <n>". Every range
// admits finite numbers only, so NaN and infinity are always refused.
class ValueRange {
public:
    static ValueRange Finite();                            // any finite number
    static ValueRange Positive();                          // > 0
    static ValueRange NonNegative();                       // >= 0
    static ValueRange AtLeast(double low);                 // >= low
    static ValueRange Above(double low);                   // > low
    static ValueRange AtMost(double high);                 // <= high
    static ValueRange Within(double low, double high);     // low <= x <= high
    static ValueRange AboveUpTo(double low, double high);  // low < x <= high
    static ValueRange Fraction() { return Within(0.0, 1.0); }
    // A whole number within low..high: a count that sizes an allocation or bounds a loop,
    // or a month, a day, an index.
    static ValueRange Count(long low, long high);
    // A method or code of a list (whole numbers only).
    static ValueRange OneOf(std::initializer_list<long> codes);
    static ValueRange OneOf(const std::vector<long>& codes);

    bool Admits(double value) const;
    // Whether value lies below the lower bound of the range (a range of no lower bound: never),
    // for a message that tells a value too small from one too large.
    bool IsBelowLowerBound(double value) const;
    // What is allowed, for the message: "> 0", "0 to 1", "one of 1, 2, 3, 4", ...
    std::string Text() const;

private:
    enum class Kind { Finite, Lower, Upper, Between, Codes };
    Kind kind = Kind::Finite;
    double low = 0.0, high = 0.0;
    bool lowIncluded = true, highIncluded = true;
    bool whole = false;  // only whole numbers
    std::vector<long> codes;
};

// A value as the message shows it: up to 10 significant digits, "nan", "inf" or "-inf".
std::string ValueText(double value);

// The place of a value in a control-file section: "error in control file, [section]".
std::string SectionPlace(const std::string& section);
// The place of a value in a section of the storage content file of a warm start:
// "storage content file, section <section>".
std::string StoragePlace(const std::string& section);
// The place of a value in a file: "<file>, line <line>" (the line left out when below 1).
std::string FilePlace(const std::string& file, long line);

// The refusal without its place, for readers that report through their own entries:
// "<value> is out of range for <key> (<allowed>)".
std::string OutOfRangeText(const std::string& key, const std::string& valueText, const std::string& allowed);
std::string OutOfRangeText(const std::string& key, double value, const ValueRange& range);

// Writes the entry that refuses valueText for key at place (allowed: what is allowed) and
// throws code.
[[noreturn]] void RefuseValue(DiagnosticsLog* log, const std::string& place, const std::string& key,
                              const std::string& valueText, const std::string& allowed, int code);

// Returns value when range admits it; otherwise refuses it as RefuseValue does.
double CheckValue(DiagnosticsLog* log, const std::string& place, const std::string& key, double value,
                  const ValueRange& range, int code);

// Soils and rocks conduct water between about 1e-12 m/s (unweathered clay, tight rock) and
// 0.01 m/s (coarse gravel): a conductivity in m/s outside that, and above 0, was most likely
// given in another unit (m/day, cm/s). Writes a WARNING naming place, key and value then and
// returns true; the run goes on, as such a value may still be meant.
bool WarnUnusualConductivity(DiagnosticsLog* log, const std::string& place, const std::string& key, double value);
// Whether WarnUnusualConductivity warns of value.
bool IsUnusualConductivity(double value);

// The next number of file (a stored or tabled value), read by ReadNumber (next: a character
// that may end the number as a blank does, such as the "(" of a label written right after it):
// a word that is not wholly a finite number ("1,5", "nan") is refused with its text, a value
// outside range as CheckValue refuses it, the end of the file as "end of file".
double ReadRangedValue(DiagnosticsLog* log, std::FILE* file, const std::string& place, const std::string& key,
                       const ValueRange& range, int code, char next = '\0');

// Refuses a pair whose first value is not below its second (low and high of one quantity)
// or a key that is not above the key before it (rising keys of a table): lowKey names the
// lower value, highKey the other.
void CheckOrdered(DiagnosticsLog* log, const std::string& place, const std::string& lowKey, double lowValue,
                  const std::string& highKey, double highValue, bool equalAllowed, int code);
