// The groundwater module: construction from its sections, the grids it finds and registers,
// the sub-step on every process with the halo exchanges and the maximum over the processes,
// the hand-over to the soil model, its outputs and the release.
#include "lateral/groundwater/groundwater_module.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "framework/diagnostics_log.h"
#include "framework/fail_together.h"
#include "framework/grid_memory.h"
#include "framework/parallel_rows.h"
#include "framework/text_helpers.h"
#include "lateral/groundwater/gw_cell.h"
#include "lateral/groundwater/gw_tracers.h"
#include "setup/tables/soil_entry.h"

namespace {
constexpr int LastGridEntry = GridMemoryTable::GridMemorySize - 2;  // 999
// Two head grids and nine others per layer. FreeOwnGrids walks the entries with this number, so it
// must stay equal to the 2 + 9 that RegisterOwnGrids lays out.
constexpr int OwnGridsPerLayer = 11;
}  // namespace

// Does nothing more when the base class failed or switched the module off. Otherwise Construct
// does the set-up, and a failure in it comes back through errorCode, with the grids made so far
// released at once.
GroundwaterModule::GroundwaterModule(int& errorCode, DiagnosticsLog* diagnostics, StatisticRegistry*, int,
                                     const std::string& sectionName, const SubModelSettings& settings, int subSteps)
    : SubModel(errorCode, diagnostics, sectionName, settings, subSteps, true)
{
    if (ModuleName.empty()) ModuleName = sectionName;
    if (errorCode != 0 || active == 0) return;
    if (SpinUpSwitch != 0) {
        // Hydrologic response units compute master cells only: no lateral flow.
        active = 0;
        CloseControlFile();
        return;
    }
    errorCode = CodeOfFailure([&] { Construct(); });
    if (errorCode != 0) FreeOwnGrids();
}

// May follow DeleteModule or FreeStatisticItems: both releases clear what they freed, so a second
// pass finds nothing left. DeleteModule leaves the tracers alone, so they are released here if
// FreeStatisticItems was not called.
GroundwaterModule::~GroundwaterModule()
{
    ReleaseTracers();
    FreeOwnGrids();
}

// The order matters. The section gives the layer count that sizes the grid vectors, the first
// layer's thickness must be set before StartHeads derives transmissivities and layer tops from it,
// and BuildStack copies the grid pointers, so it comes after the last step that may set one.
void GroundwaterModule::Construct()
{
    // Before anything that may fail on one process alone: every process takes part.
    if (Distributed()) comm.Duplicate();
    // One row beyond the own rows on each side, except at the raster's edge. With 10 rows in all,
    // a process with rows 4 to 6 holds 3 to 7, and one with rows 1 to 3 holds 1 to 4.
    haloFirst = firstRow > 1 ? firstRow - 1 : firstRow;
    haloLast = lastRow < nrows ? lastRow + 1 : lastRow;
    if (log) *log << "file gwflow, compiled at " << __DATE__ << ", " << __TIME__ << "[end-entry]";
    ReadSections();
    FindGrids();
    FirstLayerThickness();
    RegisterOwnGrids();
    StartHeads();
    OpenControlPointFile();
    SetMode(0);
    // May set pondGrid, which BuildStack then hands to the solver.
    ReadLakeModelSection("[lake_model]");
    BuildStack();
    built = true;
}

// Reads the groundwater section and then the tuning section, and settles whether ponds take part.
// pondUsed is decided here, since FindGrids fetches the pond grid only when it is set.
void GroundwaterModule::ReadSections()
{
    section = ReadGroundwaterSection(*this, nrows, ncols);
    // PrependDefaultPath works on a character buffer, so the name is copied into one first.
    // snprintf cuts a name longer than MaxFileNameLength and still ends it with a zero.
    char name[MaxFileNameLength + 1] = {};
    std::snprintf(name, sizeof name, "%s", section.controlFileName.c_str());
    PrependDefaultPath(this, DefaultOutputDirectory, name);
    controlFileName = name;
    // The flag has three cases: 1 uses the ponds if their grid exists, 0 refuses them, and another
    // value means that the control file does not hold the flag. A missing grid with flag 1 is
    // logged here and is no error.
    if (section.usePondFlag == 1) {
        pondUsed = FindGrid("ponding_storage", false) > 0;
        if (log)
            *log << "INFO: in modul " << ModuleName << ": Use-Pond-Flag is " << 1
                 << (pondUsed ? "\n POND-Grid was found --> PONDs will be used in GW-Model"
                              : "\n POND-Grid was not found --> no PONDs will be used in GW-Model")
                 << "[end-entry]";
    } else if (section.usePondFlag == 0) {
        if (log)
            *log << "INFO: in modul " << ModuleName << ": Use-Pond-Flag is " << 0
                 << "; --> no PONDs will be used in GW-Model"
                 << "[end-entry]";
    } else if (log) {
        *log << "INFO: in modul " << ModuleName
             << ": no POND-Grid will be used because Use-Pond-Flag is not present"
             << "[end-entry]";
    }
    // Closed and opened again, so that the tuning section is searched from the start of the file
    // and may stand before the groundwater section.
    CloseControlFile();
    OpenControlFile("FATAL: error opening ");
    frozenDepthScaling = ReadGroundwaterTuning(*this);
    CloseControlFile();
}

