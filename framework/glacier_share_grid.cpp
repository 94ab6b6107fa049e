/*
 * Takes the glaciers as dynamic only when both grids are found.
 */
#include "framework/glacier_share_grid.h"

#include "framework/model_object.h"

bool DynamicGlacierShare(ModelObject& object)
{
    return object.FindGrid("GlacierizedCells", false) && object.FindGrid("GlacierMassBalance", false);
}
