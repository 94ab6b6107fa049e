// Tracers of the surface routing: the soil model's direct-flow tracer taken as the
// concentration of the surface water, its transport with the explicit flow paths, the
// booking of what reaches the rivers into the tracer zones and the tracer statistics.
#include <algorithm>
#include <limits>
#include <string>

#include "framework/grid_memory.h"
#include "framework/parallel_rows.h"
#include "framework/zonal_statistic.h"
#include "lateral/surface_routing/sr_flow.h"
#include "lateral/surface_routing/sr_step.h"
#include "lateral/surface_routing/surface_routing_module.h"

namespace {

constexpr int NoFreeGrid = 12;
constexpr int LastGridEntry = GridMemoryTable::GridMemorySize - 2;  // 999

}  // namespace

void SurfaceRoutingModule::SetUpTracerGrids()
{
    const int m = statisticItemCount;
    if (m < 1) return;
    concQD.assign(m + 1, nullptr);
    concQI.assign(m + 1, nullptr);
    concSurface.assign(m + 1, nullptr);
    concSurfaceIndex.assign(m + 1, 0);
    if (FirstFreeEntry() == 0)
        Fatal("FATAL: no free grid anymore, allowed number of grids is " + std::to_string(LastGridEntry + 1) +
                  "!",
              NoFreeGrid);
    concFromSiltingUp = true;
    tracerRecords.assign(TracerSumCount * static_cast<std::size_t>(m) * (zoneCount + 1), ZoneRecord{});
    tracerSums = ZoneSums(tracerRecords.data(), static_cast<int>(tracerRecords.size()) - 1);
    tracerShare.assign(m + 1, std::vector<double>(static_cast<std::size_t>(zoneCount) + 1, 0.0));
    tracerLost.assign(static_cast<std::size_t>(zoneCount) + 1, 0.0);
    tracerUnplaced.assign(m + 1, 0.0);
    tracerWithWater.assign(m + 1, 0);
    tracerLandLoad.assign(m + 1, 0.0);
    if (flowPathMethod == 6) {
        const std::size_t rows = static_cast<std::size_t>(std::max(0L, static_cast<long>(lastRow - firstRow + 1)));
        landCellTracers.assign(static_cast<std::size_t>(m) * rows * (ncols + 1), sr_step::LandCellTracer{});
        landTracerSums.assign(m + 1, sr_step::LandTracerSums{});
    }
    for (int t = 1; t <= m; ++t) {
        const std::string number = std::to_string(t);
        concQD[t] = RequiredGrid("_CONC_QD_" + number + "_");
        concQI[t] = RequiredGrid("_CONC_QI_" + number + "_");
        const std::string identifier = "concstor_tracer_" + number + "_SiltingUpModel";
        if (const int index = FindGrid(identifier.c_str(), false)) {
            concSurface[t] = gridMemory[index].grid;
            concSurfaceIndex[t] = -1;  // the silting-up model's: never written or released here
            continue;
        }
        concFromSiltingUp = false;
        StatisticItem& item = statisticItems[t];
        const long first = std::max(1, firstRow - 1), last = std::min(nrows, lastRow + 1);
        double** grid = matrix(first, last, 1, ncols, nrows);
        owned.push_back({nullptr, grid, 0, first, last});
        // A warm start read the tracer's file, which this grid writes, into the storage grid;
        // the surface water keeps those concentrations here, where the soil takes them from.
        const bool warm = tracerFileFlag == 1;
        for (long r = first; r <= last; ++r)
            for (int c = 1; c <= ncols; ++c)
                grid[r][c] = r >= firstRow && r <= lastRow && OwnCatchmentCell(r, c)
                                 ? (warm ? item.storageGrid[r][c] : 0.0)
                                 : nodata;
        const int index = FirstFreeEntry() ? FirstFreeEntry() : LastGridEntry + 1;
        RegisterGrid(index, item.gridFileName.c_str(), grid, nullptr, 1, identifier.c_str(), tracers[t].gridcode,
                     first, last);
        // This grid writes the tracer's file: the storage grid, emptied into it at the end of
        // every step, is registered again without a write code, so that one file has one grid.
        const GridEntry& storage = gridMemory[item.storageIndex];
        const std::string storageIdentifier = *storage.identifier;
        RegisterGrid(item.storageIndex, item.gridFileName.c_str(), item.storageGrid, nullptr, 1,
                     storageIdentifier.c_str(), 0, storage.firstRow, storage.lastRow);
        owned.back().index = index;
        concSurface[t] = grid;
        concSurfaceIndex[t] = index;
        MPIHaloExchange(index, nullptr);
    }
}

