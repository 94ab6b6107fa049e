// Reading of a block entry of the land-use table: code, name and method on the first line,
// then "key = value;" pairs between braces over any number of lines.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "framework/diagnostics_log.h"
#include "framework/integer_reading.h"
#include "framework/text_helpers.h"
#include "setup/tables/landuse_entry.h"
#include "setup/tables/value_list_reader.h"

namespace {

// The code handed to Fail for an unknown method and for a block that cannot be read.
constexpr int TableError = 29;

// A value of the block that cannot be read; the block reader turns it into its failure.
struct UnreadableBlock {};

// Every key a land-use block may hold: the keys the block reader reads under any of its
// methods and "method", which names the method on the first line. A look-up of any other key
// is refused, so this table and the reader cannot drift apart.
const char* const Keys[] = {
    "method", "RootDist", "TReduWet", "useInternalParameters", "LimitReduWet", "HReduDry",
    "StartVegetationPeriodForBalance", "StopVegetationPeriodForBalance", "JDVegetationResetForBalance",
    "JDVegetationWriteForBalance", "IntercepCap", "StressFactorDynPhen", "JulDays",
    "F*", "DP1_t1_dorm", "DP1_T_Bf", "JDReset_TStart", "maxStartJDforDP1",
    "DP2_t0_dorm", "DP2_t1_dorm", "DP2_T_Bf", "DP2_T_Bc", "DP2_Par_a", "DP2_Par_b", "DP2_Offset_1", "DP2_Offset_2",
    "DP4_t0_dorm", "DP4_t1_dorm", "DP4_T0", "DP4_T1", "DP4_Par_a", "DP4_Par_b", "DP4_T_xylstop", "DP4_t_xs1",
    "DP4_SPSLF", "ForcingThreshold", "Albedo", "rsc", "LAI", "Z0", "VCF", "RootDepth", "AltDep",
    "rs_interception", "rs_evaporation", "SoilTillage", "SR_cultivation", "SR_CropDistX", "SR_CropDistY",
    "SR_K_ST", "SR_C_WR", "SR_rough_coeff1", "SR_rough_coeff2", "SR_StemDiameter", "SR_ResidCovrg",
    "n-factor", "nf_freezing", "nf_thawing"};

// Returns the key unchanged so that it can wrap the argument of a search. The logic_error for a
// key missing from Keys matches neither handler in ReadLanduseBlock, so it leaves that method as a
// programming error instead of being reported as a bad table.
const char* Listed(const char* key)
{
    if (!KnownKeys(Keys).Contains(key))
        throw std::logic_error(std::string("the land-use block key \"") + key +
                               "\" is missing from the table of known keys");
    return key;
}

// Returns false for a missing key and true with an empty value for a key without an equals sign,
// so callers can tell the two apart.
bool BlockValue(const std::string& text, const char* key, std::string& value)
{
    return KeyValueText(text, Listed(key), value);
}

struct MethodName {
    const char* text;
    int method;
};

// The numbers drive the branches further down: 3 and above read the phenology keys, 4 adds the DP2
// keys, 6 the DP4 keys, and 5 swaps F* and the start fix point for the ForcingThreshold list. The
// number is therefore not the digit in the name: DynamicPhenology_3 is method 5.
const MethodName MethodNames[] = {{"VariableDayCount", 2},
                                  {"DynamicPhenology_1", 3},
                                  {"DynamicPhenology_2", 4},
                                  {"DynamicPhenology_3", 5},
                                  {"DynamicPhenology_4", 6}};

// The whole name must match, including upper and lower case. 0 stands for an unknown name, so no
// entry of MethodNames may use it.
int MethodNumber(const std::string& name)
{
    for (const MethodName& known : MethodNames)
        if (name == known.text) return known.method;
    return 0;
}

// A null log drops the message, so callers need no check of their own. The end marker is added
// here and must not be part of text.
void LogEntry(DiagnosticsLog* log, const std::string& text)
{
    if (log) *log << text << "[end-entry]";
}

double RealValue(const std::string& value, const char* key)
{
    return KeyNumber(value, key);
}

// Reads the number as a double first, so "90.0" gives 90 while "3.5" is refused.
int IntegerValue(const std::string& value, const char* key)
{
    const double number = KeyNumber(value, key);
    // This also refuses a NaN, which is unequal to its own floor and would otherwise reach the
    // cast below.
    if (number != std::floor(number))
        throw ValueListError(std::string("the value of key ") + key + " is no whole number: " + value);
    // Values beyond the int range are clamped, since casting such a double to int is undefined:
    // 1e12 becomes INT_MAX.
    if (number > INT_MAX) return INT_MAX;
    if (number < INT_MIN) return INT_MIN;
    return static_cast<int>(number);
}

// A missing key ends the whole block through UnreadableBlock, which carries no text; the failure
// message then shows the block's keys but does not name the missing one.
double RequiredReal(const std::string& text, const char* key)
{
    std::string value;
    if (!BlockValue(text, key, value)) throw UnreadableBlock();
    return RealValue(value, key);
}

// The fallback stands in for a missing key only; once the key occurs, its text has to go through
// RealValue.
double OptionalReal(const std::string& text, const char* key, double fallback)
{
    std::string value;
    return BlockValue(text, key, value) ? RealValue(value, key) : fallback;
}

int OptionalInteger(const std::string& text, const char* key, int fallback)
{
    std::string value;
    return BlockValue(text, key, value) ? IntegerValue(value, key) : fallback;
}

// One number of key; an empty value text leaves the field as it is.
template <typename T>
void StreamValue(const std::string& value, const char* key, T& field)
{
    if (value.empty()) return;
    // The field's type decides how strict the reading is: an integral field refuses fractions
    // through IntegerValue, a floating one takes them. Both branches meet as double, which holds a
    // 32-bit int exactly.
    field = static_cast<T>(std::is_integral<T>::value ? IntegerValue(value, key) : RealValue(value, key));
}

// Reads count numbers of key into elements 1..count of list and sets element 0 to element
// count; a missing key or too few numbers throw ValueListError, which names the key.
void ReadList(const std::string& text, const char* key, double* list, int count)
{
    ReadKeyValues(text.c_str(), Listed(key), list, count);
}

// Makes list count+1 elements of fallback, then reads the key into it when it occurs.
void OptionalList(const std::string& text, const char* key, std::vector<double>& list, int count,
                  double fallback)
{
    list.assign(static_cast<std::size_t>(count) + 1, fallback);
    // Without the key the list keeps the fallback in every element, element 0 included, so its
    // size is count+1 either way. Once the key occurs, count numbers are needed; the fallback does
    // not fill up a short list.
    if (text.find(Listed(key)) != std::string::npos) ReadList(text, key, list.data(), count);
}

void RequiredList(const std::string& text, const char* key, std::vector<double>& list, int count)
{
    list.assign(static_cast<std::size_t>(count) + 1, 0.0);
    ReadList(text, key, list.data(), count);
}

// The days of a day list of key: integers separated by blanks, tabs, line ends, semicolons or
// commas. A token that is not wholly a whole number ("3.5", "90x"; "90.0" is day 90), or too
// large to be counted back a year, is refused naming the key and the text.
std::vector<int> DayList(const std::string& value, const char* key)
{
    std::vector<std::string> tokens;
    Tokenize(value, " \t\r\n;,", tokens, false);
    std::vector<int> days;
    for (const std::string& token : tokens) {
        long day = 0;
        const char* end = nullptr;
        // The lower bound leaves room for the subtraction of 366 in YearList, which would overflow
        // for a day closer to INT_MIN. Negative days pass, because ReadPhenologyKeys looks for one
        // as the start fix point.
        if (!ParseInteger(token.c_str(), day, &end, INT_MIN + 366L, INT_MAX) || (*end != '\0' && !IsZeroFraction(end)))
            throw ValueListError(std::string("\"") + token + "\" in \"" + key + "\" is no day of the year");
        days.push_back(static_cast<int>(day));
    }
    return days;
}

// A list of count+1 days with element 0 the last day one year earlier.
std::vector<int> YearList(const std::vector<int>& days)
{
    // Days 15, 196 and 350 become -16, 15, 196, 350, as 350 - 366 = -16. The days must not be
    // empty, since back() has no element to return then; both callers check this first.
    std::vector<int> list(days.size() + 1);
    std::copy(days.begin(), days.end(), list.begin() + 1);
    list[0] = days.back() - 366;
    return list;
}

}  // namespace

