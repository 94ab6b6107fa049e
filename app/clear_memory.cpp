// Clearing a model run: the buffered statistics written, the end-of-run results and the
// storage content file written by the modules in a fixed order, then every module released
// and deleted.
#include "app/model_application.h"
#include "app/run_settings.h"
#include "app/point_output.h"
#include "evaporation/evapotranspiration_module.h"
#include "evaporation/radiation_correction.h"
#include "evaporation/interception_module.h"
#include "framework/grid_memory.h"
#include "framework/kelvo_error.h"
#include "framework/rank_zero.h"
#include "framework/statistic_registry.h"
#include "lateral/groundwater/groundwater_module.h"
#include "lateral/irrigation/irrigation_module.h"
#include "lateral/silting_up/silting_up_module.h"
#include "lateral/surface_routing/surface_routing_module.h"
#include "meteo/interpolation/meteo_interpolation.h"
#include "meteo/precipitation_correction.h"
#include "meteo/superposition/regional_superposition.h"
#include "routing/routing_module.h"
#include "setup/hru_entry.h"
#include "setup/tables/tracer_table.h"
#include "snow/snow_module.h"
#include "soil/soil_module.h"

namespace {

// A null pointer is skipped here and in the two helpers below, so clearing also copes with a run
// whose modules were built only in part. Ownership stays with the ModelApplication member until
// DeleteObjects().
template <typename Module> void FreeStatisticItemsOf(const std::unique_ptr<Module>& module)
{
    if (module) module->FreeStatisticItems();
}

template <typename Module> void DeleteModuleOf(const std::unique_ptr<Module>& module)
{
    if (module) module->DeleteModule();
}

template <typename Module> void UnmarkModule(const std::unique_ptr<Module>& module)
{
    if (module) module->SetMode(0);
}

}  // namespace

// The order is fixed: results are written or suppressed, then the modules are closed, then the
// objects are destroyed, because the first two stages call methods on what the last one deletes. A
// KelvoError is logged here and passed on to the caller.
void ModelApplication::ClearMemory()
{
    try {
        // Clearing ends with the processes agreeing on whether one of them failed in it.
        RunCollectivePhase(log, [&] {
            LogEntry("reached end of simulation sucessfully");
            // Both branches must come before ReleaseModules(): buffers have to be written before
            // their statistic items are freed, and mode 0 has to be set before DeleteModule()
            // runs.
            if (ready)
                FlushAtEnd();
            else
                UnmarkModules();
            ReleaseModules();
            // The grid memory goes while the module objects still exist, so a module destructor,
            // run later in DeleteObjects(), must not reach into it.
            gridMemoryTable.reset();
            controlFilePath.clear();
            preprocessedControlFilePath.clear();
            if (globalSettings.outputListCount > 0) {
                globalSettings.outputListCodes.reset();
                globalSettings.outputListCount = 0;
            }
            LogEntry("o.k.\n");
            LogEntry("deleting modules...");
            DeleteObjects();
            statisticRegistry.reset();
            globalSettings.CellsPerProcess.reset();
            globalSettings.HaloSendList.reset();
            globalSettings.HaloReceiveList.reset();
            moduleSettings = SubModelSettings();
            // The destructor passes the same list to FreeHRUEntries() again, so this call has to
            // leave it fit for a second one.
            FreeHRUEntries(HRUList);
        });
    } catch (const KelvoError&) {
        LogEntry("FATAL: Exception in Modellapplication::ClearMemory() caught!");
        throw;
    }
}

// Reaches the same buffers as FlushAllStatistics(), but checks each pointer first.
void ModelApplication::FlushAtEnd()
{
    for (std::size_t i = 1; i < interpolators.size(); ++i)
        if (interpolators[i]) interpolators[i]->FlushStatistics();
    if (superposition) superposition->FlushStatistics();
    if (evapotranspiration) evapotranspiration->FlushStatistics();
    if (snow) snow->FlushStatistics();
    if (interception) interception->FlushStatistics();
    if (irrigation) irrigation->FlushStatistics();
    if (siltingUp) siltingUp->FlushStatistics();
    if (soil) soil->FlushStatistics();
    if (surfaceRouting) surfaceRouting->FlushStatistics();
    if (groundwater) groundwater->FlushStatistics();
    if (routing) routing->FlushStatistics();
    if (pointOutput) pointOutput->FlushAll();
    if (settings) settings->FlushGridStatistics();
}

