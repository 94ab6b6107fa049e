// Fuzzes the reader of an interpolator's control-file section "[temperature]", scenario rows
// and monthly grid names included.
#include <cstdint>
#include <string>

#include "framework/sub_model.h"
#include "meteo/interpolation/meteo_interpolation.h"
#include "meteo_input_file.h"

namespace {

// An interpolator that reads nothing but its section.
struct SectionReader : MeteoInterpolation {
    SectionReader(DiagnosticsLog* log, const SubModelSettings& settings)
        : MeteoInterpolation(log, "temperature", settings, 1)
    {
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return ReadFuzzedMeteoFile(data, size, "meteo_section", [](ModelObject& reader, const std::string& path) {
        SubModelSettings settings;
        settings.controlFile = path;
        SectionReader section(reader.log, settings);
        section.ReadControlSection();
    });
}
