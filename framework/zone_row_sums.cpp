/*
 * Fixes the order in which cells are added into zones, since floating-point sums depend on it.
 * Begin opens a row loop, the cells gather in partial sums per row and zone, and FoldInto adds
 * these to the zones in row order and closes the loop. For several processes, AppendLoop records
 * the same loop as a list between two markers, and AddInRasterOrder replays the lists of the
 * processes as one sequence.
 */
#include "framework/zone_row_sums.h"

#include <algorithm>

void ZoneRowSums::Begin(int first, int last, bool keepCells)
{
    firstRow = first;
    lastRow = last;
    keepFirstRowCells = keepCells;
    firstRowCells.clear();
    const std::size_t count = last >= first ? static_cast<std::size_t>(last - first + 1) : 0;
    // The vector only grows, and clearing a row keeps its memory for the next loop. Rows beyond
    // count may hold old entries, which the loops over firstRow..lastRow do not reach.
    if (rows.size() < count) rows.resize(count);
    for (std::size_t i = 0; i < count; ++i) rows[i].clear();
    collecting = true;
}

void ZoneRowSums::FoldRow(const std::vector<Entry>& entries, ZoneRecord* zones)
{
    for (const Entry& entry : entries) {
        ZoneRecord& zone = zones[entry.zoneIndex];
        zone.n += entry.n;
        zone.sx += entry.sx;
        zone.RelCellSum += entry.relCellSum;
    }
}

void ZoneRowSums::FoldInto(ZoneRecord* zones)
{
    // A second call without a new Begin adds nothing, so a loop cannot be counted twice.
    if (!collecting) return;
    collecting = false;
    for (int row = firstRow; row <= lastRow; ++row)
        FoldRow(rows[static_cast<std::size_t>(row - firstRow)], zones);
}

void ZoneRowSums::AppendLoop(std::vector<ZoneContribution>& contributions) const
{
    contributions.push_back(ZoneContribution{ZoneContribution::RowsBegin, 0, 0, 0.0, 0.0, 0.0});
    contributions.insert(contributions.end(), firstRowCells.begin(), firstRowCells.end());
    // The first row is left out here because its cells were just appended one by one; its partial
    // sum as well would count them twice.
    for (int row = firstRow + 1; row <= lastRow; ++row)
        for (const Entry& entry : rows[static_cast<std::size_t>(row - firstRow)])
            contributions.push_back(ZoneContribution{ZoneContribution::RowPartial, row, entry.zoneIndex,
                                                     entry.n, entry.sx, entry.relCellSum});
    contributions.push_back(ZoneContribution{ZoneContribution::RowsEnd, 0, 0, 0.0, 0.0, 0.0});
}

namespace {

// The contributions of one part split at its markers: the straight cells before the first
// row loop, then each row loop followed by the straight cells after it.
std::vector<ZoneRowSums::Part> Stretches(const ZoneRowSums::Part& part)
{
    std::vector<ZoneRowSums::Part> stretches;
    const ZoneContribution* start = part.begin;
    for (const ZoneContribution* c = part.begin; c != part.end; ++c)
        if (c->kind == ZoneContribution::RowsBegin || c->kind == ZoneContribution::RowsEnd) {
            // Empty stretches are kept so that equal indexes match between processes: two row
            // loops give five stretches, with the loops at 1 and 3.
            stretches.push_back({start, c});
            start = c + 1;
        }
    stretches.push_back({start, part.end});
    return stretches;
}

}  // namespace

void ZoneRowSums::AddInRasterOrder(const std::vector<Part>& parts, ZoneRecord* zones)
{
    std::vector<std::vector<Part>> stretchesOfPart;
    std::size_t stretchCount = 0;
    for (const Part& part : parts) {
        stretchesOfPart.push_back(Stretches(part));
        stretchCount = std::max(stretchCount, stretchesOfPart.back().size());
    }
    std::vector<Entry> entries;  // the row being completed
    int row = 0;
    for (std::size_t s = 0; s < stretchCount; ++s) {
        for (const std::vector<Part>& stretches : stretchesOfPart) {
            if (s >= stretches.size()) continue;
            for (const ZoneContribution* c = stretches[s].begin; c != stretches[s].end; ++c) {
                if (c->kind == ZoneContribution::Cell) {
                    ZoneRecord& zone = zones[c->zoneIndex];
                    zone.n += c->n;
                    zone.sx += c->sx;
                    zone.RelCellSum += c->relCellSum;
                    continue;
                }
                if (c->row != row) {
                    FoldRow(entries, zones);
                    entries.clear();
                    row = c->row;
                }
                // A partial sum from an earlier process can be continued by cells of a later one:
                // an sx of 5 followed by cells of 1 and 2 in the same zone makes one entry of 8,
                // which is folded once. Partial sums need no search, as a row lists each zone
                // once.
                if (c->kind == ZoneContribution::RowCell)
                    AddToRow(entries, c->zoneIndex, c->n, c->sx, c->relCellSum);
                else
                    entries.push_back(Entry{c->zoneIndex, c->n, c->sx, c->relCellSum});
            }
        }
        // The last row has no successor to trigger its fold, and it must reach the zones before
        // the straight cells of the next stretch.
        FoldRow(entries, zones);
        entries.clear();
        row = 0;
    }
}
