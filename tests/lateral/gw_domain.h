/*
 * Supplies the raster storage and solver inputs that let the groundwater row functions run without
 * the module. GwTestGrid owns the values of one grid, and GwTestLayer gathers one such grid per
 * quantity and hands their row pointers to the solvers through a cell selection and a view. A test
 * fills grids, sets or computes transmissivities, begins a sub-step, solves, then computes the
 * balance, with the results landing in the same grids.
 */
#pragma once
// A small groundwater domain for the solver tests: one process, every cell own, square cells,
// grids of rows 0..nrows+1 and columns 0..ncols+1 in one block each.
#include <algorithm>
#include <memory>
#include <vector>

#include "lateral/groundwater/gw_solvers.h"
#include "lateral/groundwater/gw_terms.h"

class GwTestGrid {
public:
    // With 2 rows and 3 columns the block holds 4 * 5 = 20 values, and row 1, column 1 is element
    // 6.
    GwTestGrid(int nrows, int ncols, double value) : data_((nrows + 2) * (ncols + 2), value), rows_(nrows + 2)
    {
        for (int r = 0; r < nrows + 2; ++r) rows_[r] = &data_[r * (ncols + 2)];
    }
    double** Rows() { return rows_.data(); }
    void Fill(double value) { std::fill(data_.begin(), data_.end(), value); }

private:
    // rows_ points into this block, so its size must stay as constructed.
    std::vector<double> data_;
    std::vector<double*> rows_;
};

// One layer on an nrows x ncols raster of cellsize-metre cells: zone 1 everywhere, no fixed
// heads or fluxes, heads and start heads at head0.
struct GwTestLayer {
    // Marks cells without a fixed head or flux; a test overwrites single cells of those grids to
    // set one.
    static constexpr double nodata = -9999.0;
    int nrows, ncols;
    std::unique_ptr<int[][2]> ranges;
    GwTestGrid zone, heads, oldHeads, prevStepHeads, iterHeads, tx, ty, fixedHead, fixedFlux,
        storage, upperLimit, thickness, kx, ky, flowX, flowY, balance;
    GwCellSelection cells;
    GwLayerView view;

    GwTestLayer(int rows, int cols, double cellsize, double head0, double S)
        : nrows(rows), ncols(cols), ranges(new int[rows + 2][2]), zone(rows, cols, 1.0),
          heads(rows, cols, head0), oldHeads(rows, cols, head0), prevStepHeads(rows, cols, head0),
          iterHeads(rows, cols, head0), tx(rows, cols, 0.0), ty(rows, cols, 0.0),
          fixedHead(rows, cols, nodata), fixedFlux(rows, cols, nodata), storage(rows, cols, S),
          upperLimit(rows, cols, 0.0), thickness(rows, cols, 0.0), kx(rows, cols, 0.0),
          ky(rows, cols, 0.0), flowX(rows, cols, 0.0), flowY(rows, cols, 0.0),
          balance(rows, cols, 0.0)
    {
        // Both column bounds are inclusive, and the border rows get a range too.
        for (int r = 0; r < rows + 2; ++r) {
            ranges[r][0] = 1;
            ranges[r][1] = cols;
        }
        cells.ncols = cols;
        cells.nrows = rows;
        cells.columnRange = ranges.get();
        cells.zone = zone.Rows();
        cells.cellsize = cellsize;
        cells.nodata = nodata;
        view.heads = heads.Rows();
        view.oldHeads = oldHeads.Rows();
        view.prevStepHeads = prevStepHeads.Rows();
        view.iterHeads = iterHeads.Rows();
        view.tx = tx.Rows();
        view.ty = ty.Rows();
        view.fixedHead = fixedHead.Rows();
        view.fixedFlux = fixedFlux.Rows();
        view.storage = storage.Rows();
        // Shares the storage grid, so a change to storage shows in both.
        view.firstStorage = storage.Rows();
        view.upperLimit = upperLimit.Rows();
        view.thickness = thickness.Rows();
        view.kx = kx.Rows();
        view.ky = ky.Rows();
        view.flowX = flowX.Rows();
        view.flowY = flowY.Rows();
        view.balance = balance.Rows();
    }
    // Start of a sub-step: the current heads become the start heads.
    void BeginSubStep()
    {
        // The order matters: old heads move to prevStepHeads before being overwritten. With old
        // 5.0 and current 5.2, prevStepHeads becomes 5.0 and the other two 5.2.
        for (int r = 1; r <= nrows; ++r)
            for (int c = 1; c <= ncols; ++c) {
                prevStepHeads.Rows()[r][c] = oldHeads.Rows()[r][c];
                oldHeads.Rows()[r][c] = iterHeads.Rows()[r][c] = heads.Rows()[r][c];
            }
    }
    void SetTransmissivity(double T)
    {
        for (int r = 1; r <= nrows; ++r)
            for (int c = 1; c <= ncols; ++c) {
                // The last column and last row get zero, closing the raster's outer edge: with 3
                // columns, tx is T, T, 0.
                tx.Rows()[r][c] = c < ncols ? T : 0.0;
                ty.Rows()[r][c] = r < nrows ? T : 0.0;
            }
    }
    // Method 1 sweeps until the largest change is at most maxError; returns the sweeps.
    int SolveSor(const SweepSettings& settings, double maxError, int maxIter, bool parallel = false)
    {
        std::vector<SweepFigures> rows;
        int sweeps = 0;
        double error;
        do {
            ++sweeps;
            // At least one sweep runs, even with maxIter 0. The negated test keeps a NaN error
            // from passing as converged, so a return of maxIter alone does not prove convergence.
            error = SorSweepRows(cells, view, settings, 1, nrows, parallel, rows, [] {}).maxError;
        } while (sweeps < maxIter && !(error <= maxError));
        return sweeps;
    }
    void ComputeTransmissivities()
    {
        for (int r = 1; r <= nrows; ++r) ComputeTransmissivitiesRow(cells, view, nullptr, r);
    }
    void ComputeBalance(double dt)
    {
        for (int r = 1; r <= nrows; ++r) ComputeBalanceRow(cells, view, dt, r);
    }
};
