// The snow module's configuration beside "[snow_model]": glaciers ("[ice_firn]", the glacier
// grids and statistics, the firn column and the subbasin records), the permafrost grids and
// "[permafrost]", and the lake switch of "[lake_model]".
#include <algorithm>
#include <cstdio>
#include <string>

#include "framework/diagnostics_log.h"
#include "framework/grid_memory.h"
#include "framework/rank_zero.h"
#include "framework/value_range.h"
#include "snow/snowmod.h"

namespace {
// Turns the control file's glacier, permafrost and lake settings into checked members, grids,
// statistics and per-subbasin records. ConfigureGlaciers comes first: it fixes the method, the
// output names and the row range, which RegisterGlacierGrids needs to create or read the state
// grids, and SetUpGlaciers then builds the glacier list from those grids. The readers share
// ControlFile and lineBuffer1 and take their values one after another, so the order of the reads
// is the order of the section's lines. Dynamic glaciers need the whole raster, so their code check
// and list setup run on process 0, as does the count of glacier cells per subbasin, which is then
// broadcast.
constexpr int PermafrostMethodError = 80;
constexpr int GlacierError = 80;
constexpr int MissingGridError = 33;
constexpr int LakeGridError = 28;
constexpr int TextCapacity = 1201;
constexpr const char* FatalBox = "FATAL: \n------------- Fatal Error: -------------\n";
// Largest firn column (levels of the firn stack) and number of elevation bands per glacier.
constexpr long MaxFirnLevels = 1000;
constexpr long MaxElevationBands = 10000;

// Separates 11, 12 and 13 from the static methods 1 and 2. ConfigureGlaciers, RegisterGlacierGrids
// and SetUpGlaciers all branch on it, so a new dynamic method number has to be accepted here as
// well as in the message about valid methods.
bool DynamicGlacierMethod(int method)
{
    return method >= 11 && method <= 13;
}

// Rows count from 1, and a grid may reach beyond the raster at either end. With nrows = 100 an
// entry for rows 1 to 100 passes, one for rows 1 to 50 fails, and so does an entry without a grid.
bool HoldsAllRows(const GridEntry& entry, long nrows)
{
    return entry.grid && entry.firstRow <= 1 && entry.lastRow >= nrows;
}
}  // namespace

