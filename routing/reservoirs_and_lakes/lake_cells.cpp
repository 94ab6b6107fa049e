/*
 * Ties a lake to the raster cells it covers and converts between its water level, its volume and
 * the ponding depths of those cells. Find has to run first: it checks the lake, lists its cells
 * and keeps a pointer to the LakeGrids, which must outlive this object. VolumeAtLevel and
 * LevelHolding are inverse to each other, while SumVolume gathers water and tracers from the grids
 * and Distribute writes them back. Levels are in m, ponding is in mm, and cell areas are read from
 * the current glacier grid at each call, so the same level can hold another volume once the
 * glacier changes.
 */
#include "routing/reservoirs_and_lakes/lake_cells.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "framework/diagnostics_log.h"
#include "framework/glacier_share.h"
#include "framework/glacier_share_grid.h"
#include "framework/kelvo_error.h"
#include "framework/model_object.h"

LakeGrids FindLakeGrids(ModelObject& finder, int tracerCount)
{
    LakeGrids g;
    g.lake = finder.RequiredGrid("lake_codes");
    g.ponding = finder.OptionalGrid("ponding_storage", true);
    // The top-layer ponding grid is the fallback, and it is required: without either grid the lake
    // would have no storage to read or write.
    if (!g.ponding) g.ponding = finder.RequiredGrid("ponding_storage_top");
    g.maxPonding = finder.RequiredGrid("max_ponding_storage");
    g.zone = finder.RequiredGrid("zonegrid_soilmodel");
    g.elevation = finder.RequiredGrid("[elevation_model]");
    g.realTranspiration = finder.RequiredGrid("real_transpiration0");
    g.surfaceFlux = finder.OptionalGrid("q_downext", true);
    g.baseflow = finder.OptionalGrid("baseflow", true);
    g.precipitation = finder.RequiredGrid("PrecOnLakes");
    // The glacier share grid the soil runs beside.
    g.glacier = DynamicGlacierShare(finder) ? finder.RequiredGrid("GlacierizedCells") : finder.OptionalGrid("ice_firn");
    // Tracers count from 1; entry 0 stays null and must not be read.
    g.concentration.assign(tracerCount + 1, nullptr);
    for (int t = 1; t <= tracerCount; ++t)
        g.concentration[t] = finder.RequiredGrid("concstor_tracer_" + std::to_string(t) + "_unsatzon_model");
    return g;
}

