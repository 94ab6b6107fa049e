// The snow module's configuration beside "[snow_model]": glaciers ("[ice_firn]", the glacier
// grids and statistics, the firn column and the subbasin records), the permafrost grids and
// "[permafrost]", and the lake switch of "[lake_model]".
#include <algorithm>
#include <cstdio>
#include <string>

#include "framework/diagnostics_log.h"
#include "framework/fail_together.h"
#include "framework/grid_memory.h"
#include "framework/rank_zero.h"
#include "framework/value_range.h"
#include "setup/grid_value_ranges.h"
#include "snow/glacier/glacier_section_reader.h"
#include "snow/snow_module.h"

namespace {
// Reads the glacier, permafrost and lake settings from the control file and prepares the grids,
// statistics and subbasin records they call for. For glaciers the order matters: configuration
// chooses the method and finds the fraction and code grids, grid registration then uses the
// method, row range and firn level count left behind, and the glacier table is built last, on
// process 0, through pointers to those grids. A missing glacierFraction or a static method cuts
// the later stages short. Settings the run cannot work with end in Fatal with an error code.
constexpr int PermafrostMethodError = 80;
constexpr int GlacierError = 80;
constexpr int MissingGridError = 33;
constexpr int LakeGridError = 28;
constexpr int TextCapacity = 1201;
constexpr int WrongLevelCount = 13;  // a state stack of a warm start with other levels

// True only if the grid exists and its stored rows span 1 to nrows; an entry that holds just one
// process's block of rows fails.
bool HoldsAllRows(const GridEntry& entry, long nrows)
{
    return entry.grid && entry.firstRow <= 1 && entry.lastRow >= nrows;
}
}  // namespace

