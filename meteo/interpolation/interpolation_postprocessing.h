#pragma once
#include <algorithm>
#include <limits>

// What the interpolator does to a value it computed in a step: scaling, result limits,
// scenario change and scaling grid.

struct PostProcessing {
    double scalingFactor = 1.0;
    double lowerLimit = 0.0, lowerReplacement = 0.0;  // values below the limit take the replacement
    double upperLimit = 0.0, upperReplacement = 0.0;  // values above the limit take the replacement
    // The variable's physical bounds (precipitation not below 0, a relative humidity within
    // 0..1), which the scenario change and the scaling grid keep.
    double lowest = -std::numeric_limits<double>::infinity();
    double highest = std::numeric_limits<double>::infinity();
};

// value x scaling factor, then the lower limit, or else the upper limit.
inline double ScaleAndLimit(double value, const PostProcessing& post)
{
    value *= post.scalingFactor;
    if (value < post.lowerLimit)
        value = post.lowerReplacement;
    else if (value > post.upperLimit)
        value = post.upperReplacement;
    return value;
}

// One scenario point: columns 1 and 2 its map x and y [m], 3..14 the monthly values January to
// December, 15 the value of the current date (UpdateScenarioValues); column 0 unused.
struct ScenarioRow {
    double column[16] = {};
};

// The scenario of a variable: SzenUse 1 switches it on; SzenMeth 5 and 6 take monthly grids,
// every other SzenMeth the points.
struct ScenarioSource {
    int use = 0;     // SzenUse
    int method = 0;  // SzenMeth
    double** grid = nullptr;             // the current month's grid (SzenMeth 5, 6)
    const ScenarioRow* rows = nullptr;   // SzenNum points (other SzenMeth)
    int rowCount = 0;                    // SzenNum

    bool Active() const { return use == 1; }
    bool OnGrid() const { return method == 5 || method == 6; }
    bool Additive() const { return method == 1 || method == 6; }
};

// Value of a scenario row on day/month/year, linear between the centres of the months, with
// the months' Gregorian lengths.
double MonthCentreValue(const ScenarioRow& row, long day, long month, long year);

// Column 15 of rows 0..count-1 := their value on the date.
void UpdateScenarioValues(ScenarioRow* rows, int count, long day, long month, long year);

// Scenario change at a cell: the grid's cell value (SzenMeth 5, 6), else column 15 of the
// nearest point to map point (x, y), of equal distances the later; 0 without a point within
// 1e15 squared metres.
double ScenarioValue(const ScenarioSource& scenario, int row, int column, double x, double y);

// The value with the scenario change s: added for SzenMeth 1 and 6, else multiplied.
inline double ApplyScenario(double value, double change, const ScenarioSource& scenario)
{
    return scenario.Additive() ? value + change : value * change;
}

// A value the scenario change or the scaling grid has moved, kept within the variable's
// physical bounds: a change that takes more precipitation away than fell leaves none, not a
// negative amount that the modules would take from the ground.
inline double WithinPhysicalBounds(double value, const PostProcessing& post)
{
    return std::min(std::max(value, post.lowest), post.highest);
}
