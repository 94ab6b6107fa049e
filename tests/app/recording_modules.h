#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "app/module_factory.h"
#include "app/run_settings.h"
#include "scripted_interpolator.h"

namespace kelvotest {

using Journal = std::vector<std::string>;

// What the doubles of a run do: which variables date the steps, which modules are active,
// the SpinUp settings and the external coupling.
struct RunScript {
    std::string controlFile;             // must hold [substance_transport] for the tracer table
    std::vector<std::string> variables;  // meteorological variables, in list order
    std::vector<int> methods;            // interpolation method per variable; 1 when absent
    int records = 1;                     // records of every variable
    StepDate first{2020, 1, 1, 0};
    long stepHours = 1;
    std::size_t ctrlCAtStep = 0;  // the step whose interpolation raises SIGINT; 0 none
    double min_to_int_end = 0.0;  // minutes
    int spinUpSwitch = 0, preSpinUp = 0, repeatCount = 0;
    bool allActive = false;  // every module active; else every module inactive
    int interceptionMethod = 0;
    bool gridMode = false;  // precipitation correction of the grid
    int subSteps = 1;
    int startupCalls = 3;              // calls of InitializeStepwise until it is done
    std::string failingModule;         // journal name of a constructor that reports failureCode
    int failureCode = 0;
    int failingRank = -1;              // the one process where it fails; -1 every process
    bool coupling = false;
    char couplingLetter = 'I';
    std::string semaphoreFile;  // the external model's; deleted by ReadExternalGrids and
                                // written again with semaphoreText by WriteExternalGrids
    std::string semaphoreText;
    std::string informFile;
    std::string informContent;
};

// The settings object of a run, as a double: it notes every call as "settings.<operation>"
// and serves the script's values.
class RecordingSettings : public RunSettings {
public:
    RecordingSettings(Journal& journal, const RunScript& script);
    ~RecordingSettings() override;

    void InitializeStepwise(int& done) override;
    void CreateGridStatistics() override;
    void GetGlobalSettings(GlobalSettings& settings) override;
    void CreateHRUs(int& spinUpSwitch, int& doTemperaturePreSpinUp, int& repeatCount,
                    std::vector<HRUEntry*>& responseUnits) override;
    double UnreadGridValue(int index) override;
    double GetMaxElevation() override;
    int ReadSubstepCount() override;
    RiverLinks& GetRiverLinks() override;
    void ResolveExternalNames(StatisticRegistry* registry, int registryCapacity) override;
    void ReadPeriodicGrids(long hour, long day, long month, long year, int minutes) override;
    void UpdateLanduseParamsTheta(long hour, long day, long month, long year, int minutes,
                                  bool evapotranspirationActive, double temperatureNodataBound) override;
    void WriteStandardGrids(long hour, long day, long month, long year) override;
    void WriteVariableGrids(long hour, long day, long month, long year) override;
    void ResetGridStatistics() override;
    void AddGridStatistics() override;
    void StoreGridStatistics(long hour, long day, long month, long year) override;
    void FlushGridStatistics() override;
    bool IsCouplingActive() override;
    char GetCouplingModeChar() override;
    std::string GetSemaphoreFile() override;
    long GetCouplingWaitInterval() override;
    void ReadExternalGrids(long year, long month, long day, long hour) override;
    bool HasExternalGWTable() override;
    int GetExternalTimeStep() override;
    void AccumulateExternalGrids() override;
    void WriteExternalGrids(long hour, long day, long month, long year, int newHour, int newDay,
                            int newMonth, int newYear) override;
    std::string GetInformSemaphoreFile() override;
    std::string GetInformSemaphoreContent() override;
    void SetMode(int mode) override;
    void SetEndDate(long year, long month, long day, long hour) override;
    void DeleteModule() override;

