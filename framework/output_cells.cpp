/*
 * Sorts the cells of each row's column range into valid and other runs, so that loops over them
 * need not repeat the zone and ownership tests. The constructor does the whole scan and stores the
 * runs of all rows back to back, with a start index per row; Span turns two neighbouring indices
 * into a pair of pointers. Those pointers refer to the object's own vectors and last no longer
 * than these.
 */
#include "framework/output_cells.h"

#include <algorithm>

#include "framework/grid_file_statistics.h"
#include "framework/grid_memory.h"
#include "framework/model_object.h"

namespace {

// The zone grid of grid-memory entry 1 and its rows.
struct ZoneGrid {
    double** grid = nullptr;
    // A first row past the last matches no row, so without grid memory no cell is valid.
    long first = 1, last = 0;
};

ZoneGrid ZoneOf(const ModelObject& object)
{
    if (!object.gridMemory) return {};
    const GridEntry& entry = object.gridMemory[1];
    return {entry.grid, entry.firstRow, entry.lastRow};
}

}  // namespace

OutputCells::OutputCells(const ModelObject& object, bool ownOnly)
    : ownCellsOnly(ownOnly), nrows(object.nrows), ncols(object.ncols), columnRanges(object.rowColumnRanges),
      regions(ownOnly ? object.MPIRegions : nullptr), rank(object.mpiRank)
{
    const ZoneGrid zone = ZoneOf(object);
    zoneGrid = zone.grid;
    zoneFirstRow = zone.first;
    zoneLastRow = zone.last;
    validStart.assign(static_cast<std::size_t>(nrows) + 2, 0);
    otherStart.assign(static_cast<std::size_t>(nrows) + 2, 0);
    const double nodata = object.nodata;
    for (long r = 0; r <= nrows; ++r) {
        // Set before empty rows are skipped, so that such a row gets equal start indices and an
        // empty span.
        validStart[r] = valid.size();
        otherStart[r] = other.size();
        const ColumnRange range = RowColumnRange(object, r);
        if (range.Empty()) continue;
        const double* zoneRow = zoneGrid && r >= zoneFirstRow && r <= zoneLastRow ? zoneGrid[r] : nullptr;
        const double* regionRow = regions ? regions[r] : nullptr;
        const double owner = static_cast<double>(rank);
        auto isValid = [&](long c) {
            // The negated comparison also rejects a NaN zone value.
            if (!zoneRow || !(zoneRow[c] > nodata)) return false;
            if (!ownCellsOnly || !regions) return true;
            return regionRow && regionRow[c] == owner;
        };
        for (long c = range.first; c <= range.last;) {
            const bool kind = isValid(c);
            // With columns 1..6 and valid cells 2..4 the row gives other {1, 1}, valid {2, 3} and
            // other {5, 2}.
            long end = c + 1;
            while (end <= range.last && isValid(end) == kind) ++end;
            (kind ? valid : other).push_back({static_cast<int>(c), static_cast<int>(end - c)});
            c = end;
        }
    }
    // Span reads start[row + 1], which for row nrows is this closing element.
    validStart[nrows + 1] = valid.size();
    otherStart[nrows + 1] = other.size();
}

bool OutputCells::Current(const ModelObject& object) const
{
    const ZoneGrid zone = ZoneOf(object);
    // Compares addresses and bounds, not cell values, so a grid rewritten in place still counts as
    // current.
    return nrows == object.nrows && ncols == object.ncols && zoneGrid == zone.grid && zoneFirstRow == zone.first &&
           zoneLastRow == zone.last && columnRanges == object.rowColumnRanges &&
           regions == (ownCellsOnly ? object.MPIRegions : nullptr) && rank == object.mpiRank;
}

RunSpan OutputCells::Span(const std::vector<CellRun>& runs, const std::vector<std::size_t>& start, long row) const
{
    if (row < 0 || row > nrows) return {nullptr, nullptr};
    return {runs.data() + start[row], runs.data() + start[row + 1]};
}

RowSpan OutputCells::ValidRows(RowSpan span) const
{
    // Starts reversed, for span 3..8 as 9..2; valid rows 4 and 6 narrow it to 4..6, and with none
    // it stays empty.
    RowSpan rows{span.last + 1, span.first - 1};
    for (long r = std::max(span.first, 0L); r <= std::min(span.last, nrows); ++r) {
        if (Valid(r).empty()) continue;
        rows.first = std::min(rows.first, r);
        rows.last = std::max(rows.last, r);
    }
    return rows;
}
