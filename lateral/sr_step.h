#pragma once
// The sub-step control of one soil sub-step of the surface routing and the per-cell pieces of
// its bookkeeping, as plain functions of their inputs.

namespace sr_step {

// The clock of the sub-steps of one soil sub-step of M seconds. The first sub-step runs
// with the shortest allowed length; after it the stable length found on the raster fixes
// the length of every later sub-step, and the elapsed time counts the first one with that
// length too, so that the soil sub-step is covered by whole sub-steps.
class SubStepClock {
public:
    SubStepClock(double M, double minSubStep, double maxSubStep)  // all s
        : M(M), minSub(minSubStep), maxSub(maxSubStep), dtSub(minSubStep), used(minSubStep)
    {
    }
    bool Running() const { return elapsed < M - 0.5 * minSub; }
    // Length (s) the cell operations use: minSubStep until SetStableLength.
    double Length() const { return dtSub; }
    // Length of the sub-step now running as the river exchange counts it (s).
    double Used() const { return used; }
    // Fits the stable length (s) to a whole fraction of M within the bounds; returns the
    // number of sub-steps it allows in M.
    int SetStableLength(double stable);
    // Ends a sub-step.
    void Advance()
    {
        elapsed += dtSub;
        used = dtSub;
    }
    double Elapsed() const { return elapsed; }

private:
    double M, minSub, maxSub;
    double dtSub, used;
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

}  // namespace sr_step
