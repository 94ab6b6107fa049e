// The grid of the water that reaches the ground in a step: the input of the soil, the
// silting-up and the lake exchange, and the part of a cell its depth lies over.
#pragma once

#include "framework/glacier_share.h"

class ModelObject;

// Grid-memory entry of the water that reaches the ground: what leaves the later of the two
// modules above it. Interception coupled to the snow model (interceptionCoupled) runs before
// the snow model, whose outflow "snowcover_outflow" is then taken first and the throughfall
// of the top vegetation layer "throughfall0" second; uncoupled, the snow model runs first and
// the throughfall comes first. "precipitation" stands in where neither module registered its
// grid. Without any of the three it fails as ModelObject::RequireOneOf3Grids fails (33).
int WaterReachingGroundEntry(ModelObject& object, bool interceptionCoupled);

// The chosen grid and the part of a cell its depth (mm) lies over. The interception runs on
// the part of a cell beside a static glacier, so its throughfall is a depth over that part;
// the snow outflow and the precipitation are depths over the whole cell.
struct WaterReachingGroundGrid {
    int entry = 0;  // of the grid memory
    double** grid = nullptr;
    bool besideGlacier = false;  // the depth lies over the part beside the glacier

    // Share of a cell whose glacier grid holds the value glacier that the depth lies over.
    double ShareOfCell(double glacier) const { return besideGlacier ? ShareBesideGlacier(glacier) : 1.0; }
};

WaterReachingGroundGrid WaterReachingGround(ModelObject& object, bool interceptionCoupled);
