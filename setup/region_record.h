#pragma once

// One regression region: the mean row and column of its cells, the means truncated to a
// cell, and the number of its cells.
struct RegionRecord {
    int centerRow;
    int centerCol;
    double meanRow;
    double meanCol;
    double cellCount;
};
