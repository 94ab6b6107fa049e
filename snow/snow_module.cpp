// The snow module: construction from its section, its input grids, the grids and statistics it
// owns, the hand-overs of start-up and the release of what it made.
#include "snow/snow_module.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>

#include "framework/diagnostics_log.h"
#include "framework/fail_together.h"
#include "framework/grid_memory.h"
#include "framework/kelvo_error.h"
#include "framework/output_cells.h"
#include "framework/rank_zero.h"
#include "framework/value_range.h"
#include "setup/tables/multilayer_landuse.h"
#include "setup/tables/soil_entry.h"
#include "snow/snow_slides.h"

namespace {
// Builds the snow module, links it to other modules through setters and takes it down again.
// Construct reads the section, copies it into members, makes the statistics and binds or registers
// grids; the method number decides which of them exist. Grids are listed in the shared table
// gridMemory, and the owned flag of a SnowGrid tells whether the module must free the matrix or
// only borrows it. Of the setters, SetHeatTransfer must come before LinkLayeredSnow, and SetQgLink
// marks the module ready. With a slide method process 0 works on the whole raster, the other
// processes on their own rows.
constexpr int NoFreeGridError = 12;
constexpr double LongStepMinutes = 720.0;  // longer steps need the night temperature
// Fills the third place of RequireOneOf3Grids where there are only two candidates, so no grid may
// be registered under this name.
constexpr const char* NoName = "ungueltiger_Name";
}  // namespace

// A failure inside Construct becomes an error code instead of leaving the constructor, so the
// object is complete and its destructor frees the grids made up to then. The model rows start as
// the own rows; TakeSection may widen them.
SnowModule::SnowModule(int& errorCode, DiagnosticsLog* diagnostics, StatisticRegistry* registry,
                       int registryCapacity, const std::string& sectionName,
                       const SubModelSettings& settings)
    : SubModel(errorCode, diagnostics, sectionName, settings, 1, true)
{
    if (ModuleName.empty()) ModuleName = sectionName;
    modelFirstRow = firstRow;
    modelLastRow = lastRow;
    if (errorCode != 0 || active == 0) return;
    errorCode = CodeOfFailure([&] { Construct(registry, registryCapacity); });
}

// Does nothing after DeleteModule, because FreeGrid resets each entry it has handled.
SnowModule::~SnowModule() { ReleaseGrids(); }

// The four method groups overlap: method 7 is in all of them, method 8 only in the slide group and
// method 1 in none. They read the member method, which is 0 until TakeSection has run.
bool SnowModule::EnergyBalanceMethod() const
{
    return method == 5 || method == 6 || method == 7 || method == 11;
}

bool SnowModule::SlideMethod() const
{
    return method == 6 || method == 7 || method == 8 || method == 9 || method == 12 || method == 14;
}

bool SnowModule::DepositionIndexMethod() const
{
    return method == 7 || method == 9 || method == 10 || method == 11 || method == 13 || method == 14;
}

// Written as an exclusion, unlike the other groups: a number not listed here counts as a wind
// method, and so does 0.
bool SnowModule::WindMethod() const { return !(method == 1 || method == 8 || method == 9 || method == 10); }

