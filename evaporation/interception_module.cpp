// The interception model: construction from "[interception_model]", its grids and
// statistics, tracer set-up and release. The time step is in interception_step.cpp.
#include "evaporation/interception_module.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>

#include "framework/fail_together.h"
#include "framework/grid_memory.h"
#include "framework/output_names.h"
#include "setup/tables/multilayer_landuse.h"

namespace {

constexpr int NoFreeGrid = 12;
constexpr int MissingEnergyBalanceGrid = 1160;
constexpr int LastGridEntry = GridMemoryTable::GridMemorySize - 2;  // 999
// The largest set, eleven canopy and four energy balance grids, started at 985 ends at 985 + 14 =
// 999, the last entry.
constexpr int LastCanopyStart = 985;  // the canopy grids need 15 entries from here
constexpr int StatisticPrecision = 99;
constexpr double MinutesPerDay = 1440.0;
constexpr double SnowFreeCanopyAlbedo = 0.2;

std::string Layered(const char* identifier, int layer)
{
    return identifier + std::to_string(layer);
}

struct CanopyGridEntry {
    CanopyGrid grid;
    const char* identifier;
    int output;  // index into the section's canopy outputs, -1 for the long wave
};

// Grids in the order of their entries, each with the section line it takes its names from.
constexpr CanopyGridEntry CanopyGrids[] = {
    {LoadGrid, "Snow_canopy_load", CanopyLoad},
    {AlbedoGrid, "Snow_canopy_albedo", CanopyAlbedo},
    {AgeGrid, "Snow_canopy_age", CanopyAge},
    {SublimationGrid, "Snow_canopy_sublim", CanopySublimation},
    {UnloadSolidGrid, "Snow_canopy_unload_solid", CanopyUnloadSolid},
    {UnloadLiquidGrid, "Snow_canopy_unload_liquid", CanopyUnloadLiquid},
    {TemperatureGrid, "Snow_canopy_temperature", SubCanopyTemperature},
    {HumidityGrid, "Snow_canopy_rh", SubCanopyHumidity},
    {RadiationGrid, "Snow_canopy_rad", SubCanopyRadiation},
    {WindGrid, "Snow_canopy_wind", SubCanopyWind},
    {LongwaveGrid, "Snow_canopy_IR_radiation", -1},
};

struct EnergyGridEntry {
    CanopyGrid grid;
    const char* identifier;
    EnergyBalanceOutput output;
    const char* label;
};

// The enum order of the grids and the order of the section outputs are independent, so each row
// pairs a grid with its own output index. Row order sets the order of registration and of the
// statistics.
constexpr EnergyGridEntry EnergyGrids[] = {
    {ResidualGrid, "Canopy_Energy_balance", EnergyBalanceResidual, "CEB_canopy_energy_balance"},
    {CanopyTemperatureGrid, "CEB_Canopy_Temperature", CanopyTemperatureOutput, "CEB_canopy_temperature"},
    {PreviousCanopyTemperatureGrid, "CEB_Canopy_Temperature_Old", PreviousCanopyTemperature,
     "CEB_canopy_temperature_old"},
    {CanopyMinusAirGrid, "CEB_DUMMY", CanopyMinusAirOutput, "CEB_dummy"},
};

// Statistics of the snow canopy in the order they are made.
struct CanopyStatisticEntry {
    CanopyGrid grid;
    const char* label;
};

// This order differs from that of CanopyGrids: age comes before albedo here. The long-wave grid
// has to stay out, because its output of -1 would index section.canopy before its start.
constexpr CanopyStatisticEntry CanopyStatistics[] = {
    {LoadGrid, "SCN_LOAD_in_mm"},
    {AgeGrid, "SCN_AGE_Number_of_time_steps_per_day"},
    {AlbedoGrid, "SCN_ALBEDO_Dimensionless"},
    {SublimationGrid, "SCN_SUBLIMATION_mm_per_time_step"},
    {UnloadSolidGrid, "SCN_SNOW_Throughfall_mm_per_time_step"},
    {UnloadLiquidGrid, "SCN_Output_rain_mm_per_time_step"},
    {TemperatureGrid, "SCN_sub-canopy_temperature"},
    {HumidityGrid, "SCN_sub-canopy_relative_humidity"},
    {RadiationGrid, "SCN_sub-canopy_shortwave_radiation"},
    {WindGrid, "SCN_sub-canopy_windspeed"},
};

}  // namespace

