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

LandCellTracer OwnFaceTracer(double load, double water, double lowest, double highest)
{
    if (lowest > highest) return {0.0, 0.0, 0.0, water};
    const double target = water > 0 ? std::clamp(load / water, lowest, highest) : lowest;
    return {target, lowest, highest, water};
}

double KeptConcentration(const LandCellTracer& cell, double residual, const LandTracerSums& land)
{
    if (residual > 0) {
        if (land.roomUp >= residual) return cell.target + (cell.highest - cell.target) * (residual / land.roomUp);
        const double rest = residual - land.roomUp;
        return land.water > 0 ? cell.highest + rest / land.water : cell.highest;
    }
    if (residual < 0) {
        if (land.roomDown >= -residual)
            return cell.target - (cell.target - cell.lowest) * (-residual / land.roomDown);
        const double atLowest = land.load - land.roomDown;  // the land's load with every cell at its lowest
        const double rest = residual + land.roomDown;
        return atLowest > 0 ? cell.lowest * std::max(0.0, (atLowest + rest) / atLowest) : cell.lowest;
    }
    return cell.target;
}

}  // namespace sr_step
