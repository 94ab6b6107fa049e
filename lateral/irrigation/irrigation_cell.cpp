#include "lateral/irrigation/irrigation_cell.h"

#include <algorithm>

#include "setup/tables/irrigation_table.h"

namespace irrigation {

namespace {

// Water that fills the root zone from SB up to HIGH, given at that rate per day [mm per step];
// none for a root zone wetter than HIGH (method 4 may start on such a soil), which would
// otherwise take water from the cell as negative irrigation.
double FillToHigh(const CellSoil& soil, double dt)
{
    return std::max(0.0, (soil.HIGH - soil.SB) * soil.rootDepth * 1000.0 * dt / 1440.0);
}

// Methods 3 and 4: start when `dry`, keep the running amount until the stop condition.
double RunningDemand(bool dry, double previous, const CellSoil& soil, double dt)
{
    if (dry) return previous == 0.0 ? FillToHigh(soil, dt) : previous;
    if (dt >= 1440.0 || soil.SB >= soil.HIGH) return 0.0;
    return previous;
}

}  // namespace

double CellDemand(const IrrigationEntry& entry, double previous, const CellSoil& soil,
                  const StepDate& step)
{
    switch (entry.method) {
    case 1:
    case 2: {
        const int count = std::min<int>(entry.tabcnt, static_cast<int>(entry.month.size()) - 1);
        for (int k = 1; k <= count; ++k)
            if (entry.month[k] == step.month && entry.day[k] == step.day)
                return entry.amount[k] * step.dt / 1440.0;
        return 0.0;
    }
    case 3:
        return RunningDemand(soil.SB < soil.LOW, previous, soil, step.dt);
    case 4:
        return RunningDemand(entry.MinETRtoETP > soil.etrToEtp, previous, soil, step.dt);
    default:
        return entry.method <= 0 ? 0.0 : previous;
    }
}

OriginSplit SplitByOrigin(int origin, double demand, double maxPumping)
{
    OriginSplit split;
    split.amount = demand;
    if (origin == kGroundwater) {
        split.amount = std::min(demand, maxPumping);
        split.groundwater = split.amount;
        split.counted = true;
    } else if (origin == kSurfaceWater) {
        split.surfaceWater = demand;
        split.counted = true;
    }
    return split;
}

double ShortageFactor(double D, double g, double I)
{
    return D > 0.0 ? (g + I * (D - g)) / D : 1.0;
}

double MixedConcentration(int origin, double P, double A, double F, double source,
                          double previous)
{
    if (A <= 0.0) return P > 0.0 ? F : 0.0;
    if (origin != kGroundwater && origin != kSurfaceWater) return previous;
    const double weights = P + A;
    return weights == 0.0 ? 0.0 : (F * P + source * A) / weights;
}

}  // namespace irrigation
