/*
 * Gathers the runoff of a subbasin's own area and of its upstream channels, routes the channels to
 * the outlet and then lets irrigation, abstractions and reservoirs change the outlet flow.
 * BuildWQTable has to fill the channels first; CheckSubbasinAreas then needs their codes,
 * AllocateFlowArrays their tables, InitFlowStates the tables and arrays, and RouteTimeStep all of
 * these. The shared arrays are indexed by slot, subbasins first and inflows behind them, with t =
 * 0 for water and the other t for tracer concentrations. Sub-interval flows are depths in mm per
 * full step, so the value of a step is their mean, not their sum.
 */
#include "routing/channels/routing_subbasin.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "framework/diagnostics_log.h"
#include "framework/kelvo_error.h"
#include "framework/rank_zero.h"
#include "framework/riverflow_table.h"
#include "framework/tracer_info.h"
#include "framework/zone_record.h"
#include "routing/channels/channel_kernels.h"
#include "routing/abstractions_and_inflows/irrigation_withdrawal.h"

// Exceptions do not leave the constructor: they become errorCode, and ready is set to 0. The
// caller has to look at errorCode before it uses the object.
RoutingSubbasin::RoutingSubbasin(int& errorCode, const RoutingSubbasinSetup& setup)
{
    errorCode = 0;
    log = setup.log;
    ModuleName = "routingmodel";
    ControlFileName = setup.controlFileName;
    try {
        tracerCount = setup.tracerCount;
        readStates = setup.readStates;
        lakeFlag = setup.lakeFlag;
        tracers = setup.tracers;
        // An area that is not given is the zone grid's (CheckSubbasinAreas); until then the
        // elements are set up over 1 km2, which that check scales to the zone-grid area.
        givenArea = setup.tgArea;
        tgArea = givenArea > 0.0 ? givenArea : 1.0;
        areaFactor = setup.areaFactor;
        subbasinCount = setup.subbasinCount;
        tgCode = setup.tgCode;
        olCount = setup.olCount;
        sumCount = setup.sumCount;
        memberCount = setup.memberCount;
        zlCount = setup.zlCount;
        alCount = setup.alCount;
        spCount = setup.spCount;
        dt = setup.dt;
        nsub = setup.nsub;
        abfrel = setup.abfrel;
        zoneIndexOfCode = setup.zoneIndexOfCode;
        inputDirectory = setup.inputDirectory;
        outputDirectory = setup.outputDirectory;
        raster = setup.raster;

        const int m = tracerCount;
        const int C = olCount + sumCount + zlCount;
        channels.resize(C + 1);
        // The channel order is fixed here and used by index elsewhere: tributaries first, then sum
        // tributaries, then inflows, so inflow k is channel olCount + sumCount + k. Index 0 is no
        // channel.
        for (int i = 1; i <= C; ++i)
            channels[i].kind = i <= olCount              ? ChannelKind::Tributary
                               : i <= olCount + sumCount ? ChannelKind::SumTributary
                                                         : ChannelKind::Inflow;
        areaShare.assign(C + 1, 0.0);
        // A first value only; CheckSubbasinAreas replaces it by the own area's share of the whole
        // routing subbasin.
        areaShare[0] = abfrel[0][zoneIndexOfCode[tgCode]];
        if (zlCount > 0) {
            inflowNumbers.assign(zlCount + 1, 0);
            inflowModus.assign(zlCount + 1, 0);
            inflowStart.assign(m + 1, std::vector<double>(zlCount + 1, 0.0));
            inflowReaders.resize(zlCount + 1);
            inflowColumn.assign(zlCount + 1, 0);
            inflowFile.assign(zlCount + 1, std::string());
        }
        if (alCount > 0) {
            abstractionNumbers.assign(alCount + 1, 0);
            abstractions.resize(alCount + 1);
        }
        if (spCount > 0) {
            reservoirNumbers.assign(spCount + 1, 0);
            reservoirs.resize(spCount + 1);
        }
        outflow.assign(m + 1, std::vector<double>(nsub + 1, 0.0));
        channelFlow.assign(m + 1, std::vector<double>(nsub + 1, 0.0));
        exchange.assign(m + 1, 0.0);
        mixingMass.assign(m + 1, 0.0);
        decay.assign(m + 1, 1.0);
        registerRows.assign(m + 1, nullptr);
        translatedRows.assign(m + 1, nullptr);
        mainConcentrationRows.assign(m + 1, nullptr);
        floodConcentrationRows.assign(m + 1, nullptr);
        inflowRows.assign(m + 1, nullptr);
        // These pointers go into the buffers of channelFlow, so its rows must not be resized
        // later. RouteChannel uses them both as inflow and as output.
        for (int t = 0; t <= m; ++t) inflowRows[t] = channelFlow[t].data();
        slotList.reserve(memberCount + 1);
        abstractionPointers.assign(alCount + 1, nullptr);
    } catch (const KelvoError& error) {
        errorCode = error.code();
    } catch (const std::bad_alloc&) {
        if (log) *log << "FATAL: routing: memory allocation error 0 " << "[end-entry]";
        errorCode = 1;
    } catch (...) {
        errorCode = OtherFailure;
    }
    if (errorCode != 0) ready = 0;
}

RoutingSubbasin::~RoutingSubbasin() = default;