// The soil model hands the tracer of the direct flow d (mm) as a concentration for an
// evaporating tracer and as a load (concentration x mm) for any other; the surface water
// carries a concentration.
void SurfaceRoutingModule::TakeTracerInput(int r, int c, double soilDirectflow, double d, double kept)
{
    for (int t = 1; t <= TracerCount(); ++t) {
        const TracerInfo& info = tracers[t];
        const double value = concQD[t][r][c];
        double C = info.evaporating == 1 ? value : soilDirectflow > 0 ? value / soilDirectflow : 0.0;
        if (!concFromSiltingUp && info.radioactive == 1) C *= info.decay_factor;
        if (kept > 0.0) C = (statisticItems[t].storageGrid[r][c] * kept + C * d) / (kept + d);
        statisticItems[t].storageGrid[r][c] = C;
        concSurface[t][r][c] = 0.0;
        concQD[t][r][c] = 0.0;
    }
}

// Every cell's flux grid gets the load its neighbours hand it over dt seconds (concentration
// x m3 x 1000). All loads are taken before any cell mixes, so that no cell reads a
// neighbour's concentration of the next sub-step.
void SurfaceRoutingModule::TracerInflowRows(double dt)
{
    const int m = TracerCount();
    for (int t = 1; t <= m; ++t) MPIHaloExchange(statisticItems[t].storageIndex, nullptr);
    parallel_rows::ForEachRow(firstRow, lastRow, lastRow > firstRow, [&](int r) {
        for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c) {
            if (!OwnCatchmentCell(r, c)) continue;
            double inflow[9] = {};
            bool valid[9] = {};
            NeighbourInflows(r, c, inflow, valid);
            for (int t = 1; t <= m; ++t) {
                double** C = statisticItems[t].storageGrid;
                double concentration[9] = {};
                for (int k = 1; k <= 8; ++k)
                    if (valid[k])
                        concentration[k] = C[r + sr_terrain::RowOffset[k]][c + sr_terrain::ColumnOffset[k]];
                statisticItems[t].fluxGrid[r][c] = sr_flow::TracerInflow(inflow, valid, concentration, dt);
            }
        }
    });
}