// The order of the steps carries dependencies: the section must be read before its values are
// taken, and the method must be known before statistics, inputs and grids are chosen by it.
void SnowModule::Construct(StatisticRegistry* registry, int registryCapacity)
{
    if (log) *log << "file snowmod, compiled at " << __DATE__ << ", " << __TIME__ << "[end-entry]";
    elevation = gridMemory[2].grid;
    RankZones(subbasinGrid, subbasinRecords, subbasinIndex, subbasinCount, largestSubbasinCode);
    // Entry 0 of the table only tells whether it is filled; the layer count is taken from entry 1.
    // Without a filled table one layer is used, so just landuse1 is required.
    const int landuseLayers = multilayerLanduseTable && multilayerLanduseTable[0].code > 0
                                  ? multilayerLanduseTable[1].LanduseLayerCount
                                  : 1;

    ReadSnowSection(*this, log, section);
    // A warm start that reads the snow storages reads the tracers they hold too.
    tracerFileFlag = section.readgrid;
    CloseControlFile("FATAL: cannot close ");
    TakeSection();
    MakeStatistics(registry, registryCapacity);

    // Mean and half range of the yearly sine: limits of 2.5 and 1.5 give a mean of 2.0 and an
    // amplitude of 0.5, so the sine touches both limits.
    RMFmean = (section.RMFMAX + section.RMFMIN) / 2.0;
    RMFamplitude = (section.RMFMAX - section.RMFMIN) / 2.0;
    // 2 pi / 365, one full period in 365 days.
    seasonalFrequency = 0.017214206;
    seasonalPhase = -80.0;

    albedo = RequiredGrid("albedo");
    snowEvaporation = OptionalGrid("snow_evaporation");
    for (int k = 1; k <= landuseLayers; ++k)
        landuseGrids.push_back(RequiredGrid(("landuse" + std::to_string(k)).c_str()));
    ConfigureGlaciers(registry, registryCapacity);
    if (method == 4) vapourPressure = RequiredGrid("vapor_pressure");
    // A daily step of 1440 minutes needs the grid, one of exactly 720 does not.
    if (timeInterval > LongStepMinutes) nightTemperatureInput = RequiredGrid("temperature_night");

    if (SlideMethod()) {
        for (int k = 0; k < 4; ++k)
            slideFraction[k] = RequiredGrid(("slidefraction" + std::to_string(k + 1)).c_str());
        slopeAngle = RequiredGrid("slope_angle");
    }
    if (DepositionIndexMethod()) depositionIndex = RequiredGrid("deposition_index");
    if (EnergyBalanceMethod()) {
        cloudiness = RequiredGrid("cloudiness");
        surfaceTemperatureInput = OptionalGrid("surfacetemperature");
    }

    RegisterStateGrids();
    if (SlideMethod()) RegisterSlideGrids();
    // These four are made anew without looking for a registered grid, and cover only the own rows,
    // even on process 0 with a slide method.
    AddGrid(snow_fraction, "snow_fraction", section.snow, false, firstRow, lastRow, false, 0.0);
    AddGrid(rain_fraction, "rain_fraction", section.rain, false, firstRow, lastRow, false, 0.0);
    AddGrid(snowcover_outflow, "snowcover_outflow", section.outflow, false, firstRow, lastRow, false, 0.0);
    AddGrid(melt_from_snowcover, "melt_from_snowcover", section.meltOnly, false, firstRow, lastRow, false, 0.0);
    RegisterGlacierGrids();
    SetUpGlaciers();
    // Taken once the glacier grids are registered, as the state against which a share grid read
    // again later is compared.
    RememberGlacierShares();
    ConfigurePermafrost(registry, registryCapacity);

    // T0R is raised to T0, so T0R = -0.5 and T0 = 0.5 both end as 0.5. Only the member changes;
    // section.T0R keeps the value that was read.
    if (T0 > T0R) {
        if (log)
            *log << "ERROR: \n-----------------------------------------------------------------------\n"
                 << "   T0R (threshold temperature rain/snow) < T0 (threshold temperature snow melt)  \n"
                 << "   because these thresholds are contradicting each other, T0R was set to T0!                    \n"
                 << "-----------------------------------------------------------------------" << "[end-entry]";
        T0R = T0;
    }
    // Stays 0 until SetQgLink is called; DeleteModule writes the storages only when it is set.
    ready = 0;
    // Grids that are already bound are kept; the lookup runs only for a null pointer.
    if (SpinUpSwitch > 0) {
        if (!HydrologicResponseUnits) HydrologicResponseUnits = RequiredGrid("HydrologicResponseUnits");
        if (!MasterHydrologicResponseUnits)
            MasterHydrologicResponseUnits = RequiredGrid("MasterHydrologicResponseUnits");
    }
}

// Later code works on these members, which may then differ from the section, as T0R can.
void SnowModule::TakeSection()
{
    const SnowSection& s = section;
    method = s.method;
    transzone = s.transzone;
    T0R = s.T0R;
    T0 = s.T0;
    maxDepositionSlope = s.maxDepositionSlope;
    maxDepositionFactor = s.maxDepositionFactor;
    minSlideSlope = s.minSlideSlope;
    slideMassFrac = s.slideMassFrac;
    LWINcorr = s.LWINcorr;
    LWOUTcorr = s.LWOUTcorr;
    EnBalScaling = s.EnBalScaling;
    // SlideMethod reads the member method, so this test must follow its assignment above. The
    // wider row range decides the size of the state and slide grids registered later.
    if (SlideMethod() && mpiRank == 0) {
        fullRaster = true;
        modelFirstRow = 1;
        modelLastRow = nrows;
    }
}

