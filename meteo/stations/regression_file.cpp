/*
 * Reads regression records from a text or a binary file into one common layout of date and
 * parameters. SeekRegressionStartDate recognises the form, searches record by record for the start
 * date, stores the positions around that record and sizes the block buffers. ReadRegressionBlock
 * then fills those buffers from the read position and moves it on, so it needs the seek before it.
 * Each call opens and closes the file itself; only the positions in RegressionInput carry over
 * from one call to the next.
 */
#include "meteo/stations/regression_file.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "framework/diagnostics_log.h"
#include "framework/memory_handling.h"
#include "framework/text_form.h"
#include "meteo/stations/record_lines.h"
#include "meteo/stations/station_file.h"

namespace {

constexpr int FileError = 49;
constexpr int CloseError = 50;
constexpr int MissingStartDate = 51;
constexpr int DateFields = 4;
// Eleven parameters at indices 1 to 11; index 0 of each record stays unused.
constexpr int ValuesPerRecord = 12;

// The text form starts with j and r at bytes 0 and 1 and m and o at bytes 3 and 4.
bool IsTextForm(const std::string& fileName)
{
    std::FILE* file = std::fopen(fileName.c_str(), "rb");
    if (!file) return false;
    unsigned char head[5] = {};
    const std::size_t got = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    // Byte 2 is not compared, so the separator between the two words may be any character. A file
    // shorter than five bytes counts as binary.
    return got == sizeof head && head[0] == 'j' && head[1] == 'r' && head[3] == 'm' && head[4] == 'o';
}

bool IsBlankLine(const char* line) { return LineTokens(line).AtEnd(); }

// A text record line: date and eleven parameters; whatever follows is ignored.
MeteoDate ParseTextRecord(const MemoryHandling& owner, const std::string& fileName,
                          const RecordLines& lines, double* values)
{
    LineTokens tokens(lines.Line());
    const MeteoDate date = ReadRecordDate(owner, fileName, lines, tokens, 0);
    // The end marker needs no parameters behind it; values then keeps what it held before.
    if (date.IsEndMarker()) return date;
    const char* token = nullptr;
    std::size_t length = 0;
    for (int k = 1; k <= RegressionInput::ParameterCount; ++k) {
        if (!tokens.Next(token, length))
            ContentError(owner, fileName, lines.LineNumber(),
                         "regression parameter " + std::to_string(k) + " missing or no number");
        if (!TokenAsNumber(token, length, values[k]))
            ContentError(owner, fileName, lines.LineNumber(),
                         "regression parameter " + std::to_string(k) + " is no number: " +
                             std::string(token, std::min<std::size_t>(length, 60)));
    }
    return date;
}

std::uint64_t LittleEndian64(const unsigned char* bytes)
{
    std::uint64_t value = 0;
    // Going from the highest byte down makes the result independent of the machine's byte order:
    // bytes 01 02 followed by six zeros give 2 * 256 + 1 = 513.
    for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

// A binary record of 120 bytes into date and values[1..11].
MeteoDate DecodeBinaryRecord(const unsigned char* record, double* values)
{
    long fields[DateFields];
    // The step through the signed 64-bit type keeps negative fields negative.
    for (int i = 0; i < DateFields; ++i)
        fields[i] = static_cast<long>(static_cast<std::int64_t>(LittleEndian64(record + 8 * i)));
    for (int k = 1; k <= RegressionInput::ParameterCount; ++k) {
        // The parameters follow the four date fields of 8 bytes: parameter 1 starts at byte 32,
        // parameter 11 at byte 112 and ends with the record at 120.
        const std::uint64_t bits = LittleEndian64(record + 32 + 8 * (k - 1));
        // Copying the bits keeps the stored double exactly; a cast would convert the integer's
        // value instead.
        std::memcpy(&values[k], &bits, sizeof(double));
    }
    MeteoDate date;
    date.year = fields[0];
    date.month = fields[1];
    date.day = fields[2];
    date.hour = fields[3];
    return date;
}

// The binary file must hold whole records, the first one with a possible month and day.
void CheckBinaryFile(const MemoryHandling& owner, const std::string& fileName, std::FILE* file)
{
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::rewind(file);
    unsigned char record[RegressionInput::RecordBytes];
    double values[ValuesPerRecord];
    // An empty file is refused, and so is one with a remainder: 240 bytes are two records, 250
    // bytes leave 10 over.
    bool sound = size > 0 && size % RegressionInput::RecordBytes == 0;
    if (sound && std::fread(record, 1, sizeof record, file) == sizeof record) {
        const MeteoDate first = DecodeBinaryRecord(record, values);
        sound = first.month >= 1 && first.month <= 12 && first.day >= 1 && first.day <= 31;
    }
    // Back to the start, because the caller reads the first record again as part of its search.
    std::rewind(file);
    if (!sound)
        owner.Fatal("FATAL: regression file " + fileName +
                        " is neither text (beginning with \"jr mo\") nor binary records of " +
                        std::to_string(RegressionInput::RecordBytes) +
                        " bytes with a valid first date (" + std::to_string(size) + " bytes)",
                    FileError);
}

// Does not return, so a caller closes its file before the call. The position is the offset of the
// refused record's first byte.
[[noreturn]] void BinaryDateError(const MemoryHandling& owner, const std::string& fileName, long position)
{
    owner.Fatal("FATAL: a date field beyond 1e9 in the record at byte " + std::to_string(position) +
                    " of regression file " + fileName,
                FileError);
}

void LogLookingFor(const MemoryHandling& owner, const std::string& variable,
                   const std::string& fileName, const MeteoDate& start)
{
    if (owner.log)
        *owner.log << "looking for starting date " << start.day << "." << start.month << "."
                   << start.year << " for " << variable << " in " << fileName << "[end-entry]";
}

[[noreturn]] void StartDateMissing(const MemoryHandling& owner, const std::string& fileName,
                                   const MeteoDate& start)
{
    owner.Fatal("FATAL: \nEOF reached: " + fileName + ", date " + std::to_string(start.day) + "." +
                    std::to_string(start.month) + "." + std::to_string(start.year) + ", " +
                    std::to_string(start.hour) + ". h not found!",
                MissingStartDate);
}

void SeekText(const MemoryHandling& owner, RegressionInput& input, const MeteoDate& start,
              MeteoDate& date, double* values, bool& dots)
{
    RecordLines lines;
    if (!lines.Open(input.fileName)) owner.Fatal("FATAL: \nerror opening file " + input.fileName, FileError);
    RefuseUnreadableText(owner, lines.File(), "file " + input.fileName, FileError);
    lines.NextLine();  // the "jr mo" head
    // The zero date cannot equal a real start date, so the loop reads at least one record.
    date = MeteoDate();
    while (date != start) {
        // Position and line number are taken before the read, so that a rewind delivers this
        // record again.
        const long position = lines.Position(), lineNumber = lines.LineNumber();
        if (!lines.NextLine()) break;
        if (IsBlankLine(lines.Line())) continue;
        date = ParseTextRecord(owner, input.fileName, lines, values);
        // Completed before the loop compares it with the start date: 85 becomes 1985, while 1985
        // stays.
        date.year = RegressionYear(date.year);
        if (date.StartsMonth() && owner.log) {
            *owner.log << ".";
            dots = true;
        }
        // Stored for each record passed; when the loop stops at the start date, the values are
        // those of the start record.
        input.rewindPosition = position;
        input.rewindLine = lineNumber;
        input.readPosition = lines.Position();
        input.readLine = lines.LineNumber();
    }
    if (dots) *owner.log << "[end-entry]";
    dots = false;
    // Still unequal here means that the file ended before the start date turned up.
    if (date != start) StartDateMissing(owner, input.fileName, start);
    if (!lines.Close()) owner.Fatal("FATAL: error closing " + input.fileName, CloseError);
}

void SeekBinary(const MemoryHandling& owner, RegressionInput& input, const MeteoDate& start,
                MeteoDate& date, double* values, bool& dots)
{
    std::FILE* file = std::fopen(input.fileName.c_str(), "rb");
    if (!file) owner.Fatal("FATAL: \nerror opening file " + input.fileName, FileError);
    // The check reports failure by throwing, and the plain FILE pointer has no owner that would
    // close it on the way out.
    try {
        CheckBinaryFile(owner, input.fileName, file);
    } catch (...) {
        std::fclose(file);
        throw;
    }
    unsigned char record[RegressionInput::RecordBytes];
    long position = 0;
    date = MeteoDate();
    // The date is compared first, so that no further record is consumed once the start date is
    // found.
    while (date != start && std::fread(record, 1, sizeof record, file) == sizeof record) {
        date = DecodeBinaryRecord(record, values);
        // Tested before the record is used any further; the file is closed first because the error
        // call does not return.
        if (!date.InKeyRange()) {
            std::fclose(file);
            BinaryDateError(owner, input.fileName, position);
        }
        date.year = RegressionYear(date.year);
        if (date.StartsMonth() && owner.log) {
            *owner.log << ".";
            dots = true;
        }
        // A binary file has no lines, so only the byte positions are kept and the line numbers
        // stay as they are.
        input.rewindPosition = position;
        position += RegressionInput::RecordBytes;
        input.readPosition = position;
    }
    if (dots) *owner.log << "[end-entry]";
    dots = false;
    // The file is closed before either failure is raised, and a missing start date is reported
    // ahead of a failed closing.
    const bool closed = std::fclose(file) == 0;
    if (date != start) StartDateMissing(owner, input.fileName, start);
    if (!closed) owner.Fatal("FATAL: error closing " + input.fileName, CloseError);
}

}  // namespace

// Both file forms deliver the parameters in this order, with each limit standing after the
// coefficients of its segment. values is indexed from 1, so the array needs twelve elements.
void RegressionParameters::SetFromRecord(const double* values)
{
    A[1] = values[1];
    B[1] = values[2];
    L1 = values[3];
    A[2] = values[4];
    B[2] = values[5];
    L2 = values[6];
    A[3] = values[7];
    B[3] = values[8];
    C0 = values[9];
    CX = values[10];
    CY = values[11];
}

void SeekRegressionStartDate(const MemoryHandling& owner, const std::string& variable,
                             RegressionInput& input, const MeteoDate& start, MeteoDate& date,
                             double* values)
{
    LogLookingFor(owner, variable, input.fileName, start);
    // IsTextForm also answers false for a file it cannot open, so opening is tested on its own
    // before the form is decided.
    std::FILE* probe = std::fopen(input.fileName.c_str(), "rb");
    if (!probe) owner.Fatal("FATAL: \nerror opening file " + input.fileName, FileError);
    std::fclose(probe);
    input.textForm = IsTextForm(input.fileName);
    bool dots = false;
    if (input.textForm)
        SeekText(owner, input, start, date, values, dots);
    else
        SeekBinary(owner, input, start, date, values, dots);
    // One element more than the block size, because records are counted from 1.
    input.blockDates.assign(static_cast<std::size_t>(RegressionInput::BlockSize) + 1, MeteoDate());
    input.blockValues.assign(static_cast<std::size_t>(RegressionInput::BlockSize + 1) * ValuesPerRecord, 0.0);
    input.recordsInBlock = RegressionInput::BlockSize;
    // Lies beyond recordsInBlock, the state of a used-up block, since no record has been read into
    // the buffers yet.
    input.nextRecord = RegressionInput::BlockSize + 1;
}

// Fills the buffers from index 1 on and overwrites the previous block. The dates stay as read:
// unlike in the search, the years are not completed here.
void ReadRegressionBlock(const MemoryHandling& owner, RegressionInput& input)
{
    long k = 0;
    if (input.textForm) {
        RecordLines lines;
        if (!lines.Open(input.fileName, input.readPosition, input.readLine))
            owner.Fatal("FATAL: \nerror opening file " + input.fileName, FileError);
        // The count is tested before the read; the other way round, a full block would swallow one
        // line that no block delivers.
        while (k < RegressionInput::BlockSize && lines.NextLine()) {
            if (IsBlankLine(lines.Line())) continue;
            ++k;
            input.blockDates[static_cast<std::size_t>(k)] =
                ParseTextRecord(owner, input.fileName, lines, input.blockValues.data() + k * ValuesPerRecord);
        }
        // Includes blank lines passed over, so the next block starts right behind the last line
        // read.
        input.readPosition = lines.Position();
        input.readLine = lines.LineNumber();
        if (!lines.Close()) owner.Fatal("FATAL: error closing " + input.fileName, CloseError);
    } else {
        std::FILE* file = std::fopen(input.fileName.c_str(), "rb");
        if (!file)
            owner.Fatal("FATAL: error opening regression file " + input.fileName + " in binary mode",
                        FileError);
        std::fseek(file, input.readPosition, SEEK_SET);
        unsigned char record[RegressionInput::RecordBytes];
        while (k < RegressionInput::BlockSize && std::fread(record, 1, sizeof record, file) == sizeof record) {
            ++k;
            const MeteoDate date = DecodeBinaryRecord(record, input.blockValues.data() + k * ValuesPerRecord);
            if (!date.InKeyRange()) {
                std::fclose(file);
                // readPosition moves only after a record is accepted, so here it is still the
                // offset of the refused one.
                BinaryDateError(owner, input.fileName, input.readPosition);
            }
            input.blockDates[static_cast<std::size_t>(k)] = date;
            input.readPosition += RegressionInput::RecordBytes;
        }
        if (std::fclose(file) != 0) owner.Fatal("FATAL: error closing " + input.fileName, CloseError);
    }
    // Fewer than BlockSize when the file ended within the block.
    input.recordsInBlock = k;
    input.nextRecord = 1;
}
