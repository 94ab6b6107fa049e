// The surface routing of one soil sub-step: direct runoff taken from "directflow", adaptive
// sub-steps of the explicit flow paths or of the head iteration, the water of river cells
// handed back in "directflow", and the contributions to the flow-travel-time zones.
#include <mpi.h>

#include <algorithm>
#include <cmath>

#include "framework/parallel_rows.h"
#include "framework/zonal_statistic.h"
#include "lateral/surface_routing/sr_step.h"
#include "lateral/surface_routing/surface_routing_module.h"

void SurfaceRoutingModule::BeginTimeStep(long stepHour, long stepDay, long stepMonth, long stepYear)
{
    SubModel::RunTimeStep(stepHour, stepDay, stepMonth, stepYear);
    if (active == 0) return;
    ClassifyCells();
    for (std::unique_ptr<ZonalStatistic>& s : statistics)
        if (s) s->Reset();
    for (int t = 1; t <= TracerCount(); ++t)
        if (statisticItems[t].statistic) statisticItems[t].statistic->Reset();
    const int n = flowTime.Subbasins();
    for (std::size_t t = 0; t < flowTime.zoneFZT_QD.size(); ++t)
        for (int k = 1; k <= n; ++k) {
            sr_zones::AdvanceZones(flowTime.zoneFZT_QD[t][k].data(), flowTime.Zones(k));
            sr_zones::AdvanceZones(flowTime.zoneFZT_QI[t][k].data(), flowTime.Zones(k));
        }
    UpdateSurfaceCover(stepDay, stepMonth, stepYear);
}

void SurfaceRoutingModule::RunTimeStep(long, long, long, long)
{
    if (active == 0) return;
    for (auto* records : {&storageStart, &storageEnd, &riverExchange})
        for (ZoneRecord& z : *records) z.n = z.sx = 0.0;
    InitSubStepRows();
    ExchangeHeadsAndFluxes();  // the first sub-step reads the new heads beside the own rows
    const double M = timeInterval / subStepCount * 60;  // s
    // The head iteration moves the water of the first sub-step over its own short length.
    sr_step::SubStepClock clock(M, minSubStep, maxSubStep, flowPathMethod == 6);
    int i = 0, E = 0, U = 0;
    routedSeconds = 0.0;
    while (clock.Running()) {
        dtSub = clock.Length();
        SumStorage(storageStart, false, false, 0.0);
        if (flowPathMethod <= 5) {
            ExplicitPass(i, E);
        } else {
            PrepareIteration();
            ExchangeGrid(roughnessX);
            ExchangeGrid(roughnessY);
            double change = 0.0;
            int j = 0;
            do {
                ++j;
                ExchangeGrid(head);
                ExchangeGrid(headOld);
                const double own = IterateHead(j, dtSub);
                MPI_Allreduce(&own, &change, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
                ++headSweeps;
            } while (j < maxIterStepsVelocity && !(change <= maxIterErrorVelocity));
            routedSeconds += dtSub;
            ExchangeHeadsAndFluxes();
            UpdateVelocityAndFluxes();
        }
        if (i == 0) {
            const double own = MaxStableSubStep(0);
            double stable = own;
            MPI_Allreduce(&own, &stable, 1, MPI_DOUBLE, MPI_MIN, MPI_COMM_WORLD);
            U = clock.SetStableLength(stable);
            dtSub = clock.Length();
        }
        if (flowPathMethod <= 5) {
            // A cell gives no more than it holds: its fluxes are scaled before any
            // neighbour reads them.
            CapOutflowRows(dtSub);
            ExchangeHeadsAndFluxes();
        }
        if (i == E) E = sr_step::NextRefreshMark(i, U, M, maxSubStep);
        const double B = clock.Used();
        SumStorage(storageEnd, true, false, B);
        SumStorage(riverExchange, true, true, B);
        ReduceRecords(storageStart);
        ReduceRecords(storageEnd);
        ReduceRecords(riverExchange);
        for (int k = 1; k <= zoneCount; ++k) storageLoss[k] = (storageStart[k].sx - storageEnd[k].sx) * 1000;
        const double unplaced =
            sr_step::RiverShares(storageLoss.data(), riverExchange.data(), zoneCount, riverShare.data());
        double held = 0.0;  // m summed over the cells
        for (int k = 1; k <= zoneCount; ++k) held += storageEnd[k].sx;
        for (int k = 1; k <= zoneCount; ++k) storageLoss[k] = std::max(0.0, storageLoss[k]);
        ++i;
        AccumulateZonesRows(B, sr_step::LandWaterFactor(unplaced, held * 1000));
        if (flowPathMethod <= 5) routedSeconds += dtSub;  // the fluxes moved water for dtSub
        ExchangeHeadsAndFluxes();
        clock.Advance();
        for (auto* records : {&storageStart, &storageEnd, &riverExchange})
            for (int k = 1; k <= zoneCount; ++k) (*records)[k].n = (*records)[k].sx = 0.0;
    }
    lastSubSteps = i;
    CollectZones();
}

void SurfaceRoutingModule::InitSubStepRows()
{
    const bool onHead = flowPathMethod == 6;
    parallel_rows::ForEachRow(firstRow, lastRow, lastRow > firstRow, [&](int r) {
        for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c) {
            if (!OwnCatchmentCell(r, c)) continue;
            const double d = directflowGrid[r][c];  // mm
            head[r][c] = d / 1000 + (onHead ? dem[r][c] : 0.0);
            if (onHead) headOld[r][c] = head[r][c];
            surfStorSiltingUp[r][c] = d;
            TakeTracerInput(r, c, d);
            directflowGrid[r][c] = 0.0;
        }
    });
}

