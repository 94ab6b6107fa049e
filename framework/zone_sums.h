#pragma once
#include <vector>

#include "framework/zone_record.h"
#include "framework/zone_row_sums.h"

// The zone records a call adds cell by cell, summed over the processes in the order one
// process adds all cells. Sums of floating-point numbers depend on the order of the
// additions, so with several processes each process keeps what it added (the cells added
// straight one by one, each row loop's row partial sums and the cells of its first row) and
// process 0 adds it all again in raster order: the sums on process 0 are then those of one
// process, bit for bit, whatever the number of processes. One process adds straight into the
// records and keeps nothing. Zonal statistics and the modules' own per-zone sums use it.
class ZoneSums {
public:
    // zones: records 0..zoneCount, borrowed; may be null when zoneCount is 0 and nothing is
    // added.
    ZoneSums(ZoneRecord* zones, int zoneCount);

    // Zeroes n, sx and RelCellSum of every record and drops what was kept: a new call.
    void Reset();
    // One cell's terms into record zoneIndex (0..zoneCount, the caller checks it); between
    // BeginRows and EndRows into its row's partial sums (row within the loop's rows).
    void Add(int row, int zoneIndex, double n, double sx, double relCellSum)
    {
        if (rowSums.Collecting()) {
            rowSums.Add(row, zoneIndex, n, sx, relCellSum);
            return;
        }
        ZoneRecord& zone = zones[zoneIndex];
        zone.n += n;
        zone.RelCellSum += relCellSum;
        zone.sx += sx;
        if (processCount > 1)
            contributions.push_back(ZoneContribution{ZoneContribution::Cell, row, zoneIndex, n, sx, relCellSum});
    }
    // The cells of one row, added as Add adds them; what Add decides per cell is decided once
    // for the row: a row of a row loop goes straight into its partial sums.
    class Row {
    public:
        Row() = default;  // a row of no sums, for a statistic that adds nothing
        void Add(int zoneIndex, double n, double sx, double relCellSum) const
        {
            if (entries)
                ZoneRowSums::AddToRow(*entries, zoneIndex, n, sx, relCellSum);
            else
                owner->Add(row, zoneIndex, n, sx, relCellSum);
        }

    private:
        friend class ZoneSums;
        Row(ZoneSums* owner, ZoneRowSums::Entries* entries, int row)
            : owner(owner), entries(entries), row(row)
        {
        }
        ZoneSums* owner = nullptr;
        ZoneRowSums::Entries* entries = nullptr;  // null: cells of the row take Add's way
        int row = 0;
    };
    // Row row; between BeginRows and EndRows a row of the loop (RowsCover).
    Row RowOf(int row) { return Row(this, rowSums.Collecting() ? rowSums.EntriesOf(row) : nullptr, row); }
    // Between these two, threads that share rows firstRow..lastRow may add the cells of their
    // rows; EndRows adds the rows' sums into the zones in row order, so that the zone sums do
    // not depend on the number of threads. firstRow is the process's first row: on several
    // processes it may continue a row of the process before, so its cells are kept one by one.
    void BeginRows(int firstRow, int lastRow) { rowSums.Begin(firstRow, lastRow, processCount > 1); }
    void EndRows();
    bool CollectingRows() const { return rowSums.Collecting(); }
    bool RowsCover(int row) const { return rowSums.Covers(row); }

    // Collective over all processes: the records on process 0 become the sums one process
    // forms from the cells every process added since Reset; the other processes' records are
    // left as they are. Records written by their owner, with nothing added through Add on any
    // process, are summed over the processes as they stand, in the order of the processes'
    // cells (exact when only one process holds a value of a record). Only process 0 waits for
    // the others.
    void SumOnProcessZero();
    // SumOnProcessZero, then n, sx and RelCellSum of process 0's records copied to every
    // process: sums that every process needs.
    void SumOnEveryProcess();

private:
    // Process 0: the records of the processes that added nothing, summed in place of zones.
    void SumGatheredRecords();

    ZoneRecord* zones;
    int zoneCount;
    int rank = 0, processCount = 1;
    ZoneRowSums rowSums;  // the rows of a threads' loop, between BeginRows and EndRows
    // What this process added in the call, kept on several processes for process 0.
    std::vector<ZoneContribution> contributions;
    std::vector<ZoneContribution> gathered;            // process 0: the contributions of all processes
    std::vector<int> gatheredCounts, gatheredOffsets;  // process 0: per process
    std::vector<char> gatheredAdded;                   // process 0: whether the process added
};
