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
    // The root weights (1 - z)(1 + RootDist z) over the relative depth z turn negative below -1.
    CheckOne("RootDist", RootDist, ValueRange::AtLeast(-1.0));
    CheckOne("JDVegetationResetForBalance", JDVegetationResetForBalance, ValueRange::AtMost(366.0));
    CheckOne("JDVegetationWriteForBalance", JDVegetationWriteForBalance, ValueRange::AtMost(366.0));
    CheckOne("SR_CropDistX", SR_CropDistX, ValueRange::NonNegative());
    CheckOne("SR_CropDistY", SR_CropDistY, ValueRange::NonNegative());
    CheckOne("SR_K_ST", SR_K_ST, ValueRange::NonNegative());
    CheckOne("SR_C_WR", SR_C_WR, ValueRange::NonNegative());
    if (nf_freezing != NotGiven) CheckOne("nf_freezing", nf_freezing, ValueRange::NonNegative());
    if (nf_thawing != NotGiven) CheckOne("nf_thawing", nf_thawing, ValueRange::NonNegative());
    if (method >= 3) CheckPhenologyRanges();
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

// The keys of the dynamic phenology its method reads: days of the year, temperatures in degC
// (a value in kelvin, 273.15, is no temperature of a season), thresholds of forcing sums that
// are never negative, and the chilling temperatures of DynamicPhenology_2 in their order
// (lower, optimum, upper), which shape its triangular chilling function.
void LanduseEntry::CheckPhenologyRanges() const
{
    const ValueRange day = ValueRange::Count(1, 366);
    const ValueRange temperature = ValueRange::Within(-50.0, 50.0);
    if (method != 5) CheckOne("F*", FStar, ValueRange::NonNegative());
    CheckOne("DP1_t1_dorm", DP1_t1_dorm, day);
    CheckOne("DP1_T_Bf", DP1_T_Bf, temperature);
    CheckOne("JDReset_TStart", JDReset_TStart, day);
    CheckOne("maxStartJDforDP1", maxStartJDforDP1, day);
    if (method == 4) {
        CheckOne("DP2_t0_dorm", DP2_t0_dorm, day);
        CheckOne("DP2_t1_dorm", DP2_t1_dorm, day);
        CheckOne("DP2_T_Bf", DP2_T_Bf, temperature);
        CheckOne("DP2_T_Bc", DP2_T_Bc, temperature);
        CheckOne("DP2_Offset_1", DP2_Offset_1, temperature);
        CheckOne("DP2_Offset_2", DP2_Offset_2, temperature);
        CheckOne("DP2_Par_a", DP2_Par_a, ValueRange::NonNegative());
        const auto ordered = [](const char* lowKey, double low, const char* highKey, double high) {
            if (high < low)
                throw ValueListError(OutOfRangeText(highKey, ValueText(high),
                                                    std::string(">= ") + lowKey + " (" + ValueText(low) + ")"));
        };
        ordered("DP2_Offset_1", DP2_Offset_1, "DP2_T_Bc", DP2_T_Bc);
        ordered("DP2_T_Bc", DP2_T_Bc, "DP2_Offset_2", DP2_Offset_2);
    }
    if (method == 6) {
        CheckOne("DP4_t0_dorm", DP4_t0_dorm, day);
        CheckOne("DP4_t1_dorm", DP4_t1_dorm, day);
        CheckOne("DP4_t_xs1", DP4_t_xs1, day);
        CheckOne("DP4_T0", DP4_T0, temperature);
        CheckOne("DP4_T1", DP4_T1, temperature);
        CheckOne("DP4_T_xylstop", DP4_T_xylstop, temperature);
    }
}
