// Per soil type and layer values of the heat transfer that do not change during a run.
#include "setup/tables/soil_entry.h"
#include "soil/soil_module.h"

// Turns soil table entries into per-layer conductivity factors and freezing temperatures.
// MakeHeatTables calls MakeHeatLayerTable for types 1 up to the count kept in entry 0, or for none
// without a soil table. Layer numbers index the results directly, so each vector has one element
// more than there are layers.
HeatLayerTable MakeHeatLayerTable(const SoilEntry& entry, const HeatTransferParameters& heat)
{
    HeatLayerTable t;
    const int n = entry.LayerCount;
    t.factors.resize(static_cast<std::size_t>(n) + 1);
    t.freezingTemperature.resize(static_cast<std::size_t>(n) + 1, 0.0);
    for (int k = 1; k <= n; ++k) {
        t.factors[k] = MakeConductivityFactors(entry.theta_sat[k], entry.DryThermalConduct[k], heat.dTModLamWat);
        t.freezingTemperature[k] = FreezingTemperature(entry.FrozenLiquidTable[k].data(), entry.FreezingTableLength,
                                                       heat.dTModSEForStat);
    }
    // Level 0 is no layer of its own and takes the freezing temperature of layer 1.
    if (n >= 1) t.freezingTemperature[0] = t.freezingTemperature[1];
    return t;
}

void SoilModule::MakeHeatTables()
{
    const int count = soilTable ? soilTable[0].code : 0;
    heatTables.assign(static_cast<std::size_t>(count) + 1, HeatLayerTable{});
    for (int t = 1; t <= count; ++t) heatTables[t] = MakeHeatLayerTable(soilTable[t], heat);
}
