// Flow-time zones and the runoff of each subbasin: the zone set-up of the late initialisation,
// and the end of a step that turns zone 1 into Qg through the two linear storages.
#include "soil/soil_runoff.h"

#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "framework/diagnostics_log.h"
#include "framework/grid_file_batch.h"
#include "framework/grid_memory.h"
#include "soil/soil_module.h"

namespace {

// Sorts the cells of each subbasin into zones by how many steps their water travels, and keeps
// weighted sums per zone that a step turns into runoff. FlowTimeDistribution sizes the records and
// sets the zone shares, so it has to run before BookInRasterOrder or EndTimeStep touch them. With
// several processes the sums pass from one to the next, each adding its own cells, and end up on
// process 0. EndTimeStep then divides the sums of zone 1 by their weights there, damps direct flow
// and interflow with the linear storages and adds the base flow. Index 0 of the flow arrays is the
// water itself, and subbasins and zones count from 1.
constexpr int AllCellsNodata = 6;
constexpr int FirstZoneEmpty = 61;
constexpr int ArraysMissing = 57;
// Water owed by a subbasin's base flow (mm over the subbasin) above which the run warns: more
// than a year of base flow of many catchments, a sign that the irrigation from groundwater asks
// more than the subbasin's groundwater gives.
constexpr double OwedBaseflowWarning = 100.0;

}  // namespace

// Rounds the travel time up to whole steps: 5400 s with a step of 60 minutes is 1.5 steps and
// gives zone 2, exactly 3600 s gives zone 1. A result of 0 tells the caller that there is no
// usable travel time.
int FlowTimeZone(double travelSeconds, double stepMinutes)
{
    const double z = std::ceil(travelSeconds / 60.0 / stepMinutes);
    // Written as a negated comparison so that NaN also ends here, as do zero and negative times.
    if (!(z >= 1.0)) return 0;
    // The cap comes before the cast because converting a double beyond the range of int is
    // undefined.
    return z > 1e9 ? 1000000000 : static_cast<int>(z);
}

// Moves the sums one zone nearer to the outlet. With zMax = 3, zone 2 goes to zone 1, zone 3 to
// zone 2, and zone 3 is emptied. The old sums of zone 1 are overwritten, so they must have been
// used before. The shares in rel and the zone codes belong to the zone and stay where they are.
void ShiftZoneRecords(std::vector<ZoneRecord>& zones, int zMax)
{
    if (zMax < 1 || zMax >= static_cast<int>(zones.size())) return;
    // Ascending order matters: each record is read before the next pass overwrites it.
    for (int z = 2; z <= zMax; ++z) {
        zones[z - 1].n = zones[z].n;
        zones[z - 1].sx = zones[z].sx;
        zones[z - 1].RelCellSum = zones[z].RelCellSum;
    }
    zones[zMax].n = zones[zMax].sx = zones[zMax].RelCellSum = 0.0;
}

// Weighted mean of what was booked into the record; a record without weight gives 0 instead of a
// division by zero.
double ZoneMean(const ZoneRecord& record) { return record.RelCellSum > 0.0 ? record.sx / record.RelCellSum : 0.0; }

// Share of the previous outflow that survives one step: with a step and a storage constant of 60
// minutes each it is exp(-1), about 0.368. Pass-through returns 0 before the constant is looked
// at, and LinearStorageOutflow then hands on its input unchanged.
double LinearStorageFactor(double stepMinutes, double constantMinutes, bool passThrough)
{
    if (passThrough) return 0.0;
    return std::exp(-stepMinutes / constantMinutes);
}

// Blends the input with the last outflow; for input 10, previous outflow 4 and a = 0.5 the result
// is 7. With a between 0 and 1 the outflow stays between the two values.
double LinearStorageOutflow(double input, double previousOutflow, double a)
{
    return input * (1.0 - a) + a * previousOutflow;
}