// Returns before glacierFraction is assigned when neither glacier grid exists;
// RegisterGlacierGrids and SetUpGlaciers test that pointer to decide whether there is anything to
// do.
void SnowModule::ConfigureGlaciers(StatisticRegistry* registry, int registryCapacity)
{
    if (!FindGrid("ice_firn", false) && !FindGrid("GlacierizedCells", false)) return;
    OpenControlFile("FATAL: error opening ");
    FindSection("[ice_firn]", true);
    GlacierSection s;
    // The method comes first because it decides which grids are required: ice_firn for the static
    // methods, GlacierizedCells and GlacierCodes for the dynamic ones.
    ReadGlacierMethod(*this, s);
    glacierMethod = s.method;
    const bool dynamic = DynamicGlacierMethod(glacierMethod);
    // The grids are looked up, and the glacier codes checked, before the rest of the section.
    glacier.debris = OptionalGrid("debris_on_glaciers");
    if (!dynamic) {
        glacierFraction = RequiredGrid("ice_firn");
    } else {
        // Dynamic glaciers grow and exchange codes across row borders, so process 0 takes rows 1
        // to nrows. RegisterGlacierGrids sizes the state grids from modelFirstRow and
        // modelLastRow, so both must be set before it runs.
        fullRaster = true;
        if (mpiRank == 0) {
            modelFirstRow = 1;
            modelLastRow = nrows;
        }
        const int fractionIndex = RequireGrid("GlacierizedCells");
        const int codeIndex = RequireGrid("GlacierCodes");
        glacierFraction = gridMemory[fractionIndex].grid;
        GlacierCodes = gridMemory[codeIndex].grid;
        const std::string codeFile = gridMemory[codeIndex].fileName.value_or("");
        // The check reads rows 1 to nrows of several grids, which are required to be complete on
        // process 0 only.
        OnRankZero(mpiRank, mpiSize, [&] { CheckGlacierCodes(fractionIndex, codeIndex, codeFile); });
    }

    ReadGlacierSection(*this, log, s);
    CloseControlFile("FATAL: cannot close ");
    // One element more than there are subbasins: subbasins use 1 to subbasinCount, and element 0
    // stands for cells without a known subbasin. Its stored outflows are set to 0 below, so the
    // initial values do not reach it.
    const std::size_t n = static_cast<std::size_t>(subbasinCount) + 1;
    for (std::vector<double>* v : {&iceMeltInput, &firnMeltInput, &glacierSnowMeltInput}) v->assign(n, 0.0);
    Qice_slr.assign(n, s.initialIce);
    Qfirn_slr.assign(n, s.initialFirn);
    Qsnow_slr.assign(n, s.initialSnow);
    Qice_slr[0] = Qfirn_slr[0] = Qsnow_slr[0] = 0.0;
    DDFice = s.DDFice;
    DDFfirn = s.DDFfirn;
    DDFsnow = s.DDFsnow;
    MF = s.MF;
    Aice_min = s.Aice_min;
    Aice_max = s.Aice_max;
    Asnow_min = s.Asnow_min;
    Asnow_max = s.Asnow_max;
    kice_els = s.kice_els;
    kfirn_els = s.kfirn_els;
    ksnow_els = s.ksnow_els;
    glacierOutputs = s.outputs;
    glacierReadGrid = s.readGrid;
    firn_levels = s.firn_levels;
    firn_base = s.firn_base;
    deltafirnper100m = s.deltafirnper100m;
    GMBEvalDay = s.GMBEvalDay;
    GMBEvalMonth = s.GMBEvalMonth;
    VAscaling = s.VAscaling;
    VAexponent = s.VAexponent;
    numElevBands = s.numElevBands;
    extraWeightFactorBand0 = s.extraWeightFactorBand0;
    debrisScaling = s.debrisScaling;
    maxSnowPackToCreateGlacier = s.maxSnowPackToCreateGlacier;
    relSizeNewGlacier = s.relSizeNewGlacier;

    // The entry is appended before the statistic is made, because MakeZoneStatistic is handed the
    // zones member of the stored entry and not that of a temporary.
    const auto subbasinStatistic = [&](const SnowStatisticOutput& o, int decimals, const char* title) {
        statistics.emplace_back();
        Statistic& st = statistics.back();
        st.stat = MakeZoneStatistic(st.zones, subbasinRecords.data(), subbasinCount, o.fileName, o.code,
                                    decimals, title, ModuleName.c_str(), registry, registryCapacity);
        st.title = title;
    };
    subbasinStatistic(s.firnStat, 5, "glacier_melt_from_firn_areas__");
    subbasinStatistic(s.iceStat, 5, "glacier_melt_from_ice_areas__");
    subbasinStatistic(s.snowOnIceStat, 5, "snow_melt_from_ice_areas__");
    subbasinStatistic(s.totalStat, 5, "glacier_melt_total(firn+ice)__");
    // Unlike the four statistics before it, this one is built on the zone table of the module and
    // not on the subbasin records.
    statistics.emplace_back();
    Statistic& withoutGlaciers = statistics.back();
    withoutGlaciers.stat = MakeZoneStatistic(
        withoutGlaciers.zones, zoneTable, zoneCount, s.withoutGlacierStat.fileName, s.withoutGlacierStat.code,
        3, "snow_storage_in_mm_WITHOUT_GLACIERS_", ModuleName.c_str(), registry, registryCapacity);
    withoutGlaciers.title = "snow_storage_in_mm_WITHOUT_GLACIERS_";

    // Half the sum and half the difference of the limits: a minimum of 2 and a maximum of 6 give
    // mean 4 and amplitude 2, so mean minus and plus amplitude return the two limits.
    AsnowMean = (Asnow_max + Asnow_min) / 2.0;
    AsnowAmplitude = (Asnow_max - Asnow_min) / 2.0;
    AiceMean = (Aice_max + Aice_min) / 2.0;
    AiceAmplitude = (Aice_max - Aice_min) / 2.0;
    // These methods add a radiation term to the melt factor, so they cannot run without a
    // radiation grid. global_radiation is preferred, and Ieff_max is looked up only when it is
    // absent. The degree-day methods 1 and 11 skip the lookup.
    if (glacierMethod == 2 || glacierMethod == 12 || glacierMethod == 13) {
        glacier.radiation = OptionalGrid("global_radiation");
        if (!glacier.radiation) glacier.radiation = OptionalGrid("Ieff_max");
        if (!glacier.radiation)
            Fatal("FATAL: " + ModuleName + ": glacier method " + std::to_string(glacierMethod) +
                      " needs the grid global_radiation or Ieff_max",
                  MissingGridError);
    }

    // Every process sizes and clears the records first; process 0 then counts the cells, and the
    // broadcast gives the others its result.
    glacierSubbasins.assign(static_cast<std::size_t>(subbasinCount) + 1, GlacierSubbasinRecord{});
    OnRankZero(mpiRank, mpiSize, [&] { CountGlacierSubbasins(); });
    BroadcastGlacierSubbasins(glacierSubbasins);

    // The firn stack and mass balance exist only for dynamic methods. Their statistics are
    // appended last, so the five above are added in the same order whatever the method.
    if (dynamic) {
        subbasinStatistic(s.firnStackStat, 4, "WE_in_firn_[mm_per_subbasin]");
        subbasinStatistic(s.balanceStat, 5, "glacier_mass_balance_[mm_per_subbasin]");
        subbasinStatistic(s.balanceGlacierStat, 5, "glacier_mass_balance_[mm_GlacierPartOfSubbasin]");
    }
}

