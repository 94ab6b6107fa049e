/*
 * Turns the text describing one routing subbasin into a RoutingDescription. ParseDescription
 * counts the keywords, reads the head with code, area and area factor, and then searches the text
 * for one kind of channel after the other. The helpers share one DescriptionReader and move its
 * position, so values are taken in the order in which they stand. Bad codes and unreadable numbers
 * go through Fail, which logs and throws, while a channel value not above 0 only brings a warning.
 * The stream functions serve callers that read from an istream, such as the set-up of the
 * reservoirs.
 */
#include "routing/routing_description.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "framework/diagnostics_log.h"
#include "framework/integer_reading.h"
#include "framework/kelvo_error.h"
#include "framework/value_range.h"
#include "routing/channels/wq_table.h"

// Leaves the stream right behind text, which must not be empty. After a mismatch the search falls
// back to one matched character at most; that is enough for a text whose first character does not
// recur in it, such as "SP", which is found in "SSP" too.
bool SkipPastText(std::istream& in, const std::string& text)
{
    std::size_t matched = 0;
    for (int c = in.get(); c != EOF; c = in.get()) {
        matched = c == text[matched] ? matched + 1 : (c == text[0] ? 1 : 0);
        if (matched == text.size()) return true;
    }
    return false;
}

// Reads up to a blank or one of the stops, which stays in the stream: "3=" with the stop "=" gives
// 3. On failure value is left unchanged, and token holds the word for the caller's message.
bool ReadNumberWord(std::istream& in, double& value, std::string& token, const char* stops, bool whole)
{
    token.clear();
    in >> std::ws;
    for (int c = in.peek(); c != EOF && c != '\0' && !std::isspace(c) && !std::strchr(stops, c); c = in.peek())
        token += static_cast<char>(in.get());
    double read = 0.0;
    if (!ParseNumber(token.c_str(), read)) return false;
    // Makes the caller's cast to int exact: 2.5 and 3e9 are refused, as is a NaN, which differs
    // from its own floor.
    if (whole && (read != std::floor(read) || read < INT_MIN || read > INT_MAX)) return false;
    value = read;
    return true;
}

int CountOccurrences(const std::string& text, const char* pattern)
{
    const size_t length = std::strlen(pattern);
    // An empty pattern would match at every position.
    if (length == 0) return 0;
    int count = 0;
    // The search moves on by one character, so overlapping matches count: "AA" stands twice in
    // "AAA".
    for (size_t at = text.find(pattern); at != std::string::npos; at = text.find(pattern, at + 1)) ++count;
    return count;
}

// Matches the letters anywhere, within longer words and file names too, and in capitals only. The
// count of "TG" is left to ParseDescription.
RoutingKeywordCounts CountKeywords(const std::string& text)
{
    RoutingKeywordCounts c;
    c.ol = CountOccurrences(text, "OL");
    c.sumtrib = CountOccurrences(text, "SUMTRIB");
    c.ampersands = CountOccurrences(text, "&");
    c.zl = CountOccurrences(text, "ZL");
    c.al = CountOccurrences(text, "AL");
    c.sp = CountOccurrences(text, "SP");
    return c;
}

bool HoldsRoutingKeyword(const std::string& line)
{
    for (const char* keyword : {"TG", "OL", "SUMTRIB", "ZL", "AL", "SP"})
        if (line.find(keyword) != std::string::npos) return true;
    return false;
}

namespace {

// Reading position over one description text.
class DescriptionReader {
public:
    // Both arguments are kept as references and must outlive the reader.
    DescriptionReader(const std::string& text, const DescriptionContext& context)
        : text(text), context(context)
    {
    }

    [[noreturn]] void Fail(const std::string& message, int code) const
    {
        *context.log << message << "[end-entry]";
        throw KelvoError(code);
    }

    void Warn(const std::string& message) const { *context.log << "WARNING: " << message << "[end-entry]"; }

    std::string Where() const
    {
        return " in routing description " + std::to_string(context.descriptionNumber);
    }

    // Moves behind the next occurrence of keyword; false when there is none.
    bool SkipPast(const char* keyword)
    {
        // Without a match the position stays where it was, so the caller can go on searching for
        // something else.
        const size_t at = text.find(keyword, position);
        if (at == std::string::npos) return false;
        position = at + std::strlen(keyword);
        return true;
    }

