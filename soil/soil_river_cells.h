#pragma once
// The soil state of river cells carried to the process that owns their river link, so that
// the cells of one link are computed in link order by one thread: their copies live in a
// row 0 of every grid and stack the cell step touches. Row 0 is no raster row: the grids'
// tables keep pointing at these rows until the module is destroyed.
#include <vector>

#include "setup/river_links.h"

struct RiverCellCopies {
    // A stack with a row 0: its level count per cell and the storage of that row.
    struct Stack {
        double*** stack;
        int levels;                 // values per cell (levels 0..highest)
        std::vector<double*> row0;  // one entry per copy
        std::vector<double> block;  // copies x levels
    };
    struct Grid {
        double** grid;
        std::vector<double> row0;
    };

    int count = 0;            // N: river cells copied into row 0 on this process
    long recordLength = 0;    // R: doubles per cell state
    std::vector<Grid> grids;  // in the order of the cell record, each grid once
    std::vector<Stack> stacks;
    std::vector<LinkCell> cells;  // the cell behind each column of row 0, in link order
    // Buffers per send list (by owner) and per receive list (by holder), with the offsets
    // reached in the receive buffers.
    std::vector<std::vector<double>> sendBuffers, receiveBuffers;
    std::vector<std::size_t> offsets;
    // Row pointers and column range of the row before the first own row while mapped.
    std::vector<double*> savedGridRows;
    std::vector<double**> savedStackRows;
    int savedRange[2] = {0, -1};
    bool mapped = false;
    // The infiltrated discharge of every subbasin at the broadcast (m3/s).
    std::vector<double> infiltratedAtBroadcast;
};
