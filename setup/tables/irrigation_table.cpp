// The irrigation table: irrigation types with a fixed schedule, schedule rules in a small
// sentence language or demand control, and the translation of the irrigation code grid into
// table positions.
#include "setup/tables/irrigation_table.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "framework/diagnostics_log.h"
#include "framework/integer_reading.h"
#include "framework/model_object.h"
#include "framework/value_range.h"
#include "setup/grid_value_ranges.h"

namespace {

constexpr int RuleTextSize = 1200;    // rest of the line read as rule text (1199 characters)
constexpr long MaxRuleRepeats = 365;  // a rule's events are dates within one year
const std::string Rule(71, '-');
// Longest day of each month in any year, for fixed schedule tables.
constexpr int LongestMonth[13] = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

constexpr int TableError = 29;

// The position is the entry's place in the table, counted from 1, not the code read from the file.
// The text in what follows the number directly, so it must bring its own separator, such as ": ".
[[noreturn]] void EntryFailure(const ModelObject& reader, int position, const std::string& what)
{
    reader.Fatal("FATAL: for irrigation code " + std::to_string(position) + what, TableError);
}

// The range of a value of an irrigation type in the table of documented ranges.
const ValueRange& Documented(const char* key) { return DocumentedKeyRange("[irrigation_table]", key); }

// Refuses a value of irrigation entry position outside range.
void CheckEntryValue(const ModelObject& reader, int position, const std::string& key, double value,
                     const ValueRange& range)
{
    CheckValue(reader.log, SectionPlace("[irrigation_table]"), key + " of irrigation entry " + std::to_string(position),
               value, range, TableError);
}

bool IsLetter(char c)
{
    // The cast is needed because std::isalpha is undefined for a negative char, which a letter
    // outside ASCII can be.
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}

// Offset of the first occurrence of word at or after from that is not part of a longer word
// (no letter directly before or after it); npos when there is none.
std::size_t FindKeyword(const std::string& text, const char* word, std::size_t from)
{
    const std::string key(word);
    // A hit inside a longer word is skipped and the search goes on one character later. Digits do
    // not count as part of a word, so "mm" is found in "10mm" while "to" is not found in "stop".
    // The comparison is case-sensitive.
    for (std::size_t p = text.find(key, from); p != std::string::npos; p = text.find(key, p + 1)) {
        const bool before = p > 0 && IsLetter(text[p - 1]);
        const bool after = p + key.size() < text.size() && IsLetter(text[p + key.size()]);
        if (!before && !after) return p;
    }
    return std::string::npos;
}

// Reads the numbers of one rule at given offsets; any failure is the entry's rule error.
class RuleReader {
public:
    // The reader keeps references to the model object and the rule text, so both must outlive it.
    // The position is copied.
    RuleReader(const ModelObject& reader, int position, const std::string& rule)
        : reader(reader), position(position), rule(rule)
    {
    }
    [[noreturn]] void Fail() const { IrrigationRuleError(reader, position); }
    // Logs why the rule is refused, with its text, then fails.
    [[noreturn]] void Refuse(const std::string& reason) const
    {
        if (reader.log)
            *reader.log << "FATAL: irrigation type " << position << ": " << reason << ":\n"
                        << rule << "[end-entry]";
        Fail();
    }
    // The result is the offset of the word itself. Callers add the length of the word plus one to
    // reach the value behind the single blank, as in "with" + 5 or "every" + 6.
    std::size_t Keyword(const char* word, std::size_t from) const
    {
        const std::size_t at = FindKeyword(rule, word, from);
        if (at == std::string::npos) Fail();
        return at;
    }
    bool Contains(const char* word, std::size_t from) const
    {
        return FindKeyword(rule, word, from) != std::string::npos;
    }
    // Integer starting at offset at, filling its word; next receives the offset after it.
    long Integer(std::size_t at, std::size_t& next) const
    {
        // A rule that ends where a number is expected gets the general rule error, since there is
        // no text to quote. The test also keeps the pointer below inside the string.
        if (at >= rule.size()) Fail();
        const char* start = rule.c_str() + at;
        long value = 0;
        const char* end = nullptr;
        // The number must be followed by white space or the end of the rule. So "5.5" is refused
        // at the point, and "4;" is refused as well: a semicolon has to follow a word such as
        // "days".
        if (!ParseInteger(start, value, &end, LONG_MIN, LONG_MAX) || !(*end == '\0' || std::isspace(static_cast<unsigned char>(*end))))
            Refuse("the text " + TokenAt(start) + " is no whole number");
        // The offset is that of the character after the last digit, so a second number, such as
        // the day after the month, can be read from there.
        next = static_cast<std::size_t>(end - rule.c_str());
        return value;
    }
    long Integer(std::size_t at) const
    {
        std::size_t next = 0;
        return Integer(at, next);
    }
    // A number filling its word: "2,5" is refused, not read as 2.
    double Number(std::size_t at) const
    {
        if (at >= rule.size()) Fail();
        const char* start = rule.c_str() + at;
        double value = 0.0;
        if (!ParseNumber(start, value)) Refuse("the text " + TokenAt(start) + " is no number");
        return value;
    }

private:
    const ModelObject& reader;
    int position;
    const std::string& rule;
};

// Dates of a 365-day year as day indexes 0..364, with the model object's month lengths.
class YearCalendar {
public:
    explicit YearCalendar(const ModelObject& reader)
    {
        // A length of at least 1 keeps the year length above zero, which the remainders in
        // AppendRuleEvents divide by, and makes each step of the loop in Date reduce the index.
        for (int m = 1; m <= 12; ++m) length[m] = std::max(1, reader.daysPerMonth[m]);
    }
    // Months and days of a rule are moved into range rather than refused, unlike those of a
    // schedule table: month 13 becomes 12.
    long Month(long m) const { return std::clamp(m, 1L, 12L); }
    // The month must already lie in 1 to 12, as it selects the length. Day 31 of a month with 30
    // days becomes 30.
    long Day(long m, long d) const { return std::clamp(d, 1L, static_cast<long>(length[m])); }
    long YearLength() const
    {
        long days = 0;
        for (int m = 1; m <= 12; ++m) days += length[m];
        return days;
    }
    long Index(long m, long d) const
    {
        // Whole months before m are added to the zero-based day. With 31 and 28 days in January
        // and February, 1 March gives 0 + 31 + 28 = 59.
        long index = d - 1;
        for (int k = 1; k < m; ++k) index += length[k];
        return index;
    }
    void Date(long index, long long& m, long long& d) const
    {
        // This is the inverse of Index. Index 59 loses 31 and then 28, which leaves 0 in month 3,
        // so the date is 1 March. The index must be below YearLength(), otherwise the month would
        // run past the twelve lengths; callers take the remainder first.
        m = 1;
        while (index >= length[m]) index -= length[m++];
        d = index + 1;
    }

private:
    int length[13] = {};
};

void AppendEvent(IrrigationEntry& entry, long long month, long long day, double amount)
{
    // The three lists grow together and keep an unused slot 0, so event e stands at [e] in each of
    // them and tabcnt is the index of the last one. Events stay in the order of the rules, which
    // need not be the order of the dates.
    entry.month.push_back(month);
    entry.day.push_back(day);
    entry.amount.push_back(amount);
    ++entry.tabcnt;
}

// One rule, the text from its "starting from" up to the next rule.
void AppendRuleEvents(const ModelObject& reader, IrrigationEntry& entry, int position,
                      const std::string& rule)
{
    const RuleReader read(reader, position, rule);
    const YearCalendar calendar(reader);
    // A rule without either keyword fails before its numbers are read. The keyword may still stand
    // ahead of "with" here; the branches below look for it from "with" onwards.
    if (!read.Contains("to", 0) && !read.Contains("times", 0)) read.Fail();
    std::size_t next = 0;
    // "starting from" has 13 characters, so offset 14 is the first one after the blank. The month
    // is limited before the day, because the longest day depends on it.
    const long m1 = calendar.Month(read.Integer(14, next));
    const long d1 = calendar.Day(m1, read.Integer(next));
    std::size_t cursor = read.Keyword("with", 0);
    const double a1 = read.Number(cursor + 5);
    CheckEntryValue(reader, position, "the first amount of a rule", a1, Documented("amount"));
    const long yearLength = calendar.YearLength();
    const long start = calendar.Index(m1, d1);
    // Earlier rules of the same entry may have added events already, so numbering continues after
    // them. The interpolation below needs the first and last number of this rule alone.
    const int first = entry.tabcnt + 1;

    // The search starts at the first "with". When both keywords follow it, "to" decides and the
    // rule is read as a date range.
    if (read.Contains("to", cursor)) {
        cursor = read.Keyword("to", cursor);
        const long m2 = calendar.Month(read.Integer(cursor + 3, next));
        const long d2 = calendar.Day(m2, read.Integer(next));
        // Starting from "to" skips the "with" of the first amount and finds that of the last
        // amount.
        cursor = read.Keyword("with", cursor) + 5;
        const double a2 = read.Number(cursor);
        CheckEntryValue(reader, position, "the last amount of a rule", a2, Documented("amount"));
        cursor = read.Keyword("every", cursor) + 6;
        const long interval = read.Integer(cursor);
        if (interval < 1) read.Refuse("the interval of a rule must be at least 1 day");
        // Within one month an end before the start would otherwise wrap round to nearly a whole
        // year. An end in an earlier month is accepted and means a period across the turn of the
        // year.
        if (m1 == m2 && d1 > d2) read.Refuse("the rule starts after its end");
        // Adding the year length before the remainder handles such a period. In a year of 365
        // days, 1 November (304) to 1 February (31) gives (31 - 304 + 365) % 365 = 92 days.
        const long period = (calendar.Index(m2, d2) - start + yearLength) % yearLength;
        // The start day counts as an event, hence the + 1. For 92 days and an interval of 30 this
        // gives 92 / 30 + 1 = 4 events, at indexes 304, 334, 364 and 29; the last is 30 January,
        // two days before the end date.
        const long events = period / interval + 1;
        const int last = first + static_cast<int>(events) - 1;
        for (long e = 0; e < events; ++e) {
            long long month = 0, day = 0;
            calendar.Date((start + e * interval) % yearLength, month, day);
            const int number = first + static_cast<int>(e);
            // Amounts run linearly over the event number, not the date. From 10 to 20 mm in 4
            // events they are 10, 13.33, 16.67 and 20, so the last event gets the full last amount
            // even if it falls before the end date. A single event takes the last amount, which
            // avoids dividing by zero.
            const double amount = last == first
                                      ? a2
                                      : static_cast<double>(number - first) / (last - first) * a2 +
                                            static_cast<double>(last - number) / (last - first) * a1;
            AppendEvent(entry, month, day, amount);
        }
    } else if (read.Contains("times", cursor)) {
        // The repeat count follows the unit of the amount, as in "with 10 mm 5 times", so it is
        // found behind "mm" and not by way of "times".
        cursor = read.Keyword("mm", cursor) + 3;
        const long repeats = read.Integer(cursor);
        cursor = read.Keyword("every", cursor) + 6;
        const long interval = read.Integer(cursor);
        if (repeats < 1 || repeats > MaxRuleRepeats)
            read.Refuse("the number of events of a rule must lie between 1 and " +
                        std::to_string(MaxRuleRepeats));
        if (interval < 1) read.Refuse("the interval of a rule must be at least 1 day");
        // Whole years are taken out of the interval first, so index + step stays below two years
        // and cannot overflow for a huge interval. In a year of 365 days an interval of 400 moves
        // the date by 35 days, and one of 365 repeats the same date.
        const long step = interval % yearLength;
        long index = start;
        for (long e = 0; e < repeats; ++e) {
            long long month = 0, day = 0;
            calendar.Date(index, month, day);
            // This form has no last amount, so each event gets the first one unchanged.
            AppendEvent(entry, month, day, a1);
            index = (index + step) % yearLength;
        }
    } else {
        // This is reached when "to" or "times" stands ahead of "with", where the check at the top
        // still finds it.
        if (reader.log)
            *reader.log << "FATAL: none of the keywords \"to\" or \"times\" could be found!\n"
                        << "[end-entry]";
        read.Fail();
    }
}

void ReadScheduleTable(ModelObject& reader, IrrigationEntry& entry, int position)
{
    FILE* file = reader.ControlFile;
    long count = 0;
    const std::string what = "tabcnt of irrigation code " + std::to_string(position);
    // A count of 0 is accepted and leaves a schedule without events; a negative one is refused.
    if (!reader.ScanInteger(file, count, what.c_str()) || count < 0)
        EntryFailure(reader, position, ": tabcnt could not be read correctly\n");
    // Slot 0 is a placeholder, so that events are counted from 1 as AppendEvent expects.
    entry.month.assign(1, 0);
    entry.day.assign(1, 0);
    entry.amount.assign(1, 0.0);
    for (int e = 1; e <= count; ++e) {
        int month = 0, day = 0;
        double amount = 0.0;
        std::string refused;
        const bool monthRead = ReadWholeInt(file, month, refused);
        const bool date = monthRead && ReadWholeInt(file, day, refused);
        // A month or day that goes on ("5x", "5.5", "5,5") is refused with its text, as part of
        // the date, rather than blamed on the amount read after it.
        if (!date && BeginsNumber(refused))
            RefuseValue(reader.log, SectionPlace("[irrigation_table]"),
                        std::string(monthRead ? "day" : "month") + " of the date \"" +
                            (monthRead ? std::to_string(month) + " " : "") + refused + "\" in schedule row " +
                            std::to_string(e) + " of irrigation entry " + std::to_string(position),
                        refused, "a whole number", TableError);
        // The text is cleared so that the next message can quote nothing but a refused amount.
        refused.clear();
        // An amount that is not wholly a finite number ("10,5", "nan") is refused with its text.
        const bool read = date && ReadNumber(file, amount, refused);
        if (date && !read && !refused.empty())
            RefuseValue(reader.log, SectionPlace("[irrigation_table]"),
                        "amount[" + std::to_string(e) + "] of irrigation entry " + std::to_string(position), refused,
                        Documented("amount").Text(), TableError);
        // What remains here is a row whose failed value does not begin like a number, or gave no
        // text to quote, for example at the end of the file.
        if (!read)
            reader.Fatal("FATAL: for irrigation code " + std::to_string(position) + " month[" +
                             std::to_string(e) + "] or day[" + std::to_string(e) + "] or amount[" +
                             std::to_string(e) + "] could not be read\n",
                         TableError);
        const std::string event = "[" + std::to_string(e) + "]";
        // The month has to be checked before the day, because it is the index into LongestMonth.
        // 29 February is accepted in every year.
        CheckEntryValue(reader, position, "month" + event, static_cast<double>(month), ValueRange::Count(1, 12));
        CheckEntryValue(reader, position, "day" + event, static_cast<double>(day),
                        ValueRange::Count(1, LongestMonth[month]));
        CheckEntryValue(reader, position, "amount" + event, amount, Documented("amount"));
        AppendEvent(entry, month, day, amount);
    }
}

void ReadIrrigationEntry(ModelObject& reader, IrrigationEntry& entry, int position)
{
    FILE* file = reader.ControlFile;
    long code = 0, method = 0, origin = 0;
    char name[51] = {};
    const std::string of = " of irrigation entry " + std::to_string(position);
    // The name must end within its 50 characters.
    const bool header = reader.ScanInteger(file, code, ("the code" + of).c_str()) &&
                        std::fscanf(file, "%50s", name) == 1 && std::isspace(std::fgetc(file)) != 0 &&
                        reader.ScanInteger(file, method, ("the method" + of).c_str()) &&
                        reader.ScanInteger(file, origin, ("the origin" + of).c_str());
    // The reads stop at the first failure. A name of more than 50 characters also ends here, since
    // the character after the 50th is then no white space, and so does a file that ends right
    // after the name.
    if (!header)
        EntryFailure(reader, position, ": code, name, method, or origin could not be read correctly\n");
    entry.code = static_cast<int>(code);
    entry.name = name;
    // The origin decides where the water is taken from: groundwater (1) or rivers (2).
    CheckEntryValue(reader, position, "the method", static_cast<double>(method), ValueRange::OneOf({1, 2, 3, 4}));
    CheckEntryValue(reader, position, "the origin", static_cast<double>(origin), ValueRange::OneOf({1, 2}));
    entry.method = static_cast<int>(method);
    entry.origin = static_cast<int>(origin);

    std::string refused;
    // Method 4 reads a ratio in place of the two suctions. The suctions get fixed values, which
    // also have to pass the checks of psi_wet and of the order of both below.
    if (entry.method == 4) {
        if (!ReadNumber(file, entry.MinETRtoETP, refused))
            EntryFailure(reader, position, ": min(ETR/ETP) could not be read correctly\nread here: " + refused + "\n");
        entry.psi_dry = 20.0;
        entry.psi_wet = 3.45;
    } else if (!ReadNumber(file, entry.psi_dry, refused) || !ReadNumber(file, entry.psi_wet, refused)) {
        EntryFailure(reader, position, ": psi_dry or psi_wet could not be read correctly\nread here: " + refused + "\n");
    }
    // Irrigation starts when the soil dries to the suction psi_dry and stops when it is wet
    // again, at the lower suction psi_wet; a ratio of evapotranspiration is a fraction.
    if (entry.method == 4) CheckEntryValue(reader, position, "MinETRtoETP", entry.MinETRtoETP, Documented("MinETRtoETP"));
    CheckEntryValue(reader, position, "psi_wet", entry.psi_wet, Documented("psi_wet"));
    CheckOrdered(reader.log, SectionPlace("[irrigation_table]"), "psi_wet of irrigation entry " + std::to_string(position),
                 entry.psi_wet, "psi_dry of irrigation entry " + std::to_string(position), entry.psi_dry, true,
                 TableError);

    // Methods 1 and 2 carry a schedule, as a table or as rule sentences. The other two methods
    // work by demand and leave the event lists as they were created.
    if (entry.method == 1) {
        ReadScheduleTable(reader, entry, position);
    } else if (entry.method == 2) {
        char text[RuleTextSize] = {};
        // The rules are taken from the rest of the line after psi_wet. If nothing can be read, the
        // text is empty and ParseIrrigationRules refuses the entry for want of a "starting from".
        if (!std::fgets(text, RuleTextSize, file)) text[0] = '\0';
        ParseIrrigationRules(reader, entry, position, text);
    }
}

}  // namespace

