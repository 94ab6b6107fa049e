// Flow-travel-time zones of the surface routing: their set-up from "flow_times", the end of
// the step that releases zone 1 through the two linear storages into Qg, and Qg itself.
#include <mpi.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "framework/diagnostics_log.h"
#include "framework/fail_together.h"
#include "framework/grid_memory.h"
#include "framework/zonal_statistic.h"
#include "lateral/surface_routing/surface_routing_module.h"

namespace {

constexpr int NoCells = 6;
constexpr int EmptyFirstZone = 61;
constexpr int MissingArray = 57;

}  // namespace

void SurfaceRoutingModule::InitTracers(int& errorCode, int count, TracerInfo* tracerTable,
                                       StatisticRegistry* registry, int registryCapacity)
{
    errorCode = 0;
    if (active == 0) return;
    SubModel::InitTracers(errorCode, count, tracerTable, registry, registryCapacity);
    if (errorCode != 0) return;
    errorCode = CodeOfFailure([&] {
        FlowTimeDistribution();
        SetUpTracerGrids();
    });
}

// Finds the longest travel time K of each subbasin, counts the cells per travel-time zone and
// turns the counts into the shares rel. The cell loops cover own rows, so the results meet in
// calls that every process must reach; a process that left early would keep the others waiting.
void SurfaceRoutingModule::FlowTimeDistribution()
{
    if (log) *log << "looking for longest flow travel time" << "[end-entry]";
    const int n = zoneCount;
    std::vector<double>& lastFlowTimeZone = flowTime.lastFlowTimeZone;
    // Without the grid K is 1 and zone 1 takes the whole share. With it the maximum starts at 0,
    // the value that also stands on a process without cells of the subbasin.
    lastFlowTimeZone.assign(static_cast<std::size_t>(n) + 1, flowTimes ? 0.0 : 1.0);
    lastFlowTimeZone[0] = 0.0;
    std::string flowTimesName = "flow_times";
    if (flowTimes) {
        if (const int index = FindGrid("flow_times", false))
            if (gridMemory[index].fileName) flowTimesName = *gridMemory[index].fileName;
        for (int r = firstRow; r <= lastRow; ++r)
            for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c) {
                if (!OwnCatchmentCell(r, c)) continue;
                const int x = ZoneIndex(r, c);
                lastFlowTimeZone[x] = std::max(lastFlowTimeZone[x], flowTimes[r][c]);
            }
    }
    MPI_Allreduce(MPI_IN_PLACE, lastFlowTimeZone.data() + 1, n, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
    if (log) *log << "done and reduced to rank 0" << "[end-entry]";
    // Rounding down agrees with the cast to int that picks a cell's zone: a longest time of 3.7
    // gives K = 3, and that cell falls into zone 3, the last one allocated.
    for (int k = 1; k <= n; ++k) lastFlowTimeZone[k] = std::floor(lastFlowTimeZone[k]);
    flowTime.Allocate(statisticItemCount);
    SetUpFlowTimeStepSums();
    auto& QD = flowTime.zoneFZT_QD;
    auto& QI = flowTime.zoneFZT_QI;
    const int m = flowTime.Tracers();
    // The per-process log of process 0 in the folder the program runs in, where the soil
    // model and the grid readers write theirs: one log per run.
    char logName[1201];
    std::snprintf(logName, sizeof logName, "modell_%d.log", 0);

    if (!flowTimes) {
        for (int t = 0; t <= m; ++t)
            for (int k = 1; k <= n; ++k) QD[t][k][1].rel = QI[t][k][1].rel = 1.0;
        if (mpiRank == 0) {
            if (std::FILE* file = std::fopen(logName, "a")) {
                std::fputs("flow time distribution will not be calculated (no flow time grid provided)\n", file);
                std::fclose(file);
            } else if (log) {
                *log << "WARNING: log-file " << logName << " could not be opened" << "[end-entry]";
            }
        }
    } else {
        // Cells per zone; a catchment cell whose zone number is negative has no place in them.
        // The weights are summed in raster order in the records of a sub-step's sums.
        long badKey = -1;
        // The first bad cell in raster order is kept and the loop runs on, so that the process
        // still arrives at FailTogether. The key orders cells by row, then column: with 10
        // columns, row 2, column 3 gives 23.
        std::string badEntry;
        for (int r = firstRow; r <= lastRow; ++r) {
            if (log) *log << ".";
            for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c) {
                if (!OwnCatchmentCell(r, c)) continue;
                const int x = ZoneIndex(r, c);
                const int z = static_cast<int>(flowTimes[r][c]);
                if (z < 0) {
                    if (badKey < 0) {
                        badKey = static_cast<long>(r) * ncols + c;
                        badEntry = "FATAL: flow travel time zone " + std::to_string(z) + " of cell (row " +
                                   std::to_string(r) + ", column " + std::to_string(c) + ") in " + flowTimesName +
                                   " is negative";
                    }
                    continue;
                }
                const double w = RelCellArea ? RelCellArea[r][c] : 1.0;
                flowTimeStepSums.Add(r, FlowTimeRecord(false, 0, x, z), w, 0.0, w);
            }
        }
        if (log) *log << "[end-entry]";
        FailTogether(*this, badKey, badEntry, NoCells);
        // From here on each process holds the same totals, so the checks below come out alike on
        // all of them.
        flowTimeStepSums.SumOnEveryProcess();
        for (int k = 1; k <= n; ++k)
            for (int l = 0; l <= flowTime.Zones(k); ++l) {
                const ZoneRecord& sum = flowTimeStepRecords[FlowTimeRecord(false, 0, k, l)];
                QD[0][k][l].n = QI[0][k][l].n = sum.n;
                QD[0][k][l].RelCellSum = QI[0][k][l].RelCellSum = sum.RelCellSum;
            }
        std::FILE* listing = nullptr;
        if (mpiRank == 0) {
            listing = std::fopen(logName, "a");
            if (listing)
                std::fputs("Flow time distribution:\n", listing);
            else if (log)
                *log << "WARNING:warning: error opening log-file " << logName << "[end-entry]";
        }
        for (int k = 1; k <= n; ++k) {
            const int K = flowTime.Zones(k);
            const int code = static_cast<int>(zoneTable[k].zoneCode);
            if (listing) std::fprintf(listing, "TG\t%4d\t(%3d\tZonen):", code, K);
            double G = 0.0;
            // Zone 0 is left out of the total, so its cells get no share and zones 1 to K add up
            // to 1. Counts of 2, 6 and 2 give G = 10 and shares of 0.2, 0.6 and 0.2.
            for (int l = 1; l <= K; ++l) G += QD[0][k][l].n;
            if (K < 1 || G == 0) {
                if (listing) std::fclose(listing);
                Fatal("FATAL: all cells in " + flowTimesName + ", subbasin " + std::to_string(code) + " are NODATA!",
                      NoCells);
            }
            for (int t = 0; t <= m; ++t)
                for (int l = 1; l <= K; ++l) {
                    const double rel = QD[0][k][l].n / G;
                    QD[t][k][l].rel = QI[t][k][l].rel = rel;
                    QD[t][k][l].zoneCode = QI[t][k][l].zoneCode = l;
                    if (t == 0 && listing) std::fprintf(listing, "\t%5.3f", rel);
                }
            if (!(QD[0][k][1].rel > 0)) {
                if (listing) std::fclose(listing);
                Fatal("FATAL: in flow-travel-time grid: the first time zone of subbasin " + std::to_string(k) +
                          " has no cells!",
                      EmptyFirstZone);
            }
            for (int l = 0; l <= K; ++l) QD[0][k][l].n = 0.0;
            if (listing) std::fputs("\n", listing);
        }
        if (listing) std::fclose(listing);
    }
    // AdvanceZones moves sums one zone down per step, so zone l also comes to hold the weight of
    // cells that started farther out. The cumulation gives the first step that state with sx still
    // 0: weights 2, 6 and 2 in zones 1 to 3 become 10, 8 and 2.
    for (int k = 1; k <= n; ++k) {
        sr_zones::CumulateZones(QD[0][k].data(), flowTime.Zones(k));
        sr_zones::CumulateZones(QI[0][k].data(), flowTime.Zones(k));
    }
    // Rank 0 alone holds the zones, and adds each sub-step's sums to them.
    if (mpiRank != 0)
        for (auto* zones : {&QD, &QI})
            for (int k = 1; k <= n; ++k)
                for (ZoneRecord& z : (*zones)[0][k]) z.n = z.RelCellSum = 0.0;
}