KnownKeys LanduseBlockKeys()
{
    return KnownKeys(Keys);
}

// Takes the text between the first equals sign after the key and the next semicolon, blanks
// included: "LAI = 1 2 3;" gives " 1 2 3". The first occurrence of the key text counts. When the
// key is missing, value keeps what it held before.
bool KeyValueText(const std::string& text, const char* key, std::string& value)
{
    const std::size_t at = text.find(key);
    if (at == std::string::npos) return false;
    const std::size_t equals = text.find('=', at);
    const std::size_t semicolon = text.find(';', at);
    value.clear();
    if (equals == std::string::npos) return true;
    const bool closed = semicolon != std::string::npos && semicolon > equals;
    // A last pair without a closing semicolon runs to the end of the text.
    const std::size_t end = closed ? semicolon : text.size();
    value = text.substr(equals + 1, end - equals - 1);
    return true;
}

// On false, code keeps its former value; it is written only after the rest of the word has been
// checked.
bool LeadingCode(const std::string& text, int& code)
{
    long number = 0;
    const char* end = nullptr;
    if (!ParseInteger(text.c_str(), number, &end)) return false;
    // The code ends at a blank: "1,5" is no code 1; "1.0" is.
    const std::string tail(end, std::strcspn(end, " \t\r\n"));
    if (!tail.empty() && !IsZeroFraction(tail.c_str())) return false;
    code = static_cast<int>(number);
    return true;
}

