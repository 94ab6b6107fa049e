// Fuzzes the regression-file reader in both forms: recognition, the start record 1.1.2000 0 h
// and every block after it.
#include <cstdint>

#include "meteo/stations/regression_file.h"
#include "meteo_input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return ReadFuzzedMeteoFile(data, size, "regression_file", [](ModelObject& reader, const std::string& path) {
        RegressionInput input;
        input.fileName = path;
        MeteoDate start, date;
        start.day = start.month = 1;
        start.year = 2000;
        double values[12] = {};
        SeekRegressionStartDate(reader, reader.ModuleName, input, start, date, values);
        RegressionParameters parameters;
        do {
            ReadRegressionBlock(reader, input);
            for (long k = 1; k <= input.recordsInBlock; ++k) parameters.SetFromRecord(input.BlockRecord(k));
        } while (input.recordsInBlock > 0);
    });
}
