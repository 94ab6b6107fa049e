#pragma once
#include <cstddef>

// State of the river channel of one subbasin, shared by the soil model (which owns the table
// and takes infiltrating river water), routing (which fills it every step) and irrigation
// (which withdraws from it). The field order and positions are part of the MPI message that
// carries the table between processes.
struct RiverflowTableEntry {
    double flow_mm[10];  // mm per step: [0] channel discharge over the channel's area, [1..m] tracers
    double flowm3s;      // m3/s, discharge of the channel
    double speed;        // m/s, flow velocity at the current discharge
    double area;         // km2, catchment area of the channel
    double infiltrated;  // m3/s, river water the soil took in the current step, as a mean over the step
    double spare;        // not used; routing clears it every step
    int tg_index;        // routing subbasin object that routes the subbasin, 0 for none
    int channel_index;   // channel within that routing object
};

static_assert(offsetof(RiverflowTableEntry, flowm3s) == 80, "river table layout");
static_assert(offsetof(RiverflowTableEntry, spare) == 112, "river table layout");
static_assert(offsetof(RiverflowTableEntry, tg_index) == 120, "river table layout");
static_assert(offsetof(RiverflowTableEntry, channel_index) == 124, "river table layout");
