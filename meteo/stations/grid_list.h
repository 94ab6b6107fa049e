#pragma once
#include <string>

#include "meteo/stations/meteo_date.h"
#include "meteo/stations/record_lines.h"

class MemoryHandling;
struct StationInput;

// The grid list of method 9: the head of a station file, then one record per line: date,
// extra tokens and the name of the grid file holding the variable's field for that date.
class GridList {
public:
    static constexpr std::size_t MaxGridName = 1200;

    // Positions the list on the record of the start date: file date, grid name, read and
    // rewind positions. Missing start record: 51.
    static void SeekStartDate(const MemoryHandling& owner, const std::string& variable,
                              StationInput& input, const MeteoDate& start,
                              std::string& gridName);

    // Reads the next record into the input's file date and gridName, opening the list at the
    // read position first when it is closed. False when the list is exhausted (it is then
    // closed).
    bool NextRecord(const MemoryHandling& owner, StationInput& input, std::string& gridName);

    bool IsOpen() const { return lines.IsOpen(); }
    // Closes the list when it is open; failure: 50.
    void Close(const MemoryHandling& owner, const std::string& fileName);

private:
    RecordLines lines;
};
