// Reading of a one-line entry of the land-use table (method 1): code, name, albedo, twelve
// monthly canopy resistances and four sample days with their vegetation values.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "framework/diagnostics_log.h"
#include "setup/tables/landuse_entry.h"

namespace {

constexpr int TableError = 29;
constexpr int SampleDays = 4;

// Reads the whitespace-separated values of a line one after the other.
class LineScanner {
public:
    explicit LineScanner(const std::string& line) : cursor(line.c_str()) {}

    bool Integer(int& value, long lowest = INT_MIN)
    {
        char* end = nullptr;
        errno = 0;
        const long number = std::strtol(cursor, &end, 10);
        if (end == cursor || errno == ERANGE || number < lowest || number > INT_MAX) return false;
        value = static_cast<int>(number);
        cursor = end;
        return true;
    }

    bool Real(double& value)
    {
        char* end = nullptr;
        const double number = std::strtod(cursor, &end);
        if (end == cursor) return false;
        value = number;
        cursor = end;
        return true;
    }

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
    const char* cursor;
};

}  // namespace

void LanduseEntry::ReadOldLanduseLine(DiagnosticsLog* log, const std::string& line,
                                      int ModelVariant)
{
    const auto unreadable = [&] {
        Fail(log,
             "FATAL: landuse table code " + std::to_string(code) +
                 ": some values could not be read\n" + line,
             TableError);
    };
    LineScanner scanner(line);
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
    if (ModelVariant == 2 && scanner.Real(RootDist)) scanner.Real(HReduDry);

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
