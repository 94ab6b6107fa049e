/*
 * Finds keys in the text of a soil block and reads the numbers of their values one at a time. A
 * lookup first checks the key against the table of known keys, then walks through its occurrences
 * and returns the offset after the "=" of the single one that stands as a key. BlockValueText cuts
 * the value out from that offset, and NextNumber or NextInteger then step through it with a
 * position the caller keeps. Nothing is remembered between calls, so the text behind that position
 * must outlive the reading.
 */
#include "setup/tables/soil_block_keys.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "framework/integer_reading.h"
#include "setup/tables/value_list_reader.h"

namespace {

// A key must be entered here before any code looks it up, since FindBlockKey throws
// std::logic_error for a key it does not find in this table.
const char* const Keys[] = {
    "method",          "layers",          "ksat",           "theta_sat",         "theta_res",
    "alpha",           "Par_n",           "thickness",      "EvapMaxDepth",      "ThicknessScaling",
    "GrainSizeDist",   "SU_PAR00",        "SU_PAR01",       "SU_PAR02",          "SU_PAR03",
    "SU_PAR04",        "SU_PAR05",        "SU_PAR06",       "SU_PAR07",          "SU_PAR08",
    "SU_PAR09",        "SU_PAR10",        "Par_tau",        "k_recession",       "PMacroThresh",
    "MacroCapacity",   "CapacityRedu",    "MacroDepth",     "DryHeatCapacity",   "DryDensity",
    "DryThermalConduct", "KMinFrozenSoil", "maxratio",      "FCap",              "mSB",
    "ksat_topmodel",   "suction",         "Par_m",          "MaxInterflowDepth"};

bool IsKeyCharacter(char c)
{
    // The cast is needed because isalnum is undefined for a negative char, such as a byte of an
    // accented letter.
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

bool IsSpace(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Offset after the "=" when the key stands as a key at position, else npos.
std::size_t ValueStartAt(const std::string& text, std::size_t position, std::size_t keyLength)
{
    // Only the character before is tested here. A longer name that merely begins with the key
    // fails at the "=" test: after "ksat" in "ksat_topmodel" comes "_".
    if (position > 0 && IsKeyCharacter(text[position - 1])) return std::string::npos;
    std::size_t after = position + keyLength;
    while (after < text.size() && IsSpace(text[after])) ++after;
    if (after >= text.size() || text[after] != '=') return std::string::npos;
    return after + 1;
}

const char* SkipSpace(const char* position)
{
    while (*position && IsSpace(*position)) ++position;
    return position;
}

// An item ends at white space or at the end of the text.
bool EndsItem(const char* position)
{
    return *position == '\0' || IsSpace(*position);
}

}  // namespace

KnownKeys SoilBlockKeys()
{
    return KnownKeys(Keys);
}

std::size_t FindBlockKey(const std::string& text, const char* key)
{
    if (!KnownKeys(Keys).Contains(key))
        throw std::logic_error(std::string("the soil block key \"") + key + "\" is missing from the table of known keys");
    const std::size_t keyLength = std::strlen(key);
    if (keyLength == 0) return std::string::npos;
    std::size_t found = std::string::npos;
    // The search goes on after a hit, as a second value of the key has to be noticed. Occurrences
    // inside other names are skipped and do not count as duplicates.
    for (std::size_t position = text.find(key); position != std::string::npos;
         position = text.find(key, position + 1)) {
        const std::size_t start = ValueStartAt(text, position, keyLength);
        if (start == std::string::npos) continue;
        // Two values of one key leave it open which one the writer meant.
        if (found != std::string::npos)
            throw ValueListError(std::string("key \"") + key + "\" is given twice in the block");
        found = start;
    }
    return found;
}

bool HasBlockKey(const std::string& text, const char* key)
{
    return FindBlockKey(text, key) != std::string::npos;
}

std::string BlockValueText(const std::string& text, std::size_t valueStart)
{
    const std::size_t end = text.find_first_of(";}", valueStart);
    return text.substr(valueStart, end == std::string::npos ? std::string::npos : end - valueStart);
}

// position and value change only when a number was read. In "0,3" the conversion stops at the
// comma, so the item is Unreadable and not 0.
ValueItem NextNumber(const char*& position, double& value)
{
    const char* start = SkipSpace(position);
    if (*start == '\0') return ValueItem::Exhausted;
    char* end = nullptr;
    const double read = DecimalStrtod(start, &end);
    if (end == start || !EndsItem(end) || !std::isfinite(read)) return ValueItem::Unreadable;
    value = read;
    position = end;
    return ValueItem::Read;
}

ValueItem NextInteger(const char*& position, long& value)
{
    const char* start = SkipSpace(position);
    if (*start == '\0') return ValueItem::Exhausted;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // refuse a good number.
    errno = 0;
    const long read = std::strtol(start, &end, 10);
    if (end == start || !EndsItem(end) || errno == ERANGE) return ValueItem::Unreadable;
    value = read;
    position = end;
    return ValueItem::Read;
}
