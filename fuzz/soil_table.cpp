// Fuzzes the soil-table reader with whole control files and looks the read tables up.
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <vector>

#include "framework/diagnostics_log.h"
#include "framework/kelvo_error.h"
#include "framework/model_object.h"
#include "setup/tables/soil_table.h"
#include "control_file_input.h"

namespace {

// Feeds the water content found for a suction back into the inverse look-up and the conductivity,
// so their inputs follow from the fuzzed table, the edge suctions -1.0 and 0.0 included.
void LookUp(SoilEntry& soil)
{
    const int layer = 1;
    for (const double psi : {-1.0, 0.0, 0.0007, 1.3, 149.0, 200.0}) {
        const double theta = soil.ThetaFromSuction(layer, psi);
        soil.SuctionFromTheta(layer, theta);
        soil.RelativeConductivity(layer, theta, theta);
    }
    soil.BuildFreezingCurveTables(layer, 1.22);
    // One more than the layer count, as layers are numbered from 1: a soil with 3 layers gets
    // arrays of 4 values.
    const std::size_t size = static_cast<std::size_t>(soil.LayerCount) + 1;
    std::vector<double> temperature(size, -0.7), water(size, 0.2), liquid(size), slope(size);
    soil.FreezingFractions(0, liquid.data(), slope.data(), temperature.data(), water.data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return ReadFuzzedControlFile(data, size, "fuzz_soil_table_diag.xml", [](ModelObject& reader) {
        SoilTable table = ReadSoilTable(reader, 2);
        // Soils start at index 1, so a table of size 1 holds none to look up.
        if (table.size() > 1) LookUp(table[1]);
    });
}
