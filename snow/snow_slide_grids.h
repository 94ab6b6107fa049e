#pragma once
#include <vector>

// One catchment cell with its elevation, ordered by elevation alone.
struct CellElevationRecord {
    int row = 0, column = 0;
    double elevation = 0.0;  // m
    bool operator<(const CellElevationRecord& other) const { return elevation < other.elevation; }
};

// The cells from the highest to the lowest; of equal elevations the later one in row-by-row
// order comes first. cells: in row-by-row order.
std::vector<CellElevationRecord> HighestFirst(std::vector<CellElevationRecord> cells);

// Largest deposition factor of a cell from its slope [degrees]: 0 from maxSlope up, else
// max(0, (1 - slope / maxSlope) * factor).
double MaxDeposition(double slope, double maxSlope, double factor);
