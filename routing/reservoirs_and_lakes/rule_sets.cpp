/*
 * Finds a rule section in the control file, reads it into a RuleTable and answers look-ups from
 * that table. FindRuleSection must run first, because ReadRuleSection reads on from the file
 * position it leaves. SectionReader takes the body strictly in file order and works out the slopes
 * last, so the look-ups need no division. For a date, RuleDayOfYear feeds SeasonalColumnOfDay,
 * whose column and weight go into LookupRule; RuleColumnApplies answers separately whether weekday
 * and hour let a column count. Failures while finding or reading a section are logged and thrown
 * as KelvoError.
 */
#include "routing/reservoirs_and_lakes/rule_sets.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "framework/diagnostics_log.h"
#include "framework/integer_reading.h"
#include "framework/kelvo_error.h"
#include "framework/text_helpers.h"
#include "framework/value_range.h"

namespace {

constexpr int FixedMonthLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Splits text into fields separated by blanks, tabs and line ends.
std::vector<std::string> Fields(const std::string& text)
{
    std::vector<std::string> fields;
    size_t i = 0;
    // std::strchr also finds the terminating zero of its list, so a zero byte within text
    // separates fields just as a blank does.
    while (i < text.size()) {
        while (i < text.size() && std::strchr(" \t\r\n", text[i])) ++i;
        const size_t start = i;
        while (i < text.size() && !std::strchr(" \t\r\n", text[i])) ++i;
        // Trailing blanks leave start at the end of the text; the test keeps them from adding an
        // empty field.
        if (i > start) fields.push_back(text.substr(start, i - start));
    }
    return fields;
}

// The number must use up the whole field, so "12x" fails. Finiteness is not tested here: Number
// does it through its range and ConnectionValue through isfinite.
bool ParseDouble(const std::string& field, double& value)
{
    char* end = nullptr;
    errno = 0;
    value = DecimalStrtod(field.c_str(), &end);
    return end != field.c_str() && *end == '\0';
}

// strtoll clamps a number beyond 64 bits and reports that only through errno, which is why errno
// is cleared first and tested afterwards.
bool ParseInteger(const std::string& field, int64_t& value)
{
    char* end = nullptr;
    errno = 0;
    value = std::strtoll(field.c_str(), &end, 10);
    return end != field.c_str() && *end == '\0' && errno == 0;
}

// Reads the body of one section; every failure goes through Refuse.
class SectionReader {
public:
    SectionReader(std::FILE* file, const std::string& name, RuleOwner owner, int number, DiagnosticsLog& log)
        : file(file), name(name), owner(owner), number(number), log(log)
    {
    }

    // ReadFirstLine sizes the arrays that the later steps index, and ReadKeys has to come before
    // ComputeSlopes because "TableIndex" decides which way round the slopes are formed. A
    // reservoir with a HydraulicConnection returns early, with rows below 1 and no keys or values;
    // LookupRule answers 0 for such a table.
    RuleTable Read()
    {
        RuleTable t;
        ReadFirstLine(t);
        if (t.rows < 1) {
            if (owner == RuleOwner::Reservoir && ReadConnection(t)) return t;
            Refuse("the table needs at least one row");
        }
        ReadRows(t);
        ReadKeys(t);
        // Checked after the whole section is read, as the two keys may stand in either order. With
        // stop_hour left at -1, RuleColumnApplies would turn down every hour from 0 on. A missing
        // start_hour does no such harm: -1 lies below them all.
        for (int i = 1; i <= t.columns; ++i)
            if (t.WeekDays[i] != -1 && t.stop_hour[i] == -1)
                Refuse("column " + std::to_string(i) + " has WeekDays but no \"stop_hour\"");
        ComputeSlopes(t);
        return t;
    }

private:
    [[noreturn]] void Refuse(const std::string& what)
    {
        log << "FATAL: section " << name << ", line " << lineNumber << ": " << what << "[end-entry]";
        throw KelvoError(29);
    }
    [[noreturn]] void RefuseValue(const std::string& field)
    {
        Refuse("value \"" + field + "\" cannot be read");
    }
    // The number of field, which key names in the message; it must lie within range.
    double Number(const std::string& field, const std::string& key, const ValueRange& range = ValueRange::Finite())
    {
        double value = 0.0;
        if (!ParseDouble(field, value)) RefuseValue(field);
        if (!range.Admits(value)) Refuse(OutOfRangeText(key, field, range.Text()));
        return value;
    }

    bool NextLine()
    {
        // Counted even when the read fails, so a missing row is reported at the line where it was
        // expected.
        ++lineNumber;
        return ReadWholeLine(file, line);
    }

