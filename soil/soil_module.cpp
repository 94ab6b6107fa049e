// The soil model object: construction in the order of its set-up, the hand-overs of the
// run's initialisation and the exchange arrays.
#include "soil/soil_module.h"

#include <cmath>
#include <cstdio>
#include <exception>

#include "framework/diagnostics_log.h"
#include "framework/grid_memory.h"
#include "framework/kelvo_error.h"
#include "framework/text_helpers.h"
#include "framework/water_reaching_ground.h"
#include "setup/tables/landuse_entry.h"
#include "setup/tables/multilayer_landuse.h"
#include "setup/tables/soil_entry.h"

namespace {
// Failure code of the runoff getters while their pointer list is empty or its first entry is null.
constexpr int ArraysMissing = 57;

}  // namespace

SoilModule::SoilModule(int& errorCode, DiagnosticsLog* diagnostics,
                       StatisticRegistry* registry, int registryCapacity,
                       const std::string& sectionName,
                       const SubModelSettings& settings, LinkCellTable& sendLists,
                       LinkCellTable& receiveLists, std::vector<RiverLink>& links,
                       int subSteps)
    : SubModel(errorCode, diagnostics, sectionName, settings, subSteps, true),
      irrigationTable(settings.irrigationTable),
      linkCellsByLinkOwner(&sendLists),
      linkCellsByRegionRank(&receiveLists),
      riverLinks(&links)
{
    // The name is set before the return below, so an inactive module still has one.
    if (ModuleName.empty()) ModuleName = sectionName;
    // An inactive module or a failed base set-up skips Construct: the members keep their defaults,
    // and the exchange getters return null.
    if (errorCode != 0 || active == 0) return;
    floatingPointState = 0;
    // Failures inside Construct end up as a number in errorCode; every step after the failing one
    // is then left undone.
    errorCode = CodeOfFailure([&] { Construct(registry, registryCapacity); });
}

SoilModule::~SoilModule()
{
    // Some statistics depend on a switch, as drainage and ponding do, so an entry may have no stat
    // and is passed over.
    for (SoilStatistic* s : {&statistics.groundwaterLevel, &statistics.recharge, &statistics.SB1,
                             &statistics.SB2, &statistics.root, &statistics.infiltrationExcess,
                             &statistics.directflow, &statistics.interflow, &statistics.baseflow,
                             &statistics.runoff, &statistics.macropore, &statistics.infiltration,
                             &statistics.substeps, &statistics.thawDepth, &statistics.drainage,
                             &statistics.ponding, &statistics.glacierResizing, &statistics.riverInfiltration,
                             &statistics.riverExfiltration})
        if (s->stat) s->stat->Finish();
    // The row pointers are put back before the grids are released, because the mapping lets the
    // row before the first own row point into row 0.
    UnmapRow0FromLoop();
    ReleaseGrids();
}

void SoilModule::Construct(StatisticRegistry* registry, int registryCapacity)
{
    if (log)
        *log << "file unsatzon.cpp, compiled at " << __DATE__ << ", " << __TIME__
             << "[end-entry]";
    // The count is taken from entry 1 of the table and holds for every land use; entry 0 only
    // tells whether the table has entries. Without any, there is one vegetation layer.
    V = multilayerLanduseTable && multilayerLanduseTable[0].code > 0
            ? multilayerLanduseTable[1].LanduseLayerCount
            : 1;
    // The zones come first because ReadSections passes their count, codes and index on to the
    // section reader.
    RankZones(soilZoneGrid, soilZones, soilZoneIndex, subbasinCount, largestZoneCode);
    ReadSections();
    LookUpGrids();
    MakeStatistics(registry, registryCapacity);
    // L is the largest layer count of all soil types, since the stacks have the same number of
    // levels in every cell. Types with 20, 30 and 25 layers give L = 30, which entry 0 of the
    // table then carries for other readers. Without a soil table L stays 0.
    L = 0;
    const int soilTypes = soilTable ? soilTable[0].code : 0;
    for (int t = 1; t <= soilTypes; ++t) L = std::max(L, soilTable[t].LayerCount);
    if (soilTable) soilTable[0].LayerCount = L;
    CheckSoilTypes();
    MakeDryStressThetas();
    // Finds the first entry without an identifier, starting at 1 because entry 0 is not used here.
    // If 1 to GridMemorySize - 2 are all taken, the loop ends at GridMemorySize - 1, which the
    // check below turns into failure 12. The registrations that follow need this slot.
    nextSlot = 1;
    while (nextSlot <= GridMemoryTable::GridMemorySize - 2 && gridMemory[nextSlot].identifier) ++nextSlot;
    if (nextSlot > GridMemoryTable::GridMemorySize - 2)
        Fatal("FATAL: no more free grids in memeory, (max. 1000)!", 12);
    RegisterStateGrids();
    RegisterOtherGrids();
    if (parameters.drainageSwitch == 1)
        MakeStatistic(statistics.drainage, parameters.statistics[StatQDRAIN], 5,
                      "drainage discharge [mm per zone] (QDRAIN)", registry, registryCapacity);
    if (parameters.pondSwitch == 1)
        MakeStatistic(statistics.ponding, parameters.statistics[StatPOND], 5,
                      "ponding water storage content [mm per zone]  ", registry, registryCapacity);
    InitLakes("[lake_model]");
    if (OwnsControlPoint()) SetUpControlPoint();
    BuildOptionTag();
    // The soil table is completed first, as the heat tables are made from its entries.
    if (IsHeatTransferActive()) {
        CompleteSoilTableForHeat();
        MakeHeatTables();
    }
    SetUpGlaciers(registry, registryCapacity);
    StartOfRunWater();
    // Both the spin-up switch and the list are needed; only then are the two unit grids required,
    // and a grid already linked is kept.
    useHRUs = SpinUpSwitch != 0 && HRUList;
    if (useHRUs) {
        if (!HydrologicResponseUnits) HydrologicResponseUnits = RequiredGrid("HydrologicResponseUnits");
        if (!MasterHydrologicResponseUnits)
            MasterHydrologicResponseUnits = RequiredGrid("MasterHydrologicResponseUnits");
    }
    if (ReadLayeredSnowModel() > 0) {
        ReadLayeredSnowProperties();
        InitLayeredSnow();
    }
}