void LakeCells::Find(const LakeGrids& lakeGrids, const LakeRaster& raster, int number, int subbasinCode,
                     DiagnosticsLog& log)
{
    grids = &lakeGrids;
    cellArea = raster.cellsize * raster.cellsize;
    nodata = raster.nodata;
    const double code = number;
    // The bounds start inverted, beyond the raster on one side and at 0 on the other, so that the
    // first cell found sets all four.
    firstColumn = raster.ncols + 1;
    firstRow = raster.nrows + 1;
    lastColumn = lastRow = 0;
    bool examined = false;
    double referenceTop = 0.0;
    const int ownIndex = raster.zoneIndexOfCode[subbasinCode];
    for (int r = 1; r <= raster.nrows; ++r)
        for (int c = raster.rowColumnRanges[r][0]; c <= raster.rowColumnRanges[r][1]; ++c) {
            const double zone = lakeGrids.zone[r][c];
            if (zone == nodata || lakeGrids.lake[r][c] != code) continue;
            // Maximum ponding is in mm: 512.0 m of ground with 1500 mm gives a top of 513.5 m.
            const double cellTop = lakeGrids.elevation[r][c] + lakeGrids.maxPonding[r][c] / 1000.0;
            if (!examined) referenceTop = cellTop;
            examined = true;
            // Each cell is compared with the first one found, not with its neighbour, so small
            // differences cannot add up across the lake.
            if (std::fabs(cellTop - referenceTop) > 0.01) {
                log << "FATAL: \n============== ERROR ====================\n"
                    << "Error in initialization for lake " << number << "."
                    << "All Cells for a lake must have the same Altitude value for DEM + MAXPOND\n"
                    << "Value at row " << r << ", col " << c << " is " << cellTop << "\n"
                    << "but first value of dhm for this lake was " << referenceTop << "\n"
                    << "\n\n=======================================\n" << "[end-entry]";
                throw KelvoError(213);
            }
            // The range is tested before the cast, which keeps the index within 0..maxZoneCode.
            // With a largest code of 12, a value of 12.7 passes and is cut to 12, while 13.0
            // fails.
            const bool known = zone >= 0.0 && zone < raster.maxZoneCode + 1.0;
            if (!known || raster.zoneIndexOfCode[static_cast<int>(zone)] != ownIndex) {
                log << "FATAL:  error in routing description or LAKE grid:\n"
                    << " Lake " << number << " must be located completely within subbasin " << subbasinCode << "."
                    << "[end-entry]";
                throw KelvoError(224);
            }
            firstColumn = std::min(firstColumn, c);
            lastColumn = std::max(lastColumn, c);
            firstRow = std::min(firstRow, r);
            lastRow = std::max(lastRow, r);
        }
    // Without this stop the calls to front() further down would read from empty lists.
    if (!examined) {
        log << "FATAL: no cell of the LAKE grid carries lake " << number << " in subbasin " << subbasinCode
            << "[end-entry]";
        throw KelvoError(224);
    }
    cells.clear();
    elevations.clear();
    for (int r = firstRow; r <= lastRow; ++r)
        for (int c = firstColumn; c <= lastColumn; ++c)
            if (lakeGrids.lake[r][c] == code) {
                cells.emplace_back(r, c);
                elevations.push_back(lakeGrids.elevation[r][c]);
            }
    // Sorts indices instead of the cells, so that cells and elevations keep matching positions;
    // LevelHolding walks through this order from the lowest cell up.
    rising.resize(cells.size());
    for (std::size_t i = 0; i < rising.size(); ++i) rising[i] = i;
    std::stable_sort(rising.begin(), rising.end(),
                     [this](std::size_t a, std::size_t b) { return elevations[a] < elevations[b]; });
    // Bottom and top start from the first cell, so that any elevation gives its own.
    bottom = elevations.front();
    top = elevations.front() + lakeGrids.maxPonding[cells.front().first][cells.front().second] / 1000.0;
    for (size_t i = 0; i < cells.size(); ++i) {
        bottom = std::min(bottom, elevations[i]);
        top = std::max(top, elevations[i] + lakeGrids.maxPonding[cells[i].first][cells[i].second] / 1000.0);
    }
    if (!(top > bottom)) {
        log << "FATAL: lake " << number << ": its top " << top << " m equals its bottom, "
            << "its level/volume table would hold no volume (maximum ponding storage 0 on flat ground)"
            << "[end-entry]";
        throw KelvoError(213);
    }
    // Tested with the glacier grid as it stands now; LevelHolding still copes with an area that
    // becomes zero later.
    if (!(Area() > 0.0)) {
        log << "FATAL: lake " << number << ": every cell of the lake lies wholly under glacier, "
            << "so that the lake can hold no water" << "[end-entry]";
        throw KelvoError(213);
    }
}

// Without a glacier grid the whole cell counts; otherwise only the part beside the glacier can
// hold water.
double LakeCells::AreaOf(std::size_t i) const
{
    if (!grids->glacier) return cellArea;
    return cellArea * ShareBesideGlacier(grids->glacier[cells[i].first][cells[i].second]);
}

double LakeCells::Area() const
{
    double area = 0.0;
    for (std::size_t i = 0; i < cells.size(); ++i) area += AreaOf(i);
    return area;
}

// Each cell below the level adds a column of its own depth. Two cells of 100 m2 at 10 m and 11 m
// hold 200 + 100 = 300 m3 at level 12 m.
double LakeCells::VolumeAtLevel(double level) const
{
    double volume = 0.0;
    for (std::size_t i = 0; i < cells.size(); ++i)
        if (elevations[i] < level) volume += AreaOf(i) * (level - elevations[i]);
    return volume;
}