int RoutingSubbasin::BuildWQTable(int i, int code, const std::vector<int>& members, int substitutionFlag,
                                  const double values[10], double qmin, double qmax, double N)
{
    Channel& ch = channels[i];
    ch.code = code;
    // Only a sum tributary has members. For the other kinds the list stays empty, which lets
    // ChannelSlots return the single slot of a tributary.
    if (ch.kind == ChannelKind::SumTributary) {
        ch.members = members;
        slotList.reserve(members.size() + 1);
    }
    ch.par = ChannelParametersFromValues(values, qmin, qmax, N);
    // One flag serves the whole subbasin, so the value of the last call is the one that
    // Substituted sees.
    substitution = substitutionFlag;
    try {
        BuildTable(ch.table, ch.par, dt, nsub, ch.kind == ChannelKind::Inflow ? 1.0 : areaFactor);
    } catch (const WQTableFault& fault) {
        // A row above 0 names the table row whose travel time failed; otherwise the number of
        // storage elements as a whole was too large.
        if (fault.row > 0)
            Fatal("FATAL: routing: channel " + std::to_string(i) + " of subbasin " +
                      std::to_string(tgCode) + ": the travel time of row " +
                      std::to_string(fault.row) +
                      " is not finite or too long for the storage elements of its table",
                  1);
        Fatal("FATAL: routing: channel " + std::to_string(i) + " of subbasin " +
                  std::to_string(tgCode) + ": too many storage elements for its travel times",
              1);
    }
    return ch.table.storageElements;
}

// The leading :: reaches the free function, which this member of the same name hides.
int RoutingSubbasin::GetTableRow(int i, double q) const { return ::GetTableRow(channels[i].par, dt, q); }

// Starting from the caller's maximum lets one value be carried through several subbasins.
int RoutingSubbasin::GetMaxStorageElements(int currentMaximum) const
{
    for (int i = 1; i <= ChannelCount(); ++i)
        currentMaximum = std::max(currentMaximum, channels[i].table.storageElements);
    return currentMaximum;
}

// Inflows are numbered apart from subbasins, so they sit behind the subbasin slots: with 12
// subbasins, inflow 3 has slot 15. For a sum tributary this is the slot of its own code, which
// also receives the mixed flow.
int RoutingSubbasin::SlotOfChannel(int i) const
{
    const Channel& ch = channels[i];
    return ch.kind == ChannelKind::Inflow ? subbasinCount + ch.code : zoneIndexOfCode[ch.code];
}

// Lists the members first and the channel's own slot last. Not meant for inflows, whose code is no
// subbasin code and would pick a wrong entry of zoneIndexOfCode.
void RoutingSubbasin::ChannelSlots(int i, std::vector<int>& slots) const
{
    slots.clear();
    for (int code : channels[i].members) slots.push_back(zoneIndexOfCode[code]);
    slots.push_back(zoneIndexOfCode[channels[i].code]);
}

// Sums own and upstream areas and stores the sum back in the shared a[T]. Subbasins upstream
// therefore have to be checked before those downstream, and a second call would add the upstream
// areas again. With an own area of 0.2, tributaries of 0.3 and 0.5 and areaFactor 1, S is 1 and
// the shares are 0.2, 0.3 and 0.5; a catchment of 500 km2 then gives A = 500 km2.
void RoutingSubbasin::CheckSubbasinAreas()
{
    double* a = abfrel[0];
    double* w = abfrel[1];
    const int T = zoneIndexOfCode[tgCode];
    std::vector<double> f(ChannelCount() + 1, 0.0);
    f[0] = a[T];
    double S = f[0];
    for (int i = 1; i <= olCount + sumCount; ++i) {
        const int index = zoneIndexOfCode[channels[i].code];
        if (channels[i].kind == ChannelKind::Tributary) {
            // A tributary whose slot is the outlet's own is already counted in f[0]; it gets 0 so
            // that its area does not enter S twice.
            f[i] = index == T ? 0.0 : a[index];
        } else {
            f[i] = a[index];
            for (int code : channels[i].members) f[i] += a[zoneIndexOfCode[code]];
        }
        S += f[i];
    }
    // Only subbasin channels get a share. Inflows keep 0 here, since AddChannelOutflow weights
    // them by their own AE.
    for (int i = 0; i <= olCount + sumCount; ++i) areaShare[i] = f[i] / S * areaFactor;
    a[T] = S;
    w[T] = areaFactor;
    const bool given = givenArea > 0.0;
    // Without the catchment's area the area of the description stays; one not given has no value.
    if (!(a[0] > 0.0)) {
        if (given) return;
        Fatal("FATAL: A of routing subbasin " + std::to_string(tgCode) + ": " + LogNumber(givenArea) +
                  " is not above 0, and the zone grid gives no area to take",
              41);
    }
    const double A = a[0] * S;
    if (!given) {
        *log << "WARNING: A of routing subbasin " << tgCode << ": " << givenArea
             << " is not above 0; the area on the zone grid, " << A << " km2, is taken" << "[end-entry]";
    } else if (tgArea < A - 0.001 || tgArea > A + 0.001) {
        *log << "INFO: Basin " << tgCode << ": area in contr.file: " << tgArea << " km2 <-> zone-grid " << A
             << " km2 (adjusted to the latter)" << "[end-entry]";
    } else {
        // A difference of up to 0.001 km2 counts as equal: the given area stays and the
        // abstractions need no scaling.
        return;
    }
    // The abstractions hold their amounts in mm per step over the area taken so far.
    for (int k = 1; k <= alCount; ++k) {
        Abstraction* element = abstractions[k].get();
        if (!element) continue;
        // The volume has to stay the same when the area changes: 2 mm over 50 km2 becomes 1 mm
        // over 100 km2. This needs the old tgArea, which is why tgArea is replaced only after the
        // loop.
        element->minimumDischarge *= tgArea / A;
        element->maximumAbstraction *= tgArea / A;
        element->area = A;
    }
    tgArea = A;
}

