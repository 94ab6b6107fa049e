#pragma once
// Per-cell terms of the snow model's statistics: the glacier share of a cell, the change of
// its glacier mass balance over a step and its record of a snow tracer. Plain functions.
#include "framework/zone_record.h"

// Glacier share of a cell, the glacier grid's value clamped to 0..1 (nodata and NaN give 0).
double GlacierShareOfCell(double fraction);

// What a step adds to a cell's glacier mass balance [mm]: snowfall and rainfall in, the snow
// melt of the glacier part and the firn and ice melt out, the snow the slides brought
// (deposition + mobile mass - input mass, 0 without slides) in and the glacier part's
// sublimation (0 without its grid) out.
double GlacierMassBalanceChange(double snowfall, double rainfall, double glacierSnowMelt, double firnMelt,
                                double iceMelt, double slideGain, double glacierSublimation);

// Adds a snow-covered cell to the zone record of a tracer: concentration C, area weight A and
// snow water M [mm]. An evaporating tracer is weighted by the snow water, any other by area.
void AddSnowTracerRecord(ZoneRecord& zone, bool evaporating, double concentration, double area, double snowWater);

// Per subbasin, the sums that feed the glacier runoff: the cells' weights (n), their area
// weights (RelCellSum) and the area-weighted ice, firn and snow-on-ice melt of the glacier
// part of every cell (the rest of a cell counting 0).
struct GlacierMeltSums {
    double n = 0.0;
    double relCellSum = 0.0;
    double ice = 0.0, firn = 0.0, snow = 0.0;  // mm times area weight
};
