// libFuzzer target: the input is the control file of the groundwater model from the body of
// its "[groundwater_flow]" section after the interval line, read as the module reads it,
// followed by the search for "[groundwater_tuning]" in the same text. Any end other than a
// return or a KelvoError is a finding.
#include <cstdint>
#include <cstdio>

#include "control_file_input.h"
#include "lateral/groundwater/gw_section.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ReadFuzzedControlFile(data, size, "fuzz_gw_section.xml", [](ModelObject& reader) {
        ReadGroundwaterSection(reader, 50, 40);
    });
    ReadFuzzedControlFile(data, size, "fuzz_gw_section.xml",
                          [](ModelObject& reader) { ReadGroundwaterTuning(reader); });
    return 0;
}