// The number in the file name is the slot for subbasin channels but the code for inflows, while
// the heading inside names codes in both cases.
void RoutingSubbasin::WriteWQTables()
{
    for (int i = 1; i <= ChannelCount(); ++i) {
        const Channel& ch = channels[i];
        char name[64];
        if (ch.kind == ChannelKind::Inflow)
            std::snprintf(name, sizeof name, "wq_tabZL.%.3d", ch.code);
        else
            std::snprintf(name, sizeof name, "wq_table.%.3d", zoneIndexOfCode[ch.code]);
        std::FILE* file = std::fopen(name, "w");
        if (!file) {
            *log << "FATAL: error opening file " << name << " (check user rights or disk space)"
                 << "[end-entry]";
            // A file that cannot be opened costs only its own table; the loop goes on with the
            // next channel.
            continue;
        }
        switch (ch.kind) {
        case ChannelKind::Tributary:
            std::fprintf(file,
                         "waterlevel-discharge-table for the channel of subbasin %d to the outlet of subbasin %d\n",
                         ch.code, tgCode);
            break;
        case ChannelKind::Inflow:
            std::fprintf(file,
                         "waterlevel-discharge-table for the channel of inflow %d to the outlet of subbasin %d\n",
                         ch.code, tgCode);
            break;
        case ChannelKind::SumTributary: {
            std::fprintf(file, "waterlevel-discharge-table for the channel of subbasins %d", ch.code);
            // The last member is set apart for the "and": code 4 with members 7 and 9 gives
            // "subbasins 4, 7 and 9".
            const int count = static_cast<int>(ch.members.size());
            for (int k = 0; k + 1 < count; ++k) std::fprintf(file, ", %d", ch.members[k]);
            std::fprintf(file, " and %d to the outlet of subbasin %d\n",
                         count > 0 ? ch.members[count - 1] : ch.code, tgCode);
            break;
        }
        }
        WriteTableBody(file, ch.table, ch.par, nsub);
        std::fclose(file);
    }
}

// Leaves observed untouched when it returns false. MixSumTributary relies on this: it passes in
// the simulated flow and uses whatever comes back. Inflow slots, which lie above subbasinCount,
// are not substituted.
bool RoutingSubbasin::Substituted(int s, double& observed) const
{
    if (substitution != 1 || s > subbasinCount || !observedColumns || !observedWindow) return false;
    const int c = observedColumns[s];
    // A column number of 0 or less means that the slot has no observations. The negated comparison
    // also turns down a NaN.
    if (c <= 0 || !(observedWindow[10][c] > nodata)) return false;
    observed = observedWindow[10][c];
    return true;
}

// Keeps the caller's pointers, so the arrays have to outlive this object's use of them, and hangs
// its own storage rows into the shared flow table. DeleteModule takes those rows out again.
void RoutingSubbasin::AllocateFlowArrays(double** runoffArrays, double*** subIntervalRunoff,
                                         double*** flowTable, double** window, const int* columns)
{
    runoff = runoffArrays;
    subRunoff = subIntervalRunoff;
    flow = flowTable;
    observedWindow = window;
    observedColumns = columns;
    const int m = tracerCount;
    // The start value of an inflow is in m3/s, while runoff holds mm over the area AE of the
    // inflow's channel.
    for (int k = 1; k <= zlCount; ++k)
        runoff[0][subbasinCount + inflowNumbers[k]] = CubicMetersToMillimeters(
            inflowStart[0][k], channels[olCount + sumCount + k].par.AE, dt);

    int longestBlock = 0;
    try {
        std::vector<int> slots;
        for (int i = 1; i <= ChannelCount(); ++i) {
            WQTable& table = channels[i].table;
            const int E = table.storageElements;
            table.Cmain.assign(static_cast<size_t>(m + 1) * (table.SubChannels() + 2) * (nsub + 2), 0.0);
            table.Cflood.assign(table.Cmain.size(), 0.0);
            // One scratch buffer serves the channels in turn, so it is sized for the longest block
            // among them.
            longestBlock = std::max(longestBlock, nsub + table.largestDelta);
            if (channels[i].kind == ChannelKind::Inflow)
                slots.assign(1, SlotOfChannel(i));
            else
                ChannelSlots(i, slots);
            for (int s : slots) {
                double observed = 0.0;
                const bool substituted = Substituted(s, observed);
                for (int t = 0; t <= m; ++t) {
                    const double value = t == 0 && substituted ? observed : runoff[t][s];
                    // The registers start full of the current flow, as if it had been steady
                    // before. Index 0 is not a position of the register.
                    std::vector<double> elements(static_cast<size_t>(E) + nsub + 1, value);
                    elements[0] = 0.0;
                    ownedFlow.push_back(std::move(elements));
                    ownedSlots.emplace_back(t, s);
                    // The pointer stays valid while ownedFlow grows, because moving a vector keeps
                    // its heap buffer.
                    flow[t][s] = ownedFlow.back().data();
                }
            }
        }
        resampleScratch.assign(static_cast<size_t>(m + 1) * std::max(1, longestBlock), 0.0);
    } catch (const std::bad_alloc&) {
        Fatal("FATAL: error allocating memory for flow-arrays", 1);
    }
}

