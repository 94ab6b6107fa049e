#pragma once
#include <vector>

#include "framework/zone_record.h"

// Per-row partial sums of zone records, for a row loop whose rows threads share: the cells of
// a row are added, in the order they come, into the row's own entries, and FoldInto adds the
// rows in row order into the zone records. The sums are then the same for any number of
// threads and any sharing of the rows among them.
class ZoneRowSums {
public:
    // Starts collecting rows firstRow..lastRow; earlier entries are dropped.
    void Begin(int firstRow, int lastRow);
    bool Collecting() const { return collecting; }
    bool Covers(int row) const { return row >= firstRow && row <= lastRow; }
    // Adds into the entry of zoneIndex in row (which Covers). Only the thread that works on
    // the row may call it.
    void Add(int row, int zoneIndex, double n, double sx, double relCellSum)
    {
        std::vector<Entry>& entries = rows[static_cast<std::size_t>(row - firstRow)];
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
    // Adds the rows, in row order and each row's entries in their order, into zones (indexes
    // as added) and stops collecting.
    void FoldInto(ZoneRecord* zones);

private:
    struct Entry {
        int zoneIndex;
        double n, sx, relCellSum;
    };
    std::vector<std::vector<Entry>> rows;  // row firstRow + i at i; kept for the next loop
    int firstRow = 0, lastRow = -1;
    bool collecting = false;
};