// Works in a fixed order: method, first line, repeated keys, values, range check. Helpers signal
// trouble by throwing ValueListError, which carries a cause, or UnreadableBlock, which carries
// none; both are turned into the same Fail message here.
void LanduseEntry::ReadLanduseBlock(DiagnosticsLog* log, const std::string& blockText,
                                    const std::string& methodName)
{
    method = MethodNumber(methodName);
    if (method == 0) Fail(log, "FATAL: landuse table method unknown " + blockText, TableError);
    StartLimitFlag = false;
    StartShift = -1;

    const std::size_t brace = blockText.find('{');
    // Keys are searched from the brace on, so a land-use name that happens to contain the text of
    // a key is not taken for that key. Without a brace the full text serves just the failure
    // message, as the block is refused below.
    const std::string keys = brace == std::string::npos ? blockText : blockText.substr(brace);
    try {
        std::istringstream head(blockText);
        std::string codeWord;
        std::string word;
        head >> codeWord >> word;
        // The code is read before the other checks so that their messages can name the entry.
        if (!LeadingCode(codeWord, code)) throw UnreadableBlock();
        if (word.empty() || brace == std::string::npos) throw UnreadableBlock();
        if (word.size() >= NameCapacity) {
            LogEntry(log, "FATAL: landuse table code " + std::to_string(code) +
                              ": the name is longer than " + std::to_string(NameCapacity - 1) +
                              " characters: " + word);
            throw UnreadableBlock();
        }
        name = word;
        // Only the first of two values would act, leaving it open which one the writer meant.
        const std::string repeated = RepeatedKey(keys, LanduseBlockKeys());
        if (!repeated.empty()) throw ValueListError("key \"" + repeated + "\" is given twice in the block");
        // The method must be set by now, as it decides which keys are required. The range check
        // follows because it needs the values read here.
        ReadBlockKeys(log, keys);
        CheckValueRanges();
    } catch (const ValueListError& error) {
        // Lists hold one value per sample day: name the key whose list is short or missing, or
        // the value out of range, as the cause of the refusal at every diagnostics level.
        LogEntry(log, "FATAL: landuse table code " + std::to_string(code) + ": " + error.what());
        Fail(log,
             "FATAL: landuse table code " + std::to_string(code) +
                 ": some values could not be read\n" + keys,
             TableError);
    } catch (const UnreadableBlock&) {
        Fail(log,
             "FATAL: landuse table code " + std::to_string(code) +
                 ": some values could not be read\n" + keys,
             TableError);
    }
}

