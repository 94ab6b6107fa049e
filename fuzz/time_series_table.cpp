// Fuzzes the dated-table reader: the first byte chooses the block budget (rows of up to 8
// values, so that short inputs cross block ends), the rest is the file; every row is walked
// to the end of the data or a read error.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "framework/kelvo_error.h"
#include "routing/time_series_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    static const std::string path = "/tmp/fuzz_time_series_table." + std::to_string(getpid());
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data + 1, 1, size - 1, file);
    std::fclose(file);
    try {
        TimeSeriesTable table;
        table.Open(path, 0, data[0] % 8 * 40 + 1);
        for (long steps = 0; steps < 100000; ++steps) {
            int32_t y, m, d, h;
            table.GetDate(y, m, d, h);
            for (int64_t c = -1; c <= table.ValueCount(); ++c) (void)table.GetValue(c);
            if (table.State() == TimeSeriesTable::EndOfData || table.State() == TimeSeriesTable::ReadError) break;
            table.NextRow();
        }
    } catch (const KelvoError&) {
    }
    return 0;
}
