#pragma once
// Which grid holds the glacier share of a cell that the soil, and a lake on its ponding, run
// beside.

class ModelObject;

// True when the dynamic glaciers' mass balance is modelled: their "GlacierizedCells" holds the
// share then; otherwise the static glaciers' "ice_firn" holds it (when it exists).
bool DynamicGlacierShare(ModelObject& object);