// Collects the pointers to the grids of other modules and of the input. Those fetched with
// RequiredGrid must exist; the optional ones stay null and their users test for that.
void GroundwaterModule::FindGrids()
{
    const int L = section.layerCount;
    elevationGrid = RequiredGrid("[elevation_model]");
    rechargeGrid = RequiredGrid("groundwater_recharge");
    gwDistanceGrid = RequiredGrid("groundwater_distance");
    soilTypeGrid = RequiredGrid("soil_types");
    baseflowGrid = gridMemory[RequireGrid("baseflow")].grid;
    // The cell sizes are fetched only when relative cell areas exist. BuildStack later fills the
    // other members of stack.cells in place, without resetting it, so these two pointers survive.
    if (FindGrid("RelCellArea", false)) {
        stack.cells.cellSizeX = RequiredGrid("CellSizeX");
        stack.cells.cellSizeY = RequiredGrid("CellSizeY");
    }
    // The grid GlacierizedCells takes precedence; ice_firn is asked for only when it is absent.
    glacierGrid = OptionalGrid("GlacierizedCells");
    if (!glacierGrid) glacierGrid = OptionalGrid("ice_firn");
    // Layers are numbered from 1, so the vectors hold L + 1 pointers and entry 0 stays null.
    for (auto* grids : {&thickness, &kx, &ky, &storageCoeff, &fixedHead, &fixedFlux, &kolmation})
        grids->assign(static_cast<std::size_t>(L) + 1, nullptr);
    for (int i = 1; i <= L; ++i) {
        const std::string n = std::to_string(i);
        thickness[i] = RequiredGrid("aquifer_thickness_" + n);
        kx[i] = RequiredGrid("gw_k_x_" + n);
        ky[i] = RequiredGrid("gw_k_y_" + n);
        storageCoeff[i] = RequiredGrid("gw_storage_coeff_" + n);
        fixedHead[i] = RequiredGrid("gw_boundary_fix_h_" + n);
        fixedFlux[i] = RequiredGrid("gw_boundary_fix_q_" + n);
        // Kolmation belongs to the boundary between layer i and layer i + 1, so the lowest layer
        // has none. With 3 layers, gw_kolmation_1 and gw_kolmation_2 are required and entry 3
        // stays null.
        if (i < L) kolmation[i] = RequiredGrid("gw_kolmation_" + n);
    }
    // The two sources of thaw depth exclude each other. The first counts only if all three of its
    // grids exist; otherwise ThawDepthTMod is tried, which also requires the frozen-soil grid.
    // With neither, both pointers stay null.
    if (FindGrid("PermafrostThawDepth", false) && FindGrid("SnowFreeDaysGrid", false) &&
        FindGrid("ThawCoeffPermaFrost", false)) {
        thawDepthGrid = RequiredGrid("PermafrostThawDepth");
    } else if (FindGrid("ThawDepthTMod", false)) {
        thawDepthGrid = RequiredGrid("ThawDepthTMod");
        frozenSoilGrid = RequiredGrid("frozenSoilInGroundwater");
    }
    if (!FindGrid("DirectRunoffSiltingUp", false)) surfStorGrid = OptionalGrid("SurfStorSiltingUp");
    if (pondUsed) pondGrid = RequiredGrid("ponding_storage");
    // The thickness reductions of the neighbours in the rows beside the own ones count.
    for (const char* identifier : {"PermafrostThawDepth", "ThawDepthTMod", "frozenSoilInGroundwater"}) {
        const int index = FindGrid(identifier, false);
        if (index <= 0) continue;
        double** grid = gridMemory[index].grid;
        // A grid may exist without having been chosen above. It is then not exchanged or read
        // here, so its rows do not matter.
        if (grid != thawDepthGrid && grid != frozenSoilGrid) continue;
        // ExchangeInputHalos writes the neighbours' values into these rows, so the grid must have
        // storage for them. A process with rows 4 to 6 of 10 needs a grid that covers at least
        // rows 3 to 7.
        if (gridMemory[index].firstRow > haloFirst || gridMemory[index].lastRow < haloLast)
            Fatal("FATAL: in modul " + ModuleName + ": the grid " + identifier + " holds rows " +
                      std::to_string(gridMemory[index].firstRow) + " to " + std::to_string(gridMemory[index].lastRow) +
                      ", not the rows " + std::to_string(haloFirst) + " to " + std::to_string(haloLast) +
                      " beside the process's own rows",
                  33);
    }
}

// True for a cell inside the catchment that this process computes. Without a region grid, the
// catchment test alone decides; with one, the cell's region number must equal the process's rank.
bool GroundwaterModule::OwnCatchmentCell(int r, int c) const
{
    return zoneGrid[r][c] != nodata && (!MPIRegions || static_cast<int>(MPIRegions[r][c]) == mpiRank);
}

// The first layer reaches down to the bottom of the soil column.
void GroundwaterModule::FirstLayerThickness()
{
    // Entry 0 of the soil table carries the number of types, the types themselves start at 1.
    // Without a table the count is 0, so the first catchment cell with a soil type ends in the
    // error below.
    const int count = soilTable ? soilTable[0].code : 0;
    // This is the registered grid aquifer_thickness_1 itself, so other users of that grid see the
    // new thickness too. Its input values serve only to mark cells without data.
    double** b = thickness[1];
    for (int r = firstRow; r <= lastRow; ++r)
        for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c) {
            if (!OwnCatchmentCell(r, c)) continue;
            const double type = soilTypeGrid[r][c];
            if (b[r][c] <= nodata || type <= nodata) {
                b[r][c] = nodata;
                continue;
            }
            // Written as a negated range so that a value that is not a number fails as well. With
            // 12 types, 0.5 and 12.7 are refused, while 3.6 passes and is cut to type 3 below.
            if (!(type >= 1.0 && type <= count))
                Fatal("FATAL: in modul " + ModuleName + ": soil type " + LogNumber(type) +
                          " of the cell in row " + std::to_string(r) + ", column " + std::to_string(c) +
                          " of grid soil_types is no entry of the soil table (" + std::to_string(count) +
                          " types)",
                      29);
            b[r][c] = soilTable[static_cast<int>(type)].TotalThickness;
        }
    // The loop sets own cells only. Without the exchange the neighbour rows would still hold the
    // thickness from the input.
    MPIHaloExchange(0, b);
}

