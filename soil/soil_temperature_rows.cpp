// Soil and snow temperatures of the first step and the pre-SpinUp of the soil temperatures:
// the row loops over the module's grids around the per-cell functions.
#include <string>

#include "framework/grid_memory.h"
#include "setup/tables/landuse_entry.h"
#include "setup/tables/soil_entry.h"
#include "soil/heat/soil_temperature_init.h"
#include "soil/soil_module.h"

namespace {
constexpr int NoFreeGrid = 12;
// 365 days of 1440 minutes.
constexpr double MinutesPerYear = 525600.0;
constexpr double DefaultGeothermalFlux = 0.06;  // W/m2
// The position of a name is the index of its grid in preSpinUp.grids: 0 freezing, 1 thawing, 2
// daily, 3 annual. The methods below address the grids by these numbers, so the order must not
// change.
const char* const PreSpinUpIdentifiers[4] = {"FreezingDegreeDays", "thawingDegreeDays", "DailyTemperature",
                                             "AnnualTemperature"};
}  // namespace

// Gives own cells a first temperature profile from the lower boundary and air temperatures, and
// the other cells nodata. BeginTimeStep calls it while soilTemperaturePending is set; clearing the
// flag at the end keeps later steps from overwriting the computed temperatures.
void SoilModule::InitSoilTemperatureRows()
{
    double*** T = grids.soilTemperature.stack;
    double*** z = grids.geodeticHeads.stack;
    double** Tb = grids.lowerBoundaryTemperature.grid;
    double** air = inputs.airTemperature;
#pragma omp parallel for schedule(runtime)
    for (int r = static_cast<int>(firstRow); r <= static_cast<int>(lastRow); ++r)
        for (int c = 1; c <= ncols; ++c) {
            if (OwnCell(r, c)) {
                InitialSoilTemperatures(L, z[r][c], Tb[r][c], air[r][c], T[r][c]);
            } else if (T[r]) {
                // A row without memory in the stack is passed over by the test on T[r].
                for (int k = 1; k <= L; ++k) T[r][c][k] = nodata;
            }
        }
    soilTemperaturePending = false;
}

// Reads the temperature of soil layer 1, so the soil temperatures must be set before;
// BeginTimeStep keeps this order.
void SoilModule::InitSnowTemperatureRows()
{
    SnowLayerGrids& g = snowLayers;
#pragma omp parallel for schedule(runtime)
    for (int r = static_cast<int>(firstRow); r <= static_cast<int>(lastRow); ++r)
        for (int c = 1; c <= ncols; ++c) {
            // Taken before the test for an own cell, because the other cells get nodata in layers
            // 0..S. The snow stack must therefore exist for each row of the loop.
            double* T = g.temperature.stack[r][c];
            if (!OwnCell(r, c)) {
                g.upperIndex.grid[r][c] = nodata;
                for (int l = 0; l <= S; ++l) T[l] = nodata;
                continue;
            }
            g.upperIndex.grid[r][c] =
                InitialSnowTemperatures(S, g.solid.stack[r][c], g.geodeticHeights.stack[r][c],
                                        g.thickness.stack[r][c], grids.soilTemperature.stack[r][c][1],
                                        inputs.airTemperature[r][c], T);
        }
    snowTemperaturePending = false;
}

// Adds one step's air temperature to the degree-day grids, which are made at the first call.
// FinishPreSpinUp later turns them into soil temperatures.
void SoilModule::PreSpinUpStep(long hour, long, long, long)
{
    if (!IsHeatTransferActive() || !inputs.airTemperature)
        Fatal("FATAL: heat transfer model not active in unsatzon_model. This is required for "
              "pre-SpinUp!",
              PreSpinUpWithoutHeatTransfer);
    if (!preSpinUp.grids[0].grid) CreatePreSpinUpGrids();
    ++preSpinUp.steps;
    ++preSpinUp.daySteps;
    // With a time shift of 1 the step at hour 23 closes the day, with a shift of 0 the one at hour
    // 24.
    const bool endOfDay = static_cast<double>(hour) + GetTimeShift() == 24.0;
    AccumulateDegreeDaysRows(endOfDay);
    // Reset after the accumulation, which needs the number of steps of the day just closed.
    if (endOfDay) preSpinUp.daySteps = 0;
}

