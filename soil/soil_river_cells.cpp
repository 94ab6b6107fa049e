// River cells across processes: the river grids and statistics of the soil model, the row-0
// copies of the river cells of the links a process owns, their exchange with the processes
// holding the cells' rows around the cell loop, and the river table passed from process 0 to
// every process and the infiltrated discharge summed back.
#include <mpi.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <tuple>

#include "framework/fail_together.h"
#include "framework/grid_memory.h"
#include "soil/soil_module.h"

namespace {

// Handed to FailTogether() when the processes disagree about the river cell record or the lengths
// of their lists.
constexpr int RiverCellLayoutMismatch = 1152;

// The grids of the cell state record by identifier, in record order; the glacier, input,
// silting-up, elevation, q_down and zone grids and the land-use layers are taken from the
// module itself.
const char* const RecordGrids[] = {"albedo",
                                   "clay_depth",
                                   "baseflow",
                                   "drainage_distance",
                                   "drainage_level",
                                   "EnergyBalance",
                                   "ETR2ETP",
                                   "potential_evaporation",
                                   "real_evaporation",
                                   "FreezingDegreeDays",
                                   "frozenSoilInGroundwater",
                                   "flow_times",
                                   "gw_kolmation_1",
                                   "gw_1_colmation_frozen",
                                   "gw_1_colmation_unfrozen",
                                   "river_exfiltration",
                                   "river_infiltration",
                                   "groundwater_level",
                                   "groundwater_recharge",
                                   "groundwater_distance",
                                   "Theta_in_GWLEVEL",
                                   "HydrologicResponseUnits",
                                   "MasterHydrologicResponseUnits"};
// The position of a name decides where its value lies in the message. Sender and receiver find
// values by counting, so these lists must be the same on all processes.
const char* const RecordGridsAfterGlacier[] = {
    "GlacierizedCellsOld", "infiltration_excess", "total_infiltration", "irrigation_amounts",
    "irrigation_codes",    "kolmation",           "lake_codes",         "macropore_infiltration",
    "max_ponding_storage", "Max_Pumping",         "MPIRegions"};
const char* const RecordGridsAfterInput[] = {"Percolation", "ponding_storage", "rain_fraction",
                                             "drainage_flow"};
const char* const RecordGridsAfterSiltingUp[] = {"directflow",
                                                 "interflow",
                                                 "HeatFlux_Lower_Boundary_Condition",
                                                 "melt_from_snowcover",
                                                 "river_depth",
                                                 "river_links",
                                                 "river_width",
                                                 "ROOTgrid",
                                                 "SurfaceEvaporationResistance",
                                                 "RelCellArea",
                                                 "gw_storage_coeff_1",
                                                 "infiltration_saturation",
                                                 "SBHIGH_grid",
                                                 "SB_1_grid",
                                                 "SB_2_grid",
                                                 "snowstorage_liquid",
                                                 "slope_angle",
                                                 "soil_types",
                                                 "snowstorage_solid",
                                                 "snow_storage_total",
                                                 "number_of_substeps",
                                                 "surftemp",
                                                 "temperature",
                                                 "tangens_beta",
                                                 "DailyTemperature",
                                                 "thawingDegreeDays",
                                                 "ThawDepthTMod",
                                                 "MeanThetaInRootZone",
                                                 "T_Lower_Boundary_Condition",
                                                 "AnnualTemperature",
                                                 "Capillar_Uprise"};
const char* const RecordGridsAfterElevation[] = {"aquifer_thickness_1"};
// Stems of grid names. CollectRow0Record() appends the layer number, so "root_depth" becomes
// "root_depth2" for layer 2.
const char* const LanduseLayerGrids[] = {
    "landuse",        "pot_transpiration", "real_transpiration",      "vegetation_coverage_degree",
    "root_depth",     "leaf_area_index",   "SurfaceCanopyResistance", "SurfaceIntercepResistance",
    "RoughnessLength"};

}  // namespace