// Runs the set-up only when the base class reports no error and the module is active. Exceptions
// from Construct become an error code here instead of leaving the constructor, after which the
// partly built state is released.
InterceptionModule::InterceptionModule(int& errorCode, DiagnosticsLog* diagnostics,
                                       StatisticRegistry* registry, int registryCapacity,
                                       const std::string& sectionName,
                                       const SubModelSettings& settings)
    : SubModel(errorCode, diagnostics, sectionName, settings, 0, true)
{
    ModuleName = sectionName;
    if (errorCode != 0 || active == 0) return;
    errorCode = CodeOfFailure([&] { Construct(registry, registryCapacity); });
    if (errorCode == 0) return;
    // A failed module keeps nothing: no file open, no grid registered, and it is inactive.
    ReleaseAll(true);
    // With active at 0, GetMethod returns 0, InitTracers returns at once and DeleteModule does not
    // release the grids a second time.
    active = 0;
}

// Without DeleteModule (a failed construction) only the module's own memory goes; the grid
// memory may be gone already.
InterceptionModule::~InterceptionModule()
{
    // After DeleteModule this finds null grids, zero indexes and no layers, so nothing is freed
    // twice.
    ReleaseAll(false);
}

// Reads the section first, since the method decides which inputs and grids are needed.
// FindInputGrids runs before own grids are made, so an input missing there stops the set-up before
// this module has registered a grid.
void InterceptionModule::Construct(StatisticRegistry* registry, int registryCapacity)
{
    layerCount = multilayerLanduseTable && multilayerLanduseTable[0].code >= 1
                     ? multilayerLanduseTable[1].LanduseLayerCount
                     : 1;
    // One element more than there are layers: index 0 has its own storage, evaporation and
    // throughfall, and the vegetation layers count from 1. Three layers give four elements.
    layers.resize(static_cast<std::size_t>(layerCount) + 1);

    ReadInterceptionSection(*this, section);
    // A warm start that reads the interception storages reads the tracers they hold too.
    tracerFileFlag = section.readGrid;
    method = section.method;
    // Method 32 gives digit 2 with canopy snow and energy balance on; method 21 gives digit 1 with
    // canopy snow only; method 12 gives digit 2 with neither.
    evaporationDigit = method % 10;
    snowCanopy = method > 20;
    canopyEnergyBalance = method > 30;
    CloseControlFile();

    FindInputGrids();
    MakeLayerGrids(registry, registryCapacity);
    if (snowCanopy) MakeCanopyGrids(registry, registryCapacity);

    glacier = OptionalGrid("GlacierizedCells");
    if (!glacier) glacier = OptionalGrid("ice_firn");
    if (SpinUpSwitch && !HydrologicResponseUnits) {
        HydrologicResponseUnits = RequiredGrid("HydrologicResponseUnits");
        MasterHydrologicResponseUnits = RequiredGrid("MasterHydrologicResponseUnits");
    }
}