    // The integer right here (blanks skipped, as "%d" reads it), which must end its number:
    // "2,5", "2.5" or "2x" is no 2; "2.0" is.
    bool Integer(long& value)
    {
        const char* begin = text.c_str() + position;
        const char* end = nullptr;
        long v = 0;
        if (!ParseInteger(begin, v, &end)) return false;
        if (*end == '.') {
            // Only zeros may follow the point: in "2.05" the skip stops at the 5, which the test
            // below refuses.
            const char* fraction = end + 1;
            while (*fraction == '0') ++fraction;
            end = fraction;
        }
        const unsigned char next = static_cast<unsigned char>(*end);
        if (std::isalnum(next) || next == '_' || next == '.' || (next == ',' && std::isdigit(static_cast<unsigned char>(end[1]))))
            return false;
        // The position moves only on success, so that Excerpt in a message shows the text that
        // could not be read.
        position += static_cast<size_t>(end - begin);
        value = v;
        return true;
    }

    int RequireInteger(const char* what)
    {
        long value = 0;
        if (!Integer(value))
            Fail("FATAL: no integer after " + std::string(what) + Where() + " at \"" + Excerpt() + "\"", 41);
        return static_cast<int>(value);
    }

    // The number right behind the next "=".
    double ValueAfterEquals(const char* what)
    {
        // The key in front of "=" is not compared with what, which serves the messages only.
        // Callers must therefore ask for the values in the order of the text.
        if (!SkipPast("=")) Fail("FATAL: no \"=\" for " + std::string(what) + Where(), 41);
        const char* begin = text.c_str() + position;
        char* end = nullptr;
        const double v = DecimalStrtod(begin, &end);
        if (end == begin)
            Fail("FATAL: no number after \"=\" for " + std::string(what) + Where() + " at \"" + Excerpt() + "\"",
                 41);
        // The value ends at a blank, the "," before the next key or the ")"; "1,5" (a decimal
        // comma) or "nan" is no value of a channel.
        const bool commaBeforeDigit = *end == ',' && std::isdigit(static_cast<unsigned char>(end[1]));
        const bool endsValue = !*end || std::isspace(static_cast<unsigned char>(*end)) || *end == ',' || *end == ')';
        if (!std::isfinite(v) || commaBeforeDigit || !endsValue) {
            // The position still stands at the start of the value, so Word returns all of it;
            // without its closing "," or ")" the message shows "1,5" for "1,5)".
            std::string token = Word();
            while (!token.empty() && (token.back() == ',' || token.back() == ')')) token.pop_back();
            Fail("FATAL: " + std::string(what) + Where() + ": " + token + " is no number", 41);
        }
        position += static_cast<size_t>(end - begin);
        return v;
    }

    // The next blank-delimited word.
    std::string Word()
    {
        while (position < text.size() && std::isspace(static_cast<unsigned char>(text[position]))) ++position;
        const size_t begin = position;
        while (position < text.size() && !std::isspace(static_cast<unsigned char>(text[position]))) ++position;
        // At the end of the text this is an empty string, which callers have to treat as a missing
        // word.
        return text.substr(begin, position - begin);
    }

    // The zero at the end lets a caller test for a character without checking the length first.
    char Peek() const { return position < text.size() ? text[position] : '\0'; }
    void Advance() { ++position; }
    void Rewind(size_t to) { position = to; }
    size_t Position() const { return position; }