// Works in four stages: zone numbers and the highest zone per subbasin, allocation, zone weights
// turned into shares, and the pre-fill. Qg must already have its size, since it decides how many
// record sets are allocated. The reductions and the relay are collective, so all processes have to
// call this together.
void SoilModule::FlowTimeDistribution()
{
    const int n = subbasinCount;
    const int m = static_cast<int>(Qg.size()) - 1;
    if (log) *log << "looking for longest flow travel time" << "[end-entry]";
    lastFlowTimeZone.assign(static_cast<std::size_t>(n) + 1, 0.0);
    double** zones = inputs.flowTimes;
    long invalidCells = 0;
    if (!zones) {
        for (int i = 1; i <= n; ++i) lastFlowTimeZone[i] = 1.0;
    } else {
        // Travel times become zone numbers; a cell without a positive travel time drains in zone 1.
        for (int r = firstRow; r <= lastRow; ++r)
            for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c) {
                if (!OwnCell(r, c)) continue;
                const double t = zones[r][c];
                int z = t == nodata ? 0 : FlowTimeZone(t, timeInterval);
                if (z < 1) {
                    ++invalidCells;
                    z = 1;
                }
                // The zone number replaces the travel time in the input grid itself, and the
                // weighting loop below reads it back from there. A second call would take these
                // zone numbers for seconds.
                zones[r][c] = z;
                const int s = soilZoneIndex[static_cast<int>(soilZoneGrid[r][c])];
                lastFlowTimeZone[s] = std::max(lastFlowTimeZone[s], static_cast<double>(z));
            }
        long total = 0;
        MPI_Allreduce(&invalidCells, &total, 1, MPI_LONG, MPI_SUM, MPI_COMM_WORLD);
        if (total > 0 && log)
            *log << "WARNING: " << total
                 << " cells of the soil model have no positive flow travel time in flow_times; their runoff "
                    "drains in flow-time zone 1"
                 << "[end-entry]";
        std::vector<double> reduced(lastFlowTimeZone.size(), 0.0);
        // All processes need the same highest zones, because the records are later exchanged by
        // position in a flat buffer whose length depends on them. Index 0 is unused and left out
        // of the reduction.
        MPI_Allreduce(lastFlowTimeZone.data() + 1, reduced.data() + 1, n, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
        lastFlowTimeZone = reduced;
    }
    if (log) *log << "done and reduced to rank 0" << "[end-entry]";

    // Layout is [t][subbasin][zone], with t = 0 for water. The extra zone record at index 0 lets
    // zone numbers serve directly as indices.
    auto allocate = [&](ZoneRecords& records) {
        records.assign(static_cast<std::size_t>(m) + 1, std::vector<std::vector<ZoneRecord>>(n + 1));
        for (int t = 0; t <= m; ++t)
            for (int i = 1; i <= n; ++i) records[t][i].assign(static_cast<std::size_t>(lastFlowTimeZone[i]) + 1, ZoneRecord{});
    };
    allocate(zoneFZT_QD);
    allocate(zoneFZT_QI);
    baseflowSums.assign(static_cast<std::size_t>(n) + 1, ZoneRecord{});
    baseflowOwed.assign(static_cast<std::size_t>(n) + 1, 0.0);
    owedBaseflowWarned.assign(static_cast<std::size_t>(n) + 1, 0);

    FILE* listing = nullptr;
    if (!zones) {
        // Without travel times each subbasin has the single zone 1, which therefore takes the full
        // share.
        for (int t = 0; t <= m; ++t)
            for (int i = 1; i <= n; ++i) zoneFZT_QD[t][i][1].rel = zoneFZT_QI[t][i][1].rel = 1.0;
        if (mpiRank == 0) {
            if (FILE* file = std::fopen("modell_0.log", "a")) {
                std::fputs("flow time distribution will not be calculated since no flow time grid was provided\n",
                           file);
                std::fclose(file);
            } else if (log) {
                *log << "WARNING: log file modell_0.log could not be opened" << "[end-entry]";
            }
        }
    } else {
        // The weights of every zone, summed in raster order and known to every process.
        BookInRasterOrder([&] {
            for (int r = firstRow; r <= lastRow; ++r)
                for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c) {
                    if (!OwnCell(r, c)) continue;
                    const int s = soilZoneIndex[static_cast<int>(soilZoneGrid[r][c])];
                    const int z = static_cast<int>(zones[r][c]);
                    const double w = RelCellArea ? RelCellArea[r][c] : 1.0;
                    // Weights are booked for water (index 0) alone; the shares derived from them
                    // are copied to the other indices further down.
                    for (ZoneRecords* records : {&zoneFZT_QD, &zoneFZT_QI}) {
                        ZoneRecord& record = (*records)[0][s][z];
                        record.n += w;
                        record.RelCellSum += w;
                    }
                }
        });
        // The relay leaves the sums on process 0 and zeros elsewhere, yet every process needs them
        // for the checks and shares below. Packing on all processes gives the receivers a buffer
        // of the right length. The factor 5 relies on ZoneRecord being exactly five doubles.
        if (mpiSize > 1) {
            PackRunoffRecords(reductionBuffer);
            MPI_Bcast(reductionBuffer.data(), static_cast<int>(reductionBuffer.size() * 5), MPI_DOUBLE, 0,
                      MPI_COMM_WORLD);
            UnpackRunoffRecords(reductionBuffer);
        }

        if (mpiRank == 0) {
            listing = std::fopen("modell_0.log", "a");
            if (!listing && log) *log << "WARNING: error opening log-file modell_0.log" << "[end-entry]";
            if (listing) std::fputs("flow time distribution:\n", listing);
        }
        for (int i = 1; i <= n; ++i) {
            const int K = static_cast<int>(lastFlowTimeZone[i]);
            if (listing) std::fprintf(listing, "TG\t%4d\t(%3d\tZonen):", parameters.subbasins.code[i], K);
            double H = 0.0;
            for (int k = 1; k <= K; ++k) H += zoneFZT_QD[0][i][k].n;
            // K stays 0 when no process found a cell of the subbasin, and H is the divisor of the
            // shares below. The broadcast gave all processes the same records, so they all come to
            // the same decision.
            if (K < 1 || H == 0.0) {
                if (listing) std::fclose(listing);
                const int gridIndex = FindGrid("flow_times", false);
                const std::string file = gridIndex > 0 && gridMemory[gridIndex].fileName
                                             ? *gridMemory[gridIndex].fileName
                                             : std::string("flow_times");
                Fatal(std::string("FATAL: all cells in ") + file + ", subbasin " +
                          std::to_string(parameters.subbasins.code[i]) + " are NODATA!",
                      AllCellsNodata);
            }
            for (int t = 0; t <= m; ++t)
                for (int k = 1; k <= K; ++k) {
                    // Weights of 2, 5 and 3 in three zones give H = 10 and shares of 0.2, 0.5 and
                    // 0.3.
                    const double rel = zoneFZT_QD[0][i][k].n / H;
                    for (ZoneRecords* records : {&zoneFZT_QD, &zoneFZT_QI}) {
                        (*records)[t][i][k].rel = rel;
                        (*records)[t][i][k].zoneCode = k;
                    }
                    if (t == 0 && listing) std::fprintf(listing, "\t%5.3f", rel);
                }
            if (!(zoneFZT_QD[0][i][1].rel > 0.0)) {
                if (listing) std::fclose(listing);
                Fatal("FATAL: in flow-travel-time grid: the first time zone of subbasin " + std::to_string(i) +
                          " has no cells!",
                      FirstZoneEmpty);
            }
            for (int k = 1; k <= K; ++k) zoneFZT_QD[0][i][k].n = 0.0;
            if (listing) std::fputs("\n", listing);
        }
        if (listing) std::fclose(listing);
    }

    // Pre-fill: zone k holds the weights of every cell of zone k or more, so the outlet zone
    // carries the whole subbasin from the first step on. It is held once, on process 0, and
    // counted like the sub-steps' weights, so the start-up does not depend on either count.
    const double k = subStepCount > 0 ? subStepCount : 1;
    for (int i = 1; i <= n; ++i) {
        const int K = static_cast<int>(lastFlowTimeZone[i]);
        for (ZoneRecords* records : {&zoneFZT_QD, &zoneFZT_QI}) {
            std::vector<ZoneRecord>& z = (*records)[0][i];
            // Runs from the last zone down so that z[j + 1] is already cumulative: weights 2, 5, 3
            // become 10, 8, 3, and with 4 sub-steps 40, 32, 12. The sx sums stay 0, so in ZoneMean
            // this weight counts as cells that bring no water yet.
            for (int j = K - 1; j >= 1; --j) {
                z[j].n += z[j + 1].n;
                z[j].RelCellSum += z[j + 1].RelCellSum;
            }
            for (int j = 1; j <= K; ++j) {
                z[j].n = mpiRank == 0 ? z[j].n * k : 0.0;
                z[j].RelCellSum = mpiRank == 0 ? z[j].RelCellSum * k : 0.0;
            }
        }
    }
}

