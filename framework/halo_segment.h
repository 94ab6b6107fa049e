#pragma once

// One run of adjacent cells of a grid row that a halo exchange moves between this process
// and peer: in a receive list the cells peer owns and this process needs, in a send list
// own cells that peer needs.
struct HaloSegment {
    int row = 0;          // grid row
    int firstColumn = 0;  // first column of the run
    int count = 0;        // number of adjacent columns from firstColumn on
    int peer = 0;         // rank of the other process
};
