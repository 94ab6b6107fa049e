// Station files: a caption, three head lines (labels, then one number per station: altitude,
// x, y), a line of station names and one record per line (date, extra tokens, values).
#include "meteo/stations/station_file.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "framework/calendar.h"
#include "framework/diagnostics_log.h"
#include "framework/integer_reading.h"
#include "framework/memory_handling.h"
#include "framework/parallel_rows.h"
#include "framework/text_form.h"
#include "framework/value_range.h"
#include "meteo/stations/record_lines.h"

namespace {

constexpr int FileError = 49;
constexpr int CloseError = 50;
constexpr int MissingStartDate = 51;
constexpr int DateFields = 4;
constexpr int HeadLines = 3;  // lines 2 to 4
// The caption, the three head lines and the line of station names.
constexpr int LinesBeforeRecords = 5;

void LogEntry(const MemoryHandling& owner, const std::string& text)
{
    if (owner.log) *owner.log << text << "[end-entry]";
}

std::string DateText(const MeteoDate& date)
{
    return std::to_string(date.day) + "." + std::to_string(date.month) + "." +
           std::to_string(date.year) + " " + std::to_string(date.hour) + " h";
}

void CloseOrFail(const MemoryHandling& owner, RecordLines& lines, const std::string& fileName)
{
    if (!lines.Close()) owner.Fatal("FATAL: error closing " + fileName, CloseError);
}

// Why token (of length characters, at position) is refused, or empty when it is not.
std::string TokenLengthProblem(std::size_t length, const char* token, int position)
{
    // A token of exactly the maximum length is accepted.
    if (length <= static_cast<std::size_t>(StationInput::MaxTokenLength)) return std::string();
    return "token " + std::to_string(position) + " (" + std::string(token, 20) + "...) longer than " +
           std::to_string(StationInput::MaxTokenLength) + " characters";
}

void CheckTokenLength(const MemoryHandling& owner, const std::string& fileName, long line,
                      std::size_t length, const char* token, int position)
{
    const std::string problem = TokenLengthProblem(length, token, position);
    if (!problem.empty()) ContentError(owner, fileName, line, problem);
}

// One head line: its labels and numbers, each token wholly a finite decimal number
// ("2298,5", "nan" or a word are refused); with counting set (line 2) a word after the
// numbers is named as such.
std::vector<double> ReadHeadLine(const MemoryHandling& owner, const std::string& fileName,
                                 const RecordLines& lines, int labels, bool counting)
{
    // position runs on from the labels to the numbers, so messages count tokens from the start of
    // the line: with four labels the first number is token 5.
    LineTokens tokens(lines.Line());
    const char* token = nullptr;
    std::size_t length = 0;
    int position = 0;
    for (int i = 0; i < labels; ++i) {
        if (!tokens.Next(token, length))
            ContentError(owner, fileName, lines.LineNumber(),
                         "label " + std::to_string(i + 1) + " of " + std::to_string(labels) +
                             " missing");
        CheckTokenLength(owner, fileName, lines.LineNumber(), length, token, ++position);
    }
    std::vector<double> numbers;
    while (tokens.Next(token, length)) {
        CheckTokenLength(owner, fileName, lines.LineNumber(), length, token, ++position);
        char* end = nullptr;
        const double value = DecimalStrtod(token, &end);
        if (end == token && counting)
            ContentError(owner, fileName, lines.LineNumber(),
                         "token " + std::to_string(position) + " (" + std::string(token, length) +
                             ") after the station numbers");
        // A conversion that stops inside the token is refused: "2298,5" ends at the comma.
        if (end != token + length) {
            // A decimal comma ("2298,5") or a word among the numbers is taken by no station.
            ContentError(owner, fileName, lines.LineNumber(),
                         "token " + std::to_string(position) + " is no number: " +
                             std::string(token, std::min<std::size_t>(length, 60)));
        } else if (!std::isfinite(value)) {
            // Coordinates and altitudes of the stations enter every distance and regression.
            ContentError(owner, fileName, lines.LineNumber(),
                         OutOfRangeText("token " + std::to_string(position), std::string(token, length),
                                        ValueRange::Finite().Text()));
        } else {
            numbers.push_back(value);
        }
    }
    return numbers;
}

// The column (from 1) of the first empty field of a tab-separated line, 0 when there is none:
// blanks would close the gap, so a short record names the last column instead.
int EmptyTabField(const char* line)
{
    // For "a", two tabs and "b" the first tab is followed by another while column is 1, so the
    // result is 2. A tab at the very start gives 1; a single tab at the end of the line is not
    // reported.
    int column = 1;
    for (const char* p = line; *p && *p != '\n' && *p != '\r'; ++p) {
        if (*p != '\t') continue;
        if (p == line || p[1] == '\t') return p == line ? 1 : column + 1;
        ++column;
    }
    return 0;
}

// The values of a record line into target[1..count], after its date and extra tokens; returns
// why the line is refused, or nothing.
std::string RecordValuesProblem(const StationInput& input, const char* line, LineTokens& tokens,
                                const MeteoDate& date, double bound, double* target)
{
    // Returns the problem as text instead of raising it, because ReadStationBlock calls this on
    // several threads and must report the first bad line in file order. Values stored before the
    // problem stay in target.
    const char* token = nullptr;
    std::size_t length = 0;
    for (int i = 1; i <= input.count; ++i) {
        double value = 0.0;
        const int found = tokens.NextNumber(value, token, length);  // "nan", "inf": no measurement
        if (found == 1) {
            target[i] = StoredStationValue(value, bound);
            continue;
        }
        // The column counts the whole line: with one extra column, station 3 stands in column 4 +
        // 1 + 3 = 8.
        const int column = DateFields + input.extraColumns + i;
        // Splitting at white space closes the gap of an empty field, so the gap shows only as a
        // value lacking at the end; the tabs tell where it really is.
        if (found == 0 && EmptyTabField(line) > 0)
            return "record " + DateText(date) + ": column " + std::to_string(EmptyTabField(line)) +
                   " is empty (two tabs side by side)";
        if (found == 0)
            return "record " + DateText(date) + " ends before column " + std::to_string(column) + " (station " +
                   std::to_string(i) + " of " + std::to_string(input.count) + ")";
        return "record " + DateText(date) + ": column " + std::to_string(column) + " (station " +
               std::to_string(i) + ") is no number: " + std::string(token, std::min<std::size_t>(length, 60));
    }
    // Surplus columns would mean that the values cannot be matched to the stations of the head
    // with certainty.
    if (!tokens.AtEnd())
        return "record " + DateText(date) + " has more than the " +
               std::to_string(DateFields + input.extraColumns + input.count) +
               " columns of its date, extra columns and " + std::to_string(input.count) + " stations";
    return std::string();
}

void ReadRecordValues(const MemoryHandling& owner, const StationInput& input, const RecordLines& lines,
                      LineTokens& tokens, const MeteoDate& date, double bound, double* target)
{
    const std::string problem = RecordValuesProblem(input, lines.Line(), tokens, date, bound, target);
    if (!problem.empty()) ContentError(owner, input.fileName, lines.LineNumber(), problem);
}

// A date that does not exist but read the other way round (day, month, year) would: the file
// writes its dates in that order, which the refusal names.
std::string DayFirstHint(const MeteoDate& date)
{
    // A record "31 12 1999 24" is read as year 31, month 12, day 1999; with day and year exchanged
    // it is 31 December 1999, so the hint is given. The year must exceed 31, as a smaller number
    // could itself be a day. The month is tested before MonthLength is asked for its length.
    const long day = date.year, year = date.day;
    const bool dayFirst = year > 31 && date.month >= 1 && date.month <= 12 && day >= 1 &&
                          day <= calendar::MonthLength(date.month, StationYear(year));
    return dayFirst ? "; the record reads as day, month, year: a record starts with year, month, day and hour"
                    : std::string();
}

// The date of a record line and its extra tokens, as ReadRecordDate reads them; returns why the
// line is refused, or nothing.
std::string RecordDateProblem(LineTokens& tokens, int extraColumns, MeteoDate& date)
{
    static const char* const Names[DateFields] = {"year", "month", "day", "hour"};
    long fields[DateFields] = {};
    const char* token = nullptr;
    std::size_t length = 0;
    for (int i = 0; i < DateFields; ++i) {
        // The fields are read in the order of Names; the first one missing or unreadable ends the
        // check, and date then stays as the caller passed it.
        if (!tokens.Next(token, length)) return std::string("record without its ") + Names[i];
        if (!TokenAsInteger(token, length, fields[i]))
            return std::string("the ") + Names[i] + " of a record is no integer: " +
                   std::string(token, std::min<std::size_t>(length, 60));
    }
    for (int i = 1; i <= extraColumns; ++i) {
        if (!tokens.Next(token, length)) return "record without its extra column " + std::to_string(i);
        // The content of extra columns is not interpreted; only their presence and length are
        // checked.
        std::string problem = TokenLengthProblem(length, token, DateFields + i);
        if (!problem.empty()) return problem;
    }
    date.year = fields[0];
    date.month = fields[1];
    date.day = fields[2];
    date.hour = fields[3];
    // Comes before the calendar tests, so that no later step computes with fields of extreme size.
    if (!date.InKeyRange()) return "a date field of a record beyond 1e9";
    // A day the calendar does not have (31 April, 32 January) matches no step and would let
    // the records drift from the steps' dates.
    if (!date.IsEndMarker() &&
        (date.month < 1 || date.month > 12 || date.day < 1 ||
         date.day > calendar::MonthLength(date.month, StationYear(date.year))))
        return "the date of the record (day " + std::to_string(date.day) + ", month " +
               std::to_string(date.month) + ", year " + std::to_string(date.year) + ") does not exist" +
               DayFirstHint(date);
    // Both 0 and 24 are accepted as hours. The end marker is exempt here as it is from the
    // calendar test.
    if (!date.IsEndMarker() && (date.hour < 0 || date.hour > 24))
        return "the hour of the record (" + std::to_string(date.hour) + ") does not exist (0 to 24)";
    return std::string();
}

bool IsBlankLine(const char* line) { return LineTokens(line).AtEnd(); }

}  // namespace

