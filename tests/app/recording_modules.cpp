/*
 * Replaces the settings and the modules of a run by doubles that note calls in a shared journal,
 * so a test can see which calls were made and in what order. RecordingFactory builds a double and
 * has Construct note it and, where the script asks for it, fail it. A module double runs the
 * constructor of its real base class, then answers calls with fixed values, with values from the
 * script or by asking the base. The journal must outlive the doubles, because their destructors
 * still write to it.
 */
#include "recording_modules.h"

#include <cstdio>

#include "app/point_output.h"
#include "evaporation/evapotranspiration_module.h"
#include "evaporation/radiation_correction.h"
#include "evaporation/interception_module.h"
#include "framework/diagnostics_log.h"
#include "lateral/groundwater/groundwater_module.h"
#include "lateral/irrigation/irrigation_module.h"
#include "lateral/silting_up/silting_up_module.h"
#include "lateral/surface_routing/surface_routing_module.h"
#include "meteo/precipitation_correction.h"
#include "meteo/superposition/regional_superposition.h"
#include "routing/routing_module.h"
#include "setup/global_settings.h"
#include "setup/tables/tracer_table.h"
#include "snow/snow_module.h"
#include "soil/soil_module.h"
#include "support/mpi_world.h"

namespace kelvotest {

namespace {

// Puts a number in brackets behind an operation, as in "snow.SetMode(1)"; a bool arrives as 0 or
// 1.
std::string Flag(long value) { return "(" + std::to_string(value) + ")"; }

// Notes the calls of one double as "<name>.<operation>".
class Recorder {
public:
    // The name is the prefix of each entry of one double. It matches the name the factory gives to
    // Construct, so the entries of construction and destruction pair up.
    Recorder(Journal& journal, std::string name) : journal(journal), name(std::move(name)) {}
    void Note(const std::string& operation) const { journal.push_back(name + "." + operation); }

private:
    // Held by reference, so the entries of all doubles land in one list in the order of the calls.
    Journal& journal;
    std::string name;
};

// The operations every double notes besides its own.
#define KELVO_RECORD_COMMON(Base)                                                        \
    void SetMode(int mode) override                                                      \
    {                                                                                    \
        Note("SetMode" + Flag(mode));                                                    \
        Base::SetMode(mode);                                                             \
    }                                                                                    \
    void SetEndDate(long y, long m, long d, long h) override                             \
    {                                                                                    \
        Note("SetEndDate");                                                              \
        Base::SetEndDate(y, m, d, h);                                                    \
    }                                                                                    \
    void DeleteModule() override { Note("DeleteModule"); }                               \
    void InitTracers(int& errorCode, int, TracerInfo*, StatisticRegistry*, int) override \
    {                                                                                    \
        Note("InitTracers");                                                             \
        errorCode = 0;                                                                   \
    }                                                                                    \
    void FreeStatisticItems() override { Note("FreeStatisticItems"); }                   \
    void RunTimeStep(long, long, long, long) override { Note("RunTimeStep"); }

class TracerTableDouble : public TracerTable, Recorder {
public:
    // The count and the list of tracers are passed straight to the base; the double itself sets
    // neither.
    TracerTableDouble(int& errorCode, DiagnosticsLog* log, const GlobalSettings& settings,
                      int& tracerCount, TracerInfo*& tracers, Journal& journal)
        : TracerTable(errorCode, log, settings.controlFile, tracerCount, tracers, 0, 0, 0,
                      nullptr, nullptr),
          Recorder(journal, "tracers")
    {
    }
    // The Recorder base is destroyed only after this body has run, so noting is still possible
    // here.
    ~TracerTableDouble() override { Note("destroyed"); }
    // Written out because the shared macro overrides operations for the end date, the tracers and
    // the time step as well, and compiles only for a base that has them all.
    void SetMode(int mode) override
    {
        Note("SetMode" + Flag(mode));
        TracerTable::SetMode(mode);
    }
    void DeleteModule() override { Note("DeleteModule"); }
};

class SuperpositionDouble : public RegionalSuperposition, Recorder {
public:
    SuperpositionDouble(int& errorCode, const ModuleArguments& c, const std::string& section,
                        Journal& journal, const RunScript& script)
        : RegionalSuperposition(errorCode, c.log, c.registry, c.registryCapacity, section, *c.settings),
          Recorder(journal, "superposition")
    {
        // Set after the base constructor, so the script decides and not what the base found in the
        // control file.
        active = script.allActive ? 1 : 0;
    }
    ~SuperpositionDouble() override { Note("destroyed"); }
    // The mode and the end date are noted and also passed to the base. The other shared operations
    // are noted only, so no time step is computed, nothing is released and InitTracers reports
    // success.
    KELVO_RECORD_COMMON(RegionalSuperposition)
    void WriteResults() override { Note("WriteResults"); }
    void FlushStatistics() override { Note("FlushStatistics"); }
};

class PrecipitationCorrectionDouble : public PrecipitationCorrection, Recorder {
public:
    // The interpolators are handed on to the base as they come; the double does not touch them.
    PrecipitationCorrectionDouble(int& errorCode, const ModuleArguments& c,
                                  MeteoInterpolation* const* interpolators,
                                  const std::vector<std::string>& names, int count,
                                  Journal& journal, const RunScript& script)
        : PrecipitationCorrection(errorCode, c.log, interpolators, names, c.settings->controlFile, count,
                                  *c.settings),
          Recorder(journal, "precipitation_correction")
    {
        // Replaces the mode the base constructor left, so a test can choose it without a matching
        // control file.
        gridMode = script.gridMode;
    }
    ~PrecipitationCorrectionDouble() override { Note("destroyed"); }
    void SetMode(int mode) override
    {
        Note("SetMode" + Flag(mode));
        PrecipitationCorrection::SetMode(mode);
    }
    void DeleteModule() override { Note("DeleteModule"); }
    void SetMaxElevation(double) override { Note("SetMaxElevation"); }
    // The journal shows whether a run called this or CorrectGrid; neither changes any value.
    void CorrectStations() override { Note("CorrectStations"); }
    void CorrectGrid() override { Note("CorrectGrid"); }
};

class RadiationDouble : public RadiationCorrection, Recorder {
public:
    RadiationDouble(int& errorCode, const ModuleArguments& c, const std::string& section,
                    Journal& journal, const RunScript& script)
        : RadiationCorrection(errorCode, c.log, c.registry, c.registryCapacity, section, *c.settings),
          Recorder(journal, "radiation")
    {
        // The script switches this double on or off together with the others that take their state
        // from allActive.
        active = script.allActive ? 1 : 0;
    }
    ~RadiationDouble() override { Note("destroyed"); }
    KELVO_RECORD_COMMON(RadiationCorrection)
    double** GetRadiationCorrectionGrid() override
    {
        Note("GetRadiationCorrectionGrid");
        // A null grid is enough here, because the doubles that take this grid only note the call
        // and ignore the pointer.
        return nullptr;
    }
};

class EvapotranspirationDouble : public EvapotranspirationModule, Recorder {
public:
    EvapotranspirationDouble(int& errorCode, const ModuleArguments& c, const std::string& section,
                             Journal& journal, const RunScript& script)
        : EvapotranspirationModule(errorCode, c.log, c.registry, c.registryCapacity, section,
                                   *c.settings),
          Recorder(journal, "evapotranspiration")
    {
        active = script.allActive ? 1 : 0;
        // GetTimeInterval is answered by the base rather than by a fixed reply, so the interval is
        // set by hand here.
        timeInterval = 60.0;
    }
    ~EvapotranspirationDouble() override { Note("destroyed"); }
    KELVO_RECORD_COMMON(EvapotranspirationModule)
    void SetRadiationCorrectionGrid(double**) override { Note("SetRadiationCorrectionGrid"); }
    void SetSnowStorageGrid(double**) override { Note("SetSnowStorageGrid"); }
    void SetSnowMethod(int) override { Note("SetSnowMethod"); }
    void ReadLakeModelSection(const std::string& section) override
    {
        // The section name goes into the entry, so a test can check which section was handed over.
        Note("ReadLakeModelSection(" + section + ")");
    }
    // The count is noted but not kept, so it has no effect on later answers of this double.
    void SetSubStepCount(int count) override { Note("SetSubStepCount" + Flag(count)); }
    int IsActive() override
    {
        // Even a plain question is noted, so each time it is asked the journal gains an entry.
        Note("IsActive");
        return active;
    }
    int GetTimeInterval() override
    {
        Note("GetTimeInterval");
        return EvapotranspirationModule::GetTimeInterval();
    }
    // The date is left out of the entry, so the calls of all steps look alike and can be counted
    // by one text.
    void PotentialETStep(long, long, long, long) override { Note("PotentialETStep"); }
    void SnowEvaporationStep(long, long, long, long) override { Note("SnowEvaporationStep"); }
    void BeginRealET(long, long, long, long) override { Note("BeginRealET"); }
    void RunSubStep(long, long, long, long) override { Note("RunSubStep"); }
    void EndTimeStep(long, long, long, long) override { Note("EndTimeStep"); }
    void FlushStatistics() override { Note("FlushStatistics"); }
};

class SnowDouble : public SnowModule, Recorder {
public:
    SnowDouble(int& errorCode, const ModuleArguments& c, const std::string& section,
               Journal& journal, const RunScript& script)
        : SnowModule(errorCode, c.log, c.registry, c.registryCapacity, section, *c.settings),
          Recorder(journal, "snow")
    {
        active = script.allActive ? 1 : 0;
        // Fixed numbers replace whatever the base constructor left in these two fields.
        transzone = 2.0;
        T0R = 0.5;
    }
    ~SnowDouble() override { Note("destroyed"); }
    KELVO_RECORD_COMMON(SnowModule)
    void SetRadiationCorrectionGrid(double**) override { Note("SetRadiationCorrectionGrid"); }
    double** GetSnowStorageGrid() override
    {
        Note("GetSnowStorageGrid");
        return nullptr;
    }
    int GetMethod() override
    {
        Note("GetMethod");
        // Always method 0, whatever the control file says; only the interception double takes its
        // method from the script.
        return 0;
    }
    // The flag is part of the entry, so coupled and uncoupled set-ups can be told apart.
    void SetInputGrid(bool coupled) override { Note("SetInputGrid" + Flag(coupled)); }
    void ReadLakeModelSection(const std::string& section) override
    {
        Note("ReadLakeModelSection(" + section + ")");
    }
    void SetHeatTransfer(bool) override { Note("SetHeatTransfer"); }
    void LinkLayeredSnow(bool, SoilEntry*, double) override { Note("LinkLayeredSnow"); }
    void SetDumpOptions(bool, bool, bool, long) override { Note("SetDumpOptions"); }
    void SetQgLink(double**) override { Note("SetQgLink"); }
    // No file is opened, so the null file name that the soil double gives out does no harm here.
    void ReadStorageContent(const char*, int) override { Note("ReadStorageContent"); }
    void ComputeTimeStep(long, long, long, long) override { Note("ComputeTimeStep"); }
    void EndTimeStep(long, long, long, long) override { Note("EndTimeStep"); }
    void FlushStatistics() override { Note("FlushStatistics"); }
};

class InterceptionDouble : public InterceptionModule, Recorder {
public:
    // The method is copied at construction; changing the script afterwards does not alter the
    // answer of GetMethod.
    InterceptionDouble(int& errorCode, const ModuleArguments& c, const std::string& section,
                       Journal& journal, const RunScript& script)
        : InterceptionModule(errorCode, c.log, c.registry, c.registryCapacity, section,
                             *c.settings),
          Recorder(journal, "interception"),
          method(script.interceptionMethod)
    {
        active = script.allActive ? 1 : 0;
    }
    ~InterceptionDouble() override { Note("destroyed"); }
    KELVO_RECORD_COMMON(InterceptionModule)
    int GetMethod() override
    {
        Note("GetMethod");
        // Answers from the script and does not ask the base.
        return method;
    }
    void FlushStatistics() override { Note("FlushStatistics"); }

private:
    int method;
};

class SiltingUpDouble : public SiltingUpModule, Recorder {
public:
    SiltingUpDouble(int& errorCode, const ModuleArguments& c, const std::string& section,
                    Journal& journal, const RunScript& script)
        : SiltingUpModule(errorCode, c.log, c.registry, c.registryCapacity, section, *c.settings),
          Recorder(journal, "silting_up")
    {
        // With allActive unset the double is still built and still noted, but it is inactive.
        active = script.allActive ? 1 : 0;
    }
    ~SiltingUpDouble() override { Note("destroyed"); }
    KELVO_RECORD_COMMON(SiltingUpModule)
    void SetInputGrid(int coupled) override { Note("SetInputGrid" + Flag(coupled)); }
    void FlushStatistics() override { Note("FlushStatistics"); }
};

class SoilDouble : public SoilModule, Recorder {
public:
    // The base receives the links of the settings object itself, so that object has to be built
    // before the soil double.
    SoilDouble(int& errorCode, const ModuleArguments& c, const std::string& section,
               RiverLinks& links, int subSteps, Journal& journal, const RunScript& script)
        : SoilModule(errorCode, c.log, c.registry, c.registryCapacity, section,
                     *c.settings, links.LinkCellsByLinkOwner, links.LinkCellsByRegionRank,
                     links.links, subSteps),
          Recorder(journal, "soil")
    {
        active = script.allActive ? 1 : 0;
    }
    ~SoilDouble() override { Note("destroyed"); }
    KELVO_RECORD_COMMON(SoilModule)
    void DrainablePoreVolume() override { Note("DrainablePoreVolume"); }
    void SetInputGrid(int coupled) override { Note("SetInputGrid" + Flag(coupled)); }
    void SetDumpOptions(bool, bool, bool, long) override { Note("SetDumpOptions"); }
    // False even when the script sets all modules active, so a run sees no heat transfer and no
    // layered snow with this double.
    bool IsHeatTransferActive() override
    {
        Note("IsHeatTransferActive");
        return false;
    }
    bool IsLayeredSnowActive() override
    {
        Note("IsLayeredSnowActive");
        return false;
    }
    SoilEntry* GetSnowPropertiesTable() override
    {
        // A null table goes with the answer above that layered snow is off.
        Note("GetSnowPropertiesTable");
        return nullptr;
    }
    double GetTOffsetFreshSnow() override
    {
        Note("GetTOffsetFreshSnow");
        return 0.0;
    }
    int GetStorageReadCode() override
    {
        // The fixed 0 means that a run gets the same read code whatever the control file holds.
        Note("GetStorageReadCode");
        return 0;
    }
    double** GetQBb() override
    {
        // This getter and the ones after it give null. The surface routing, irrigation,
        // groundwater, snow and routing doubles ignore the pointers they are given, so none of
        // them is followed there.
        Note("GetQBb");
        return nullptr;
    }
    double* GetKelsqd() override
    {
        Note("GetKelsqd");
        return nullptr;
    }
    double* GetKelsqi() override
    {
        Note("GetKelsqi");
        return nullptr;
    }
    double** GetQg() override
    {
        Note("GetQg");
        return nullptr;
    }
    RiverflowTableEntry* GetRiverflowTable() override
    {
        Note("GetRiverflowTable");
        return nullptr;
    }
    const char* GetStorageFileName() override
    {
        Note("GetStorageFileName");
        return nullptr;
    }
    void SetRunoffPassThrough(int) override { Note("SetRunoffPassThrough"); }
    // Returns 0 without any exchange between processes, while the entry still shows that the call
    // was made.
    long prepareMPIReinfiltration() override
    {
        Note("prepareMPIReinfiltration");
        return 0;
    }
    void BeginTimeStep(long, long, long, long) override { Note("BeginTimeStep"); }
    int GetSubStepCount() override
    {
        Note("GetSubStepCount");
        // The base is asked instead of the script; it was given the number of sub-steps at
        // construction.
        return SoilModule::GetSubStepCount();
    }
    void EndTimeStep(long, long, long, long) override { Note("EndTimeStep"); }
    void AdjustToGroundwaterTable(int) override { Note("AdjustToGroundwaterTable"); }
    // The steps before the actual run have an entry of their own and so cannot be mistaken for
    // BeginTimeStep.
    void PreSpinUpStep(long, long, long, long) override { Note("PreSpinUpStep"); }
    void FinishPreSpinUp() override { Note("FinishPreSpinUp"); }
    void FlushStatistics() override { Note("FlushStatistics"); }
    // The entry carries the flag, so a test can tell which of the two ways of closing was chosen.
    void CloseModule(bool written) override { Note("CloseModule" + Flag(written)); }
};

class SurfaceRoutingDouble : public SurfaceRoutingModule, Recorder {
public:
    // The number of sub-steps goes to the base only; the entries of this double do not show it.
    SurfaceRoutingDouble(int& errorCode, const ModuleArguments& c, const std::string& section,
                         int subSteps, Journal& journal, const RunScript& script)
        : SurfaceRoutingModule(errorCode, c.log, c.registry, c.registryCapacity, section,
                               *c.settings, subSteps),
          Recorder(journal, "surface_routing")
    {
        active = script.allActive ? 1 : 0;
    }
    ~SurfaceRoutingDouble() override { Note("destroyed"); }
    KELVO_RECORD_COMMON(SurfaceRoutingModule)
    void SetDumpOptions(bool, bool, bool, long) override { Note("SetDumpOptions"); }
    void SetBaseflowArray(double**) override { Note("SetBaseflowArray"); }
    void SetKelsqd(double*) override { Note("SetKelsqd"); }
    void SetKelsqi(double*) override { Note("SetKelsqi"); }
    // Neither the file name nor the code is noted, only that the storage was to be read.
    void ReadStorageContent(const char*, int) override { Note("ReadStorageContent"); }
    double** GetQg() override
    {
        Note("GetQg");
        // Null like the grid of the same name in the soil double, so the two sources can be told
        // apart only by their entries.
        return nullptr;
    }
    void BeginTimeStep(long, long, long, long) override { Note("BeginTimeStep"); }
    void EndTimeStep(long, long, long, long) override { Note("EndTimeStep"); }
    void FlushStatistics() override { Note("FlushStatistics"); }
    void CloseModule(bool written) override { Note("CloseModule" + Flag(written)); }
};

class IrrigationDouble : public IrrigationModule, Recorder {
public:
    IrrigationDouble(int& errorCode, const ModuleArguments& c, const std::string& section,
                     Journal& journal, const RunScript& script)
        : IrrigationModule(errorCode, c.log, c.registry, c.registryCapacity, section, *c.settings),
          Recorder(journal, "irrigation")
    {
        // The state comes from the script, so irrigation can be active without any irrigation
        // data.
        active = script.allActive ? 1 : 0;
    }
    ~IrrigationDouble() override { Note("destroyed"); }
    KELVO_RECORD_COMMON(IrrigationModule)
    IrrigationRecord* GetIrrigationRecord() override
    {
        Note("GetIrrigationRecord");
        // The record is null, which the routing double accepts because it ignores the argument of
        // SetIrrigationRecord.
        return nullptr;
    }
    void SetRiverflowTable(RiverflowTableEntry*) override { Note("SetRiverflowTable"); }
    void SetQgLink(double**) override { Note("SetQgLink"); }
    void InitTracerLinks() override { Note("InitTracerLinks"); }
    // Takes the two grids that the routing double gives out as null; neither is kept.
    void SetMaxIrrig(double**, double**) override { Note("SetMaxIrrig"); }
    void SetRoutingTarget(int**) override { Note("SetRoutingTarget"); }
    void SetAbfrel(double**) override { Note("SetAbfrel"); }
    void FlushStatistics() override { Note("FlushStatistics"); }
};

class GroundwaterDouble : public GroundwaterModule, Recorder {
public:
    GroundwaterDouble(int& errorCode, const ModuleArguments& c, const std::string& section,
                      int subSteps, Journal& journal, const RunScript& script)
        : GroundwaterModule(errorCode, c.log, c.registry, c.registryCapacity, section, *c.settings,
                            subSteps),
          Recorder(journal, "groundwater")
    {
        // Overrides the state read by the base, so a groundwater section is not needed to make the
        // double active.
        active = script.allActive ? 1 : 0;
    }
    ~GroundwaterDouble() override { Note("destroyed"); }
    KELVO_RECORD_COMMON(GroundwaterModule)
    void SetRiverflowTable(RiverflowTableEntry*) override { Note("SetRiverflowTable"); }
    void SetQgLink(double**) override { Note("SetQgLink"); }
    // The begin, the shared RunTimeStep and the end are three separate entries, which lets a test
    // check how they enclose the sub-steps.
    void BeginTimeStep(long, long, long, long) override { Note("BeginTimeStep"); }
    void EndTimeStep(long, long, long, long) override { Note("EndTimeStep"); }
    void FlushStatistics() override { Note("FlushStatistics"); }
};

class RoutingDouble : public RoutingModule, Recorder {
public:
    // The tracers and the read code are passed through to the base, and only the script decides on
    // the active state.
    RoutingDouble(int& errorCode, const ModuleArguments& c, const std::string& section,
                  int tracerCount, TracerInfo* tracers, int readCode, Journal& journal,
                  const RunScript& script)
        : RoutingModule(errorCode, c.log, c.registry, c.registryCapacity, section, *c.settings,
                        tracerCount, tracers, readCode),
          Recorder(journal, "routing")
    {
        active = script.allActive ? 1 : 0;
    }
    ~RoutingDouble() override { Note("destroyed"); }
    KELVO_RECORD_COMMON(RoutingModule)
    void SetQgLink(double**) override { Note("SetQgLink"); }
    void InitLakeModel(bool) override { Note("InitLakeModel"); }
    // Nothing is connected; the entry marks the place of this call among the other links.
    void ConnectAndInitialize() override { Note("ConnectAndInitialize"); }
    void ReturnLakePonding() override { Note("ReturnLakePonding"); }
    void SetIrrigationRecord(IrrigationRecord*) override { Note("SetIrrigationRecord"); }
    void SetRiverflowTable(RiverflowTableEntry*) override { Note("SetRiverflowTable"); }
    void ReadStorageContent(const char*, int) override { Note("ReadStorageContent"); }
    // An active routing module creates the storage content file at its release.
    bool StorageFileCreated() const override { return active != 0; }
    // The four getters from here on give null, which the setters of the irrigation double take
    // without using it.
    double** GetMaxIrrig() override
    {
        Note("GetMaxIrrig");
        return nullptr;
    }
    double** GetMaxIrrigFromReservoirs() override
    {
        Note("GetMaxIrrigFromReservoirs");
        return nullptr;
    }
    int** GetRoutingTarget() override
    {
        Note("GetRoutingTarget");
        return nullptr;
    }
    double** GetAbfrel() override
    {
        Note("GetAbfrel");
        return nullptr;
    }
    void FlushStatistics() override { Note("FlushStatistics"); }
};

class PointOutputDouble : public PointOutput, Recorder {
public:
    // Takes no script, so whatever the base constructor sets up from the section remains in force.
    PointOutputDouble(int& errorCode, const ModuleArguments& c, const std::string& section,
                      int subSteps, Journal& journal)
        : PointOutput(errorCode, c.log, c.registry, c.registryCapacity, section, *c.settings,
                      subSteps),
          Recorder(journal, "point_output")
    {
    }
    ~PointOutputDouble() override { Note("destroyed"); }
    KELVO_RECORD_COMMON(PointOutput)
    void CollectValues(long, long, long, long, int inSubSteps, int subStep) override
    {
        // Both numbers are noted: a call within sub-step 2 gives "CollectValues(1,2)" and the one
        // at the end of the step "CollectValues(0,0)". No value is read from any grid.
        Note("CollectValues(" + std::to_string(inSubSteps) + "," + std::to_string(subStep) + ")");
    }
    void FlushAll() override { Note("FlushAll"); }
};

#undef KELVO_RECORD_COMMON

}  // namespace

RecordingSettings::RecordingSettings(Journal& calls, const RunScript& runScript)
    : journal(calls), script(runScript)
{
}

// Leaves an entry, so a test can count the settings objects released and see when this happens
// relative to the modules.
RecordingSettings::~RecordingSettings() { Note("destroyed"); }

void RecordingSettings::Note(const std::string& operation) { journal.push_back("settings." + operation); }

void RecordingSettings::InitializeStepwise(int& done)
{
    Note("InitializeStepwise");
    // The counter goes up before it is compared. Starting from 0 with startupCalls = 3, the first
    // two calls report 0 and the third reports 1; with 0 or 1 the first call is already the last.
    done = ++startupCalls >= script.startupCalls ? 1 : 0;
}

void RecordingSettings::CreateGridStatistics() { Note("CreateGridStatistics"); }

void RecordingSettings::GetGlobalSettings(GlobalSettings& settings)
{
    Note("GetGlobalSettings");
    settings.controlFile = script.controlFile;
    settings.min_to_int_end = script.min_to_int_end;
    // Counts the real names only, without the empty one that is put in front of them below.
    settings.meteoCount = static_cast<int>(script.variables.size());
    // Names are indexed from 1, so index 0 gets an empty text: two variables give three entries
    // and a count of 2.
    settings.meteoNames.assign(1, std::string());
    settings.meteoNames.insert(settings.meteoNames.end(), script.variables.begin(),
                               script.variables.end());
}

// Sets the three switches from the script and leaves the list of entries as it was passed in.
void RecordingSettings::CreateHRUs(int& spinUpSwitch, int& doTemperaturePreSpinUp,
                                   int& repeatCount, std::vector<HRUEntry*>&)
{
    Note("CreateHRUs");
    spinUpSwitch = script.spinUpSwitch;
    doTemperaturePreSpinUp = script.preSpinUp;
    repeatCount = script.repeatCount;
}

double RecordingSettings::UnreadGridValue(int)
{
    Note("UnreadGridValue");
    // A plain 0 for any grid asked for; the index is neither used nor noted.
    return 0.0;
}

double RecordingSettings::GetMaxElevation()
{
    Note("GetMaxElevation");
    return 0.0;
}

int RecordingSettings::ReadSubstepCount()
{
    Note("ReadSubstepCount");
    // The script sets the number of sub-steps here, and the run hands it to the factory methods
    // that take one.
    return script.subSteps;
}

// A reference to the settings object's links, not a call the run makes.
RiverLinks& RecordingSettings::GetRiverLinks() { return links; }

void RecordingSettings::ResolveExternalNames(StatisticRegistry*, int) { Note("ResolveExternalNames"); }

void RecordingSettings::ReadPeriodicGrids(long, long, long, long, int minutes)
{
    Note("ReadPeriodicGrids");
    // Keeps the minutes of the latest call only, since each call overwrites them.
    periodicMinutes = minutes;
}

void RecordingSettings::UpdateLanduseParamsTheta(long, long, long, long, int minutes,
                                                 bool evapotranspirationActive, double temperatureNodataBound)
{
    Note("UpdateLanduseParamsTheta");
    // The arguments are kept apart from the journal, whose entries hold only the name of the call.
    // A test reads here what the latest call was given.
    landuseMinutes = minutes;
    landuseTemperatureBound = temperatureNodataBound;
    landuseWithEvapotranspiration = evapotranspirationActive;
}

void RecordingSettings::WriteStandardGrids(long, long, long, long) { Note("WriteStandardGrids"); }

void RecordingSettings::WriteVariableGrids(long, long, long, long) { Note("WriteVariableGrids"); }

void RecordingSettings::ResetGridStatistics() { Note("ResetGridStatistics"); }

void RecordingSettings::AddGridStatistics() { Note("AddGridStatistics"); }

void RecordingSettings::StoreGridStatistics(long, long, long, long) { Note("StoreGridStatistics"); }

void RecordingSettings::FlushGridStatistics() { Note("FlushGridStatistics"); }

bool RecordingSettings::IsCouplingActive()
{
    Note("IsCouplingActive");
    // Switches the exchange of grids with an external model on or off for the whole run.
    return script.coupling;
}

// The coupling letter, the semaphore file and the wait interval are given without an entry, so
// repeated questions do not fill the journal.
char RecordingSettings::GetCouplingModeChar() { return script.couplingLetter; }

std::string RecordingSettings::GetSemaphoreFile() { return script.semaphoreFile; }

// WriteExternalGrids below leaves the answer file at once, so a short interval is enough.
long RecordingSettings::GetCouplingWaitInterval() { return 1; }

void RecordingSettings::ReadExternalGrids(long year, long month, long day, long hour)
{
    Note("ReadExternalGrids");
    // Stored year first, in the same order as the written dates, so the two lists can be compared
    // directly.
    readDates.push_back({year, month, day, hour});
    // Taking the semaphore away means that the next wait needs a new answer. The result is
    // ignored, so it does not matter if the file is already gone.
    std::remove(script.semaphoreFile.c_str());
}

bool RecordingSettings::HasExternalGWTable() { return false; }

int RecordingSettings::GetExternalTimeStep() { return 0; }

void RecordingSettings::AccumulateExternalGrids() { Note("AccumulateExternalGrids"); }

void RecordingSettings::WriteExternalGrids(long hour, long day, long month, long year, int newHour,
                                           int newDay, int newMonth, int newYear)
{
    Note("WriteExternalGrids");
    // The arguments arrive hour first and are turned round here, year first.
    writtenDates.push_back({year, month, day, hour});
    // The flags keep the order of the arguments, hour first, unlike the dates one line above.
    writtenFlags.push_back({newHour, newDay, newMonth, newYear});
    // The external model answers once it has taken the grids.
    if (!script.semaphoreFile.empty()) {
        // Mode "w" empties an existing file, so answers of earlier steps do not pile up in it.
        FILE* file = std::fopen(script.semaphoreFile.c_str(), "w");
        // If the file cannot be opened, no answer is left and nothing is noted.
        if (file) {
            std::fputs(script.semaphoreText.c_str(), file);
            // Closing writes the text out, so it can be read as soon as this call returns.
            std::fclose(file);
        }
    }
}

// The name and the content of the file that informs the external model both come from the script
// and leave no entry.
std::string RecordingSettings::GetInformSemaphoreFile() { return script.informFile; }

std::string RecordingSettings::GetInformSemaphoreContent() { return script.informContent; }

// The mode is noted and not passed on, unlike in the module doubles.
void RecordingSettings::SetMode(int mode) { Note("SetMode" + Flag(mode)); }

void RecordingSettings::SetEndDate(long, long, long, long) { Note("SetEndDate"); }

void RecordingSettings::DeleteModule() { Note("DeleteModule"); }

void RecordingFactory::Construct(const std::string& name, int& errorCode, DiagnosticsLog* log)
{
    // Noted before the check for a failure, so a construction that fails has its entry as well.
    journal.push_back(name + ".construct");
    // For any other module the error code stays as it is, so an error set by a real base
    // constructor is kept.
    if (name != script.failingModule) return;
    // A negative rank lets the construction fail on all processes. With failingRank = 2 it fails
    // on rank 2 alone, and the others go on with their code unchanged.
    if (script.failingRank >= 0 && script.failingRank != WorldRank()) return;
    // The log may be null; then the code alone reports the failure.
    if (log) *log << "FATAL: " << name << " cannot be built" << "[end-entry]";
    errorCode = script.failureCode;
}

std::unique_ptr<RunSettings> RecordingFactory::MakeSettings(int& errorCode, DiagnosticsLog* log,
                                                            const std::string&, StatisticRegistry*,
                                                            int, int, GridEntry*)
{
    // The constructor of the recording settings takes no error code, so success is set here first;
    // Construct may then replace it.
    errorCode = 0;
    Construct("settings", errorCode, log);
    // The object is returned even after a scripted failure, so the caller has to look at the error
    // code and not at the pointer.
    return std::make_unique<RecordingSettings>(journal, script);
}

std::unique_ptr<MeteoInterpolation> RecordingFactory::MakeInterpolator(int& errorCode,
                                                                       const ModuleArguments& common,
                                                                       const std::string& variableName,
                                                                       int gridIndex)
{
    // The records, the first date and the step length come from the script, so each variable
    // covers the same steps.
    auto interpolator = std::make_unique<ScriptedInterpolator>(
        errorCode, common.log, variableName, *common.settings, gridIndex, script.records,
        script.first, script.stepHours, &journal);
    // An interpolator goes by the name of its variable, so a script can let "temperature" fail
    // like any module.
    Construct(variableName, errorCode, common.log);
    // The list of methods may be shorter than the list of variables: with three variables and one
    // method, the second and third keep the default of the interpolator.
    for (std::size_t i = 0; i < script.variables.size(); ++i)
        if (script.variables[i] == variableName && i < script.methods.size())
            interpolator->method = script.methods[i];
    // Only the first variable raises Ctrl-C; otherwise each variable would raise it again in the
    // same step.
    if (!script.variables.empty() && variableName == script.variables.front())
        interpolator->ctrlCAtStep = script.ctrlCAtStep;
    return interpolator;
}

std::unique_ptr<TracerTable> RecordingFactory::MakeTracerTable(int& errorCode,
                                                               DiagnosticsLog* log,
                                                               const GlobalSettings& settings,
                                                               int& tracerCount,
                                                               TracerInfo*& tracers)
{
    // The double is built first and Construct called after it, here and in the methods below. The
    // base constructor gets the same error code and could otherwise overwrite the scripted
    // failure.
    auto table = std::make_unique<TracerTableDouble>(errorCode, log, settings, tracerCount, tracers,
                                                     journal);
    Construct("tracers", errorCode, log);
    return table;
}

std::unique_ptr<RegionalSuperposition> RecordingFactory::MakeRegionalSuperposition(
    int& errorCode, const ModuleArguments& common, const std::string& sectionName)
{
    auto module = std::make_unique<SuperpositionDouble>(errorCode, common, sectionName, journal, script);
    Construct("superposition", errorCode, common.log);
    return module;
}

std::unique_ptr<PrecipitationCorrection> RecordingFactory::MakePrecipitationCorrection(
    int& errorCode, const ModuleArguments& common, MeteoInterpolation* const* interpolators,
    const std::vector<std::string>& variableNames, int variableCount)
{
    // This double needs the interpolators and their names, so they have to exist before it is
    // made.
    auto module = std::make_unique<PrecipitationCorrectionDouble>(
        errorCode, common, interpolators, variableNames, variableCount, journal, script);
    Construct("precipitation_correction", errorCode, common.log);
    return module;
}

std::unique_ptr<RadiationCorrection> RecordingFactory::MakeRadiationCorrection(
    int& errorCode, const ModuleArguments& common, const std::string& sectionName)
{
    auto module = std::make_unique<RadiationDouble>(errorCode, common, sectionName, journal, script);
    Construct("radiation", errorCode, common.log);
    return module;
}

std::unique_ptr<EvapotranspirationModule> RecordingFactory::MakeEvapotranspiration(
    int& errorCode, const ModuleArguments& common, const std::string& sectionName)
{
    auto module =
        std::make_unique<EvapotranspirationDouble>(errorCode, common, sectionName, journal, script);
    Construct("evapotranspiration", errorCode, common.log);
    return module;
}

std::unique_ptr<SnowModule> RecordingFactory::MakeSnow(int& errorCode,
                                                       const ModuleArguments& common,
                                                       const std::string& sectionName)
{
    auto module = std::make_unique<SnowDouble>(errorCode, common, sectionName, journal, script);
    Construct("snow", errorCode, common.log);
    return module;
}

std::unique_ptr<InterceptionModule> RecordingFactory::MakeInterception(
    int& errorCode, const ModuleArguments& common, const std::string& sectionName)
{
    auto module = std::make_unique<InterceptionDouble>(errorCode, common, sectionName, journal, script);
    Construct("interception", errorCode, common.log);
    return module;
}

std::unique_ptr<SiltingUpModule> RecordingFactory::MakeSiltingUp(int& errorCode,
                                                                 const ModuleArguments& common,
                                                                 const std::string& sectionName)
{
    auto module = std::make_unique<SiltingUpDouble>(errorCode, common, sectionName, journal, script);
    Construct("silting_up", errorCode, common.log);
    return module;
}

std::unique_ptr<SoilModule> RecordingFactory::MakeUnsaturatedZone(
    int& errorCode, const ModuleArguments& common, const std::string& sectionName,
    RiverLinks& links, int subSteps)
{
    // Gets the links by reference from the settings and the number of sub-steps from the caller.
    auto module =
        std::make_unique<SoilDouble>(errorCode, common, sectionName, links, subSteps, journal, script);
    // The name in the journal and in the script is "soil", not the name of this method, so
    // failingModule has to use that word.
    Construct("soil", errorCode, common.log);
    return module;
}

std::unique_ptr<SurfaceRoutingModule> RecordingFactory::MakeSurfaceRouting(
    int& errorCode, const ModuleArguments& common, const std::string& sectionName, int subSteps)
{
    auto module = std::make_unique<SurfaceRoutingDouble>(errorCode, common, sectionName, subSteps,
                                                         journal, script);
    Construct("surface_routing", errorCode, common.log);
    return module;
}

std::unique_ptr<IrrigationModule> RecordingFactory::MakeIrrigation(int& errorCode,
                                                                   const ModuleArguments& common,
                                                                   const std::string& sectionName)
{
    auto module = std::make_unique<IrrigationDouble>(errorCode, common, sectionName, journal, script);
    Construct("irrigation", errorCode, common.log);
    return module;
}

std::unique_ptr<GroundwaterModule> RecordingFactory::MakeGroundwater(int& errorCode,
                                                                     const ModuleArguments& common,
                                                                     const std::string& sectionName,
                                                                     int subSteps)
{
    auto module = std::make_unique<GroundwaterDouble>(errorCode, common, sectionName, subSteps,
                                                      journal, script);
    Construct("groundwater", errorCode, common.log);
    return module;
}

std::unique_ptr<RoutingModule> RecordingFactory::MakeRouting(int& errorCode,
                                                             const ModuleArguments& common,
                                                             const std::string& sectionName,
                                                             int tracerCount,
                                                             TracerInfo* tracers,
                                                             int storageReadCode)
{
    // The tracers and the storage code come from doubles made earlier, which is why routing cannot
    // be made before them.
    auto module = std::make_unique<RoutingDouble>(errorCode, common, sectionName, tracerCount,
                                                  tracers, storageReadCode, journal, script);
    Construct("routing", errorCode, common.log);
    return module;
}

std::unique_ptr<PointOutput> RecordingFactory::MakePointOutput(int& errorCode,
                                                               const ModuleArguments& common,
                                                               const std::string& sectionName,
                                                               int subSteps)
{
    // The only module double made here, besides the tracer table, that is not given the script; a
    // script can still make it fail through Construct.
    auto module =
        std::make_unique<PointOutputDouble>(errorCode, common, sectionName, subSteps, journal);
    Construct("point_output", errorCode, common.log);
    return module;
}

}  // namespace kelvotest