// Prepares the river side of the soil model, which exists only with the groundwater model. Without
// it the two exchange grids are not created, and users of them must cope with a missing grid.
void SoilModule::SetUpRiverExchange(StatisticRegistry* registry, int registryCapacity)
{
    if (!groundwaterSwitch) return;
    // In mode 0 these inputs are not requested here. RiverOfCell() treats a null riverLinks as a
    // cell without a river.
    if (parameters.surfaceWaterMode != 0) {
        inputs.riverDepth = RequiredGrid("river_depth");
        inputs.riverWidth = RequiredGrid("river_width");
        inputs.riverLinks = RequiredGrid("river_links");
        inputs.riverColmation = RequiredGrid("kolmation");
    }
    const auto& st = parameters.statistics;
    MakeStatistic(statistics.riverInfiltration, st[StatGWIN], 7, "re-infiltration from rivers [mm per Zone]",
                  registry, registryCapacity);
    MakeStatistic(statistics.riverExfiltration, st[StatGWEX], 7,
                  "base flow (exfiltration into rivers, only with gw-module active) [mm per Zone]", registry,
                  registryCapacity);
    // FirstFreeEntry() answers 0 when the table is full, so 0 cannot serve as a slot for a new
    // grid.
    nextSlot = FirstFreeEntry(gridMemory);
    if (nextSlot == 0)
        Fatal(
            "FATAL: no free grid left. please contact the author to set the number of grids to a larger "
            "value " +
                std::to_string(GridMemoryTable::GridMemorySize),
            12);
    // The tuple carries the address of the member, so that the assignment in the loop fills it and
    // registered remembers where it is. The identifiers must match the names that RecordGrids and
    // the control-point output look up.
    for (auto [grid, line, identifier] :
         {std::tuple{&grids.riverInfiltration, OutGWIN, "river_infiltration"},
          std::tuple{&grids.riverExfiltration, OutGWEX, "river_exfiltration"}}) {
        registered.push_back(grid);
        *grid = NewGrid('o', 0.0, nodata);
        Register(*grid, parameters.grids[line].name, identifier, parameters.grids[line].code);
    }
}

// Finds the table entry of the river in a cell. Null means either that the cell has no river to
// use or that its code is invalid. The second case alone records the cell in failingKey and
// failingCode, so a caller starts with a negative failingKey and tests it after its loop.
RiverflowTableEntry* SoilModule::RiverOfCell(int r, int c, long& failingKey, double& failingCode)
{
    if (!inputs.riverLinks || parameters.surfaceWaterMode < 2 || riverflow_table.empty()) return nullptr;
    const double code = inputs.riverLinks[r][c];
    // Nodata and zero mean no link. Written as a negated comparison, the test also turns away NaN
    // before it is converted to an index.
    if (!(code > 0.0)) return nullptr;
    // The bound is tested before the conversion, which drops the fraction. With a largest code of
    // 12, a code of 12.7 looks up entry 12, while 13.0 gives index 0, the mark for a code without
    // a river.
    const int index = code < largestZoneCode + 1.0 ? soilZoneIndex[static_cast<std::size_t>(code)] : 0;
    if (index >= 1) return &riverflow_table[static_cast<std::size_t>(index)];
    // The cell behind a row-0 copy names the failure.
    const bool copy = r == firstRow - 1 && riverCells.count > 0;
    const LinkCell* cell = copy ? &riverCells.cells[static_cast<std::size_t>(c)] : nullptr;
    // The key orders cells by row and then by column. With ncols = 100, row 3 and column 7 give 3
    // * 101 + 7 = 310.
    const long key = static_cast<long>(cell ? cell->row : r) * (ncols + 1L) + (cell ? cell->col : c);
#pragma omp critical(soil_river_failure)
    // The smallest key wins, so the reported cell does not depend on which thread gets here first.
    // Key and code change together inside the critical section and therefore belong to the same
    // cell.
    if (failingKey < 0 || key < failingKey) {
        failingKey = key;
        failingCode = code;
    }
    return nullptr;
}

std::string SoilModule::InvalidRiverLinkEntry(double code)
{
    const std::string text = std::to_string(static_cast<long>(code));  // the integer part names the link
    return "FATAL: \n\n -------- error! ---------------------------------------------\n\nThere is a river "
           "link \"" +
           text +
           "\" from the river link grid\nwhich is not valid for the current routing structure -> there is "
           "no " +
           "routing \ndescription for a river with code " + text + "\n" +
           "Please check your River link grid if there are cells defined as routing link " + text +
           " and replace those values by nodata (-9999).\n" +
           "-------------------------------------------------------------\n\n";
}

// Adds a grid to the river cell record and returns how many values it contributes per cell: 1, or
// 0 for a null or repeated grid. It is also added when N is 0, because a process without links of
// its own still packs cells for others.
int SoilModule::allocateGridElementsInRow0(double** grid, int N)
{
    if (!grid) return 0;
    for (const RiverCellCopies::Grid& g : riverCells.grids)
        if (g.grid == grid) return 0;  // one grid under two names travels once
    RiverCellCopies::Grid& g = riverCells.grids.emplace_back();
    g.grid = grid;
    if (N > 0) {
        // grid[0] points into the storage of row0. The vector must not be resized or replaced
        // while the grid is in use.
        g.row0.assign(static_cast<std::size_t>(N), 0.0);
        grid[0] = g.row0.data();
    }
    return 1;
}