double LakeCells::LevelHolding(double volume) const
{
    // A zero, negative or NaN volume gives the elevation of the lowest cell, where VolumeAtLevel
    // returns 0.
    if (!(volume > 0.0)) return elevations[rising.front()];
    // Below the elevation of cell k + 1 the k + 1 lowest cells hold their area beside the
    // glacier x (level - z) each: the level is their mean elevation, weighted by those areas,
    // plus the volume spread over them. A cell wholly under glacier holds nothing.
    const double depth = volume / cellArea;  // m over one whole cell
    // For 300 m3 on two cells of 100 m2 at 10 m and 11 m the depth is 3 m. The lowest cell alone
    // would give 13 m, above the next cell, so that one joins: (3 + 21) / 2 = 12 m. With 50 m3 the
    // first result, 10.5 m, stays below 11 m and is returned at once.
    double sum = 0.0, weights = 0.0;
    for (std::size_t k = 0;;) {
        const double weight = AreaOf(rising[k]) / cellArea;
        sum += weight * elevations[rising[k]];
        weights += weight;
        // While only cells wholly under glacier have been passed, the weights are 0 and a division
        // must be avoided. If no cell has any free area, the loop ends with the elevation of the
        // highest cell.
        const double level = weights > 0.0 ? (depth + sum) / weights : elevations[rising[k]];
        if (++k == rising.size() || (weights > 0.0 && level <= elevations[rising[k]])) return level;
    }
}

// out needs tracerCount + 1 entries: the volume in m3 comes first, then the mean concentrations.
// Tracers are summed as concentration times volume and divided at the end, so 50 m3 at 2 and 150
// m3 at 4 give 700 / 200 = 3.5. A dry lake gets concentrations of 0.
void LakeCells::SumVolume(double* out, int tracerCount) const
{
    std::fill(out, out + tracerCount + 1, 0.0);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const auto [r, c] = cells[i];
        const double p = grids->ponding[r][c];
        if (!(p > 0.0)) continue;
        const double w = p / 1000.0 * AreaOf(i);
        out[0] += w;
        for (int t = 1; t <= tracerCount; ++t) out[t] += grids->concentration[t][r][c] * w;
    }
    for (int t = 1; t <= tracerCount; ++t) out[t] = out[0] > 0.0 ? out[t] / out[0] : 0.0;
}

// Overwrites ponding and tracers in each lake cell, so cells that fall dry are cleared too. A cell
// wholly under glacier stays dry even below the level, which keeps the stored water equal to
// VolumeAtLevel. The concentrations are indexed as in SumVolume, with entry 0 ignored.
void LakeCells::Distribute(double level, const double* concentrations, int tracerCount) const
{
    for (size_t i = 0; i < cells.size(); ++i) {
        const auto [r, c] = cells[i];
        const double z = elevations[i];
        const bool wet = z < level && AreaOf(i) > 0.0;
        grids->ponding[r][c] = wet ? (level - z) * 1000.0 : 0.0;
        for (int t = 1; t <= tracerCount; ++t) grids->concentration[t][r][c] = wet ? concentrations[t] : 0.0;
    }
}

// Sums volumes in m3 over the cells that hold ponding at the time of the call, so a Distribute
// before it changes which cells count.
LakeCellFluxes LakeCells::StepFluxes(double dts) const
{
    LakeCellFluxes f;
    const bool exchange = grids->surfaceFlux && grids->baseflow;
    // Nodata counts as 0; otherwise the marker value itself would enter the sums.
    const auto value = [this](double v) { return v == nodata ? 0.0 : v; };
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const auto [r, c] = cells[i];
        if (!(grids->ponding[r][c] > 0.0)) continue;
        const double area = AreaOf(i);
        f.ETR += value(grids->realTranspiration[r][c]) * area / 1000.0;
        f.PREC += value(grids->precipitation[r][c]) * area / 1000.0;
        if (!exchange) continue;
        const double flux = value(grids->surfaceFlux[r][c]);  // m/s
        // The surface flux is a rate and needs the step length: 1e-7 m/s on 10000 m2 over 3600 s
        // adds 3.6 m3. Where it is practically zero, baseflow is used instead; it is already a
        // depth per step and is subtracted, so 2 mm on the same cell takes away 20 m3.
        if (std::fabs(flux) > 1e-10)
            f.QGW += flux * area * dts;
        else
            f.QGW -= value(grids->baseflow[r][c]) / 1000.0 * area;  // mm per step
    }
    return f;
}

// Uses the same ponding test as StepFluxes, so both refer to the same cells as long as the grid is
// unchanged between them.
double LakeCells::WetArea() const
{
    double area = 0.0;
    for (std::size_t i = 0; i < cells.size(); ++i)
        if (grids->ponding[cells[i].first][cells[i].second] > 0.0) area += AreaOf(i);
    return area;
}
