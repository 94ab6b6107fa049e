/*
 * Mixes a layer's input into its stored water first, then lets overflow leave from that mixture,
 * so the capacity must be the one FillLayer used.
 */
#include "evaporation/interception_cell.h"

#include <algorithm>

namespace {

double WeightedMean(double a, double b, double weightA, double weightB)
{
    const double weights = weightA + weightB;
    // Both weights are 0 when an empty storage gets no input.
    return weights == 0.0 ? 0.0 : (a * weightA + b * weightB) / weights;
}

}  // namespace

void CarryTracer(const LayerFilling& f, double capacity, bool evaporating, double decayFactor,
                 double maxConcentration, double inputConcentration, double& stored, double& outflow)
{
    stored *= decayFactor;
    const double toStorage = f.storageFilled - f.storageBefore;
    if (evaporating) {
        outflow = inputConcentration;
        stored = WeightedMean(stored, inputConcentration, f.storageBefore, toStorage);
    } else {
        // Holds an amount until the final division by throughfall.
        outflow = inputConcentration * f.direct;
        stored += inputConcentration * toStorage;
    }
    if (f.storageFilled > capacity) {
        const double excess = f.storageFilled - capacity;
        if (evaporating) {
            outflow = WeightedMean(stored, outflow, excess, f.direct);
        } else {
            const double share = f.storageFilled > 0.0 ? excess / f.storageFilled * stored : 0.0;
            // With 1 of 4 mm in excess and 8 stored, share is 2; a maxConcentration of 1.5 moves
            // 1.5 and leaves 6.5.
            const double moved = std::min(share, excess * maxConcentration);
            stored -= moved;
            outflow += moved;
        }
    }
    if (!evaporating) outflow = f.throughfall > 0.0 ? outflow / f.throughfall : 0.0;
}
