// Sub-step lengths of the surface routing.
#include "lateral/sr_step.h"

namespace sr_step {

int SubStepClock::SetStableLength(double stable)
{
    dtSub = M / (static_cast<long>(M / stable) + 1);
    if (dtSub < minSub)
        dtSub = minSub;
    else if (dtSub > maxSub)
        dtSub = maxSub;
    // M / (M / N) may round below N: the quotient that gives dtSub back counts as whole.
    long whole = static_cast<long>(M / dtSub);
    if (M / (whole + 1) == dtSub) ++whole;
    return static_cast<int>(whole + 1);
}

int NextRefreshMark(int i, int U, double M, double maxSubStep)
{
    return static_cast<int>(i + U / (M / maxSubStep));
}

}  // namespace sr_step
