// The parallel row loop of a sub-step: selection of the cells, loading of each column from the
// module's grids and stacks, the sub-step of the column and the write-back of its state and
// of the terms it booked; the iteration notes after the loop.
#include <omp.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "framework/fail_together.h"
#include "framework/glacier_share.h"
#include "framework/parallel_rows.h"
#include "setup/tables/landuse_entry.h"
#include "setup/tables/soil_entry.h"
#include "soil/column/soil_snow_column.h"
#include "soil/column/soil_river_exchange.h"
#include "soil/column/soil_substep.h"
#include "soil/soil_module.h"

namespace {

constexpr int LogFileError = 5;
constexpr int InvalidRiverLink = 199;
constexpr const char* IterationLogName = "modell_0.log";  // the per-process log of process 0

// A term the sub-step books: the value added to 0 (a negative zero is booked as zero).
void Book(SoilGrid& g, int r, int c, double value)
{
    // A grid the run does not have is null and the term is dropped. The value overwrites what the
    // sub-step before left there, so these grids hold one sub-step's amount and not a sum over the
    // step.
    if (g.grid) g.grid[r][c] = 0.0 + value;
}

// Like Book, but the value goes in as it is, including a negative zero; used for states,
// indicators and resets.
void Set(SoilGrid& g, int r, int c, double value)
{
    if (g.grid) g.grid[r][c] = value;
}

}  // namespace

// Decides for one cell of the loop whether its column runs here. Skipped cells keep their states
// and booked terms, Glacier cells get their fluxes cleared, Computed cells go through ComputeCell.
// A null riverLinks means that no link cell is left to a copy, so link cells are computed in their
// own rows.
SoilModule::CellKind SoilModule::SelectCell(int r, int c, double** riverLinks) const
{
    if (soilZoneGrid[r][c] == nodata) return CellKind::Skipped;
    // Row 0 holds the copies of the river cells of the links this process owns.
    const bool copy = riverCells.mapped && r == firstRow - 1;
    // The copies are exempt: they stand in the row for this process to compute, whatever region
    // their raster cells lie in, and the region table is not read for them.
    if (!copy && MPIRegions && MPIRegions[r][c] != mpiRank) return CellKind::Skipped;
    // A cell of a link is computed by the link's owner, as a copy; every other cell in its row.
    const bool riverLink = !copy && riverLinks && riverLinks[r][c] > 0.0;
    // Without a glacier grid the share is 0 and the cell is computed. A share of 0.4 still gives
    // Computed, as the column runs on the part beside the glacier; a share of 1.0 gives Glacier.
    const double g = inputs.glacier ? GlacierShare(inputs.glacier[r][c]) : 0.0;
    const bool master = !useHRUs || MasterHydrologicResponseUnits[r][c] != nodata;
    if (riverLink || !master) return CellKind::Skipped;
    return g < 1.0 ? CellKind::Computed : CellKind::Glacier;
}

// Zeroes the fluxes of a fully glaciated cell, which would otherwise keep those of an earlier
// sub-step. Moisture, heads and groundwater level are not touched. Transpiration and evaporation
// are cleared here too, although BookCellTerms adds to them elsewhere.
void SoilModule::ClearGlacierCell(int r, int c)
{
    SoilGrids& g = grids;
    for (SoilGrid* grid :
         {&g.drainageFlow, &g.infiltrationExcess, &g.totalInfiltration, &g.directflow, &g.interflow,
          &g.macroporeInfiltration, &g.groundwaterRecharge, &g.capillaryUprise, &g.percolation, &g.substeps,
          &g.baseflow, &g.riverInfiltration, &g.riverExfiltration})
        Set(*grid, r, c, 0.0);
    // Without the pond switch the ponding grid, if there is one, keeps its values.
    if (parameters.pondSwitch == 1) Set(g.ponding, r, c, 0.0);
    for (double** t : inputs.realTranspiration)
        if (t) t[r][c] = 0.0;
    if (inputs.realEvaporation) inputs.realEvaporation[r][c] = 0.0;
}

