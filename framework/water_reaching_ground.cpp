// The choice of the grid of the water that reaches the ground.
#include "framework/water_reaching_ground.h"

#include "framework/grid_memory.h"
#include "framework/model_object.h"

int WaterReachingGroundEntry(ModelObject& object, bool interceptionCoupled)
{
    return interceptionCoupled ? object.RequireOneOf3Grids("snowcover_outflow", "throughfall0", "precipitation")
                               : object.RequireOneOf3Grids("throughfall0", "snowcover_outflow", "precipitation");
}

double** WaterReachingGround(ModelObject& object, bool interceptionCoupled)
{
    return object.gridMemory[WaterReachingGroundEntry(object, interceptionCoupled)].grid;
}
