#pragma once
#include <array>
#include <csignal>
#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "app/dump_options.h"
#include "app/module_factory.h"
#include "framework/grid_memory.h"
#include "framework/memory_handling.h"
#include "framework/sub_model.h"
#include "setup/global_settings.h"

class GridMemoryTable;

// How a model run meets the world around it: the factory of its settings object and modules,
// the console from which the Ctrl-C menu reads its choice, and how the process ends on
// "cancel now without saving buffers".
struct RunEnvironment {
    ModuleFactory* factory = nullptr;      // null: the model's own modules
    std::istream* console = nullptr;       // null: standard input
    std::function<void(int)> endProcess;  // must not return; empty: std::exit
};

// One complete model run of one control file: init builds the settings object and every
// module and wires them, run is the time loop with the Ctrl-C menu, ClearMemory writes the
// end-of-run results and releases the modules. Every process runs the same sequence; the
// collective operations of the steps keep them in lockstep.
class ModelApplication : public MemoryHandling {
public:
    // Command states; the state is also the run's result.
    static constexpr int NothingToDo = 0;
    static constexpr int CtrlCPressed = 1;  // after the menu: cancel with next interval
    static constexpr int StopWithoutSaving = 2;
    static constexpr int FlushAndGoOn = 3;
    // A signal asked to end the run (SIGTERM, or Ctrl-C without a console to answer the menu):
    // the run ends after the current step as with "cancel with next interval".
    static constexpr int EndBySignal = 4;
    static constexpr int Cancelled = 99;
    static constexpr int StoppedExitStatus = 98;

    static constexpr int ModelVariant = 2;
    static constexpr int FloatingPointModules = 8;

    explicit ModelApplication(RunEnvironment environment = RunEnvironment());
    ~ModelApplication() override;
    ModelApplication(const ModelApplication&) = delete;
    ModelApplication& operator=(const ModelApplication&) = delete;

    // controlFileIndex: the argument that names the control file; the dump options are read
    // from all arguments.
    virtual void init(DiagnosticsLog* log, int argc, char** argv, int controlFileIndex);
    // The time loop; returns the command state (0, or 99 after "cancel with next interval").
    virtual int run();
    virtual void ClearMemory();
    // Process 0 waits, polling every pollMilliseconds, until fileName can be opened, and takes
    // the command of its first line. Returns 1.
    virtual int WaitForFile(const std::string& fileName, long pollMilliseconds);
    // Writes text to target through a temporary file renamed at the end; a file that cannot be
    // written or renamed ends with a FATAL entry and 1009.
    virtual void WriteSemaphoreFile(const std::string& target, const std::string& text);
    virtual void WriteFinishCommand(const std::string& target);

    // The floating-point-error states of radiation correction, evapotranspiration, snow,
    // interception, irrigation, groundwater and discharge routing, the unsaturated zone's
    // first; null entries before init and after ClearMemory.
    volatile std::sig_atomic_t* const* FloatingPointStates() const { return floatingPointStates.data(); }

    volatile std::sig_atomic_t commandState = NothingToDo;  // set by the Ctrl-C handler too
    int endFlag = 0;  // set when every meteorological input is at its end
    // The processes agreed that a signal ends the run: no SpinUp repetition follows and the
    // program runs no further control file.
    bool endedBySignal = false;

    // Date of the last external synchronisation and the coupling interval letter.
    long syncHour = -1, syncDay = -1, syncMonth = -1, syncYear = -1;
    char couplingLetter = 'I';
    long stepHour = 0, stepDay = 0, stepMonth = 0, stepYear = 0;  // date of the current step

    std::string controlFilePath;
    std::string preprocessedControlFilePath;
    std::unique_ptr<GridMemoryTable> gridMemoryTable;
    std::unique_ptr<StatisticRegistry> statisticRegistry;
    GlobalSettings globalSettings;
    SubModelSettings moduleSettings;

    int SpinUpSwitch = 0;
    int doTemperaturePreSpinUp = 0;
    int repeatCnt = 0;
    std::vector<HRUEntry*> HRUList;