// Does the same for a stack, which contributes one value per level. A repeated stack returns 0, so
// its levels are not counted twice in the record length.
int SoilModule::allocateStackElementsInRow0(double*** stack, int N, int levels)
{
    if (!stack) return 0;
    for (const RiverCellCopies::Stack& s : riverCells.stacks)
        if (s.stack == stack) return 0;
    RiverCellCopies::Stack& s = riverCells.stacks.emplace_back();
    s.stack = stack;
    s.levels = levels;
    if (N > 0) {
        // One block holds all columns one after another, and row0 points to the start of each.
        // With 5 levels, column 3 begins at element 15.
        s.block.assign(static_cast<std::size_t>(N) * static_cast<std::size_t>(levels), 0.0);
        s.row0.resize(static_cast<std::size_t>(N));
        for (int c = 0; c < N; ++c)
            s.row0[static_cast<std::size_t>(c)] = s.block.data() + static_cast<std::size_t>(c) * levels;
        stack[0] = s.row0.data();
    }
    return levels;
}

// Builds the record that PackCellState() and UnpackCellState() walk through. The sequence of calls
// is the layout of the message. N is the number of copies this process needs in row 0, and R grows
// by the values added per cell.
void SoilModule::CollectRow0Record(int N, long& R)
{
    auto grid = [&](double** g) { R += allocateGridElementsInRow0(g, N); };
    // An identifier without a grid adds nothing and makes the record shorter. The processes must
    // therefore have the same grids; prepareMPIReinfiltration() compares the resulting lengths.
    auto named = [&](const char* identifier) { grid(OptionalGrid(identifier)); };
    for (const char* id : RecordGrids) named(id);
    grid(inputs.glacier);
    for (const char* id : RecordGridsAfterGlacier) named(id);
    grid(inputs.inputWater);
    for (const char* id : RecordGridsAfterInput) named(id);
    grid(inputs.siltingUp);
    for (const char* id : RecordGridsAfterSiltingUp) named(id);
    grid(gridMemory[2].grid);
    for (const char* id : RecordGridsAfterElevation) named(id);
    grid(grids.qDown.grid);
    named("q_downext");
    named("upperIndexSnow");
    grid(soilZoneGrid);
    named("pot_transpiration0");
    named("real_transpiration0");
    for (int l = 1; l <= V; ++l)
        for (const char* stem : LanduseLayerGrids) named((stem + std::to_string(l)).c_str());
    // Whatever else of the module the cell step reads or writes.
    for (SoilGrid* g : {&grids.groundwaterDistance,
                        &grids.groundwaterLevel,
                        &grids.thetaInGWLevel,
                        &grids.baseflow,
                        &grids.ponding,
                        &grids.lowerBoundaryTemperature,
                        &grids.SB1,
                        &grids.meanThetaInRootZone,
                        &grids.irrigationAmounts,
                        &grids.ETR2ETP,
                        &grids.tangensBeta,
                        &grids.SB2,
                        &grids.macroporeInfiltration,
                        &grids.substeps,
                        &grids.root,
                        &grids.groundwaterRecharge,
                        &grids.capillaryUprise,
                        &grids.percolation,
                        &grids.directflow,
                        &grids.interflow,
                        &grids.infiltrationExcess,
                        &grids.totalInfiltration,
                        &grids.frozenSoilInGroundwater,
                        &grids.thawDepth,
                        &grids.drainageFlow,
                        &grids.drainageLevel,
                        &grids.riverInfiltration,
                        &grids.riverExfiltration})
        grid(g->grid);
    // Grids that were already added by name are dropped by the duplicate test, so a grid keeps the
    // place of its first appearance. Null inputs are skipped as well.
    for (double** g :
         {inputs.potentialEvaporation, inputs.realEvaporation, inputs.soilTypes, inputs.maxPonding,
          inputs.drainageDistance, inputs.clayDepth, inputs.snowStorageSolid, inputs.airTemperature,
          inputs.colmationFrozen, inputs.colmationUnfrozen, inputs.gwColmation, inputs.gwStorageCoeff,
          inputs.lakeCodes, inputs.riverDepth, inputs.riverWidth, inputs.riverLinks, inputs.riverColmation,
          inputs.permafrostThawDepth, MPIRegions, MasterHydrologicResponseUnits})
        grid(g);
    for (const auto* list : {&inputs.landuse, &inputs.rootDepth, &inputs.coverage, &inputs.potTranspiration,
                             &inputs.realTranspiration})
        for (double** g : *list) grid(g);
    // Level 0 travels along with layers 1 to L, hence L + 1 values per cell.
    for (SoilGrid* g :
         {&grids.theta, &grids.hydraulicHeads, &grids.geodeticHeads, &grids.qDown, &grids.soilTemperature})
        R += allocateStackElementsInRow0(g->stack, N, L + 1);
    for (SoilGrid* g : {&snowLayers.theta, &snowLayers.hydraulicHeads, &snowLayers.geodeticHeights,
                        &snowLayers.qDown, &snowLayers.temperature, &snowLayers.solid, &snowLayers.density,
                        &snowLayers.thickness, &snowLayers.liquid})
        R += allocateStackElementsInRow0(g->stack, N, S + 1);
    // The tracers of the cell: stacks (surface and layers), their top-layer grids, the loads of
    // the sub-step (direct flow, interflow, base flow) and the concentrations of the input,
    // silting-up, surface water and groundwater.
    for (std::size_t t = 1; t < soilTracers.size(); ++t) {
        SoilTracerSet& set = soilTracers[t];
        R += allocateStackElementsInRow0(set.stack.stack, N, L + 1);
        for (double** g :
             {set.stack.grid, set.directflow.grid, set.interflow.grid, set.baseflow.grid, set.groundwater,
              statisticItems[t].inputFluxGrid, statisticItems[t].siltingUpFluxGrid, set.surfaceWater})
            grid(g);
    }
    grid(aquiferThickness);
}

