#pragma once

// The grids of one slide pass over rows 1..nrows (process 0 holds them all). The glacier
// part (glacierFraction and the three storages on glacier) is null without dynamic glaciers.
struct SlideGrids {
    double** zone = nullptr;                   // zone grid of the run; nodata outside the catchment
    double** total = nullptr;                  // snow_storage_total, mm
    double** liquid = nullptr;                 // snowstorage_liquid, mm
    double** solid = nullptr;                  // snowstorage_solid, mm
    double** glacierFraction = nullptr;        // glacier share, used clamped to 0..1
    double** glacierTotal = nullptr;           // TotalSnowStorage_onGlacier, mm
    double** glacierLiquid = nullptr;          // LiquidSnowStorage_onGlacier, mm
    double** glacierSolid = nullptr;           // SolidSnowStorage_onGlacier, mm
    double** fraction[4] = {};                 // shares to the north, west, east and south neighbour
    double** slope = nullptr;                  // slope_angle, degrees
    double** maxDeposition = nullptr;          // mm per step
    double** orderRow = nullptr;               // elev_order_row: row of the n-th cell to process
    double** orderColumn = nullptr;            // elev_order_col
    double** inputMass = nullptr;              // out: snow set in motion, mm
    double** mobileMass = nullptr;             // out: moving snow that ended in the cell, mm
    double** deposition = nullptr;             // out: snow deposited, mm
};

struct SlideParameters {
    int nrows = 0, ncols = 0;
    double nodata = -9999.0;
    double minSlideSlope = 30.0;  // degrees: flatter cells set no snow in motion
    double slideMassFrac = 0.01;  // share of a cell's snow set in motion per step
};

// One step of gravitational slides: resets the three slide grids, moves snow from the highest
// cell down to the neighbours of the same zone, deposits it up to each cell's capacity, and
// settles deposited and remaining moving snow into the storages, keeping each storage's liquid
// share. Over the catchment, (1 - w) * total + w * glacierTotal is conserved.
void SnowSlides(const SlideGrids& grids, const SlideParameters& parameters);