    // "4 90 180 300" declares 4 rows and 3 columns, for days 90, 180 and 300. "4" or "4 90"
    // declares a single column; its day stays 1 and the second number is not used, since one
    // column holds all year.
    void ReadFirstLine(RuleTable& t)
    {
        if (!NextLine()) Refuse("the line with the number of rows is missing");
        const std::vector<std::string> fields = Fields(line);
        if (fields.empty()) Refuse("the line with the number of rows is empty");
        std::vector<int64_t> numbers;
        for (const std::string& f : fields) {
            int64_t v;
            // The bounds keep the number within int32_t, so the casts below cannot alter it.
            if (!ParseInteger(f, v) || v < -2147483647 || v > 2147483647) RefuseValue(f);
            numbers.push_back(v);
        }
        t.rows = static_cast<int32_t>(numbers[0]);
        t.columns = numbers.size() > 1 ? static_cast<int32_t>(numbers.size() - 1) : 1;
        t.columnDays.assign(t.columns + 1, 1);
        if (t.columns > 1)
            for (int i = 1; i <= t.columns; ++i) {
                const ValueRange days = ValueRange::Count(1, 366);
                if (!days.Admits(static_cast<double>(numbers[i])))
                    Refuse(OutOfRangeText("the day of column " + std::to_string(i), fields[i], days.Text()));
                t.columnDays[i] = static_cast<int32_t>(numbers[i]);
            }
        t.TargetCap.assign(t.columns + 1, -1.0);
        t.WeekDays.assign(t.columns + 1, -1);
        t.start_hour.assign(t.columns + 1, -1);
        t.stop_hour.assign(t.columns + 1, -1);
    }

    // A reservoir without a table: the next line opens the HydraulicConnection block, which
    // runs up to its "}".
    bool ReadConnection(RuleTable& t)
    {
        // The line is used up even when it opens no block; that does no harm, as the caller then
        // refuses the section.
        if (!NextLine() || line.find("HydraulicConnection") == std::string::npos) return false;
        std::string text;
        // Starts with the line already read, so a block written on one line works too. If the file
        // ends before "}", the text gathered so far is evaluated.
        do {
            text += line;
        } while (text.find('}') == std::string::npos && NextLine());
        HydraulicConnection& c = t.connection;
        c.found = true;
        double target = 0.0;
        // The target is read as a double like the other values; its size is tested here because
        // converting a double beyond int32_t is undefined.
        const bool ok = ConnectionValue(text, "TargetReservoir", target) &&
                        ConnectionValue(text, "ChannelWidth", c.ChannelWidth) &&
                        ConnectionValue(text, "ChannelBottom", c.ChannelBottom) &&
                        ConnectionValue(text, "ChannelLength", c.ChannelLength) &&
                        ConnectionValue(text, "RoughnessCoeff", c.RoughnessCoeff) &&
                        std::fabs(target) < 2147483647.0;
        if (!ok) {
            log << "FATAL: reading HydraulicConnection parameters for SP " << number
                << ": some values could not be read\n" << text << "[end-entry]";
            throw KelvoError(29);
        }
        c.TargetReservoir = static_cast<int32_t>(target);
        return true;
    }

    // Takes the text between the first "=" after key and the next ";" or line end, so
    // "ChannelWidth = 12.5;" gives 12.5. Exactly one field may stand there: "12.5 m;" fails.
    static bool ConnectionValue(const std::string& text, const char* key, double& value)
    {
        const size_t at = text.find(key);
        if (at == std::string::npos) return false;
        const size_t equals = text.find('=', at);
        if (equals == std::string::npos) return false;
        // With neither ";" nor a line end left, end is npos; the length below is then larger than
        // the rest of the text and substr stops at its end.
        const size_t end = text.find_first_of(";\n", equals);
        const std::vector<std::string> fields = Fields(text.substr(equals + 1, end - equals - 1));
        return fields.size() == 1 && ParseDouble(fields[0], value) && std::isfinite(value);
    }

    void ReadRows(RuleTable& t)
    {
        // The filler at index 0 makes the push_back of row j land at index j, here and in each
        // value column.
        t.key.assign(1, 0.0);
        t.values.assign(t.columns + 1, std::vector<double>(1, 0.0));
        for (int j = 1; j <= t.rows; ++j) {
            if (!NextLine()) Refuse("row " + std::to_string(j) + " of " + std::to_string(t.rows) + " is missing");
            const std::vector<std::string> fields = Fields(line);
            // Fields beyond the declared columns are ignored; only missing ones are refused.
            if (fields.size() < static_cast<size_t>(t.columns) + 1)
                Refuse("row " + std::to_string(j) + " needs " + std::to_string(t.columns + 1) + " values");
            const std::string row = "row " + std::to_string(j);
            t.key.push_back(Number(fields[0], "the key of " + row));
            // The look-up walks the keys upwards: a key below the one before would answer from
            // another row.
            if (j > 1 && t.key[j] < t.key[j - 1])
                Refuse("the key of " + row + " (" + fields[0] + ") is below the key of row " + std::to_string(j - 1) +
                       ": the keys (discharge or stored volume) must not descend");
            for (int i = 1; i <= t.columns; ++i)
                t.values[i].push_back(Number(fields[i], "column " + std::to_string(i) + " of " + row));
        }
    }

