// libFuzzer target: the input is the body of a "[snow_model]" section after its interval line,
// read as the snow module reads it. Any end other than a return or a KelvoError is a finding.
#include <cstdint>
#include <cstdio>

#include "control_file_input.h"
#include "snow/snow_section.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return ReadFuzzedControlFile(data, size, "fuzz_snow_section.xml", [&](ModelObject& reader) {
        SnowSection section;
        ReadSnowSection(reader, reader.log, section);
    });
}