void SurfaceRoutingModule::ExchangeHeadsAndFluxes()
{
    ExchangeGrid(head);
    ExchangeGrid(headOld);
    ExchangeStack(fluxesStack);
}

void SurfaceRoutingModule::CapOutflowRows(double dt)
{
    const double area = cellsize * cellsize;
    parallel_rows::ForEachRow(firstRow, lastRow, lastRow > firstRow, [&](int r) {
        for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c) {
            if (!OwnCatchmentCell(r, c)) continue;
            double* f = fluxesStack[r][c];
            double out = 0.0;
            for (int j = 1; j <= 8; ++j)
                if (f[j] > 0) out += f[j];
            const double factor = sr_step::OutflowCap(surfStorSiltingUp[r][c] / 1000 * area, out * dt);
            if (factor == 1.0) continue;
            for (int j = 0; j <= 8; ++j)
                if (f[j] > 0) f[j] *= factor;
            fluxesGrid[r][c] = f[0];
        }
    });
}

// Sums of this process's cells in row order: the water depth at the start of a sub-step,
// the (not negative) depth at its end, or the water arriving at river cells in mm over B seconds.
// Neighbouring cells mostly share their zone: the sums of its record are carried in locals
// while the zone stays (the same additions in the same order) and stored when it changes.
void SurfaceRoutingModule::SumStorage(std::vector<ZoneRecord>& records, bool end, bool river, double B)
{
    const double base = flowPathMethod == 6 ? 1.0 : 0.0;
    const unsigned wanted = river ? OwnClass | RiverClass : OwnClass;
    ZoneRecord* record = nullptr;
    double code = 0.0, n = 0.0, sx = 0.0;
    const auto store = [&] {
        if (!record) return;
        record->n = n;
        record->sx = sx;
    };
    for (int r = firstRow; r <= lastRow; ++r) {
        const unsigned char* kind = ClassRow(r);
        const double* zone = zoneGrid[r];
        const double* h = head[r];
        const double* z = dem[r];
        for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c) {
            if ((kind[c] & wanted) != wanted) continue;
            if (!record || zone[c] != code) {
                store();
                code = zone[c];
                record = &records[ZoneIndex(r, c)];
                n = record->n;
                sx = record->sx;
            }
            n += 1;
            if (river) {
                sx += RiverCellArrival(r, c, B);
                continue;
            }
            const double depth = h[c] - base * z[c];
            sx += end ? std::max(0.0, depth) : depth;
        }
    }
    store();
}

// The water arriving at a river cell in a sub-step of B seconds (mm): what its faces carry in
// and, in the first sub-step of a soil sub-step, the direct flow of the cell itself, which its
// surface water still holds (the head iteration keeps a river cell's water at the ground).
double SurfaceRoutingModule::RiverCellArrival(int r, int c, double B) const
{
    return std::fabs(fluxesStack[r][c][0]) * 1000 * B / (CellLengthX(r, c) * CellLengthY(r, c)) +
           surfStorSiltingUp[r][c];
}

