// libFuzzer target: the input is the body of an "[ice_firn]" section after its header, read as
// the snow module reads it: the glacier method, then the rest for that method. Any end other than
// a return or a KelvoError is a finding.
#include <cstdint>
#include <cstdio>

#include "control_file_input.h"
#include "snow/glacier/glacier_section_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return ReadFuzzedControlFile(data, size, "fuzz_glacier_section.xml", [&](ModelObject& reader) {
        GlacierSection section;
        ReadGlacierMethod(reader, section);
        ReadGlacierSection(reader, reader.log, section);
    });
}