// For grids whose neighbour rows are read across a process border. Cells that no later step sets
// keep nodata. FreeOwnGrids and ReleaseTracers must free with the same bounds, haloFirst to
// haloLast and columns 0 to ncols.
double** GroundwaterModule::HaloMatrix()
{
    double** m = matrix(haloFirst, haloLast, 0, ncols, nrows);
    // Columns run from 0 to ncols, hence ncols + 1 values per row.
    for (int r = haloFirst; r <= haloLast; ++r) std::fill(m[r], m[r] + ncols + 1, nodata);
    return m;
}

// For grids that need no neighbour rows: the iteration heads, the balance and the leakage. They
// must not be passed to MPIHaloExchange, and FreeOwnGrids frees them with firstRow and lastRow.
double** GroundwaterModule::OwnMatrix()
{
    double** m = matrix(firstRow, lastRow, 0, ncols, nrows);
    for (int r = firstRow; r <= lastRow; ++r) std::fill(m[r], m[r] + ncols + 1, nodata);
    return m;
}

// Makes the module's grids and enters them as one block of 11 entries per layer: first the head
// pairs of all layers, then nine entries for each layer. With 2 layers and first entry 100, the
// heads take 100 to 103, layer 1 takes 104 to 112 and layer 2 takes 113 to 121.
void GroundwaterModule::RegisterOwnGrids()
{
    const int L = section.layerCount;
    firstOwnEntry = FirstFreeEntry();
    // Tests the last entry of the block before anything is allocated. FirstFreeEntry gives 0 when
    // the table is full. First entry 100 with 2 layers ends at 100 + 22 - 1 = 121, which fits.
    if (firstOwnEntry == 0 || firstOwnEntry + (2 + 9) * L - 1 > LastGridEntry)
        Fatal("FATAL: no free grid (gridmaxanzahl must be larger than " + std::to_string(LastGridEntry + 1) +
                  ")!\n",
              12);
    // Every pointer starts null, so that FreeOwnGrids can tell which grids exist if a later layer
    // fails.
    for (auto* grids : {&heads, &oldHeads, &prevStepHeads, &iterHeads, &tx, &ty, &flowX, &flowY, &balance,
                        &leakage, &upperLimit})
        grids->assign(static_cast<std::size_t>(L) + 1, nullptr);
    for (auto* indexes : {&headIndex, &oldHeadIndex, &flowXIndex, &flowYIndex, &balanceIndex})
        indexes->assign(static_cast<std::size_t>(L) + 1, -1);
    const int f = firstOwnEntry;
    for (int i = 1; i <= L; ++i) {
        const GwLayerFiles& files = section.layers[i];
        const std::string n = std::to_string(i);
        // Read code 1 continues from stored heads, and a value that is not finite is refused.
        // Otherwise the grids start as nodata and StartHeads fills them.
        if (section.readCode == 1) {
            ReadGrid(files.heads.c_str(), heads[i], 0, true, true, 0.0, false, false, false, true,
                     NonFiniteValues::Refused);
            ReadGrid(files.oldHeads.c_str(), oldHeads[i], 0, true, true, 0.0, false, false, false, true,
                     NonFiniteValues::Refused);
        } else {
            heads[i] = HaloMatrix();
            oldHeads[i] = HaloMatrix();
        }
        headIndex[i] = f + 2 * (i - 1);
        oldHeadIndex[i] = headIndex[i] + 1;
        RegisterGrid(headIndex[i], files.heads.c_str(), heads[i], nullptr, 0, ("gw_head_" + n).c_str(),
                     files.headsCode, haloFirst, haloLast);
        RegisterGrid(oldHeadIndex[i], files.oldHeads.c_str(), oldHeads[i], nullptr, 0,
                     ("gw_head_old_" + n).c_str(), files.headsCode, haloFirst, haloLast);
    }
    const int g = f + 2 * L;
    for (int i = 1; i <= L; ++i) {
        const GwLayerFiles& files = section.layers[i];
        const std::string n = std::to_string(i);
        // Start of the layer's nine entries. FreeOwnGrids relies on the block having no entry
        // outside firstOwnEntry to firstOwnEntry + 11 L - 1.
        const int k = g + 9 * (i - 1);
        prevStepHeads[i] = HaloMatrix();
        iterHeads[i] = OwnMatrix();
        tx[i] = HaloMatrix();
        ty[i] = HaloMatrix();
        flowX[i] = HaloMatrix();
        flowY[i] = HaloMatrix();
        balance[i] = OwnMatrix();
        leakage[i] = OwnMatrix();
        upperLimit[i] = HaloMatrix();
        flowXIndex[i] = k + 4;
        flowYIndex[i] = k + 5;
        balanceIndex[i] = k + 6;
        // Enters a work grid that has no file name in the section: the identifier doubles as file
        // name and the write code is 0. The halo flag must match how the grid was made, by
        // HaloMatrix or by OwnMatrix.
        auto own = [&](int index, double** grid, const std::string& identifier, bool halo) {
            RegisterGrid(index, identifier.c_str(), grid, nullptr, 0, identifier.c_str(), 0,
                         halo ? haloFirst : firstRow, halo ? haloLast : lastRow);
        };
        // Both entries carry one identifier, so a look-up finds the previous-step heads.
        own(k, prevStepHeads[i], "gw_head_old_old_" + n, true);
        own(k + 1, iterHeads[i], "gw_head_old_old_" + n, false);
        own(k + 2, tx[i], "gw_transmissivity_x_" + n, true);
        own(k + 3, ty[i], "gw_transmissivity_y_" + n, true);
        RegisterGrid(k + 4, files.flowX.c_str(), flowX[i], nullptr, 0, ("gw_flow_x_" + n).c_str(),
                     files.flowXCode, haloFirst, haloLast);
        RegisterGrid(k + 5, files.flowY.c_str(), flowY[i], nullptr, 0, ("gw_flow_y_" + n).c_str(),
                     files.flowYCode, haloFirst, haloLast);
        RegisterGrid(k + 6, files.balance.c_str(), balance[i], nullptr, 0, ("gw_balance" + n).c_str(),
                     files.balanceCode, firstRow, lastRow);
        own(k + 7, leakage[i], "gw_leakage_" + n, false);
        own(k + 8, upperLimit[i], "aquifer_upper_limit" + n, true);
    }
}