void SurfaceRoutingModule::ReduceRecords(std::vector<ZoneRecord>& records)
{
    MPIReduceZoneRecords(records.data(), zoneCount, true);
    MPIBcastRecords(records.data(), zoneCount);
}

void SurfaceRoutingModule::AccumulateZonesRows(double B, double landWater)
{
    if (flowPathMethod == 6) {
        if (TracerCount() > 0) HeadTracerLoadsRows(B);
        parallel_rows::ForEachRow(firstRow, lastRow, lastRow > firstRow, [&](int r) {
            const unsigned char* kind = ClassRow(r);
            for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c) {
                if (!(kind[c] & OwnClass)) continue;
                if (kind[c] & RiverClass) {
                    const int x = ZoneIndex(r, c);
                    directflowGrid[r][c] += RiverCellArrival(r, c, B) * riverShare[x];
                } else {
                    directflowGrid[r][c] = 0.0;
                }
                if (dem[r][c] > head[r][c]) head[r][c] = dem[r][c];
                if (landWater != 1.0 && !(kind[c] & RiverClass))
                    head[r][c] = dem[r][c] + (head[r][c] - dem[r][c]) * landWater;
                surfStorSiltingUp[r][c] = std::max(0.0, (head[r][c] - dem[r][c]) * 1000);
                headOld[r][c] = head[r][c];
                MixHeadTracers(r, c, surfStorSiltingUp[r][c], !(kind[c] & RiverClass));
            }
        });
        return;
    }
    const double toMm = 1000 / (cellsize * cellsize);
    if (TracerCount() > 0) TracerInflowRows(dtSub);
    parallel_rows::ForEachRow(firstRow, lastRow, lastRow > firstRow, [&](int r) {
        for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c) {
            if (!OwnCatchmentCell(r, c)) continue;
            const sr_flow::CellExchange e = CellExchange(r, c, dtSub);
            qIn[r][c] = e.qIn * toMm;
            qOut[r][c] = e.qOut * toMm;
            const double before = surfStorSiltingUp[r][c];
            double v = before + qIn[r][c] - qOut[r][c];
            surfStorSiltingUp[r][c] = v;
            if (v < 0) {
                qOut[r][c] += v;
                surfStorSiltingUp[r][c] = 0.0;
            }
            MixTracers(r, c, before, RiverCell(r, c));
            if (RiverCell(r, c)) {
                directflowGrid[r][c] += surfStorSiltingUp[r][c];
                surfStorSiltingUp[r][c] = 0.0;
                head[r][c] = 0.0;
            } else {
                directflowGrid[r][c] = 0.0;
                head[r][c] = surfStorSiltingUp[r][c] / 1000;
            }
        }
    });
}

// The step's water of river cells and the interflow of every cell go into the zone of the
// cell's travel time; the surface storage into its statistics. Both waters are mm of this soil
// sub-step while a cell's weight is counted in every sub-step: times the sub-step count, the
// zone's mean is the sum over the sub-steps.
void SurfaceRoutingModule::CollectZones()
{
    const double S = subStepCount;
    for (int r = firstRow; r <= lastRow; ++r)
        for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c) {
            if (!OwnCatchmentCell(r, c)) continue;
            const int x = ZoneIndex(r, c);
            const int z = flowTimes ? static_cast<int>(flowTimes[r][c]) : 1;
            const double w = RelCellArea ? RelCellArea[r][c] : 1.0;
            if (statistics[4]) statistics[4]->AddValue(r, c, x, surfStorSiltingUp[r][c], 1.0);
            CollectTracerZones(r, c, x, z, w);
            if (z < 0 || z > flowTime.Zones(x)) continue;
            ZoneRecord& qd = flowTime.zoneFZT_QD[0][x][z];
            ZoneRecord& qi = flowTime.zoneFZT_QI[0][x][z];
            if (RiverCell(r, c)) qd.sx += w * directflowGrid[r][c] * S;
            qd.n += 1;
            qd.RelCellSum += w;
            qi.sx += w * interflowGrid[r][c] * S;
            qi.n += 1;
            qi.RelCellSum += w;
        }
}
