// libFuzzer target: the input is the glacier table of the storage content file after its
// header line, read into a list of two glaciers of two subbasins.
// Any end other than a return or a KelvoError is a finding.
#include <cstdint>

#include "control_file_input.h"
#include "snow/glacier/glacier_table.h"
#include "snow/snow_storage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return ReadFuzzedControlFile(data, size, "fuzz_glacier_table.xml", [](ModelObject& reader) {
        GlacierList list;
        list.Append(1, 1, 100.0);
        list.Append(3, 2, 100.0);
        ReadGlacierTableSection(reader, reader.ControlFile, list);
    });
}