// Collects title, output and decimals per statistic first, then makes them in that order. Method 1
// gives 8 statistics, method 7 gives 8 + 2 + 3 = 13.
void SnowModule::MakeStatistics(StatisticRegistry* registry, int registryCapacity)
{
    const SnowSection& s = section;
    struct Row {
        const char* title;
        const SnowStatisticOutput* output;
        int decimals;
    };
    std::vector<Row> rows = {
        {"snow_melt_(effective_outflow_from_snow_cover)___", &s.outflowStat, 4},
        {"snow_melt_only(effective_outflow_from_snow_cover)___", &s.meltOnlyStat, 4},
        {"snow_storage_in_mm___", &s.totalStat, 3},
        {"snow_days____", &s.snowDaysStat, 3},
        {"snow_age____", &s.snowAgeStat, 3},
        {"p_snow____", &s.snowStat, 3},
        {"p_rain____", &s.rainStat, 3},
        {"albedo____", &s.albedoStat, 3},
    };
    if (EnergyBalanceMethod()) {
        rows.push_back({"snowtemp____", &s.snowTemperatureStat, 3});
        rows.push_back({"surftemp____", &s.surfaceTemperatureStat, 3});
    }
    if (SlideMethod()) {
        rows.push_back({"input_mass____", &s.inputMassStat, 3});
        rows.push_back({"mobile_mass____", &s.mobileMassStat, 3});
        rows.push_back({"deposition____", &s.depositionStat, 3});
    }
    // Sized before the loop, so the references taken inside it stay valid.
    statistics.resize(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        Statistic& statistic = statistics[i];
        statistic.stat = MakeZoneStatistic(statistic.zones, zoneTable, zoneCount, rows[i].output->fileName,
                                           rows[i].output->code, rows[i].decimals, rows[i].title, ModuleName.c_str(),
                                           registry, registryCapacity);
        // Only the pointer is kept. The titles are string literals, so it outlives the local rows,
        // and a lookup by label must use the same text.
        statistic.title = rows[i].title;
    }
}

// Index 0 means that no entry is free, so a grid registered by this module has an index above 0;
// FreeGrid relies on that.
int SnowModule::FreeEntry()
{
    const int index = FirstFreeEntry();
    if (index == 0)
        Fatal("FATAL: no free grid left. Please contact the author to set the number of available grids to a "
              "larger number 1000",
              NoFreeGridError);
    return index;
}

// Rows and columns count from 1. Without fill the zone grid acts as a mask: 0 inside the zones,
// nodata outside, and value is ignored.
double** SnowModule::NewGrid(long first, long last, bool fill, double value)
{
    double** grid = matrix(first, last, 1, ncols, nrows);
    const GridEntry& zoneEntry = gridMemory[1];
    for (long r = first; r <= last; ++r) {
        // The requested rows can reach beyond those the zone grid holds, as on process 0 with
        // slides. The range is tested before zoneGrid[r] is touched, and rows outside it become
        // nodata.
        const bool held = zoneGrid && r >= zoneEntry.firstRow && r <= zoneEntry.lastRow && zoneGrid[r];
        for (long c = 1; c <= ncols; ++c)
            grid[r][c] = fill ? value : (held && zoneGrid[r][c] != nodata ? 0.0 : nodata);
    }
    return grid;
}

// With reuse a registered grid of the same identifier wins. It keeps its contents and its own row
// range, so first, last, fill and value have no effect then.
void SnowModule::AddGrid(SnowGrid& target, const char* identifier, const SnowGridOutput& output, bool reuse,
                         long first, long last, bool fill, double value)
{
    if (reuse) {
        const int existing = FindGrid(identifier, false);
        if (existing) {
            target = SnowGrid{gridMemory[existing].grid, existing, gridMemory[existing].firstRow,
                              gridMemory[existing].lastRow, false};
            return;
        }
    }
    // The entry is looked up before the matrix is allocated, so running out of entries leaves no
    // matrix behind.
    const int index = FreeEntry();
    target = SnowGrid{NewGrid(first, last, fill, value), index, first, last, true};
    RegisterGrid(index, output.fileName.c_str(), target.grid, nullptr, 0, identifier, output.writeCode, first, last);
}

