#include "routing/abstractions_and_inflows/irrigation_withdrawal.h"

#include <algorithm>

double WithdrawFromSubIntervals(double** S, int slot, int nsub, double want)
{
    if (!(want > 0.0)) return 0.0;
    bool shortOfWater = false;
    double taken = 0.0;
    for (int k = 1; k <= nsub; ++k) {
        const double take = std::clamp(S[k][slot], 0.0, want);
        shortOfWater = shortOfWater || take < want;
        S[k][slot] -= take;
        taken += take;
    }
    // A river that gives the whole amount in every sub-interval gives it exactly.
    return shortOfWater ? taken / nsub : want;
}