// Reads "[ice_firn]" in one pass, with a shorter line sequence for the static methods than for the
// dynamic ones. Statistics are created only after the control file is closed, from the names and
// codes collected on the way. The grid names and codes go into glacierOutputs, where
// RegisterGlacierGrids picks them up later.
void schneemodellklasse::ConfigureGlaciers(StatisticRegistry* registry, int registryCapacity)
{
    // A model with neither grid returns before the control file is opened, so it needs no
    // "[ice_firn]" section. One of the two is enough to go on; which grid is then required depends
    // on the method: ice_firn for 1 and 2, GlacierizedCells with GlacierCodes for 11 to 13.
    if (!FindGrid("ice_firn", false) && !FindGrid("GlacierizedCells", false)) return;
    OpenControlFile("FATAL: error opening ");
    FindSection("[ice_firn]", true);
    glacierMethod = static_cast<int>(ReadInteger(ControlFile, "Glacier-Method for ", lineBuffer1));
    if (glacierMethod != 1 && glacierMethod != 2 && !DynamicGlacierMethod(glacierMethod))
        Fatal(
            "FATAL: \n-----------Fatal Error:----------\nMethod for glacier melt must be 1(resp 11 for "
            "dynamic "
            "model; t-index)\n or 2 (resp. 12 for dynamic model; t-index with correction by radiation) or 13 "
            "(dynamic glaciers with T-Index for ice and firn and the melt method used for snow as in the "
            "snow "
            "model)",
            GlacierError);
    const bool dynamic = DynamicGlacierMethod(glacierMethod);
    glacier.debris = Grid("debris_on_glaciers");
    if (!dynamic) {
        glacierFraction = RequiredGrid("ice_firn");
    } else {
        // Process 0 widens its model rows to the whole raster, while the other processes keep the
        // range they have. RegisterGlacierGrids takes the rows of the state grids from these two
        // members, so they must be set before it runs.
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
        // The check walks over rows 1 to nrows and therefore runs on process 0, after the members
        // glacierFraction and GlacierCodes have been set, because it reads the cells through them.
        OnRankZero(mpiRank, mpiSize, [&] { CheckGlacierCodes(fractionIndex, codeIndex, codeFile); });
    }

    // Subbasins are numbered from 1, so the vectors get one element more than there are subbasins.
    // The same size is used for glacierSubbasins further down.
    const std::size_t n = static_cast<std::size_t>(subbasinCount) + 1;
    for (std::vector<double>* v :
         {&Qice_slr, &Qfirn_slr, &Qsnow_slr, &iceMeltInput, &firnMeltInput, &glacierSnowMeltInput})
        v->assign(n, 0.0);
    ReadParameter(ControlFile, "%lf", &DDFice, "DDFice  for ", lineBuffer1);
    ReadParameter(ControlFile, "%lf", &DDFfirn, "DDFfirn for ", lineBuffer1);
    ReadParameter(ControlFile, "%lf", &DDFsnow, "DDFsnow for ", lineBuffer1);
    ReadParameter(ControlFile, "%lf", &MF, "MF  for ", lineBuffer1);
    ReadParameter(ControlFile, "%lf", &Aice_min, "Aice_min for ", lineBuffer1);
    ReadParameter(ControlFile, "%lf", &Aice_max, "Aice_max for ", lineBuffer1);
    ReadParameter(ControlFile, "%lf", &Asnow_min, "Asnow_min for ", lineBuffer1);
    ReadParameter(ControlFile, "%lf", &Asnow_max, "Asnow_max for ", lineBuffer1);
    ReadParameter(ControlFile, "%lf", &kice_els, "kice_els for ", lineBuffer1);
    ReadParameter(ControlFile, "%lf", &kfirn_els, "kfirn_els ", lineBuffer1);
    ReadParameter(ControlFile, "%lf", &ksnow_els, "ksnow_els for ", lineBuffer1);
    double initialIce = 0.0, initialFirn = 0.0, initialSnow = 0.0;  // mm
    ReadParameter(ControlFile, "%lf", &initialIce, "initial Qice_els for ", lineBuffer1);
    ReadParameter(ControlFile, "%lf", &initialFirn, "initial Qfirn_els ", lineBuffer1);
    ReadParameter(ControlFile, "%lf", &initialSnow, "initial Qsnow_els for ", lineBuffer1);
    // The initial storages of the linear glacier reservoirs, mm.
    CheckSectionValue("initial Qice_els", initialIce, ValueRange::NonNegative());
    CheckSectionValue("initial Qfirn_els", initialFirn, ValueRange::NonNegative());
    CheckSectionValue("initial Qsnow_els", initialSnow, ValueRange::NonNegative());
    // Element 0 belongs to no subbasin and keeps 0. With three subbasins and an initial value of 5
    // the vector becomes 0, 5, 5, 5. The fill has to follow the assign above, which sets
    // everything to 0.
    std::fill(Qice_slr.begin() + 1, Qice_slr.end(), initialIce);
    std::fill(Qfirn_slr.begin() + 1, Qfirn_slr.end(), initialFirn);
    std::fill(Qsnow_slr.begin() + 1, Qsnow_slr.end(), initialSnow);

    GlacierOutputs& out = glacierOutputs;
    // A grid output takes two successive entries of the section, first the file name and then the
    // write code. A statistic, read by statOutput, has both in a single entry. Using the wrong
    // helper shifts all the reads that follow.
    const auto gridOutput = [&](SnowGridOutput& target, const char* namePrompt, const char* codePrompt) {
        char name[TextCapacity] = {};
        ReadParameter(ControlFile, "%s", name, namePrompt, lineBuffer1);
        target.fileName = name;
        target.writeCode = static_cast<int>(ReadInteger(ControlFile, codePrompt, lineBuffer1));
    };
    const auto statOutput = [&](SnowStatisticOutput& target, const char* prompt) {
        char name[TextCapacity] = {};
        ReadParameterPair(ControlFile, "%s%d", name, &target.code, prompt, lineBuffer1);
        target.fileName = name;
    };
    // These live only until the statistics are made at the end of this method. The one for the
    // storage without glaciers is filled in the dynamic branch alone and otherwise keeps its
    // initial state.
    SnowStatisticOutput firnStat, iceStat, totalStat, snowOnIceStat, withoutGlacierStat, firnStackStat,
        balanceStat, balanceGlacierStat;
    gridOutput(out.firn, "name of the firn grid for ", "write code for firn grid for ");
    statOutput(firnStat, "name of the qfirn-statistic-file for ");
    gridOutput(out.ice, "name of the ice grid for ", "write code for ice grid for ");
    statOutput(iceStat, "name of the qice-statistic-file for ");
    statOutput(totalStat, "name of the qglac-statistic-file for ");
    if (!dynamic) {
        // The snow melt on ice takes the total's code and its name with "_qsgl_" before the
        // last "."; the storage without glaciers stays off.
        const std::size_t dot = totalStat.fileName.rfind('.');
        // The name is cut at its last ".", which stays with the second part: "qglac.stat" gives
        // "qglac" and ".stat", and so "qglac_qsgl_.stat". Without a "." there is no place to cut,
        // and the run ends here instead of giving two statistics the same file.
        if (dot == std::string::npos)
            Fatal("FATAL: the name of the qglac-statistic-file " + totalStat.fileName +
                      " needs a \".\" to derive the name of the statistics of snow melt on glaciers from it",
                  GlacierError);
        snowOnIceStat.fileName =
            totalStat.fileName.substr(0, dot) + "_qsgl_" + totalStat.fileName.substr(dot);
        snowOnIceStat.code = totalStat.code;
    } else {
        // Here the snow melt on glaciers has its own line in the section, so nothing is derived
        // from the total's name and that name needs no ".".
        statOutput(snowOnIceStat, "name of the qSnowOnGlac-statistic-file for ");
        glacierReadGrid =
            static_cast<int>(ReadInteger(ControlFile, "read grid parameter for glacier model ", lineBuffer1));
        // This firn_levels applies to a newly built firn stack. When the stack is read from a
        // file, RegisterGlacierGrids replaces it with the value that ReadStack returns.
        BareLine(3, "%d%lf%lf", &firn_levels, &firn_base, &deltafirnper100m, nullptr,
                 "Could not read the three parameters firn_levels (int),\nfirn_base (double), and "
                 "deltafirnper100m "
                 "(double)  \nfor dynamic glacier modelling ");
        // The firn levels size the firn stack.
        CheckSectionValue("firn_levels", firn_levels, ValueRange::Count(1, MaxFirnLevels));
        CheckSectionValue("firn_base", firn_base, ValueRange::Finite());
        CheckSectionValue("deltafirnper100m", deltafirnper100m, ValueRange::Finite());
        BareLine(
            2, "%d%d", &GMBEvalDay, &GMBEvalMonth, nullptr, nullptr,
            "Could not read the two parameters GMBEvalDay (int 1...31)\nand GMBEvalMonth (int 1..12) for "
            "dynamic glacier modelling ");
        CheckSectionValue("GMBEvalDay", GMBEvalDay, ValueRange::Count(1, 31));
        CheckSectionValue("GMBEvalMonth", GMBEvalMonth, ValueRange::Count(1, 12));
        // Four numbers on one line, two real and two whole. SetUpGlaciers passes them on together
        // as the NewGlacierParameters, in the same order as they are read here.
        BareLine(4, "%lf%lf%d%d", &VAscaling, &VAexponent, &numElevBands, &extraWeightFactorBand0,
                 "Could not read the four parameters VAscaling, VAexponent, numElevBands and "
                 "extraWeightFactorBand0\nfor Volume-Area-Relation in dynamic glacier modelling ");
        CheckSectionValue("VAscaling", VAscaling, ValueRange::Positive());
        CheckSectionValue("VAexponent", VAexponent, ValueRange::Positive());
        // The two ends of the range are tested apart: 20000 bands go to CheckSectionValue with the
        // range 1 to 10000, while 0 or a negative number gets the message below, which names the
        // line of the section to correct.
        if (numElevBands > MaxElevationBands)
            CheckSectionValue("numElevBands", numElevBands, ValueRange::Count(1, MaxElevationBands));
        if (numElevBands < 1)
            Fatal(
                "FATAL: the number of elevation bands of the glaciers (line 27 of [ice_firn]) must be at "
                "least 1, "
                "here: " +
                    std::to_string(numElevBands),
                GlacierError);
        // From here to the end of the branch the sequence of calls mirrors the section line by
        // line. Moving a call hands its name and code to another output, so a new output needs its
        // line at the matching place in the control file.
        gridOutput(out.firnStack, "name of the firn stack for ", "write code for the firn stack in ");
        statOutput(firnStackStat, "name of the firn-statistic-file for ");
        gridOutput(out.balance, "name of the glacier mass balance grid for ",
                   "write code for glacier mass balance grid in ");
        gridOutput(out.oldBalance, "name of the glacier mass balance grid (old reference) for ",
                   "write code for glacier mass balance grid (old reference) in ");
        statOutput(balanceStat, "name of the glacier mass balance statistics file (1) for ");
        statOutput(balanceGlacierStat, "name of the glacier mass balance statistics file (2) for ");
        // Read whether or not a debris_on_glaciers grid was found, so the line must be present in
        // each dynamic setup and the entries after it keep their places.
        ReadParameter(ControlFile, "%lf", &debrisScaling,
                      "global debris scaling factor (requirede when using a debris_on_glaciers grid) ",
                      lineBuffer1);
        statOutput(withoutGlacierStat, "name of the snow statistics for snow on glacier for ");
        gridOutput(
            out.solid,
            "name of the snow storage grid (solid fraction of WE, glacierized fraction of cell) for ",
            "write code for snow storage grid (solid fraction of WE, glacierized fraction of cell) in ");
        gridOutput(
            out.liquid,
            "name of the snow storage grid (liquid fraction of WE, glacierized fraction of cell) for ",
            "write code for snow storage grid (liquid fraction of WE, glacierized fraction of cell) in ");
        gridOutput(out.total, "name of the snow storage grid (total on glacierized fraction of cell) for ",
                   "write code for snow storage grid (total on glacierized fraction of cell) in ");
        gridOutput(out.snowMelt,
                   "name of the snow snow melt grid (incl. rain, total on glacierized fraction of cell) for ",
                   "write code for snow melt grid (incl. rain, total on glacierized fraction of cell) in ");
        gridOutput(
            out.surfaceTemperature,
            "name of the snow surface temperature grid (incl. rain, total on glacierized fraction of cell) "
            "for ",
            "write code for snow surface temperature  (incl. rain, total on glacierized fraction of cell) "
            "in ");
        gridOutput(
            out.snowTemperature,
            "name of the snow temperature grid (incl. rain, total on glacierized fraction of cell) for ",
            "write code for snow temperature grid (incl. rain, total on glacierized fraction of cell) in ");
        gridOutput(
            out.sublimation,
            "name of the snow evaporation grid (incl. rain, total on glacierized fraction of cell) for ",
            "write code for snow evaporation grid (incl. rain, total on glacierized fraction of cell) in ");
        // Has to remain the last read of the section: its two values are optional, and when they
        // are missing the line it consumed is not given back for another reader.
        ReadNewGlacierParameters();
    }
    CloseControlFile("FATAL: cannot close ");

    // The entry is added to statistics first and filled in place, so that MakeZoneStatistic works
    // with the zones of the stored entry and not with those of a temporary. The reference is used
    // only until the lambda ends, before the next entry is added.
    const auto subbasinStatistic = [&](const SnowStatisticOutput& o, int decimals, const char* title) {
        statistics.emplace_back();
        Statistic& st = statistics.back();
        st.stat = MakeZoneStatistic(st.zones, subbasinRecords.data(), subbasinCount, o.fileName, o.code,
                                    decimals, title, ModuleName.c_str(), registry, registryCapacity);
        st.title = title;
    };
    subbasinStatistic(firnStat, 5, "glacier_melt_from_firn_areas__");
    subbasinStatistic(iceStat, 5, "glacier_melt_from_ice_areas__");
    subbasinStatistic(snowOnIceStat, 5, "snow_melt_from_ice_areas__");
    subbasinStatistic(totalStat, 5, "glacier_melt_total(firn+ice)__");
    // Unlike its neighbours this statistic is built over zoneTable and zoneCount, not over the
    // subbasin records, so it cannot go through subbasinStatistic. It is added for static methods
    // too, with the untouched name and code.
    statistics.emplace_back();
    Statistic& withoutGlaciers = statistics.back();
    withoutGlaciers.stat = MakeZoneStatistic(
        withoutGlaciers.zones, zoneTable, zoneCount, withoutGlacierStat.fileName, withoutGlacierStat.code, 3,
        "snow_storage_in_mm_WITHOUT_GLACIERS_", ModuleName.c_str(), registry, registryCapacity);
    withoutGlaciers.title = "snow_storage_in_mm_WITHOUT_GLACIERS_";

    // Splits each pair of limits into a mean and a half range, so that mean plus or minus
    // amplitude gives the limits back. Limits of 0.2 and 0.6 give a mean of 0.4 and an amplitude
    // of 0.2. Equal limits give an amplitude of 0.
    AsnowMean = (Asnow_max + Asnow_min) / 2.0;
    AsnowAmplitude = (Asnow_max - Asnow_min) / 2.0;
    AiceMean = (Aice_max + Aice_min) / 2.0;
    AiceAmplitude = (Aice_max - Aice_min) / 2.0;
    // Methods 2, 12 and 13 need a radiation grid; 1 and 11 do not look for one. global_radiation
    // is preferred and Ieff_max is used only when the first is not there. With neither, the run
    // ends here and not at the first melt computation.
    if (glacierMethod == 2 || glacierMethod == 12 || glacierMethod == 13) {
        glacier.radiation = Grid("global_radiation");
        if (!glacier.radiation) glacier.radiation = Grid("Ieff_max");
        if (!glacier.radiation)
            Fatal("FATAL: " + ModuleName + ": glacier method " + std::to_string(glacierMethod) +
                      " needs the grid global_radiation or Ieff_max",
                  MissingGridError);
    }

    // Every process sizes the table before the count, because the broadcast is collective and
    // takes its length from the local vector. Process 0 fills the records, and the broadcast
    // overwrites the empty ones elsewhere. A process that skipped the call would leave the others
    // waiting.
    glacierSubbasins.assign(static_cast<std::size_t>(subbasinCount) + 1, GlacierSubbasinRecord{});
    OnRankZero(mpiRank, mpiSize, [&] { CountGlacierSubbasins(); });
    BroadcastGlacierSubbasins(glacierSubbasins);

    // These follow the statistics that static methods have as well, so the shared ones stand in
    // the same order in both cases.
    if (dynamic) {
        subbasinStatistic(firnStackStat, 4, "WE_in_firn_[mm_per_subbasin]");
        subbasinStatistic(balanceStat, 5, "glacier_mass_balance_[mm_per_subbasin]");
        subbasinStatistic(balanceGlacierStat, 5, "glacier_mass_balance_[mm_GlacierPartOfSubbasin]");
    }
}

