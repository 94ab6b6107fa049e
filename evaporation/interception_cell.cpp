#include "evaporation/interception_cell.h"

#include <algorithm>

double InterceptionCapacity(double intercepCap, double leafAreaIndex, double maxWaterLayerThickness)
{
    return intercepCap >= 0.0 ? intercepCap * leafAreaIndex : leafAreaIndex * maxWaterLayerThickness;
}

LayerFilling FillLayer(double storage, double input, double coverage, double capacity)
{
    LayerFilling f;
    f.direct = (1.0 - coverage) * input;
    f.storageBefore = storage;
    f.storageFilled = storage + coverage * input;
    f.throughfall = f.direct;
    f.storage = f.storageFilled;
    if (f.storage > capacity) {
        f.throughfall += f.storage - capacity;
        f.storage = capacity;
    }
    return f;
}

double EvaporateStorage(int evaporationDigit, double& storage, double& potentialTranspiration,
                        double potentialInterceptionEvaporation)
{
    double evaporation;
    if (evaporationDigit == 1) {
        if (storage <= potentialTranspiration) {
            evaporation = storage;
            potentialTranspiration -= storage;
            storage = 0.0;
        } else {
            evaporation = potentialTranspiration;
            potentialTranspiration = 0.0;
            storage -= evaporation;
        }
        return evaporation;
    }
    if (storage <= potentialInterceptionEvaporation) {
        evaporation = storage;
        storage = 0.0;
    } else {
        evaporation = potentialInterceptionEvaporation;
        storage -= potentialInterceptionEvaporation;
    }
    potentialTranspiration -= std::min(potentialTranspiration, evaporation);
    return evaporation;
}

namespace {

double WeightedMean(double a, double b, double weightA, double weightB)
{
    const double weights = weightA + weightB;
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
        outflow = inputConcentration * f.direct;
        stored += inputConcentration * toStorage;
    }
    if (f.storageFilled > capacity) {
        const double excess = f.storageFilled - capacity;
        if (evaporating) {
            outflow = WeightedMean(stored, outflow, excess, f.direct);
        } else {
            const double share = f.storageFilled > 0.0 ? excess / f.storageFilled * stored : 0.0;
            const double moved = std::min(share, excess * maxConcentration);
            stored -= moved;
            outflow += moved;
        }
    }
    if (!evaporating) outflow = f.throughfall > 0.0 ? outflow / f.throughfall : 0.0;
}

void LayeredBalance(int evaporationDigit, int layers, double input, const LayerParameters* parameters,
                    double* storage, double* evaporation, double* throughfall, double* potentialTranspiration)
{
    evaporation[0] = throughfall[0] = storage[0] = 0.0;
    for (int k = 1; k <= layers; ++k) {
        const double layerInput = k == 1 ? input : throughfall[k - 1];
        const LayerParameters& p = parameters[k];
        if (!p.valid) {
            storage[k] = evaporation[k] = 0.0;
            throughfall[k] = layerInput;
        } else {
            const LayerFilling f = FillLayer(storage[k], layerInput, p.coverage, p.capacity);
            throughfall[k] = f.throughfall;
            storage[k] = f.storage;
            const double before = potentialTranspiration[k];
            evaporation[k] = EvaporateStorage(evaporationDigit, storage[k], potentialTranspiration[k],
                                              p.potentialInterceptionEvaporation);
            potentialTranspiration[0] -= before - potentialTranspiration[k];
        }
        evaporation[0] += evaporation[k];
        throughfall[0] = throughfall[k];
        storage[0] += storage[k];
    }
}
