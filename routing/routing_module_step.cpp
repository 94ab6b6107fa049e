// The routing module at start-up (links, connection check, initial routing), in each step and
// at its release.
#include <algorithm>
#include <cmath>

#include "framework/diagnostics_log.h"
#include "framework/kelvo_error.h"
#include "framework/riverflow_table.h"
#include "framework/statistic_registry.h"
#include "routing/routing_module.h"

// Carries the routing from the linking of its inputs through start-up and the steps to its
// release. Rows of inputRows are the shared state: runoff fills slots 1..n, inflows follow, the
// rows are copied into the sub-intervals, and routing leaves the routed discharge in the outlets'
// slots. ConnectAndInitialize therefore needs the runoff link set before it, and RunTimeStep
// refills the slots before routing. The routed values then feed the irrigation demand, the
// comparison with observed discharge and the statistics. Process 0 does the routing, the others
// join only in the lake-cell exchange.
void RoutingModule::SetQgLink(double** runoff)
{
    if (!active) return;
    if (!runoff)
        Fatal("FATAL: No valid discharges for discharge routing!\nYou have to run the model including at least "
              "precipitation interpolation and soil model\nif discharges are wished.",
              43);
    // Only the pointer is kept and it is read anew in each step, so the caller's arrays must
    // outlive the routing.
    runoffLink = runoff;
}

// Gives each sub-interval the step's full value, not a share of it: the rows are depths per step.
// Slot 0 is left alone, and the copied range 1..n+Z covers runoff and inflows.
void RoutingModule::CopyInputIntoSubIntervals()
{
    const int last = n + totalInflows;
    for (int t = 0; t <= m; ++t)
        for (int s = 1; s <= subIntervals; ++s) std::copy(inputRows[t] + 1, inputRows[t] + last + 1, subIntervals_[t][s] + 1);
}

void RoutingModule::ConnectAndInitialize()
{
    if (!active) return;
    for (int t = 0; t <= m; ++t) {
        for (int k = 1; k <= n; ++k) inputRows[t][k] = runoffLink ? runoffLink[t][k] : 0.0;
        std::fill(inputRows[t] + n + 1, inputRows[t] + n + totalInflows + 1, 0.0);
    }
    // The arrays go to the routing subbasins first; connections, flow states and the initial
    // routing build on them, in this order.
    for (size_t d = 1; d < subbasins.size(); ++d)
        subbasins[d]->AllocateFlowArrays(inputRows.data(), subIntervals_.data(), channels.data(),
                                         observed->Window(), observedColumns.data());
    CopyInputIntoSubIntervals();
    ConnectInternalInflows();
    for (size_t d = 1; d < subbasins.size(); ++d) subbasins[d]->InitFlowStates();
    RouteInitialDischarges();
}

void RoutingModule::ConnectionError(int code, const std::string& text) const
{
    *log << "FATAL: \n ---> Error in connecting internal abstractions with internal inflows:\n" << text
         << "[end-entry]";
    throw KelvoError(code);
}