// Fills the thread's heat column and the inputs of the heat step. The inputs keep pointers into
// the work column, the tables and the caller's advection, so they hold good only until the thread
// loads its next cell, and the advection must outlive the sub-step.
void SoilModule::LoadHeatCell(int r, int c, SoilCellWork& w, HeatCellInputs& in, HeatAdvection& advection,
                              long day, long month, long year)
{
    const int type = static_cast<int>(inputs.soilTypes[r][c]);
    const SoilEntry& soil = soilTable[type];
    const SoilColumnArrays& a = w.c;
    HeatColumn& h = *w.heat;
    HeatLayerColumn& layers = *w.heatLayers;
    const double* T = grids.soilTemperature.stack[r][c];
    // Soil levels 0..L keep their index in the heat column, while snow layers lie at negative
    // indices up to 0. The factors are a plain array and are shifted by S: with S = 3, soil level
    // 0 goes to factor 3 and soil level 1 to factor 4.
    for (int k = 0; k <= L; ++k) {
        h.T[k] = T[k];
        layers.porosity[k] = soil.theta_sat[k];
        layers.lamDry[k] = soil.DryThermalConduct[k];
        layers.factors[static_cast<std::size_t>(k + S)] = heatTables[type].factors[static_cast<std::size_t>(k)];
    }
    in.soil = &soil;
    in.heat = &heat;
    in.d = a.d.data();
    in.theta = a.theta.data();
    in.thetaRes = a.thetaRes.data();
    in.lowerTemperature = grids.lowerBoundaryTemperature.grid[r][c];
    // A null pointer tells the heat step that there is no flux given at the lower boundary. The
    // grid is looked up once per sub-step, before the row loop.
    in.lowerFlux = lowerHeatFlux ? &lowerHeatFlux[r][c] : nullptr;
    SurfaceInputs& s = in.surface;
    s.airTemperature = inputs.airTemperature[r][c];
    const double code = inputs.landuse.size() > 1 && inputs.landuse[1] ? inputs.landuse[1][r][c] : nodata;
    // Entry 0 of the table carries the highest code. If that is 5, a code of 5.9 is accepted and
    // cut to entry 5, while 6.0 and nodata find no entry and leave the factors at their defaults.
    if (landuseTable && code >= 1.0 && code < landuseTable[0].GetCode() + 1.0) {
        const LanduseEntry& use = landuseTable[static_cast<int>(code)];
        s.landuseNFactor = use.NFactorByDate(nullptr, day, month, year, r, c);
        s.landuseFreezing = use.GetNfFreezing(nullptr, r, c);
        s.landuseThawing = use.GetNfThawing(nullptr, r, c);
    }
    s.stepMinutes = timeInterval;
    if (S > 0) {
        // The snow layers: their temperatures, their type's heat properties above the soil's
        // (index 0, the lowest snow layer, included) and the snow surface of the snow model.
        const double* Tsnow = snowLayers.temperature.stack[r][c];
        const SoilEntry& snow = snowProperties[1];
        // Snow layer 1 is the top one. With S = 3, layers 1, 2, 3 go to indices -2, -1, 0, so
        // layer 3 replaces the soil's level 0 written above. This loop therefore has to come after
        // the soil's.
        for (int j = 1; j <= S; ++j) {
            h.T[j - S] = Tsnow[j];
            layers.porosity[j - S] = snow.theta_sat[j];
            layers.lamDry[j - S] = snow.DryThermalConduct[j];
            layers.factors[static_cast<std::size_t>(j)] = snowHeatTable.factors[static_cast<std::size_t>(j)];
        }
        in.snow = &snow;
    }
    in.layers = layers.Properties();
    if (heat.method >= 12) {
        // Water enters at 0 degC under snow, else at the air temperature; from below at Tb.
        const bool snow = inputs.snowStorageSolid && inputs.snowStorageSolid[r][c] > 0.0;
        // The downward fluxes are handed over by pointer, not copied, so the heat step reads the
        // column's flux array itself.
        advection = HeatAdvection{a.q.data(), nullptr, snow ? 0.0 : s.airTemperature, in.lowerTemperature};
        in.advection = &advection;
    }
}

// Writes the temperatures back and derives from them the thaw depth and, with groundwater, the
// frozen share and the colmation. The thaw depth has to be known first, as FrozenSoilInGroundwater
// takes it.
void SoilModule::StoreHeatCell(int r, int c, const SoilCellWork& w, int groundwaterLayer)
{
    const HeatColumn& h = *w.heat;
    double* T = grids.soilTemperature.stack[r][c];
    // With snow layers index 0 of the column belongs to the lowest snow layer. Writing it to the
    // soil stack would put a snow temperature into the soil's level 0, so the soil starts at 1
    // then.
    for (int k = S > 0 ? 1 : 0; k <= L; ++k) T[k] = h.T[k];
    if (S > 0)
        for (int j = 1; j <= S; ++j) snowLayers.temperature.stack[r][c][j] = h.T[j - S];
    const double* Tf = heatTables[static_cast<int>(inputs.soilTypes[r][c])].freezingTemperature.data();
    const double* z = grids.geodeticHeads.stack[r][c];
    const double thaw = ThawDepth(L, h.T, Tf, z, grids.lowerBoundaryTemperature.grid[r][c]);
    Set(grids.thawDepth, r, c, thaw);
    if (groundwaterSwitch == 1) {
        Set(grids.frozenSoilInGroundwater, r, c, FrozenSoilInGroundwater(L, h.T, Tf, z, thaw, groundwaterLayer));
        // The lowest layer decides for the whole cell: at or below its freezing temperature the
        // frozen value applies. With a freezing temperature of -0.1, a layer at exactly -0.1
        // counts as frozen. If the chosen grid is missing, the old colmation stays.
        double** colmation = h.T[L] <= Tf[L] ? inputs.colmationFrozen : inputs.colmationUnfrozen;
        if (colmation && inputs.gwColmation) inputs.gwColmation[r][c] = colmation[r][c];
    }
}