// Stops the run unless the full grids are on process 0, each glacierized catchment cell has a code
// other than nodata, and at least one glacierized cell and one usable code exist. The row test
// must come first, as the loops below read every row from 1 to nrows.
void SnowModule::CheckGlacierCodes(int fractionIndex, int codeIndex, const std::string& codeFile)
{
    // An index of 0 means the grid was not found; the condition below tests it before using it on
    // gridMemory.
    const int subbasinIndexEntry = FindGrid("zonegrid_soilmodel", false);
    if (!HoldsAllRows(gridMemory[fractionIndex], nrows) || !HoldsAllRows(gridMemory[codeIndex], nrows) ||
        !subbasinIndexEntry || !HoldsAllRows(gridMemory[subbasinIndexEntry], nrows) ||
        !HoldsAllRows(gridMemory[2], nrows))
        Fatal("FATAL: " + ModuleName +
                  ": the grids GlacierizedCells, GlacierCodes, zonegrid_soilmodel and the elevation model must "
                  "hold every row on process 0 for dynamic glaciers",
              MissingGridError);
    bool glacierized = false, coded = false;
    for (int r = 1; r <= nrows; ++r)
        for (int c = 1; c <= ncols; ++c) {
            // Cells outside the column range of their row are ignored, so stray fractions or codes
            // there neither stop the run nor count as glaciers.
            if (!CatchmentCell(r, c)) continue;
            const double f = glacierFraction[r][c];
            // A cell of fraction 0.4 with a nodata code stops the run and names its row and
            // column; a cell of fraction 0 may lack a code.
            if (f > 0.0 && GlacierCodes[r][c] == nodata)
                Fatal(
                    "FATAL: \n-----------Fatal Error:----------\nThere is a cell in the "
                    "GlacierizedCells-grid "
                    "having no valid value in \nGlacierCodes (must be an integer ID for each separate "
                    "glacier) at "
                    "row " +
                        std::to_string(r) + " and col " + std::to_string(c),
                    GlacierError);
            if (f > 0.0) glacierized = true;
            // A code counts only if it is above 0 and its cell lies in a subbasin, so a grid whose
            // codes all lie outside the subbasins is refused like one without codes.
            if (subbasinGrid[r][c] != nodata && GlacierCodes[r][c] > 0.0) coded = true;
        }
    if (!glacierized)
        Fatal(
            "FATAL: \n-----------Fatal Error:----------\nThere are no glacierized cells in "
            "GlacierizedCells-grid "
            "(all nodata or equal to 0)!",
            GlacierError);
    if (!coded)
        Fatal("FATAL: \n----------- Fatal Error: ----------\nThe GlacierCodes grid (" + codeFile +
                  ")contains nodata values only. \nDynamic glacier modelling will not be possible without \n"
                  "distinct glacier codes for each glacier",
              GlacierError);
}

