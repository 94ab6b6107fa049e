#pragma once
// Flow-travel-time zones and the two linear storages of the surface routing: the state that
// delays the water reaching rivers by its travel time and carries over between runs.
#include <vector>

#include "framework/zone_record.h"

// Zones and storages of every tracer 0..m (0 water) and subbasin 1..n.
struct FlowTimeState {
    std::vector<double> lastFlowTimeZone;  // zones K per subbasin 1..n
    // [t][k][l]: zone l = 0..K of subbasin k. n, sx and RelCellSum accumulate the
    // contributions (sx in mm per step times weight), zoneCode the zone, rel its share.
    std::vector<std::vector<std::vector<ZoneRecord>>> zoneFZT_QD, zoneFZT_QI;
    // [t][k], mm per step: inflow of the storages, their outflows (which are also their
    // state) and the total runoff with the baseflow.
    std::vector<std::vector<double>> QDin, QIin, QDd, QIi, Qg;
    std::vector<double*> QgRows;  // rows of Qg as handed to discharge routing

    int Subbasins() const { return static_cast<int>(lastFlowTimeZone.size()) - 1; }
    int Tracers() const { return static_cast<int>(QDd.size()) - 1; }
    int Zones(int k) const { return static_cast<int>(lastFlowTimeZone[k]); }
    // Zones 0..K of every subbasin and zeroed storages for tracers 0..m.
    void Allocate(int tracers);
};

namespace sr_zones {

// One step on: zone l's n, sx and RelCellSum move into zone l-1 for l = 2..K, and zone K
// is emptied; zoneCode and rel stay.
void AdvanceZones(ZoneRecord* zones, int K);

// Zone l gets the counts of every zone beyond it (l = K-1 down to 1).
void CumulateZones(ZoneRecord* zones, int K);

// sx / RelCellSum, 0 when RelCellSum is not above 0 (a zone without weight gives nothing).
inline double ZoneMean(const ZoneRecord& z) { return z.RelCellSum > 0 ? z.sx / z.RelCellSum : 0.0; }

// Outflow of a linear storage over a step with b = exp(-step / constant): inflow and the
// outflow of the step before in mm per step.
inline double StorageOutflow(double inflow, double previous, double b)
{
    return inflow * (1 - b) + b * previous;
}

// Tracer value of the new outflow: the water-weighted mix of inflow and previous outflow;
// 0 when the new water outflow is not above 0.
inline double StorageTracer(double inflowWater, double inflowTracer, double previousWater,
                            double previousTracer, double b, double outflowWater)
{
    return outflowWater > 0
               ? (inflowWater * inflowTracer * (1 - b) + previousWater * previousTracer * b) / outflowWater
               : 0.0;
}

// Water held in a linear storage whose outflow per step is outflow (mm): it makes storage
// change = inflow - outflow hold step by step.
inline double StorageContent(double outflow, double b) { return b < 1 ? outflow * b / (1 - b) : 0.0; }

}  // namespace sr_zones
