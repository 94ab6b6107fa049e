// libFuzzer target: the input is the body of an "[evapotranspiration]" section after its
// interval line, read as the module reads it with one and with two vegetation layers and a
// sub-daily and a daily interval. Any end other than a return or a KelvoError is a finding.
#include <cstdint>
#include <cstdio>

#include "control_file_input.h"
#include "evaporation/et_section.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    for (const int layers : {1, 2})
        for (const double interval : {60.0, 1440.0})
            ReadFuzzedControlFile(data, size, "fuzz_et_section.xml", [&](ModelObject& reader) {
                EvapotranspirationSection section;
                ReadEvapotranspirationSection(reader, layers, interval, section);
            });
    return 0;
}