// Both ends of the column range belong to the row. Without a range table no cell is in the
// catchment, so the scans that use this test find nothing.
bool SnowModule::CatchmentCell(int r, int c) const
{
    return rowColumnRanges && c >= rowColumnRanges[r][0] && c <= rowColumnRanges[r][1];
}

// Adds the fraction of each catchment cell to the record of its subbasin. It loops over the whole
// raster, so it is run on process 0 and its result is broadcast by ConfigureGlaciers.
void SnowModule::CountGlacierSubbasins()
{
    for (int r = 1; r <= nrows; ++r)
        for (int c = 1; c <= ncols; ++c) {
            if (!CatchmentCell(r, c) || !(subbasinGrid[r][c] > nodata)) continue;
            const int code = static_cast<int>(subbasinGrid[r][c]);
            // The bounds are tested before the lookup, so a code outside the table cannot index
            // past it: with a largest code of 12, a cell of code 15 goes to record 0.
            const int s = code >= 0 && code <= largestSubbasinCode ? subbasinIndex[code] : 0;
            AddGlacierCell(glacierSubbasins[s], glacierFraction[r][c]);
        }
}

// Creates the melt grids for every glacier method and, for dynamic ones, also the state grids,
// which are read from files on a warm start. It depends on the outputs, row range and firn_levels
// set by ConfigureGlaciers, and publishes the resulting pointers through the glacier member.
void SnowModule::RegisterGlacierGrids()
{
    if (!glacierFraction) return;
    const GlacierOutputs& o = glacierOutputs;
    AddGrid(melt_from_firn, "melt_from_firn", o.firn, false, firstRow, lastRow, false, 0.0);
    AddGrid(melt_from_ice, "melt_from_ice", o.ice, false, firstRow, lastRow, false, 0.0);
    glacier.meltFromFirn = melt_from_firn.grid;
    glacier.meltFromIce = melt_from_ice.grid;
    if (!DynamicGlacierMethod(glacierMethod)) return;

    const long mf = modelFirstRow, ml = modelLastRow;
    const bool read = glacierReadGrid == 1;
    const bool energy = EnergyBalanceMethod();
    // The entry is reserved ahead of the branches because both store its number in firn_WE_stack,
    // and RegisterGrid below fills the same entry.
    const int stackEntry = FreeEntry();
    if (read) {
        const int storedLevels = ReadStack(o.firnStack.fileName.c_str(), firnStack, true, NonFiniteValues::Refused);
        // The firn of a stack of other levels would be melted and aged as layers it is not.
        if (storedLevels != firn_levels)
            Fatal("FATAL: wrong number of levels in stack " + o.firnStack.fileName + " (there are " +
                      std::to_string(storedLevels) + " firn levels, [" + ModuleName + "] gives " +
                      std::to_string(firn_levels) + ")",
                  WrongLevelCount);
        // Firn is water equivalent: no layer holds less than none.
        RefuseStackStateOutside(*this, zoneGrid, o.firnStack.fileName, "firn_WE_stack", firnStack, 0, firn_levels,
                                ValueRange::NonNegative());
        // The flat grid repeats level 0 of the stack, which InitialiseFirn and MeltFirnColumn fill
        // with the sum of levels 1 to firn_levels.
        firn_WE_stack = SnowGrid{matrix(mf, ml, 1, ncols, nrows), stackEntry, mf, ml, true};
        // Process 0 holds the whole stack, and its glacier table needs every row's firn.
        for (long r = mf; r <= ml; ++r)
            for (long c = 1; c <= ncols; ++c) firn_WE_stack.grid[r][c] = firnStack[r][c][0];
    } else {
        firnStack = alloc_3_d_matrix(mf, ml, 1, ncols, firn_levels, nrows);
        firn_WE_stack = SnowGrid{matrix(mf, ml, 1, ncols, nrows), stackEntry, mf, ml, true};
        // Must follow the assignment of firn_WE_stack, since InitialiseFirn takes its row loop
        // from the first and last rows stored there and writes to both the stack and the flat
        // grid.
        InitialiseFirn();
    }
    firnStackOwned = true;
    RegisterGrid(stackEntry, o.firnStack.fileName.c_str(), firn_WE_stack.grid, firnStack, firn_levels,
                 "firn_WE_stack", o.firnStack.writeCode, mf, ml);
    glacier.firnTotal = firn_WE_stack.grid;

    if (read) {
        ReadStateGrid(GlacierMassBalance, "GlacierMassBalance", o.balance, true, 0.0, true);
        ReadStateGrid(OldGlacierMassBalance, "OldGlacierMassBalance", o.oldBalance, true, 0.0, true);
        double** now = GlacierMassBalance.grid;
        double** old = OldGlacierMassBalance.grid;
        for (long r = OldGlacierMassBalance.first; r <= OldGlacierMassBalance.last; ++r)
            for (long c = 1; c <= ncols; ++c) {
                // Where only one of the two balances holds a value, the other takes it over, so
                // their difference starts at 0: a present balance of 120 with an old one of nodata
                // gives 120 in both. Cells with nodata in both stay as they are.
                if (now[r][c] == nodata && old[r][c] != nodata)
                    now[r][c] = old[r][c];
                else if (old[r][c] == nodata && now[r][c] != nodata)
                    old[r][c] = now[r][c];
            }
        ReadStateGrid(SolidSnowStorage_onGlacier, "SolidSnowStorage_onGlacier", o.solid, true, 0.0, true);
        ReadStateGrid(LiquidSnowStorage_onGlacier, "LiquidSnowStorage_onGlacier", o.liquid, true, 0.0, true);
        ReadStateGrid(TotalSnowStorage_onGlacier, "TotalSnowStorage_onGlacier", o.total, true, 0.0, true);
        RefuseNegativeState(SolidSnowStorage_onGlacier, "SolidSnowStorage_onGlacier", o.solid);
        RefuseNegativeState(LiquidSnowStorage_onGlacier, "LiquidSnowStorage_onGlacier", o.liquid);
        RefuseNegativeState(TotalSnowStorage_onGlacier, "TotalSnowStorage_onGlacier", o.total);
        if (energy) {
            // Without snow on the glacier part a cell holds nodata, and keeps it.
            ReadStateGrid(surftemp_onGlacier, "surftemp_onGlacier", o.surfaceTemperature, false,
                          FreezingPointKelvin, true, 0);
            ReadStateGrid(snowtemp_onGlacier, "snowtemp_onGlacier", o.snowTemperature, false,
                          FreezingPointKelvin, true, 0);
        }
    } else {
        // A cold start creates the grids that the other branch reads from files, so the code after
        // the branches can use them either way.
        AddGrid(GlacierMassBalance, "GlacierMassBalance", o.balance, false, mf, ml, false, 0.0);
        AddGrid(OldGlacierMassBalance, "OldGlacierMassBalance", o.oldBalance, false, mf, ml, false, 0.0);
        AddGrid(SolidSnowStorage_onGlacier, "SolidSnowStorage_onGlacier", o.solid, false, mf, ml, false, 0.0);
        AddGrid(LiquidSnowStorage_onGlacier, "LiquidSnowStorage_onGlacier", o.liquid, false, mf, ml, false,
                0.0);
        AddGrid(TotalSnowStorage_onGlacier, "TotalSnowStorage_onGlacier", o.total, false, mf, ml, false, 0.0);
        if (energy) {
            AddGrid(surftemp_onGlacier, "surftemp_onGlacier", o.surfaceTemperature, true, mf, ml, false, 0.0);
            AddGrid(snowtemp_onGlacier, "snowtemp_onGlacier", o.snowTemperature, true, mf, ml, false, 0.0);
        }
    }
    // The energy balance is not part of the stored state: it is created anew on warm and cold
    // starts alike, with a fixed name and write code 0 in place of settings from the section.
    if (energy)
        AddGrid(EnergyBalance_onGlacier, "EnergyBalance_onGlacier",
                SnowGridOutput{"EnergyBalance_onGlacier", 0}, true, mf, ml, false, 0.0);
    // These two grids keep a copy of the fractions and codes as they stand now, so that later
    // changes to the glaciers can be compared with them. ScanGlacierCells also writes the code of
    // a newly taken cell into the old codes.
    AddGrid(GlacierizedCellsOld, "GlacierizedCellsOld", SnowGridOutput{"GlacierizedCellsOld", 0}, false, mf,
            ml, false, 0.0);
    AddGrid(GlacierCodesOld, "GlacierCodesOld", SnowGridOutput{"GlacierCodesOld", 0}, false, mf, ml, false,
            0.0);
    const GridEntry& fractionEntry = gridMemory[FindGrid("GlacierizedCells", false)];
    const GridEntry& codeEntry = gridMemory[FindGrid("GlacierCodes", false)];
    for (long r = mf; r <= ml; ++r)
        for (long c = 1; c <= ncols; ++c) {
            // The row test guards the read, because the input grids may cover fewer rows than mf
            // to ml. With mf 9 and an entry that begins at row 11, rows 9 and 10 become nodata.
            GlacierizedCellsOld.grid[r][c] =
                r >= fractionEntry.firstRow && r <= fractionEntry.lastRow ? glacierFraction[r][c] : nodata;
            GlacierCodesOld.grid[r][c] =
                r >= codeEntry.firstRow && r <= codeEntry.lastRow ? GlacierCodes[r][c] : nodata;
        }
    // Melt and sublimation of the step cover only firstRow to lastRow, while the states above
    // cover mf to ml, which on process 0 is the whole raster.
    AddGrid(SnowMelt_onGlacier, "SnowMelt_onGlacier", o.snowMelt, false, firstRow, lastRow, false, 0.0);
    AddGrid(SnowEvaporation_onGlacier, "SnowEvaporation_onGlacier", o.sublimation, false, firstRow, lastRow,
            false, 0.0);

    // Done last, when both start branches have set their grids. Without the energy balance method
    // the temperature and energy grids are not set up here, and their pointers are passed on
    // unchanged.
    glacier.solid = SolidSnowStorage_onGlacier.grid;
    glacier.liquid = LiquidSnowStorage_onGlacier.grid;
    glacier.total = TotalSnowStorage_onGlacier.grid;
    glacier.snowMelt = SnowMelt_onGlacier.grid;
    glacier.sublimation = SnowEvaporation_onGlacier.grid;
    glacier.surfaceTemperature = surftemp_onGlacier.grid;
    glacier.snowTemperature = snowtemp_onGlacier.grid;
    glacier.energyBalance = EnergyBalance_onGlacier.grid;
    glacier.cellsOld = GlacierizedCellsOld.grid;
}

