// One entity of the point output: points of one grid or stack, located on the raster and
// read on the process that owns their cell.
#include <cmath>
#include <cstdio>
#include <sstream>

#include "app/point_output.h"
#include "framework/diagnostics_log.h"
#include "framework/grid_memory.h"
#include "framework/mpi_grid_distribution.h"

namespace {

constexpr int CountMismatch = 1006;
constexpr int LevelMismatch = 1007;
constexpr int OutsideGrid = 1008;
constexpr int LastSearchedEntry = GridMemoryTable::GridMemorySize - 2;  // 999
constexpr double NoValue = -9999.0;

// Identifiers whose values are summed over the sub-steps of a time step. The silting-up's
// direct runoff is not among them: the silting-up writes it once a step, for the whole step
// (the soil shares it out over its sub-steps), so a sum would count it once per sub-step.
const char* const FluxNames[] = {
    "baseflow",            "irrigation_amounts", "macropore_infiltration", "groundwater_recharge",
    "Capillar_Uprise",     "Percolation",        "directflow",             "interflow",
    "infiltration_excess", "total_infiltration", "drainage_flow",          "river_infiltration",
    "river_exfiltration",  "q_down",             "SurfaceRoutingFluxes",   "SurfaceRoutingHead",
    "SurfaceRoutingQIn",   "SurfaceRoutingQOut", "gw_flow_x_",             "gw_flow_y_",
    "gw_leakage_",
};

bool NamesFlux(const std::string& identifier)
{
    for (const char* name : FluxNames)
        if (identifier.find(name) != std::string::npos) return true;
    return false;
}

}  // namespace

PointOutputEntity::PointOutputEntity(const std::string& entityText, const PointOutputContext& outputContext)
    : context(outputContext)
{
    GetKeyString(entityText, "ID", ID);
    GetKeyString(entityText, "Symbol", Symbol);
    GetKeyDoubleList(entityText, "Xcoords", x);
    GetKeyDoubleList(entityText, "Ycoords", y);
    GetKeyIntList(entityText, "Level", levels);
    if (x.size() != y.size())
        context.reporter->Fatal("FATAL: Error in section [special_output]: count of X coordinates dos not match "
                                "the number of Y coordinates for entity " + ID,
                                CountMismatch);
    if (!levels.empty() && levels.size() != x.size())
        context.reporter->Fatal("FATAL: Error in section [special_output]: number of levels dos not match the "
                                "number of X and Y coordinates for entity " + ID +
                                    ". EIther each point has a level or none has.",
                                LevelMismatch);
    LocatePoints();
    gridIndex = FindGridIndex();
    isFlux = context.subStepCount > 1 && NamesFlux(ID);
}

// Columns count from the west edge, rows from the north edge; every column is checked before
// the rows. The range is checked before the conversion, so no coordinate can overflow it.
void PointOutputEntity::LocatePoints()
{
    const std::size_t count = x.size();
    columns.assign(count, 0);
    rows.assign(count, 0);
    for (std::size_t i = 0; i < count; ++i) {
        const double column = std::ceil((x[i] - context.xllcorner) / context.cellsize);
        if (!(column >= 1.0 && column <= context.ncols)) OutsideTheGrid("x", x[i], i);
        columns[i] = static_cast<int>(column);
    }
    for (std::size_t i = 0; i < count; ++i) {
        const double row = context.nrows - std::floor((y[i] - context.yllcorner) / context.cellsize);
        if (!(row >= 1.0 && row <= context.nrows)) OutsideTheGrid("y", y[i], i);
        rows[i] = static_cast<int>(row);
    }
}

void PointOutputEntity::OutsideTheGrid(const char* axis, double coordinate, std::size_t point) const
{
    std::ostringstream message;
    message << "FATAL: Error in section [special_output]: " << axis << "-coordinate " << coordinate
            << ", defined as point " << point << " for entity " << ID << ", is located outside the actual grid.";
    context.reporter->Fatal(message.str(), OutsideGrid);
}

// The first entry with the identifier; the search ends at the first entry from 2 on that
// holds no grid.
int PointOutputEntity::FindGridIndex() const
{
    if (!context.gridMemory) return 0;
    for (int i = 1; i <= LastSearchedEntry; ++i) {
        const GridEntry& entry = context.gridMemory[i];
        if (i >= 2 && !entry.grid && !entry.stack) return 0;
        if (entry.identifier && *entry.identifier == ID) return i;
    }
    return 0;
}

std::string PointOutputEntity::CellLabel(int i) const
{
    std::string label = Symbol + "/" + std::to_string(columns[i]) + "/" + std::to_string(rows[i]);
    if (HasLevels()) label += "/" + std::to_string(levels[i]);
    return label;
}

std::string PointOutputEntity::CoordinateLabel(int i) const
{
    std::string label = Symbol + "/" + LogNumber(x[i]) + "/" + LogNumber(y[i]);
    if (HasLevels()) label += "/" + std::to_string(levels[i]);
    return label;
}

bool PointOutputEntity::OwnCell(int row, int column) const
{
    if (row < context.firstRow || row > context.lastRow) return false;
    if (context.MPIRegions)
        return mpi_distribution::OwnerRank(context.MPIRegions[row][column], context.processCount) == context.rank;
    return !(context.zoneGrid && context.zoneGrid[row] && context.zoneGrid[row][column] == context.nodata);
}

double PointOutputEntity::Value(int i) const
{
    const int r = rows[i], c = columns[i];
    if (gridIndex == 0 || !OwnCell(r, c)) return NoValue;
    const GridEntry& entry = context.gridMemory[gridIndex];
    if (r < entry.firstRow || r > entry.lastRow) return NoValue;
    if (entry.stack && HasLevels()) {
        const int level = levels[i];
        if (level < 0 || level > entry.levelCount || !entry.stack[r]) return NoValue;
        return entry.stack[r][c][level];
    }
    if (!entry.grid || !entry.grid[r]) return NoValue;
    return entry.grid[r][c];
}
