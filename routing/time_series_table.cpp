#include "routing/time_series_table.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "framework/integer_reading.h"
#include "framework/kelvo_error.h"
#include "framework/text_form.h"
#include "framework/text_helpers.h"
#include "framework/value_range.h"

TimeSeriesTable::TimeSeriesTable(const std::string& name, int mode, uint64_t bytes)
{
    Open(name, mode, bytes);
}

TimeSeriesTable::~TimeSeriesTable()
{
    if (stream) std::fclose(stream);
}

namespace {

// The hour of a date ends at a blank: "24.5" would leave ".5" to be read as the first value.
// The other date numbers need no such check: a tail on one of them fails the next conversion.
bool DateEnds(std::FILE* stream)
{
    const int c = std::fgetc(stream);
    if (c == EOF) return true;
    std::ungetc(c, stream);
    return std::isspace(c) != 0;
}

// Value columns at the start of text, up to the first field that does not begin as a number:
// a field read in part ("5,5", "nan") is a column, refused with its text when its row is read.
int64_t CountNumbers(const char* text)
{
    int64_t count = 0;
    for (;;) {
        char* end = nullptr;
        std::strtod(text, &end);
        if (end == text) return count;
        while (*end && !std::isspace(static_cast<unsigned char>(*end))) ++end;
        ++count;
        text = end;
    }
}

}  // namespace

int32_t TimeSeriesTable::Open(const std::string& name, int /*mode*/, uint64_t bytes)
{
    if (state != NotOpened) return 0;
    fileName = name;
    budget = bytes;
    stream = std::fopen(name.c_str(), "rb");
    if (!stream) {
        state = OpenFailed;
        return OpenFailed;
    }
    const std::string form = TextFormProblem(stream);
    if (!form.empty()) {
        std::fclose(stream);
        stream = nullptr;
        fault = name + " " + form;
        throw KelvoError(201);
    }
    // A table without a caption begins with its first row: its mark is not taken for a caption.
    SkipByteOrderMark(stream);
    int32_t headerLines = 0;
    int c = std::fgetc(stream);
    while (c != EOF && !std::isdigit(c)) {
        while (c != EOF && c != '\n') c = std::fgetc(stream);
        if (c == EOF) break;
        ++headerLines;
        c = std::fgetc(stream);
    }
    if (c == EOF) {
        std::fclose(stream);
        stream = nullptr;
        state = ReadError;
        return ReadError;
    }
    std::ungetc(c, stream);
    const long first = std::ftell(stream);
    if (first < 0) {
        std::fclose(stream);
        stream = nullptr;
        throw KelvoError(202);
    }
    dataPosition = first;
    long y, m, d, h;
    if (std::fscanf(stream, "%ld %ld %ld %ld", &y, &m, &d, &h) != 4 || !DateEnds(stream)) {
        std::fclose(stream);
        stream = nullptr;
        fault = "data row 1 (line " + std::to_string(headerLines + 1) +
                ") does not begin with year, month, day and hour";
        throw KelvoError(201);
    }
    std::string rest;
    for (c = std::fgetc(stream); c != EOF && c != '\n'; c = std::fgetc(stream))
        rest.push_back(static_cast<char>(c));
    valueCount = CountNumbers(rest.c_str());
    std::fseek(stream, 0, SEEK_END);
    endPosition = std::ftell(stream);
    std::fclose(stream);
    stream = nullptr;

    // A block holds at least one row, so that any budget gives a reader that delivers rows.
    rowsPerBlock = static_cast<int64_t>(budget / static_cast<uint64_t>(8 * valueCount + 16));
    if (rowsPerBlock < 1) rowsPerBlock = 1;
    rows.assign(rowsPerBlock + 1, Row{});
    valueStore.assign(static_cast<size_t>(rowsPerBlock * valueCount), 0.0);
    for (int64_t r = 0; r < rowsPerBlock; ++r) rows[r].values = valueStore.data() + r * valueCount;
    state = MoreBlocks;
    rowsInBlock = rowsPerBlock;
    currentRow = rowsPerBlock + 1;
    ReadBlock();
    return headerLines;
}