IrrigationTable LoadIrrigationTable(ModelObject& reader, int modelVariant, int& irrigationSwitch)
{
    // Here irrigationSwitch keeps the value the caller gave it, so the caller must set it
    // beforehand, as ReadIrrigationAndRadiation does with 0.
    if (modelVariant < 2) return {};
    return ReadIrrigationTable(reader, irrigationSwitch);
}

IrrigationTable ReadIrrigationTable(ModelObject& reader, int& irrigationSwitch)
{
    reader.FindSection("[irrigation]", true);
    irrigationSwitch =
        static_cast<int>(reader.ReadInteger(reader.ControlFile, "irrigation switch in [irrigation]", nullptr));
    // With the switch off the table has no slot 0 either. That is how it differs from a table with
    // the switch on and no types, which still holds slot 0.
    if (irrigationSwitch == 0) return {};
    reader.FindSection("[irrigation_table]", true);
    const int count = static_cast<int>(
        reader.ReadInteger(reader.ControlFile, "number of irrigation types in [irrigation_table]", nullptr));
    // Slot 0 is no irrigation type; its code holds the number of types as read. Types stand at 1
    // to count, and these positions later replace the codes in the grid.
    IrrigationTable table(1);
    table[0].code = count;
    if (count < 1) return table;
    // The cap of 100 keeps a mistyped, very large count from reserving memory up front. A longer
    // table still grows as entries are read.
    table.reserve(static_cast<std::size_t>(std::min(count, 100)) + 1);
    for (int i = 1; i <= count; ++i) {
        // The reference is valid until the next emplace_back, which may move the entries, so it
        // must not be kept beyond this pass of the loop.
        IrrigationEntry& entry = table.emplace_back();
        entry.code = i;
        ReadIrrigationEntry(reader, entry, i);
    }
    return table;
}