// Uses the step length, date and line stored in input, so TakeRecordDate has to run first for the
// record being checked. The first value out of range ends the check.
void CheckStationValues(const MemoryHandling& owner, const StationInput& input, double bound)
{
    const ValueRange range = input.bounds.Range(input.stepHours);
    for (int i = 1; i <= input.count; ++i) {
        const double value = input.values[static_cast<std::size_t>(i)];
        // Missing values lie below -bound and are no measurements, so the range does not apply to
        // them.
        if (value < -bound) continue;  // missing
        // The range applies to the scaled value, while the message shows the value as stored and
        // names the factor.
        if (range.Admits(value * input.bounds.scalingFactor)) continue;
        std::string key = input.bounds.quantity;
        if (input.bounds.scalingFactor != 1.0) key += ", after the scaling factor " + ValueText(input.bounds.scalingFactor);
        ContentError(owner, input.fileName, input.fileLine,
                     "record " + DateText(input.fileDate) + ", station " + std::to_string(i) + ": " +
                         OutOfRangeText(key, ValueText(value), range.Text()));
    }
}

void CheckStationAltitudes(const MemoryHandling& owner, const StationInput& input)
{
    const ValueRange range = ValueRange::Within(-500.0, 9000.0);
    for (int i = 1; i <= input.count; ++i)
        if (!range.Admits(input.altitude[static_cast<std::size_t>(i)]))
            ContentError(owner, input.fileName, 2,
                         OutOfRangeText("the altitude of station " + std::to_string(i) + " (m)",
                                        ValueText(input.altitude[static_cast<std::size_t>(i)]), range.Text()));
}