// The head iteration moves the water by heads, and hands the surface water a subbasin lost in
// B seconds to its river cells in proportion to their face fluxes. The tracers follow: each
// land cell mixes what it held with what its faces carried in (a face carries the flux the
// land cell beside it found, of two land cells the northern or western one's, at the
// concentration of the cell the water leaves); what it lets out leaves at that mix, which its
// new water keeps (sr_flow::HeadMixedConcentration); the load the subbasin's surface lost
// goes to its river cells in proportion to the load arriving there (what crossed into another
// subbasin to all river cells alike), or, when no load arrives at any but water does, with the
// water, in proportion to the water arriving. Where the shares cannot place all of it (an iteration
// that stops before its heads converge moves water no face carries), the land keeps the load
// by each cell's own faces instead, within the concentrations of what the cell held and got
// (sr_step::OwnFaceTracer, LandCellTracerAt). Flux grid: a land cell's new concentration, a
// river cell's arriving load (concentration x mm); "land" is any cell but a river cell.
void SurfaceRoutingModule::HeadTracerLoadsRows(double B, const sr_step::LandWater& land)
{
    const int m = TracerCount();
    for (int t = 1; t <= m; ++t) MPIHaloExchange(statisticItems[t].storageIndex, nullptr);
    parallel_rows::ForEachRow(firstRow, lastRow, lastRow > firstRow, [&](int r) {
        const unsigned char* kind = ClassRow(r);
        for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c) {
            if (!(kind[c] & OwnClass)) continue;
            // Fluxes into the cell (m3/s) from the north, east, south and west.
            const int rr[4] = {r - 1, r, r + 1, r}, cc[4] = {c, c + 1, c, c - 1};
            double in[4] = {};
            const bool onLand = !(kind[c] & RiverGridClass);
            for (int k = 0; k < 4; ++k) {
                if (rr[k] < 1 || rr[k] > nrows || cc[k] < 1 || cc[k] > ncols) continue;
                const unsigned char neighbour = ClassRow(rr[k])[cc[k]];
                if (!(neighbour & ZoneClass)) continue;
                const bool landNeighbour = !(neighbour & RiverGridClass);
                // Own face levels 1, 3, 5, 7 and the neighbour's opposite 5, 7, 1, 3; the north
                // and west values are positive inwards, the east and south ones outwards.
                const int face = 2 * k + 1, opposite = (face + 3) % 8 + 1;
                const double sign = k == 0 || k == 3 ? 1.0 : -1.0;
                const bool neighbourOwnsFace = k == 0 || k == 3;
                if (landNeighbour && (!onLand || neighbourOwnsFace))
                    in[k] = sign * fluxesStack[rr[k]][cc[k]][opposite];
                else if (onLand)
                    in[k] = sign * fluxesStack[r][c][face];
            }
            const double toMm = 1000 * B / (CellLengthX(r, c) * CellLengthY(r, c));
            const double before = surfStorSiltingUp[r][c];
            double face[4];  // mm
            for (int k = 0; k < 4; ++k) face[k] = in[k] * toMm;
            const bool river = kind[c] & RiverClass;
            const double kept =
                river ? 0.0
                      : std::max(0.0, (sr_step::KeptLandHead(head[r][c], dem[r][c], before, land) - dem[r][c]) * 1000);
            for (int t = 1; t <= m; ++t) {
                double** C = statisticItems[t].storageGrid;
                double faceConcentration[4];
                for (int k = 0; k < 4; ++k) faceConcentration[k] = face[k] > 0 ? C[rr[k]][cc[k]] : C[r][c];
                // What the cell held, plus what arrived at the senders' concentrations, less
                // what left at its own.
                double load = C[r][c] * before;
                for (int k = 0; k < 4; ++k) load += face[k] * faceConcentration[k];
                double& result = statisticItems[t].fluxGrid[r][c];
                if (river) {
                    result = std::max(0.0, load);
                    continue;
                }
                result = sr_flow::HeadMixedConcentration(before, C[r][c], face, faceConcentration);
                double lowest = before > 0 ? C[r][c] : std::numeric_limits<double>::infinity();
                double highest = before > 0 ? C[r][c] : -std::numeric_limits<double>::infinity();
                for (int k = 0; k < 4; ++k)
                    if (face[k] > 0) {
                        lowest = std::min(lowest, faceConcentration[k]);
                        highest = std::max(highest, faceConcentration[k]);
                    }
                LandCellTracerAt(t, r, c) = sr_step::OwnFaceTracer(load, kept, lowest, highest);
            }
        }
    });
    // What the surface of each subbasin lost, what arrived at its river cells and what its land
    // cells hold.
    tracerSums.Reset();
    tracerSums.BeginRows(firstRow, lastRow);
    parallel_rows::ForEachRow(firstRow, lastRow, lastRow > firstRow, [&](int r) {
        const unsigned char* kind = ClassRow(r);
        for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c) {
            if (!(kind[c] & OwnClass)) continue;
            const int x = ZoneIndex(r, c);
            for (int t = 1; t <= m; ++t) {
                const double C = statisticItems[t].storageGrid[r][c], F = statisticItems[t].fluxGrid[r][c];
                const int left = TracerRecordIndex(t, LoadLost, x);
                tracerSums.Add(r, left, 0.0, C * surfStorSiltingUp[r][c], 0.0);
                if (kind[c] & RiverClass) {
                    tracerSums.Add(r, TracerRecordIndex(t, LoadArriving, x), 0.0, F, 0.0);
                    continue;
                }
                const double load = F * std::max(0.0, (head[r][c] - dem[r][c]) * 1000);
                tracerSums.Add(r, left, 0.0, -load, 0.0);
                tracerSums.Add(r, TracerRecordIndex(t, LandLoad, x), 0.0, load, 0.0);
                const sr_step::LandCellTracer& own = LandCellTracerAt(t, r, c);
                const double w = own.water;
                tracerSums.Add(r, TracerRecordIndex(t, OwnFaceLoad, x), 0.0, own.target * w, w);
                tracerSums.Add(r, TracerRecordIndex(t, RoomUp, x), 0.0, (own.highest - own.target) * w, 0.0);
                tracerSums.Add(r, TracerRecordIndex(t, RoomDown, x), 0.0, (own.target - own.lowest) * w, 0.0);
            }
        }
    });
    tracerSums.EndRows();
    tracerSums.SumOnEveryProcess();
    bool waterArrives = false;
    for (int k = 1; k <= zoneCount; ++k) waterArrives = waterArrives || SubStepRecord(RiverArrival, k).sx > 0;
    for (int t = 1; t <= m; ++t) {
        double landLoad = 0.0;
        sr_step::LandTracerSums& own = landTracerSums[t];
        own = sr_step::LandTracerSums{};
        for (int k = 1; k <= zoneCount; ++k) {
            tracerLost[k] = TracerRecord(t, LoadLost, k).sx;
            landLoad += TracerRecord(t, LandLoad, k).sx;
            own.water += TracerRecord(t, OwnFaceLoad, k).RelCellSum;
            own.load += TracerRecord(t, OwnFaceLoad, k).sx;
            own.roomUp += TracerRecord(t, RoomUp, k).sx;
            own.roomDown += TracerRecord(t, RoomDown, k).sx;
        }
        tracerUnplaced[t] = sr_step::RiverShares(tracerLost.data(), &TracerRecord(t, LoadArriving, 0),
                                                 zoneCount, tracerShare[t].data());
        // No load arrives at a river cell, but water does, which takes the water the land lost
        // (an iteration that stops before its heads converge loses water on the land that no
        // face carries to a river cell): the lost load goes with that water, in proportion to
        // the water arriving, rather than staying on the land without it.
        tracerWithWater[t] = tracerUnplaced[t] != 0 && waterArrives;
        if (tracerWithWater[t])
            tracerUnplaced[t] = sr_step::RiverShares(tracerLost.data(), &SubStepRecord(RiverArrival, 0),
                                                     zoneCount, tracerShare[t].data());
        tracerLandLoad[t] = landLoad;
    }
}