// Sets up the exchange of river cells, checks it across the processes and tries it once. It
// contains collective MPI calls, so all processes have to call it together, including those
// without river cells. It returns the number of values per cell, or 0 in the modes that need no
// exchange.
long SoilModule::prepareMPIReinfiltration()
{
    if (parameters.surfaceWaterMode <= 1) return 0;
    RiverCellCopies& rc = riverCells;
    const int P = mpiSize;
    // Stands in for a table that was not created, so that the loops over it run zero times.
    static const LinkCellTable none;
    // The send lists name cells that lie in this process's rows, grouped by the owner of their
    // link. The receive lists name the cells of its own links, grouped by the process that holds
    // their rows.
    const LinkCellTable& sendLists = linkCellsByLinkOwner ? *linkCellsByLinkOwner : none;
    const LinkCellTable& receiveLists = linkCellsByRegionRank ? *linkCellsByRegionRank : none;
    int N = 0;
    for (const auto& list : receiveLists) N += static_cast<int>(list.size());
    MPI_Barrier(MPI_COMM_WORLD);
    // Every process packs the cells it holds with the same record, whether it owns links or not.
    long R = 0;
    CollectRow0Record(N, R);
    if (N > 0) {
        rc.count = N;
        // Row 0 gets the column range 0 to N - 1. Once mapped, a loop over the row visits all
        // copies: 0 to 4 for five cells.
        rowColumnRanges[0][0] = 0;
        rowColumnRanges[0][1] = N - 1;
        // The index in rc.cells is the column of the copy in row 0. Among the cells of one holder,
        // the order must agree with that holder's send list, because the values are unpacked by a
        // running offset and carry no cell number.
        for (RiverLink& link : *riverLinks)
            if (link.owner == mpiRank)
                for (const LinkCell& cell : link.GetCells()) rc.cells.push_back(cell);
        // Indexed by the rank of the holder, with room for all its cells times the record length
        // R. CollectRow0Record() must therefore have run before.
        rc.receiveBuffers.resize(static_cast<std::size_t>(P));
        for (int p = 0; p < P && p < static_cast<int>(receiveLists.size()); ++p)
            rc.receiveBuffers[static_cast<std::size_t>(p)].assign(
                receiveLists[p].size() * static_cast<std::size_t>(R), 0.0);
        rc.offsets.assign(static_cast<std::size_t>(P), 0);
    }
    // Every process checks its record and its list lengths against those of its partners.
    long rootR = R;
    // Comparing with process 0 is enough: if all agree with it, they agree with one another.
    MPI_Bcast(&rootR, 1, MPI_LONG, 0, MPI_COMM_WORLD);
    std::vector<int> sendCounts(static_cast<std::size_t>(P), 0), expected(static_cast<std::size_t>(P), 0);
    for (int p = 0; p < P && p < static_cast<int>(sendLists.size()); ++p)
        sendCounts[static_cast<std::size_t>(p)] = static_cast<int>(sendLists[p].size());
    // Afterwards expected[p] holds the number of cells that process p is going to send here.
    MPI_Alltoall(sendCounts.data(), 1, MPI_INT, expected.data(), 1, MPI_INT, MPI_COMM_WORLD);
    std::string mismatch;
    // regionRank later serves as an index into offsets and receiveBuffers, so a rank outside 0 to
    // P - 1 has to be caught before the first exchange.
    for (const LinkCell& cell : rc.cells)
        if (cell.regionRank < 0 || cell.regionRank >= P)
            mismatch = "FATAL: prepareMPIReinfiltration(): river cell (" + std::to_string(cell.row) + ", " +
                       std::to_string(cell.col) + ") lies on process " + std::to_string(cell.regionRank) +
                       " of " + std::to_string(P);
    if (mismatch.empty() && rc.cells.size() != static_cast<std::size_t>(N))
        mismatch = "FATAL: prepareMPIReinfiltration(): process " + std::to_string(mpiRank) + " owns " +
                   std::to_string(rc.cells.size()) + " river cells but receives " + std::to_string(N);
    if (mismatch.empty() && R != rootR)
        mismatch = "FATAL: prepareMPIReinfiltration(): the river cell record of process " +
                   std::to_string(mpiRank) + " holds " + std::to_string(R) + " values, that of process 0 " +
                   std::to_string(rootR);
    // Unequal lengths would make a receive too short for its message, or leave the wait without a
    // partner when one side has an empty list.
    for (int p = 0; p < P && mismatch.empty(); ++p) {
        const std::size_t mine = p < static_cast<int>(receiveLists.size()) ? receiveLists[p].size() : 0;
        if (mine != static_cast<std::size_t>(expected[static_cast<std::size_t>(p)]))
            mismatch = "FATAL: prepareMPIReinfiltration(): process " + std::to_string(mpiRank) + " expects " +
                       std::to_string(mine) + " river cells from process " + std::to_string(p) +
                       ", which sends " + std::to_string(expected[static_cast<std::size_t>(p)]);
    }
    // All processes make this call, those without an error with -1, so that one bad layout stops
    // the run everywhere before any buffer is exchanged.
    FailTogether(*this, mismatch.empty() ? -1 : mpiRank, mismatch, RiverCellLayoutMismatch);
    R = rootR;
    rc.recordLength = R;
    // One buffer per send list, in the same order. ExchangeRiverCellsBefore() uses the same index
    // for both.
    rc.sendBuffers.resize(sendLists.size());
    for (std::size_t i = 0; i < sendLists.size(); ++i)
        rc.sendBuffers[i].assign(sendLists[i].size() * static_cast<std::size_t>(R), 0.0);
    rc.savedGridRows.assign(rc.grids.size(), nullptr);
    rc.savedStackRows.assign(rc.stacks.size(), nullptr);
    MPI_Barrier(MPI_COMM_WORLD);
    // One exchange there and back: every river cell's own state returns unchanged.
    ExchangeRiverCellsBefore();
    // Both sets of buffers are overwritten between the two halves. A value that the way back
    // failed to carry would then show up in the grids instead of being hidden by what the first
    // half left behind.
    for (auto& b : rc.sendBuffers) std::fill(b.begin(), b.end(), -987654321.0);
    for (auto& b : rc.receiveBuffers) std::fill(b.begin(), b.end(), 123456789.0);
    ExchangeRiverCellsAfter();
    return R;
}

