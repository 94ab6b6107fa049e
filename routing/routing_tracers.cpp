// The tracers of discharge routing: their decay factors and one concentration statistic per
// tracer over the routed values of the subbasins.
#include "routing/routing_tracers.h"

#include <algorithm>
#include <cmath>

#include "framework/kelvo_error.h"
#include "framework/tracer_info.h"
#include "routing/routing_module.h"

namespace {
constexpr double HalfLifeToMeanLife = 1.442695041111;  // 1 / ln 2 as the model takes it
}  // namespace

// Both factors are exp(-time / mean life), with minutes turned into days. A half-life of 10 days
// and a step of 1440 minutes give about 0.933 per step; with 24 sub-intervals each factor is about
// 0.9971, and 24 of them multiply to the step's factor.
RoutingTracerDecay DecayOfRoutedTracer(double halfLife, double dtMinutes, int subIntervals)
{
    RoutingTracerDecay decay;
    // Written as a negation so that a half-life that is not a number also returns the zeros.
    if (!(halfLife > 0.0)) return decay;
    decay.perStep = std::exp(-(dtMinutes / 60.0 / 24.0) / (halfLife * HalfLifeToMeanLife));
    decay.perSubInterval = std::exp(-(dtMinutes / subIntervals / 60.0 / 24.0) / (HalfLifeToMeanLife * halfLife));
    return decay;
}

void RoutingModule::InitTracers(int& errorCode, int count, TracerInfo* tracerTable,
                                StatisticRegistry* statisticRegistry, int registryCapacity)
{
    errorCode = 0;
    if (!active) return;
    errorCode = CodeOfFailure([&] {
        TakeTracerTable(count, tracerTable);
        for (int i = 1; i <= statisticItemCount; ++i) {
            TracerInfo& info = tracers[i];
            // Tracers with another flag keep the decay factors they already have, but still get
            // their statistic below.
            if (info.radioactive == 1) {
                const RoutingTracerDecay decay = DecayOfRoutedTracer(info.half_time, timeInterval, subIntervals);
                info.decay_factor = decay.perStep;
                info.subinterval_decay_factor = decay.perSubInterval;
            }
            SetUpTracerStatistic(i, statisticRegistry, registryCapacity);
        }
    });
}

void RoutingModule::WriteTracerConcentrations()
{
    // Both limits apply, since t also selects the row of inputRows.
    for (int t = 1; t <= statisticItemCount && t <= m; ++t) {
        StatisticItem& item = statisticItems[t];
        if (!item.statistic) continue;
        item.statistic->Reset();
        for (int k = 1; k <= n; ++k) {
            ZoneRecord& record = item.zoneRecords[k];
            // Every subbasin adds exactly one value of weight 1 to its own record, after the
            // statistic's Reset and before CompleteStep.
            record.n += 1.0;
            record.RelCellSum += 1.0;
            record.sx += inputRows[t][k];
        }
        // Process 0 holds every routed value: nothing to sum over the processes.
        item.statistic->CompleteStep(year, month, day, hour, 0);
    }
}
