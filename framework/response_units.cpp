// Each process puts the values of the masters it owns into a table of all units; a sum over
// the processes (the other entries are 0) gives every process the whole table.
#include "framework/response_units.h"

#include <mpi.h>

#include <string>
#include <utility>

#include "framework/diagnostics_log.h"
#include "framework/fail_together.h"
#include "framework/model_object.h"

void CopyFromMasters(const ModelObject& object, double** zone, double** owners, const ResponseUnitLayout& layout,
                     const std::vector<double**>& grids, int failureCode,
                     const std::vector<ResponseUnitStack>& stacks)
{
    const double nd = object.nodata;
    const auto own = [&](int r, int c) {
        return zone[r][c] != nd && (!owners || owners[r][c] == static_cast<double>(object.mpiRank));
    };
    const auto inOwnRange = [&](int r, int c) {
        return r >= object.firstRow && r <= object.lastRow && c >= object.rowColumnRanges[r][0] &&
               c <= object.rowColumnRanges[r][1];
    };
    const int units = layout.Count();
    // Unit indexes are checked before the exchange: the first bad follower in row-major order
    // over all processes stops every process, none is left waiting in the exchange.
    long badKey = -1;
    std::string entry;
    for (int r = object.firstRow; r <= object.lastRow && badKey < 0; ++r)
        for (int c = object.rowColumnRanges[r][0]; c <= object.rowColumnRanges[r][1]; ++c) {
            if (!own(r, c) || layout.masterUnits[r][c] != nd) continue;
            const double index = layout.unitIndex[r][c];
            if (index >= 1.0 && index < units + 1.0) continue;
            entry = "FATAL: response unit index " + LogNumber(index) + " of the cell in row " + std::to_string(r) +
                    ", column " + std::to_string(c) + " lies outside the list of " + std::to_string(units) +
                    " response units";
            badKey = static_cast<long>(r) * (object.ncols + 1L) + c;
            break;
        }
    FailTogether(object, badKey, entry, failureCode);

    // Field f of a cell: a grid first, then the levels of each stack in turn.
    std::vector<std::pair<const ResponseUnitStack*, int>> levels;
    for (const ResponseUnitStack& s : stacks)
        for (int l = 0; l <= s.highestLevel; ++l) levels.emplace_back(&s, l);
    const std::size_t fields = grids.size() + levels.size();
    const auto value = [&](std::size_t f, int r, int c) -> double& {
        if (f < grids.size()) return grids[f][r][c];
        const auto& level = levels[f - grids.size()];
        return level.first->stack[r][c][level.second];
    };
    std::vector<double> mine(static_cast<std::size_t>(units) * fields, 0.0), all(mine.size(), 0.0);
    for (int u = 1; u <= units; ++u) {
        const ResponseUnitCell& m = layout.masters[static_cast<std::size_t>(u)];
        if (!inOwnRange(m.row, m.column) || !own(m.row, m.column)) continue;
        for (std::size_t f = 0; f < fields; ++f)
            mine[static_cast<std::size_t>(u - 1) * fields + f] = value(f, m.row, m.column);
    }
    if (!mine.empty())
        MPI_Allreduce(mine.data(), all.data(), static_cast<int>(mine.size()), MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
    for (int r = object.firstRow; r <= object.lastRow; ++r)
        for (int c = object.rowColumnRanges[r][0]; c <= object.rowColumnRanges[r][1]; ++c) {
            if (!own(r, c) || layout.masterUnits[r][c] != nd) continue;
            const std::size_t u = static_cast<std::size_t>(layout.unitIndex[r][c]);
            for (std::size_t f = 0; f < fields; ++f) value(f, r, c) = all[(u - 1) * fields + f];
        }
}
