// The soil model's grids: those of other modules it looks up, the grids and stacks it
// registers, its zonal statistics, the control-point files and the glacier grids.
#include <cstddef>
#include <cstdio>
#include <string>

#include <mpi.h>

#include "framework/diagnostics_log.h"
#include "framework/glacier_share_grid.h"
#include "framework/grid_memory.h"
#include "framework/rank_zero.h"
#include "setup/tables/soil_entry.h"
#include "soil/soil_module.h"

namespace {
// A warning: without the grid the surface runoff is not delayed by its travel time.
const char* const NoFlowTimes =
    "WARNING: \n------------------------------------------------------------------------\n\nWarning! There "
    "was no flow travel time grid for surface runoff read in\nAll surface runoof will be routed "
    "immediately to the outlet of the sub-basin\n(except the effects of a linear reservoir).\nA flow "
    "travel time grid may be created by a terrain analysis tool, writing the\nflow travel times for "
    "each grid cell to the sub basins outlet in secounds\nwhich are reclassified into model time steps "
    "in Kelvo.\n\n------------------------------------------------------------------------\n";
}  // namespace

// The integer division rounds down to whole rows. With 31 values a row counts 280 bytes, so
// 2097152 / 280 gives 7489 rows. A row larger than the whole buffer would give 0, which is raised
// to 1 so that a row can still be stored.
long PointBufferCapacity(int valueCount)
{
    const long rows = PointBufferBytes / (8L * valueCount + 32L);
    return rows > 0 ? rows : 1;
}

// Only the last dot counts: "sb2.dat" becomes "sb2_immo.dat", "a.b.dat" becomes "a.b_immo.dat" and
// "sb2" becomes "sb2_immo".
std::string GlacierResizingFileName(const std::string& name)
{
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return name + "_immo";
    return name.substr(0, dot) + "_immo" + name.substr(dot);
}

// Must run before RegisterOtherGrids, which reads the slope angle, the drainage depth and the
// groundwater conductivity pointers set here.
void SoilModule::LookUpGrids()
{
    // Index k is the layer number itself, so a list has V + 1 entries and entry 0 stays null when
    // from is 1. With V = 2 the stem "landuse" looks up "landuse1" and "landuse2".
    auto layered = [this](std::vector<double**>& list, const char* stem, int from) {
        list.assign(static_cast<std::size_t>(V) + 1, nullptr);
        for (int k = from; k <= V; ++k) list[k] = RequiredGrid((stem + std::to_string(k)).c_str());
    };
    layered(inputs.landuse, "landuse", 1);
    layered(inputs.rootDepth, "root_depth", 1);
    layered(inputs.coverage, "vegetation_coverage_degree", 1);
    layered(inputs.leafAreaIndex, "leaf_area_index", 1);
    layered(inputs.canopyResistance, "SurfaceCanopyResistance", 1);
    layered(inputs.interceptionResistance, "SurfaceIntercepResistance", 1);
    layered(inputs.roughness, "RoughnessLength", 1);
    layered(inputs.potTranspiration, "pot_transpiration", 0);
    layered(inputs.realTranspiration, "real_transpiration", 0);
    inputs.evaporationResistance = RequiredGrid("SurfaceEvaporationResistance");
    inputs.albedo = RequiredGrid("albedo");
    inputs.potentialEvaporation = RequiredGrid("potential_evaporation");
    inputs.realEvaporation = RequiredGrid("real_evaporation");
    inputs.slopeAngle = RequiredGrid("slope_angle");
    inputs.soilTypes = RequiredGrid("soil_types");
    inputs.elevation = gridMemory[2].grid;
    // These may stay null. RegisterOtherGrids tests gwKx and gwKy before it sets up the frozen
    // soil grid for the groundwater.
    inputs.gwStorageCoeff = OptionalGrid("gw_storage_coeff_1");
    inputs.gwKx = OptionalGrid("gw_k_x_1");
    inputs.gwKy = OptionalGrid("gw_k_y_1");
    // The pointer has to be set before the conversion, which works on inputs.maxPonding in place.
    if (parameters.pondSwitch == 1) {
        inputs.maxPonding = RequiredGrid("max_ponding_storage");
        ConvertPondingCapacity();
    }
    if (parameters.drainageSwitch == 1) {
        inputs.drainageDepth = RequiredGrid("drainage_depth");
        inputs.drainageDistance = RequiredGrid("drainage_distance");
    }
    if (parameters.claySwitch == 1) inputs.clayDepth = RequiredGrid("clay_depth");
    inputs.snowStorageSolid = OptionalGrid("snowstorage_solid");
    inputs.flowTimes = OptionalGrid("flow_times");
    flowTimesFound = inputs.flowTimes != nullptr;
    // A missing grid is only logged here; flowTimesFound records the result.
    if (!flowTimesFound && log) *log << NoFlowTimes << "[end-entry]";
    if (IsHeatTransferActive()) {
        inputs.airTemperature = RequiredGrid("temperature");
        // Only the existence of the grid is kept. FindGrid gives 0 when there is no such entry.
        inputs.heatFluxLowerBoundary = FindGrid("HeatFlux_Lower_Boundary_Condition", false) != 0;
    }
    if (irrigationTable) inputs.irrigationCodes = RequiredGrid("irrigation_codes");
}

