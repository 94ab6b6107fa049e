// The physical ranges of the values of a land-use block, checked once the block is read: a
// fraction above 1, a negative root depth or sample days that run backwards would otherwise
// run to the end with wrong results.
#include <string>
#include <vector>

#include "framework/value_range.h"
#include "setup/grid_value_ranges.h"
#include "setup/tables/landuse_entry.h"
#include "setup/tables/value_list_reader.h"

namespace {

// The sample-day values of key within its range of the table of documented ranges.
void CheckList(const char* key, const std::vector<double>& values, int count)
{
    const ValueRange& range = DocumentedKeyRange("[landuse_table]", key);
    for (int i = 1; i <= count && i < static_cast<int>(values.size()); ++i)
        if (!range.Admits(values[static_cast<std::size_t>(i)]))
            throw ValueListError(OutOfRangeText(std::string(key) + " of sample day " + std::to_string(i),
                                                values[static_cast<std::size_t>(i)], range));
}

void CheckOne(const char* key, double value, const ValueRange& range)
{
    if (!range.Admits(value)) throw ValueListError(OutOfRangeText(key, value, range));
}

// The value of key within its range of the table of documented ranges.
void CheckKey(const char* key, double value) { CheckOne(key, value, DocumentedKeyRange("[landuse_table]", key)); }

}  // namespace

void LanduseEntry::CheckValueRanges() const
{
    const int n = FixPointCount;
    CheckList("Albedo", Albedo, n);
    CheckList("rsc", rsc, n);
    CheckList("LAI", LAI, n);
    CheckList("Z0", Z0, n);
    CheckList("VCF", VCF, n);
    CheckList("RootDepth", RootDepth, n);
    CheckList("rs_interception", rs_interception, n);
    CheckList("rs_evaporation", rs_evaporation, n);
    CheckList("SR_StemDiameter", SR_StemDiameter, n);
    CheckList("SR_ResidCovrg", SR_ResidCovrg, n);
    CheckKey("TReduWet", TReduWet);
    CheckKey("LimitReduWet", LimitReduWet);
    CheckKey("HReduDry", HReduDry);
    CheckKey("RootDist", RootDist);
    CheckKey("JDVegetationResetForBalance", JDVegetationResetForBalance);
    CheckKey("JDVegetationWriteForBalance", JDVegetationWriteForBalance);
    CheckKey("SR_CropDistX", SR_CropDistX);
    CheckKey("SR_CropDistY", SR_CropDistY);
    CheckKey("SR_K_ST", SR_K_ST);
    CheckKey("SR_C_WR", SR_C_WR);
    if (nf_freezing != NotGiven) CheckKey("nf_freezing", nf_freezing);
    if (nf_thawing != NotGiven) CheckKey("nf_thawing", nf_thawing);
    if (method >= 3) CheckPhenologyRanges();
    // Sample days are days of the year and rise through it. A negative day marks the leaf-out
    // of a dynamic phenology; the day after it counts from the leaf-out, not from 1 January.
    const ValueRange& dayOfYear = DocumentedKeyRange("[landuse_table]", "JulDays");
    int previous = 0;
    for (int i = 1; i <= n && i < static_cast<int>(JulDays.size()); ++i) {
        const int day = JulDays[static_cast<std::size_t>(i)];
        if (day < 0 || (i > 1 && JulDays[static_cast<std::size_t>(i) - 1] < 0)) continue;
        const std::string key = "JulDays (sample day " + std::to_string(i) + ")";
        CheckOne(key.c_str(), day, dayOfYear);
        if (day < previous)
            throw ValueListError(OutOfRangeText(key, ValueText(day), ">= the day of sample day " + std::to_string(i - 1) +
                                                                         " (" + std::to_string(previous) + ")"));
        previous = day;
    }
}

// The keys of the dynamic phenology its method reads: days of the year, temperatures in degC
// (a value in kelvin, 273.15, is no temperature of a season), thresholds of forcing sums that
// are never negative, and the chilling temperatures of DynamicPhenology_2 in their order
// (lower, optimum, upper), which shape its triangular chilling function.
void LanduseEntry::CheckPhenologyRanges() const
{
    if (method != 5) CheckKey("F*", FStar);
    CheckKey("DP1_t1_dorm", DP1_t1_dorm);
    CheckKey("DP1_T_Bf", DP1_T_Bf);
    CheckKey("JDReset_TStart", JDReset_TStart);
    CheckKey("maxStartJDforDP1", maxStartJDforDP1);
    if (method == 4) {
        CheckKey("DP2_t0_dorm", DP2_t0_dorm);
        CheckKey("DP2_t1_dorm", DP2_t1_dorm);
        CheckKey("DP2_T_Bf", DP2_T_Bf);
        CheckKey("DP2_T_Bc", DP2_T_Bc);
        CheckKey("DP2_Offset_1", DP2_Offset_1);
        CheckKey("DP2_Offset_2", DP2_Offset_2);
        CheckKey("DP2_Par_a", DP2_Par_a);
        const auto ordered = [](const char* lowKey, double low, const char* highKey, double high) {
            if (high < low)
                throw ValueListError(OutOfRangeText(highKey, ValueText(high),
                                                    std::string(">= ") + lowKey + " (" + ValueText(low) + ")"));
        };
        ordered("DP2_Offset_1", DP2_Offset_1, "DP2_T_Bc", DP2_T_Bc);
        ordered("DP2_T_Bc", DP2_T_Bc, "DP2_Offset_2", DP2_Offset_2);
    }
    if (method == 6) {
        CheckKey("DP4_t0_dorm", DP4_t0_dorm);
        CheckKey("DP4_t1_dorm", DP4_t1_dorm);
        CheckKey("DP4_t_xs1", DP4_t_xs1);
        CheckKey("DP4_T0", DP4_T0);
        CheckKey("DP4_T1", DP4_T1);
        CheckKey("DP4_T_xylstop", DP4_T_xylstop);
    }
}
