// The grid of the water that reaches the ground in a step: the input of the soil, the
// silting-up and the lake exchange.
#pragma once

class ModelObject;

// Grid-memory entry of the water that reaches the ground: what leaves the later of the two
// modules above it. Interception coupled to the snow model (interceptionCoupled) runs before
// the snow model, whose outflow "snowcover_outflow" is then taken first and the throughfall
// of the top vegetation layer "throughfall0" second; uncoupled, the snow model runs first and
// the throughfall comes first. "precipitation" stands in where neither module registered its
// grid. Without any of the three it fails as ModelObject::RequireOneOf3Grids fails (33).
int WaterReachingGroundEntry(ModelObject& object, bool interceptionCoupled);

// The grid of that entry.
double** WaterReachingGround(ModelObject& object, bool interceptionCoupled);
