// The choice of the grid of the water that reaches the ground.
#include "framework/water_reaching_ground.h"

#include "framework/grid_memory.h"
#include "framework/model_object.h"

namespace {
constexpr const char* Throughfall = "throughfall0";
constexpr const char* SnowOutflow = "snowcover_outflow";
constexpr const char* Precipitation = "precipitation";
}  // namespace

int WaterReachingGroundEntry(ModelObject& object, bool interceptionCoupled)
{
    // The flag swaps only the first two names; precipitation stays last.
    return interceptionCoupled ? object.RequireOneOf3Grids(SnowOutflow, Throughfall, Precipitation)
                               : object.RequireOneOf3Grids(Throughfall, SnowOutflow, Precipitation);
}

WaterReachingGroundGrid WaterReachingGround(ModelObject& object, bool interceptionCoupled)
{
    const int entry = WaterReachingGroundEntry(object, interceptionCoupled);
    const GridEntry& chosen = object.gridMemory[entry];
    // The identifier of the chosen entry decides, not interceptionCoupled: throughfall can also be
    // the second choice under coupling and is still a depth beside the glacier. An entry without
    // an identifier counts as covering the whole cell.
    return {entry, chosen.grid, chosen.identifier && *chosen.identifier == Throughfall};
}
