/*
 * Creates the settings object, the interpolators, the tracer table and the modules of a run, and
 * hands each to the caller as a unique_ptr. The methods unpack the common arguments into the
 * parameter lists of the constructors, which keeps those lists out of the start-up code. No method
 * keeps state or checks a result. A constructor reports failure through errorCode, and the object
 * is returned all the same, so the caller has to test the code before using it. Wherever common
 * arguments are taken, their settings pointer is dereferenced and must not be null.
 */
#include "app/module_factory.h"

#include "app/model_run_settings.h"
#include "app/point_output.h"
#include "evaporation/evapotranspiration_module.h"
#include "evaporation/radiation_correction.h"
#include "evaporation/interception_module.h"
#include "lateral/groundwater/groundwater_module.h"
#include "lateral/irrigation/irrigation_module.h"
#include "lateral/silting_up/silting_up_module.h"
#include "lateral/surface_routing/surface_routing_module.h"
#include "meteo/interpolation/meteo_interpolation.h"
#include "meteo/precipitation_correction.h"
#include "meteo/superposition/regional_superposition.h"
#include "routing/routing_module.h"
#include "setup/global_settings.h"
#include "setup/tables/tracer_table.h"
#include "snow/snow_module.h"
#include "soil/soil_module.h"

// Takes its parameters singly, because the common arguments contain sub-model settings that can be
// made only after this object has supplied the global ones. The result is returned as the
// interface type RunSettings, so the caller does not depend on the adapter class.
std::unique_ptr<RunSettings> ModuleFactory::MakeSettings(int& errorCode, DiagnosticsLog* log,
                                                         const std::string& controlFile,
                                                         StatisticRegistry* registry,
                                                         int registryCapacity, int modelVariant,
                                                         GridEntry* gridMemory)
{
    return std::make_unique<ModelRunSettings>(errorCode, log, controlFile, registry,
                                              registryCapacity, modelVariant, gridMemory);
}

// Called once for each meteorological variable. The caller chooses gridIndex, which has to be a
// free entry of the grid table; 0 is not one, as it marks a failed search.
std::unique_ptr<MeteoInterpolation> ModuleFactory::MakeInterpolator(int& errorCode,
                                                                    const ModuleArguments& common,
                                                                    const std::string& variableName,
                                                                    int gridIndex)
{
    return std::make_unique<MeteoInterpolation>(errorCode, common.log, common.registry,
                                                common.registryCapacity, variableName,
                                                *common.settings, gridIndex);
}

// Works from the global settings instead of the common arguments. The constructor receives
// tracerCount and tracers by reference, so the caller's variables hold the result afterwards and
// have to be passed on from there.
std::unique_ptr<TracerTable> ModuleFactory::MakeTracerTable(int& errorCode,
                                                            DiagnosticsLog* log,
                                                            const GlobalSettings& settings,
                                                            int& tracerCount,
                                                            TracerInfo*& tracers)
{
    return std::make_unique<TracerTable>(
        errorCode, log, settings.controlFile, tracerCount, tracers, settings.WriteAsciiGrids,
        settings.WriteDoubleGrids, settings.WriteNetcdfGrids, settings.InitialStateDirectory,
        settings.DefaultOutputDirectory);
}

// Has the same form as the other module methods, but the start-up does not test errorCode after
// it, since this constructor throws its failures.
std::unique_ptr<RegionalSuperposition> ModuleFactory::MakeRegionalSuperposition(
    int& errorCode, const ModuleArguments& common, const std::string& sectionName)
{
    return std::make_unique<RegionalSuperposition>(errorCode, common.log, common.registry,
                                                   common.registryCapacity, sectionName,
                                                   *common.settings);
}

// The interpolators are borrowed, as a table of pointers whose element 0 is null and unused. The
// count leaves that element out: a table of four goes with a count of 3. This is the one module
// that also gets the control file as a separate argument, and it takes no registry.
std::unique_ptr<PrecipitationCorrection> ModuleFactory::MakePrecipitationCorrection(
    int& errorCode, const ModuleArguments& common, MeteoInterpolation* const* interpolators,
    const std::vector<std::string>& variableNames, int variableCount)
{
    return std::make_unique<PrecipitationCorrection>(errorCode, common.log, interpolators, variableNames,
                                                     common.settings->controlFile, variableCount,
                                                     *common.settings);
}

// Has to be built before evapotranspiration and snow, which both take its correction grid.
std::unique_ptr<RadiationCorrection> ModuleFactory::MakeRadiationCorrection(
    int& errorCode, const ModuleArguments& common, const std::string& sectionName)
{
    return std::make_unique<RadiationCorrection>(errorCode, common.log, common.registry,
                                                 common.registryCapacity, sectionName,
                                                 *common.settings);
}