void InterceptionModule::FindInputGrids()
{
    // Sized so that the layer number serves directly as index. In the first six lists index 0
    // stays null, since the loop below fills them from 1; the two potentials are filled from 0.
    const std::size_t count = static_cast<std::size_t>(layerCount) + 1;
    for (auto* list : {&inputs.landuse, &inputs.leafAreaIndex, &inputs.coverage, &inputs.roughness,
                       &inputs.canopyResistance, &inputs.interceptionResistance,
                       &inputs.potentialTranspiration, &inputs.potentialInterceptionEvaporation})
        list->assign(count, nullptr);
    for (int k = 1; k <= layerCount; ++k) {
        inputs.landuse[k] = RequiredGrid(Layered("landuse", k));
        inputs.leafAreaIndex[k] = RequiredGrid(Layered("leaf_area_index", k));
        inputs.coverage[k] = RequiredGrid(Layered("vegetation_coverage_degree", k));
        inputs.roughness[k] = RequiredGrid(Layered("RoughnessLength", k));
        inputs.canopyResistance[k] = RequiredGrid(Layered("SurfaceCanopyResistance", k));
        inputs.interceptionResistance[k] = RequiredGrid(Layered("SurfaceIntercepResistance", k));
    }
    for (int k = 0; k <= layerCount; ++k) {
        inputs.potentialTranspiration[k] = RequiredGrid(Layered("pot_transpiration", k));
        inputs.potentialInterceptionEvaporation[k] = RequiredGrid(Layered("potential_InterceptionEvap", k));
        RequireGrid(Layered("real_transpiration", k).c_str());
    }
    // Its own order, not that of the water reaching the ground (WaterReachingGround) below it:
    // methods 1 and 2 run after the snow model and take the water leaving the snow cover; the
    // coupled methods run before the snow model and take the precipitation, which their canopy
    // snow model splits into rain and snow.
    const int input = method <= 2
                          ? RequireOneOf3Grids("snowcover_outflow", "precipitation", "ungueltiger_Name")
                          : RequireGrid("precipitation");
    inputWater = gridMemory[input].grid;

    if (snowCanopy) {
        canopyInputs.temperature =
            gridMemory[RequireOneOf3Grids("corr_temperature", "temperature", "temperature_14")].grid;
        canopyInputs.radiation = RequiredGrid("AspectCorrectedGlobalRadiation");
        canopyInputs.wind = RequiredGrid("wind_speed");
        canopyInputs.humidity = RequiredGrid("air_humidity");
        canopyInputs.cloudiness = RequiredGrid("cloudiness");
        // Number of steps per day, cut to a whole number: 60 minutes give 24 grids, 7 minutes give
        // 205. A step of 2880 minutes gives 0, which GridStack raises to 1.
        dailyTemperatures = std::make_unique<GridStack>(static_cast<int>(MinutesPerDay / timeInterval),
                                                        firstRow, lastRow, nrows, ncols);
    }
    if (canopyEnergyBalance) {
        const auto require = [this](const char* identifier, const char* message) {
            const int index = FindGrid(identifier, false);
            if (!index) Fatal(message, MissingEnergyBalanceGrid);
            return gridMemory[index].grid;
        };
        canopyInputs.groundAlbedo =
            require("albedo",
                    "FATAL: Albedo not available in advanced snow interception model with canopy "
                    "energy balance (should be available when an extended snow model is used)");
        canopyInputs.snowStorageTotal =
            require("snow_storage_total",
                    "FATAL: total snow storage not available in advanced snow interception model with canopy "
                    "energy balance (use any snow model to have this grid been created for you)");
        canopyInputs.surfaceTemperature =
            require("surftemp",
                    "FATAL: snow surface temperatur not available in advanced snow interception "
                    "model with canopy energy balance (in snow model, an energy balance approach "
                    "should be used)");
    }
    elevation = RequiredGrid("[elevation_model]");
    capacityGrid = OptionalGrid("interception_capacity");
}

int InterceptionModule::FirstFreeEntry() const
{
    // Entry 0 is passed over because index 0 stands for no grid. An entry is free while its
    // identifier is null, and a full table gives LastGridEntry + 1, which the callers test for.
    int index = 1;
    while (index <= LastGridEntry && gridMemory[index].identifier) ++index;
    return index;
}

// Shared by the layer and canopy grids. It fills target step by step, so that after a failure part
// way ReleaseOwnGrid can free whatever is already set.
void InterceptionModule::MakeGrid(InterceptionGrid& target, const std::string& identifier,
                                  const InterceptionOutput& output, bool readFromFile,
                                  double startValue, const char* label, StatisticRegistry* registry,
                                  int registryCapacity)
{
    // Past the last entry the registration refuses entry 1000 with its own message.
    const int index = std::min(FirstFreeEntry(), LastGridEntry + 1);
    target.fileName = output.gridFile;
    target.writeCode = output.writeCode;
    if (readFromFile) {
        // The reader makes the grid of the own rows (rank 0 reads every row of the file first).
        target.grid = nullptr;
        ReadGrid(target.fileName.c_str(), target.grid, 0, true, true, 0.0, false, false, false, false,
                 NonFiniteValues::Refused);
    } else {
        target.grid = matrix(firstRow, lastRow, 1, ncols, nrows);
        // Cells outside the zones get nodata rather than startValue, so the grid carries the same
        // mask as zoneGrid.
        for (long r = firstRow; r <= lastRow; ++r)
            for (int c = 1; c <= ncols; ++c)
                target.grid[r][c] = zoneGrid[r][c] == nodata ? nodata : startValue;
    }
    RegisterGrid(index, target.fileName.c_str(), target.grid, nullptr, 1, identifier.c_str(),
                 target.writeCode, firstRow, lastRow);
    // Stored only after the registration has returned: if that throws, index stays 0 and the
    // clean-up frees the grid without releasing an entry it does not hold.
    target.index = index;
    if (!label) return;
    target.statistic = MakeZoneStatistic(target.zones, zoneTable, zoneCount, output.statisticsFile,
                                         output.statisticsCode, StatisticPrecision, label, ModuleName.c_str(),
                                         registry, registryCapacity);
}