void SoilModule::MakeDryStressThetas()
{
    // The position in the list is the land use code: position 0 holds the default suction for
    // cells without a table entry, position u that of land use u. Three land uses thus give four
    // suctions.
    std::vector<double> suctions{RootZoneDemand{}.HReduDry};
    const int uses = landuseTable ? landuseTable[0].GetCode() : 0;
    for (int u = 1; u <= uses; ++u) suctions.push_back(landuseTable[u].GetHReduDry());
    dryStress = DryStressThetas(soilTable, soilTable ? soilTable[0].code : 0, suctions);
}

void SoilModule::ReadSections()
{
    SubbasinZones zones;
    zones.count = subbasinCount;
    zones.indexOfCode = soilZoneIndex.data();
    zones.largestCode = largestZoneCode;
    // The zone records count from 1, so the first code is that of record 1, or 0 without
    // subbasins.
    zones.firstCode = subbasinCount > 0 ? static_cast<int>(soilZones[1].zoneCode) : 0;
    ReadSoilSection(*this, zones, parameters);
    for (std::string& name : parameters.pointFiles) {
        // copy writes no terminator and takes at most MaxFileNameLength characters; the zeroed
        // extra element ends the string. Longer names are cut.
        char buffer[MaxFileNameLength + 1] = {};
        name.copy(buffer, MaxFileNameLength);
        PrependDefaultPath(this, DefaultOutputDirectory, buffer);
        name = buffer;
    }
    // The rank keeps the processes from sharing one file: "storage" becomes "storage_2" on process
    // 2.
    storageFileName = parameters.storageFileName + "_" + std::to_string(mpiRank);

    // Closes the control file if it is open and opens it again, so that reading restarts at the
    // top and the optional sections need not follow each other in a fixed order.
    auto reopen = [this] {
        if (ControlFile && std::fclose(ControlFile) != 0) {
            // The stream is gone even when fclose fails, so the pointer is cleared before the
            // failure is raised and nothing can close it twice.
            ControlFile = nullptr;
            Fatal("FATAL: control file \"" + ControlFileName + "\" cannot be closed", 11);
        }
        ControlFile = nullptr;
        OpenControlFile("FATAL: error opening ");
    };
    reopen();
    if (FindSection("[heat_transfer]", false)) ReadHeatTransferSection(*this, heat);
    if (heat.heatSwitch > 0 && !heat.temperatureFile.empty()) {
        char buffer[MaxFileNameLength + 1] = {};
        heat.temperatureFile.copy(buffer, MaxFileNameLength);
        PrependDefaultPath(this, DefaultOutputDirectory, buffer);
        heat.temperatureFile = buffer;
    }
    reopen();
    if (FindSection("[unsatzon_tuning]", false)) ReadTuningSection(*this, tuning);
    CloseControlFile();

    // The permafrost grids count only without heat transfer, and only when all three exist;
    // otherwise reducedKsat keeps its default and the section is not read.
    if (heat.heatSwitch == 0 && FindGrid("PermafrostThawDepth", false) && FindGrid("SnowFreeDaysGrid", false) &&
        FindGrid("ThawCoeffPermaFrost", false)) {
        inputs.permafrostThawDepth = OptionalGrid("PermafrostThawDepth");
        OpenControlFile("FATAL: error opening ");
        FindSection("[permafrost]", true);
        reducedKsat = ReadPermafrostSection(*this);
        CloseControlFile();
    }
}