// The order matters: ReadJulDays sets FixPointCount, which gives the length of the lists below,
// and JulDays, which ReadPhenologyKeys searches for the start fix point.
void LanduseEntry::ReadBlockKeys(DiagnosticsLog* log, const std::string& text)
{
    RootDist = RequiredReal(text, "RootDist");
    TReduWet = RequiredReal(text, "TReduWet");
    std::string value;
    if (BlockValue(text, "useInternalParameters", value)) {
        const std::size_t first = value.find_first_of("01");
        if (first == std::string::npos) throw UnreadableBlock();
        useInternalParametersText = value.substr(first);
        useInternalParameters = 0;
        // The first character is the highest bit: "10100000" gives 128 + 32 = 160. A shorter text
        // leaves the low bits at 0, so "1" gives 128, and characters after the eighth do not
        // count.
        for (std::size_t i = 0; i < 8 && i < useInternalParametersText.size(); ++i)
            if (useInternalParametersText[i] == '1')
                useInternalParameters |= static_cast<std::uint8_t>(128 >> i);
    }
    LimitReduWet = OptionalReal(text, "LimitReduWet", 0.0);
    HReduDry = RequiredReal(text, "HReduDry");
    StartVegetationPeriodForBalance = OptionalInteger(text, "StartVegetationPeriodForBalance", 0);
    StopVegetationPeriodForBalance = OptionalInteger(text, "StopVegetationPeriodForBalance", 0);
    JDVegetationResetForBalance = OptionalInteger(text, "JDVegetationResetForBalance", -1);
    JDVegetationWriteForBalance = OptionalInteger(text, "JDVegetationWriteForBalance", -1);
    IntercepCap = OptionalReal(text, "IntercepCap", -1.0);
    StressFactorDynPhen = OptionalReal(text, "StressFactorDynPhen", 0.0);
    ReadJulDays(log, text);
    if (method >= 3) ReadPhenologyKeys(log, text);

    // One list value per sample day: with four days in JulDays, each list below needs four
    // numbers, kept in elements 1 to 4.
    const int n = FixPointCount;
    if (method == 5) RequiredList(text, "ForcingThreshold", ForcingThreshold, n);
    RequiredList(text, "Albedo", Albedo, n);
    RequiredList(text, "rsc", rsc, n);
    RequiredList(text, "LAI", LAI, n);
    RequiredList(text, "Z0", Z0, n);
    RequiredList(text, "VCF", VCF, n);
    RequiredList(text, "RootDepth", RootDepth, n);
    RequiredList(text, "AltDep", AltDep, n);
    OptionalList(text, "rs_interception", rs_interception, n, 20.0);
    OptionalList(text, "rs_evaporation", rs_evaporation, n, 200.0);

    // Has to come before the tillage and SR_ keys are read, so that values given in the block are
    // written last and stand.
    SetRoutingDefaults();
    ReadSoilTillage(log, text);
    if (BlockValue(text, "SR_cultivation", value)) {
        if (value.find("other") != std::string::npos) {
            SR_cultivation = 3;
        } else if (value.find("nonconserving") != std::string::npos) {
            // "nonconserving" contains "conserving", so it must be tested first; in the other
            // order it would be read as 1.
            SR_cultivation = 2;
        } else if (value.find("conserving") != std::string::npos) {
            SR_cultivation = 1;
        } else {
            LogEntry(log, "FATAL: no valid value for parameter \"SR_cultivation\" for land use " +
                              std::to_string(code));
            throw UnreadableBlock();
        }
    }
    if (BlockValue(text, "SR_CropDistX", value)) StreamValue(value, "SR_CropDistX", SR_CropDistX);
    if (BlockValue(text, "SR_CropDistY", value)) StreamValue(value, "SR_CropDistY", SR_CropDistY);
    if (BlockValue(text, "SR_K_ST", value)) StreamValue(value, "SR_K_ST", SR_K_ST);
    if (BlockValue(text, "SR_C_WR", value)) StreamValue(value, "SR_C_WR", SR_C_WR);
    if (text.find(Listed("SR_rough_coeff1")) != std::string::npos)
        ReadList(text, "SR_rough_coeff1", SR_rough_coeff1.data(), 3);
    if (text.find(Listed("SR_rough_coeff2")) != std::string::npos)
        ReadList(text, "SR_rough_coeff2", SR_rough_coeff2.data(), 3);
    // The two lists and the n-factor list below have one value per sample day, unlike the
    // roughness coefficients above, which have three numbers whatever the sample days.
    OptionalList(text, "SR_StemDiameter", SR_StemDiameter, n, 0.01);
    OptionalList(text, "SR_ResidCovrg", SR_ResidCovrg, n, 0.01);
    OptionalList(text, "n-factor", NFactor, n, NotGiven);
    if (BlockValue(text, "nf_freezing", value)) StreamValue(value, "nf_freezing", nf_freezing);
    if (BlockValue(text, "nf_thawing", value)) StreamValue(value, "nf_thawing", nf_thawing);
}