// The snow links are not constructor arguments, because the snow module is created later; the
// caller sets them afterwards.
std::unique_ptr<EvapotranspirationModule> ModuleFactory::MakeEvapotranspiration(
    int& errorCode, const ModuleArguments& common, const std::string& sectionName)
{
    return std::make_unique<EvapotranspirationModule>(errorCode, common.log, common.registry,
                                                      common.registryCapacity, sectionName,
                                                      *common.settings);
}

// Built after the radiation correction and before the interception, which may take over values
// from it.
std::unique_ptr<SnowModule> ModuleFactory::MakeSnow(int& errorCode,
                                                    const ModuleArguments& common,
                                                    const std::string& sectionName)
{
    return std::make_unique<SnowModule>(errorCode, common.log, common.registry,
                                        common.registryCapacity, sectionName,
                                        *common.settings);
}

// The method read by this object decides on the canopy coupling, so the modules that depend on the
// coupling get their input grid only after this call.
std::unique_ptr<InterceptionModule> ModuleFactory::MakeInterception(
    int& errorCode, const ModuleArguments& common, const std::string& sectionName)
{
    return std::make_unique<InterceptionModule>(errorCode, common.log, common.registry,
                                                common.registryCapacity, sectionName,
                                                *common.settings);
}

std::unique_ptr<SiltingUpModule> ModuleFactory::MakeSiltingUp(int& errorCode,
                                                              const ModuleArguments& common,
                                                              const std::string& sectionName)
{
    return std::make_unique<SiltingUpModule>(errorCode, common.log, common.registry,
                                             common.registryCapacity, sectionName,
                                             *common.settings);
}

// Splits the river links into the two cell lists and the links themselves, so the soil class does
// not need to know the RiverLinks structure. They are passed from a non-const reference to data
// that belongs to the settings object, which therefore has to exist first. The number of sub-steps
// is fixed here for the soil.
std::unique_ptr<SoilModule> ModuleFactory::MakeUnsaturatedZone(
    int& errorCode, const ModuleArguments& common, const std::string& sectionName,
    RiverLinks& links, int subSteps)
{
    return std::make_unique<SoilModule>(
        errorCode, common.log, common.registry, common.registryCapacity, sectionName,
        *common.settings, links.LinkCellsByLinkOwner, links.LinkCellsByRegionRank, links.links,
        subSteps);
}

// Needs the same sub-step number as the soil, since the two modules exchange arrays during the
// run.
std::unique_ptr<SurfaceRoutingModule> ModuleFactory::MakeSurfaceRouting(
    int& errorCode, const ModuleArguments& common, const std::string& sectionName, int subSteps)
{
    return std::make_unique<SurfaceRoutingModule>(errorCode, common.log, common.registry,
                                                  common.registryCapacity, sectionName,
                                                  *common.settings, subSteps);
}

// Takes no sub-step number, unlike the surface routing and the groundwater built next to it.
std::unique_ptr<IrrigationModule> ModuleFactory::MakeIrrigation(int& errorCode,
                                                                const ModuleArguments& common,
                                                                const std::string& sectionName)
{
    return std::make_unique<IrrigationModule>(errorCode, common.log, common.registry,
                                              common.registryCapacity, sectionName,
                                              *common.settings);
}

// Built even when the groundwater is inactive; the caller reads the active flag from the finished
// object to set the soil's switches.
std::unique_ptr<GroundwaterModule> ModuleFactory::MakeGroundwater(int& errorCode,
                                                                  const ModuleArguments& common,
                                                                  const std::string& sectionName,
                                                                  int subSteps)
{
    return std::make_unique<GroundwaterModule>(errorCode, common.log, common.registry,
                                               common.registryCapacity, sectionName, *common.settings,
                                               subSteps);
}

// Receives the tracers directly in the constructor, whereas the other modules get theirs later
// through InitTracers. The tracer table must therefore be complete, and storageReadCode has to
// come from a soil module that already exists.
std::unique_ptr<RoutingModule> ModuleFactory::MakeRouting(int& errorCode,
                                                          const ModuleArguments& common,
                                                          const std::string& sectionName,
                                                          int tracerCount,
                                                          TracerInfo* tracers,
                                                          int storageReadCode)
{
    return std::make_unique<RoutingModule>(errorCode, common.log, common.registry,
                                           common.registryCapacity, sectionName,
                                           *common.settings, tracerCount, tracers,
                                           storageReadCode);
}

// The last object of the start-up, made after the modules have been wired together. Its list of
// output files is then part of the check for names used twice.
std::unique_ptr<PointOutput> ModuleFactory::MakePointOutput(int& errorCode,
                                                            const ModuleArguments& common,
                                                            const std::string& sectionName,
                                                            int subSteps)
{
    return std::make_unique<PointOutput>(errorCode, common.log, common.registry,
                                                 common.registryCapacity, sectionName,
                                                 *common.settings, subSteps);
}