// Every internal inflow takes the water of exactly one internal abstraction of the same number
// in another routing subbasin.
void RoutingModule::ConnectInternalInflows()
{
    *log << "checking connection of internal inflows and abstractions" << "[end-entry]";
    std::vector<std::vector<char>> connected(subbasins.size());
    // One mark per abstraction, index 0 unused, so that the last loop can find internal
    // abstractions that no inflow asked for.
    for (size_t e = 1; e < subbasins.size(); ++e) connected[e].assign(subbasins[e]->alCount + 1, 0);
    const auto where = [&](size_t d) {
        return "in routing description " + std::to_string(d) + " for TG " + std::to_string(subbasins[d]->tgCode) +
               ":\n";
    };
    for (size_t d = 1; d < subbasins.size(); ++d) {
        RoutingSubbasin& receiver = *subbasins[d];
        for (int k = 1; k <= receiver.zlCount; ++k) {
            // Only modus 3 is an internal inflow; the others need no partner here.
            if (receiver.inflowModus[k] != 3) continue;
            const int z = receiver.inflowNumbers[k];
            bool found = false;
            for (size_t e = 1; e < subbasins.size(); ++e) {
                RoutingSubbasin& giver = *subbasins[e];
                for (int a = 1; a <= giver.alCount; ++a) {
                    Abstraction& element = *giver.abstractions[a];
                    if (!element.Internal() || element.abstractionNumber != z) continue;
                    if (e == d)
                        ConnectionError(301, "Abstraction AL " + std::to_string(z) + " from routing description " +
                                                 std::to_string(e) + " and inflow ZL " + std::to_string(z) +
                                                 " are both defined for the same routing-subbasin TG " +
                                                 std::to_string(giver.tgCode) + ".\nthis is not allowed\n");
                    if (found)
                        ConnectionError(300, where(e) + "Inflow " + std::to_string(z) +
                                                 " is already connected to an internal abstraction.\n"
                                                 "Each abstaction (AL-element) must be conencted to exactly one "
                                                 "internal inflow(ZL-element)\n");
                    // The search goes on after a match, since a second abstraction with the same
                    // number has to end in error 300.
                    found = true;
                    connected[e][a] = 1;
                    // Index of the subbasin at the receiver's first channel, or 0 when the
                    // receiver has no channels; channels[1] may not be read in that case.
                    const int firstTributary =
                        receiver.olCount > 0 ? zoneIndexOfCode[receiver.channels[1].code] : 0;
                    element.SetConnection(receiver.OutletIndex(), firstTributary, receiver.tgArea,
                                          receiver.areaFactor, receiver.tgArea);
                }
            }
            if (!found)
                ConnectionError(302, where(d) + "Internal Inflow ZL " + std::to_string(z) +
                                         " has no conenction to an internal abstraction.\nthis is not allowed\n");
        }
    }
    // The reverse check: the loop above starts from the inflows and would pass over an abstraction
    // whose number no inflow carries.
    for (size_t e = 1; e < subbasins.size(); ++e)
        for (int a = 1; a <= subbasins[e]->alCount; ++a) {
            const Abstraction& element = *subbasins[e]->abstractions[a];
            if (element.Internal() && !connected[e][a])
                ConnectionError(303, where(e) + "Internal abstraction AL " + std::to_string(element.abstractionNumber) +
                                         " is not connected to any internal inflow.\n");
        }
}

// Routes the start runoff often enough for it to pass every channel of the longest way.
void RoutingModule::RouteInitialDischarges()
{
    double S = 0.0;
    for (size_t d = 1; d < subbasins.size(); ++d) {
        double longest = 0.0;
        for (int i = 1; i <= subbasins[d]->ChannelCount(); ++i) {
            // Whole units of the table's first time count, so 1.9 adds 1; a channel without such
            // an entry adds nothing.
            const WQTable& table = subbasins[d]->channels[i].table;
            if (table.t.size() > 1) longest = std::max(longest, std::floor(table.t[1]));
        }
        S += longest;
    }
    // The longest times of all descriptions are summed, as if they lay one below the other. With 2
    // and 3, S is 5; a timeInterval of 120 minutes gives 5 / 120 * 60 = 2.5, hence 3 routings. At
    // least one is made, even for S = 0.
    initialRoutings = std::max(1, static_cast<int>(std::ceil(S / timeInterval * 60.0)));
    // With states to be read, the channels are not filled by initial routing, and the count
    // reports 0.
    if (readStates != 0) {
        initialRoutings = 0;
        return;
    }
    *log << "routing the initialization discharges (" << initialRoutings << " times)";
    const int last = n + totalInflows;
    std::vector<std::vector<double>> saved(m + 1);
    for (int r = 0; r < initialRoutings; ++r) {
        for (int t = 0; t <= m; ++t) saved[t].assign(inputRows[t], inputRows[t] + last + 1);
        CopyInputIntoSubIntervals();
        for (size_t d = 1; d < subbasins.size(); ++d) subbasins[d]->RouteTimeStep(0, 0, 0, 0);
        *log << ".";
        // Routing overwrites the outlets' slots, so the runoff is put back for the next pass. Only
        // 1..n are restored; the inflow slots keep what the pass left in them.
        for (int t = 0; t <= m; ++t) std::copy(saved[t].begin() + 1, saved[t].begin() + n + 1, inputRows[t] + 1);
    }
    *log << "[end-entry]";
}

void RoutingModule::SetIrrigationRecord(IrrigationRecord* records)
{
    if (!active) return;
    irrigationRecords = records;
    for (size_t d = 1; d < subbasins.size(); ++d) subbasins[d]->SetIrrigationRecord(records);
}

