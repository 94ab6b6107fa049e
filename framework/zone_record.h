#pragma once

// Per-zone sums of one statistic call; the zone mean is sx / RelCellSum.
struct ZoneRecord {
    double n;           // sum of the weights passed with the values
    double sx;          // sum of value * cell weight * weight
    double zoneCode;   // zone code
    double rel;         // area fraction of the zone in the catchment
    double RelCellSum;  // sum of cell weight * weight
};

// Irrigation's record of a subbasin, read and rewritten by routing: sx the surface-water
// demand [mm], zoneCode the zone code, rel the subbasin's area field, RelCellSum the summed
// weight.
using IrrigationRecord = ZoneRecord;