// The head iteration, after the cell's new surface water v (mm) is known: a land cell keeps
// its mixed concentration, or, when the land keeps load or water the river shares cannot
// place, what its own faces leave it, the land's load made whole within the cells' bounds (so
// does a cell of the river grids that is no river cell); a river cell hands its share of the
// load the surface lost to the river.
void SurfaceRoutingModule::MixHeadTracers(int r, int c, double held, double v, double arrival, bool land,
                                          const sr_step::LandWater& water)
{
    const int x = ZoneIndex(r, c);
    for (int t = 1; t <= TracerCount(); ++t) {
        double& C = statisticItems[t].storageGrid[r][c];
        const double mixed = statisticItems[t].fluxGrid[r][c];
        if (land) {
            const bool keepsUnplaced = tracerUnplaced[t] != 0 || water.factor != 1.0 || water.givenBack != 0.0;
            if (!(v > 0))
                C = 0.0;
            else if (!keepsUnplaced)
                C = held > 0 ? mixed : 0.0;
            else {
                // The land keeps what it held at the mixed concentrations and the load the
                // shares cannot place.
                const sr_step::LandTracerSums& own = landTracerSums[t];
                const double residual = tracerLandLoad[t] + tracerUnplaced[t] - own.load;
                C = sr_step::KeptConcentration(LandCellTracerAt(t, r, c), residual, own);
            }
            concQD[t][r][c] = 0.0;
            continue;
        }
        concQD[t][r][c] += (tracerWithWater[t] ? arrival : mixed) * tracerShare[t][x];
        C = 0.0;
    }
}