// Sets up the state that a steady flow q would leave, so that the first step starts without a
// jump. It reads runoff and the tables, hence it comes after AllocateFlowArrays.
void RoutingSubbasin::InitFlowStates()
{
    for (int i = 1; i <= ChannelCount(); ++i) {
        WQTable& table = channels[i].table;
        const double q = runoff[0][SlotOfChannel(i)];
        const int r = GetTableRow(i, q);
        const int blockLength = nsub + table.largestDelta;
        for (int j = 1; j <= table.SubChannels(); ++j) {
            double* main = table.MainOut(j, nsub);
            double* flood = table.FloodOut(j, nsub);
            std::fill(main + 1, main + nsub + 1, q);
            // The whole start flow is put into the main channel, in line with the flood-plain
            // share of 0 set below.
            std::fill(flood + 1, flood + nsub + 1, 0.0);
            for (int t = 1; t <= tracerCount; ++t) {
                const double c = runoff[t][SlotOfChannel(i)];
                std::fill_n(table.MainConcentration(t, j, nsub) + 1, nsub, c);
                std::fill_n(table.FloodConcentration(t, j, nsub) + 1, nsub, c);
            }
            table.qvzuq[j] = 0.0;
            // This is the position where TranslateSubChannel would have left endIndex for the same
            // travel time. With nsub = 4, blockLength = 10, j = 2 and delta = 3 it is 17; the
            // transit water begins at 15, so 3 values count as stored and nothing is re-sampled
            // unless the travel time changes.
            table.endIndex[j] = nsub + (j - 1) * blockLength + table.delta[r];
        }
    }
}

// RouteTimeStep irrigates only when these arrays and the records of SetIrrigationRecord are set.
// It tests available and served but not owed, so owed has to be given together with them.
void RoutingSubbasin::SetIrrigationArrays(double** available, double** availableFromReservoirs, char* served,
                                          double* owed)
{
    maxirrig = available;
    maxirrigFromReservoirs = availableFromReservoirs;
    irrigationServed = served;
    irrigationOwed = owed;
}

void RoutingSubbasin::SetIrrigationRecord(ZoneRecord* records) { irrigationRecords = records; }

// A null table switches infiltration off for this subbasin. Otherwise runoff must be set already,
// because the entries are filled from it at once.
void RoutingSubbasin::InitRiverflowTable(RiverflowTableEntry* table, int objectNumber)
{
    riverflowTable = table;
    riverflowObject = objectNumber;
    if (!table) return;
    for (int i = 1; i <= olCount + sumCount; ++i) {
        ChannelSlots(i, slotList);
        for (int s : slotList) {
            table[s].channel_index = i;
            table[s].tg_index = objectNumber;
        }
    }
    FillRiverflowEntries();
}

// Has to run between two routing steps: it resets the infiltrated amounts, which
// SubtractInfiltration has converted from m3/s to mm in place. Without the reset the next step
// would convert and subtract them again.
void RoutingSubbasin::UpdateRiverflowTable()
{
    if (riverflowTable) FillRiverflowEntries();
}

void RoutingSubbasin::FillRiverflowEntries()
{
    // The entry is filled for water and at most nine tracers; further ones are left out of the
    // table.
    const int carried = std::min(tracerCount, 9);
    for (int i = 1; i <= olCount + sumCount; ++i) {
        const Channel& ch = channels[i];
        ChannelSlots(i, slotList);
        for (int s : slotList) {
            RiverflowTableEntry& e = riverflowTable[s];
            // The area of the cells whose depth the flow is (the description's AE may differ
            // from it): the water the cells infiltrate is taken from the flow over that area.
            e.area = SlotArea(s);
            e.infiltrated = 0.0;
            e.spare = 0.0;
            for (int t = 0; t <= carried; ++t) e.flow_mm[t] = runoff[t][s];
            e.flowm3s = MillimetersToCubicMeters(e.flow_mm[0], e.area, dt);
            e.speed = ch.table.v[GetTableRow(i, runoff[0][s])];
        }
    }
}

// The served flag keeps a slot from being charged twice in a step. RouteTimeStep sets these flags
// but does not clear them, so they have to be cleared before the next step.
void RoutingSubbasin::ServeIrrigation(int s)
{
    if (irrigationServed[s]) return;
    irrigationServed[s] = 1;
    double*** S = subRunoff;
    // The allowance is the flow before the withdrawal below, so this copy has to come first.
    for (int t = 0; t <= tracerCount; ++t) maxirrig[t][s] = S[t][1][s];
    // The cells received the demand already: what the flow cannot give now stays owed. The
    // next step's allowance is this step's flow, so what is owed never exceeds the largest flow.
    const double want = std::max(0.0, irrigationRecords[s].sx) + irrigationOwed[s];
    // WithdrawFromSubIntervals returns what it could take. With a demand of 1.5 mm, 0.5 mm still
    // owed and only 1.2 mm in the river, want is 2.0 and 0.8 mm stays owed.
    irrigationOwed[s] = want - WithdrawFromSubIntervals(S[0], s, nsub, want);
}

