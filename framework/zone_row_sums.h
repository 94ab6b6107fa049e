#pragma once
#include <vector>

#include "framework/zone_record.h"

// One contribution to the zone sums of a statistic call, as a process records it for process
// 0 when several processes share the cells: a cell added straight into its zone, or, inside a
// row loop, a row's partial sum of a zone or a cell of the loop's first row (which may continue
// a row that an earlier process began). Markers delimit the row loops. A process that added
// nothing sends its records as they stand, after its other contributions.
struct ZoneContribution {
    enum Kind : int { Cell, RowCell, RowPartial, RowsBegin, RowsEnd, Record };
    int kind, row, zoneIndex;
    double n, sx, relCellSum;
};

// Per-row partial sums of zone records, for a row loop whose rows threads share: the cells of
// a row are added, in the order they come, into the row's own entries, and FoldInto adds the
// rows in row order into the zone records. The sums are then the same for any number of
// threads and any sharing of the rows among them. AddInRasterOrder forms, from the
// contributions of all processes, the sums that one process forms from all cells.
class ZoneRowSums {
public:
    // Contributions of one process: begin and end.
    struct Part {
        const ZoneContribution* begin;
        const ZoneContribution* end;
    };
    // A row's partial sum of one zone.
    struct Entry {
        int zoneIndex;
        double n, sx, relCellSum;
    };
    using Entries = std::vector<Entry>;

    // Starts collecting rows firstRow..lastRow; earlier entries are dropped. keepFirstRowCells:
    // the cells of firstRow are also kept one by one, for AppendLoop.
    void Begin(int firstRow, int lastRow, bool keepFirstRowCells);
    bool Collecting() const { return collecting; }
    bool Covers(int row) const { return row >= firstRow && row <= lastRow; }
    // Adds into the entry of zoneIndex in row (which Covers). Only the thread that works on
    // the row may call it.
    void Add(int row, int zoneIndex, double n, double sx, double relCellSum)
    {
        if (keepFirstRowCells && row == firstRow)
            firstRowCells.push_back(
                ZoneContribution{ZoneContribution::RowCell, row, zoneIndex, n, sx, relCellSum});
        AddToRow(rows[static_cast<std::size_t>(row - firstRow)], zoneIndex, n, sx, relCellSum);
    }
    // The entries of row (which Covers) for adding its cells by AddToRow, or null for the first
    // row when its cells are kept one by one (they must take Add's way).
    Entries* EntriesOf(int row)
    {
        if (keepFirstRowCells && row == firstRow) return nullptr;
        return &rows[static_cast<std::size_t>(row - firstRow)];
    }
    // Adds a cell into the row's entry of its zone, or starts that entry.
    static void AddToRow(Entries& entries, int zoneIndex, double n, double sx, double relCellSum)
    {
        // Cells of one zone mostly follow each other along a row.
        for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry)
            if (entry->zoneIndex == zoneIndex) {
                entry->n += n;
                entry->sx += sx;
                entry->relCellSum += relCellSum;
                return;
            }
        entries.push_back(Entry{zoneIndex, n, sx, relCellSum});
    }
    // Appends the loop being collected to contributions: a RowsBegin marker, the kept cells of
    // the first row, the partial sums of the other rows in row order, a RowsEnd marker.
    void AppendLoop(std::vector<ZoneContribution>& contributions) const;
    // Adds the rows, in row order and each row's entries in their order, into zones (indexes
    // as added) and stops collecting.
    void FoldInto(ZoneRecord* zones);

    // Adds the contributions of the processes, parts in the raster order of their cells, into
    // zones as one process adds the same cells: the straight cells one by one, and each row
    // loop's rows in row order, a row that several processes share completed cell by cell
    // from the partial sums of its first part. Every part holds the same number of row loops.
    static void AddInRasterOrder(const std::vector<Part>& parts, ZoneRecord* zones);

private:
    static void FoldRow(const std::vector<Entry>& entries, ZoneRecord* zones);

    std::vector<std::vector<Entry>> rows;  // row firstRow + i at i; kept for the next loop
    std::vector<ZoneContribution> firstRowCells;
    int firstRow = 0, lastRow = -1;
    bool collecting = false, keepFirstRowCells = false;
};