// Process 0 turns the capacity of the catchment's cells from m into mm over its full grid
// and hands every process its rows.
void SoilModule::ConvertPondingCapacity()
{
    // The entry supplies the row limits for the conversion, and its index names the grid to
    // scatter.
    const int index = FindGrid("max_ponding_storage", false);
    const GridEntry& entry = gridMemory[index];
    // Only process 0 multiplies, so each capacity is converted once: 0.05 m becomes 50 mm.
    // Multiplying again on the other processes after the scatter would give 50000.
    if (mpiRank == 0) {
        // Limits the loop to rows that the entry holds and that lie within 1..nrows.
        const long first = std::max<long>(entry.firstRow, 1), last = std::min<long>(entry.lastRow, nrows);
        for (long r = first; r <= last; ++r)
            for (int c = 1; c <= ncols; ++c)
                if (soilZoneGrid[r] && soilZoneGrid[r][c] != nodata) inputs.maxPonding[r][c] *= 1000.0;
    }
    MPI_Barrier(MPI_COMM_WORLD);
    // All processes must reach this point, as the barriers around the scatter are collective. It
    // has to follow the multiplication, otherwise the rows would be handed out in m.
    MPIScatterGrid(index, inputs.maxPonding);
    MPI_Barrier(MPI_COMM_WORLD);
}

// Takes the file name and the write code from one control line and keeps the resulting object in
// s.stat, next to the zone records it was made with.
void SoilModule::MakeStatistic(SoilStatistic& s, const NamedCode& line, int decimals,
                               const char* title, StatisticRegistry* registry, int registryCapacity)
{
    s.stat = MakeZoneStatistic(s.zones, soilZones.data(), subbasinCount, line.name, line.code, decimals, title,
                               ModuleName.c_str(), registry, registryCapacity);
}

// Makes the statistics that need no further grid look-up. The one for glacier resizing is added by
// SetUpGlaciers, because it depends on the glacier grids.
void SoilModule::MakeStatistics(StatisticRegistry* registry, int capacity)
{
    const auto& st = parameters.statistics;
    SoilStatistics& s = statistics;
    MakeStatistic(s.groundwaterLevel, st[StatGWSTAND], 5, "groundwater level [m below surface] (GWSTAND)",
                  registry, capacity);
    MakeStatistic(s.recharge, st[StatGWN], 5, "groundwater recharge per zone [mm] (GWN)", registry, capacity);
    MakeStatistic(s.SB1, st[StatSB1], 5, "rel. soil moisture 0..root depth per zone ", registry, capacity);
    MakeStatistic(s.SB2, st[StatSB2], 5, "abs. soil moisture 0..profile depth per zone ", registry, capacity);
    MakeStatistic(s.root, st[StatROOT], 5, "root depth [mm per zone] ", registry, capacity);
    MakeStatistic(s.infiltrationExcess, st[StatINFEX], 5, "Infiltration excess [mm per zone]  ", registry,
                  capacity);
    MakeStatistic(s.directflow, st[StatQD], 6, "direct discharge [mm per Zone] (QD)", registry, capacity);
    MakeStatistic(s.interflow, st[StatQI], 6, "Interflow [mm per zone]", registry, capacity);
    MakeStatistic(s.baseflow, st[StatQB], 6, "base flow [mm per Zone]", registry, capacity);
    MakeStatistic(s.runoff, st[StatQg], 6, "total runoff [mm per zone] (sum of QB, QI und QD)", registry,
                  capacity);
    MakeStatistic(s.macropore, st[StatMACRO], 6, "macropore_infiltration_per_zone_[mm] ", registry, capacity);
    MakeStatistic(s.infiltration, st[StatINFILT], 6, "total_infiltration_per_zone_[mm] ", registry, capacity);
    // Under the other methods substeps.stat is not made here and stays null, so users have to test
    // the method or the pointer.
    if (parameters.method == 3)
        MakeStatistic(s.substeps, parameters.substepsStatistic, 6, "Number_of_Substeps_per_Time_Step[-] ",
                      registry, capacity);
    // Likewise thawDepth.stat is made only with heat transfer.
    if (IsHeatTransferActive())
        MakeStatistic(s.thawDepth, heat.thawDepthStatistic, 5, "soil thaw depth [m] ", registry, capacity);
}