// abfrel[0][0] is the catchment's area in km2 and the quotient is the slot's weighted share of it:
// 500 km2 with 0.3 and a weight of 1 gives 150 km2.
double RoutingSubbasin::SlotArea(int s) const { return abfrel[0][0] * abfrel[0][s] / abfrel[1][s]; }

void RoutingSubbasin::SubtractInfiltration(int s)
{
    RiverflowTableEntry& e = riverflowTable[s];
    e.infiltrated = CubicMetersToMillimeters(e.infiltrated, e.area, dt);
    // The full depth comes off every sub-interval, not a part of 1/nsub: the values are mm per
    // step, so their mean falls by exactly this amount.
    for (int k = 1; k <= nsub; ++k) subRunoff[0][k][s] -= e.infiltrated;
}

// Mixes the flows of several subbasins into slot M, weighted by area, and hands back the sum of
// the weights so that AddChannelOutflow can turn the mean depth into a contribution again. Weights
// 2 and 1 with depths 3 and 6 give 12 / 3 = 4 mm.
void RoutingSubbasin::MixSumTributary(int i, int M, double& weightSum)
{
    double*** S = subRunoff;
    const double* a = abfrel[0];
    const double* w = abfrel[1];
    ChannelSlots(i, slotList);
    weightSum = 0.0;
    for (int s : slotList) weightSum += a[s] / w[s];
    for (int k = 1; k <= nsub; ++k) {
        double water = 0.0;
        for (int t = 1; t <= tracerCount; ++t) mixingMass[t] = 0.0;
        for (int s : slotList) {
            double q = S[0][k][s];
            // The return value is not needed: q keeps the simulated flow unless an observed one
            // replaces it.
            Substituted(s, q);
            const double part = a[s] / w[s] * q;
            water += part;
            for (int t = 1; t <= tracerCount; ++t) mixingMass[t] += part * S[t][k][s];
        }
        // M is itself one of the slots summed above, so it may be overwritten only once the sums
        // of this sub-interval are complete.
        S[0][k][M] = water / weightSum;
        for (int t = 1; t <= tracerCount; ++t) S[t][k][M] = water != 0.0 ? mixingMass[t] / water : 0.0;
    }
}

// Sends channelFlow through the sub-channels in series. Each pass writes its result back into
// channelFlow, which is then the inflow of the next sub-channel, so P0 shows the current inflow in
// each pass.
void RoutingSubbasin::RouteChannel(int i, int M)
{
    Channel& ch = channels[i];
    WQTable& table = ch.table;
    const int m = tracerCount;
    const int blockLength = nsub + table.largestDelta;
    for (int t = 0; t <= m; ++t) registerRows[t] = flow[t][M];
    const double* P0 = channelFlow[0].data();
    // The descending order matters for the register: a block's tail of nsub positions is the start
    // of the block of j + 1. That start holds water which the previous pass has already handed to
    // its storages, so it may be overwritten now.
    for (int j = table.SubChannels(); j >= 1; --j) {
        const int base = blockLength * (j - 1);
        // The largest sub-interval value picks one table row, so a single travel time holds for
        // the whole step.
        const int d = table.delta[GetTableRow(i, MaxOfSubIntervals(P0, nsub))];
        for (int t = 1; t <= m; ++t) decay[t] = DecayOverTravelTime(d, dt, nsub, tracers[t].half_time);
        TranslateSubChannel({registerRows.data(), base, blockLength, table.endIndex[j]}, inflowRows.data(), m,
                            nsub, d, decay.data(), resampleScratch.data());
        // Shifted by base, index 1..nsub reads the water leaving this sub-channel. It has to be
        // used before the next pass, which may overwrite it.
        for (int t = 0; t <= m; ++t) translatedRows[t] = registerRows[t] + base;
        for (int t = 1; t <= m; ++t) {
            mainConcentrationRows[t] = table.MainConcentration(t, j, nsub);
            floodConcentrationRows[t] = table.FloodConcentration(t, j, nsub);
        }
        // The share follows the water after its translation, not the inflow that set the travel
        // time.
        const double share = table.share[GetTableRow(i, MaxOfSubIntervals(translatedRows[0], nsub))];
        const SubChannelStorages storages{table.MainOut(j, nsub), table.FloodOut(j, nsub),
                                          mainConcentrationRows.data(), floodConcentrationRows.data()};
        StoreSubChannel(translatedRows.data(), storages, inflowRows.data(), m, nsub, share, ch.par.kh, ch.par.kv);
        table.qvzuq[j] = share;
    }
}

// Converts the channel's depth to one over the routing subbasin and adds it. For both subbasin
// kinds the factor amounts to areaFactor * weight / a[T]. For an inflow the areas count: 5 mm over
// AE = 20 km2 add 1 mm to 100 km2 when areaFactor is 1.
void RoutingSubbasin::AddChannelOutflow(int i, double weightSum)
{
    const Channel& ch = channels[i];
    const int T = zoneIndexOfCode[tgCode];
    double factor = 0.0;
    switch (ch.kind) {
    case ChannelKind::Inflow: factor = ch.par.AE / tgArea * areaFactor; break;
    case ChannelKind::Tributary: factor = areaShare[i] / abfrel[1][zoneIndexOfCode[ch.code]]; break;
    case ChannelKind::SumTributary: factor = areaFactor / abfrel[0][T] * weightSum; break;
    }
    for (int k = 1; k <= nsub; ++k) {
        const double V = channelFlow[0][k] * factor;
        for (int t = 1; t <= tracerCount; ++t)
            outflow[t][k] = MixConcentration(outflow[t][k], channelFlow[t][k], outflow[0][k], V);
        // The water is added after the tracers, because the mixing above needs the volume from
        // before this channel.
        outflow[0][k] += V;
    }
}

