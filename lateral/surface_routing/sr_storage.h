#pragma once
// The section "[SurfaceRoutingModel]" of the storage content file: the flow-travel-time
// zones and the two linear storages of every tracer and subbasin.
#include <cstdio>

#include "lateral/surface_routing/sr_zones.h"

class ModelObject;

// Writes the section, values with 17 significant digits so that a warm start continues
// bit for bit.
void WriteSurfaceRoutingStorage(std::FILE* file, const FlowTimeState& state);

// Reads the section's lines after its header from file into state, whose subbasin, tracer
// and zone counts are those of the current run. A count, number or field that differs, or
// a value that cannot be read, is logged through reader and thrown as KelvoError 71.
void ReadSurfaceRoutingStorage(ModelObject& reader, std::FILE* file, FlowTimeState& state);