// Every cell of the catchment in the own rows needs a soil type of the table with L layers.
void SoilModule::CheckSoilTypes()
{
    // Entry 0 of the table holds the number of types in its code. Without a table the count is 0,
    // so the first catchment cell checked ends in the error below.
    const int count = soilTable ? soilTable[0].code : 0;
    for (int r = firstRow; r <= lastRow; ++r)
        for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c) {
            if (!soilZoneGrid[r] || soilZoneGrid[r][c] == nodata) continue;
            const double value = inputs.soilTypes[r][c];
            // The range is tested before the cast, so a NaN or a value outside 1..count becomes 0
            // instead of an undefined conversion. With 5 types, 3.7 is taken as type 3, while 0.4
            // and 5.2 give 0.
            const int type = value >= 1.0 && value <= count ? static_cast<int>(value) : 0;
            // type == 0 comes first, so the table is not read for an invalid type or when it is
            // null.
            if (type == 0 || soilTable[type].LayerCount != L)
                Fatal("FATAL: soil type " + LogNumber(value) + " of the cell in row " + std::to_string(r) +
                          ", column " + std::to_string(c) + " of grid soil_types " +
                          (type == 0 ? "is no entry of the soil table (" + std::to_string(count) + " types)"
                                     : "has " + std::to_string(soilTable[type].LayerCount) +
                                           " layers, the soil model " + std::to_string(L)),
                      29);
        }
}

// Gives the rows a process holds for a grid kind. 'h' and 'f' hold the whole raster on process 0;
// elsewhere 'h' adds a neighbour row on each side and 'f' adds none. 'w' adds the neighbour rows
// on every process, and any other letter means the own rows only. With 100 rows, a process other
// than 0 owning 26..50 gets 25..51 for 'h' and 'w'.
void SoilModule::RowsOf(char kind, long& first, long& last) const
{
    first = firstRow;
    last = lastRow;
    const bool wholeOnZero = mpiRank == 0 && (kind == 'h' || kind == 'f');
    if (wholeOnZero) {
        first = 1;
        last = nrows;
    } else if (kind == 'h' || kind == 'w') {
        // At the upper and lower edge of the raster there is no neighbour row to add.
        if (first >= 2) --first;
        if (last < nrows) ++last;
    }
}

// Allocates and presets a grid but does not register it; Register does that. The row limits stored
// in g must stay unchanged, because FreeGrid passes them on when it frees the memory.
SoilGrid SoilModule::NewGrid(char kind, double ownValue, double otherValue)
{
    SoilGrid g;
    RowsOf(kind, g.first, g.last);
    g.grid = matrix(g.first, g.last, 1, ncols, nrows);
    g.owned = true;
    // Everything starts as nodata, so neighbour rows and cells outside the column ranges keep it.
    // The second loop reaches only the own rows.
    for (long r = g.first; r <= g.last; ++r)
        for (int c = 1; c <= ncols; ++c) g.grid[r][c] = nodata;
    for (int r = firstRow; r <= lastRow; ++r)
        for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c)
            g.grid[r][c] = OwnCell(r, c) ? ownValue : otherValue;
    return g;
}

