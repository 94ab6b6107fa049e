/*
 * Finds the raster cell that contains a map point and works out the value of a variable there.
 * LocatePointCell gives the row and column whose stored data ValueAtPoint expects in its
 * PointCellData argument. ValueAtPoint picks a raw value by interpolation method, then passes it
 * through scaling, limits and an active scenario.
 */
#include "meteo/point_value.h"

#include <cmath>

namespace {

// v limited to low..high in floating point, before any conversion to int; NaN gives low.
double Limit(double v, double low, double high) { return v >= low ? (v <= high ? v : high) : low; }

}  // namespace

PointCell LocatePointCell(const GridGeometry& g, double x, double y)
{
    const double up = std::trunc((y - g.yll) / g.cellsize), right = std::trunc((x - g.xll) / g.cellsize);
    PointCell cell;
    // With yll 0, cellsize 100 and 10 rows, y = 250 gives up = 2 and row 8; y = 1000, on the top
    // edge, gives 0 and is limited to row 1.
    cell.row = static_cast<int>(Limit(g.nrows - up, 1.0, g.nrows));
    cell.column = static_cast<int>(Limit(right + 1.0, 1.0, g.ncols));
    return cell;
}

double ValueAtPoint(const InterpolationInputs& in, const Rotation& rotation, const PointCellData& cell,
                    double* scratch, double x, double y, double z)
{
    const double N = in.nodataBound, nd = in.gridNodata;
    double ix = x, iy = y;
    if (in.anisotropyRatio < 1.0 && x != nd && y != nd) RotatePoint(rotation, x, y, ix, iy);

    double raw;
    switch (in.method) {
        case 1: raw = in.Idw(scratch, x, y, ix, iy); break;
        case 2:
        case 10: raw = RegressionValue(in.regression, N, nd, x, y, z); break;
        case 3:
        case 11: {
            const double w = in.Idw(scratch, x, y, ix, iy);
            raw = in.Blend(RegressionValue(in.regression, N, nd, x, y, z), w);
            break;
        }
        case 4: raw = ThiessenValue(in.stations[0], scratch, x, y); break;
        case 5:
            raw = BilinearValue(in.rotatedStations[0], cell.corners, in.idw, in.anisotropyRatio, scratch, ix, iy);
            break;
        case 6:
            raw = in.WithAltitude(
                BilinearValue(in.rotatedStations[0], cell.corners, in.idw, in.anisotropyRatio, scratch, ix, iy),
                BilinearValue(in.rotatedStations[1], cell.corners, in.idw, in.anisotropyRatio, scratch, ix, iy),
                cell.elevation);
            break;
        case 7:
        case 8: raw = ThiessenValue(in.stations[0], scratch, cell.coordX, cell.coordY); break;
        case 9: raw = cell.resultValue; break;
        case 12: raw = ThiessenLapseRateValue(in.stations[0], in.lapseRate, x, y, z); break;
        default: raw = in.stations[0].Missing(); break;
    }
    // A missing value has to leave before scaling, which could turn it into an ordinary-looking
    // number.
    if (raw < -N) return raw;

    double value = ScaleAndLimit(raw, in.post);
    if (in.scenario.Active()) {
        const double change =
            in.scenario.OnGrid() ? cell.scenarioGridValue : ScenarioValue(in.scenario, 0, 0, x, y);
        // The scenario change can push a value that was already limited out of range again, so the
        // bounds are applied a second time.
        value = WithinPhysicalBounds(ApplyScenario(value, change, in.scenario), in.post);
    }
    return value;
}
