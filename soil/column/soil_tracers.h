#pragma once
// Tracers carried by the water of one soil column, as plain functions of explicit inputs: the
// tracer of the water reaching the surface, the layers below the groundwater table taking the
// aquifer's concentration, the transport between the layers with the fluxes of a water step
// (interflow, groundwater, rivers, mixing of the saturated zone with the aquifer, decay) and
// the tracer leaving with the direct flow or a pond's overflow.
//
// A tracer that does not evaporate with the water is held as an amount per level
// (concentration x mm of water); an evaporating one as a concentration. Stacks hold levels
// 0..L: level 0 the water on the ground surface, 1..L the soil layers. Rates in m/s, loads in
// concentration x mm per water step, water steps in s.
#include <vector>

// One tracer as the soil column sees it.
struct SoilTracer {
    bool evaporating = false;
    bool radioactive = false;
    double maxConc = 0.0;  // largest concentration of a moving load (amounts only)
    double decay = 1.0;    // factor per sub-step (radioactive tracers)
};

// Decay factor of a radioactive tracer over one sub-step of intervalMinutes / subSteps for a
// half-life of halfTimeDays days.
double SoilDecayFactor(double intervalMinutes, int subSteps, double halfTimeDays);

// The tracers of one cell: its stacks and its values of the tracer grids, bound by the caller,
// and what a water step hands out. Made once per thread for m tracers and L layers.
struct TracerCell {
    TracerCell(int m, int L);
    int m, L;
    std::vector<SoilTracer> tracer;    // tracer t at t - 1
    std::vector<double*> C;            // the cell's stack of each tracer, levels 0..L
    std::vector<double> input;         // concentration of the water reaching the surface
    std::vector<double>
        surfaceWater;  // concentration of the surface storage taken back (the input's when unknown)
    std::vector<double> siltingUp;     // concentration of silting-up water (used when hasSiltingUp)
    std::vector<char> hasSiltingUp;
    std::vector<double> river;         // concentration of infiltrating river water (set by the water step)
    std::vector<double*> groundwater;  // the cell's aquifer concentration; null without groundwater model
    double aquiferThickness = 0.0;     // m, aquifer layer 1 (groundwater model only)
    int waterSteps = 1;                // of the sub-step: each decays by its share of the factor
    // Outputs, per tracer. Amounts: loads summed over the water steps of a sub-step (reset by
    // ResetTracerOutputs); evaporating: the concentration of the last water step.
    std::vector<double> directflow, interflow, toGroundwater, toRiver;
    std::vector<double> C0, f, held;  // work, levels 0..L
    std::vector<double> macropore;     // levels 0..L, m/s: the macropores' inflow of the water step
    std::vector<double> none;   // levels 0..L, always 0: the exchange term a water step lacks
};

// Zeroes the outputs of a cell before its sub-step.
void ResetTracerOutputs(TracerCell& cell);

// Water of the surface in a water step: water mm reach it (snowmelt share and input) at the
// input concentration, and stored mm of surface storage taken back (silting-up joining the
// surface storage or a pond, the water surface routing left) at the surface water's. The
// surface level of a radioactive tracer decays first; an amount gains the loads of both; an
// evaporating tracer takes the concentration of their mix, mixed by water with a pond of
// pondContent mm (negative: no pond).
void AddTracerInput(TracerCell& cell, double water, double stored, double pondContent);

// Layers below the groundwater layer G take the aquifer concentration (groundwater model only).
void TracersBelowTable(TracerCell& cell, int G, const double* theta, const double* d);

// The water terms of one water step of the column, levels 0..L.
struct TracerWaterTerms {
    int G = 1;         // groundwater layer
    double dt = 0.0;   // s
    const double* q = nullptr;         // flux across the lower boundary, positive upwards; q[0] the surface
    const double* theta = nullptr;     // after the step
    const double* theta0 = nullptr;    // at the start of the layer-flux iteration (after W and X)
    const double* thetaSat = nullptr;
    const double* d = nullptr;         // m
    const double* z = nullptr;         // m, lower boundary; z[0] the surface
    const double* qi = nullptr;        // interflow
    const double* W = nullptr;         // handed to the groundwater below
    const double* X = nullptr;         // entering from a rising groundwater table
    const double* rin = nullptr;       // river infiltration
    const double* rex = nullptr;       // river exfiltration
    const double* M = nullptr;         // macropore inflow from the surface (before theta0)
    double S = 0.0;         // surface water not infiltrating (runoff plus X[0])
    double B = 0.0;         // total interflow of the cell
    double E = 0.0;         // total river exfiltration of the cell
    double baseflow = 0.0;  // the cell's base flow
};

// Moves every tracer of the cell with the water of one step: loads between the layers, out
// with interflow, groundwater and river exfiltration, in with river infiltration, rising
// groundwater and the macropores (surface water); loads of amounts are limited by maxConc; the saturated zone is mixed (with the
// aquifer below with the groundwater model) and radioactive tracers decay.
void TransportTracers(TracerCell& cell, const TracerWaterTerms& w);

// The tracer of the direct flow QD [m/s] of a water step of F mm per m/s: an amount leaves
// with the water still on the surface, up to maxConc; an evaporating tracer leaves at the
// surface concentration. Silting-up water of Su mm set aside for the direct flow adds its load.
void DirectFlowTracers(TracerCell& cell, double QD, double F, double Su);

// A pond holding P mm before its overflow of QD [m/s]: the overflow carries the pond's tracer
// (an amount its share, up to maxConc); without overflow no tracer leaves.
void PondOverflowTracers(TracerCell& cell, double QD, double P, double F);
