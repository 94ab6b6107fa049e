#include "app/module_factory.h"

#include "app/defaultini_settings.h"
#include "app/special_output.h"
#include "evaporation/etpetr.h"
#include "evaporation/expokorr.h"
#include "evaporation/interzep.h"
#include "lateral/groundwater/gwflow.h"
#include "lateral/irrigation/irrigate.h"
#include "lateral/silting_up/siltingup.h"
#include "lateral/surface_routing/surfrout.h"
#include "meteo/meteoint.h"
#include "meteo/precipitation_correction.h"
#include "meteo/regional_superposition.h"
#include "routing/abfluss.h"
#include "setup/global_settings.h"
#include "setup/tables/tracer_table.h"
#include "snow/snowmod.h"
#include "soil/unsatzon.h"

std::unique_ptr<RunSettings> ModuleFactory::MakeSettings(int& errorCode, DiagnosticsLog* log,
                                                         const std::string& controlFile,
                                                         StatisticRegistry* registry,
                                                         int registryCapacity, int modelVariant,
                                                         GridEntry* gridMemory)
{
    return std::make_unique<DefaultiniSettings>(errorCode, log, controlFile, registry,
                                                registryCapacity, modelVariant, gridMemory);
}

std::unique_ptr<meteointerpol> ModuleFactory::MakeInterpolator(int& errorCode,
                                                               const ModuleArguments& common,
                                                               const std::string& variableName,
                                                               int gridIndex)
{
    return std::make_unique<meteointerpol>(errorCode, common.log, common.registry,
                                           common.registryCapacity, variableName,
                                           *common.settings, gridIndex);
}

std::unique_ptr<tracer_ini_class> ModuleFactory::MakeTracerTable(int& errorCode,
                                                                 DiagnosticsLog* log,
                                                                 const GlobalSettings& settings,
                                                                 int& tracerCount,
                                                                 TracerInfo*& tracers)
{
    return std::make_unique<tracer_ini_class>(
        errorCode, log, settings.controlFile, tracerCount, tracers, settings.WriteAsciiGrids,
        settings.WriteDoubleGrids, settings.WriteNetcdfGrids, settings.InitialStateDirectory,
        settings.DefaultOutputDirectory);
}

std::unique_ptr<RegionalSuperposition> ModuleFactory::MakeRegionalSuperposition(
    int& errorCode, const ModuleArguments& common, const std::string& sectionName)
{
    return std::make_unique<RegionalSuperposition>(errorCode, common.log, common.registry,
                                                   common.registryCapacity, sectionName,
                                                   *common.settings);
}

std::unique_ptr<precicorrclass> ModuleFactory::MakePrecipitationCorrection(
    int& errorCode, const ModuleArguments& common, meteointerpol* const* interpolators,
    const std::vector<std::string>& variableNames, int variableCount)
{
    return std::make_unique<precicorrclass>(errorCode, common.log, interpolators, variableNames,
                                            common.settings->controlFile, variableCount,
                                            *common.settings);
}

std::unique_ptr<expokorrklasse> ModuleFactory::MakeRadiationCorrection(
    int& errorCode, const ModuleArguments& common, const std::string& sectionName)
{
    return std::make_unique<expokorrklasse>(errorCode, common.log, common.registry,
                                            common.registryCapacity, sectionName,
                                            *common.settings);
}

std::unique_ptr<verdunstungsmodellklasse> ModuleFactory::MakeEvapotranspiration(
    int& errorCode, const ModuleArguments& common, const std::string& sectionName)
{
    return std::make_unique<verdunstungsmodellklasse>(errorCode, common.log, common.registry,
                                                      common.registryCapacity, sectionName,
                                                      *common.settings);
}

std::unique_ptr<schneemodellklasse> ModuleFactory::MakeSnow(int& errorCode,
                                                            const ModuleArguments& common,
                                                            const std::string& sectionName)
{
    return std::make_unique<schneemodellklasse>(errorCode, common.log, common.registry,
                                                common.registryCapacity, sectionName,
                                                *common.settings);
}

std::unique_ptr<interzeptionsmodellklasse> ModuleFactory::MakeInterception(
    int& errorCode, const ModuleArguments& common, const std::string& sectionName)
{
    return std::make_unique<interzeptionsmodellklasse>(errorCode, common.log, common.registry,
                                                       common.registryCapacity, sectionName,
                                                       *common.settings);
}

std::unique_ptr<siltingupclass> ModuleFactory::MakeSiltingUp(int& errorCode,
                                                             const ModuleArguments& common,
                                                             const std::string& sectionName)
{
    return std::make_unique<siltingupclass>(errorCode, common.log, common.registry,
                                            common.registryCapacity, sectionName,
                                            *common.settings);
}

std::unique_ptr<unsatzonmodellklasse> ModuleFactory::MakeUnsaturatedZone(
    int& errorCode, const ModuleArguments& common, const std::string& sectionName,
    RiverLinks& links, int subSteps)
{
    return std::make_unique<unsatzonmodellklasse>(
        errorCode, common.log, common.registry, common.registryCapacity, sectionName,
        *common.settings, links.LinkCellsByLinkOwner, links.LinkCellsByRegionRank, links.links,
        subSteps);
}

std::unique_ptr<surfaceroutingclass> ModuleFactory::MakeSurfaceRouting(
    int& errorCode, const ModuleArguments& common, const std::string& sectionName, int subSteps)
{
    return std::make_unique<surfaceroutingclass>(errorCode, common.log, common.registry,
                                                 common.registryCapacity, sectionName,
                                                 *common.settings, subSteps);
}

std::unique_ptr<irrigationclass> ModuleFactory::MakeIrrigation(int& errorCode,
                                                               const ModuleArguments& common,
                                                               const std::string& sectionName)
{
    return std::make_unique<irrigationclass>(errorCode, common.log, common.registry,
                                             common.registryCapacity, sectionName,
                                             *common.settings);
}

std::unique_ptr<gwflowclass> ModuleFactory::MakeGroundwater(int& errorCode,
                                                            const ModuleArguments& common,
                                                            const std::string& sectionName,
                                                            int subSteps)
{
    return std::make_unique<gwflowclass>(errorCode, common.log, common.registry,
                                         common.registryCapacity, sectionName, *common.settings,
                                         subSteps);
}

std::unique_ptr<abflussmodellklasse> ModuleFactory::MakeRouting(int& errorCode,
                                                                const ModuleArguments& common,
                                                                const std::string& sectionName,
                                                                int tracerCount,
                                                                TracerInfo* tracers,
                                                                int storageReadCode)
{
    return std::make_unique<abflussmodellklasse>(errorCode, common.log, common.registry,
                                                 common.registryCapacity, sectionName,
                                                 *common.settings, tracerCount, tracers,
                                                 storageReadCode);
}

std::unique_ptr<SpecialOutputClass> ModuleFactory::MakePointOutput(int& errorCode,
                                                                   const ModuleArguments& common,
                                                                   const std::string& sectionName,
                                                                   int subSteps)
{
    return std::make_unique<SpecialOutputClass>(errorCode, common.log, common.registry,
                                                 common.registryCapacity, sectionName,
                                                 *common.settings, subSteps);
}