// Flattens the records in the order index t, subbasin, direct flow before interflow, zone, and
// last the base-flow sums. UnpackRunoffRecords walks the same order, so the two must be changed
// together.
void SoilModule::PackRunoffRecords(std::vector<ZoneRecord>& all) const
{
    all.clear();
    for (std::size_t t = 0; t < zoneFZT_QD.size(); ++t)
        for (int i = 1; i <= subbasinCount; ++i)
            for (const ZoneRecords* records : {&zoneFZT_QD, &zoneFZT_QI})
                all.insert(all.end(), (*records)[t][i].begin(), (*records)[t][i].end());
    all.insert(all.end(), baseflowSums.begin(), baseflowSums.end());
}

// Overwrites the records rather than adding to them. The buffer must have the length
// PackRunoffRecords produces for the same zone counts.
void SoilModule::UnpackRunoffRecords(const std::vector<ZoneRecord>& all)
{
    std::size_t at = 0;
    for (std::size_t t = 0; t < zoneFZT_QD.size(); ++t)
        for (int i = 1; i <= subbasinCount; ++i)
            for (ZoneRecords* records : {&zoneFZT_QD, &zoneFZT_QI})
                for (ZoneRecord& z : (*records)[t][i]) z = all[at++];
    for (ZoneRecord& z : baseflowSums) z = all[at++];
}

