// libFuzzer target: the input is read as the body of the soil model's sections, as the
// module reads them: [unsatzon_model] after its interval line (three zones, a 4 x 5 raster),
// [heat_transfer], [unsatzon_tuning], [permafrost], [LayeredSnowModel] and
// [LayeredSnowProperties] (with the first snow type completed for the heat transfer) after
// their headers. Any end other than
// a return or a KelvoError is a finding.
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <vector>

#include "control_file_input.h"
#include "setup/tables/soil_entry.h"
#include "soil/soil_config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ReadFuzzedControlFile(data, size, "fuzz_soil_sections.xml", [](ModelObject& reader) {
        std::vector<int> index(4);
        std::iota(index.begin(), index.end(), 0);
        SubbasinZones zones;
        zones.count = 3;
        zones.indexOfCode = index.data();
        zones.largestCode = 3;
        zones.firstCode = 1;
        reader.nrows = 4;
        reader.ncols = 5;
        SoilParameters parameters;
        ReadSoilSection(reader, zones, parameters);
    });
    ReadFuzzedControlFile(data, size, "fuzz_soil_sections.xml", [](ModelObject& reader) {
        HeatTransferParameters heat;
        ReadHeatTransferSection(reader, heat);
    });
    ReadFuzzedControlFile(data, size, "fuzz_soil_sections.xml", [](ModelObject& reader) {
        SoilTuning tuning;
        ReadTuningSection(reader, tuning);
    });
    ReadFuzzedControlFile(data, size, "fuzz_soil_sections.xml", [](ModelObject& reader) {
        ReadPermafrostSection(reader);
    });
    ReadFuzzedControlFile(data, size, "fuzz_soil_sections.xml", [](ModelObject& reader) {
        LayeredSnowParameters snow;
        ReadLayeredSnowSection(reader, snow);
    });
    ReadFuzzedControlFile(data, size, "fuzz_soil_sections.xml", [](ModelObject& reader) {
        std::vector<SoilEntry> types = ReadLayeredSnowTypes(reader);
        // The first type, whose layers the snow pack takes; completing them all would let a
        // short input ask for gigabytes of freezing tables.
        if (types.size() > 1) CompleteForHeatTransfer(types[1], HeatTransferParameters{});
    });
    return 0;
}
