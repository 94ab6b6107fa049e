/*
 * Holds the construction and clean-up of the model application and two helpers used during the
 * run, one for log entries and one that chooses the module factory.
 */
#include "app/modellapplication.h"

#include <utility>

#include "app/run_settings.h"
#include "app/special_output.h"
#include "evaporation/etpetr.h"
#include "evaporation/expokorr.h"
#include "evaporation/interzep.h"
#include "framework/diagnostics_log.h"
#include "framework/grid_memory.h"
#include "framework/statistic_registry.h"
#include "lateral/groundwater/gwflow.h"
#include "lateral/irrigation/irrigate.h"
#include "lateral/silting_up/siltingup.h"
#include "lateral/surface_routing/surfrout.h"
#include "meteo/meteoint.h"
#include "meteo/precipitation_correction.h"
#include "meteo/regional_superposition.h"
#include "routing/abfluss.h"
#include "setup/hru_entry.h"
#include "setup/tables/tracer_table.h"
#include "snow/snowmod.h"
#include "soil/unsatzon.h"

ModellApplication::ModellApplication(RunEnvironment runEnvironment)
    : environment(std::move(runEnvironment))
{
}

// A run that was not cleared still owns its response units.
ModellApplication::~ModellApplication() { FreeHRUEntries(HRUList); }

void ModellApplication::LogEntry(const std::string& text) const
{
    // Without a log the text is dropped silently. The closing mark ends the entry, so callers pass
    // the text alone.
    if (log) *log << text << "[end-entry]";
}

ModuleFactory& ModellApplication::Factory()
{
    // A factory given in the environment takes precedence and remains the caller's property; it
    // has to outlive this object.
    return environment.factory ? *environment.factory : ownFactory;
}