// Bundles pointers to the module's own grids and copies no cell values, so what a scan changes
// through the raster changes the model state directly. The scans loop over rows 1 to nrows and
// therefore need the full grids of process 0; RegisterGlacierGrids must have run before.
GlacierRaster SnowModule::GlacierCells()
{
    GlacierRaster raster;
    raster.nrows = nrows;
    raster.ncols = ncols;
    raster.nodata = nodata;
    raster.cellSize = cellsize;
    raster.columnRange = rowColumnRanges;
    raster.subbasin = subbasinGrid;
    raster.elevation = elevation;
    raster.fraction = glacierFraction;
    raster.codes = GlacierCodes;
    raster.firnTotal = firn_WE_stack.grid;
    raster.firnStack = firnStack;
    raster.firnLevels = firn_levels;
    raster.fractionOld = GlacierizedCellsOld.grid;
    raster.codesOld = GlacierCodesOld.grid;
    raster.balance = GlacierMassBalance.grid;
    raster.oldBalance = OldGlacierMassBalance.grid;
    return raster;
}

void SnowModule::SetUpGlaciers()
{
    if (!glacierFraction || !DynamicGlacierMethod(glacierMethod)) return;
    // The parameters are set on every process and before the list is built, while the list itself
    // is filled on process 0 only.
    glaciers.parameters = NewGlacierParameters{VAscaling, VAexponent, numElevBands, extraWeightFactorBand0};
    OnRankZero(mpiRank, mpiSize, [&] { SetUpGlacierList(glaciers, GlacierCells(), log); });
}