// Heads from the soil model's groundwater level (or from files), the other work grids and
// the layer tops.
void GroundwaterModule::StartHeads()
{
    const int L = section.layerCount;
    for (int i = 1; i <= L; ++i) {
        for (int r = firstRow; r <= lastRow; ++r)
            for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c) {
                if (!OwnCatchmentCell(r, c)) continue;
                if (section.readCode != 1) {
                    const double d = gwDistanceGrid[r][c];
                    // The distance is negative below ground: elevation 500 and distance -3.5 give
                    // a head of 496.5. Every layer starts with this same head.
                    double h = elevationGrid[r][c] + d;
                    // Standing water raises the head only where the groundwater reaches the
                    // surface to within 0.001. The depth is divided by 1000 to fit the elevation:
                    // a pond of 250 adds 0.25. Surface storage is a substitute that counts only
                    // when there is no pond grid.
                    if (pondGrid && std::fabs(d) < 0.001)
                        h += pondGrid[r][c] / 1000.0;
                    else if (!pondGrid && surfStorGrid && surfStorGrid[r][c] > 0.0 && std::fabs(d) < 0.001)
                        h += surfStorGrid[r][c] / 1000.0;
                    heads[i][r][c] = oldHeads[i][r][c] = h;
                }
                // Outside the branch on the read code, so that heads read from files reach the two
                // work grids as well.
                prevStepHeads[i][r][c] = iterHeads[i][r][c] = heads[i][r][c];
                // Saturated depth as thickness plus the negative distance: in layer 1, thickness
                // 10 and distance -3.5 leave 6.5, and a conductivity of 1e-5 then gives a
                // transmissivity of 6.5e-5.
                const double depth = thickness[i][r][c] + gwDistanceGrid[r][c];
                tx[i][r][c] = depth * kx[i][r][c];
                ty[i][r][c] = depth * ky[i][r][c];
                flowX[i][r][c] = flowY[i][r][c] = balance[i][r][c] = leakage[i][r][c] = 0.0;
                // Each top is the top of the layer above less that layer's thickness, so the
                // layers must be done from 1 downwards. Elevation 500 and a first layer of 10 put
                // the top of layer 2 at 490.
                upperLimit[i][r][c] =
                    i == 1 ? elevationGrid[r][c] : upperLimit[i - 1][r][c] - thickness[i - 1][r][c];
            }
        // The iteration heads, balance and leakage are left out: they have no halo rows to
        // exchange.
        for (double** grid :
             {heads[i], oldHeads[i], prevStepHeads[i], tx[i], ty[i], flowX[i], flowY[i], upperLimit[i]})
            MPIHaloExchange(0, grid);
    }
}

// The control-point file is written with stdio and is no entry of the grid table, so it is named
// here. Every process names it, also those that do not hold the point.
std::vector<NamedOutput> GroundwaterModule::OutputFilesBesidesGrids() const
{
    if (!active || section.controlRow <= 0) return {};
    return {{controlFileName, "the groundwater control-point file"}};
}

void GroundwaterModule::OpenControlPointFile()
{
    if (section.controlRow <= 0) return;
    const int r = section.controlRow, c = section.controlCol;
    // With several processes, only the one whose rows and region hold the point opens the file and
    // records values. The others must not open it, since mode "wt" would empty it.
    controlHere = r >= firstRow && r <= lastRow && c >= 1 &&
                  (!MPIRegions || static_cast<int>(MPIRegions[r][c]) == mpiRank);
    if (!controlHere) return;
    const int L = section.layerCount;
    controlCapacity = ControlPointCapacity(L);
    // Records are used from index 1, hence one more than the capacity. Each holds six values per
    // layer, also from index 1, so layer 2 occupies values 7 to 12.
    controlRecords.assign(static_cast<std::size_t>(controlCapacity) + 1, ControlPointRecord{});
    for (ControlPointRecord& record : controlRecords) record.values.assign(6 * L + 1, 0.0);
    FILE* file = std::fopen(controlFileName.c_str(), "wt");
    if (!file)
        Fatal("FATAL: error opening file for gw-fluxes (single point) \n-> check disk space or user rights\n",
              62);
    const std::string header = ControlPointHeader(r, c, L);
    const bool written = std::fputs(header.c_str(), file) >= 0;
    // The header may still sit in the stdio buffer after fputs, so a full disk can show up only
    // when fclose writes it. Both results are therefore checked.
    if (std::fclose(file) != 0 || !written)
        Fatal("FATAL: error opening file for gw-fluxes (single point) \n-> check disk space or user rights\n",
              62);
}