void IrrigationRuleError(const ModelObject& reader, int position)
{
    // RuleReader::Fail is declared [[noreturn]] and ends in this call, so the call must not come
    // back.
    reader.Fatal(
        "FATAL: irrigation description for irrigation type " + std::to_string(position) +
            " is wrong there are 4 possible ways to define irrigation rules:\ntwo schedule variants:\n"
            "1.: \"starting from MM DD with XX mm to MM DD with YY mm every ZZ day\"\n"
            "2.: \"starting from MM DD with XX mm AA times every ZZ days\"\n"
            " where MM and DD are Month and day, XX is the first irrigation amount \n"
            " per irrigation event in mm/day, ZZ is the time step (e.g. every 4 days..),\n"
            " YY is the last irrigation amount in mm/day (it is linearly interpolated)\n"
            " and AA is a repeat counter (only in the secound format).\n"
            " The model recognises both formats by the different formats by analysing the\n"
            " key-words \"starting from\", \"to\" and \"times\"\n"
            " note: there may be defined multiple irrigation schemes in one row,\n"
            " but they have to be of the same type (1. or 2.) \n"
            " and they have to be seperated by a semicolon (;)\n"
            " 3.: irrigation control by demand (1): suction (psi) for start and end of irrigation must be "
            "provided\n"
            " 4.: irrigation control by demand (2): ratio between ETR and ETP for irrigation start must be "
            "provided\n",
        29);
}

