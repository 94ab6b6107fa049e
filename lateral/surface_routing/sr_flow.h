#pragma once
// Hydraulics of the surface routing for one cell: the flow resistance of a land use, the
// velocity and volume flux towards each neighbour, the stable sub-step and a cell's inflow
// and outflow.
#include "lateral/surface_routing/sr_terrain.h"

namespace sr_flow {

constexpr double Gravity = 9.8159;  // m/s2

// Surface-routing parameters of one land use.
struct SurfaceLanduse {
    int cultivation = 3;         // 1 residue law, 2 stem drag, other: plain Strickler value
    double strickler = 10.0;     // SR_K_ST, m^(1/3)/s
    double rough1[3] = {};       // a, b, c of the residue law below Re 20000
    double rough2[3] = {};       // a, b, c from Re 20000
    double cropDistX = 0.0;      // stem spacing, m
    double cropDistY = 0.0;      // m
    double dragCoefficient = 0;  // SR_C_WR, at stem Reynolds numbers from 10000
};

// Limits of the resistance computation (from the module's section).
struct ResistanceLimits {
    double cropRoughnessDepth = 0.0;  // m
    double maxIterErrorANL = 0.0;     // m
    int maxIterStepsANL = 0;
};

// The land use and its values of the day for one cell.
struct CellCover {
    const SurfaceLanduse* landuse = nullptr;
    double residueCover = 0.5;  // fraction
    double stemDiameter = 0.0;  // m
};

// Drag coefficient of a stem at stem Reynolds number Rd; dragAbove10000 from Rd 10000.
double StemDragCoefficient(double Rd, double dragAbove10000);

// Effective Strickler coefficient (m^(1/3)/s) for velocity v (m/s), depth d (m) and the
// square root of the slope sq.
double FlowResistance(const ResistanceLimits& limits, const CellCover& cover, double v, double d,
                      double sq);

// Settings of the flow-path step (from the module's section).
struct FlowPathSettings {
    int method = 1;                      // 1..5
    double cellSize = 0.0;               // m
    double maxIterErrorVelocity = 0.0;   // m/s
    int maxIterStepsVelocity = 0;
    double minSubStep = 0.0, maxSubStep = 0.0;  // s
    double concentrationFactor = 1.0;
    ResistanceLimits limits;
};

// Everything one cell's flow-path step reads.
struct FlowPathInput {
    const sr_terrain::Neighbourhood* neighbourhood = nullptr;  // heads as the method counts them
    double depth = 0.0;                // the cell's own water depth, m
    int cellClass = 0;
    const double* weights = nullptr;   // levels 0..8 of the weights
    int mainDirection = 0;
    double criticalShearStress = 0.0;  // N/m2
    CellCover cover;
};

// Velocities (m/s) and volume fluxes (m3/s) of directions 1..8 are updated in place;
// velocities hold the starting values of the iteration. Returns the flux of the main
// direction (the total when there is none). resistanceCalls counts FlowResistance calls.
double FlowPathStep(const FlowPathSettings& settings, const FlowPathInput& in, double velocity[9],
                    double flux[9], long& resistanceCalls);

// Whether the velocities of a cell are recomputed in sub-step i with refresh mark E.
inline bool RecomputeVelocities(double stableDirections, int i, int E, int method)
{
    return stableDirections < 8 || i == 0 || i == E || method == 5;
}

// Longest sub-step (s) through which no water of the cell moves farther than a cell; 1e36
// when nothing moves. velocity and weights: levels 0..8.
double MaxStableSubStep(int method, double cellSize, const double* velocity, const double* weights);

// Inflow and outflow (m3) of a cell over dt seconds: inflow[k] is the flux of the neighbour in
// direction k towards the cell (only valid neighbours count), ownFlux levels 1..8 its own.
struct CellExchange {
    double qIn = 0.0, qOut = 0.0;
};
CellExchange ComputeCellFluxes(const double inflow[9], const bool neighbourValid[9],
                               const double* ownFlux, double dt);

// Tracer load carried into a cell over dt seconds: 1000 * dt * the sum of inflow[k] (m3/s)
// times the tracer's concentration storage of that neighbour, valid neighbours only.
double TracerInflow(const double inflow[9], const bool neighbourValid[9],
                    const double neighbourConcentration[9], double dt);

// Concentration of a land cell's surface water after a sub-step of the head iteration, from the
// held mm it had at concentration C and what its four faces carried (face[k] mm, above 0 into
// the cell, at faceConcentration[k], that of the cell the water came from). The iteration is
// implicit: the water leaving the cell leaves at the concentration it ends with, the mean of
// the held and the inflowing water weighted by water, which therefore lies between theirs
// however little stays; 0 when there was no water.
double HeadMixedConcentration(double held, double C, const double face[4], const double faceConcentration[4]);

}  // namespace sr_flow
