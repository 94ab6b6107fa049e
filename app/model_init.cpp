// Initialisation of a model run: the settings object with its step-wise start-up, the
// interpolators, the tracer table and every module in a fixed order, their hand-overs, the
// dump options and the wiring of the exchange arrays.
#include <new>

#include "app/model_application.h"
#include "app/module_settings.h"
#include "app/run_settings.h"
#include "app/point_output.h"
#include "evaporation/evapotranspiration_module.h"
#include "evaporation/radiation_correction.h"
#include "evaporation/interception_module.h"
#include "framework/diagnostics_log.h"
#include "framework/grid_memory.h"
#include "framework/kelvo_error.h"
#include "framework/rank_zero.h"
#include "framework/statistic_registry.h"
#include "lateral/groundwater/groundwater_module.h"
#include "lateral/irrigation/irrigation_module.h"
#include "lateral/silting_up/silting_up_module.h"
#include "lateral/surface_routing/surface_routing_module.h"
#include "meteo/interpolation/meteo_interpolation.h"
#include "meteo/precipitation_correction.h"
#include "meteo/superposition/regional_superposition.h"
#include "routing/routing_module.h"
#include "setup/tables/tracer_table.h"
#include "snow/snow_module.h"
#include "soil/soil_module.h"

namespace {

// Passed to Fatal when the grid memory table cannot be allocated.
constexpr int NoMemoryForGrids = 1;
// Passed to Fatal when the search for a free grid entry returns 0.
constexpr int NoFreeGridEntry = 12;
// Both evapotranspiration and snow read their lake settings from this one section, so the name is
// kept in a single place.
constexpr const char* LakeSection = "[lake_model]";

// This file's name without its directories.
std::string SourceFileName()
{
    const std::string path = __FILE__;
    // With the path "app/model_init.cpp" the last slash is at position 3 and the text from
    // position 4 on is "model_init.cpp". A path without a slash gives npos and is returned whole.
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Runs the start-up phases strictly in sequence, because each phase uses objects or values that
// earlier ones have stored in members. A KelvoError from a phase is logged and passed on, and
// ready then stays 0. The argument controlFileIndex has to select an element of argv.
void ModelApplication::init(DiagnosticsLog* diagnostics, int argc, char** argv,
                            int controlFileIndex)
{
    // Stored before anything else, since the entries below and the objects built later all take
    // their log from this member. It may be null, in which case the entries written here are
    // dropped.
    log = diagnostics;
    try {
        SetInitialState();
        if (log)
            *log << "file " << SourceFileName() << ", compiled at " << __DATE__ << ", " << __TIME__
                 << "[end-entry]";
        controlFilePath = argv[controlFileIndex];
        // Each phase ends with the processes agreeing on whether one of them failed in it.
        RunCollectivePhase(log, [&] {
            // The grid table and the registry come before the settings object, whose constructor
            // receives pointers to both.
            AllocateGridMemory();
            statisticRegistry = std::make_unique<StatisticRegistry>();
        });
        // Not wrapped in a phase here, because this method opens several collective phases of its
        // own.
        BuildSettingsObject();
        RunCollectivePhase(log, [&] {
            // CreateHRUs receives the switches and the list by reference and can change them, so
            // the sub-model settings, which take SpinUpSwitch and the list, are made only
            // afterwards. Every module built from here on gets moduleSettings through
            // CommonArguments.
            settings->CreateHRUs(SpinUpSwitch, doTemperaturePreSpinUp, repeatCnt, HRUList);
            moduleSettings = MakeSubModelSettings(globalSettings, gridMemoryTable->entries(),
                                                  SpinUpSwitch, &HRUList);
        });
        RunCollectivePhase(log, [&] { BuildInterpolators(); });
        RunCollectivePhase(log, [&] { BuildTracerTable(); });
        RunCollectivePhase(log, [&] { BuildModules(); });
        RunCollectivePhase(log, [&] {
            // The dump options have to be read before the hand-over below and before the lateral
            // modules are built, since both pass the fields on to modules.
            dumpOptions = ReadDumpOptions(*this, argc, argv);
            HandOverToSnow();
        });
        RunCollectivePhase(log, [&] { BuildLateralModules(); });
        RunCollectivePhase(log, [&] { SetUpAllTracers(); });
        RunCollectivePhase(log, [&] {
            int errorCode = 0;
            // The routing takes the tracers and the soil's storage read code as constructor
            // arguments. It is therefore built after the soil and the tracer table, and it has no
            // entry in SetUpAllTracers.
            const int storageReadCode = soil->GetStorageReadCode();
            routing = Factory().MakeRouting(errorCode, CommonArguments(), "routing_model",
                                            tracerCount, tracers, storageReadCode);
            ThrowOnError(errorCode);
        });
        RunCollectivePhase(log, [&] { WireExchangeArrays(); });
        WarnOfStatesLeftCold();
        RunCollectivePhase(log, [&] { BuildPointOutput(); });
        // These are plain addresses of members inside the modules, so they hold only while those
        // module objects live. Rebuilding one of the eight modules later would require this list
        // to be filled again.
        floatingPointStates = {&soil->floatingPointState,
                               &radiationCorrection->floatingPointState,
                               &evapotranspiration->floatingPointState,
                               &snow->floatingPointState,
                               &interception->floatingPointState,
                               &irrigation->floatingPointState,
                               &groundwater->floatingPointState,
                               &routing->floatingPointState};
        RunCollectivePhase(log, [&] {
            if (soil->active > 0) {
                LogEntry("initializing re-infiltration in-order-processing...");
                soil->prepareMPIReinfiltration();
            }
            // By now every module has been constructed with the registry and the tracers have been
            // set up with it. Resolving names earlier would miss whatever later constructors add.
            settings->ResolveExternalNames(statisticRegistry.get(), StatisticRegistry::Capacity);
            // Needs the routing, the point output, the soil and the groundwater, because
            // OutputFilesBesidesGrids asks all four for their files.
            RefuseSharedOutputNames(gridMemoryTable->entries(), log, statisticRegistry.get(),
                                    OutputFilesBesidesGrids());
        });
        LogEntry("end of initialization reached...");
        // Set as the very last step, so that 1 means every phase above has completed.
        ready = 1;
    } catch (const KelvoError&) {
        // The bare throw after this entry passes on the same exception object, so the caller still
        // sees the original error code.
        LogEntry("FATAL: exceptions in ModellApplication::init() caught!");
        throw;
    }
}

// Called before any phase can fail, so that a start-up that breaks off leaves ready at 0 even if
// the object had been ready before.
void ModelApplication::SetInitialState()
{
    ready = 0;
    commandState = NothingToDo;
    endFlag = 0;
    // No hour, day or month has the value -1, so the fields cannot match a real point in time
    // until they are set.
    syncHour = syncDay = syncMonth = syncYear = -1;
    couplingLetter = 'I';
}

// Turns the allocator's exception into the run's own fatal error with its code. Only
// std::bad_alloc is translated; other exceptions leave the method unchanged.
void ModelApplication::AllocateGridMemory()
{
    try {
        gridMemoryTable = std::make_unique<GridMemoryTable>();
    } catch (const std::bad_alloc&) {
        Fatal("FATAL: no free memory for creating grids ", NoMemoryForGrids);
    }
}

// Creates the settings object, drives its step-wise start-up to the end and then copies the global
// settings out. The later builders read globalSettings, so nothing that depends on it may run
// before this method returns.
void ModelApplication::BuildSettingsObject()
{
    RunCollectivePhase(log, [&] {
        int errorCode = 0;
        settings = Factory().MakeSettings(errorCode, log, controlFilePath, statisticRegistry.get(),
                                          StatisticRegistry::Capacity, ModelVariant,
                                          gridMemoryTable->entries());
        // The check comes before the first call on the object, because a constructor that reported
        // a code still leaves an object in the settings member.
        ThrowOnError(errorCode);
    });
    // Each step runs in a collective phase of its own, so a failure on one process stops all of
    // them before the next step begins. The processes have to finish after the same number of
    // steps, or one would leave the loop while others still wait in a phase.
    int done = 0;
    while (!done) RunCollectivePhase(log, [&] { settings->InitializeStepwise(done); });
    RunCollectivePhase(log, [&] {
        settings->CreateGridStatistics();
        settings->GetGlobalSettings(globalSettings);
        // Kept in a member of its own, taken from the global settings and not from the path given
        // on the command line.
        preprocessedControlFilePath = globalSettings.controlFile;
        settings->SetMode(1);
    });
}

// Element 0 of meteoNames and of both tables is unused, so a variable has the same index
// everywhere. With four names, count is 3, the tables have four elements and the interpolators
// stand at 1 to 3.
void ModelApplication::BuildInterpolators()
{
    const std::vector<std::string>& names = globalSettings.meteoNames;
    // Without the test an empty list would give -1 and tables of length 0. With it, count is 0 and
    // the tables keep their unused element 0, so BuildModules still computes 0 variables.
    const int count = names.empty() ? 0 : static_cast<int>(names.size()) - 1;
    interpolators.clear();
    interpolators.resize(static_cast<std::size_t>(count) + 1);
    interpolatorTable.assign(static_cast<std::size_t>(count) + 1, nullptr);
    for (int i = 1; i <= count; ++i) {
        // Searched anew for each interpolator, so that the search sees the grid table as the
        // previous constructor left it.
        const int gridIndex = FirstFreeGridEntry();
        int errorCode = 0;
        interpolators[i] = Factory().MakeInterpolator(errorCode, CommonArguments(), names[i], gridIndex);
        ThrowOnError(errorCode);
        MeteoInterpolation& interpolator = *interpolators[i];
        interpolator.SetRadiusWarning(globalSettings.radiusWarning);
        // Converts minutes to hours; 30 gives 0.5. The divisor is a floating-point number so that
        // fractions of an hour are not cut off.
        interpolator.SetTimeShift(globalSettings.min_to_int_end / 60.0);
        // Has to follow the general setting above, which it overrides with 0. The text may stand
        // anywhere in the name, so names with a prefix or suffix match too.
        if (names[i].find("irrigation_amounts") != std::string::npos) interpolator.SetRadiusWarning(0);
        interpolator.SetMode(1);
        // A plain pointer for the modules that read the table; the object belongs to interpolators
        // and the pointer is valid until that element is cleared.
        interpolatorTable[i] = &interpolator;
    }
}

// Index 0 stands for "nothing free" and is therefore never handed out, which is why the message
// gives the table size less one as the maximum. Fatal must not return, because no value follows
// it.
int ModelApplication::FirstFreeGridEntry() const
{
    if (const int index = ModelObject::FirstFreeEntry(gridMemoryTable->entries())) return index;
    Fatal("FATAL: no more free grids in memeory, (max. " +
              std::to_string(GridMemoryTable::GridMemorySize - 1) + ")!",
          NoFreeGridEntry);
}

void ModelApplication::BuildTracerTable()
{
    int errorCode = 0;
    // The tracer count and the tracer pointer are passed by reference for the table to fill in.
    // SetUpTracers and the routing read both members later.
    tracerTable = Factory().MakeTracerTable(errorCode, log, globalSettings, tracerCount, tracers);
    ThrowOnError(errorCode);
    tracerTable->SetMode(1);
}

// The order of construction follows the hand-overs: a module that supplies a grid or a method is
// built before the one that takes it. Mode 1 is set here only on modules that have received
// everything they need; the others get it in SetUpAllTracers or WireExchangeArrays.
void ModelApplication::BuildModules()
{
    const ModuleArguments common = CommonArguments();
    int errorCode = 0;
    // The superposition throws its failures itself.
    superposition = Factory().MakeRegionalSuperposition(errorCode, common, "RegionalSuperposition");

    // Leaves out the unused element 0, so a table of four elements means three variables.
    const int variables = static_cast<int>(interpolatorTable.size()) - 1;
    precipitationCorrection = Factory().MakePrecipitationCorrection(
        errorCode, common, interpolatorTable.data(), globalSettings.meteoNames, variables);
    ThrowOnError(errorCode);
    precipitationCorrection->SetMaxElevation(settings->GetMaxElevation());
    precipitationCorrection->SetMode(1);

    radiationCorrection = Factory().MakeRadiationCorrection(errorCode, common, "radiation_correction");
    ThrowOnError(errorCode);
    radiationCorrection->SetMode(1);

    evapotranspiration = Factory().MakeEvapotranspiration(errorCode, common, "evapotranspiration");
    ThrowOnError(errorCode);
    evapotranspiration->SetRadiationCorrectionGrid(radiationCorrection->GetRadiationCorrectionGrid());

    snow = Factory().MakeSnow(errorCode, common, "snow_model");
    ThrowOnError(errorCode);
    snow->SetRadiationCorrectionGrid(radiationCorrection->GetRadiationCorrectionGrid());
    // The evapotranspiration is built before the snow module but needs its storage grid and
    // method. Its switch to mode 1 therefore waits until both have been handed over.
    evapotranspiration->SetSnowStorageGrid(snow->GetSnowStorageGrid());
    evapotranspiration->SetSnowMethod(snow->GetMethod());
    evapotranspiration->SetMode(1);

    interception = Factory().MakeInterception(errorCode, common, "interception_model");
    ThrowOnError(errorCode);
    interceptionMethod = interception->GetMethod();
    // Methods from 11 on couple the interception with the snow in the canopy; method 10 does not.
    // The flag also decides the input grids of snow, silting up and soil and is given to the lake
    // model, so it has to be known before those calls.
    canopyCoupling = interceptionMethod > 10;
    if (canopyCoupling) {
        interception->transzone = snow->transzone;
        interception->T0R = snow->T0R;
    }
    snow->SetInputGrid(canopyCoupling);

    siltingUp = Factory().MakeSiltingUp(errorCode, common, "SiltingUpModel");
    ThrowOnError(errorCode);
    siltingUp->SetInputGrid(canopyCoupling ? 1 : 0);

    // Read once and kept, because surface routing, groundwater, evapotranspiration and point
    // output have to work with the same number of sub-steps as the soil.
    subStepCount = settings->ReadSubstepCount();
    soil = Factory().MakeUnsaturatedZone(errorCode, common, "unsatzon_model",
                                         settings->GetRiverLinks(), subStepCount);
    ThrowOnError(errorCode);
    soil->DrainablePoreVolume();
    soil->SetInputGrid(canopyCoupling ? 1 : 0);
}

// Passes on what the snow module could not get when it was built, since the soil that supplies the
// heat transfer and layered snow data is constructed after it. All three modules must exist and
// dumpOptions must be filled.
void ModelApplication::HandOverToSnow()
{
    const DumpOptions& dump = dumpOptions;
    soil->SetDumpOptions(dump.dumpMode, dump.closeAfterDump, dump.repairAfterDump, dump.maxDumpFiles);
    evapotranspiration->ReadLakeModelSection(LakeSection);
    snow->ReadLakeModelSection(LakeSection);
    snow->SetHeatTransfer(soil->IsHeatTransferActive());
    const bool layeredSnow = soil->IsLayeredSnowActive();
    SoilEntry* snowProperties = soil->GetSnowPropertiesTable();
    const double freshSnowOffset = soil->GetTOffsetFreshSnow();
    snow->LinkLayeredSnow(layeredSnow, snowProperties, freshSnowOffset);
    snow->SetDumpOptions(dump.dumpMode, dump.closeAfterDump, dump.repairAfterDump, dump.maxDumpFiles);
}

void ModelApplication::BuildLateralModules()
{
    const ModuleArguments common = CommonArguments();
    const DumpOptions& dump = dumpOptions;
    int errorCode = 0;
    surfaceRouting = Factory().MakeSurfaceRouting(errorCode, common, "SurfaceRoutingModel", subStepCount);
    ThrowOnError(errorCode);
    surfaceRouting->SetDumpOptions(dump.dumpMode, dump.closeAfterDump, dump.repairAfterDump,
                                   dump.maxDumpFiles);
    irrigation = Factory().MakeIrrigation(errorCode, common, "irrigation");
    ThrowOnError(errorCode);
    groundwater = Factory().MakeGroundwater(errorCode, common, "groundwater_flow", subStepCount);
    ThrowOnError(errorCode);
    evapotranspiration->SetSubStepCount(subStepCount);
    // The soil is older than the groundwater module and learns only here whether it is active.
    // With an active groundwater and read code 2, the switch is 1 but the tracers do not count as
    // read; with an inactive one both are off whatever the read code.
    soil->groundwaterSwitch = groundwater->active > 0 ? 1 : 0;
    soil->groundwaterTracersRead = groundwater->active > 0 && groundwater->section.readCode == 1;
}

// Shared by all modules in SetUpAllTracers, so that a code from any of them ends the phase in the
// same way as a failed constructor.
void ModelApplication::SetUpTracers(SubModel& module)
{
    int errorCode = 0;
    module.InitTracers(errorCode, tracerCount, tracers, statisticRegistry.get(),
                       StatisticRegistry::Capacity);
    ThrowOnError(errorCode);
}

// Four modules switch to mode 1 directly after their tracers are set up. Irrigation, snow and
// groundwater do not, because they still lack links that WireExchangeArrays sets.
void ModelApplication::SetUpAllTracers()
{
    SetUpTracers(*irrigation);
    SetUpTracers(*snow);
    SetUpTracers(*interception);
    interception->SetMode(1);
    SetUpTracers(*siltingUp);
    siltingUp->SetMode(1);
    SetUpTracers(*groundwater);
    SetUpTracers(*soil);
    soil->SetMode(1);
    SetUpTracers(*surfaceRouting);
    surfaceRouting->SetMode(1);
}

// Connects the modules through pointers to each other's arrays, so every module has to exist,
// active or not. Links and stored contents come before a module's switch to mode 1.
void ModelApplication::WireExchangeArrays()
{
    const bool routingActive = routing->active > 0;
    if (surfaceRouting->active > 0) {
        surfaceRouting->SetBaseflowArray(soil->GetQBb());
        surfaceRouting->SetKelsqd(soil->GetKelsqd());
        surfaceRouting->SetKelsqi(soil->GetKelsqi());
        const char* storageFile = soil->GetStorageFileName();
        // The file name and read code are the soil's; surface routing, routing and snow all
        // restore their contents with this same pair.
        surfaceRouting->ReadStorageContent(storageFile, soil->GetStorageReadCode());
        soil->SetRunoffPassThrough(1);
        soil->LinkSurfaceWaterTracers();
        // The routing reads Qg from the surface routing if that is active and otherwise directly
        // from the soil.
        if (routingActive) routing->SetQgLink(surfaceRouting->GetQg());
    } else if (routingActive) {
        routing->SetQgLink(soil->GetQg());
    }
    // The lake-cell exchange involves every process, also where routing is inactive.
    routing->InitLakeModel(canopyCoupling);
    if (routingActive) {
        routing->ConnectAndInitialize();
        routing->SetIrrigationRecord(irrigation->GetIrrigationRecord());
        // One table of the soil is shared by groundwater, routing and irrigation. The groundwater
        // gets it only with an active routing, the irrigation further down in either case.
        RiverflowTableEntry* riverTable = soil->GetRiverflowTable();
        groundwater->SetRiverflowTable(riverTable);
        routing->SetRiverflowTable(riverTable);
        const char* storageFile = soil->GetStorageFileName();
        routing->ReadStorageContent(storageFile, soil->GetStorageReadCode());
        routing->SetMode(1);
    }
    // The owners of the lake cells take the water the lakes hold after the initial routing.
    routing->ReturnLakePonding();

    irrigation->SetRiverflowTable(soil->GetRiverflowTable());
    irrigation->SetQgLink(soil->GetQg());
    irrigation->InitTracerLinks();
    // Taken after the routing has been connected and initialised. The getters are also called for
    // an inactive routing, so the object is needed in any case.
    double** maxIrrig = routing->GetMaxIrrig();
    double** maxIrrigFromReservoirs = routing->GetMaxIrrigFromReservoirs();
    irrigation->SetMaxIrrig(maxIrrig, maxIrrigFromReservoirs);
    irrigation->SetRoutingTarget(routing->GetRoutingTarget());
    irrigation->SetAbfrel(routing->GetAbfrel());
    irrigation->SetMode(1);

    groundwater->SetQgLink(soil->GetQg());
    groundwater->SetMode(1);

    if (snow->active > 0) {
        // The glacier runoff goes into the Qg the routing reads.
        snow->SetQgLink(surfaceRouting->active > 0 ? surfaceRouting->GetQg() : soil->GetQg());
        const char* storageFile = soil->GetStorageFileName();
        snow->ReadStorageContent(storageFile, soil->GetStorageReadCode());
        snow->SetMode(1);
    }
}

void ModelApplication::BuildPointOutput()
{
    int errorCode = 0;
    pointOutput = Factory().MakePointOutput(errorCode, CommonArguments(), "special_output", subStepCount);
    ThrowOnError(errorCode);
}

// Joins the lists in a fixed order and keeps duplicates, which the check for shared names needs to
// see.
std::vector<NamedOutput> ModelApplication::OutputFilesBesidesGrids() const
{
    std::vector<NamedOutput> files;
    for (std::vector<NamedOutput> more : {routing->ElementOutputFiles(), pointOutput->OutputFiles(),
                                          soil->OutputFilesBesidesGrids(), groundwater->OutputFilesBesidesGrids(),
                                          routing->StorageContentFile()})
        files.insert(files.end(), more.begin(), more.end());
    return files;
}

// Bundles borrowed pointers; nothing here passes on ownership. The settings pointer refers to the
// member moduleSettings, so the bundle is meant for constructors called after that member has been
// filled and must not outlive this object.
ModuleArguments ModelApplication::CommonArguments() const
{
    ModuleArguments common;
    common.log = log;
    common.registry = statisticRegistry.get();
    common.registryCapacity = StatisticRegistry::Capacity;
    common.settings = &moduleSettings;
    return common;
}

// A constructor that reports a code has written its FATAL entry already.
void ModelApplication::ThrowOnError(int errorCode) const
{
    // Any value other than 0 counts as a failure, negative ones included, and is carried in the
    // exception. Callers check straight after each constructor, before the new object is used.
    if (errorCode != 0) throw KelvoError(errorCode);
}
