#pragma once

// Per-zone sums of one statistic call; the zone mean is sx / RelCellSum.
struct ZoneRecord {
    double n;           // sum of the weights passed with the values
    double sx;          // sum of value * cell weight * weight
    double zonenwert;   // zone code
    double rel;         // area fraction of the zone in the catchment
    double RelCellSum;  // sum of cell weight * weight
};