    // substr throws for a start beyond the end of the text. The position never gets there: the
    // reading methods stop at the end, and Advance is called only after Peek has seen a "&".
    std::string Excerpt() const { return text.substr(position, 40); }

private:
    const std::string& text;
    const DescriptionContext& context;
    size_t position = 0;
};

// The range of code is tested first because code then serves as an index. A zone index outside 1
// to zoneCount means that no subbasin has this code.
bool IsSubbasinCode(const DescriptionContext& c, long code)
{
    return code >= 0 && code <= c.maxCode && c.zoneIndexOfCode[code] >= 1 &&
           c.zoneIndexOfCode[code] <= c.zoneCount;
}

// Reads the values in the order of ChannelValueNames. A value not above 0 is stored as read; this
// function only announces the default and does not put it in.
void ReadChannelValues(DescriptionReader& in, DescriptionChannel& channel)
{
    for (int v = 0; v < ChannelValueCount; ++v) {
        const char* name = ChannelValueNames[v];
        channel.values[v] = in.ValueAfterEquals(name);
        // A value of 0 or below (stored descriptions write 0 or -1 for "not given") takes the
        // default: the run says so, as a slope of 0 or a length of -1 is seldom meant.
        if (!(channel.values[v] > 0.0))
            in.Warn(std::string(name) + in.Where() + ": " + ValueText(channel.values[v]) +
                    " is not above 0; the default " + ChannelDefaultText(v) + " is taken");
    }
}

// The tributary code of an "OL" or the first code of a "SUMTRIB" channel.
int TributaryCode(DescriptionReader& in, const DescriptionContext& c, int tgCode, int channelNumber,
                  const char* ending)
{
    // channelNumber and ending only shape the messages. The code itself must belong to a subbasin
    // other than tgCode, or the subbasin would drain into itself.
    const int code = in.RequireInteger("a tributary keyword");
    if (!IsSubbasinCode(c, code))
        in.Fail("FATAL: there cant be a tributary with code " + std::to_string(code) +
                    " for no subbasin (according to zones)" + ending,
                41);
    if (code == tgCode)
        in.Fail("FATAL: subbasin " + std::to_string(tgCode) + ": code of tributary " +
                    std::to_string(channelNumber) + " (" + std::to_string(code) +
                    ") is equal to subbasin code!\nIt is not allowed to rout the outflow of a subbasin back into "
                    "\nthe same subbasin. Use a reservoir instead." +
                    ending,
                41);
    return code;
}

// The order is number, "=", modus word, the entries of that modus, then the channel values. "ZL 2
// = constant 1.5" thus sets code 2, modus 1 and constant 1.5. The number is checked against
// totalInflows before it is stored.
void ReadInflow(DescriptionReader& in, const DescriptionContext& c, DescriptionChannel& channel)
{
    const int number = in.RequireInteger("\"ZL\"");
    if (number > c.totalInflows)
        in.Fail("FATAL: there is/are only " + std::to_string(c.totalInflows) +
                    " inflow(s) for the entire basin,\n but the codes ranges from 1 to at least " +
                    std::to_string(number) + "! in " + c.sectionName,
                42);
    if (number < 1)
        in.Fail("FATAL: inflow number " + std::to_string(number) + in.Where() + " is below 1", 42);
    channel.code = number;
    if (!in.SkipPast("=")) in.Fail("FATAL: no modus for inflow " + std::to_string(number) + in.Where(), 42);
    const std::string word = in.Word();
    const std::string name = std::to_string(number);
    if (word == "constant") {
        channel.modus = 1;
        const std::string value = in.Word();
        // A constant inflow fills its word and adds water: "1,5" is no 1, a value below 0 no inflow.
        if (!ParseNumber(value.c_str(), channel.constant) || channel.constant < 0.0)
            in.Fail("FATAL: the constant value of inflow " + name + " cannot be read: \"" + value +
                        "\" (a number, m3/s, >= 0)",
                    42);
    } else if (word == "extern") {
        channel.modus = 4;
        channel.fileName = in.Word();
        if (channel.fileName.empty() || channel.fileName.size() >= 300)
            in.Fail("FATAL: the file name of inflow " + name + " is empty or longer than 299 characters", 42);
        // Row and column follow the file name as separate integers, each read from where the word
        // or number before it ended.
        long row = 0, column = 0;
        if (!in.Integer(row) || !in.Integer(column))
            in.Fail("FATAL: start row and column of inflow " + name + " cannot be read" + in.Where(), 42);
        if (column < 5)
            in.Fail("FATAL: the start column of inflow " + name + " in " + channel.fileName + " is " +
                        std::to_string(column) + ", columns 1 to 4 hold the date (at least 5)",
                    38);
        channel.startRow = row;
        channel.startColumn = static_cast<int>(column);
    } else if (word == "intern") {
        channel.modus = 3;
    } else {
        in.Fail("FATAL: the modus \"" + word + "\" is not supported for inflow " + name, 42);
    }
    // The entries of the modus have been read by now, so the next "=" is that of the first channel
    // value.
    ReadChannelValues(in, channel);
}

}  // namespace

