#pragma once
#include <string>

#include "meteo/meteo_date.h"
#include "meteo/record_lines.h"

class memory_handling;
struct StationInput;

// The grid list of method 9: the head of a station file, then one record per line: date,
// extra tokens and the name of the grid file holding the variable's field for that date.
class GridList {
public:
    static constexpr std::size_t MaxGridName = 1200;

    // Positions the list on the record of the start date: file date, grid name, read and
    // rewind positions. Missing start record: 51.
    static void SeekStartDate(const memory_handling& owner, const std::string& variable,
                              StationInput& input, const MeteoDate& start,
                              std::string& gridName);

    // Reads the next record into the input's file date and gridName, opening the list at the
    // read position first when it is closed. False when the list is exhausted (it is then
    // closed).
    bool NextRecord(const memory_handling& owner, StationInput& input, std::string& gridName);

    bool IsOpen() const { return lines.IsOpen(); }
    // Closes the list when it is open; failure: 50.
    void Close(const memory_handling& owner, const std::string& fileName);

private:
    RecordLines lines;
};