// Turns the sub-intervals into step values: the mean for water, and for tracers a mean weighted by
// water. Flows 1 and 3 with concentrations 4 and 8 give 2 mm and (4 + 24) / 4 = 7. Without a
// positive total flow the concentrations become 0.
void RoutingSubbasin::FinishOutflow(int T)
{
    double Q = 0.0;
    for (int k = 1; k <= nsub; ++k) Q += outflow[0][k];
    for (int t = 0; t <= tracerCount; ++t) {
        for (int k = 1; k <= nsub; ++k) subRunoff[t][k][T] = outflow[t][k];
        if (t == 0) continue;
        double mean = 0.0;
        if (Q > 0.0)
            for (int k = 1; k <= nsub; ++k) mean += outflow[0][k] / Q * outflow[t][k];
        outflow[t][0] = mean;
        runoff[t][T] = mean;
    }
    runoff[0][T] = Q / nsub;
    outflow[0][0] = runoff[0][T];
}

// Serves the outlet's own subbasin after FinishOutflow, since it takes from the finished flow.
// Demand is in mm over the subbasin's own area rel, flow in mm over the whole: with rel = 0.2, a =
// 1 and areaFactor = 1, a demand of 5 mm takes 1 mm from the flow.
void RoutingSubbasin::IrrigateAtOutlet(int T)
{
    if (irrigationServed[T]) return;
    irrigationServed[T] = 1;
    const double a = abfrel[0][T];
    const ZoneRecord& record = irrigationRecords[T];
    for (int t = 1; t <= tracerCount; ++t) maxirrig[t][T] = runoff[t][T];
    // A subbasin without area has nothing to irrigate and nothing is taken for it.
    if (!(record.rel > 0.0) || !(a > 0.0)) {
        maxirrig[0][T] = 0.0;
        return;
    }
    // mm over subbasin T <-> the unit of the routing subbasin's flow.
    maxirrig[0][T] = a / record.rel * runoff[0][T] / areaFactor;
    const double want = record.rel / a * (std::max(0.0, record.sx) + irrigationOwed[T]) * areaFactor;
    const double taken = WithdrawFromSubIntervals(subRunoff[0], T, nsub, want);
    if (taken < want) {
        // When the river could not give everything, the mean is formed again from what remains in
        // the sub-intervals; want would subtract too much.
        double left = 0.0;
        for (int k = 1; k <= nsub; ++k) left += subRunoff[0][k][T];
        runoff[0][T] = left / nsub;
    } else {
        runoff[0][T] = std::max(0.0, runoff[0][T] - want);
    }
    // The rest goes back to mm over the subbasin's own area, the unit in which sx is read in the
    // next step.
    irrigationOwed[T] = taken < want ? a / record.rel * (want - taken) / areaFactor : 0.0;
}

// The factor from mm over the subbasin's own area to the unit of the flow. Returning 1 without
// records or area keeps the divisions in PassReservoirs defined.
double RoutingSubbasin::IrrigationToFlow(int T) const
{
    if (!irrigationRecords) return 1.0;
    const double a = abfrel[0][T];
    const double rel = irrigationRecords[T].rel;
    return rel > 0.0 && a > 0.0 ? rel / a * areaFactor : 1.0;
}

double RoutingSubbasin::ReservoirIrrigationVolume(int T) const
{
    // Flow depths refer to tgArea / areaFactor, so conversions at the outlet use this area. 1 mm
    // over 100 km2 gives 100000 m3 whatever the step length, as dt cancels out.
    const double area = tgArea / areaFactor;
    return 60.0 * dt * MillimetersToCubicMeters(maxirrigFromReservoirs[0][T] * IrrigationToFlow(T), area, dt);
}

// Writes m3/s into a slot where other slots hold mm. RouteTimeStep converts it to mm over AE when
// the channel of an inflow with modus 3 takes it up.
void RoutingSubbasin::FillInflowSlot(int v, int T)
{
    for (int k = 1; k <= nsub; ++k) {
        subRunoff[0][k][v] = exchange[0];
        for (int t = 1; t <= tracerCount; ++t) subRunoff[t][k][v] = runoff[t][T];
    }
    runoff[0][v] = exchange[0];
}

void RoutingSubbasin::TakeFromTheSubIntervals(double X, int T)
{
    // X is at most the step's mean: each sub-interval gives its share of it, so none turns
    // negative where the flow is uneven within the step. Water given (X below 0) or a step
    // without flow changes every sub-interval alike.
    const double mean = runoff[0][T];
    if (X > 0.0 && mean > 0.0) {
        // For a mean of 4 and X = 1 the factor is 0.75: sub-intervals of 2 and 6 become 1.5 and
        // 4.5, with the new mean 3.
        const double kept = std::max(0.0, 1.0 - X / mean);
        for (int s = 1; s <= nsub; ++s) subRunoff[0][s][T] *= kept;
    } else {
        for (int s = 1; s <= nsub; ++s) subRunoff[0][s][T] -= X;
    }
    runoff[0][T] = mean - X;
}