// Puts the snow layers on top of the soil column. It needs LoadColumn and LoadHeatCell to have
// run, since it replaces index 0 of their arrays and hands the loaded temperatures to
// EnterSnowLayers. It also needs w.heat to exist, which it uses without a test.
void SoilModule::LoadSnowCell(int r, int c, SoilCellWork& w, HeatCellInputs& heatInputs,
                              SnowLayersInColumn& snow)
{
    SnowLayerGrids& g = snowLayers;
    const SoilEntry& type = snowProperties[1];
    SoilColumnArrays& a = w.c;
    HeatColumn& h = *w.heat;
    const double* theta = g.theta.stack[r][c];
    const double* heads = g.hydraulicHeads.stack[r][c];
    const double* z = g.geodeticHeights.stack[r][c];
    const double* q = g.qDown.stack[r][c];
    // Level j of the snow stacks lies at index j - S of the column, so levels 0..S fill -S..0. The
    // last one replaces what LoadColumn put at index 0 from the soil type and the soil stacks.
    for (int j = 0; j <= S; ++j) {
        const int k = j - S;
        a.d[k] = type.thickness[j];
        a.thetaSat[k] = type.theta_sat[j];
        a.thetaRes[k] = type.theta_res[j];
        a.theta[k] = theta[j];
        a.H[k] = heads[j];
        a.z[k] = z[j];
        a.q[k] = q[j];
    }
    // The loop has just overwritten this elevation with the snow stack's value. The soil's own
    // level 0 is put back before the elevations of the snow layers are worked out.
    a.z[0] = grids.geodeticHeads.stack[r][c][0];
    double* solid = g.solid.stack[r][c];
    double* liquid = g.liquid.stack[r][c];
    const SnowStacksOfCell stacks{solid, liquid, g.density.stack[r][c], g.thickness.stack[r][c],
                                  g.temperature.stack[r][c]};
    g.upperIndex.grid[r][c] = EnterSnowLayers(S, type, stacks, a.d.data(), a.theta.data(), h.T);
    snow.top = SnowTopIndex(S, solid);
    SnowLayerElevations(snow.top, a);
    snow.properties = SnowLayerProperties{S, &type, layeredSnow.dWaterHoldingCapacity, heat.dTModFactor,
                                          heat.dTModCIce0, heat.dTModCWater};
    // Solid, liquid and density point straight into the module's stacks and are changed in place.
    // Moisture, thickness and temperature point into the thread's work column, which is why
    // StoreSnowCell copies moisture and thickness back and StoreHeatCell the temperatures.
    snow.state = SnowLayerState{solid,          liquid,           g.density.stack[r][c], a.theta.data(),
                                a.thetaSat.data(), a.d.data(), h.liquid,              h.T};
    // The snow model's surface drives the column's upper boundary while the cell holds snow.
    SurfaceInputs& s = heatInputs.surface;
    // The upper index runs up to S as long as some layer holds snow; a larger one means a bare
    // surface, and the energy balance of the snow model is then left out.
    s.snowSurface = snowModel.energyBalance && g.upperIndex.grid[r][c] <= S;
    if (s.snowSurface) {
        s.energyBalance = &snowModel.energyBalance[r][c];
        s.surftempKelvin = snowModel.surftemp ? snowModel.surftemp[r][c] : 273.16;
    }
}

// Writes the snow layers back and brings the snow model's storages in line with them. The solid
// and liquid stacks already hold the new state, as the sub-step worked on them directly.
void SoilModule::StoreSnowCell(int r, int c, const SoilCellWork& w, const SubStepResult& res)
{
    SnowLayerGrids& g = snowLayers;
    const SoilColumnArrays& a = w.c;
    for (int j = 1; j <= S; ++j) {
        const int k = j - S;
        g.theta.stack[r][c][j] = a.theta[k];
        g.hydraulicHeads.stack[r][c][j] = a.H[k];
        g.geodeticHeights.stack[r][c][j] = a.z[k];
        g.qDown.stack[r][c][j] = a.q[k];
        g.thickness.stack[r][c][j] = a.d[k];
    }
    double* total = snowModel.snowStorageTotal ? &snowModel.snowStorageTotal[r][c] : nullptr;
    // The old total goes in here, so this call has to come before the total is overwritten below;
    // the melt in the result is then stored for the snow model.
    const SnowPackTotals pack =
        WriteBackSnowPack(S, g.solid.stack[r][c], g.liquid.stack[r][c], &g.upperIndex.grid[r][c], total ? *total : 0.0);
    if (snowModel.meltFromSnowcover && total) snowModel.meltFromSnowcover[r][c] = pack.melt;
    if (snowModel.snowstorageSolid) snowModel.snowstorageSolid[r][c] = pack.solid;
    if (snowModel.snowstorageLiquid) snowModel.snowstorageLiquid[r][c] = pack.liquid;
    if (total) *total = pack.solid + pack.liquid;
    // What reached the surface of the column, for the outputs of the input grid: written after
    // the step's last sub-step, as every sub-step takes its share of the water the input grid
    // brought (through the snow model, interception and silting-up).
    if (subStepOfStep < (subStepCount > 0 ? subStepCount : 1)) return;
    const double rain = snowModel.rainFraction ? snowModel.rainFraction[r][c] : 0.0;
    // This replaces the very grid LoadWaterInputs divides among the sub-steps. Written earlier in
    // the step, it would give the remaining sub-steps a share of an output instead of their input.
    inputs.inputWater[r][c] = res.snowOverflowUnderInflow + rain + res.snowmeltRunoff;
}

// Loads the cell's state and its type's layer properties into the thread's work column. The
// properties stay there from cell to cell, so a run of cells with the same soil type copies only
// level 0 of them again.
void SoilModule::LoadColumn(int r, int c, const SoilEntry& soil, SoilCellWork& w) const
{
    SoilColumnArrays& a = w.c;
    const double* theta = grids.theta.stack[r][c];
    const double* heads = grids.hydraulicHeads.stack[r][c];
    const double* z = grids.geodeticHeads.stack[r][c];
    const double* q = grids.qDown.stack[r][c];
    // The soil type's layer properties: those of level 0 always (the lowest snow layer's take
    // its place with layered snow), those of the soil layers when the type changes.
    const int typeLevels = w.columnSoil == &soil ? 0 : L;
    // Level 0 is copied even for an unchanged type because LoadSnowCell may have replaced it for
    // the previous cell. The deeper levels are not changed by the snow layers.
    for (int k = 0; k <= typeLevels; ++k) {
        a.d[k] = soil.thickness[k];
        a.thetaSat[k] = soil.theta_sat[k];
        a.thetaRes[k] = soil.theta_res[k];
    }
    w.columnSoil = &soil;
    std::copy(theta, theta + L + 1, a.theta.data());
    std::copy(heads, heads + L + 1, a.H.data());
    std::copy(z, z + L + 1, a.z.data());
    std::copy(q, q + L + 1, a.q.data());
}

