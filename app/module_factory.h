/*
 * Gathers the construction of a run's settings object and modules behind virtual methods, so that
 * a derived factory can replace single products and keep the base behaviour for the rest. Each
 * operation returns a unique_ptr, which makes the caller the owner, and reports through the
 * errorCode reference. Most products take the shared ModuleArguments, while the settings object
 * and the tracer table take their log separately. Operations also depend on each other's data: the
 * precipitation correction receives an array of interpolators, and routing receives a tracer count
 * and array like those MakeTracerTable takes by reference.
 */
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "setup/river_links.h"

// Declarations are enough here, because these types appear only behind pointers, references and
// unique_ptr return types. Code that destroys a returned unique_ptr needs the full class
// definition, since the default deleter cannot delete an incomplete type.
class DiagnosticsLog;
class StatisticRegistry;
class RunSettings;
class MeteoInterpolation;
class PrecipitationCorrection;
class RegionalSuperposition;
class TracerTable;
class RadiationCorrection;
class EvapotranspirationModule;
class SnowModule;
class InterceptionModule;
class SiltingUpModule;
class SoilModule;
class SurfaceRoutingModule;
class IrrigationModule;
class GroundwaterModule;
class RoutingModule;
class PointOutput;
struct GlobalSettings;
struct GridEntry;
struct SubModelSettings;
struct TracerInfo;

// The arguments every module constructor takes besides its error code and section name.
struct ModuleArguments {
    // The struct borrows its three pointers and frees none of them, so whoever fills it keeps the
    // objects alive for as long as a module uses them.
    DiagnosticsLog* log = nullptr;
    StatisticRegistry* registry = nullptr;
    int registryCapacity = 0;
    // The PointOutput constructor takes its settings by reference, so this pointer has to refer to
    // an object before a point output is built from these arguments.
    const SubModelSettings* settings = nullptr;
};

// Builds the settings object and the modules of a model run. Each operation passes the
// error code of the constructor on; the model run throws a code other than 0.
class ModuleFactory {
public:
    // Virtual, so that a derived factory deleted through a ModuleFactory pointer is destroyed
    // completely.
    virtual ~ModuleFactory() = default;

    virtual std::unique_ptr<RunSettings> MakeSettings(int& errorCode, DiagnosticsLog* log,
                                                      const std::string& controlFile,
                                                      StatisticRegistry* registry,
                                                      int registryCapacity, int modelVariant,
                                                      GridEntry* gridMemory);
    virtual std::unique_ptr<MeteoInterpolation> MakeInterpolator(int& errorCode,
                                                                 const ModuleArguments& common,
                                                                 const std::string& variableName,
                                                                 int gridIndex);
    // tracerCount and tracers are references, so this call can set the caller's count and array
    // pointer. MakeRouting takes such a pair by value, so a run that hands these results to
    // routing has to make the table first.
    virtual std::unique_ptr<TracerTable> MakeTracerTable(int& errorCode, DiagnosticsLog* log,
                                                         const GlobalSettings& settings,
                                                         int& tracerCount,
                                                         TracerInfo*& tracers);
    virtual std::unique_ptr<RegionalSuperposition> MakeRegionalSuperposition(
        int& errorCode, const ModuleArguments& common, const std::string& sectionName);
    // interpolators: elements 1..variableCount, kept by the model run.
    virtual std::unique_ptr<PrecipitationCorrection> MakePrecipitationCorrection(
        int& errorCode, const ModuleArguments& common, MeteoInterpolation* const* interpolators,
        const std::vector<std::string>& variableNames, int variableCount);
    virtual std::unique_ptr<RadiationCorrection> MakeRadiationCorrection(int& errorCode,
                                                                         const ModuleArguments& common,
                                                                         const std::string& sectionName);
    virtual std::unique_ptr<EvapotranspirationModule> MakeEvapotranspiration(
        int& errorCode, const ModuleArguments& common, const std::string& sectionName);
    virtual std::unique_ptr<SnowModule> MakeSnow(int& errorCode,
                                                 const ModuleArguments& common,
                                                 const std::string& sectionName);
    virtual std::unique_ptr<InterceptionModule> MakeInterception(
        int& errorCode, const ModuleArguments& common, const std::string& sectionName);
    virtual std::unique_ptr<SiltingUpModule> MakeSiltingUp(int& errorCode,
                                                           const ModuleArguments& common,
                                                           const std::string& sectionName);
    // links is a non-const reference: it needs an existing object, and changes made through it are
    // seen by the caller.
    virtual std::unique_ptr<SoilModule> MakeUnsaturatedZone(
        int& errorCode, const ModuleArguments& common, const std::string& sectionName,
        RiverLinks& links, int subSteps);
    virtual std::unique_ptr<SurfaceRoutingModule> MakeSurfaceRouting(
        int& errorCode, const ModuleArguments& common, const std::string& sectionName,
        int subSteps);
    virtual std::unique_ptr<IrrigationModule> MakeIrrigation(int& errorCode,
                                                             const ModuleArguments& common,
                                                             const std::string& sectionName);
    virtual std::unique_ptr<GroundwaterModule> MakeGroundwater(int& errorCode,
                                                               const ModuleArguments& common,
                                                               const std::string& sectionName,
                                                               int subSteps);
    virtual std::unique_ptr<RoutingModule> MakeRouting(int& errorCode,
                                                       const ModuleArguments& common,
                                                       const std::string& sectionName,
                                                       int tracerCount, TracerInfo* tracers,
                                                       int storageReadCode);
    // The PointOutput constructor turns a KelvoError from reading its section into errorCode and
    // still completes, so success has to be judged by the code and not by whether an object
    // exists.
    virtual std::unique_ptr<PointOutput> MakePointOutput(int& errorCode,
                                                         const ModuleArguments& common,
                                                         const std::string& sectionName,
                                                         int subSteps);
};
