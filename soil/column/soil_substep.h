#pragma once
// One sub-step of one soil column: the water steps of the sub-step and the sums they book,
// as a plain function of explicit inputs (no grids). Amounts in mm per sub-step, rates in m/s.
#include <memory>
#include <vector>

#include "soil/column/soil_cell_step.h"
#include "soil/column/soil_column.h"
#include "soil/column/soil_dump.h"
#include "soil/heat/soil_heat_step.h"
#include "soil/column/soil_tracers.h"

// A water step whose iteration needed more than 100 passes.
struct IterationNote {
    int passes;
    double largestChange;
};

// Per-layer heat properties of a column over -S..L: the snow type's above, the soil type's below.
struct HeatLayerColumn {
    HeatLayerColumn(int S, int L)
        : S(S), porosity(S, L), lamDry(S, L), factors(static_cast<std::size_t>(S + L + 2))
    {
    }
    HeatLayerProperties Properties() { return {porosity.data(), lamDry.data(), factors.data() + S}; }
    int S;
    ColumnArray porosity;                      // saturated water content
    ColumnArray lamDry;                        // W/(m K)
    std::vector<ConductivityFactors> factors;  // index k at k + S
};

// Work space of one thread, made once and reused for every cell; S snow layers above the soil.
struct SoilCellWork {
    SoilCellWork(int L, int V, int S = 0)
        : c(L, S),
          work(static_cast<std::size_t>(WaterStepWorkSize(L, V))),
          vegetation(static_cast<std::size_t>(V)),
          uptake(static_cast<std::size_t>(V) + 1)
    {
    }
    SoilColumnArrays c;
    std::vector<double> work;
    std::vector<VegetationLayerStep> vegetation;  // the layers of one water step
    std::vector<double> uptake;                   // 0..V, mm of one water step
    std::vector<IterationNote> notes;             // of the cell being computed
    std::unique_ptr<HeatColumn> heat;             // with heat transfer
    std::unique_ptr<HeatLayerColumn> heatLayers;  // with heat transfer
    std::unique_ptr<SoilColumnDump> dump;         // in dump mode
    std::unique_ptr<TracerCell> tracers;          // with tracers
    // The soil type whose layer thicknesses and water content bounds c holds at levels 1..L,
    // null when none: a cell of the type of the thread's cell before it finds them in place.
    const SoilEntry* columnSoil = nullptr;

    // The column and heat arrays back to the state they were made with. The water and heat
    // steps set what a cell uses before reading it, but a dump also shows the slots a cell
    // leaves alone (snow layers above its top, the work arrays before its first water step):
    // cleared, they hold what they hold on a fresh thread, not what the thread's previous cell
    // left there, so that dump files do not depend on the threads or processes.
    void ClearColumn()
    {
        c.Clear();
        columnSoil = nullptr;
        if (heat) heat->Clear();
    }
};

// How the sub-steps of the module run.
struct SubStepControl {
    bool dynamic = false;     // dynamic number of water steps
    double subStep = 3600.0;  // s
    double minStep = 0.0;     // s, shortest water step of the dynamic method
    int subSteps = 1;         // sub-steps per time step
    double maxError = 1e-5;
    double maxIterations = 100.0;
};

// The heat transfer of the cell in the sub-step: the column's temperatures and heat arrays,
// the heat inputs (their theta pointing at the column's water contents, so that every heat
// step sees the water of the step before it), the top index t and the model step for the
// trial evaluation that fixes the number of heat steps.
struct SubStepHeat {
    HeatColumn* column = nullptr;
    const HeatCellInputs* inputs = nullptr;
    int top = 1;                 // t: 1 without snow layers
    double stepSeconds = 0.0;    // whole model step, s
};

// The cell's inputs for the sub-step.
struct SubStepInput {
    double input = 0.0;                               // mm per sub-step
    double potentialEvaporation = 0.0;                // mm per sub-step
    const VegetationLayerStep* vegetation = nullptr;  // V layers, potentials in mm per sub-step
    int vegetationLayers = 0;
    double snowRunoffShare = 0.0;  // 0 unless solid snow lies on the cell
    double siltingUp = 0.0;        // mm per sub-step
    bool siltingUpToSurfaceStorage = false;
    double maxPonding = 0.0;  // mm
    bool macropores = true;
    bool computedBaseflow = true;  // base flow from the table depth (no groundwater model)
    bool coupledToExternalTable = false;  // an external table has been applied to the column
    double maxBaseflow = 0.0;      // mm per time step
    double kelsqlat = 0.0;         // 1/m, held reciprocal
    double baseflowRate = 0.0;     // m/s, used when the base flow is not computed
    LayerFluxSettings settings;
    const SubStepHeat* heat = nullptr;  // null without heat transfer
    SnowLayersInColumn* snow = nullptr;  // null without layered snow; its top index replaces heat->top
    const RiverCell* river = nullptr;   // with the groundwater model: the cell's river
    TracerCell* tracers = nullptr;      // null without tracers; outputs reset by the caller
};

// State of the cell besides the column's water contents.
struct SubStepState {
    double groundwaterLevel = 1.0;     // layer index
    double groundwaterDistance = 0.0;  // m
    double thetaInGroundwaterLevel = 0.0;
    double ponding = 0.0;  // mm
};

// Sums over the water steps of the sub-step, mm unless stated.
struct SubStepResult {
    double directflow = 0.0, interflow = 0.0, baseflow = 0.0, drainage = 0.0;
    double recharge = 0.0, percolation = 0.0, capillaryRise = 0.0;
    double evaporation = 0.0, transpiration = 0.0, macropore = 0.0;
    double infiltrationExcess = 0.0, totalInfiltration = 0.0;
    double siltingUp = 0.0;  // taken from the silting-up input
    double riverInfiltration = 0.0, riverExfiltration = 0.0;
    int waterSteps = 0;
    int heatSteps = 0;          // heat steps of the sub-step, 0 without heat transfer
    UpperBoundary boundary;     // upper boundary of the last heat step
    double surfaceFlux = 0.0;  // q_0 of the last water step, m/s
    // Root-zone values of the last water step.
    double SB1 = 0.0, SB2 = 0.0, meanThetaInRootZone = 0.0, root = 0.0;
    double gwStorageCoeff = 0.0;  // drainable porosity of the groundwater layer
    // Layered snow, mm: the water the snow layers released that the soil could not take (in
    // directflow and infiltrationExcess), the part of it from water steps whose soil surface
    // took no water up, and the lateral flow out of the snow layers (in directflow or the pond).
    double snowOverflow = 0.0;
    double snowOverflowUnderInflow = 0.0;
    double snowmeltRunoff = 0.0;
};

// Advances the column in w.c (loaded by the caller) by one sub-step; layerUptake[0..V]
// receives the real transpiration per vegetation layer (level 0: all layers plus the soil
// evaporation), notes the water steps that needed more than 100 passes.
SubStepResult SoilColumnSubStep(const ColumnLayerTypes& types, const SubStepControl& control, const SubStepInput& in,
                                SoilCellWork& w, SubStepState& state, double* layerUptake,
                                std::vector<IterationNote>& notes, double nodata);