void SoilModule::CreatePreSpinUpGrids()
{
    // A grid "FreezingDegreeDays" registered before (an earlier pre-SpinUp) is taken with the
    // others of its run that exist; the missing ones are made.
    int existing[4] = {};
    // An index of 0 stands for a grid that was not found.
    for (int i = 0; i < 4; ++i) existing[i] = FindGrid(PreSpinUpIdentifiers[i], false);
    const bool reuse = existing[0] != 0;
    int slot = 0;
    if (!reuse) {
        // Looks for four free entries in a row, so that new grids lie next to each other. The
        // search starts at 1 because slot 0 means that none was found.
        for (int s = 1; s + 3 <= GridMemoryTable::GridMemorySize - 1 && slot == 0; ++s)
            if (!gridMemory[s].identifier && !gridMemory[s + 1].identifier && !gridMemory[s + 2].identifier &&
                !gridMemory[s + 3].identifier)
                slot = s;
        if (slot == 0) Fatal("FATAL: no more free grids in memory, (max. 1000)!", NoFreeGrid);
    }
    for (int i = 0; i < 4; ++i) {
        SoilGrid& g = preSpinUp.grids[i];
        // A grid found by its name is taken even if "FreezingDegreeDays" was not there; reuse
        // decides where the missing ones are registered.
        if (existing[i]) {
            const GridEntry& e = gridMemory[existing[i]];
            g.grid = e.grid;
            g.first = e.firstRow;
            g.last = e.lastRow;
            g.index = 0;  // not ours to release
        } else {
            g = NewGrid('o', 0.0, nodata);
            // With slot = 7 the four grids go to entries 7 to 10. Beside reused grids each missing
            // one takes the first free entry, wherever it is.
            int index = reuse ? FirstFreeEntry(gridMemory) : slot + i;
            if (index == 0) Fatal("FATAL: no more free grids in memory, (max. 1000)!", NoFreeGrid);
            RegisterGrid(index, PreSpinUpIdentifiers[i], g.grid, nullptr, 1, PreSpinUpIdentifiers[i], 0, g.first,
                         g.last);
            g.index = index;
        }
    }
    // Grids taken over are zeroed as well, so the sums of an earlier pre-SpinUp do not enter this
    // one.
    for (int r = static_cast<int>(firstRow); r <= static_cast<int>(lastRow); ++r)
        for (int c = 1; c <= ncols; ++c)
            if (OwnCell(r, c))
                for (SoilGrid& g : preSpinUp.grids) g.grid[r][c] = 0.0;
}

void SoilModule::AccumulateDegreeDaysRows(bool endOfDay)
{
    double** freezing = preSpinUp.grids[0].grid;
    double** thawing = preSpinUp.grids[1].grid;
    double** daily = preSpinUp.grids[2].grid;
    double** annual = preSpinUp.grids[3].grid;
    const int daySteps = preSpinUp.daySteps;
#pragma omp parallel for schedule(runtime)
    for (int r = static_cast<int>(firstRow); r <= static_cast<int>(lastRow); ++r)
        for (int c = 1; c <= ncols; ++c) {
            if (!OwnCell(r, c)) continue;
            // Filled by position, so the order here must follow the fields of DegreeDays. The
            // function changes this copy, and the values are then written back.
            DegreeDays cell{freezing[r][c], thawing[r][c], daily[r][c], annual[r][c]};
            AccumulateDegreeDays(cell, inputs.airTemperature[r][c], endOfDay, daySteps);
            freezing[r][c] = cell.freezing;
            thawing[r][c] = cell.thawing;
            daily[r][c] = cell.daily;
            annual[r][c] = cell.annual;
        }
}