// Writes the record of one cell from offset on and returns the offset behind it, so that calls can
// be chained over a list of cells.
std::size_t SoilModule::PackCellState(int r, int c, double* buffer, std::size_t offset)
{
    // A row this process does not have still takes its place as 0.0. Leaving it out would shift
    // all later values of the record.
    for (const RiverCellCopies::Grid& g : riverCells.grids) buffer[offset++] = g.grid[r] ? g.grid[r][c] : 0.0;
    for (const RiverCellCopies::Stack& s : riverCells.stacks) {
        const double* cell = s.stack[r] ? s.stack[r][c] : nullptr;
        for (int k = 0; k < s.levels; ++k) buffer[offset++] = cell ? cell[k] : 0.0;
    }
    return offset;
}

// The mirror image of PackCellState(): it has to walk the grids and stacks in the same order. For
// a row that does not exist the value is dropped but the offset still moves on.
std::size_t SoilModule::UnpackCellState(int r, int c, const double* buffer, std::size_t offset)
{
    for (const RiverCellCopies::Grid& g : riverCells.grids) {
        if (g.grid[r]) g.grid[r][c] = buffer[offset];
        ++offset;
    }
    for (const RiverCellCopies::Stack& s : riverCells.stacks) {
        double* cell = s.stack[r] ? s.stack[r][c] : nullptr;
        for (int k = 0; k < s.levels; ++k, ++offset)
            if (cell) cell[k] = buffer[offset];
    }
    return offset;
}

