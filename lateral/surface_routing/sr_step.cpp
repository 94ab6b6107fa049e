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
    soilSubStepsDone = 0;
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
    const bool onHead = flowPathMethod == 6;
    InitSubStepRows();
    ExchangeHeadsAndFluxes();  // the first sub-step reads the new heads beside the own rows
    const double M = timeInterval / subStepCount * 60;  // s
    // The head iteration moves the water of the first sub-step over its own short length.
    sr_step::SubStepClock clock(M, minSubStep, maxSubStep, flowPathMethod == 6);
    int i = 0, E = 0, U = 0;
    routedSeconds = 0.0;
    while (clock.Running()) {
        dtSub = clock.Length();
        if (onHead) {
            subStepSums.Reset();
            SumStorage(StartStorage, 0.0);
        }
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
        // The land's surface water stays as it is but in the head iteration.
        sr_step::LandWater land{1.0, 0.0, 0.0};
        if (onHead) {
            SumStorage(EndStorage, B);
            SumStorage(RiverArrival, B);
            subStepSums.SumOnEveryProcess();
            double held = 0.0, heldAtStart = 0.0;  // m summed over the cells, mm over the land cells
            for (int k = 1; k <= zoneCount; ++k) {
                storageLoss[k] = (SubStepRecord(StartStorage, k).sx - SubStepRecord(EndStorage, k).sx) * 1000;
                held += SubStepRecord(EndStorage, k).sx;
                heldAtStart += SubStepRecord(LandStartWater, k).sx;
            }
            const double unplaced = sr_step::RiverShares(storageLoss.data(), &SubStepRecord(RiverArrival, 0),
                                                         zoneCount, riverShare.data());
            // River cells hold no water at the end: held is the land's.
            land = sr_step::KeepOnLand(unplaced, held * 1000, heldAtStart);
        }
        ++i;
        AccumulateZonesRows(B, land);
        if (flowPathMethod <= 5) routedSeconds += dtSub;  // the fluxes moved water for dtSub
        ExchangeHeadsAndFluxes();
        clock.Advance();
    }
    lastSubSteps = i;
    ++soilSubStepsDone;
    CollectZones();
}

