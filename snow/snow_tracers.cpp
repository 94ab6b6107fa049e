// The snow model's tracer set-up: the base's statistics and grids of every tracer and the
// concentration grid of the water that enters the snow.
#include <cstdio>

#include "framework/grid_memory.h"
#include "snow/snow_module.h"

void SnowModule::InitTracers(int& errorCode, int count, TracerInfo* tracerTable, StatisticRegistry* registry,
                             int registryCapacity)
{
    errorCode = 0;
    if (!active) return;
    SubModel::InitTracers(errorCode, count, tracerTable, registry, registryCapacity);
    if (errorCode != 0) return;
    errorCode = CodeOfFailure([&] {
        for (int k = 1; k <= statisticItemCount; ++k) {
            char irrigation[200], input[200];
            std::snprintf(irrigation, sizeof irrigation, "concflux_tracer_%1d_%s", k, "irrigation");
            std::snprintf(input, sizeof input, "concflux_tracer_%1d_%s", k, "input");
            statisticItems[k].inputFluxGrid =
                gridMemory[RequireOneOf3Grids(irrigation, input, "!!_no_entry_!!")].grid;
        }
    });
}
