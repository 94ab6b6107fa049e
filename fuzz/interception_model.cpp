// libFuzzer target: the input is the body of "[interception_model]" after its active flag
// and interval. The section reader reads it as the module's constructor does, and the layer
// file names are formed from every name it read. Any end other than a return or a KelvoError
// is a finding.
#include <cstdint>

#include "control_file_input.h"
#include "evaporation/interception_section.h"
#include "framework/output_names.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return ReadFuzzedControlFile(data, size, "fuzz_interception.xml", [](ModelObject& reader) {
        reader.ModuleName = "interception_model";
        InterceptionSection section;
        ReadInterceptionSection(reader, section);
        for (int layer = 1; layer <= 3; ++layer) {
            for (const InterceptionOutput* output :
                 {&section.throughfall, &section.evaporation, &section.storage}) {
                output_names::LayerFileName(output->gridFile, layer);
                output_names::LayerFileName(output->statisticsFile, layer);
            }
        }
    });
}
