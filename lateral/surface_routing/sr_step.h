#pragma once
#include <algorithm>

#include "framework/zone_record.h"

// The sub-step control of one soil sub-step of the surface routing and the per-cell pieces of
// its bookkeeping, as plain functions of their inputs.

namespace sr_step {

// The clock of the sub-steps of one soil sub-step of M seconds. The first sub-step runs
// with the shortest allowed length; after it the stable length found on the raster fixes
// the length of every later sub-step.
// - Explicit flow paths (firstKeepsItsLength false) move the water of the first sub-step with
//   the stable length, so the elapsed time counts it with that length and the soil sub-step
//   is covered by whole sub-steps of M / N.
// - The head iteration (firstKeepsItsLength true) moves the water of the first sub-step over
//   the shortest length: the elapsed time counts it so, and the rest of the soil sub-step is
//   split into equal sub-steps no longer than the stable length, so that the routed time
//   equals M.
class SubStepClock {
public:
    SubStepClock(double M, double minSubStep, double maxSubStep, bool firstKeepsItsLength = false)  // all s
        : M(M), minSub(minSubStep), maxSub(maxSubStep), keepFirst(firstKeepsItsLength), dtSub(minSubStep),
          used(minSubStep)
    {
    }
    bool Running() const { return elapsed < M - 0.5 * minSub; }
    // Length (s) the cell operations use: minSubStep until SetStableLength (explicit flow
    // paths) or until the first sub-step ends (head iteration).
    double Length() const { return dtSub; }
    // Length of the sub-step now running as the river exchange counts it (s).
    double Used() const { return used; }
    // Fits the stable length (s) to a whole fraction of the time left within the bounds;
    // returns the number of sub-steps it allows in M.
    int SetStableLength(double stable);
    // Ends a sub-step.
    void Advance()
    {
        elapsed += dtSub;
        dtSub = later;
        used = dtSub;
    }
    double Elapsed() const { return elapsed; }

private:
    double M, minSub, maxSub;
    bool keepFirst;
    double dtSub, used;
    double later = minSub;  // length of the sub-steps after the first
    double elapsed = 0.0;
};

// The sub-step at which the velocities are recomputed next, after recomputing them in
// sub-step i with U sub-steps allowed in a soil sub-step of M seconds.
int NextRefreshMark(int i, int U, double M, double maxSubStep);

// Factor (0..1) that brings a cell's outflow over the sub-step down to the water it holds:
// held and outflow in m3.
inline double OutflowCap(double held, double outflow)
{
    return outflow > held && outflow > 0 ? (held > 0 ? held / outflow : 0.0) : 1.0;
}

// What the river cells of the head iteration hand to the river per unit of what arrives at
// them in a sub-step (1/1), for subbasins k = 1..n, from what each subbasin's surface lost in
// the sub-step (lost[k], water in mm or a tracer's load, negative for a gain) and what arrived
// at its river cells (river[k].sx, the same unit, not below 0). Each subbasin's loss goes to
// its own river cells by what arrives there. What the subbasins lost beyond that (one whose
// river cells receive nothing, or that has none, loses to the river cells or the surface of
// another) goes to every river cell by what arrives there; what they gained (from another
// subbasin) is taken off every share alike. So the river cells together receive what the
// catchment's surface lost, wherever the water crossed. Returns what the shares cannot place
// (the unit of lost): the loss when no river cell receives anything, or (negative) the gain
// beyond what the river cells would receive; 0 otherwise.
double RiverShares(const double* lost, const ZoneRecord* river, int n, double* share);

// Factor on the surface water of every land cell at the end of a sub-step of the head
// iteration that keeps the water the river shares cannot place (unplaced, mm summed over the
// cells, as RiverShares returns it) on the land, spread by the water each cell holds (held, mm
// summed over the land cells): an iteration that stops before its heads converge (no head
// changing by more than its tolerance in a sweep, or its step limit) loses or gains water that
// no face carried, in proportion to the tolerance. Not below 0 (a gain is part of what
// the land holds); 1 when nothing is unplaced or the land holds no water.
inline double LandWaterFactor(double unplaced, double held)
{
    return unplaced != 0 && held > 0 ? std::max(0.0, (held + unplaced) / held) : 1.0;
}

// How the land cells of the head iteration keep the water the river shares cannot place
// (unplaced, mm summed over the cells) at the end of a sub-step.
struct LandWater {
    double factor;     // on the water each land cell holds at the end (LandWaterFactor)
    double givenBack;  // mm per mm each land cell held at the start of the sub-step
    double held;       // mm summed over the land cells afterwards
};
// heldAtEnd and heldAtStart: mm summed over the land cells at the end and at the start of the
// sub-step. A land that holds water at the end keeps the unplaced water by LandWaterFactor; a
// land that holds none (its water ran off while no river cell received any) gets a loss back
// by the water each cell held at the start. A loss with no land water at either time stays
// lost: it can only come from water the land never held.
LandWater KeepOnLand(double unplaced, double heldAtEnd, double heldAtStart);

// Head of a land cell at the end of a sub-step of the head iteration: not below its ground, with
// the water the river shares cannot place kept as water tells (before: the mm the cell held at
// the start of the sub-step).
inline double KeptLandHead(double head, double dem, double before, const LandWater& water)
{
    if (dem > head) head = dem;
    if (water.factor != 1.0) head = dem + (head - dem) * water.factor;
    if (water.givenBack != 0.0) head += before * water.givenBack / 1000;
    return head;
}

// A land cell's tracer at the end of a sub-step of the head iteration in which the land keeps a
// load that the river shares cannot place. The water the cell held and what its faces brought
// in bound its concentration (lowest, highest); target is the load its own faces leave it (what
// it held, plus what arrived at the senders' concentrations, less what left at its own) over the
// water it keeps, within those bounds.
struct LandCellTracer {
    double target, lowest, highest;
    double water;  // mm the cell keeps
};
// load: concentration x mm; water: mm the cell keeps; lowest > highest when nothing bounds it
// (no water held and none brought in): its concentration is then 0.
LandCellTracer OwnFaceTracer(double load, double water, double lowest, double highest);
// Sums over the land cells, each with the water w it keeps (mm): w, target x w, and the room
// up to the highest and down to the lowest concentration, (highest - target) x w and
// (target - lowest) x w.
struct LandTracerSums {
    double water, load, roomUp, roomDown;
};
// Concentration of a land cell that brings the land's load from land.load to land.load +
// residual: the residual is taken up by every cell in proportion to its room towards its bound,
// so that no cell leaves its bounds. Only a residual beyond the room of all cells (a rounding
// or a water the faces did not carry) goes past them: a gain alike on every mm, a loss off
// every cell in proportion to its load.
double KeptConcentration(const LandCellTracer& cell, double residual, const LandTracerSums& land);

}  // namespace sr_step
