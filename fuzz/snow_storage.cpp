// libFuzzer target: the input is the snow model's storage section after its header line,
// read into the glacier runoff storages of two subbasins.
// Any end other than a return or a KelvoError is a finding.
#include <cstdint>
#include <vector>

#include "control_file_input.h"
#include "snow/snow_storage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return ReadFuzzedControlFile(data, size, "fuzz_snow_storage.xml", [](ModelObject& reader) {
        std::vector<double> ice(3), firn(3), snow(3);
        ReadSnowStorageSection(reader, reader.ControlFile, 2, {&ice, &firn, &snow});
    });
}