// Sets up lake modelling if a lake grid exists and the flow control parameter is not 0. The two
// integers are read in file order, flow control first, then the initialization method. Lakes need
// ponds, so a pond flag other than 1 ends in an error.
void GroundwaterModule::ReadLakeModelSection(const std::string& sectionName)
{
    if (!FindGrid("lake_codes", false)) {
        if (log)
            *log << "INFO: no LAKE-grid was found in " << ModuleName << "\n"
                 << "Lake modelling is switched off for " << ModuleName << ".\n"
                 << "[end-entry]";
        return;
    }
    OpenControlFile("FATAL: error opening ");
    FindSection(sectionName.c_str(), true);
    lakeFlowControl = static_cast<int>(ReadInteger(ControlFile, "flow control parameter for ", lineBuffer1));
    if (lakeFlowControl == 0) {
        CloseControlFile();
        return;
    }
    const std::string banner = "FATAL: \n=======================================\n!!!! ERROR !!!! \n\n";
    const std::string footer = "\n\n=======================================\n";
    if (section.usePondFlag != 1) {
        CloseControlFile();
        Fatal(banner + "Error in initialization method for " + sectionName + ".\n" +
                  "pond_use must be set in " + ModuleName + "\n" + "for using the " + sectionName + footer,
              214);
    }
    lakeInitMethod = static_cast<int>(ReadInteger(ControlFile, "initialization method for ", lineBuffer1));
    CloseControlFile("FATAL: error closing ");
    lakeGrid = RequiredGrid("lake_codes");
    // The pond flag being 1 does not prove that the grid exists: ReadSections only logs its
    // absence. With lakes it becomes an error.
    if (!FindGrid("ponding_storage", false))
        Fatal(banner + "\nLAKE-grid was found, but no POND-Grid. For using lakes," +
                  "\nboth grids must be present." + footer,
              28);
    pondGrid = RequiredGrid("ponding_storage");
    pondUsed = true;
    if (lakeInitMethod != 1 && lakeInitMethod != 2)
        Fatal(banner + " Error in initialization method for " + sectionName + ".\n" +
                  "Lake initialization method (" + std::to_string(lakeInitMethod) + ") not valid.\n" +
                  "Allowed values are 1 (no change of grids) or 2 (adjust DEM, SLOPE, DRAIN).\n" +
                  "In either case, theta_soil will be set to saturation,\n" +
                  "if the cell is marked as lake and POND is > 0. Also, the groudwater level\n" +
                  "will be set to 0." + footer,
              214);
}

// Gathers grid pointers and parameters into the views that the solver works on. The pointers are
// copies: a grid that is replaced or freed afterwards leaves its view stale, so a change of grids
// must be followed by a new build.
void GroundwaterModule::BuildStack()
{
    const int L = section.layerCount;
    GwCellSelection& cells = stack.cells;
    cells.ncols = ncols;
    cells.nrows = nrows;
    cells.columnRange = rowColumnRanges;
    cells.zone = zoneGrid;
    cells.regions = MPIRegions;
    cells.rank = mpiRank;
    cells.glacier = glacierGrid;
    cells.cellsize = cellsize;
    cells.nodata = nodata;
    cells.flowControl = active;
    stack.layers.assign(static_cast<std::size_t>(L) + 1, GwLayerView{});
    for (int i = 1; i <= L; ++i) {
        GwLayerView& v = stack.layers[i];
        v.heads = heads[i];
        v.oldHeads = oldHeads[i];
        v.prevStepHeads = prevStepHeads[i];
        v.iterHeads = iterHeads[i];
        v.tx = tx[i];
        v.ty = ty[i];
        v.fixedHead = fixedHead[i];
        v.fixedFlux = fixedFlux[i];
        v.storage = storageCoeff[i];
        v.firstStorage = storageCoeff[1];
        v.upperLimit = upperLimit[i];
        // The leakage of entry i crosses the boundary between layers i and i + 1. In a stack of 3,
        // layer 2 has leakage 2 below and leakage 1 above; the top layer has none above and the
        // bottom layer none below.
        v.leakageBelow = i < L ? leakage[i] : nullptr;
        v.leakageAbove = i > 1 ? leakage[i - 1] : nullptr;
        v.thickness = thickness[i];
        v.kx = kx[i];
        v.ky = ky[i];
        v.flowX = flowX[i];
        v.flowY = flowY[i];
        v.balance = balance[i];
    }
    stack.kolmation = kolmation;
    stack.leakage = leakage;
    stack.reduction.frozenSoil = frozenSoilGrid;
    stack.reduction.thawDepth = thawDepthGrid;
    stack.reduction.frozenDepthScaling = frozenDepthScaling;
    stack.soil.elevation = elevationGrid;
    stack.soil.groundwaterDistance = gwDistanceGrid;
    stack.soil.ponding = pondGrid;
    stack.soil.surfaceStorage = surfStorGrid;
    stack.soil.baseflow = baseflowGrid;
    stack.firstRow = firstRow;
    stack.lastRow = lastRow;
    stack.parallel = WorthThreads(firstRow, lastRow, ncols);

    // The constant solver settings. The step length is missing on purpose: RunTimeStep sets it
    // from the current number of sub-steps.
    solve.method = section.method;
    solve.maxIter = section.maxIter;
    solve.maxErrorAllowed = section.maxErrorAllowed;
    solve.sweep.alpha = section.alpha;
    solve.sweep.sorFactor = section.sorFactor;
    solve.sweep.adaptive = section.AdaptiveSor();

    // Uses the communicator that Construct duplicated. splitRows owns the object and the stack
    // only borrows it, so it must live as long as the stack is used.
    if (Distributed()) {
        splitRows = std::make_unique<GwSplitRows>(cells, firstRow, lastRow, comm.Get());
        stack.split = splitRows.get();
    }
}

// Call this before InitTracers: the decay factor of a radioactive tracer is computed there for one
// sub-step and is not updated when the count changes later.
void GroundwaterModule::SetSubStepCount(int count)
{
    subStepCount = count;
}

void GroundwaterModule::SetRiverflowTable(RiverflowTableEntry* table)
{
    if (active) riverflowLink = table;
}

void GroundwaterModule::SetQgLink(double** runoff)
{
    if (active) qgLink = runoff;
}

// A model step is one BeginTimeStep, then RunTimeStep for each sub-step, then one EndTimeStep for
// the outputs. Only this call passes the date on to the base class.
void GroundwaterModule::BeginTimeStep(long stepHour, long stepDay, long stepMonth, long stepYear)
{
    if (!active) return;
    SubModel::RunTimeStep(stepHour, stepDay, stepMonth, stepYear);
}

// Refreshes the neighbour rows of grids that other modules may have changed since the last
// sub-step. Grids that are not in use are null and skipped; each process must skip the same ones,
// as the exchange involves the neighbours.
void GroundwaterModule::ExchangeInputHalos()
{
    for (double** grid : {thawDepthGrid, frozenSoilGrid, pondGrid, gwDistanceGrid})
        if (grid) MPIHaloExchange(0, grid);
}

