#pragma once
#include <string>
#include <vector>

#include "meteo/stations/meteo_date.h"
#include "meteo/stations/station_value_bounds.h"

class MemoryHandling;
class LineTokens;
class RecordLines;
struct StationInput;

// Refuses (49) a valid value (within the nodata bound) of the current record (values[1..count])
// outside the bounds of a step of stepHours (a day while the step is not known yet), naming
// file, line, record, station and value.
void CheckStationValues(const MemoryHandling& owner, const StationInput& input, double bound);

// The station altitudes of a station file, m: within -500..9000 (a -9999 is refused).
void CheckStationAltitudes(const MemoryHandling& owner, const StationInput& input);

// One station file of a meteorological variable (the grid list of method 9 has the same
// head). Station tables and values are indexed 1..count. A value outside [-N, N] of the
// nodata bound N is stored as -N - 1, the missing marker.
struct StationInput {
    static constexpr int MaxTokenLength = 49;   // header and extra-column tokens
    static constexpr long BlockBytes = 2097152;  // about this many bytes of records per block

    std::string fileName;     // first token of the section line
    std::string controlLine;  // the whole section line
    int extraColumns = 0;     // tokens between a record's date and its values

    int count = 0;                 // stations n
    std::vector<double> altitude;  // m, 1..n
    std::vector<double> x, y;      // map coordinates, m, 1..n
    std::vector<double> values;    // current record, 1..n
    MeteoDate fileDate;            // date of the record last taken
    long fileLine = 0;             // its line in the file
    long stepHours = 0;            // hours between the records, 0 until two were taken
    bool sequenceStarts = true;    // the next record taken starts the sequence (start, rewind)
    StationValueBounds bounds;     // what a valid value may be
    short equalValues = 0;         // 1: all valid current values equal, or none valid

    long readPosition = 0, readLine = 0;      // where the next block starts (byte, lines before)
    long rewindPosition = 0, rewindLine = 0;  // the line of the start record

    long blockSize = 0;       // B records
    long recordsInBlock = 0;  // records the block holds
    long nextRecord = 1;      // block index of the next record to take
    std::vector<MeteoDate> blockDates;  // 1..B, as read (years not completed)
    std::vector<long> blockLines;       // 1..B, their lines in the file
    std::vector<double> blockValues;    // count + 1 per record; record k from k * (count + 1)

    const double* BlockRecord(long k) const
    {
        return blockValues.data() + k * (static_cast<long>(count) + 1);
    }
};

// A value read from a file as stored: outside [-bound, bound] (or not a number) it becomes
// -bound - 1.
inline double StoredStationValue(double value, double bound)
{
    return value >= -bound && value <= bound ? value : -bound - 1.0;
}

// Year of a station or grid-list record: below 100 the 1900s.
inline long StationYear(long year) { return year < 100 ? year + 1900 : year; }

// 1 when no value of values[1..count] is valid or the valid ones are all equal, else 0.
short EqualValuesFlag(const std::vector<double>& values, int count, double bound);

// Reads the head (lines 2 to 4) of the file: station count, altitudes and coordinates; the
// current values become missing. With atLeastOne a head without any station is refused.
// Failures: 49 (file, content), 50 (closing).
void ReadStationDescription(const MemoryHandling& owner, const std::string& variable,
                            StationInput& input, double bound, bool atLeastOne);

// Positions the file on the record of the start date: file date, current values (flag of
// equal values cleared), read and rewind positions. Missing start record: 51.
void SeekStationStartDate(const MemoryHandling& owner, const std::string& variable,
                          StationInput& input, const MeteoDate& start, double bound);

// Block size B for the station count and a block buffer of B records, none held yet.
void SetUpStationBlock(StationInput& input);

// Reads up to B records from the read position; recordsInBlock 0 when the file is exhausted.
void ReadStationBlock(const MemoryHandling& owner, StationInput& input, double bound);

// The hours from 1 January 1970 to a record's date (Gregorian; hour 24 is hour 0 of the next
// day); differences of two are the time between the records.
long RecordHours(const MeteoDate& date);

// Takes date (of the record at line) as the next record: the first of a sequence sets the
// file date; later ones must follow at the step of the first two (49 for a record given twice,
// a record before the one taken last, or another step: a record missing or out of place).
void TakeRecordDate(const MemoryHandling& owner, StationInput& input, const MeteoDate& date, long line);

// Shared by the station and grid-list readers: the four date fields of a record line and its
// extra tokens, checked; a line whose date cannot be read is refused with 49.
MeteoDate ReadRecordDate(const MemoryHandling& owner, const std::string& fileName,
                         const RecordLines& lines, LineTokens& tokens, int extraColumns);

// Failure of a file's content: "FATAL: " + what + " in file <name>, line <line>", code 49.
[[noreturn]] void ContentError(const MemoryHandling& owner, const std::string& fileName,
                               long line, const std::string& what);
