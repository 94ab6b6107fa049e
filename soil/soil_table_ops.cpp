// Operations of the time loop on the groundwater table of every own cell: the drainable pore
// volume for the irrigation model and the move to an external groundwater table.
#include "setup/tables/soil_entry.h"
#include "soil/column/soil_groundwater.h"
#include "soil/soil_module.h"

// Fills the pumping grid cell by cell from the soil type and the layer of the groundwater table.
// Without an irrigation table or that grid it does nothing.
void SoilModule::DrainablePoreVolume()
{
    if (!IsActive() || !irrigationTable || !grids.maxPumping.grid) return;
    double** pumping = grids.maxPumping.grid;
    for (int r = firstRow; r <= lastRow; ++r)
        for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c) {
            if (!OwnCell(r, c)) {
                pumping[r][c] = nodata;
                continue;
            }
            const SoilEntry& soil = SoilType(r, c);
            // The leading :: picks the free function; the plain name would find this method.
            pumping[r][c] = ::DrainablePoreVolume(soil, static_cast<int>(grids.groundwaterLevel.grid[r][c]),
                                                  soil.thickness.data());
        }
}

// Moves the table of each own cell to the external one through the free function of the same name,
// which also receives the cell's theta column, and stores the resulting table, layer and balance.
void SoilModule::AdjustToGroundwaterTable(int)
{
    if (!IsActive()) return;
    coupledToExternalTable = true;
    double** external = grids.GWTableExtern.grid;
    double** balance = grids.balance.grid;
    for (int r = firstRow; r <= lastRow; ++r)
        for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c) {
            if (!(soilZoneGrid[r][c] > nodata)) {
                balance[r][c] = grids.baseflow.grid[r][c] = grids.groundwaterDistance.grid[r][c] = nodata;
                continue;
            }
            if (!OwnCell(r, c)) continue;  // another process's cell: its owner moves it
            // Without an external value the cell keeps its table, and its balance is 0.
            if (!(external[r][c] > nodata)) {
                balance[r][c] = 0.0;
                continue;
            }
            const SoilEntry& soil = SoilType(r, c);
            const double* z = grids.geodeticHeads.stack[r][c];
            // Distances count from z[0]: 500 with a distance of -2 gives a table at 498. The last
            // assignment of the loop is the inverse.
            const double table = z[0] + grids.groundwaterDistance.grid[r][c];
            const TableAdjustment a =
                ::AdjustToGroundwaterTable(soil, static_cast<int>(grids.groundwaterLevel.grid[r][c]), table,
                                           external[r][c], z, soil.thickness.data(), grids.theta.stack[r][c]);
            // The external grid takes the table returned, so it agrees with the distance stored
            // below.
            external[r][c] = a.table;
            balance[r][c] = a.balance;
            grids.groundwaterLevel.grid[r][c] = a.layer;
            grids.baseflow.grid[r][c] = 0.0;
            grids.groundwaterDistance.grid[r][c] = a.table - z[0];
        }
}
