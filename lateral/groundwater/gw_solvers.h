#pragma once
// The two solvers of the groundwater head equation over the rows of one layer: successive
// over-relaxation (in place along each row) and the row-wise tridiagonal line method
// (implicit along the row, explicit across rows). Grids are addressed [row][column], rows
// 1..nrows, columns 1..ncols.
#include <algorithm>
#include <functional>
#include <vector>

#include "framework/glacier_share.h"

// Which cells the groundwater model computes, and their sizes.
struct GwCellSelection {
    int ncols = 0, nrows = 0;
    const int (*columnRange)[2] = nullptr;  // own column range per row; last < first: none
    double** zone = nullptr;                // zone grid; nodata: outside the catchment
    double** regions = nullptr;             // owner rank per cell, null: every cell is own
    int rank = 0;
    double** glacier = nullptr;             // glacier fraction, null: none
    double** cellSizeX = nullptr;           // per-cell sizes [m], null: cellsize
    double** cellSizeY = nullptr;
    double cellsize = 0.0;                  // [m]
    double nodata = -9999.0;
    int flowControl = 1;                    // 3: no flow between different zone codes

    bool ValidZone(int r, int c) const { return zone[r][c] > nodata; }
    bool Own(int r, int c) const { return !regions || static_cast<int>(regions[r][c]) == rank; }
    // Glacier fraction clamped to 0..1; 0 without glacier grid.
    double Glacier(int r, int c) const
    {
        return glacier ? GlacierShare(glacier[r][c]) : 0.0;
    }
    double Dx(int r, int c) const { return cellSizeX ? cellSizeX[r][c] : cellsize; }
    double Dy(int r, int c) const { return cellSizeY ? cellSizeY[r][c] : cellsize; }
    // A neighbour that water may flow to from cell (r, c).
    bool Connects(int r, int c, int rn, int cn) const
    {
        return ValidZone(rn, cn) && Glacier(rn, cn) < 1.0 &&
               (flowControl != 3 || zone[rn][cn] == zone[r][c]);
    }
};

// The grids of one layer i that a sweep reads and writes.
struct GwLayerView {
    double** heads = nullptr;          // current heads [m], updated in place
    double** oldHeads = nullptr;       // start heads of the sub-step [m]
    double** prevStepHeads = nullptr;  // start heads of the previous sub-step [m]
    double** iterHeads = nullptr;      // heads before the previous sweep (adaptive SOR) [m]
    double** tx = nullptr;             // transmissivity to the east neighbour [m2/s]
    double** ty = nullptr;             // transmissivity to the south neighbour [m2/s]
    double** fixedHead = nullptr;      // [m], nodata where free
    double** fixedFlux = nullptr;      // fixed inflow [m/s], nodata where none
    double** storage = nullptr;        // storage coefficient of the layer [-]
    double** firstStorage = nullptr;   // storage coefficient of layer 1 (unconfined cells)
    double** upperLimit = nullptr;     // top of the layer [m]
    double** leakageBelow = nullptr;   // leakage from layer i+1 into i [m/s]; null: none
    double** leakageAbove = nullptr;   // leakage from layer i into i-1 [m/s]; null: none
    double** thickness = nullptr;      // layer thickness [m]
    double** kx = nullptr;             // conductivities [m/s]
    double** ky = nullptr;
    double** flowX = nullptr;          // Darcy flux to the east neighbour [m/s]
    double** flowY = nullptr;          // Darcy flux to the south neighbour [m/s]
    double** balance = nullptr;        // water-balance error of the sub-step [mm]
};

struct SweepSettings {
    double alpha = 1.0;      // weight of the new heads
    double dt = 0.0;         // sub-step [s]
    double sorFactor = 1.0;  // fixed relaxation factor
    bool adaptive = false;   // adaptive relaxation factor
};

// What a sweep found: the largest head change (the convergence error) and the sum and count
// of the adaptive factors.
struct SweepFigures {
    double maxError = 0.0;  // [m]
    double factorSum = 0.0;
    double factorCount = 0.0;
    void Add(const SweepFigures& other)
    {
        if (other.maxError > maxError || other.maxError != other.maxError) maxError = other.maxError;
        factorSum += other.factorSum;
        factorCount += other.factorCount;
    }
};

class GwSplitRows;

// One over-relaxation pass along row r, in column order.
SweepFigures SorSweepRow(const GwCellSelection& cells, const GwLayerView& layer,
                         const SweepSettings& settings, int r);

// One cell of a row of the line method, as its owner prepares it: what the row system needs of
// it. Plain data, so that the parts of a row shared by processes travel as bytes.
struct LineCell {
    enum : unsigned { TakesPart = 1, FixedHead = 2, Connected = 4, HasFlux = 8 };
    unsigned flags = 0;
    double zone = 0.0;
    double fixedHead = 0.0;  // [m]
    double head = 0.0;       // current head [m]; the solution after the row is solved
    double flux = 0.0;       // fixed inflow [m/s], 0 without
    double S = 0.0;          // storage coefficient of the layer [-]
    double W = 0.0, E = 0.0; // conductances to the west and east neighbours [m/s]
    double diag = 0.0, rhs = 0.0;
};

// Work arrays of the line method: a row of cells and the tridiagonal system, ncols + 2 each.
struct LineWork {
    std::vector<LineCell> row;
    std::vector<double> sub, diag, sup, rhs, x;
    void Reserve(int ncols);
};

// The line cells of the own cells of row r in its column range; other cells are left out
// (no flags).
void PrepareLineRow(const GwCellSelection& cells, const GwLayerView& layer, double dt, int r,
                    LineCell* row);
// Solves the row of cells first..last in place (heads of the cells) and returns the largest
// head change of its runs [m]. firstRow: the grid's first row, where cells need no
// connection to extend a run.
double SolveLineRow(LineCell* row, int first, int last, bool firstRow, int flowControl,
                    double dt, LineWork& work);
// One line-method pass over row r of one process; returns the largest head change [m].
double LineSweepRow(const GwCellSelection& cells, const GwLayerView& layer, double dt, int r,
                    LineWork& work);

// Whether a sweep over rows first..last of ncols columns is worth a team of threads.
inline bool WorthThreads(int first, int last, int ncols)
{
    return static_cast<long>(last - first + 1) * ncols > 200000;
}

// A whole over-relaxation sweep of the rows first..last, the odd rows before the even ones
// (between them runs exchange(), the halo exchange of the heads), with threads when parallel
// is set. rowFigures holds one entry per row; the figures are combined in row order, so they
// do not depend on the threads. split: the rows shared with other processes, or null.
SweepFigures SorSweepRows(const GwCellSelection& cells, const GwLayerView& layer,
                          const SweepSettings& settings, int first, int last, bool parallel,
                          std::vector<SweepFigures>& rowFigures,
                          const std::function<void()>& exchange,
                          const GwSplitRows* split = nullptr);
// A whole line-method sweep of the rows first..last; returns the largest head change [m].
double LineSweepRows(const GwCellSelection& cells, const GwLayerView& layer, double dt,
                     int first, int last, bool parallel, GwSplitRows* split = nullptr);
