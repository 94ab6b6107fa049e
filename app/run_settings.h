#pragma once
#include <string>
#include <vector>

#include "setup/river_links.h"

class StatisticRegistry;
struct GlobalSettings;
struct HRUEntry;

// What the model run asks of its settings object: the step-wise start-up, the global
// settings, the static grids served per time step, the external coupling and the release.
// Dates are passed as hour, day, month and year.
class RunSettings {
public:
    virtual ~RunSettings() = default;

    // One start-up step per call; done becomes 1 after the last.
    virtual void InitializeStepwise(int& done) = 0;
    virtual void CreateGridStatistics() = 0;
    virtual void GetGlobalSettings(GlobalSettings& settings) = 0;
    // The [SpinUp] settings and the hydrologic response units (element 0 a dummy entry).
    virtual void CreateHRUs(int& spinUpSwitch, int& doTemperaturePreSpinUp, int& repeatCount,
                            std::vector<HRUEntry*>& responseUnits) = 0;
    // The value a grid of [standard_grids] (grid-memory entry index) holds when it is not read.
    virtual double UnreadGridValue(int index) = 0;
    virtual double GetMaxElevation() = 0;  // m
    virtual int ReadSubstepCount() = 0;
    // River links of the domain decomposition with their exchange tables.
    virtual RiverLinks& GetRiverLinks() = 0;
    virtual void ResolveExternalNames(StatisticRegistry* registry, int registryCapacity) = 0;

    // minutes: the interval of evapotranspiration, 1440 when it is inactive; a "temperature"
    // value below -temperatureNodataBound is missing.
    virtual void ReadPeriodicGrids(long hour, long day, long month, long year, int minutes) = 0;
    virtual void UpdateLanduseParamsTheta(long hour, long day, long month, long year, int minutes,
                                          bool evapotranspirationActive, double temperatureNodataBound) = 0;
    virtual void WriteStandardGrids(long hour, long day, long month, long year) = 0;
    virtual void WriteVariableGrids(long hour, long day, long month, long year) = 0;
    virtual void ResetGridStatistics() = 0;
    virtual void AddGridStatistics() = 0;
    virtual void StoreGridStatistics(long hour, long day, long month, long year) = 0;
    virtual void FlushGridStatistics() = 0;

    virtual bool IsCouplingActive() = 0;
    // 'I' every step, 'H', 'D', 'M', 'Y' with each new hour, day, month or year.
    virtual char GetCouplingModeChar() = 0;
    virtual std::string GetSemaphoreFile() = 0;
    virtual long GetCouplingWaitInterval() = 0;  // ms
    virtual void ReadExternalGrids(long year, long month, long day, long hour) = 0;
    virtual bool HasExternalGWTable() = 0;
    virtual int GetExternalTimeStep() = 0;  // minutes
    virtual void AccumulateExternalGrids() = 0;
    // The flags are 1 for each part of the date that changed since the last synchronisation.
    virtual void WriteExternalGrids(long hour, long day, long month, long year, int newHour,
                                    int newDay, int newMonth, int newYear) = 0;
    virtual std::string GetInformSemaphoreFile() = 0;
    virtual std::string GetInformSemaphoreContent() = 0;

    virtual void SetMode(int mode) = 0;
    virtual void SetEndDate(long year, long month, long day, long hour) = 0;
    // Releases what the settings object holds and writes its end-of-run grids.
    virtual void DeleteModule() = 0;
};
