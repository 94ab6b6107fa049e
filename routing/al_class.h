#pragma once

// An abstraction element ("AL") at the outlet of a routing subbasin: what the routing subbasin
// reads of it and the operations it calls in a step. The element itself (its parameters, rule
// sets and output file) is built apart; until then no routing description has one.
class AL_class {
public:
    virtual ~AL_class() = default;

    // Takes this step's abstraction from the routed outflow and returns it [mm per step over
    // the routing subbasin]; adds it to abstractionSum [mm] and may lower availableWater [mm].
    virtual double ComputeAbstraction(double** runoff, double& abstractionSum,
                                      double& availableWater, long year, long month, long day,
                                      long hour) = 0;
    // Keeps one output row: the date and exchange[0] the abstraction [m3/s], exchange[t] its
    // tracer concentrations.
    virtual void BufferOutputRow(long year, long month, long day, long hour,
                                 const double* exchange) = 0;

    int modus = 0;                  // 3 "intern", 6 "intern_with_rule", 8 "intern_with_rule_from_reservoir", ...
    int abstractionNumber = 0;      // number after "AL"; an internal abstraction fills inflow slot n + it
    double abstraction = 0.0;       // abstraction of the last step [m3/s]
    double minimumDischarge = 0.0;  // mm per step over the routing subbasin's area
    double maximumAbstraction = 0.0;  // mm per step over the routing subbasin's area
    double area = 0.0;              // area of the routing subbasin [km2]
};