// Puts dates on one hourly scale on which hour 24 of a day equals hour 0 of the next: d * 24 + 24
// = (d + 1) * 24 + 0.
long RecordHours(const MeteoDate& date)
{
    return calendar::DaysSince1970(date.year, date.month, date.day) * 24 + date.hour;
}

// Accepts a record as the successor of the one in input. The first record of a sequence is taken
// without comparison, the second sets the spacing, and each later one must keep it: after records
// 24 h apart, one that follows after 48 h is refused. input changes only once the record has
// passed.
void TakeRecordDate(const MemoryHandling& owner, StationInput& input, const MeteoDate& date, long line)
{
    if (!input.sequenceStarts) {
        const long hours = RecordHours(date) - RecordHours(input.fileDate);
        const std::string previous = " after the record of " + DateText(input.fileDate) + " (line " +
                                     std::to_string(input.fileLine) + ")";
        // Hour 24 of one day and hour 0 of the next also count as the same record, since their
        // difference is 0.
        if (hours == 0) ContentError(owner, input.fileName, line, "record " + DateText(date) + " given twice");
        if (hours < 0) ContentError(owner, input.fileName, line, "record " + DateText(date) + " stands" + previous);
        // A stepHours of 0 means that the spacing is not known yet, so the first difference is
        // accepted whatever its size.
        if (input.stepHours > 0 && hours != input.stepHours)
            ContentError(owner, input.fileName, line,
                         "record " + DateText(date) + " follows " + std::to_string(hours) + " h" + previous +
                             ", where the records before are " + std::to_string(input.stepHours) +
                             " h apart: a record missing or out of place");
        input.stepHours = hours;
    }
    // stepHours is not cleared at the start of a sequence; a caller that wants the spacing learned
    // anew sets it to 0, as SeekStationStartDate does.
    input.sequenceStarts = false;
    input.fileDate = date;
    input.fileLine = line;
}