// Lets the abstractions take water one after the other. Each may lower availableWater, so their
// order is their priority. With a reservoir at the outlet the limit is its stored water, otherwise
// the flow of the step.
void RoutingSubbasin::Abstract(int T, bool irrigation, long year, long month, long day, long hour)
{
    const double area = tgArea / areaFactor;
    const double G = irrigation ? ReservoirIrrigationVolume(T) : 0.0;
    // The last reservoir is the one at the outlet; irrigation and abstractions draw on it alone.
    Reservoir* outlet = spCount > 0 ? reservoirs[spCount].get() : nullptr;
    // A lake holds what its cells hold now (they rained, evaporated and exchanged with the
    // ground since the last step); the irrigation water is promised already, and the
    // abstractions share what is left, never less than nothing.
    double stored = 0.0;
    if (outlet && outlet->IsLake()) {
        double lake[10];
        outlet->SumLakeCellVolume(lake);
        stored = lake[0];
    } else if (outlet) {
        stored = outlet->storedVolume;
    }
    availableWater = outlet ? CubicMetersToMillimeters(std::max(0.0, stored - G) / dt / 60.0, area, dt)
                            : runoff[0][T];
    for (int k = 1; k <= alCount; ++k) {
        Abstraction& element = *abstractions[k];
        // Modus 8 takes its amount from the reservoir's own computation and is handled in
        // PassReservoirs.
        if (element.modus == 8) continue;
        const double X = element.ComputeAbstraction(runoff, abstractionSum, availableWater, year,
                                                    month, day, hour);
        exchange[0] = MillimetersToCubicMeters(X, area, dt);
        for (int t = 1; t <= tracerCount; ++t)
            exchange[t] = outlet ? outlet->concentrations[t] : runoff[t][T];
        if (month >= 1) element.BufferOutputRow(year, month, day, hour, exchange.data());
        // With a reservoir the flow stays as it is: the amount is in abstractionSum, which
        // PassReservoirs hands to the outlet reservoir as a volume.
        if (!outlet) TakeFromTheSubIntervals(X, T);
        if (element.modus == 3 || element.modus == 6)
            FillInflowSlot(subbasinCount + element.abstractionNumber, T);
    }
}

// Passes the flow through the reservoirs in series: each one's outflow replaces the flow at T and
// so becomes the inflow of the next.
void RoutingSubbasin::PassReservoirs(int T, long year, long month, long day, long hour)
{
    const double area = tgArea / areaFactor;
    for (int k = 1; k <= alCount; ++k) abstractionPointers[k] = abstractions[k].get();
    for (int j = 1; j <= spCount; ++j) {
        Reservoir& element = *reservoirs[j];
        const bool outlet = j == spCount;
        exchange[0] = MillimetersToCubicMeters(runoff[0][T], area, dt);
        double irrigationVolume = 0.0, abstractionVolume = 0.0;
        if (outlet && month >= 1) {
            if (irrigationRecords && maxirrigFromReservoirs) irrigationVolume = ReservoirIrrigationVolume(T);
            abstractionVolume = 60.0 * dt * MillimetersToCubicMeters(abstractionSum, area, dt);
        }
        element.ComputeTimeStep(flow, runoff, exchange.data(), abstractionPointers.data(), alCount, dt,
                                irrigationVolume, abstractionVolume, year, month, day, hour);
        // The cells received their irrigation before the routing step: what the reservoir could
        // not give is owed by the subbasin's river and taken from its next flows.
        if (element.Shortfall() > 0.0 && irrigationRecords && irrigationOwed)
            irrigationOwed[T] += CubicMetersToMillimeters(element.Shortfall() / 60.0 / dt, area, dt) / IrrigationToFlow(T);
        for (int k = 1; k <= alCount; ++k) {
            Abstraction& abstraction = *abstractions[k];
            if (abstraction.modus != 8) continue;
            // The element keeps its abstraction in m3/s, the unit that the inflow slot expects, so
            // no conversion is made.
            exchange[0] = abstraction.abstraction;
            for (int t = 1; t <= tracerCount; ++t) exchange[t] = element.concentrations[t];
            FillInflowSlot(subbasinCount + abstraction.abstractionNumber, T);
            if (year >= 1) abstraction.BufferOutputRow(year, month, day, hour, exchange.data());
        }
        // The reservoir gives one outflow for the step, so the sub-intervals below all get the
        // same value and the pattern within the step is gone.
        runoff[0][T] = CubicMetersToMillimeters(element.outflow, area, dt);
        for (int t = 1; t <= tracerCount; ++t) runoff[t][T] = element.concentrations[t];
        for (int t = 0; t <= tracerCount; ++t)
            for (int k = 1; k <= nsub; ++k) subRunoff[t][k][T] = runoff[t][T];
        if (month >= 1) {
            if (outlet && maxirrigFromReservoirs) {
                // The stored volume is given in mm over the subbasin's own area, the unit that
                // ReservoirIrrigationVolume turns back into m3.
                maxirrigFromReservoirs[0][T] =
                    CubicMetersToMillimeters(element.storedVolume / 60.0 / dt, area, dt) / IrrigationToFlow(T);
                for (int t = 1; t <= tracerCount; ++t)
                    maxirrigFromReservoirs[t][T] = element.concentrations[t];
            }
            element.BufferOutputRow(year, month, day, hour);
        }
    }
}

// An inflow's number could equal a subbasin code by chance, so inflows are ruled out before the
// lookup. A code without an entry counts as not connected.
bool RoutingSubbasin::DrainsThroughConnection(const Channel& ch) const
{
    if (!connectionMap || ch.kind == ChannelKind::Inflow) return false;
    const auto entry = connectionMap->find(ch.code);
    return entry != connectionMap->end() && entry->second;
}