void ParseIrrigationRules(const ModelObject& reader, IrrigationEntry& entry, int position,
                          const std::string& ruleText)
{
    // The lists are set up when they are still empty. A further call for the same entry therefore
    // adds its events after those already held.
    if (entry.month.empty()) {
        entry.month.assign(1, 0);
        entry.day.assign(1, 0);
        entry.amount.assign(1, 0.0);
        entry.tabcnt = 0;
    }
    const char* opening = "starting from";
    std::size_t start = FindKeyword(ruleText, opening, 0);
    if (start == std::string::npos) IrrigationRuleError(reader, position);
    // Each rule is read within its own text, up to the next "starting from".
    while (start != std::string::npos) {
        // Rules are split at "starting from" alone; the semicolon between them is not looked for.
        // Text ahead of the first opening is ignored, and the search resumes one character on so
        // as not to find the same opening again.
        const std::size_t next = FindKeyword(ruleText, opening, start + 1);
        AppendRuleEvents(
            reader, entry, position,
            ruleText.substr(start, next == std::string::npos ? std::string::npos : next - start));
        start = next;
    }
}

void CheckIrrigationGrid(ModelObject& reader, const IrrigationTable& table, const IrrigationGrid& grid)
{
    // Without a grid there is nothing to check, and the codes are not touched.
    if (grid.codes) CheckIrrigationCodes(reader, table, grid);
}