    std::vector<StepDate> readDates;     // dates of ReadExternalGrids
    std::vector<StepDate> writtenDates;  // dates of WriteExternalGrids
    std::vector<std::vector<int>> writtenFlags;  // their hour, day, month and year flags
    int periodicMinutes = 0;                     // minutes of the last ReadPeriodicGrids
    int landuseMinutes = 0;                      // minutes of the last UpdateLanduseParamsTheta
    double landuseTemperatureBound = 0.0;        // its nodata bound of "temperature"
    bool landuseWithEvapotranspiration = false;  // its evapotranspiration flag

private:
    void Note(const std::string& operation);
    Journal& journal;
    const RunScript& script;
    int startupCalls = 0;
    RiverLinks links;
};

// Builds RecordingSettings, ScriptedInterpolators and a recording double of every module,
// each noting its calls in the journal under "settings", the variable name, "tracers",
// "superposition", "precipitation_correction", "radiation", "evapotranspiration", "snow",
// "interception", "silting_up", "soil", "surface_routing", "irrigation", "groundwater",
// "routing" and "point_output"; the factory notes each construction as "<name>.construct".
class RecordingFactory : public ModuleFactory {
public:
    RecordingFactory(Journal& journal, const RunScript& script) : journal(journal), script(script) {}

    std::unique_ptr<RunSettings> MakeSettings(int& errorCode, DiagnosticsLog* log,
                                              const std::string& controlFile,
                                              StatisticRegistry* registry, int registryCapacity,
                                              int modelVariant, GridEntry* gridMemory) override;
    std::unique_ptr<MeteoInterpolation> MakeInterpolator(int& errorCode, const ModuleArguments& common,
                                                         const std::string& variableName,
                                                         int gridIndex) override;
    std::unique_ptr<TracerTable> MakeTracerTable(int& errorCode, DiagnosticsLog* log,
                                                 const GlobalSettings& settings,
                                                 int& tracerCount,
                                                 TracerInfo*& tracers) override;
    std::unique_ptr<RegionalSuperposition> MakeRegionalSuperposition(
        int& errorCode, const ModuleArguments& common, const std::string& sectionName) override;
    std::unique_ptr<PrecipitationCorrection> MakePrecipitationCorrection(
        int& errorCode, const ModuleArguments& common, MeteoInterpolation* const* interpolators,
        const std::vector<std::string>& variableNames, int variableCount) override;
    std::unique_ptr<RadiationCorrection> MakeRadiationCorrection(int& errorCode,
                                                                 const ModuleArguments& common,
                                                                 const std::string& sectionName) override;
    std::unique_ptr<EvapotranspirationModule> MakeEvapotranspiration(
        int& errorCode, const ModuleArguments& common, const std::string& sectionName) override;
    std::unique_ptr<SnowModule> MakeSnow(int& errorCode, const ModuleArguments& common,
                                         const std::string& sectionName) override;
    std::unique_ptr<InterceptionModule> MakeInterception(
        int& errorCode, const ModuleArguments& common, const std::string& sectionName) override;
    std::unique_ptr<SiltingUpModule> MakeSiltingUp(int& errorCode, const ModuleArguments& common,
                                                   const std::string& sectionName) override;
    std::unique_ptr<SoilModule> MakeUnsaturatedZone(int& errorCode,
                                                    const ModuleArguments& common,
                                                    const std::string& sectionName,
                                                    RiverLinks& links,
                                                    int subSteps) override;
    std::unique_ptr<SurfaceRoutingModule> MakeSurfaceRouting(int& errorCode,
                                                             const ModuleArguments& common,
                                                             const std::string& sectionName,
                                                             int subSteps) override;
    std::unique_ptr<IrrigationModule> MakeIrrigation(int& errorCode, const ModuleArguments& common,
                                                     const std::string& sectionName) override;
    std::unique_ptr<GroundwaterModule> MakeGroundwater(int& errorCode, const ModuleArguments& common,
                                                       const std::string& sectionName,
                                                       int subSteps) override;
    std::unique_ptr<RoutingModule> MakeRouting(int& errorCode, const ModuleArguments& common,
                                               const std::string& sectionName,
                                               int tracerCount, TracerInfo* tracers,
                                               int storageReadCode) override;
    std::unique_ptr<PointOutput> MakePointOutput(int& errorCode,
                                                 const ModuleArguments& common,
                                                 const std::string& sectionName,
                                                 int subSteps) override;

private:
    // Notes the construction; a module named as failing reports the script's code.
    void Construct(const std::string& name, int& errorCode, DiagnosticsLog* log);
    Journal& journal;
    const RunScript& script;
};

}  // namespace kelvotest