// Gives the index of the cell's zone in the subbasin parameters. Negative codes and codes above
// the largest one give 0, which the callers treat as no zone, leaving the zone's parameters at
// their defaults. The range test has to come first, as the code serves as an index.
int SoilModule::CellZone(int r, int c) const
{
    const double zoneCode = soilZoneGrid[r][c];
    return zoneCode >= 0.0 && zoneCode <= largestZoneCode ? soilZoneIndex[static_cast<std::size_t>(zoneCode)]
                                                          : 0;
}

// Fills one entry per vegetation layer; grids count the layers from 1 to V, the work vector from
// 0. Missing grids give full cover, no root depth and no potential transpiration.
void SoilModule::LoadVegetationLayers(int r, int c, int n, SoilCellWork& w) const
{
    const int type = static_cast<int>(inputs.soilTypes[r][c]);
    for (int l = 1; l <= V; ++l) {
        VegetationLayerStep& v = w.vegetation[static_cast<std::size_t>(l - 1)];
        const double code = inputs.landuse[l] ? inputs.landuse[l][r][c] : nodata;
        // A layer without a land use grid takes nodata as its code and so is not present. A code
        // without a table entry is still present, but with default demand parameters and use 0 for
        // the dry stress.
        v.present = code > nodata;
        v.demand = RootZoneDemand{};  // nothing of the thread's previous cell stays
        int use = 0;
        if (landuseTable && code >= 1.0 && code < landuseTable[0].GetCode() + 1.0) {
            use = static_cast<int>(code);
            const LanduseEntry& e = landuseTable[use];
            v.demand.rootDistribution = e.GetRootDist();
            v.demand.HReduDry = e.GetHReduDry();
            v.demand.TReduWet = e.GetTReduWet();
            v.demand.LimitReduWet = e.GetLimitReduWet();
        }
        v.demand.dryTheta = dryStress.Of(type, use);
        v.demand.cover = inputs.coverage[l] ? inputs.coverage[l][r][c] : 1.0;
        v.rootDepth = inputs.rootDepth[l] ? inputs.rootDepth[l][r][c] : 0.0;
        v.potentialTranspiration = inputs.potTranspiration[l] ? inputs.potTranspiration[l][r][c] / n : 0.0;
    }
}

// Gathers the water side of the sub-step. Amounts given for the whole step are divided by the n
// sub-steps: an input of 6 with n = 3 enters as 2 each time. The vegetation is passed as a pointer
// into the thread's work space.
void SoilModule::LoadWaterInputs(int r, int c, int n, int zone, double ponding, SoilCellWork& w,
                                 SubStepInput& in)
{
    const SubbasinParameters& sub = parameters.subbasins;
    in.input = inputs.inputWater[r][c] / n;
    in.potentialEvaporation = inputs.potentialEvaporation ? inputs.potentialEvaporation[r][c] / n : 0.0;
    LoadVegetationLayers(r, c, n, w);
    in.vegetation = w.vegetation.data();
    in.vegetationLayers = V;
    if (!IsLayeredSnowActive() && inputs.snowStorageSolid && inputs.snowStorageSolid[r][c] > 10.0 && zone > 0)
        in.snowRunoffShare = sub.SnowRunoff_fraction[static_cast<std::size_t>(zone)];
    if (inputs.siltingUp) {
        // The silting-up's water is a depth over the cell; the column runs on the part without
        // glacier (a computed cell's share is below 1), which takes all of it. Its direct runoff
        // is that of the whole step, shared by the n sub-steps as the input is; the surface
        // storage is the water on the surface now, which each sub-step finds anew.
        const double share = inputs.glacier ? ShareBesideGlacier(inputs.glacier[r][c]) : 1.0;
        const double subSteps = inputs.siltingUpToSurfaceStorage ? 1.0 : n;
        // With 6 on the cell, 0.75 of it free of glacier and n = 4, direct runoff enters as 6 /
        // 0.75 / 4 = 2 per sub-step, whereas surface storage enters undivided as 8.
        in.siltingUp = inputs.siltingUp[r][c] / share / subSteps;
        in.siltingUpToSurfaceStorage = inputs.siltingUpToSurfaceStorage;
    }
    in.maxPonding = parameters.pondSwitch == 1 && inputs.maxPonding ? inputs.maxPonding[r][c] : 0.0;
    // Macropores are shut off only where the lake flag is set, the cell has a lake code and at
    // least 1 mm is ponded. A lake cell with 0.5 mm on it still has them.
    in.macropores = lakeFlag == 0 || !inputs.lakeCodes || inputs.lakeCodes[r][c] == nodata || ponding < 1.0;
    in.coupledToExternalTable = coupledToExternalTable;
    in.computedBaseflow = groundwaterSwitch == 0 && !coupledToExternalTable;
    if (zone > 0) {
        in.maxBaseflow = sub.maxBaseflow[static_cast<std::size_t>(zone)];
        in.kelsqlat = sub.kelsqlat[static_cast<std::size_t>(zone)];
    }
    // The rate BookCellTerms stored last for this cell is the starting value here, so the baseflow
    // grid carries state between sub-steps and has to exist in every run.
    in.baseflowRate = grids.baseflow.grid[r][c];
}