    int tracerCount = 0;
    TracerInfo* tracers = nullptr;  // owned by the tracer table
    int interceptionMethod = 0;
    bool canopyCoupling = false;  // interception method above 10
    int subStepCount = 1;         // sub-steps of soil, surface routing and groundwater
    DumpOptions dumpOptions;

    std::unique_ptr<RunSettings> settings;
    std::vector<std::unique_ptr<MeteoInterpolation>> interpolators;  // 1..n, element 0 empty
    std::vector<MeteoInterpolation*> interpolatorTable;  // the same, handed to the correction
    std::unique_ptr<TracerTable> tracerTable;
    std::unique_ptr<RegionalSuperposition> superposition;
    std::unique_ptr<PrecipitationCorrection> precipitationCorrection;
    std::unique_ptr<RadiationCorrection> radiationCorrection;
    std::unique_ptr<EvapotranspirationModule> evapotranspiration;
    std::unique_ptr<SnowModule> snow;
    std::unique_ptr<InterceptionModule> interception;
    std::unique_ptr<SiltingUpModule> siltingUp;
    std::unique_ptr<SoilModule> soil;
    std::unique_ptr<SurfaceRoutingModule> surfaceRouting;
    std::unique_ptr<IrrigationModule> irrigation;
    std::unique_ptr<GroundwaterModule> groundwater;
    std::unique_ptr<RoutingModule> routing;
    std::unique_ptr<PointOutput> pointOutput;

private:
    // init
    void SetInitialState();
    void AllocateGridMemory();
    void BuildSettingsObject();
    void BuildInterpolators();
    int FirstFreeGridEntry() const;
    void BuildTracerTable();
    void BuildModules();
    void HandOverToSnow();
    void BuildLateralModules();
    void SetUpTracers(SubModel& module);
    void SetUpAllTracers();
    void WireExchangeArrays();
    // warm_start_warnings.cpp
    void WarnOfStatesLeftCold();
    void BuildPointOutput();
    // The files of the run besides its grids and statistics (reservoirs and abstractions, point
    // outputs, control points, the storage content file), for the check of shared names.
    std::vector<NamedOutput> OutputFilesBesidesGrids() const;
    ModuleArguments CommonArguments() const;
    void ThrowOnError(int errorCode) const;

    // time loop
    void TemperaturePreSpinUp();
    int ReduceCommandState() const;
    void SynchroniseCommand();
    int ShowMenu();
    int ReadMenuChoice();
    void ActOnCommand();
    void CancelWithNextInterval();
    [[noreturn]] void StopProcess();
    void FlushAllStatistics();
    // After the last step of a month every statistics buffer is written out, so that a run
    // killed later keeps the months it completed.
    void FlushAtEndOfMonth();
    void ReadStepDate();
    void RunMeteorologicalInput();
    // N of the interpolated "temperature": its values below -N are missing. Without that
    // variable no value is missing (infinity).
    double TemperatureNodataBound() const;
    void RunModulesBeforeSubSteps();
    void RunSubSteps();
    void EndTimeStep();
    void ReadNextRecords();
    // Once the second record is read: an active module whose interval is not the gap between
    // the first two records ends the run (63).
    void CheckModuleIntervals();
    void RepeatForSpinUp(int& repetition);

    // external coupling
    bool SynchronisationDue(char letter) const;
    void SynchroniseWithExternalModel();
    void WriteCouplingOutput();
    void TakeSemaphoreCommand(const std::string& firstLine);

    // clearing
    void FlushAtEnd();
    void UnmarkModules();
    void ReleaseModules();
    void DeleteObjects();

    void LogEntry(const std::string& text) const;
    ModuleFactory& Factory();

    RunEnvironment environment;
    ModuleFactory ownFactory;
    int rank = 0;
    bool intervalsChecked = false;  // the module intervals were compared with the data's step
    std::array<volatile std::sig_atomic_t*, FloatingPointModules> floatingPointStates{};
};