namespace {

// Posts a non-blocking send or receive of each non-empty buffer to or from the process
// named by rankOf(list).
template <typename RankOf>
void Post(bool send, std::vector<std::vector<double>>& buffers, const LinkCellTable& lists, RankOf rankOf,
          std::vector<MPI_Request>& requests)
{
    for (std::size_t i = 0; i < buffers.size() && i < lists.size(); ++i) {
        std::vector<double>& b = buffers[i];
        // Empty buffers need no message, and the partner skips the same pair because the list
        // lengths were compared at set-up. The test also keeps front() below from being called on
        // an empty list.
        if (b.empty()) continue;
        // The rank is read from the first cell of the list, so all cells of one list must belong
        // to the same partner. The buffer must be neither moved nor changed until the caller's
        // MPI_Waitall() has returned.
        MPI_Request request;
        if (send)
            MPI_Isend(b.data(), static_cast<int>(b.size()), MPI_DOUBLE, rankOf(lists[i].front()), 0,
                      MPI_COMM_WORLD, &request);
        else
            MPI_Irecv(b.data(), static_cast<int>(b.size()), MPI_DOUBLE, rankOf(lists[i].front()), 0,
                      MPI_COMM_WORLD, &request);
        requests.push_back(request);
    }
}

int OwnerOf(const LinkCell& cell)
{
    return cell.ownerRank;
}
int HolderOf(const LinkCell& cell)
{
    return cell.regionRank;
}

}  // namespace

// First half of the exchange, before the cell loop: the state of river cells goes from the
// processes holding their rows to those owning the links, where it lands in row 0. Collective, and
// paired with ExchangeRiverCellsAfter(). The buffers must have been sized by
// prepareMPIReinfiltration().
void SoilModule::ExchangeRiverCellsBefore()
{
    RiverCellCopies& rc = riverCells;
    static const LinkCellTable none;
    const LinkCellTable& sendLists = linkCellsByLinkOwner ? *linkCellsByLinkOwner : none;
    const LinkCellTable& receiveLists = linkCellsByRegionRank ? *linkCellsByRegionRank : none;
    for (std::size_t i = 0; i < rc.sendBuffers.size(); ++i) {
        std::size_t offset = 0;
        for (const LinkCell& cell : sendLists[i])
            offset = PackCellState(cell.row, cell.col, rc.sendBuffers[i].data(), offset);
    }
    std::vector<MPI_Request> requests;
    // Sends and receives are both non-blocking, so two processes that send to each other do not
    // wait for one another.
    Post(true, rc.sendBuffers, sendLists, OwnerOf, requests);
    Post(false, rc.receiveBuffers, receiveLists, HolderOf, requests);
    MPI_Waitall(static_cast<int>(requests.size()), requests.data(), MPI_STATUSES_IGNORE);
    // There is one running offset per holder, since the cells of different holders may alternate.
    // With records of 50 values and cells held by processes 1, 2 and 1, the third cell is read
    // from buffer 1 at offset 50.
    std::fill(rc.offsets.begin(), rc.offsets.end(), 0);
    for (std::size_t c = 0; c < rc.cells.size(); ++c) {
        const std::size_t holder = static_cast<std::size_t>(rc.cells[c].regionRank);
        rc.offsets[holder] =
            UnpackCellState(0, static_cast<int>(c), rc.receiveBuffers[holder].data(), rc.offsets[holder]);
    }
    // Comes after the packing above, which needs the rows as they normally are.
    MapRow0IntoLoop();
    // The cell loop on all processes starts from process 0's river table, and the values sent
    // become the baseline for the later reduction.
    BroadcastRiverflowTable();
}