// Collects the cell's settings for the fluxes between layers. The thicknesses in the column have
// to be loaded before, as the clay layer is found by adding them up.
void SoilModule::LoadLayerFluxSettings(int r, int c, int zone, const SoilColumnArrays& a,
                                       LayerFluxSettings& s) const
{
    const SoilGrids& g = grids;
    s.nodata = nodata;
    s.cellSize = cellsize;
    s.slope = g.tangensBeta.grid ? g.tangensBeta.grid[r][c] : 0.0;
    if (zone > 0) s.drainageDensity = parameters.subbasins.channelDensity[static_cast<std::size_t>(zone)];
    if (g.drainageLevel.grid && inputs.drainageDistance) {
        const int level = static_cast<int>(g.drainageLevel.grid[r][c]);
        // A drain level of 0 or less, or one such as 0.4 that is cut to 0, becomes -1 for no
        // drain. The soil's level 0 is thus never taken as the drained layer.
        s.drainageLevel = level >= 1 ? level : -1;
        s.drainDistance = inputs.drainageDistance[r][c];
    }
    // Below the permafrost thaw depth of the cell the layers conduct at the reduced k_sat.
    s.thawDepth = inputs.permafrostThawDepth ? inputs.permafrostThawDepth[r][c] : nodata;
    s.reducedKsat = reducedKsat;
    if (parameters.claySwitch == 1 && inputs.clayDepth && inputs.clayDepth[r][c] > 0.0) {
        double depth = 0.0;
        // The clay starts in the first layer whose lower edge reaches the clay depth. With layers
        // of 0.3 and a depth of 0.75 the sums are 0.3, 0.6 and 0.9, so it is layer 3. A depth
        // below the whole column leaves the preset lowest layer.
        s.clayLayer = L;
        for (int k = 1; k <= L; ++k) {
            depth += a.d[k];
            if (depth >= inputs.clayDepth[r][c]) {
                s.clayLayer = k;
                break;
            }
        }
        s.kSatClay = parameters.claySat;
    }
}

// Returns false when the run has no surface water coupling, and the caller then passes no river.
// Otherwise it fills in the river for each computed cell, including cells whose river does not
// take part.
bool SoilModule::LoadRiverCell(int r, int c, double ponding, RiverCell& river)
{
    if (!(groundwaterSwitch && parameters.surfaceWaterMode >= 1 && inputs.riverDepth)) return false;
    river.mode = parameters.surfaceWaterMode;
    const bool pondedLake = inputs.lakeCodes && inputs.lakeCodes[r][c] != nodata && ponding >= 1.0;
    // With lake flag 0 the river takes part in every cell, with 1 everywhere but in a lake cell
    // ponded by 1 mm or more, and with another flag nowhere.
    river.takesPart = lakeFlag == 0 || (lakeFlag == 1 && !pondedLake);
    river.depth = inputs.riverDepth[r][c];
    river.width = inputs.riverWidth[r][c];
    river.colmation = inputs.riverColmation[r][c];
    river.cellSize = cellsize;
    river.stepLength = 60.0 * timeInterval;  // s, the step routing takes the infiltration over
    // The two failure members are looked at only after the row loops, where all processes fail
    // together, so a bad link entry does not end the run from inside a thread.
    river.river = RiverOfCell(r, c, riverFailureKey, riverFailureCode);
    return true;
}

// Writes the state after the sub-step to the grids, from where the next sub-step loads it again.
// The heat, snow and tracer parts follow only in runs that have them.
void SoilModule::StoreColumnState(int r, int c, const SoilCellWork& w, const SubStepInput& in,
                                  const SubStepState& state, const SubStepResult& res)
{
    SoilGrids& g = grids;
    const SoilColumnArrays& a = w.c;
    double* thetaOut = g.theta.stack[r][c];
    double* headsOut = g.hydraulicHeads.stack[r][c];
    double* qOut = g.qDown.stack[r][c];
    // Levels 1..L are written. Level 0 is left out, since with layered snow that index holds the
    // lowest snow layer, which StoreSnowCell puts into the snow stacks.
    std::copy(&a.theta[1], &a.theta[1] + L, thetaOut + 1);
    std::copy(&a.H[1], &a.H[1] + L, headsOut + 1);
    std::copy(&a.q[1], &a.q[1] + L, qOut + 1);
    g.groundwaterLevel.grid[r][c] = state.groundwaterLevel;
    g.groundwaterDistance.grid[r][c] = state.groundwaterDistance;
    g.thetaInGWLevel.grid[r][c] = state.thetaInGroundwaterLevel;
    if (in.maxPonding > 0.0) Set(g.ponding, r, c, state.ponding);
    // The level is cut to the layer it lies in: a groundwater level of 4.7 gives layer 4.
    if (w.heat) StoreHeatCell(r, c, w, static_cast<int>(state.groundwaterLevel));
    if (S > 0) StoreSnowCell(r, c, w, res);
    if (in.tracers) StoreTracerOutputs(r, c, *w.tracers);
}