// A grid already registered under the identifier is borrowed and the file is not read at all.
// Otherwise the file named in the output settings is read and the result registered under that
// same name.
void SnowModule::ReadStateGrid(SnowGrid& target, const char* identifier, const SnowGridOutput& output,
                               bool fullOnRankZero, double defaultValue, bool reportFills, int fillCode)
{
    const int existing = FindGrid(identifier, false);
    if (existing) {
        target = SnowGrid{gridMemory[existing].grid, existing, gridMemory[existing].firstRow,
                          gridMemory[existing].lastRow, false};
        return;
    }
    const int index = FreeEntry();
    const bool full = fullOnRankZero && mpiRank == 0;
    double** grid = nullptr;
    ReadGrid(output.fileName.c_str(), grid, fillCode, true, true, defaultValue, reportFills, fullOnRankZero, false,
             false, NonFiniteValues::Refused);
    // The bounds must be those with which the matrix was made, since FreeGrid passes them to
    // free_matrix: 1..nrows for a full grid on process 0, else the own rows.
    target = SnowGrid{grid, index, full ? 1 : firstRow, full ? nrows : lastRow, true};
    RegisterGrid(index, output.fileName.c_str(), grid, nullptr, 0, identifier, output.writeCode, target.first,
                 target.last);
}

// A snow store, a count of days or an age read at a warm start holds no negative value: a
// snow water of -500 mm would run on as a negative store. Collective.
void SnowModule::RefuseNegativeState(const SnowGrid& state, const char* identifier, const SnowGridOutput& output)
{
    RefuseStateOutside(*this, zoneGrid, output.fileName, identifier, state.grid, ValueRange::NonNegative());
}

// Uses the method and the model rows, so it must run after TakeSection. Both branches fill the
// same members, which lets later code ignore how the run was started.
void SnowModule::RegisterStateGrids()
{
    const SnowSection& s = section;
    const long mf = modelFirstRow, ml = modelLastRow;
    // Only the value 1 reads the states. Any other value takes the branch below, where registered
    // grids are reused and new grids of water, days and age start at 0 inside the zones.
    if (section.readgrid == 1) {
        // Every process reads with the same flags; process 0 keeps all rows for the slides.
        const bool full = SlideMethod();
        ReadStateGrid(snowstorage_solid, "snowstorage_solid", s.solid, full, 0.0, true);
        ReadStateGrid(snowstorage_liquid, "snowstorage_liquid", s.liquid, full, 0.0, true);
        ReadStateGrid(snow_storage_total, "snow_storage_total", s.total, full, 0.0, true);
        // Days and age are read for the own rows on process 0 too, whereas the branch below makes
        // them over the model rows.
        ReadStateGrid(days_snow, "days_snow", s.snowDays, false, 0.0, true);
        ReadStateGrid(snow_age, "snow_age", s.snowAge, false, 0.0, true);
        RefuseNegativeState(snowstorage_solid, "snowstorage_solid", s.solid);
        RefuseNegativeState(snowstorage_liquid, "snowstorage_liquid", s.liquid);
        RefuseNegativeState(snow_storage_total, "snow_storage_total", s.total);
        RefuseNegativeState(days_snow, "days_snow", s.snowDays);
        RefuseNegativeState(snow_age, "snow_age", s.snowAge);
        if (EnergyBalanceMethod()) {
            // Missing cells start at the freezing point, 273.16 K, and the fills are not reported.
            ReadStateGrid(snowtemp, "snowtemp", s.snowTemperature, false, FreezingPointKelvin, false);
            ReadStateGrid(surftemp, "surftemp", s.surfaceTemperature, false, FreezingPointKelvin, false);
        }
    } else {
        AddGrid(snowstorage_solid, "snowstorage_solid", s.solid, true, mf, ml, false, 0.0);
        AddGrid(snowstorage_liquid, "snowstorage_liquid", s.liquid, true, mf, ml, false, 0.0);
        AddGrid(snow_storage_total, "snow_storage_total", s.total, true, mf, ml, false, 0.0);
        AddGrid(days_snow, "days_snow", s.snowDays, true, mf, ml, false, 0.0);
        AddGrid(snow_age, "snow_age", s.snowAge, true, mf, ml, false, 0.0);
        if (EnergyBalanceMethod()) {
            // Filled with nodata in every cell, because a 0 would stand for a temperature of 0 K.
            AddGrid(snowtemp, "snowtemp", s.snowTemperature, true, mf, ml, true, nodata);
            AddGrid(surftemp, "surftemp", s.surfaceTemperature, true, mf, ml, true, nodata);
        }
    }
    // Made for both kinds of start, since it is not among the grids read. The section has no
    // output settings for it, so the name and the write code 0 are given here.
    if (EnergyBalanceMethod())
        AddGrid(EnergyBalance, "EnergyBalance", SnowGridOutput{"EnergyBalance", 0}, true, mf, ml, true, 0.0);
}

