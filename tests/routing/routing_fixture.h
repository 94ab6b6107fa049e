#pragma once
#include <memory>
#include <vector>

#include "framework/tracer_info.h"
#include "framework/kelvo_error.h"
#include "routing/channels/routing_subbasin.h"

namespace routingtest {

// The routing module's arrays for n subbasins (code = index) and extra inflow slots: runoff
// R[t][slot], sub-interval runoff S[t][k][slot], the flow-array table F[t][slot] and abfrel.
struct RoutingArrays {
    int n, m, nsub, slots;
    std::vector<std::vector<double>> runoffRows;
    std::vector<double*> runoffTable;
    std::vector<std::vector<std::vector<double>>> subRows;
    std::vector<std::vector<double*>> subTables;
    std::vector<double**> subRunoff;
    std::vector<std::vector<double*>> flowRows;
    std::vector<double**> flow;
    std::vector<double> area, weight;  // abfrel[0], abfrel[1]
    double* abfrel[2];
    std::vector<int> zoneIndex;
    std::vector<TracerInfo> tracers;

    RoutingArrays(int subbasins, int tracerCount, int subIntervals, int inflows = 0)
        : n(subbasins), m(tracerCount), nsub(subIntervals), slots(subbasins + inflows + 1),
          runoffRows(tracerCount + 1, std::vector<double>(slots, 0.0)),
          subRows(tracerCount + 1, std::vector<std::vector<double>>(subIntervals + 1, std::vector<double>(slots, 0.0))),
          subTables(tracerCount + 1), flowRows(tracerCount + 1, std::vector<double*>(slots, nullptr)),
          area(subbasins + 1, 0.0), weight(subbasins + 1, 1.0), zoneIndex(subbasins + 1),
          tracers(tracerCount + 1)
    {
        for (int t = 0; t <= m; ++t) {
            runoffTable.push_back(runoffRows[t].data());
            for (int k = 0; k <= nsub; ++k) subTables[t].push_back(subRows[t][k].data());
            subRunoff.push_back(subTables[t].data());
            flow.push_back(flowRows[t].data());
        }
        abfrel[0] = area.data();
        abfrel[1] = weight.data();
        for (int k = 0; k <= n; ++k) zoneIndex[k] = k;
        for (int t = 1; t <= m; ++t) tracers[t].half_time = -9999.0;
    }
    double** R() { return runoffTable.data(); }
    double*** S() { return subRunoff.data(); }
    double*** F() { return flow.data(); }

    // Runoff of slot s: water q [mm] in every sub-interval and the tracer values c[t-1].
    void SetRunoff(int s, double q, const std::vector<double>& c = {})
    {
        runoffRows[0][s] = q;
        for (int k = 1; k <= nsub; ++k) subRows[0][k][s] = q;
        for (int t = 1; t <= m; ++t) {
            const double value = t - 1 < static_cast<int>(c.size()) ? c[t - 1] : 0.0;
            runoffRows[t][s] = value;
            for (int k = 1; k <= nsub; ++k) subRows[t][k][s] = value;
        }
    }

    RoutingSubbasinSetup Setup(DiagnosticsLog* log, int tgCode, double tgArea, double factor = 1.0)
    {
        RoutingSubbasinSetup setup;
        setup.log = log;
        setup.subbasinCount = n;
        setup.dt = 60.0;
        setup.nsub = nsub;
        setup.tgArea = tgArea;
        setup.areaFactor = factor;
        setup.tgCode = tgCode;
        setup.abfrel = abfrel;
        setup.zoneIndexOfCode = zoneIndex.data();
        setup.tracerCount = m;
        setup.tracers = tracers.data();
        return setup;
    }
};

// Channel values kh, kv, Bh, Bv, Th, Mh, Mv, I, L, AE.
struct ChannelValues {
    double v[10];
};

// A channel whose water never reaches the flood plains and whose travel time is below one
// sub-interval at every discharge of the table: no translation, storage by kh alone.
inline ChannelValues ShortChannel(double kh, double AE)
{
    return {{kh, kh, 5.0, 5.0, 100.0, 30.0, 30.0, 0.001, 1.0, AE}};
}

// A channel of nsub 2 and dt 60 with two sub-channels whose travel time spans 1 to 3
// sub-intervals (3 at the lowest discharge).
inline ChannelValues SlowChannel() { return {{0.01, 0.01, 5, 5, 10, 25, 25, 0.001, 4700, 100}}; }

// One channel of a description: kind, code, further members, values, table range.
struct ChannelDescription {
    RoutingSubbasin::ChannelKind kind;
    int code;
    std::vector<int> members;
    ChannelValues values;
    double qmin = 1.0, qmax = 1000.0, N = 10.0;
};

// A routing subbasin built as the routing module builds it: tables, areas, flow arrays and
// steady states at the current runoff.
inline std::unique_ptr<RoutingSubbasin> Build(RoutingArrays& a, DiagnosticsLog* log, int tgCode, double tgArea,
                                    const std::vector<ChannelDescription>& channels, double factor = 1.0,
                                    double** window = nullptr, const int* columns = nullptr)
{
    RoutingSubbasinSetup setup = a.Setup(log, tgCode, tgArea, factor);
    for (const ChannelDescription& c : channels) {
        switch (c.kind) {
        case RoutingSubbasin::ChannelKind::Tributary: ++setup.olCount; break;
        case RoutingSubbasin::ChannelKind::SumTributary: ++setup.sumCount; break;
        case RoutingSubbasin::ChannelKind::Inflow: ++setup.zlCount; break;
        }
        setup.memberCount += static_cast<int>(c.members.size());
    }
    int error = -1;
    auto object = std::make_unique<RoutingSubbasin>(error, setup);
    if (error != 0) throw KelvoError(error);
    int i = 0;
    for (const ChannelDescription& c : channels) {
        ++i;
        if (c.kind == RoutingSubbasin::ChannelKind::Inflow)
            object->inflowNumbers[i - setup.olCount - setup.sumCount] = c.code;
        object->BuildWQTable(i, c.code, c.members, window ? 1 : 0, c.values.v, c.qmin, c.qmax, c.N);
    }
    object->CheckSubbasinAreas();
    object->AllocateFlowArrays(a.R(), a.S(), a.F(), window, columns);
    object->InitFlowStates();
    return object;
}

constexpr auto OL = RoutingSubbasin::ChannelKind::Tributary;
constexpr auto SUM = RoutingSubbasin::ChannelKind::SumTributary;
constexpr auto ZL = RoutingSubbasin::ChannelKind::Inflow;

}  // namespace routingtest
