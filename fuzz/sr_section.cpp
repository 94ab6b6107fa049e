// libFuzzer target: the input is the body of a "[SurfaceRoutingModel]" section after its
// interval line, read as the module reads it. Any end other than a return or a KelvoError is
// a finding.
#include <cstdint>

#include "control_file_input.h"
#include "lateral/surface_routing/sr_section.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return ReadFuzzedControlFile(data, size, "fuzz_sr_section.xml", [](ModelObject& reader) {
        SurfaceRoutingSection section;
        ReadSurfaceRoutingSection(reader, section);
    });
}