// Process 0 takes up to three entries here that the others do not, so the index of a later grid
// can differ between processes; the identifier is what they share.
void SnowModule::RegisterSlideGrids()
{
    if (mpiRank == 0) {
        const SnowGridOutput unnamed{"", 0};
        // Has to be asked before AddGrid, which registers the identifier and would make the answer
        // true in every case. A borrowed grid keeps its values; only one made here is computed.
        const bool existing = FindGrid("max_deposition", false) != 0;
        AddGrid(max_deposition, "max_deposition", unnamed, true, 1, nrows, false, 0.0);
        if (!existing) ComputeMaxDeposition();
        AddGrid(elev_order_row, "elev_order_row", unnamed, false, 1, nrows, false, 0.0);
        AddGrid(elev_order_col, "elev_order_col", unnamed, false, 1, nrows, false, 0.0);
        ComputeElevationOrder();
    }
    // The mass grids exist on every process, over all rows on process 0 and over the own rows
    // elsewhere.
    const long mf = modelFirstRow, ml = modelLastRow;
    AddGrid(input_mass, "input_mass", section.inputMass, false, mf, ml, false, 0.0);
    AddGrid(mobile_mass, "mobile_mass", section.mobileMass, false, mf, ml, false, 0.0);
    AddGrid(deposition, "deposition", section.deposition, false, mf, ml, false, 0.0);
}

void SnowModule::SetRadiationCorrectionGrid(double** grid)
{
    if (active) radiationCorrection = grid;
}

double** SnowModule::GetSnowStorageGrid() { return active ? snowstorage_solid.grid : nullptr; }

int SnowModule::GetMethod() { return active > 0 ? method : 0; }

// Inputs are bound on the first call only, with precipitationInput as the mark. A later call still
// changes canopyCoupling but leaves the bound grids alone.
void SnowModule::SetInputGrid(bool coupled)
{
    if (!active) return;
    canopyCoupling = coupled;
    if (!precipitationInput) FindInputGrid(coupled);
}

void SnowModule::FindInputGrid(bool coupled)
{
    // Its own order, not that of the water reaching the ground (WaterReachingGround) below it:
    // the snow cover takes what falls onto it, the throughfall of the top vegetation layer
    // when the coupled interception ran before it in the step, else the precipitation.
    precipitationInput = coupled ? gridMemory[RequireOneOf3Grids("throughfall0", "precipitation", NoName)].grid
                                 : RequiredGrid("precipitation");
    canopyUnloadInput = OptionalGrid("Snow_canopy_unload_solid");
    canopyLongwaveInput = OptionalGrid("Snow_canopy_IR_radiation");
    // The canopy's grid is named first and the general one second, here and for humidity,
    // radiation and temperature below.
    if (WindMethod()) windInput = gridMemory[RequireOneOf3Grids("Snow_canopy_wind", "wind_speed", NoName)].grid;
    if (EnergyBalanceMethod()) {
        humidityInput = gridMemory[RequireOneOf3Grids("Snow_canopy_rh", "air_humidity", NoName)].grid;
        radiationInput =
            gridMemory[RequireOneOf3Grids("Snow_canopy_rad", "AspectCorrectedGlobalRadiation", NoName)].grid;
    }
    temperatureInput =
        gridMemory[RequireOneOf4Grids("Snow_canopy_temperature", "corr_temperature", "temperature", "temperature_14")]
            .grid;
}

// Must be called before LinkLayeredSnow, which looks at this switch to decide whether to bind the
// temperature stack.
void SnowModule::SetHeatTransfer(bool soilHeatTransfer) { heatTransfer = soilHeatTransfer; }

bool SnowModule::IsHeatTransferActive() { return heatTransfer; }

bool SnowModule::IsLayeredSnowActive() { return layeredSnow; }

// Without layered snow the stack pointers are left as they are, and only the switch and the offset
// are stored. With it, each required stack must already be registered by the soil model.
void SnowModule::LinkLayeredSnow(bool layered, SoilEntry* snowProperties, double freshSnowTemperatureOffset)
{
    layeredSnow = layered;
    if (layeredSnow) {
        // Entry 0 of the soil model's snow table holds the type count and the deepest layer
        // count; snow type 1 follows it and gives the layers' thickness and dry density.
        if (snowProperties) snowLayers = SnowLayerTableFromEntry(snowProperties[1]);
        layerSolid = gridMemory[RequireGrid("SnowWaterEquivalentSolid")].stack;
        layerLiquid = gridMemory[RequireGrid("SnowWaterEquivalentLiquid")].stack;
        layerThickness = gridMemory[RequireGrid("SnowLayerThickness")].stack;
        layerDensity = gridMemory[RequireGrid("SnowDensity")].stack;
        upperIndexSnow = RequiredGrid("upperIndexSnow");
        // Left null without heat transfer; Column passes the null on, and the layer functions then
        // skip the temperatures.
        if (heatTransfer) layerTemperature = gridMemory[RequireGrid("Temperature_Stack_Snow")].stack;
    }
    freshSnowOffset = freshSnowTemperatureOffset;
}