// Runs after the grids are registered, because the irrigation part depends on a grid being there.
void SoilModule::BuildOptionTag()
{
    optionTag.clear();
    if (flowTimesFound) optionTag += "+ft,";
    if (grids.irrigationAmounts.grid) optionTag += "+ir,";
    if (parameters.surfaceWaterMode == 1) optionTag += "+srf1";
    if (parameters.surfaceWaterMode >= 2) optionTag += "+srf2,";
    if (parameters.drainageSwitch == 1) optionTag += "+dr,";
    if (parameters.claySwitch == 1) optionTag += "+cl,";
    if (parameters.pondSwitch == 1) optionTag += "+po,";
    // The longest combination, with "+srf2,", has 26 characters, so the limit of 30 matters only
    // once further parts are added.
    if (optionTag.size() > 30) optionTag.resize(30);
}

// The grid value is used directly as the table index, so callers pass only cells with a valid soil
// type; entry 0 holds the table's counts, not a soil.
const SoilEntry& SoilModule::SoilType(int r, int c) const
{
    return soilTable[static_cast<int>(inputs.soilTypes[r][c])];
}

void SoilModule::FindInputGrid(bool coupled)
{
    // The first call decides: a later one with another value of coupled changes nothing.
    if (inputs.inputWater) return;
    inputs.inputWater = WaterReachingGround(*this, coupled).grid;
}

void SoilModule::SetInputGrid(int coupled)
{
    if (active) FindInputGrid(coupled != 0);
}

void SoilModule::SetDumpOptions(bool mode, bool closeAfter, bool repairAfter, long maximum)
{
    dump.dumpMode = mode;
    dump.closeAfterDump = closeAfter;
    dump.repairAfterDump = repairAfter;
    dump.maxDumpFiles = maximum;
    dump.rank = mpiRank;
    dump.log = log;
    dump.moduleName = ModuleName;
}

bool SoilModule::IsHeatTransferActive() { return heat.heatSwitch > 0; }

bool SoilModule::IsLayeredSnowActive() { return layeredSnow.layeredSnowSwitch > 0; }

// The pointer leads into the module's own vector and holds only until that vector is resized or
// the module is destroyed.
SoilEntry* SoilModule::GetSnowPropertiesTable()
{
    return IsLayeredSnowActive() && !snowProperties.empty() ? snowProperties.data() : nullptr;
}

double SoilModule::GetTOffsetFreshSnow() { return layeredSnow.dTOffsetFreshSnow; }

int SoilModule::GetStorageReadCode() { return parameters.storageReadCode; }

// Separates two cases for the caller: an inactive module gives null, while an active one whose
// arrays InitTracers has not yet made fails. Only entry 0, the first tracer index, is tested for
// null.
double** SoilModule::ExchangeArray(std::vector<double*>& array, const char* name)
{
    if (!active) return nullptr;
    if (array.empty())
        Fatal(std::string("FATAL: ") + name + " not initialized (may be, tracer module not linked? -> "
                                              "programmers error!)",
              ArraysMissing);
    if (!array[0])
        Fatal(std::string("FATAL: ") + name + "[0] not initialized (may be, tracer module not linked? -> "
                                              "programmers error!)",
              ArraysMissing);
    return array.data();
}

double** SoilModule::GetQBb() { return ExchangeArray(QBb, "QBb"); }

double** SoilModule::GetQD() { return ExchangeArray(QD, "QD"); }

double** SoilModule::GetQI() { return ExchangeArray(QI, "QI"); }

double** SoilModule::GetQg() { return ExchangeArray(Qg, "Qg"); }

double* SoilModule::GetKelsqd() { return active ? parameters.subbasins.kelsqd.data() : nullptr; }

double* SoilModule::GetKelsqi() { return active ? parameters.subbasins.kelsqi.data() : nullptr; }

RiverflowTableEntry* SoilModule::GetRiverflowTable()
{
    // An empty table gives null rather than the data pointer of an empty vector, so callers can
    // test for it.
    return active && !riverflow_table.empty() ? riverflow_table.data() : nullptr;
}

const char* SoilModule::GetStorageFileName() { return active ? storageFileName.c_str() : nullptr; }

void SoilModule::SetRunoffPassThrough(int passThrough) { runoffPassThrough = passThrough != 0; }