void CheckIrrigationCodes(ModelObject& reader, const IrrigationTable& table, const IrrigationGrid& grid)
{
    // Slot 0 is not counted. An empty table gives 0, and then a positive code inside the catchment
    // is refused.
    const int count = table.empty() ? 0 : static_cast<int>(table.size()) - 1;
    auto inTable = [&](double value) {
        // The fraction of a cell value is dropped, here and in the replacement below, so 3.7
        // counts as code 3.
        const double code = std::trunc(value);
        for (int k = 1; k <= count; ++k)
            if (static_cast<double>(table[k].code) == code) return true;
        return false;
    };
    if (reader.log)
        *reader.log << "1.: checking codes in irrigation grid"
                    << "[end-entry]";
    for (long r = grid.firstRow; r <= grid.lastRow; ++r) {
        for (long c = grid.firstColumn; c <= grid.lastColumn; ++c) {
            const double value = grid.codes[r][c];
            // Without a zone grid each cell counts as part of the catchment. Values of 0 or below
            // pass unchecked and are not replaced either, so they keep their meaning after the
            // conversion.
            const bool inCatchment = !grid.zones || grid.zones[r][c] > grid.nodata;
            if (inCatchment && value > 0.0 && !inTable(value))
                reader.Fatal("FATAL: \n" + Rule + "\nirrigation type " + LogNumber(value) + " in grid " +
                                 grid.fileName + " (" + grid.identifier +
                                 ")\nis not present in the irrigation table in the control file \n" + Rule +
                                 "\n\n",
                             31);
        }
    }
    if (reader.log) *reader.log << "2.:replacing codes in irrigation grid " << grid.fileName << "[end-entry]";

    // An empty range would give a row width of zero or less for the copy below.
    if (grid.lastRow < grid.firstRow || grid.lastColumn < grid.firstColumn) return;
    // Compare against the unchanged codes, so that a replaced value is never replaced again.
    const long columns = grid.lastColumn - grid.firstColumn + 1;
    // With codes 2 and 1 at positions 1 and 2, a cell of 2 becomes 1 in the first pass; compared
    // with the grid itself, it would turn back into 2 in the second. The copy holds the rows one
    // after another, each with the given number of columns.
    std::vector<double> original;
    for (long r = grid.firstRow; r <= grid.lastRow; ++r)
        original.insert(original.end(), grid.codes[r] + grid.firstColumn,
                        grid.codes[r] + grid.lastColumn + 1);
    for (int k = 1; k <= count; ++k) {
        const int code = table[k].code;
        // A code equal to its position needs no replacement, and its cells stay as read.
        if (code == k) continue;
        if (reader.log)
            *reader.log << code << " replaced by " << k << " ..."
                        << "[end-entry]";
        for (long r = grid.firstRow; r <= grid.lastRow; ++r) {
            const double* before = original.data() + (r - grid.firstRow) * columns;
            for (long c = grid.firstColumn; c <= grid.lastColumn; ++c) {
                const double value = before[c - grid.firstColumn];
                // Cells outside the catchment are converted too when they match. Afterwards the
                // grid holds positions, which a second run would take for codes, so the conversion
                // must follow each reading of the grid just once.
                if (value > 0.0 && std::trunc(value) == static_cast<double>(code)) grid.codes[r][c] = k;
            }
        }
    }
}