// Content errors share the error code of a file that cannot be opened; the message tells them
// apart by naming the line.
void ContentError(const MemoryHandling& owner, const std::string& fileName, long line,
                  const std::string& what)
{
    owner.Fatal("FATAL: " + what + " in file " + fileName + ", line " + std::to_string(line),
                FileError);
}

// Gives 1 when the present values are all the same, and also when none is present. With 3, 3 and a
// missing value the result is 1, with 3 and 4 it is 0.
short EqualValuesFlag(const std::vector<double>& values, int count, double bound)
{
    bool any = false;
    double smallest = 0.0, largest = 0.0;
    for (int i = 1; i <= count; ++i) {
        const double v = values[static_cast<std::size_t>(i)];
        // Written as a negation so that NaN is passed over together with the missing values.
        if (!(v >= -bound)) continue;
        if (!any) {
            // The first present value sets both limits; starting from 0 would distort them for
            // values that are all above or all below 0.
            smallest = largest = v;
            any = true;
        } else {
            smallest = std::min(smallest, v);
            largest = std::max(largest, v);
        }
    }
    return !any || smallest == largest ? 1 : 0;
}

// Raises what RecordDateProblem finds and leaves tokens behind the extra columns, at the first
// value. The year is returned as read; completing it is left to the caller, because station and
// regression files have different rules for it.
MeteoDate ReadRecordDate(const MemoryHandling& owner, const std::string& fileName,
                         const RecordLines& lines, LineTokens& tokens, int extraColumns)
{
    MeteoDate date;
    const std::string problem = RecordDateProblem(tokens, extraColumns, date);
    if (!problem.empty()) ContentError(owner, fileName, lines.LineNumber(), problem);
    return date;
}

