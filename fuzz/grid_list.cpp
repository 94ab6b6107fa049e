// Fuzzes the grid-list reader of method 9: head, start record 1.1.2000 0 h and every record
// after it. The first byte chooses the extra-column count (0..2), the rest is the file.
#include <cstdint>
#include <string>

#include "meteo/stations/grid_list.h"
#include "meteo/stations/station_file.h"
#include "meteo_input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    return ReadFuzzedMeteoFile(data + 1, size - 1, "grid_list", [&](ModelObject& reader, const std::string& path) {
        StationInput input;
        input.fileName = path;
        input.extraColumns = data[0] % 3;
        ReadStationDescription(reader, reader.ModuleName, input, 9000.0, true);
        MeteoDate start;
        start.day = start.month = 1;
        start.year = 2000;
        std::string gridName;
        GridList::SeekStartDate(reader, reader.ModuleName, input, start, gridName);
        GridList list;
        while (list.NextRecord(reader, input, gridName)) {
        }
    });
}
