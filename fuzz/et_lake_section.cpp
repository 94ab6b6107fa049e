// libFuzzer target: the input is a control file whose "[lake_model]" section is found and
// read as the evapotranspiration module reads it, with and without response units. Any end
// other than a return or a KelvoError is a finding.
#include <cstdint>
#include <cstdio>

#include "control_file_input.h"
#include "evaporation/et_section.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    for (const bool useHRUs : {false, true})
        ReadFuzzedControlFile(data, size, "fuzz_et_lake_section.xml", [&](ModelObject& reader) {
            reader.FindSection("[lake_model]", true);
            LakeSettings lake;
            ReadLakeValues(reader, useHRUs, lake);
            if (lake.flag != 0) CheckLakeValues(reader, "[lake_model]", lake);
        });
    return 0;
}