// The order of the steps matters: tgCode must be known before the channels, as tributaries are
// checked against it, and the head must be read before "OL" is searched, since that search goes on
// from where the head ends.
RoutingDescription ParseDescription(const std::string& text, const DescriptionContext& c)
{
    DescriptionReader in(text, c);
    RoutingDescription d;
    d.counts = CountKeywords(text);
    // One description stands for one subbasin, whatever number of "TG" the text holds.
    d.counts.tg = 1;

    in.SkipPast("TG");
    const int tgCode = in.RequireInteger("\"TG\"");
    if (!IsSubbasinCode(c, tgCode)) in.Fail("FATAL: there is no subbasin with code " + std::to_string(tgCode), 42);
    d.tgCode = tgCode;
    // An area not above 0 (stored descriptions write -1 for "not given") is taken from the zone
    // grid by the routing subbasin.
    d.tgArea = in.ValueAfterEquals("the area of the routing subbasin");
    d.areaFactor = in.ValueAfterEquals("the area factor");
    if (!(d.areaFactor > 0.0))
        in.Fail("FATAL: the area factor of routing subbasin " + std::to_string(tgCode) + " is " +
                    std::to_string(d.areaFactor) + "; it must be above 0",
                17);
    // "OL" channels are searched from here on, the other kinds from the start of the text.

    int channelNumber = 0;
    // The count covers the whole text but the search starts behind the head, so the loop ends
    // early when no further "OL" follows. channelNumber runs on through the "SUMTRIB" and "ZL"
    // channels.
    for (int k = 0; k < d.counts.ol; ++k) {
        if (!in.SkipPast("OL")) break;
        DescriptionChannel channel;
        channel.code = TributaryCode(in, c, tgCode, ++channelNumber, "\n");
        ReadChannelValues(in, channel);
        d.tributaries.push_back(channel);
    }
    in.Rewind(0);
    for (int k = 0; k < d.counts.sumtrib; ++k) {
        if (!in.SkipPast("SUMTRIB")) break;
        DescriptionChannel channel;
        channel.code = TributaryCode(in, c, tgCode, ++channelNumber, "");
        // The "&" must follow the code directly, as Peek skips no blanks. "SUMTRIB 3&7&9" gives
        // code 3 and the members 7 and 9.
        while (in.Peek() == '&') {
            in.Advance();
            const int code = in.RequireInteger("\"&\"");
            // Tested before adding, so a channel carries ten codes at most: its own and nine
            // members.
            if (channel.members.size() == 9)
                in.Fail("FATAL: more than nine further subbasins in the SUMTRIB channel of subbasin " +
                            std::to_string(channel.code) + in.Where(),
                        41);
            if (!IsSubbasinCode(c, code))
                in.Fail("FATAL: there cant be a tributary with code " + std::to_string(code) +
                            " for no subbasin (according to zones)",
                        41);
            if (code == tgCode)
                in.Fail("FATAL: subbasin " + std::to_string(tgCode) + ": code of tributary " +
                            std::to_string(channelNumber) + " (" + std::to_string(code) +
                            ") is equal to subbasin code!\nIt is not allowed to rout the outflow of a subbasin "
                            "back into \nthe same subbasin. Use a reservoir instead.",
                        41);
            channel.members.push_back(code);
        }
        ReadChannelValues(in, channel);
        d.sumTributaries.push_back(channel);
    }
    // Back to the start again, as a "ZL" may stand in front of the last "SUMTRIB".
    in.Rewind(0);
    for (int k = 0; k < d.counts.zl; ++k) {
        if (!in.SkipPast("ZL")) break;
        DescriptionChannel channel;
        ++channelNumber;
        ReadInflow(in, c, channel);
        d.inflows.push_back(channel);
    }
    // "AL" and "SP" are only counted here; RoutingSubbasin::SetSpeicherParams reads the "SP"
    // entries from a stream.
    return d;
}