// Closes the pre-SpinUp: computes the soil temperatures, writes the results and gives the grids
// back. Returns at once if no pre-SpinUp step has run.
void SoilModule::FinishPreSpinUp()
{
    if (!preSpinUp.grids[0].grid) return;
    // 8760 steps of 60 minutes make 1 year.
    const double years = preSpinUp.steps * timeInterval / MinutesPerYear;
    // Has to precede the output, as it turns the annual sums into means and fills the soil
    // temperatures written below.
    PreSpinUpTemperatureRows(years);
    // Rank 0 writes the grids gathered from every process (its own with one process); a binary
    // stack is written by every process, the other forms from the gathered stack.
    const bool ascii = WriteAsciiGrids != 0, precise = WriteDoubleGrids != 0, netcdf = WriteNetcdfGrids != 0;
    // Grid 2, the running value of the day, is left out of the output.
    for (int i : {0, 1, 3}) {
        SoilGrid& g = preSpinUp.grids[i];
        // Called outside the test for rank 0, so that each process hands in its rows. Where no
        // gathered copy comes back, the process's own grid is written.
        double** full = MPIGatherGridCopy(g.index, g.grid);
        if (mpiRank == 0) WriteGrid(PreSpinUpIdentifiers[i], full ? full : g.grid, ascii, precise, netcdf);
        if (full) free_matrix(full, 1, nrows, 1, ncols, nrows);
    }
    SoilGrid& t = grids.soilTemperature;
    if (!ascii && !netcdf) {
        WriteStack(heat.temperatureStack.name.c_str(), t.stack, L, ascii, precise, netcdf);
    } else {
        double*** full = MPIGatherStackCopy(t.index, t.stack);
        if (mpiRank == 0) WriteStack(heat.temperatureStack.name.c_str(), full ? full : t.stack, L, ascii, precise, netcdf);
        if (full) free_3_d_matrix(full, 1, nrows);
    }
    for (SoilGrid& g : preSpinUp.grids) {
        // Index 0 marks a grid taken over from an earlier registration: its memory belongs to that
        // entry and is neither released nor freed here.
        if (g.index > 0) {
            ReleaseGrid(g.index);
            free_matrix(g.grid, g.first, g.last, 1, ncols, nrows);
        }
        // The empty pointer makes a second call return at the top and lets a later PreSpinUpStep
        // create the grids anew.
        g = SoilGrid{};
    }
    // Keeps BeginTimeStep from replacing these profiles by the simple initial temperatures.
    soilTemperaturePending = false;
}

void SoilModule::PreSpinUpTemperatureRows(double years)
{
    double** freezing = preSpinUp.grids[0].grid;
    double** thawing = preSpinUp.grids[1].grid;
    double** annual = preSpinUp.grids[3].grid;
    double** flux =
        inputs.heatFluxLowerBoundary ? OptionalGrid("HeatFlux_Lower_Boundary_Condition") : nullptr;
    const double steps = preSpinUp.steps;
#pragma omp parallel for schedule(runtime)
    for (int r = static_cast<int>(firstRow); r <= static_cast<int>(lastRow); ++r)
        for (int c = 1; c <= ncols; ++c) {
            if (!OwnCell(r, c)) continue;
            // Divides the sum in place, so this method may run once per pre-SpinUp; a second run
            // would divide the mean again.
            annual[r][c] /= steps;
            const SoilEntry& soil = SoilType(r, c);
            PreSpinUpClimate climate;
            climate.freezingDegreeDays = freezing[r][c];
            climate.thawingDegreeDays = thawing[r][c];
            climate.meanTemperature = annual[r][c];
            climate.years = years;
            climate.nFreezing = heat.dTModNFactorFreezing;
            climate.nThawing = heat.dTModNFactorThawing;
            if (landuseTable && inputs.landuse.size() > 1 && inputs.landuse[1]) {
                const LanduseEntry& use = landuseTable[static_cast<int>(inputs.landuse[1][r][c])];
                const double nf = use.GetNfFreezing(log, 0, 0), nt = use.GetNfThawing(log, 0, 0);
                // Each factor is replaced on its own: a land use can set one and leave the other
                // at the general value from heat.
                if (nf >= -9999.0) climate.nFreezing = nf;
                if (nt >= -9999.0) climate.nThawing = nt;
            }
            climate.geothermalFlux = flux ? flux[r][c] : DefaultGeothermalFlux;
            PreSpinUpColumn column;
            column.L = L;
            column.z = grids.geodeticHeads.stack[r][c];
            column.porosity = soil.theta_sat.data();
            column.theta = grids.theta.stack[r][c];
            column.lamDry = soil.DryThermalConduct.data();
            PreSpinUpProfile(column, climate, heat.dTModLamWat, heat.dTModLamIce, grids.soilTemperature.stack[r][c]);
        }
}