// Second half, after the cell loop: the buffers change roles, and the copies in row 0 travel back
// to the processes that hold the real cells.
void SoilModule::ExchangeRiverCellsAfter()
{
    RiverCellCopies& rc = riverCells;
    static const LinkCellTable none;
    const LinkCellTable& sendLists = linkCellsByLinkOwner ? *linkCellsByLinkOwner : none;
    const LinkCellTable& receiveLists = linkCellsByRegionRank ? *linkCellsByRegionRank : none;
    // The offsets still stand at the end of the buffers after the first half. The copies are
    // packed in the same order in which they were unpacked, so the holder finds its cells in list
    // order.
    std::fill(rc.offsets.begin(), rc.offsets.end(), 0);
    for (std::size_t c = 0; c < rc.cells.size(); ++c) {
        const std::size_t holder = static_cast<std::size_t>(rc.cells[c].regionRank);
        rc.offsets[holder] =
            PackCellState(0, static_cast<int>(c), rc.receiveBuffers[holder].data(), rc.offsets[holder]);
    }
    std::vector<MPI_Request> requests;
    Post(true, rc.receiveBuffers, receiveLists, HolderOf, requests);
    Post(false, rc.sendBuffers, sendLists, OwnerOf, requests);
    MPI_Waitall(static_cast<int>(requests.size()), requests.data(), MPI_STATUSES_IGNORE);
    // The returned record replaces whatever the holder has in these cells, for all grids of the
    // record and not just for those the loop changed.
    for (std::size_t i = 0; i < rc.sendBuffers.size(); ++i) {
        std::size_t offset = 0;
        for (const LinkCell& cell : sendLists[i])
            offset = UnpackCellState(cell.row, cell.col, rc.sendBuffers[i].data(), offset);
    }
    UnmapRow0FromLoop();
    // Closes the bracket opened by BroadcastRiverflowTable(), whose stored baseline is used here.
    ReduceRiverflowTable();
}

// Makes the row before firstRow show the copies, so that a cell loop starting one row earlier
// computes them like ordinary cells. Row pointers are swapped and no values are copied. What that
// row showed before is out of reach until UnmapRow0FromLoop().
void SoilModule::MapRow0IntoLoop()
{
    RiverCellCopies& rc = riverCells;
    // A second mapping would save the pointers to row 0 as if they were the originals, and those
    // would be lost.
    if (rc.count == 0 || rc.mapped) return;
    // With firstRow = 1 this is row 0 itself, and the swap changes nothing.
    const int f = firstRow - 1;
    for (std::size_t i = 0; i < rc.grids.size(); ++i) {
        double** g = rc.grids[i].grid;
        rc.savedGridRows[i] = g[f];
        g[f] = g[0];
    }
    for (std::size_t i = 0; i < rc.stacks.size(); ++i) {
        double*** s = rc.stacks[i].stack;
        rc.savedStackRows[i] = s[f];
        s[f] = s[0];
    }
    rc.savedRange[0] = rowColumnRanges[f][0];
    rc.savedRange[1] = rowColumnRanges[f][1];
    // The loop limits of the row have to follow the pointers: the copies are numbered 0 to count -
    // 1, not by grid columns.
    rowColumnRanges[f][0] = rowColumnRanges[0][0];
    rowColumnRanges[f][1] = rowColumnRanges[0][1];
    rc.mapped = true;
}

// Puts back the saved pointers and column range. Without a preceding mapping it does nothing, so
// processes that own no river cells can call it too.
void SoilModule::UnmapRow0FromLoop()
{
    RiverCellCopies& rc = riverCells;
    if (!rc.mapped) return;
    const int f = firstRow - 1;
    for (std::size_t i = 0; i < rc.grids.size(); ++i) rc.grids[i].grid[f] = rc.savedGridRows[i];
    for (std::size_t i = 0; i < rc.stacks.size(); ++i) rc.stacks[i].stack[f] = rc.savedStackRows[i];
    rowColumnRanges[f][0] = rc.savedRange[0];
    rowColumnRanges[f][1] = rc.savedRange[1];
    rc.mapped = false;
}

