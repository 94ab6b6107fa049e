#pragma once
#include <memory>
#include <string>
#include <vector>

#include "setup/river_links.h"

class DiagnosticsLog;
class StatisticRegistry;
class RunSettings;
class meteointerpol;
class precicorrclass;
class RegionalSuperposition;
class tracer_ini_class;
class expokorrklasse;
class verdunstungsmodellklasse;
class schneemodellklasse;
class interzeptionsmodellklasse;
class siltingupclass;
class unsatzonmodellklasse;
class surfaceroutingclass;
class irrigationclass;
class gwflowclass;
class abflussmodellklasse;
class SpecialOutputClass;
struct GlobalSettings;
struct GridEntry;
struct SubModelSettings;
struct TracerInfo;

// The arguments every module constructor takes besides its error code and section name.
struct ModuleArguments {
    DiagnosticsLog* log = nullptr;
    StatisticRegistry* registry = nullptr;
    int registryCapacity = 0;
    const SubModelSettings* settings = nullptr;
};

// Builds the settings object and the modules of a model run. Each operation passes the
// error code of the constructor on; the model run throws a code other than 0.
class ModuleFactory {
public:
    virtual ~ModuleFactory() = default;

    virtual std::unique_ptr<RunSettings> MakeSettings(int& errorCode, DiagnosticsLog* log,
                                                      const std::string& controlFile,
                                                      StatisticRegistry* registry,
                                                      int registryCapacity, int modelVariant,
                                                      GridEntry* gridMemory);
    virtual std::unique_ptr<meteointerpol> MakeInterpolator(int& errorCode,
                                                            const ModuleArguments& common,
                                                            const std::string& variableName,
                                                            int gridIndex);
    virtual std::unique_ptr<tracer_ini_class> MakeTracerTable(int& errorCode, DiagnosticsLog* log,
                                                              const GlobalSettings& settings,
                                                              int& tracerCount,
                                                              TracerInfo*& tracers);
    virtual std::unique_ptr<RegionalSuperposition> MakeRegionalSuperposition(
        int& errorCode, const ModuleArguments& common, const std::string& sectionName);
    // interpolators: elements 1..variableCount, kept by the model run.
    virtual std::unique_ptr<precicorrclass> MakePrecipitationCorrection(
        int& errorCode, const ModuleArguments& common, meteointerpol* const* interpolators,
        const std::vector<std::string>& variableNames, int variableCount);
    virtual std::unique_ptr<expokorrklasse> MakeRadiationCorrection(int& errorCode,
                                                                    const ModuleArguments& common,
                                                                    const std::string& sectionName);
    virtual std::unique_ptr<verdunstungsmodellklasse> MakeEvapotranspiration(
        int& errorCode, const ModuleArguments& common, const std::string& sectionName);
    virtual std::unique_ptr<schneemodellklasse> MakeSnow(int& errorCode,
                                                         const ModuleArguments& common,
                                                         const std::string& sectionName);
    virtual std::unique_ptr<interzeptionsmodellklasse> MakeInterception(
        int& errorCode, const ModuleArguments& common, const std::string& sectionName);
    virtual std::unique_ptr<siltingupclass> MakeSiltingUp(int& errorCode,
                                                          const ModuleArguments& common,
                                                          const std::string& sectionName);
    virtual std::unique_ptr<unsatzonmodellklasse> MakeUnsaturatedZone(
        int& errorCode, const ModuleArguments& common, const std::string& sectionName,
        RiverLinks& links, int subSteps);
    virtual std::unique_ptr<surfaceroutingclass> MakeSurfaceRouting(
        int& errorCode, const ModuleArguments& common, const std::string& sectionName,
        int subSteps);
    virtual std::unique_ptr<irrigationclass> MakeIrrigation(int& errorCode,
                                                            const ModuleArguments& common,
                                                            const std::string& sectionName);
    virtual std::unique_ptr<gwflowclass> MakeGroundwater(int& errorCode,
                                                         const ModuleArguments& common,
                                                         const std::string& sectionName,
                                                         int subSteps);
    virtual std::unique_ptr<abflussmodellklasse> MakeRouting(int& errorCode,
                                                             const ModuleArguments& common,
                                                             const std::string& sectionName,
                                                             int tracerCount, TracerInfo* tracers,
                                                             int storageReadCode);
    virtual std::unique_ptr<SpecialOutputClass> MakePointOutput(int& errorCode,
                                                                const ModuleArguments& common,
                                                                const std::string& sectionName,
                                                                int subSteps);
};