void TimeSeriesTable::ReadBlock()
{
    stream = std::fopen(fileName.c_str(), "rb");
    if (!stream || std::fseek(stream, dataPosition, SEEK_SET) != 0) {
        if (stream) std::fclose(stream);
        stream = nullptr;
        state = ReadError;
        return;
    }
    int64_t read = 0;
    bool endOfFile = false;
    bool failed = false;
    long after = dataPosition;
    // Data rows of the file before the rows this block reads.
    const int64_t before = currentRow > rowsInBlock ? rowsBefore : rowsBefore + rowsInBlock;
    while (read < rowsPerBlock) {
        const long position = std::ftell(stream);
        if (position < 0 || endPosition - position < 10) {
            endOfFile = true;
            break;
        }
        Row& row = rows[read];
        long y, m, d, h;
        const auto where = [&] { return "data row " + std::to_string(before + read + 1); };
        bool ok = std::fscanf(stream, "%ld %ld %ld %ld", &y, &m, &d, &h) == 4 && DateEnds(stream);
        if (!ok) fault = where() + ": its date cannot be read";
        for (int64_t v = 0; ok && v < valueCount; ++v) {
            // A value fills its word: "3,5" is no 3, "nan" no missing value.
            std::string token;
            ok = ReadNumber(stream, row.values[v], token);
            if (!ok && token.empty())
                fault = where() + ": value " + std::to_string(v + 1) + " cannot be read";
            else if (!ok)
                fault = where() + ": " + OutOfRangeText("value " + std::to_string(v + 1), token,
                                                      ValueRange::Finite().Text());
        }
        if (!ok) {
            failed = true;
            break;
        }
        row.year = y;
        row.month = m;
        row.day = d;
        row.hour = h;
        ++read;
        after = std::ftell(stream);
    }
    std::fclose(stream);
    stream = nullptr;
    dataPosition = after;
    if (read > 0 || currentRow > rowsInBlock) {
        // A new block (or the first one); a block without rows keeps the reader on the last
        // row of the block before it.
        rowsBefore = before;
        rowsInBlock = read;
        currentRow = 0;
    }
    if (failed && read == 0) {
        state = ReadError;
    } else if (failed) {
        // The rows read before the fault stay readable; the fault shows once they are used.
        state = LastBlock;
        errorPending = true;
    } else {
        state = endOfFile ? LastBlock : MoreBlocks;
    }
}

void TimeSeriesTable::NextRow()
{
    if (currentRow < rowsInBlock - 1) {
        ++currentRow;
    } else if (state == MoreBlocks) {
        ReadBlock();
    } else if (errorPending) {
        errorPending = false;
        state = ReadError;
    } else if (state == LastBlock) {
        state = EndOfData;
    }
}

void TimeSeriesTable::SetRow(int64_t r)
{
    if (r >= -1 && r <= rowsInBlock) currentRow = r;
}

void TimeSeriesTable::Refill()
{
    if (state == MoreBlocks) ReadBlock();
}

void TimeSeriesTable::GetDate(int32_t& year, int32_t& month, int32_t& day, int32_t& hour) const
{
    if (currentRow < 0 || currentRow >= rowsInBlock) {
        year = month = day = hour = 0;
        return;
    }
    const Row& row = rows[currentRow];
    year = static_cast<int32_t>(row.year);
    month = static_cast<int32_t>(row.month);
    day = static_cast<int32_t>(row.day);
    hour = static_cast<int32_t>(row.hour);
}

double TimeSeriesTable::GetValue(int64_t column) const
{
    if (column < 0 || column >= valueCount || currentRow < 0 || currentRow >= rowsInBlock) return -9999.0;
    return rows[currentRow].values[column];
}

void TimeSeriesTable::FreeBuffers()
{
    rows.clear();
    rows.shrink_to_fit();
    valueStore.clear();
    valueStore.shrink_to_fit();
    rowsInBlock = 0;
    currentRow = -1;
}
