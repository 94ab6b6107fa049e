// Sub-step lengths of the surface routing.
#include "lateral/sr_step.h"

#include <cmath>

namespace sr_step {

int SubStepClock::SetStableLength(double stable)
{
    double fitted = M / (static_cast<long>(M / stable) + 1);
    if (fitted < minSub)
        fitted = minSub;
    else if (fitted > maxSub)
        fitted = maxSub;
    // M / (M / N) may round below N: the quotient that gives the length back counts as whole.
    long whole = static_cast<long>(M / fitted);
    if (M / (whole + 1) == fitted) ++whole;
    if (keepFirst) {
        // The rest after the first sub-step in equal parts no longer than the fitted length
        // (a part within rounding of it counts as one).
        const double rest = M - dtSub;
        const double parts = std::ceil(rest / fitted * (1 - 1e-12));
        later = parts >= 1 ? rest / parts : rest;
    } else {
        later = dtSub = fitted;
    }
    return static_cast<int>(whole + 1);
}

int NextRefreshMark(int i, int U, double M, double maxSubStep)
{
    return static_cast<int>(i + U / (M / maxSubStep));
}

}  // namespace sr_step
