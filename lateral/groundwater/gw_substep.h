#pragma once
// One sub-step of the layered aquifer on the process's own rows: leakage between the layers,
// start heads (the first layer from the soil model's groundwater level), transmissivities,
// the solution of every layer in turn, Darcy fluxes, the hand-over to the soil model and the
// balance. The collective parts (halo exchanges, the maximum over processes) are supplied by
// the caller, so that the same pass serves one process and many.
#include <functional>
#include <vector>

#include "lateral/groundwater/gw_solvers.h"
#include "lateral/groundwater/gw_split_rows.h"
#include "lateral/groundwater/gw_terms.h"

// The first layer's coupling to the soil model.
struct GwSoilCoupling {
    double** elevation = nullptr;           // [m]
    double** groundwaterDistance = nullptr; // soil model's table relative to the surface [m]
    double** ponding = nullptr;             // [mm], null when not used
    double** surfaceStorage = nullptr;      // silting-up storage [mm], null when not used
    double** baseflow = nullptr;            // written: (h0 - h) * S / dt [m/s]
};

struct GwStack {
    GwCellSelection cells;
    std::vector<GwLayerView> layers;      // entries 1..L
    std::vector<double**> kolmation;      // entries 1..L-1 [1/s]
    std::vector<double**> leakage;        // entries 1..L [m/s]; entry L stays 0
    GwThicknessReduction reduction;       // of the first layer
    GwSoilCoupling soil;
    int firstRow = 1, lastRow = 0;        // own rows
    bool parallel = false;                // threads over the rows
    GwSplitRows* split = nullptr;         // rows shared with other processes, or none
};

struct GwSolveSettings {
    int method = 1;  // 1 over-relaxation, 2 line method
    int maxIter = 1;
    double maxErrorAllowed = 0.0;  // [m]
    SweepSettings sweep;
};

// What the caller supplies: the halo exchange of a grid, and the maximum over processes.
struct GwCollectives {
    std::function<void(double**)> exchange = [](double**) {};
    std::function<double(double)> maximum = [](double value) { return value; };
};

// Oscillating cells of a layer on this process: the head rose by more than the allowed
// error in the previous sub-step and falls by more now, or the reverse.
struct GwOscillations {
    double count = 0.0;
    double sum = 0.0;      // of the absolute head changes [m]
    double maximum = 0.0;  // [m]
};

// Per layer (entries 1..L): the sweeps made, the last error (maximum over the processes), the
// adaptive factors of the last sweep on this process and its oscillations.
struct GwSubStepFigures {
    std::vector<int> sweeps;
    std::vector<double> error;
    std::vector<SweepFigures> lastSweep;
    std::vector<GwOscillations> oscillations;
};

// Start heads of layer i in row r: layer 1 from the soil model, the others their current
// heads; the previous start heads move to prevStepHeads.
void InitStepHeadsRow(const GwCellSelection& cells, const GwLayerView& layer, int i,
                      const GwSoilCoupling& soil, int r);

// Oscillating own cells of row r of one layer after its solution.
GwOscillations CountOscillationsRow(const GwCellSelection& cells, const GwLayerView& layer,
                                    double maxErrorAllowed, int r);

GwSubStepFigures RunSubStep(GwStack& stack, const GwSolveSettings& settings,
                            const GwCollectives& collectives);
