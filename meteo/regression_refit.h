#pragma once
#include <functional>
#include <vector>

#include "meteo/interpolation/altitude_regression.h"

// Refit of the altitude regression of precipitation to corrected values: each segment is
// sampled at altitudes, the corrected values at the samples come from the caller, and a
// least-squares line replaces the segment.

// Straight line fitted by least squares; fitted is false without a unique line (fewer than
// two distinct abscissae).
struct FittedLine {
    bool fitted = false;
    double slope = 0.0, intercept = 0.0;
};
FittedLine LeastSquaresLine(const std::vector<double>& z, const std::vector<double>& c);

// Altitudes start + k * step, k = 0, 1, ..., while they do not exceed end (or, with a second
// bound, while they do not exceed the larger of the two). Empty when step is not above 0.
std::vector<double> SampleAltitudes(double start, double step, double end);

// Correction factors at the given altitudes [m].
using FactorsAtAltitudes = std::function<std::vector<double>(const std::vector<double>& altitudes)>;

// Refits p (region 1 of the precipitation regression) in place, for the highest cell of the
// elevation model maxElevation [m]: a segment's samples are its line before the refit times
// the factor at the sample's altitude. The segment between L1 and L2 is rebuilt as the line
// joining segments 1 and 3 (L1 > 0), or L2 moves to where segments 2 and 3 meet. A segment
// without samples, and segment 2 where L1 equals L2, keeps its line. Nothing changes when A1
// is below -nodataBound.
void RefitRegression(RegressionParameters& p, double nodataBound, double maxElevation,
                     const FactorsAtAltitudes& factors);
