/*
 * Declares the adapter through which the model run uses its settings object. The run holds it as a
 * RunSettings and the module factory creates it. Each operation overrides one of that interface
 * and is carried out by the single ModelSettings object held at the end of the class.
 */
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "app/run_settings.h"

// Forward declarations are enough because the header uses these types only through pointers and
// references. Files that include it do not have to pull in the settings classes.
class DiagnosticsLog;
class ModelSettings;
struct GridEntry;

// The run's settings object ModelSettings behind the operations the model run calls.
class ModelRunSettings : public RunSettings {
public:
    // errorCode receives 0 or the code of a failure of the settings object's constructor.
    ModelRunSettings(int& errorCode, DiagnosticsLog* log, const std::string& controlFile,
                     StatisticRegistry* registry, int registryCapacity, int modelVariant,
                     GridEntry* gridMemory);
    // Must stay without a body here, because ModelSettings is incomplete at this point and its
    // unique_ptr could not be destroyed.
    ~ModelRunSettings() override;

    void InitializeStepwise(int& done) override;
    void CreateGridStatistics() override;
    // The caller provides the structure, which is filled in place.
    void GetGlobalSettings(GlobalSettings& settings) override;
    void CreateHRUs(int& spinUpSwitch, int& doTemperaturePreSpinUp, int& repeatCount,
                    std::vector<HRUEntry*>& responseUnits) override;
    // Takes any index; one outside the list of standard grids gives 0.0.
    double UnreadGridValue(int index) override;
    double GetMaxElevation() override;
    int ReadSubstepCount() override;
    RiverLinks& GetRiverLinks() override;
    void ResolveExternalNames(StatisticRegistry* registry, int registryCapacity) override;

    // The minutes are part of the interface but have no influence on this implementation.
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

private:
    // Sole owner of the settings object; created in the constructor and never replaced, so
    // references handed out by GetRiverLinks stay valid for the lifetime of the adapter.
    std::unique_ptr<ModelSettings> settings;
};