void SurfaceRoutingModule::InitSubStepRows()
{
    const bool onHead = flowPathMethod == 6;
    // The silting-up handed the surface water to the soil at the step's start; later sub-steps
    // keep what the one before left on the land.
    const bool keep = surfaceWaterThroughSiltingUp && soilSubStepsDone > 0;
    parallel_rows::ForEachRow(firstRow, lastRow, lastRow > firstRow, [&](int r) {
        for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c) {
            if (!OwnCatchmentCell(r, c)) continue;
            // The soil of a cell under glacier takes none of the water on its surface (and gives
            // no direct flow): that water stays and runs off, with its tracers.
            const bool glacier = glacierShare && GlacierShare(glacierShare[r][c]) >= 1.0;
            const double kept = keep && !glacier ? surfStorSiltingUp[r][c] : 0.0;
            const double soil = directflowGrid[r][c];  // mm over the part without glacier
            const double fresh = SoilShare(r, c) * soil;  // mm over the cell
            const double d = glacier ? surfStorSiltingUp[r][c] : fresh + kept;
            head[r][c] = d / 1000 + (onHead ? dem[r][c] : 0.0);
            if (onHead) headOld[r][c] = head[r][c];
            surfStorSiltingUp[r][c] = d;
            if (!glacier) TakeTracerInput(r, c, soil, fresh, kept);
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

// The head iteration's sums of this process's cells into the sub-step's sums: the water depth
// at the start of a sub-step together with the water of the land cells then in mm (which
// leaves out the direct flow a river cell holds at the start of a soil sub-step), the (not
// negative) depth at its end, or the water arriving at river cells in mm over B seconds. Each
// row's cells are summed on their own and the rows in row order, so that the sums are the same
// for any number of processes and threads.
void SurfaceRoutingModule::SumStorage(SubStepSum sum, double B)
{
    const unsigned wanted = sum == RiverArrival ? OwnClass | RiverClass : OwnClass;
    const int first = static_cast<int>(sum) * (zoneCount + 1);
    const int land = static_cast<int>(LandStartWater) * (zoneCount + 1);
    subStepSums.BeginRows(firstRow, lastRow);
    parallel_rows::ForEachRow(firstRow, lastRow, lastRow > firstRow, [&](int r) {
        const unsigned char* kind = ClassRow(r);
        for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c) {
            if ((kind[c] & wanted) != wanted) continue;
            const double depth = head[r][c] - dem[r][c];
            const double value = sum == RiverArrival ? RiverCellArrival(r, c, B)
                                 : sum == EndStorage ? std::max(0.0, depth)
                                                     : depth;
            subStepSums.Add(r, first + ZoneIndex(r, c), 1.0, value, 0.0);
            if (sum == StartStorage && !(kind[c] & RiverClass))
                subStepSums.Add(r, land + ZoneIndex(r, c), 1.0, surfStorSiltingUp[r][c], 0.0);
        }
    });
    subStepSums.EndRows();
}

// The water arriving at a river cell in a sub-step of B seconds (mm): what its faces carry in
// and, in the first sub-step of a soil sub-step, the direct flow of the cell itself, which its
// surface water still holds (the head iteration keeps a river cell's water at the ground).
double SurfaceRoutingModule::RiverCellArrival(int r, int c, double B) const
{
    return std::fabs(fluxesStack[r][c][0]) * 1000 * B / (CellLengthX(r, c) * CellLengthY(r, c)) +
           surfStorSiltingUp[r][c];
}

void SurfaceRoutingModule::AccumulateZonesRows(double B, const sr_step::LandWater& land)
{
    if (flowPathMethod == 6) {
        if (TracerCount() > 0) HeadTracerLoadsRows(B, land);
        parallel_rows::ForEachRow(firstRow, lastRow, lastRow > firstRow, [&](int r) {
            const unsigned char* kind = ClassRow(r);
            for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c) {
                if (!(kind[c] & OwnClass)) continue;
                const double arrival = kind[c] & RiverClass ? RiverCellArrival(r, c, B) : 0.0;
                if (kind[c] & RiverClass) {
                    const int x = ZoneIndex(r, c);
                    directflowGrid[r][c] += arrival * riverShare[x];
                } else {
                    directflowGrid[r][c] = 0.0;
                }
                if (dem[r][c] > head[r][c]) head[r][c] = dem[r][c];
                const double held = std::max(0.0, (head[r][c] - dem[r][c]) * 1000);
                // surfStorSiltingUp still holds the water of the start of the sub-step.
                if (!(kind[c] & RiverClass))
                    head[r][c] = sr_step::KeptLandHead(head[r][c], dem[r][c], surfStorSiltingUp[r][c], land);
                surfStorSiltingUp[r][c] = std::max(0.0, (head[r][c] - dem[r][c]) * 1000);
                headOld[r][c] = head[r][c];
                MixHeadTracers(r, c, held, surfStorSiltingUp[r][c], arrival, !(kind[c] & RiverClass), land);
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

// The step's water of river cells and the interflow of every cell (of the cell's part without
// glacier) go into the zone of the cell's travel time; the surface storage into its statistics. Both waters are mm of this soil
// sub-step while a cell's weight is counted in every sub-step: times the sub-step count, the
// zone's mean is the sum over the sub-steps. The zones get the sums of the sub-step's cells.
void SurfaceRoutingModule::CollectZones()
{
    const double S = subStepCount;
    flowTimeStepSums.Reset();
    flowTimeStepSums.BeginRows(firstRow, lastRow);
    for (int r = firstRow; r <= lastRow; ++r)
        for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c) {
            if (!OwnCatchmentCell(r, c)) continue;
            const int x = ZoneIndex(r, c);
            const int z = flowTimes ? static_cast<int>(flowTimes[r][c]) : 1;
            const double w = RelCellArea ? RelCellArea[r][c] : 1.0;
            if (statistics[4]) statistics[4]->AddValue(r, c, x, surfStorSiltingUp[r][c], 1.0);
            CollectTracerZones(r, c, x, z, w);
            if (z < 0 || z > flowTime.Zones(x)) continue;
            const double direct = RiverCell(r, c) ? w * directflowGrid[r][c] * S : 0.0;
            flowTimeStepSums.Add(r, FlowTimeRecord(false, 0, x, z), 1.0, direct, w);
            const double interflow = SoilShare(r, c) * interflowGrid[r][c];  // mm over the cell
            flowTimeStepSums.Add(r, FlowTimeRecord(true, 0, x, z), 1.0, w * interflow * S, w);
        }
    flowTimeStepSums.EndRows();
    AddFlowTimeStepSums();
}

void SurfaceRoutingModule::SetUpFlowTimeStepSums()
{
    const int n = flowTime.Subbasins(), m = flowTime.Tracers();
    flowTimeFirstRecord.assign(static_cast<std::size_t>(m) + 1, std::vector<int>(static_cast<std::size_t>(n) + 1, 0));
    int count = 0;
    for (int t = 0; t <= m; ++t)
        for (int k = 1; k <= n; ++k) {
            flowTimeFirstRecord[t][k] = count;
            count += flowTime.Zones(k) + 1;
        }
    flowTimeStepRecords.assign(2 * static_cast<std::size_t>(count), ZoneRecord{});
    flowTimeStepSums = ZoneSums(flowTimeStepRecords.data(), 2 * count - 1);
}

// Process 0 adds the sub-step's sums to the zones, which it alone holds.
void SurfaceRoutingModule::AddFlowTimeStepSums()
{
    flowTimeStepSums.SumOnProcessZero();
    if (mpiRank != 0) return;
    const int n = flowTime.Subbasins(), m = flowTime.Tracers();
    for (int t = 0; t <= m; ++t)
        for (int k = 1; k <= n; ++k)
            for (int l = 0; l <= flowTime.Zones(k); ++l)
                for (const bool interflow : {false, true}) {
                    ZoneRecord& zone = (interflow ? flowTime.zoneFZT_QI : flowTime.zoneFZT_QD)[t][k][l];
                    const ZoneRecord& sum = flowTimeStepRecords[FlowTimeRecord(interflow, t, k, l)];
                    zone.n += sum.n;
                    zone.sx += sum.sx;
                    zone.RelCellSum += sum.RelCellSum;
                }
}
