// The time step of the interpolator: date check, scenario update, the grid of method 9, the
// cell pass, radius warnings, the copy to the followers of response units and the statistics;
// and the value at an arbitrary point.
#include <mpi.h>
#include <omp.h>

#include <algorithm>

#include "framework/diagnostics_log.h"
#include "framework/grid_memory.h"
#include "framework/picked_cells.h"
#include "framework/statistic_rows.h"
#include "framework/value_range.h"
#include "framework/zonal_statistic.h"
#include "meteo/interpolation/interpolation_rows.h"
#include "meteo/interpolation/meteo_interpolation.h"
#include "setup/grid_value_ranges.h"

namespace {

constexpr int NoGridYet = 1050;
constexpr int BadResponseUnit = 103;
constexpr int CellsWithoutForcing = 55;
constexpr int GridContentError = 22;
constexpr const char* NoGridName = "-9999";

}  // namespace

void MeteoInterpolation::InterpolateTimeStep(long stepHour, long stepDay, long stepMonth, long stepYear)
{
    CheckRecordDate(stepHour, stepDay, stepMonth, stepYear);
    if (!MPIRegions) MPIRegions = RequiredGrid("MPIRegions");
    if (!omp_in_parallel()) LogStep();
    UpdateScenario();
    if (scenarioGridUnchecked) RefuseNegativeScenarioFactors();
    if (method == 9) ReadListedGrid();
    // A record of equal values (or none valid) needs no spline: its cells take the value or
    // keep theirs.
    if ((method == 7 || method == 8) && !stations[0].equalValues) {
        SplineStations(0, firstSpline);
        if (method == 8) SplineStations(1, secondSpline);
    }
    statistic->Reset();

    const InterpolationInputs inputs = StepInputs();
    CellGrids grids;
    grids.firstRow = firstRow;
    grids.lastRow = lastRow;
    grids.columnRanges = rowColumnRanges;
    grids.rank = mpiRank;
    grids.zone = zoneGrid;
    grids.mpiRegions = MPIRegions;
    grids.masterUnits = SpinUpSwitch ? MasterHydrologicResponseUnits : nullptr;
    grids.coordX = CoordX;
    grids.coordY = CoordY;
    grids.idwX = CoordXRot ? CoordXRot : CoordX;
    grids.idwY = CoordYRot ? CoordYRot : CoordY;
    grids.elevation = elevationGrid;
    grids.scalingGrid = scalingGrid;
    grids.result = resultGrid;
    grids.spline = firstSpline;
    grids.secondSpline = secondSpline;
    if (method == 1 || method == 3 || method == 11) {
        idwWeights.Prepare(inputs, firstRow, lastRow, ncols);
        grids.idwWeights = &idwWeights;
    }
    const RowPassReport report = InterpolateRows(inputs, grids, radiusWarning != 0);
    if (log)
        for (const RadiusWarning& w : report.warnings)
            *log << w.prefix << w.x << ", y=" << w.y << " no station within the specified search radius![end-entry]";
    WarnCellsWithoutValue(report.cellsWithoutValue);
    if ((SzenUse == 1 || scalingGrid) && !boundsWarned) WarnCellsKeptWithinBounds(report.cellsKeptWithinBounds);
    RefuseCellsWithoutValue(report.cellsNeverValued);

    if (SpinUpSwitch && HRUList) CopyFromMasters(*this, zoneGrid, MPIRegions, responseUnits, {resultGrid}, BadResponseUnit);
    AddStatistics();
    statistic->CompleteStep(year, month, day, hour, 1);
}

// One entry per step on rank 0 with the count of cells of all processes that got no value and
// kept their value of the last step (the grid nodata before the first value).
void MeteoInterpolation::WarnCellsWithoutValue(long ownCells)
{
    long cells = ownCells;
    if (mpiSize > 1) MPI_Reduce(&ownCells, &cells, 1, MPI_LONG, MPI_SUM, 0, MPI_COMM_WORLD);
    if (mpiRank == 0 && cells > 0 && log)
        *log << "WARNING: " << ModuleName << ": " << cells
             << " cells got no value (no station within the maximum distance) and keep their value of the last step[end-entry]";
}