// Books the results in two ways: flows are set to this sub-step's amount, whereas real
// transpiration and evaporation are added to what is already in their grids.
void SoilModule::BookCellTerms(int r, int c, const std::vector<double>& uptake,
                               const SubStepResult& res)
{
    SoilGrids& g = grids;
    // Written directly and not through Book, as this grid is also read back by LoadWaterInputs.
    g.baseflow.grid[r][c] = res.baseflow;
    Book(g.drainageFlow, r, c, res.drainage);
    Book(g.directflow, r, c, res.directflow);
    Book(g.interflow, r, c, res.interflow);
    Book(g.macroporeInfiltration, r, c, res.macropore);
    Book(g.groundwaterRecharge, r, c, res.recharge);
    Book(g.percolation, r, c, res.percolation);
    Book(g.capillaryUprise, r, c, res.capillaryRise);
    Book(g.infiltrationExcess, r, c, res.infiltrationExcess);
    Book(g.totalInfiltration, r, c, res.totalInfiltration);
    Book(g.riverInfiltration, r, c, res.riverInfiltration);
    Book(g.riverExfiltration, r, c, res.riverExfiltration);
    // Index 0 is added along with the layers 1..V, so uptake needs V + 1 entries. The ratio
    // further down leaves index 0 out.
    for (int l = 0; l <= V; ++l)
        if (inputs.realTranspiration[static_cast<std::size_t>(l)])
            inputs.realTranspiration[static_cast<std::size_t>(l)][r][c] +=
                uptake[static_cast<std::size_t>(l)];
    if (inputs.realEvaporation) inputs.realEvaporation[r][c] += res.evaporation;
    if (subStepControl.dynamic) Set(g.substeps, r, c, res.waterSteps);
    Set(g.SB1, r, c, res.SB1);
    Set(g.SB2, r, c, res.SB2);
    Set(g.meanThetaInRootZone, r, c, res.meanThetaInRootZone);
    Set(g.root, r, c, res.root);
    if (inputs.gwStorageCoeff) inputs.gwStorageCoeff[r][c] = res.gwStorageCoeff;
    // This has to follow the additions and the setting of SB1 above, as it reads both. The real
    // sum is what has been added up so far, set against the undivided potential transpiration.
    if (g.ETR2ETP.grid && irrigationTable) {
        double real = 0.0, potential = 0.0;
        for (int l = 1; l <= V; ++l) {
            if (inputs.realTranspiration[static_cast<std::size_t>(l)])
                real += inputs.realTranspiration[static_cast<std::size_t>(l)][r][c];
            if (inputs.potTranspiration[static_cast<std::size_t>(l)])
                potential += inputs.potTranspiration[static_cast<std::size_t>(l)][r][c];
        }
        const bool high = g.SBHIGH.grid && g.SB1.grid && g.SBHIGH.grid[r][c] > g.SB1.grid[r][c];
        // With 2 transpired of a potential 4 the ratio is 0.5. Where SBHIGH does not exceed SB1,
        // or nothing could transpire, it is 1.0, which also avoids a division by zero.
        g.ETR2ETP.grid[r][c] = high && potential > 0.0 && V >= 1 ? real / potential : 1.0;
    }
}

// Runs one cell from loading to booking in the thread's work space. The inputs hold pointers to
// local objects of this method, so nothing may keep them after it returns.
void SoilModule::ComputeCell(int r, int c, SoilCellWork& w, std::vector<double>& uptake, long day,
                             long month, long year)
{
    const SoilEntry& soil = SoilType(r, c);
    if (w.dump) w.ClearColumn();  // nothing of the thread's previous cell reaches a dump
    LoadColumn(r, c, soil, w);

    // Inputs of the sub-step: water, vegetation and the layer fluxes' settings, then the heat
    // column, the snow layers, the river and the tracers where the run has them.
    const int n = subStepCount > 0 ? subStepCount : 1;
    const int zone = CellZone(r, c);
    const double ponding = grids.ponding.grid ? grids.ponding.grid[r][c] : 0.0;  // mm
    SubStepInput in;
    LoadWaterInputs(r, c, n, zone, ponding, w, in);
    LayerFluxSettings& s = in.settings;
    LoadLayerFluxSettings(r, c, zone, w.c, s);
    HeatCellInputs heatInputs;
    HeatAdvection advection{};
    SubStepHeat heatCell;
    // The heat column is loaded before the snow layers, because LoadSnowCell replaces part of it
    // and adds the snow surface to the same heat inputs.
    if (w.heat) {
        s.liquid = w.heat->liquid;
        s.iceEffectSnow = layeredSnow.dSEeffectiveness;
        s.iceEffectSoil = layeredSnow.dSEeffectivenessSoil;
        LoadHeatCell(r, c, w, heatInputs, advection, day, month, year);
        heatCell = SubStepHeat{w.heat.get(), &heatInputs, 1, 60.0 * timeInterval};
        in.heat = &heatCell;
    }
    SnowLayersInColumn snow;
    if (S > 0) {
        LoadSnowCell(r, c, w, heatInputs, snow);
        in.snow = &snow;
    }
    const ColumnLayerTypes types(soil, S > 0 ? &snowProperties[1] : nullptr, S,
                                 layeredSnow.dDrainageDensitiySnow);
    RiverCell river;
    if (LoadRiverCell(r, c, ponding, river)) in.river = &river;
    if (w.tracers) {
        BindTracers(r, c, *w.tracers);
        in.tracers = w.tracers.get();
    }

    // The groundwater values are carried in a local state that the sub-step changes; the grids get
    // them in StoreColumnState after it has finished.
    SubStepState state;
    state.groundwaterLevel = grids.groundwaterLevel.grid[r][c];
    state.groundwaterDistance = grids.groundwaterDistance.grid[r][c];
    state.thetaInGroundwaterLevel = grids.thetaInGWLevel.grid[r][c];
    state.ponding = ponding;

    // Only this cell's notes are left for the caller to collect after the call.
    w.notes.clear();
    const SubStepResult res =
        SoilColumnSubStep(types, subStepControl, in, w, state, uptake.data(), w.notes, nodata);

    StoreColumnState(r, c, w, in, state, res);
    BookCellTerms(r, c, uptake, res);
    // Taken while the work column still holds this cell; the thread's next cell overwrites it.
    if (IsControlPointCell(r, c)) CaptureControlPointColumn(w, res.waterSteps);
}

