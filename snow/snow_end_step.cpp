// The snow model's end of step: the response-unit copy, the snow slides of process 0 and the
// layered snow of the soil model brought in step with the moved snow.
#include <algorithm>
#include <cstdlib>

#include "framework/grid_memory.h"
#include "framework/output_cells.h"
#include "snow/snow_slides.h"
#include "snow/snowmod.h"

namespace {
// Smallest difference [mm] between the solid snow and the layered snow that is handed over.
constexpr double LayerMismatch = 5e-4;
}  // namespace

void schneemodellklasse::EndTimeStep(long stepHour, long stepDay, long stepMonth, long stepYear)
{
    teilmodellklasse::RunTimeStep(stepHour, stepDay, stepMonth, stepYear);
    if (active == 0) return;
    CopyMasterCellState();
    if (SpinUpSwitch <= 0 && SlideMethod()) {
        RunSnowSlides();
        AlignSnowLayers();
    }
}

void schneemodellklasse::RunSnowSlides()
{
    // The storages on the glacier part move with the plain ones for dynamic glaciers.
    const bool glacierStorages = glacierMethod > 10 && glacier.total && glacier.liquid && glacier.solid;
    const int glacierTotalIndex = glacierStorages ? FindGrid("TotalSnowStorage_onGlacier", false) : 0;
    const int glacierLiquidIndex = glacierStorages ? FindGrid("LiquidSnowStorage_onGlacier", false) : 0;
    const int glacierSolidIndex = glacierStorages ? FindGrid("SolidSnowStorage_onGlacier", false) : 0;
    MPIGatherGrid(snow_storage_total.index, snow_storage_total.grid);
    MPIGatherGrid(snowstorage_liquid.index, snowstorage_liquid.grid);
    MPIGatherGrid(snowstorage_solid.index, snowstorage_solid.grid);
    if (glacierStorages) {
        MPIGatherGrid(glacierTotalIndex, glacier.total);
        MPIGatherGrid(glacierLiquidIndex, glacier.liquid);
        MPIGatherGrid(glacierSolidIndex, glacier.solid);
    }
    if (mpiRank == 0 && nrows >= 1) {
        SlideGrids grids;
        grids.zone = zoneGrid;
        grids.total = snow_storage_total.grid;
        grids.liquid = snowstorage_liquid.grid;
        grids.solid = snowstorage_solid.grid;
        if (glacierStorages) {
            grids.glacierFraction = glacierFraction;
            grids.glacierTotal = glacier.total;
            grids.glacierLiquid = glacier.liquid;
            grids.glacierSolid = glacier.solid;
        }
        std::copy(std::begin(slideFraction), std::end(slideFraction), std::begin(grids.fraction));
        grids.slope = slopeAngle;
        grids.maxDeposition = max_deposition.grid;
        grids.orderRow = elev_order_row.grid;
        grids.orderColumn = elev_order_col.grid;
        grids.inputMass = input_mass.grid;
        grids.mobileMass = mobile_mass.grid;
        grids.deposition = deposition.grid;
        SnowSlides(grids, SlideParameters{nrows, ncols, nodata, minSlideSlope, slideMassFrac});
    }
    MPIScatterGrid(snow_storage_total.index, snow_storage_total.grid);
    MPIScatterGrid(snowstorage_liquid.index, snowstorage_liquid.grid);
    MPIScatterGrid(snowstorage_solid.index, snowstorage_solid.grid);
    if (glacierStorages) {
        MPIScatterGrid(glacierTotalIndex, glacier.total);
        MPIScatterGrid(glacierLiquidIndex, glacier.liquid);
        MPIScatterGrid(glacierSolidIndex, glacier.solid);
    }
    MPIScatterGrid(input_mass.index, input_mass.grid);
    MPIScatterGrid(mobile_mass.index, mobile_mass.grid);
    MPIScatterGrid(deposition.index, deposition.grid);
}

void schneemodellklasse::AlignSnowLayers()
{
    if (!layeredSnow || !layerSolid) return;
    if (!cells || !cells->Current(*this)) cells = std::make_unique<OutputCells>(*this, true);
    for (int r = firstRow; r <= lastRow; ++r)
        for (const CellRun& run : cells->Valid(r))
            for (int c = run.first; c < run.first + run.count; ++c) {
                const double difference = snowstorage_solid.grid[r][c] - layerSolid[r][c][0];
                if (!(std::abs(difference) > LayerMismatch)) continue;
                double air = std::min(0.0, temperatureInput[r][c]);
                if (heatTransfer && layerTemperature && upperIndexSnow) {
                    const int top = static_cast<int>(upperIndexSnow[r][c]);
                    if (snowLayers.layers >= top)
                        air = layerTemperature[r][c][static_cast<int>((snowLayers.layers + upperIndexSnow[r][c]) * 0.5)];
                }
                AddToSnowLayers(r, c, false, 0, 1.0, difference, air);
            }
}