// A negative level count stands for L. The returned SoilGrid holds both the stack and its
// companion grid over the same rows.
SoilGrid SoilModule::NewStack(double ownValue, double otherValue, int levels, char kind)
{
    if (levels < 0) levels = L;
    // The companion grid gets 0.0 in all cells of the column ranges, also those that are not
    // OwnCell. A caller that wants nodata there has to set it, as RegisterOtherGrids does for
    // qDown.
    SoilGrid g = NewGrid(kind, 0.0, 0.0);
    g.stack = alloc_3_d_matrix(g.first, g.last, 1, ncols, levels, nrows);
    for (int r = firstRow; r <= lastRow; ++r)
        for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c) {
            const double value = OwnCell(r, c) ? ownValue : otherValue;
            // The loop starts at level 1: ownValue and otherValue are not written to level 0, nor
            // to the neighbour rows.
            for (int i = 1; i <= levels; ++i) g.stack[r][c][i] = value;
        }
    return g;
}

// Needs a grid whose arrays and row limits are already set, so it follows NewGrid or NewStack.
void SoilModule::Register(SoilGrid& g, const std::string& fileName, const char* identifier,
                          int writeCode, int levels)
{
    if (levels < 0) levels = L;
    // A plain grid is entered with one level, whatever levels says.
    RegisterGrid(nextSlot, fileName.c_str(), g.grid, g.stack, g.stack ? levels : 1, identifier, writeCode, g.first,
                 g.last);
    // Slots are handed out in the order of the calls. The index is kept so that FreeGrid can
    // release the entry.
    g.index = nextSlot++;
}

// Reads one state grid and enters it for release by ReleaseGrids. The kind selects the reading
// flags as well as the rows recorded afterwards.
void SoilModule::ReadStateGrid(SoilGrid& g, const std::string& fileName, char kind)
{
    g.owned = true;
    registered.push_back(&g);
    ReadGrid(fileName.c_str(), g.grid, 1, true, true, 0.0, true, kind != 'o', false, kind == 'h',
             NonFiniteValues::Refused);
    // The rows must match those that ReadGrid set up for the same kind, because FreeGrid frees the
    // array with these limits.
    RowsOf(kind, g.first, g.last);
}

// Reads a stack on the own rows and checks its number of levels; a negative expected value stands
// for L.
void SoilModule::ReadStateStack(SoilGrid& g, const std::string& fileName, int expected,
                                const char* failureText)
{
    if (expected < 0) expected = L;
    registered.push_back(&g);
    // This assignment replaces the whole SoilGrid, so it must come before ReadStack, whose stack
    // pointer it would otherwise wipe out. The pointer pushed above stays valid, since g itself
    // does not move.
    g = NewGrid('o', 0.0, 0.0);
    const int levels = ReadStack(fileName.c_str(), g.stack, false, NonFiniteValues::Refused);
    // Later loops run over the levels by index, so a stack of another depth is refused. With 30
    // expected, a file returning 20 ends in the error.
    if (levels != expected)
        Fatal(failureText + fileName + " (there are " + std::to_string(levels) + " level, it must be " +
                  std::to_string(expected),
              13);
}

// The grid-memory entry is released while its arrays still exist, then owned arrays are freed. For
// a borrowed grid only the pointers are dropped.
void SoilModule::FreeGrid(SoilGrid& g)
{
    if (g.index > 0) ReleaseGrid(g.index);
    if (g.owned) {
        if (g.stack) free_3_d_matrix(g.stack, g.first, g.last);
        if (g.grid) free_matrix(g.grid, g.first, g.last, 1, ncols, nrows);
    }
    // The reset sets index to 0 and owned to false, so a second call finds nothing to release.
    g = SoilGrid{};
}

// Frees in reverse order of creation. The list holds pointers to the SoilGrid members, so these
// must not be moved while they are listed.
void SoilModule::ReleaseGrids()
{
    for (auto it = registered.rbegin(); it != registered.rend(); ++it) FreeGrid(**it);
    registered.clear();
}

