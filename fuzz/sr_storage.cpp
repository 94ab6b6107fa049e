// libFuzzer target: the input is the storage section of the surface routing after its
// header line, read into the zones of two subbasins (3 zones and 1 zone) and one tracer.
// Any end other than a return or a KelvoError is a finding.
#include <cstdint>

#include "control_file_input.h"
#include "lateral/surface_routing/sr_storage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return ReadFuzzedControlFile(data, size, "fuzz_sr_storage.xml", [](ModelObject& reader) {
        FlowTimeState state;
        state.lastFlowTimeZone = {0.0, 3.0, 1.0};
        state.Allocate(1);
        ReadSurfaceRoutingStorage(reader, reader.ControlFile, state);
    });
}