void ReadStationDescription(const MemoryHandling& owner, const std::string& variable,
                            StationInput& input, double bound, bool atLeastOne)
{
    LogEntry(owner, "reading station description for " + variable + " from " + input.fileName +
                        " ...");
    RecordLines lines;
    if (!lines.Open(input.fileName)) owner.Fatal("FATAL: \nerror opening " + input.fileName, FileError);
    RefuseUnreadableText(owner, lines.File(), "file " + input.fileName, FileError);
    const int labels = DateFields + input.extraColumns;
    std::vector<double> head[HeadLines];
    for (int k = 0; k < HeadLines; ++k) {
        if (!lines.SkipLines(k == 0 ? 2 : 1))
            ContentError(owner, input.fileName, lines.LineNumber() + 1, "head line missing");
        head[k] = ReadHeadLine(owner, input.fileName, lines, labels, k == 0);
        if (k > 0 && head[k].size() != head[0].size())
            ContentError(owner, input.fileName, lines.LineNumber(),
                         std::to_string(head[k].size()) + " numbers where line 2 has " +
                             std::to_string(head[0].size()));
    }
    CloseOrFail(owner, lines, input.fileName);
    if (atLeastOne && head[0].empty())
        ContentError(owner, input.fileName, 2, "no number after the labels");

    // Stations are numbered from 1, so the arrays have one element more and the numbers are copied
    // in from index 1.
    const int n = static_cast<int>(head[0].size());
    input.count = n;
    input.altitude.assign(static_cast<std::size_t>(n) + 1, 0.0);
    input.x.assign(static_cast<std::size_t>(n) + 1, 0.0);
    input.y.assign(static_cast<std::size_t>(n) + 1, 0.0);
    std::copy(head[0].begin(), head[0].end(), input.altitude.begin() + 1);
    std::copy(head[1].begin(), head[1].end(), input.x.begin() + 1);
    std::copy(head[2].begin(), head[2].end(), input.y.begin() + 1);
    // One below -bound counts as missing, so stations have no value until a record is read.
    input.values.assign(static_cast<std::size_t>(n) + 1, -bound - 1.0);
    input.values[0] = 0.0;
    if (owner.log) *owner.log << " (" << n << ") Stationen " << "[end-entry]";
}

// Needs the station description read before it: the number of stations and the size of values come
// from there. Records ahead of the start date have their date and extra columns checked, but not
// their values.
void SeekStationStartDate(const MemoryHandling& owner, const std::string& variable,
                          StationInput& input, const MeteoDate& start, double bound)
{
    LogEntry(owner, "looking for starting date " + std::to_string(start.day) + "." +
                        std::to_string(start.month) + "." + std::to_string(start.year) +
                        " for " + variable + " in " + input.fileName);
    RecordLines lines;
    if (!lines.Open(input.fileName)) owner.Fatal("FATAL: \nerror opening file " + input.fileName, FileError);
    // Index 0 belongs to no station and is left out.
    std::fill(input.values.begin() + 1, input.values.end(), -bound - 1.0);
    bool found = false, dots = false;
    lines.SkipLines(LinesBeforeRecords);
    while (true) {
        // Remembered before the read, so that a rewind returns to the start record itself and not
        // to the one after it.
        const long position = lines.Position(), lineNumber = lines.LineNumber();
        if (!lines.NextLine()) break;
        if (IsBlankLine(lines.Line())) continue;
        LineTokens tokens(lines.Line());
        MeteoDate date = ReadRecordDate(owner, input.fileName, lines, tokens, input.extraColumns);
        date.year = StationYear(date.year);
        input.fileDate = date;
        if (date.StartsMonth() && owner.log) {
            *owner.log << ".";
            dots = true;
        }
        if (date != start) continue;
        ReadRecordValues(owner, input, lines, tokens, date, bound, input.values.data());
        // Starts a new sequence with unknown spacing, so that TakeRecordDate accepts this record
        // whatever fileDate holds; the loop has already set it to the same date, which would
        // otherwise count as given twice.
        input.sequenceStarts = true;
        input.stepHours = 0;
        TakeRecordDate(owner, input, date, lines.LineNumber());
        // Follows TakeRecordDate, whose date, line and step length it uses.
        CheckStationValues(owner, input, bound);
        input.rewindPosition = position;
        input.rewindLine = lineNumber;
        input.readPosition = lines.Position();
        input.readLine = lines.LineNumber();
        found = true;
        break;
    }
    if (dots) *owner.log << "[end-entry]";
    if (!found) {
        // Closed before the fatal error; the result is ignored because the missing date is the
        // failure to report.
        lines.Close();
        owner.Fatal("FATAL: \nfile " + input.fileName + " dosnt contain date " +
                        std::to_string(start.day) + "." + std::to_string(start.month) + "." +
                        std::to_string(start.year) + ", hour " + std::to_string(start.hour) +
                        "(feof)!",
                    MissingStartDate);
    }
    // The first record is interpolated as every later one: equal values of all its stations
    // are taken as they stand, not weighted (which rounds them).
    input.equalValues = EqualValuesFlag(input.values, input.count, bound);
    CloseOrFail(owner, lines, input.fileName);
}