void RoutingModule::SetRiverflowTable(RiverflowTableEntry* table)
{
    if (!active) return;
    riverflowTable = table;
    for (size_t d = 1; d < subbasins.size(); ++d) subbasins[d]->InitRiverflowTable(table, static_cast<int>(d));
}

void RoutingModule::SetDischargeUnit(int unit)
{
    if (active) dischargeUnit = unit;
}

// One mm over 1 km2 is 1000 m3, and spread over timeInterval minutes this is 16.6666667 /
// timeInterval m3/s. For 100 km2, 3.6 mm and 60 minutes the result is 100 m3/s. At a routing
// outlet the division by abfrel[1][k] scales the area: a value of 0.25 makes the discharge four
// times as large.
double RoutingModule::SimulatedDischarge(int k) const
{
    const double Q = inputRows[0][k];
    if (dischargeUnit != 1) return Q;
    const double toCubicMeters = abfrel[0][0] * abfrel[0][k] * 16.6666667 / timeInterval;
    return routingTarget[2][k] > 0 ? toCubicMeters * Q / abfrel[1][k] : Q * toCubicMeters;
}

void RoutingModule::RunTimeStep(long stepHour, long stepDay, long stepMonth, long stepYear)
{
    // The lake exchange is collective: every process gathers first and returns the ponding last,
    // in the same order. The other processes must not leave before both calls, or process 0 would
    // wait for them.
    GatherLakeCells();
    if (mpiRank != 0) {
        ReturnLakePonding();
        return;
    }
    if (!active) return;
    SubModel::RunTimeStep(stepHour, stepDay, stepMonth, stepYear);
    const long y = stepYear, mo = stepMonth, d = stepDay, h = stepHour;
    if (irrigationRecords) {
        for (int t = 0; t <= m; ++t) std::fill(maxirrig[t], maxirrig[t] + n + 1, 0.0);
        std::fill(irrigationServed.begin(), irrigationServed.end(), 0);
        for (int k = 1; k <= n; ++k) {
            IrrigationRecord& r = irrigationRecords[k];
            // The sum becomes a mean, less what the reservoirs can already supply, never below 0.
            // With sx 6, RelCellSum 3 and 0.5 from reservoirs, 1.5 remains as demand on the
            // rivers.
            r.sx = r.RelCellSum > 0.0 ? r.sx / r.RelCellSum : 0.0;
            r.sx = std::max(0.0, r.sx - maxirrigFromReservoirs[0][k]);
        }
    }
    // The last step left routed discharge in the outlets' slots, so runoff is loaded again.
    // External inflows must follow before the copy, as the sub-intervals are filled from these
    // rows.
    for (int t = 0; t <= m; ++t)
        for (int k = 1; k <= n; ++k) inputRows[t][k] = runoffLink ? runoffLink[t][k] : 0.0;
    for (size_t s = 1; s < subbasins.size(); ++s) subbasins[s]->ReadExternalInflows(inputRows.data(), y, mo, d, h);
    CopyInputIntoSubIntervals();
    for (size_t s = 1; s < subbasins.size(); ++s) {
        subbasins[s]->RouteTimeStep(y, mo, d, h);
        if (riverflowTable) subbasins[s]->UpdateRiverflowTable();
    }
    if (irrigationRecords) TransferDemand();

    for (int k = 1; k <= n; ++k) simulated[k] = SimulatedDischarge(k);
    if (observed->Comparing()) {
        // The thousands of the code choose the layout of the values: kinds 2 and 4 hold one per
        // subbasin, 5 and 6 one per entry of the output list.
        const int kind = statisticCode / 1000;
        StatisticRegistryEntry* entry =
            registry && observedRegistryIndex >= 0 ? &(*registry)[observedRegistryIndex] : nullptr;
        // The value of the next step, 0 for a subbasin without observed column.
        const auto next = [&](int k) { return observedColumns[k] > 0 ? observed->Value(11, observedColumns[k]) : 0.0; };
        if (entry && entry->lastValues) {
            if (kind == 2 || kind == 4)
                for (int k = 1; k <= n; ++k) entry->lastValues[k] = next(k);
            if ((kind == 5 || kind == 6) && outputListCodes)
                for (int j = 1; j <= outputListCount; ++j) {
                    const int code = outputListCodes[j];
                    // The range check protects the index table; an unknown code gives 0 and its
                    // entry keeps its old value.
                    const int k = code >= 0 && code <= maxZoneCode ? zoneIndexOfCode[code] : 0;
                    if (k > 0 && j <= entry->valueCount) entry->lastValues[j] = next(k);
                }
        }
    }
    observed->Accumulate(simulated.data(), observedColumns, y, mo, d, h);
    // Moves the observed values on to the next step, so it has to follow both the look-ahead above
    // and the accumulation.
    observed->Advance(y, mo, d, h);
    WriteRoutedDischarge();
    WriteTracerConcentrations();
    ReturnLakePonding();
}