// Computes one sub-step. The date arguments are not used; log entries and records take the date
// from the module's members. The decay comes before the solution and the mixing after it, because
// the mixing works with the new flows.
void GroundwaterModule::RunTimeStep(long, long, long, long)
{
    if (!active) return;
    // The interval times 60, shared out over the sub-steps: an interval of 60 with 4 sub-steps
    // gives 900. The count must be above zero.
    solve.sweep.dt = 60.0 * timeInterval / subStepCount;
    // Starts the tracer statistics afresh in each sub-step, so EndTimeStep completes them with the
    // figures of the last sub-step.
    for (StatisticItem& item : statisticItems)
        for (StatisticLayer& layer : item.layers)
            if (layer.statistic) layer.statistic->Reset();
    ExchangeInputHalos();
    DecayTracers();
    GwCollectives collectives;
    collectives.exchange = [this](double** grid) { MPIHaloExchange(0, grid); };
    // A collective call when the raster is shared: every process must ask for the maximum equally
    // often, or the others wait for it. A single process gets its own value back.
    collectives.maximum = [this](double value) {
        // A value that is not a number counts as the largest, so that no process stops.
        double local = std::isnan(value) ? std::numeric_limits<double>::infinity() : value, global = local;
        if (Distributed()) MPI_Allreduce(&local, &global, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
        return global;
    };
    lastFigures = RunSubStep(stack, solve, collectives);
    // Comes before the mixing and the record, so that a head that is not finite stops the run
    // before it spreads into concentrations and the control-point file.
    CheckHeads();
    WarnOfUnreachedTolerance();
    LogLayers();
    MixTracers();
    RecordControlPoint();
}

// Warns once per run and for the first layer concerned, since a tolerance that is too strict would
// otherwise fill the log in every sub-step. Only method 1 iterates towards a tolerance.
void GroundwaterModule::WarnOfUnreachedTolerance()
{
    if (toleranceWarned || section.method != 1) return;
    for (int i = 1; i <= section.layerCount; ++i) {
        const double error = lastFigures.error[i];
        if (error <= section.maxErrorAllowed) continue;
        toleranceWarned = true;
        if (log)
            *log << "WARNING: [groundwater_flow]: the tolerance maxerror_allowed " << section.maxErrorAllowed
                 << " m was not reached in " << lastFigures.sweeps[i] << " sweeps (maxiter) of layer " << i
                 << " on " << day << "." << month << "." << year << " " << hour << " h: the error reached is "
                 << error << " m; each sub-step that does not reach it runs all its sweeps" << "[end-entry]";
        return;
    }
}

// A head that is no finite number ends the run, on every process, for the first such cell.
void GroundwaterModule::CheckHeads()
{
    const int L = section.layerCount;
    long key = -1;
    std::string entry;
    for (int i = 1; i <= L && key < 0; ++i)
        for (int r = firstRow; r <= lastRow && key < 0; ++r)
            for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c) {
                if (!OwnCatchmentCell(r, c) || std::isfinite(heads[i][r][c])) continue;
                // Numbers the cells from 0 through layers, rows and columns of the whole raster,
                // so keys of different processes can be compared. With 4 rows and 5 columns, the
                // last cell of layer 1 has key 19 and the first of layer 2 has key 20.
                key = ((static_cast<long>(i) - 1) * nrows + r - 1) * ncols + c - 1;
                entry = "FATAL: in modul " + ModuleName + ": the hydraulic head of layer " +
                        std::to_string(i) + " in row " + std::to_string(r) + ", column " + std::to_string(c) +
                        " is " + LogNumber(heads[i][r][c]) +
                        " after the sub-step (check conductivities, storage coefficients and the time step)";
                break;
            }
    FailTogether(*this, key, entry, NonFiniteHeadError);
}