// Needs the results of LookUpGrids and the geodetic heads, from which it derives the drainage
// level and the frozen soil thickness. The order of the calls decides the slot numbers.
void SoilModule::RegisterOtherGrids()
{
    const auto& names = parameters.grids;
    SoilGrids& g = grids;
    // The grid is listed for release first; NewGrid then assigns to the same object, so the listed
    // pointer sees the final arrays.
    auto add = [this](SoilGrid& grid, char kind, double own, double other, const std::string& file,
                      const char* identifier, int code) {
        registered.push_back(&grid);
        grid = NewGrid(kind, own, other);
        Register(grid, file, identifier, code);
    };
    // For outputs with a control line: file name and write code come from that line, cells start
    // at 0 and nodata.
    auto named = [&](SoilGrid& grid, SoilOutputLine line, const char* identifier, char kind = 'o') {
        add(grid, kind, 0.0, nodata, names[line].name, identifier, names[line].code);
    };
    // For grids without a control line: the identifier also serves as file name and the write code
    // is 0.
    auto plain = [&](SoilGrid& grid, const char* identifier, double value, double other, char kind = 'o') {
        add(grid, kind, value, other, identifier, identifier, 0);
    };
    registered.push_back(&g.qDown);
    g.qDown = NewStack(0.0, nodata);
    // NewStack left 0.0 in the companion grid for cells that are not OwnCell; they become nodata
    // here to agree with the stack.
    for (int r = firstRow; r <= lastRow; ++r)
        for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c)
            if (!OwnCell(r, c)) g.qDown.grid[r][c] = nodata;
    Register(g.qDown, names[OutQDown].name, "q_down", names[OutQDown].code);
    // Kind 'f' gives process 0 the whole raster for this grid, unlike the own rows most others
    // hold.
    plain(g.qDownExt, "q_downext", 0.0, nodata, 'f');
    named(g.SB1, OutSB1, "SB_1_grid");
    plain(g.meanThetaInRootZone, "MeanThetaInRootZone", 0.0, nodata);
    if (irrigationTable) {
        named(g.irrigationAmounts, OutIRRIG, "irrigation_amounts");
        plain(g.maxPumping, "Max_Pumping", 0.0, nodata);
        plain(g.SBLOW, "SBLOW_grid", 0.0, nodata);
        plain(g.SBHIGH, "SBHIGH_grid", 0.0, nodata);
        const int existing = FindGrid("ETR2ETP", false);
        // An existing grid is borrowed: only the pointer is taken, index stays 0 and owned false,
        // and it is not listed in registered, so ReleaseGrids leaves it to its owner.
        if (existing) {
            g.ETR2ETP.grid = gridMemory[existing].grid;
        } else {
            registered.push_back(&g.ETR2ETP);
            // The factor starts at 1.0 where no other module has supplied the grid.
            g.ETR2ETP = NewGrid('o', 1.0, nodata);
            Register(g.ETR2ETP, "", "ETR2ETP", 0);
        }
        IrrigationGrids();
    }
    plain(g.GWTableExtern, "GWTableExtern", 0.0, 0.0);
    plain(g.balance, "Balance", 0.0, 0.0);
    plain(g.tangensBeta, "tangens_beta", 0.0, nodata);
    // Stores the slope angle in radians: 45 degrees gives about 0.7854.
    for (int r = firstRow; r <= lastRow; ++r)
        for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c)
            if (OwnCell(r, c)) g.tangensBeta.grid[r][c] = inputs.slopeAngle[r][c] * 3.141592653 / 180.0;
    named(g.SB2, OutSB2, "SB_2_grid");
    named(g.macroporeInfiltration, OutMacropore, "macropore_infiltration");
    if (parameters.method == 3)
        add(g.substeps, 'o', 0.0, nodata, parameters.substepsGrid.name, "number_of_substeps",
            parameters.substepsGrid.code);
    named(g.root, OutROOT, "ROOTgrid");
    named(g.groundwaterRecharge, OutGWN, "groundwater_recharge");
    named(g.capillaryUprise, OutUprise, "Capillar_Uprise");
    named(g.percolation, OutPercolation, "Percolation");
    // "DirectRunoffSiltingUp" takes precedence; the second grid is tried only without it. The flag
    // tells users which of the two the pointer means, and it is false when neither exists.
    inputs.siltingUp = OptionalGrid("DirectRunoffSiltingUp");
    if (!inputs.siltingUp) {
        inputs.siltingUp = OptionalGrid("SurfStorSiltingUp");
        inputs.siltingUpToSurfaceStorage = inputs.siltingUp != nullptr;
    }
    named(g.directflow, OutQD, "directflow");
    named(g.interflow, OutQI, "interflow");
    named(g.infiltrationExcess, OutINFEX, "infiltration_excess");
    plain(g.totalInfiltration, "total_infiltration", 0.0, nodata);
    named(g.infiltrationSaturation, OutSaturation, "infiltration_saturation");
    if (IsHeatTransferActive()) {
        if (inputs.gwKx && inputs.gwKy) {
            // Kind 'w' adds the neighbour rows, but the loop below sets only own cells; the
            // neighbour rows still hold nodata after the set-up.
            plain(g.frozenSoilInGroundwater, "frozenSoilInGroundwater", 0.0, nodata, 'w');
            // Starts with the thickness of the whole profile, surface minus bottom of layer L: 100
            // m and 90 m give 10 m.
            for (int r = firstRow; r <= lastRow; ++r)
                for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c)
                    if (OwnCell(r, c))
                        g.frozenSoilInGroundwater.grid[r][c] =
                            grids.geodeticHeads.stack[r][c][0] - grids.geodeticHeads.stack[r][c][L];
            inputs.colmationFrozen = OptionalGrid("gw_1_colmation_frozen");
            inputs.colmationUnfrozen = OptionalGrid("gw_1_colmation_unfrozen");
            // The current colmation grid is demanded only when both the frozen and the unfrozen
            // values exist, as one of them alone is not enough.
            if (inputs.colmationFrozen && inputs.colmationUnfrozen) inputs.gwColmation = RequiredGrid("gw_kolmation_1");
        }
        add(g.thawDepth, 'w', 0.0, nodata, heat.thawDepthGrid.name, "ThawDepthTMod", heat.thawDepthGrid.code);
    }
    if (parameters.drainageSwitch == 1) {
        named(g.drainageFlow, OutQDRAIN, "drainage_flow");
        plain(g.drainageLevel, "drainage_level", 0.0, nodata);
        for (int r = firstRow; r <= lastRow; ++r)
            for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c) {
                if (!OwnCell(r, c)) continue;
                // The 0.01 m margin keeps rounding in the elevation differences from pushing a
                // drain at a layer boundary into the next layer. With layers of 0.3 m and a depth
                // of 0.9 m, e is 0.89 and layer 3 is chosen, even if its bottom comes out as
                // 0.8999999.
                const double e = inputs.drainageDepth[r][c] - 0.01;
                int level = 0;
                // A depth of 0.01 m or less means no drainage and leaves level 0.
                if (e > 0.0) {
                    const double* g0 = grids.geodeticHeads.stack[r][c];
                    // A drain deeper than the profile stays in the lowest layer, because no layer
                    // bottom reaches e and the loop ends without a hit.
                    level = L;
                    for (int i = 1; i <= L; ++i)
                        if (g0[0] - g0[i] >= e) {
                            level = i;
                            break;
                        }
                }
                g.drainageLevel.grid[r][c] = level;
            }
    }
}