// A run that was not fully built writes no end-of-run results.
void ModelApplication::UnmarkModules()
{
    for (std::size_t i = 1; i < interpolators.size(); ++i)
        if (interpolators[i]) interpolators[i]->SetMode(0);
    UnmarkModule(superposition);
    UnmarkModule(evapotranspiration);
    UnmarkModule(snow);
    UnmarkModule(interception);
    UnmarkModule(irrigation);
    UnmarkModule(surfaceRouting);
    UnmarkModule(soil);
    UnmarkModule(siltingUp);
    UnmarkModule(groundwater);
    UnmarkModule(routing);
    UnmarkModule(radiationCorrection);
    UnmarkModule(precipitationCorrection);
    UnmarkModule(tracerTable);
    UnmarkModule(pointOutput);
    if (settings) settings->SetMode(0);
}

// The storage content file is created by the first module that writes a section and
// appended to by the later ones: routing, unsaturated zone, surface routing, snow.
void ModelApplication::ReleaseModules()
{
    // Counts down without taking the unsigned index below its range: with size 4 the body sees 3,
    // 2 and 1, then the test 1 > 1 ends the loop. Sizes 0 and 1 give no pass.
    for (std::size_t i = interpolators.size(); i-- > 1;)
        if (interpolators[i]) interpolators[i]->DeleteModule();
    globalSettings.meteoNames.clear();

    FreeStatisticItemsOf(snow);
    FreeStatisticItemsOf(interception);
    FreeStatisticItemsOf(siltingUp);
    FreeStatisticItemsOf(irrigation);
    FreeStatisticItemsOf(groundwater);
    FreeStatisticItemsOf(superposition);

    // Tells the next module whether the storage content file exists already. If routing created
    // none and soil is active, soil is called with false and surfaceRouting with true; once true,
    // the flag stays true. An active soil module counts as having written its section.
    bool storageWritten = false;
    if (routing) {
        routing->DeleteModule();
        storageWritten = routing->StorageFileCreated();
    }
    if (soil) {
        soil->CloseModule(storageWritten);
        storageWritten = storageWritten || soil->active != 0;
    }
    DeleteModuleOf(siltingUp);
    if (surfaceRouting) surfaceRouting->CloseModule(storageWritten);

    DeleteModuleOf(interception);
    DeleteModuleOf(irrigation);
    // Snow adds the last section of the storage content file, so this call must stay below those
    // for routing, soil and surfaceRouting.
    DeleteModuleOf(snow);
    DeleteModuleOf(evapotranspiration);
    DeleteModuleOf(radiationCorrection);
    DeleteModuleOf(superposition);
    DeleteModuleOf(precipitationCorrection);
    DeleteModuleOf(groundwater);
    DeleteModuleOf(tracerTable);
    DeleteModuleOf(pointOutput);
    if (settings) settings->DeleteModule();
}

void ModelApplication::DeleteObjects()
{
    // The signal handlers must not reach modules that are gone.
    floatingPointStates.fill(nullptr);
    // Holds plain pointers to the interpolators deleted next, so it is emptied first.
    interpolatorTable.clear();
    while (interpolators.size() > 1) interpolators.pop_back();
    // Only the empty element 0 is left: the loop above destroyed the others from last to first, an
    // order that clear() does not promise.
    interpolators.clear();
    tracerTable.reset();
    // The tracer table owned this array, so the pointer and its count are dropped together with
    // the table.
    tracers = nullptr;
    tracerCount = 0;
    routing.reset();
    groundwater.reset();
    irrigation.reset();
    siltingUp.reset();
    surfaceRouting.reset();
    soil.reset();
    interception.reset();
    snow.reset();
    evapotranspiration.reset();
    radiationCorrection.reset();
    superposition.reset();
    precipitationCorrection.reset();
    pointOutput.reset();
    settings.reset();
}
