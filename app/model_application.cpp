/*
 * Holds the construction and destruction of a model run and two helpers used by its other methods.
 * The module headers are included because the unique_ptr members need complete types where the
 * constructor and destructor are defined.
 */
#include "app/model_application.h"

#include <utility>

#include "app/run_settings.h"
#include "app/point_output.h"
#include "evaporation/evapotranspiration_module.h"
#include "evaporation/radiation_correction.h"
#include "evaporation/interception_module.h"
#include "framework/diagnostics_log.h"
#include "framework/grid_memory.h"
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

ModelApplication::ModelApplication(RunEnvironment runEnvironment)
    : environment(std::move(runEnvironment))
{
}

// A run that was not cleared still owns its response units.
ModelApplication::~ModelApplication() { FreeHRUEntries(HRUList); }

// Without a log the text is dropped, so callers need no check of their own.
void ModelApplication::LogEntry(const std::string& text) const
{
    if (log) *log << text << "[end-entry]";
}

// A factory given in the environment takes precedence and is not owned, so it must outlive its use
// by the run.
ModuleFactory& ModelApplication::Factory()
{
    return environment.factory ? *environment.factory : ownFactory;
}