// The stacks are indexed by row, column and level, so each pointer leads to level 0 of the cell
// and writes go into the soil model's own memory. Requires LinkLayeredSnow to have run with
// layered snow on.
SnowLayerColumn SnowModule::Column(int row, int column) const
{
    SnowLayerColumn s;
    s.solid = layerSolid[row][column];
    s.liquid = layerLiquid[row][column];
    s.thickness = layerThickness[row][column];
    s.density = layerDensity[row][column];
    s.temperature = layerTemperature ? layerTemperature[row][column] : nullptr;
    s.upperIndex = &upperIndexSnow[row][column];
    return s;
}

void SnowModule::AddToSnowLayers(int row, int column, bool glacierPart, int, double weight, double amount,
                                 double airTemperature)
{
    // Returns before Column is called, whose stack pointers are null without layered snow. The
    // leading :: below selects the free function; without it the name would mean this member.
    if (glacierPart || !layeredSnow) return;
    ::AddToSnowLayers(snowLayers, Column(row, column), weight, amount, airTemperature, freshSnowOffset);
}

void SnowModule::SetDumpOptions(bool dumpMode, bool closeAfter, bool repairAfter, long maxFiles)
{
    dumpmode = dumpMode;
    closeAfterDump = closeAfter;
    repairAfterDump = repairAfter;
    maxDumpFiles = maxFiles;
}

// Ends the linking of the module: from here on DeleteModule writes the storages.
void SnowModule::SetQgLink(double** runoff)
{
    if (!active) return;
    Qg = runoff;
    ready = 1;
}


// Frees only what the module made and just forgets a borrowed grid. The reset at the end makes a
// second call harmless.
void SnowModule::FreeGrid(SnowGrid& g)
{
    if (g.owned && g.grid) {
        // The entry is given back first, so the table does not list a matrix that is already
        // freed.
        if (g.index > 0) ReleaseGrid(g.index);
        free_matrix(g.grid, g.first, g.last, 1, ncols, nrows);
    }
    g = SnowGrid{};
}

void SnowModule::DeleteModule()
{
    // A module whose start-up ended before SetQgLink appends no storage section.
    if (active && ready) WriteStorageContent(true);
    ReleaseGrids();
    for (Statistic& s : statistics)
        if (s.stat) s.stat->Finish();
    statistics.clear();
    SubModel::DeleteModule();
}

// Each SnowGrid member has to appear in one of the two lists; one left out would keep its matrix
// and its table entry.
void SnowModule::ReleaseGrids()
{
    // Released in the reverse order of registration.
    for (SnowGrid* g : {&SnowEvaporation_onGlacier, &SnowMelt_onGlacier, &GlacierCodesOld, &GlacierizedCellsOld,
                        &EnergyBalance_onGlacier, &snowtemp_onGlacier, &surftemp_onGlacier,
                        &TotalSnowStorage_onGlacier, &LiquidSnowStorage_onGlacier, &SolidSnowStorage_onGlacier,
                        &OldGlacierMassBalance, &GlacierMassBalance})
        FreeGrid(*g);
    // Must come before firn_WE_stack is freed below: the stack has no bounds of its own and uses
    // the rows of that grid, which FreeGrid resets to 0 and -1.
    if (firnStackOwned) {
        free_3_d_matrix(firnStack, firn_WE_stack.first, firn_WE_stack.last);
        firnStack = nullptr;
        firnStackOwned = false;
    }
    for (SnowGrid* g : {&firn_WE_stack, &melt_from_ice, &melt_from_firn, &snowCoverDays, &snowFreeDays, &melt_from_snowcover, &snowcover_outflow, &rain_fraction, &snow_fraction, &deposition,
                        &mobile_mass, &input_mass, &elev_order_col, &elev_order_row, &max_deposition, &EnergyBalance,
                        &surftemp, &snowtemp, &snow_age, &days_snow, &snow_storage_total, &snowstorage_liquid,
                        &snowstorage_solid})
        FreeGrid(*g);
}
