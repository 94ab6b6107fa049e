/*
 * Finds and reads the records of a list that names one grid per date. SeekStartDate scans the list
 * with a reader of its own and leaves in the StationInput the positions before and after the start
 * record. NextRecord opens the member reader at that read position and delivers one record per
 * call, so the seek comes first. The member reader stays open between calls until the list is
 * exhausted or Close is called.
 */
#include "meteo/stations/grid_list.h"

#include <algorithm>

#include "framework/diagnostics_log.h"
#include "framework/memory_handling.h"
#include "meteo/stations/station_file.h"

namespace {

constexpr int FileError = 49;
constexpr int CloseError = 50;
constexpr int MissingStartDate = 51;
constexpr int LinesBeforeRecords = 5;

bool IsBlankLine(const char* line) { return LineTokens(line).AtEnd(); }

// Date and grid name of the record line in lines.
MeteoDate ReadListRecord(const MemoryHandling& owner, const StationInput& input,
                         const RecordLines& lines, std::string& gridName)
{
    LineTokens tokens(lines.Line());
    MeteoDate date = ReadRecordDate(owner, input.fileName, lines, tokens, input.extraColumns);
    // The year is completed here, before a caller compares the date with the start date.
    date.year = StationYear(date.year);
    const char* token = nullptr;
    std::size_t length = 0;
    if (!tokens.Next(token, length))
        ContentError(owner, input.fileName, lines.LineNumber(), "record without its grid name");
    // A name of exactly MaxGridName characters is still accepted.
    if (length > GridList::MaxGridName)
        ContentError(owner, input.fileName, lines.LineNumber(),
                     "grid name longer than " + std::to_string(GridList::MaxGridName) +
                         " characters");
    gridName.assign(token, length);
    return date;
}

}  // namespace

void GridList::SeekStartDate(const MemoryHandling& owner, const std::string& variable,
                             StationInput& input, const MeteoDate& start, std::string& gridName)
{
    if (owner.log)
        *owner.log << "looking for starting date " << start.day << "." << start.month << "."
                   << start.year << " for " << variable << " in " << input.fileName
                   << "[end-entry]";
    RecordLines lines;
    if (!lines.Open(input.fileName)) owner.Fatal("FATAL: \nerror opening file " + input.fileName, FileError);
    bool found = false, dots = false;
    // A file with fewer lines needs no test here: the next read fails as well and the search ends
    // with the missing start date.
    lines.SkipLines(LinesBeforeRecords);
    while (!found) {
        // Taken before the line is read, so that the rewind position is the start of the matching
        // record, while the read position taken below is the start of the line after it.
        const long position = lines.Position(), lineNumber = lines.LineNumber();
        if (!lines.NextLine()) break;
        if (IsBlankLine(lines.Line())) continue;
        std::string name;
        const MeteoDate date = ReadListRecord(owner, input, lines, name);
        input.fileDate = date;
        if (date.StartsMonth() && owner.log) {
            *owner.log << ".";
            dots = true;
        }
        // The hour takes part in the comparison, and no order of dates is assumed: the search goes
        // on to the end of the file.
        if (date != start) continue;
        gridName = name;
        input.rewindPosition = position;
        input.rewindLine = lineNumber;
        input.readPosition = lines.Position();
        input.readLine = lines.LineNumber();
        found = true;
    }
    // dots is set only where a log exists, so the pointer needs no second test.
    if (dots) *owner.log << "[end-entry]";
    if (!found)
        owner.Fatal("FATAL: \nfile " + input.fileName + " dosnt contain date " +
                        std::to_string(start.day) + "." + std::to_string(start.month) + "." +
                        std::to_string(start.year) + ", hour " + std::to_string(start.hour) +
                        "(feof)!",
                    MissingStartDate);
    if (!lines.Close()) owner.Fatal("FATAL: error closing " + input.fileName, CloseError);
}

bool GridList::NextRecord(const MemoryHandling& owner, StationInput& input, std::string& gridName)
{
    // The stored position counts only for a closed list; an open one goes on from its own place.
    if (!lines.IsOpen() && !lines.Open(input.fileName, input.readPosition, input.readLine))
        owner.Fatal("FATAL: \nerror opening file " + input.fileName, FileError);
    while (lines.NextLine()) {
        if (IsBlankLine(lines.Line())) continue;
        input.fileDate = ReadListRecord(owner, input, lines, gridName);
        // Kept up to date after each record, so that a list closed in between is reopened behind
        // the last record delivered.
        input.readPosition = lines.Position();
        input.readLine = lines.LineNumber();
        return true;
    }
    Close(owner, input.fileName);
    return false;
}

void GridList::Close(const MemoryHandling& owner, const std::string& fileName)
{
    if (lines.IsOpen() && !lines.Close()) owner.Fatal("FATAL: error closing " + fileName, CloseError);
}