// Rank 0 holds the zones and alone works on the storages: the mean of zone 1 feeds them, and their
// outflows make Qg together with the baseflow. Completing the statistics and writing the stacks is
// done on every process.
void SurfaceRoutingModule::EndTimeStep(long, long, long, long)
{
    if (active == 0) return;
    const int n = flowTime.Subbasins(), m = flowTime.Tracers();
    if (mpiRank == 0) {
        if (!QBb || !QBb[0] || !kelsqd || !kelsqi)
            Fatal("FATAL: baseflow or storage constants of the unsaturated zone not linked to " + ModuleName +
                      " (programmers error!)",
                  MissingArray);
        auto& f = flowTime;
        // Stores a subbasin's value with rel as its weight, so that sx / RelCellSum gives the
        // value back where rel is above 0.
        const auto record = [](std::vector<ZoneRecord>& zones, int k, double value) {
            zones[k].n = zones[k].RelCellSum = zones[k].rel;
            zones[k].sx = value * zones[k].rel;
        };
        for (int k = 1; k <= n; ++k) {
            // The constants must be in the unit of timeInterval. With an interval of 60, a
            // constant of 120, an inflow of 2 mm and a previous outflow of 1 mm, bd is 0.607 and
            // the new outflow 2 * 0.393 + 0.607 = 1.393 mm.
            const double bd = std::exp(-timeInterval / kelsqd[k]);
            const double bi = std::exp(-timeInterval / kelsqi[k]);
            for (int t = 0; t <= m; ++t) {
                f.QDin[t][k] = sr_zones::ZoneMean(f.zoneFZT_QD[t][k][1]);
                f.QIin[t][k] = sr_zones::ZoneMean(f.zoneFZT_QI[t][k][1]);
            }
            // The water outflows are overwritten next, while the tracer mix still needs those of
            // the step before.
            const double oldD = f.QDd[0][k], oldI = f.QIi[0][k];
            f.QDd[0][k] = sr_zones::StorageOutflow(f.QDin[0][k], oldD, bd);
            f.QIi[0][k] = sr_zones::StorageOutflow(f.QIin[0][k], oldI, bi);
            for (int t = 1; t <= m; ++t) {
                f.QDd[t][k] = sr_zones::StorageTracer(f.QDin[0][k], f.QDin[t][k], oldD, f.QDd[t][k], bd, f.QDd[0][k]);
                f.QIi[t][k] = sr_zones::StorageTracer(f.QIin[0][k], f.QIin[t][k], oldI, f.QIi[t][k], bi, f.QIi[0][k]);
            }
            // The glacier runoff the snow model wrote into Qg this step joins that of the surface.
            const bool glacier =
                static_cast<std::size_t>(k) < glacierRunoffWritten.size() && glacierRunoffWritten[k];
            // Without the flag the old Qg is the total of the step before and must not be added
            // again.
            f.Qg[0][k] = f.QDd[0][k] + f.QIi[0][k] + QBb[0][k] + (glacier ? f.Qg[0][k] : 0.0);
            record(statisticZones[0], k, f.QDd[0][k]);
            record(statisticZones[1], k, f.QIi[0][k]);
            record(statisticZones[2], k, QBb[0][k]);
            record(statisticZones[3], k, f.Qg[0][k]);
            for (int t = 1; t <= m; ++t) {
                // Mix weighted by water: baseflow 1, interflow 1 and direct flow 2 mm with tracer
                // values 10, 20 and 30 give (10 + 20 + 60) / 4 = 22.5. Without water the value is
                // 0.
                const double a = QBb[0][k], i = f.QIi[0][k], d = f.QDd[0][k];
                f.Qg[t][k] = a + i + d > 0 ? (a * QBb[t][k] + i * f.QIi[t][k] + d * f.QDd[t][k]) / (a + i + d) : 0.0;
            }
        }
    }
    // The flags hold for one step; left standing, they would make the next step add this step's
    // total.
    glacierRunoffWritten.clear();
    for (int s : {0, 1, 3, 2, 4})
        if (statistics[s]) statistics[s]->CompleteStep(year, month, day, hour, 1);
    CompleteTracerStep();
    for (const OwnedGrid& g : owned)
        if (g.index > 0 && (g.stack == velocityStack || g.stack == fluxesStack)) {
            OutputGrid(g.index, 1, 0);
            OutputStack(g.index);
        }
}