// "GWlevel" entries with the sweeps, the error and the oscillations of each layer.
void GroundwaterModule::LogLayers()
{
    const int L = section.layerCount;
    // Logs when the shifted hour is a multiple of the divisor: with divisor 6 and no shift, at
    // hours 0, 6, 12 and 18. The maximum with 1 avoids a division by zero.
    const bool logNow = (hour + static_cast<long>(timeShift)) % std::max(1, stepDivisor) == 0;
    for (int i = 1; i <= L; ++i) {
        GwOscillations o = lastFigures.oscillations[i], total = o;
        // The sums are formed before the test for logging. The reductions need every process, also
        // one that has no log.
        if (Distributed()) {
            MPI_Allreduce(&o.count, &total.count, 1, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
            MPI_Allreduce(&o.sum, &total.sum, 1, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
            MPI_Allreduce(&o.maximum, &total.maximum, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
        }
        lastFigures.oscillations[i] = total;
        if (!logNow || !log) continue;
        log->FileOnly() << "GWlevel " << i << ", MPI-rank " << mpiRank << ", Steps " << lastFigures.sweeps[i];
        if (section.method == 1) {
            const SweepFigures& sweep = lastFigures.lastSweep[i];
            // The adaptive method reports the mean of the factors used, for example 45 over 30
            // cells gives 1.5. If no factor was counted, the configured one is shown, which also
            // avoids dividing by zero.
            const double factor = section.AdaptiveSor() && sweep.factorCount > 0.0
                                      ? sweep.factorSum / sweep.factorCount
                                      : section.sorFactor;
            *log << " err " << lastFigures.error[i] << ", SOR " << factor << ", osc. at "
                 << static_cast<long>(total.count)
                 << " points (av: " << (total.count > 0.0 ? total.sum / total.count : 0.0) << ", max "
                 << total.maximum << ")";
        }
        *log << "[end-entry]";
    }
}

void GroundwaterModule::RecordControlPoint()
{
    if (!controlHere) return;
    const int L = section.layerCount;
    // The count is raised first, so records start at index 1. Every sub-step adds one.
    ControlPointRecord& record = controlRecords[static_cast<std::size_t>(++controlCount)];
    record.year = year;
    record.month = month;
    record.day = day;
    record.hour = hour;
    const int r = section.controlRow, c = section.controlCol;
    for (int i = 1; i <= L; ++i)
        FillControlPointValues(heads[i], baseflowGrid[r][c], r, c, nrows, ncols,
                               &record.values[6 * (i - 1) + 1]);
    // A full buffer is written at once: the next record would lie beyond the end of the vector, so
    // the write has to set controlCount back.
    if (controlCount >= controlCapacity)
        WriteControlPointBuffer(*this, controlFileName, controlRecords, controlCount, L);
}

// Writes the grids and completes the tracer statistics once per model step, after its last
// sub-step.
void GroundwaterModule::EndTimeStep(long, long, long, long)
{
    if (!active) return;
    // The base flow it sets is the soil's grid, written by the soil with its step (with soil
    // sub-steps the mean rate of the step).
    for (int i = 1; i <= section.layerCount; ++i) {
        OutputGrid(headIndex[i], 1, 0);
        OutputGrid(oldHeadIndex[i], 1, 0);
        OutputGrid(flowXIndex[i], 1, 0);
        OutputGrid(flowYIndex[i], 1, 0);
        OutputGrid(balanceIndex[i], 1, 0);
        for (int t = 1; t <= statisticItemCount; ++t) {
            StatisticLayer& layer = statisticItems[t].layers[i];
            OutputGrid(layer.gridIndex, 1, 0);
            // The processes' cells summed on process 0 when the raster is shared.
            layer.statistic->CompleteStep(year, month, day, hour, Distributed() ? 1 : 0);
        }
    }
}

// Writes the buffered statistics and control-point records without ending the module. On a process
// that does not hold the point, RecordControlPoint has added no records.
void GroundwaterModule::FlushStatistics()
{
    if (!active) return;
    for (StatisticItem& item : statisticItems)
        for (StatisticLayer& layer : item.layers)
            if (layer.statistic) layer.statistic->WriteBuffer();
    if (section.controlRow > 0)
        WriteControlPointBuffer(*this, controlFileName, controlRecords, controlCount, section.layerCount);
}

void GroundwaterModule::InitTracers(int& errorCode, int count, TracerInfo* table, StatisticRegistry* registry,
                                    int registryCapacity)
{
    errorCode = 0;
    if (!active) return;
    errorCode = CodeOfFailure([&] { SetUpTracers(count, table, registry, registryCapacity); });
}

// Builds, per tracer, a statistic and a concentration grid for each layer and one flux grid that
// its layers share. Needs the thickness and storage grids, so it can run only after Construct.
void GroundwaterModule::SetUpTracers(int count, TracerInfo* table, StatisticRegistry* registry,
                                     int registryCapacity)
{
    const int L = section.layerCount;
    statisticItemCount = count;
    tracers = table;
    statisticItems.clear();
    statisticItems.resize(static_cast<std::size_t>(count) + 1);
    // Returns the lowest step towards a new entry, not a reservation: each index must be
    // registered before the next one is asked for, or the same entry could be given out twice.
    auto freeEntry = [&] {
        const int index = FirstFreeEntry();
        if (index == 0) Fatal("FATAL: no free grid left " + std::to_string(LastGridEntry + 1), 12);
        return index;
    };
    for (int t = 1; t <= count; ++t) {
        TracerInfo& info = tracers[t];
        StatisticItem& item = statisticItems[t];
        item.layers.resize(static_cast<std::size_t>(L) + 1);
        if (info.radioactive == 1)
            info.decay_factor = gw_cell::DecayFactorPerSubStep(timeInterval, subStepCount, info.half_time);
        for (int m = 1; m <= L; ++m) {
            StatisticLayer& layer = item.layers[m];
            layer.statisticFileName =
                TracerStatisticsFileName(info.path, info.name, ModuleName, m, info.statext);
            char title[300];
            std::snprintf(title, sizeof title, "tracer concentration for tracer %d in layer %d (%s) ", t, m,
                          info.name.c_str());
            layer.statistic =
                MakeZoneStatistic(layer.zoneRecords, zoneTable, zoneCount, layer.statisticFileName,
                                  info.statcode, 99, title, ModuleName.c_str(), registry, registryCapacity);
            layer.gridIndex = freeEntry();
            layer.gridFileName = TracerGridFileName(info.path, info.name, ModuleName, m, info.gridext);
            const std::string identifier =
                "concstor_tracer_" + std::to_string(t) + "_layer_" + std::to_string(m) + "_" + ModuleName;
            if (section.readCode == 1) {
                ReadGrid(layer.gridFileName.c_str(), layer.grid, 0, true, true, 0.0, false, false, false,
                         true, NonFiniteValues::Refused);
            } else {
                layer.grid = HaloMatrix();
                for (int r = firstRow; r <= lastRow; ++r)
                    for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c)
                        if (OwnCatchmentCell(r, c))
                            layer.grid[r][c] = info.evaporating ? info.gwini
                                                                : thickness[m][r][c] * storageCoeff[m][r][c] *
                                                                      1000.0 * info.gwini;
            }
            RegisterGrid(layer.gridIndex, layer.gridFileName.c_str(), layer.grid, nullptr, 0,
                         identifier.c_str(), info.gridcode, haloFirst, haloLast);
            // Also needed after reading from a file's grid or filling own cells, so that the first
            // mixing finds the neighbours' values.
            MPIHaloExchange(0, layer.grid);
        }
        item.fluxIndex = freeEntry();
        item.fluxGrid = HaloMatrix();
        const std::string identifier = "concflux_tracer_" + std::to_string(t) + "_" + ModuleName;
        RegisterGrid(item.fluxIndex, identifier.c_str(), item.fluxGrid, nullptr, 0, identifier.c_str(), 0,
                     haloFirst, haloLast);
    }
}

// Only tracers marked radioactive decay, but the exchange runs for all of them. The rows may run
// in parallel, as each call changes its own row.
void GroundwaterModule::DecayTracers()
{
    for (int t = 1; t <= statisticItemCount; ++t)
        for (int m = 1; m <= section.layerCount; ++m) {
            double** grid = statisticItems[t].layers[m].grid;
            if (tracers[t].radioactive == 1)
                parallel_rows::ForEachRow(firstRow, lastRow, stack.parallel, [&](int r) {
                    DecayTracerRow(stack.cells, grid, tracers[t].decay_factor, r);
                });
            // The mixing reads the neighbours' values across a process border: decayed, and in
            // layer 1 those the soil model gave its own cells since the last exchange.
            MPIHaloExchange(0, grid);
        }
}

// After the solution: per layer the mixed concentrations, which the layer's grid takes.
void GroundwaterModule::MixTracers()
{
    const int L = section.layerCount;
    const double dt = solve.sweep.dt;
    for (int t = 1; t <= statisticItemCount; ++t) {
        StatisticItem& item = statisticItems[t];
        for (int m = 1; m <= L; ++m) {
            GwTracerLayer tracer;
            tracer.above = m > 1 ? item.layers[m - 1].grid : nullptr;
            tracer.own = item.layers[m].grid;
            tracer.below = m < L ? item.layers[m + 1].grid : nullptr;
            // The result goes to a separate grid first. Written straight into the layer's own
            // grid, it would change values that the following rows still need as neighbours.
            tracer.mixed = item.fluxGrid;
            ZonalStatistic* statistic = item.layers[m].statistic.get();
            // Rows in order: the zone sums do not depend on the threads.
            for (int r = firstRow; r <= lastRow; ++r)
                MixTracerRow(stack.cells, stack.layers[m], dt, tracer, RelCellArea, zoneIndexOfCode, statistic,
                             r);
            for (int r = firstRow; r <= lastRow; ++r)
                for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c) {
                    // Tests the region alone and not OwnCatchmentCell, because cells outside the
                    // catchment must pass as well to be set to nodata.
                    if (MPIRegions && static_cast<int>(MPIRegions[r][c]) != mpiRank) continue;
                    // Cells that are fully glacier, with a fraction of 1, match neither branch and
                    // keep their former concentration.
                    if (zoneGrid[r][c] > nodata && stack.cells.Glacier(r, c) < 1.0)
                        tracer.own[r][c] = item.fluxGrid[r][c];
                    else if (!(zoneGrid[r][c] > nodata))
                        tracer.own[r][c] = nodata;
                }
            // The next layer reads this grid as the one above it, so its neighbour rows must hold
            // the mixed values by then.
            MPIHaloExchange(0, tracer.own);
        }
    }
}

void GroundwaterModule::FreeStatisticItems()
{
    if (active) ReleaseTracers();
}

// The tracers' grids, entries and statistics (which write what they still hold).
void GroundwaterModule::ReleaseTracers()
{
    // SetUpTracers sets the count before it sizes the vector, so the second bound covers a set-up
    // that was cut short between the two.
    for (int t = 1; t <= statisticItemCount && t < static_cast<int>(statisticItems.size()); ++t) {
        StatisticItem& item = statisticItems[t];
        for (StatisticLayer& layer : item.layers) {
            if (layer.grid) free_matrix(layer.grid, haloFirst, haloLast, 0, ncols, nrows);
            layer.grid = nullptr;
            if (layer.gridIndex > 0) ReleaseGrid(layer.gridIndex);
            if (layer.statistic) layer.statistic->Finish();
            layer.statistic.reset();
        }
        item.layers.clear();
        if (item.fluxGrid) free_matrix(item.fluxGrid, haloFirst, haloLast, 0, ncols, nrows);
        item.fluxGrid = nullptr;
        if (item.fluxIndex > 0) ReleaseGrid(item.fluxIndex);
        item.fluxIndex = 0;
    }
}

// Frees the grids and then their table entries. Also serves a construction that stopped half-way,
// so each pointer and each entry is tested before use.
void GroundwaterModule::FreeOwnGrids()
{
    // Heads are sized only once the block of entries is known to fit. If they are empty, nothing
    // was allocated or registered, or it has been released already.
    if (!built && heads.empty()) return;
    const int L = static_cast<int>(heads.size()) - 1;
    for (int i = 1; i <= L; ++i) {
        for (double** grid :
             {heads[i], oldHeads[i], prevStepHeads[i], tx[i], ty[i], flowX[i], flowY[i], upperLimit[i]})
            if (grid) free_matrix(grid, haloFirst, haloLast, 0, ncols, nrows);
        for (double** grid : {iterHeads[i], balance[i], leakage[i]})
            if (grid) free_matrix(grid, firstRow, lastRow, 0, ncols, nrows);
    }
    if (firstOwnEntry > 0)
        for (int index = firstOwnEntry;
             index < firstOwnEntry + OwnGridsPerLayer * L && index <= LastGridEntry; ++index)
            if (gridMemory[index].grid) ReleaseGrid(index);
    for (auto* grids : {&heads, &oldHeads, &prevStepHeads, &iterHeads, &tx, &ty, &flowX, &flowY, &balance,
                        &leakage, &upperLimit})
        grids->clear();
    built = false;
}

void GroundwaterModule::DeleteModule()
{
    if (active) {
        // Records still in the buffer would be lost, so they are written before the buffer is
        // cleared.
        if (section.controlRow > 0 && ready && controlCount > 0)
            WriteControlPointBuffer(*this, controlFileName, controlRecords, controlCount, section.layerCount);
        FreeOwnGrids();
        controlRecords.clear();
    }
    // Runs for an inactive module too, as the base class has its own things to release.
    SubModel::DeleteModule();
}
