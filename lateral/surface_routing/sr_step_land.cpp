// What the land cells of the head iteration keep of the water and the tracer loads that the
// river shares cannot place.
#include <algorithm>

#include "lateral/surface_routing/sr_step.h"

namespace sr_step {

LandWater KeepOnLand(double unplaced, double heldAtEnd, double heldAtStart)
{
    if (heldAtEnd > 0 || unplaced <= 0 || heldAtStart <= 0) {
        const double factor = LandWaterFactor(unplaced, heldAtEnd);
        return {factor, 0.0, heldAtEnd * factor};
    }
    return {1.0, unplaced / heldAtStart, unplaced};
}

double LandConcentration(double mixed, double added, const LandWater& water, double landLoad)
{
    const double load = landLoad * water.factor;  // at the mixed concentrations
    const double rest = water.factor == 1.0 ? added : added - (load - landLoad);
    if (rest > 0) return water.held > 0 ? mixed + rest / water.held : mixed;
    if (rest < 0) return load > 0 ? mixed * std::max(0.0, (load + rest) / load) : mixed;
    return mixed;
}

}  // namespace sr_step
