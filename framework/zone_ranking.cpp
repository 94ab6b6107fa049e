/*
 * Turns the cells of a grid into records in rising code order, with a table that leads from a code
 * to its record. Ranking walks the cells twice: the first pass collects the distinct codes, which
 * are then sorted and numbered from 1, and the second adds each cell to its record through the
 * finished table. Shares of the total weight come last, because they need the complete sums. The
 * ranking is built on one process, and Broadcast then copies it to the others.
 */
#include "framework/zone_ranking.h"

#include <algorithm>
#include <cmath>
#include <new>

#include <mpi.h>

#include "framework/kelvo_error.h"
#include "framework/memory_handling.h"

namespace zone_ranking {

namespace {

int CodeInRange(double code)
{
    // The negated range test also catches NaN, for which both comparisons are false, so the cast
    // below only sees values that fit.
    if (!(code >= 0.0 && code <= HighestCode)) return -1;
    return static_cast<int>(code);
}

// Visits every ranked cell in row-major order.
template <typename Visit> void ForEachCell(const RankedCells& cells, Visit visit)
{
    for (int r = 1; r <= cells.nrows; ++r)
        for (int c = cells.columnRanges[r][0]; c <= cells.columnRanges[r][1]; ++c)
            if (cells.mask[r][c] != cells.nodata) visit(r, c, cells.values[r][c]);
}

double CellWeight(const RankedCells& cells, int r, int c)
{
    if (!cells.weights || cells.weights[r][c] == cells.nodata) return 1.0;
    return cells.weights[r][c];
}

// A record with the code it was found under, sorted by the code.
struct CodedRecord {
    int code;
    ZoneRecord record;
};

Ranking Rank(MemoryHandling& owner, const RankedCells& cells, const RankingRules& rules)
{
    Ranking ranking;
    std::vector<CodedRecord> found;
    // During the first pass a nonzero entry only means that the code has been met; the final
    // record indexes replace these entries after the sort.
    std::vector<int> table(static_cast<std::size_t>(HighestCode) + 1, 0);
    ForEachCell(cells, [&](int, int, double value) {
        const int code = rules.codeOf(value);
        // A -1 from codeOf has to stop here, before it is used as an index into table, so this
        // relies on Fatal throwing.
        if (code < rules.lowestCode) owner.Fatal(rules.invalidCode, 3);
        if (table[code] != 0) return;
        if (static_cast<int>(found.size()) == rules.mostCodes) owner.Fatal(rules.tooManyCodes, 4);
        const double zoneCode = rules.recordValue ? value : code;
        found.push_back({code, ZoneRecord{0.0, 0.0, zoneCode, 0.0, 0.0}});
        table[code] = static_cast<int>(found.size());
        ranking.highestCode = std::max(ranking.highestCode, code);
    });
    ranking.count = static_cast<int>(found.size());

    // The codes are distinct, so the order is unique.
    std::sort(found.begin(), found.end(), [](const CodedRecord& a, const CodedRecord& b) { return a.code < b.code; });
    ranking.records.assign(1, ZoneRecord{0.0, 0.0, 0.0, 0.0, 0.0});
    for (int z = 1; z <= ranking.count; ++z) {
        // Codes met in the order 7, 3, 12 have the entries 1, 2, 3 until here; sorted, 3 gets 1, 7
        // gets 2 and 12 gets 3.
        table[found[z - 1].code] = z;
        ranking.records.push_back(found[z - 1].record);
    }
    ranking.codeTable.assign(table.begin(), table.begin() + ranking.highestCode + 1);

    ForEachCell(cells, [&](int r, int c, double value) {
        ZoneRecord& zone = ranking.records[ranking.codeTable[rules.codeOf(value)]];
        const double weight = CellWeight(cells, r, c);
        zone.sx += 1.0;
        zone.n += weight;
        zone.RelCellSum += weight;
    });

    double total = 0.0;
    for (int z = 1; z <= ranking.count; ++z) total += ranking.records[z].n;
    // The negated comparison also refuses a NaN total, and the division below needs a total above
    // zero.
    if (ranking.count == 0 || !(total > 0.0)) owner.Fatal(rules.noCells, 7);
    for (int z = 1; z <= ranking.count; ++z) ranking.records[z].rel = ranking.records[z].n / total;
    ranking.records[0].rel = total * cells.cellsize * cells.cellsize / SquareMetresPerSquareKilometre;
    return ranking;
}

}  // namespace

int TruncatedCode(double value) { return CodeInRange(std::trunc(value)); }

// 2.5 gives 3 and -0.5 gives 0, while -0.6 becomes -1 and is refused.
int RoundedCode(double value) { return CodeInRange(std::floor(value + 0.5)); }

int WholeCode(double value) { return value == std::trunc(value) ? CodeInRange(value) : -1; }

Ranking RankCells(MemoryHandling& owner, const RankedCells& cells, const RankingRules& rules)
{
    Ranking ranking;
    try {
        ranking = Rank(owner, cells, rules);
    } catch (const std::bad_alloc&) {
        owner.memory_error(1);
    }
    return ranking;
}

void Broadcast(Ranking& ranking, int rank, int size)
{
    if (size == 1) return;
    // The sizes travel first because the receivers must allocate both tables before the data
    // arrives.
    int sizes[2] = {ranking.count, ranking.highestCode};
    MPI_Bcast(sizes, 2, MPI_INT, 0, MPI_COMM_WORLD);
    if (rank != 0) {
        ranking.count = sizes[0];
        ranking.highestCode = sizes[1];
        ranking.records.assign(static_cast<std::size_t>(ranking.count) + 1, ZoneRecord{0.0, 0.0, 0.0, 0.0, 0.0});
        ranking.codeTable.assign(static_cast<std::size_t>(ranking.highestCode) + 1, 0);
    }
    MPI_Bcast(ranking.codeTable.data(), ranking.highestCode + 1, MPI_INT, 0, MPI_COMM_WORLD);
    // A record is sent as its five doubles, so a field added to ZoneRecord must change this count
    // too.
    MPI_Bcast(ranking.records.data(), (ranking.count + 1) * 5, MPI_DOUBLE, 0, MPI_COMM_WORLD);
}

}  // namespace zone_ranking