void InterceptionModule::MakeLayerGrids(StatisticRegistry* registry, int registryCapacity)
{
    // Stops early when no entry is left at all. The loop needs three entries per index, for
    // example 12 for three layers, and a later shortage is left to the registration in MakeGrid.
    if (FirstFreeEntry() > LastGridEntry)
        Fatal("FATAL: no free grid left" + std::to_string(LastGridEntry + 1), NoFreeGrid);
    const bool read = section.readGrid == 1;
    for (int k = 0; k <= layerCount; ++k) {
        // Copies, because the file names are changed per layer; editing the section itself would
        // build each layer's name on that of the layer before. Index 0 keeps the names as read.
        InterceptionOutput storage = section.storage, evaporation = section.evaporation,
                           throughfall = section.throughfall;
        if (k >= 1) {
            for (InterceptionOutput* output : {&storage, &evaporation, &throughfall}) {
                output->gridFile = output_names::LayerFileName(output->gridFile, k);
                output->statisticsFile = output_names::LayerFileName(output->statisticsFile, k);
            }
        }
        const std::string number = std::to_string(k) + "_";
        Layer& layer = layers[k];
        // Storage comes first and is the only one of the three that a warm start reads;
        // evaporation and throughfall are amounts per step and start at 0.
        MakeGrid(layer.storage, Layered("interception_storage", k), storage, read, 0.0,
                 ("interception_storage_in_mm_layer_" + number).c_str(), registry, registryCapacity);
        // Intercepted water read at a warm start is not negative. More than the day's capacity
        // can be held (the leaf area of the day before was larger): the step lets it drip through.
        if (read)
            RefuseStateOutside(*this, zoneGrid, storage.gridFile, Layered("interception_storage", k),
                               layer.storage.grid, ValueRange::NonNegative());
        MakeGrid(layer.evaporation, Layered("interception_evaporation", k), evaporation, false, 0.0,
                 ("interception_evaporation_in_mm_layer_" + number).c_str(), registry, registryCapacity);
        MakeGrid(layer.throughfall, Layered("throughfall", k), throughfall, false, 0.0,
                 ("throughfall_in_mm_layer_" + number).c_str(), registry, registryCapacity);
    }
}

void InterceptionModule::MakeCanopyGrids(StatisticRegistry* registry, int registryCapacity)
{
    // The limit allows for all 15 grids even with methods 21 and 22, which make 11. A first free
    // entry of 985 still passes, 986 is refused.
    if (FirstFreeEntry() > LastCanopyStart)
        Fatal("FATAL: no free grid left" + std::to_string(LastGridEntry + 1), NoFreeGrid);
    const bool read = section.readGrid == 1;
    // Grids first, statistics afterwards in their own order.
    for (const CanopyGridEntry& entry : CanopyGrids) {
        InterceptionOutput output;
        if (entry.output >= 0)
            output = section.canopy[entry.output];
        else
            output.gridFile = "SCN_IR";
        // Only load, albedo and age carry over from an earlier run. The other grids of this table
        // start at 0 even when readGrid is 1.
        const bool state = entry.grid == LoadGrid || entry.grid == AlbedoGrid || entry.grid == AgeGrid;
        // A cold start gives the albedo 0.2, the value of a canopy without snow, and the other
        // grids 0.
        MakeGrid(canopyGrids[entry.grid], entry.identifier, output, read && state,
                 entry.grid == AlbedoGrid ? SnowFreeCanopyAlbedo : 0.0, nullptr, registry, registryCapacity);
        // A snow load and an age are not negative, an albedo lies within 0..1.
        if (read && state)
            RefuseStateOutside(*this, zoneGrid, output.gridFile, entry.identifier, canopyGrids[entry.grid].grid,
                               entry.grid == AlbedoGrid ? ValueRange::Fraction() : ValueRange::NonNegative());
    }
    if (canopyEnergyBalance)
        for (const EnergyGridEntry& entry : EnergyGrids)
            MakeGrid(canopyGrids[entry.grid], entry.identifier, section.energyBalance[entry.output],
                     read && entry.grid == PreviousCanopyTemperatureGrid, 0.0, nullptr, registry,
                     registryCapacity);

    const auto makeStatistic = [&](CanopyGrid which, const InterceptionOutput& output, const char* label) {
        InterceptionGrid& target = canopyGrids[which];
        target.statistic = MakeZoneStatistic(target.zones, zoneTable, zoneCount, output.statisticsFile,
                                             output.statisticsCode, StatisticPrecision, label, ModuleName.c_str(),
                                             registry, registryCapacity);
    };
    for (const CanopyStatisticEntry& entry : CanopyStatistics) {
        int output = 0;
        // Finds the section output of the grid by searching CanopyGrids, so the pairing is written
        // down once. AgeGrid, for example, leads to CanopyAge. A grid missing from that table
        // would fall back to output 0.
        for (const CanopyGridEntry& grid : CanopyGrids)
            if (grid.grid == entry.grid) output = grid.output;
        makeStatistic(entry.grid, section.canopy[output], entry.label);
    }
    if (canopyEnergyBalance)
        for (const EnergyGridEntry& entry : EnergyGrids)
            makeStatistic(entry.grid, section.energyBalance[entry.output], entry.label);
}