// The first step in which the scenario change or the scaling grid took cells beyond the
// variable's physical bounds gets one entry on rank 0, with the count of all processes; those
// cells took the bound, in that step and later ones.
void MeteoInterpolation::WarnCellsKeptWithinBounds(long ownCells)
{
    long cells = ownCells;
    if (mpiSize > 1) MPI_Allreduce(&ownCells, &cells, 1, MPI_LONG, MPI_SUM, MPI_COMM_WORLD);
    if (cells == 0) return;
    boundsWarned = true;
    if (mpiRank != 0 || !log) return;
    *log << "WARNING: " << ModuleName << ": the scenario change or the scaling grid takes " << cells
         << " cells beyond the physical bounds of " << variableBounds.quantity << " ("
         << variableBounds.Range(stations[0].stepHours).Text() << ") at the step of " << day << "."
         << month << "." << year << " " << hour
         << " h: they take the nearest bound, in this step and later ones (reported once)[end-entry]";
}

// Cells of the catchment without a value and without one of an earlier step to keep (the
// first step, or a cell no station has reached yet) would run on the grid nodata: every
// process learns the count of all and the run ends, when a module of the run reads the
// variable. A variable no switched-on module looks up (humidity beside a method that reads
// none) only keeps nodata in its grid and statistics there: one WARNING, and the run goes on.
void MeteoInterpolation::RefuseCellsWithoutValue(long ownCells)
{
    long cells = ownCells;
    if (mpiSize > 1) MPI_Allreduce(&ownCells, &cells, 1, MPI_LONG, MPI_SUM, MPI_COMM_WORLD);
    if (cells == 0) return;
    int read = gridMemory[gridIndex].lookedUp ? 1 : 0;
    if (mpiSize > 1) MPI_Allreduce(MPI_IN_PLACE, &read, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
    // Method 12 moves the nearest station's value by the lapse rate: a rate per km read as per m
    // moves it beyond the nodata bound, with a station in reach all the same.
    std::string cause = "no valid station value within the maximum distance";
    if (method == 12)
        cause += ", or the nearest station's value moved by the lapse rate of " + ValueText(lapseRate) +
                 " per m of altitude (a rate per km?) lies beyond the nodata bound " + ValueText(nodataBound);
    const std::string where = std::to_string(cells) + " cells of the catchment have no value at the step of " +
                              std::to_string(day) + "." + std::to_string(month) + "." + std::to_string(year) + " " +
                              std::to_string(hour) + " h and none of an earlier step to keep (" + cause + ")";
    if (read) Fatal("FATAL: " + ModuleName + ": " + where, CellsWithoutForcing);
    if (!unreadVariableWarned && mpiRank == 0 && log)
        *log << "WARNING: " << ModuleName << ": " << where << "; no module of the run reads " << ModuleName
             << ": its grid and statistics hold nodata there[end-entry]";
    unreadVariableWarned = true;
}

// Column 15 of the scenario points for the current date, or the month's scenario grid.
void MeteoInterpolation::UpdateScenario()
{
    if (SzenUse != 1) return;
    if (SzenMeth == 5 || SzenMeth == 6) {
        if (month != scenarioMonth) LoadScenarioGrid(static_cast<int>(month));
        return;
    }
    if (SzenNum > 0) UpdateScenarioValues(scenarioTable.data() + 1, SzenNum, day, month, year);
}

// The cells of a monthly grid of SzenMeth 5 are factors of at least 0, checked in the first step
// that uses the grid, once the owners of the cells are known: the count and the first such cell
// of the catchment over every process.
void MeteoInterpolation::RefuseNegativeScenarioFactors()
{
    scenarioGridUnchecked = false;
    const ValueRange& range = DocumentedKeyRange("[<variable name>]", "scenario factor");
    const double rank = mpiRank;
    const PickedCells outside = PickCellsOverProcesses(
        firstRow, lastRow, ncols,
        [&](int r, int c) {
            return c >= rowColumnRanges[r][0] && c <= rowColumnRanges[r][1] && zoneGrid[r][c] != nodata &&
                   MPIRegions[r][c] == rank && !range.Admits(scenarioGrid[r][c]);
        },
        [&](int r, int c) { return scenarioGrid[r][c]; });
    if (outside.count == 0) return;
    Fatal("FATAL: " + FilePlace(scenarioGridNames[static_cast<std::size_t>(scenarioMonth)], 0) + ": " +
              OutOfRangeText("the scenario factor of the grid " + scenarioIdentifier + PickedCellsText(outside),
                             ValueText(outside.value), range.Text()),
          GridContentError);
}

// Method 9: the record's grid, or with "-9999" the last one read again. ReadGrid keeps the
// interrupt handler armed (it defers an interrupt while reading).
void MeteoInterpolation::ReadListedGrid()
{
    std::string name = gridName;
    if (name == NoGridName) {
        if (lastValidGridName.empty())
            Fatal("FATAL: interpolation method 9 (read from grid) no valid grid name was found (-9999 as "
                  "input) and no last valid grid name present (i.e., simulation starts, when input list file "
                  "contains -9999 only)",
                  NoGridYet);
        name = lastValidGridName;
    } else {
        lastValidGridName = name;
    }
    ReadGrid(name.c_str(), resultGrid, 1, false, false, 0.0, true, true, false, false);
}

InterpolationInputs MeteoInterpolation::StepInputs()
{
    InterpolationInputs in;
    in.method = method;
    in.nodataBound = nodataBound;
    in.gridNodata = nodata;
    for (int j = 0; j < MaxStationFiles; ++j) {
        if (j < stationFileCount && UsesStationFiles()) {
            in.stations[j] = Stations(j);
            in.rotatedStations[j] = RotatedStations(j);
        } else {
            in.stations[j].nodataBound = in.rotatedStations[j].nodataBound = nodataBound;
        }
    }
    in.equalValues = UsesStationFiles() && stations[0].equalValues != 0;
    in.idw = idw;
    in.anisotropyRatio = anisotropyRatio;
    in.idwFraction = idwFraction;
    in.regression = regression[1];
    in.lapseRate = MakeLapseRate(lapseRate, inversionHeight, fixedUpperLapseRate, pType != 0);
    in.lookup = &lookup;
    in.post = {scalingFactor, lowerLimit, lowerReplacement, upperLimit, upperReplacement};
    in.post.lowest = variableBounds.lower;
    in.post.highest = variableBounds.Upper(stations[0].stepHours);
    in.scenario.use = SzenUse;
    in.scenario.method = SzenMeth;
    in.scenario.grid = scenarioGrid;
    in.scenario.rows = scenarioTable.size() > 1 ? scenarioTable.data() + 1 : nullptr;
    in.scenario.rowCount = SzenUse == 1 ? SzenNum : 0;
    return in;
}

// Every own cell's value enters the statistics of its zone.
void MeteoInterpolation::AddStatistics()
{
    const double rank = mpiRank, none = nodata;
    statistic_rows::ForEachRow(firstRow, lastRow, true, {statistic.get()}, [&](int r) {
        if (rowColumnRanges[r][0] > rowColumnRanges[r][1]) return;
        const ZonalStatistic::Row sums = statistic->RowOf(r);
        const double* zoneRow = zoneGrid[r];
        const double* regions = MPIRegions[r];
        const double* values = resultGrid[r];
        for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c) {
            const double zone = zoneRow[c];
            if (zone == none || regions[c] != rank) continue;
            sums.Add(c, zoneIndexOfCode[static_cast<int>(zone)], values[c], 1.0);
        }
    });
}

