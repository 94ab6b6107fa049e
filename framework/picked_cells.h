#pragma once
#include <functional>
#include <string>

// The cells of the raster that a test picks out, over every process: how many there are and
// the first of them in raster order (row by row, each from its first column) with a value of
// it, the same on every process however the rows are shared. Start-up checks name them so:
// "in 12 cells, the first at row 3, column 7".
struct PickedCells {
    long count = 0;           // cells picked on all processes
    int row = 0, column = 0;  // the first of them (1-based; 0 when none is picked)
    double value = 0.0;       // valueOf at that cell, taken on the process that picked it
};

// Tries picks(row, column) on rows firstRow..lastRow, columns 1..ncols of this process; picks
// must hold for a cell on one process only (its own cells), so that every cell counts once.
// Collective: every process calls it and gets the result.
PickedCells PickCellsOverProcesses(int firstRow, int lastRow, int ncols, const std::function<bool(int, int)>& picks,
                                   const std::function<double(int, int)>& valueOf = nullptr);

// How a message names the picked cells: " in <n> cells, the first at row r, column c".
std::string PickedCellsText(const PickedCells& picked);