// Drives one sub-step over the process's rows: it prepares the work spaces and settings, runs the
// cells in parallel, then the river cells that need a fixed order, and at the end reports failures
// and slow iterations. Failures are gathered and raised after the loops, not within them.
void SoilModule::ComputeSoilColumnsRows(long hour, long day, long month, long year)
{
    const int threads = omp_get_max_threads();
    cellWork.reserve(static_cast<std::size_t>(threads));
    // One work space per thread, built before the parallel loop and kept for later sub-steps. New
    // ones are added only when the thread limit has grown, so the thread number is a valid index
    // below.
    while (static_cast<int>(cellWork.size()) < threads) {
        cellWork.emplace_back(L, V, S);
        if (IsHeatTransferActive()) {
            cellWork.back().heat = std::make_unique<HeatColumn>(S, L);
            cellWork.back().heatLayers = std::make_unique<HeatLayerColumn>(S, L);
        }
        if (dump.dumpMode) {
            dumpGrids.landuse = inputs.landuse;
            dumpGrids.nodata = nodata;
            dumpGrids.snowSolid = snowLayers.solid.stack;
            dumpGrids.snowLiquid = snowLayers.liquid.stack;
            dumpGrids.snowDensity = snowLayers.density.stack;
            dumpGrids.snowThickness = snowLayers.thickness.stack;
            dumpGrids.upperIndexSnow = snowLayers.upperIndex.grid;
            dumpGrids.snowstorageSolid = snowModel.snowstorageSolid;
            dumpGrids.snowstorageLiquid = snowModel.snowstorageLiquid;
            dumpGrids.snowStorageTotal = snowModel.snowStorageTotal;
            cellWork.back().dump =
                std::make_unique<SoilColumnDump>(S, L, V, IsHeatTransferActive(), S > 0, dumpGrids, dump);
        }
        // Entry 0 of the tracer list is not counted: a list of 3 entries gives a cell with 2
        // tracers, and a list of 1 gives none.
        if (soilTracers.size() > 1)
            cellWork.back().tracers = std::make_unique<TracerCell>(static_cast<int>(soilTracers.size()) - 1, L);
        layerUptake.emplace_back(static_cast<std::size_t>(V) + 1);
    }
    for (SoilCellWork& w : cellWork) {
        w.columnSoil = nullptr;  // the soil types' layers are loaded anew in every sub-step
        if (w.dump) w.dump->BeginSubStep(hour, day, month, year);
    }
    // With the river cells mapped, the row before the first own row holds their copies.
    const int loopFirst = riverCells.mapped ? firstRow - 1 : firstRow;
    // One list per row, found at r - loopFirst. Own rows 10..14 with mapped copies start at 9 and
    // need 6 lists. The lower limit of 0 keeps a process without rows from turning a negative
    // count into a huge size.
    iterationNotes.resize(static_cast<std::size_t>(std::max(0, lastRow - loopFirst + 1)));
    // Cleared before any cell runs, as a key of 0 or more after the loops means failure.
    riverFailureKey = -1;
    const int n = subStepCount > 0 ? subStepCount : 1;
    subStepControl.dynamic = parameters.method == 3;
    // In seconds: a step of 60 minutes with n = 4 gives 900.
    subStepControl.subStep = 60.0 * timeInterval / n;
    subStepControl.minStep = parameters.minDynamicStep;
    subStepControl.subSteps = n;
    subStepControl.maxError = tuning.max_error;
    subStepControl.maxIterations = tuning.max_iterations;
    // Links are kept whole on their owners only with re-infiltration.
    const bool linksCopied = parameters.surfaceWaterMode >= 2 && riverLinks && !riverLinks->empty();
    // Null unless the links are copied. SelectCell then skips no river cells, and they are
    // computed in their raster rows.
    double** linkGrid = linksCopied ? OptionalGrid("river_links") : nullptr;
    lowerHeatFlux = IsHeatTransferActive() && inputs.heatFluxLowerBoundary
                        ? OptionalGrid("HeatFlux_Lower_Boundary_Condition")
                        : nullptr;

    // A cell taking in river water leaves the rest of the river's discharge to the cells after
    // it. Where the cells of a river lie in several rows, they take their water one after the
    // other in cell order after the parallel loop, so that what each takes does not depend on
    // the threads; with the links kept whole they are the copies of one row, taken in order.
    const bool riversAcrossRows = !linksCopied && groundwaterSwitch && parameters.surfaceWaterMode >= 2 &&
                                  inputs.riverDepth && inputs.riverLinks && !riverflow_table.empty();
    const auto takesRiverWater = [&](int r, int c) {
        return riversAcrossRows && inputs.riverLinks[r][c] > 0.0;
    };
    // Runs a cell with the given thread's work space. The notes are moved to the row's list at
    // once, because ComputeCell clears them for the next cell.
    const auto compute = [&](int r, int c, std::size_t thread, std::vector<RowIterationNote>& notes) {
        SoilCellWork& w = cellWork[thread];
        if (w.dump) w.dump->BeginCell(r, c, static_cast<int>(inputs.soilTypes[r][c]));
        ComputeCell(r, c, w, layerUptake[thread], day, month, year);
        for (const IterationNote& note : w.notes) notes.push_back(RowIterationNote{c, note});
    };

    // A single row is not run in parallel. Each row writes only to its own list of notes, so the
    // threads need no lock for them.
    parallel_rows::ForEachRow(loopFirst, lastRow, lastRow > loopFirst, [&](int r) {
        const std::size_t thread = static_cast<std::size_t>(omp_get_thread_num());
        std::vector<RowIterationNote>& notes = iterationNotes[static_cast<std::size_t>(r - loopFirst)];
        // Done before the stop test, so a row that is passed over does not log the notes of the
        // previous sub-step again.
        notes.clear();
        if (dump.stopping) return;  // the run stops after the loop
        for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c) {
            // Copied ahead of the selection, so skipped and glacier cells get their level 0 flux
            // too.
            if (grids.qDown.stack && grids.qDownExt.grid) {
                grids.qDown.grid[r][c] = grids.qDown.stack[r][c][0];
                grids.qDownExt.grid[r][c] = grids.qDown.stack[r][c][0];
            }
            switch (SelectCell(r, c, linkGrid)) {
                case CellKind::Computed:
                    // River cells that depend on each other's water wait for the second loop
                    // below.
                    if (!takesRiverWater(r, c)) compute(r, c, thread, notes);
                    break;
                case CellKind::Glacier:
                    ClearGlacierCell(r, c);
                    break;
                case CellKind::Skipped:
                    break;
            }
        }
    });
    if (riversAcrossRows)
        parallel_rows::ForEachRow(loopFirst, lastRow, false, [&](int r) {
            std::vector<RowIterationNote>& notes = iterationNotes[static_cast<std::size_t>(r - loopFirst)];
            // The first loop has already put the notes of the row's other cells here; the count
            // shows whether this loop adds more.
            const std::size_t noted = notes.size();
            if (dump.stopping) return;
            for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c)
                if (takesRiverWater(r, c) && SelectCell(r, c, linkGrid) == CellKind::Computed)
                    compute(r, c, 0, notes);
            // Restores the column order for the log: columns 2 and 7 from the first loop and 4
            // from this one become 2, 4, 7. The stable sort keeps several notes of one cell in the
            // order they arose.
            if (notes.size() > noted)
                std::stable_sort(
                    notes.begin(), notes.end(),
                    [](const RowIterationNote& a, const RowIterationNote& b) { return a.column < b.column; });
        });

    if (IsHeatTransferActive() && inputs.glacier) FillGlacierTemperaturesRows(linkGrid);
    // "-closeAfterDump": the first cell with a dump event stops every process.
    if (dump.dumpMode && dump.closeAfterDump) {
        long key = -1;
        for (const SoilCellWork& w : cellWork)
            if (w.dump && w.dump->stopRequested) {
                // Orders cells by row and then column. With 100 columns, row 2, column 100 gives
                // 302 and row 3, column 7 gives 310, so the smaller key is the earlier cell,
                // whichever thread found it.
                const long cell = static_cast<long>(w.dump->stopRow) * (ncols + 1) + w.dump->stopColumn;
                if (key < 0 || cell < key) key = cell;
            }
        FailTogether(*this, key, CloseAfterDumpText, CloseAfterDumpCode);
    }
    // Called by every process, also with a key of -1 for no failure, so that all of them learn of
    // one found elsewhere.
    FailTogether(*this, riverFailureKey,
                 riverFailureKey >= 0 ? InvalidRiverLinkEntry(riverFailureCode) : std::string(), InvalidRiverLink);

    // Process 0 notes its slow iterations; a log it cannot open fails every process together.
    bool failed = false;
    if (mpiRank == 0) {
        bool any = false;
        // The log is opened only when there is something to write, so a sub-step without notes
        // cannot fail on it.
        for (const auto& row : iterationNotes) any = any || !row.empty();
        FILE* file = any ? std::fopen(IterationLogName, "a") : nullptr;
        failed = any && !file;
        if (file) {
            // Rows are written in order, whatever thread computed them. Notes of river cell copies
            // appear under the row before the first own row and the column of the copy, not under
            // their raster cell.
            for (int r = loopFirst; r <= lastRow; ++r)
                for (const RowIterationNote& n : iterationNotes[static_cast<std::size_t>(r - loopFirst)])
                    std::fprintf(file, "%2d.%2d., %2d h r=%3d, c=%3d : ziter=%3d, max_err = %lg \n",
                                 static_cast<int>(day), static_cast<int>(month), static_cast<int>(hour), r,
                                 n.column, n.note.passes, n.note.largestChange);
            std::fclose(file);
        }
    }
    // Outside the test for process 0, because the others have to take part in the call to learn
    // that the log failed.
    FailTogether(*this, failed ? 0 : -1,
                 failed ? std::string("FATAL: error opening log-file ") + IterationLogName : std::string(),
                 LogFileError);
}