// Gives each glacier cell the same firn in every level, growing linearly with its height above
// firn_base, and each other cell nodata. Used on a cold start only.
void SnowModule::InitialiseFirn()
{
    const GridEntry& zoneEntry = gridMemory[FindGrid("zonegrid_soilmodel", false)];
    const GridEntry& elevationEntry = gridMemory[2];
    const GridEntry& fractionEntry = gridMemory[FindGrid("GlacierizedCells", false)];
    const auto holds = [](const GridEntry& e, long r) { return e.grid && r >= e.firstRow && r <= e.lastRow; };
    for (long r = firn_WE_stack.first; r <= firn_WE_stack.last; ++r) {
        // False for rows this process lacks in one of the three input grids; the test below then
        // stops before reading them and the cell gets nodata.
        const bool rowHeld = holds(zoneEntry, r) && holds(elevationEntry, r) && holds(fractionEntry, r);
        for (long c = 1; c <= ncols; ++c) {
            const bool glacierCell = rowHeld && subbasinGrid[r][c] != nodata && glacierFraction[r][c] > 0.0;
            // At or below firn_base a glacier cell holds 0, not nodata, so it still counts as a
            // cell with an empty firn column.
            const double v =
                glacierCell ? std::max(0.0, (elevation[r][c] - firn_base) * deltafirnper100m) : nodata;
            for (int k = 1; k <= firn_levels; ++k) firnStack[r][c][k] = v;
            // Level 0 holds the total: 7 levels of 200 mm give 1400, which also goes into the flat
            // grid.
            const double sum = glacierCell ? firn_levels * v : nodata;
            firnStack[r][c][0] = sum;
            firn_WE_stack.grid[r][c] = sum;
        }
    }
}