namespace {

// The river table on the wire, field by field, at the positions every process expects.
static_assert(offsetof(RiverflowTableEntry, speed) == 88 && offsetof(RiverflowTableEntry, area) == 96 &&
                  offsetof(RiverflowTableEntry, infiltrated) == 104 && sizeof(RiverflowTableEntry) == 128,
              "river table layout");
// Describes one table entry to MPI. The returned type is committed, and the caller has to free it.
MPI_Datatype RiverflowDatatype()
{
    // Ten values of flow_mm, five more doubles and two integers: 15 * 8 + 2 * 4 = 128 bytes, the
    // size the assertion above requires. A new field needs an entry in all three arrays.
    const int lengths[8] = {10, 1, 1, 1, 1, 1, 1, 1};
    const MPI_Aint displacements[8] = {
        offsetof(RiverflowTableEntry, flow_mm),     offsetof(RiverflowTableEntry, flowm3s),
        offsetof(RiverflowTableEntry, speed),       offsetof(RiverflowTableEntry, area),
        offsetof(RiverflowTableEntry, infiltrated), offsetof(RiverflowTableEntry, spare),
        offsetof(RiverflowTableEntry, tg_index),    offsetof(RiverflowTableEntry, channel_index)};
    const MPI_Datatype types[8] = {MPI_DOUBLE, MPI_DOUBLE, MPI_DOUBLE, MPI_DOUBLE,
                                   MPI_DOUBLE, MPI_DOUBLE, MPI_INT,    MPI_INT};
    MPI_Datatype packed, type;
    MPI_Type_create_struct(8, lengths, displacements, types, &packed);
    // Fixes the distance between entries to the size of the structure, so that MPI finds entry i
    // of the array where C++ puts it.
    MPI_Type_create_resized(packed, 0, sizeof(RiverflowTableEntry), &type);
    // Freeing the intermediate type does not affect the one derived from it.
    MPI_Type_free(&packed);
    MPI_Type_commit(&type);
    return type;
}

}  // namespace

// Per subbasin a pair (infiltrated discharge, increase in the sub-step): a process that took
// no river water leaves the value of one that did untouched, so that a river taken by the
// cells of one process ends as that process computed it.
void SumRiverInfiltration(void* in, void* inout, int* count, MPI_Datatype*)
{
    const double* a = static_cast<const double*>(in);
    double* b = static_cast<double*>(inout);
    // MPI counts in units of the pair type, so *count = 3 means six doubles, with pairs at 0, 2
    // and 4.
    for (int i = 0; i < 2 * *count; i += 2) {
        if (a[i + 1] == 0.0) continue;
        if (b[i + 1] == 0.0) {
            b[i] = a[i];
            b[i + 1] = a[i + 1];
        } else {
            // Both sides took water, so only the increases are added. From an earlier value of 8,
            // the pairs (10, 2) and (11, 3) give (13, 5): the 8 counts once.
            b[i] += a[i + 1];
            b[i + 1] += a[i + 1];
        }
    }
}

// Collective: the table must have the same number of entries on all processes, since those with an
// empty one leave without joining the broadcast.
void SoilModule::BroadcastRiverflowTable()
{
    if (riverflow_table.empty()) return;
    MPI_Datatype type = RiverflowDatatype();
    MPI_Bcast(riverflow_table.data(), static_cast<int>(riverflow_table.size()), type, 0, MPI_COMM_WORLD);
    MPI_Type_free(&type);
    // Remembers the infiltrated discharge before the loop adds to it. ReduceRiverflowTable()
    // subtracts this to obtain the increase of the sub-step.
    riverCells.infiltratedAtBroadcast.resize(riverflow_table.size());
    for (std::size_t i = 0; i < riverflow_table.size(); ++i)
        riverCells.infiltratedAtBroadcast[i] = riverflow_table[i].infiltrated;
}

// Brings the river water taken by all processes together on process 0. The others keep their own
// values until the next broadcast overwrites them.
void SoilModule::ReduceRiverflowTable()
{
    if (riverflow_table.empty()) return;
    const std::size_t n = riverflow_table.size();
    // Only what the sub-step added travels: process 0's earlier value counts once.
    std::vector<double> mine(2 * n), sum(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        // The pair holds the full value and its increase. If 8 was broadcast and the loop raised
        // it to 10, the pair is (10, 2).
        mine[2 * i] = riverflow_table[i].infiltrated;
        mine[2 * i + 1] = riverflow_table[i].infiltrated - riverCells.infiltratedAtBroadcast[i];
    }
    MPI_Datatype pair;
    MPI_Type_contiguous(2, MPI_DOUBLE, &pair);
    MPI_Type_commit(&pair);
    MPI_Op op;
    MPI_Op_create(SumRiverInfiltration, 0, &op);  // in rank order: the same sum on every run
    MPI_Barrier(MPI_COMM_WORLD);
    // The count is n pairs, not 2 * n doubles, because the operator must receive the two numbers
    // of a subbasin together.
    MPI_Reduce(mine.data(), sum.data(), static_cast<int>(n), pair, op, 0, MPI_COMM_WORLD);
    MPI_Barrier(MPI_COMM_WORLD);
    MPI_Op_free(&op);
    MPI_Type_free(&pair);
    if (mpiRank != 0) return;
    // An increase of zero means that no process took water from this river, so process 0's entry
    // stays as it is.
    for (std::size_t i = 0; i < n; ++i)
        if (sum[2 * i + 1] != 0.0) riverflow_table[i].infiltrated = sum[2 * i];
}