// Runs body on one process after the other, handing the running sums along, so that floating-point
// additions happen in one fixed sequence. This equals the single-process sequence where the cells
// of each process form one run in raster order. All processes must call it, with further of equal
// length. Results that body writes outside the relayed sums stay local.
void SoilModule::BookInRasterOrder(const std::function<void()>& body, std::vector<double>* further)
{
    if (mpiSize < 2) {
        body();
        return;
    }
    constexpr int Tag = 7118;
    // Determined at the first call and then kept, so it takes for granted that the cells of a
    // process do not change afterwards.
    if (rasterOrder.empty()) {
        // Raster index of the first own cell (none: after every cell).
        long long first = std::numeric_limits<long long>::max();
        for (int r = firstRow; r <= lastRow && first == std::numeric_limits<long long>::max(); ++r)
            for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c)
                if (OwnCell(r, c)) {
                    first = static_cast<long long>(r) * (ncols + 2) + c;
                    break;
                }
        std::vector<long long> firsts(static_cast<std::size_t>(mpiSize));
        MPI_Allgather(&first, 1, MPI_LONG_LONG, firsts.data(), 1, MPI_LONG_LONG, MPI_COMM_WORLD);
        rasterOrder.resize(static_cast<std::size_t>(mpiSize));
        for (int p = 0; p < mpiSize; ++p) rasterOrder[static_cast<std::size_t>(p)] = p;
        // First cells 500, 12 and none for processes 0, 1 and 2 give the order 1, 0, 2. The stable
        // sort keeps processes without cells in rank order, so all processes arrive at the same
        // chain.
        std::stable_sort(rasterOrder.begin(), rasterOrder.end(), [&](int a, int b) {
            return firsts[static_cast<std::size_t>(a)] < firsts[static_cast<std::size_t>(b)];
        });
    }
    const int position =
        static_cast<int>(std::find(rasterOrder.begin(), rasterOrder.end(), mpiRank) - rasterOrder.begin());
    const int firstProcess = rasterOrder.front(), lastProcess = rasterOrder.back();
    // Process 0 closes the chain at both ends: it hands the sums to the first process and takes
    // them back from the last.
    const int previous = position > 0 ? rasterOrder[static_cast<std::size_t>(position - 1)] : 0;
    const int next = position < mpiSize - 1 ? rasterOrder[static_cast<std::size_t>(position + 1)] : 0;
    // On the wire: the records, the tracers' base-flow sums, then the further sums.
    std::vector<ZoneRecord>& records = reductionBuffer;
    std::vector<double> wire;
    const auto pack = [&] {
        PackRunoffRecords(records);
        // The casts treat the records as a plain run of doubles, five per record, the same
        // assumption as the offset in unpack.
        wire.assign(reinterpret_cast<const double*>(records.data()),
                    reinterpret_cast<const double*>(records.data() + records.size()));
        for (std::size_t t = 1; t < statisticItems.size(); ++t)
            for (const ZoneRecord& z : statisticItems[t].zoneRecords)
                wire.insert(wire.end(), {z.n, z.sx, z.RelCellSum});
        if (further) wire.insert(wire.end(), further->begin(), further->end());
    };
    const auto unpack = [&] {
        auto at = wire.begin() + static_cast<std::ptrdiff_t>(5 * records.size());
        std::copy(wire.begin(), at, reinterpret_cast<double*>(records.data()));
        UnpackRunoffRecords(records);
        for (std::size_t t = 1; t < statisticItems.size(); ++t)
            for (ZoneRecord& z : statisticItems[t].zoneRecords) {
                z.n = *at++;
                z.sx = *at++;
                z.RelCellSum = *at++;
            }
        if (further) std::copy(at, at + static_cast<std::ptrdiff_t>(further->size()), further->begin());
    };
    // Needed on receivers too, although their content is about to be replaced: it sizes the wire
    // and the record buffer, and all processes must arrive at the same count.
    pack();
    const int count = static_cast<int>(wire.size());
    // For the order 1, 0, 2 process 0 sends to 1, waits for it, books its own cells, sends to 2
    // and finally receives from 2. If process 0 is first it already holds the sums and starts
    // without a message.
    if (mpiRank == 0 && firstProcess != 0) MPI_Send(wire.data(), count, MPI_DOUBLE, firstProcess, Tag, MPI_COMM_WORLD);
    if (!(mpiRank == 0 && firstProcess == 0)) {
        MPI_Recv(wire.data(), count, MPI_DOUBLE, previous, Tag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
        unpack();
    }
    body();
    pack();
    // next equals the own rank only when process 0 is last; the complete sums are then already
    // here, and a blocking send to itself could hang.
    if (next != mpiRank) MPI_Send(wire.data(), count, MPI_DOUBLE, next, Tag, MPI_COMM_WORLD);
    if (mpiRank == 0 && lastProcess != 0) {
        MPI_Recv(wire.data(), count, MPI_DOUBLE, lastProcess, Tag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    } else if (mpiRank != 0) {
        // Unpacking these zeros clears whole runoff records, rel and zoneCode included, so away
        // from process 0 the shares are gone after a relay as well.
        std::fill(wire.begin(), wire.end(), 0.0);
    }
    unpack();
}

// Starts Qg with the weighted mean base flow of each subbasin. Each subbasin s has two slots in
// total, 2s for the weighted sum and 2s + 1 for the weight.
void SoilModule::InitialRunoff()
{
    const int n = subbasinCount;
    std::vector<double> total(2 * static_cast<std::size_t>(n) + 2, 0.0);  // sx, RelCellSum per subbasin
    BookInRasterOrder(
        [&] {
            for (int r = firstRow; r <= lastRow; ++r)
                for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c) {
                    if (!OwnCell(r, c)) continue;
                    const int s = soilZoneIndex[static_cast<int>(soilZoneGrid[r][c])];
                    const double w = RelCellArea ? RelCellArea[r][c] : 1.0;
                    double& b = grids.baseflow.grid[r][c];
                    // Without the groundwater switch the base flow is computed here and stored in
                    // its grid; with it, the values already in the grid are averaged.
                    if (!groundwaterSwitch)
                        b = parameters.subbasins.maxBaseflow[s] *
                            std::exp(parameters.subbasins.kelsqlat[s] * grids.groundwaterDistance.grid[r][c]);
                    total[2 * s] += w * b;
                    total[2 * s + 1] += w;
                }
        },
        &total);
    // The relay has left zeros in total on the other processes, and Qg is set on all of them.
    if (mpiSize > 1)
        MPI_Bcast(total.data(), static_cast<int>(total.size()), MPI_DOUBLE, 0, MPI_COMM_WORLD);
    for (int s = 1; s <= n; ++s) Qg[0][s] = total[2 * s + 1] > 0.0 ? total[2 * s] / total[2 * s + 1] : 0.0;
}