// Demand of subbasins whose channels could not serve it moves down to the routing subbasins
// below, scaled from the subbasin's area to theirs; subbasins without area are left out.
void RoutingModule::TransferDemand()
{
    IrrigationRecord* record = irrigationRecords;
    // The list of routing subbasins ends at the first 0 or after n entries.
    for (int p = 1; p <= n && routingTarget[0][p] != 0; ++p) {
        const int i = routingTarget[0][p];
        const double A = record[i].rel;
        if (!(A > 0.0)) continue;
        // Without a routing outlet, a negative runoff counts as demand; positive runoff gives a
        // negative u, which the maximum below turns into 0.
        const double u = routingTarget[2][i] > 0 ? record[i].sx : -inputRows[0][i] * abfrel[0][i] / A;
        // Follows the chain of lower subbasins until 0. Each receives the whole demand, not a
        // share: area 2 with demand 3 adds 2 * 3 / 4 = 1.5 to a subbasin of area 4. The sums build
        // on the zeros set at the start of the step.
        for (int k = routingTarget[1][i]; k > 0; k = routingTarget[1][k])
            if (record[k].rel > 0.0) maxirrig[0][k] += A * std::max(0.0, u) / record[k].rel;
    }
}

void RoutingModule::WriteRoutedDischarge()
{
    if (!statistic) return;
    statistic->Reset();
    for (int k = 1; k <= n; ++k) {
        // Count and weight of 1 let each subbasin enter as a single cell, so that its mean is the
        // simulated value itself.
        statisticZones[k].n += 1.0;
        statisticZones[k].RelCellSum += 1.0;
        statisticZones[k].sx += simulated[k];
    }
    statistic->CompleteRoutingStep(year, month, day, hour);
}

// The row tables stay the module's property; callers must not free them, and get null again once
// DeleteModule has run.
double** RoutingModule::GetMaxIrrig() { return active ? maxirrig.data() : nullptr; }

double** RoutingModule::GetMaxIrrigFromReservoirs() { return active ? maxirrigFromReservoirs.data() : nullptr; }

int** RoutingModule::GetRoutingTarget() { return active ? routingTarget.data() : nullptr; }

double** RoutingModule::GetAbfrel() { return active ? abfrel.data() : nullptr; }

void RoutingModule::FlushStatistics()
{
    if (!active) return;
    if (statistic) statistic->WriteBuffer();
    // Items count from 1, and the second bound guards against a list shorter than its count.
    for (int t = 1; t <= statisticItemCount && t < static_cast<int>(statisticItems.size()); ++t)
        if (statisticItems[t].statistic) statisticItems[t].statistic->WriteBuffer();
    for (size_t d = 1; d < subbasins.size(); ++d) subbasins[d]->FlushOutputBuffers();
}

void RoutingModule::DeleteModule()
{
    if (active) {
        // Storage content is taken from the routing subbasins, so it must be written before they
        // are released below.
        if (ready) WriteStorageContent();
        FreeStatisticItems();
        // The efficiency needs the observed discharge and the statistic together, hence before
        // either is reset.
        if (ready && observed && observed->Opened() && statistic)
            statistic->WriteEfficiency(observed->Linear(), observed->Logarithmic());
        observed.reset();
        if (statistic) statistic->Finish();
        statistic.reset();
        for (size_t d = 1; d < subbasins.size(); ++d) subbasins[d]->DeleteModule();
        subbasins.clear();
        // Makes a second call skip this block, so nothing is written or released twice.
        active = 0;
    }
    // Stands outside the active block because the grid has its own condition; its grid-memory
    // entry is released before the matrix is freed.
    if (precOnLakes) {
        ReleaseGrid(precOnLakesEntry);
        free_matrix(precOnLakes, 1, nrows, 1, ncols, nrows);
        precOnLakes = nullptr;
    }
    SubModel::DeleteModule();
}
