#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class DiagnosticsLog;

// A reservoir drains through a channel into another lake in place of a rule table.
struct HydraulicConnection {
    bool found = false;
    int32_t TargetReservoir = 0;
    double ChannelWidth = 0.0;    // m
    double ChannelBottom = 0.0;   // m a.s.l.
    double ChannelLength = 0.0;   // m
    double RoughnessCoeff = 0.0;  // m^(1/3)/s
};

// Seasonal rule table of a reservoir or an abstraction: a key column (discharge [m3/s] or
// volume [m3]; the flow in a flow-indexed table) and one value column per day of the year.
// Arrays are counted from 1 (entry 0 unused); values[i][j] is column i, row j.
struct RuleTable {
    int32_t rows = 0;                        // n
    int32_t columns = 0;                     // k
    std::vector<int32_t> columnDays;         // [1..k] day of the year of each column
    std::vector<double> key;                 // [1..n]
    std::vector<std::vector<double>> values; // [1..k][1..n]
    std::vector<std::vector<double>> slopes; // [1..k][1..n], row n holds 0
    std::vector<double> TargetCap;           // [1..k] m3/s, -1 when not given
    std::vector<int64_t> WeekDays;           // [1..k] weekday digits 1..7, -1 when not given
    std::vector<int32_t> start_hour, stop_hour;  // [1..k], -1 when not given
    bool flowIndexed = false;                // "TableIndex = Flow"
    HydraulicConnection connection;          // reservoirs only
};

enum class RuleOwner { Reservoir, Abstraction };

// Rewinds the control file and positions it on the line after the header line whose first
// word equals sectionName; "FATAL: section ... not found in control file", KelvoError(34), and
// the same code for a section that stands twice.
void FindRuleSection(std::FILE* controlFile, const std::string& sectionName, DiagnosticsLog& log);

// Reads the body of a rule section from the current position of the control file. number is
// the reservoir's or abstraction's number. Unreadable or missing values, a section without
// rows (and, for a reservoir, without a HydraulicConnection block), and weekdays without a
// stop hour are refused with a "FATAL: " entry naming the section and line, KelvoError(29).
RuleTable ReadRuleSection(std::FILE* controlFile, const std::string& sectionName, RuleOwner owner,
                          int number, DiagnosticsLog& log);

// Day of the year with fixed month lengths (no leap years): 29 February and 1 March are both 60.
int RuleDayOfYear(long month, long day);

// Column m and weight w of a day: column m blends with column m - 1 as w * r(m) + (1 - w) * r(m - 1).
struct SeasonalColumn {
    int m = 1;
    double w = 1.0;
};
SeasonalColumn SeasonalColumnOfDay(const RuleTable& table, int dayOfYear);

// Key-indexed (or, for a flow-indexed table, flow-indexed) lookup of x blended over the
// seasonal columns; 0 at or below the first key. Above the last key an abstraction's
// key-indexed table gives value[m][n] of column m alone.
double LookupRule(const RuleTable& table, SeasonalColumn column, double x, RuleOwner owner);

// Whether column m applies on the weekday (1 Monday .. 7 Sunday) and hour: its WeekDays digits
// contain the weekday and start_hour <= hour <= stop_hour; a column without WeekDays applies
// at every date and hour.
bool RuleColumnApplies(const RuleTable& table, int m, int weekdayDigit, long hour);
