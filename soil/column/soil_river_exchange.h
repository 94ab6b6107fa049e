#pragma once
// Water exchange between a river and the soil column of the cell it flows through, as plain
// functions of explicit inputs. Rates in m/s per unit cell area unless stated; layers 1..L of
// the column's work arrays.
#include "framework/riverflow_table.h"

struct SoilEntry;
struct SoilColumnArrays;

// The river of one cell, fixed for a water step.
struct RiverCell {
    int mode = 0;            // surface water interaction: 0 none, 1 exfiltration only, 2+ also infiltration
    bool takesPart = true;   // false for a lake cell holding a pond (its river exchanges nothing)
    double depth = 0.0;      // Dr, river bed below the ground surface, m
    double width = 0.0;      // Wr, m
    double colmation = 0.0;  // kc, exchange rate per m of head and m2 of bed, 1/s
    double groundwaterDistance = 0.0;  // m, table elevation minus surface elevation
    double cellSize = 1.0;             // cs, m
    // Length of the time step [s] over which the river table's `infiltrated` is a mean
    // discharge: routing takes infiltrated x this length out of the channel.
    double stepLength = 0.0;
    // The subbasin's river, null when the cell carries no channel ("river_links" 0 or below).
    RiverflowTableEntry* river = nullptr;
};

// What the exchange of one pass gave besides the per-layer rates.
struct RiverExchangeTotals {
    double infiltration = 0.0;  // I, m/s: river water entering the column
    double exfiltration = 0.0;  // E, m/s: groundwater leaving for the river
    // The river whose water entered a layer (its tracer values travel with it), else null.
    const RiverflowTableEntry* source = nullptr;
};

// One pass of the exchange of a cell whose table lies in layer G, over a water step of dt
// seconds: r_in (c.rin) and r_ex (c.rex) of layers 1..L and the cell totals. Exfiltration
// drains the layers between the table and the river bottom; infiltration (mode 2 and more)
// takes at most the river's discharge not yet taken by other cells and fills the layers
// below the river surface from the bottom. Mode 0 or less changes nothing. Reads the river's
// entry inside the critical section in which BookRiverInfiltration adds to it.
void RiverSoilExchange(const RiverCell& cell, int G, double dt, const SoilEntry& soil, SoilColumnArrays& c,
                       RiverExchangeTotals& totals);

// Adds the infiltration rate [m/s] of the cell over a water step of dt seconds to its river's
// infiltrated discharge [m3/s] as a share of the mean over the time step: rate x cs^2 x
// dt / stepLength. Inside the critical section of RiverSoilExchange.
void BookRiverInfiltration(const RiverCell& cell, double rate, double dt);