// Reads one line holding several values without a prompt. count must equal the number of
// conversions in format, and each pointer must match its conversion, which the compiler cannot
// check through void*. Pointers beyond the format may be null, since sscanf ignores surplus
// arguments. The line "10 2800" for "%d%lf%lf" gives 2 instead of 3 and ends in Fatal, as does the
// end of the file.
void schneemodellklasse::BareLine(int count, const char* format, void* a, void* b, void* c, void* d,
                                  const char* failure)
{
    // The whole line is read, so that a value missing on it is not taken from the next one.
    const bool line = ControlFile && std::fgets(lineBuffer1, TextCapacity - 1, ControlFile);
    if (!line || std::sscanf(lineBuffer1, format, a, b, c, d) != count)
        Fatal(std::string(FatalBox) + failure, GlacierError);
}

// Takes both values or neither. A line that cannot be read as two numbers leads to the warning,
// while two numbers outside their ranges go to CheckSectionValue like any required value.
void schneemodellklasse::ReadNewGlacierParameters()
{
    // Locals are needed because sscanf may store the first number and then fail on the second. The
    // line "800" puts 800 into snowPack but returns 1, and the members keep the values they had
    // before the call, which the warning branch does not assign again.
    double snowPack = 0.0, size = 0.0;
    const bool line = std::fgets(lineBuffer1, TextCapacity - 1, ControlFile) != nullptr;
    if (line && std::sscanf(lineBuffer1, "%lf%lf", &snowPack, &size) == 2) {
        CheckSectionValue("maxSnowPackToCreateGlacier", snowPack, ValueRange::NonNegative());
        CheckSectionValue("relSizeNewGlacier", size, ValueRange::Fraction());
        maxSnowPackToCreateGlacier = snowPack;
        relSizeNewGlacier = size;
        return;
    }
    if (log)
        *log << "WARNING: \n------------- warning: -------------\n"
             << "Could not read the two optional parameters maxSnowPackToCreateGlacier (double),\n"
             << "and relSizeNewGlacier (double) for dynamic glacier modelling that will be used for creating "
                "new "
                "glaciers\n"
             << "Setting default values of 1000 and 0.25, i.e. 1000 mm SWE will rmain on a cell that is "
                "partly "
                "glacierized already, the rest is put into the glacier.\n"
             << "For cells with no existing glacier, the amount > 1000 will be used to create a glacier that "
                "encompasses 25% of the cell"
             << "[end-entry]";
}