// Needs input.count, so the station description must have been read. A record is counted as count
// + 1 values of 8 bytes and 32 bytes for its date: nine stations make 10 * 8 + 32 = 112 bytes.
void SetUpStationBlock(StationInput& input)
{
    const long recordBytes = (static_cast<long>(input.count) + 1) * 8 + 32;
    // At least one record per block, even when a single record is larger than BlockBytes; with 0
    // no block would ever deliver anything.
    input.blockSize = std::max(1L, StationInput::BlockBytes / recordBytes);
    input.blockDates.assign(static_cast<std::size_t>(input.blockSize) + 1, MeteoDate());
    input.blockLines.assign(static_cast<std::size_t>(input.blockSize) + 1, 0);
    input.blockValues.assign(static_cast<std::size_t>(input.blockSize + 1) *
                                 (static_cast<std::size_t>(input.count) + 1),
                             0.0);
    input.recordsInBlock = input.blockSize;
    // Beyond recordsInBlock, which marks the block as used up before the first one is read.
    input.nextRecord = input.blockSize + 1;
}

// The block's record lines are gathered on one thread and read on the threads; the block ends
// after the end marker or at the first refused line, which is refused as reading line by line
// refuses it, and the next block starts after it.
void ReadStationBlock(const MemoryHandling& owner, StationInput& input, double bound)
{
    RecordLines lines;
    if (!lines.Open(input.fileName, input.readPosition, input.readLine))
        owner.Fatal("FATAL: \nerror opening file " + input.fileName, FileError);
    // Lines are kept by offset and not by pointer, because text may move in memory while it grows.
    std::string text;                // the record lines, each ended by a NUL
    std::vector<std::size_t> starts;  // record k's line at starts[k - 1]
    std::vector<long> lineNumbers, ends;  // and its line number and the position after it
    // The size is tested before reading, so that a full block does not consume a line it cannot
    // hold.
    while (static_cast<long>(starts.size()) < input.blockSize && lines.NextLine()) {
        if (IsBlankLine(lines.Line())) continue;
        starts.push_back(text.size());
        text.append(lines.Line()).push_back('\0');
        lineNumbers.push_back(lines.LineNumber());
        ends.push_back(lines.Position());
    }
    // Each record has its own element here and its own places in the block arrays, so the threads
    // share nothing they write to and need no lock.
    std::vector<std::string> problems(starts.size());
    parallel_rows::ForEachRow(1, static_cast<int>(starts.size()), starts.size() > 1, [&](int record) {
        const auto i = static_cast<std::size_t>(record - 1);
        const char* line = text.data() + starts[i];
        LineTokens tokens(line);
        MeteoDate date;
        // The date goes into the block as read, without completing the year.
        problems[i] = RecordDateProblem(tokens, input.extraColumns, date);
        input.blockDates[static_cast<std::size_t>(record)] = date;
        input.blockLines[static_cast<std::size_t>(record)] = lineNumbers[i];
        // The end marker needs no values: the data end there.
        if (problems[i].empty() && !date.IsEndMarker())
            problems[i] = RecordValuesProblem(input, line, tokens, date, bound,
                                              input.blockValues.data() + record * (static_cast<long>(input.count) + 1));
    });
    std::size_t k = 0;
    bool marker = false;
    // Goes through the records in file order, so the earliest refused line is reported whichever
    // thread finished first. Lines after an end marker are never looked at, even when they have
    // problems.
    while (k < starts.size() && !marker) {
        // Tested before the marker: a line refused while its date was being read leaves the date
        // all zero, which looks like an end marker.
        if (!problems[k].empty()) ContentError(owner, input.fileName, lineNumbers[k], problems[k]);
        marker = input.blockDates[++k].IsEndMarker();
    }
    // The end marker is included in the count: when it is the third record, k is 3. No record left
    // in the file gives 0.
    input.recordsInBlock = static_cast<long>(k);
    input.nextRecord = 1;
    // More lines may have been gathered after the marker; taking the position right behind it lets
    // the next block read them. marker implies k of at least 1, so the index is valid.
    input.readPosition = marker ? ends[k - 1] : lines.Position();
    input.readLine = marker ? lineNumbers[k - 1] : lines.LineNumber();
    CloseOrFail(owner, lines, input.fileName);
}
