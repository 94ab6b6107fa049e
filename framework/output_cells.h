#pragma once
#include <cstddef>
#include <vector>

class ModelObject;

// A run of adjacent cells of one row: columns first..first+count-1.
struct CellRun {
    int first;
    int count;
};

// Runs of one row, usable in a range-based for.
struct RunSpan {
    const CellRun* from;
    const CellRun* to;
    const CellRun* begin() const { return from; }
    const CellRun* end() const { return to; }
    bool empty() const { return from == to; }
};

// Rows of an entry clipped to the raster: first..last (empty when last < first).
struct RowSpan {
    long first;
    long last;
};

// The cells over which the per-step output keeps its statistics, found once per run as
// runs of columns per row. A valid cell lies in its row's column range and holds a zone
// value above nodata; with ownership it must also be a cell of this process ("MPIRegions"
// value equal to the rank; every valid cell counts while "MPIRegions" is not bound). The
// other cells are the rest of each row's column range.
class OutputCells {
public:
    OutputCells(const ModelObject& object, bool ownCellsOnly);

    // Whether the runs were found from the object's present zone grid, column ranges and
    // region grid (a change of any of them asks for new runs).
    bool Current(const ModelObject& object) const;

    RunSpan Valid(long row) const { return Span(valid, validStart, row); }
    RunSpan Other(long row) const { return Span(other, otherStart, row); }

    // The rows of span that hold valid cells, narrowed to the first and last of them.
    RowSpan ValidRows(RowSpan span) const;

    // Whether the cells of span are enough work to share among threads.
    bool WorthThreads(RowSpan span) const { return (span.last - span.first + 1) * ncols >= MinimumSharedCells; }

private:
    RunSpan Span(const std::vector<CellRun>& runs, const std::vector<std::size_t>& start, long row) const;

    static constexpr long MinimumSharedCells = 16384;

    bool ownCellsOnly;
    long nrows, ncols;
    // What the runs were found from.
    double** zoneGrid;
    long zoneFirstRow, zoneLastRow;
    int (*columnRanges)[2];
    double** regions;
    int rank;
    // Runs of row r: elements start[r]..start[r+1]-1, rows 0..nrows+1.
    std::vector<CellRun> valid, other;
    std::vector<std::size_t> validStart, otherStart;
};
