#pragma once
#include <vector>

#include "framework/zone_record.h"
#include "lateral/irrigation/irrigation_cell.h"
#include "lateral/irrigation/irrigation_supply.h"

struct IrrigationEntry;

// The irrigation of one step over the whole raster, as process 0 computes it on the gathered
// grids: demand per cell, reservoir and river allocation per subbasin, the cut-back on a
// shortage, tracer mixing and the water added to the precipitation.
namespace irrigation {

// The raster as process 0 holds it: rows 1..nrows, each within its catchment column range.
struct Raster {
    int nrows = 0;
    int (*ranges)[2] = nullptr;       // [row] first and last catchment column
    double nodata = -9999.0;
    double** zone = nullptr;          // zone grid; above nodata inside the catchment
    const int* zoneIndexOfCode = nullptr;  // zone code -> subbasin index 1..n
    double** weight = nullptr;        // RelCellArea, null for weight 1
};

// Grids of the cell computation, all over rows 1..nrows.
struct CellGrids {
    double** codes = nullptr;          // irrigation table index, <= 0 for none
    double** maxPumping = nullptr;     // mm per step
    double** amounts = nullptr;        // mm per step, in: last step's, out: this step's
    double** SB = nullptr;
    double** LOW = nullptr;
    double** HIGH = nullptr;
    double** etrToEtp = nullptr;
    double** rootDepth = nullptr;      // m
    double** precipitation = nullptr;  // mm per step, irrigation water added
};

// One tracer: its grids and the zone records of its statistic.
struct TracerGrids {
    double** input = nullptr;   // input concentration
    double** soil = nullptr;    // concentration of the soil water (origin 1)
    double** flux = nullptr;    // out: concentration of the water input
    const double* river = nullptr;  // [subbasin] concentration of the river water (origin 2)
    ZoneRecord* records = nullptr;  // 0..n, filled with the water-weighted concentration
};

// table: entries 0..count (entry 0 holds count in its code). groundwater and surface: the zone
// records 0..n of the two statistics, cleared of this step's sums here. links: routing's
// arrays; maxirrig and maxirrigFromReservoirs end as the supply ratio and the reservoir share.
void IrrigationPass(const Raster& raster, const CellGrids& grids, const IrrigationEntry* table,
                    const StepDate& step, ZoneRecord* groundwater, ZoneRecord* surface,
                    const SurfaceWaterLinks& links, std::vector<TracerGrids>& tracers);

// Clears n, sx and RelCellSum of records 0..n; zone code and area stay.
void ClearSums(ZoneRecord* records, int n);

}  // namespace irrigation