// Replaces the flags, which are indexed by subbasin number. The call belongs before EndTimeStep,
// which uses them up; subbasins beyond the end of the vector count as without glacier runoff.
void SurfaceRoutingModule::SetGlacierRunoffWritten(const std::vector<char>& subbasins)
{
    glacierRunoffWritten = subbasins;
}

// Hands out pointers into flowTime, [tracer][subbasin], not a copy: writes change the module's own
// state, and another Allocate makes the pointers stale. Null means that the module is inactive.
double** SurfaceRoutingModule::GetQg()
{
    if (active == 0) return nullptr;
    if (flowTime.QgRows.empty())
        Fatal("FATAL: Qg (surface routing) not initialized (may be, tracer module not linked? -> programmers error!)",
              MissingArray);
    if (!flowTime.QgRows[0])
        Fatal("FATAL: Qg[0] (surface routing) not initialized (may be, tracer module not linked? -> programmers "
              "error!)",
              MissingArray);
    return flowTime.QgRows.data();
}

// Item 0 is water, whose results are in the module's own statistics, so the tracer loop starts at
// 1.
void SurfaceRoutingModule::FlushStatistics()
{
    if (active == 0) return;
    for (std::unique_ptr<ZonalStatistic>& s : statistics)
        if (s) s->WriteBuffer();
    for (int t = 1; t <= TracerCount(); ++t)
        if (statisticItems[t].statistic) statisticItems[t].statistic->WriteBuffer();
}
