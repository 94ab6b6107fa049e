// The physical ranges of the values of a land-use block, checked once the block is read: a
// fraction above 1, a negative root depth or sample days that run backwards would otherwise
// run to the end with wrong results.
#include <algorithm>
#include <string>
#include <vector>

#include "framework/value_range.h"
#include "setup/tables/landuse_entry.h"
#include "setup/tables/value_list_reader.h"

namespace {

void CheckList(const char* key, const std::vector<double>& values, int count, const ValueRange& range)
{
    for (int i = 1; i <= count && i < static_cast<int>(values.size()); ++i)
        if (!range.Admits(values[static_cast<std::size_t>(i)]))
            throw ValueListError(OutOfRangeText(std::string(key) + " of sample day " + std::to_string(i),
                                                values[static_cast<std::size_t>(i)], range));
}

void CheckOne(const char* key, double value, const ValueRange& range)
{
    if (!range.Admits(value)) throw ValueListError(OutOfRangeText(key, value, range));
}

}  // namespace

void LanduseEntry::CheckValueRanges() const
{
    const int n = FixPointCount;
    CheckList("Albedo", Albedo, n, ValueRange::Fraction());
    CheckList("rsc", rsc, n, ValueRange::NonNegative());
    CheckList("LAI", LAI, n, ValueRange::NonNegative());
    CheckList("Z0", Z0, n, ValueRange::NonNegative());
    CheckList("VCF", VCF, n, ValueRange::Fraction());
    CheckList("RootDepth", RootDepth, n, ValueRange::NonNegative());
    CheckList("rs_interception", rs_interception, n, ValueRange::NonNegative());
    CheckList("rs_evaporation", rs_evaporation, n, ValueRange::NonNegative());
    CheckList("SR_StemDiameter", SR_StemDiameter, n, ValueRange::NonNegative());
    CheckList("SR_ResidCovrg", SR_ResidCovrg, n, ValueRange::Fraction());
    CheckOne("TReduWet", TReduWet, ValueRange::Fraction());
    CheckOne("LimitReduWet", LimitReduWet, ValueRange::Fraction());
    CheckOne("HReduDry", HReduDry, ValueRange::NonNegative());
    // Sample days are days of the year and rise through it. A negative day marks the leaf-out
    // of a dynamic phenology; the day after it counts from the leaf-out, not from 1 January.
    int previous = 0;
    for (int i = 1; i <= n && i < static_cast<int>(JulDays.size()); ++i) {
        const int day = JulDays[static_cast<std::size_t>(i)];
        if (day < 0 || (i > 1 && JulDays[static_cast<std::size_t>(i) - 1] < 0)) continue;
        const std::string key = "JulDays (sample day " + std::to_string(i) + ")";
        CheckOne(key.c_str(), day, ValueRange::Count(std::max(previous, 1), 366));
        previous = day;
    }
}
