// The WARNINGs of a warm start whose states are not all read: where one module starts from
// the states of the run before, every other state the run keeps from step to step should too.
// A state whose read code is left at a cold start starts from its default instead, and the
// run goes on from a mixture that no run through had; the entry names the grid, the value it
// starts from and the key that would read it.
#include <string>
#include <vector>

#include "app/model_application.h"
#include "app/run_settings.h"
#include "evaporation/interception_module.h"
#include "framework/grid_memory.h"
#include "framework/value_range.h"
#include "lateral/groundwater/groundwater_module.h"
#include "lateral/silting_up/silting_up_module.h"
#include "lateral/surface_routing/surface_routing_module.h"
#include "snow/glacier/glacier_section_reader.h"
#include "snow/snow_module.h"
#include "soil/soil_module.h"

namespace {

// The states of one module that a warm start reads by one read code.
struct ModuleStates {
    bool active = false;      // the module runs
    bool read = false;        // its read code reads the states of the run before
    bool leftCold = false;    // its read code starts them from their defaults
    std::vector<const char*> identifiers;  // grid identifiers of the states
    std::string startsFrom;   // "0", "a cold start", ...
    std::string key;          // what reads them
};

// The entry of the grid registered under identifier, or -1.
int EntryOf(const GridEntry* gridMemory, const std::string& identifier)
{
    for (int i = 1; i < GridMemoryTable::GridMemorySize; ++i)
        if (gridMemory[i].identifier && *gridMemory[i].identifier == identifier) return i;
    return -1;
}

std::string GridText(const GridEntry& entry)
{
    return *entry.identifier + (entry.fileName ? " (" + *entry.fileName + ")" : std::string());
}

}  // namespace

void ModelApplication::WarnOfStatesLeftCold()
{
    if (rank != 0 || !log) return;
    const GridEntry* gridMemory = gridMemoryTable->entries();
    const int soilCode = soil->parameters.storageReadCode;
    const bool dynamicGlaciers = snow->active > 0 && DynamicGlacierMethod(snow->glacierMethod);
    const std::vector<ModuleStates> modules = {
        {soil->active > 0, soilCode == 1 || soilCode == 3, soilCode != 1 && soilCode != 2 && soilCode != 3,
         {"theta", "hydraulic_heads", "groundwater_distance", "groundwater_level"},
         "a cold start",
         "storage read code 1 or 3 of [unsatzon_model]"},
        {snow->active > 0, snow->section.readgrid == 1, snow->section.readgrid != 1,
         {"snowstorage_solid", "snowstorage_liquid", "snow_storage_total", "days_snow", "snow_age"},
         "0",
         "read code of the snow grids 1 of [snow_model]"},
        {dynamicGlaciers, snow->glacierReadGrid == 1, snow->glacierReadGrid != 1,
         {"firn_WE_stack", "GlacierMassBalance", "SolidSnowStorage_onGlacier"},
         "a cold start",
         "read code of the glacier grids 1 of [ice_firn]"},
        {interception->active > 0, interception->tracerFileFlag == 1, interception->tracerFileFlag != 1,
         {"interception_storage0"},
         "0",
         "read code 1 of [interception_model]"},
        {groundwater->active > 0, groundwater->section.readCode == 1, groundwater->section.readCode != 1,
         {"gw_head_1"},
         "the groundwater level of the soil",
         "grid read parameter 1 of [groundwater_flow]"},
        {siltingUp->active > 0, siltingUp->section.storageReadCode == 1, siltingUp->section.storageReadCode != 1,
         {"SiltingUpDisposition", "RainPause", "KineticEnergy", "TimeSinceLastSoilTillage"},
         "0",
         "read code of the storage grids 1 of [SiltingUpModel]"},
    };
    bool warm = false;
    for (const ModuleStates& m : modules) warm = warm || (m.active && m.read);
    if (!warm) return;
    for (const ModuleStates& m : modules) {
        if (!m.active || !m.leftCold) continue;
        for (const char* identifier : m.identifiers) {
            const int entry = EntryOf(gridMemory, identifier);
            if (entry < 0) continue;
            LogEntry("WARNING: warm start: the grid " + GridText(gridMemory[entry]) + " starts from " + m.startsFrom +
                     ", not from the run before; " + m.key + " reads it");
        }
    }
    // The surface water that surface routing and silting-up keep is a grid of [standard_grids]:
    // no read code of a module reads it, its own readcode does.
    const int surface = EntryOf(gridMemory, "SurfStorSiltingUp");
    if (surface >= 0 && gridMemory[surface].readcode == 0 && (surfaceRouting->active > 0 || siltingUp->active > 0))
        LogEntry("WARNING: warm start: the grid SurfStorSiltingUp of [standard_grids] starts from its default value " +
                 ValueText(settings->UnreadGridValue(surface)) + ", not from the run before; readcode = 1 in its line reads it");
}
