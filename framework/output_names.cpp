/*
 * Builds output file names by adding date, period, extreme or layer tags to a given name, and
 * reads the layer tag back. Most builders go through SplitFileName, which keeps the directory and
 * drops everything from the first dot of the file's own name, so a given extension is replaced.
 * LayerFileName instead inserts its tag before the last dot and keeps the extension. The functions
 * work on strings alone and touch no file.
 */
#include "framework/output_names.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace output_names {

namespace {

// printf-style formatting into a string of any length.
std::string Format(const char* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    // Measuring uses up an argument list, so the first pass gets a copy and the second pass the
    // original.
    std::va_list copy;
    va_copy(copy, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    // The extra byte is for the terminating null, which falls on the string's own terminator.
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, arguments);
    va_end(arguments);
    return text;
}

// The year's last two digits, 0..99.
long TwoDigitYear(long year) { return (year % 100 + 100) % 100; }

std::string Base(const std::string& name)
{
    const NameParts parts = SplitFileName(name);
    return parts.directory + parts.stem;
}

}  // namespace

NameParts SplitFileName(const std::string& name)
{
    const std::size_t slash = name.rfind('/');
    const std::size_t baseStart = slash == std::string::npos ? 0 : slash + 1;
    const std::string base = name.substr(baseStart);
    return {name.substr(0, baseStart), base.substr(0, base.find('.'))};
}

// For out/temp.grd, year 2005, month 3, day 7, hour 12, repeat 2 and stemLength 3 the result is
// out/tem_20050307.012_002. A stemLength of 0 keeps the whole stem, and a repeat of 0 adds no
// suffix.
std::string DatedFileName(const std::string& name, long year, long month, long day, long hour, long repeat,
                          std::size_t stemLength)
{
    NameParts parts = SplitFileName(name);
    if (stemLength > 0) parts.stem = parts.stem.substr(0, stemLength);
    std::string dated = parts.directory + parts.stem + Format("_%04ld%02ld%02ld.%03ld", year, month, day, hour);
    if (repeat > 0) dated += Format("_%.03ld", repeat);
    return dated;
}

std::string PeriodFileName(const std::string& name, int tens, long year, long month, long day)
{
    const bool mean = tens >= 5;
    const char* extension = mean ? ".mit" : ".sum";
    // Values 1..4 choose a sum and 5..8 the same four name forms for a mean: 7 becomes 3, so year
    // 2005 and month 3 give _200503.mit. Any other value returns an empty name.
    switch (mean ? tens - 4 : tens) {
    case 1:
        return Base(name) + extension;
    case 2:
        return Base(name) + Format("_%02ld00", TwoDigitYear(year)) + extension;
    case 3:
        return Base(name) + Format("_%04ld%02ld", year, month) + extension;
    case 4:
        return Base(name) + Format("_%02ld%02ld.%02ld", TwoDigitYear(year), month, day) + (mean ? "m" : "s");
    default:
        return std::string();
    }
}

std::string ExtremeFileName(const std::string& name, const char* extension) { return Base(name) + extension; }

std::string VegetationFileName(const std::string& name, bool mean, long year)
{
    // The two-digit year is padded to four places, so 2005 gives _0005_vegper.
    return Base(name) + Format("_%04ld_vegper", TwoDigitYear(year)) + (mean ? ".mit" : ".sum");
}

std::string LayerFileName(const std::string& layerZeroName, int layer)
{
    // Only a "." of the file's own name counts, not one of its directories.
    const std::size_t slash = layerZeroName.rfind('/');
    const std::size_t dot = layerZeroName.rfind('.');
    const std::string tag = "_Layer_" + std::to_string(layer);
    // With layer 2, temp.v1.grd becomes temp.v1_Layer_2.grd, while out.d/temp has its only dot
    // before the slash and becomes out.d/temp_Layer_2.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return layerZeroName + tag;
    return layerZeroName.substr(0, dot) + tag + layerZeroName.substr(dot);
}

std::string LayerSuffix(const std::string& outputName)
{
    static const std::string marker = "_Layer_";
    const std::size_t at = outputName.find(marker);
    // A name without the marker counts as layer 1; temp_Layer_12.grd gives 12.
    if (at == std::string::npos) return "1";
    const std::string rest = outputName.substr(at + marker.size());
    return rest.substr(0, rest.find('.'));
}

std::string ComparableFileName(const std::string& name)
{
    std::string result;
    std::size_t at = 0;
    while (at < name.size()) {
        const std::size_t end = std::min(name.find('/', at), name.size());
        const std::string part = name.substr(at, end - at);
        // An empty part between two "/" or a "." names the folder the name is in already; a
        // leading "/" stays.
        if (part == "." || (part.empty() && at > 0)) {
            at = end + 1;
            continue;
        }
        result += part;
        if (end < name.size()) result += '/';
        at = end + 1;
    }
    return result;
}

}  // namespace output_names
