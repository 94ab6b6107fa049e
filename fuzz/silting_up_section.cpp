// libFuzzer target: the input is the body of a "[SiltingUpModel]" section after its interval
// line, read as the module reads it with a zone table of the codes 1..8. Any end other than a
// return or a KelvoError is a finding.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "control_file_input.h"
#include "framework/zone_record.h"
#include "lateral/silting_up/silting_up_section.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<ZoneRecord> zones(9);
    std::vector<int> indexOfCode(9);
    for (int i = 1; i <= 8; ++i) {
        zones[i].zoneCode = i;
        indexOfCode[i] = i;
    }
    return ReadFuzzedControlFile(data, size, "fuzz_siltingup_section.xml", [&](ModelObject& reader) {
        reader.zoneTable = zones.data();
        reader.zoneIndexOfCode = indexOfCode.data();
        reader.zoneCount = 8;
        reader.maxZoneCode = 8;
        SiltingUpSection section;
        ReadSiltingUpSection(reader, section);
    });
}
