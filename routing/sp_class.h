#pragma once

class AL_class;

// A reservoir or lake element ("SP") at the outlet of a routing subbasin: what the routing
// subbasin reads of it and the operations it calls in a step. The element itself (its
// parameters, level/volume table, rules and output file) is built apart; until then no routing
// description has one.
class SP_class {
public:
    virtual ~SP_class() = default;

    // Passes this step's inflow exchange[0] [m3/s] with concentrations exchange[t] through
    // the element; irrigationVolume and abstractionVolume [m3] leave it in the step.
    virtual void ComputeTimeStep(double*** flow, double** runoff, double* exchange,
                                 AL_class* const* abstractions, int abstractionCount,
                                 double dtMinutes, double irrigationVolume,
                                 double abstractionVolume, long year, long month, long day,
                                 long hour) = 0;
    // Keeps the output row of the step.
    virtual void BufferOutputRow(long year, long month, long day, long hour) = 0;

    double storedVolume = 0.0;        // m3
    double outflow = 0.0;             // m3/s in the last step
    double concentrations[10] = {};   // [1..9] tracer concentrations of the stored water
};
