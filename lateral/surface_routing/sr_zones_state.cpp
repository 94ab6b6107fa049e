// Zone arithmetic of the flow-travel-time zones.
#include "lateral/surface_routing/sr_zones.h"

// lastFlowTimeZone must be final before this call, because the number of subbasins and the length
// of each zone row come from it.
void FlowTimeState::Allocate(int tracers)
{
    const int n = Subbasins();
    const ZoneRecord empty{};
    zoneFZT_QD.assign(static_cast<std::size_t>(tracers) + 1, {});
    for (auto& perTracer : zoneFZT_QD) {
        perTracer.assign(static_cast<std::size_t>(n) + 1, {});
        for (int k = 1; k <= n; ++k) perTracer[k].assign(static_cast<std::size_t>(Zones(k)) + 1, empty);
    }
    zoneFZT_QI = zoneFZT_QD;
    const std::vector<double> zeros(static_cast<std::size_t>(n) + 1, 0.0);
    for (auto* table : {&QDin, &QIin, &QDd, &QIi, &Qg}) table->assign(static_cast<std::size_t>(tracers) + 1, zeros);
    QgRows.assign(static_cast<std::size_t>(tracers) + 1, nullptr);
    for (int t = 0; t <= tracers; ++t) QgRows[t] = Qg[t].data();
}

namespace sr_zones {

// Going upwards, each zone is read before it is overwritten. What zone 1 held is lost, so it must
// have been used before.
void AdvanceZones(ZoneRecord* zones, int K)
{
    for (int l = 2; l <= K; ++l) {
        zones[l - 1].n = zones[l].n;
        zones[l - 1].sx = zones[l].sx;
        zones[l - 1].RelCellSum = zones[l].RelCellSum;
    }
    if (K >= 1) zones[K].n = zones[K].sx = zones[K].RelCellSum = 0.0;
}

// Going downwards, zone l + 1 already holds its own cumulated sum: 2, 6, 2 becomes 10, 8, 2. Zone
// 0 is left alone.
void CumulateZones(ZoneRecord* zones, int K)
{
    for (int l = K - 1; l >= 1; --l) {
        zones[l].n += zones[l + 1].n;
        zones[l].RelCellSum += zones[l + 1].RelCellSum;
    }
}

}  // namespace sr_zones
