/*
 * Shares out reservoir and river water among the subbasins for one step. Reservoirs serve the
 * demand first; the rest is taken from the rivers in routing order, and each withdrawal also
 * lowers what the subbasins downstream can still take. Finally the river amounts in maxirrig are
 * replaced by supply ratios.
 */
#include "lateral/irrigation/irrigation_supply.h"

#include <algorithm>

namespace irrigation {

double SubbasinDemand(const ZoneRecord& record)
{
    // A subbasin without counted cells has no weight and gets demand 0 instead of a division by
    // zero.
    return record.RelCellSum == 0.0 ? 0.0 : record.sx / record.RelCellSum;
}

void WithdrawFromRiver(RiverflowTableEntry& river, double A0, double relV, double C, double dt)
{
    if (river.tg_index == 0) return;
    // mm over subbasin v per step -> m3/s: km2 * mm = 1000 m3, per 60 * dt seconds.
    river.flowm3s -= A0 * relV * C / (0.06 * dt);
    // Converts back to mm over the river's area: 0.694 m3/s over 20 km2 in 1440 minutes is 3 mm.
    river.flow_mm[0] = river.flowm3s / river.area * dt * 0.06;
    if (river.flow_mm[0] < 0.0) {
        river.flow_mm[0] = 0.0;
        river.flowm3s = 0.0;
    }
}

Allocation AllocateSurfaceWater(const ZoneRecord* records, const SurfaceWaterLinks& links,
                                double dt)
{
    const int n = links.n;
    Allocation result;
    std::vector<double>& g = result.reservoirShare;
    g.assign(n + 1, 0.0);
    for (int i = 1; i <= n; ++i) {
        const double available = links.maxirrigFromReservoirs[i];
        g[i] = available > 0.0 ? std::min(SubbasinDemand(records[i]), available) : 0.0;
    }

    const double A0 = records[0].rel;
    for (int position = 1; position <= n; ++position) {
        const int v = links.order[position];
        if (v <= 0 || v > n) continue;
        const double C = std::max(0.0, std::min(links.maxirrig[v], SubbasinDemand(records[v]) - g[v]));
        const double relV = records[v].rel;
        if (links.rivers) WithdrawFromRiver(links.rivers[v], A0, relV, C, dt);
        // A subbasin that drains back into one already passed would loop: n steps at most.
        int G = links.drainsInto[v];
        for (int hops = 0; G > 0 && G <= n && hops < n; ++hops, G = links.drainsInto[G]) {
            // Rescales mm from v to G: 3 mm over a share of 0.2 are 1 mm over a share of 0.6.
            links.maxirrig[G] = std::max(0.0, links.maxirrig[G] - relV * C / records[G].rel);
            if (links.rivers) WithdrawFromRiver(links.rivers[G], A0, relV, C, dt);
        }
    }

    for (int i = 1; i <= n; ++i) {
        const double riverDemand = SubbasinDemand(records[i]) - g[i];
        // The threshold avoids dividing by a river demand of almost nothing. With 4 mm available
        // for 5 mm the ratio is 0.8, a shortage.
        if (records[i].sx > 0.0 && riverDemand > 1e-8) {
            links.maxirrig[i] /= riverDemand;
            if (links.maxirrig[i] >= 1.0)
                links.maxirrig[i] = 1.0;
            else
                result.shortage = true;
        } else {
            links.maxirrig[i] = 1.0;
        }
        // This can set the flag although the rivers cover the rest; the ratio is then 1 and the
        // cut-back factor leaves the amounts as they are.
        if (SubbasinDemand(records[i]) > links.maxirrigFromReservoirs[i]) result.shortage = true;
    }
    return result;
}

}  // namespace irrigation