// Does nothing unless both the thaw coefficient and the thaw depth grid exist. After that the
// section is mandatory, and its entries are read one after another, so the reads must keep the
// order of the section.
void SnowModule::ConfigurePermafrost(StatisticRegistry* registry, int registryCapacity)
{
    if (!FindGrid("ThawCoeffPermaFrost", false) || !FindGrid("PermafrostThawDepth", false)) return;
    const SnowGridOutput unnamed{"", 0};
    AddGrid(snowFreeDays, "SnowFreeDaysGrid", unnamed, true, firstRow, lastRow, false, 0.0);
    AddGrid(snowCoverDays, "SnowCoverDaysGrid", unnamed, true, firstRow, lastRow, false, 0.0);
    // Plain pointers to the two day counters just created, which own no memory of their own.
    SnowFreeDaysGrid = snowFreeDays.grid;
    SnowCoverDaysGrid = snowCoverDays.grid;
    ThawCoeffPermaFrost = RequiredGrid("ThawCoeffPermaFrost");
    PermafrostThawDepth = RequiredGrid("PermafrostThawDepth");
    rootDepthLayer1 = RequiredGrid("root_depth1");

    OpenControlFile("FATAL: error opening ");
    FindSection("[permafrost]", true);
    const long permafrostMethod = ReadInteger(ControlFile, "Permafrost-Method for ", lineBuffer1);
    if (permafrostMethod != 1)
        Fatal("FATAL: method for permafrost melt must be 1 (alpha*sqrt(time))", PermafrostMethodError);
    Min_Snow_Age_Refreeze = ReadReal(ControlFile, "Min_Snow_Age_Refreeze for ", lineBuffer1,
                                     DocumentedKeyRange("[permafrost]", "Min_Snow_Age_Refreeze"));
    Max_SWE_SnowFree = ReadReal(ControlFile, "Max_SWE_SnowFree for ", lineBuffer1,
                                DocumentedKeyRange("[permafrost]", "Max_SWE_SnowFree"));
    char name[TextCapacity] = {};
    int code = 0;
    ReadParameterPair(ControlFile, "%s%d", name, &code, "name of thaw depth statistics file ", lineBuffer1);
    // The reduced conductivity belongs to the unsaturated zone; the line must be there.
    double reducedConductivity = 0.0;  // m/s
    ReadParameter(ControlFile, "%lf", &reducedConductivity, "reduced k_sat (in m/s)", lineBuffer1);

    statistics.emplace_back();
    Statistic& thaw = statistics.back();
    thaw.stat = MakeZoneStatistic(thaw.zones, zoneTable, zoneCount, name, code, 4, "thaw_depth_in_m_",
                                  ModuleName.c_str(), registry, registryCapacity);
    thaw.title = "thaw_depth_in_m_";
    CloseControlFile("FATAL: cannot close ");
}