// Runs one step. The order is binding: withdrawals reduce the upstream slots before the channels
// read them, and the outlet slot T is read for the own runoff before FinishOutflow overwrites it
// with the total outflow. With month below 1, irrigation and infiltration are left out.
void RoutingSubbasin::RouteTimeStep(long year, long month, long day, long hour)
{
    const int m = tracerCount;
    const int T = zoneIndexOfCode[tgCode];
    double*** S = subRunoff;
    const bool irrigation = irrigationRecords && maxirrig && irrigationServed && month >= 1;
    const bool infiltration = riverflowTable && month >= 1;

    if (irrigation)
        for (int i = 1; i <= olCount + sumCount; ++i) {
            ChannelSlots(i, slotList);
            for (int s : slotList) ServeIrrigation(s);
        }

    for (int k = 1; k <= nsub; ++k) {
        // The own area enters without routing, scaled by its share: 10 mm with a share of 0.2
        // count as 2 mm at the outlet.
        outflow[0][k] = areaShare[0] * S[0][k][T];
        for (int t = 1; t <= m; ++t) outflow[t][k] = S[t][k][T];
    }

    for (int i = 1; i <= ChannelCount(); ++i) {
        const Channel& ch = channels[i];
        const int M = SlotOfChannel(i);
        double weightSum = 0.0;
        if (infiltration && ch.kind != ChannelKind::Inflow) {
            ChannelSlots(i, slotList);
            // Comes before the mixing, which would otherwise still contain the infiltrated water
            // of the members.
            for (int s : slotList) SubtractInfiltration(s);
        }
        if (ch.kind == ChannelKind::SumTributary) MixSumTributary(i, M, weightSum);
        if (ch.kind == ChannelKind::Inflow && inflowModus[i - olCount - sumCount] == 3) {
            // Converts m3/s to mm in the slot itself, so the slot has to be filled with m3/s again
            // before the next step; a second conversion of the same value would shrink or blow it
            // up.
            for (int k = 1; k <= nsub; ++k) S[0][k][M] = CubicMetersToMillimeters(S[0][k][M], ch.par.AE, dt);
            for (int t = 0; t <= m; ++t) runoff[t][M] = S[t][1][M];
        }
        // Works on a copy, because RouteChannel overwrites channelFlow and the slots must keep the
        // unrouted flow.
        for (int t = 0; t <= m; ++t)
            for (int k = 1; k <= nsub; ++k) channelFlow[t][k] = S[t][k][M];
        double observed = 0.0;
        // Only plain tributaries are replaced here; a sum tributary had the observed flows put in
        // member by member while mixing.
        if (ch.kind == ChannelKind::Tributary && Substituted(M, observed))
            std::fill(channelFlow[0].begin() + 1, channelFlow[0].end(), observed);
        if (DrainsThroughConnection(ch)) {
            // The lake at the channel's start drains through its own hydraulic channel.
            for (int t = 0; t <= m; ++t)
                for (int k = 1; k <= nsub; ++k) flow[t][M][k] = S[t][k][M];
        } else {
            RouteChannel(i, M);
        }
        // For a channel drained through a connection, channelFlow is still the unrouted copy and
        // is added as it is.
        AddChannelOutflow(i, weightSum);
    }

    FinishOutflow(T);
    if (irrigation) IrrigateAtOutlet(T);
    // Cleared before the abstractions add to it; PassReservoirs reads the sum of this step only.
    abstractionSum = 0.0;
    if (alCount > 0) Abstract(T, irrigation, year, month, day, hour);
    if (spCount > 0) PassReservoirs(T, year, month, day, hour);
}

void RoutingSubbasin::DeleteModule()
{
    if (log) {
        *log << " free memory TG " << tgCode;
        for (int i = 1; i <= ChannelCount(); ++i) {
            const Channel& ch = channels[i];
            if (ch.kind == ChannelKind::Inflow) {
                *log << ", (only ZL's)";
                continue;
            }
            *log << ", OL " << i << " (Subb. " << ch.code;
            for (int code : ch.members) *log << ", " << code;
            *log << ")";
        }
        if (zlCount > 0) {
            *log << ", --> ZLs...";
            for (int k = 1; k <= zlCount; ++k) *log << " " << inflowNumbers[k] << ",";
        }
        if (alCount > 0) {
            *log << ", --> ALs...";
            for (int k = 1; k <= alCount; ++k) {
                // Writes out the rows still held in the buffer before the element goes.
                if (abstractions[k]) abstractions[k]->FlushToDisk(1);
                *log << " " << abstractionNumbers[k] << ",";
            }
        }
        if (spCount > 0) {
            *log << ", --> SPs...";
            for (int k = 1; k <= spCount; ++k) {
                if (reservoirs[k]) reservoirs[k]->FlushToDisk(1);
                *log << " " << k << " ";
            }
        }
        *log << " Rest...";
    }
    // The flow table is shared and outlives the rows, so its entries are set to null before the
    // memory they point to is freed.
    if (flow)
        for (const auto& [t, s] : ownedSlots) flow[t][s] = nullptr;
    ownedFlow.clear();
    ownedSlots.clear();
    ModelObject::DeleteModule();
    if (log) *log << " ok" << "[end-entry]";
}