// A control row or column of 0 or less switches the point off on all processes.
bool SoilModule::OwnsControlPoint() const
{
    const int r = parameters.controlRow, c = parameters.controlColumn;
    if (r <= 0 || c <= 0 || r < firstRow || r > lastRow) return false;
    // With a region grid the cell must also belong to this process, which singles out one process
    // where row ranges overlap. Without it the row range alone decides.
    return !MPIRegions || (MPIRegions[r] && MPIRegions[r][c] == mpiRank);
}

// Prepares one buffer per control-point file and writes the header line. Opening with "wt" empties
// a file left from an earlier run.
void SoilModule::SetUpControlPoint()
{
    const int row = parameters.controlRow, column = parameters.controlColumn;
    const bool heatOn = IsHeatTransferActive();
    const auto& files = parameters.pointFiles;
    struct Header {
        const std::string* file;
        const char* head;
        int firstLevel;  // layers from this index to L; -1 for the Otherdata columns
        const char* failure;
    };
    // The header table stores pointers to strings, so this copy has to live as long as the table.
    const std::string heatFile = heat.temperatureFile;
    // The temperature entry must stay last: without heat transfer count is 6 and the loop stops
    // before it.
    const Header headers[] = {
        {&files[PointHhyd], "hhyd", 1, "hydraulic head (single point) "},
        {&files[PointOtherdata], "otherdata", -1, "other detail data (single point) "},
        {&files[PointTheta], "theta", 1, "soil theta (single point) "},
        {&files[PointQbottom], "q_bottom", 1, "q_bottom (single point) "},
        {&files[PointEtr], "etr", 0, "transpiration/evaporation per layer (single point) "},
        {&files[PointInterflow], "interflow_per_layer", 1, "interflow (single point) "},
        {&heatFile, "temper", 1, "soil temperatures (single point details) "}};
    const int count = heatOn ? 7 : 6;
    pointBuffers.assign(static_cast<std::size_t>(count), PointBuffer{});
    for (int i = 0; i < count; ++i) {
        const Header& h = headers[i];
        PointBuffer& b = pointBuffers[i];
        b.fileName = *h.file;
        // L + 1 values let a row be indexed by layer 0..L, even in files whose titles start at
        // layer 1. The other detail file needs a fixed part and six values per vegetation layer,
        // 37 values for V = 3.
        b.valueCount = h.firstLevel < 0 ? 6 * V + 19 : L + 1;
        b.capacity = PointBufferCapacity(b.valueCount);
        b.block.assign(static_cast<std::size_t>(b.capacity) * b.valueCount, 0.0);
        b.rows.assign(static_cast<std::size_t>(b.capacity), PointBuffer::Row{});
        // Row k points to element k * valueCount of the block. The block must not be resized after
        // this, or the row pointers would dangle.
        for (long k = 0; k < b.capacity; ++k) b.rows[k].values = b.block.data() + k * b.valueCount;

        std::string text = "YY\tMM\tDD\tHH\t" + std::string(h.head) + "[" + std::to_string(row) + "][" +
                           std::to_string(column) + "]";
        if (h.firstLevel == 0) text += "(etr[0] is evaporation from first layer)";
        if (h.firstLevel < 0) {
            text += "QD\tQI\tDELTAGW/QB\tQINF\tGWIN\tGWEX\tGWN\tUPRISE\tPERCOL\tMACR\tQDRAIN\tACT_POND\tINFEX\tGWST"
                    "\tGWLEVEL\tROOT\tAlbedo\tRSE";
            for (int k = 1; k <= V; ++k) {
                const std::string n = std::to_string(k);
                text += "\tLAI_" + n + "\tVCF_" + n + "\tRSC_" + n + "\tRSI_" + n + "\tROOT_" + n + "\tZ0_" + n;
            }
        } else {
            // The first layer index follows directly on the cell indices: row 12, column 7 gives
            // "theta[12][7][1]", then "[2]" and so on, separated by tabs.
            for (int l = h.firstLevel; l <= L; ++l) text += "[" + std::to_string(l) + "]\t";
        }
        text += "\n";
        FILE* file = std::fopen(b.fileName.c_str(), "wt");
        // The result of fclose is tested too, because the buffered text may reach the disk only
        // then and a full disk would show up no earlier.
        if (!file || std::fputs(text.c_str(), file) < 0 || std::fclose(file) != 0)
            Fatal(std::string("FATAL: error opening file for ") + h.failure + "\n-> check disk space or user rights",
                  62);
    }
}

// Selects the glacier fraction grid. With a varying glacier share it also keeps the former
// fraction and adds a statistic for soil water affected by the change.
void SoilModule::SetUpGlaciers(StatisticRegistry* registry, int registryCapacity)
{
    // Without either grid there are no glaciers to handle, and inputs.glacier stays null.
    if (!FindGrid("ice_firn", false) && !FindGrid("GlacierMassBalance", false)) return;
    if (DynamicGlacierShare(*this)) {
        inputs.glacier = OptionalGrid("GlacierizedCells");
        inputs.glacierOld = RequiredGrid("GlacierizedCellsOld");
        // Works on a copy, so the control line of SB2 keeps its own file name. The new statistic
        // shares its write code and writes to the name with "_immo".
        NamedCode line = parameters.statistics[StatSB2];
        line.name = GlacierResizingFileName(line.name);
        MakeStatistic(statistics.glacierResizing, line, 5,
                      "immobilised or mobilised soil water by glacier resizing 0..profile depth per zone ", registry,
                      registryCapacity);
    } else {
        // With a fixed glacier share the "ice_firn" grid is used directly and glacierOld stays
        // null.
        inputs.glacier = RequiredGrid("ice_firn");
    }
}