// The activity check matters after a failed construction, when method may already hold the number
// read from the section.
int InterceptionModule::GetMethod()
{
    return active > 0 ? method : 0;
}

// The base set-up has to succeed first, as the loop below relies on the statisticItems of the base
// class. An inactive module reports 0 and does nothing.
void InterceptionModule::InitTracers(int& errorCode, int count, TracerInfo* tracerTable,
                                     StatisticRegistry* registry, int registryCapacity)
{
    errorCode = 0;
    if (active == 0) return;
    SubModel::InitTracers(errorCode, count, tracerTable, registry, registryCapacity);
    if (errorCode != 0) return;
    errorCode = CodeOfFailure([&] {
        // Tracers count from 1 in the items and in the grid names. For tracer 2 the names tried
        // are concflux_tracer_2_snow_model, concflux_tracer_2_irrigation and
        // concflux_tracer_2_input.
        for (int i = 1; i <= statisticItemCount; ++i) {
            char names[3][64];
            const char* sources[3] = {"snow_model", "irrigation", "input"};
            for (int s = 0; s < 3; ++s)
                std::snprintf(names[s], sizeof names[s], "concflux_tracer_%1d_%s", i, sources[s]);
            statisticItems[i].inputFluxGrid =
                gridMemory[RequireOneOf3Grids(names[0], names[1], names[2])].grid;
        }
    });
}

void InterceptionModule::FreeStatisticItems()
{
    if (active > 0) SubModel::FreeStatisticItems();
}

// The order matters: the statistic goes before the zones it borrows. Setting the grid to null and
// the index to 0 makes a second call on the same target do nothing.
void InterceptionModule::ReleaseOwnGrid(InterceptionGrid& target, bool releaseEntry)
{
    // Finishing is left out when the entries are not released, so the destructor's pass drops a
    // statistic without its final work.
    if (target.statistic && releaseEntry) target.statistic->Finish();
    target.statistic.reset();
    std::vector<ZoneRecord>().swap(target.zones);
    if (target.grid) free_matrix(target.grid, firstRow, lastRow, 1, ncols, nrows);
    target.grid = nullptr;
    if (target.index > 0 && releaseEntry) ReleaseGrid(target.index);
    target.index = 0;
}

// Works on partly built state too: canopy grids not yet made have null pointers and index 0, and
// layers may be empty. Clearing layers at the end leaves a later call nothing to visit there.
void InterceptionModule::ReleaseAll(bool releaseEntries)
{
    dailyTemperatures.reset();
    for (InterceptionGrid& grid : canopyGrids) ReleaseOwnGrid(grid, releaseEntries);
    for (Layer& layer : layers) {
        ReleaseOwnGrid(layer.throughfall, releaseEntries);
        ReleaseOwnGrid(layer.evaporation, releaseEntries);
        ReleaseOwnGrid(layer.storage, releaseEntries);
    }
    layers.clear();
}

void InterceptionModule::DeleteModule()
{
    // Own grids go before the base class part, and only if the module is active, as a failed one
    // has released them in the constructor. The base call runs in either case.
    if (active > 0) ReleaseAll(true);
    SubModel::DeleteModule();
}
