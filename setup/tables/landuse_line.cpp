// Reading of a one-line entry of the land-use table (method 1): code, name, albedo, twelve
// monthly canopy resistances and four sample days with their vegetation values.
#include <cctype>
#include <climits>
#include <cstdlib>
#include <string>

#include "framework/diagnostics_log.h"
#include "framework/integer_reading.h"
#include "setup/tables/landuse_entry.h"

namespace {

constexpr int TableError = 29;
constexpr int SampleDays = 4;

// Reads the whitespace-separated values of a line one after the other.
class LineScanner {
public:
    explicit LineScanner(const std::string& line) : cursor(line.c_str()) {}

    // Each value fills its token: "0,2" or "12x" is refused where a prefix parse would take 0
    // or 12; the token is then kept for the message.
    bool Integer(int& value, long lowest = INT_MIN)
    {
        long number = 0;
        const char* end = nullptr;
        if (!ParseInteger(cursor, number, &end, lowest) || !EndsToken(end)) return Refuse();
        value = static_cast<int>(number);
        cursor = end;
        return true;
    }

    bool Real(double& value)
    {
        if (!ParseNumber(cursor, value, &cursor)) return Refuse();
        return true;
    }

    // An optional value at the end of the line: false when no token is left or the token is a
    // word; a number read in part ("0,5", "nan") is refused.
    bool OptionalReal(double& value, bool& refused)
    {
        refused = false;
        if (TokenAt(cursor).empty()) return false;
        if (Real(value)) return true;
        char* prefix = nullptr;
        std::strtod(cursor, &prefix);
        refused = prefix != cursor;
        return false;
    }

    // The text of the last token refused.
    const std::string& Refused() const { return refused; }

    bool Word(std::string& word)
    {
        while (*cursor && std::isspace(static_cast<unsigned char>(*cursor))) ++cursor;
        const char* start = cursor;
        while (*cursor && !std::isspace(static_cast<unsigned char>(*cursor))) ++cursor;
        word.assign(start, cursor);
        return !word.empty();
    }

    // Reads count reals into elements first..first+count-1 of values.
    bool Reals(std::vector<double>& values, int first, int count)
    {
        for (int i = first; i < first + count; ++i)
            if (!Real(values[i])) return false;
        return true;
    }

private:
    static bool EndsToken(const char* end) { return *end == '\0' || std::isspace(static_cast<unsigned char>(*end)); }
    bool Refuse()
    {
        refused = TokenAt(cursor);
        return false;
    }

    const char* cursor;
    std::string refused;
};

}  // namespace

void LanduseEntry::ReadOldLanduseLine(DiagnosticsLog* log, const std::string& line,
                                      int ModelVariant)
{
    LineScanner scanner(line);
    const auto unreadable = [&] {
        if (log && !scanner.Refused().empty())
            *log << "FATAL: landuse table code " << code << ": " << scanner.Refused() << " is no number"
                 << "[end-entry]";
        Fail(log,
             "FATAL: landuse table code " + std::to_string(code) +
                 ": some values could not be read\n" + line,
             TableError);
    };
    int newCode = 0;
    if (!scanner.Integer(newCode)) unreadable();
    code = newCode;
    std::string word;
    if (!scanner.Word(word)) unreadable();
    if (word.size() >= NameCapacity) {
        if (log)
            *log << "FATAL: landuse table code " << code << ": the name is longer than "
                 << static_cast<int>(NameCapacity - 1) << " characters: " << word << "[end-entry]";
        unreadable();
    }

    const std::size_t perFixPoint = SampleDays + 1;
    double albedo = 0.0;
    std::vector<double> monthly(14, 0.0);
    std::vector<int> days(perFixPoint, 0);
    std::vector<double> lai(perFixPoint), z0(perFixPoint), vcf(perFixPoint), rootDepth(perFixPoint);
    if (!scanner.Real(albedo) || !scanner.Reals(monthly, 1, 12)) unreadable();
    // Sample days are counted back a year for element 0, so they stay well inside an int.
    for (int i = 1; i <= SampleDays; ++i)
        if (!scanner.Integer(days[i], INT_MIN + 366L)) unreadable();
    if (!scanner.Reals(lai, 1, SampleDays) || !scanner.Reals(z0, 1, SampleDays) ||
        !scanner.Reals(vcf, 1, SampleDays) || !scanner.Reals(rootDepth, 1, SampleDays))
        unreadable();
    bool refused = false;
    if (ModelVariant == 2 && scanner.OptionalReal(RootDist, refused)) scanner.OptionalReal(HReduDry, refused);
    if (refused) unreadable();

    name = word;
    method = 1;
    FixPointCount = SampleDays;
    Albedo.assign(perFixPoint, albedo);
    monthly[0] = monthly[12];
    monthly[13] = monthly[1];
    rsc = monthly;
    rs_interception = monthly;
    rs_evaporation.assign(14, 200.0);
    days[0] = days[SampleDays] - 366;
    JulDays = days;
    JulDaysCorrected = days;
    for (std::vector<double>* list : {&lai, &z0, &vcf, &rootDepth})
        (*list)[0] = (*list)[SampleDays];
    LAI = lai;
    Z0 = z0;
    VCF = vcf;
    RootDepth = rootDepth;
    TReduWet = 0.95;
    LimitReduWet = 0.0;
    // Higher up, the first two sample days come later in the year and the last two earlier.
    AltDep = {-0.025, 0.025, 0.025, -0.025, -0.025};
    SetRoutingDefaults();
}
