#pragma once
// The text of an ASCII grid file printed where its cells are. Every process prints a block
// of rows, from the first row it owns cells in to the row before the next block; the cells
// of its block that other processes own (a row shared at a block's edge) come to it
// straight from their owners, and rank 0 only joins the lines. Neither the values nor the
// printing of a text grid pass through rank 0, which would otherwise hold up every step.
#include <memory>
#include <string>

class ModelObject;

class DistributedAsciiGrid {
public:
    DistributedAsciiGrid();
    ~DistributedAsciiGrid();
    DistributedAsciiGrid(const DistributedAsciiGrid&) = delete;
    DistributedAsciiGrid& operator=(const DistributedAsciiGrid&) = delete;

    // Collective. grid is this process's grid of entry index, holding the rows of its own
    // cells; with ownCellsOnly the cells outside each row's column range are printed as
    // nodata. Returns the bytes of the file on rank 0 and an empty text elsewhere. They
    // equal the text rank 0 prints alone from the grid that MPIGatherGridCopy gathers, which
    // it does for a grid too large for the counts of one message; with the strips not in
    // use, rank 0 prints its own grid.
    std::string Bytes(ModelObject& object, int index, double** grid, bool ownCellsOnly);

private:
    struct Layout;
    // The layout of the present region grids, found again (by every process at once) when
    // one of them changed on any process.
    Layout& CurrentLayout(ModelObject& object);

    std::unique_ptr<Layout> layout_;
};
