// Fuzzes the reader of an interpolator's control-file section "[temperature]", scenario rows
// and monthly grid names included.
#include <cstdint>
#include <string>

#include "framework/teilmod.h"
#include "meteo/meteoint.h"
#include "meteo_input_file.h"

namespace {

// An interpolator that reads nothing but its section.
struct SectionReader : meteointerpol {
    SectionReader(DiagnosticsLog* log, const SubModelSettings& settings)
        : meteointerpol(log, "temperature", settings, 1)
    {
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return ReadFuzzedMeteoFile(data, size, "meteo_section", [](modelobject& reader, const std::string& path) {
        SubModelSettings settings;
        settings.controlFile = path;
        SectionReader section(reader.log, settings);
        section.ReadControlSection();
    });
}
