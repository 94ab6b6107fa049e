#pragma once

struct SoilEntry;

// Per-cell pieces of the initial soil state; g are the geodetic heads of a column (m, level 0
// the surface, level i the bottom of layer i), theta its water contents (m3/m3, levels 0..L).

// Layer above which the equilibrium profile stands for an initial groundwater parameter:
// floor((L - 1) / ini_gw_level) + 1, kept within 0..L-1: L-1 for a parameter in 0..1 or not
// a number, 0 for a negative one.
int EquilibriumLayerIndex(int L, double ini_gw_level);

// The same from the depth (m, positive below the surface) of a groundwater surface: 0 when it
// lies in layer 1, else the smallest i with the depth at most the bottom of layer i+1, L-1
// when it lies deeper.
int GroundwaterLayerIndex(int L, const double* g, double depth);

// Layers 1..k at the water content of equilibrium with a table at the middle of layer k+1,
// layers k+1..L saturated; level 0 holds theta_sat of layer 1.
void EquilibriumProfile(const SoilEntry& soil, int L, int k, const double* g, double* theta);

// The groundwater level found in a profile: the top layer of the lowest saturated run.
struct GroundwaterScan {
    int level = 0;              // layer index, 0 none
    double thetaAtLevel = 0.0;  // m3/m3, water content of the layer above it
    double distance = 0.0;      // m, top of that layer below the surface (negative)
};
GroundwaterScan ScanGroundwaterLevel(const SoilEntry& soil, int L, const double* g, const double* theta);