    // Reads "name = values" lines until a line with "[", an empty line or the end of the file. A
    // line of blanks alone does not end the section, and lines without a known key are passed
    // over. The line that ends the loop is used up, which FindRuleSection makes good by rewinding.
    void ReadKeys(RuleTable& t)
    {
        while (NextLine()) {
            if (line.find('[') != std::string::npos || line == "\n" || line == "\r\n") break;
            // A line that opens with a number is a row beyond those the first line declares.
            const std::vector<std::string> words = Fields(line);
            double first = 0.0;
            if (!words.empty() && ParseDouble(words[0], first))
                Refuse("a row beyond the " + std::to_string(t.rows) + " rows the first line declares");
            static const char* const keys[] = {"TargetCap", "WeekDays", "start_hour", "stop_hour", "TableIndex"};
            // The key may stand anywhere in the line; if a line holds several, the first in the
            // order of keys wins.
            int which = -1;
            for (int q = 0; q < 5 && which < 0; ++q)
                if (line.find(keys[q]) != std::string::npos) which = q;
            if (which < 0) continue;
            const size_t equals = line.find('=');
            if (equals == std::string::npos) Refuse(std::string("\"") + keys[which] + "\" has no \"=\"");
            const std::vector<std::string> fields = Fields(line.substr(equals + 1));
            if (which == 4) {
                // One word holds for the whole table, so this key is handled before the test for
                // one value per column.
                t.flowIndexed = line.find("Flow", equals) != std::string::npos;
                continue;
            }
            if (fields.size() < static_cast<size_t>(t.columns))
                Refuse(std::string("\"") + keys[which] + "\" needs " + std::to_string(t.columns) + " values");
            for (int i = 1; i <= t.columns; ++i) {
                const std::string& f = fields[i - 1];
                int64_t n;
                if (which == 0) {
                    t.TargetCap[i] = Number(f, "TargetCap of column " + std::to_string(i));
                } else {
                    if (!ParseInteger(f, n)) RefuseValue(f);
                    if (which == 1) {
                        // The weekdays of a column are the digits of one number: 12345 stands for
                        // Monday to Friday.
                        t.WeekDays[i] = n;
                    } else {
                        if (n < -2147483647 || n > 2147483647) RefuseValue(f);
                        (which == 2 ? t.start_hour : t.stop_hour)[i] = static_cast<int32_t>(n);
                    }
                }
            }
        }
    }

    // With keys 10 and 20 and values 2 and 7, the slope is 5 / 10 = 0.5 per unit of key, or 10 / 5
    // = 2 per unit of value in a flow-indexed table. Equal neighbours get 0 in place of a division
    // by zero.
    static void ComputeSlopes(RuleTable& t)
    {
        const int n = t.rows;
        t.slopes.assign(t.columns + 1, std::vector<double>(n + 1, 0.0));
        for (int i = 1; i <= t.columns; ++i)
            for (int j = 1; j < n; ++j) {
                const double dk = t.key[j + 1] - t.key[j];
                const double dv = t.values[i][j + 1] - t.values[i][j];
                if (t.flowIndexed)
                    t.slopes[i][j] = dv == 0.0 ? 0.0 : dk / dv;
                else
                    t.slopes[i][j] = dk == 0.0 ? 0.0 : dv / dk;
            }
    }

    std::FILE* file;
    const std::string& name;
    RuleOwner owner;
    int number;
    DiagnosticsLog& log;
    std::string line;
    int lineNumber = 0;
};

// Result of the key-indexed lookup in one column; hit tells whether a row was found.
double KeyIndexed(const RuleTable& t, int m, double x, bool& hit)
{
    // Searches downwards for the last row whose key is below x. With keys 10 and 20 and values 2
    // and 7, x = 15 gives 2 + 0.5 * 5 = 4.5. Starting at row n - 1 lets the last segment go on
    // past the last key: x = 25 gives 9.5. At x = 10 no key is below x, so hit is false; a table
    // of one row never hits.
    for (int j = t.rows - 1; j >= 1; --j)
        if (t.key[j] < x) {
            hit = true;
            return t.values[m][j] + t.slopes[m][j] * (x - t.key[j]);
        }
    hit = false;
    return 0.0;
}

}  // namespace