// The flags are indexed by subbasin number and hold for one step, because EndTimeStep clears them;
// a vector that is too short counts as not flagged.
void SoilModule::SetGlacierRunoffWritten(const std::vector<char>& subbasins)
{
    glacierRunoffWritten = subbasins;
}

// Turns the sums of the step into flows on process 0, then completes the statistics and writes the
// grids on all processes. The time is stored first because the base-flow warning prints it.
void SoilModule::EndTimeStep(long stepHour, long stepDay, long stepMonth, long stepYear)
{
    if (!active) return;
    hour = stepHour;
    day = stepDay;
    month = stepMonth;
    year = stepYear;
    const int n = subbasinCount;
    // Every zone and base-flow sum is on process 0 (BookInRasterOrder relays them through the
    // processes and clears them elsewhere), so the records between steps (and in the storage
    // section) do not depend on the number of processes.
    if (mpiRank == 0) {
        if (Qg.empty() || !Qg[0])
            Fatal("FATAL: Qg[1] not initialized (may be, tracer module not linked? -> programmers error!)",
                  ArraysMissing);
        const SubbasinParameters& p = parameters.subbasins;
        // Stores the value weighted with the record's share, so that sx divided by RelCellSum
        // gives it back whenever rel is above 0.
        auto statisticRecord = [](SoilStatistic& s, int i, double value) {
            if (static_cast<int>(s.zones.size()) <= i) return;
            ZoneRecord& z = s.zones[i];
            z.n = z.RelCellSum = z.rel;
            z.sx = z.rel * value;
        };
        for (int i = 1; i <= n; ++i) {
            QD[0][i] = ZoneMean(zoneFZT_QD[0][i][1]);
            const double a = LinearStorageFactor(timeInterval, p.kelsqd[i], runoffPassThrough);
            // Has to stay ahead of the next line, which replaces the previous outflow QDd[0][i]
            // that is still in place for this call. The same holds for the interflow below.
            MixTracerOutflows(QDd, QD, zoneFZT_QD, i, a);
            QDd[0][i] = LinearStorageOutflow(QD[0][i], QDd[0][i], a);
            statisticRecord(statistics.directflow, i, QDd[0][i]);

            // Water pumped beyond the base flow is owed: the base flow does not go below 0 and
            // gives it in the steps after.
            const double baseflow = ZoneMean(baseflowSums[i]) - baseflowOwed[i];
            QBb[0][i] = std::max(0.0, baseflow);
            baseflowOwed[i] = std::max(0.0, -baseflow);
            WarnOfOwedBaseflow(i);
            statisticRecord(statistics.baseflow, i, QBb[0][i]);

            QI[0][i] = ZoneMean(zoneFZT_QI[0][i][1]);
            const double b = LinearStorageFactor(timeInterval, p.kelsqi[i], runoffPassThrough);
            MixTracerOutflows(QIi, QI, zoneFZT_QI, i, b);
            QIi[0][i] = LinearStorageOutflow(QI[0][i], QIi[0][i], b);
            statisticRecord(statistics.interflow, i, QIi[0][i]);

            const bool addToGlacierRunoff =
                static_cast<std::size_t>(i) < glacierRunoffWritten.size() && glacierRunoffWritten[i];
            // For a flagged subbasin Qg already holds glacier runoff of this step, which is added;
            // otherwise the old content is last step's runoff and must be dropped.
            Qg[0][i] = QDd[0][i] + QIi[0][i] + QBb[0][i] + (addToGlacierRunoff ? Qg[0][i] : 0.0);
            statisticRecord(statistics.runoff, i, Qg[0][i]);
        }
    }
    glacierRunoffWritten.clear();
    BookGlacierResizing();
    CompleteStatistics();
    EndTracerStep();
    // The flux grids' files hold the whole step (the grids the last sub-step again after them).
    AddToStepSums(subStepOfStep <= 1);
    // The two SwapStepSums calls enclose the whole output, so leaving the method between them
    // would keep the step sums in place of the grids' own values.
    SwapStepSums(true);
    GridFileBatch batch(*this);
    for (SoilGrid* g : registered)
        if (g->index > 0) {
            if (g->stack)
                OutputStack(g->index);
            else
                OutputGrid(g->index, 1, 0);
        }
    batch.Close();
    SwapStepSums(false);
}

// Warns once per subbasin, as the mark is reset only when FlowTimeDistribution runs again. A debt
// of exactly the limit does not count, and the mark is set even without a log.
void SoilModule::WarnOfOwedBaseflow(int i)
{
    if (owedBaseflowWarned[i] || !(baseflowOwed[i] > OwedBaseflowWarning)) return;
    owedBaseflowWarned[i] = 1;
    if (log)
        *log << "WARNING: the base flow of subbasin " << parameters.subbasins.code[static_cast<std::size_t>(i)]
             << " owes " << baseflowOwed[i] << " mm (over the subbasin) of groundwater pumped for irrigation beyond it ("
             << day << "." << month << "." << year << " " << hour << " h), more than " << OwedBaseflowWarning
             << " mm: it stays 0 until that is given back" << "[end-entry]";
}