// Without a lake_codes grid the section is not read at all and lakeModelling keeps its value; the
// log, if there is one, says so.
void SnowModule::ReadLakeModelSection(const std::string& sectionName)
{
    if (!FindGrid("lake_codes", false)) {
        if (log)
            *log << "INFO: no LAKE-grid was found in " << ModuleName << "\n"
                 << "Lake modelling is switched off for " << ModuleName << "."
                 << "[end-entry]";
        return;
    }
    OpenControlFile("FATAL: error opening ");
    try {
        FindSection(sectionName.c_str(), true);
        lakeModelling =
            static_cast<int>(ReadInteger(ControlFile, "flow control parameter for ", lineBuffer1));
        // The switch is read even in a spin-up run and then overridden with 0, so such a run
        // neither looks up the ponding grids nor fails for want of them.
        if (SpinUpSwitch) {
            lakeModelling = 0;
        } else if (lakeModelling != 0) {
            lakeCodes = OptionalGrid("lake_codes");
            // ponding_storage is preferred and ponding_storage_top is the fallback; with lakes
            // switched on, one of them must exist.
            pondingGrid = OptionalGrid("ponding_storage");
            if (!pondingGrid) pondingGrid = OptionalGrid("ponding_storage_top");
            if (!pondingGrid)
                Fatal(
                    "FATAL: \n\n=======================================\n!!!! ERROR !!!! \n\n"
                    "\nLAKE-grid was found, but no POND-Grid. For using lakes,"
                    "\nboth grids as well as the MAXPOND grid must be present."
                    "\n\n=======================================\n",
                    LakeGridError);
        }
    } catch (...) {
        // Whatever is thrown while reading, the file is closed and the pointer cleared before the
        // exception goes on, so no handle stays open and no later code closes it again.
        if (ControlFile) std::fclose(ControlFile);
        ControlFile = nullptr;
        throw;
    }
    FILE* file = ControlFile;
    // Cleared before the result of closing is tested, so that even when Fatal is called the member
    // no longer points to a closed file.
    ControlFile = nullptr;
    if (std::fclose(file) != 0)
        Fatal("FATAL: error closing " + ControlFileName + "after reading initialization method for " +
                  sectionName,
              11);
}