void FindRuleSection(std::FILE* controlFile, const std::string& sectionName, DiagnosticsLog& log)
{
    std::rewind(controlFile);
    std::string line;
    long body = -1;  // the position after the first header
    while (ReadWholeLine(controlFile, line)) {
        const std::vector<std::string> fields = Fields(line);
        if (fields.empty() || fields[0] != sectionName) continue;
        // A second section of the name would be passed over without a word: which rule holds
        // is not for the reader to guess.
        if (body >= 0) {
            log << "FATAL: section " << sectionName
                << " stands twice in the control file: the rule of a reservoir or "
                << "an abstraction is given once"
                << "[end-entry]";
            throw KelvoError(34);
        }
        // The search goes on to the end of the file after a match, as only that can show a second
        // section of the same name.
        body = std::ftell(controlFile);
    }
    // A successful fseek also clears the end-of-file mark left by the loop, so reading can start
    // again at the body.
    if (body >= 0 && std::fseek(controlFile, body, SEEK_SET) == 0) return;
    log << "FATAL: section " << sectionName << " not found in control file" << "[end-entry]";
    throw KelvoError(34);
}

RuleTable ReadRuleSection(std::FILE* controlFile, const std::string& sectionName, RuleOwner owner,
                          int number, DiagnosticsLog& log)
{
    return SectionReader(controlFile, sectionName, owner, number, log).Read();
}

// 15 April gives 31 + 28 + 31 + 15 = 105. Month 0 with day 0 gives 0, which SeasonalColumnOfDay
// answers with column 1.
int RuleDayOfYear(long month, long day)
{
    int d = static_cast<int>(day);
    for (long m = 1; m < month && m <= 12; ++m) d += FixedMonthLengths[m - 1];
    return d;
}

// With columns for days 90, 180 and 300, day 120 gives m = 2 and w = (120 - 90) / 90 = 0.33, a
// third of column 2 and two thirds of column 1. Days up to 90 keep the defaults, column 1 with
// full weight, as it has no column before it to blend with.
SeasonalColumn SeasonalColumnOfDay(const RuleTable& t, int d)
{
    SeasonalColumn c;
    if (t.columns > 1 && d > t.columnDays[1]) {
        c.m = t.columns;
        for (int i = 2; i <= t.columns; ++i)
            if (d <= t.columnDays[i]) {
                c.m = i;
                break;
            }
        const double span = t.columnDays[c.m] - t.columnDays[c.m - 1];
        c.w = span == 0.0 ? 1.0 : (d - t.columnDays[c.m - 1]) / span;
    }
    return c;
}

double LookupRule(const RuleTable& t, SeasonalColumn c, double x, RuleOwner owner)
{
    const int m = c.m;
    const double w = c.w;
    const int n = t.rows;
    if (n < 1) return 0.0;
    if (!t.flowIndexed) {
        // An abstraction holds the value of the last row from here on; a reservoir goes on to
        // KeyIndexed, which prolongs the last segment.
        if (owner == RuleOwner::Abstraction && x > t.key[n]) return t.values[m][n];
        bool hit;
        const double r = KeyIndexed(t, m, x, hit);
        if (!hit || m == 1) return r;
        // The columns share their keys, so this second look-up finds the same row as the first and
        // its hit needs no test.
        return w * r + (1.0 - w) * KeyIndexed(t, m - 1, x, hit);
    }
    // The reverse look-up: x is compared with the blended values and the answer is a key. With one
    // column, keys 100 and 200, values 2 and 7, the slope is 20 and x = 4 gives 100 + 20 * (4 - 2)
    // = 140.
    for (int j = n - 1; j >= 1; --j) {
        const double v = m > 1 ? w * t.values[m][j] + (1.0 - w) * t.values[m - 1][j] : t.values[m][j];
        if (v < x) {
            const double s = m > 1 ? w * t.slopes[m][j] + (1.0 - w) * t.slopes[m - 1][j] : t.slopes[m][j];
            return t.key[j] + s * (x - v);
        }
    }
    return 0.0;
}

bool RuleColumnApplies(const RuleTable& t, int m, int weekdayDigit, long hour)
{
    // Must come before the digits are taken apart, or the mark -1 would be read as Monday.
    if (t.WeekDays[m] == -1) return true;
    bool listed = false;
    const int64_t w = t.WeekDays[m];
    // The digits are split off from the right: for 12345 and weekday 4, 5 is tried, then 4
    // matches. Negating as unsigned also works for the smallest int64_t, whose negative does not
    // fit the signed type.
    for (uint64_t digits = w < 0 ? 0 - static_cast<uint64_t>(w) : static_cast<uint64_t>(w); digits > 0 && !listed;
         digits /= 10)
        listed = static_cast<int>(digits % 10) == weekdayDigit;
    return listed && t.start_hour[m] <= hour && hour <= t.stop_hour[m];
}