// Called for methods 3 to 6 after ReadJulDays. The DP1 keys are needed by all four, the others
// depend on the method.
void LanduseEntry::ReadPhenologyKeys(DiagnosticsLog* log, const std::string& text)
{
    const std::string landUse = " not found for land use " + std::to_string(code);
    // The generic field parameter lets one helper serve integer and real fields, with StreamValue
    // choosing the reading by type. Unlike RequiredReal, it logs the name of the missing key
    // before giving up.
    auto required = [&](const char* key, auto& field) {
        std::string value;
        if (!BlockValue(text, key, value)) {
            LogEntry(log, std::string("FATAL: parameter \"") + key + "\"" + landUse);
            throw UnreadableBlock();
        }
        StreamValue(value, key, field);
    };
    // A missing key is no error here, but the default taken is logged so that the user can see
    // which value the run works with.
    auto withDefault = [&](const char* key, double& field, double fallback) {
        std::string value;
        if (BlockValue(text, key, value)) {
            StreamValue(value, key, field);
            return;
        }
        field = fallback;
        if (log)
            *log << "INFO: parameter \"" << key << "\"" << landUse << "; Using default of "
                 << fallback << "[end-entry]";
    };

    if (method != 5) {
        // -1 means not found yet. The search below stops at the first index it sets, so a value
        // left from before would suppress it.
        StartFixPointIndex = -1;
        required("F*", FStar);
    }
    required("DP1_t1_dorm", DP1_t1_dorm);
    required("DP1_T_Bf", DP1_T_Bf);
    required("JDReset_TStart", JDReset_TStart);
    required("maxStartJDforDP1", maxStartJDforDP1);
    if (method != 5) {
        // Sample days 1, -110, 200, 366 give index 2, the first negative day. Element 0 is skipped
        // because it is the day derived from the year before, and the last sample day is left out
        // of the search.
        for (int i = 1; i <= FixPointCount - 1 && StartFixPointIndex < 0; ++i)
            if (JulDays[i] < 0) StartFixPointIndex = i;
        if (StartFixPointIndex < 0) {
            // Without a start fix point the season could never begin.
            LogEntry(log,
                     "FATAL: landuse table code " + std::to_string(code) +
                         ": a dynamic phenology needs a start fix point, a negative sample day "
                         "(JulDays) before the last one");
            throw UnreadableBlock();
        }
    }
    if (method == 4) {
        required("DP2_t0_dorm", DP2_t0_dorm);
        required("DP2_t1_dorm", DP2_t1_dorm);
        required("DP2_T_Bf", DP2_T_Bf);
        required("DP2_T_Bc", DP2_T_Bc);
        required("DP2_Par_a", DP2_Par_a);
        required("DP2_Par_b", DP2_Par_b);
        withDefault("DP2_Offset_1", DP2_Offset_1, -3.4);
        withDefault("DP2_Offset_2", DP2_Offset_2, 12.0);
    }
    if (method == 6) {
        required("DP4_t0_dorm", DP4_t0_dorm);
        required("DP4_t1_dorm", DP4_t1_dorm);
        required("DP4_T0", DP4_T0);
        required("DP4_T1", DP4_T1);
        required("DP4_Par_a", DP4_Par_a);
        required("DP4_Par_b", DP4_Par_b);
        required("DP4_T_xylstop", DP4_T_xylstop);
        required("DP4_t_xs1", DP4_t_xs1);
        required("DP4_SPSLF", DP4_SPSLF);
    }
}

// Fills JulDays, its copy JulDaysCorrected and FixPointCount together, so that both lists have
// FixPointCount + 1 elements. For method 5 the first and last day are checked as well.
void LanduseEntry::ReadJulDays(DiagnosticsLog* log, const std::string& text)
{
    std::string value;
    if (!BlockValue(text, "JulDays", value)) throw UnreadableBlock();
    const std::vector<int> days = DayList(value, "JulDays");
    if (days.empty()) {
        LogEntry(log, "FATAL: landuse table code " + std::to_string(code) +
                          ": \"JulDays\" gives no sample day");
        throw UnreadableBlock();
    }
    JulDays = YearList(days);
    JulDaysCorrected = JulDays;
    FixPointCount = static_cast<int>(days.size());
    if (method != 5) return;
    const std::string head = "FATAL: Error in Landuse Table (Code: " + std::to_string(code) +
                             "): for Method DynamicPhenology_3 the ";
    if (days.front() != 1) {
        LogEntry(log, head + "first sample day (JulDay) must be 1 and not " +
                          std::to_string(days.front()));
        throw UnreadableBlock();
    }
    // With a last day of 366, element 0 becomes 366 - 366 = 0, directly before the required first
    // day 1, so the sample days span the year without a gap.
    if (days.back() != 366) {
        LogEntry(log, head + "last sample day (JulDay) must be 366 and not " +
                          std::to_string(days.back()));
        throw UnreadableBlock();
    }
}

// The key is optional: if it is missing or lists no days, SoilTillage and SoilTillageCount stay as
// they are. Nothing is logged here; a bad day leaves as a ValueListError from DayList and is
// reported by ReadLanduseBlock.
void LanduseEntry::ReadSoilTillage(DiagnosticsLog*, const std::string& text)
{
    std::string value;
    if (!BlockValue(text, "SoilTillage", value)) return;
    const std::vector<int> days = DayList(value, "SoilTillage");
    if (days.empty()) return;
    // Element 0 is the last tillage day counted back a year, so the count below is one less than
    // the size of the list.
    SoilTillage = YearList(days);
    SoilTillageCount = static_cast<int>(days.size());
}
