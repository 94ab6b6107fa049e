// Response units: every own cell that is not a master takes the snow states of its unit's
// master cell. The master values are gathered per unit into one table first, then copied.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "framework/output_cells.h"
#include "framework/parallel_rows.h"
#include "setup/hru_entry.h"
#include "snow/snowmod.h"

void schneemodellklasse::CopyMasterCellState()
{
    if (SpinUpSwitch <= 0 || !HRUList || !HydrologicResponseUnits || !MasterHydrologicResponseUnits) return;
    std::vector<double**> grids = {snow_storage_total.grid, snowstorage_solid.grid, snowstorage_liquid.grid,
                                   days_snow.grid,          snow_age.grid,          snow_fraction.grid,
                                   rain_fraction.grid,      albedo,                 snowcover_outflow.grid,
                                   melt_from_snowcover.grid};
    if (EnergyBalanceMethod()) grids.insert(grids.end(), {snowtemp.grid, surftemp.grid});
    if (SlideMethod()) grids.insert(grids.end(), {input_mass.grid, mobile_mass.grid, deposition.grid});

    const OutputCells own(*this, true);
    auto owned = [&](int r, int c) {
        if (r < firstRow || r > lastRow) return false;
        for (const CellRun& run : own.Valid(r))
            if (c >= run.first && c < run.first + run.count) return true;
        return false;
    };

    // The master values of every unit whose master cell this process owns; NaN for the others.
    const std::size_t fields = grids.size();
    const std::size_t units = HRUList->empty() ? 0 : HRUList->size() - 1;
    std::vector<double> masters(units * fields, std::numeric_limits<double>::quiet_NaN());
    std::vector<char> held(units + 1, 0);
    for (std::size_t u = 1; u <= units; ++u) {
        const HRUEntry* unit = (*HRUList)[u];
        if (!owned(unit->row, unit->column)) continue;
        held[u] = 1;
        for (std::size_t f = 0; f < fields; ++f) masters[(u - 1) * fields + f] = grids[f][unit->row][unit->column];
    }
    // Here the units whose master lies on another process are to be filled from that process.

    parallel_rows::ForEachRow(firstRow, lastRow, own.WorthThreads({firstRow, lastRow}), [&](int r) {
        for (const CellRun& run : own.Valid(r))
            for (int c = run.first; c < run.first + run.count; ++c) {
                if (MasterHydrologicResponseUnits[r][c] != nodata) continue;
                const double value = HydrologicResponseUnits[r][c];
                if (!(value >= 1.0 && value <= static_cast<double>(units)))
                    Fatal("FATAL: " + ModuleName + ": the response unit " + std::to_string(value) + " of cell (" +
                              std::to_string(r) + ", " + std::to_string(c) + ") is not in the list of " +
                              std::to_string(units) + " units",
                          UnitOutsideListCode);
                const std::size_t u = static_cast<std::size_t>(value);
                if (!held[u])
                    Fatal("FATAL: " + ModuleName + ": the master cell of response unit " + std::to_string(u) +
                              " lies on another process",
                          UnitOutsideListCode);
                for (std::size_t f = 0; f < fields; ++f) grids[f][r][c] = masters[(u - 1) * fields + f];
            }
    });
}