bool MeteoInterpolation::PointNeedsCell() const
{
    return (method >= 5 && method <= 9) || (SzenUse == 1 && (SzenMeth == 5 || SzenMeth == 6));
}

// What this process holds of a cell of its own rows.
PointCellData MeteoInterpolation::PointCellOf(const PointCell& cell) const
{
    PointCellData data;
    const int r = cell.row, c = cell.column;
    if (method == 5 || method == 6) data.corners = lookup.at(r, c);
    data.elevation = elevationGrid[r][c];
    data.coordX = CoordX[r][c];
    data.coordY = CoordY[r][c];
    data.resultValue = resultGrid[r][c];
    if (scenarioGrid) data.scenarioGridValue = scenarioGrid[r][c];
    return data;
}

double MeteoInterpolation::ValueAtPoint(double* scratch, double x, double y, double z)
{
    if (!PointNeedsCell()) {
        if (SzenUse == 1 && SzenNum > 0) UpdateScenarioValues(scenarioTable.data() + 1, SzenNum, day, month, year);
        return ::ValueAtPoint(StepInputs(), rotation, PointCellData{}, scratch, x, y, z);
    }
    return ValuesAtPoints({{x, y, z}})[0];
}

// The process whose own column range holds a point's cell (else the first holding its row)
// gives what it knows of the cell; one gathering shares every point's data with every process.
std::vector<double> MeteoInterpolation::ValuesAtPoints(const std::vector<std::array<double, 3>>& points)
{
    if (SzenUse == 1 && SzenNum > 0) UpdateScenarioValues(scenarioTable.data() + 1, SzenNum, day, month, year);
    const InterpolationInputs inputs = StepInputs();
    const GridGeometry geometry{xllcorner, yllcorner, cellsize, nrows, ncols};
    const std::size_t n = points.size();
    constexpr std::size_t Fields = 10;  // claim, four corners, elevation, x, y, result, scenario

    std::vector<PointCell> cells(n);
    std::vector<double> mine(n * Fields, 0.0);
    for (std::size_t k = 0; k < n; ++k) {
        cells[k] = LocatePointCell(geometry, points[k][0], points[k][1]);
        if (!PointNeedsCell()) continue;
        const int r = cells[k].row, c = cells[k].column;
        if (r < firstRow || r > lastRow) continue;
        const bool own = c >= rowColumnRanges[r][0] && c <= rowColumnRanges[r][1];
        const PointCellData d = PointCellOf(cells[k]);
        double* f = mine.data() + k * Fields;
        f[0] = own ? 2.0 : 1.0;
        for (int i = 0; i < 4; ++i) f[1 + i] = d.corners[static_cast<std::size_t>(i)];
        f[5] = d.elevation, f[6] = d.coordX, f[7] = d.coordY, f[8] = d.resultValue, f[9] = d.scenarioGridValue;
    }
    std::vector<double> all(mine.size() * static_cast<std::size_t>(mpiSize));
    if (PointNeedsCell() && n > 0)
        MPI_Allgather(mine.data(), static_cast<int>(mine.size()), MPI_DOUBLE, all.data(), static_cast<int>(mine.size()),
                      MPI_DOUBLE, MPI_COMM_WORLD);

    std::vector<double> scratch(static_cast<std::size_t>(std::max(stations[0].count, stations[1].count)) + 1);
    std::vector<double> values(n);
    for (std::size_t k = 0; k < n; ++k) {
        PointCellData d;
        if (PointNeedsCell()) {
            // The highest claim wins, of equal claims the lowest rank.
            const double* best = nullptr;
            for (int p = 0; p < mpiSize; ++p) {
                const double* f = all.data() + (static_cast<std::size_t>(p) * n + k) * Fields;
                if (f[0] > 0.0 && (!best || f[0] > best[0])) best = f;
            }
            if (best) {
                for (int i = 0; i < 4; ++i) d.corners[static_cast<std::size_t>(i)] = static_cast<int>(best[1 + i]);
                d.elevation = best[5], d.coordX = best[6], d.coordY = best[7], d.resultValue = best[8];
                d.scenarioGridValue = best[9];
            }
        }
        values[k] = ::ValueAtPoint(inputs, rotation, d, scratch.data(), points[k][0], points[k][1], points[k][2]);
    }
    return values;
}