// After the cell's water balance: the load brought in, minus what left with qOut, plus what
// the before mm of surface water held, spread over the new surface water. A river cell hands
// its load to the river with its water.
void SurfaceRoutingModule::MixTracers(int r, int c, double before, bool river)
{
    const double area = cellsize * cellsize;
    const double v = surfStorSiltingUp[r][c];
    for (int t = 1; t <= TracerCount(); ++t) {
        double& C = statisticItems[t].storageGrid[r][c];
        const double load = statisticItems[t].fluxGrid[r][c] / area - C * qOut[r][c] + before * C;
        C = v > 0 ? load / v : 0.0;
        if (river) {
            concQD[t][r][c] += C * v;
            C = 0.0;
        } else {
            concQD[t][r][c] = 0.0;
        }
    }
}

// The surface concentration of the sub-step kept, and the tracers of the direct flow of river
// cells and of the interflow of every cell booked into zone z of subbasin x, weighted by water
// so that a zone's mean is the concentration of its water.
void SurfaceRoutingModule::CollectTracerZones(int r, int c, int x, int z, double w)
{
    // The soil's interflow (and its tracer loads) is a depth over the cell's part without glacier.
    const double share = SoilShare(r, c);
    const double D = directflowGrid[r][c], I = share * interflowGrid[r][c];
    const bool river = RiverCell(r, c);
    const bool booked = z >= 0 && z <= flowTime.Zones(x);
    for (int t = 1; t <= TracerCount(); ++t) {
        double& C = statisticItems[t].storageGrid[r][c];
        concSurface[t][r][c] = C;
        C = 0.0;
        if (river) concQD[t][r][c] = D > 0 ? concQD[t][r][c] / D : 0.0;
        if (!booked) continue;
        flowTimeStepSums.Add(r, FlowTimeRecord(false, t, x, z), D, river ? concQD[t][r][c] * w * D : 0.0, w * D);
        flowTimeStepSums.Add(r, FlowTimeRecord(true, t, x, z), I,
                             w * concQI[t][r][c] * (tracers[t].evaporating == 1 ? I : share), w * I);
    }
}

// Qg of every tracer into its statistics (process 0 holds Qg) and the surface concentration
// grids written.
void SurfaceRoutingModule::CompleteTracerStep()
{
    const int n = flowTime.Subbasins();
    for (int t = 1; t <= TracerCount(); ++t) {
        StatisticItem& item = statisticItems[t];
        for (int k = 1; k <= n && k < static_cast<int>(item.zoneRecords.size()); ++k) {
            ZoneRecord& z = item.zoneRecords[k];
            const double one = mpiRank == 0 ? 1.0 : 0.0;
            z.n = z.RelCellSum = one;
            z.sx = mpiRank == 0 ? flowTime.Qg[t][k] : 0.0;
        }
        if (item.statistic) item.statistic->CompleteStep(year, month, day, hour, 1);
        if (concSurfaceIndex[t] > 0) OutputGrid(concSurfaceIndex[t], 1, 0);
    }
}
