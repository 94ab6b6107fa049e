// Sub-step lengths of the surface routing and the shares of the river cells of the head iteration.
#include "lateral/surface_routing/sr_step.h"

#include <algorithm>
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

double RiverShares(const double* lost, const ZoneRecord* river, int n, double* share)
{
    double total = 0.0, handed = 0.0, arriving = 0.0;
    for (int k = 1; k <= n; ++k) {
        const double own = std::max(0.0, lost[k]);
        const bool flows = river[k].sx > 0;
        share[k] = flows ? own / river[k].sx : 0.0;
        total += lost[k];
        if (flows) {
            handed += own;
            arriving += river[k].sx;
        }
    }
    // Sums of the same terms in the same order: exactly 0 when every subbasin keeps its water.
    const double rest = total - handed;
    if (rest > 0 && arriving > 0) {
        for (int k = 1; k <= n; ++k)
            if (river[k].sx > 0) share[k] += rest / arriving;
        return 0.0;
    }
    if (rest > 0) return rest;
    if (rest < 0 && handed > 0) {
        const double scale = std::max(0.0, (handed + rest) / handed);
        for (int k = 1; k <= n; ++k) share[k] *= scale;
    }
    return rest < 0 ? std::min(0.0, handed + rest) : 0.0;
}

}  // namespace sr_step
