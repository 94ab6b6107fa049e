#include "framework/zone_row_sums.h"

void ZoneRowSums::Begin(int first, int last)
{
    firstRow = first;
    lastRow = last;
    const std::size_t count = last >= first ? static_cast<std::size_t>(last - first + 1) : 0;
    if (rows.size() < count) rows.resize(count);
    for (std::size_t i = 0; i < count; ++i) rows[i].clear();
    collecting = true;
}

void ZoneRowSums::FoldInto(ZoneRecord* zones)
{
    if (!collecting) return;
    collecting = false;
    for (int row = firstRow; row <= lastRow; ++row)
        for (const Entry& entry : rows[static_cast<std::size_t>(row - firstRow)]) {
            ZoneRecord& zone = zones[entry.zoneIndex];
            zone.n += entry.n;
            zone.sx += entry.sx;
            zone.RelCellSum += entry.relCellSum;
        }
}
