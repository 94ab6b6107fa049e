#pragma once
#include <vector>

#include "framework/riverflow_table.h"
#include "framework/zone_record.h"

// Surface water for irrigation per subbasin: the demand is served first from reservoir water,
// then withdrawn from the subbasin's river and every river downstream, and the share the rivers
// can deliver is handed back to the cells. Plain functions over the routing arrays, no I/O.
namespace irrigation {

// Routing's arrays for subbasins 0..n, as the routing model hands them over.
struct SurfaceWaterLinks {
    int n = 0;                                 // number of subbasins
    double* maxirrig = nullptr;                // [i] river water available [mm over i]; out: supply ratio
    double* maxirrigFromReservoirs = nullptr;  // [i] reservoir water available [mm over i]
    const int* order = nullptr;                // positions 1..n: subbasins in routing order, 0 ends
    const int* drainsInto = nullptr;           // [i] subbasin that i drains into, 0 at the outlet
    RiverflowTableEntry* rivers = nullptr;     // null when no river table is linked
};

// Mean surface-water demand of subbasin i [mm per step]: sx / RelCellSum of its record.
double SubbasinDemand(const ZoneRecord& record);

// Takes m3/s of C [mm over subbasin v] off the river of entry `river` (when it is routed) and
// renews its flow in mm; a river left with a negative flow gets 0.
void WithdrawFromRiver(RiverflowTableEntry& river, double A0, double relV, double C, double dt);

// Result of the allocation of one step.
struct Allocation {
    std::vector<double> reservoirShare;  // g(i) [mm over i], i = 0..n (element 0 unused)
    bool shortage = false;               // some subbasin gets less than its demand
};

// Reservoir share, river withdrawals along the routing order and the supply ratio of every
// subbasin (left in maxirrig[i], at most 1). records are the surface-water records 0..n of the
// step (record 0 holds the catchment area [km2] in rel); dt the step [minutes].
// maxirrigFromReservoirs stays as routing left it: the caller needs it for the cut-back first.
Allocation AllocateSurfaceWater(const ZoneRecord* records, const SurfaceWaterLinks& links,
                                double dt);

}  // namespace irrigation
