#pragma once
// The cells that the radiation correction computes on a process, as runs of columns per row,
// with the surface normal of each, and the incidence pass over them.
#include <cstddef>
#include <vector>

#include "evaporation/radiation_cell.h"
#include "framework/output_cells.h"

struct RadiationCells {
    long firstRow = 1, lastRow = 0;
    std::vector<CellRun> runs, others;  // computed cells; the rest of the rows' column ranges
    // Per row from firstRow, one more at the end: its first run, first other run, first cell.
    std::vector<std::size_t> runStart, otherStart, cellStart;
    std::vector<SurfaceNormal> normals;  // per computed cell, in run order
    bool threaded = false;               // enough cells to share the loops among threads

    RunSpan Runs(long r) const { return Span(runs, runStart, r); }
    RunSpan Others(long r) const { return Span(others, otherStart, r); }

private:
    RunSpan Span(const std::vector<CellRun>& list, const std::vector<std::size_t>& start, long r) const
    {
        const std::size_t i = static_cast<std::size_t>(r - firstRow);
        return {list.data() + start[i], list.data() + start[i + 1]};
    }
};

// Adds the direct radiation of one sub-interval [Wh/m2] that each computed cell receives on
// its surface to sum: shadow >= 0.5 marks a shaded cell; sunshine (relative sunshine, may be
// null) below 0.1 an overcast one. Rows in parallel.
void AddIncidence(const RadiationCells& cells, double** shadow, double** sunshine, const SunVector& sun,
                  double directRadiation, double** sum);