// Stops the setup on process 0 unless the rasters can support a glacier list: the four grids must
// be complete, each glacierized catchment cell must have a code, and at least one glacierized cell
// and one positive code must exist.
void schneemodellklasse::CheckGlacierCodes(int fractionIndex, int codeIndex, const std::string& codeFile)
{
    // FindGrid returns 0 when the grid is not there, so the index is tested before it is used on
    // gridMemory. Entry 2 is the elevation model.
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
            if (!CatchmentCell(r, c)) continue;
            const double f = glacierFraction[r][c];
            // Only cells with a positive fraction need a code. A cell with fraction 0 may have
            // nodata in GlacierCodes, which is the usual state outside the glaciers. The first
            // offending cell ends the run, with its row and column in the message.
            if (f > 0.0 && GlacierCodes[r][c] == nodata)
                Fatal(
                    "FATAL: \n-----------Fatal Error:----------\nThere is a cell in the "
                    "GlacierizedCells-grid "
                    "having no valid value in \nGlacierCodes (must be an integer ID for each separate "
                    "glacier) at "
                    "row " +
                        std::to_string(r) + " and col " + std::to_string(c),
                    GlacierError);
            // The two flags may come from different cells. A code of 0 is valid for the test above
            // but does not set coded, and neither does a code on a cell outside the subbasins. A
            // raster whose codes are all 0 therefore fails after the loop.
            if (f > 0.0) glacierized = true;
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

// Both ends of a row's column range belong to the catchment: with the range 5 to 9, columns 5 and
// 9 count and 4 and 10 do not. Without rowColumnRanges no cell counts, so loops that test this
// first never touch the grids.
bool schneemodellklasse::CatchmentCell(int r, int c) const
{
    return rowColumnRanges && c >= rowColumnRanges[r][0] && c <= rowColumnRanges[r][1];
}

// Adds each catchment cell with a subbasin code to the record of its subbasin. It adds to what the
// records hold, so they must be reset before a second count, as ConfigureGlaciers does with
// assign.
void schneemodellklasse::CountGlacierSubbasins()
{
    for (int r = 1; r <= nrows; ++r)
        for (int c = 1; c <= ncols; ++c) {
            if (!CatchmentCell(r, c) || !(subbasinGrid[r][c] > nodata)) continue;
            const int code = static_cast<int>(subbasinGrid[r][c]);
            // The code is tested against both ends before it indexes subbasinIndex. With a largest
            // code of 12, code 15 is not looked up and its cell goes to record 0, the extra
            // element in front of the subbasins.
            const int s = code >= 0 && code <= largestSubbasinCode ? subbasinIndex[code] : 0;
            AddGlacierCell(glacierSubbasins[s], glacierFraction[r][c]);
        }
}

// Creates the glacier grids once ConfigureGlaciers has set the method, the outputs and the row
// range. Static methods get the two melt grids only. Dynamic ones also get the firn stack, mass
// balances, snow on the glacier part and the previous glacier state, either read from files or
// started afresh. The pointers in glacier are set as soon as the grids behind them exist.
void schneemodellklasse::RegisterGlacierGrids()
{
    if (!glacierFraction) return;
    const GlacierOutputs& o = glacierOutputs;
    AddGrid(melt_from_firn, "melt_from_firn", o.firn, false, firstRow, lastRow, false, 0.0);
    AddGrid(melt_from_ice, "melt_from_ice", o.ice, false, firstRow, lastRow, false, 0.0);
    glacier.meltFromFirn = melt_from_firn.grid;
    glacier.meltFromIce = melt_from_ice.grid;
    if (!DynamicGlacierMethod(glacierMethod)) return;

    // Two row ranges are in use: state grids cover the model rows, which are the whole raster on
    // process 0, while melt and evaporation grids cover firstRow to lastRow. Code that loops over
    // both kinds must stay within the rows each one holds.
    const long mf = modelFirstRow, ml = modelLastRow;
    // Only the value 1 reads the stored state; any other number starts with new grids.
    const bool read = glacierReadGrid == 1;
    const bool energy = EnergyBalanceMethod();
    // The entry number is taken before the grid is built, because it is stored in firn_WE_stack
    // and then used again by RegisterGrid. Both must name the same entry.
    const int stackEntry = FreeEntry();
    if (read) {
        firn_levels = ReadStack(o.firnStack.fileName.c_str(), firnStack, true, NonFiniteValues::Refused);
        // Level 0 of the stack holds the cell's total and levels 1 to firn_levels the firn itself.
        // The two-dimensional grid repeats level 0, so code that changes the stack has to keep
        // both in step.
        firn_WE_stack = SnowGrid{matrix(mf, ml, 1, ncols, nrows), stackEntry, mf, ml, true};
        // Process 0 holds the whole stack, and its glacier table needs every row's firn.
        for (long r = mf; r <= ml; ++r)
            for (long c = 1; c <= ncols; ++c) firn_WE_stack.grid[r][c] = firnStack[r][c][0];
    } else {
        // The stack and the total grid must both exist before InitialiseFirn, which takes its row
        // range from firn_WE_stack and writes to both.
        firnStack = alloc_3_d_matrix(mf, ml, 1, ncols, firn_levels, nrows);
        firn_WE_stack = SnowGrid{matrix(mf, ml, 1, ncols, nrows), stackEntry, mf, ml, true};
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
        // Where just one of the two balances has a value, the other takes it over: nodata now and
        // -350 in the old grid make both -350. Cells with two values, or with none, stay as they
        // were read. Both grids must be read before this loop.
        for (long r = OldGlacierMassBalance.first; r <= OldGlacierMassBalance.last; ++r)
            for (long c = 1; c <= ncols; ++c) {
                if (now[r][c] == nodata && old[r][c] != nodata)
                    now[r][c] = old[r][c];
                else if (old[r][c] == nodata && now[r][c] != nodata)
                    old[r][c] = now[r][c];
            }
        ReadStateGrid(SolidSnowStorage_onGlacier, "SolidSnowStorage_onGlacier", o.solid, true, 0.0, true);
        ReadStateGrid(LiquidSnowStorage_onGlacier, "LiquidSnowStorage_onGlacier", o.liquid, true, 0.0, true);
        ReadStateGrid(TotalSnowStorage_onGlacier, "TotalSnowStorage_onGlacier", o.total, true, 0.0, true);
        if (energy) {
            // Without snow on the glacier part a cell holds nodata, and keeps it.
            ReadStateGrid(surftemp_onGlacier, "surftemp_onGlacier", o.surfaceTemperature, false,
                          FreezingPointKelvin, true, 0);
            ReadStateGrid(snowtemp_onGlacier, "snowtemp_onGlacier", o.snowTemperature, false,
                          FreezingPointKelvin, true, 0);
        }
    } else {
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
    // Added in both cases, since the energy balance is not among the grids read back from the
    // stored state.
    if (energy)
        AddGrid(EnergyBalance_onGlacier, "EnergyBalance_onGlacier",
                SnowGridOutput{"EnergyBalance_onGlacier", 0}, true, mf, ml, false, 0.0);
    AddGrid(GlacierizedCellsOld, "GlacierizedCellsOld", SnowGridOutput{"GlacierizedCellsOld", 0}, false, mf,
            ml, false, 0.0);
    AddGrid(GlacierCodesOld, "GlacierCodesOld", SnowGridOutput{"GlacierCodesOld", 0}, false, mf, ml, false,
            0.0);
    // Both lookups succeed for a dynamic method, because ConfigureGlaciers has already required
    // the two grids under these names.
    const GridEntry& fractionEntry = gridMemory[FindGrid("GlacierizedCells", false)];
    const GridEntry& codeEntry = gridMemory[FindGrid("GlacierCodes", false)];
    // The old state begins as a cell-by-cell copy, so later changes to the current grids do not
    // alter it. An input grid may hold fewer rows than the model range: if it ends at row 40, row
    // 41 becomes nodata and is not read from it.
    for (long r = mf; r <= ml; ++r)
        for (long c = 1; c <= ncols; ++c) {
            GlacierizedCellsOld.grid[r][c] =
                r >= fractionEntry.firstRow && r <= fractionEntry.lastRow ? glacierFraction[r][c] : nodata;
            GlacierCodesOld.grid[r][c] =
                r >= codeEntry.firstRow && r <= codeEntry.lastRow ? GlacierCodes[r][c] : nodata;
        }
    AddGrid(SnowMelt_onGlacier, "SnowMelt_onGlacier", o.snowMelt, false, firstRow, lastRow, false, 0.0);
    AddGrid(SnowEvaporation_onGlacier, "SnowEvaporation_onGlacier", o.sublimation, false, firstRow, lastRow,
            false, 0.0);

    // Taken last, after AddGrid or ReadStateGrid has set the grids of these members. Without an
    // energy balance method the two temperature grids and the energy balance are not created
    // above, so users of those three pointers must ask for the method first.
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

// Bundles the raster size and the grids for the glacier list. Call it after RegisterGlacierGrids,
// which creates the firn, balance and old-state grids and may change firn_levels while reading the
// stack.
GlacierRaster schneemodellklasse::GlacierCells()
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

// Does nothing without glaciers or with a static method. The parameters are set on every process,
// but the list is built on process 0, whose grids cover all rows.
void schneemodellklasse::SetUpGlaciers()
{
    if (!glacierFraction || !DynamicGlacierMethod(glacierMethod)) return;
    glaciers.parameters = NewGlacierParameters{VAscaling, VAexponent, numElevBands, extraWeightFactorBand0};
    OnRankZero(mpiRank, mpiSize, [&] { SetUpGlacierList(glaciers, GlacierCells(), log); });
}

// Gives a new firn stack the same amount on every level of a cell, growing with the height above
// firn_base. Glacier cells below the base get 0, all other cells nodata, so that bare glacier and
// no glacier stay distinct.
void schneemodellklasse::InitialiseFirn()
{
    const GridEntry& zoneEntry = gridMemory[FindGrid("zonegrid_soilmodel", false)];
    const GridEntry& elevationEntry = gridMemory[2];
    const GridEntry& fractionEntry = gridMemory[FindGrid("GlacierizedCells", false)];
    const auto holds = [](const GridEntry& e, long r) { return e.grid && r >= e.firstRow && r <= e.lastRow; };
    for (long r = firn_WE_stack.first; r <= firn_WE_stack.last; ++r) {
        // The input grids can hold fewer rows than the firn grid. The row is tested first, and the
        // short circuit below then keeps cells of a row that is not held from being read.
        const bool rowHeld = holds(zoneEntry, r) && holds(elevationEntry, r) && holds(fractionEntry, r);
        for (long c = 1; c <= ncols; ++c) {
            const bool glacierCell = rowHeld && subbasinGrid[r][c] != nodata && glacierFraction[r][c] > 0.0;
            // With firn_base 2800 and a deltafirnper100m of 0.5, a cell at 3000 gets 200 * 0.5 =
            // 100 on each level. At 2700 the product is -50 and max raises it to 0.
            const double v =
                glacierCell ? std::max(0.0, (elevation[r][c] - firn_base) * deltafirnper100m) : nodata;
            for (int k = 1; k <= firn_levels; ++k) firnStack[r][c][k] = v;
            // The total is the level value times the number of levels, 10 levels of 100 giving
            // 1000. Nodata is passed on unmultiplied, since a multiple of it would no longer be
            // recognised as nodata.
            const double sum = glacierCell ? firn_levels * v : nodata;
            firnStack[r][c][0] = sum;
            firn_WE_stack.grid[r][c] = sum;
        }
    }
}

// Needs both permafrost grids; with only one of them the method returns and "[permafrost]" is not
// read. It keeps the control file open only while reading and adds one statistic over the zones.
void schneemodellklasse::ConfigurePermafrost(StatisticRegistry* registry, int registryCapacity)
{
    if (!FindGrid("ThawCoeffPermaFrost", false) || !FindGrid("PermafrostThawDepth", false)) return;
    const SnowGridOutput unnamed{"", 0};
    AddGrid(snowFreeDays, "SnowFreeDaysGrid", unnamed, true, firstRow, lastRow, false, 0.0);
    AddGrid(snowCoverDays, "SnowCoverDaysGrid", unnamed, true, firstRow, lastRow, false, 0.0);
    SnowFreeDaysGrid = snowFreeDays.grid;
    SnowCoverDaysGrid = snowCoverDays.grid;
    ThawCoeffPermaFrost = RequiredGrid("ThawCoeffPermaFrost");
    PermafrostThawDepth = RequiredGrid("PermafrostThawDepth");
    rootDepthLayer1 = RequiredGrid("root_depth1");

    OpenControlFile("FATAL: error opening ");
    FindSection("[permafrost]", true);
    const long permafrostMethod = ReadInteger(ControlFile, "Permafrost-Method for ", lineBuffer1);
    // Only method 1 is accepted, so the number is not kept in a member. A second method would need
    // one, along with a change to this test.
    if (permafrostMethod != 1)
        Fatal("FATAL: method for permafrost melt must be 1 (alpha*sqrt(time))", PermafrostMethodError);
    ReadParameter(ControlFile, "%lf", &Min_Snow_Age_Refreeze, "Min_Snow_Age_Refreeze for ", lineBuffer1);
    ReadParameter(ControlFile, "%lf", &Max_SWE_SnowFree, "Max_SWE_SnowFree for ", lineBuffer1);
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

// Sets lakeModelling and, when it is on, finds the lake and ponding grids. Without a lake_codes
// grid it returns before opening the file and leaves lakeModelling as it was.
void schneemodellklasse::ReadLakeModelSection(const std::string& sectionName)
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
        // A spin-up run overrides the control file: the parameter is still read, but lakes are off
        // and neither grid is looked up, so a missing ponding grid does not stop such a run.
        if (SpinUpSwitch) {
            lakeModelling = 0;
        } else if (lakeModelling != 0) {
            lakeCodes = Grid("lake_codes");
            pondingGrid = Grid("ponding_storage");
            // ponding_storage_top serves as the fallback name. The run ends only when neither is
            // found, and only with lake modelling switched on.
            if (!pondingGrid) pondingGrid = Grid("ponding_storage_top");
            if (!pondingGrid)
                Fatal(
                    "FATAL: \n\n=======================================\n!!!! ERROR !!!! \n\n"
                    "\nLAKE-grid was found, but no POND-Grid. For using lakes,"
                    "\nboth grids as well as the MAXPOND grid must be present."
                    "\n\n=======================================\n",
                    LakeGridError);
        }
    } catch (...) {
        // Anything thrown while reading passes through here, so the file does not stay open. The
        // handle is cleared before the exception goes on, so that nobody closes it a second time.
        if (ControlFile) std::fclose(ControlFile);
        ControlFile = nullptr;
        throw;
    }
    // The member is cleared before fclose, because the stream can no longer be used after that
    // call even when it reports an error. The call stands outside the try block, so the handler
    // above cannot close the same file again.
    FILE* file = ControlFile;
    ControlFile = nullptr;
    if (std::fclose(file) != 0)
        Fatal("FATAL: error closing " + ControlFileName + "after reading initialization method for " +
                  sectionName,
              11);
}
