// Fuzzes the station-file reader: head, start record, blocks of three records, the flag of
// equal values. The first byte chooses the extra-column count (0..2), the rest is the file;
// the start date is 1.1.2000 0 h.
#include <cstdint>

#include "meteo/stations/station_file.h"
#include "meteo_input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    return ReadFuzzedMeteoFile(data + 1, size - 1, "station_file", [&](ModelObject& reader, const std::string& path) {
        const double bound = 9000.0;
        StationInput input;
        input.fileName = path;
        input.extraColumns = data[0] % 3;
        ReadStationDescription(reader, reader.ModuleName, input, bound, false);
        MeteoDate start;
        start.day = start.month = 1;
        start.year = 2000;
        SeekStationStartDate(reader, reader.ModuleName, input, start, bound);
        // Blocks of three records, so that short inputs cross block ends.
        input.blockSize = 3;
        input.blockDates.assign(4, MeteoDate());
        input.blockValues.assign(4 * (static_cast<std::size_t>(input.count) + 1), 0.0);
        do {
            ReadStationBlock(reader, input, bound);
            for (long k = 1; k <= input.recordsInBlock; ++k) {
                if (input.blockDates[static_cast<std::size_t>(k)].IsEndMarker()) return;
                const double* values = input.BlockRecord(k);
                for (int i = 1; i <= input.count; ++i) input.values[static_cast<std::size_t>(i)] = values[i];
                EqualValuesFlag(input.values, input.count, bound);
            }
        } while (input.recordsInBlock > 0);
    });
}
